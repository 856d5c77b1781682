<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>Pfeil</source>
        <translation>Arrow</translation>
    </message>
    <message>
        <source>Linie</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>Rechteck</source>
        <translation>Rectangle</translation>
    </message>
    <message>
        <source>Ellipse</source>
        <translation>Ellipse</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Marker</source>
        <translation>Highlight</translation>
    </message>
    <message>
        <source>Schwärzung</source>
        <translation>Redaction</translation>
    </message>
    <message>
        <source>Verpixelung</source>
        <translation>Pixelation</translation>
    </message>
    <message>
        <source>Schritt</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>Blur</source>
        <translation>Blur</translation>
    </message>
    <message>
        <source>Blur (smooth)</source>
        <translation>Blur (smooth)</translation>
    </message>
    <message>
        <source>Bild</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Spotlight</source>
        <translation>Spotlight</translation>
    </message>
    <message>
        <source>Einblendung</source>
        <translation>Overlay</translation>
    </message>
</context>
<context>
    <name>glimmora::VideoFilmstrip</name>
    <message>
        <source>Video-Filmstreifen mit Schnittmarken</source>
        <translation>Video filmstrip with cut marks</translation>
    </message>
    <message>
        <source>In die Zeitskala klicken oder den Abspielkopf am Anfasser ziehen.</source>
        <translation>Click the time scale or drag the playhead by its handle.</translation>
    </message>
    <message>
        <source>Clip oder Schnitt ziehen, um den Abschnitt zu verschieben.</source>
        <translation>Drag a clip or a cut to move the section.</translation>
    </message>
    <message>
        <source>Markierte Clipränder ziehen: kürzen. S: teilen. Entf: Clip entfernen.</source>
        <translation>Drag the selected clip's edges to trim. S: split. Del: remove the clip.</translation>
    </message>
    <message>
        <source>Alt: ohne Einrasten ziehen.</source>
        <translation>Alt: drag without snapping.</translation>
    </message>
    <message>
        <source>Mausrad: Spur-Zoom ändern.</source>
        <translation>Mouse wheel: change the track zoom.</translation>
    </message>
    <message>
        <source>Klicken um Datei zuzufügen</source>
        <translation>Click to add a file</translation>
    </message>
    <message>
        <source>Clip %1 · %2</source>
        <translation>Clip %1 · %2</translation>
    </message>
</context>
<context>
    <name>glimmora::VideoOverlayTrack</name>
    <message>
        <source>Einblendungsspuren</source>
        <translation>Overlay lanes</translation>
    </message>
    <message>
        <source>Eine Einblendung anklicken. Den Balken zum Verschieben ziehen, seine Ränder zum Ändern der Dauer. Entf entfernt die ausgewählte Einblendung.</source>
        <translation>Click an overlay. Drag its bar to move it, its edges to change its duration. Del removes the selected overlay.</translation>
    </message>
    <message>
        <source>Ziehen rastet am Abspielkopf und an Zeitgrenzen ein. Alt: ohne Einrasten.</source>
        <translation>Dragging snaps to the playhead and to time boundaries. Alt: no snapping.</translation>
    </message>
    <message>
        <source>Einblendungen</source>
        <translation>Overlays</translation>
    </message>
</context>
<context>
    <name>glimmora::VideoAudioTrack</name>
    <message>
        <source>Audiospur</source>
        <translation>Audio track</translation>
    </message>
    <message>
        <source>Die Audioquelle ist nicht verfügbar.</source>
        <translation>The audio source is not available.</translation>
    </message>
    <message>
        <source>FFmpeg ist für die Audiospur nicht verfügbar.</source>
        <translation>FFmpeg is not available for the audio track.</translation>
    </message>
    <message>
        <source>Die Audioanalyse konnte nicht gestartet werden.</source>
        <translation>The audio analysis could not be started.</translation>
    </message>
    <message>
        <source>Die Audioanalyse antwortet nicht mehr.</source>
        <translation>The audio analysis is no longer responding.</translation>
    </message>
    <message>
        <source>Die Audioanalyse hat zu lange gedauert.</source>
        <translation>The audio analysis took too long.</translation>
    </message>
    <message>
        <source>Die Antwort der Audioanalyse ist ungültig.</source>
        <translation>The audio analysis gave an invalid response.</translation>
    </message>
    <message>
        <source>Die Audioquelle wurde während der Analyse geändert.</source>
        <translation>The audio source changed during the analysis.</translation>
    </message>
    <message>
        <source>Die Audiospur konnte nicht ausgewertet werden.</source>
        <translation>The audio track could not be analysed.</translation>
    </message>
    <message>
        <source>Audiospur wird geladen …</source>
        <translation>Loading the audio track …</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Audio · %1</source>
        <translation>Audio · %1</translation>
    </message>
    <message>
        <source>Audioabschnitt zum Verschieben ziehen.</source>
        <translation>Drag the audio section to move it.</translation>
    </message>
    <message>
        <source>Klicken um Datei zuzufügen</source>
        <translation>Click to add a file</translation>
    </message>
</context>
<context>
    <name>glimmora::TrackHandle</name>
    <message>
        <source>Spur nach oben oder unten ziehen</source>
        <translation>Drag the track up or down</translation>
    </message>
</context>
</TS>
