// The capture service's side of scrolling captures: the window of a manual
// capture and its panel, the scroll button of an automatic one, and the
// controllers' outcomes as the result of the request.

#include "platform/linux/linuxcaptureservice.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUuid>

namespace glimmora {

// Wires the overlay, the manual panel and the two controllers to this service. The panel and both
// controllers may be null, so each has its own block and is skipped when absent. Nearly every
// receiver checks m_phase itself, because a signal can arrive after the request has moved on to
// another step.
void LinuxCaptureService::connectScrolling()
{
    connect(&m_overlay, &CaptureSelectionOverlay::selectedManualScrollRegion, this,
            &LinuxCaptureService::manualScrollRegionSelected);
    // The two overlay signals share one slot. Without a rectangle, std::nullopt makes
    // scrollWindowChosen fall back to the area the controller currently holds as its target.
    connect(&m_overlay, &CaptureSelectionOverlay::selectedScrollWindow, this,
            [this](const QString& id) { scrollWindowChosen(id, std::nullopt); });
    connect(&m_overlay, &CaptureSelectionOverlay::selectedScrollRegion, this,
            [this](const QString& id, const QRectF& rect) { scrollWindowChosen(id, rect); });

    if (m_manualScrollPanel) {
        // The panel's surfaces are layer-shell surfaces beside the region.
        const auto present = [this](QWidget* widget, QScreen* screen, const QRect& rect, bool keyboardFocus) {
            // The same presenter serves the panel and its decoration. Its result goes back to the
            // panel, which reports trouble through presentationFailed below.
            return m_layerShell.presentAt(widget, screen, rect, keyboardFocus);
        };
        m_manualScrollPanel->panelPresenter = present;
        m_manualScrollPanel->decorationPresenter = present;
        connect(m_manualScrollPanel.get(), &ManualScrollPanel::finishRequested, this,
                &LinuxCaptureService::manualScrollFinishRequested);
        // The phase check keeps a late click in the panel from cancelling a request that is no
        // longer in its manual scrolling step.
        connect(m_manualScrollPanel.get(), &ManualScrollPanel::cancelRequested, this, [this] {
            if (m_phase == Phase::ManualScroll)
                cancel(m_currentRequestId);
        });
        connect(m_manualScrollPanel.get(), &ManualScrollPanel::presentationFailed, this,
                [this](const QString& message) {
                    if (m_phase == Phase::ManualScroll)
                        fail(CaptureErrorCode::Failed, message);
                });
    }
    if (m_manualScrollController) {
        connect(m_manualScrollController.get(), &ManualScrollController::progress, this,
                &LinuxCaptureService::manualScrollProgress);
        connect(m_manualScrollController.get(), &ManualScrollController::previewReady, this,
                &LinuxCaptureService::manualScrollPreview);
        connect(m_manualScrollController.get(), &ManualScrollController::completed, this,
                &LinuxCaptureService::manualScrollCompleted);
    }
    if (m_scrollController) {
        connect(m_scrollController.get(), &ScrollCaptureController::availableArea, this,
                &LinuxCaptureService::scrollAreaAvailable);
        connect(m_scrollController.get(), &ScrollCaptureController::probeStatus, this,
                &LinuxCaptureService::scrollProbeStatus);
        // Progress goes straight to the overlay, without passing through a slot of this service
        // and so without a phase check.
        connect(m_scrollController.get(), &ScrollCaptureController::progress, &m_overlay,
                &CaptureSelectionOverlay::setScrollProgress);
        connect(m_scrollController.get(), &ScrollCaptureController::framePreview, this,
                &LinuxCaptureService::scrollFramePreview);
        connect(m_scrollController.get(), &ScrollCaptureController::completed, this,
                &LinuxCaptureService::scrollCompleted);
    }
}

// --- Manual -----------------------------------------------------------------------

void LinuxCaptureService::manualScrollRegionSelected(const QRectF& region)
{
    if (m_phase != Phase::Selecting
        || (m_mode != CaptureTarget::WindowOrRegion && m_mode != CaptureTarget::Region))
        return;

    // A window already pending in the overlay takes precedence and is looked up by id. Only
    // without one is the window searched by region. A pending window that fails its check is not
    // replaced by such a search; the request then fails below.
    std::optional<WindowCandidate> window;
    const QString confirmed = m_overlay.pendingWindowId();
    if (!confirmed.isEmpty()) {
        int matches = 0;
        for (const WindowCandidate& candidate : std::as_const(m_windowCatalogue)) {
            if (candidate.id == confirmed) {
                ++matches;
                window = candidate;
            }
        }
        // An id listed twice is as unusable as a missing one. The test of matches comes first, so
        // window is only dereferenced after the loop has set it.
        if (matches != 1 || !window->frameGeometry.contains(region))
            window.reset();
    } else {
        const WindowCandidate found = CaptureOriginService::windowForRegion(m_windowCatalogue, region);
        if (!found.id.isEmpty())
            window = found;
    }
    if (!window || window->transientOverlay || !QRectF(m_kdeWorkspace).contains(region)) {
        fail(CaptureErrorCode::InvalidRequest,
             tr("Bitte für die manuelle Scrollaufnahme einen Bereich innerhalb eines Fensters wählen."));
        return;
    }

    // The phase changes before anything else is torn down, so selection slots that demand
    // Phase::Selecting ignore whatever the overlay still emits. The finish flag is cleared here
    // because it may be left over from an earlier manual capture.
    m_phase = Phase::ManualScroll;
    m_manualFinishRequested = false;
    stopPreview();
    endScrollProbe();
    m_overlay.suspendForRefresh();
    requestOrigin(window->id, region);
    // The service gives up its hold on the frozen desktop, since the result of a manual capture
    // comes from the controller's outcome.
    m_frozenImage = QImage();
    // Id and generation are copied now and compared when the layout check answers, so an answer
    // belonging to an earlier run cannot open the panel for a later one.
    const QString request = m_currentRequestId;
    const quint64 generation = m_flowGeneration;
    const WindowCandidate chosen = *window;
    verifyLayout([this, request, generation, chosen, region] {
        if (m_phase == Phase::ManualScroll && stillRunning(request, generation))
            presentManualScroll(chosen, region);
    });
}

// Shows the panel first and starts the controller only after manualScrollStartMs. Without a panel
// the same delay applies and the capture runs without status or preview.
void LinuxCaptureService::presentManualScroll(const WindowCandidate& window, const QRectF& region)
{
    const QString request = m_currentRequestId;
    const quint64 generation = m_flowGeneration;
    if (m_manualScrollPanel) {
        m_manualScrollPanel->reset();
        m_manualScrollPanel->showForRegion(region);
        // The panel's signals lead to fail and cancel, so the request may already be over when
        // showForRegion returns.
        if (m_phase != Phase::ManualScroll || !stillRunning(request, generation))
            return;
        m_manualScrollPanel->setStatus(tr("Das erste Teilbild wird aufgenommen …"));
    }
    QTimer::singleShot(m_timing.manualScrollStartMs, Qt::PreciseTimer, this,
                       [this, request, generation, window, region] {
                           if (m_phase == Phase::ManualScroll && stillRunning(request, generation))
                               startManualScroll(window, region);
                       });
}

// Runs when the start delay is over. The missing controller is reported only here, after the
// region has been accepted.
void LinuxCaptureService::startManualScroll(const WindowCandidate& window, const QRectF& region)
{
    if (!m_manualScrollController) {
        fail(CaptureErrorCode::Unsupported, tr("Die manuelle Scrollaufnahme ist nicht verfügbar."));
        return;
    }
    const QString request = m_currentRequestId;
    const quint64 generation = m_flowGeneration;
    if (!m_manualScrollController->isRunning())
        m_manualScrollController->start(window, region);
    // A finish requested during the delay found no running controller and was only recorded, so it
    // is carried out here. Phase and run are checked again because start may already have
    // completed or failed the capture.
    if (m_phase == Phase::ManualScroll && stillRunning(request, generation) && m_manualFinishRequested
        && m_manualScrollController->isRunning())
        m_manualScrollController->finish();
}

// Handles the finish request on both sides of the start delay. If it comes during the delay, the
// flag is set and isRunning is false, so startManualScroll calls finish after starting. If it
// comes later, the controller is told at once.
void LinuxCaptureService::manualScrollFinishRequested()
{
    if (m_phase != Phase::ManualScroll)
        return;
    m_manualFinishRequested = true;
    if (m_manualScrollPanel)
        m_manualScrollPanel->setStatus(tr("Letztes Teilbild wird geprüft …"));
    if (m_manualScrollController && m_manualScrollController->isRunning())
        m_manualScrollController->finish();
}

// Once finishing has been requested, progress messages are dropped so that they do not overwrite
// the status about the last partial image. Previews are held back in the same way.
void LinuxCaptureService::manualScrollProgress(const QString& message)
{
    if (m_phase == Phase::ManualScroll && !m_manualFinishRequested && m_manualScrollPanel)
        m_manualScrollPanel->setStatus(message);
}

void LinuxCaptureService::manualScrollPreview(const QImage& thumbnail, const QSize& capturedSize)
{
    if (m_phase == Phase::ManualScroll && !m_manualFinishRequested && m_manualScrollPanel)
        m_manualScrollPanel->setPreview(thumbnail, capturedSize);
}

// Takes the controller's outcome once: the change to ManualScrollResult makes a repeated signal
// fail the first check. An outcome that is not Captured is passed on at once, while a captured one
// has to wait for the layout check.
void LinuxCaptureService::manualScrollCompleted(const CaptureOutcome& outcome)
{
    if (m_phase != Phase::ManualScroll)
        return;
    if (m_manualScrollPanel)
        m_manualScrollPanel->reset();
    m_phase = Phase::ManualScrollResult;
    if (outcome.status != CaptureStatus::Captured) {
        finish(outcome);
        return;
    }
    verifyLayout([this, outcome] {
        if (m_phase == Phase::ManualScrollResult)
            finish(outcome);
    });
}

// --- Automatic ----------------------------------------------------------------------

void LinuxCaptureService::scrollAreaAvailable(const QString& windowId, const QRectF& area)
{
    // An area may arrive after the pointer has moved on, so it counts only if service and overlay
    // agree on the hovered window. It is also dropped while a scroll press, the choice of edges or
    // a pending selection is under way, as a new target would change what the user is acting on.
    if (m_phase != Phase::Selecting || windowId != m_hoveredWindowId || !m_overlay.active()
        || m_overlay.hoveredWindowId() != windowId || !m_overlay.pressedScrollWindowId().isEmpty()
        || m_overlay.scrollEdgeMode() || m_overlay.selectionPending())
        return;
    // The overlay offers the button for any area and the choice of edges
    // only for one of at least 64 by 64 inside the window's frame.
    m_overlay.setScrollTarget(windowId, area);
}

void LinuxCaptureService::scrollProbeStatus(const QString& windowId, const QString& message)
{
    if (m_phase != Phase::Selecting || windowId != m_hoveredWindowId || !m_overlay.active()
        || m_overlay.hoveredWindowId() != windowId)
        return;
    m_overlay.setScrollProbeStatus(message);
    m_overlay.repaintSurfaces();
}

// Turns the choice of a window into an automatic capture. The id must still be the hovered window,
// and only the combined window and region mode allows it.
void LinuxCaptureService::scrollWindowChosen(const QString& id, std::optional<QRectF> area)
{
    if (m_phase != Phase::Selecting || m_selectionPending || m_mode != CaptureTarget::WindowOrRegion
        || id.isEmpty() || id != m_hoveredWindowId || !m_scrollController)
        return;
    stopPreview();
    m_scrollWindowId = id;
    // The empty rectangle is enough here, because the origin lookup finds the window by its id.
    requestOrigin(id, QRectF());
    m_phase = Phase::AutoScroll;
    m_overlay.setScrollProgress(tr("Scrollaufnahme wird vorbereitet"));
    setOverlayInputBlocked(true);
    const QString request = m_currentRequestId;
    const quint64 generation = m_flowGeneration;
    verifyLayout([this, request, generation, id, area] {
        if (m_phase != Phase::AutoScroll || !stillRunning(request, generation))
            return;
        // The fallback area is read when the layout check has passed, not when the window was
        // chosen, so the controller's target must survive until then.
        m_scrollController->start(id, area ? *area : m_scrollController->currentTarget().area);
    });
}

// Shows frames only for the window stored when the capture was chosen. Null images are skipped,
// which leaves the last good frame in place.
void LinuxCaptureService::scrollFramePreview(const QString& windowId, const QImage& image, const QRectF& logicalFrame)
{
    if (m_phase != Phase::AutoScroll || !requestRunning() || windowId != m_scrollWindowId || image.isNull())
        return;
    m_overlay.setWindowPreview(windowId, image, logicalFrame, false);
}

// Every outcome, including a failed one, goes through the layout check here, unlike in the manual
// path. Entering Phase::Confirmed first shuts out further frames and a second completion.
void LinuxCaptureService::scrollCompleted(const CaptureOutcome& outcome)
{
    if (m_phase != Phase::AutoScroll)
        return;
    m_phase = Phase::Confirmed;
    m_scrollWindowId.clear();
    verifyLayout([this, outcome] {
        if (m_phase == Phase::Confirmed)
            finish(outcome);
    });
}

} // namespace glimmora
