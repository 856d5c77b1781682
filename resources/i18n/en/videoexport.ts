<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>Die Datei enthält kein unterstütztes Video (maximal 24 Stunden, 1–240 Bilder/s).</source>
        <translation>The file does not contain a supported video (at most 24 hours, 1–240 frames/s).</translation>
    </message>
    <message>
        <source>Die markierte Webcamspur ist ungültig oder nicht eindeutig.</source>
        <translation>The marked webcam track is invalid or ambiguous.</translation>
    </message>
    <message>
        <source>Dieses Video enthält mehr als 64 Medienspuren.</source>
        <translation>This video contains more than 64 media tracks.</translation>
    </message>
    <message>
        <source>Systemton</source>
        <translation>System audio</translation>
    </message>
    <message>
        <source>Mikrofon</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Audio %1</source>
        <translation>Audio %1</translation>
    </message>
    <message>
        <source>Die Medienspuren konnten nicht vorbereitet werden. Bitte Quelldateien und Speicherplatz prüfen.</source>
        <translation>The media tracks could not be prepared. Please check the source files and the free disk space.</translation>
    </message>
    <message>
        <source>Das temporäre Verzeichnis für die Medienspuren ist nicht beschreibbar.</source>
        <translation>The temporary folder for the media tracks is not writable.</translation>
    </message>
    <message>
        <source>Die Medienspuren konnten nicht verarbeitet werden: %1</source>
        <translation>The media tracks could not be processed: %1</translation>
    </message>
    <message>
        <source>Die GIF-Farbpalette konnte nicht erstellt werden.</source>
        <translation>The GIF colour palette could not be created.</translation>
    </message>
    <message>
        <source>Das GIF konnte nicht kodiert werden.</source>
        <translation>The GIF could not be encoded.</translation>
    </message>
    <message>
        <source>Der Exportbereich enthält keine Videobilder.</source>
        <translation>The export range contains no video frames.</translation>
    </message>
    <message>
        <source>Der Videoencoder konnte nicht gestartet werden.</source>
        <translation>The video encoder could not be started.</translation>
    </message>
    <message>
        <source>Die Videobilder konnten nicht dekodiert werden.</source>
        <translation>The video frames could not be decoded.</translation>
    </message>
    <message>
        <source>Die Webcambilder konnten nicht dekodiert werden.</source>
        <translation>The webcam frames could not be decoded.</translation>
    </message>
    <message>
        <source>Die Videoquelle lieferte nicht alle erwarteten Bilder.</source>
        <translation>The video source did not deliver all expected frames.</translation>
    </message>
    <message>
        <source>Die Webcamspur lieferte nicht alle erwarteten Bilder.</source>
        <translation>The webcam track did not deliver all expected frames.</translation>
    </message>
    <message>
        <source>Das Videobild konnte nicht zusammengesetzt werden.</source>
        <translation>The video frame could not be composed.</translation>
    </message>
    <message>
        <source>Nicht genügend Speicher für den Videoexport.</source>
        <translation>Not enough memory for the video export.</translation>
    </message>
    <message>
        <source>Das Videobild konnte nicht kodiert werden.</source>
        <translation>The video frame could not be encoded.</translation>
    </message>
    <message>
        <source>Die Videodekodierung ist fehlgeschlagen.</source>
        <translation>Decoding the video failed.</translation>
    </message>
    <message>
        <source>Die Webcamdekodierung ist fehlgeschlagen.</source>
        <translation>Decoding the webcam failed.</translation>
    </message>
    <message>
        <source>Der Videoencoder konnte nicht abgeschlossen werden.</source>
        <translation>The video encoder could not be finished.</translation>
    </message>
    <message>
        <source>Der Videoton konnte nicht abgeschlossen werden.</source>
        <translation>The video sound could not be finished.</translation>
    </message>
</context>
<context>
    <name>glimmora::VideoExportJob</name>
    <message>
        <source>Die Exportoptionen sind ungültig.</source>
        <translation>The export options are invalid.</translation>
    </message>
    <message>
        <source>Exportziel oder Video ist ungültig. Das Original kann nicht überschrieben werden; FFmpeg und ffprobe werden benötigt.</source>
        <translation>The export target or the video is invalid. The original cannot be overwritten; FFmpeg and ffprobe are required.</translation>
    </message>
    <message>
        <source>Die Schnittbereiche sind ungültig.</source>
        <translation>The cut ranges are invalid.</translation>
    </message>
    <message>
        <source>Eine Quelldatei kann nicht überschrieben werden.</source>
        <translation>A source file cannot be overwritten.</translation>
    </message>
    <message>
        <source>Der GIF-Zeitbereich oder die GIF-Exportoptionen sind ungültig.</source>
        <translation>The GIF time range or the GIF export options are invalid.</translation>
    </message>
    <message>
        <source>Die Cursordaten passen nicht zum Video.</source>
        <translation>The cursor data does not match the video.</translation>
    </message>
    <message>
        <source>Das Videoformat überschreitet die unterstützte Größe.</source>
        <translation>The video format exceeds the supported size.</translation>
    </message>
    <message>
        <source>Im Zielordner kann keine Exportdatei angelegt werden.</source>
        <translation>No export file can be created in the target folder.</translation>
    </message>
    <message>
        <source>FFmpeg/ffprobe konnte nicht gestartet werden.</source>
        <translation>FFmpeg/ffprobe could not be started.</translation>
    </message>
    <message>
        <source>Die Videoverarbeitung antwortet nicht mehr.</source>
        <translation>The video processing no longer responds.</translation>
    </message>
    <message>
        <source>Ungültige Video-Prüfantwort.</source>
        <translation>Invalid video check response.</translation>
    </message>
    <message>
        <source>Der Videoexport ist fehlgeschlagen.
%1</source>
        <translation>The video export failed.
%1</translation>
    </message>
    <message>
        <source>Die exportierte Datei hat die GIF-Prüfung nicht bestanden.</source>
        <translation>The exported file did not pass the GIF check.</translation>
    </message>
    <message>
        <source>Die exportierte Datei hat die Video-/Tonprüfung nicht bestanden. %1</source>
        <translation>The exported file did not pass the video/sound check. %1</translation>
    </message>
    <message>
        <source>Die geprüfte Videodatei kann nicht am Ziel gespeichert werden.</source>
        <translation>The checked video file cannot be saved at the target.</translation>
    </message>
    <message>
        <source>Beim Speichern des Videos ist ein Schreibfehler aufgetreten.</source>
        <translation>A write error occurred while saving the video.</translation>
    </message>
    <message>
        <source>Das Video konnte nicht sicher gespeichert werden.</source>
        <translation>The video could not be saved safely.</translation>
    </message>
    <message>
        <source>Das Videoobjekt konnte nicht vorbereitet werden.</source>
        <translation>The video object could not be prepared.</translation>
    </message>
    <message>
        <source>Das Videobild konnte nicht verarbeitet werden (Speicher- oder Laufzeitfehler).</source>
        <translation>The video frame could not be processed (memory or runtime error).</translation>
    </message>
    <message>
        <source>Der vorherige Export wird noch beendet. Bitte gleich noch einmal versuchen.</source>
        <translation>The previous export is still ending. Please try again in a moment.</translation>
    </message>
</context>
</TS>
