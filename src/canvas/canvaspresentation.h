#pragma once

#include "document/documentstate.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTransform>

namespace glimmora {

// A composed picture the canvas shows in place of its document's own: the
// video editor's frame with the annotations over it ("video mode"). The
// canvas still edits its document; it asks the presentation what to show,
// where the document lies on it, which annotations are visible now, and
// about the one element of the composition that can be moved and resized
// (the webcam picture) and its background. A canvas without a presentation
// edits a picture of its own.
class CanvasPresentation
{
public:
    // Where the canvas is at the moment of a gesture that needs the exact
    // composition (a colour pick, centring).
    struct InteractionGeometry {
        QTransform transform; // document (overlay) to scene
        QRectF canvas;        // scene rectangle of the composed canvas
    };

    virtual ~CanvasPresentation() = default;

    // The picture shown for `state`, which is the document as the canvas
    // currently shows it (a live gesture included).
    virtual QImage render(const DocumentState& state) = 0;
    // The full composed picture of the current moment to pick a colour
    // from; null when there is none.
    virtual QImage currentFrame() = 0;
    virtual InteractionGeometry interactionGeometry() = 0;
    // Whether the annotation `id` shows at the current moment.
    virtual bool annotationVisible(const QString& id) const = 0;
    // Document (overlay) to scene, for the picture last rendered.
    virtual QTransform transform() const = 0;
    // The scene size the rendered picture is stretched over; a negative
    // side leaves the picture at its own size.
    virtual QSize size() const = 0;
    // The part of the document the composition shows, in document
    // coordinates.
    virtual QRectF canvasRect() const = 0;

    // The element in document coordinates; empty when there is none.
    virtual QRectF elementRect() const = 0;
    // Whether the element wins a press over an annotation above it.
    virtual bool elementHasPriority() const = 0;
    // Whether `point` lies on the element's body within `rect` (a round
    // element is only its ellipse).
    virtual bool elementContains(QPointF point, const QRectF& rect) const = 0;

    // The composition's background when a move of it begins.
    virtual BackgroundStyle background() = 0;
    // Shows `style` while the move runs, and keeps it once `finished`.
    virtual void applyBackground(const BackgroundStyle& style, bool finished) = 0;
    // A background move ended without a change.
    virtual void dragCancelled() = 0;

protected:
    CanvasPresentation() = default;
    CanvasPresentation(const CanvasPresentation&) = default;
    CanvasPresentation& operator=(const CanvasPresentation&) = default;
};

} // namespace glimmora
