// The element regions of LinuxCaptureService: the controls an accessibility
// reader found in the previewed window are offered only where a fresh image
// of the window shows exactly the pixels the overlay shows.
//
// The selection takes KWin's activation, and with it the keyboard, from the
// window that had it when the desktop was frozen. Toolkits draw an inactive
// window differently (GTK greys its controls, KWin its title bar), so from
// then on no fresh image of that window shows what the frozen one does,
// though nothing in it moved. Once a selection surface has the keyboard,
// that window is captured the way the element check captures it until it
// shows its inactive look and holds still, and its elements are verified
// against that look too, in an image taken once that look is there. A
// window that showed no change while it was watched but shows one to a later
// check is watched once more: a starved toolkit can draw that look late.
// What the user gets stays the frozen pixels: what the overlay shows, the
// window as it looked while the user worked in it.
//
// A toolkit answers the reader's calls on the thread it draws on, and GTK
// answers them before it draws: while the reader walks the window's tree
// (from the first hover on, which is often at once), the window holds still
// because it is answering, on its way to the inactive look or before it has
// even begun, and often with its own animations stopped too. Captures taken
// while that window is being read therefore say nothing of its stillness:
// they are not made, or not counted, and the stillness is judged from the
// end of the read on.

#include "platform/linux/linuxcaptureservice.h"

#include "capture/captureselectionsurface.h"
#include "capture/scrollcapturecontroller.h"
#include "capture/selectiongeometry.h"

