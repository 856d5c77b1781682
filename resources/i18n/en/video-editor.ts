<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::VideoEditor</name>
    <message>
        <source>Glimmora · Videoeditor</source>
        <translation>Glimmora · Video Editor</translation>
    </message>
    <message>
        <source>Ton der Videovorschau einschalten</source>
        <translation>Turn on the sound of the video preview</translation>
    </message>
    <message>
        <source>Vorschau stummschalten</source>
        <translation>Mute preview</translation>
    </message>
    <message>
        <source>Videoschnitt</source>
        <translation>Video Editing</translation>
    </message>
    <message>
        <source>Video öffnen</source>
        <translation>Open Video</translation>
    </message>
    <message>
        <source>Eine Videodatei zur Vorschau und Bearbeitung öffnen</source>
        <translation>Open a video file for preview and editing</translation>
    </message>
    <message>
        <source>Rückgängig</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Letzte Schnitt- oder Einblendungsänderung rückgängig machen</source>
        <translation>Undo the last cut or overlay change</translation>
    </message>
    <message>
        <source>Wiederholen</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>Rückgängig gemachte Schnitt- oder Einblendungsänderung wiederholen</source>
        <translation>Redo the undone cut or overlay change</translation>
    </message>
    <message>
        <source>✂ Teilen</source>
        <translation>✂ Split</translation>
    </message>
    <message>
        <source>Am Abspielkopf teilen</source>
        <translation>Split at the playhead</translation>
    </message>
    <message>
        <source>Ausgewählte Abschnitte entfernen</source>
        <translation>Remove selected sections</translation>
    </message>
    <message>
        <source>Markierte Video- und Audioabschnitte löschen (Entf)</source>
        <translation>Delete the marked video and audio sections (Del)</translation>
    </message>
    <message>
        <source>Video exportieren …</source>
        <translation>Export Video …</translation>
    </message>
    <message>
        <source>Den Schnitt als MP4 oder einen Ausschnitt als animiertes GIF exportieren.</source>
        <translation>Export the cut as MP4 or a section as an animated GIF.</translation>
    </message>
    <message>
        <source>Frame als Aufnahme speichern</source>
        <translation>Save frame as capture</translation>
    </message>
    <message>
        <source>Aktuellen Frame mit sichtbaren Einblendungen als neue Bildaufnahme im Archiv speichern</source>
        <translation>Save the current frame with visible overlays as a new image capture in the archive</translation>
    </message>
    <message>
        <source>Video im Archiv speichern</source>
        <translation>Save video in the archive</translation>
    </message>
    <message>
        <source>Video mit Schnitten und Einblendungen im Archiv speichern. Das Original bleibt erhalten.</source>
        <translation>Save the video with cuts and overlays in the archive. The original is kept.</translation>
    </message>
    <message>
        <source>Nächste Schnittgrenze (Strg: Videoende)</source>
        <translation>Next cut boundary (Ctrl: end of video)</translation>
    </message>
    <message>
        <source>Vorherige Schnittgrenze (Strg: Videoanfang)</source>
        <translation>Previous cut boundary (Ctrl: start of video)</translation>
    </message>
    <message>
        <source>Ein Bild zurück (Pfeiltaste links)</source>
        <translation>One frame back (Left arrow)</translation>
    </message>
    <message>
        <source>Abspielen</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Videovorschau abspielen (Leertaste)</source>
        <translation>Play the video preview (Space)</translation>
    </message>
    <message>
        <source>Ein Bild vor (Pfeiltaste rechts)</source>
        <translation>One frame forward (Right arrow)</translation>
    </message>
    <message>
        <source>Vorschaulautstärke</source>
        <translation>Preview volume</translation>
    </message>
    <message>
        <source>Höhe des Zeitstrahls ändern</source>
        <translation>Change the height of the timeline</translation>
    </message>
    <message>
        <source>Obere Kante ziehen, um den Zeitstrahlbereich zu vergrößern oder zu verkleinern. Auch mit den Pfeiltasten bedienbar.</source>
        <translation>Drag the top edge to enlarge or shrink the timeline area. The arrow keys work too.</translation>
    </message>
    <message>
        <source>Die Video-Prüfantwort ist zu groß.</source>
        <translation>The video probe&apos;s answer is too large.</translation>
    </message>
    <message>
        <source>ffprobe konnte nicht gestartet werden.</source>
        <translation>ffprobe could not be started.</translation>
    </message>
    <message>
        <source>Die Videoprüfung hat zu lange gedauert.</source>
        <translation>The video check took too long.</translation>
    </message>
    <message>
        <source>Export abgebrochen; vorhandene Dateien bleiben erhalten.</source>
        <translation>Export cancelled; existing files are kept.</translation>
    </message>
    <message>
        <source>GIF gespeichert: %1</source>
        <translation>GIF saved: %1</translation>
    </message>
    <message>
        <source>Video gespeichert: %1</source>
        <translation>Video saved: %1</translation>
    </message>
    <message>
        <source>Videos (*.mp4 *.mkv *.webm *.mov *.avi);;Alle Dateien (*)</source>
        <translation>Videos (*.mp4 *.mkv *.webm *.mov *.avi);;All files (*)</translation>
    </message>
    <message>
        <source>Zum Teilen eine Position innerhalb des Clips wählen.</source>
        <translation>To split, choose a position inside the clip.</translation>
    </message>
    <message>
        <source>Vorbereiten …</source>
        <translation>Preparing …</translation>
    </message>
    <message>
        <source>Medienspuren werden für die Wiedergabe vorbereitet …</source>
        <translation>Preparing the media tracks for playback …</translation>
    </message>
    <message>
        <source>Clip-Lautstärke ändern</source>
        <translation>Change Clip Volume</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Die GIF-Vorschau konnte nicht vorbereitet werden.</source>
        <translation>The GIF preview could not be prepared.</translation>
    </message>
    <message>
        <source>Animiertes GIF speichern</source>
        <translation>Save Animated GIF</translation>
    </message>
    <message>
        <source>Geschnittenes Video speichern</source>
        <translation>Save Cut Video</translation>
    </message>
    <message>
        <source>Animiertes GIF (*.gif)</source>
        <translation>Animated GIF (*.gif)</translation>
    </message>
    <message>
        <source>MP4-Video (*.mp4)</source>
        <translation>MP4 video (*.mp4)</translation>
    </message>
    <message>
        <source>Eine Quelldatei kann nicht überschrieben werden.</source>
        <translation>A source file cannot be overwritten.</translation>
    </message>
    <message>
        <source>Bitte einen Dateinamen mit der Endung .gif wählen.</source>
        <translation>Please choose a file name ending in .gif.</translation>
    </message>
    <message>
        <source>Videoexport läuft</source>
        <translation>Video export running</translation>
    </message>
    <message>
        <source>Export abbrechen und Videoeditor schließen?</source>
        <translation>Cancel the export and close the video editor?</translation>
    </message>
    <message>
        <source>Schnitte noch nicht exportiert</source>
        <translation>Cuts not exported yet</translation>
    </message>
    <message>
        <source>Die Schnitte wurden noch nicht als Video gespeichert.</source>
        <translation>The cuts have not been saved as a video yet.</translation>
    </message>
    <message>
        <source>MP4 exportieren</source>
        <translation>Export MP4</translation>
    </message>
    <message>
        <source>Schnitte verwerfen</source>
        <translation>Discard cuts</translation>
    </message>
    <message>
        <source>Audiodatei einfügen</source>
        <translation>Insert audio file</translation>
    </message>
    <message>
        <source>Videodatei einfügen</source>
        <translation>Insert video file</translation>
    </message>
    <message>
        <source>Die Mediendatei ist nicht lesbar.</source>
        <translation>The media file is not readable.</translation>
    </message>
    <message>
        <source>Die Datei enthält keine lesbare Spur dieses Typs.</source>
        <translation>The file contains no readable track of this type.</translation>
    </message>
    <message>
        <source>Die Datei passt an dieser Position nicht in die Spur.</source>
        <translation>The file does not fit into the track at this position.</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Webcam</source>
        <translation>Webcam</translation>
    </message>
    <message>
        <source>Anderes Video öffnen</source>
        <translation>Open another video</translation>
    </message>
    <message>
        <source>Die aktuellen Schnitte sind noch nicht exportiert. Schnitte verwerfen?</source>
        <translation>The current cuts have not been exported yet. Discard the cuts?</translation>
    </message>
    <message>
        <source>Die Videodatei ist nicht lesbar oder FFmpeg/ffprobe fehlt.</source>
        <translation>The video file is not readable or FFmpeg/ffprobe is missing.</translation>
    </message>
    <message>
        <source>Die Datei konnte nicht als Video gelesen werden.</source>
        <translation>The file could not be read as a video.</translation>
    </message>
    <message>
        <source>%1[*] · Glimmora Videoeditor</source>
        <translation>%1[*] · Glimmora Video Editor</translation>
    </message>
    <message>
        <source>%1 × %2 px · %3 Bilder/s · %4 · Original bleibt erhalten</source>
        <translation>%1 × %2 px · %3 frames/s · %4 · the original is kept</translation>
    </message>
    <message>
        <source>mit Ton</source>
        <translation>with sound</translation>
    </message>
    <message>
        <source>ohne Ton</source>
        <translation>without sound</translation>
    </message>
    <message>
        <source>Video öffnen oder eine Aufnahme beenden.</source>
        <translation>Open a video or finish a recording.</translation>
    </message>
    <message>
        <source>Original: %1 × %2 px · %3 Bilder/s
