<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::Document</name>
    <message>
        <source>Gib für das Referenzmaß eine positive Zahl mit optionaler Einheit ein.</source>
        <translation>Enter a positive value for the reference dimension, optionally followed by a unit.</translation>
    </message>
    <message>
        <source>Objekt hinzufügen</source>
        <translation>Add object</translation>
    </message>
    <message>
        <source>Das zu bearbeitende Objekt existiert nicht.</source>
        <translation>The object to edit does not exist.</translation>
    </message>
    <message>
        <source>Objekt bearbeiten</source>
        <translation>Edit object</translation>
    </message>
    <message>
        <source>Das zu löschende Objekt existiert nicht.</source>
        <translation>The object to delete does not exist.</translation>
    </message>
    <message>
        <source>Objekt löschen</source>
        <translation>Delete object</translation>
    </message>
    <message>
        <source>Das zu verschiebende Objekt existiert nicht.</source>
        <translation>The object to move does not exist.</translation>
    </message>
    <message>
        <source>Objektreihenfolge ändern</source>
        <translation>Change object order</translation>
    </message>
    <message>
        <source>Bild zuschneiden</source>
        <translation>Crop image</translation>
    </message>
    <message>
        <source>Hintergrund bearbeiten</source>
        <translation>Edit background</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Der Maßstab der Bemaßung ist ungültig.</source>
        <translation>The dimension scale is invalid.</translation>
    </message>
    <message>
        <source>Ungültige Dokumentkennung.</source>
        <translation>Invalid document ID.</translation>
    </message>
    <message>
        <source>Das Basisbild ist leer oder überschreitet die Bildgrenzen (64 Millionen Pixel, 256 MiB).</source>
        <translation>The base image is empty or exceeds the image limits (64 million pixels, 256 MiB).</translation>
    </message>
    <message>
        <source>Bild und Hintergrund überschreiten zusammen das Speicherbudget (256 MiB).</source>
        <translation>The image and background together exceed the memory budget (256 MiB).</translation>
    </message>
    <message>
        <source>Der Zuschnitt muss vollständig innerhalb des Bildes liegen.</source>
        <translation>The crop must be entirely within the image.</translation>
    </message>
    <message>
        <source>Zu viele Bildobjekte (höchstens 10.000).</source>
        <translation>Too many image objects (maximum 10,000).</translation>
    </message>
    <message>
        <source>Bildobjekte benötigen eindeutige Kennungen.</source>
        <translation>Image objects require unique IDs.</translation>
    </message>
    <message>
        <source>Ein eingefügtes Bild ist leer oder überschreitet das gemeinsame Speicherbudget (256 MiB).</source>
        <translation>An inserted image is empty or exceeds the combined memory budget (256 MiB).</translation>
    </message>
    <message>
        <source>Nur Bildobjekte dürfen eingebettete Bilddaten enthalten.</source>
        <translation>Only image objects may contain embedded image data.</translation>
    </message>
    <message>
        <source>Ein Bildobjekt enthält ungültige Geometrie- oder Stilwerte.</source>
        <translation>An image object contains invalid geometry or style values.</translation>
    </message>
    <message>
        <source>Ein gebogener Pfeil benötigt zwei Endpunkte und einen Kontrollpunkt.</source>
        <translation>A curved arrow requires two endpoints and one control point.</translation>
    </message>
    <message>
        <source>Der Stil passt nicht zum Bildobjekt.</source>
        <translation>The style does not apply to this object.</translation>
    </message>
    <message>
        <source>Linien und Pfeile benötigen mindestens zwei Punkte.</source>
        <translation>Lines and arrows require at least two points.</translation>
    </message>
    <message>
        <source>Die Bemaßung ist ungültig.</source>
        <translation>The dimension is invalid.</translation>
    </message>
    <message>
        <source>Das Bildobjekt benötigt eine Fläche mit positiver Breite und Höhe.</source>
        <translation>The image object requires an area with positive width and height.</translation>
    </message>
    <message>
        <source>Ungültige Punktkoordinaten im Bildobjekt.</source>
        <translation>Invalid point coordinates in the image object.</translation>
    </message>
    <message>
        <source>Text unterstützt linksbündige, zentrierte, rechtsbündige Ausrichtung oder Blocksatz.</source>
        <translation>Text supports left, center, right, or justified alignment.</translation>
    </message>
    <message>
        <source>Schwärzungen benötigen eine vollständig deckende Füllung und 100 % Deckkraft.</source>
        <translation>Redactions require a fully opaque fill and 100 % opacity.</translation>
    </message>
    <message>
        <source>Der Hintergrund enthält ungültige Einstellungen.</source>
        <translation>The background contains invalid settings.</translation>
    </message>
    <message>
        <source>Das Hintergrundbild fehlt oder überschreitet das Bildbudget.</source>
        <translation>The background image is missing or exceeds the image budget.</translation>
    </message>
    <message>
        <source>Die Bildgröße für den Hintergrund ist ungültig.</source>
        <translation>The image size for the background is invalid.</translation>
    </message>
    <message>
        <source>Der Hintergrund überschreitet die Bildgrenzen (64 Millionen Pixel). Abstand oder Seitenverhältnis verkleinern.</source>
        <translation>The background exceeds the image limit (64 million pixels). Reduce the padding or aspect ratio.</translation>
    </message>
    <message>
        <source>Ungültiger Maßstab für die Hintergrundvorschau.</source>
        <translation>Invalid background preview scale.</translation>
    </message>
    <message>
        <source>Nicht genügend Speicher für den Hintergrund.</source>
        <translation>Not enough memory for the background.</translation>
    </message>
    <message>
        <source>Nicht genügend Speicher für die Fensterrundung.</source>
        <translation>Not enough memory for the rounded corners.</translation>
    </message>
    <message>
        <source>Das Hintergrundbild konnte nicht gerendert werden.</source>
        <translation>The background image could not be rendered.</translation>
    </message>
    <message>
        <source>Der Hintergrund hängt vom Bild ab.</source>
        <translation>The background depends on the picture.</translation>
    </message>
    <message>
        <source>Nicht genügend Speicher für den Schatten.</source>
        <translation>Not enough memory for the shadow.</translation>
    </message>
    <message>
        <source>Der Schatten konnte nicht gerendert werden.</source>
        <translation>The shadow could not be rendered.</translation>
    </message>
</context>
</TS>
