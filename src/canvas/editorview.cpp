/*
 * Keeps a graphics view in step with a document: one picture item carries the composed image, and
 * the scene rect is the area of it on show. A Document::changed signal reaches refresh(), which
 * ends running edits and gestures, forgets ids of annotations that are gone and passes the state
 * to display(). display() chooses the source of the image, places the item and stores
 * m_documentTransform, which documentPoint() and canvasRect() invert to get back to document
 * coordinates. During a drag, preview() works on a changed copy of the state instead of the
 * document. A picture passed to offerRendered() must come before the display() meant to use it,
 * since each display() drops the offer.
 */
#include "canvas/editorview.h"

#include "canvas/canvaspicture.h"
#include "canvas/canvaspresentation.h"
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
    // right() and bottom() are the last pixels inside a QRect, hence the added 1: a rect from x 10
    // to 19 becomes 10 wide.
    return QRectF(rect.left(), rect.top(), rect.right() - rect.left() + 1,
                  rect.bottom() - rect.top() + 1);
}

} // namespace

EditorView::EditorView(Document& document, QWidget* parent)
    : QGraphicsView(parent), m_document(document)
{
    auto* graphicsScene = new QGraphicsScene(this);
    setScene(graphicsScene);
    // The scene takes ownership of the item in addItem(), and the view owns the scene as its
    // parent.
    m_pixmapItem = new PictureItem;
    graphicsScene->addItem(m_pixmapItem);

    setBackgroundBrush(QColor(0x20, 0x29, 0x36));
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MouseTracking);
    // The viewport is the widget that receives the mouse, so it needs tracking of its own for
    // moves without a pressed button.
    viewport()->setMouseTracking(true);

    m_toolStyle.stroke = QColor(0xd4, 0x38, 0x45);
    m_toolStyle.fill = Qt::transparent;
    m_toolStyle.fontFamily = QStringLiteral("Sans Serif");

    m_backgroundPreviewTimer = new QTimer(this);
    m_backgroundPreviewTimer->setObjectName(QStringLiteral("backgroundPreviewTimer"));
    // Single shot with 16 ms: requests that come in while the timer runs are gathered into one
    // start, about one per frame at 60 Hz.
    m_backgroundPreviewTimer->setSingleShot(true);
    m_backgroundPreviewTimer->setInterval(16);
    connect(m_backgroundPreviewTimer, &QTimer::timeout, this, &EditorView::startBackgroundPreview);

    m_annotationPreviewTimer = new QTimer(this);
    m_annotationPreviewTimer->setSingleShot(true);
    m_annotationPreviewTimer->setInterval(16);
    connect(m_annotationPreviewTimer, &QTimer::timeout, this, &EditorView::startAnnotationPreview);

    connect(&m_document, &Document::changed, this, &EditorView::refresh);
    // The document has not signalled anything yet, so the first picture is fetched by hand. This
    // comes last because display() writes to the item and scene made above.
    refresh();
}

EditorView::~EditorView() = default;

// The table is indexed by the tool's value less one, so its order must follow the Tool
// enumeration. Value 3 reads index 2, a Rectangle, as does value 9 through index 8. Values outside
// 1 to 14 also fall back to Rectangle.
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

// Draws nothing itself: the picture of the new presentation appears with the next display(). The
// pointer is replaced last, so the pending text is still committed under the old presentation.
void EditorView::setPresentation(CanvasPresentation* presentation)
{
    // What runs on the picture shown so far ends with it.
    commitPendingText();
    cancelColorPick();
    invalidateBackgroundPreview();
    invalidateAnnotationPreview();
    m_presentation = presentation;
}

void EditorView::setToolStyle(const Annotation& style)
{
    // Replaces the whole style, including what setTool() wrote for the step or spotlight tool.
    m_toolStyle = style;
}

void EditorView::setStepDiameter(double diameter)
{
    m_stepDiameter = diameter;
}

void EditorView::setUndoStack(QUndoStack* stack)
{
    m_undoStack = stack;
}

void EditorView::setWheelZoomEnabled(bool enabled)
{
    m_wheelZoomEnabled = enabled;
}

