// Pictures of the players' frames, converted where they are needed: the
// composed preview's job converts them on its pool thread, so the GUI
// thread spends no time on each decoded frame (a 1080p frame costs several
// milliseconds, its first far more, and Qt's video sink gives up on a GUI
// thread that keeps it waiting); synchronous users convert the displayed
// frame once and keep the picture.

#include "video/editor/videoplaybackengine.h"

#include "video/editor/playerframescale_p.h"
#include "video/editor/videoplaybackengine_p.h"
#include "video/videotimeline.h"

#include <QMutex>
#include <QVideoFrame>

namespace glimmora {

namespace {

// Copies of a frame share their data, and converting one frame from two
// threads at once is not safe in Qt: the preview job and a synchronous user
// (a capture, the webcam picture of a paused view) converting the same frame
// together gave a null picture under load. Conversions take turns; the job
// converts one or two frames at a time, so a wait is a few milliseconds.
QMutex conversionLock;

} // namespace

QMutex& playerFrameConversionLock()
{
    return conversionLock;
}

QImage playerFramePicture(const QVideoFrame& frame, QSize displaySize, const VideoColorEncoding& colors)
{
    if (!frame.isValid())
        return {};
    // 4:2:0 frames in memory are read here with the stream's own matrix and
    // the range of the frame's samples (playerFrameColors): Qt's conversion
    // takes the player's guess, BT.709 for an untagged picture above SD
    // size, where FFmpeg, and so the export and the filmstrip, read BT.601.
    const QSize size = displaySize.width() < 0 || displaySize.height() < 0 ? frame.size() : displaySize;
    if (size.width() > 0 && size.height() > 0) {
        QImage picture = playerFrameScaledPicture(frame, size, QRectF(QPointF(0, 0), QSizeF(size)), size, colors);
        if (!picture.isNull())
            return picture;
    }
    QImage image;
    {
        const QMutexLocker lock(&conversionLock);
        image = frame.toImage();
    }
    if (image.isNull() || displaySize.width() < 0 || displaySize.height() < 0 || image.size() == displaySize)
        return image;
    return image.scaled(displaySize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

const QImage& VideoPlaybackEngine::displayedFrameImage() const
{
    if (!m_frameImagePending)
        return m_frameImage;
    m_frameImagePending = false;
    if (!m_hasDisplayedFrame || !m_displayedFrame.isValid())
        return m_frameImage;
    const QImage picture = playerFramePicture(m_displayedFrame, m_mediaInfo.displaySize, m_mediaInfo.screenColors);
    if (picture.isNull()) {
        // The picture before stays, under a key of its own.
        m_convertedFrameKey = 0;
        return m_frameImage;
    }
    m_frameImage = picture;
    m_convertedFrameKey = m_frameImage.cacheKey();
    return m_frameImage;
}

QImage VideoPlaybackEngine::screenImage(qint64 timelineMs, const QImage& fallback) const
{
    if (!m_directPlaybackSpans.isEmpty() && m_timeline.originalScreenTime(timelineMs) < 0 && !m_blankFrame.isNull())
        return m_blankFrame;
    const QImage& frame = displayedFrameImage();
    return !frame.isNull() ? frame : fallback;
}

PlayerPicture VideoPlaybackEngine::screenPicture(qint64 timelineMs, const QImage& fallback) const
{
    if (!m_directPlaybackSpans.isEmpty() && m_timeline.originalScreenTime(timelineMs) < 0 && !m_blankFrame.isNull())
        return {m_blankFrame, QVideoFrame(), m_blankFrame.cacheKey()};
    if (m_frameImagePending && m_hasDisplayedFrame && m_displayedFrame.isValid())
        return {QImage(), m_displayedFrame, -m_frameSerial};
    if (!m_frameImage.isNull())
        return {m_frameImage, QVideoFrame(),
                m_convertedFrameKey != 0 && m_frameImage.cacheKey() == m_convertedFrameKey ? -m_frameSerial
                                                                                           : m_frameImage.cacheKey()};
    return {fallback, QVideoFrame(), fallback.cacheKey()};
}

void VideoPlaybackEngine::keepConvertedPictures(qint64 screenKey, const QImage& screen, qint64 webcamKey,
                                                const QImage& webcam)
{
    // Serials only grow, so a picture of an older frame never lands here.
    if (!screen.isNull() && m_frameImagePending && m_hasDisplayedFrame && screenKey == -m_frameSerial) {
        m_frameImage = screen;
        m_frameImagePending = false;
        m_convertedFrameKey = m_frameImage.cacheKey();
    }
    if (webcam.isNull())
        return;
    for (WebcamFrame& entry : m_webcamFrames) {
        if (entry.serial > 0 && -entry.serial == webcamKey && entry.image.isNull())
            entry.image = webcam;
    }
}

} // namespace glimmora