MP4: %4 × %5 px</source>
        <translation>Original: %1 × %2 px · %3 frames/s
MP4: %4 × %5 px</translation>
    </message>
    <message>
        <source>Video wird geprüft …</source>
        <translation>Checking video …</translation>
    </message>
    <message>
        <source>Videoobjekt bearbeiten</source>
        <translation>Edit Video Object</translation>
    </message>
    <message>
        <source>Einblendung · %1</source>
        <translation>Overlay · %1</translation>
    </message>
    <message>
        <source>Einblendung auswählen</source>
        <translation>Select overlay</translation>
    </message>
    <message>
        <source>Zoom entfernen</source>
        <translation>Remove zoom</translation>
    </message>
    <message>
        <source>Videovorschau pausieren (Leertaste)</source>
        <translation>Pause the video preview (Space)</translation>
    </message>
    <message>
        <source>Mauszeiger</source>
        <translation>Mouse pointer</translation>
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
        <source>Mausklicks</source>
        <translation>Mouse clicks</translation>
    </message>
    <message>
        <source>Tastenkürzel</source>
        <translation>Shortcuts</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>Quellen und Effekte</source>
        <translation>Sources and effects</translation>
    </message>
    <message>
        <source>Clip</source>
        <translation>Clip</translation>
    </message>
    <message>
        <source>Clip-Anfang</source>
        <translation>Clip start</translation>
    </message>
    <message>
        <source>Clip-Ende</source>
        <translation>Clip end</translation>
    </message>
    <message>
        <source>Audioabschnitt</source>
        <translation>Audio section</translation>
    </message>
    <message>
        <source> %</source>
        <translation> %</translation>
    </message>
    <message>
        <source>Lautstärke</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>Beginn</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Ende</source>
        <translation>End</translation>
    </message>
    <message>
        <source>Einblenden</source>
        <translation>Fade in</translation>
    </message>
    <message>
        <source>Ausblenden</source>
        <translation>Fade out</translation>
    </message>
    <message>
        <source>Zeitstrahl</source>
        <translation>Timeline</translation>
    </message>
    <message>
        <source>Spur-Zoom</source>
        <translation>Track zoom</translation>
    </message>
    <message>
        <source>S: teilen · Abschnitt zum Verschieben ziehen
