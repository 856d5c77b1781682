#include "platform/linux/elementpixelcheck.h"

#include <algorithm>
#include <cstring>

namespace glimmora {
namespace {

constexpr qint64 pixelBudget = 33554432;

// How a pair of images is compared: the 8-bit RGBA forms are equal exactly
// when the stored bytes are (Stored), when the three colour bytes of every
// pixel are (Opaque: the fourth byte of an opaque format carries nothing and
// becomes 255), or only after converting the pixels (Converted).
enum class Compare { Stored, Opaque, Converted };

Compare compareMode(const QImage& a, const QImage& b)
{
    if (a.format() != b.format())
        return Compare::Converted;
    switch (a.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_RGBA8888:
        return Compare::Stored;
    case QImage::Format_RGB32:
        return Compare::Opaque;
    default:
        return Compare::Converted;
    }
}

bool storedBytesEqual(const QImage& a, const QImage& b, const QRect& pixels)
{
    const int depth = a.depth() / 8;
    const size_t bytes = size_t(pixels.width()) * depth;
    for (int row = pixels.top(); row <= pixels.bottom(); ++row) {
        if (std::memcmp(a.constScanLine(row) + size_t(pixels.left()) * depth,
                        b.constScanLine(row) + size_t(pixels.left()) * depth, bytes)
            != 0)
            return false;
    }
    return true;
}

bool samePixels(const QImage& a, const QImage& b, const QRect& pixels, Compare mode)
{
    // Equal stored bytes give equal RGBA in every format; only a difference
    // needs a closer look.
    if (a.format() == b.format() && a.depth() % 8 == 0 && storedBytesEqual(a, b, pixels))
        return true;
    switch (mode) {
    case Compare::Stored:
        return false;
    case Compare::Opaque:
        for (int row = pixels.top(); row <= pixels.bottom(); ++row) {
            const auto* lineA = reinterpret_cast<const quint32*>(a.constScanLine(row)) + pixels.left();
            const auto* lineB = reinterpret_cast<const quint32*>(b.constScanLine(row)) + pixels.left();
            for (int i = 0; i < pixels.width(); ++i) {
                if ((lineA[i] ^ lineB[i]) & 0x00ffffffu)
                    return false;
            }
        }
        return true;
    case Compare::Converted:
        break;
    }
    // Only the region is converted, so a window image in an unusual format
    // costs what its elements cover.
    const QImage x = a.copy(pixels).convertToFormat(QImage::Format_RGBA8888);
    const QImage y = b.copy(pixels).convertToFormat(QImage::Format_RGBA8888);
    return storedBytesEqual(x, y, QRect(QPoint(0, 0), pixels.size()));
}

} // namespace

QList<CaptureRegionCandidate> verifiedElementRegions(const QImage& shown, const QImage& fresh,
                                                     const QList<CaptureRegionCandidate>& confirmed,
                                                     QList<CaptureRegionCandidate> candidates, const QRectF& frame,
                                                     const WindowPixelMap& pixelsOf, const QImage& inactiveLook)
{
    QList<CaptureRegionCandidate> result = confirmed;
    if (shown.isNull() || fresh.isNull() || shown.size() != fresh.size())
        return result;

    const Compare mode = compareMode(shown, fresh);
    const bool inactive = !inactiveLook.isNull() && inactiveLook.size() == shown.size();
    const Compare inactiveMode = inactive ? compareMode(inactiveLook, fresh) : Compare::Converted;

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
        bool equal = samePixels(shown, fresh, pixels, mode);
        if (!equal && inactive && count <= budget) {
            budget -= count;
            equal = samePixels(inactiveLook, fresh, pixels, inactiveMode);
        }
        if (equal)
            result.append(candidate);
    }
    return result;
}

} // namespace glimmora
