#include "platform/linux/elementpixelcheck.h"

#include <algorithm>
#include <cstring>

namespace glimmora {
namespace {

constexpr qint64 pixelBudget = 33554432;

// Formats whose conversion to 8-bit RGBA keeps every difference: for them
// the stored bytes are compared as they are, sparing two conversions of a
// whole window image.
bool comparableAsStored(QImage::Format format)
{
    return format == QImage::Format_ARGB32 || format == QImage::Format_RGBA8888;
}

} // namespace

QList<CaptureRegionCandidate> verifiedElementRegions(const QImage& shown, const QImage& fresh,
                                                     const QList<CaptureRegionCandidate>& confirmed,
                                                     QList<CaptureRegionCandidate> candidates, const QRectF& frame,
                                                     const WindowPixelMap& pixelsOf)
{
    QList<CaptureRegionCandidate> result = confirmed;
    if (shown.isNull() || fresh.isNull() || shown.size() != fresh.size())
        return result;

    QImage a = shown;
    QImage b = fresh;
    // An opaque image keeps an unused fourth byte, which conversion sets.
    const bool asStored = a.format() == b.format() && comparableAsStored(a.format());
    if (!asStored) {
        a = shown.convertToFormat(QImage::Format_RGBA8888);
        b = fresh.convertToFormat(QImage::Format_RGBA8888);
    }

    std::stable_sort(candidates.begin(), candidates.end(), [](const CaptureRegionCandidate& x, const CaptureRegionCandidate& y) {
        return x.rect.width() * x.rect.height() < y.rect.width() * y.rect.height();
    });
    const QRect bounds(QPoint(0, 0), shown.size());
    qint64 budget = pixelBudget;
    for (const CaptureRegionCandidate& candidate : std::as_const(candidates)) {
        if (candidate.kind != CaptureRegionCandidate::Element || !frame.contains(candidate.rect))
            continue;
        const QRect pixels = pixelsOf(candidate.rect, shown.size());
        if (!pixels.isValid() || !bounds.contains(pixels))
            continue;
        const qint64 count = qint64(pixels.width()) * pixels.height();
        if (count > budget)
            continue;
        budget -= count;
        const size_t rowBytes = size_t(pixels.width()) * 4;
        bool equal = true;
        for (int y = pixels.top(); equal && y <= pixels.bottom(); ++y) {
            const uchar* rowA = a.constScanLine(y) + size_t(pixels.left()) * 4;
            const uchar* rowB = b.constScanLine(y) + size_t(pixels.left()) * 4;
            equal = std::memcmp(rowA, rowB, rowBytes) == 0;
        }
        if (equal)
            result.append(candidate);
    }
    return result;
}

} // namespace glimmora