Zum Springen in die Zeitskala klicken</source>
        <translation>S: split · drag a section to move it
Click the time scale to jump</translation>
    </message>
    <message>
        <source>Export abbrechen</source>
        <translation>Cancel export</translation>
    </message>
    <message>
        <source>Videoeigenschaften</source>
        <translation>Video properties</translation>
    </message>
    <message>
        <source>Zoom bearbeiten</source>
        <translation>Edit zoom</translation>
    </message>
    <message>
        <source>Audiospur ausblenden</source>
        <translation>Hide audio track</translation>
    </message>
    <message>
        <source>Audiospur einblenden</source>
        <translation>Show audio track</translation>
    </message>
    <message>
        <source>Stumme Audiospur entfernen</source>
        <translation>Remove silent audio track</translation>
    </message>
    <message>
        <source>Leere Spur entfernen</source>
        <translation>Remove empty track</translation>
    </message>
    <message>
        <source>Spur darunter hinzufügen</source>
        <translation>Add track below</translation>
    </message>
    <message>
        <source>Spur entfernen</source>
        <translation>Remove Track</translation>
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
        <source>Aufnahme %1</source>
        <translation>Capture %1</translation>
    </message>
</context>
<context>
    <name>glimmora::VideoToolsPanel</name>
    <message>
        <source>Videodarstellung bearbeiten</source>
        <translation>Edit Video Presentation</translation>
    </message>
    <message>
        <source>%1–%2 s · %3 %</source>
        <translation>%1–%2 s · %3 %</translation>
    </message>
    <message>
        <source> %</source>
        <translation> %</translation>
    </message>
    <message>
        <source>Füllfarbe</source>
        <translation>Fill colour</translation>
    </message>
    <message>
        <source>Randfarbe</source>
        <translation>Outline colour</translation>
    </message>
    <message>
        <source>Füllfarbe des Mausklicks</source>
        <translation>Fill colour of the mouse click</translation>
    </message>
    <message>
        <source>Randfarbe des Mausklicks</source>
        <translation>Border colour of the mouse click</translation>
    </message>
    <message>
        <source>Farbe innerhalb des Rings oder Punkts.</source>
        <translation>Colour inside the ring or dot.</translation>
    </message>
    <message>
        <source>Farbe des Rings oder des Punktrands.</source>
        <translation>Colour of the ring or of the dot&apos;s border.</translation>
    </message>
    <message>
        <source>Füllfarbe des Cursors</source>
        <translation>Fill colour of the cursor</translation>
    </message>
    <message>
        <source>Randfarbe des Cursors</source>
        <translation>Border colour of the cursor</translation>
    </message>
    <message>
        <source>Standardfarbe</source>
        <translation>Default colour</translation>
    </message>
    <message>
        <source>Cursor</source>
        <translation>Cursor</translation>
    </message>
    <message>
        <source>Cursor anzeigen</source>
        <translation>Show cursor</translation>
    </message>
    <message>
        <source>Cursorform</source>
        <translation>Cursor shape</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Dunkler Pfeil</source>
        <translation>Dark arrow</translation>
    </message>
    <message>
        <source>Handzeiger</source>
        <translation>Hand pointer</translation>
    </message>
    <message>
        <source>Fadenkreuz</source>
        <translation>Crosshair</translation>
    </message>
    <message>
        <source>Touch-Punkt</source>
        <translation>Touch point</translation>
    </message>
    <message>
        <source>Cursorgröße</source>
        <translation>Cursor size</translation>
    </message>
    <message>
        <source>Mausklicks</source>
        <translation>Mouse clicks</translation>
    </message>
    <message>
        <source>Klickeffekt</source>
        <translation>Click effect</translation>
    </message>
    <message>
        <source>Ring</source>
        <translation>Ring</translation>
    </message>
    <message>
        <source>Doppelring</source>
        <translation>Double ring</translation>
    </message>
    <message>
        <source>Gefüllter Punkt</source>
        <translation>Filled dot</translation>
    </message>
    <message>
        <source>Ohne Effekt</source>
        <translation>No effect</translation>
    </message>
    <message>
        <source>Klickgröße</source>
        <translation>Click size</translation>
    </message>
    <message>
        <source>Dieses Video enthält keine aufgezeichneten Mausklicks.</source>
        <translation>This video contains no recorded mouse clicks.</translation>
    </message>
    <message>
        <source>Cursorform ändern</source>
        <translation>Change cursor shape</translation>
    </message>
    <message>
        <source>Klickeffekt ändern</source>
        <translation>Change click effect</translation>
    </message>
    <message>
        <source>Farbe ändern</source>
        <translation>Change colour</translation>
    </message>
    <message>
        <source>Dieses Video enthält keine getrennten Cursordaten. Ein fest aufgenommener Zeiger kann nachträglich nicht verändert werden.</source>
        <translation>This video contains no separate cursor data. A pointer recorded into the picture cannot be changed afterwards.</translation>
    </message>
    <message>
        <source>Aufgezeichnete Cursorbilder behalten im Standardmodus ihre Farben. Andere Cursorformen sind einfärbbar.</source>
        <translation>Recorded cursor images keep their colours in the default mode. Other cursor shapes can be coloured.</translation>
    </message>
    <message>
        <source>Form, Größe und Sichtbarkeit des aufgezeichneten Zeigers sind bearbeitbar.</source>
        <translation>Shape, size and visibility of the recorded pointer can be edited.</translation>
    </message>
    <message>
        <source>Schwarz</source>
        <translation>Black</translation>
    </message>
    <message>
        <source>Transparente Bereiche erscheinen im MP4 schwarz.</source>
        <translation>Transparent areas appear black in the MP4.</translation>
    </message>
    <message>
        <source>Videohintergrund bearbeiten</source>
        <translation>Edit video background</translation>
    </message>
    <message>
        <source>Webcam</source>
        <translation>Webcam</translation>
    </message>
    <message>
        <source>Webcam anzeigen</source>
        <translation>Show webcam</translation>
    </message>
    <message>
        <source>Ausschnitt</source>
        <translation>Crop</translation>
    </message>
    <message>
        <source>Rechteck</source>
        <translation>Rectangle</translation>
    </message>
    <message>
        <source>Quadrat</source>
        <translation>Square</translation>
    </message>
    <message>
        <source>Kreis</source>
        <translation>Circle</translation>
    </message>
    <message>
        <source>Außenrahmen</source>
        <translation>Outer frame</translation>
    </message>
    <message>
        <source>Farbe …</source>
        <translation>Colour …</translation>
    </message>
    <message>
        <source>Farbe des Webcamrahmens</source>
        <translation>Colour of the webcam frame</translation>
    </message>
    <message>
        <source>Breite des Webcamrahmens</source>
        <translation>Width of the webcam frame</translation>
    </message>
    <message>
        <source>Breite des Außenrahmens in Videopixeln. 0 schaltet den Rahmen aus.</source>
        <translation>Width of the outer frame in video pixels. 0 turns the frame off.</translation>
    </message>
    <message>
        <source> px</source>
        <translation> px</translation>
    </message>
    <message>
        <source>Aus</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>Webcam im Vollbild</source>
        <translation>Webcam full screen</translation>
    </message>
    <message>
        <source>Die Webcam füllt das Videobild. Beim Ausschalten werden Position, Größe und Ausschnitt wiederhergestellt.</source>
        <translation>The webcam fills the video picture. Turning it off restores position, size and crop.</translation>
    </message>
    <message>
        <source>Größe</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Position zurücksetzen</source>
        <translation>Reset position</translation>
    </message>
    <message>
        <source>Horizontal zentrieren</source>
        <translation>Centre horizontally</translation>
    </message>
    <message>
        <source>Vertikal zentrieren</source>
        <translation>Centre vertically</translation>
    </message>
    <message>
        <source>Webcam bearbeiten</source>
        <translation>Edit webcam</translation>
    </message>
    <message>
        <source>Webcam über das Video und den Hintergrund verschieben oder an den Ecken vergrößern. Ein Ausschnitt schneidet die Kamera mittig zu.</source>
        <translation>Move the webcam over the video and the background or enlarge it at its corners. A crop cuts the camera to the centre.</translation>
    </message>
    <message>
        <source>Dieses Video enthält keine getrennte Webcamspur. Eine bereits eingebrannte Webcam lässt sich nicht nachträglich verschieben.</source>
        <translation>This video contains no separate webcam track. A webcam already burnt into the picture cannot be moved afterwards.</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>Zoom hinzufügen</source>
        <translation>Add zoom</translation>
    </message>
    <message>
        <source>Ab dem Abspielkopf einen Zoomabschnitt hinzufügen.</source>
        <translation>Add a zoom section from the playhead.</translation>
    </message>
    <message>
        <source>Entfernen</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Den ausgewählten Zoomabschnitt entfernen.</source>
        <translation>Remove the selected zoom section.</translation>
    </message>
    <message>
        <source>Zoomstufe</source>
        <translation>Zoom level</translation>
    </message>
    <message>
        <source>Zoomstufe auf alle anwenden</source>
        <translation>Apply zoom level to all</translation>
    </message>
    <message>
        <source>Nur die Vergrößerung auf alle Zoomabschnitte übertragen. Positionen, Zeiten und Modi bleiben erhalten.</source>
        <translation>Transfer only the magnification to all zoom sections. Positions, times and modes are kept.</translation>
    </message>
    <message>
        <source>Zoommodus</source>
        <translation>Zoom mode</translation>
    </message>
    <message>
        <source>Cursor folgen</source>
        <translation>Follow cursor</translation>
    </message>
    <message>
        <source>Manuell</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>Den Zoomausschnitt in der Vorschau selbst positionieren.</source>
        <translation>Position the zoom section yourself in the preview.</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>Beginn</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Ende</source>
        <translation>End</translation>
    </message>
    <message>
        <source>Übergang</source>
        <translation>Transition</translation>
    </message>
    <message>
        <source>Den getrennt aufgezeichneten Cursor im Zoomausschnitt halten.</source>
        <translation>Keep the separately recorded cursor inside the zoom section.</translation>
    </message>
    <message>
        <source>Dieses Video enthält keine getrennten Cursordaten. Wähle den Ausschnitt manuell.</source>
        <translation>This video contains no separate cursor data. Choose the section manually.</translation>
    </message>
    <message>
        <source>Zoom bearbeiten</source>
        <translation>Edit zoom</translation>
    </message>
    <message>
        <source>Zoom entfernen</source>
        <translation>Remove zoom</translation>
    </message>
