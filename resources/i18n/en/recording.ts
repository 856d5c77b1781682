<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::LinuxVideoRecordingService</name>
    <message>
        <source>Videoaufnahme benötigt eine native Wayland-Anwendungssitzung.</source>
        <translation>Video recording needs a native Wayland application session.</translation>
    </message>
    <message>
        <source>Die lokale Videokomponente ist nicht installiert.</source>
        <translation>The local video component is not installed.</translation>
    </message>
    <message>
        <source>Die lokale Videokomponente konnte nicht gestartet werden.</source>
        <translation>The local video component could not be started.</translation>
    </message>
    <message>
        <source>Video benötigt Python-GStreamer, PipeWire, H.264 und FFmpeg.</source>
        <translation>Video needs Python GStreamer, PipeWire, H.264 and FFmpeg.</translation>
    </message>
    <message>
        <source>Ungültiger Aufnahmebereich oder bereits vorhandene Videodatei.</source>
        <translation>Invalid recording area, or the video file already exists.</translation>
    </message>
    <message>
        <source>Die Videokomponente konnte nicht gestartet werden.</source>
        <translation>The video component could not be started.</translation>
    </message>
    <message>
        <source>Die Videokomponente wurde unerwartet beendet.</source>
        <translation>The video component quit unexpectedly.</translation>
    </message>
    <message>
        <source>Die Videokomponente hat nicht rechtzeitig geantwortet.</source>
        <translation>The video component did not answer in time.</translation>
    </message>
    <message>
        <source>Ungültige Antwort der Videokomponente.</source>
        <translation>Invalid answer from the video component.</translation>
    </message>
    <message>
        <source>Die fertige Videodatei fehlt oder ist ungültig.</source>
        <translation>The finished video file is missing or invalid.</translation>
    </message>
    <message>
        <source>Die Mauszeigerdaten der Aufnahme fehlen oder sind ungültig.</source>
        <translation>The recording's pointer data is missing or invalid.</translation>
    </message>
    <message>
        <source>Die verworfene Aufnahme konnte nicht gelöscht werden.</source>
        <translation>The discarded recording could not be deleted.</translation>
    </message>
    <message>
        <source>Videoaufnahme abgebrochen.</source>
        <translation>Video recording cancelled.</translation>
    </message>
    <message>
        <source>Videoaufnahme fehlgeschlagen.</source>
        <translation>Video recording failed.</translation>
    </message>
    <message>
        <source>
Unvollständige Aufnahme erhalten: %1</source>
        <translation>
Incomplete recording kept: %1</translation>
    </message>
