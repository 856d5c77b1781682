#pragma once

// Recordings made with the real FFmpeg and an editor that opens them.

#include "video/editor/waveformfixtures.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videofilmstrip.h"
#include "video/mediaprobe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace glimmora::test {

constexpr int kLoadWaitMs = kProcessWaitMs;

// A one-second 64 x 48 recording at `rate` with `audioHandlers.size()`
// sine streams tagged with those handler names (an empty name: untagged),
// optionally a 32 x 24 webcam stream (first or second among the videos)
// and a recorder comment.
struct RecordingRecipe {
    QStringList audioHandlers;
    int webcamOrdinal = -1; // -1 none, 0 before the screen, 1 after it
    QString comment{};
    QString rate = QStringLiteral("30");
};

inline QString makeRecording(const QString& path, const RecordingRecipe& recipe)
{
    QStringList args;
    const QString screen = QStringLiteral("testsrc=size=64x48:rate=") + recipe.rate;
    const QString webcam = QStringLiteral("testsrc2=size=32x24:rate=") + recipe.rate;
    QStringList videos{screen};
    if (recipe.webcamOrdinal == 0)
        videos.prepend(webcam);
    else if (recipe.webcamOrdinal == 1)
        videos.append(webcam);
    for (const QString& video : videos)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << video;
    for (qsizetype i = 0; i < recipe.audioHandlers.size(); ++i)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=%1:sample_rate=8000").arg(300 + 100 * i);
    const qsizetype inputs = videos.size() + recipe.audioHandlers.size();
    for (qsizetype i = 0; i < inputs; ++i)
        args << QStringLiteral("-map") << QString::number(i);
    args << QStringLiteral("-t") << QStringLiteral("1") << QStringLiteral("-c:v") << QStringLiteral("mpeg4")
         << QStringLiteral("-c:a") << QStringLiteral("aac");
    if (recipe.webcamOrdinal >= 0)
        args << QStringLiteral("-metadata:s:v:%1").arg(recipe.webcamOrdinal)
             << QStringLiteral("handler_name=Glimmora Webcam");
    for (qsizetype i = 0; i < recipe.audioHandlers.size(); ++i) {
        if (!recipe.audioHandlers.at(i).isEmpty())
            args << QStringLiteral("-metadata:s:a:%1").arg(i)
                 << QStringLiteral("handler_name=") + recipe.audioHandlers.at(i);
    }
    if (!recipe.comment.isEmpty())
        args << QStringLiteral("-metadata") << QStringLiteral("comment=") + recipe.comment;
    args << path;
    return makeMedia(args) ? path : QString();
}

// ffprobe's own answer for a file.
inline QByteArray probeJson(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")), videoProbeArguments(path));
    ffprobe.waitForFinished(30000);
    return ffprobe.readAllStandardOutput();
}

// Opens `path` and waits until the load ended; true when the video opened.
inline bool openAndWait(VideoEditor& editor, const QString& path)
{
    QSignalSpy opened(&editor, &VideoEditor::videoOpened);
    QSignalSpy busy(&editor, &VideoEditor::editingBusyChanged);
    if (!editor.openVideo(path))
        return false;
    if (!QTest::qWaitFor([&] { return !busy.isEmpty() && !busy.last().first().toBool(); }, kLoadWaitMs))
        return false;
    return !opened.isEmpty();
}

// The main video row (of track "video-0").
inline VideoFilmstrip* mainRow(const VideoEditor& editor)
{
    for (VideoFilmstrip* row : editor.findChildren<VideoFilmstrip*>()) {
        if (row->property("mediaTrackId").toString() == QLatin1String("video-0"))
            return row;
    }
    return nullptr;
}

// The main row's drag of the playhead begins or ends, as the row reports it.
inline void scrubMainRow(VideoEditor& editor, bool active)
{
    Q_EMIT mainRow(editor)->scrubbingChanged(active);
}

// A press on the clip `id` with `modifiers`, as the row reports it.
inline void pressClip(VideoEditor& editor, const QString& id, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    Q_EMIT mainRow(editor)->mediaPressed(id, modifiers, 0);
}

// The pointer moves to `pos` over the composed canvas.
inline void hoverCanvas(VideoEditor& editor, QPoint pos)
{
    QWidget* viewport = editor.canvasView()->viewport();
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), viewport->mapToGlobal(QPointF(pos)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
}

// The play button drawn over plain video on the canvas.
inline QWidget* playbackHoverButton(const VideoEditor& editor)
{
    return editor.findChild<QWidget*>(QStringLiteral("videoPlaybackHover"));
}

// The source details line of the sidebar.
inline QString shownSourceDetails(const VideoEditor& editor)
{
    auto* label = editor.sidebar()->findChild<QLabel*>(QStringLiteral("videoSourceDetails"));
    return label ? label->text() : QString();
}

// Stand-in programs first on PATH while it lives.
class ProbeStubs : public ToolFolder {
public:
    bool ffprobe(const QByteArray& body, bool executable = true)
    {
        return tool(QStringLiteral("ffprobe"), body, executable);
    }
};

} // namespace glimmora::test
