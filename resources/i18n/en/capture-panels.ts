<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::CapturePanel</name>
    <message>
        <source>Glimmora Aufnahmepanel</source>
        <translation>Glimmora capture panel</translation>
    </message>
    <message>
        <source>Zum gewünschten Rand ziehen und loslassen</source>
        <translation>Drag to the desired edge and release</translation>
    </message>
    <message>
        <source>Panel verschieben</source>
        <translation>Move panel</translation>
    </message>
    <message>
        <source>Aufnehmen</source>
        <translation>Capture</translation>
    </message>
    <message>
        <source>Ein Fenster oder einen Bereich auswählen und die Aufnahme bestätigen.</source>
        <translation>Select a window or region and confirm the capture.</translation>
    </message>
    <message>
        <source>Editor anzeigen</source>
        <translation>Show editor</translation>
    </message>
    <message>
        <source>Editor öffnen</source>
        <translation>Open editor</translation>
    </message>
    <message>
        <source>Archiv</source>
        <translation>Archive</translation>
    </message>
    <message>
        <source>Panel-Optionen</source>
        <translation>Panel options</translation>
    </message>
    <message>
        <source>Bildschirmrand und Monitor für das Aufnahmepanel wählen.</source>
        <translation>Choose the screen edge and monitor for the capture panel.</translation>
    </message>
    <message>
        <source>Farbe auswählen</source>
        <translation>Select colour</translation>
    </message>
    <message>
        <source>Farbe kopieren</source>
        <translation>Copy colour</translation>
    </message>
    <message>
        <source>Bereich messen</source>
        <translation>Measure area</translation>
    </message>
    <message>
        <source>Text direkt erkennen</source>
        <translation>Recognize text directly</translation>
    </message>
    <message>
        <source>Text kopieren</source>
        <translation>Copy text</translation>
    </message>
    <message>
        <source>Gaming-Modus</source>
        <translation>Gaming Mode</translation>
    </message>
    <message>
        <source>Gaming-Aufnahme einrichten</source>
        <translation>Set up gaming capture</translation>
    </message>
    <message>
        <source>Kein Bildschirm für das Aufnahmepanel verfügbar.</source>
        <translation>No screen is available for the capture panel.</translation>
    </message>
    <message>
        <source>Das Aufnahmepanel wird auf dieser Plattform nicht unterstützt.</source>
        <translation>The capture panel is not supported on this platform.</translation>
    </message>
    <message>
        <source>Farbauswahl ist auf dieser Sitzung nicht verfügbar.</source>
        <translation>Colour picking is not available in this session.</translation>
    </message>
    <message>
        <source>Panel-Optionen · Blackbox aktiv</source>
        <translation>Panel options · Blackbox active</translation>
    </message>
    <message>
        <source>Bildschirmrand</source>
        <translation>Screen edge</translation>
    </message>
    <message>
        <source>Oben</source>
        <translation>Top</translation>
    </message>
    <message>
        <source>Unten</source>
        <translation>Bottom</translation>
    </message>
    <message>
        <source>Links</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Rechts</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>Primärer Bildschirm</source>
        <translation>Primary screen</translation>
    </message>
    <message>
        <source>%1 (derzeit nicht verbunden)</source>
        <translation>%1 (currently not connected)</translation>
    </message>
    <message>
        <source>Blackbox stoppen</source>
        <translation>Stop Blackbox</translation>
    </message>
    <message>
        <source>Aufnahmepanel ausblenden</source>
        <translation>Hide capture panel</translation>
    </message>
    <message>
        <source>Glimmora beenden</source>
        <translation>Quit Glimmora</translation>
    </message>
