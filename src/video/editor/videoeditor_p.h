#pragma once

// Internals of the video editor shared by its source files, and the hooks
// its tests use.

#include "video/editor/videoeditor.h"

#include <QFuture>
#include <QJsonObject>
#include <QLabel>
#include <QTransform>
#include <QVideoFrame>

#include <functional>
#include <limits>

namespace glimmora {

// The largest probe answer read: more is refused.
constexpr qsizetype kProbeOutputLimit = 1024 * 1024;

// What the sidecar job hands back.
struct CursorLoad {
    VideoCursorTrack track;
    bool cursorVisible = true;
    QString error;
};

// The recording's tracks as a fresh load builds them from the probe.
QList<MediaTrack> recordingTracks(const VideoMediaInfo& info);

// Reads the sidecar beside `path` for `info`; stops early (leaving the
// track empty) once `cancel` is raised.
CursorLoad readCursorSidecar(const QString& path, const VideoMediaInfo& info, const std::atomic<bool>* cancel);

// The source details line of an open recording: the display size, the frame
// rate (whole numbers without decimals) and the even export size.
QString sourceDetailsText(QSize displaySize, double fps, QSize canvasSize);

// The play button drawn over plain video on the canvas viewport.
QWidget* createPlaybackHoverOverlay(QWidget* viewport);

// One usable stream of a file being imported into a track: its number
// among the file's streams of its type (covers counted), and where it lies
// in the file.
struct MediaImportStream {
    int stream = 0;
    qint64 startMs = 0;
    qint64 durationMs = 0;
};

// What an import's probe answer offers; `error` set when a stream's times
// are unusable or no stream is listed.
struct MediaImportProbe {
    QList<MediaImportStream> audio;
    QList<MediaImportStream> video;
    QString error;
};

MediaImportProbe parseMediaImportProbe(const QJsonObject& root);

// Puts one clip per picked stream of `path` onto `tracks` at `timeMs`: the
// first onto the track `trackId`, the others onto the first free switched-on
// audio track or a new one. An error text, and `tracks` not to be used, when
// something does not fit.
QString placeImportedStreams(QList<MediaTrack>& tracks, const QString& trackId, const QString& path, qint64 timeMs,
                             bool audioTarget, const QList<MediaImportStream>& picked);

// FFmpeg's arguments for one clip picture of `source`.
QStringList clipThumbnailArguments(const QString& source, const MediaClip& clip);

// Pictures along the main row, taken at evenly spaced times.
constexpr int thumbnailCount = 17;

// The time of picture `index` of a recording of `durationMs`.
qint64 thumbnailTimeMs(qint64 durationMs, int index);

// FFmpeg's arguments for one picture.
QStringList thumbnailArguments(const QString& videoPath, qint64 timeMs, int index, const QString& output);

// How long the probe of a recording, of a media file to import and the
// run of one clip picture may take (settable by tests).
int& videoProbeTimeoutMs();
int& mediaImportProbeTimeoutMs();
int& clipPictureTimeoutMs();
// Replaces the import's file dialog while set.
std::function<QString(QWidget*, const QString&)>& mediaImportFileChooser();

// Hooks of the editor's tests: they start from a state a real probe, the
// helpers or a press would take long to bring about, and read the pictures
// the editor keeps.

// Hands a probe result for `path` to the load's last step, as a finished
// probe does.
void applyProbedRecording(VideoEditor& editor, const QString& path, const VideoMediaInfo& info);
// The read of the cursor sidecar of the load under way.
QFuture<void>& cursorSidecarJob(VideoEditor& editor);
// How many of the main row's pictures are taken, whether the run keeps
// its folder, and the FFmpeg run of the current one.
int filmstripPicturesTaken(const VideoEditor& editor);
bool filmstripPicturesKept(const VideoEditor& editor);
const QProcess& filmstripPictureProcess(const VideoEditor& editor);
// The clip pictures of imported media, and those still being made.
const QHash<QString, QImage>& clipPictures(const VideoEditor& editor);
const QSet<QString>& clipPicturesUnderway(const VideoEditor& editor);
// The overlay `id` is the selected one, with nothing else changed.
void setSelectedOverlay(VideoEditor& editor, const QString& id);
// The overlay lane a new canvas object goes into; -1: none.
int pendingOverlayLane(const VideoEditor& editor);
// The editor is loading a recording, its export dialog is open, or the
// host is busy (the flags alone, nothing else changes).
void setEditorLoading(VideoEditor& editor, bool loading);
void setExportDialogShown(VideoEditor& editor, bool open);
void setHostBusyFlag(VideoEditor& editor, bool busy);

} // namespace glimmora
