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
<context>
    <name>glimmora::GamingPanel</name>
    <message>
        <source>Blackbox</source>
        <translation>Blackbox</translation>
    </message>
    <message>
        <source>Gaming-Modus</source>
        <translation>Gaming Mode</translation>
    </message>
    <message>
        <source>Das Tastenkürzel speichert die letzten Minuten des aktiven Fensters im Archiv. Beim Fensterwechsel folgt die Blackbox dem neuen Fenster.</source>
        <translation>The shortcut saves the last minutes of the active window to the archive. When you switch windows, the blackbox follows the new window.</translation>
    </message>
    <message>
        <source>Drücke im Vollbildspiel dein Tastenkürzel, um die letzten Minuten als eigenen Clip im Archiv zu speichern. Die Aufnahme läuft dabei weiter.</source>
        <translation>Press your shortcut in a full-screen game to save the last minutes as a clip of its own in the archive. Recording goes on meanwhile.</translation>
    </message>
    <message>
        <source> Minute</source>
        <translation> minute</translation>
    </message>
    <message>
        <source> Minuten</source>
        <translation> minutes</translation>
    </message>
    <message>
        <source>Rückblick</source>
        <translation>Look back</translation>
    </message>
    <message>
        <source>Clip speichern</source>
        <translation>Save clip</translation>
    </message>
    <message>
        <source>%1 FPS</source>
        <translation>%1 FPS</translation>
    </message>
    <message>
        <source>Aufnahme-Bildrate</source>
        <translation>Recording frame rate</translation>
    </message>
    <message>
        <source>Originalauflösung</source>
        <translation>Original resolution</translation>
    </message>
    <message>
        <source>Bis zu 1080p</source>
        <translation>Up to 1080p</translation>
    </message>
    <message>
        <source>Bis zu 720p</source>
        <translation>Up to 720p</translation>
    </message>
    <message>
        <source>Aufnahmeauflösung</source>
        <translation>Recording resolution</translation>
    </message>
    <message>
        <source>Systemton</source>
        <translation>System audio</translation>
    </message>
    <message>
        <source>Ton des gewählten Ausgabegeräts aufnehmen.</source>
        <translation>Record the sound of the chosen output device.</translation>
    </message>
    <message>
        <source>Mikrofon</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>Ton des gewählten Mikrofons aufnehmen.</source>
        <translation>Record the sound of the chosen microphone.</translation>
    </message>
    <message>
        <source>Webcam</source>
        <translation>Webcam</translation>
    </message>
    <message>
        <source>Webcam getrennt aufnehmen und später im Editor bearbeiten.</source>
        <translation>Record the webcam separately and edit it later in the editor.</translation>
    </message>
    <message>
        <source>Mauszeiger</source>
        <translation>Mouse pointer</translation>
    </message>
    <message>
        <source>Mauszeiger sichtbar ins Video aufnehmen.</source>
        <translation>Show the mouse pointer in the video.</translation>
    </message>
    <message>
        <source>Ton bei Speicherbeginn</source>
        <translation>Sound when saving starts</translation>
    </message>
    <message>
        <source>Ton bei Speicherabschluss</source>
        <translation>Sound when saving completes</translation>
    </message>
    <message>
        <source>MP3 oder WAV, empfohlen 0,5 bis 2 Sekunden. Höchstens 5 Sekunden und 2 MiB je Datei.</source>
        <translation>MP3 or WAV, 0.5 to 2 seconds recommended. At most 5 seconds and 2 MiB per file.</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Stopp</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Archivierung wiederholen</source>
        <translation>Retry archiving</translation>
    </message>
    <message>
        <source>Schließen</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Blackbox aktiv</source>
        <translation>Blackbox active</translation>
    </message>
    <message>
        <source>Gaming-Modus aktiv</source>
        <translation>Gaming mode active</translation>
    </message>
    <message>
        <source>Blackbox aus</source>
        <translation>Blackbox off</translation>
    </message>
    <message>
        <source>Nicht verfügbar. Eine ausgewählte Quelle kann abgewählt werden.</source>
        <translation>Not available. A selected source can be deselected.</translation>
    </message>
    <message>
        <source>Systemstandard</source>
        <translation>System default</translation>
    </message>
    <message>
        <source>Gewähltes Gerät nicht verfügbar</source>
        <translation>Chosen device not available</translation>
    </message>
    <message>
        <source>Systemstandard nicht verfügbar</source>
        <translation>System default not available</translation>
    </message>
    <message>
        <source>Kein Gerät verfügbar</source>
        <translation>No device available</translation>
    </message>
    <message>
        <source>Gerät</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>Zurücksetzen</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Standardansage</source>
        <translation>Default announcement</translation>
    </message>
    <message>
        <source>Speicherton auswählen</source>
        <translation>Choose save sound</translation>
    </message>
    <message>
        <source>Audiodateien (*.mp3 *.wav *.MP3 *.WAV)</source>
        <translation>Audio files (*.mp3 *.wav *.MP3 *.WAV)</translation>
    </message>
    <message>
        <source>Bitte eine lesbare MP3- oder WAV-Datei mit höchstens 5 Sekunden und 2 MiB wählen.</source>
        <translation>Please choose a readable MP3 or WAV file of at most 5 seconds and 2 MiB.</translation>
    </message>
    <message>
        <source>Bitte eine Taste oder Tastenkombination wählen.</source>
        <translation>Please choose a key or key combination.</translation>
    </message>
