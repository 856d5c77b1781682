// Small pictures on the clips of imported video files and of the webcam
// track: one frame per source file and stream, made by FFmpeg as a JPEG on
// its standard output and kept until the recording is closed.

#include "video/editor/videoeditor.h"

#include "app/runtimetools.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videofilmstrip.h"
#include "app/childprocess.h"

#include <QFileInfo>
#include <QTimer>

namespace glimmora {

namespace {

// Serves clip pictures from a cache and fills it in the background. fetchTrackThumbnail hands a
// row what m_clipThumbnails holds, or starts a process with the arguments from
// clipThumbnailArguments and returns without a picture. When the process ends, its output is
// decoded and stored and a new filmstrip layout is queued; the row itself is not touched there, so
// it gets the picture through a later call. Failures are stored as null pictures and are therefore
// not tried again.
constexpr int kParallelFetches = 2;

} // namespace

int& clipPictureTimeoutMs()
{
    static int timeout = 15000;
    return timeout;
}

QStringList clipThumbnailArguments(const QString& source, const MediaClip& clip)
{
    // -ss stands before -i, so FFmpeg seeks in the input instead of decoding up to the clip's
    // start; 1500 ms becomes "1.500". The picture is fitted into 160x90 with its proportions kept:
    // 640x480 gives 120x90.
    return {QStringLiteral("-nostdin"),
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-protocol_whitelist"),
            QStringLiteral("file,pipe"),
            QStringLiteral("-ss"),
            QString::number(clip.inMs / 1000.0, 'f', 3),
            QStringLiteral("-threads"),
            QStringLiteral("1"),
            QStringLiteral("-i"),
            source,
            QStringLiteral("-map"),
            QStringLiteral("0:v:%1").arg(clip.stream),
            QStringLiteral("-frames:v"),
            QStringLiteral("1"),
            QStringLiteral("-vf"),
            QStringLiteral("scale=160:90:force_original_aspect_ratio=decrease"),
            QStringLiteral("-threads"),
            QStringLiteral("1"),
            QStringLiteral("-c:v"),
            QStringLiteral("mjpeg"),
            QStringLiteral("-f"),
            QStringLiteral("image2pipe"),
            QStringLiteral("pipe:1")};
}

void VideoEditor::fetchTrackThumbnail(VideoFilmstrip* row, const MediaClip& clip)
{
    if (!row)
        return;
    const QString source = clip.path.isEmpty() ? m_videoPath : clip.path;
    // The start time is not part of the key: whichever clip of a stream asks first decides the
    // frame shown for the whole stream.
    const QString key = source + QLatin1Char('\n') + QString::number(clip.stream);
    if (const auto cached = m_clipThumbnails.constFind(key); cached != m_clipThumbnails.cend()) {
        row->setClipThumbnail(clip.path, *cached);
        row->update();
        return;
    }
    // There is no queue: while two fetches run, a third request is dropped and has to be made
    // again later.
    if (m_pendingClipThumbnails.contains(key) || m_pendingClipThumbnails.size() >= kParallelFetches || source.isEmpty())
        return;
    // A stored project may name a FIFO or a device: FFmpeg would block on
    // it or read without end, so only regular files are pictured.
    const QFileInfo file(source);
    if (!file.isFile() || !file.isReadable()) {
        m_clipThumbnails.insert(key, QImage());
        return;
    }

    m_pendingClipThumbnails.insert(key);
    auto* process = new QProcess(this);
    endWithProgram(*process);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    auto* watchdog = new QTimer(process);
    watchdog->setSingleShot(true);
    // A kill ends in finished with CrashExit, which stores a null picture like other failures.
    connect(watchdog, &QTimer::timeout, process, &QProcess::kill);
    connect(process, &QProcess::readyReadStandardError, this, [process] { process->readAllStandardError(); });
    // A process that fails to start never emits finished, so the pending key is released here;
    // otherwise it would occupy one of the two places for good.
    connect(process, &QProcess::errorOccurred, this, [this, process, key](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        m_pendingClipThumbnails.remove(key);
        m_clipThumbnails.insert(key, QImage());
        process->deleteLater();
    });
    const QString startPath = m_videoPath;
    connect(process, &QProcess::finished, this,
            [this, process, key, startPath](int exitCode, QProcess::ExitStatus status) {
                const QByteArray bytes = process->readAllStandardOutput();
                process->deleteLater();
                m_pendingClipThumbnails.remove(key);
                // The result belongs to the recording that was open at the start; after a change
                // only the pending key is cleared.
                if (m_videoPath != startPath)
                    return;
                const QImage picture = exitCode == 0 && status == QProcess::NormalExit
                    ? QImage::fromData(bytes, "JPEG")
                    : QImage();
                m_clipThumbnails.insert(key, picture);
                queueFilmstripLayout();
            });
    process->start(findRuntimeTool(QStringLiteral("ffmpeg")), clipThumbnailArguments(source, clip),
                   QIODevice::ReadWrite);
    watchdog->start(clipPictureTimeoutMs());
}

} // namespace glimmora
