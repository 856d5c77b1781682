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

#include <optional>

class QLineEdit;
class QTimer;
class QUndoStack;

namespace glimmora {

class CanvasPresentation;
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
// handing it a CanvasPresentation ("video mode").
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

    EditorView(Document& document, QWidget* parent = nullptr);
    ~EditorView() override;

    // --- what the owner hands the canvas --------------------------------
    // The composed picture shown in place of the document's own, or null
    // to edit the document's picture itself. The canvas does not own it;
    // it must outlive the canvas or be taken back first. Handing one over
    // (or taking it back) ends the text, colour pick and previews under
    // way; the next display shows the new picture.
    void setPresentation(CanvasPresentation* presentation);
    CanvasPresentation* presentation() const { return m_presentation; }
    // The look new annotations take (colours, widths, font, tool options).
    void setToolStyle(const Annotation& style);
    const Annotation& toolStyle() const { return m_toolStyle; }
    // The size of a new step marker drawn with a click.
    void setStepDiameter(double diameter);
    double stepDiameter() const { return m_stepDiameter; }
    // The stack the undo and redo keys act on; null: the document's own.
    void setUndoStack(QUndoStack* stack);
    // Whether the wheel zooms the picture (else it scrolls).
    void setWheelZoomEnabled(bool enabled);

    // --- structure, tools and display -----------------------------------
    void setTool(Tool tool);
    Tool tool() const { return m_tool; }
    Document& document() const { return m_document; }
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
    const Annotation* annotation(const QString& id) const;
    // Document to scene.
    const QTransform& documentTransform() const { return m_documentTransform; }
    // The gesture under way.
    glimmora::DragMode dragMode() const { return m_dragMode; }

    bool inVideoMode() const { return m_presentation != nullptr; }
    bool colorPickActive() const { return !m_colorPickImage.isNull(); }
    bool backgroundPreviewBusy() const
    {
        return m_backgroundPreviewActive || m_backgroundPreviewFinishing;
    }

    // --- selection ------------------------------------------------------
    const QString& selectedId() const { return m_selectedId; }
    void selectAnnotation(const QString& id);
    void selectNewAnnotation(const QString& id);
    void deleteSelection();
    void setSequenceValue(int value);
    void centerSelection(bool horizontal);
    void setPresentationElementHoverEnabled(bool enabled);
    // Whether the pointer is over the presentation element (its outline
    // shows).
    bool presentationElementHovered() const { return m_presentationElementHovered; }

    // --- pointer editing ------------------------------------------------
    // Ends an element or background gesture of video mode as it stands.
    void finishPresentationDrag();
    // The presentation element's coordinates of a viewport point, and
    // whether a point in them lies on the element's body or a handle.
    QPointF elementPoint(const QPoint& viewportPoint) const;
    bool elementBodyContains(QPointF point, const QRectF& rect) const;
    int hitElementHandle(const QPoint& viewportPoint, const QRectF& rect) const;

    // --- inline text and dimension editing ------------------------------
    // Each ends the inline editor, keeping what was typed when `commit`;
    // false when the typed value cannot be taken (the editor stays open).
    bool finishDimensionInput(bool commit);
    bool finishTextEdit(bool commit);
    bool commitPendingText();

    // --- crop -----------------------------------------------------------
    // The selection in image pixels; valid only while cropping.
    const QRect& cropRect() const { return m_cropRect; }
    double cropAspectRatio() const { return m_cropAspectRatio; } // 0: free
    void setCropSize(QSize size);
    void setCropAspectRatio(double ratio);
    // The whole picture, at a free ratio.
    void resetCropSelection();
    bool applyCrop();

    // --- background preview --------------------------------------------
    // Shows `style` in place of the document's background, drawn at
    // preview size on a worker, until finishBackgroundPreview or a change of
    // the document.
    void previewBackground(const BackgroundStyle& style);
    void finishBackgroundPreview();

