// The pictures along the main video row: seventeen frames of the recording,
// one FFmpeg run at a time, paused while the user scrubs.

#include "app/runtimetools.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videoplaybackengine.h"

#include <QImage>

#include <algorithm>

namespace glimmora {

// Extracts still pictures from the recording with FFmpeg and hands them to the main filmstrip.
// nextThumbnail starts one run, finishThumbnail takes its result, advances m_thumbnailIndex and
// starts the next, until the count is reached. m_thumbnailDir doubles as the on switch: without it
// neither method goes on. Times are spread evenly from 0 to the last millisecond, so with
// seventeen pictures a 16000 ms video gives 8000 for index 8 and 15999 for index 16.
qint64 thumbnailTimeMs(qint64 durationMs, int index)
{
    return std::max<qint64>(0, std::min(durationMs - 1, durationMs * index / (thumbnailCount - 1)));
}

QStringList thumbnailArguments(const QString& videoPath, qint64 timeMs, int index, const QString& output)
{
    // Picture 0 is larger because it may also stand in for the preview. The others are fitted into
    // 160x90 and padded: a 640x480 video becomes 120x90 with 20 px on each side.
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

// Returns without touching the index when it cannot start, so a later call resumes at the same
// picture. The user's scrubbing thus takes precedence over new runs.
void VideoEditor::nextThumbnail()
{
    if (!m_thumbnailDir || m_thumbnailIndex >= thumbnailCount || m_playback->scrubbing() || m_playback->scrubActive()
        || m_thumbnailProcess.state() != QProcess::NotRunning)
        return;
    const int index = m_thumbnailIndex;
    const QString output = m_thumbnailDir->filePath(QString::number(index) + QStringLiteral(".jpg"));
    m_thumbnailProcess.start(findRuntimeTool(QStringLiteral("ffmpeg")),
                             thumbnailArguments(m_videoPath, thumbnailTimeMs(m_mediaInfo.durationMs, index), index,
                                                output));
    // Restarted for each run; finishThumbnail and stopThumbnails stop it.
    m_thumbnailTimer.start(15000);
}

// An empty m_thumbnailDir means that stopThumbnails has ended the work, so the result is dropped
// and no further run starts.
void VideoEditor::finishThumbnail(int exitCode, QProcess::ExitStatus exitStatus)
{
    m_thumbnailTimer.stop();
    if (!m_thumbnailDir)
        return;
    const int index = m_thumbnailIndex;
    if (exitCode == 0 && exitStatus == QProcess::NormalExit) {
        const QImage picture(m_thumbnailDir->filePath(QString::number(index) + QStringLiteral(".jpg")));
        // The first picture stands in for the preview until the player has
        // shown a frame of its own.
        if (m_playback->playbackPath() == m_videoPath && !m_playback->hasFrame() && !picture.isNull() && index == 0
            && m_playback->playheadMs() == 0 && !m_playback->isPlaying()) {
            // The picture is at most 1280x720, so it is stretched to the video's display size
            // before it serves as a preview frame.
            m_playback->setStandInPicture(
                picture.scaled(m_mediaInfo.displaySize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            m_canvasView->refreshPreview();
        }
        if (!picture.isNull()) {
            m_mainFilmstrip->addThumbnail(thumbnailTimeMs(m_mediaInfo.durationMs, index), picture);
            m_mainFilmstrip->update();
        }
    }
    // Advances after a failed run too, so one unreadable frame leaves a gap instead of being tried
    // forever.
    ++m_thumbnailIndex;
    nextThumbnail();
}

// The directory goes before the process is killed: if the kill leads to finishThumbnail while this
// waits, it finds no directory and does not start another run. The wait is limited to one second.
void VideoEditor::stopThumbnails()
{
    m_thumbnailTimer.stop();
    m_thumbnailDir.reset();
    if (m_thumbnailProcess.state() != QProcess::NotRunning) {
        m_thumbnailProcess.kill();
        m_thumbnailProcess.waitForFinished(1000);
    }
}

} // namespace glimmora
