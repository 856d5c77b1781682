<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>Nicht genügend Speicher für das Bild.</source>
        <translation>Not enough memory for the image.</translation>
    </message>
    <message>
        <source>Das eingefügte Bild ist leer oder überschreitet das Speicherbudget.</source>
        <translation>The inserted image is empty or exceeds the memory budget.</translation>
    </message>
    <message>
        <source>Das eingefügte Bild kann nicht innerhalb des Speicherbudgets eingebettet werden.</source>
        <translation>The inserted image cannot be embedded within the memory budget.</translation>
    </message>
    <message>
        <source>Das eingebettete Bild ist beschädigt oder überschreitet das Speicherbudget.</source>
        <translation>The embedded image is damaged or exceeds the memory budget.</translation>
    </message>
    <message>
        <source>Für den Rasterexport werden PNG und JPEG unterstützt.</source>
        <translation>PNG and JPEG are supported for raster export.</translation>
    </message>
    <message>
        <source>Der JPEG-Hintergrund muss vollständig deckend sein.</source>
        <translation>The JPEG background must be fully opaque.</translation>
    </message>
    <message>
        <source>Nicht genügend Speicher für den JPEG-Export.</source>
        <translation>Not enough memory for JPEG export.</translation>
    </message>
    <message>
        <source>Die Exportdatei kann nicht geöffnet werden: %1</source>
        <translation>The export file cannot be opened: %1</translation>
    </message>
    <message>
        <source>Der Rasterexport konnte nicht vollständig geschrieben werden: %1</source>
        <translation>The raster export could not be written completely: %1</translation>
    </message>
    <message>
        <source>Die Exportdatei konnte nicht atomisch gespeichert werden: %1</source>
        <translation>The export file could not be saved atomically: %1</translation>
    </message>
</context>
</TS>