    // --- zoom and colour pick -------------------------------------------
    void setZoomPreference(const QString& mode, double factor);
    void publishZoomPreference(const QString& mode);
    const QString& zoomMode() const { return m_zoomMode; }
    double zoomFactor() const { return m_zoomFactor; }
    void fitDocument();
    void actualSize();
    // The owner changes the zoom itself: 100 % is no longer kept when the
    // pixel ratio changes.
    void leaveActualSize();
    void startColorPick();
    void cancelColorPick();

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
    friend struct EditorViewTest;

    // The annotation kind a tool draws (rectangle for select and crop, which
    // never create).
    static AnnotationKind kindForTool(Tool tool);

    // --- structure and display ------------------------------------------
    void preview();
    void beginAnnotationCreation();
    const Annotation* outlined() const;
    QRectF canvasRect() const;
    QPointF documentPoint(const QPoint& viewportPos) const;
    void holdUntilPainted(QList<QImage> pictures);

    // --- selection, keyboard and hover ----------------------------------
    void setSelected(const QString& id);
    void updateHover(const QPoint& viewportPos);
    bool canHoverPresentationElement() const;

    // --- dimension input ------------------------------------------------
    void updateDimensionPreview(QPointF point, Qt::KeyboardModifiers modifiers);
    void updateDimensionLabelDrag(QPointF point, Qt::KeyboardModifiers modifiers);
    void beginDimensionInput(Annotation dimension, bool isNew);
    void positionDimensionInput();
    void cancelDimension();

    // --- pointer editing ------------------------------------------------
    // The steps of a left press; each answers whether it took the press.
    void pressColorPick(Qt::MouseButton button, const QPoint& pos);
    bool pressDimension(const QPointF& point, Qt::KeyboardModifiers modifiers);
    bool pressCrop(const QPoint& pos, const QPointF& point);
    bool pressPresentationElement(const QPoint& pos, const QPointF& point);
    bool pressAnnotation(const QPoint& pos, const QPointF& point);
    void pressBackground(QMouseEvent* event, const QPoint& pos, const QPointF& point);
    void updateDrag(const QPointF& point, Qt::KeyboardModifiers modifiers);
    bool beginPendingAnnotationDrag(const QPoint& viewportPoint);
    void cancelDrag();
    QPointF constrained(const QPointF& point) const;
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
    void placeTextItem();

    // --- crop -----------------------------------------------------------
    void setCropSelection(QRect rect);
    int hitCropHandle(const QPoint& viewportPoint) const;
    void updateCropDrag(const QPointF& documentPoint);

    // --- foreground -----------------------------------------------------
    void drawDimensionMidpoint(QPainter& painter, const Annotation& dimension) const;

    // --- preview jobs ---------------------------------------------------
    void invalidateBackgroundPreview();
    void invalidateAnnotationPreview();
    void startBackgroundPreview();
    void startAnnotationPreview();
    // Marks an invalidated background preview as finishing and shows the
    // document again on the next event-loop turn, unless a new preview has
    // begun by then.
    void queueBackgroundPreviewEnd();

    // --- zoom, pan and colour pick --------------------------------------
    double fitFactor() const;
    void beginPan(QMouseEvent* event);
    void updatePan(QMouseEvent* event);
    void endPan();
    bool canPanAtActualSize() const;