</context>
<context>
    <name>glimmora::VideoCapturePanel</name>
    <message>
        <source>Glimmora – Videoaufnahme</source>
        <translation>Glimmora – Video recording</translation>
    </message>
    <message>
        <source>Aufnahme beenden</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>Aufnahme pausieren</source>
        <translation>Pause recording</translation>
    </message>
    <message>
        <source>Neu anfangen</source>
        <translation>Start over</translation>
    </message>
    <message>
        <source>Aufnahme verwerfen</source>
        <translation>Discard recording</translation>
    </message>
    <message>
        <source>Videoaufnahme abbrechen</source>
        <translation>Cancel video recording</translation>
    </message>
    <message>
        <source>Der Aufnahmebereich ist ungültig.</source>
        <translation>The capture area is invalid.</translation>
    </message>
    <message>
        <source>Der Aufnahmebildschirm ist nicht mehr verfügbar.</source>
        <translation>The recording screen is no longer available.</translation>
    </message>
    <message>
        <source>Bereit für die Videoaufnahme</source>
        <translation>Ready to record video</translation>
    </message>
    <message>
        <source>Abbrechen (Esc)</source>
        <translation>Cancel (Esc)</translation>
    </message>
    <message>
        <source>Die Videovorbereitung ohne Aufnahme verlassen (Esc).</source>
        <translation>Leave the video preparation without recording (Esc).</translation>
    </message>
    <message>
        <source>Beim Öffnen im Editor aktiv</source>
        <translation>Active when opening the editor</translation>
    </message>
    <message>
        <source> – Gerät</source>
        <translation> – device</translation>
    </message>
    <message>
        <source>Zeiger im Video anzeigen</source>
        <translation>Show pointer in video</translation>
    </message>
    <message>
        <source>Mauszeiger</source>
        <translation>Mouse pointer</translation>
    </message>
    <message>
        <source>Den Mauszeiger in der Videoaufnahme ein- oder ausblenden.</source>
        <translation>Show or hide the mouse pointer in the video recording.</translation>
    </message>
    <message>
        <source>Systemton</source>
        <translation>System audio</translation>
    </message>
    <message>
        <source>Systemton beim Öffnen im Editor abspielen.</source>
        <translation>Play system audio when opening the editor.</translation>
    </message>
    <message>
        <source>Webcam</source>
        <translation>Webcam</translation>
    </message>
    <message>
        <source>Die Webcam beim Öffnen im Editor anzeigen.</source>
        <translation>Show the webcam when opening the editor.</translation>
    </message>
    <message>
        <source>Mikrofon</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>Mikrofon beim Öffnen im Editor abspielen.</source>
        <translation>Play microphone audio when opening the editor.</translation>
    </message>
    <message>
        <source>Mausklicks hervorheben</source>
        <translation>Highlight mouse clicks</translation>
    </message>
    <message>
        <source>Ein Ring zeigt im Video, wo im Aufnahmebereich geklickt wurde.</source>
        <translation>A ring shows where you clicked in the recorded area.</translation>
    </message>
    <message>
        <source>Tastenkürzel anzeigen</source>
        <translation>Show keyboard shortcuts</translation>
    </message>
    <message>
        <source>Das Video zeigt Tastenkombinationen und Funktionstasten.</source>
        <translation>The video shows keyboard shortcuts and function keys.</translation>
    </message>
    <message>
        <source>Aufnahme vorbereiten · 3 Sekunden Countdown</source>
        <translation>Prepare recording · 3-second countdown</translation>
    </message>
    <message>
        <source>Der Aufnahmebildschirm wurde getrennt.</source>
        <translation>The recording screen was disconnected.</translation>
    </message>
    <message>
        <source>Die Bildschirmgeometrie hat sich geändert. Bitte erneut auswählen.</source>
        <translation>The screen geometry has changed. Please select again.</translation>
    </message>
    <message>
        <source>Der Mauszeiger kann in dieser Sitzung nicht aufgenommen werden.</source>
        <translation>The mouse pointer cannot be recorded in this session.</translation>
    </message>
    <message>
        <source>Das System kann den Mauszeiger nur direkt ins Videobild aufnehmen.</source>
        <translation>This system can only record the pointer directly in the video image.</translation>
    </message>
    <message>
        <source>Kein Gerät verfügbar</source>
        <translation>No device available</translation>
    </message>
    <message>
        <source> – nicht verfügbar</source>
        <translation> – not available</translation>
    </message>
    <message>
        <source>Nach der Systemfreigabe startet der Countdown in der Mitte des Aufnahmebereichs.</source>
        <translation>After system permission is granted, the countdown starts in the centre of the capture area.</translation>
    </message>
    <message>
        <source>%1 × %2 Pixel · 3 Sekunden Countdown
Beenden über Glimmora im Infobereich oder das Kürzel „Editor zeigen“.</source>
        <translation>%1 × %2 pixels · 3 second countdown
