<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>Das private Aufnahmearchiv kann nicht sicher geöffnet werden: %1</source>
        <translation>The private capture archive cannot be opened safely: %1</translation>
    </message>
    <message>
        <source>Verknüpfte oder ungültige Archivziele werden nicht überschrieben.</source>
        <translation>Linked or invalid archive targets are not overwritten.</translation>
    </message>
    <message>
        <source>Der Archivspeicher ist nicht beschreibbar.</source>
        <translation>The archive storage is not writable.</translation>
    </message>
    <message>
        <source>Die privaten Dateirechte konnten nicht gesetzt werden.</source>
        <translation>The private file permissions could not be set.</translation>
    </message>
    <message>
        <source>Die Aufnahme konnte nicht im privaten Archiv abgelegt werden.</source>
        <translation>The capture could not be stored in the private archive.</translation>
    </message>
    <message>
        <source>Das Schreiben der Archivdatei ist fehlgeschlagen: %1</source>
        <translation>Writing the archive file failed: %1</translation>
    </message>
    <message>
        <source>Die Archivdatei konnte nicht atomisch gespeichert werden: %1</source>
        <translation>The archive file could not be saved atomically: %1</translation>
    </message>
    <message>
        <source>Die Videometadaten sind ungültig oder zu groß.</source>
        <translation>The video metadata is invalid or too large.</translation>
    </message>
    <message>
        <source>Die Videobearbeitung konnte nicht sicher gespeichert werden.</source>
        <translation>The video edit could not be saved safely.</translation>
    </message>
    <message>
        <source>Die Videodatei ist nicht lesbar oder das Archivziel ist bereits vorhanden.</source>
        <translation>The video file is not readable or the archive target already exists.</translation>
    </message>
    <message>
        <source>Der private Videospeicher ist nicht beschreibbar.</source>
        <translation>The private video storage is not writable.</translation>
    </message>
    <message>
        <source>Das Video konnte nicht in das Archiv kopiert werden.</source>
        <translation>The video could not be copied into the archive.</translation>
    </message>
    <message>
        <source>Das Kopieren der Videodatei ist fehlgeschlagen.</source>
        <translation>Copying the video file failed.</translation>
    </message>
    <message>
        <source>Die Videodatei wurde während des Kopierens verändert oder konnte nicht vollständig geschrieben werden.</source>
        <translation>The video file changed while it was being copied or could not be written completely.</translation>
    </message>
    <message>
        <source>Die Videobearbeitung konnte nicht gespeichert werden.</source>
        <translation>The video edit could not be saved.</translation>
    </message>
    <message>
        <source>Das Video konnte nicht vollständig im Archiv veröffentlicht werden.</source>
        <translation>The video could not be published completely in the archive.</translation>
    </message>
</context>
<context>
    <name>glimmora::CaptureArchive</name>
    <message>
        <source>Das Aufnahmearchiv wird bereits von einem anderen Glimmora-Prozess verwendet.</source>
        <translation>The capture archive is already in use by another Glimmora process.</translation>
    </message>
    <message>
        <source>Die Sperrdatei des Aufnahmearchivs kann nicht angelegt werden.</source>
        <translation>The lock file of the capture archive cannot be created.</translation>
    </message>
    <message>
        <source>Der Eintrag gehört nicht zu diesem Aufnahmearchiv.</source>
        <translation>The entry does not belong to this capture archive.</translation>
    </message>
    <message>
        <source>Der Videoeintrag kann gerade nicht im Archiv gespeichert werden.</source>
        <translation>The video entry cannot be saved in the archive right now.</translation>
    </message>
    <message>
        <source>Kein gespeicherter oder gerade importierter Videoeintrag im Archiv.</source>
        <translation>No saved or currently imported video entry in the archive.</translation>
    </message>
    <message>
        <source>Eine veraltete Bearbeitung wurde nicht über die neuere Archivfassung geschrieben.</source>
        <translation>An outdated edit was not written over the newer archive version.</translation>
    </message>
    <message>
        <source>Die Aufnahme wurde gespeichert, ihre Herkunft konnte nicht gespeichert werden.</source>
        <translation>The capture was saved, but its origin could not be saved.</translation>
    </message>
    <message>
        <source>Die Videobearbeitung konnte nicht sicher gelesen werden.</source>
        <translation>The video edit could not be read safely.</translation>
    </message>
    <message>
        <source>Kein verwalteter Archiveintrag.</source>
        <translation>Not a managed archive entry.</translation>
    </message>
    <message>
        <source>Diese Aufnahme wird noch gespeichert. Bitte kurz warten.</source>
        <translation>This capture is still being saved. Please wait a moment.</translation>
    </message>
    <message>
        <source>Die Archivmetadaten sind nicht sicher löschbar.</source>
        <translation>The archive metadata cannot be deleted safely.</translation>
    </message>
    <message>
        <source>Der Videoeintrag enthält unverwaltete oder verknüpfte Dateien und wurde nicht gelöscht.</source>
        <translation>The video entry contains unmanaged or linked files and was not deleted.</translation>
    </message>
    <message>
        <source>Die Archivmetadaten konnten nicht gelöscht werden. Die Aufnahme bleibt erhalten.</source>
        <translation>The archive metadata could not be deleted. The capture is kept.</translation>
    </message>
    <message>
        <source>Eine private Archivdatei konnte nicht gelöscht werden.</source>
        <translation>A private archive file could not be deleted.</translation>
    </message>
    <message>
        <source>Der Archiveintrag ist nicht sicher löschbar.</source>
        <translation>The archive entry cannot be deleted safely.</translation>
    </message>
    <message>
        <source>Das Vorschaubild konnte nicht gelöscht werden. Die Aufnahme bleibt erhalten.</source>
        <translation>The thumbnail could not be deleted. The capture is kept.</translation>
    </message>
    <message>
        <source>Die Archivdatei konnte nicht gelöscht werden.</source>
        <translation>The archive file could not be deleted.</translation>
    </message>
</context>
</TS>
