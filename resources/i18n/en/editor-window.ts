<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::MainWindow</name>
    <message>
        <source>Frame als neue Bildaufnahme im Archiv gespeichert.</source>
        <translation>Frame saved as a new image capture in the archive.</translation>
    </message>
    <message>
        <source>Frame konnte nicht im Archiv gespeichert werden: %1. Bitte die Frame-Aufnahme erneut versuchen.</source>
        <translation>The frame could not be saved in the archive: %1. Please try capturing the frame again.</translation>
    </message>
    <message>
        <source>Bearbeitbares Video im Archiv speichern</source>
        <translation>Save editable video in the archive</translation>
    </message>
    <message>
        <source>Originalvideo mit Schnitten, Zooms, Hintergrund und Einblendungen zum Weiterbearbeiten im Archiv speichern.</source>
        <translation>Save the original video with cuts, zooms, background and overlays in the archive for further editing.</translation>
    </message>
    <message>
        <source>Aufnahme wird im Archiv gespeichert …</source>
        <translation>Saving capture in the archive …</translation>
    </message>
    <message>
        <source>Videobearbeitungen werden im Archiv gespeichert …</source>
        <translation>Saving video edits in the archive …</translation>
    </message>
    <message>
        <source>Video wird im Archiv gespeichert …</source>
        <translation>Saving video in the archive …</translation>
    </message>
    <message>
        <source>Video im Archiv gespeichert.</source>
        <translation>Video saved in the archive.</translation>
    </message>
    <message>
        <source>Aufnahme und Bearbeitungen im Archiv gespeichert.</source>
        <translation>Capture and edits saved in the archive.</translation>
    </message>
    <message>
        <source>Archivspeicherung fehlgeschlagen: %1</source>
        <translation>Saving to the archive failed: %1</translation>
    </message>
    <message>
        <source>Video konnte nicht im Archiv gespeichert werden: %1</source>
        <translation>The video could not be saved in the archive: %1</translation>
    </message>
    <message>
        <source>Über ‚Im Archiv speichern‘ erneut versuchen oder das Bild über ‚Projekt speichern unter‘ sichern.</source>
        <translation>Try again with ‘Save in archive’ or keep the image with ‘Save project as’.</translation>
    </message>
    <message>
        <source>Bitte das Bild bei Bedarf über ‚Projekt speichern unter‘ sichern.</source>
        <translation>If needed, keep the image with ‘Save project as’.</translation>
    </message>
    <message>
        <source>Archiv: %1</source>
        <translation>Archive: %1</translation>
    </message>
    <message>
        <source> · %1 ausgewählt · %2</source>
        <translation> · %1 selected · %2</translation>
    </message>
    <message>
        <source>Ausgewählte Archivdateien löschen (%1)</source>
        <translation>Delete selected archive files (%1)</translation>
    </message>
    <message>
        <source>Arbeitskopien konnten nicht angelegt werden.</source>
        <translation>Working copies could not be created.</translation>
    </message>
    <message>
        <source>Eine ausgewählte Datei ist nicht mehr verfügbar.</source>
        <translation>A selected file is no longer available.</translation>
    </message>
    <message>
        <source>Videokopie konnte nicht erstellt werden.</source>
        <translation>The video copy could not be created.</translation>
    </message>
    <message>
        <source>Arbeitskopie konnte nicht erstellt werden.</source>
        <translation>The working copy could not be created.</translation>
    </message>
    <message>
        <source>Arbeitskopien geöffnet; Archivoriginale bleiben erhalten.</source>
        <translation>Working copies opened; the archive originals are kept.</translation>
    </message>
    <message>
        <source>Farbauswahl abgebrochen.</source>
        <translation>Colour picking cancelled.</translation>
    </message>
    <message>
        <source>Aufnahme abgebrochen. Das bisherige Bild bleibt erhalten.</source>
        <translation>Capture cancelled. The previous image is kept.</translation>
    </message>
    <message>
        <source>Auswahl fehlgeschlagen.</source>
        <translation>Selection failed.</translation>
    </message>
    <message>
        <source>Die Auswahl konnte nicht ausgewertet werden.</source>
        <translation>The selection could not be evaluated.</translation>
    </message>
    <message>
        <source>%1 × %2 px</source>
        <translation>%1 × %2 px</translation>
    </message>
    <message>
        <source>Maße %1 in die Zwischenablage kopiert.</source>
        <translation>Dimensions %1 copied to the clipboard.</translation>
    </message>
    <message>
        <source>Fertiges Bild in die Zwischenablage kopiert.</source>
        <translation>Finished image copied to the clipboard.</translation>
    </message>
    <message>
        <source>Aufnahme übernommen.</source>
        <translation>Capture taken over.</translation>
    </message>
    <message>
        <source>Farbauswahl fehlgeschlagen: %1</source>
        <translation>Colour picking failed: %1</translation>
    </message>
    <message>
        <source>Keine gültige Farbe empfangen.</source>
        <translation>No valid colour received.</translation>
    </message>
    <message>
        <source>Aufnahme fehlgeschlagen: %1
