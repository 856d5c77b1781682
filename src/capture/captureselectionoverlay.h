#pragma once

#include "capture/capturetypes.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QScreen;
class QWidget;

namespace glimmora {

class CaptureSelectionSurface;

// How a selection run behaves.
enum class SelectionMode : int {
    Window = 0,          // hover windows, frames and monitors; click or drag; confirm
    Region = 1,          // drag a region; confirm
    Color = 2,           // hover windows; a click picks the colour under the pointer
    RegionImmediate = 3, // drag a region that is reported on release
};

// The mode a capture target asks for.
SelectionMode selectionModeFor(CaptureTarget target);

// One hoverable window of a selection run. The list order is the hit-test
// order: the first window whose frame holds the pointer is hovered.
struct CaptureWindowCandidate
{
    QString id;   // the window catalogue's identifier
    QRectF frame; // global logical coordinates
};

// Model and controller of one interactive selection on a frozen desktop.
//
// The owner (the capture service) writes the run state, starts a run and
// answers the signals; the overlay creates one surface per screen, turns the
// user's input into exactly one outcome per run and never grabs pixels: the
// owner cuts every result from its own images. Everything lives in global
// logical coordinates and is converted to image pixels only when reported.
//
// The fields are public because the owner and the surfaces read and write
// them directly; everything else treats them as the overlay's own.
class CaptureSelectionOverlay : public QObject
{
    Q_OBJECT

public:
    // What a window hover selects inside the hovered window.
    enum SelectionTarget : int {
        Window = 0,  // the whole window
        Browser = 1, // address bar and page content without the tab strip
        WebPage = 2, // the visible page content without browser bars
        Element = 3, // the detected frame under the pointer
    };
    Q_ENUM(SelectionTarget)

    // A capture of the whole window, taken while its live preview had `frame`.
    struct FullWindowPreview
    {
        QImage image;     // device pixel ratio 1
        QRectF frame;     // the live preview frame it belongs to
        QRectF fullFrame; // what the whole window covers; holds `frame`
    };

    explicit CaptureSelectionOverlay(QObject* parent = nullptr);
    ~CaptureSelectionOverlay() override;

    // Run state. Set by the owner: frozenImage, workspaceRect, windows, mode,
    // videoAvailable, videoUnavailableReason, scrollTargetWindowId,
    // scrollProbeStatus, scrollArea, reconnecting, presentSurface and
    // focusSurface.
    QImage frozenImage;
    QRect workspaceRect;
    QList<CaptureWindowCandidate> windows;
    QHash<QString, QList<CaptureRegionCandidate>> windowRegions;
    QHash<QString, FullWindowPreview> fullWindowPreviews;
    QSet<QString> pendingFullWindowPreviews;
    SelectionTarget target = Window;
    QList<QRectF> regionCandidates; // innermost first, the whole window last
    qint64 regionIndex = 0;
    bool hoverIsRegion = false;
    bool pressHoverWasRegion = false;
    bool pendingIsWindowRegion = false;
    QRectF pressHighlight;
    QList<QPointer<CaptureSelectionSurface>> surfaces;
    QList<QPointer<CaptureSelectionSurface>> retiredSurfaces;
    QList<QPointer<CaptureSelectionSurface>> spareSurfaces; // made ahead for the next run, hidden
    QList<QMetaObject::Connection> screenConnections;
    SelectionMode mode = SelectionMode::Window;
    bool active = false;
    bool inputBlocked = false;
    bool reconnecting = false;
    bool previewFailed = false;
    bool scaleCheckPending = false;
    bool ready = false;
    bool videoAvailable = false;
    QString videoUnavailableReason;
    // Shows a surface on its screen; returns an empty text on success, else
    // a complete translated error.
    std::function<QString(QWidget*, QScreen*, bool)> presentSurface;
    // Gives a surface the exclusive keyboard focus among the surfaces.
    std::function<void(QWidget*)> focusSurface;
    quint64 generation = 0;
    bool regionDragActive = false;
    bool pointerPressed = false;
    bool colorPressArmed = false;
    QPointF pressOrigin;
    bool selectionPending = false;
    QString pendingWindowId;
    QRectF resizeStartRect;
    int activeHandle = -1; // 0 to 7 the handles, 8 move
    QPointF cursorPosition;
    bool cursorKnown = false;
    QRectF selection;
    QString hoveredWindowId;
    QString pressedWindowId;
    QString scrollTargetWindowId;
    QString pressedScrollWindowId;
    QString scrollProgressText;
    QString scrollProbeStatus;
    QRectF scrollArea;
    QRectF previewFrame;
    bool scrollEdgeMode = false;
    bool scrollRegionButtonPressed = false;
    bool scrollEdgesValid = false;
    QString previewWindowId;
    QImage previewImage;
    bool previewIsFullWindow = false;

