// The element regions of LinuxCaptureService: the controls an accessibility
// reader found in the previewed window are offered only where a fresh image
// of the window shows exactly the pixels the overlay shows.

#include "platform/linux/linuxcaptureservice.h"

#include "capture/scrollcapturecontroller.h"

#include "platform/linux/elementpixelcheck.h"

#include <cmath>

namespace glimmora {
namespace {

// Larger shown images are not compared at all.
constexpr qint64 maximumShownPixels = 16777216;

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

} // namespace

void LinuxCaptureService::elementWindowCaptured(const QString& id, const CaptureOutcome& outcome, double scale)
{
    if (m_phase != Phase::Selecting || m_selectionPending || id.isEmpty() || id != m_elementRequestId
        || outcome.status != CaptureStatus::Captured)
        return;
    verifyLayout([this, id, outcome, scale] { publishVerifiedElements(id, outcome.image, scale); }, false);
}

void LinuxCaptureService::publishVerifiedElements(const QString& id, const QImage& captured, double scale)
{
    if (!elementStillWanted(id) || captured.isNull() || !std::isfinite(scale) || scale <= 0
        || !(m_acceptedPreviewFrame.width() > 0) || !(m_acceptedPreviewFrame.height() > 0))
        return;

    const QImage shown = m_overlay.fullWindowSnapshot(m_elementWindowId);
    if (shown.isNull() || qint64(shown.width()) * shown.height() > maximumShownPixels)
        return;

    QImage fresh;
    if (m_elementImageOfWorkspace) {
        // The preview was cut from the frozen desktop, so the fresh image is
        // a capture of the whole desktop taken the same way.
        if (!m_kdeWorkspace.isValid() || m_frozenImage.isNull() || captured.size() != m_frozenImage.size()
            || !captured.rect().contains(m_acceptedPreviewPixels) || !std::isfinite(m_frozenScale)
            || m_frozenScale <= 0 || std::abs(m_frozenScale - scale) > 1e-9
            || !sizeFits(captured.size(), m_kdeWorkspace.size(), scale))
            return;
        fresh = captured.copy(m_acceptedPreviewPixels);
        if (fresh.size() != shown.size())
            return;
    } else {
        fresh = frameOfWindowImage(captured, m_elementWindow, scale);
        if (fresh.isNull() || fresh.size() != shown.size() || !sizeFits(fresh.size(), m_acceptedPreviewFrame.size(), scale))
            return;
    }

    const QList<CaptureRegionCandidate> regions = verifiedElementRegions(
        shown, fresh, m_confirmedWebRegions, m_pendingElementRegions, m_acceptedPreviewFrame,
        [this](const QRectF& rect, const QSize& size) { return frozenWindowPixels(rect, size); });
    m_overlay.setWindowRegions(m_elementWindowId, regions);
}

} // namespace glimmora