Stop with Glimmora in the system tray or the shortcut “Show editor”.</translation>
    </message>
    <message>
        <source>Bildschirm</source>
        <translation>Screen</translation>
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
        <source>Aufgenommen werden: %1. Die Auswahl oben bestimmt, welche Quellen und Effekte beim Öffnen im Editor aktiv sind.</source>
        <translation>Recording includes: %1. The settings above choose which sources and effects are active when the editor opens.</translation>
    </message>
    <message>
        <source>Glimmora – Aufnahme läuft</source>
        <translation>Glimmora – Recording in progress</translation>
    </message>
    <message>
        <source>Aufnahmedauer</source>
        <translation>Recording time</translation>
    </message>
    <message>
        <source>Für die Stoppsteuerung wird Platz außerhalb des Aufnahmebereichs oder ein Infobereich benötigt. Bitte einen kleineren Bereich wählen.</source>
        <translation>Recording controls need space outside the capture area or a system tray. Please select a smaller area.</translation>
    </message>
    <message>
        <source>Die Videoaufnahme kann auf diesem Bildschirm nicht angezeigt werden.</source>
        <translation>Video recording cannot be displayed on this screen.</translation>
    </message>
    <message>
        <source>Glimmora – Aufnahme %1 · Klick zum Beenden</source>
        <translation>Glimmora – Recording %1 · Click to stop</translation>
    </message>
    <message>
        <source>Aufnahme fortsetzen</source>
        <translation>Resume recording</translation>
    </message>
    <message>
        <source>Glimmora – Video wird gespeichert</source>
        <translation>Glimmora – Saving video</translation>
    </message>
</context>
<context>
    <name>glimmora::ManualScrollPanel</name>
    <message>
        <source>Der Aufnahmebereich ist ungültig.</source>
        <translation>The capture area is invalid.</translation>
    </message>
    <message>
        <source>Manuelle Scrollaufnahme</source>
        <translation>Manual scrolling capture</translation>
    </message>
    <message>
        <source>Fertig</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Mit Mausrad oder Scrollbar langsam nach unten scrollen …</source>
        <translation>Scroll down slowly using the mouse wheel or scrollbar …</translation>
    </message>
    <message>
        <source>Außerhalb des Aufnahmebereichs ist kein Platz für die Steuerung. Bitte den Bereich verkleinern.</source>
        <translation>There is no room for the controls outside the capture area. Please make the area smaller.</translation>
    </message>
    <message>
        <source>Die Steuerung für die manuelle Scrollaufnahme ist nicht verfügbar.</source>
        <translation>The controls for the manual scrolling capture are not available.</translation>
    </message>
    <message>
        <source>Aufgenommen: %1 × %2 Pixel</source>
        <translation>Captured: %1 × %2 pixels</translation>
    </message>
</context>
<context>
    <name>glimmora::ManualScrollController</name>
    <message>
        <source>Der Bereich für die manuelle Scrollaufnahme ist ungültig.</source>
        <translation>The area for the manual scrolling capture is invalid.</translation>
    </message>
    <message>
        <source>Mit Mausrad oder Scrollbar langsam nach unten scrollen. Danach Fertig wählen.</source>
        <translation>Scroll down slowly with the mouse wheel or the scroll bar. Then choose Done.</translation>
    </message>
    <message>
        <source>Das Aufnahmefenster oder die Bildschirmgeometrie wurde verändert.</source>
        <translation>The capture window or the screen geometry was changed.</translation>
    </message>
    <message>
        <source>Das Fensterbild konnte nicht stabil aufgenommen werden.</source>
        <translation>The window image could not be captured steadily.</translation>
    </message>
    <message>
        <source>Aufnahmebereich und Fensterbild stimmen nicht überein.</source>
        <translation>The capture area and the window image do not match.</translation>
    </message>
    <message>
        <source>Unvollständige Scrollaufnahme: Nur der sicher verbundene Teil wurde gespeichert. %1</source>
        <translation>Incomplete scrolling capture: only the safely joined part was saved. %1</translation>
    </message>
    <message>
        <source>Manuelle Scrollaufnahme abgeschlossen.</source>
        <translation>Manual scrolling capture finished.</translation>
    </message>
    <message>
        <source>Ein weiterer kleiner Scrollschritt ist nötig, um den Bildrand zu bestätigen.</source>
        <translation>One more small scroll step is needed to confirm the image edge.</translation>
    </message>
    <message>
        <source>Keine sichere Überlappung. Ein Stück zurückscrollen und erneut langsam nach unten scrollen.</source>
        <translation>No safe overlap. Scroll back a little and scroll down slowly again.</translation>
    </message>
    <message>
        <source>%1 Teilbilder verbunden. Langsam weiterscrollen oder Fertig wählen.</source>
        <translation>%1 sections joined. Keep scrolling slowly or choose Done.</translation>
    </message>
    <message>
        <source>Letztes Teilbild wird aufgenommen …</source>
        <translation>Capturing the last section …</translation>
    </message>
    <message>
        <source>Manuelle Scrollaufnahme abgebrochen.</source>
        <translation>Manual scrolling capture cancelled.</translation>
    </message>
