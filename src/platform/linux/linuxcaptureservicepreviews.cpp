// The window previews of LinuxCaptureService: the hovered window shown whole
// over the frozen desktop, cut from the frozen image when nothing covered
// it, else raised and captured by KWin; and the visible-window preview that
// gives an uncovered window its own transparent edges.

#include "platform/linux/linuxcaptureservice.h"

#include "capture/scrollcapturecontroller.h"
#include "platform/linux/linuxcaptureservice_p.h"

#include "capture/selectiongeometry.h"
#include "platform/linux/kwincapturebackend.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace glimmora {
namespace {

// Previews the hovered window and refines the preview as later replies arrive. requestPreview cuts
// it from the frozen image if it was uncovered; otherwise a timer leads to raising, an optional
// browser snapshot and a KWin capture. Both ways meet in acceptWindowPreview, which can start two
// chains: one for the transparent outline, one for the regions inside the window. Each chain
// confirms the window with a fresh catalogue and a layout check before showing its result. Replies
// are matched by request ids, which stopPreview clears so that late ones are dropped.
bool positiveArea(const QRectF& rect)
{
    return rect.width() > 0 && rect.height() > 0;
}

// Two catalogue entries describe the same window state.
bool sameWindowState(const WindowCandidate& a, const WindowCandidate& b)
{
    // Values are compared exactly, so a move of any size counts as a change. The id is not
    // compared here; callers match it themselves.
    return a.pid == b.pid && a.scale == b.scale && a.frameGeometry == b.frameGeometry
        && a.clientGeometry == b.clientGeometry && a.bufferGeometry == b.bufferGeometry;
}

// Looks at the whole list without regard to stacking, so a transient window that touches the frame
// counts even if it lies below.
bool coveredByTransientOverlay(const QList<WindowCandidate>& windows, const QRectF& frame)
{
    return std::any_of(windows.cbegin(), windows.cend(), [&frame](const WindowCandidate& window) {
        return window.transientOverlay && window.frameGeometry.intersects(frame);
    });
}

qint64 ownPid()
{
    return QCoreApplication::applicationPid();
}

} // namespace

// --- Hover -----------------------------------------------------------------

void LinuxCaptureService::requestPreview(const QString& id)
{
    if (m_phase != Phase::Selecting || m_selectionPending)
        return;
    // Must come before the new id is stored, because it clears the hovered id and the preview's
    // request id. The accepted preview is not part of what it clears, so that follows here.
    stopPreview();
    m_acceptedPreviewId.clear();
    m_acceptedPreviewFrame = QRectF();
    m_acceptedPreviewPixels = QRect();
    m_hoveredWindowId = id;

    endScrollProbe();
    if (m_mode == CaptureTarget::WindowOrRegion && m_scrollController) {
        for (const WindowCandidate& window : std::as_const(m_windowCatalogue)) {
            // This program's own windows are not probed for scrolling.
            if (window.id == id && window.pid != ownPid()) {
                m_scrollController->probe(window);
                break;
            }
        }
    }
    // Request and generation are noted so that the raise timer can tell whether it still belongs
    // to this hover. An empty id ends here, with the old preview already stopped.
    m_previewRequestId = m_currentRequestId;
    m_previewGeneration = m_flowGeneration;
    if (id.isEmpty())
        return;

    QRectF frame;
    // Only this mode cuts from the frozen image; a null result, as for a covered window, leads to
    // raising.
    const QImage image = m_mode == CaptureTarget::WindowOrRegion ? visibleWindowSnapshot(id, &frame) : QImage();
    if (!image.isNull())
        acceptWindowPreview(id, image, frame, true);
    else
        m_raiseTimer.start(m_timing.raiseMs);
}

// Runs after the hover delay and changes the real desktop, so request, generation, hover and
// overlay must all still be in order. The new id serves the raise, the browser snapshot and the
// capture alike.
void LinuxCaptureService::raiseHoveredWindow()
{
    if (m_phase != Phase::Selecting || m_hoveredWindowId.isEmpty() || m_currentRequestId.isEmpty()
        || m_currentRequestId != m_previewRequestId || m_flowGeneration != m_previewGeneration || m_selectionPending
        || !m_overlay.active() || !m_overlay.ready())
        return;
    m_raiseRequestId = requestId();
    m_raiseBridge->requestRaiseWindow(m_raiseRequestId, m_hoveredWindowId);
}

