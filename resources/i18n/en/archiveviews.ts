<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>Bild</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
</context>
<context>
    <name>glimmora::CaptureArchive</name>
    <message>
        <source>Bitte höchstens 64 Tags mit jeweils maximal 128 Zeichen ohne Steuerzeichen verwenden.</source>
        <translation>Please use at most 64 tags of at most 128 characters each, without control characters.</translation>
    </message>
    <message>
        <source>Das private Archiv ist nicht sicher verfügbar.</source>
        <translation>The private archive is not safely available.</translation>
    </message>
    <message>
        <source>Die Auswahl enthält eine nicht verfügbare Archivdatei.</source>
        <translation>The selection contains an archive file that is not available.</translation>
    </message>
    <message>
        <source>Verknüpfte oder ungültige Archivmetadaten werden nicht überschrieben.</source>
        <translation>Linked or invalid archive metadata is not overwritten.</translation>
    </message>
    <message>
        <source>Vorhandene Archivmetadaten sind beschädigt oder haben eine unbekannte Version.</source>
        <translation>Existing archive metadata is damaged or has an unknown version.</translation>
    </message>
    <message>
        <source>Die Archivmetadaten sind zu groß.</source>
        <translation>The archive metadata is too large.</translation>
    </message>
    <message>
        <source>Die Tags konnten nicht vollständig gespeichert werden. Bitte die Auswahl prüfen.</source>
        <translation>The tags could not be saved completely. Please check the selection.</translation>
    </message>
</context>
<context>
    <name>glimmora::CaptureArchiveDialog</name>
    <message>
        <source>
Dauer: %1 s</source>
        <translation>
Duration: %1 s</translation>
    </message>
    <message>
        <source>%1
Typ: %2
Erstellt: %3
Speicherbedarf: %4
Datei: %5
Tags: %6
Anwendung: %7
Website: %8</source>
        <translation>%1
Type: %2
Created: %3
Storage used: %4
File: %5
Tags: %6
Application: %7
Website: %8</translation>
    </message>
    <message>
        <source>%1 Dateien · %2 im Archiv</source>
        <translation>%1 files · %2 in the archive</translation>
    </message>
    <message>
        <source>%1 ausgewählte Archivdateien endgültig löschen?</source>
        <translation>Permanently delete %1 selected archive files?</translation>
    </message>
    <message>
        <source>%1 von %2 Dateien · Strg/Umschalt für Mehrfachauswahl</source>
        <translation>%1 of %2 files · Ctrl/Shift to select multiple</translation>
    </message>
    <message>
        <source>%1 · %2
%3
%4</source>
        <translation>%1 · %2
%3
%4</translation>
    </message>
    <message>
        <source>Alle Dateien</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>Anwendungen</source>
        <translation>Applications</translation>
    </message>
    <message>
        <source>Archiv</source>
        <translation>Archive</translation>
    </message>
    <message>
        <source>Archiv durchsuchen</source>
        <translation>Search archive</translation>
    </message>
    <message>
        <source>Archiv durchsuchen …</source>
        <translation>Search archive …</translation>
    </message>
    <message>
        <source>Archiv filtern</source>
        <translation>Filter archive</translation>
    </message>
    <message>
        <source>Archivdateien löschen</source>
        <translation>Delete archive files</translation>
    </message>
    <message>
        <source>Archivfilter</source>
        <translation>Archive filters</translation>
    </message>
    <message>
        <source>Archivierte Bilder und Videos</source>
        <translation>Archived images and videos</translation>
    </message>
    <message>
        <source>Aufnahme wird gespeichert …</source>
        <translation>Saving capture …</translation>
    </message>
    <message>
        <source>Ausgewählte löschen (%1)</source>
        <translation>Delete selected (%1)</translation>
    </message>
    <message>
        <source>Auswahl löschen</source>
        <translation>Delete selection</translation>
    </message>
    <message>
        <source>Bild</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Bildprojekt</source>
        <translation>Image project</translation>
    </message>
    <message>
        <source>Dateieigenschaften</source>
        <translation>File properties</translation>
    </message>
    <message>
        <source>Datum, Dateigröße und verfügbare Herkunft der ausgewählten Aufnahme anzeigen.</source>
        <translation>Show the date, file size and available source information for the selected capture.</translation>
    </message>
    <message>
        <source>Die ausgewählte Aufnahme im Editor öffnen (Enter).</source>
        <translation>Open the selected capture in the editor (Enter).</translation>
    </message>
    <message>
        <source>Die ausgewählten Dateien aus dem Glimmora-Archiv löschen (Entf). Externe Originaldateien bleiben erhalten.</source>
        <translation>Delete the selected files from the Glimmora archive (Delete). External original files are kept.</translation>
    </message>
    <message>
        <source>Diese Aufnahme ist nicht mehr sicher verfügbar.</source>
        <translation>This capture is no longer safely available.</translation>
    </message>
    <message>
        <source>Eigenschaften</source>
        <translation>Properties</translation>
    </message>
    <message>
        <source>Eine Arbeitskopie der ausgewählten Aufnahmen mit einer anderen Anwendung öffnen. Die Archivoriginale bleiben erhalten.</source>
        <translation>Open working copies of the selected captures in another application. The archive originals are kept.</translation>
    </message>
    <message>
        <source>Im Editor öffnen</source>
        <translation>Open in editor</translation>
    </message>
    <message>
        <source>Keine</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Keine Dateien für diesen Filter gefunden.</source>
        <translation>No files match this filter.</translation>
    </message>
    <message>
        <source>Nicht erfasst</source>
        <translation>Not recorded</translation>
    </message>
    <message>
        <source>Noch keine Aufnahmen im Archiv.</source>
        <translation>No captures in the archive yet.</translation>
    </message>
    <message>
        <source>Nur Bilder</source>
        <translation>Images only</translation>
    </message>
    <message>
        <source>Nur Videos</source>
        <translation>Videos only</translation>
    </message>
    <message>
        <source>Nur als Schrittfolge gekennzeichnete Aufnahmen; nummerierte Bildmarkierungen allein sind keine Schrittfolge.</source>
        <translation>Only captures marked as a step sequence; numbered image annotations alone are not a step sequence.</translation>
    </message>
    <message>
        <source>Ohne Tags</source>
        <translation>No tags</translation>
    </message>
    <message>
        <source>Schrittfolgen</source>
        <translation>Step captures</translation>
    </message>
    <message>
        <source>Schrittfolgen werden derzeit nicht automatisch erfasst.</source>
        <translation>Step sequences are not currently captured automatically.</translation>
    </message>
    <message>
        <source>Strg / Umschalt: mehrere wählen
