// The interactive selection of LinuxCaptureService: KWin's window
// catalogue, the frozen desktop, the overlay on every screen, the result
// cut from the frozen image and the lookup of where it came from.

#include "platform/linux/linuxcaptureservice.h"

#include "capture/selectiongeometry.h"

#include <QCoreApplication>
#include <QPainter>
#include <QUuid>

#include <cmath>

namespace glimmora {
namespace {

// Empty and inverted rectangles yield false, and so does a NaN size, since comparisons with NaN
// are false. An infinite size passes, so callers that need finite values must check that
// separately.
bool positiveArea(const QRectF& rect)
{
    return rect.width() > 0 && rect.height() > 0;
}

} // namespace

// Stores the catalogue of the current flow and leads on to the picture of the desktop, either
// directly or after asking browsers for their page areas. Answers with another id or in another
// phase are ignored.
void LinuxCaptureService::catalogReady(const QString& id, const QList<WindowCandidate>& windows,
                                       const QRect& workspace, const QPointF& cursor, const QString& error)
{
    if (m_phase != Phase::Catalog || id != m_flowId || id.isEmpty())
        return;
    if (!error.isEmpty()) {
        fail(CaptureErrorCode::Failed, error);
        return;
    }
    // QRect's right edge is left + width - 1. A workspace one pixel wide has left equal to right
    // and passes, while a width of 0 puts right below left and is refused.
    if (workspace.left() > workspace.right() || workspace.top() > workspace.bottom()) {
        fail(CaptureErrorCode::InvalidRequest, tr("KDE hat keine gültige Desktopgeometrie geliefert."));
        return;
    }
    m_kdeWorkspace = workspace;
    m_cursorPosition = cursor;
    // Two lists are kept: the short one with id and frame feeds the overlay, and the full
    // catalogue keeps the details needed to find the window behind a manual scroll region.
    m_windowCandidates.clear();
    for (const WindowCandidate& window : windows)
        m_windowCandidates.append({window.id, window.frameGeometry});
    m_windowCatalogue = windows;
    m_workspaceSnapshots.clear();

    // Before the freeze, browsers are asked where their page is, so that a
    // page shown at freeze time can be offered as a target.
    QList<WindowCandidate> others;
    const qint64 ownPid = QCoreApplication::applicationPid();
    for (const WindowCandidate& window : windows) {
        if (window.pid != ownPid)
            others.append(window);
    }
    // One foreign window with a process id and non-empty client and buffer areas is enough to
    // start the probe, which then receives all foreign windows and not just the matching ones.
    const bool browserCandidate = std::any_of(others.cbegin(), others.cend(), [](const WindowCandidate& window) {
        return window.pid > 0 && positiveArea(window.clientGeometry) && positiveArea(window.bufferGeometry);
    });
    if (m_mode == CaptureTarget::WindowOrRegion && browserCandidate && m_workspaceBrowserReader) {
        // The id and the timer are set before the probe starts, so that even an answer given
        // during the call is matched and stops the timer.
        m_workspaceSnapshotId = requestId();
        // Bounded, so that a reader that never answers cannot hold the
        // request forever.
        m_workspaceSnapshotTimer.start(m_timing.browserSnapshotMs);
        m_workspaceBrowserReader->probeBrowserSnapshot(m_workspaceSnapshotId, others);
        return;
    }
    requestWorkspace();
}

void LinuxCaptureService::workspaceSnapshotResolved(const QString& id, const BrowserRegionSnapshots& snapshots)
{
    if (m_phase != Phase::Catalog || !requestRunning() || id.isEmpty() || id != m_workspaceSnapshotId)
        return;
    m_workspaceSnapshotTimer.stop();
    // Clearing the id makes a second answer to the same probe fail the check above, so
    // requestWorkspace is not called twice for it.
    m_workspaceSnapshotId.clear();
    m_workspaceSnapshots = snapshots;
    requestWorkspace();
}

// Accepts the desktop image only if its size fits the workspace, because later conversions between
// pixels and logical coordinates rely on the two covering the same area.
void LinuxCaptureService::workspaceCaptured(const QString& id, const CaptureOutcome& outcome, double scale)
{
    if (id.isEmpty() || id != m_flowId || m_phase != Phase::Workspace)
        return;
    if (outcome.status != CaptureStatus::Captured || outcome.image.isNull()) {
        finish(outcome);
        return;
    }
    // The subtraction is done in double because the width of a workspace with extreme edges could
    // overflow an int.
    const double width = double(m_kdeWorkspace.right()) - m_kdeWorkspace.left() + 1;
    const double height = double(m_kdeWorkspace.bottom()) - m_kdeWorkspace.top() + 1;
    // About one pixel of rounding is allowed. A workspace 2560 wide at scale 1.25 should give 3200
    // pixels, so 3199 to 3201 pass and 3202 fails. The scale is tested for being finite first,
    // because with NaN the size comparisons would be false and let the image through.
    if (!std::isfinite(scale) || scale <= 0 || !m_kdeWorkspace.isValid()
        || std::abs(outcome.image.width() - width * scale) > 1.01
        || std::abs(outcome.image.height() - height * scale) > 1.01) {
        fail(CaptureErrorCode::InvalidData,
             tr("Desktopbild und Bildschirmgeometrie passen nicht zusammen. Aufnahme abgebrochen."));
        return;
    }
    m_frozenImage = outcome.image;
    // With a ratio of 1, painter coordinates on this image and its copies equal pixels.
    m_frozenImage.setDevicePixelRatio(1.0);
    m_frozenScale = scale;
    m_frozenTime = outcome.time;
    // The flow id is used up here, so a repeated delivery of this image no longer matches.
    m_flowId.clear();
    verifyLayout([this] { presentOverlay(); });
}

void LinuxCaptureService::presentOverlay()
{
    if (!checkDesktopCoordinates())
        return;
    // The phase is set before the overlay starts, so signals it emits while starting already pass
    // the phase checks of the selection slots.
    m_phase = Phase::Selecting;
    // The overlay's copy shares the pixels of the frozen image.
    m_overlay.startRun(m_frozenImage, m_kdeWorkspace, m_windowCandidates, selectionModeFor(m_mode),
                       m_cursorPosition);
    beginInactiveLook();
}

void LinuxCaptureService::presentationFailed(const QString& error)
{
    // No particular phase is required: a surface that cannot be shown ends whatever request is
    // running.
    if (requestRunning())
        fail(CaptureErrorCode::Failed, error);
}

// While a selection awaits confirmation, the live preview and the scroll probe are stopped, and
// scrollWindowChosen refuses to start. When pending ends, this slot only clears the flag and
// restarts neither.
void LinuxCaptureService::selectionPendingChanged(bool pending)
{
    if (m_phase != Phase::Selecting)
        return;
    m_selectionPending = pending;
    if (pending) {
        stopPreview();
        endScrollProbe();
    }
}

// Common end of the image and measuring selections. Leaving Phase::Selecting before the layout
// check means a second selection signal is ignored while the check is running. The callback owns
// the outcome, so the caller's copy may go away.
void LinuxCaptureService::confirmResult(CaptureOutcome outcome)
{
    m_phase = Phase::Confirmed;
    m_flowId.clear();
    verifyLayout([this, outcome = std::move(outcome)] { finish(outcome); });
}

void LinuxCaptureService::regionSelected(const QRect& pixelRect, CaptureDestination destination)
{
    if (m_phase != Phase::Selecting
        || !(m_mode == CaptureTarget::WindowOrRegion || m_mode == CaptureTarget::Region
             || m_mode == CaptureTarget::Measure || m_mode == CaptureTarget::DirectOcr))
        return;
    // The rectangle is in pixels of the frozen image, not in logical desktop coordinates.
    if (pixelRect.left() > pixelRect.right() || pixelRect.top() > pixelRect.bottom()
        || !m_frozenImage.rect().contains(pixelRect)) {
        fail(CaptureErrorCode::InvalidRequest, tr("Der ausgewählte Bereich ist ungültig."));
        return;
    }
    stopPreview();
    endScrollProbe();

    // Converts the pixels to logical coordinates for the origin lookup. With a workspace from 0 to
    // 1920 and an image 2880 wide, left 300 and width 600 become 200 and 400. Dividing by the real
    // image size instead of the scale maps the whole image exactly onto the workspace, even where
    // its size was rounded.
    const double w = m_frozenImage.width();
    const double h = m_frozenImage.height();
    const double workspaceWidth = double(m_kdeWorkspace.right()) - m_kdeWorkspace.left() + 1;
    const double workspaceHeight = double(m_kdeWorkspace.bottom()) - m_kdeWorkspace.top() + 1;
    const QRectF logical(m_kdeWorkspace.left() + pixelRect.left() * workspaceWidth / w,
                         m_kdeWorkspace.top() + pixelRect.top() * workspaceHeight / h,
                         pixelRect.width() * workspaceWidth / w, pixelRect.height() * workspaceHeight / h);
    if (m_mode == CaptureTarget::WindowOrRegion || m_mode == CaptureTarget::Region)
        requestOrigin(QString(), logical);

    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Captured;
    outcome.time = m_frozenTime;
    // Measuring reports only the size, in image pixels, and leaves the image null.
    if (m_mode == CaptureTarget::Measure) {
        outcome.measuredSize = pixelRect.size();
    } else {
        outcome.destination = destination;
        // The overlay's image is preferred because it is what was on display. The service's own
        // frozen image serves when the overlay has none or it does not cover the selection.
        const QImage& shown = m_overlay.frozenImage();
        if (!shown.isNull() && shown.rect().contains(pixelRect)) {
            QImage image = shown.copy(pixelRect);
            // What the user saw: the live preview of the hovered window
            // drawn over the frozen desktop.
            if (!m_overlay.previewWindowId().isEmpty() && m_overlay.previewWindowId() == m_overlay.hoveredWindowId()
                && !m_overlay.previewImage().isNull()) {
                // The preview's logical frame is mapped to image pixels and then shifted to the
                // corner of the cut. If the frame starts at pixel 600 and the selection at 500,
                // the preview is drawn at x = 100. Parts outside the cut are clipped by the
                // painter.
                const QRectF target = mappedRect(m_overlay.previewFrame(), QRectF(m_kdeWorkspace), QRectF(shown.rect()))
                                          .translated(-pixelRect.topLeft());
                // The painter's scope ends before the image is handed on, since copying a QImage
                // that is still being painted on forces a deep copy.
                QPainter painter(&image);
                painter.drawImage(target, m_overlay.previewImage());
            }
            outcome.image = image;
        } else {
            outcome.image = m_frozenImage.copy(pixelRect);
        }
        outcome.image.setDevicePixelRatio(1.0);
    }
    confirmResult(std::move(outcome));
}

void LinuxCaptureService::windowSelected(const QString& id, CaptureDestination destination)
{
    if (m_phase != Phase::Selecting || m_mode != CaptureTarget::WindowOrRegion)
        return;
    // The id is checked against the catalogue taken at the start of the run, not against the
    // windows open now.
    const bool listed = std::any_of(m_windowCandidates.cbegin(), m_windowCandidates.cend(),
                                    [&id](const CaptureWindowCandidate& window) { return window.id == id; });
    if (!listed) {
        fail(CaptureErrorCode::InvalidRequest, tr("Das gewählte Fenster ist nicht mehr gültig."));
        return;
    }
    stopPreview();
    requestOrigin(id, QRectF());

    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Captured;
    outcome.time = m_frozenTime;
    outcome.destination = destination;
    // The overlay's snapshot comes first and visibleWindowSnapshot is the fallback. If both are
    // null the request fails instead of returning an empty image.
    outcome.image = m_overlay.fullWindowSnapshot(id);
    if (outcome.image.isNull())
        outcome.image = visibleWindowSnapshot(id, nullptr);
    if (outcome.image.isNull()) {
        fail(CaptureErrorCode::InvalidRequest,
             tr("Für das gewählte Fenster liegt keine gültige Vorschau vor. Bitte erneut wählen."));
        return;
    }
    outcome.image.setDevicePixelRatio(1.0);
    confirmResult(std::move(outcome));
}

// Cuts a detected part out of a window's live preview instead of the frozen desktop. The region is
// in the logical coordinates of the accepted preview frame.
void LinuxCaptureService::windowRegionSelected(const QString& windowId, const QRectF& region,
                                               CaptureDestination destination)
{
    if (m_phase != Phase::Selecting || m_mode != CaptureTarget::WindowOrRegion)
        return;
    // This local QImage shares the pixels and keeps them alive, so they can still be copied after
    // stopPreview below.
    const QImage source =
        !windowId.isEmpty() && windowId == m_overlay.previewWindowId() ? m_overlay.previewImage() : QImage();
    // The preview must belong to the window last accepted and the region must lie in its frame,
    // otherwise the region would be cut from a picture it was not detected in.
    if (windowId != m_acceptedPreviewId || source.isNull() || !positiveArea(region) || !finiteRect(region)
        || !m_acceptedPreviewFrame.contains(region)) {
        fail(CaptureErrorCode::InvalidRequest, tr("Der erkannte Teilbereich ist nicht mehr gültig."));
        return;
    }
    // The containment check is repeated in pixels, because the logical check says nothing about
    // the rounded result.
    const QRect pixels = frozenWindowPixels(region, source.size());
    if (!pixels.isValid() || !source.rect().contains(pixels)) {
        fail(CaptureErrorCode::InvalidRequest, tr("Der erkannte Teilbereich liegt außerhalb der Aufnahme."));
        return;
    }
    stopPreview();
    endScrollProbe();
    requestOrigin(windowId, region);

    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Captured;
    outcome.time = m_frozenTime;
    outcome.destination = destination;
    outcome.image = source.copy(pixels);
    outcome.image.setDevicePixelRatio(1.0);
    confirmResult(std::move(outcome));
}

// Ends a colour pick with a colour and no image. Only fully opaque colours are accepted, and no
// origin is looked up. The phase changes before the layout check, so a second pick is ignored.
void LinuxCaptureService::colorSelected(const QColor& color)
{
    if (m_phase != Phase::Selecting || m_mode != CaptureTarget::ColorPick)
        return;
    if (!color.isValid() || color.alpha() != 255) {
        fail(CaptureErrorCode::InvalidData, tr("Der Farbwert konnte nicht bestimmt werden."));
        return;
    }
    m_phase = Phase::Confirmed;
    stopPreview();
    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Captured;
    outcome.color = color.toRgb();
    outcome.time = m_frozenTime;
    verifyLayout([this, outcome] { finish(outcome); });
}

// --- Origin lookup -----------------------------------------------------------

void LinuxCaptureService::requestOrigin(const QString& windowId, const QRectF& region)
{
    // Any earlier lookup is ended first. Its id is cleared before the catalogue is told to cancel,
    // so an answer triggered by that call no longer matches.
    m_originService->cancel();
    const QString previous = std::exchange(m_originRequestId, QString());
    m_originPending = false;
    if (!previous.isEmpty())
        m_originCatalog->cancel(previous);
    m_application.clear();
    m_website.clear();
    m_originWindowId = windowId;
    m_originRegion = region;
    // An outcome still parked for the earlier lookup is discarded, so it cannot be delivered with
    // the new window's origin.
    m_parkedOutcome.reset();
    m_originTimer.stop();
    // A lookup needs at least one kind of detection switched on and either a window id or a
    // non-empty region. Otherwise nothing is pending and both names stay empty.
    if (!(m_detectApplication || m_detectWebsite) || (windowId.isEmpty() && !positiveArea(region)))
        return;
    m_originRequestId = QUuid::createUuid().toString(QUuid::Id128);
    // Flag, id and timer are set before the catalogue is asked, so an immediate answer is
    // accepted.
    m_originPending = true;
    m_originTimer.start(m_timing.originMs);
    m_originCatalog->requestCatalog(m_originRequestId);
}

// Finds the window in a fresh catalogue, by id if one was given and otherwise by region. An error
// or a missing window completes the lookup with empty names and does not fail the capture.
void LinuxCaptureService::originCatalogReady(const QString& id, const QList<WindowCandidate>& windows,
                                             const QString& error)
{
    if (!m_originPending || id.isEmpty() || id != m_originRequestId)
        return;
    if (!error.isEmpty()) {
        completeOrigin(QString(), QString());
        return;
    }
    WindowCandidate window;
    if (m_originWindowId.isEmpty()) {
        window = CaptureOriginService::windowForRegion(windows, m_originRegion);
    } else {
        const auto found = std::find_if(windows.cbegin(), windows.cend(),
                                        [this](const WindowCandidate& w) { return w.id == m_originWindowId; });
        if (found != windows.cend())
            window = *found;
    }
    if (window.id.isEmpty()) {
        completeOrigin(QString(), QString());
        return;
    }
    m_application = m_detectApplication ? window.application : QString();
    // A window of this process is not probed; it gets the application name from the catalogue and
    // no website.
    if (window.pid == QCoreApplication::applicationPid()) {
        completeOrigin(m_application, QString());
        return;
    }
    m_originService->probe(m_originRequestId, window, m_detectApplication, m_detectWebsite);
}

void LinuxCaptureService::originResolved(const QString& id, const QString& application, const QString& website)
{
    if (m_originPending && !id.isEmpty() && id == m_originRequestId)
        completeOrigin(application, website);
}

// Closes the lookup exactly once, since later calls stop at the pending flag. The flag is cleared
// before the cancel calls and before finish, so a call coming back from them returns at once.
void LinuxCaptureService::completeOrigin(const QString& application, const QString& website)
{
    if (!m_originPending)
        return;
    // The detection switches are applied again, so a name that was not asked for is dropped even
    // if the caller passes one.
    m_application = m_detectApplication ? application : QString();
    m_website = m_detectWebsite ? website : QString();
    m_originPending = false;
    m_originTimer.stop();
    m_originService->cancel();
    if (const QString taken = std::exchange(m_originRequestId, QString()); !taken.isEmpty())
        m_originCatalog->cancel(taken);
    // An outcome held back for the lookup is delivered now that both names are set. The exchange
    // empties the member before finish runs, so the same outcome cannot be delivered twice, and
    // the temporary lives until finish returns.
    if (m_parkedOutcome)
        finish(*std::exchange(m_parkedOutcome, std::nullopt));
}

} // namespace glimmora