</context>
<context>
    <name>glimmora::GamingShortcut</name>
    <message>
        <source>Diese Tastenkombination ist nicht als einzelne globale Speichertaste unterstützt.</source>
        <translation>This key combination is not supported as a single global save key.</translation>
    </message>
    <message>
        <source>Die Speichertaste wurde geändert oder entfernt. Bitte den Gaming-Modus mit der gewünschten Taste erneut starten.</source>
        <translation>The save key was changed or removed. Please start gaming mode again with the key you want.</translation>
    </message>
    <message>
        <source>Die gewünschte Speichertaste ist nicht zugewiesen. Bitte in den Systemeinstellungen ändern; dieses Portal unterstützt den Konfigurationsdialog nicht.</source>
        <translation>The requested save key is not assigned. Please change it in the system settings; this portal does not support the configuration dialog.</translation>
    </message>
    <message>
        <source>Blackbox: letzte Minuten speichern</source>
        <translation>Blackbox: save the last minutes</translation>
    </message>
    <message>
        <source>Gaming: letzte Minuten speichern</source>
        <translation>Gaming: save the last minutes</translation>
    </message>
</context>
<context>
    <name>glimmora::GamingWindowMonitor</name>
    <message>
        <source>Die Verbindung zur Vollbild-Fensterbeobachtung wurde unterbrochen.</source>
        <translation>The connection to the full-screen window watch was lost.</translation>
    </message>
    <message>
        <source>Vollbild-Fensterbeobachtung konnte nicht vorbereitet werden.</source>
        <translation>The full-screen window watch could not be prepared.</translation>
    </message>
    <message>
        <source>KWin hat die Fensterbeobachtung nicht bestätigt.</source>
        <translation>KWin did not confirm the window watch.</translation>
    </message>
    <message>
        <source>Gaming-Fensterbeobachtung benötigt KWin.</source>
        <translation>The gaming window watch needs KWin.</translation>
    </message>
    <message>
        <source>Fensterbeobachtung konnte nicht vorbereitet werden.</source>
        <translation>The window watch could not be prepared.</translation>
    </message>
    <message>
        <source>KWin konnte die Fensterbeobachtung nicht laden.</source>
        <translation>KWin could not load the window watch.</translation>
    </message>
    <message>
        <source>KWin konnte die Fensterbeobachtung nicht starten.</source>
        <translation>KWin could not start the window watch.</translation>
    </message>
    <message>
        <source>KWin lieferte ungültige Fensterdaten.</source>
        <translation>KWin delivered invalid window data.</translation>
    </message>
    <message>
        <source>Das Spielfenster wurde geschlossen.</source>
        <translation>The game window was closed.</translation>
    </message>
    <message>
        <source>Das Spielfenster wurde minimiert.</source>
        <translation>The game window was minimised.</translation>
    </message>
    <message>
        <source>Das Spielfenster hat den Vollbildmodus verlassen.</source>
        <translation>The game window left full screen.</translation>
    </message>
    <message>
        <source>Spielmonitor/Geometrie geändert.</source>
        <translation>Game monitor/geometry changed.</translation>
    </message>
</context>
<context>
    <name>glimmora::LinuxGamingEnvironment</name>
    <message>
        <source>Gaming benötigt die KWin-Fensterbeobachtung.</source>
        <translation>Gaming needs the KWin window watch.</translation>
    </message>
    <message>
        <source>Zum Vollbildspiel wechseln. Die Speichertaste wird über den Systemdialog zugewiesen.</source>
        <translation>Switch to the full-screen game. The save key is assigned through the system dialog.</translation>
    </message>
</context>
</TS>
