<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::KWinCaptureBackend</name>
    <message>
        <source>Aufnahme abgebrochen.</source>
        <translation>Capture cancelled.</translation>
    </message>
    <message>
        <source>Bildübertragung konnte nicht geöffnet werden.</source>
        <translation>The image transfer could not be opened.</translation>
    </message>
    <message>
        <source>Bildübertragung konnte nicht vorbereitet werden.</source>
        <translation>The image transfer could not be prepared.</translation>
    </message>
    <message>
        <source>Der KDE-Aufnahmehelfer konnte nicht gestartet werden. Bitte Glimmora erneut installieren.</source>
        <translation>The KDE capture helper could not be started. Please reinstall Glimmora.</translation>
    </message>
    <message>
        <source>Eine Aufnahme läuft bereits.</source>
        <translation>A capture is already running.</translation>
    </message>
    <message>
        <source>KDE hat die Aufnahme nicht erlaubt. Die installierte Glimmora-Desktopdatei muss zur Anwendung passen.</source>
        <translation>KDE did not allow the capture. The installed Glimmora desktop file must match the application.</translation>
    </message>
    <message>
        <source>KDE konnte das Bild nicht aufnehmen.</source>
        <translation>KDE could not capture the image.</translation>
    </message>
    <message>
        <source>KDE lieferte ungültige oder zu große Bilddaten.</source>
        <translation>KDE delivered invalid or oversized image data.</translation>
    </message>
    <message>
        <source>KDE lieferte überzählige Bilddaten.</source>
        <translation>KDE delivered more image data than announced.</translation>
    </message>
    <message>
        <source>KDE-Aufnahme hat zu lange gedauert.</source>
        <translation>The KDE capture took too long.</translation>
    </message>
    <message>
        <source>KWin bietet hier keine Bildschirmfotos an: Es zeichnet ohne Grafikbeschleunigung.</source>
        <translation>KWin offers no screenshots here: it draws without graphics acceleration.</translation>
    </message>
    <message>
        <source>KDE-Aufnahmeschnittstelle ist nicht verfügbar.</source>
        <translation>The KDE capture interface is not available.</translation>
    </message>
    <message>
        <source>KDE-Aufnahmeschnittstelle wird geprüft.</source>
        <translation>Checking the KDE capture interface.</translation>
    </message>
    <message>
        <source>KDE-Aufnahmeschnittstelle zu alt oder nicht verfügbar.</source>
        <translation>The KDE capture interface is too old or not available.</translation>
    </message>
    <message>
        <source>KDE-Bilddaten konnten nicht gesichert werden.</source>
        <translation>The KDE image data could not be secured.</translation>
    </message>
    <message>
        <source>KDE-Bildübertragung blieb unvollständig (%1 von %2 Byte).</source>
        <translation>The KDE image transfer remained incomplete (%1 of %2 bytes).</translation>
    </message>
    <message>
        <source>KDE-Bildübertragung fehlgeschlagen.</source>
        <translation>The KDE image transfer failed.</translation>
    </message>
    <message>
        <source>KDE-Bildübertragung konnte nicht geprüft werden.</source>
        <translation>The KDE image transfer could not be checked.</translation>
    </message>
    <message>
        <source>KDE-Fenster- und Bereichsaufnahme verfügbar.</source>
        <translation>KDE window and region capture available.</translation>
    </message>
    <message>
        <source>KWin-Verbindung verloren.</source>
        <translation>Connection to KWin lost.</translation>
    </message>
    <message>
        <source>Nicht genügend Speicher für die Aufnahme.</source>
        <translation>Not enough memory for the capture.</translation>
    </message>
    <message>
        <source>Ungültiges Fenster.</source>
        <translation>Invalid window.</translation>
    </message>
</context>
</TS>
