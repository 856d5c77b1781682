#pragma once

#include "document/annotation.h"
#include "document/documentstate.h"
#include "canvas/inlinetextitem.h"

#include <QColor>
#include <QGraphicsView>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTransform>

#include <functional>
#include <optional>

class QLineEdit;
class QTimer;
class QUndoStack;

namespace glimmora {

class Document;
class InlineTextItem;
class PictureItem;

// The gesture the canvas is in; a press enters one, moves drive it, a
// release or a cancel leaves it.
enum class DragMode : int {
    None = 0,
    Pending = 1,
    Create = 2,
    Move = 3,
    DimensionLabel = 4,
    Resize = 5,
    Rotate = 6,
    CropNew = 7,
    CropMove = 8,
    CropResize = 9,
    Pan = 10,
    ElementMove = 11,
    ElementResize = 12,
    BackgroundMove = 13,
};

// The smallest axis-aligned rectangle holding all points, each side at least
// 1 (the top-left stays at the minimum). Callers pass at least one point.
QRectF lineBounds(const QList<QPointF>& points);

// `size` scaled down, aspect kept up to flooring, until it has at most
// `maxSide` pixels on its longer side and `maxPixels` in all; a size within
// both limits comes back unchanged. Never below 1 x 1.
QSize boundedPreviewSize(QSize size, int maxSide, qint64 maxPixels);

// The annotation canvas: shows one image document as a single rendered
// pixmap and edits it with the pointer and the keyboard. Every change goes
// through the document's own operations, one undo step per finished
// gesture; live feedback is drawn in the foreground and by background
// preview jobs. The video editor reuses the view as its composed preview by
// installing the hooks below ("video mode").
class EditorView : public QGraphicsView
{
    Q_OBJECT

public:
    // The names are the tool names used in settings keys.
    enum class Tool : int {
        select = 0,
        arrow = 1,
        line = 2,
        rectangle = 3,
        ellipse = 4,
        text = 5,
        highlight = 6,
        redaction = 7,
        pixelate = 8,
        crop = 9,
        step = 10,
        blur = 11,
        blurSmooth = 12,
        spotlight = 13,
        dimension = 14,
    };
    Q_ENUM(Tool)

    // What the video editor tells the canvas about its composed frame.
    struct InteractionGeometry {
        QTransform transform; // document (overlay) to scene
        QRectF canvas;        // scene rectangle of the composed canvas
    };

    EditorView(Document& document, QWidget* parent = nullptr);
    ~EditorView() override;

    // The annotation kind a tool draws (rectangle for select and crop, which
    // never create).
    static AnnotationKind kindForTool(Tool tool);

    // --- structure, tools and display -----------------------------------
    void setTool(Tool tool);
    void display(const DocumentState& state);
    // `rendered` is what the canvas shows of `state` (renderDocument of it,
    // or its base image where that shows alone) through pixmapReady, made
    // on a worker for a state the document is about to take: the next
    // display of that state shows it instead of rendering or converting on
    // the GUI thread. Any later display drops it.
    void offerRendered(QImage rendered, const DocumentState& state);
    // Lets go of the pictures of `state`, a document the canvas no longer
    // shows, once it has painted what replaced them; so it does with the
    // picture it showed before. Handing a 4K picture's memory back to the
    // system takes milliseconds even on the thread pool and slows the GUI
    // thread's own work meanwhile, so it waits until the new picture is
    // on screen. A canvas that is not shown lets go at once.
    void releaseAfterPaint(DocumentState state);
    void refresh();
    void refreshPreview();
    void preview();
    void beginAnnotationCreation();
    const Annotation* annotation(const QString& id) const;
    const Annotation* outlined() const;
    QRectF canvasRect() const;
    QPointF documentPoint(const QPoint& viewportPos) const;

    bool inVideoMode() const { return bool(presentationRenderHook); }
    bool colorPickActive() const { return !colorPickImage.isNull(); }
    bool backgroundPreviewBusy() const
    {
        return backgroundPreviewActive || backgroundPreviewFinishing;
    }

    // --- selection, keyboard and hover ----------------------------------
    void setSelected(const QString& id);
    void selectAnnotation(const QString& id);
    void selectNewAnnotation(const QString& id);
    void deleteSelection();
    void setSequenceValue(int value);
    void centerSelection(bool horizontal);
    void updateHover(const QPoint& viewportPos);
    bool canHoverPresentationElement() const;
    void setPresentationElementHoverEnabled(bool enabled);

    // --- dimension input ------------------------------------------------
    void updateDimensionPreview(QPointF point, Qt::KeyboardModifiers modifiers);
    void updateDimensionLabelDrag(QPointF point, Qt::KeyboardModifiers modifiers);
    void beginDimensionInput(Annotation dimension, bool isNew);
    void positionDimensionInput();
    bool finishDimensionInput(bool commit);
    void cancelDimension();

