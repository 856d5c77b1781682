<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>Die Speichergrenze der Scrollaufnahme ist erreicht.</source>
        <translation>The memory limit of the scrolling capture has been reached.</translation>
    </message>
    <message>
        <source>Der Scrollbereich hat seine Größe geändert.</source>
        <translation>The scrolling area has changed its size.</translation>
    </message>
    <message>
        <source>Für die gerasterte Scrollbewegung fehlt eine unveränderte Bildnaht.</source>
        <translation>There is no unchanged seam for the raster-snapped scroll movement.</translation>
    </message>
    <message>
        <source>Es fehlen Scrollaufnahmen.</source>
        <translation>Scroll frames are missing.</translation>
    </message>
    <message>
        <source>Die bestätigten Scrollbilder lassen eine Lücke in der Ausgabe.</source>
        <translation>The confirmed scroll frames leave a gap in the output.</translation>
    </message>
    <message>
        <source>Es fehlt ein gültiges Aufnahmebild.</source>
        <translation>A valid capture frame is missing.</translation>
    </message>
    <message>
        <source>Mehrere Scrollpositionen passen gleich gut. Eine sichere Bildnaht ist nicht möglich.</source>
        <translation>Several scroll positions fit equally well. A reliable seam is not possible.</translation>
    </message>
    <message>
        <source>Das Scrollbild ist leer oder zu klein.</source>
        <translation>The scroll frame is empty or too small.</translation>
    </message>
    <message>
        <source>Das Scrollbild überschreitet die Bildgrenzen.</source>
        <translation>The scroll frame exceeds the image limits.</translation>
    </message>
    <message>
        <source>Die Größe des Aufnahmebereichs hat sich während des Scrollens geändert.</source>
        <translation>The size of the capture area changed while scrolling.</translation>
    </message>
    <message>
        <source>Das Speicherlimit der Scrollaufnahme ist erreicht.</source>
        <translation>The memory limit of the scrolling capture has been reached.</translation>
    </message>
    <message>
        <source>Für das Scrollbild ist nicht genug Speicher verfügbar.</source>
        <translation>There is not enough memory for the scroll frame.</translation>
    </message>
    <message>
        <source>Erstes Scrollbild übernommen.</source>
        <translation>First scroll frame taken.</translation>
    </message>
    <message>
        <source>Die maximale Anzahl von Scrollbildern ist erreicht.</source>
        <translation>The maximum number of scroll frames has been reached.</translation>
    </message>
    <message>
        <source>Zu wenig eindeutig scrollender Inhalt neben den festen Bildbereichen.</source>
        <translation>Too little clearly scrolling content beside the fixed parts of the image.</translation>
    </message>
    <message>
        <source>Der scrollende Bildbereich ist zu klein.</source>
        <translation>The scrolling part of the image is too small.</translation>
    </message>
    <message>
        <source>Der gemessene Scrollschritt lässt zu wenig Überlappung übrig.</source>
        <translation>The measured scroll step leaves too little overlap.</translation>
    </message>
    <message>
        <source>Keine verlässliche Überlappung gefunden. Bitte weniger weit scrollen und den Inhalt unverändert lassen.</source>
        <translation>No reliable overlap found. Please scroll less far and leave the content unchanged.</translation>
    </message>
    <message>
        <source>Das Scrollbild enthält zu viele wiederholte oder gleichförmige Bereiche.</source>
        <translation>The scroll frame contains too many repeated or uniform areas.</translation>
    </message>
    <message>
        <source>Feste Seitenleisten benötigen eine gemessene Scrollbewegung.</source>
        <translation>Fixed side bars need a measured scroll movement.</translation>
    </message>
    <message>
        <source>Eine Seitenleiste hat sich verändert.</source>
        <translation>A side bar has changed.</translation>
    </message>
    <message>
        <source>Feste Außenränder benötigen eine unabhängig gemessene Scrollposition.</source>
        <translation>Fixed outer borders need an independently measured scroll position.</translation>
    </message>
    <message>
        <source>Ein unbestätigtes Randelement hat sich erneut verändert.</source>
        <translation>An unconfirmed border element has changed again.</translation>
    </message>
    <message>
        <source>Der Inhalt oder die festen Außenränder haben sich verändert.</source>
        <translation>The content or the fixed outer borders have changed.</translation>
    </message>
    <message>
        <source>Der überlappende Inhalt passt nicht zuverlässig zusammen. Die Aufnahme wurde nicht verlängert.</source>
        <translation>The overlapping content does not fit together reliably. The capture was not extended.</translation>
    </message>
    <message>
        <source>Der Bereich enthält zu wenig Struktur für eine sichere Bildnaht.</source>
        <translation>The area has too little structure for a reliable seam.</translation>
    </message>
    <message>
        <source>Die vollständige Überlappung hat sich verändert. Die Aufnahme wurde nicht verlängert.</source>
        <translation>The full overlap has changed. The capture was not extended.</translation>
    </message>
    <message>
        <source>Die Größen- oder Speichergrenze der Scrollaufnahme ist erreicht.</source>
        <translation>The size or memory limit of the scrolling capture has been reached.</translation>
    </message>
    <message>
        <source>Scrollbild um %1 Pixel verlängert.</source>
        <translation>Scroll image extended by %1 pixels.</translation>
    </message>
    <message>
        <source>Für die Seitenleiste fehlt Bildspeicher.</source>
        <translation>There is no image memory for the side bar.</translation>
    </message>
    <message>
        <source>Für die zusammengesetzte Aufnahme ist nicht genug Speicher verfügbar.</source>
        <translation>There is not enough memory for the composed capture.</translation>
    </message>
    <message>
        <source>Für den Scrollabgleich ist nicht genug Speicher verfügbar.</source>
        <translation>There is not enough memory for matching the scroll frames.</translation>
    </message>
    <message>
        <source>Es wurde noch kein Scrollbild aufgenommen.</source>
        <translation>No scroll frame has been captured yet.</translation>
    </message>
    <message>
        <source>Ein neu erschienenes Randelement konnte noch nicht als feststehend bestätigt werden.</source>
        <translation>A newly appeared border element could not yet be confirmed as fixed.</translation>
    </message>
    <message>
        <source>Eine Seitenleiste konnte noch nicht als feststehend bestätigt werden.</source>
        <translation>A side bar could not yet be confirmed as fixed.</translation>
    </message>
    <message>
        <source>Für den Abschluss fehlt Bildspeicher.</source>
        <translation>There is no image memory for finishing.</translation>
    </message>
    <message>
        <source>Der Aufnahmebereich hat sich geändert.</source>
        <translation>The capture area has changed.</translation>
    </message>
    <message>
        <source>Eine feste Seitenleiste hat sich verändert.</source>
        <translation>A fixed side bar has changed.</translation>
    </message>
    <message>
        <source>Die Größe des Aufnahmebereichs hat sich geändert.</source>
        <translation>The size of the capture area has changed.</translation>
    </message>
    <message>
        <source>Die festen Außenränder haben sich am Seitenende noch verändert.</source>
        <translation>The fixed outer borders still changed at the end of the page.</translation>
    </message>
    <message>
        <source>Scrollaufnahme abgeschlossen.</source>
        <translation>Scrolling capture finished.</translation>
    </message>
</context>
</TS>
