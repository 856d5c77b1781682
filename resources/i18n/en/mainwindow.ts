<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>ProductInfo</name>
    <message>
        <source>Entwickelt vom Glimmora-Team.</source>
        <translation>Made by the Glimmora team.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Schwarz</source>
        <translation>Black</translation>
    </message>
    <message>
        <source>Weiß</source>
        <translation>White</translation>
    </message>
    <message>
        <source>Rot</source>
        <translation>Red</translation>
    </message>
    <message>
        <source>Orange</source>
        <translation>Orange</translation>
    </message>
    <message>
        <source>Gelb</source>
        <translation>Yellow</translation>
    </message>
    <message>
        <source>Grün</source>
        <translation>Green</translation>
    </message>
    <message>
        <source>Blau</source>
        <translation>Blue</translation>
    </message>
    <message>
        <source>Violett</source>
        <translation>Purple</translation>
    </message>
    <message>
        <source>Gewählte Linien- oder Füllfarbe auf %1 (%2) setzen</source>
        <translation>Set the chosen line or fill colour to %1 (%2)</translation>
    </message>
    <message>
        <source>Eigene Linien- oder Füllfarbe</source>
        <translation>Custom line or fill colour</translation>
    </message>
</context>
<context>
    <name>glimmora::MainWindow</name>
    <message>
        <source>Beim Ziehen Umschalt gedrückt halten: waagerecht oder senkrecht.</source>
        <translation>Hold Shift while dragging: horizontal or vertical.</translation>
    </message>
    <message>
        <source>Unschärfe und Verdeckung: Verpixeln, Blur, Blur (smooth) oder Schwärzen wählen.</source>
        <translation>Blur and redaction: choose Pixelate, Blur, Blur (smooth) or Redact.</translation>
    </message>
    <message>
        <source>Auswählen</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>Pfeil</source>
        <translation>Arrow</translation>
    </message>
    <message>
        <source>Linie</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>Bemaßung</source>
        <translation>Dimension</translation>
    </message>
    <message>
        <source>Rechteck</source>
        <translation>Rectangle</translation>
    </message>
    <message>
        <source>Ellipse</source>
        <translation>Ellipse</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Marker</source>
        <translation>Highlighter</translation>
    </message>
    <message>
        <source>Spotlight</source>
        <translation>Spotlight</translation>
    </message>
    <message>
        <source>Schwärzen</source>
        <translation>Redact</translation>
    </message>
    <message>
        <source>Verpixeln</source>
        <translation>Pixelate</translation>
    </message>
    <message>
        <source>Blur</source>
        <translation>Blur</translation>
    </message>
    <message>
        <source>Blur (smooth)</source>
        <translation>Blur (smooth)</translation>
    </message>
    <message>
        <source>Zuschneiden</source>
        <translation>Crop</translation>
    </message>
    <message>
        <source>Nummerierter Marker</source>
        <translation>Numbered Step</translation>
    </message>
    <message>
        <source>Pro Klick ein Kreis mit fortlaufender Nummer: 1, 2, 3 …</source>
        <translation>One circle with a running number per click: 1, 2, 3 …</translation>
    </message>
    <message>
        <source>Glimmora[*]</source>
        <translation>Glimmora[*]</translation>
    </message>
    <message>
        <source>Bild öffnen oder eine neue Aufnahme starten.</source>
        <translation>Open an image or start a new capture.</translation>
    </message>
    <message>
        <source>Datei</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Bearbeiten</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Ansicht</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Hilfe</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Support FAQ</source>
        <translation>Support FAQ</translation>
    </message>
    <message>
        <source>Dein Account</source>
        <translation>Your Account</translation>
    </message>
    <message>
        <source>Auf Updates prüfen</source>
        <translation>Check for Updates</translation>
    </message>
    <message>
        <source>Über Glimmora</source>
        <translation>About Glimmora</translation>
    </message>
    <message>
        <source>Aufnahme und Datei</source>
        <translation>Capture and File</translation>
    </message>
    <message>
        <source>Neue Aufnahme</source>
        <translation>New Capture</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Fenster / Bereich</source>
        <translation>Window / Region</translation>
    </message>
    <message>
        <source>Systemauswahl</source>
        <translation>System Picker</translation>
    </message>
    <message>
        <source>Klicken: Fenster wählen · Ziehen: Bereich wählen. Danach Rahmen anpassen und Aufnahme bestätigen. Esc bricht ab.</source>
        <translation>Click: pick a window · Drag: pick a region. Then adjust the frame and confirm the capture. Esc cancels.</translation>
    </message>
    <message>
        <source>Sofort</source>
        <translation>Immediately</translation>
    </message>
    <message>
        <source>%1 s Verzögerung</source>
        <translation>%1 s delay</translation>
    </message>
    <message>
        <source>Öffnen …</source>
        <translation>Open …</translation>
    </message>
    <message>
        <source>Video öffnen …</source>
        <translation>Open Video …</translation>
    </message>
    <message>
        <source>Aufnahmearchiv …</source>
        <translation>Capture Archive …</translation>
    </message>
    <message>
        <source>Im Archiv speichern</source>
        <translation>Save to Archive</translation>
    </message>
    <message>
        <source>Aktuelles Bild mit Bearbeitungen im Archiv speichern.</source>
        <translation>Save the current image with its edits to the archive.</translation>
    </message>
    <message>
        <source>Projekt öffnen …</source>
        <translation>Open Project …</translation>
    </message>
    <message>
        <source>Ein gespeichertes bearbeitbares Glimmora-Projekt öffnen.</source>
        <translation>Open a saved, editable Glimmora project.</translation>
    </message>
    <message>
        <source>Projekt speichern</source>
        <translation>Save Project</translation>
    </message>
    <message>
        <source>Projekt speichern unter …</source>
        <translation>Save Project As …</translation>
    </message>
    <message>
        <source>Bild speichern …</source>
        <translation>Save Image …</translation>
    </message>
    <message>
        <source>Teilen</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>Die fertige Aufnahme als Cloud-Link, E-Mail-Anhang oder Gmail-Entwurf teilen.</source>
        <translation>Share the finished capture as a cloud link, an e-mail attachment or a Gmail draft.</translation>
    </message>
    <message>
        <source>Cloud-Link erstellen …</source>
        <translation>Create Cloud Link …</translation>
    </message>
    <message>
        <source>Als E-Mail-Anhang …</source>
        <translation>As E-mail Attachment …</translation>
    </message>
    <message>
        <source>Mit Gmail teilen …</source>
        <translation>Share with Gmail …</translation>
    </message>
    <message>
        <source>Cloud-Freigabe verwalten …</source>
        <translation>Manage Cloud Sharing …</translation>
    </message>
    <message>
        <source>Tags bearbeiten …</source>
        <translation>Edit Tags …</translation>
    </message>
    <message>
        <source>Zuletzt geöffnet</source>
        <translation>Recently Opened</translation>
    </message>
    <message>
        <source>Testbild</source>
        <translation>Test Card</translation>
    </message>
    <message>
        <source>Beenden</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Aktuelles Bild verwerfen</source>
        <translation>Discard Current Image</translation>
    </message>
    <message>
        <source>Rückgängig</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Wiederholen</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>Bild aus Zwischenablage öffnen</source>
        <translation>Open Image from Clipboard</translation>
    </message>
    <message>
        <source>Bild kopieren</source>
        <translation>Copy Image</translation>
    </message>
    <message>
        <source>Bild einfügen</source>
        <translation>Insert Image</translation>
    </message>
    <message>
        <source>Aus Zwischenablage einfügen</source>
        <translation>Insert from Clipboard</translation>
    </message>
    <message>
        <source>Das Zwischenablagebild als verschiebbares Bildobjekt in die aktuelle Bearbeitung einfügen.</source>
        <translation>Insert the clipboard image into the current edit as a movable image object.</translation>
    </message>
    <message>
        <source>Aus Datei einfügen …</source>
        <translation>Insert from File …</translation>
    </message>
    <message>
        <source>Eine Bilddatei als verschiebbares Bildobjekt in die aktuelle Bearbeitung einfügen.</source>
        <translation>Insert an image file into the current edit as a movable image object.</translation>
    </message>
    <message>
        <source>Text erkennen (OCR)</source>
        <translation>Recognise Text (OCR)</translation>
    </message>
    <message>
        <source>Objekt löschen</source>
        <translation>Delete Object</translation>
    </message>
    <message>
        <source>In die oberste Ebene</source>
        <translation>Bring to Front</translation>
    </message>
    <message>
        <source>In die unterste Ebene</source>
        <translation>Send to Back</translation>
    </message>
    <message>
        <source>Eine Ebene nach vorne</source>
        <translation>Bring Forward</translation>
    </message>
    <message>
        <source>Eine Ebene nach hinten</source>
        <translation>Send Backward</translation>
    </message>
    <message>
        <source>Objekt horizontal zentrieren</source>
        <translation>Centre Object Horizontally</translation>
    </message>
    <message>
        <source>Objekt horizontal auf der Ausgabefläche zentrieren</source>
        <translation>Centre the object horizontally on the output area</translation>
    </message>
    <message>
        <source>Objekt vertikal zentrieren</source>
        <translation>Centre Object Vertically</translation>
    </message>
    <message>
        <source>Objekt vertikal auf der Ausgabefläche zentrieren</source>
        <translation>Centre the object vertically on the output area</translation>
    </message>
    <message>
        <source>Zuschnitt aufheben</source>
        <translation>Remove Crop</translation>
    </message>
    <message>
        <source>Screenshot anheften</source>
        <translation>Pin Screenshot</translation>
    </message>
    <message>
        <source>Bearbeitetes Bild als eigenes Fenster immer im Vordergrund zum Vergleichen anzeigen.</source>
        <translation>Show the edited image in a window of its own that stays on top, for comparing.</translation>
    </message>
    <message>
        <source>Einpassen</source>
        <translation>Fit</translation>
    </message>
    <message>
        <source>100 %</source>
        <translation>100 %</translation>
    </message>
    <message>
        <source>Vergrößern</source>
        <translation>Zoom In</translation>
    </message>
    <message>
        <source>Verkleinern</source>
        <translation>Zoom Out</translation>
    </message>
    <message>
        <source>Aufnahme erneut prüfen</source>
        <translation>Check Capture Again</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>Werkzeuge</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>Bild aus Zwischenablage oder Datei in die aktuelle Bearbeitung einfügen.</source>
        <translation>Insert an image from the clipboard or a file into the current edit.</translation>
    </message>
    <message>
        <source>Pfeilart</source>
        <translation>Arrow Style</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Offene Spitze</source>
        <translation>Open Head</translation>
    </message>
    <message>
        <source>Eingekerbte Spitze</source>
        <translation>Notched Head</translation>
    </message>
    <message>
        <source>Blockpfeil</source>
        <translation>Block Arrow</translation>
    </message>
    <message>
        <source>Doppelpfeil</source>
        <translation>Double Arrow</translation>
    </message>
    <message>
        <source>Eine Pfeilspitze an beiden Enden anzeigen.</source>
        <translation>Show an arrow head at both ends.</translation>
    </message>
    <message>
        <source>Pfeil zeichnen oder Pfeilart und Doppelpfeil im Menü wählen. Umschalt richtet die Endpunkte aus.</source>
        <translation>Draw an arrow, or choose the arrow style and double arrow in the menu. Shift aligns the end points.</translation>
    </message>
    <message>
        <source>Unschärfe und Verdeckung</source>
        <translation>Blur and Redaction</translation>
    </message>
    <message>
        <source>Hintergrund</source>
        <translation>Background</translation>
    </message>
    <message>
        <source>Einstellungen …</source>
        <translation>Settings …</translation>
    </message>
    <message>
        <source>Glimmora · Aufnahme-Test</source>
        <translation>Glimmora · Capture Test</translation>
    </message>
    <message>
        <source>800 × 500 Pixel · ÄÖÜ äöü ß
