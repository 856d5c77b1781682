#pragma once

#include "capture/capturesurfacepresenter.h"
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

#include <optional>

class QScreen;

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
// The owner (the capture service) gives it a presenter, starts a run, hands
// in what it learns meanwhile (previews, detected frames, scroll areas, the
// recording offer) and answers the signals; the overlay creates one surface
// per screen, turns the user's input into exactly one outcome per run and
// never grabs pixels: the owner cuts every result from its own images.
// Everything lives in global logical coordinates and is converted to image
// pixels only when reported. The run state is the overlay's own: the owner
// and the surfaces read it, and change it only through the operations below.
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

    // --- Given by the owner -----------------------------------------------------

    // Who shows the surfaces; not owned. Without one a run fails to present.
    void setPresenter(CaptureSurfacePresenter* presenter) { m_presenter = presenter; }
    // Whether the confirmation panel offers a recording, and otherwise why
    // not (empty: a generic reason). A change during a run shows once the
    // owner repaints.
    void setVideoOffer(bool available, const QString& unavailableReason)
    {
        m_videoAvailable = available;
        m_videoUnavailableReason = unavailableReason;
    }
    // The owner waits for a screen that dropped out to come back: input
    // and the pointer rest, and a surface that closes meanwhile does not
    // end the run. A new run or a refresh ends it.
    void setReconnecting(bool reconnecting) { m_reconnecting = reconnecting; }
    // What the owner's scroll probe says of the hovered window, shown after
    // the hint once the owner repaints.
    void setScrollProbeStatus(const QString& status) { m_scrollProbeStatus = status; }

    // --- The run as it stands ---------------------------------------------------

    // The run is on; an ended, cancelled or failed one is not.
    bool active() const { return m_active; }
    // Every surface of the run is on screen: the run takes input.
    bool ready() const { return m_ready; }
    bool inputBlocked() const { return m_inputBlocked; }
    bool reconnecting() const { return m_reconnecting; }
    // A check of the screens' layout and scale is queued.
    bool scaleCheckPending() const { return m_scaleCheckPending; }
    // Counts runs, presentation failures and refreshes: a surface made for
    // an older one acts no more.
    quint64 generation() const { return m_generation; }
    SelectionMode mode() const { return m_mode; }
    SelectionTarget target() const { return m_target; }
    const QImage& frozenImage() const { return m_frozenImage; }
    QRect workspaceRect() const { return m_workspaceRect; }
    const QList<QPointer<CaptureSelectionSurface>>& surfaces() const { return m_surfaces; }

    // The highlighted or chosen rectangle, global logical.
    QRectF selection() const { return m_selection; }
    // A selection waits for the confirmation panel.
    bool selectionPending() const { return m_selectionPending; }
    // The window or frame the pending selection is; empty for a region.
    QString pendingWindowId() const { return m_pendingWindowId; }
    bool pendingIsWindowRegion() const { return m_pendingIsWindowRegion; }
    QString hoveredWindowId() const { return m_hoveredWindowId; }
    // The hover highlights a detected frame or a target other than the
    // whole window.
    bool hoverIsRegion() const { return m_hoverIsRegion; }
    // The frames the element target steps through: innermost first, the
    // whole window last.
    const QList<QRectF>& regionCandidates() const { return m_regionCandidates; }
    bool regionDragActive() const { return m_regionDragActive; }
    bool pointerPressed() const { return m_pointerPressed; }
    bool cursorKnown() const { return m_cursorKnown; }
    QPointF cursorPosition() const { return m_cursorPosition; }

    // The window whose scroll button is held down; empty when none is.
    QString pressedScrollWindowId() const { return m_pressedScrollWindowId; }
    // Choosing the left and right edges of a scrollable area.
    bool scrollEdgeMode() const { return m_scrollEdgeMode; }
    // The running scroll capture's progress; empty when none runs.
    QString scrollProgressText() const { return m_scrollProgressText; }
    QString scrollProbeStatus() const { return m_scrollProbeStatus; }

    // The live preview drawn over its window, and the window it shows;
    // empty when there is none.
    QString previewWindowId() const { return m_previewWindowId; }
    const QImage& previewImage() const { return m_previewImage; }
    QRectF previewFrame() const { return m_previewFrame; }
    // The hovered window's preview could not be had.
    bool previewFailed() const { return m_previewFailed; }
    const QHash<QString, FullWindowPreview>& fullWindowPreviews() const { return m_fullWindowPreviews; }
    // Windows whose whole-window capture is still being taken.
    const QSet<QString>& pendingFullWindowPreviews() const { return m_pendingFullWindowPreviews; }

    bool videoAvailable() const { return m_videoAvailable; }
    QString videoUnavailableReason() const { return m_videoUnavailableReason; }

    // --- Operations -------------------------------------------------------------

    // Starts a run on `frozen` (mapped onto the logical `workspace`): ends a
    // run that is still active with cancelled(), resets the run state, then
    // opens the surfaces. The video offer is set beforehand.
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
    // Reads and plants run state the owner never touches
    // (captureselectionoverlay_p.h).
    friend struct CaptureSelectionOverlayTest;

    bool completePresentation(std::optional<QPointF> pointer);
    void dragHandle(const QPointF& c);
    void endRegionDrag(const QPointF& c);
    void clickWindow(const QPointF& p);
    void pickColor(const QPointF& p);
    void failPresentation(const QString& error);
    QRectF hoveredFrame() const;
    QList<CaptureSelectionSurface*> liveSurfaces() const;

    CaptureSurfacePresenter* m_presenter = nullptr;

    QImage m_frozenImage;
    QRect m_workspaceRect;
    QList<CaptureWindowCandidate> m_windows;
    QHash<QString, QList<CaptureRegionCandidate>> m_windowRegions;
    QHash<QString, FullWindowPreview> m_fullWindowPreviews;
    QSet<QString> m_pendingFullWindowPreviews;
    SelectionTarget m_target = Window;
    QList<QRectF> m_regionCandidates; // innermost first, the whole window last
    qint64 m_regionIndex = 0;
    bool m_hoverIsRegion = false;
    bool m_pressHoverWasRegion = false;
    bool m_pendingIsWindowRegion = false;
    QRectF m_pressHighlight;
    QList<QPointer<CaptureSelectionSurface>> m_surfaces;
    QList<QPointer<CaptureSelectionSurface>> m_retiredSurfaces;
    QList<QPointer<CaptureSelectionSurface>> m_spareSurfaces; // made ahead for the next run, hidden
    QList<QMetaObject::Connection> m_screenConnections;
    SelectionMode m_mode = SelectionMode::Window;
    bool m_active = false;
    bool m_inputBlocked = false;
    bool m_reconnecting = false;
    bool m_previewFailed = false;
    bool m_scaleCheckPending = false;
    bool m_ready = false;
    bool m_videoAvailable = false;
    QString m_videoUnavailableReason;
    quint64 m_generation = 0;
    bool m_regionDragActive = false;
    bool m_pointerPressed = false;
    bool m_colorPressArmed = false;
    QPointF m_pressOrigin;
    bool m_selectionPending = false;
    QString m_pendingWindowId;
    QRectF m_resizeStartRect;
    int m_activeHandle = -1; // 0 to 7 the handles, 8 move
    QPointF m_cursorPosition;
    bool m_cursorKnown = false;
    QRectF m_selection;
    QString m_hoveredWindowId;
    QString m_pressedWindowId;
    QString m_scrollTargetWindowId;
    QString m_pressedScrollWindowId;
    QString m_scrollProgressText;
    QString m_scrollProbeStatus;
    QRectF m_scrollArea;
    QRectF m_previewFrame;
    bool m_scrollEdgeMode = false;
    bool m_scrollRegionButtonPressed = false;
    bool m_scrollEdgesValid = false;
    QString m_previewWindowId;
    QImage m_previewImage;
    bool m_previewIsFullWindow = false;
    // The run whose surfaces are being waited for (its generation, 0 for
    // none) and the pointer to hover once they are all on screen.
    quint64 m_presentationGeneration = 0;
    std::optional<QPointF> m_presentationPointer;
};

} // namespace glimmora
