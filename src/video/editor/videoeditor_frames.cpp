// Pictures of the players' frames, converted where they are needed: the
// composed preview's job converts them on its pool thread, so the GUI
// thread spends no time on each decoded frame (a 1080p frame costs several
// milliseconds, its first far more, and Qt's video sink gives up on a GUI
// thread that keeps it waiting); synchronous users convert the displayed
// frame once and keep the picture.

#include "video/editor/videoeditor.h"

#include "video/editor/playerframescale_p.h"
#include "video/editor/videoeditor_playback_p.h"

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

const QImage& VideoEditor::displayedFrameImage() const
{
    if (!frameImagePending)
        return frameImage;
    frameImagePending = false;
    if (!hasDisplayedFrame || !displayedFrame.isValid())
        return frameImage;
    const QImage picture = playerFramePicture(displayedFrame, mediaInfo.displaySize, mediaInfo.screenColors);
    if (picture.isNull()) {
        // The picture before stays, under a key of its own.
        convertedFrameKey = 0;
        return frameImage;
    }
    frameImage = picture;
    convertedFrameKey = frameImage.cacheKey();
    return frameImage;
}

QImage VideoEditor::previewScreenImage(const DocumentState& state, qint64 t) const
{
    if (!directPlaybackSpans.isEmpty() && timeline.originalScreenTime(t) < 0 && !blankFrame.isNull())
        return blankFrame;
    const QImage& frame = displayedFrameImage();
    return !frame.isNull() ? frame : state.baseImage;
}

VideoEditor::PreviewPicture VideoEditor::previewScreen(const DocumentState& state, qint64 t) const
{
    if (!directPlaybackSpans.isEmpty() && timeline.originalScreenTime(t) < 0 && !blankFrame.isNull())
        return {blankFrame, QVideoFrame(), blankFrame.cacheKey()};
    if (frameImagePending && hasDisplayedFrame && displayedFrame.isValid())
        return {QImage(), displayedFrame, -frameSerial};
    if (!frameImage.isNull())
        return {frameImage, QVideoFrame(),
                convertedFrameKey != 0 && frameImage.cacheKey() == convertedFrameKey ? -frameSerial
                                                                                     : frameImage.cacheKey()};
    return {state.baseImage, QVideoFrame(), state.baseImage.cacheKey()};
}

VideoEditor::PreviewPicture VideoEditor::previewWebcam(qint64 sourceMs) const
{
    return webcamPicture(webcamFrameAt(sourceMs));
}

VideoEditor::PreviewPicture VideoEditor::webcamPicture(const WebcamFrame* found) const
{
    if (!found)
        return {};
    const qint64 key = found->serial > 0 ? -found->serial : found->image.cacheKey();
    if (found->image.isNull() && found->frame.isValid())
        return {QImage(), found->frame, key};
    return {found->image, QVideoFrame(), key};
}

void VideoEditor::keepConvertedPictures(qint64 screenKey, const QImage& screen, qint64 webcamKey,
                                        const QImage& webcam)
{
    // Serials only grow, so a picture of an older frame never lands here.
    if (!screen.isNull() && frameImagePending && hasDisplayedFrame && screenKey == -frameSerial) {
        frameImage = screen;
        frameImagePending = false;
        convertedFrameKey = frameImage.cacheKey();
    }
    if (webcam.isNull())
        return;
    for (WebcamFrame& entry : webcamFrames) {
        if (entry.serial > 0 && -entry.serial == webcamKey && entry.image.isNull())
            entry.image = webcam;
    }
}

} // namespace glimmora