    // --- pointer editing ------------------------------------------------
    void updateDrag(const QPointF& point, Qt::KeyboardModifiers modifiers);
    bool beginPendingAnnotationDrag(const QPoint& viewportPoint);
    void cancelDrag();
    QPointF constrained(const QPointF& point) const;
    void finishPresentationDrag();
    QPointF elementPoint(const QPoint& viewportPoint) const;
    bool elementBodyContains(QPointF point, const QRectF& rect) const;
    int hitElementHandle(const QPoint& viewportPoint, const QRectF& rect) const;
    void updateElementDrag(const QPointF& point, bool finished);
    void updateBackgroundMove(const QPointF& scenePoint, bool finished);

    // --- hit testing and handles ----------------------------------------
    QString hitAnnotation(const QPointF& documentPoint) const;
    QList<QPointF> handles(const Annotation& annotation, bool transformed) const;
    QPointF rotationHandle(const Annotation& annotation) const;
    int hitHandle(const QPoint& viewportPoint, const Annotation* annotation) const;
    bool canUseGrips(const Annotation* annotation) const;

    // --- inline text editing --------------------------------------------
    void beginTextEdit(Annotation annotation, bool isNew);
    void updateTextDraft();
    bool finishTextEdit(bool commit);
    bool commitPendingText();
    void placeTextItem();

    // --- crop -----------------------------------------------------------
    void setCropSelection(QRect rect);
    void setCropSize(QSize size);
    void setCropAspectRatio(double ratio);
    int hitCropHandle(const QPoint& viewportPoint) const;
    void updateCropDrag(const QPointF& documentPoint);
    bool applyCrop();

    // --- foreground -----------------------------------------------------
    void drawDimensionMidpoint(QPainter& painter, const Annotation& dimension) const;

    // --- preview jobs ---------------------------------------------------
    void previewBackground(const BackgroundStyle& style);
    void finishBackgroundPreview();
    void invalidateBackgroundPreview();
    void invalidateAnnotationPreview();
    void startBackgroundPreview();
    void startAnnotationPreview();

    // --- zoom, pan and colour pick --------------------------------------
    void setZoomPreference(const QString& mode, double factor);
    void publishZoomPreference(const QString& mode);
    void fitDocument();
    void actualSize();
    double fitFactor() const;
    void beginPan(QMouseEvent* event);
    void updatePan(QMouseEvent* event);
    void endPan();
    bool canPanAtActualSize() const;
    void startColorPick();
    void cancelColorPick();

    // --- state ----------------------------------------------------------
    // Owners write only toolStyle, stepDiameter, undoStack,
    // presentationMode, wheelZoomEnabled and the hooks; every other member
    // is the view's own state and read-only outside its code. A hook is
    // installed only by the video editor and is empty otherwise; an empty
    // hook is never called.
    QRect cropRect;                // image pixels; valid only while cropping
    QRect cropDragStartRect;
    double cropAspectRatio = 0.0;  // 0: free
    Document& document;
    QUndoStack* undoStack = nullptr; // null: the document's own stack
    std::function<QImage(const DocumentState&)> presentationRenderHook;
    std::function<QImage()> presentationFrameHook;
    std::function<InteractionGeometry()> interactionGeometryHook;
    QImage colorPickImage;         // not null exactly while picking
    QRectF colorPickImageRect{0.0, 0.0, 0.0, 0.0};
    bool colorPickPressed = false;
    std::function<bool(const QString& id)> annotationVisibleHook;
    std::function<QTransform()> presentationTransformHook;
    std::function<QSize()> presentationSizeHook;
    std::function<QRectF()> presentationCanvasRectHook;
    std::function<QRectF()> presentationElementRectHook;
    std::function<bool()> presentationElementPriorityHook;
    std::function<bool(QPointF, const QRectF&)> presentationElementContainsHook;
    bool presentationMode = false;
    bool presentationElementHovered = false;
    bool presentationElementHoverEnabled = true;
    QRectF elementDragStartRect{0.0, 0.0, 0.0, 0.0};
    QRectF elementDragRect{0.0, 0.0, 0.0, 0.0};
    std::function<BackgroundStyle()> presentationBackgroundHook;
    std::function<void(const BackgroundStyle&, bool finished)> applyPresentationBackgroundHook;
    std::function<void()> presentationDragCancelledHook;
    BackgroundStyle backgroundDragStartStyle;
    QPointF backgroundDragStartPoint;
    QPointF presentationDragLastPoint;
    QTransform documentTransform;  // document to scene
    PictureItem* pixmapItem = nullptr;
    // The picture the item's pixmap was made from, and that pixmap: a
    // display of the same picture keeps it (no copy, no repaint).
    qint64 pixmapImageKey = 0;
    qint64 pixmapKey = 0;
    // What offerRendered handed over, and how its state is recognised.
    QImage prerendered;
    qint64 prerenderedBaseKey = 0;
    qsizetype prerenderedAnnotations = 0;
    // The annotations of the last video display, to tell a display that
    // changes nothing on screen.
    QList<Annotation> displayedAnnotations;
    // Pictures waiting for the next paint to be let go (releaseAfterPaint).
    QList<QImage> leavingPictures;