// Switches tools, or returns early and keeps the current one: when pending text cannot be
// committed, for dimension and crop in video mode, and for crop without an image or when already
// cropping. Pending text has been committed by the time the later refusals are checked.
void EditorView::setTool(Tool next)
{
    if (!commitPendingText())
        return;
    const DocumentState& state = m_document.state();
    if (inVideoMode() && (next == Tool::dimension || next == Tool::crop))
        return;
    if (next == Tool::crop && (state.baseImage.isNull() || m_tool == Tool::crop))
        return;

    // Recorded before m_tool and m_cropRect are overwritten; the end of the method needs it to
    // restore the normal picture and report that crop mode has ended.
    const bool wasCropping = next != Tool::crop && m_tool == Tool::crop && m_cropRect.isValid();

    cancelColorPick();
    if (m_backgroundPreviewActive) {
        invalidateBackgroundPreview();
        queueBackgroundPreviewEnd();
    }
    cancelDrag();

    m_tool = next;
    if (m_tool == Tool::crop) {
        const DocumentState& current = m_document.state();
        // An existing crop is the starting selection, so it can be adjusted; without one the
        // selection starts as the whole image. The aspect ratio of an earlier crop session is not
        // carried over.
        m_cropRect = current.crop.isValid() ? current.crop : current.baseImage.rect();
        m_cropAspectRatio = 0.0;
    } else {
        m_cropRect = QRect();
    }
    m_outlinedId.clear();
    m_presentationElementHovered = false;

    // These values go into the shared tool style and stay there after the tool is left, until
    // something writes the style again.
    if (m_tool == Tool::step) {
        m_toolStyle.stroke = Qt::white;
        m_toolStyle.fill = QColor(0xdc, 0x35, 0x45);
        m_toolStyle.strokeWidth = 2.0;
        m_toolStyle.opacity = 1.0;
        m_toolStyle.fontSize = 24.0;
    } else if (m_tool == Tool::spotlight) {
        m_toolStyle.opacity = 0.55;
    }

    if (m_tool != Tool::select)
        setSelected(QString());
    viewport()->setCursor(m_tool == Tool::select ? Qt::ArrowCursor : Qt::CrossCursor);

    viewport()->update();
    Q_EMIT toolChanged(m_tool);

    // Crop mode shows the uncropped image without its background, so entering or leaving it needs
    // a new picture. Other tool changes keep the picture and get by with the repaint above.
    if (m_tool == Tool::crop || wasCropping) {
        display(m_document.state());
        if (m_zoomMode == QLatin1String("fit"))
            fitDocument();
        // Listeners hear that the mode is active before they receive its selection.
        const bool active = m_tool == Tool::crop && m_cropRect.isValid();
        Q_EMIT cropModeChanged(active);
        if (active)
            Q_EMIT cropSelectionChanged(m_cropRect);
    }

    // The pointer may rest while the tool changes, so the hover state is worked out again from its
    // last position.
    if (m_lastPointerPos)
        updateHover(*m_lastPointerPos);
}