Das bisherige Bild bleibt erhalten. Du kannst die Aufnahme erneut starten.</source>
        <translation>Capture failed: %1
The previous image is kept. You can start the capture again.</translation>
    </message>
    <message>
        <source>Kein gültiges Bild empfangen.</source>
        <translation>No valid image received.</translation>
    </message>
    <message>
        <source>Farbe %1 in die Zwischenablage kopiert.</source>
        <translation>Colour %1 copied to the clipboard.</translation>
    </message>
    <message>
        <source>Video aufgenommen; der Filmstreifen-Editor wird geöffnet …</source>
        <translation>Video recorded; opening the filmstrip editor …</translation>
    </message>
    <message>
        <source>Video aufgenommen und zur Archivspeicherung vorgemerkt. Das bisherige Video bleibt geöffnet.</source>
        <translation>Video recorded and queued for saving in the archive. The previous video stays open.</translation>
    </message>
    <message>
        <source>Video aufgenommen: %1. Es konnte nicht im Archiv abgelegt werden. Das bisherige Video bleibt geöffnet.</source>
        <translation>Video recorded: %1. It could not be filed in the archive. The previous video stays open.</translation>
    </message>
    <message>
        <source>Video aufgenommen: %1. Das bisherige Video bleibt geöffnet.</source>
        <translation>Video recorded: %1. The previous video stays open.</translation>
    </message>
    <message>
        <source>Dieses Auswahlwerkzeug ist auf diesem System nicht verfügbar.</source>
        <translation>This selection tool is not available on this system.</translation>
    </message>
    <message>
        <source>Aufnahme in %1 Sekunden …</source>
        <translation>Capturing in %1 seconds …</translation>
    </message>
    <message>
        <source>Glimmora wird für die Aufnahme ausgeblendet …</source>
        <translation>Hiding Glimmora for the capture …</translation>
    </message>
    <message>
        <source>Die Videovorschau konnte nicht für die Aufnahme vorbereitet werden. Bitte erneut versuchen.</source>
        <translation>The video preview could not be prepared for the capture. Please try again.</translation>
    </message>
    <message>
        <source>%1 Aufnehmen öffnet stattdessen die Systemauswahl.</source>
        <translation>%1 ‘Capture’ opens the system picker instead.</translation>
    </message>
    <message>
        <source>Klicken: Fenster wählen · Ziehen: Bereich wählen · Aufnahme im Auswahlpanel bestätigen.</source>
        <translation>Click: choose a window · Drag: choose an area · Confirm the capture in the selection panel.</translation>
    </message>
    <message>
        <source>Bereich aufziehen, Rahmen anpassen und Aufnahme im Auswahlpanel bestätigen. Esc bricht ab.</source>
        <translation>Drag out an area, adjust the frame and confirm the capture in the selection panel. Esc cancels.</translation>
    </message>
    <message>
        <source>Die Systemauswahl bestimmt die verfügbaren Aufnahmeziele.</source>
        <translation>The system picker determines the available capture targets.</translation>
    </message>
    <message>
        <source>JPEG (*.jpg *.jpeg)</source>
        <translation>JPEG (*.jpg *.jpeg)</translation>
    </message>
    <message>
        <source>PNG (*.png)</source>
        <translation>PNG (*.png)</translation>
    </message>
    <message>
        <source>Bild speichern</source>
        <translation>Save Image</translation>
    </message>
    <message>
        <source>Bild gespeichert.</source>
        <translation>Image saved.</translation>
    </message>
    <message>
        <source>Bilder (*.png *.jpg *.jpeg);;Alle Dateien (*)</source>
        <translation>Images (*.png *.jpg *.jpeg);;All files (*)</translation>
    </message>
    <message>
        <source>Bild nicht lesbar oder zu groß. Die aktuelle Bearbeitung bleibt erhalten.</source>
        <translation>Image not readable or too large. The current edit is kept.</translation>
    </message>
    <message>
        <source>Bild als bearbeitbares Objekt eingefügt.</source>
        <translation>Image inserted as an editable object.</translation>
    </message>
    <message>
        <source>Datei wird geladen …</source>
        <translation>Loading file …</translation>
    </message>
    <message>
        <source>Datei geöffnet.</source>
        <translation>File opened.</translation>
    </message>
    <message>
        <source>Die Zwischenablage enthält kein Bild.</source>
        <translation>The clipboard contains no image.</translation>
    </message>
    <message>
        <source>Projekt öffnen</source>
        <translation>Open Project</translation>
    </message>
    <message>
        <source>Glimmora-Projekte (*.glimmora *.brimlet)</source>
        <translation>Glimmora projects (*.glimmora *.brimlet)</translation>
    </message>
    <message>
        <source>Bild, Video oder Projekt öffnen</source>
        <translation>Open Image, Video or Project</translation>
    </message>
    <message>
        <source>Bilder, Videos und Projekte (*.glimmora *.brimlet *.png *.jpg *.jpeg *.mp4 *.mkv *.webm *.mov *.avi *.m4v);;Alle Dateien (*)</source>
        <translation>Images, videos and projects (*.glimmora *.brimlet *.png *.jpg *.jpeg *.mp4 *.mkv *.webm *.mov *.avi *.m4v);;All files (*)</translation>
    </message>
    <message>
        <source>Bild verschieben oder an den Griffen skalieren und drehen. Umschalt hält beim Skalieren das Seitenverhältnis.

