#pragma once

// The capture service's internals: the pixel rules of its window previews
// as pure functions, and the tests' way into its request lifecycle and the
// state the capture flows would otherwise set. Not part of the shipped
// interface.

#include "platform/linux/linuxcaptureservice.h"

#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QRectF>

#include <functional>
#include <optional>

namespace glimmora::detail {

// The device-pixel rectangle of a logical rectangle at `scale`, each edge
// rounded on its own (halves away from zero); empty for a rectangle without
// area, non-finite values or edges beyond the integer range.
std::optional<QRect> roundedEdges(const QRectF& rect, double scale);

// Whether a window image's opaque pixels form a plain window shape: one
// unbroken run per row and per column, reaching within a pixel of every
// side, with transparent pixels only in a border whose width grows with the
// scale (rounded corners, thin shadows).
bool opaqueWindowShape(const QImage& premultiplied, double scale);

// The window exactly as frozen with its own transparent edges: the opaque
// pixels of KWin's window image `alpha` (device pixels at `alphaScale`)
// replaced by the frozen desktop's pixels under `frame`. Null when the two
// images do not fit together or the window's shape is not a plain one.
QImage composeVisibleWindow(const QImage& frozen, double frozenScale, const QRectF& workspace, const QImage& alpha,
                            double alphaScale, const QRectF& frame);

// The folder "Glimmora" inside `moviesDirectory` (unset: the user's movies
// directory; empty or none: the application data directory), created with
// its parents; empty when it cannot be made.
QString videoFolder(const std::optional<QString>& moviesDirectory);
// "Glimmora-<local date and time>-<8 random hex digits>.mp4".
QString videoFileName(const QDateTime& localTime);

} // namespace glimmora::detail

namespace glimmora {

class LinuxCaptureServiceProbe
{
public:
    static int phase(const LinuxCaptureService& service) { return int(service.m_phase); }
    static void setPhase(LinuxCaptureService& service, int phase)
    {
        service.m_phase = LinuxCaptureService::Phase(phase);
    }
    static void setOriginPending(LinuxCaptureService& service, bool pending) { service.m_originPending = pending; }
    static void setKdeWorkspace(LinuxCaptureService& service, const QRect& workspace)
    {
        service.m_kdeWorkspace = workspace;
    }

    static void finish(LinuxCaptureService& service, CaptureOutcome outcome) { service.finish(std::move(outcome)); }
    static void fail(LinuxCaptureService& service, CaptureErrorCode code, const QString& message)
    {
        service.fail(code, message);
    }
    static void verifyLayout(LinuxCaptureService& service, std::function<void()> continuation,
                             bool holdInput = true)
    {
        service.verifyLayout(std::move(continuation), holdInput);
    }
    static bool checkDesktopCoordinates(LinuxCaptureService& service) { return service.checkDesktopCoordinates(); }
    static QString currentQtLayout(const LinuxCaptureService& service, bool withScreenIds)
    {
        return service.currentQtLayout(withScreenIds);
    }
    static void completeOrigin(LinuxCaptureService& service, const QString& application, const QString& website)
    {
        service.completeOrigin(application, website);
    }
    static QImage visibleWindowSnapshot(const LinuxCaptureService& service, const QString& id, QRectF* frame)
    {
        return service.visibleWindowSnapshot(id, frame);
    }
    static QRect frozenWindowPixels(const LinuxCaptureService& service, const QRectF& logicalRect,
                                    const QSize& imageSize)
    {
        return service.frozenWindowPixels(logicalRect, imageSize);
    }

    // The watch on the look of the window that had the keyboard begun anew,
    // as at the selection's start.
    static void beginInactiveLook(LinuxCaptureService& service) { service.beginInactiveLook(); }

    static CaptureSelectionOverlay& overlay(LinuxCaptureService& service) { return service.m_overlay; }
    static const QImage& frozenImage(const LinuxCaptureService& service) { return service.m_frozenImage; }
    static double frozenScale(const LinuxCaptureService& service) { return service.m_frozenScale; }
    static QString acceptedPreviewId(const LinuxCaptureService& service) { return service.m_acceptedPreviewId; }
    static QRectF acceptedPreviewFrame(const LinuxCaptureService& service) { return service.m_acceptedPreviewFrame; }
    static QRect acceptedPreviewPixels(const LinuxCaptureService& service) { return service.m_acceptedPreviewPixels; }
    // A raised preview of `frame`, as if the window had been raised and captured.
    static void acceptRaisedPreview(LinuxCaptureService& service, const QString& id, const QRectF& frame)
    {
        service.m_acceptedPreviewId = id;
        service.m_acceptedPreviewFrame = frame;
        service.m_acceptedPreviewPixels = QRect();
    }
};

} // namespace glimmora