Eigenes Testbild für die Systemauswahl</source>
        <translation>800 × 500 pixels · ÄÖÜ äöü ß
Glimmora&apos;s own test card for the system picker</translation>
    </message>
    <message>
        <source>Eigenes Testbild – enthält keine persönlichen Inhalte.</source>
        <translation>Glimmora&apos;s own test card – contains nothing personal.</translation>
    </message>
    <message>
        <source>Screenshot- und Videoaufnahme mit Bildbearbeitung.</source>
        <translation>Screenshots and screen recordings with image editing.</translation>
    </message>
    <message>
        <source>© %1 Glimmora-Team. Alle Rechte vorbehalten.</source>
        <translation>© %1 the Glimmora team. All rights reserved.</translation>
    </message>
    <message>
        <source>Beende zuerst die laufende Aufnahme oder den laufenden Vorgang.</source>
        <translation>Finish the running capture or task first.</translation>
    </message>
    <message>
        <source>Der Installer konnte nicht gestartet werden.</source>
        <translation>The installer could not be started.</translation>
    </message>
    <message>
        <source>Countdown abgebrochen.</source>
        <translation>Countdown cancelled.</translation>
    </message>
    <message>
        <source>Aufnahme vor der Systemauswahl abgebrochen.</source>
        <translation>Capture cancelled before the system picker.</translation>
    </message>
    <message>
        <source>Eigenschaften</source>
        <translation>Properties</translation>
    </message>
    <message>
        <source>Stil für andere Werkzeuge</source>
        <translation>Style for other tools</translation>
    </message>
    <message>
        <source>Geänderte Eigenschaften als Vorgaben für passende Werkzeuge übernehmen. Bei einer Auswahl auch auf die passenden Elemente im aktuellen Bild oder Video anwenden.</source>
        <translation>Use changed properties as defaults for matching tools. With a selection, also apply them to the matching elements of the current image or video.</translation>
    </message>
    <message>
        <source>Pfeilart für neue Pfeile oder den ausgewählten Pfeil ändern.</source>
        <translation>Change the arrow style for new arrows or the selected arrow.</translation>
    </message>
    <message>
        <source>Nur Rahmen</source>
        <translation>Outline only</translation>
    </message>
    <message>
        <source>Rahmen und Fläche</source>
        <translation>Outline and fill</translation>
    </message>
    <message>
        <source>Nur Fläche</source>
        <translation>Fill only</translation>
    </message>
    <message>
        <source>Darstellung</source>
        <translation>Appearance</translation>
    </message>
    <message>
        <source>Randfarbe</source>
        <translation>Outline colour</translation>
    </message>
    <message>
        <source>Füllfarbe</source>
        <translation>Fill colour</translation>
    </message>
    <message>
        <source>Mit Rand</source>
        <translation>With outline</translation>
    </message>
    <message>
        <source>Ohne Rand</source>
        <translation>Without outline</translation>
    </message>
    <message>
        <source>Leichtes 3D</source>
        <translation>Light 3D</translation>
    </message>
    <message>
        <source>Nummernstil</source>
        <translation>Number style</translation>
    </message>
    <message>
        <source> px</source>
        <translation> px</translation>
    </message>
    <message>
        <source>Durchmesser</source>
        <translation>Diameter</translation>
    </message>
    <message>
        <source>Baubemaßung</source>
        <translation>Architectural</translation>
    </message>
    <message>
        <source>Maschinenbau</source>
        <translation>Mechanical</translation>
    </message>
    <message>
        <source>Bemaßungsart</source>
        <translation>Dimension style</translation>
    </message>
    <message>
        <source>Kurze Maßhilfslinien</source>
        <translation>Short extension lines</translation>
    </message>
    <message>
        <source>Die Hilfslinien nur an den Enden der Maßlinie zeichnen.</source>
        <translation>Draw the extension lines only at the ends of the dimension line.</translation>
    </message>
    <message>
        <source>Maßzahl hinterlegen</source>
        <translation>Label background</translation>
    </message>
    <message>
        <source>Eine abgerundete Farbfläche hinter der Maßzahl anzeigen.</source>
        <translation>Show a rounded colour area behind the dimension label.</translation>
    </message>
    <message>
        <source>Farbe …</source>
        <translation>Colour …</translation>
    </message>
    <message>
        <source>Hintergrundfarbe der Maßzahl</source>
        <translation>Background colour of the dimension label</translation>
    </message>
    <message>
        <source>Linienbreite in ganzen Bildpixeln (0–1024).</source>
        <translation>Line width in whole image pixels (0–1024).</translation>
    </message>
    <message>
        <source>Deckkraft in ganzen Prozent (0–100).</source>
        <translation>Opacity in whole percent (0–100).</translation>
    </message>
    <message>
        <source>Schriftgröße in ganzen Bildpixeln (1–2048).</source>
        <translation>Font size in whole image pixels (1–2048).</translation>
    </message>
    <message>
        <source>LINIE / TEXT</source>
        <translation>LINE / TEXT</translation>
    </message>
    <message>
        <source>Linie / Text</source>
        <translation>Line / Text</translation>
    </message>
    <message>
        <source>Füllung</source>
        <translation>Fill</translation>
    </message>
    <message>
        <source>Wähle, ob die gemeinsame Palette die Linie oder die Füllung verändert.</source>
        <translation>Choose whether the shared palette changes the line or the fill.</translation>
    </message>
    <message>
        <source>Farbe aus der Aufnahme wählen (Esc zum Abbrechen)</source>
        <translation>Pick a colour from the capture (Esc to cancel)</translation>
    </message>
    <message>
        <source>Die Verdeckungsart des ausgewählten Bereichs sofort ändern.</source>
        <translation>Change the concealment of the selected area at once.</translation>
    </message>
    <message>
        <source>Verdeckungsart</source>
        <translation>Concealment</translation>
    </message>
    <message>
        <source>Blockgröße beziehungsweise Unschärfestärke in Bildpixeln.</source>
        <translation>Block size or blur strength in image pixels.</translation>
    </message>
    <message>
        <source>Stärke</source>
        <translation>Strength</translation>
    </message>
    <message>
        <source>Linienbreite</source>
        <translation>Line width</translation>
    </message>
    <message>
        <source>Deckkraft</source>
        <translation>Opacity</translation>
    </message>
    <message>
        <source>Schrift</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>Schriftgröße</source>
        <translation>Font size</translation>
    </message>
    <message>
        <source>Text linksbündig</source>
        <translation>Align text left</translation>
    </message>
    <message>
        <source>Text zentriert</source>
        <translation>Centre text</translation>
    </message>
    <message>
        <source>Text im Blocksatz</source>
        <translation>Justify text</translation>
    </message>
    <message>
        <source>Text rechtsbündig</source>
        <translation>Align text right</translation>
    </message>
    <message>
        <source>Zeilenhöhe relativ zum normalen Zeilenabstand (25–400 %)</source>
        <translation>Line height relative to the normal line spacing (25–400 %)</translation>
    </message>
    <message>
        <source>Zeilenhöhe</source>
        <translation>Line height</translation>
    </message>
    <message>
        <source>Fett</source>
        <translation>Bold</translation>
    </message>
    <message>
        <source>Kursiv</source>
        <translation>Italic</translation>
    </message>
    <message>
        <source>Durchgestrichen</source>
        <translation>Strikethrough</translation>
    </message>
    <message>
        <source>Unterstrichen</source>
        <translation>Underline</translation>
    </message>
    <message>
        <source>Nummer des ausgewählten Markers. Neue Marker folgen der höchsten vorhandenen Nummer.</source>
        <translation>Number of the selected step. New steps follow the highest number there is.</translation>
    </message>
    <message>
        <source>Markernummer</source>
        <translation>Step number</translation>
    </message>
    <message>
        <source>Bei Aufnahme ausblenden</source>
        <translation>Hide while capturing</translation>
    </message>
    <message>
        <source>Für eine Aufnahme des eigenen Testbilds kann diese Option ausgeschaltet werden.</source>
        <translation>Switch this off to capture Glimmora&apos;s own test card.</translation>
    </message>
    <message>
        <source>Bild automatisch kopieren</source>
        <translation>Copy image automatically</translation>
    </message>
    <message>
        <source>Das fertige Bild nach Aufnahme und Bearbeitung automatisch in die Zwischenablage übernehmen.</source>
        <translation>Put the finished image on the clipboard automatically after capturing and editing.</translation>
    </message>
    <message>
        <source>Text mit Doppelklick bearbeiten.