void LinuxCaptureService::windowRaised(const QString& id, const QRectF& freshFrame, const QString& error)
{
    if (id.isEmpty() || id != m_raiseRequestId || m_phase != Phase::Selecting || m_selectionPending)
        return;
    // A raise without a usable frame counts as a failure that may be retried, since the capture is
    // later cut to this frame.
    if (!error.isEmpty() || !positiveArea(freshFrame)) {
        previewFailed(true);
        return;
    }
    m_freshFrame = freshFrame;
    m_previewSnapshots.clear();
    if (m_mode == CaptureTarget::WindowOrRegion && m_raisedBrowserReader) {
        QList<WindowCandidate> entries;
        for (const WindowCandidate& window : std::as_const(m_windowCatalogue)) {
            // Only an entry whose frame equals the fresh one is probed; a window that has moved
            // since the catalogue is captured without a snapshot.
            if (window.id == m_hoveredWindowId && window.frameGeometry == freshFrame && window.pid != ownPid())
                entries.append(window);
        }
        if (!entries.isEmpty()) {
            m_previewSnapshotId = id;
            // The capture waits for this probe and is requested in raisedSnapshotResolved.
            m_raisedBrowserReader->probeBrowserSnapshot(id, entries);
            return;
        }
    }
    m_windowBackend->requestWindow(id, m_hoveredWindowId);
}

// Continues with the capture whatever the probe found; empty snapshots only mean that no web
// region can be confirmed later. The id must match both the open probe and the current raise.
void LinuxCaptureService::raisedSnapshotResolved(const QString& id, const BrowserRegionSnapshots& snapshots)
{
    if (m_phase != Phase::Selecting || m_selectionPending || id.isEmpty() || id != m_previewSnapshotId
        || id != m_raiseRequestId || m_previewRequestId != m_currentRequestId
        || m_previewGeneration != m_flowGeneration)
        return;
    m_previewSnapshotId.clear();
    m_previewSnapshots = snapshots;
    m_windowBackend->requestWindow(m_raiseRequestId, m_hoveredWindowId);
}

// Turns the capture into the preview. A failed capture and one that yields no usable frame image
// both arrive as a null image and share the failure path.
void LinuxCaptureService::raisedWindowCaptured(const QString& id, const CaptureOutcome& outcome, double scale)
{
    if (id.isEmpty() || id != m_raiseRequestId || m_phase != Phase::Selecting || m_selectionPending)
        return;
    const QImage image = outcome.status == CaptureStatus::Captured
        ? frameOfWindowCapture(outcome.image, m_freshFrame.size(), scale)
        : QImage();
    if (!image.isNull()) {
        acceptWindowPreview(m_hoveredWindowId, image, m_freshFrame, false);
        return;
    }
    // These outcomes would be the same on a second try, so they rule out the retry.
    const bool final = outcome.status == CaptureStatus::Cancelled || outcome.error == CaptureErrorCode::Unsupported
        || outcome.error == CaptureErrorCode::PermissionDenied || outcome.error == CaptureErrorCode::InvalidRequest;
    previewFailed(!final);
    writeCaptureDiagnostic("window_preview_failed");
}

// Allows one retry per hover: the counter goes from 0 to 1 here and returns to 0 only in
// stopPreview. A second failure, or a window no longer listed, is passed to the overlay as a null
// image.
void LinuxCaptureService::previewFailed(bool retry)
{
    m_raiseRequestId.clear();
    const bool listed = std::any_of(m_windowCandidates.cbegin(), m_windowCandidates.cend(),
                                    [this](const CaptureWindowCandidate& w) { return w.id == m_hoveredWindowId; });
    if (listed && retry && m_previewRetries == 0 && m_phase == Phase::Selecting && !m_currentRequestId.isEmpty()
        && m_currentRequestId == m_previewRequestId && m_flowGeneration == m_previewGeneration) {
        m_previewRetries = 1;
        m_raiseTimer.start(m_timing.raiseRetryMs);
        return;
    }
    m_overlay.setWindowPreview(m_hoveredWindowId, QImage(), QRectF(), false);
}

