<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>KDE-Fensterdarstellung ist ausgeschaltet.</source>
        <translation>KDE window appearance is disabled.</translation>
    </message>
    <message>
        <source>Öffnen mit</source>
        <translation>Open With</translation>
    </message>
    <message>
        <source>Anwendung für %1 Arbeitskopie(n) wählen. Diese Kopien bestehen bis zum Beenden von Glimmora. Änderungen in der anderen Anwendung unter einem eigenen Namen speichern.</source>
        <translation>Choose an application for %1 working cop(ies). These copies remain until Glimmora quits. Save changes in the other application under a name of their own.</translation>
    </message>
    <message>
        <source>Keine installierte Anwendung unterstützt alle ausgewählten Dateitypen. Bitte Bilder und Videos getrennt auswählen.</source>
        <translation>No installed application supports all of the selected file types. Please select images and videos separately.</translation>
    </message>
</context>
<context>
    <name>glimmora::SettingsDialog</name>
    <message>
        <source>KDE-Fensterdarstellung verwenden</source>
        <translation>Use KDE window appearance</translation>
    </message>
    <message>
        <source>Verwendet KDE-Schatten und abgerundete Ränder mit der integrierten Titelleiste. Benötigt das Fensterdesign Breeze. Änderungen gelten ab dem nächsten Start.</source>
        <translation>Uses KDE shadows and rounded borders with the integrated title bar. Requires the Breeze window decoration. Changes take effect at the next start.</translation>
    </message>
</context>
<context>
    <name>glimmora::MainWindow</name>
    <message>
        <source>Die Linux-Barrierefreiheitsschnittstelle ist ausgeschaltet. Anwendungen können weiterhin erkannt werden.</source>
        <translation>The Linux accessibility interface is switched off. Applications can still be detected.</translation>
    </message>
    <message>
        <source>Die Linux-Barrierefreiheitsschnittstelle ist nicht erreichbar. Website-Angaben bleiben leer.</source>
        <translation>The Linux accessibility interface cannot be reached. Website details stay empty.</translation>
    </message>
    <message>
        <source>Schnittstelle erreichbar. Die Website-Erkennung hängt zusätzlich vom jeweiligen Browser ab.</source>
        <translation>Interface reachable. Website detection also depends on the browser in use.</translation>
    </message>
    <message>
        <source>Die Linux-Barrierefreiheitsschnittstelle ist nicht verfügbar.</source>
        <translation>The Linux accessibility interface is not available.</translation>
    </message>