Mit Rückgängig lässt sich das Einfügen zurücknehmen.</source>
        <translation>Move the image or scale and rotate it at its handles. Shift keeps the aspect ratio while scaling.

Undo takes the insertion back.</translation>
    </message>
    <message>
        <source>Pfeilart und Doppelpfeil hier oder im Werkzeugmenü wählen. Am mittleren Anfasser biegen; Umschalt richtet die Endpunkte aus.</source>
        <translation>Choose the arrow style and double arrow here or in the tool menu. Bend at the middle handle; Shift aligns the end points.</translation>
    </message>
    <message>
        <source>Klicken und direkt schreiben. Der Rahmen wächst mit. Strg+Enter übernimmt, Esc verwirft.</source>
        <translation>Click and write directly. The frame grows with the text. Ctrl+Enter applies, Esc discards.</translation>
    </message>
    <message>
        <source>Wie mit einem Textmarker über den Text ziehen. Die Schrift bleibt lesbar.</source>
        <translation>Drag over the text as with a highlighter. The text stays readable.</translation>
    </message>
    <message>
        <source>Schwärzen verdeckt den gewählten Bereich vollständig.

Zum Teilen das bearbeitete Bild kopieren oder exportieren.</source>
        <translation>Redaction covers the selected area completely.

To share, copy or export the edited image.</translation>
    </message>
    <message>
        <source>Verpixeln ist ein optischer Effekt und kein sicheres Schwärzen.</source>
        <translation>Pixelation is a visual effect, not a secure redaction.</translation>
    </message>
    <message>
        <source>Rahmen an Ecken oder Kanten anpassen, innen verschieben oder außen einen neuen Bereich aufziehen.

Format und Pixelmaße stehen über dem Bild. Enter übernimmt, Esc verwirft. Das Original bleibt erhalten.</source>
        <translation>Adjust the frame at its corners or edges, move it from inside or drag out a new area outside.

Format and pixel size are shown above the image. Enter applies, Esc discards. The original is kept.</translation>
    </message>
    <message>
        <source>Bereich mit Unschärfe verdecken. Für vertrauliche Inhalte vollständig schwärzen.</source>
        <translation>Cover an area with blur. Redact confidential content completely.</translation>
    </message>
    <message>
        <source>Einen Bereich aufziehen. Über die Abdunkelung einstellen, wie dunkel die Umgebung wird.</source>
        <translation>Drag out an area. Set how dark the surroundings become with the dimming.</translation>
    </message>
    <message>
        <source>Zwei Messpunkte anklicken. Den Zeiger nach oben oder unten für ein horizontales Maß bewegen, nach links oder rechts für ein vertikales. Klicken, um die Maßlinie zu setzen. Der nächste Klick platziert die Zahl.

