<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::MainWindow</name>
    <message>
        <source>Video gespeichert: %1 · Die Bearbeitungen sind im Archiv gespeichert.</source>
        <translation>Video saved: %1 · The edits are saved in the archive.</translation>
    </message>
    <message>
        <source>Video öffnen</source>
        <translation>Open video</translation>
    </message>
    <message>
        <source>Videos (*.mp4 *.mkv *.webm *.mov *.avi *.m4v);;Alle Dateien (*)</source>
        <translation>Videos (*.mp4 *.mkv *.webm *.mov *.avi *.m4v);;All files (*)</translation>
    </message>
    <message>
        <source>Eine Aufnahme wurde beim letzten Beenden unterbrochen. Unvollständige Aufnahme erhalten: %1</source>
        <translation>A recording was interrupted when the program last ended. The incomplete recording was kept: %1</translation>
    </message>
    <message>
        <source>Eine beim letzten Beenden laufende Aufnahme wurde gesichert: %1</source>
        <translation>A recording that was running when the program last ended was saved: %1</translation>
    </message>
    <message>
        <source>Video gespeichert: %1</source>
        <translation>Video saved: %1</translation>
    </message>
</context>
<context>
    <name>glimmora::TagDialog</name>
    <message>
        <source>Es wurden keine Tags geändert. %1</source>
        <translation>No tags were changed. %1</translation>
    </message>
    <message>
        <source>Es wurden keine Tags geändert. %1 wurde abgelehnt: %2</source>
        <translation>No tags were changed. %1 was refused: %2</translation>
    </message>
    <message>
        <source>Die Tags konnten nicht vollständig gespeichert werden. Geändert: %1. Nicht geändert: %2. %3</source>
        <translation>The tags could not all be saved. Changed: %1. Not changed: %2. %3</translation>
    </message>
</context>
</TS>