</context>
<context>
    <name>glimmora::ScrollCaptureController</name>
    <message>
        <source>Scrollbereich wird geprüft …</source>
        <translation>Checking scroll area …</translation>
    </message>
    <message>
        <source>Scrollaufnahme hier nicht verfügbar</source>
        <translation>Scrolling capture not available here</translation>
    </message>
    <message>
        <source>Der Scrollbereich ist nicht mehr verfügbar. Bitte die Aufnahme erneut starten.</source>
        <translation>The scroll area is no longer available. Please start the capture again.</translation>
    </message>
    <message>
        <source>Bitte einen mindestens 128 Pixel breiten Bereich innerhalb der Webseite wählen. Die vollständige scrollbare Höhe bleibt erhalten.</source>
        <translation>Please select an area at least 128 pixels wide inside the web page. The full scrollable height is kept.</translation>
    </message>
    <message>
        <source>Scrollaufnahme wird vorbereitet</source>
        <translation>Preparing scrolling capture</translation>
    </message>
    <message>
        <source>Die ursprüngliche Scrollposition konnte nicht wiederhergestellt werden.</source>
        <translation>The original scroll position could not be restored.</translation>
    </message>
    <message>
        <source>Der Scrollbereich hat sich verändert oder reagiert nicht zuverlässig.</source>
        <translation>The scroll area has changed or does not respond reliably.</translation>
    </message>
    <message>
        <source>Die ursprüngliche Browserposition konnte nicht wiederhergestellt werden.</source>
        <translation>The original browser position could not be restored.</translation>
    </message>
    <message>
        <source>Der Webseiteninhalt reagiert nicht zuverlässig auf das Scrollen.</source>
        <translation>The web page content does not respond reliably to scrolling.</translation>
    </message>
    <message>
        <source>Webseite wird vorgeladen …</source>
        <translation>Preloading web page …</translation>
    </message>
    <message>
        <source>Webseite ist vorbereitet. Aufnahme wird erstellt …</source>
        <translation>Web page is prepared. Creating the capture …</translation>
    </message>
    <message>
        <source>Die Webseite lädt weiter nach und erreicht kein stabiles Ende.</source>
        <translation>The web page keeps loading more and reaches no stable end.</translation>
    </message>
    <message>
        <source>Webseite wird erneut vorbereitet. Die Aufnahme beginnt noch einmal …</source>
        <translation>Preparing the web page again. The capture starts once more …</translation>
    </message>
    <message>
        <source>Das Fenster wurde verschoben, verändert oder geschlossen.</source>
        <translation>The window was moved, changed or closed.</translation>
    </message>
    <message>
        <source>Scrollaufnahme abgebrochen.</source>
        <translation>Scrolling capture cancelled.</translation>
    </message>
    <message>
        <source>Unvollständige Scrollaufnahme: Der bereits aufgenommene Bereich wurde übernommen. %1</source>
        <translation>Incomplete scrolling capture: the area captured so far was kept. %1</translation>
    </message>
    <message>
        <source>Die Scrollaufnahme hat das Zeitlimit erreicht.</source>
        <translation>The scrolling capture reached its time limit.</translation>
    </message>
    <message>
        <source>
Zusätzlich: %1</source>
        <translation>