</context>
<context>
    <name>VideoCaptureHelper</name>
    <message>
        <source>Lokale Videokomponenten fehlen: </source>
        <translation>Local video components are missing: </translation>
    </message>
    <message>
        <source>Videoaufnahme benötigt derzeit eine Wayland-Sitzung mit ScreenCast-Portal.</source>
        <translation>Video recording currently needs a Wayland session with the ScreenCast portal.</translation>
    </message>
    <message>
        <source>Ungültige Videoabmessungen.</source>
        <translation>Invalid video dimensions.</translation>
    </message>
    <message>
        <source>Der freigegebene Monitor enthält den gewählten Aufnahmebereich nicht vollständig. Bitte den passenden Monitor freigeben oder einen Bereich innerhalb eines Monitors wählen.</source>
        <translation>The shared monitor does not fully contain the chosen recording area. Please share the matching monitor or choose an area within one monitor.</translation>
    </message>
    <message>
        <source>Die gewählte Ausgabeauflösung ist zu groß.</source>
        <translation>The chosen output resolution is too large.</translation>
    </message>
    <message>
        <source>Die gespeicherte Videoauflösung oder Dauer stimmt nicht.</source>
        <translation>The saved video resolution or duration is wrong.</translation>
    </message>
    <message>
        <source>Die gespeicherten Quellen stimmen nicht mit den Aufnahmeoptionen überein.</source>
        <translation>The saved sources do not match the recording options.</translation>
    </message>
    <message>
        <source>Die gespeicherte Tonspur stimmt nicht mit den Aufnahmeoptionen überein.</source>
        <translation>The saved audio track does not match the recording options.</translation>
    </message>
    <message>
        <source>Die gespeicherte Webcamspur ist nicht eindeutig zugeordnet.</source>
        <translation>The saved webcam track cannot be identified unambiguously.</translation>
    </message>
    <message>
        <source>Die gespeicherte Webcamspur hat keine passende Zeitbasis.</source>
        <translation>The saved webcam track has no matching time base.</translation>
    </message>
    <message>
        <source>Die Bildschirmfreigabe wurde nicht rechtzeitig abgeschlossen.</source>
        <translation>Screen sharing was not completed in time.</translation>
    </message>
    <message>
        <source>Die Videoquellen liefern keine aufnehmbaren Bilder oder Audiodaten.</source>
        <translation>The video sources deliver no recordable pictures or audio.</translation>
    </message>
    <message>
        <source>Die Videodatei konnte nicht rechtzeitig abgeschlossen werden.</source>
        <translation>The video file could not be finished in time.</translation>
    </message>
    <message>
        <source>Die Bildschirmfreigabe wurde beendet.</source>
        <translation>Screen sharing has ended.</translation>
    </message>
    <message>
        <source>Ungültiger Aufnahmebereich.</source>
        <translation>Invalid recording area.</translation>
    </message>
    <message>
        <source>Ungültige Aufnahmekoordinaten.</source>
        <translation>Invalid recording coordinates.</translation>
    </message>
    <message>
        <source>Ungültige Bildrate.</source>
        <translation>Invalid frame rate.</translation>
    </message>
    <message>
        <source>Das Videoziel fehlt oder ist bereits vorhanden.</source>
        <translation>The video target is missing or already exists.</translation>
    </message>
    <message>
        <source>Das Portal unterstützt die gewählte Mauszeigereinstellung nicht.</source>
        <translation>The portal does not support the chosen pointer setting.</translation>
    </message>
    <message>
        <source>Die gewählten Video- oder Audiogeräte konnten nicht gestartet werden.</source>
        <translation>The chosen video or audio devices could not be started.</translation>
    </message>
    <message>
        <source>Die Videoquelle liefert seit zehn Sekunden keine weiteren Bilder.</source>
        <translation>The video source has delivered no further pictures for ten seconds.</translation>
    </message>
    <message>
        <source>Die Webcam liefert seit zehn Sekunden keine weiteren Bilder.</source>
        <translation>The webcam has delivered no further pictures for ten seconds.</translation>
    </message>
    <message>
        <source>Die Videodatei konnte nicht abgeschlossen werden.</source>
        <translation>The video file could not be finished.</translation>
    </message>
    <message>
        <source>Die Videoaufnahme konnte nicht pausiert werden.</source>
        <translation>The video recording could not be paused.</translation>
    </message>
    <message>
        <source>Die Videoaufnahme konnte nicht fortgesetzt werden.</source>
        <translation>The video recording could not be resumed.</translation>
    </message>
    <message>
        <source>Die Aufnahme enthält keine bestätigten Bildschirmbilder.</source>
        <translation>The recording contains no confirmed screen pictures.</translation>
    </message>
    <message>
        <source>Die Aufnahme enthält keine bestätigten Webcam-Bilder.</source>
        <translation>The recording contains no confirmed webcam pictures.</translation>
    </message>
    <message>
        <source>Bildschirmfreigabe über das Systemportal. Bitte den Monitor des gewählten Bereichs freigeben.</source>
        <translation>Screen sharing through the system portal. Please share the monitor of the chosen area.</translation>
    </message>
    <message>
        <source>Das Systemportal bietet keine geeignete Monitoraufnahme an.</source>
        <translation>The system portal offers no suitable monitor capture.</translation>
    </message>
    <message>
        <source>Das ScreenCast-Portal ist nicht erreichbar.</source>
        <translation>The ScreenCast portal cannot be reached.</translation>
    </message>
    <message>
        <source>Die Bildschirmfreigabe wurde abgelehnt oder ist fehlgeschlagen.</source>
        <translation>Screen sharing was refused or failed.</translation>
    </message>
    <message>
        <source>Das gewählte Aufnahmegerät ist nicht verfügbar. Bitte die Geräteauswahl aktualisieren.</source>
        <translation>The chosen recording device is not available. Please refresh the device selection.</translation>
    </message>
    <message>
        <source>Bitte genau den Monitor des gewählten Aufnahmebereichs freigeben.</source>
        <translation>Please share exactly the monitor of the chosen recording area.</translation>
    </message>
    <message>
        <source>Das Portal liefert keine eindeutige Monitorgeometrie. Bereichsaufnahme ist nicht möglich.</source>
        <translation>The portal gives no unambiguous monitor geometry. Recording an area is not possible.</translation>
    </message>
    <message>
        <source>Videoaufnahme fehlgeschlagen: </source>
        <translation>Video recording failed: </translation>
    </message>
    <message>
        <source>Die Aufnahme konnte nicht als abspielbare MP4-Datei gespeichert werden.</source>
        <translation>The recording could not be saved as a playable MP4 file.</translation>
    </message>
    <message>
        <source>Ungültiger Videobefehl.</source>
        <translation>Invalid video command.</translation>
    </message>
    <message>
        <source>Die lokale Videokomponente konnte den Auftrag nicht ausführen.</source>
        <translation>The local video component could not carry out the request.</translation>
    </message>
    <message>
        <source>Python-GStreamer ist nicht installiert.</source>
        <translation>Python GStreamer is not installed.</translation>
    </message>
    <message>
        <source>Das Portal hat eine unerwartete Antwortkennung geliefert.</source>
        <translation>The portal returned an unexpected response handle.</translation>
    </message>
    <message>
        <source>Die Bildschirmfreigabe konnte nicht geöffnet werden.</source>
        <translation>Screen sharing could not be opened.</translation>
    </message>
    <message>
        <source>Die Bildschirmfreigabe konnte nicht vorbereitet werden.</source>
        <translation>Screen sharing could not be prepared.</translation>
    </message>
    <message>
        <source>Unbekannter Videobefehl.</source>
        <translation>Unknown video command.</translation>
    </message>
    <message>
        <source>Die Mauszeigerdaten haben keine gültige Bildgeometrie.</source>
        <translation>The pointer data has no valid picture geometry.</translation>
    </message>
    <message>
        <source>Die Bildgeometrie der Mauszeigerdaten hat sich während der Aufnahme geändert.</source>
        <translation>The picture geometry of the pointer data changed during the recording.</translation>
    </message>
    <message>
        <source>Die Mauszeigerdaten sind ungültig.</source>
        <translation>The pointer data is invalid.</translation>
    </message>
    <message>
        <source>Die Mauszeigerdaten haben eine ungültige Zeitfolge.</source>
        <translation>The pointer data has an invalid time sequence.</translation>
    </message>
    <message>
        <source>Die maximale Länge der bearbeitbaren Mauszeigeraufnahme wurde erreicht.</source>
        <translation>The maximum length of the editable pointer recording has been reached.</translation>
    </message>
    <message>
        <source>Das Bildschirmraster ist zu groß für die bearbeitbare Mauszeigeraufnahme.</source>
        <translation>The screen grid is too large for the editable pointer recording.</translation>
    </message>
    <message>
        <source>Die Mauszeigerdaten konnten nicht vollständig aufgezeichnet werden.</source>
        <translation>The pointer data could not be recorded completely.</translation>
    </message>
    <message>
        <source>Das System hat keine bearbeitbaren Mauszeigerdaten geliefert. Die cursorfreie Teilaufnahme bleibt erhalten.</source>
        <translation>The system delivered no editable pointer data. The partial recording without a cursor is kept.</translation>
    </message>
    <message>
        <source>Die gewählte Eingabeanzeige ist in dieser Sitzung nicht verfügbar.</source>
        <translation>The chosen input display is not available in this session.</translation>
    </message>
    <message>
        <source>Die Eingabeanzeige konnte nicht vollständig aufgezeichnet werden. Die Videoaufnahme bleibt erhalten.</source>
        <translation>The input display could not be recorded completely. The video recording is kept.</translation>
    </message>
</context>
</TS>
