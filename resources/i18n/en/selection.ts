<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::CaptureSelectionOverlay</name>
    <message>
        <source>Für die Aufnahmeauswahl ist keine sichere Bildschirmpräsentation verfügbar.</source>
        <translation>No safe screen presentation is available for capture selection.</translation>
    </message>
    <message>
        <source>Die Aufnahmeauswahl konnte auf den Bildschirmen nicht angezeigt werden.</source>
        <translation>Capture selection could not be displayed on the screens.</translation>
    </message>
</context>
<context>
    <name>glimmora::CaptureSelectionSurface</name>
    <message>
        <source>Glimmora – Aufnahmeauswahl</source>
        <translation>Glimmora – Capture selection</translation>
    </message>
    <message>
        <source>Im Editor öffnen</source>
        <translation>Open in editor</translation>
    </message>
    <message>
        <source>Im Editor öffnen (Enter)</source>
        <translation>Open in editor (Enter)</translation>
    </message>
    <message>
        <source>In die Zwischenablage kopieren</source>
        <translation>Copy to clipboard</translation>
    </message>
    <message>
        <source>Manuelle Scrollaufnahme</source>
        <translation>Manual scrolling capture</translation>
    </message>
    <message>
        <source>Video aufnehmen</source>
        <translation>Record video</translation>
    </message>
    <message>
        <source>Neu wählen</source>
        <translation>Select again</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Abbrechen (Esc)</source>
        <translation>Cancel (Esc)</translation>
    </message>
    <message>
        <source>Videoaufnahme ist nicht verfügbar</source>
        <translation>Video recording is unavailable</translation>
    </message>
    <message>
        <source>%1 × %2 Pixel</source>
        <translation>%1 × %2 pixels</translation>
    </message>
    <message>
        <source>Fenster</source>
        <translation>Window</translation>
    </message>
    <message>
        <source>Browser ohne Tabs</source>
        <translation>Browser without tabs</translation>
    </message>
    <message>
        <source>Webseite</source>
        <translation>Web page</translation>
    </message>
    <message>
        <source>Element</source>
        <translation>Element</translation>
    </message>
    <message>
        <source>Das gesamte Fenster auswählen</source>
        <translation>Select the entire window</translation>
    </message>
    <message>
        <source>Adressleiste und Webseiteninhalt ohne Tableiste auswählen</source>
        <translation>Select address bar and web page content without the tab bar</translation>
    </message>
    <message>
        <source>Sichtbaren Webseiteninhalt ohne Browserleisten auswählen</source>
        <translation>Select visible web page content without browser bars</translation>
    </message>
    <message>
        <source>Bereich unter dem Mauszeiger automatisch erkennen</source>
        <translation>Automatically detect the area under the pointer</translation>
    </message>
    <message>
        <source>↓ Scrollaufnahme</source>
        <translation>↓ Scrolling capture</translation>
    </message>
    <message>
        <source>Scrollbereich wählen</source>
        <translation>Select scrolling area</translation>
    </message>
    <message>
        <source>Klicken: Fenster · Rand: Monitor · Ziehen: Bereich · Esc: abbrechen</source>
        <translation>Click: window · Edge: monitor · Drag: area · Esc: cancel</translation>
    </message>
    <message>
        <source>Klicken: erkannter Rahmen · Tab: nächster Rahmen · Ziehen: Bereich · Esc: abbrechen</source>
        <translation>Click: detected frame · Tab: next frame · Drag: region · Esc: cancel</translation>
    </message>
    <message>
        <source>Farbe anklicken · Esc: abbrechen</source>
        <translation>Click a colour · Esc: cancel</translation>
    </message>
    <message>
        <source>Bereich aufziehen · Esc abbrechen</source>
        <translation>Drag to select an area · Esc to cancel</translation>
    </message>
    <message>
        <source> · Esc: abbrechen</source>
        <translation> · Esc: cancel</translation>
    </message>
    <message>
        <source>Bildschirm wird wieder verbunden … · Esc abbrechen</source>
        <translation>Reconnecting screen … · Esc to cancel</translation>
    </message>
    <message>
        <source>Bildschirmkonfiguration wird geprüft … · Esc abbrechen</source>
        <translation>Checking screen configuration … · Esc to cancel</translation>
    </message>
    <message>
        <source>Fenster wird vorbereitet … · Bereiche bleiben wählbar · Esc abbrechen</source>
        <translation>Preparing window … · Regions remain selectable · Esc to cancel</translation>
    </message>
    <message>
        <source>Linken und rechten Rand wählen. Enter startet · Esc bricht ab</source>
        <translation>Select the left and right edges. Enter to start · Esc to cancel</translation>
    </message>
    <message>
        <source>Vorschau nicht verfügbar · anderes Fenster wählen · Esc abbrechen</source>
        <translation>Preview unavailable · Choose another window · Esc to cancel</translation>
    </message>
    <message>
        <source>Fenstervorschau wird geladen … · Esc abbrechen</source>
        <translation>Loading window preview … · Esc to cancel</translation>
    </message>
</context>
</TS>
