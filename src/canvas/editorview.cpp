#include "canvas/editorview.h"

#include "canvas/canvaspicture.h"
#include "canvas/pictureitem_p.h"

#include "document/background.h"
#include "document/document.h"
#include "document/render.h"

#include <QEnterEvent>
#include <QEvent>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QResizeEvent>
#include <QTimer>

#include <array>
#include <utility>

namespace glimmora {

namespace {

QRectF pixelRect(const QRect& rect)
{
    return QRectF(rect.left(), rect.top(), rect.right() - rect.left() + 1,
                  rect.bottom() - rect.top() + 1);
}

} // namespace

EditorView::EditorView(Document& document, QWidget* parent)
    : QGraphicsView(parent), document(document)
{
    auto* graphicsScene = new QGraphicsScene(this);
    setScene(graphicsScene);
    pixmapItem = new PictureItem;
    graphicsScene->addItem(pixmapItem);

    setBackgroundBrush(QColor(0x20, 0x29, 0x36));
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MouseTracking);
    viewport()->setMouseTracking(true);

    toolStyle.stroke = QColor(0xd4, 0x38, 0x45);
    toolStyle.fill = Qt::transparent;
    toolStyle.fontFamily = QStringLiteral("Sans Serif");

    backgroundPreviewTimer = new QTimer(this);
    backgroundPreviewTimer->setObjectName(QStringLiteral("backgroundPreviewTimer"));
    backgroundPreviewTimer->setSingleShot(true);
    backgroundPreviewTimer->setInterval(16);
    connect(backgroundPreviewTimer, &QTimer::timeout, this, &EditorView::startBackgroundPreview);

    annotationPreviewTimer = new QTimer(this);
    annotationPreviewTimer->setSingleShot(true);
    annotationPreviewTimer->setInterval(16);
    connect(annotationPreviewTimer, &QTimer::timeout, this, &EditorView::startAnnotationPreview);

    connect(&document, &Document::changed, this, &EditorView::refresh);
    refresh();
}

EditorView::~EditorView() = default;

AnnotationKind EditorView::kindForTool(Tool tool)
{
    static constexpr std::array<AnnotationKind, 14> kinds{
        AnnotationKind::Arrow,     AnnotationKind::Line,      AnnotationKind::Rectangle,
        AnnotationKind::Ellipse,   AnnotationKind::Text,      AnnotationKind::Highlight,
        AnnotationKind::Redaction, AnnotationKind::Pixelate,  AnnotationKind::Rectangle,
        AnnotationKind::Step,      AnnotationKind::Blur,      AnnotationKind::BlurSmooth,
        AnnotationKind::Spotlight, AnnotationKind::Dimension,
    };
    const int index = int(tool) - 1;
    if (index < 0 || index >= int(kinds.size()))
        return AnnotationKind::Rectangle;
    return kinds[std::size_t(index)];
}

void EditorView::setTool(Tool next)
{
    if (!commitPendingText())
        return;
    const DocumentState& state = document.state();
    if (inVideoMode() && (next == Tool::dimension || next == Tool::crop))
        return;
    if (next == Tool::crop && (state.baseImage.isNull() || tool == Tool::crop))
        return;

    const bool wasCropping = next != Tool::crop && tool == Tool::crop && cropRect.isValid();

    cancelColorPick();
    if (backgroundPreviewActive) {
        invalidateBackgroundPreview();
        queueBackgroundPreviewEnd();
    }
    cancelDrag();

    tool = next;
    if (tool == Tool::crop) {
        const DocumentState& current = document.state();
        cropRect = current.crop.isValid() ? current.crop : current.baseImage.rect();
        cropAspectRatio = 0.0;
    } else {
        cropRect = QRect();
    }
    outlinedId.clear();
    presentationElementHovered = false;

    if (tool == Tool::step) {
        toolStyle.stroke = Qt::white;
        toolStyle.fill = QColor(0xdc, 0x35, 0x45);
        toolStyle.strokeWidth = 2.0;
        toolStyle.opacity = 1.0;
        toolStyle.fontSize = 24.0;
    } else if (tool == Tool::spotlight) {
        toolStyle.opacity = 0.55;
    }

    if (tool != Tool::select)
        setSelected(QString());
    viewport()->setCursor(tool == Tool::select ? Qt::ArrowCursor : Qt::CrossCursor);

    viewport()->update();
    Q_EMIT toolChanged(tool);

    if (tool == Tool::crop || wasCropping) {
        display(document.state());
        if (zoomMode == QLatin1String("fit"))
            fitDocument();
        const bool active = tool == Tool::crop && cropRect.isValid();
        Q_EMIT cropModeChanged(active);
        if (active)
            Q_EMIT cropSelectionChanged(cropRect);
    }

    if (lastPointerPos)
        updateHover(*lastPointerPos);
}