#include "platform/linux/elementpixelcheck.h"
#include "platform/linux/kwincapturebackend.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace glimmora {
namespace {

// Larger shown images are not compared at all.
constexpr qint64 maximumShownPixels = 16777216;
// Captures of the window that lost the keyboard before its look counts as
// whatever the last one showed (those taken while it was being read aside).
constexpr int maximumLookCaptures = 8;

bool sizeFits(const QSize& image, const QSizeF& logical, double scale)
{
    return std::abs(image.width() - logical.width() * scale) <= 1.01
        && std::abs(image.height() - logical.height() * scale) <= 1.01;
}

// A window captured alone shows its whole buffer, which for a window that
// draws its own shadow (GTK on Wayland) reaches beyond the frame: the
// frame's part of it, or nothing when the image fits neither.
QImage frameOfWindowImage(const QImage& captured, const WindowCandidate& window, double scale)
{
    const QRectF& frame = window.frameGeometry;
    const QRectF& buffer = window.bufferGeometry;
    if (sizeFits(captured.size(), frame.size(), scale))
        return captured;
    // Around a window that KWin decorates the buffer is inside the frame,
    // and KWin's image holds the frame in the decoration's shadow.
    if (!sizeFits(captured.size(), buffer.size(), scale) || !buffer.contains(frame))
        return frameOfWindowCapture(captured, frame.size(), scale);
    const QRect part(QPoint(int(std::lround((frame.x() - buffer.x()) * scale)),
                            int(std::lround((frame.y() - buffer.y()) * scale))),
                     QSize(int(std::lround(frame.width() * scale)), int(std::lround(frame.height() * scale))));
    return captured.rect().contains(part) ? captured.copy(part) : QImage();
}

QImage rgba(const QImage& image)
{
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace

void LinuxCaptureService::elementWindowCaptured(const QString& id, const CaptureOutcome& outcome, double scale)
{
    if (m_phase != Phase::Selecting || m_selectionPending || id.isEmpty() || id != m_elementRequestId
        || outcome.status != CaptureStatus::Captured)
        return;
    verifyLayout([this, id, outcome, scale] { publishVerifiedElements(id, outcome.image, scale); }, false);
}

QImage LinuxCaptureService::freshWindowPixels(const QImage& captured, double scale, bool ofWorkspace,
                                              const WindowCandidate& window, const QRect& pixelsInFrozen) const
{
    if (captured.isNull() || !std::isfinite(scale) || scale <= 0)
        return {};
    if (ofWorkspace) {
        // The frozen desktop and a fresh one, taken the same way.
        if (!m_kdeWorkspace.isValid() || m_frozenImage.isNull() || captured.size() != m_frozenImage.size()
            || !captured.rect().contains(pixelsInFrozen) || !std::isfinite(m_frozenScale) || m_frozenScale <= 0
            || std::abs(m_frozenScale - scale) > 1e-9 || !sizeFits(captured.size(), m_kdeWorkspace.size(), scale))
            return {};
        return captured.copy(pixelsInFrozen);
    }
    const QImage frame = frameOfWindowImage(captured, window, scale);
    return !frame.isNull() && sizeFits(frame.size(), window.frameGeometry.size(), scale) ? frame : QImage();
}

void LinuxCaptureService::publishVerifiedElements(const QString& id, const QImage& captured, double scale)
{
    if (!elementStillWanted(id) || captured.isNull() || !std::isfinite(scale) || scale <= 0
        || !(m_acceptedPreviewFrame.width() > 0) || !(m_acceptedPreviewFrame.height() > 0))
        return;

    const QImage shown = m_overlay.fullWindowSnapshot(m_elementWindowId);
    if (shown.isNull() || qint64(shown.width()) * shown.height() > maximumShownPixels)
        return;

    // The preview was cut from the frozen desktop, so the fresh image is a
    // capture of the whole desktop taken the same way, or of the window
    // alone where KWin cannot leave the overlay out of the desktop.
    const QImage fresh =
        freshWindowPixels(captured, scale, m_elementImageOfWorkspace, m_elementWindow, m_acceptedPreviewPixels);
    if (fresh.isNull() || fresh.size() != shown.size())
        return;

    // The window whose look the selection changed waits for that look.
    const bool lostTheKeyboard = m_acceptedPreviewPixels.isValid() && !m_lookWindow.id.isEmpty()
        && m_elementWindowId == m_lookWindow.id && m_acceptedPreviewFrame == m_lookWindow.frameGeometry;
    if (lostTheKeyboard && !m_lookSettled) {
        // This image may show the window on its way to that look (toolkits
        // fade between the two), so the check waits and takes a new one.
        m_parkedElementRequestId = id;
        // Before the selection has the keyboard the window may already have
        // lost it (KWin tells the toolkit first, and a busy desktop can take
        // a while to tell us), so this image may already show it greyed:
        // what it confirms is offered now, and the rest once the look has
        // settled.
        if (m_lookStarted)
            return;
    }
    if (lostTheKeyboard && m_lookSettled && !m_lookWatchedAgain
        && (m_inactiveLook.isNull() || m_inactiveLook == m_lookFrozen) && rgba(fresh) != m_lookFrozen) {
        // The captures saw no change, but this image shows one: a toolkit
        // starved of time can draw its inactive look after they gave up. The
        // window is watched once more, and the check waits for what that finds.
        m_lookWatchedAgain = true;
        m_lookSettled = false;
        m_lookCaptures = 0;
        m_lookPrevious = QImage();
        m_inactiveLook = QImage();
        m_parkedElementRequestId = id;
        captureInactiveLook();
        return;
    }

    const QList<CaptureRegionCandidate> regions = verifiedElementRegions(
        shown, fresh, m_confirmedWebRegions, m_pendingElementRegions, m_acceptedPreviewFrame,
        [this](const QRectF& rect, const QSize& size) { return frozenWindowPixels(rect, size); },
        lostTheKeyboard ? m_inactiveLook : QImage());
    m_overlay.setWindowRegions(m_elementWindowId, regions);
}

// --- The window that lost the keyboard --------------------------------------

void LinuxCaptureService::beginInactiveLook()
{
    stopInactiveLook();
    if (m_mode != CaptureTarget::WindowOrRegion || m_frozenImage.isNull())
        return;
    const qint64 ownPid = QCoreApplication::applicationPid();
    const auto active = std::find_if(m_windowCatalogue.cbegin(), m_windowCatalogue.cend(),
                                     [](const WindowCandidate& window) { return window.active; });
    if (active == m_windowCatalogue.cend() || active->pid <= 0 || active->pid == ownPid || active->transientOverlay)
        return;
    // Only a window the overlay shows from the frozen desktop: one raised
    // later is captured as it stands then.
    QRectF frame;
    if (visibleWindowSnapshot(active->id, &frame).isNull() || frame != active->frameGeometry)
        return;
    const QRect pixels = logicalToPixelRect(frame, m_kdeWorkspace, m_frozenImage.size());
    if (!pixels.isValid() || !m_frozenImage.rect().contains(pixels))
        return;
    m_lookWindow = *active;
    m_lookPixels = pixels;
    m_lookFrozen = rgba(m_frozenImage.copy(pixels));
    startInactiveLook();
}

void LinuxCaptureService::startInactiveLook()
{
    if (m_phase != Phase::Selecting || m_lookWindow.id.isEmpty() || m_lookStarted)
        return;
    QWindow* focus = QGuiApplication::focusWindow();
    const bool selectionHasKeyboard =
        focus && std::any_of(m_overlay.surfaces().cbegin(), m_overlay.surfaces().cend(),
                             [focus](const QPointer<CaptureSelectionSurface>& surface) {
                                 return surface && surface->windowHandle() == focus;
                             });
    if (!selectionHasKeyboard)
        return;
    m_lookStarted = true;
    captureInactiveLook();
}

void LinuxCaptureService::captureInactiveLook()
{
    // During a read the next capture waits for its end.
    if (m_phase != Phase::Selecting || m_lookWindow.id.isEmpty() || m_lookSettled || !m_lookRequestId.isEmpty()
        || lookWindowBeingRead())
        return;
    m_lookReadMeanwhile = false;
    m_lookClock.start();
    m_lookRequestId = requestId();
    // Taken as the element check takes its fresh images, so that the two compare.
    m_lookOfWorkspace = m_lookBackend->status().version >= KWinCaptureBackend::hideCallerWindowsVersion;
    if (m_lookOfWorkspace)
        m_lookBackend->request(m_lookRequestId, QString(), true);
    else
        m_lookBackend->requestWindow(m_lookRequestId, m_lookWindow.id);
}

void LinuxCaptureService::inactiveLookCaptured(const QString& id, const CaptureOutcome& outcome, double scale)
{
    if (id.isEmpty() || id != m_lookRequestId)
        return;
    m_lookRequestId.clear();
    if (m_phase != Phase::Selecting || m_lookSettled)
        return;
    // The next capture one interval after this one began.
    const auto captureAgain = [this] {
        m_lookTimer.start(int(std::max<qint64>(0, m_timing.lookIntervalMs - m_lookClock.elapsed())));
    };
    const bool duringRead = std::exchange(m_lookReadMeanwhile, false) || lookWindowBeingRead();
    if (duringRead && outcome.status != CaptureStatus::Captured) {
        captureAgain();
        return;
    }
    if (outcome.status != CaptureStatus::Captured) {
        // A capture KWin did not deliver (on a loaded desktop one can run
        // out of time) says nothing of the look: asked again, within the
        // same bound.
        if (++m_lookCaptures >= maximumLookCaptures)
            endInactiveLook(m_lookPrevious);
        else
            captureAgain();
        return;
    }
    const QImage look = rgba(freshWindowPixels(outcome.image, scale, m_lookOfWorkspace, m_lookWindow, m_lookPixels));
    if (look.isNull() || look.size() != m_lookFrozen.size()) {
        // Without it the window's elements are checked against the frozen image alone.
        endInactiveLook(QImage());
        return;
    }
    if (duringRead) {
        // What it showed, but not how long: the stillness is timed from the
        // read's end.
        m_lookPrevious = look;
        m_lookSameSince.start();
        captureAgain();
        return;
    }
    ++m_lookCaptures;
    // Still for a while after it changed: the window shows its inactive
    // look. One that keeps moving, or never changes, ends with what it
    // showed last.
    const bool same = look == m_lookPrevious;
    const bool settled = same && look != m_lookFrozen && m_lookSameSince.elapsed() >= m_timing.lookStillMs;
    if (settled || m_lookCaptures >= maximumLookCaptures) {
        endInactiveLook(look);
        return;
    }
    if (!same)
        m_lookSameSince.start();
    m_lookPrevious = look;
    captureAgain();
}

void LinuxCaptureService::endInactiveLook(const QImage& look)
{
    m_lookSettled = true;
    m_inactiveLook = look;
    m_lookPrevious = QImage();
    if (const QString parked = std::exchange(m_parkedElementRequestId, QString()); elementStillWanted(parked))
        requestFreshElementImage();
}

bool LinuxCaptureService::lookWindowBeingRead() const
{
    return !m_lookWindow.id.isEmpty() && m_elementReadWindowId == m_lookWindow.id;
}

void LinuxCaptureService::elementReadStarted(const QString& windowId)
{
    m_elementReadWindowId = windowId;
    if (lookWindowBeingRead() && !m_lookRequestId.isEmpty())
        m_lookReadMeanwhile = true;
}

void LinuxCaptureService::elementReadEnded()
{
    const bool lookWasRead = lookWindowBeingRead();
    m_elementReadWindowId.clear();
    if (!lookWasRead || !m_lookStarted || m_lookSettled)
        return;
    m_lookSameSince.start();
    // A capture that waited for the read is made now.
    if (m_lookRequestId.isEmpty()) {
        m_lookTimer.stop();
        captureInactiveLook();
    }
}

void LinuxCaptureService::stopInactiveLook()
{
    m_lookTimer.stop();
    if (const QString running = std::exchange(m_lookRequestId, QString()); !running.isEmpty())
        m_lookBackend->cancel(running);
    m_lookWindow = WindowCandidate();
    m_lookPixels = QRect();
    m_lookFrozen = QImage();
    m_lookPrevious = QImage();
    m_lookCaptures = 0;
    m_lookReadMeanwhile = false;
    m_lookStarted = false;
    m_lookSettled = false;
    m_inactiveLook = QImage();
    m_lookWatchedAgain = false;
    m_parkedElementRequestId.clear();
}

} // namespace glimmora
