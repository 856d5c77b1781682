<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::PortalShortcutRequest</name>
    <message>
        <source>Portalantworten können nicht empfangen werden.</source>
        <translation>Portal responses cannot be received.</translation>
    </message>
    <message>
        <source>Das Kürzelportal konnte die Anfrage nicht starten.</source>
        <translation>The shortcut portal could not start the request.</translation>
    </message>
    <message>
        <source>Die Portalantwortadresse ist nicht erreichbar.</source>
        <translation>The portal response address cannot be reached.</translation>
    </message>
</context>
<context>
    <name>glimmora::PortalCaptureService</name>
    <message>
        <source>Keine Verbindung zum Sitzungsbus.</source>
        <translation>No connection to the session bus.</translation>
    </message>
    <message>
        <source>Dieser Entwicklungsstand unterstützt nur den Wayland-Portalpfad. Der X11-Adapter steht noch aus.</source>
        <translation>This version supports only the Wayland portal path. The X11 adapter is not available yet.</translation>
    </message>
    <message>
        <source>Aufnahmeportal wird geprüft …</source>
        <translation>Checking the screenshot portal …</translation>
    </message>
    <message>
        <source>Kein laufendes Aufnahmeportal erreichbar. Ein erneuter Versuch ist möglich.</source>
        <translation>No running screenshot portal can be reached. You can try again.</translation>
    </message>
    <message>
        <source>Systemauswahl über Screenshot-Portal v%1. Auswahlmöglichkeiten bestimmt KDE.</source>
        <translation>System selection through screenshot portal v%1. KDE decides the selection options.</translation>
    </message>
    <message>
        <source>Interaktive Systemauswahl benötigt ein erreichbares Screenshot-Portal ab Version 2.</source>
        <translation>Interactive system selection needs a reachable screenshot portal of version 2 or later.</translation>
    </message>
    <message>
        <source>Die Aufnahmeanfrage benötigt eine eindeutige Kennung.</source>
        <translation>The capture request needs a unique identifier.</translation>
    </message>
    <message>
        <source>Eine Aufnahme läuft bereits.</source>
        <translation>A capture is already running.</translation>
    </message>
    <message>
        <source>Nur die interaktive Systemauswahl ist derzeit implementiert.</source>
        <translation>Only the interactive system selection is implemented at present.</translation>
    </message>
    <message>
        <source>Antworten des Aufnahmeportals können nicht empfangen werden.</source>
        <translation>Responses of the screenshot portal cannot be received.</translation>
    </message>
    <message>
        <source>Das Aufnahmeportal konnte die Anfrage nicht starten. Bitte erneut versuchen.</source>
        <translation>The screenshot portal could not start the request. Please try again.</translation>
    </message>
    <message>
        <source>Die Antwortadresse des Aufnahmeportals ist nicht erreichbar.</source>
        <translation>The response address of the screenshot portal cannot be reached.</translation>
    </message>
    <message>
        <source>Die Systemaufnahme wurde vom Portal ohne Bild beendet.</source>
        <translation>The portal ended the system capture without an image.</translation>
    </message>
    <message>
        <source>Das Portal hat keine gültige lokale Bilddatei geliefert.</source>
        <translation>The portal did not deliver a valid local image file.</translation>
    </message>
    <message>
        <source>Das aufgenommene Bild ist nicht lesbar oder überschreitet das Größenlimit.</source>
        <translation>The captured image is unreadable or exceeds the size limit.</translation>
    </message>
    <message>
        <source>Die Verbindung zum Aufnahmeportal wurde unterbrochen.</source>
        <translation>The connection to the screenshot portal was interrupted.</translation>
    </message>
    <message>
        <source>Die Verbindung zum Sitzungsbus wurde unterbrochen.</source>
        <translation>The connection to the session bus was interrupted.</translation>
    </message>
</context>
<context>
    <name>PortalGlobalShortcutService</name>
    <message>
        <source>Neue Bildschirmaufnahme</source>
        <translation>New screen capture</translation>
    </message>
    <message>
        <source>Glimmora-Editor anzeigen</source>
        <translation>Show Glimmora editor</translation>
    </message>
