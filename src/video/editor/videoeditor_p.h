#pragma once

// Internals of the video editor shared by its source files, and the hooks
// its tests use.

#include "document/background.h"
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

struct VideoEditorInternals {
    static BackgroundLayout layout(const VideoEditor& editor);
    static QImage composed(const VideoEditor& editor);
    static QTransform recordingToCanvas(const VideoEditor& editor);
    static bool webcamEditable(const VideoEditor& editor);
    static QRectF webcamRect(const VideoEditor& editor);

    // Test hooks.
    static int& probeTimeoutMs();
    static int& importProbeTimeoutMs();
    static int& clipThumbnailTimeoutMs();
    // Replaces the import's file dialog while set.
    static std::function<QString(QWidget*, const QString&)>& importFileChooser();

    // Shows `frame` as the player's displayed frame covering [startUs, endUs).
    static void showFrame(VideoEditor& editor, const QImage& frame, qint64 startUs, qint64 endUs)
    {
        editor.frameImage = frame;
        editor.frameImagePending = false;
        editor.hasDisplayedFrame = !frame.isNull();
        editor.frameStartUs = startUs;
        editor.frameEndUs = endUs;
        editor.frameStale = false;
        editor.playheadMs = std::clamp<qint64>(editor.playheadMs, 0, editor.timeline.durationMs());
        // As a delivered frame does: the capture command follows it.
        editor.refreshCaptureCommand();
    }
    // The same with a player's frame, converted where the editor needs it.
    static void showFrame(VideoEditor& editor, const QVideoFrame& frame, qint64 startUs, qint64 endUs)
    {
        showFrame(editor, QImage(), startUs, endUs);
        editor.displayedFrame = frame;
        editor.hasDisplayedFrame = frame.isValid();
        editor.frameImagePending = true;
        ++editor.frameSerial;
        editor.refreshCaptureCommand();
        editor.canvasView->refreshPreview();
    }
    // Shows `frame` as the webcam player's picture for every source time.
    static void showWebcamFrame(VideoEditor& editor, const QImage& frame)
    {
        editor.webcamFrames = {VideoEditor::WebcamFrame{QVideoFrame(), 0, qint64(86'400'000'000), frame}};
    }
    static bool& frameStale(VideoEditor& editor) { return editor.frameStale; }
    static bool& scrubbing(VideoEditor& editor) { return editor.scrubbing; }
    static bool& scrubFramePaired(VideoEditor& editor) { return editor.scrubFramePaired; }
    static quint64& scrubGeneration(VideoEditor& editor) { return editor.scrubGeneration; }
    static qint64& scrubPairedTimelineMs(VideoEditor& editor) { return editor.scrubPairedTimelineMs; }
    static qint64& requestTimeMs(VideoEditor& editor) { return editor.requestTimeMs; }
    static bool previewRunning(const VideoEditor& editor) { return editor.previewRunning; }
    static qint64 previewSerial(const VideoEditor& editor) { return editor.previewSerial; }
    static bool previewPending(const VideoEditor& editor) { return editor.previewPending; }
    static bool canvasExact(const VideoEditor& editor) { return editor.canvasExact; }
    static bool canvasComposed(const VideoEditor& editor) { return editor.canvasComposed; }
    static qint64 displayedTimeMs(const VideoEditor& editor) { return editor.displayedTimeMs; }
    static const QImage& canvasImage(const VideoEditor& editor) { return editor.canvasImage; }
    static void invalidate(VideoEditor& editor, bool keepCanvas) { editor.invalidatePresentationPreview(keepCanvas); }
    static QImage display(VideoEditor& editor) { return editor.displayCanvas(editor.canvasDocument.state()); }
    static QImage display(VideoEditor& editor, const DocumentState& state) { return editor.displayCanvas(state); }
    static QWidget* playbackHover(const VideoEditor& editor) { return editor.playbackHover; }
    static void hover(VideoEditor& editor, QPoint pos)
    {
        editor.pointerInCanvas = true;
        editor.hoverPos = pos;
        editor.refreshPlaybackHover();
    }
    static int& overlayInsertLane(VideoEditor& editor) { return editor.overlayInsertLane; }
    static QHash<QString, QImage>& clipThumbnails(VideoEditor& editor) { return editor.clipThumbnails; }
    static QSet<QString>& pendingClipThumbnails(VideoEditor& editor) { return editor.pendingClipThumbnails; }
    static VideoZoomTrack* zoomRow(const VideoEditor& editor) { return editor.zoomTrack; }
    static QHash<QString, QWidget*>& mediaRows(VideoEditor& editor) { return editor.mediaRows; }
    // Hands a probe result for `path` to the load's last step, as a
    // finished probe does.
    static void applyProbed(VideoEditor& editor, const QString& path, const VideoMediaInfo& info)
    {
        editor.pendingPath = path;
        editor.loading = true;
        editor.finishValidatedLoad(info, VideoCursorTrack(), true, QString());
    }
    static QProcess& probe(VideoEditor& editor) { return editor.probeProcess; }
    static QFuture<void>& sidecarJob(VideoEditor& editor) { return editor.sidecarFuture; }
    static QStringList& selectedClips(VideoEditor& editor) { return editor.selectedClipIds; }
    static QString& selectedOverlay(VideoEditor& editor) { return editor.selectedOverlayId; }
    static bool hostBusy(const VideoEditor& editor) { return editor.hostBusy; }
    static int preferredTimelineHeight(const VideoEditor& editor) { return editor.preferredTimelineHeight; }
    static bool audioTrackVisible(const VideoEditor& editor) { return editor.audioTrackVisible; }
    static QString sourceDetails(const VideoEditor& editor) { return editor.sourceDetailsLabel->text(); }
    static const QHash<QString, QString>& sourceTracks(const VideoEditor& editor)
    {
        return editor.recordingSourceTracks;
    }
    static bool hasClickEvents(const VideoEditor& editor) { return editor.hasClickEvents; }
};

inline BackgroundLayout presentationLayout(const VideoEditor& editor)
{
    return VideoEditorInternals::layout(editor);
}
inline QImage composedCanvas(const VideoEditor& editor)
{
    return VideoEditorInternals::composed(editor);
}
inline QTransform recordingToCanvas(const VideoEditor& editor)
{
    return VideoEditorInternals::recordingToCanvas(editor);
}
inline bool webcamEditable(const VideoEditor& editor)
{
    return VideoEditorInternals::webcamEditable(editor);
}
inline QRectF webcamCanvasRect(const VideoEditor& editor)
{
    return VideoEditorInternals::webcamRect(editor);
}

} // namespace glimmora