// Composes a state and puts it on the canvas. The state need not be the document's own: preview()
// passes one holding a draft. The steps are image, pixmap, item position, scene rect and hover,
// and at the end a repaint unless a video display changed nothing.
void EditorView::display(const DocumentState& state)
{
    const bool cropping = m_tool == Tool::crop && m_cropRect.isValid();
    DocumentState shown = state;
    // The selection may grow over any part of the image, so the copy drops the stored crop and the
    // background.
    if (cropping) {
        shown.crop = QRect();
        shown.background.enabled = false;
    }
    // The annotation being edited is shown by the text item; its text is blanked in the copy so
    // that it does not appear twice.
    if (m_textItem) {
        for (Annotation& a : shown.annotations) {
            if (a.id == m_textAnnotation.id) {
                a.text.clear();
                break;
            }
        }
    }

    QImage image;
    // An offered picture is in the pixmap's format already; the pixmap
    // takes it without a look at its pixels.
    bool offered = false;
    // The offered picture is taken if base image and annotation count match. Cropping and text
    // editing rule it out because both changed the copy above, which the offer does not reflect.
    if (inVideoMode())
        image = m_presentation->render(shown);
    else if (!m_prerendered.isNull() && !cropping && !m_textItem
             && shown.baseImage.cacheKey() == m_prerenderedBaseKey
             && shown.annotations.size() == m_prerenderedAnnotations) {
        image = std::exchange(m_prerendered, QImage());
        offered = true;
    } else if (showsBaseAlone(shown)) {
        // Nothing is drawn over the picture: the canvas shows the picture
        // itself, without a full-size copy of it.
        image = shown.baseImage;
    } else {
        image = renderDocument(shown);
    }
    // An offer serves one display. One that did not match is dropped here, so it cannot turn up
    // later over a different state.
    m_prerendered = QImage();
    // Both are read now because the image is moved into the pixmap below.
    const bool pictureShown = !image.isNull();
    const QSize pictureSize = image.size();

    const QTransform documentTransformBefore = m_documentTransform;
    m_documentTransform = m_presentation ? m_presentation->transform() : QTransform();
    QTransform itemTransform;
    // While a video plays the canvas is displayed on every decoded frame,
    // mostly with the composed picture it already shows.
    const bool samePicture
        = !image.isNull() && image.cacheKey() == m_pixmapImageKey && m_pixmapItem->pixmap().cacheKey() == m_pixmapKey;
    // A video's frames are each drawn once or so: keeping one drawn would
    // only add a copy to every frame.
    m_pixmapItem->setKeepsScaled(!inVideoMode());
    // Two keys had to agree: that of the source image and that of the pixmap. A pixmap replaced in
    // the meantime therefore counts as a different picture too.
    if (!samePicture) {
        // Taken before the move, which leaves `image` empty.
        m_pixmapImageKey = image.isNull() ? 0 : image.cacheKey();
        // The picture shown so far; a video's frames go at once, so that
        // neither a busy pool nor a late paint ever holds them up.
        QImage previous = inVideoMode() ? QImage() : m_pixmapItem->pixmap().toImage();
        // Handed over, so a picture of its own becomes the pixmap in place.
        m_pixmapItem->setPixmap(QPixmap::fromImage(std::move(image), offered ? Qt::NoOpaqueDetection : Qt::AutoColor));
        m_pixmapKey = m_pixmapItem->pixmap().cacheKey();
        if (!previous.isNull())
            holdUntilPainted(QList<QImage>{std::move(previous)});
    }
    const QTransform itemTransformBefore = m_pixmapItem->transform();
    const QPointF itemPositionBefore = m_pixmapItem->pos();
    const bool hoveredBefore = m_presentationElementHovered;

    // The item is placed at the crop's own corner, not at the origin, so scene positions stay
    // document positions: with a crop at (40, 30), the picture's first pixel lies at scene (40,
    // 30).
    const bool showCrop = state.crop.isValid() && !cropping;
    const QRect area = showCrop ? state.crop : state.baseImage.rect();
    QRectF rect = pixelRect(area);
    QPointF position = rect.topLeft();

    // Shifts the item so that the image inside the background lands where the document transform
    // expects it. With no crop, an image rect at (60, 60) and an offset of (5, 0), the item goes
    // to (-55, -60). The image's corner then falls on scene (5, 0), where the transform also sends
    // document point (0, 0).
    if (!inVideoMode() && !cropping && state.background.enabled && pictureShown) {
        const QSize content = state.crop.isValid() ? state.crop.size() : state.baseImage.size();
        const BackgroundLayout layout = backgroundLayout(content, state.background);
        if (layout.canvasSize.width() >= 1 && layout.canvasSize.height() >= 1) {
            const QPointF offset(state.background.offsetX, state.background.offsetY);
            const QPointF origin = state.crop.isValid() ? QPointF(state.crop.topLeft()) : QPointF();
            position = origin - (QPointF(layout.imageRect.topLeft()) - offset);
            m_documentTransform = QTransform::fromTranslate(offset.x(), offset.y());
            rect = QRectF(position, QSizeF(pictureSize));
        }
    }

    // A presentation sets the size on the canvas whatever the size of the picture: 960 by 540
    // pixels shown at 1920 by 1080 get a scale of 2. This replaces the placement worked out above.
    // An empty picture is kept out, as its size is the divisor.
    if (m_presentation && pictureShown) {
        const QSize size = m_presentation->size();
        if (size.width() >= 0 && size.height() >= 0) {
            position = QPointF();
            rect = QRectF(0.0, 0.0, size.width(), size.height());
            itemTransform = QTransform::fromScale(double(size.width()) / pictureSize.width(),
                                                  double(size.height()) / pictureSize.height());
        }
    }
    // Set once: an unchanged transform leaves the item alone.
    m_pixmapItem->setTransform(itemTransform);

    m_pixmapItem->setPos(position);
    const QRectF previous = sceneRect();
    setSceneRect(rect);
    // Fit mode needs a new scale when the area shown has changed; `previous` therefore had to be
    // read before setSceneRect().
    if (rect != previous && m_zoomMode == QLatin1String("fit") && pictureShown)
        fitDocument();

    // While an element is moved or resized its hover flag stays as it is; otherwise the content
    // under a resting pointer may have changed and is looked up again.
    if (m_dragMode != glimmora::DragMode::ElementMove && m_dragMode != glimmora::DragMode::ElementResize) {
        if (m_lastPointerPos && canHoverPresentationElement())
            updateHover(*m_lastPointerPos);
        else
            m_presentationElementHovered = false;
    }
    // A video display that leaves picture, place and annotations as they
    // are changes nothing on screen: no repaint of the whole canvas.
    const bool unchanged = inVideoMode() && samePicture && rect == previous
        && m_pixmapItem->transform() == itemTransformBefore && m_pixmapItem->pos() == itemPositionBefore
        && m_documentTransform == documentTransformBefore && hoveredBefore == m_presentationElementHovered
        && shown.annotations.isSharedWith(m_displayedAnnotations);
    // Holding a shared copy makes the cheap isSharedWith() test possible on the next frame. A list
    // that was detached counts as changed even if its contents are equal. Outside video mode the
    // test is not used, so nothing is held.
    m_displayedAnnotations = inVideoMode() ? shown.annotations : QList<Annotation>();
    if (!unchanged)
        viewport()->update();
}

