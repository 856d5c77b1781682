<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>Eigenes neutrales Testbild zeigen.</source>
        <translation>Show the built-in neutral test card.</translation>
    </message>
    <message>
        <source>Glimmora – Bildschirmaufnahmen, Bildbearbeitung und Videoschnitt</source>
        <translation>Glimmora – Screen capture, image editing and video editing</translation>
    </message>
    <message>
        <source>Nach Start den gewählten Aufnahmemodus öffnen.</source>
        <translation>Open the selected capture mode after startup.</translation>
    </message>
    <message>
        <source>Nur das Aufnahmepanel starten.</source>
        <translation>Start only the capture panel.</translation>
    </message>
    <message>
        <source>Fenster und Bildanzeige prüfen und beenden (keine Aufnahme).</source>
        <translation>Check the window and image display, then exit (no capture).</translation>
    </message>
    <message>
        <source>Bild, Glimmora-Projekt oder Video öffnen.</source>
        <translation>Open an image, Glimmora project or video.</translation>
    </message>
    <message>
        <source>Glimmora ist bereits geöffnet. Bitte das vorhandene Fenster verwenden.</source>
        <translation>Glimmora is already open. Please use the existing window.</translation>
    </message>
    <message>
        <source>Das Aufnahmepanel ist auf dieser Plattform noch nicht verfügbar. Der Editor bleibt geöffnet.</source>
        <translation>The capture panel is not available on this platform yet. The editor remains open.</translation>
    </message>
    <message>
        <source>Keine Schreibrechte im Datenordner %1.</source>
        <translation>No write permission in the data folder %1.</translation>
    </message>
    <message>
        <source>Die Sperrdatei im Datenordner %1 kann nicht angelegt werden.</source>
        <translation>The lock file in the data folder %1 cannot be created.</translation>
    </message>
</context>
</TS>
