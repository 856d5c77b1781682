<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>Ein Fenster oder einen Bereich für eine neue Aufnahme auswählen.</source>
        <translation>Select a window or region for a new capture.</translation>
    </message>
    <message>
        <source>Die laufende Aufnahme oder Texterkennung abbrechen.</source>
        <translation>Cancel the current capture or text recognition.</translation>
    </message>
    <message>
        <source>Eine gespeicherte Aufnahme oder ein bearbeitbares Projekt öffnen.</source>
        <translation>Open a saved capture or editable project.</translation>
    </message>
    <message>
        <source>Gespeicherte Bilder und Videos im Archiv anzeigen und verwalten.</source>
        <translation>View and manage saved images and videos in the archive.</translation>
    </message>
    <message>
        <source>Das fertige Bild oder Video als Datei speichern.</source>
        <translation>Save the finished image or video as a file.</translation>
    </message>
    <message>
        <source>Das bearbeitbare Projekt unter einem anderen Namen oder an einem anderen Ort speichern.</source>
        <translation>Save the editable project under a different name or in a different location.</translation>
    </message>
    <message>
        <source>Die sichtbare Bildkomposition als fertige PNG- oder JPEG-Datei exportieren.</source>
        <translation>Export the visible image composition as a finished PNG or JPEG file.</translation>
    </message>
    <message>
        <source>Die aktuelle Aufnahme in der Cloud teilen und den Freigabelink kopieren.</source>
        <translation>Share the current capture in the cloud and copy its sharing link.</translation>
    </message>
    <message>
        <source>Den letzten Bearbeitungsschritt rückgängig machen.</source>
        <translation>Undo the last edit.</translation>
    </message>
    <message>
        <source>Den zuletzt rückgängig gemachten Bearbeitungsschritt wiederholen.</source>
        <translation>Redo the last undone edit.</translation>
    </message>
    <message>
        <source>Das gesamte Bild in die verfügbare Arbeitsfläche einpassen.</source>
        <translation>Fit the entire image into the available workspace.</translation>
    </message>
    <message>
        <source>Das Bild in Originalgröße anzeigen: ein Bildpixel pro Bildschirmpixel.</source>
        <translation>Show the image at its original size: one image pixel per screen pixel.</translation>
    </message>
    <message>
        <source>Die Ansicht vergrößern, ohne die Bilddatei zu verändern.</source>
        <translation>Zoom in without changing the image file.</translation>
    </message>
    <message>
        <source>Die Ansicht verkleinern, ohne die Bilddatei zu verändern.</source>
        <translation>Zoom out without changing the image file.</translation>
    </message>
    <message>
        <source>Ein Objekt anklicken, verschieben oder an seinen Griffen vergrößern und verkleinern.</source>
        <translation>Click an object to select or move it, or resize it using its handles.</translation>
    </message>
    <message>
        <source>Ziehen, um einen Pfeil zu zeichnen. Umschalt richtet ihn waagerecht oder senkrecht aus.</source>
        <translation>Drag to draw an arrow. Hold Shift to make it horizontal or vertical.</translation>
    </message>
    <message>
        <source>Ziehen, um eine Linie zu zeichnen. Umschalt richtet sie waagerecht oder senkrecht aus.</source>
        <translation>Drag to draw a line. Hold Shift to make it horizontal or vertical.</translation>
    </message>
    <message>
        <source>Ziehen, um einen rechteckigen Rahmen oder eine gefüllte Fläche zu zeichnen.</source>
        <translation>Drag to draw a rectangular outline or a filled shape.</translation>
    </message>
    <message>
        <source>Ziehen, um einen ovalen Rahmen oder eine gefüllte Ellipse zu zeichnen.</source>
        <translation>Drag to draw an oval outline or a filled ellipse.</translation>
    </message>
    <message>
        <source>Klicken oder einen Textbereich aufziehen. Vorhandenen Text mit Doppelklick bearbeiten.</source>
        <translation>Click or drag a text area. Double-click existing text to edit it.</translation>
    </message>
    <message>
        <source>Pro Klick einen Kreis mit fortlaufender Nummer setzen: 1, 2, 3 …</source>
        <translation>Click to place a circle with the next number: 1, 2, 3 …</translation>
    </message>
    <message>
        <source>Einen Bereich mit einer transparenten Farbfläche hervorheben.</source>
        <translation>Highlight a region with a transparent colour overlay.</translation>
    </message>
    <message>
        <source>Einen Bereich mit einer deckenden Fläche verdecken. Die Originalpixel bleiben im bearbeitbaren Projekt erhalten.</source>
        <translation>Cover a region with a solid shape. The original pixels remain in the editable project.</translation>
    </message>
    <message>
        <source>Einen Bereich durch sichtbare Pixelblöcke unkenntlicher machen.</source>
        <translation>Obscure a region using visible pixel blocks.</translation>
    </message>
    <message>
        <source>Den Bildausschnitt durch Ziehen festlegen. Der Bereich außerhalb wird beim Bildexport weggelassen.</source>
        <translation>Drag to define the crop. The area outside it is omitted when exporting the image.</translation>
    </message>
    <message>
        <source>Hintergrund, Abstand, Schatten und Rundungen der Bildaufnahme gestalten.</source>
        <translation>Customize the background, padding, shadow and corners of the screenshot.</translation>
    </message>
    <message>
        <source>Die sichtbare Bildkomposition in die Zwischenablage kopieren.</source>
        <translation>Copy the visible image composition to the clipboard.</translation>
    </message>
    <message>
        <source>Text im aktuellen Bild lokal erkennen und als unformatierten Text kopieren.</source>
        <translation>Recognise text in the current image locally and copy it as plain text.</translation>
    </message>
    <message>
        <source>Ein Bild aus der Zwischenablage als neue Bearbeitung öffnen.</source>
        <translation>Open an image from the clipboard for editing.</translation>
    </message>
    <message>
        <source>Das ausgewählte Zeichenobjekt entfernen. Rückgängig stellt es wieder her.</source>
        <translation>Remove the selected annotation. Undo restores it.</translation>
    </message>
    <message>
        <source>Den Videoclip an der aktuellen Abspielposition teilen.</source>
        <translation>Split the video clip at the current playback position.</translation>
    </message>
    <message>
        <source>Das ausgewählte Objekt eine Ebene nach vorne verschieben.</source>
        <translation>Move the selected object forward by one layer.</translation>
    </message>
    <message>
        <source>Das ausgewählte Objekt eine Ebene nach hinten verschieben.</source>
        <translation>Move the selected object back by one layer.</translation>
    </message>
    <message>
        <source>Das ausgewählte Objekt in die oberste Ebene verschieben.</source>
        <translation>Move the selected object to the top layer.</translation>
    </message>
    <message>
        <source>Das ausgewählte Objekt in die unterste Ebene verschieben.</source>
        <translation>Move the selected object to the bottom layer.</translation>
    </message>
    <message>
        <source>Den Zuschnitt aufheben und wieder das vollständige Bild anzeigen.</source>
        <translation>Remove the crop and show the entire image again.</translation>
    </message>
    <message>
        <source>Erneut prüfen, welche Aufnahmemöglichkeiten verfügbar sind.</source>
        <translation>Check again which capture options are available.</translation>
    </message>
    <message>
        <source>Ein eigenes Beispielbild zum Ausprobieren der Zeichenwerkzeuge öffnen.</source>
        <translation>Open a built-in sample image to try the drawing tools.</translation>
    </message>
    <message>
        <source>Glimmora einschließlich des Aufnahmepanels vollständig beenden.</source>
        <translation>Quit Glimmora completely, including the capture panel.</translation>
    </message>
    <message>
        <source>Sprache, Aufnahme, Editor, Archiv und Export einstellen.</source>
        <translation>Configure the language, capture, editor, archive and export options.</translation>
    </message>
    <message>
        <source>Vorhandene Tags auswählen oder neue Tags für die Aufnahme anlegen.</source>
        <translation>Choose existing tags or create new tags for the capture.</translation>
    </message>
    <message>
        <source>Eine Videodatei zum Abspielen und Bearbeiten öffnen.</source>
        <translation>Open a video file for playback and editing.</translation>
    </message>
    <message>
        <source>Eine zuletzt geöffnete Datei erneut auswählen.</source>
        <translation>Choose a recently opened file again.</translation>
    </message>
    <message>
        <source>Ein Bild aus der Zwischenablage oder einer Datei als bearbeitbares Objekt einfügen.</source>
        <translation>Insert an image from the clipboard or a file as an editable object.</translation>
    </message>
    <message>
        <source>Bearbeitetes Bild als eigenes Fenster immer im Vordergrund zum Vergleichen anzeigen.</source>
        <translation>Show the edited image in a separate window that stays on top for comparison.</translation>
    </message>
    <message>
        <source>Darstellung des aufgenommenen Mauszeigers im Video einstellen.</source>
        <translation>Adjust the appearance of the recorded cursor in the video.</translation>
    </message>
    <message>
        <source>Position, Größe und Form der Webcam im Video einstellen.</source>
        <translation>Adjust the position, size and shape of the webcam in the video.</translation>
    </message>
    <message>
        <source>Einen Bereich aufziehen. Das Detail bleibt hell und die Umgebung wird abgedunkelt.</source>
        <translation>Drag to select an area. The detail stays bright and the surroundings are dimmed.</translation>
    </message>
    <message>
        <source>Zwei Messpunkte anklicken, dann Maßlinie und Maßzahl platzieren.</source>
        <translation>Click two measurement points, then place the dimension line and its label.</translation>
    </message>