// Leaves a finished rendering for the next display(), with the key and count it is matched by. A
// different crop or background is not noticed by that match, so the state given here must be the
// one displayed next.
void EditorView::offerRendered(QImage rendered, const DocumentState& state)
{
    m_prerendered = std::move(rendered);
    m_prerenderedBaseKey = state.baseImage.cacheKey();
    m_prerenderedAnnotations = state.annotations.size();
}

// Works on its own copy of the state: the loop moves images out of that copy's annotations and
// leaves a list shared with the caller intact.
void EditorView::releaseAfterPaint(DocumentState state)
{
    // Taken out, so that no other reference to them is left behind here.
    QList<QImage> pictures{std::move(state.baseImage), std::move(state.background.image)};
    for (Annotation& a : state.annotations)
        pictures.append(std::move(a.image));
    holdUntilPainted(std::move(pictures));
}

// Pictures below the size limit are simply freed with the list. Large ones wait for the next
// paint, or go to the pool at once when the viewport is hidden and no paint is to be expected.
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
            m_leavingPictures.append(std::move(picture));
    }
    // The oldest go first: with 8 waiting and 2 added, the first two leave.
    while (m_leavingPictures.size() > waitingAtMost)
        releaseOnPool(m_leavingPictures.takeFirst());
}

// Brings the view back to a settled state after a document change. Text entry, dimension input and
// colour picking end first, then crop mode and drags, and display() comes last because it reads
// the tool, crop selection and text item.
void EditorView::refresh()
{
    if (m_textItem)
        finishTextEdit(false);
    if (m_dimensionPhase != 0)
        cancelDimension();
    cancelColorPick();
    invalidateBackgroundPreview();
    invalidateAnnotationPreview();

    // The selection belonged to the earlier image, so crop mode ends here. The fields are set
    // directly, without setTool(), and the display() below shows the normal picture again.
    if (m_tool == Tool::crop && m_cropRect.isValid()) {
        m_cropRect = QRect();
        m_tool = Tool::select;
        viewport()->setCursor(Qt::ArrowCursor);
        Q_EMIT toolChanged(m_tool);
        Q_EMIT cropModeChanged(false);
    }

    m_dragMode = glimmora::DragMode::None;
    m_pendingAnnotationId.clear();
    m_dragChanged = false;
    m_outlinedId.clear();

    // Ids outlive their annotations, for instance after a removal, so those that no longer resolve
    // are cleared.
    if (!m_hoverSuppressedId.isEmpty() && !annotation(m_hoverSuppressedId))
        m_hoverSuppressedId.clear();
    if (!m_selectedId.isEmpty() && !annotation(m_selectedId))
        setSelected(QString());

    display(m_document.state());
    if (m_lastPointerPos)
        updateHover(*m_lastPointerPos);
}

