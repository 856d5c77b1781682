// The play button over plain video on the composed canvas, and the
// questions frame capture, screen capture and the archive ask: which time
// the canvas composes, whether it shows the playhead's frame exactly, and
// the archive's picture.

#include "video/editor/videoeditor.h"

#include "document/background.h"
#include "document/render.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videotoolspanel.h"
#include "video/videocomposition.h"

#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace glimmora {

namespace {

// Only a picture: it never takes the pointer.
class PlaybackHoverOverlay : public QWidget {
public:
    explicit PlaybackHoverOverlay(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("videoPlaybackHover"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(56, 56);
        hide();
    }

    bool playing = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 95));
        painter.drawEllipse(QRect(1, 1, width() - 2, height() - 2));
        painter.setBrush(QColor(255, 255, 255, 225));
        if (playing) {
            painter.drawRoundedRect(QRectF(19, 17, 6, 22), 1.0, 1.0);
            painter.drawRoundedRect(QRectF(31, 17, 6, 22), 1.0, 1.0);
        } else {
            const QPointF triangle[] = {{21, 16}, {39, 28}, {21, 40}};
            painter.drawPolygon(triangle, 3);
        }
    }
};

bool textEditing(const EditorView* view)
{
    const QGraphicsScene* scene = view->scene();
    const auto* text = scene ? dynamic_cast<const QGraphicsTextItem*>(scene->focusItem()) : nullptr;
    return text && (text->textInteractionFlags() & Qt::TextEditable);
}

} // namespace

QWidget* createPlaybackHoverOverlay(QWidget* viewport)
{
    return new PlaybackHoverOverlay(viewport);
}

bool VideoEditor::plainVideoAt(QPoint pos) const
{
    if (loading || exportDialogOpen || exportRunning() || hostBusy || !videoOpen())
        return false;
    if (!canvasView->isEnabled() || currentTool != EditorView::Tool::select || canvasView->colorPickActive())
        return false;
    if (!canvasView->selectedId().isEmpty() || !canvasComposed)
        return false;
    if (textEditing(canvasView))
        return false;
    const QPointF scene = canvasView->mapToScene(pos);
    bool invertible = false;
    const QTransform inverse = displayedGeometry.transform.inverted(&invertible);
    if (!invertible)
        return false;
    const QPointF point = inverse.map(scene);
    const QSize display = mediaInfo.displaySize;
    if (!displayedGeometry.videoRect.contains(point)
        || !QRectF(0, 0, display.width(), display.height()).contains(point))
        return false;
    const qint64 g = displayedTimeMs >= 0 ? displayedTimeMs : compositionTime();
    for (const VideoOverlay& overlay : timeline.overlays) {
        if (!(videoOverlayOpacity(overlay, g) > 0.0))
            continue;
        const Annotation& a = overlay.annotation;
        QRectF bounds = a.bounds;
        if (!a.points.isEmpty()) {
            QPolygonF polygon(a.points);
            bounds = bounds.united(polygon.boundingRect());
        }
        const QRectF area = (annotationTransform(a) * displayedGeometry.transform).mapRect(bounds).adjusted(-6, -6, 6, 6);
        if (area.contains(scene))
            return false;
    }
    if (const CanvasPresentation* presentation = canvasView->presentation()) {
        const QRectF rect = presentation->elementRect();
        if (!rect.isEmpty()) {
            if (canvasView->elementBodyContains(canvasView->elementPoint(pos), rect))
                return false;
            if (canvasView->presentationElementHovered() && canvasView->hitElementHandle(pos, rect) >= 0)
                return false;
        }
    }
    return true;
}

void VideoEditor::refreshPlaybackHover()
{
    auto* hover = static_cast<PlaybackHoverOverlay*>(playbackHover);
    if (!hover || !player)
        return;
    const bool visible = pointerInCanvas && !canvasPressHeld && plainVideoAt(hoverPos);
    if (visible) {
        QWidget* viewport = canvasView->viewport();
        const QRectF scene = displayedGeometry.transform.mapRect(displayedGeometry.videoRect);
        QRect area = canvasView->mapFromScene(scene).boundingRect().intersected(viewport->rect());
        if (area.isEmpty())
            area = viewport->rect();
        const QPoint centre = area.center();
        hover->move(centre.x() - hover->width() / 2, centre.y() - hover->height() / 2);
        hover->playing = player->playbackState() == QMediaPlayer::PlayingState;
        hover->update();
        hover->setAccessibleName(hover->playing ? tr("Pause") : tr("Abspielen"));
        hover->raise();
    }
    hover->setVisible(visible);
}

bool VideoEditor::editorCaptureReady() const
{
    if (!videoOpen() || !currentFrameReady())
        return false;
    const qint64 s = editorCaptureSourceTime();
    if (!hasDisplayedFrame || frameStartUs < 0 || frameStartUs > s * 1000 + 1000 || s * 1000 >= frameEndUs)
        return false;
    if (!canvasComposed || !canvasExact || displayedTimeMs != compositionTime())
        return false;
    if (previewRunning || previewPending)
        return false;
    return !(toolsPanel && toolsPanel->hasPendingPresentation());
}

QImage VideoEditor::thumbnail() const
{
    const QSize display = mediaInfo.displaySize;
    if (!videoOpen() || display.width() < 0 || display.height() < 0)
        return QImage();
    if (thumbnailSerial == previewSerial && !thumbnailImage.isNull())
        return thumbnailImage;
    if (!fallbackThumbnail.isNull())
        return fallbackThumbnail;
    QSize size = backgroundLayout(display, timeline.presentation.background).canvasSize;
    size = size.scaled(160, 100, Qt::KeepAspectRatio);
    if (size.width() < 1 || size.height() < 1)
        size = QSize(1, 1);
    QImage placeholder(size, QImage::Format_RGB32);
    placeholder.fill(Qt::black);
    return placeholder;
}

void VideoEditor::captureCurrentFrame()
{
    if (!canvasView->finishDimensionInput(true) || !canvasView->finishTextEdit(true))
        return;
    if (loading || exportDialogOpen || exportRunning() || !videoOpen() || !currentFrameReady())
        return;
    finishPresentationGesture();
    const QImage image = renderCanvas(canvasDocument.state());
    pause();
    if (!image.isNull())
        Q_EMIT frameCaptured(image);
}

} // namespace glimmora
