<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>Das Basisbild konnte nicht innerhalb des Speicherbudgets kodiert werden.</source>
        <translation>The base image could not be encoded within the memory budget.</translation>
    </message>
    <message>
        <source>Das Hintergrundbild kann nicht innerhalb des Speicherbudgets gespeichert werden.</source>
        <translation>The background image cannot be saved within the memory budget.</translation>
    </message>
    <message>
        <source>Die Projektdaten überschreiten das Speicherbudget.</source>
        <translation>The project data exceeds the memory budget.</translation>
    </message>
    <message>
        <source>Das Projektziel kann nicht geöffnet werden: %1</source>
        <translation>The project destination cannot be opened: %1</translation>
    </message>
    <message>
        <source>Das Projektarchiv konnte nicht vollständig geschrieben werden. Die bisherige Datei bleibt erhalten.</source>
        <translation>The project archive could not be written completely. The existing file will be kept.</translation>
    </message>
    <message>
        <source>Ein eingebettetes Bildobjekt konnte nicht vollständig geschrieben werden.</source>
        <translation>An embedded image object could not be written completely.</translation>
    </message>
    <message>
        <source>Das Projektarchiv konnte nicht abgeschlossen werden.</source>
        <translation>The project archive could not be completed.</translation>
    </message>
    <message>
        <source>Das Projekt konnte nicht atomisch gespeichert werden: %1</source>
        <translation>The project could not be saved atomically: %1</translation>
    </message>
    <message>
        <source>Die Projektdatei kann nicht gelesen werden.</source>
        <translation>The project file cannot be read.</translation>
    </message>
    <message>
        <source>Die Projektdatei überschreitet die zulässige Archivgröße oder ist leer.</source>
        <translation>The project file exceeds the permitted archive size or is empty.</translation>
    </message>
    <message>
        <source>Die Datei ist kein lesbares ZIP-Projektarchiv.</source>
        <translation>The file is not a readable ZIP project archive.</translation>
    </message>
    <message>
        <source>Es werden ausschließlich ZIP-Projektarchive unterstützt.</source>
        <translation>Only ZIP project archives are supported.</translation>
    </message>
    <message>
        <source>Das Projekt enthält unzulässige, doppelte, verlinkte oder verschlüsselte ZIP-Einträge.</source>
        <translation>The project contains prohibited, duplicate, linked or encrypted ZIP entries.</translation>
    </message>
    <message>
        <source>Das Projekt überschreitet das Datenbudget oder das zulässige ZIP-Entpackverhältnis.</source>
        <translation>The project exceeds the data budget or the permitted ZIP decompression ratio.</translation>
    </message>
    <message>
        <source>Ein ZIP-Eintrag überschreitet seine deklarierte Größe oder das Datenbudget.</source>
        <translation>A ZIP entry exceeds its declared size or the data budget.</translation>
    </message>
    <message>
        <source>Ein ZIP-Eintrag ist beschädigt oder unvollständig.</source>
        <translation>A ZIP entry is damaged or incomplete.</translation>
    </message>
    <message>
        <source>Das Projektarchiv ist beschädigt oder unvollständig.</source>
        <translation>The project archive is damaged or incomplete.</translation>
    </message>
    <message>
        <source>Das eingebettete Hintergrundbild ist leer.</source>
        <translation>The embedded background image is empty.</translation>
    </message>
    <message>
        <source>Die Projektdaten sind zu tief verschachtelt oder beschädigt.</source>
        <translation>The project data is nested too deeply or is damaged.</translation>
    </message>
    <message>
        <source>Die Projektbeschreibung enthält kein gültiges JSON-Objekt.</source>
        <translation>The project description does not contain a valid JSON object.</translation>
    </message>
    <message>
        <source>Dieses Projektformat oder diese Projektversion wird nicht unterstützt.</source>
        <translation>This project format or project version is not supported.</translation>
    </message>
    <message>
        <source>Die Projektbeschreibung entspricht nicht dem Glimmora-Format.</source>
        <translation>The project description does not match the Glimmora format.</translation>
    </message>
    <message>
        <source>Projekte mit zusätzlichen Metadaten werden in diesem Entwicklungsstand noch nicht unterstützt.</source>
        <translation>Projects with additional metadata are not yet supported in this development version.</translation>
    </message>
    <message>
        <source>Die Bildgröße oder Hintergrundfarbe im Projekt ist ungültig.</source>
        <translation>The image size or background color in the project is invalid.</translation>
    </message>
    <message>
        <source>Dieser Entwicklungsstand unterstützt nur transparente Projekt-Hintergründe (#00000000).</source>
        <translation>This development version only supports transparent project backgrounds (#00000000).</translation>
    </message>
    <message>
        <source>Das Projekt überschreitet das Pixelbudget.</source>
        <translation>The project exceeds the pixel budget.</translation>
    </message>
    <message>
        <source>Der Verweis auf das Basisbild ist ungültig.</source>
        <translation>The base image reference is invalid.</translation>
    </message>
    <message>
        <source>Die Prüfsumme des Basisbilds stimmt nicht. Das Projekt ist beschädigt.</source>
        <translation>The base image checksum does not match. The project is damaged.</translation>
    </message>
    <message>
        <source>Das Projekt enthält ein nicht zugeordnetes Hintergrundbild.</source>
        <translation>The project contains an unreferenced background image.</translation>
    </message>
    <message>
        <source>Die Hintergrundeinstellungen sind ungültig.</source>
        <translation>The background settings are invalid.</translation>
    </message>
    <message>
        <source>Die Hintergrundeinstellungen sind unvollständig oder ungültig.</source>
        <translation>The background settings are incomplete or invalid.</translation>
    </message>
    <message>
        <source>Diese Hintergrundart wird nicht unterstützt.</source>
        <translation>This background type is not supported.</translation>
    </message>
    <message>
        <source>Ungültige Hintergrundposition.</source>
        <translation>Invalid background position.</translation>
    </message>
    <message>
        <source>Das eingebettete Hintergrundbild ist ungültig oder beschädigt.</source>
        <translation>The embedded background image is invalid or damaged.</translation>
    </message>
    <message>
        <source>Das Hintergrundbild überschreitet das Speicherbudget oder hat eine falsche Größe.</source>
        <translation>The background image exceeds the memory budget or has incorrect dimensions.</translation>
    </message>
    <message>
        <source>Das Hintergrundbild kann nicht gelesen werden.</source>
        <translation>The background image cannot be read.</translation>
    </message>
    <message>
        <source>Der Bildausschnitt muss ganzzahlig und vollständig innerhalb des Bilds liegen.</source>
        <translation>The crop must use integer coordinates and be entirely within the image.</translation>
    </message>
    <message>
        <source>Das Projekt enthält nicht zugeordnete Bildobjekte.</source>
        <translation>The project contains unassigned image objects.</translation>
    </message>
    <message>
        <source>Die tatsächliche Bildgröße stimmt nicht mit dem Projekt überein.</source>
        <translation>The actual image size does not match the project.</translation>
    </message>
    <message>
        <source>Das Basisbild ist beschädigt oder überschreitet das Speicherbudget.</source>
        <translation>The base image is damaged or exceeds the memory budget.</translation>
    </message>
    <message>
        <source>Ein Annotationsobjekt ist ungültig.</source>
        <translation>An annotation object is invalid.</translation>
    </message>
    <message>
        <source>Die Eigenschaften einer Annotation sind ungültig.</source>
        <translation>The properties of an annotation are invalid.</translation>
    </message>
    <message>
        <source>Das Werkzeug „%1“ wird noch nicht unterstützt.</source>
        <translation>The “%1” tool is not yet supported.</translation>
    </message>
    <message>
        <source>Geometrie oder Stil einer Annotation ist ungültig.</source>
        <translation>An annotation's geometry or style is invalid.</translation>
    </message>
    <message>
        <source>Ein gewöhnliches Zeichenobjekt enthält unzulässige Bilddaten.</source>
        <translation>A regular drawing object contains unsupported image data.</translation>
    </message>
    <message>
        <source>Das eingebettete Bildobjekt ist ungültig oder beschädigt.</source>
        <translation>The embedded image object is invalid or damaged.</translation>
    </message>
    <message>
        <source>Die eingebetteten Bilder überschreiten das gemeinsame Speicherbudget.</source>
        <translation>The embedded images exceed the combined memory budget.</translation>
    </message>
    <message>
        <source>Das eingebettete Bildobjekt kann nicht in der angegebenen Größe gelesen werden.</source>
        <translation>The embedded image object cannot be read at the specified size.</translation>
    </message>
    <message>
        <source>Ungültiger Nummernstil.</source>
        <translation>Invalid number style.</translation>
    </message>
    <message>
        <source>Ungültiger Formstil.</source>
        <translation>Invalid shape style.</translation>
    </message>
    <message>
        <source>Ungültige Pfeilart.</source>
        <translation>Invalid arrow style.</translation>
    </message>
    <message>
        <source>Ungültiger Doppelpfeilmodus.</source>
        <translation>Invalid double-headed arrow mode.</translation>
    </message>
    <message>
        <source>Ungültiger Kurvenmodus des Pfeils.</source>
        <translation>Invalid arrow curve mode.</translation>
    </message>
    <message>
        <source>Ungültiger Drehwinkel des Bildobjekts.</source>
        <translation>Invalid image object rotation angle.</translation>
    </message>
    <message>
        <source>Linie oder Pfeil enthält keine Punkte.</source>
        <translation>A line or arrow contains no points.</translation>
    </message>
    <message>
        <source>Die Punktliste einer Annotation ist ungültig.</source>
        <translation>An annotation's point list is invalid.</translation>
    </message>
    <message>
        <source>Ein Linienpunkt ist ungültig.</source>
        <translation>A line point is invalid.</translation>
    </message>
    <message>
        <source>Eine Textannotation ist unvollständig.</source>
        <translation>A text annotation is incomplete.</translation>
    </message>
    <message>
        <source>Der Annotationstext ist ungültig oder zu lang.</source>
        <translation>The annotation text is invalid or too long.</translation>
    </message>
    <message>
        <source>Die Schriftfamilie ist ungültig.</source>
        <translation>The font family is invalid.</translation>
    </message>
    <message>
        <source>Die Schriftgröße ist ungültig.</source>
        <translation>The font size is invalid.</translation>
    </message>
    <message>
        <source>Die Textausrichtung ist ungültig.</source>
        <translation>The text alignment is invalid.</translation>
    </message>
    <message>
        <source>Der Zeilenabstand muss zwischen 25 und 400 Prozent liegen.</source>
        <translation>Line spacing must be between 25 and 400 percent.</translation>
    </message>
    <message>
        <source>Die Schriftformatierung ist ungültig.</source>
        <translation>The font formatting is invalid.</translation>
    </message>
    <message>
        <source>Die Verpixelung enthält keine Blockgröße.</source>
        <translation>The pixelation contains no block size.</translation>
    </message>
    <message>
        <source>Die Pixelblockgröße ist ungültig.</source>
        <translation>The pixel block size is invalid.</translation>
    </message>
    <message>
        <source>Ungültiger Koordinatenmodus des Bildobjekts.</source>
        <translation>Invalid image object coordinate mode.</translation>
    </message>
    <message>
        <source>Der nummerierte Marker enthält keine Nummer.</source>
        <translation>The numbered marker contains no number.</translation>
    </message>
    <message>
        <source>Die Markernummer muss zwischen 1 und 999999 liegen.</source>
        <translation>The marker number must be between 1 and 999999.</translation>
    </message>
    <message>
        <source>Ein Bild des Projekts enthält Textblöcke oder ein übergroßes Farbprofil, die Glimmora nicht schreibt. Das Projekt wird nicht geöffnet.</source>
        <translation>An image in the project contains text chunks or an oversized colour profile, which Glimmora does not write. The project is not opened.</translation>
    </message>
    <message>
        <source>Das Projekt enthält mehr Bildobjekte, Punkte oder Text, als sich in vertretbarer Zeit zeichnen lässt. Es wird nicht geöffnet.</source>
        <translation>The project contains more image objects, points or text than can be drawn in reasonable time. It is not opened.</translation>
    </message>
    <message>
        <source>Das Projektziel ist keine gewöhnliche Datei und wird nicht ersetzt.</source>
        <translation>The project destination is not a regular file and is not replaced.</translation>
    </message>
</context>
</TS>