// Shows the document again without ending what the user is doing, unlike refresh(). It stands back
// during colour picking, a background preview and drags whose draft would be painted over by the
// stored state; a pending or background drag does not hold it up.
void EditorView::refreshPreview()
{
    if (colorPickActive() || backgroundPreviewBusy())
        return;
    if (m_dragMode != glimmora::DragMode::None && m_dragMode != glimmora::DragMode::Pending
        && m_dragMode != glimmora::DragMode::BackgroundMove)
        return;
    if (!m_selectedId.isEmpty() && m_presentation && !m_presentation->annotationVisible(m_selectedId))
        setSelected(QString());
    display(m_document.state());
}

void EditorView::preview()
{
    // A new crop selection changes no annotation, so the picture stays and a repaint is enough.
    if (m_dragMode == glimmora::DragMode::CropNew) {
        viewport()->update();
        return;
    }

    DocumentState state = m_document.state();
    if (m_dragMode == glimmora::DragMode::Create) {
        // A shape under one unit in either direction is left out: a draft of 0.5 by 20 does not
        // appear.
        if (m_draft.bounds.width() >= 1.0 && m_draft.bounds.height() >= 1.0)
            state.annotations.append(m_draft);
    } else {
        for (Annotation& a : state.annotations) {
            if (a.id == m_draft.id) {
                a = m_draft;
                break;
            }
        }
    }

    // Video composes at once. Otherwise the state is parked for the timer, and each call
    // overwrites the last, so several moves within 16 ms leave just the newest. The timer is not
    // started while a preview is running.
    if (inVideoMode()) {
        display(state);
        return;
    }
    m_annotationPreviewState = std::move(state);
    ++m_annotationPreviewRevision;
    if (!m_annotationPreviewRunning && !m_annotationPreviewTimer->isActive())
        m_annotationPreviewTimer->start();
    viewport()->update();
}

// The pointer leads into the document's own list, so do not keep it across a change of the
// document. It is null for an unknown id.
const Annotation* EditorView::annotation(const QString& id) const
{
    for (const Annotation& a : m_document.state().annotations) {
        if (a.id == id)
            return &a;
    }
    return nullptr;
}

const Annotation* EditorView::outlined() const
{
    if (m_outlinedId.isEmpty())
        return nullptr;
    if (m_presentation && !m_presentation->annotationVisible(m_outlinedId))
        return nullptr;
    return annotation(m_outlinedId);
}

// The visible area in document coordinates: the whole image while cropping, otherwise the scene
// rect taken back through the document transform.
QRectF EditorView::canvasRect() const
{
    const DocumentState& state = m_document.state();
    const QRectF image(0.0, 0.0, state.baseImage.width(), state.baseImage.height());
    if (m_tool == Tool::crop && m_cropRect.isValid())
        return image;
    const QRectF r = state.crop.isValid() ? pixelRect(state.crop) : image;
    if (m_tool != Tool::crop)
        return m_documentTransform.inverted().mapRect(sceneRect());
    // Reached only with the crop tool set but no valid selection.
    return m_presentation ? r.intersected(m_presentation->canvasRect()) : r;
}

// Goes from viewport to scene to document. With a background offset of (5, 0), scene point (25,
// 10) is document point (20, 10).
QPointF EditorView::documentPoint(const QPoint& viewportPos) const
{
    return m_documentTransform.inverted().map(mapToScene(viewportPos));
}