</context>
<context>
    <name>glimmora::VideoExportDialog</name>
    <message>
        <source>Video exportieren</source>
        <translation>Export Video</translation>
    </message>
    <message>
        <source>MP4-Video</source>
        <translation>MP4 video</translation>
    </message>
    <message>
        <source>Animiertes GIF</source>
        <translation>Animated GIF</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Ratio</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Exportieren</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Original (%1 × %2)</source>
        <translation>Original (%1 × %2)</translation>
    </message>
    <message>
        <source>%1p (%2 × %3)</source>
        <translation>%1p (%2 × %3)</translation>
    </message>
    <message>
        <source>Auflösung</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>Qualität</source>
        <translation>Quality</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Ton exportieren</source>
        <translation>Export sound</translation>
    </message>
    <message>
        <source>Dieses Video enthält keinen Ton.</source>
        <translation>This video has no sound.</translation>
    </message>
    <message>
        <source>Geschätzte Dateigröße</source>
        <translation>Estimated file size</translation>
    </message>
    <message>
        <source>Ungefähre Bandbreite für H.264. Bildinhalt, Bewegung und Komprimierung beeinflussen die Größe; die tatsächliche Datei kann deutlich abweichen.</source>
        <translation>Approximate bandwidth for H.264. Picture content, motion and compression affect the size; the actual file can differ considerably.</translation>
    </message>
    <message>
        <source>GIF-Ausschnitt</source>
        <translation>GIF section</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>Beginn</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Ende</source>
        <translation>End</translation>
    </message>
    <message>
        <source> px</source>
        <translation> px</translation>
    </message>
    <message>
        <source>Lange Kante</source>
        <translation>Long edge</translation>
    </message>
    <message>
        <source>Ausgabegröße</source>
        <translation>Output size</translation>
    </message>
    <message>
        <source>Bilder pro Sekunde</source>
        <translation>Frames per second</translation>
    </message>
    <message>
        <source>Endlosschleife</source>
        <translation>Endless loop</translation>
    </message>
    <message>
        <source>GIF-Vorschau</source>
        <translation>GIF preview</translation>
    </message>
    <message>
        <source>Vorschau erstellen</source>
        <translation>Create preview</translation>
    </message>
    <message>
        <source>Niedrig</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>Mittel</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>Gut</source>
        <translation>Good</translation>
    </message>
    <message>
        <source>Hoch</source>
        <translation>High</translation>
    </message>
    <message>
        <source>Sehr hoch</source>
        <translation>Very high</translation>
    </message>
    <message>
        <source>Nicht verfügbar</source>
        <translation>Not available</translation>
    </message>
    <message>
        <source>ca. %1–%2 MB</source>
        <translation>approx. %1–%2 MB</translation>
    </message>
    <message>
        <source>%1 × %2 px</source>
        <translation>%1 × %2 px</translation>
    </message>
    <message>
        <source>Vorschau abbrechen</source>
        <translation>Cancel preview</translation>
    </message>
    <message>
        <source>GIF-Vorschau wird erstellt …</source>
        <translation>Creating GIF preview …</translation>
    </message>
    <message>
        <source>Vorschau wiedergeben</source>
        <translation>Play preview</translation>
    </message>
    <message>
        <source>GIF-Vorschau konnte nicht geöffnet werden.</source>
        <translation>The GIF preview could not be opened.</translation>
    </message>
