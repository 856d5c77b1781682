<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>Ungültige Videodarstellung oder Cursorgröße.</source>
        <translation>Invalid video presentation or cursor size.</translation>
    </message>
    <message>
        <source>Ungültige Webcam-Position, Form oder Bildausschnitt.</source>
        <translation>Invalid webcam position, shape or crop.</translation>
    </message>
    <message>
        <source>Das Hintergrundbild ist zu groß für das Videoprojekt (maximal 2 MiB als PNG).</source>
        <translation>The background image is too large for the video project (at most 2 MiB as PNG).</translation>
    </message>
    <message>
        <source>Ungültiger oder überlappender Video-Zoombereich.</source>
        <translation>Invalid or overlapping video zoom range.</translation>
    </message>
    <message>
        <source>Ungültige gespeicherte Videodarstellung.</source>
        <translation>Invalid stored video presentation.</translation>
    </message>
    <message>
        <source>Ungültige Videoobjektliste.</source>
        <translation>Invalid list of video objects.</translation>
    </message>
    <message>
        <source>Ungültiges Videoobjekt.</source>
        <translation>Invalid video object.</translation>
    </message>
    <message>
        <source>Ungültige Videoobjektstruktur.</source>
        <translation>Invalid video object structure.</translation>
    </message>
    <message>
        <source>Ungültige Videoobjektzeit.</source>
        <translation>Invalid video object time.</translation>
    </message>
    <message>
        <source>Unbekannte Videoobjekt-Eigenschaft.</source>
        <translation>Unknown video object property.</translation>
    </message>
    <message>
        <source>Ungültige Videoobjekt-Annotation.</source>
        <translation>Invalid video object annotation.</translation>
    </message>
    <message>
        <source>Ungültige Objektposition.</source>
        <translation>Invalid object position.</translation>
    </message>
    <message>
        <source>Ungültiger Videoobjektstil.</source>
        <translation>Invalid video object style.</translation>
    </message>
    <message>
        <source>Ungültiger ganzzahliger Objektstil.</source>
        <translation>Invalid whole-number object style.</translation>
    </message>
    <message>
        <source>Ungültige Video-Pfeilart.</source>
        <translation>Invalid video arrow style.</translation>
    </message>
    <message>
        <source>Ungültiger Video-Doppelpfeilmodus.</source>
        <translation>Invalid video double-arrow mode.</translation>
    </message>
    <message>
        <source>Ungültiger Drehwinkel des Videoobjekts.</source>
        <translation>Invalid rotation of the video object.</translation>
    </message>
    <message>
        <source>Ungültiger Video-Zeilenabstand.</source>
        <translation>Invalid video line spacing.</translation>
    </message>
    <message>
        <source>Ungültige Video-Schriftformatierung.</source>
        <translation>Invalid video font formatting.</translation>
    </message>
    <message>
        <source>Das eingebettete Video-Bildobjekt ist ungültig oder zu groß.</source>
        <translation>The embedded video image object is invalid or too large.</translation>
    </message>
    <message>
        <source>Das eingebettete Video-Bildobjekt enthält ungültige PNG-Daten.</source>
        <translation>The embedded video image object contains invalid PNG data.</translation>
    </message>
    <message>
        <source>Ein gewöhnliches Videoobjekt enthält unzulässige Bilddaten.</source>
        <translation>An ordinary video object contains image data it may not hold.</translation>
    </message>
    <message>
        <source>Ungültiger Linienpunkt.</source>
        <translation>Invalid line point.</translation>
    </message>
    <message>
        <source>Die Videoobjekte überschreiten das Speicherbudget (4 MiB).</source>
        <translation>The video objects exceed the memory budget (4 MiB).</translation>
    </message>
    <message>
        <source>Ungültige Videodauer oder mehr als 128 Videoobjekte.</source>
        <translation>Invalid video length or more than 128 video objects.</translation>
    </message>
    <message>
        <source>Ungültige Zeiten oder doppelte Videoobjekt-Kennungen.</source>
        <translation>Invalid times or duplicate video object IDs.</translation>
    </message>
    <message>
        <source>Ungültige Videoobjekt-Deckkraft.</source>
        <translation>Invalid video object opacity.</translation>
    </message>
    <message>
        <source>Eingefügte Videobilder überschreiten das Speicherbudget (256 MiB Bilddaten, 2 MiB PNG je Bild).</source>
        <translation>Inserted video images exceed the memory budget (256 MiB of image data, 2 MiB of PNG per image).</translation>
    </message>
    <message>
        <source>Videoobjekte unterstützen höchstens 64 Millionen Bildpixel.</source>
        <translation>Video objects support at most 64 million image pixels.</translation>
    </message>
    <message>
        <source>Ungültiger oder nicht zur Videodatei passender Schnittstand.</source>
        <translation>Invalid edit state, or one that does not belong to this video file.</translation>
    </message>
</context>
<context>
    <name>glimmora::VideoTimeline</name>
    <message>
        <source>Clip teilen</source>
        <translation>Split Clip</translation>
    </message>
    <message>
        <source>Clip kürzen</source>
        <translation>Trim Clip</translation>
    </message>
    <message>
        <source>Videoobjekte bearbeiten</source>
        <translation>Edit Video Objects</translation>
    </message>
    <message>
        <source>Videoobjekt bearbeiten</source>
        <translation>Edit Video Object</translation>
    </message>
    <message>
        <source>Videoobjekt entfernen</source>
        <translation>Remove Video Object</translation>
    </message>
    <message>
        <source>Videodarstellung bearbeiten</source>
        <translation>Edit Video Presentation</translation>
    </message>
    <message>
        <source>Spur entfernen</source>
        <translation>Remove Track</translation>
    </message>
    <message>
        <source>Abschnitt verschieben</source>
        <translation>Move Section</translation>
    </message>
    <message>
        <source>Markierte Abschnitte entfernen</source>
        <translation>Remove Selected Sections</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Spur hinzufügen</source>
        <translation>Add Track</translation>
    </message>
    <message>
        <source>Spur verschieben</source>
        <translation>Move Track</translation>
    </message>
    <message>
        <source>Spur umschalten</source>
        <translation>Toggle Track</translation>
    </message>
    <message>
        <source>Mediendatei einfügen</source>
        <translation>Insert Media File</translation>
    </message>
    <message>
        <source>Clip-Lautstärke ändern</source>
        <translation>Change Clip Volume</translation>
    </message>
    <message>
        <source>Die eingefügten Bilder überschreiten das Speicherbudget des Videoprojekts (4 MiB). Bitte kleinere Bilder verwenden.</source>
        <translation>The inserted images exceed the memory budget of the video project (4 MiB). Please use smaller images.</translation>
    </message>
</context>
</TS>