Also: %1</translation>
    </message>
    <message>
        <source>Firefox stellt die vorherige Scrollposition gerundet wieder her; eine Abweichung von bis zu %1 Bildpunkten ist möglich.</source>
        <translation>Firefox restores the previous scroll position rounded; a difference of up to %1 pixels is possible.</translation>
    </message>
    <message>
        <source>Das Scrollfenster konnte nicht stabil aufgenommen werden.</source>
        <translation>The scrolling window could not be captured steadily.</translation>
    </message>
    <message>
        <source>Scrollbereich und Fensterbild stimmen nicht überein.</source>
        <translation>The scroll area and the window image do not match.</translation>
    </message>
    <message>
        <source>Der sichtbare Webseitenbereich ist leer.</source>
        <translation>The visible web page area is empty.</translation>
    </message>
    <message>
        <source>Der sichtbare Webseitenrand hat sich während der Aufnahme verändert.</source>
        <translation>The visible edge of the web page changed during the capture.</translation>
    </message>
    <message>
        <source>Der Fensterinhalt bewegt sich weiter; keine stabile Scrollaufnahme möglich.</source>
        <translation>The window content keeps moving; no stable scrolling capture is possible.</translation>
    </message>
    <message>
        <source>Oberer Bildanker aufgenommen. Unterer Bildanker wird vorbereitet …</source>
        <translation>Top image anchor captured. Preparing the bottom image anchor …</translation>
    </message>
    <message>
        <source>Die Scrollbilder konnten nicht vorbereitet werden.</source>
        <translation>The scroll images could not be prepared.</translation>
    </message>
    <message>
        <source>Der gemessene Scrollschritt passt nicht zum Fensterbild.</source>
        <translation>The measured scroll step does not match the window image.</translation>
    </message>
    <message>
        <source>Der Seiteninhalt hat sich während der Scrollaufnahme verändert.</source>
        <translation>The page content changed during the scrolling capture.</translation>
    </message>
    <message>
        <source>Scrollaufnahme: %1 Teilbilder · %2 Pixel hoch</source>
        <translation>Scrolling capture: %1 sections · %2 pixels high</translation>
    </message>
    <message>
        <source>Die Teilbilder lassen sich nicht eindeutig zusammensetzen: %1</source>
        <translation>The sections cannot be joined unambiguously: %1</translation>
    </message>
    <message>
        <source>Die Scrollposition konnte nicht gesetzt werden.</source>
        <translation>The scroll position could not be set.</translation>
    </message>
</context>
<context>
    <name>glimmora::LinuxCaptureService</name>
    <message>
        <source>Bitte für die manuelle Scrollaufnahme einen Bereich innerhalb eines Fensters wählen.</source>
        <translation>For a manual scrolling capture, please select an area inside a window.</translation>
    </message>
    <message>
        <source>Das erste Teilbild wird aufgenommen …</source>
        <translation>Capturing the first section …</translation>
    </message>
    <message>
        <source>Die manuelle Scrollaufnahme ist nicht verfügbar.</source>
        <translation>Manual scrolling capture is not available.</translation>
    </message>
    <message>
        <source>Letztes Teilbild wird geprüft …</source>
        <translation>Checking the last section …</translation>
    </message>
    <message>
        <source>Scrollaufnahme wird vorbereitet</source>
        <translation>Preparing scrolling capture</translation>
    </message>
    <message>
        <source>KDE hat keine gültige Desktopgeometrie geliefert.</source>
        <translation>KDE did not provide a valid desktop geometry.</translation>
    </message>
    <message>
        <source>Desktopbild und Bildschirmgeometrie passen nicht zusammen. Aufnahme abgebrochen.</source>
        <translation>The desktop image and the screen geometry do not match. Capture cancelled.</translation>
    </message>
    <message>
        <source>Der ausgewählte Bereich ist ungültig.</source>
        <translation>The selected area is invalid.</translation>
    </message>
    <message>
        <source>Das gewählte Fenster ist nicht mehr gültig.</source>
        <translation>The selected window is no longer valid.</translation>
    </message>
    <message>
        <source>Für das gewählte Fenster liegt keine gültige Vorschau vor. Bitte erneut wählen.</source>
        <translation>There is no valid preview for the selected window. Please select again.</translation>
    </message>
    <message>
        <source>Der erkannte Teilbereich ist nicht mehr gültig.</source>
        <translation>The detected part is no longer valid.</translation>
    </message>
    <message>
        <source>Der erkannte Teilbereich liegt außerhalb der Aufnahme.</source>
        <translation>The detected part lies outside the capture.</translation>
    </message>
    <message>
        <source>Der Farbwert konnte nicht bestimmt werden.</source>
        <translation>The colour value could not be determined.</translation>
    </message>
    <message>
        <source>Der Videobereich ist ungültig.</source>
        <translation>The video area is invalid.</translation>
    </message>
    <message>
        <source>Die Videoaufnahme ist in dieser Sitzung nicht verfügbar.</source>
        <translation>Video recording is not available in this session.</translation>
    </message>
    <message>
        <source>Der Videoordner konnte nicht angelegt werden.</source>
        <translation>The video folder could not be created.</translation>
    </message>
</context>
</TS>