</context>
<context>
    <name>glimmora::KdeWindowDecoration</name>
    <message>
        <source>Native Fensterkonturen sind nur in einer KDE-Desktopsitzung verfügbar.</source>
        <translation>Native window outlines are only available in a KDE desktop session.</translation>
    </message>
    <message>
        <source>Der KDE-Fenstermanager ist nicht erreichbar. Glimmora verwendet seine eigene Fensterkontur.</source>
        <translation>The KDE window manager cannot be reached. Glimmora uses its own window outline.</translation>
    </message>
    <message>
        <source>Native Fensterkonturen benötigen derzeit die aktive KDE-Fensterdekoration Breeze.</source>
        <translation>Native window outlines currently require Breeze as the active KDE window decoration.</translation>
    </message>
    <message>
        <source>Native Fensterkonturen benötigen derzeit die KDE-Fensterdekoration Breeze.</source>
        <translation>Native window outlines currently require the KDE window decoration Breeze.</translation>
    </message>
    <message>
        <source>Die KDE-Fensterkonfiguration konnte nicht gespeichert werden.</source>
        <translation>The KDE window configuration could not be saved.</translation>
    </message>
    <message>
        <source>Die KDE-Fensterkonfiguration wird gerade bearbeitet. Bitte Glimmora später neu starten.</source>
        <translation>The KDE window configuration is being edited right now. Please restart Glimmora later.</translation>
    </message>
    <message>
        <source>Die Glimmora-Fensterregel wurde verändert. Die vorhandene KDE-Konfiguration bleibt erhalten.</source>
        <translation>The Glimmora window rule was changed. The existing KDE configuration is kept.</translation>
    </message>
    <message>
        <source>Eine vorrangige KDE-Fensterregel verhindert die sichere Glimmora-Fensterdekoration.</source>
        <translation>A KDE window rule that takes precedence prevents the safe Glimmora window decoration.</translation>
    </message>
    <message>
        <source>Die KDE-Fensterregeln enthalten eine Nummerierungslücke. Die Konfiguration bleibt unverändert.</source>
        <translation>The KDE window rules have a gap in their numbering. The configuration stays unchanged.</translation>
    </message>
    <message>
        <source>Die KDE-Fensterkonfiguration ist schreibgeschützt.</source>
        <translation>The KDE window configuration is read-only.</translation>
    </message>
    <message>
        <source>Die gespeicherte Glimmora-Fensterregel konnte nicht bestätigt werden.</source>
        <translation>The saved Glimmora window rule could not be confirmed.</translation>
    </message>
    <message>
        <source>KDE konnte die Glimmora-Fensterregel nicht laden. Glimmora verwendet seine eigene Fensterkontur.</source>
        <translation>KDE could not load the Glimmora window rule. Glimmora uses its own window outline.</translation>
    </message>
    <message>
        <source>KDE-Fensterschatten und runde Ecken mit schmalem Breeze-Rahmen aktiviert.</source>
        <translation>KDE window shadows and rounded corners with a thin Breeze border enabled.</translation>
    </message>
</context>
<context>
    <name>glimmora::LayerShellPresenter</name>
    <message>
        <source>Der Wayland-Compositor unterstützt keine Layer-Shell-Videoanzeige.</source>
        <translation>The Wayland compositor does not support a layer-shell video display.</translation>
    </message>
    <message>
        <source>Die Videoanzeige passt nicht auf den gewählten Bildschirm.</source>
        <translation>The video display does not fit on the chosen screen.</translation>
    </message>
    <message>
        <source>Der Wayland-Compositor unterstützt keine Layer-Shell-Aufnahmeauswahl.</source>
        <translation>The Wayland compositor does not support a layer-shell capture selection.</translation>
    </message>
    <message>
        <source>Der Bildschirm für die Aufnahmeauswahl ist nicht mehr verfügbar.</source>
        <translation>The screen for the capture selection is no longer available.</translation>
    </message>
</context>
<context>
    <name>glimmora::CapturePanelPresenter</name>
    <message>
        <source>Der Wayland-Compositor unterstützt kein Layer-Shell-Aufnahmepanel.</source>
        <translation>The Wayland compositor does not support a layer-shell capture panel.</translation>
    </message>
    <message>
        <source>Der Bildschirm für das Aufnahmepanel ist nicht verfügbar.</source>
        <translation>The screen for the capture panel is not available.</translation>
    </message>
    <message>
        <source>Die Randposition des Aufnahmepanels ist ungültig.</source>
        <translation>The edge position of the capture panel is invalid.</translation>
    </message>
    <message>
        <source>Das Aufnahmepanel passt nicht auf den gewählten Bildschirm.</source>
        <translation>The capture panel does not fit on the chosen screen.</translation>
    </message>
    <message>
        <source>Das Aufnahmepanel darf kein Vollbildfenster sein.</source>
        <translation>The capture panel must not be a full-screen window.</translation>
    </message>
    <message>
        <source>Dieser Presenter verwaltet bereits ein anderes Aufnahmepanel.</source>
        <translation>This presenter already manages another capture panel.</translation>
    </message>
    <message>
        <source>Das Aufnahmepanel muss vor seiner ersten Layer-Shell-Präsentation verborgen sein.</source>
        <translation>The capture panel must be hidden before its first layer-shell presentation.</translation>
    </message>
</context>
</TS>