</context>
<context>
    <name>glimmora::PortalGlobalShortcutService</name>
    <message>
        <source>Das Kürzelportal ist nicht erreichbar.</source>
        <translation>The shortcut portal cannot be reached.</translation>
    </message>
    <message>
        <source>Kein laufendes Portal für globale Tastenkürzel erreichbar.</source>
        <translation>No running portal for global shortcuts can be reached.</translation>
    </message>
    <message>
        <source>Glimmora konnte sich beim Kürzelportal nicht anmelden: %1</source>
        <translation>Glimmora could not register with the shortcut portal: %1</translation>
    </message>
    <message>
        <source>Das Portal bietet keine globalen Tastenkürzel an.</source>
        <translation>The portal does not offer global shortcuts.</translation>
    </message>
    <message>
        <source>Globale Tastenkürzel sind verfügbar und können ausdrücklich aktiviert werden.</source>
        <translation>Global shortcuts are available and can be turned on explicitly.</translation>
    </message>
    <message>
        <source>Portal wird geprüft; die angeforderte Aktivierung folgt anschließend.</source>
        <translation>Checking the portal; the requested activation follows afterwards.</translation>
    </message>
    <message>
        <source>Das Portal für globale Tastenkürzel ist noch nicht verfügbar. Erneut prüfen und aktivieren.</source>
        <translation>The portal for global shortcuts is not available yet. Check again and turn them on.</translation>
    </message>
    <message>
        <source>Globale Tastenkürzel werden beim System angefragt …</source>
        <translation>Requesting global shortcuts from the system …</translation>
    </message>
    <message>
        <source>Kürzelsignale können nicht empfangen werden.</source>
        <translation>Shortcut signals cannot be received.</translation>
    </message>
    <message>
        <source>Die Kürzelaktivierung wurde abgebrochen.</source>
        <translation>Turning on the shortcuts was cancelled.</translation>
    </message>
    <message>
        <source>Die Kürzelsitzung konnte nicht erstellt werden.</source>
        <translation>The shortcut session could not be created.</translation>
    </message>
    <message>
        <source>Das Portal hat eine ungültige Kürzelsitzung geliefert.</source>
        <translation>The portal delivered an invalid shortcut session.</translation>
    </message>
    <message>
        <source>Die Kürzelauswahl wurde abgebrochen.</source>
        <translation>The shortcut selection was cancelled.</translation>
    </message>
    <message>
        <source>Die globalen Tastenkürzel konnten nicht gebunden werden.</source>
        <translation>The global shortcuts could not be bound.</translation>
    </message>
    <message>
        <source>Die Kürzelprüfung wurde abgebrochen.</source>
        <translation>The shortcut check was cancelled.</translation>
    </message>
    <message>
        <source>Die aktiven Tastenkürzel konnten nicht geprüft werden.</source>
        <translation>The active shortcuts could not be checked.</translation>
    </message>
    <message>
        <source>Die globalen Tastenkürzel sind aktiv.</source>
        <translation>The global shortcuts are active.</translation>
    </message>
    <message>
        <source>Das System hat nur einen Teil der Tastenkürzel aktiviert.</source>
        <translation>The system activated only some of the shortcuts.</translation>
    </message>
    <message>
        <source>Keine aktiven Tastenkürzel zugewiesen. Bitte in den Systemeinstellungen zuweisen.</source>
        <translation>No active shortcuts assigned. Please assign them in the system settings.</translation>
    </message>
    <message>
        <source>Keine aktiven Tastenkürzel zugewiesen. Über „Im System konfigurieren“ lassen sich Tasten zuweisen.</source>
        <translation>No active shortcuts assigned. Keys can be assigned through “Configure in System”.</translation>
    </message>
    <message>
        <source>Das System hat die Kürzelsitzung geschlossen. Erneut aktivieren ist möglich.</source>
        <translation>The system closed the shortcut session. You can turn the shortcuts on again.</translation>
    </message>
    <message>
        <source>Kürzel konfigurieren benötigt eine aktive Sitzung und Portalversion 2.</source>
        <translation>Configuring shortcuts needs an active session and portal version 2.</translation>
    </message>
    <message>
        <source>Der Systemdialog für Tastenkürzel konnte nicht geöffnet werden.</source>
        <translation>The system dialog for shortcuts could not be opened.</translation>
    </message>
    <message>
        <source>Konfiguration beim System angefordert. Änderungen werden vom Portal übernommen.</source>
        <translation>Configuration requested from the system. The portal applies the changes.</translation>
    </message>
    <message>
        <source>Globale Tastenkürzel sind deaktiviert.</source>
        <translation>Global shortcuts are turned off.</translation>
    </message>
    <message>
        <source>Die Kürzelsitzung wurde durch einen Portalwechsel beendet. Erneut aktivieren ist möglich.</source>
        <translation>The shortcut session ended because the portal changed. You can turn the shortcuts on again.</translation>
    </message>
    <message>
        <source>Die Verbindung zum Sitzungsbus wurde unterbrochen.</source>
        <translation>The connection to the session bus was interrupted.</translation>
    </message>
</context>
<context>
    <name>glimmora::PortalEmailComposer</name>
    <message>
        <source>Dein E-Mail-Handler ist ein Browser. Gmail und anderes Webmail übernehmen lokale Dateien nicht automatisch. Ziehe die vorbereitete Datei in den Entwurf oder füge sie über die Büroklammer hinzu.</source>
        <translation>Your e-mail handler is a browser. Gmail and other webmail do not take local files automatically. Drag the prepared file into the draft or add it with the paper clip.</translation>
    </message>
    <message>
        <source>Die vorbereitete Datei konnte nicht an das E-Mail-Programm übergeben werden.</source>
        <translation>The prepared file could not be handed to the e-mail program.</translation>
    </message>
    <message>
        <source>Die Antwort des E-Mail-Portals kann nicht empfangen werden.</source>
        <translation>The response of the e-mail portal cannot be received.</translation>
    </message>
    <message>
        <source>Das E-Mail-Programm konnte nicht mit Anhang geöffnet werden. Speichere die Datei und füge sie selbst hinzu.</source>
        <translation>The e-mail program could not be opened with the attachment. Save the file and attach it yourself.</translation>
    </message>
    <message>
        <source>Das E-Mail-Portal hat eine ungültige Antwort geliefert.</source>
        <translation>The e-mail portal delivered an invalid response.</translation>
    </message>
    <message>
        <source>Das E-Mail-Programm konnte nicht geöffnet werden. Speichere die Datei und füge sie selbst hinzu.</source>
        <translation>The e-mail program could not be opened. Save the file and attach it yourself.</translation>
    </message>
    <message>
        <source>Das E-Mail-Programm hat nicht rechtzeitig geantwortet. Du kannst die Datei speichern und selbst anhängen.</source>
        <translation>The e-mail program did not answer in time. You can save the file and attach it yourself.</translation>
    </message>
</context>
</TS>