Die Linie rastet an benachbarten parallelen Maßlinien ein, die Zahl in der Linienmitte. Alt erlaubt freies Platzieren. Das erste Maß legt den Maßstab fest. Zum Ändern eine Maßzahl anklicken.</source>
        <translation>Click two measuring points. Move the pointer up or down for a horizontal dimension, left or right for a vertical one. Click to place the dimension line. The next click places the number.

The line snaps to neighbouring parallel dimension lines, the number to the middle of the line. Alt allows free placement. The first dimension sets the scale. Click a dimension number to change it.</translation>
    </message>
    <message>
        <source>Werkzeug wählen, dann auf dem Bild zeichnen.

Objekte direkt mit der Maus verändern. Text mit Doppelklick bearbeiten.

Esc  zurück zur Auswahl</source>
        <translation>Choose a tool, then draw on the image.

Change objects directly with the mouse. Double-click text to edit it.

Esc  back to selection</translation>
    </message>
    <message>
        <source>Auswahl</source>
        <translation>Selection</translation>
    </message>
    <message>
        <source>Bild</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Eigenschaften des ausgewählten Objekts</source>
        <translation>Properties of the selected object</translation>
    </message>
    <message>
        <source>Vorgaben für neue Objekte</source>
        <translation>Defaults for new objects</translation>
    </message>
    <message>
        <source>Abdunkelung</source>
        <translation>Dimming</translation>
    </message>
    <message>
        <source>Abdunkelung der Umgebung in Prozent (0–100).</source>
        <translation>Dimming of the surroundings in percent (0–100).</translation>
    </message>
    <message>
        <source>Füllung: </source>
        <translation>Fill: </translation>
    </message>
    <message>
        <source>Linie und Text: </source>
        <translation>Line and text: </translation>
    </message>
    <message>
        <source>Eigene Füllfarbe</source>
        <translation>Custom fill colour</translation>
    </message>
    <message>
        <source>Eigene Linien- und Textfarbe</source>
        <translation>Custom line and text colour</translation>
    </message>
    <message>
        <source>Eigene Farbe …
Aktuell: %1 · Deckkraft %2 %</source>
        <translation>Custom colour …
Current: %1 · Opacity %2 %</translation>
    </message>
    <message>
        <source>Text wird lokal erkannt … Über Abbrechen kannst du die Erkennung beenden.</source>
        <translation>Recognising text locally … You can stop the recognition with Cancel.</translation>
    </message>
    <message>
        <source>Text in die Zwischenablage kopiert.</source>
        <translation>Text copied to the clipboard.</translation>
    </message>
    <message>
        <source>Wiederherstellungskopie konnte nicht gespeichert werden: %1</source>
        <translation>The recovery copy could not be saved: %1</translation>
    </message>
    <message>
        <source>Ungesichertes Projekt gefunden</source>
        <translation>Unsaved project found</translation>
    </message>
    <message>
        <source>Eine frühere Sitzung hat eine lokale Wiederherstellungskopie hinterlassen. Möchtest du die neueste Kopie öffnen?</source>
        <translation>An earlier session left a local recovery copy. Do you want to open the newest copy?</translation>
    </message>
    <message>
        <source>Archivdatei löschen</source>
        <translation>Delete archive file</translation>
    </message>
    <message>
        <source>Diese Archivdatei endgültig löschen?</source>
        <translation>Delete this archive file permanently?</translation>
    </message>
    <message>
        <source>Die laufende Archivspeicherung wird vor dem Löschen abgeschlossen …</source>
        <translation>The running archive save is finished before deleting …</translation>
    </message>
    <message>
        <source>Das aktuelle Bild hat sich geändert. Es wurde nichts gelöscht.</source>
        <translation>The current image has changed. Nothing was deleted.</translation>
    </message>
    <message>
        <source>Aufnahme konnte nicht gelöscht werden: %1
Das Bild bleibt im Editor.</source>
        <translation>The capture could not be deleted: %1