void EditorView::display(const DocumentState& state)
{
    const bool cropping = tool == Tool::crop && cropRect.isValid();
    DocumentState shown = state;
    if (cropping) {
        shown.crop = QRect();
        shown.background.enabled = false;
    }
    if (textItem) {
        for (Annotation& a : shown.annotations) {
            if (a.id == textAnnotation.id) {
                a.text.clear();
                break;
            }
        }
    }

    QImage image;
    // An offered picture is in the pixmap's format already; the pixmap
    // takes it without a look at its pixels.
    bool offered = false;
    if (inVideoMode())
        image = presentationRenderHook(shown);
    else if (!prerendered.isNull() && !cropping && !textItem
             && shown.baseImage.cacheKey() == prerenderedBaseKey
             && shown.annotations.size() == prerenderedAnnotations) {
        image = std::exchange(prerendered, QImage());
        offered = true;
    } else if (showsBaseAlone(shown)) {
        // Nothing is drawn over the picture: the canvas shows the picture
        // itself, without a full-size copy of it.
        image = shown.baseImage;
    } else {
        image = renderDocument(shown);
    }
    prerendered = QImage();
    const bool pictureShown = !image.isNull();
    const QSize pictureSize = image.size();

    const QTransform documentTransformBefore = documentTransform;
    documentTransform = presentationTransformHook ? presentationTransformHook() : QTransform();
    QTransform itemTransform;
    // While a video plays the canvas is displayed on every decoded frame,
    // mostly with the composed picture it already shows.
    const bool samePicture
        = !image.isNull() && image.cacheKey() == pixmapImageKey && pixmapItem->pixmap().cacheKey() == pixmapKey;
    // A video's frames are each drawn once or so: keeping one drawn would
    // only add a copy to every frame.
    pixmapItem->setKeepsScaled(!inVideoMode());
    if (!samePicture) {
        pixmapImageKey = image.isNull() ? 0 : image.cacheKey();
        // The picture shown so far; a video's frames go at once, so that
        // neither a busy pool nor a late paint ever holds them up.
        QImage previous = inVideoMode() ? QImage() : pixmapItem->pixmap().toImage();
        // Handed over, so a picture of its own becomes the pixmap in place.
        pixmapItem->setPixmap(QPixmap::fromImage(std::move(image), offered ? Qt::NoOpaqueDetection : Qt::AutoColor));
        pixmapKey = pixmapItem->pixmap().cacheKey();
        if (!previous.isNull())
            holdUntilPainted(QList<QImage>{std::move(previous)});
    }
    const QTransform itemTransformBefore = pixmapItem->transform();
    const QPointF itemPositionBefore = pixmapItem->pos();
    const bool hoveredBefore = presentationElementHovered;

    const bool showCrop = state.crop.isValid() && !cropping;
    const QRect area = showCrop ? state.crop : state.baseImage.rect();
    QRectF rect = pixelRect(area);
    QPointF position = rect.topLeft();

    if (!inVideoMode() && !cropping && state.background.enabled && pictureShown) {
        const QSize content = state.crop.isValid() ? state.crop.size() : state.baseImage.size();
        const BackgroundLayout layout = backgroundLayout(content, state.background);
        if (layout.canvasSize.width() >= 1 && layout.canvasSize.height() >= 1) {
            const QPointF offset(state.background.offsetX, state.background.offsetY);
            const QPointF origin = state.crop.isValid() ? QPointF(state.crop.topLeft()) : QPointF();
            position = origin - (QPointF(layout.imageRect.topLeft()) - offset);
            documentTransform = QTransform::fromTranslate(offset.x(), offset.y());
            rect = QRectF(position, QSizeF(pictureSize));
        }
    }

    if (presentationSizeHook && pictureShown) {
        const QSize size = presentationSizeHook();
        if (size.width() >= 0 && size.height() >= 0) {
            position = QPointF();
            rect = QRectF(0.0, 0.0, size.width(), size.height());
            itemTransform = QTransform::fromScale(double(size.width()) / pictureSize.width(),
                                                  double(size.height()) / pictureSize.height());
        }
    }
    // Set once: an unchanged transform leaves the item alone.
    pixmapItem->setTransform(itemTransform);

    pixmapItem->setPos(position);
    const QRectF previous = sceneRect();
    setSceneRect(rect);
    if (rect != previous && zoomMode == QLatin1String("fit") && pictureShown)
        fitDocument();

    if (dragMode != glimmora::DragMode::ElementMove && dragMode != glimmora::DragMode::ElementResize) {
        if (lastPointerPos && canHoverPresentationElement())
            updateHover(*lastPointerPos);
        else
            presentationElementHovered = false;
    }
    // A video display that leaves picture, place and annotations as they
    // are changes nothing on screen: no repaint of the whole canvas.
    const bool unchanged = inVideoMode() && samePicture && rect == previous
        && pixmapItem->transform() == itemTransformBefore && pixmapItem->pos() == itemPositionBefore
        && documentTransform == documentTransformBefore && hoveredBefore == presentationElementHovered
        && shown.annotations.isSharedWith(displayedAnnotations);
    displayedAnnotations = inVideoMode() ? shown.annotations : QList<Annotation>();
    if (!unchanged)
        viewport()->update();
}