</context>
<context>
    <name>AutostartService</name>
    <message>
        <source>Der Autostarteintrag ist verändert oder verknüpft. Vorhandene Dateien bleiben unverändert.</source>
        <translation>The autostart entry has been modified or is a symbolic link. Existing files are left unchanged.</translation>
    </message>
    <message>
        <source>Der Autostarteintrag konnte nicht gespeichert werden. Bitte Schreibrechte und Speicherplatz prüfen.</source>
        <translation>The autostart entry could not be saved. Please check write permissions and available disk space.</translation>
    </message>
    <message>
        <source>Der Autostarteintrag wurde inzwischen geändert. Bitte die Einstellungen erneut öffnen.</source>
        <translation>The autostart entry has changed in the meantime. Please reopen Settings.</translation>
    </message>
    <message>
        <source>Die Autostarteinstellung konnte nicht bestätigt werden.</source>
        <translation>The autostart setting could not be verified.</translation>
    </message>
</context>
<context>
    <name>glimmora::PinnedImageWindow</name>
    <message>
        <source>Angehefteter Screenshot</source>
        <translation>Pinned Screenshot</translation>
    </message>
    <message>
        <source>Zum Vergleichen verschieben oder die Fenstergröße ändern. Esc schließt das Fenster.</source>
        <translation>Move or resize the window to compare. Esc closes the window.</translation>
    </message>
</context>
</TS>
