/*
 * Paints pictures whose pixels follow from their coordinates or a seed, and measures how much of
 * the four-colour pattern another picture still shows. One function defines that pattern, and the
 * painter, the exact comparisons and the search all ask it, so they agree without a stored
 * reference. The exact checks count differing pixels, while the quadrant check tolerates colours
 * that were changed a little on the way. The noise, the fine pattern and the picture that reports
 * its release stand apart from these.
 */
#include "support/patternpictures.h"

#include <QByteArray>
#include <QThread>

#include <cstdlib>

namespace glimmora::test {

// Red and green above, blue and yellow below. With an odd size the middle column and row go to the
// right and bottom: at width 5 the columns 0 and 1 are left, 2 to 4 right.
QRgb patternColor(int x, int y, const QSize& size)
{
    const bool right = x >= size.width() / 2;
    const bool bottom = y >= size.height() / 2;
    if (!bottom)
        return right ? qRgb(0, 255, 0) : qRgb(255, 0, 0);
    return right ? qRgb(255, 255, 0) : qRgb(0, 0, 255);
}

QImage patternPicture(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = patternColor(x, y, size);
    }
    return image;
}

namespace {

// Pixels of `rgb` (RGB32) inside `rect` that differ from the pattern of
// `size` at the same places moved by `origin`.
qint64 mismatchesIn(const QImage& rgb, const QRect& rect, const QPoint& origin, const QSize& size)
{
    qint64 mismatches = 0;
    for (int y = 0; y < rect.height(); ++y) {
        // `rect` has to lie inside the picture, as nothing here checks it; both callers see to
        // that.
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(rect.y() + y)) + rect.x();
        for (int x = 0; x < rect.width(); ++x) {
            // The top byte of an RGB32 pixel carries no colour and need not be 0xff, while qRgb
            // sets it, so it is forced before comparing.
            if ((line[x] | 0xff000000u) != patternColor(origin.x() + x, origin.y() + y, size))
                ++mismatches;
        }
    }
    return mismatches;
}

} // namespace

qint64 patternMismatches(const QImage& image, const QRect& rect)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // A rectangle reaching outside the image counts as wrong in full: 200 × 100 gives 20000.
    if (!rgb.rect().contains(rect))
        return qint64(rect.width()) * rect.height();
    return mismatchesIn(rgb, rect, QPoint(), rect.size());
}

// Takes the whole image for a cut-out of a larger pattern of `size`. With `origin` (100, 0) its
// first pixel is compared with the pattern's pixel at x 100. An image without pixels gives 0.
qint64 partMismatches(const QImage& image, const QPoint& origin, const QSize& size)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    return mismatchesIn(rgb, rgb.rect(), origin, size);
}

QRect findPattern(const QImage& image, const QSize& size)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb red = patternColor(0, 0, size);
    const auto at = [&rgb](int x, int y) {
        return reinterpret_cast<const QRgb*>(rgb.constScanLine(y))[x] | 0xff000000u;
    };
    // The <= lets a pattern flush with the right or bottom edge be found; an image smaller than
    // `size` is not searched at all and gives a null rectangle.
    for (int y = 0; y + size.height() <= rgb.height(); ++y) {
        for (int x = 0; x + size.width() <= rgb.width(); ++x) {
            // A top-left corner of red, with the other quadrants where they belong.
            if (at(x, y) != red || (x > 0 && at(x - 1, y) == red) || (y > 0 && at(x, y - 1) == red))
                continue;
            const QRect candidate(QPoint(x, y), size);
            // Two corners are compared first because they cost little; the full count runs just
            // for places that pass. The search returns the first match from the top, then from the
            // left.
            if (at(x + size.width() - 1, y) == patternColor(size.width() - 1, 0, size)
                && at(x + size.width() - 1, y + size.height() - 1)
                    == patternColor(size.width() - 1, size.height() - 1, size)
                && patternMismatches(rgb, candidate) == 0)
                return candidate;
        }
    }
    return {};
}

// `size` serves to pick the four colours, so the frame itself may be scaled. Index 0 is top left,
// 1 top right, 2 bottom left, 3 bottom right.
PatternQuadrants patternQuadrants(const QImage& frame, const QSize& size)
{
    const QRgb colours[] = {patternColor(0, 0, size), patternColor(size.width() - 1, 0, size),
                            patternColor(0, size.height() - 1, size),
                            patternColor(size.width() - 1, size.height() - 1, size)};
    PatternQuadrants quadrants;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb pixel = frame.pixel(x, y);
            for (int i = 0; i < 4; ++i) {
                // Each channel may be off by up to 47: (220, 30, 20) still counts as red. The
                // colours differ by 255 in at least one channel, so a pixel cannot match two
                // different ones.
                if (std::abs(qRed(pixel) - qRed(colours[i])) < 48 && std::abs(qGreen(pixel) - qGreen(colours[i])) < 48
                    && std::abs(qBlue(pixel) - qBlue(colours[i])) < 48) {
                    // A single stray pixel of the colour widens the bounds but adds just 1 to the
                    // count.
                    quadrants.bounds[i] |= QRect(x, y, 1, 1);
                    ++quadrants.counts[i];
                }
            }
        }
    }
    return quadrants;
}

QImage noisePicture(int width, int height, quint32 seed)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    quint32 state = seed;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // A xorshift generator: the same seed gives the same picture. Seed 1 becomes 0x42021,
            // so the first pixel is 0xff042021. Seed 0 stays 0 and gives plain black.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            line[x] = 0xff000000u | (state & 0x00ffffffu);
        }
    }
    return picture;
}

QImage finePattern(const QSize& size, QImage::Format format)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Each channel wraps at 256 and changes from pixel to pixel. At (10, 20) red is 130, green
        // 130 ^ 100 = 230, and blue 310 & 0xff = 54.
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 7 + y * 3) & 0xff, (x * 13 ^ y * 5) & 0xff, (x * y + 11 * x) & 0xff);
    }
    return format == QImage::Format_RGB32 ? image : image.convertToFormat(format);
}

QImage watchedPicture(const QSize& size, const ReleaseThread& releasedOn)
{
    struct Held {
        QByteArray pixels;
        ReleaseThread releasedOn;
    };
    const int bytesPerLine = size.width() * 4;
    // On the heap because the pixels must outlive this function: QImage neither copies nor owns
    // them. The cleanup function frees them when the last picture sharing them goes, on the thread
    // where that happens.
    auto* held = new Held{QByteArray(qsizetype(bytesPerLine) * size.height(), '\0'), releasedOn};
    QImage picture(
        reinterpret_cast<const uchar*>(held->pixels.constData()), size.width(), size.height(), bytesPerLine,
        QImage::Format_ARGB32,
        [](void* info) {
            auto* gone = static_cast<Held*>(info);
            // Stored before the delete, since the handle is itself a member of what is deleted.
            gone->releasedOn->store(QThread::currentThread());
            delete gone;
        },
        held);
    // Written through the buffer, not the picture, which would copy it.
    for (qsizetype i = 3; i < held->pixels.size(); i += 4)
        held->pixels[i] = char(0xff);
    return picture;
}

} // namespace glimmora::test