void LinuxCaptureService::acceptWindowPreview(const QString& id, const QImage& image, const QRectF& frame,
                                              bool fromFrozen)
{
    m_acceptedPreviewId = id;
    m_acceptedPreviewFrame = frame;
    // Valid only for a cut from the frozen image. Later steps use this validity to tell which kind
    // of preview they are working with.
    m_acceptedPreviewPixels =
        fromFrozen ? logicalToPixelRect(frame, m_kdeWorkspace, m_frozenImage.size()) : QRect();
    m_overlay.setWindowPreview(id, image, frame, fromFrozen);
    if (m_mode != CaptureTarget::WindowOrRegion || image.isNull() || !positiveArea(frame))
        return;
    // A raised capture can serve as the full preview at once; a frozen cut has desktop pixels in
    // its corners and waits for the outline.
    if (!fromFrozen)
        m_overlay.setFullWindowPreview(id, image, frame, QRectF());
    // A menu or tooltip over the frame may show in the image, so neither the outline nor the
    // regions are worked out.
    if (coveredByTransientOverlay(m_windowCatalogue, frame))
        return;
    // The frame must match too, because this entry becomes the reference that later catalogues are
    // compared with.
    const auto entry = std::find_if(m_windowCatalogue.cbegin(), m_windowCatalogue.cend(),
                                    [&](const WindowCandidate& w) { return w.id == id && w.frameGeometry == frame; });
    if (entry == m_windowCatalogue.cend())
        return;
    // The reference and ids are stored before the request goes out, so its reply can be matched.
    // The pending mark stays until stopWindowAlpha lifts it.
    if (fromFrozen) {
        m_alphaWindow = *entry;
        m_alphaWindowId = id;
        m_alphaRequestId = requestId();
        m_overlay.setFullWindowPreviewPending(id, true);
        m_alphaTimer.start(m_timing.alphaMs);
        m_alphaBackend->requestWindow(m_alphaRequestId, id);
    }
    if (entry->pid == ownPid() || !m_regionReader)
        return;
    m_elementWindow = *entry;
    m_elementWindowId = id;
    m_elementRequestId = requestId();
    // Regions of an earlier read are removed before the new read starts.
    m_overlay.setWindowRegions(id, {});
    elementReadStarted(id);
    m_regionReader->probe(m_elementRequestId, *entry);
}

// --- The visible-window preview --------------------------------------------

bool LinuxCaptureService::alphaStillWanted(const QString& id) const
{
    // The outline must belong to the window that is both hovered and shown; the hover can move on
    // between two replies.
    return !id.isEmpty() && id == m_alphaRequestId && m_phase == Phase::Selecting && !m_selectionPending
        && !m_hoveredWindowId.isEmpty() && m_hoveredWindowId == m_alphaWindowId
        && m_hoveredWindowId == m_acceptedPreviewId;
}

void LinuxCaptureService::alphaCaptured(const QString& id, const CaptureOutcome& outcome, double scale)
{
    if (!alphaStillWanted(id))
        return;
    if (outcome.status == CaptureStatus::Captured && !outcome.image.isNull() && std::isfinite(scale) && scale > 0) {
        // Image and scale are only kept here. The same id goes on to the catalogue, which must
        // show that the window did not change during the capture.
        m_alphaImage = outcome.image;
        m_alphaScale = scale;
        m_alphaCatalog->requestCatalog(id);
        return;
    }
    stopWindowAlpha();
}

// Accepts the captured outline only if the window is listed exactly once, unchanged, with no
// transient window over its frame. A missing or duplicate entry ends the attempt.
void LinuxCaptureService::alphaCatalogReady(const QString& id, const QList<WindowCandidate>& windows,
                                            const QString& error)
{
    if (!alphaStillWanted(id))
        return;
    bool match = error.isEmpty();
    int count = 0;
    for (const WindowCandidate& window : windows) {
        if (window.transientOverlay && window.frameGeometry.intersects(m_acceptedPreviewFrame))
            match = false;
        if (window.id == m_alphaWindowId) {
            ++count;
            if (!sameWindowState(window, m_alphaWindow))
                match = false;
        }
    }
    // The layout answer may come much later, so the step asks again whether the outline is wanted.
    // Input stays open meanwhile, as this is only a refinement.
    if (match && count == 1)
        verifyLayout([this, id] {
            if (alphaStillWanted(id))
                composeVisibleWindow();
            stopWindowAlpha();
        }, false);
    else
        stopWindowAlpha();
}

void LinuxCaptureService::composeVisibleWindow()
{
    const QImage composed = detail::composeVisibleWindow(m_frozenImage, m_frozenScale, QRectF(m_kdeWorkspace),
                                                         m_alphaImage, m_alphaScale, m_acceptedPreviewFrame);
    // If the pieces do not fit together, the preview already shown simply stays.
    if (!composed.isNull())
        m_overlay.setFullWindowPreview(m_alphaWindowId, composed, m_acceptedPreviewFrame, QRectF());
}