</context>
<context>
    <name>glimmora::VideoZoomTrack</name>
    <message>
        <source>Zoomspur</source>
        <translation>Zoom track</translation>
    </message>
    <message>
        <source>Einen Zoombereich anklicken. Den Balken verschieben oder seine Ränder ziehen. Entf entfernt den ausgewählten Zoom.</source>
        <translation>Click a zoom range. Move the bar or drag its edges. Del removes the selected zoom.</translation>
    </message>
    <message>
        <source>Ziehen rastet am Abspielkopf und an Zeitgrenzen ein. Alt: ohne Einrasten.</source>
        <translation>Dragging snaps to the playhead and to time boundaries. Alt: no snapping.</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>Zoom · %1 %</source>
        <translation>Zoom · %1 %</translation>
    </message>
</context>
<context>
    <name>glimmora::VideoZoomPreview</name>
    <message>
        <source>Zoomausschnitt</source>
        <translation>Zoom section</translation>
    </message>
    <message>
        <source>Den weißen Fokuspunkt ziehen oder die gewünschte Zoommitte anklicken. Das Mausrad ändert die Zoomstufe. Pfeiltasten verschieben den Fokus; Esc bricht das Ziehen ab.</source>
        <translation>Drag the white focus point or click the desired zoom centre. The mouse wheel changes the zoom level. The arrow keys move the focus; Esc cancels dragging.</translation>
    </message>
    <message>
        <source>Videovorschau wird geladen …</source>
        <translation>Loading video preview …</translation>
    </message>