    // Starts a run on `frozen` (mapped onto the logical `workspace`): ends a
    // run that is still active with cancelled(), resets the run state, then
    // opens the surfaces. videoAvailable and its reason are set beforehand.
    void startRun(const QImage& frozen, const QRect& workspace, const QList<CaptureWindowCandidate>& windowList,
                  SelectionMode runMode, std::optional<QPointF> pointer);

    // Pointer input in global logical coordinates (the surfaces map it).
    void press(const QPointF& p);
    void hover(const QPointF& p);
    void release(const QPointF& p);

    void reselect();
    void confirmSelection(CaptureDestination destination = CaptureDestination::Editor);
    void finishRegion(const QRect& pixelRect, CaptureDestination destination);
    void confirmVideoSelection();
    void confirmManualScrollSelection();
    void cancel();
    void closeSurfaces();
    void beginConfirmation(const QString& windowId, bool windowRegion);
    // Enter in scroll-edge mode: reports the chosen edges when they are
    // usable. False when nothing was reported.
    bool confirmScrollRegion();
    // Tab and Shift+Tab with the element target: steps through the nested
    // frames. False when stepping does not apply now.
    bool stepRegion(bool backwards);

    QList<QPointF> selectionHandles() const;
    int handleAt(const QPointF& p) const;

    // Detected frames and targets.
    void setWindowRegions(const QString& windowId, QList<CaptureRegionCandidate> candidates);
    void updateWindowRegionSelection(bool resetIndex);
    QRectF targetRegion(SelectionTarget t) const;
    bool targetAvailable(SelectionTarget t) const;
    // A switcher button chose `t` on a surface laid out for `switcherWindowId`.
    void chooseTarget(SelectionTarget t, const QString& switcherWindowId);
    QRectF scrollButtonRect() const;
    QRectF scrollRegionButtonRect() const;
    // The owner's scroll probe found `area` scrollable in `windowId`.
    void setScrollTarget(const QString& windowId, const QRectF& area);

    // Window previews and blocking.
    void setWindowPreview(const QString& windowId, QImage image, const QRectF& frame, bool fullWindow);
    void setFullWindowPreview(const QString& windowId, QImage image, const QRectF& frame, const QRectF& fullFrame);
    void setFullWindowPreviewPending(const QString& windowId, bool pending);
    QImage fullWindowSnapshot(const QString& windowId) const;
    void setScrollProgress(const QString& text);
    void setInputBlocked(bool blocked);
    void suspendForRefresh();
    void repaintSurfaces();

    // Geometry.
    QPointF clampPoint(const QPointF& p) const;
    QRect monitorAtEdge(const QPointF& p) const;
    QSize selectionPixelSize() const;

    // Where the confirmation panel and the target switcher go, global logical.
    QRectF confirmationPanelRect() const;
    QRectF targetSwitcherRect() const;

    // Surfaces and screens.
    void openSurfaces(std::optional<QPointF> pointer);
    // Makes the next run's surfaces ahead of time, hidden, one per screen,
    // for the owner to call while it waits for the frozen desktop. Each
    // also gets the memory its first frame is painted into: a fresh
    // full-screen buffer is most of what that frame costs. The next run
    // takes over those that fit its screens; dropSpareSurfaces() deletes
    // them unused.
    void prepareSurfaces();
    void dropSpareSurfaces();
    void watchScreenChanges();
    void retireScreen(QScreen* screen);
    void requestScaleCheck();
    void awaitPresentation(std::optional<QPointF> pointer, quint64 forGeneration, int attempt);
    // The run whose surfaces are being waited for (its generation, 0 for
    // none) and the pointer to hover once they are all on screen.
    quint64 presentationGeneration = 0;
    std::optional<QPointF> presentationPointer;

    // True when the surface belongs to the current run and may act on it.
    bool surfaceLive(const CaptureSelectionSurface* surface) const;

Q_SIGNALS:
    void selectionPendingChanged(bool pending);
    void confirmingClipboardSelection();
    void selectedColor(QColor color);
    void selectedWindow(QString id, glimmora::CaptureDestination destination = CaptureDestination::Editor);
    void selectedWindowRegion(QString windowId, QRectF globalLogicalRect,
                              glimmora::CaptureDestination destination = CaptureDestination::Editor);
    void selectedRegion(QRect pixelRect, glimmora::CaptureDestination destination = CaptureDestination::Editor);
    void selectedVideoRegion(QRectF logicalRect);
    void selectedManualScrollRegion(QRectF logicalRect);
    void regionDragStarted();
    void selectedScrollWindow(QString id);
    void selectedScrollRegion(QString id, QRectF globalLogicalRect);
    void cancelled();
    void hoveredWindow(QString id);
    void displayScaleChanged();
    void presentationFailed(QString error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool completePresentation(std::optional<QPointF> pointer);
    void dragHandle(const QPointF& c);
    void endRegionDrag(const QPointF& c);
    void clickWindow(const QPointF& p);
    void pickColor(const QPointF& p);
    void failPresentation(const QString& error);
    QRectF hoveredFrame() const;
    QList<CaptureSelectionSurface*> liveSurfaces() const;
};

} // namespace glimmora
