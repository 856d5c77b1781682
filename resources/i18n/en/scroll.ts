<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::ScrollAccessibilityService</name>
    <message>
        <source>Eine Scrollabfrage läuft bereits.</source>
        <translation>A scroll request is already running.</translation>
    </message>
    <message>
        <source>Das Fenster besitzt keine eindeutige Prozess- und Clientgeometrie.</source>
        <translation>The window has no unique process and client geometry.</translation>
    </message>
    <message>
        <source>Ungültiger Scrollauftrag.</source>
        <translation>Invalid scroll request.</translation>
    </message>
    <message>
        <source>Ungültiges Scrollfenster.</source>
        <translation>Invalid scroll window.</translation>
    </message>
    <message>
        <source>Ungültiger Browser-Scrollauftrag.</source>
        <translation>Invalid browser scroll request.</translation>
    </message>
    <message>
        <source>Scrollabfrage abgebrochen.</source>
        <translation>Scroll request cancelled.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Der Webseiteninhalt hat sich während der Aufnahme verändert.</source>
        <translation>The web page content changed during the capture.</translation>
    </message>
    <message>
        <source>Scrollaufnahme abgebrochen.</source>
        <translation>Scrolling capture cancelled.</translation>
    </message>
    <message>
        <source>Der scrollbare Bereich hat sich geändert.</source>
        <translation>The scrollable area has changed.</translation>
    </message>
    <message>
        <source>Die ursprüngliche Browserposition konnte nicht wiederhergestellt werden.</source>
        <translation>The original browser position could not be restored.</translation>
    </message>
    <message>
        <source>Die Anwendung hat die Scrollposition nicht übernommen.</source>
        <translation>The application did not take the scroll position.</translation>
    </message>
    <message>
        <source>Die Bewegung des Webseiteninhalts konnte nicht sicher gemessen werden.</source>
        <translation>The movement of the web page content could not be measured reliably.</translation>
    </message>
    <message>
        <source>Die Bedienungshilfe-Abfrage hat zu lange gedauert.</source>
        <translation>The accessibility query took too long.</translation>
    </message>
    <message>
        <source>Die Anwendung stellt keinen eindeutig steuerbaren Scrollbereich bereit.</source>
        <translation>The application offers no scrollable area that can be controlled unambiguously.</translation>
    </message>
</context>
</TS>
