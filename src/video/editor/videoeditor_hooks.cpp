// The hooks the editor's tests use (declared in videoeditor_p.h and
// videoeditor_timeline_p.h).

#include "video/editor/videoeditor.h"

#include "video/editor/videoeditor_p.h"
#include "video/editor/videoeditor_timeline_p.h"

namespace glimmora {

// Enters the load path at its last step, so neither ffprobe nor a sidecar read runs.
// finishValidatedLoad() takes the file from m_pendingPath, which is why the path is set first; the
// empty cursor error makes it treat the empty cursor track as a normal result.
void applyProbedRecording(VideoEditor& editor, const QString& path, const VideoMediaInfo& info)
{
    editor.m_pendingPath = path;
    editor.setLoading(true);
    editor.finishValidatedLoad(info, VideoCursorTrack(), true, QString());
}

// Set by finishLoad() only when a cursor sidecar exists, so after a load without one it still
// holds the job of an earlier load.
QFuture<void>& cursorSidecarJob(VideoEditor& editor)
{
    return editor.m_sidecarFuture;
}

int filmstripPicturesTaken(const VideoEditor& editor)
{
    return editor.m_thumbnailIndex;
}

bool filmstripPicturesKept(const VideoEditor& editor)
{
    return editor.m_thumbnailDir != nullptr;
}

const QProcess& filmstripPictureProcess(const VideoEditor& editor)
{
    return editor.m_thumbnailProcess;
}

const QHash<QString, QImage>& clipPictures(const VideoEditor& editor)
{
    return editor.m_clipThumbnails;
}

const QSet<QString>& clipPicturesUnderway(const VideoEditor& editor)
{
    return editor.m_pendingClipThumbnails;
}

// Writes the id alone: it is not checked against the overlays, and no widget is refreshed.
void setSelectedOverlay(VideoEditor& editor, const QString& id)
{
    editor.m_selectedOverlayId = id;
}

int pendingOverlayLane(const VideoEditor& editor)
{
    return editor.m_overlayInsertLane;
}

// --- the timeline pane ----------------------------------------------------------------

void setEditorLoading(VideoEditor& editor, bool loading)
{
    editor.setLoading(loading);
}

// Raises only the flag that makes openVideo(), importTrackFile() and setRecordingSource() return
// early; no dialog appears.
void setExportDialogShown(VideoEditor& editor, bool open)
{
    editor.m_exportDialogOpen = open;
}

// importTrackFile() and setRecordingSource() refuse while this is set, but openVideo() does not
// look at it.
void setHostBusyFlag(VideoEditor& editor, bool busy)
{
    editor.m_hostBusy = busy;
}

void hideAudioTracksFromSelection(VideoEditor& editor)
{
    editor.m_audioTrackVisible = false;
    editor.refreshMediaSelection();
}

void arrangeTimelineRows(VideoEditor& editor)
{
    editor.arrangeTracks();
}

void layOutTimelineRows(VideoEditor& editor)
{
    editor.updateFilmstripWidth();
}

bool timelineLayoutQueued(const VideoEditor& editor)
{
    return editor.m_timelineLayoutQueued;
}

void clearClipSelection(VideoEditor& editor)
{
    editor.clearMediaSelection();
}

QWidget* pinnedTimelineRow(const VideoEditor& editor)
{
    return editor.m_pinnedRow;
}

const QHash<QString, QWidget*>& timelineRows(const VideoEditor& editor)
{
    return editor.m_mediaRows;
}

const QHash<QString, QWidget*>& timelineGutterSlots(const VideoEditor& editor)
{
    return editor.m_gutterSlots;
}

} // namespace glimmora