bool EditorView::event(QEvent* e)
{
    const QEvent::Type type = e->type();
    // A hidden or disabled view cannot count on further mouse events, so hover state, pending text
    // and these gestures are ended before the base class handles the event.
    if (type == QEvent::Hide || (type == QEvent::EnabledChange && !isEnabled())) {
        if (m_dragMode == glimmora::DragMode::Pending) {
            m_dragMode = glimmora::DragMode::None;
            m_pendingAnnotationId.clear();
        }
        m_lastPointerPos.reset();
        m_outlinedId.clear();
        m_hoverSuppressedId.clear();
        m_presentationElementHovered = false;
        commitPendingText();
        if (m_dimensionPhase != 0)
            cancelDimension();
        cancelColorPick();
        if (m_dragMode == glimmora::DragMode::DimensionLabel
            || m_dragMode == glimmora::DragMode::ElementMove
            || m_dragMode == glimmora::DragMode::ElementResize)
            cancelDrag();
        if (m_dragMode == glimmora::DragMode::Pan)
            endPan();
    } else if (type == QEvent::WindowDeactivate) {
        if (m_dragMode == glimmora::DragMode::DimensionLabel)
            cancelDrag();
        // Noted before cancelDrag() can change the drag mode.
        const bool elementGesture = m_dragMode == glimmora::DragMode::ElementMove
            || m_dragMode == glimmora::DragMode::ElementResize;
        if (m_presentationElementHovered || elementGesture) {
            m_lastPointerPos.reset();
            m_presentationElementHovered = false;
            viewport()->update();
            if (elementGesture)
                cancelDrag();
        }
        if (m_dragMode == glimmora::DragMode::Pan)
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
    // Actual size depends on the device pixel ratio, so it is applied again, after the base class
    // has handled the change.
    if (ratioChanged && m_actualSizeActive)
        actualSize();
    return handled;
}

bool EditorView::eventFilter(QObject* watched, QEvent* e)
{
    if (m_dimensionValueInput && watched == m_dimensionValueInput) {
        if (e->type() == QEvent::KeyPress
            && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            cancelDimension();
            setFocus(Qt::OtherFocusReason);
            return true;
        }
        // Accepting the override keeps Escape from triggering a shortcut; Qt then delivers it as
        // the key press handled above.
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
    // A zoom can show or hide scroll bars and thereby resize the viewport; without the
    // m_wheelZooming check that could snap a wheel zoom back to fit.
    if (m_zoomMode == QLatin1String("fit") && !m_wheelZooming)
        fitDocument();
    else if (m_lastPointerPos && m_dragMode == glimmora::DragMode::None && !m_textItem)
        updateHover(*m_lastPointerPos);
}

bool EditorView::viewportEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Paint:
        // The view is the timer's context, so the call is dropped if the view is destroyed first.
        // A second paint before it runs queues another call, which is harmless on an emptied list.
        if (!m_leavingPictures.isEmpty()) {
            // After the whole window's paint, from the event loop.
            QTimer::singleShot(0, this, [this] {
                for (QImage& picture : m_leavingPictures)
                    releaseOnPool(std::move(picture));
                m_leavingPictures.clear();
            });
        }
        break;
    // Without the mouse grab the button release may never arrive, so these drags end here.
    case QEvent::UngrabMouse:
        if (m_dragMode == glimmora::DragMode::Pan)
            endPan();
        if (m_dragMode == glimmora::DragMode::DimensionLabel
            || m_dragMode == glimmora::DragMode::ElementMove
            || m_dragMode == glimmora::DragMode::ElementResize)
            cancelDrag();
        break;
    case QEvent::Enter:
        if ((m_presentation || m_tool == Tool::dimension)
            && m_dragMode == glimmora::DragMode::None && !m_textItem) {
            const QPointF p = static_cast<QEnterEvent*>(e)->position();
            m_lastPointerPos = p.toPoint();
            updateHover(*m_lastPointerPos);
        }
        break;
    case QEvent::Leave:
        m_lastPointerPos.reset();
        m_outlinedId.clear();
        m_hoverSuppressedId.clear();
        // A move or resize goes on beyond the viewport's edge, so its element keeps the hover
        // flag.
        if (m_dragMode != glimmora::DragMode::ElementMove
            && m_dragMode != glimmora::DragMode::ElementResize)
            m_presentationElementHovered = false;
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
    // The dimension input has to follow the scrolled content, so it is placed after the base class
    // has scrolled.
    positionDimensionInput();
}

} // namespace glimmora

#include "moc_editorview.cpp"
