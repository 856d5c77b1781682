// The pictures along the main video row: seventeen frames of the recording,
// one FFmpeg run at a time, paused while the user scrubs.

#include "app/runtimetools.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_playback_p.h"
#include "video/editor/videofilmstrip.h"

#include <QImage>
#include <QMediaPlayer>

#include <algorithm>

namespace glimmora {

qint64 thumbnailTimeMs(qint64 durationMs, int index)
{
    return std::max<qint64>(0, std::min(durationMs - 1, durationMs * index / (kThumbnailCount - 1)));
}

QStringList thumbnailArguments(const QString& videoPath, qint64 timeMs, int index, const QString& output)
{
    const QString filter = index == 0
        ? QStringLiteral("scale=1280:720:force_original_aspect_ratio=decrease")
        : QStringLiteral("scale=160:90:force_original_aspect_ratio=decrease,pad=160:90:(ow-iw)/2:(oh-ih)/2");
    // QString::number is locale-independent: always a dot.
    return {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-ss"),
            QString::number(timeMs / 1000.0, 'f', 3), QStringLiteral("-threads"), QStringLiteral("1"),
            QStringLiteral("-protocol_whitelist"), QStringLiteral("file,pipe"), QStringLiteral("-i"), videoPath,
            QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-frames:v"), QStringLiteral("1"),
            QStringLiteral("-vf"), filter, QStringLiteral("-threads"), QStringLiteral("1"), output};
}

void VideoEditor::nextThumbnail()
{
    if (!thumbnailDir || thumbnailIndex >= kThumbnailCount || scrubbing || scrubActive
        || thumbnailProcess.state() != QProcess::NotRunning)
        return;
    const int index = thumbnailIndex;
    const QString output = thumbnailDir->filePath(QString::number(index) + QStringLiteral(".jpg"));
    thumbnailProcess.start(findRuntimeTool(QStringLiteral("ffmpeg")),
                           thumbnailArguments(videoPath, thumbnailTimeMs(mediaInfo.durationMs, index), index, output));
    thumbnailTimer.start(15000);
}

void VideoEditor::finishThumbnail(int exitCode, QProcess::ExitStatus exitStatus)
{
    thumbnailTimer.stop();
    if (!thumbnailDir)
        return;
    const int index = thumbnailIndex;
    if (exitCode == 0 && exitStatus == QProcess::NormalExit) {
        const QImage picture(thumbnailDir->filePath(QString::number(index) + QStringLiteral(".jpg")));
        // The first picture stands in for the preview until the player has
        // shown a frame of its own.
        if (playbackPath == videoPath && !hasDisplayedFrame && !picture.isNull() && index == 0 && playheadMs == 0
            && player->playbackState() != QMediaPlayer::PlayingState) {
            frameImage = picture.scaled(mediaInfo.displaySize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            canvasView->refreshPreview();
        }
        if (!picture.isNull()) {
            mainFilmstrip->addThumbnail(thumbnailTimeMs(mediaInfo.durationMs, index), picture);
            mainFilmstrip->update();
        }
    }
    ++thumbnailIndex;
    nextThumbnail();
}

void VideoEditor::stopThumbnails()
{
    thumbnailTimer.stop();
    thumbnailDir.reset();
    if (thumbnailProcess.state() != QProcess::NotRunning) {
        thumbnailProcess.kill();
        thumbnailProcess.waitForFinished(1000);
    }
}

} // namespace glimmora