Doppelklick: im Editor öffnen</source>
        <translation>Ctrl / Shift: select multiple
Double-click: open in editor</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Tags</translation>
    </message>
    <message>
        <source>Tags bearbeiten</source>
        <translation>Edit tags</translation>
    </message>
    <message>
        <source>Tags bearbeiten …</source>
        <translation>Edit tags …</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Vorhandene Tags auswählen oder neue Tags für die ausgewählten Aufnahmen anlegen.</source>
        <translation>Choose existing tags or create new tags for the selected captures.</translation>
    </message>
    <message>
        <source>Websites</source>
        <translation>Websites</translation>
    </message>
    <message>
        <source>Zur bisherigen Bearbeitung zurückkehren. Dokument und Rückgängig-Verlauf bleiben erhalten.</source>
        <translation>Return to your current work. The document and undo history are kept.</translation>
    </message>
    <message>
        <source>Zurück zum Editor</source>
        <translation>Back to editor</translation>
    </message>
    <message>
        <source>Öffnen mit …</source>
        <translation>Open with …</translation>
    </message>
</context>
<context>
    <name>glimmora::CaptureArchiveStrip</name>
    <message>
        <source>%1 ausgewählte Archivdateien endgültig löschen?</source>
        <translation>Permanently delete %1 selected archive files?</translation>
    </message>
    <message>
        <source>%1 · %2
Doppelklick: Aufnahme im Editor öffnen
Strg/Umschalt: mehrere wählen · Entf: Auswahl löschen</source>
        <translation>%1 · %2
Double-click: open capture in editor
Ctrl/Shift: select multiple · Delete: delete selection</translation>
    </message>
    <message>
        <source>Archivdateien löschen</source>
        <translation>Delete archive files</translation>
    </message>
    <message>
        <source>Ausgewählte löschen (%1)</source>
        <translation>Delete selected (%1)</translation>
    </message>
    <message>
        <source>Bild</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Diese Aufnahme ist nicht mehr sicher verfügbar.</source>
        <translation>This capture is no longer safely available.</translation>
    </message>
    <message>
        <source>Noch keine Aufnahmen im Archiv.</source>
        <translation>No captures in the archive yet.</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Zuletzt gespeicherte Bilder und Videos</source>
        <translation>Recently saved images and videos</translation>
    </message>
</context>
<context>
    <name>glimmora::TagDialog</name>
    <message>
        <source>Tags bearbeiten</source>
        <translation>Edit tags</translation>
    </message>
    <message>
        <source>Tags für diese Datei</source>
        <translation>Tags for this file</translation>
    </message>
    <message>
        <source>Tags für %1 Dateien</source>
        <translation>Tags for %1 files</translation>
    </message>
    <message>
        <source>Vorhandene Tags auswählen oder einen neuen Tag hinzufügen.</source>
        <translation>Choose existing tags or add a new tag.</translation>
    </message>
    <message>
        <source>Vorhandene Tags auswählen</source>
        <translation>Choose existing tags</translation>
    </message>
    <message>
        <source>Noch keine Tags vorhanden. Lege unten den ersten an.</source>
        <translation>No tags yet. Create the first one below.</translation>
    </message>
    <message>
        <source>Ein Strich bedeutet: nur einigen Dateien zugewiesen. Unveränderte Tags bleiben je Datei erhalten.</source>
        <translation>A dash means: assigned to some of the files only. Tags left unchanged stay as each file has them.</translation>
    </message>
    <message>
        <source>Neuer Tag …</source>
        <translation>New tag …</translation>
    </message>
    <message>
        <source>Neuen Tag erstellen</source>
        <translation>Create a new tag</translation>
    </message>
    <message>
        <source>Hinzufügen</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Speichern</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ein Tag darf höchstens 128 Zeichen enthalten.</source>
        <translation>A tag may contain at most 128 characters.</translation>
    </message>
    <message>
        <source>Tags dürfen keine Steuerzeichen enthalten.</source>
        <translation>Tags must not contain control characters.</translation>
    </message>
    <message>
        <source>Die Datei wird gerade gespeichert. Bitte kurz warten und erneut speichern.</source>
        <translation>The file is being saved. Please wait a moment and save again.</translation>
    </message>
    <message>
        <source>Eine ausgewählte Datei ist nicht mehr im Archiv verfügbar.</source>
        <translation>A selected file is no longer available in the archive.</translation>
    </message>
    <message>
        <source>Pro Datei sind höchstens 64 Tags möglich. Bitte die Auswahl reduzieren.</source>
        <translation>At most 64 tags are possible per file. Please reduce the selection.</translation>
    </message>
    <message>
        <source>Die Tags konnten nicht vollständig gespeichert werden. %1</source>
        <translation>The tags could not be saved completely. %1</translation>
    </message>
</context>
</TS>
