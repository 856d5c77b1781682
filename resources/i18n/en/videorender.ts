<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>Das Webcam-Bild fehlt oder ist ungültig.</source>
        <translation>The webcam picture is missing or invalid.</translation>
    </message>
    <message>
        <source>Spotlight benötigt das aktuelle Videobild.</source>
        <translation>A spotlight needs the current video frame.</translation>
    </message>
    <message>
        <source>Bildfilter benötigen das aktuelle Videobild.</source>
        <translation>Image filters need the current video frame.</translation>
    </message>
    <message>
        <source>Ungültiges Videobild für die Darstellung.</source>
        <translation>Invalid video frame for the presentation.</translation>
    </message>
    <message>
        <source>Ungültige Bildgröße für die Videovorschau.</source>
        <translation>Invalid picture size for the video preview.</translation>
    </message>
    <message>
        <source>Die Videovorschau ist zu klein.</source>
        <translation>The video preview is too small.</translation>
    </message>
    <message>
        <source>Nicht genügend Speicher für die Videovorschau.</source>
        <translation>Not enough memory for the video preview.</translation>
    </message>
    <message>
        <source>Ungültiges Videobild oder Cursorgröße.</source>
        <translation>Invalid video frame or cursor size.</translation>
    </message>
    <message>
        <source>Ungültiges Bildschirmbild für die Webcam.</source>
        <translation>Invalid screen picture for the webcam.</translation>
    </message>
    <message>
        <source>Nicht genügend Speicher für die Webcam-Komposition.</source>
        <translation>Not enough memory to compose the webcam picture.</translation>
    </message>
    <message>
        <source>Nicht genügend Speicher für die Webcam-Maske.</source>
        <translation>Not enough memory for the webcam mask.</translation>
    </message>
    <message>
        <source>Ungültige gespeicherte Cursorform.</source>
        <translation>Invalid recorded cursor shape.</translation>
    </message>
    <message>
        <source>Die getrennten Cursordaten sind beschädigt oder gehören nicht zu diesem Video.</source>
        <translation>The separate cursor data is damaged or does not belong to this video.</translation>
    </message>
</context>
</TS>