// Ends the outline work at whatever stage it is, and also serves as its normal finish. The ids are
// taken out first, so replies caused by cancelling no longer match.
void LinuxCaptureService::stopWindowAlpha()
{
    const QString request = std::exchange(m_alphaRequestId, QString());
    const QString window = std::exchange(m_alphaWindowId, QString());
    m_alphaTimer.stop();
    m_alphaBackend->cancel(request);
    m_alphaCatalog->cancel(request);
    m_alphaImage = QImage();
    m_alphaScale = 0;
    if (!window.isEmpty())
        m_overlay.setFullWindowPreviewPending(window, false);
}

// --- Element detection -----------------------------------------------------

bool LinuxCaptureService::elementStillWanted(const QString& id) const
{
    // The counterpart of alphaStillWanted for regions: the read window must still be hovered and
    // be the one shown.
    return m_phase == Phase::Selecting && !m_selectionPending && !id.isEmpty() && id == m_elementRequestId
        && !m_elementWindowId.isEmpty() && m_elementWindowId == m_hoveredWindowId
        && m_elementWindowId == m_acceptedPreviewId;
}

void LinuxCaptureService::elementRegionsResolved(const QString& id, const QString& windowId,
                                                 const QList<CaptureRegionCandidate>& regions)
{
    // The read has ended even if its result is not used below, for example when it is empty. An
    // outdated id must not end a newer read.
    if (!id.isEmpty() && id == m_elementRequestId)
        elementReadEnded();
    if (m_phase != Phase::Selecting || m_selectionPending || id.isEmpty() || id != m_elementRequestId
        || windowId != m_hoveredWindowId || windowId != m_acceptedPreviewId || regions.isEmpty())
        return;
    // The regions are held back until a fresh catalogue shows the window unchanged since the read.
    m_pendingElementRegions = regions;
    m_previewCatalog->requestCatalog(m_elementRequestId);
}

// Checks the window again after the region read, then offers web regions that a snapshot confirms.
// Any doubt ends the attempt and leaves the preview without regions.
void LinuxCaptureService::elementCatalogReady(const QString& id, const QList<WindowCandidate>& windows,
                                              const QString& error)
{
    if (!elementStillWanted(id) || !error.isEmpty())
        return;
    if (coveredByTransientOverlay(windows, m_acceptedPreviewFrame))
        return;
    int count = 0;
    for (const WindowCandidate& window : windows) {
        if (window.id != m_elementWindowId)
            continue;
        ++count;
        if (!sameWindowState(window, m_elementWindow))
            return;
    }
    if (count != 1)
        return;

    m_confirmedWebRegions.clear();
    // The snapshot has to match the picture on screen: a frozen cut goes with those of the
    // workspace, a raised capture with those taken just before it.
    const QList<BrowserRegionSnapshot>& snapshots =
        m_acceptedPreviewPixels.isValid() ? m_workspaceSnapshots : m_previewSnapshots;
    for (const BrowserRegionSnapshot& snapshot : snapshots) {
        if (snapshot.window.id != m_elementWindow.id || !sameWindowState(snapshot.window, m_elementWindow))
            continue;
        for (const CaptureRegionCandidate& region : std::as_const(m_pendingElementRegions)) {
            // Elements are left out because they wait for the fresh image. Other regions must
            // equal a snapshot region in id, kind and rectangle, so one that scrolled by a single
            // pixel is dropped.
            if (region.kind == CaptureRegionCandidate::Element)
                continue;
            const bool confirmed = std::any_of(snapshot.regions.cbegin(), snapshot.regions.cend(),
                                               [&region](const CaptureRegionCandidate& other) {
                                                   return other.id == region.id && other.kind == region.kind
                                                       && other.rect == region.rect;
                                               });
            if (confirmed)
                m_confirmedWebRegions.append(region);
        }
    }
    verifyLayout([this, id] {
        if (!elementStillWanted(id))
            return;
        m_overlay.setWindowRegions(m_elementWindowId, m_confirmedWebRegions);
        // The element frames themselves are offered once a fresh image
        // shows them unchanged.
        requestFreshElementImage();
    }, false);
}

void LinuxCaptureService::requestFreshElementImage()
{
    // KWin 5 cannot leave this program's windows out of a desktop image,
    // and the overlay covers the desktop, so there the window is captured
    // alone.
    m_elementImageOfWorkspace = m_acceptedPreviewPixels.isValid()
        && m_previewBackend->status().version >= KWinCaptureBackend::hideCallerWindowsVersion;
    // Both requests carry the element id, so stopPreview can cancel either without knowing which
    // was made.
    if (m_elementImageOfWorkspace)
        m_previewBackend->request(m_elementRequestId, QString(), true);
    else
        m_previewBackend->requestWindow(m_elementRequestId, m_elementWindowId);
}

