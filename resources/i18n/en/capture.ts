<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::LinuxCaptureService</name>
    <message>
        <source> Layer-Shell-Aufnahmeauswahl ist nicht verfügbar.</source>
        <translation> Layer-shell capture selection is not available.</translation>
    </message>
    <message>
        <source>Eine Aufnahme läuft bereits.</source>
        <translation>A capture is already running.</translation>
    </message>
    <message>
        <source>Dieser Aufnahmemodus benötigt KDE-Wayland und die installierte Glimmora-Anwendung. Alternativ die Systemauswahl wählen.</source>
        <translation>This capture mode needs KDE on Wayland and the installed Glimmora application. Alternatively, choose the system selection.</translation>
    </message>
    <message>
        <source>Aufnahme abgebrochen.</source>
        <translation>Capture cancelled.</translation>
    </message>
    <message>
        <source>Layer-Shell ist nicht mehr verfügbar.</source>
        <translation>Layer shell is no longer available.</translation>
    </message>
    <message>
        <source>
Aufnahme bis zum Fehler gespeichert: %1</source>
        <translation>
Recording saved up to the error: %1</translation>
    </message>
    <message>
        <source>
Erhaltene Aufnahmedatei: %1</source>
        <translation>
Recording file kept: %1</translation>
    </message>
    <message>
        <source>Die Bildschirmkonfiguration konnte nicht geprüft werden: %1</source>
        <translation>The screen configuration could not be checked: %1</translation>
    </message>
    <message>
        <source>Die Bildschirm-Anordnung oder Skalierung wurde geändert. Bitte die Aufnahme erneut starten.</source>
        <translation>The screen arrangement or scaling has changed. Please start the capture again.</translation>
    </message>
    <message>
        <source>Qt meldet andere Bildschirmkoordinaten als zu Beginn der Aufnahme. Bitte die Aufnahme erneut starten.</source>
        <translation>Qt reports different screen coordinates than at the start of the capture. Please start the capture again.</translation>
    </message>
    <message>
        <source>Qt und KDE melden unterschiedliche Bildschirmkoordinaten (Qt: %1; KDE: %2). Die Aufnahme wurde abgebrochen. Bitte die Bildschirm-Skalierung prüfen oder die Systemauswahl verwenden.</source>
        <translation>Qt and KDE report different screen coordinates (Qt: %1; KDE: %2). The capture was cancelled. Please check the display scaling or use the system selection.</translation>
    </message>
    <message>
        <source>Bildschirmänderung während der Videoaufnahme.</source>
        <translation>The screens changed during the video recording.</translation>
    </message>
    <message>
        <source>Bildschirmänderung während der Scrollaufnahme. Bitte erneut starten.</source>
        <translation>The screens changed during the scrolling capture. Please start again.</translation>
    </message>
    <message>
        <source>Der Bildschirm wurde nicht innerhalb von drei Sekunden wieder verbunden. Bitte die Aufnahme erneut starten.</source>
        <translation>The screen was not reconnected within three seconds. Please start the capture again.</translation>
    </message>
</context>
</TS>
