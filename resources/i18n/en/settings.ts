<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::SettingsDialog</name>
    <message>
        <source>Einstellungen</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Glimmora Einstellungen</source>
        <translation>Glimmora settings</translation>
    </message>
    <message>
        <source>Einstellungsbereiche</source>
        <translation>Settings categories</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Übernehmen</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Allgemein</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Sprache, Darstellung und Verhalten im Hintergrund.</source>
        <translation>Language, appearance and background behaviour.</translation>
    </message>
    <message>
        <source>Sprache</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Die Sprache wird beim nächsten Start übernommen.</source>
        <translation>The language takes effect the next time Glimmora starts.</translation>
    </message>
    <message>
        <source>Darstellung</source>
        <translation>Appearance</translation>
    </message>
    <message>
        <source>Hell</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>Dunkel</source>
        <translation>Dark</translation>
    </message>
    <message>
        <source>Aufnahmepanel im Hintergrund verwenden</source>
        <translation>Keep the capture panel running in the background</translation>
    </message>
    <message>
        <source>Mit aktivem Aufnahmepanel blendet Schließen den Editor aus. Über Datei → Beenden wird Glimmora vollständig beendet.</source>
        <translation>With the capture panel active, closing hides the editor. File → Quit ends Glimmora completely.</translation>
    </message>
    <message>
        <source>Beim Anmelden nur das Aufnahmepanel starten</source>
        <translation>Start only the capture panel at login</translation>
    </message>
    <message>
        <source>Beim Anmelden wird das Aufnahmepanel aktiviert. Das Editorfenster bleibt geschlossen.</source>
        <translation>The capture panel is activated at login. The editor window stays closed.</translation>
    </message>
    <message>
        <source>Aufnahme</source>
        <translation>Capture</translation>
    </message>
    <message>
        <source>Verzögerung, Fensterverhalten und Herkunft deiner Aufnahmen.</source>
        <translation>Delay, window behaviour and source of your captures.</translation>
    </message>
    <message>
        <source>Editor vor der Aufnahme ausblenden</source>
        <translation>Hide editor before capture</translation>
    </message>
    <message>
        <source>Aufnahmeverzögerung</source>
        <translation>Capture delay</translation>
    </message>
    <message>
        <source>Sofort</source>
        <translation>Immediately</translation>
    </message>
    <message>
        <source>%1 Sekunden</source>
        <translation>%1 seconds</translation>
    </message>
    <message>
        <source>Farbformat der Pipette</source>
        <translation>Color picker format</translation>
    </message>
    <message>
        <source>HEX (#RRGGBB)</source>
        <translation>HEX (#RRGGBB)</translation>
    </message>
    <message>
        <source>RGB (rgb(R, G, B))</source>
        <translation>RGB (rgb(R, G, B))</translation>
    </message>
    <message>
        <source>HSL (hsl(H, S%, L%))</source>
        <translation>HSL (hsl(H, S%, L%))</translation>
    </message>
    <message>
        <source>Die Pipette im Aufnahmepanel kopiert die gewählte Farbe in diesem Format in die Zwischenablage.</source>
        <translation>The capture panel's color picker copies the chosen color to the clipboard in this format.</translation>
    </message>
    <message>
        <source>Aufnahmequelle</source>
        <translation>Capture source</translation>
    </message>
    <message>
        <source>Anwendung zur Aufnahme speichern</source>
        <translation>Save the capture's application</translation>
    </message>
    <message>
        <source>Website-Domain zur Aufnahme speichern</source>
        <translation>Save the capture's website domain</translation>
    </message>
    <message>
        <source>Die Website-Erkennung benötigt eine vom Browser bereitgestellte Zugriffsschnittstelle. Es wird nur die Domain gespeichert, ohne URL-Pfad, Suchparameter oder Seiteninhalt.</source>
        <translation>Website detection needs an accessibility interface provided by the browser. Only the domain is saved, without URL path, query parameters or page content.</translation>
    </message>
    <message>
        <source>Editor</source>
        <translation>Editor</translation>
    </message>
    <message>
        <source>Zeichenwerkzeuge, Zwischenablage und Tastenkürzel für deine Bearbeitung.</source>
        <translation>Drawing tools, clipboard and shortcuts for your editing.</translation>
    </message>
    <message>
        <source>Grundlinienbreite</source>
        <translation>Default line width</translation>
    </message>
    <message>
        <source>Gilt für Werkzeuge ohne eigene Linienbreite. Änderungen im Editor werden zusammen mit der Deckkraft für jedes Werkzeug getrennt gespeichert.</source>
        <translation>Applies to tools without a line width of their own. Changes in the editor are saved per tool together with the opacity.</translation>
    </message>
    <message>
        <source>Aktuelles Bild automatisch in die Zwischenablage kopieren</source>
        <translation>Automatically copy the current image to the clipboard</translation>
    </message>
    <message>
        <source>Nach einer Bildänderung wird die sichtbare Komposition kopiert. Ein kopiertes OCR-Ergebnis bleibt bis zur nächsten Änderung erhalten.</source>
        <translation>After a change the visible composition is copied. A copied OCR result stays until the next change.</translation>
    </message>
    <message>
        <source>Audio-Ausgabe</source>
        <translation>Audio output</translation>
    </message>
    <message>
        <source>Wiedergabegerät für die Videovorschau.</source>
        <translation>Playback device for the video preview.</translation>
    </message>
    <message>
        <source>Audiospur im Videoeditor anzeigen</source>
        <translation>Show audio track in the video editor</translation>
    </message>
    <message>
        <source>Zeigt die Wellenform unter dem Filmstreifen. Das Audiospur-Symbol im Videoeditor schaltet dieselbe Einstellung um.</source>
        <translation>Shows the waveform below the filmstrip. The audio track icon in the video editor toggles the same setting.</translation>
    </message>
    <message>
        <source>Tastenkürzel einrichten …</source>
        <translation>Configure shortcuts …</translation>
    </message>
    <message>
        <source>Globale Tastenkürzel werden über die Systemauswahl eingerichtet.</source>
        <translation>Global shortcuts are set up through the system dialog.</translation>
    </message>
    <message>
        <source>Archiv</source>
        <translation>Archive</translation>
    </message>
    <message>
        <source>Automatische Ablage und Anzeige deiner Aufnahmen.</source>
        <translation>Automatic filing and display of your captures.</translation>
    </message>
    <message>
        <source>Neue Bilder und ihre Bearbeitungen automatisch archivieren</source>
        <translation>Automatically archive new images and their edits</translation>
    </message>
    <message>
        <source>Neue Videoaufnahmen automatisch archivieren</source>
        <translation>Automatically archive new video recordings</translation>
    </message>
    <message>
        <source>Archivleiste im Editor aufgeklappt anzeigen</source>
        <translation>Show the archive strip expanded in the editor</translation>
    </message>
    <message>
        <source>Dateien in der Archivleiste</source>
        <translation>Files in the archive strip</translation>
    </message>
    <message>
        <source>Vor dem Löschen von Archivdateien nachfragen</source>
        <translation>Ask before deleting archive files</translation>
    </message>
    <message>
        <source>Archivordner</source>
        <translation>Archive folder</translation>
    </message>
    <message>
        <source>Aktueller Archivordner</source>
        <translation>Current archive folder</translation>
    </message>
    <message>
        <source>Ordner öffnen</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>Der Archivordner konnte nicht geöffnet werden.</source>
        <translation>The archive folder could not be opened.</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Voreinstellungen für den Export fertiger Bilder.</source>
        <translation>Defaults for exporting finished images.</translation>
    </message>
    <message>
        <source>Standardformat</source>
        <translation>Default format</translation>
    </message>
    <message>
        <source>JPEG (.jpg)</source>
        <translation>JPEG (.jpg)</translation>
    </message>
    <message>
        <source>PNG (.png)</source>
        <translation>PNG (.png)</translation>
    </message>
    <message>
        <source>Exportordner</source>
        <translation>Export folder</translation>
    </message>
    <message>
        <source>Beim Export auswählen</source>
        <translation>Choose when exporting</translation>
    </message>
    <message>
        <source>Standardordner für den Bildexport</source>
        <translation>Default folder for image export</translation>
    </message>
    <message>
        <source>Auswählen …</source>
        <translation>Choose …</translation>
    </message>
    <message>
        <source>Exportordner auswählen</source>
        <translation>Choose export folder</translation>
    </message>
    <message>
        <source>Format und Zielordner lassen sich bei jedem Export erneut auswählen.</source>
        <translation>Format and folder can be chosen again at every export.</translation>
    </message>
    <message>
        <source>Erweitert</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>Lokale Verarbeitung, Erkennungsstatus und Standardwerte.</source>
        <translation>Local processing, detection status and defaults.</translation>
    </message>
    <message>
        <source>Aufnahmen, Bearbeitungen und OCR werden lokal verarbeitet. Glimmora lädt diese Inhalte nicht in eine Cloud hoch.</source>
        <translation>Captures, edits and OCR are processed locally. Glimmora does not upload this content to a cloud.</translation>
    </message>
    <message>
        <source>Herkunftserkennung</source>
        <translation>Source detection</translation>
    </message>
    <message>
        <source>Der aktuelle Status wurde noch nicht geprüft.</source>
        <translation>The current status has not been checked yet.</translation>
    </message>
    <message>
        <source>Erneut prüfen</source>
        <translation>Check again</translation>
    </message>
    <message>
        <source>Diese Einstellungen zurücksetzen</source>
        <translation>Reset these settings</translation>
    </message>
    <message>
        <source>Setzt die Optionen dieses Dialogs auf ihre Standardwerte. Anschließend mit Übernehmen oder OK speichern.</source>
        <translation>Resets the options of this dialog to their defaults. Then save with Apply or OK.</translation>
    </message>
    <message>
        <source>Blackbox</source>
        <translation>Blackbox</translation>
    </message>
    <message>
        <source>Rückblick im aktiven Fenster</source>
        <translation>Active window replay</translation>
    </message>
    <message>
        <source>Blackbox bei der Anmeldung starten</source>
        <translation>Start Blackbox at login</translation>
    </message>
    <message>
        <source>Systemstandard</source>
        <translation>System default</translation>
    </message>
    <message>
        <source>Gewähltes Gerät nicht verfügbar</source>
        <translation>Selected device unavailable</translation>
    </message>
    <message>
        <source>Bitte eine Taste oder Tastenkombination wählen.</source>
        <translation>Please choose one key or key combination.</translation>
    </message>
    <message>
        <source>Bitte einen vorhandenen, vollständigen Pfad als Exportordner wählen.</source>
        <translation>Please choose an existing, absolute path as the export folder.</translation>
    </message>
    <message>
        <source>Die Einstellungen konnten nicht gespeichert werden. Auch die Autostarteinstellung konnte nicht zurückgesetzt werden: %1</source>
        <translation>Settings could not be saved. The autostart setting could not be restored either: %1</translation>
    </message>
    <message>
        <source>Die Einstellungen konnten nicht gespeichert werden. Bitte Schreibrechte und Speicherplatz prüfen.</source>
        <translation>The settings could not be saved. Please check write permissions and available storage.</translation>
    </message>
    <message>
        <source>Einstellungen übernommen. Sprache und Fensterdarstellung werden beim nächsten Start übernommen.</source>
        <translation>Settings applied. Language and window appearance changes take effect the next time Glimmora starts.</translation>
    </message>
    <message>
        <source>Einstellungen übernommen.</source>
        <translation>Settings applied.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Tastenkürzel</source>
        <translation>Shortcuts</translation>
    </message>
    <message>
        <source>Globale Tastenkürzel aktivieren …</source>
        <translation>Enable global shortcuts …</translation>
    </message>
    <message>
        <source>Globale Tastenkürzel deaktivieren</source>
        <translation>Disable global shortcuts</translation>
    </message>
    <message>
        <source>nicht zugewiesen</source>
        <translation>not assigned</translation>
    </message>
    <message>
        <source>Neue Aufnahme: nicht zugewiesen</source>
        <translation>New capture: not assigned</translation>
    </message>
    <message>
        <source>Editor zeigen / Aufnahme abbrechen: nicht zugewiesen</source>
        <translation>Show editor / cancel capture: not assigned</translation>
    </message>
    <message>
        <source>Neue Aufnahme: %1</source>
        <translation>New capture: %1</translation>
    </message>
    <message>
        <source>Editor zeigen / Aufnahme abbrechen: %1</source>
        <translation>Show editor / cancel capture: %1</translation>
    </message>
    <message>
        <source>Tastenkürzel ändern …</source>
        <translation>Change shortcuts …</translation>
    </message>
    <message>
        <source>Verfügbarkeit erneut prüfen</source>
        <translation>Check availability again</translation>
    </message>
</context>
<context>
    <name>glimmora::MainWindow</name>
    <message>
        <source>Bitte zuerst den Gaming-Modus beenden.</source>
        <translation>Please end gaming mode first.</translation>
    </message>
    <message>
        <source>Der gewählte Aufnahmemodus ist nicht verfügbar. Bitte erneut prüfen oder die Systemauswahl wählen.</source>
        <translation>The selected capture mode is not available. Please check again or choose the system dialog.</translation>
    </message>
    <message>
        <source>Aufnahme auswählen oder mit Esc abbrechen.</source>
        <translation>Select the capture or cancel with Esc.</translation>
    </message>
</context>
</TS>
