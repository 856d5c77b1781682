#pragma once

// Internals of the video editor shared by its source files, and the hooks
// its tests use.

#include "document/background.h"
#include "video/editor/videoeditor.h"

#include <QFuture>
#include <QLabel>
#include <QTransform>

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

struct VideoEditorInternals {
    static BackgroundLayout layout(const VideoEditor& editor);
    static QImage composed(const VideoEditor& editor);
    static QTransform recordingToCanvas(const VideoEditor& editor);
    static bool webcamEditable(const VideoEditor& editor);
    static QRectF webcamRect(const VideoEditor& editor);

    // Test hooks.
    static int& probeTimeoutMs();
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