The image stays in the editor.</translation>
    </message>
    <message>
        <source>Aufnahme aus dem Archiv gelöscht. Editor geleert.</source>
        <translation>Capture deleted from the archive. Editor cleared.</translation>
    </message>
    <message>
        <source>Bild verworfen. Gespeicherte Dateien bleiben erhalten.</source>
        <translation>Image discarded. Saved files are kept.</translation>
    </message>
    <message>
        <source>Bearbeitbares Projekt speichern</source>
        <translation>Save Editable Project</translation>
    </message>
    <message>
        <source>Glimmora (*.glimmora)</source>
        <translation>Glimmora (*.glimmora)</translation>
    </message>
    <message>
        <source>Projekt speichern unter</source>
        <translation>Save Project As</translation>
    </message>
    <message>
        <source>Die Wiederherstellungskopie wird gerade geschrieben. Bitte danach erneut speichern.</source>
        <translation>The recovery copy is being written. Please save again afterwards.</translation>
    </message>
    <message>
        <source>Dieses Ziel ist kein verwalteter Archiveintrag. Bitte einen anderen Speicherort wählen.</source>
        <translation>This target is not a managed archive entry. Please choose another location.</translation>
    </message>
    <message>
        <source>Projekt gespeichert.</source>
        <translation>Project saved.</translation>
    </message>
    <message>
        <source>Aktuelles Bild ohne Rückfrage löschen</source>
        <translation>Delete current image without asking</translation>
    </message>
    <message>
        <source>Platz für deine nächste Idee</source>
        <translation>Room for your next idea</translation>
    </message>
    <message>
        <source>Nimm ein Fenster auf, ziehe einen Bereich auf
oder öffne ein Bild zum Bearbeiten.</source>
        <translation>Capture a window, drag out an area
or open an image to edit.</translation>
    </message>
    <message>
        <source>Bild öffnen …</source>
        <translation>Open Image …</translation>
    </message>
    <message>
        <source>Archiv ▾</source>
        <translation>Archive ▾</translation>
    </message>
    <message>
        <source>Vorschau der letzten Aufnahmen ein- oder ausklappen</source>
        <translation>Expand or collapse the preview of the latest captures</translation>
    </message>
    <message>
        <source>Archiv ▴</source>
        <translation>Archive ▴</translation>
    </message>
    <message>
        <source>Das vollständige Archiv öffnen und verwalten (Strg+L)</source>
        <translation>Open and manage the complete archive (Ctrl+L)</translation>
    </message>
    <message>
        <source>Ausgewählte Archivaufnahmen löschen (Entf)</source>
        <translation>Delete selected archive captures (Del)</translation>
    </message>
    <message>
        <source>Gesamter Speicherplatz des Archivs einschließlich Videos, Bildern, Projekten und Vorschaubildern</source>
        <translation>Total storage of the archive including videos, images, projects and thumbnails</translation>
    </message>
    <message>
        <source>Aufnahme</source>
        <translation>Capture</translation>
    </message>
    <message>
        <source>Verzögerung</source>
        <translation>Delay</translation>
    </message>
    <message>
        <source>Aufnehmen</source>
        <translation>Capture</translation>
    </message>
    <message>
        <source>Aufnahme starten oder Aufnahmeoptionen öffnen</source>
        <translation>Start a capture or open the capture options</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Tags</translation>
    </message>
    <message>
        <source>Text erkennen</source>
        <translation>Recognise Text</translation>
    </message>
    <message>
        <source>Glimmora</source>
        <translation>Glimmora</translation>
    </message>
    <message>
        <source>Editor in die Taskleiste minimieren</source>
        <translation>Minimise the editor to the taskbar</translation>
    </message>
    <message>
        <source>Maximieren</source>
        <translation>Maximise</translation>
    </message>
    <message>
        <source>Linien- und Textfarbe</source>
        <translation>Line and text colour</translation>
    </message>
    <message>
        <source>Videoeigenschaften</source>
        <translation>Video properties</translation>
    </message>
    <message>
        <source>GIF gespeichert: %1</source>
        <translation>GIF saved: %1</translation>
    </message>
    <message>
        <source>Die gespeicherten Videoschnitte konnten nicht geladen werden: %1</source>
        <translation>The saved video cuts could not be loaded: %1</translation>
    </message>
    <message>
        <source>Frame wird als neue Bildaufnahme im Archiv gespeichert …</source>
        <translation>Saving frame as a new image capture in the archive …</translation>
    </message>
    <message>
        <source>Video speichern …</source>
        <translation>Save Video …</translation>
    </message>
    <message>
        <source>Video mit Schnitten und Einblendungen als MP4 oder animiertes GIF speichern.</source>
        <translation>Save the video with cuts and overlays as MP4 or animated GIF.</translation>
    </message>
    <message>
        <source>Aktuelles Video aus dem Archiv löschen</source>
        <translation>Delete current video from the archive</translation>
    </message>
    <message>
        <source>Aktuelles Video einschließlich Bearbeitungen aus dem Archiv löschen. Externe Originaldateien bleiben erhalten.</source>
        <translation>Delete the current video including edits from the archive. External original files are kept.</translation>
    </message>
    <message>
        <source>Aktuelles Video verwerfen</source>
        <translation>Discard current video</translation>
    </message>
    <message>
        <source>Video aus dem Editor entfernen. Die Originaldatei bleibt erhalten.</source>
        <translation>Remove the video from the editor. The original file is kept.</translation>
    </message>
    <message>
        <source>Video · %1 × %2 Pixel</source>
        <translation>Video · %1 × %2 pixels</translation>
    </message>
    <message>
        <source>Schnitt ungespeichert</source>
        <translation>Cut unsaved</translation>
    </message>
    <message>
        <source>Archivstand konnte nicht geladen werden</source>
        <translation>The archive state could not be loaded</translation>
    </message>
    <message>
        <source>Cursor</source>
        <translation>Cursor</translation>
    </message>
    <message>
        <source>Hintergrund, Abstand, Schatten und Rundungen des Videos einstellen.</source>
        <translation>Set the background, padding, shadow and corners of the video.</translation>
    </message>
    <message>
        <source>Zoomabschnitte, Zoomstufe und Fokus des Videos einstellen.</source>
        <translation>Set the zoom sections, zoom level and focus of the video.</translation>
    </message>
    <message>
        <source>Webcam</source>
        <translation>Webcam</translation>
    </message>
    <message>
        <source>Bild gespeichert: %1</source>
        <translation>Image saved: %1</translation>
    </message>
    <message>
        <source>Projekt gespeichert: %1</source>
        <translation>Project saved: %1</translation>
    </message>
    <message>
        <source>Noch nicht gespeichert</source>
        <translation>Not saved yet</translation>
    </message>
