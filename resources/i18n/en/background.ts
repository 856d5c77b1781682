<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::BackgroundPanel</name>
    <message>
        <source>Abendlicht</source>
        <translation>Evening light</translation>
    </message>
    <message>
        <source>Ozean</source>
        <translation>Ocean</translation>
    </message>
    <message>
        <source>Lavendel</source>
        <translation>Lavender</translation>
    </message>
    <message>
        <source>Morgenrot</source>
        <translation>Sunrise</translation>
    </message>
    <message>
        <source>Nordlicht</source>
        <translation>Northern lights</translation>
    </message>
    <message>
        <source>Pfirsich</source>
        <translation>Peach</translation>
    </message>
    <message>
        <source>Mitternacht</source>
        <translation>Midnight</translation>
    </message>
    <message>
        <source>Eisblau</source>
        <translation>Ice blue</translation>
    </message>
    <message>
        <source>Sand</source>
        <translation>Sand</translation>
    </message>
    <message>
        <source>Wald</source>
        <translation>Forest</translation>
    </message>
    <message>
        <source>Beere</source>
        <translation>Berry</translation>
    </message>
    <message>
        <source>Graphit</source>
        <translation>Graphite</translation>
    </message>
    <message>
        <source>Sonnenaufgang</source>
        <translation>Sunrise</translation>
    </message>
    <message>
        <source>Polarlicht</source>
        <translation>Aurora</translation>
    </message>
    <message>
        <source>Lagune</source>
        <translation>Lagoon</translation>
    </message>
    <message>
        <source>Flieder</source>
        <translation>Lilac</translation>
    </message>
    <message>
        <source>Koralle</source>
        <translation>Coral</translation>
    </message>
    <message>
        <source>Smaragd</source>
        <translation>Emerald</translation>
    </message>
    <message>
        <source>Dämmerung</source>
        <translation>Dusk</translation>
    </message>
    <message>
        <source>Regenbogen</source>
        <translation>Rainbow</translation>
    </message>
    <message>
        <source>Dunkelgrau</source>
        <translation>Dark grey</translation>
    </message>
    <message>
        <source>Grau</source>
        <translation>Gray</translation>
    </message>
    <message>
        <source>Rosa</source>
        <translation>Pink</translation>
    </message>
    <message>
        <source>Hellorange</source>
        <translation>Light orange</translation>
    </message>
    <message>
        <source>Hellgelb</source>
        <translation>Light yellow</translation>
    </message>
    <message>
        <source>Hellgrün</source>
        <translation>Light green</translation>
    </message>
    <message>
        <source>Hellblau</source>
        <translation>Light blue</translation>
    </message>
    <message>
        <source>Hellviolett</source>
        <translation>Light purple</translation>
    </message>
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
        <source>Oben links</source>
        <translation>Top left</translation>
    </message>
    <message>
        <source>Oben mittig</source>
        <translation>Top centre</translation>
    </message>
    <message>
        <source>Oben rechts</source>
        <translation>Top right</translation>
    </message>
    <message>
        <source>Mittig links</source>
        <translation>Centre left</translation>
    </message>
    <message>
        <source>Zentriert</source>
        <translation>Centreed</translation>
    </message>
    <message>
        <source>Mittig rechts</source>
        <translation>Centre right</translation>
    </message>
    <message>
        <source>Unten links</source>
        <translation>Bottom left</translation>
    </message>
    <message>
        <source>Unten mittig</source>
        <translation>Bottom centre</translation>
    </message>
    <message>
        <source>Unten rechts</source>
        <translation>Bottom right</translation>
    </message>
    <message>
        <source>Diese Hintergrundgröße ist für die Aufnahme zu groß. Bitte kleinere Werte wählen.</source>
        <translation>This background size is too large for the capture. Choose smaller values.</translation>
    </message>
    <message>
        <source>Das Hintergrundbild konnte nicht geöffnet werden.</source>
        <translation>The background image could not be opened.</translation>
    </message>
    <message>
        <source>Das Hintergrundbild ist ungültig oder zu groß (höchstens 64 Millionen Pixel).</source>
        <translation>The background image is invalid or too large (64 million pixels maximum).</translation>
    </message>
    <message>
        <source>Hintergrund</source>
        <translation>Background</translation>
    </message>
    <message>
        <source>Presets</source>
        <translation>Presets</translation>
    </message>
    <message>
        <source>Gespeicherten Hintergrund mit allen Einstellungen laden.</source>
        <translation>Load a saved background with all settings.</translation>
    </message>
    <message>
        <source>Hintergrund-Presets</source>
        <translation>Background presets</translation>
    </message>
    <message>
        <source>Aktuellen Hintergrund als Preset speichern …</source>
        <translation>Save current background as a preset …</translation>
    </message>
    <message>
        <source>Ausgewähltes Preset löschen; die aktuelle Gestaltung bleibt erhalten.</source>
        <translation>Delete the selected preset; the current design is preserved.</translation>
    </message>
    <message>
        <source>Ohne Hintergrund</source>
        <translation>No background</translation>
    </message>
    <message>
        <source>Hintergrund entfernen und die ursprünglichen Bildmaße wiederherstellen.</source>
        <translation>Remove the background and restore the original image dimensions.</translation>
    </message>
    <message>
        <source>Farbverläufe</source>
        <translation>Gradients</translation>
    </message>
    <message>
        <source>Einfarbig</source>
        <translation>Solid colour</translation>
    </message>
    <message>
        <source>Den Außenbereich transparent lassen; PNG erhält die Transparenz.</source>
        <translation>Keep the outer area transparent; PNG preserves transparency.</translation>
    </message>
    <message>
        <source>Transparent</source>
        <translation>Transparent</translation>
    </message>
    <message>
        <source>Eine eigene Hintergrundfarbe auswählen.</source>
        <translation>Choose a custom background colour.</translation>
    </message>
    <message>
        <source>Eigene Farbe …</source>
        <translation>Custom colour …</translation>
    </message>
    <message>
        <source>Bildhintergrund</source>
        <translation>Background image</translation>
    </message>
    <message>
        <source>Eigenes Bild öffnen …</source>
        <translation>Open image …</translation>
    </message>
    <message>
        <source>Ein Bild lokal öffnen. Es wird im Glimmora-Projekt eingebettet.</source>
        <translation>Open a local image. It will be embedded in the Glimmora project.</translation>
    </message>
    <message>
        <source>Eigenes Bild weichzeichnen</source>
        <translation>Blur custom image</translation>
    </message>
    <message>
        <source>Das ausgewählte Hintergrundbild weichzeichnen.</source>
        <translation>Blur the selected background image.</translation>
    </message>
    <message>
        <source>Aufnahme weichzeichnen</source>
        <translation>Blur capture</translation>
    </message>
    <message>
        <source>Die sichtbare, bearbeitete Aufnahme als weichgezeichneten Hintergrund verwenden.</source>
        <translation>Use the visible, edited capture as a blurred background.</translation>
    </message>
    <message>
        <source>Außenabstand</source>
        <translation>Padding</translation>
    </message>
    <message>
        <source> px</source>
        <translation> px</translation>
    </message>
    <message>
        <source>Außenabstand bei zentrierter Ausrichtung. Randpositionen verschieben die Aufnahme bündig an die Bildkante.</source>
        <translation>Outer spacing when centreed. Edge positions move the capture flush to the image edge.</translation>
    </message>
    <message>
        <source>Schatten</source>
        <translation>Shadow</translation>
    </message>
    <message>
        <source>Stärke des weichen Schattens unter der Aufnahme.</source>
        <translation>Strength of the soft shadow under the capture.</translation>
    </message>
    <message>
        <source>Ecken</source>
        <translation>Corners</translation>
    </message>
    <message>
        <source>Rundung der Aufnahme. Vorhandene transparente Bereiche bleiben erhalten.</source>
        <translation>Corner radius of the capture. Existing transparent areas are preserved.</translation>
    </message>
    <message>
        <source>Die Aufnahme verschieben. Überstehende Teile werden nur in der Ausgabe abgeschnitten.</source>
        <translation>Move the capture. Overhanging parts are clipped only in the output.</translation>
    </message>
    <message>
        <source>Verschiebung X</source>
        <translation>Offset X</translation>
    </message>
    <message>
        <source>Verschiebung Y</source>
        <translation>Offset Y</translation>
    </message>
    <message>
        <source>Horizontal zentrieren</source>
        <translation>Centre horizontally</translation>
    </message>
    <message>
        <source>Vertikal zentrieren</source>
        <translation>Centre vertically</translation>
    </message>
    <message>
        <source>Ausrichtung</source>
        <translation>Alignment</translation>
    </message>
    <message>
        <source>Seitenverhältnis</source>
        <translation>Aspect ratio</translation>
    </message>
    <message>
        <source>Das Format des fertigen Bildes. Die Aufnahme wird vollständig erhalten.</source>
        <translation>The output image format. The entire capture is preserved.</translation>
    </message>
    <message>
        <source>Automatisch</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>Hintergrundfarbe</source>
        <translation>Background colour</translation>
    </message>
    <message>
        <source>Hintergrundbild öffnen</source>
        <translation>Open background image</translation>
    </message>
    <message>
        <source>Bilder (*.png *.jpg *.jpeg *.webp *.bmp)</source>
        <translation>Images (*.png *.jpg *.jpeg *.webp *.bmp)</translation>
    </message>
    <message>
        <source>Das Hintergrundbild konnte nicht übernommen werden.</source>
        <translation>The background image could not be applied.</translation>
    </message>
    <message>
        <source>Eigenes Bild ersetzen …</source>
        <translation>Replace image …</translation>
    </message>
    <message>
        <source>Die gespeicherten Presets konnten nicht gelesen werden. Die Datei bleibt unverändert.</source>
        <translation>The saved presets could not be read. The file remains unchanged.</translation>
    </message>
    <message>
        <source>Die Presets werden gerade geändert. Bitte erneut versuchen.</source>
        <translation>The presets are being changed. Please try again.</translation>
    </message>
    <message>
        <source>Eigene Einstellung</source>
        <translation>Custom setting</translation>
    </message>
    <message>
        <source>Hintergrund-Preset speichern</source>
        <translation>Save background preset</translation>
    </message>
    <message>
        <source>Name (bestehender Name ersetzt das Preset)</source>
        <translation>Name (an existing name replaces the preset)</translation>
    </message>
    <message>
        <source>Bitte einen Preset-Namen mit 1 bis 80 Zeichen eingeben.</source>
        <translation>Please enter a preset name with 1 to 80 characters.</translation>
    </message>
    <message>
        <source>Das Hintergrundbild konnte nicht im Preset gespeichert werden.</source>
        <translation>The background image could not be saved in the preset.</translation>
    </message>
    <message>
        <source>Das Preset konnte nicht gespeichert werden.</source>
        <translation>The preset could not be saved.</translation>
    </message>
    <message>
        <source>Es können höchstens 32 Presets gespeichert werden.</source>
        <translation>A maximum of 32 presets can be saved.</translation>
    </message>
    <message>
        <source>Das Preset konnte nicht gespeichert werden (höchstens 128 MB insgesamt).</source>
        <translation>The preset could not be saved (128 MB maximum in total).</translation>
    </message>
    <message>
        <source>Dieses Preset ist nicht mehr vorhanden.</source>
        <translation>This preset no longer exists.</translation>
    </message>
    <message>
        <source>Dieses Preset ist ungültig und wurde nicht angewendet.</source>
        <translation>This preset is invalid and was not applied.</translation>
    </message>
    <message>
        <source>Das Preset konnte nicht gelöscht werden.</source>
        <translation>The preset could not be deleted.</translation>
    </message>
</context>
</TS>