    // --- state ----------------------------------------------------------
    QRect m_cropRect;              // image pixels; valid only while cropping
    QRect m_cropDragStartRect;
    double m_cropAspectRatio = 0.0; // 0: free
    Document& m_document;
    QUndoStack* m_undoStack = nullptr; // null: the document's own stack
    CanvasPresentation* m_presentation = nullptr; // null: image editing
    QImage m_colorPickImage;       // not null exactly while picking
    QRectF m_colorPickImageRect{0.0, 0.0, 0.0, 0.0};
    bool m_colorPickPressed = false;
    bool m_presentationElementHovered = false;
    bool m_presentationElementHoverEnabled = true;
    QRectF m_elementDragStartRect{0.0, 0.0, 0.0, 0.0};
    QRectF m_elementDragRect{0.0, 0.0, 0.0, 0.0};
    BackgroundStyle m_backgroundDragStartStyle;
    QPointF m_backgroundDragStartPoint;
    QPointF m_presentationDragLastPoint;
    QTransform m_documentTransform; // document to scene
    PictureItem* m_pixmapItem = nullptr;
    // The picture the item's pixmap was made from, and that pixmap: a
    // display of the same picture keeps it (no copy, no repaint).
    qint64 m_pixmapImageKey = 0;
    qint64 m_pixmapKey = 0;
    // What offerRendered handed over, and how its state is recognised.
    QImage m_prerendered;
    qint64 m_prerenderedBaseKey = 0;
    qsizetype m_prerenderedAnnotations = 0;
    // The annotations of the last video display, to tell a display that
    // changes nothing on screen.
    QList<Annotation> m_displayedAnnotations;
    // Pictures waiting for the next paint to be let go (releaseAfterPaint).
    QList<QImage> m_leavingPictures;

    QTimer* m_backgroundPreviewTimer = nullptr;
    bool m_backgroundPreviewActive = false;
    bool m_backgroundPreviewFinishing = false;
    bool m_backgroundPreviewRunning = false;
    quint64 m_backgroundPreviewGeneration = 0;
    quint64 m_backgroundStyleGeneration = 0;
    DocumentState m_backgroundPreviewState;
    BackgroundStyle m_backgroundPreviewStyle;
    QImage m_backgroundPreviewSource;

    QTimer* m_annotationPreviewTimer = nullptr;
    bool m_annotationPreviewRunning = false;
    quint64 m_annotationPreviewGeneration = 0;
    quint64 m_annotationPreviewRevision = 0;
    DocumentState m_annotationPreviewState;
    QImage m_annotationPreviewBase;

    Tool m_tool = Tool::select;
    glimmora::DragMode m_dragMode = glimmora::DragMode::None; // not QGraphicsView::DragMode
    QString m_selectedId;
    QString m_outlinedId;
    QString m_hoverSuppressedId;
    std::optional<QPoint> m_lastPointerPos; // viewport
    QString m_pendingAnnotationId;
    QPoint m_pressPos;
    Annotation m_toolStyle;
    double m_stepDiameter = 48.0;
    Annotation m_dragOriginal;
    Annotation m_draft;
    QPointF m_dragStartPoint;
    QPointF m_dragLastPoint;
    QPointF m_dragPointerPoint;
    QPoint m_panStartPos;
    Qt::MouseButton m_panButton = Qt::NoButton;
    int m_activeHandle = -1;       // 100: the rotation handle
    bool m_spacePanHeld = false;
    bool m_dragChanged = false;
    bool m_actualSizeActive = false;
    QString m_zoomMode = QStringLiteral("fit");
    double m_zoomFactor = 1.0;
    bool m_wheelZoomEnabled = true;
    bool m_wheelZooming = false;

    int m_dimensionPhase = 0;
    Annotation m_dimensionAnnotation;
    QPointF m_dimensionPressPoint;
    bool m_dimensionLabelMoved = false;
    bool m_dimensionInputIsNew = false;
    std::optional<QLineF> m_dimensionGuide;
    QLineEdit* m_dimensionValueInput = nullptr;

    InlineTextItem* m_textItem = nullptr;
    Annotation m_textAnnotation;
    QString m_textDocumentId;
    bool m_textIsNew = false;
    bool m_textEditFinishing = false; // finishTextEdit is running
    // Context of the inline editors' calls back into the view. Declared
    // last, so it goes first when the view is destroyed: the editors, which
    // are deleted with the widget children only later, then no longer reach
    // a half-destroyed view (their focus loss would try to commit).
    QObject m_inlineEditorContext;
};

} // namespace glimmora