// --- Stopping --------------------------------------------------------------

void LinuxCaptureService::stopPreview()
{
    // Cancels all preview work at any stage; it can be called when nothing is running. The
    // accepted preview's id, frame and pixels stay as they are.
    stopWindowAlpha();
    if (m_raisedBrowserReader)
        m_raisedBrowserReader->cancel();
    m_previewSnapshotId.clear();
    m_previewSnapshots.clear();
    m_confirmedWebRegions.clear();
    if (m_regionReader)
        m_regionReader->cancel();
    elementReadEnded();
    // The id is taken out before cancelling, and both receivers are told, because the work may be
    // waiting for the catalogue or for the image.
    if (const QString element = std::exchange(m_elementRequestId, QString()); !element.isEmpty()) {
        m_previewCatalog->cancel(element);
        m_previewBackend->cancel(element);
    }
    m_pendingElementRegions.clear();
    m_elementWindowId.clear();
    m_raiseTimer.stop();
    // Gives the next hover its own retry.
    m_previewRetries = 0;
    m_previewRequestId.clear();
    const QString raise = std::exchange(m_raiseRequestId, QString());
    m_hoveredWindowId.clear();
    if (!raise.isEmpty()) {
        // One id covers raise and capture, so both are cancelled, whichever stage was reached.
        m_raiseBridge->cancel(raise);
        m_windowBackend->cancel(raise);
    }
}

// --- Pixels of the frozen image --------------------------------------------

QImage LinuxCaptureService::visibleWindowSnapshot(const QString& id, QRectF* frame) const
{
    // Without a frozen image and a valid workspace there is nothing to cut from or to convert
    // coordinates with.
    if (m_frozenImage.isNull() || !m_kdeWorkspace.isValid())
        return {};
    const auto window = std::find_if(m_windowCandidates.cbegin(), m_windowCandidates.cend(),
                                     [&id](const CaptureWindowCandidate& w) { return w.id == id; });
    if (window == m_windowCandidates.cend() || !QRectF(m_kdeWorkspace).contains(window->frame))
        return {};
    // Windows listed before this one are taken as lying above it: at index 2, entries 0 and 1 are
    // tested. One without a catalogue entry still counts as a cover.
    for (auto above = m_windowCandidates.cbegin(); above != window; ++above) {
        const auto entry = std::find_if(m_windowCatalogue.cbegin(), m_windowCatalogue.cend(),
                                        [&above](const WindowCandidate& w) { return w.id == above->id; });
        // Menus and tooltips come and go; they do not hide the window.
        if (entry != m_windowCatalogue.cend() && entry->transientOverlay)
            continue;
        if (above->frame.intersects(window->frame))
            return {};
    }
    const QRect pixels = logicalToPixelRect(window->frame, m_kdeWorkspace, m_frozenImage.size());
    if (!pixels.isValid())
        return {};
    // Written only on success, so the caller's rectangle stays untouched when the image is null.
    if (frame)
        *frame = window->frame;
    return m_frozenImage.copy(pixels);
}

// Converts a logical rectangle into pixels of the accepted preview, by a different route for each
// kind of preview.
QRect LinuxCaptureService::frozenWindowPixels(const QRectF& logicalRect, const QSize& imageSize) const
{
    // A frozen cut uses the same conversion as the cut itself and then shifts: a rectangle at
    // pixel (340, 230) in a cut starting at (300, 200) lands at (40, 30).
    if (m_acceptedPreviewPixels.isValid()) {
        return logicalToPixelRect(logicalRect, m_kdeWorkspace, m_frozenImage.size())
            .translated(-m_acceptedPreviewPixels.topLeft());
    }
    const QRectF frame = m_acceptedPreviewFrame;
    if (!positiveArea(frame))
        return {};
    // Scales follow from the image itself: 1200 pixels for a frame 800 wide give 1.5. An offset of
    // 10 and width of 5 then span 15 to 22.5, rounded outwards to pixels 15 to 22, so partly
    // touched pixels are included.
    const double sx = imageSize.width() / frame.width();
    const double sy = imageSize.height() / frame.height();
    const int left = int(std::floor((logicalRect.x() - frame.x()) * sx));
    const int top = int(std::floor((logicalRect.y() - frame.y()) * sy));
    const int right = int(std::ceil((logicalRect.x() + logicalRect.width() - frame.x()) * sx)) - 1;
    const int bottom = int(std::ceil((logicalRect.y() + logicalRect.height() - frame.y()) * sy)) - 1;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace glimmora