</context>
<context>
    <name>glimmora::VideoTimeline</name>
    <message>
        <source>Die Einblendungen sind ungültig.</source>
        <translation>The overlays are invalid.</translation>
    </message>
</context>
<context>
    <name>glimmora::VideoPlaybackEngine</name>
    <message>
        <source>Die Medienspuren konnten nicht vorbereitet werden. Bitte Quelldateien und Speicherplatz prüfen.</source>
        <translation>The media tracks could not be prepared. Please check the source files and the free disk space.</translation>
    </message>
    <message>
        <source>Das temporäre Verzeichnis für die Medienspuren ist nicht beschreibbar.</source>
        <translation>The temporary folder for the media tracks is not writable.</translation>
    </message>
    <message>
        <source>FFmpeg konnte für die Medienspuren nicht gestartet werden.</source>
        <translation>FFmpeg could not be started for the media tracks.</translation>
    </message>
    <message>
        <source>Die Medienspuren konnten nicht verarbeitet werden: %1</source>
        <translation>The media tracks could not be processed: %1</translation>
    </message>
    <message>
        <source>Die Vorschau konnte nicht abgespielt werden: %1</source>
        <translation>The preview could not be played: %1</translation>
    </message>
    <message>
        <source>Die Videodaten brechen bei %1 ab.</source>
        <translation>The video data breaks off at %1.</translation>
    </message>
    <message>
        <source>Die Videovorschau hat kein passendes Bild geliefert. Wähle die Position erneut.</source>
        <translation>The video preview did not deliver a matching frame. Choose the position again.</translation>
    </message>
    <message>
        <source>Die Webcamspur liefert kein passendes Vorschaubild. Das Video kann erneut geöffnet oder die Webcam ausgeblendet werden.</source>
        <translation>The webcam track delivers no matching preview frame. Open the video again or hide the webcam.</translation>
    </message>
    <message>
        <source>Die Webcamspur konnte nicht als Vorschau abgespielt werden: %1</source>
        <translation>The webcam track could not be played as a preview: %1</translation>
    </message>
</context>
</TS>
