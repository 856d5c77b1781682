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
        // The size is fixed because paintEvent() draws at fixed coordinates around the centre, 28.
        setFixedSize(56, 56);
        hide();
    }

    // Set by refreshPlaybackHover() before it asks for a repaint; painting only reads it.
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
            // The bars span 19 to 25 and 31 to 37, which leaves 3 pixels on either side of the
            // centre.
            painter.drawRoundedRect(QRectF(19, 17, 6, 22), 1.0, 1.0);
            painter.drawRoundedRect(QRectF(31, 17, 6, 22), 1.0, 1.0);
        } else {
            // The tip lies at mid-height, 28. The corners' mean x is (21 + 39 + 21) / 3 = 27, so
            // the triangle looks centred although its box sits to the right.
            const QPointF triangle[] = {{21, 16}, {39, 28}, {21, 40}};
            painter.drawPolygon(triangle, 3);
        }
    }
};

// Focus alone is not enough: a text item counts only while its interaction flags allow editing.
bool textEditing(const EditorView* view)
{
    const QGraphicsScene* scene = view->scene();
    const auto* text = scene ? dynamic_cast<const QGraphicsTextItem*>(scene->focusItem()) : nullptr;
    return text && (text->textInteractionFlags() & Qt::TextEditable);
}

} // namespace

// The class stays private to this file, and refreshPlaybackHover() casts the widget back without a
// check, so m_playbackHover must come from here. The viewport owns it as parent.
QWidget* createPlaybackHoverOverlay(QWidget* viewport)
{
    return new PlaybackHoverOverlay(viewport);
}

// Tells whether the pointer is over bare video. Editor state is tested first, then the point is
// mapped back into the video, and last it is tested against overlays and the webcam.
bool VideoEditor::plainVideoAt(QPoint pos) const
{
    if (m_loading || m_exportDialogOpen || exportRunning() || m_hostBusy || !videoOpen())
        return false;
    if (!m_canvasView->isEnabled() || m_currentTool != EditorView::Tool::select || m_canvasView->colorPickActive())
        return false;
    if (!m_canvasView->selectedId().isEmpty() || !m_composer->composed())
        return false;
    if (textEditing(m_canvasView))
        return false;
    const QPointF scene = m_canvasView->mapToScene(pos);
    // A transform that collapses the picture, such as a scale of zero, has no inverse and so no
    // video point to test.
    bool invertible = false;
    const QTransform inverse = displayedGeometry().transform.inverted(&invertible);
    if (!invertible)
        return false;
    const QPointF point = inverse.map(scene);
    const QSize display = m_mediaInfo.displaySize;
    if (!displayedGeometry().videoRect.contains(point)
        || !QRectF(0, 0, display.width(), display.height()).contains(point))
        return false;
    // Prefers the time of the picture on screen, so the overlays tested are those the user sees; a
    // negative time means there is none and the composition time stands in.
    const qint64 g = m_composer->displayedTimeMs() >= 0 ? m_composer->displayedTimeMs() : compositionTime();
    for (const VideoOverlay& overlay : m_timeline.overlays) {
        if (!(videoOverlayOpacity(overlay, g) > 0.0))
            continue;
        const Annotation& a = overlay.annotation;
        QRectF bounds = a.bounds;
        // Point-based annotations may reach beyond their bounds, so the box of the points is
        // added.
        if (!a.points.isEmpty()) {
            QPolygonF polygon(a.points);
            bounds = bounds.united(polygon.boundingRect());
        }
        // Qt applies the left factor first: the annotation's own transform, then the canvas's. The
        // margin of 6 scene units makes a box from 100 to 200 block from 94 to 206.
        const QRectF area
            = (annotationTransform(a) * displayedGeometry().transform).mapRect(bounds).adjusted(-6, -6, 6, 6);
        if (area.contains(scene))
            return false;
    }
    if (const CanvasPresentation* presentation = m_canvasView->presentation()) {
        const QRectF rect = presentation->elementRect();
        if (!rect.isEmpty()) {
            if (m_canvasView->elementBodyContains(m_canvasView->elementPoint(pos), rect))
                return false;
            // Handles can be hit outside the webcam's body, but they count only while the element
            // is hovered.
            if (m_canvasView->presentationElementHovered() && m_canvasView->hitElementHandle(pos, rect) >= 0)
                return false;
        }
    }
    return true;
}

void VideoEditor::refreshPlaybackHover()
{
    auto* hover = static_cast<PlaybackHoverOverlay*>(m_playbackHover);
    if (!hover || !m_playback)
        return;
    const bool visible = m_pointerInCanvas && !m_canvasPressHeld && plainVideoAt(m_hoverPos);
    if (visible) {
        QWidget* viewport = m_canvasView->viewport();
        const QRectF scene = displayedGeometry().transform.mapRect(displayedGeometry().videoRect);
        // Clipping to the viewport centres the button on the visible part of the video when the
        // view is zoomed in.
        QRect area = m_canvasView->mapFromScene(scene).boundingRect().intersected(viewport->rect());
        if (area.isEmpty())
            area = viewport->rect();
        const QPoint centre = area.center();
        hover->move(centre.x() - hover->width() / 2, centre.y() - hover->height() / 2);
        hover->playing = m_playback->isPlaying();
        hover->update();
        // Names what a click would do, not the current state.
        hover->setAccessibleName(hover->playing ? tr("Pause") : tr("Abspielen"));
        hover->raise();
    }
    // Comes after the move, so the button does not appear at its old place first.
    hover->setVisible(visible);
}

// True only if the decoded frame and the composed picture both belong to the present time and
// nothing is about to replace them.
bool VideoEditor::editorCaptureReady() const
{
    if (!videoOpen() || !m_playback->currentFrameReady())
        return false;
    const qint64 s = m_playback->captureSourceTime();
    const qint64 startUs = m_playback->frameStartUs();
    // Frame times are in microseconds, s in milliseconds. For s = 2000 the frame may start as late
    // as 2001000, one millisecond of slack, but must end after 2000000.
    if (!m_playback->hasFrame() || startUs < 0 || startUs > s * 1000 + 1000 || s * 1000 >= m_playback->frameEndUs())
        return false;
    if (!m_composer->composed() || !m_composer->exact() || m_composer->displayedTimeMs() != compositionTime())
        return false;
    // A composition under way or queued could replace the picture right after the answer.
    if (m_composer->running() || m_composer->pending())
        return false;
    return !(m_toolsPanel && m_toolsPanel->hasPendingPresentation());
}

QImage VideoEditor::thumbnail() const
{
    return m_composer->thumbnail();
}

// Gives up if a dimension or text entry cannot be finished, so no picture is taken with
// half-entered input.
void VideoEditor::captureCurrentFrame()
{
    if (!m_canvasView->finishDimensionInput(true) || !m_canvasView->finishTextEdit(true))
        return;
    if (m_loading || m_exportDialogOpen || exportRunning() || !videoOpen() || !m_playback->currentFrameReady())
        return;
    finishPresentationGesture();
    // Rendered before pausing, while currentFrame() pauses first. A null image is dropped without
    // a signal.
    const QImage image = renderCanvas(m_canvasDocument.state());
    pause();
    if (!image.isNull())
        Q_EMIT frameCaptured(image);
}

} // namespace glimmora
