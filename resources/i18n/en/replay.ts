<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::GamingController</name>
    <message>
        <source>Clipspeicher ist nicht verfügbar.</source>
        <translation>The clip store is not available.</translation>
    </message>
    <message>
        <source>Clip konnte nicht gespeichert werden.</source>
        <translation>The clip could not be saved.</translation>
    </message>
    <message>
        <source>Gaming-Clip</source>
        <translation>Gaming Clip</translation>
    </message>
    <message>
        <source>Blackbox-Clip</source>
        <translation>Blackbox Clip</translation>
    </message>
    <message>
        <source>Blackbox-Clip wird im Archiv gespeichert …</source>
        <translation>Saving the blackbox clip in the archive …</translation>
    </message>
    <message>
        <source>Gaming-Clip wird im Archiv gespeichert …</source>
        <translation>Saving the gaming clip in the archive …</translation>
    </message>
    <message>
        <source>Der Clip bleibt im Clipspeicher erhalten. Archivierung bitte wiederholen.</source>
        <translation>The clip stays in the clip store. Please retry archiving.</translation>
    </message>
    <message>
        <source>Archivierung fehlgeschlagen. Der Clip bleibt erhalten: %1</source>
        <translation>Archiving failed. The clip is kept: %1</translation>
    </message>
    <message>
        <source>Blackbox-Clip im Archiv gespeichert.</source>
        <translation>Blackbox clip saved in the archive.</translation>
    </message>
    <message>
        <source>Gaming-Clip im Archiv gespeichert.</source>
        <translation>Gaming clip saved in the archive.</translation>
    </message>
    <message>
        <source>Archivkopie oder Bereinigung konnte nicht bestätigt werden. Die Exportdatei bleibt erhalten.</source>
        <translation>The archived copy or the clean-up could not be confirmed. The exported file is kept.</translation>
    </message>
    <message>
        <source>Die abweichende Archivkopie konnte nicht entfernt werden: %1</source>
        <translation>The differing archived copy could not be removed: %1</translation>
    </message>
    <message>
        <source>Gaming-Modus ist auf diesem System noch nicht verfügbar.</source>
        <translation>Gaming mode is not available on this system yet.</translation>
    </message>
    <message>
        <source>Zuerst den Spielmonitor und das Tastenkürzel freigeben, danach zum Vollbildspiel wechseln.</source>
        <translation>First approve the game monitor and the shortcut, then switch to the full-screen game.</translation>
    </message>
    <message>
        <source>Mauszeiger ist nicht verfügbar. Bitte abwählen.</source>
        <translation>The mouse pointer is not available. Please deselect it.</translation>
    </message>
    <message>
        <source>Systemton</source>
        <translation>System audio</translation>
    </message>
    <message>
        <source>Mikrofon</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>Webcam</source>
        <translation>Webcam</translation>
    </message>
    <message>
        <source>%1: Das gewählte Gerät ist nicht verfügbar. Bitte ein Gerät wählen oder die Quelle abwählen.</source>
        <translation>%1: The chosen device is not available. Please choose a device or deselect the source.</translation>
    </message>
    <message>
        <source>Bitte zuerst die laufende Aufnahme beenden.</source>
        <translation>Please end the running recording first.</translation>
    </message>
    <message>
        <source>Bitte einen Zeitraum und eine Taste wählen.</source>
        <translation>Please choose a period and a key.</translation>
    </message>
    <message>
        <source>Blackbox-Fensteraufnahme wird vorbereitet …</source>
        <translation>Preparing the blackbox window recording …</translation>
    </message>
    <message>
        <source>Spielmonitor freigeben …</source>
        <translation>Approve the game monitor …</translation>
    </message>
    <message>
        <source>Tastenkürzel freigeben …</source>
        <translation>Approve the shortcut …</translation>
    </message>
    <message>
        <source>Zum Vollbildspiel wechseln. Clip speichern: %1</source>
        <translation>Switch to the full-screen game. Save a clip: %1</translation>
    </message>
    <message>
        <source>Eine andere Aufnahme läuft bereits.</source>
        <translation>Another recording is already running.</translation>
    </message>
    <message>
        <source>Das Spiel liegt nicht auf dem freigegebenen Monitor. Bitte neu starten und den Spielmonitor wählen.</source>
        <translation>The game is not on the approved monitor. Please start again and choose the game monitor.</translation>
    </message>
    <message>
        <source>Blackbox läuft. %1 speichert den letzten Rückblick.</source>
        <translation>Blackbox is running. %1 saves the latest replay.</translation>
    </message>
    <message>
        <source>Gaming-Aufnahme läuft. Das Tastenkürzel speichert die letzten verfügbaren Minuten.</source>
        <translation>Gaming recording is running. The shortcut saves the latest available minutes.</translation>
    </message>
    <message>
        <source>Gaming-Aufnahme läuft ohne Systemton. Das Tastenkürzel speichert die letzten verfügbaren Minuten.</source>
        <translation>Gaming recording is running without system audio. The shortcut saves the latest available minutes.</translation>
    </message>
    <message>
        <source>Blackbox beendet.</source>
        <translation>Blackbox ended.</translation>
    </message>
    <message>
        <source>Gaming-Aufnahme beendet.</source>
        <translation>Gaming recording ended.</translation>
    </message>
    <message>
        <source>Gaming pausiert. Wechsle zurück zum Vollbildspiel.</source>
        <translation>Gaming paused. Switch back to the full-screen game.</translation>
    </message>
    <message>
        <source>Die Gaming-Aufnahme wurde beendet, weil ihr Aufnahmedienst nicht mehr verfügbar ist.</source>
        <translation>The gaming recording ended because its recording service is no longer available.</translation>
    </message>