Bild mit mittlerer Maustaste verschieben.

Projekte enthalten das Originalbild. Zum Teilen PNG/JPEG exportieren.

Schwärzen verdeckt vollständig; Verpixeln ist ein optischer Effekt.</source>
        <translation>Double-click text to edit it.
Drag the image with the middle mouse button.

Projects contain the original image. Export PNG/JPEG for sharing.

Redaction hides completely; pixelation is a visual effect.</translation>
    </message>
    <message>
        <source>Zurück zum Editor</source>
        <translation>Back to the Editor</translation>
    </message>
    <message>
        <source>Alle Aufnahmen …</source>
        <translation>All Captures …</translation>
    </message>
    <message>
        <source>Editor ausblenden und Aufnahmepanel weiterverwenden</source>
        <translation>Hide the editor and keep using the capture panel</translation>
    </message>
    <message>
        <source>Editor schließen und Glimmora beenden</source>
        <translation>Close the editor and quit Glimmora</translation>
    </message>
    <message>
        <source>Vorherige Fenstergröße wiederherstellen</source>
        <translation>Restore the previous window size</translation>
    </message>
    <message>
        <source>Editor auf die Bildschirmfläche maximieren</source>
        <translation>Maximise the editor to the screen</translation>
    </message>
    <message>
        <source>Die bisherigen Bearbeitungen werden im Archiv gespeichert …</source>
        <translation>The edits so far are being saved to the archive …</translation>
    </message>
    <message>
        <source>Änderungen speichern?</source>
        <translation>Save Changes?</translation>
    </message>
    <message>
        <source>Das aktuelle Bild enthält ungesicherte Änderungen. Möchtest du es als bearbeitbares Projekt speichern?</source>
        <translation>The current image has unsaved changes. Do you want to save it as an editable project?</translation>
    </message>
    <message>
        <source>Texterkennung abgebrochen.</source>
        <translation>Text recognition cancelled.</translation>
    </message>
    <message>
        <source>Freigabelink in die Zwischenablage kopiert.</source>
        <translation>Share link copied to the clipboard.</translation>
    </message>
    <message>
        <source>Bitte den laufenden Vorgang beenden oder abbrechen.</source>
        <translation>Please finish or cancel the running task.</translation>
    </message>
    <message>
        <source>Aufnahmen werden vor dem Schließen im Archiv gespeichert …</source>
        <translation>Captures are being saved to the archive before closing …</translation>
    </message>
    <message>
        <source>Kein Bild</source>
        <translation>No image</translation>
    </message>
    <message>
        <source>%1 × %2 Pixel · %3 Objekte</source>
        <translation>%1 × %2 pixels · %3 objects</translation>
    </message>
    <message>
        <source>Aktuelle Aufnahme löschen</source>
        <translation>Delete Current Capture</translation>
    </message>
    <message>
        <source>Aktuelle Aufnahme einschließlich Bearbeitungen aus dem Archiv löschen. Andere Dateien bleiben erhalten.</source>
        <translation>Delete the current capture with its edits from the archive. Other files are kept.</translation>
    </message>
    <message>
        <source>Aktuelles Bild ohne Rückfrage aus dem Editor entfernen. Gespeicherte Dateien bleiben erhalten.</source>
        <translation>Remove the current image from the editor without asking. Saved files are kept.</translation>
    </message>
    <message>
        <source>Texterkennung läuft …</source>
        <translation>Recognising Text …</translation>
    </message>
    <message>
        <source>Text oder QR-Codes im aktuellen Bild erkennen und in die Zwischenablage kopieren.</source>
        <translation>Recognise text or QR codes in the current image and copy them to the clipboard.</translation>
    </message>
    <message>
        <source>Unbenannt</source>
        <translation>Untitled</translation>
    </message>
    <message>
        <source>Aufnahme im Archiv</source>
        <translation>Capture in the Archive</translation>
    </message>
    <message>
        <source>Dein nächster Screenshot</source>
        <translation>Your next screenshot</translation>
    </message>
    <message>
        <source>Aufnahme %1</source>
        <translation>Capture %1</translation>
    </message>
    <message>
        <source>Nicht im Archiv</source>
        <translation>Not in the archive</translation>
    </message>
    <message>
        <source>Archivspeicherung fehlgeschlagen</source>
        <translation>Saving to the archive failed</translation>
    </message>
    <message>
        <source>Im Archiv</source>
        <translation>In the archive</translation>
    </message>
    <message>
        <source>Wird gespeichert …</source>
        <translation>Saving …</translation>
    </message>
    <message>
        <source>Änderungen ungespeichert</source>
        <translation>Changes not saved</translation>
    </message>
    <message>
        <source>Ungespeichert</source>
        <translation>Not saved</translation>
    </message>
    <message>
        <source>✓ Gespeichert</source>
        <translation>✓ Saved</translation>
    </message>
    <message>
        <source>Das fertige Bild mit Bearbeitungen als PNG- oder JPEG-Datei speichern.</source>
        <translation>Save the finished image with its edits as a PNG or JPEG file.</translation>
    </message>
    <message>
        <source>Bild und Bearbeitungen als weiter bearbeitbares Projekt speichern.</source>
        <translation>Save the image and its edits as a project that stays editable.</translation>
    </message>
    <message>
        <source>Bestehende Tags wählen oder neue erstellen (Strg+Umschalt+T)</source>
        <translation>Choose existing tags or create new ones (Ctrl+Shift+T)</translation>
    </message>
    <message>
        <source>Tags: %1 — bearbeiten mit Strg+Umschalt+T</source>
        <translation>Tags: %1 — edit with Ctrl+Shift+T</translation>
    </message>
    <message>
        <source>Die Webseite konnte nicht geöffnet werden.</source>
        <translation>The web page could not be opened.</translation>
    </message>
</context>
<context>
    <name>glimmora::PinnedImageWindow</name>
    <message>
        <source>Vordergrund konnte nicht bestätigt werden</source>
        <translation>Staying on top could not be confirmed</translation>
    </message>
</context>
</TS>