void EditorView::offerRendered(QImage rendered, const DocumentState& state)
{
    prerendered = std::move(rendered);
    prerenderedBaseKey = state.baseImage.cacheKey();
    prerenderedAnnotations = state.annotations.size();
}

void EditorView::releaseAfterPaint(DocumentState state)
{
    // Taken out, so that no other reference to them is left behind here.
    QList<QImage> pictures{std::move(state.baseImage), std::move(state.background.image)};
    for (Annotation& a : state.annotations)
        pictures.append(std::move(a.image));
    holdUntilPainted(std::move(pictures));
}

void EditorView::holdUntilPainted(QList<QImage> pictures)
{
    // Replacements without a paint between them (a window that is not on
    // screen) keep no more than this many waiting.
    constexpr qsizetype waitingAtMost = 8;
    for (QImage& picture : pictures) {
        if (picture.sizeInBytes() < largePicture)
            continue;
        if (!viewport()->isVisible())
            releaseOnPool(std::move(picture));
        else
            leavingPictures.append(std::move(picture));
    }
    while (leavingPictures.size() > waitingAtMost)
        releaseOnPool(leavingPictures.takeFirst());
}

void EditorView::refresh()
{
    if (textItem)
        finishTextEdit(false);
    if (dimensionPhase != 0)
        cancelDimension();
    cancelColorPick();
    invalidateBackgroundPreview();
    invalidateAnnotationPreview();

    if (tool == Tool::crop && cropRect.isValid()) {
        cropRect = QRect();
        tool = Tool::select;
        viewport()->setCursor(Qt::ArrowCursor);
        Q_EMIT toolChanged(tool);
        Q_EMIT cropModeChanged(false);
    }

    dragMode = glimmora::DragMode::None;
    pendingAnnotationId.clear();
    dragChanged = false;
    outlinedId.clear();

    if (!hoverSuppressedId.isEmpty() && !annotation(hoverSuppressedId))
        hoverSuppressedId.clear();
    if (!selectedId.isEmpty() && !annotation(selectedId))
        setSelected(QString());

    display(document.state());
    if (lastPointerPos)
        updateHover(*lastPointerPos);
}

void EditorView::refreshPreview()
{
    if (colorPickActive() || backgroundPreviewBusy())
        return;
    if (dragMode != glimmora::DragMode::None && dragMode != glimmora::DragMode::Pending
        && dragMode != glimmora::DragMode::BackgroundMove)
        return;
    if (!selectedId.isEmpty() && annotationVisibleHook && !annotationVisibleHook(selectedId))
        setSelected(QString());
    display(document.state());
}

void EditorView::preview()
{
    if (dragMode == glimmora::DragMode::CropNew) {
        viewport()->update();
        return;
    }

    DocumentState state = document.state();
    if (dragMode == glimmora::DragMode::Create) {
        if (draft.bounds.width() >= 1.0 && draft.bounds.height() >= 1.0)
            state.annotations.append(draft);
    } else {
        for (Annotation& a : state.annotations) {
            if (a.id == draft.id) {
                a = draft;
                break;
            }
        }
    }

    if (inVideoMode()) {
        display(state);
        return;
    }
    annotationPreviewState = std::move(state);
    ++annotationPreviewRevision;
    if (!annotationPreviewRunning && !annotationPreviewTimer->isActive())
        annotationPreviewTimer->start();
    viewport()->update();
}

const Annotation* EditorView::annotation(const QString& id) const
{
    for (const Annotation& a : document.state().annotations) {
        if (a.id == id)
            return &a;
    }
    return nullptr;
}

const Annotation* EditorView::outlined() const
{
    if (outlinedId.isEmpty())
        return nullptr;
    if (annotationVisibleHook && !annotationVisibleHook(outlinedId))
        return nullptr;
    return annotation(outlinedId);
}