</context>
<context>
    <name>glimmora::GamingEnvironment</name>
    <message>
        <source>Blackbox-Fensteraufnahme ist nicht verfügbar.</source>
        <translation>Blackbox window recording is not available.</translation>
    </message>
</context>
<context>
    <name>glimmora::LinuxGamingRecordingService</name>
    <message>
        <source>Der Gaming-Clip hat keine passende Bildrate.</source>
        <translation>The gaming clip does not have a matching frame rate.</translation>
    </message>
    <message>
        <source>Gaming-Aufnahme ist nicht verfügbar.</source>
        <translation>Gaming recording is not available.</translation>
    </message>
    <message>
        <source>Gaming-Komponente konnte nicht gestartet werden.</source>
        <translation>The gaming component could not be started.</translation>
    </message>
    <message>
        <source>Gaming-Aufnahme benötigt KDE-Wayland und die installierte Videokomponente.</source>
        <translation>Gaming recording needs KDE Wayland and the installed video component.</translation>
    </message>
    <message>
        <source>Clips werden noch gespeichert. Bitte kurz warten.</source>
        <translation>Clips are still being saved. Please wait a moment.</translation>
    </message>
    <message>
        <source>Die Gaming-Aufnahme läuft nicht.</source>
        <translation>The gaming recording is not running.</translation>
    </message>
    <message>
        <source>Ungültiges oder bereits vorhandenes Clipziel.</source>
        <translation>Invalid or already existing clip target.</translation>
    </message>
    <message>
        <source>Ungültige Antwort der Gaming-Komponente.</source>
        <translation>Invalid answer from the gaming component.</translation>
    </message>
    <message>
        <source>Gaming-Aufnahme fehlgeschlagen.</source>
        <translation>Gaming recording failed.</translation>
    </message>
    <message>
        <source>Gaming-Clip konnte nicht gespeichert werden.</source>
        <translation>The gaming clip could not be saved.</translation>
    </message>
    <message>
        <source>Gaming-Aufnahme wurde unerwartet beendet.</source>
        <translation>The gaming recording ended unexpectedly.</translation>
    </message>
    <message>
        <source>Gaming-Aufnahme hat das Zeitlimit überschritten.</source>
        <translation>The gaming recording exceeded its time limit.</translation>
    </message>
    <message>
        <source>Gaming-Clip wurde abgebrochen.</source>
        <translation>The gaming clip was cancelled.</translation>
    </message>
    <message>
        <source>Ein gewähltes Gaming-Aufnahmegerät oder die Mauszeigeraufnahme ist nicht verfügbar. Bitte die Auswahl aktualisieren.</source>
        <translation>A chosen gaming recording device or the mouse pointer recording is not available. Please update the selection.</translation>
    </message>
    <message>
        <source>Ungültige Gaming-Aufnahmeeinstellungen.</source>
        <translation>Invalid gaming recording settings.</translation>
    </message>
    <message>
        <source>Die native Pixelgröße des Spielmonitors ist nicht eindeutig.</source>
        <translation>The native pixel size of the game monitor is ambiguous.</translation>
    </message>
    <message>
        <source>Der freigegebene Spielmonitor ist nicht eindeutig.</source>
        <translation>The approved game monitor is ambiguous.</translation>
    </message>
</context>
</TS>