    QTimer* backgroundPreviewTimer = nullptr;
    bool backgroundPreviewActive = false;
    bool backgroundPreviewFinishing = false;
    bool backgroundPreviewRunning = false;
    quint64 backgroundPreviewGeneration = 0;
    quint64 backgroundStyleGeneration = 0;
    DocumentState backgroundPreviewState;
    BackgroundStyle backgroundPreviewStyle;
    QImage backgroundPreviewSource;

    QTimer* annotationPreviewTimer = nullptr;
    bool annotationPreviewRunning = false;
    quint64 annotationPreviewGeneration = 0;
    quint64 annotationPreviewRevision = 0;
    DocumentState annotationPreviewState;
    QImage annotationPreviewBase;

    Tool tool = Tool::select;
    glimmora::DragMode dragMode = glimmora::DragMode::None; // not QGraphicsView::DragMode
    QString selectedId;
    QString outlinedId;
    QString hoverSuppressedId;
    std::optional<QPoint> lastPointerPos; // viewport
    QString pendingAnnotationId;
    QPoint pressPos;
    Annotation toolStyle;
    double stepDiameter = 48.0;
    Annotation dragOriginal;
    Annotation draft;
    QPointF dragStartPoint;
    QPointF dragLastPoint;
    QPointF dragPointerPoint;
    QPoint panStartPos;
    Qt::MouseButton panButton = Qt::NoButton;
    int activeHandle = -1;         // 100: the rotation handle
    bool spacePanHeld = false;
    bool dragChanged = false;
    bool actualSizeActive = false;
    QString zoomMode = QStringLiteral("fit");
    double zoomFactor = 1.0;
    bool wheelZoomEnabled = true;
    bool wheelZooming = false;

    int dimensionPhase = 0;
    Annotation dimensionAnnotation;
    QPointF dimensionPressPoint;
    bool dimensionLabelMoved = false;
    bool dimensionInputIsNew = false;
    std::optional<QLineF> dimensionGuide;
    QLineEdit* dimensionValueInput = nullptr;

    InlineTextItem* textItem = nullptr;
    Annotation textAnnotation;
    QString textDocumentId;
    bool textIsNew = false;
    bool textEditFinishing = false; // finishTextEdit is running
    // Context of the inline editors' calls back into the view. Declared
    // last, so it goes first when the view is destroyed: the editors, which
    // are deleted with the widget children only later, then no longer reach
    // a half-destroyed view (their focus loss would try to commit).
    QObject inlineEditorContext;

Q_SIGNALS:
    void selectionChanged(const QString& id);
    void zoomPreferenceChanged(const QString& mode, double factor);
    void displayedZoomChanged(double factor);
    void toolChanged(glimmora::EditorView::Tool tool);
    void backgroundPreviewStarted();
    void backgroundPreviewDisplayed();
    void annotationPreviewStarted();
    void annotationPreviewDisplayed();
    void presentationElementSelected();
    void presentationElementRectChanged(const QRectF& rectangle, bool finished);
    void presentationElementCancelled();
    void colorPickStarted();
    void colorPicked(const QColor& color);
    void colorPickCancelled();
    void cropSelectionChanged(const QRect& rectangle);
    void cropModeChanged(bool active);
    void stepResized(double diameter, double fontSize);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    void holdUntilPainted(QList<QImage> pictures);
    // The steps of a left press; each answers whether it took the press.
    void pressColorPick(Qt::MouseButton button, const QPoint& pos);
    bool pressDimension(const QPointF& point, Qt::KeyboardModifiers modifiers);
    bool pressCrop(const QPoint& pos, const QPointF& point);
    bool pressPresentationElement(const QPoint& pos, const QPointF& point);
    bool pressAnnotation(const QPoint& pos, const QPointF& point);
    void pressBackground(QMouseEvent* event, const QPoint& pos, const QPointF& point);

    // Marks an invalidated background preview as finishing and shows the
    // document again on the next event-loop turn, unless a new preview has
    // begun by then.
    void queueBackgroundPreviewEnd();
};

} // namespace glimmora