</context>
<context>
    <name>glimmora::Document</name>
    <message>
        <source>Objektstile ändern</source>
        <translation>Change object styles</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Das erste Teilbild ist ungültig oder zu groß.</source>
        <translation>The first section image is invalid or too large.</translation>
    </message>
    <message>
        <source>Die Scrollaufnahme ist unvollständig. Der letzte Abschnitt konnte nicht sicher verbunden werden. %1</source>
        <translation>The scrolling capture is incomplete. The last section could not be joined safely. %1</translation>
    </message>
    <message>
        <source>Die Teilbilder konnten nicht sicher verbunden werden. Bitte nur den scrollenden Inhalt wählen und langsam scrollen. Ständig wechselnde Diagramme oder Werte können die Verbindung verhindern.</source>
        <translation>The section images could not be joined safely. Please select only the scrolling content and scroll slowly. Constantly changing charts or values can prevent joining.</translation>
    </message>
    <message>
        <source>Bild nicht lesbar oder zu groß. Das bisherige Bild bleibt erhalten.</source>
        <translation>Image not readable or too large. The previous image is kept.</translation>
    </message>
    <message>
        <source>Bild nicht lesbar. Das bisherige Bild bleibt erhalten.</source>
        <translation>Image not readable. The previous image is kept.</translation>
    </message>
    <message>
        <source>Datei ersetzen?</source>
        <translation>Replace file?</translation>
    </message>
    <message>
        <source>Die Datei %1 existiert bereits. Möchtest du sie ersetzen?</source>
        <translation>The file %1 already exists. Do you want to replace it?</translation>
    </message>
    <message>
        <source>%1 ausgewählte Archivaufnahmen löschen (Entf)</source>
        <translation>Delete %1 selected archive captures (Del)</translation>
    </message>
    <message>
        <source>Ausgewählte Archivaufnahmen löschen (Entf)</source>
        <translation>Delete selected archive captures (Del)</translation>
    </message>
    <message>
        <source>Schnittmarken</source>
        <translation>Cut markers</translation>
    </message>
</context>
</TS>
