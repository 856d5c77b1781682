<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::KWinIntegration</name>
    <message>
        <source>KDE-Abfrage läuft bereits.</source>
        <translation>A KDE query is already running.</translation>
    </message>
    <message>
        <source>KDE-Abfrage konnte nicht vorbereitet werden.</source>
        <translation>The KDE query could not be prepared.</translation>
    </message>
    <message>
        <source>KDE-Abfrage konnte nicht geschrieben werden.</source>
        <translation>The KDE query could not be written.</translation>
    </message>
    <message>
        <source>KWin ist nicht verfügbar.</source>
        <translation>KWin is not available.</translation>
    </message>
    <message>
        <source>KDE-Fensterabfrage konnte nicht geladen werden.</source>
        <translation>The KDE window query could not be loaded.</translation>
    </message>
    <message>
        <source>KDE-Fensterabfrage konnte nicht gestartet werden.</source>
        <translation>The KDE window query could not be started.</translation>
    </message>
    <message>
        <source>KDE-Abfrage hat zu lange gedauert.</source>
        <translation>The KDE query took too long.</translation>
    </message>
    <message>
        <source>KWin-Verbindung verloren.</source>
        <translation>Connection to KWin lost.</translation>
    </message>
    <message>
        <source>Abgebrochen.</source>
        <translation>Cancelled.</translation>
    </message>
    <message>
        <source>Ungültiges Zielfenster.</source>
        <translation>Invalid target window.</translation>
    </message>
    <message>
        <source>KDE lieferte keine gültigen Fensterdaten.</source>
        <translation>KDE returned no valid window data.</translation>
    </message>
    <message>
        <source>KDE lieferte keine gültige Arbeitsfläche.</source>
        <translation>KDE returned no valid workspace.</translation>
    </message>
    <message>
        <source>KDE lieferte keine gültige Mausposition.</source>
        <translation>KDE returned no valid mouse position.</translation>
    </message>
    <message>
        <source>Die Mausposition liegt außerhalb der KDE-Arbeitsfläche.</source>
        <translation>The mouse position lies outside the KDE workspace.</translation>
    </message>
    <message>
        <source>KDE lieferte zu viele Fenster.</source>
        <translation>KDE returned too many windows.</translation>
    </message>
    <message>
        <source>KDE lieferte ungültige Fenstergeometrien.</source>
        <translation>KDE returned invalid window geometries.</translation>
    </message>
    <message>
        <source>Kein sichtbares Glimmora-Fenster konnte aktiviert werden.</source>
        <translation>No visible Glimmora window could be activated.</translation>
    </message>
    <message>
        <source>Das Zielfenster konnte nicht sicher angehoben werden.</source>
        <translation>The target window could not be raised reliably.</translation>
    </message>
    <message>
        <source>KDE lieferte keine gültige Monitoranordnung.</source>
        <translation>KDE returned no valid monitor arrangement.</translation>
    </message>
    <message>
        <source>KDE lieferte ungültige Monitorgeometrien oder Skalierungen.</source>
        <translation>KDE returned invalid monitor geometries or scales.</translation>
    </message>
    <message>
        <source>Das Vergleichsfenster konnte nicht sicher angeheftet werden.</source>
        <translation>The comparison window could not be pinned reliably.</translation>
    </message>
</context>
</TS>
