<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::CropControls</name>
    <message>
        <source>Seitenverhältnis</source>
        <translation>Aspect ratio</translation>
    </message>
    <message>
        <source>Frei</source>
        <translation>Freeform</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>Eigenes Format</source>
        <translation>Custom ratio</translation>
    </message>
    <message>
        <source>Breite des Zuschnitts</source>
        <translation>Crop width</translation>
    </message>
    <message>
        <source>Höhe des Zuschnitts</source>
        <translation>Crop height</translation>
    </message>
    <message>
        <source>Breite und Höhe tauschen</source>
        <translation>Swap width and height</translation>
    </message>
    <message>
        <source>Original zurücksetzen</source>
        <translation>Reset to original</translation>
    </message>
    <message>
        <source>Den Auswahlrahmen wieder auf das vollständige Originalbild setzen.</source>
        <translation>Reset the selection to the full original image.</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Zuschnitt verwerfen (Esc)</source>
        <translation>Discard crop (Esc)</translation>
    </message>
    <message>
        <source>Zuschneiden</source>
        <translation>Crop</translation>
    </message>
    <message>
        <source>Zuschnitt übernehmen (Enter)</source>
        <translation>Apply crop (Enter)</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Ratio</translation>
    </message>
    <message>
        <source>Breite</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>Höhe</source>
        <translation>Height</translation>
    </message>
</context>
<context>
    <name>glimmora::EditorView</name>
    <message>
        <source>Maß eingeben, z. B. 2,24 m</source>
        <translation>Enter a length, e.g. 2.24 m</translation>
    </message>
    <message>
        <source>Eine positive Länge eingeben, bei Bedarf mit Einheit.</source>
        <translation>Enter a positive length, optionally followed by a unit.</translation>
    </message>
</context>
</TS>