QRectF EditorView::canvasRect() const
{
    const DocumentState& state = document.state();
    const QRectF image(0.0, 0.0, state.baseImage.width(), state.baseImage.height());
    if (tool == Tool::crop && cropRect.isValid())
        return image;
    const QRectF r = state.crop.isValid() ? pixelRect(state.crop) : image;
    if (tool != Tool::crop)
        return documentTransform.inverted().mapRect(sceneRect());
    return presentationCanvasRectHook ? r.intersected(presentationCanvasRectHook()) : r;
}

QPointF EditorView::documentPoint(const QPoint& viewportPos) const
{
    return documentTransform.inverted().map(mapToScene(viewportPos));
}

bool EditorView::event(QEvent* e)
{
    const QEvent::Type type = e->type();
    if (type == QEvent::Hide || (type == QEvent::EnabledChange && !isEnabled())) {
        if (dragMode == glimmora::DragMode::Pending) {
            dragMode = glimmora::DragMode::None;
            pendingAnnotationId.clear();
        }
        lastPointerPos.reset();
        outlinedId.clear();
        hoverSuppressedId.clear();
        presentationElementHovered = false;
        commitPendingText();
        if (dimensionPhase != 0)
            cancelDimension();
        cancelColorPick();
        if (dragMode == glimmora::DragMode::DimensionLabel
            || dragMode == glimmora::DragMode::ElementMove
            || dragMode == glimmora::DragMode::ElementResize)
            cancelDrag();
        if (dragMode == glimmora::DragMode::Pan)
            endPan();
    } else if (type == QEvent::WindowDeactivate) {
        if (dragMode == glimmora::DragMode::DimensionLabel)
            cancelDrag();
        const bool elementGesture = dragMode == glimmora::DragMode::ElementMove
            || dragMode == glimmora::DragMode::ElementResize;
        if (presentationElementHovered || elementGesture) {
            lastPointerPos.reset();
            presentationElementHovered = false;
            viewport()->update();
            if (elementGesture)
                cancelDrag();
        }
        if (dragMode == glimmora::DragMode::Pan)
            endPan();
    }

    const bool handled = QGraphicsView::event(e);

#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    const bool ratioChanged = type == QEvent::DevicePixelRatioChange;
#else
    // Before Qt 6.6 a widget learns of a new device pixel ratio only through
    // the move of its window to another screen.
    const bool ratioChanged = type == QEvent::ScreenChangeInternal;
#endif
    if (ratioChanged && actualSizeActive)
        actualSize();
    return handled;
}

bool EditorView::eventFilter(QObject* watched, QEvent* e)
{
    if (dimensionValueInput && watched == dimensionValueInput) {
        if (e->type() == QEvent::KeyPress
            && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            cancelDimension();
            setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (e->type() == QEvent::ShortcutOverride
            && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            e->accept();
            return true;
        }
    }
    return QGraphicsView::eventFilter(watched, e);
}

void EditorView::resizeEvent(QResizeEvent* e)
{
    QGraphicsView::resizeEvent(e);
    positionDimensionInput();
    if (zoomMode == QLatin1String("fit") && !wheelZooming)
        fitDocument();
    else if (lastPointerPos && dragMode == glimmora::DragMode::None && !textItem)
        updateHover(*lastPointerPos);
}

bool EditorView::viewportEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Paint:
        if (!leavingPictures.isEmpty()) {
            // After the whole window's paint, from the event loop.
            QTimer::singleShot(0, this, [this] {
                for (QImage& picture : leavingPictures)
                    releaseOnPool(std::move(picture));
                leavingPictures.clear();
            });
        }
        break;
    case QEvent::UngrabMouse:
        if (dragMode == glimmora::DragMode::Pan)
            endPan();
        if (dragMode == glimmora::DragMode::DimensionLabel
            || dragMode == glimmora::DragMode::ElementMove
            || dragMode == glimmora::DragMode::ElementResize)
            cancelDrag();
        break;
    case QEvent::Enter:
        if ((presentationElementRectHook || tool == Tool::dimension)
            && dragMode == glimmora::DragMode::None && !textItem) {
            const QPointF p = static_cast<QEnterEvent*>(e)->position();
            lastPointerPos = p.toPoint();
            updateHover(*lastPointerPos);
        }
        break;
    case QEvent::Leave:
        lastPointerPos.reset();
        outlinedId.clear();
        hoverSuppressedId.clear();
        if (dragMode != glimmora::DragMode::ElementMove
            && dragMode != glimmora::DragMode::ElementResize)
            presentationElementHovered = false;
        viewport()->update();
        break;
    default:
        break;
    }
    return QGraphicsView::viewportEvent(e);
}

void EditorView::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    positionDimensionInput();
}

} // namespace glimmora
