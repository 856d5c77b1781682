<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>ProductInfo</name>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
</context>
<context>
    <name>glimmora::UpdateDialog</name>
    <message>
        <source>Auf Updates prüfen</source>
        <translation>Check for Updates</translation>
    </message>
    <message>
        <source>Installierte Version %1</source>
        <translation>Installed version %1</translation>
    </message>
    <message>
        <source>Schließen</source>
        <translation>Close</translation>
    </message>
</context>
</TS>
