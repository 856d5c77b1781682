/*
 * Compares pixels to find the columns at the left or right edge of a frame that do not move with
 * the content, and paints such a smooth border for a taller image. For side panels,
 * sidebarCandidates runs sidebarColumn over each offset, first sampled and then in full, and
 * filters the strips by colour and texture. For borders, edgeObject and composeBackground share
 * one rule: both split the height into thirds. No state is kept between calls.
 */
#include "capture/stitchsides.h"

#include "capture/stitchmeasures.h"

#include <QPoint>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace glimmora::stitch {

namespace {

bool opaque(QRgb pixel)
{
    return qAlpha(pixel) == 255;
}

bool transparent(QRgb pixel)
{
    return qAlpha(pixel) == 0;
}

// Column x at `index` columns in from the left or right edge.
int edgeColumn(int width, int index, bool right)
{
    return right ? width - 1 - index : index;
}

} // namespace

bool uniformColumn(const QImage& image, int x)
{
    const int height = image.height();
    if (height <= 0)
        return true;
    const QRgb bottom = pixelAt(image, x, height - 1);
    for (int y = 0; y < height; ++y) {
        if (difference(pixelAt(image, x, y), bottom) > 3)
            return false;
    }
    return true;
}

// Counts a pixel once even if it differs from both neighbours, and stops at the 24th. The strip's
// first column is not compared with the column to its left, so the step between strip and
// surroundings is no texture.
bool sidebarTexture(const QImage& image, int x, int w)
{
    const int columns = std::max(w, 1);
    int count = 0;
    for (int y = 1; y < image.height(); ++y) {
        const QRgb* line = pixelRow(image, y);
        const QRgb* above = pixelRow(image, y - 1);
        for (int c = x; c < x + columns; ++c) {
            const bool edge = difference(line[c], above[c]) > 15 || (c > x && difference(line[c], line[c - 1]) > 15);
            if (edge && ++count > 23)
                return true;
        }
    }
    return false;
}

// Row r of cur is held against row j + r of previous, so n = height - j rows overlap. The sampled
// mode spreads at most 32 rows evenly: with n = 100 they are 0, 3, 6 and so on up to 99.
// Differences in between go unseen, hence the later full pass.
bool sidebarColumn(const QImage& previous, const QImage& cur, int x, int j, bool full, bool right)
{
    const int width = cur.width();
    const int height = cur.height();
    const int n = height - j;
    if (n <= 0 && !full)
        return true;
    const QRgb bottom = pixelAt(cur, x, height - 1);
    const int xe = right ? width - 1 : 0;
    const int inward = right ? -1 : 1;
    const int k = full ? std::max(n, 0) : std::min(n, 32);

    for (int i = 0; i < k; ++i) {
        const int r = full ? i : i * (n - 1) / std::max(k - 1, 1);
        const QRgb* prevLine = pixelRow(previous, j + r);
        const QRgb p = prevLine[x];
        const QRgb q = pixelAt(cur, x, r);
        if (transparent(p) || transparent(q))
            return false;
        if (difference(p, q) < 4)
            continue;
        // A mismatch is forgiven when both pixels look like background: q lies within 3 of the
        // bottom of its column, and p within 3 of the outermost pixel of its row, which the three
        // pixels inward must match too.
        const QRgb o = prevLine[xe];
        bool background = difference(q, bottom) <= 3 && difference(p, o) <= 3;
        for (int step = 1; background && step <= 3; ++step) {
            const int nx = xe + inward * step;
            background = nx >= 0 && nx < width && difference(prevLine[nx], o) < 4;
        }
        if (!background)
            return false;
    }
    if (!full)
        return true;
    for (int y = 0; y < height; ++y) {
        if (!opaque(pixelAt(previous, x, y)) || !opaque(pixelAt(cur, x, y)))
            return false;
    }
    return true;
}

// Tries offsets from 0 upwards. The result holds either one entry with extra 0, because a strip
// that stands still ends the search, or up to 8 entries with larger offsets. A step of 0 gives an
// empty list, since maxOffset is then -1.
QList<SidebarCandidate> sidebarCandidates(const QImage& previous, const QImage& cur, bool right, int step)
{
    QList<SidebarCandidate> found;
    const int width = cur.width();
    const int height = cur.height();
    if (width <= 23 || height < 48)
        return found;
    const int maxOffset = std::min({step - 1, height / 3, 512});
    const int limit = width / 3;

    int margin = 0;
    while (margin <= limit && uniformColumn(cur, edgeColumn(width, margin, right)))
        ++margin;
    if (margin > limit)
        return found;

    // Limits the work, at 32 for each sampled column and three times the height for each full one.
    // At a height of 1000 a full column costs 3000. When it runs out, the candidates found so far
    // are returned.
    qint64 budget = 8000000;
    for (int j = 0; j <= maxOffset && budget > 0 && found.size() < 8; ++j) {
        int sampled = 0;
        qint64 tested = 0;
        while (sampled <= limit) {
            if (tested + 1 >= budget / 32 + 1)
                return found;
            ++tested;
            if (!sidebarColumn(previous, cur, edgeColumn(width, sampled, right), j, false, right))
                break;
            ++sampled;
        }
        budget -= 32 * tested;
        if (sampled <= margin)
            continue;

        int m = 0;
        for (int i = 0; i < sampled; ++i) {
            if (budget < 3 * qint64(height))
                return found;
            budget -= 3 * qint64(height);
            if (!sidebarColumn(previous, cur, edgeColumn(width, i, right), j, true, right))
                break;
            ++m;
        }
        if (m > limit)
            continue;
        // Takes plain columns off the inner side: 60 matching columns whose inner 12 are uniform
        // become 48.
        while (m >= 8 && uniformColumn(cur, edgeColumn(width, m - 1, right)))
            --m;
        if (m < 8)
            continue;

        const int x0 = right ? width - m : 0;
        const int bottomRows = height >= 200 ? height / 8 : 24;
        if (bottomRows >= height)
            continue;
        bool plainBottom = true;
        for (const QImage* image : {&previous, &cur}) {
            for (int x = x0; plainBottom && x < x0 + m; ++x) {
                const QRgb last = pixelAt(*image, x, height - 1);
                for (int y = height - bottomRows; y < height; ++y) {
                    const QRgb pixel = pixelAt(*image, x, y);
                    if (!opaque(pixel) || difference(pixel, last) > 3) {
                        plainBottom = false;
                        break;
                    }
                }
            }
        }
        if (!plainBottom)
            continue;
        if (!sidebarTexture(previous, x0, m) || !sidebarTexture(cur, x0, m))
            continue;
        // Without an offset the bottom colours must agree as well, because the background rule in
        // sidebarColumn lets two different plain colours pass.
        if (j == 0) {
            for (int x = x0; x < x0 + m; ++x) {
                if (difference(pixelAt(previous, x, height - 1), pixelAt(cur, x, height - 1)) >= 4)
                    return {};
            }
        }
        found.append({m, j});
        if (j == 0)
            break;
    }
    return found;
}

bool sameSidebar(const QImage& strip, const QImage& cur, int x)
{
    if (strip.isNull() || strip.height() != cur.height())
        return false;
    for (int y = 0; y < strip.height(); ++y) {
        const QRgb* stored = pixelRow(strip, y);
        const QRgb* line = pixelRow(cur, y);
        for (int sx = 0; sx < strip.width(); ++sx) {
            const QRgb pixel = line[x + sx];
            if (!opaque(pixel) || difference(stored[sx], pixel) > 3)
                return false;
        }
    }
    return true;
}

// Reads previous shift rows further down and applies two limits together: with n = 200 rows the
// differences may add up to 600, and at most 6 rows may differ by more than 24. No common row
// counts as failure.
bool sidebarBoundary(const QImage& previous, const QImage& cur, int x, int top, int end, int shift)
{
    const int n = end - top - shift;
    if (n <= 0)
        return false;
    qint64 total = 0;
    int large = 0;
    for (int y = top; y < end - shift; ++y) {
        const int d = difference(pixelAt(previous, x, shift + y), pixelAt(cur, x, y));
        total += d;
        if (d > 24)
            ++large;
    }
    return double(total) / n <= 3.0 && double(large) / n <= 0.03;
}

// Judges by position and by the outermost corner pixel, not by the pixel at (x, y): if that corner
// pixel is not opaque, the 8 x 8 block around it counts as corner.
bool roundedBottomCorner(const QImage& image, int x, int y)
{
    const int width = image.width();
    const int height = image.height();
    if (width < 24 || height < 24 || y < height - 8)
        return false;
    return (x <= 7 && !opaque(pixelAt(image, 0, height - 1)))
        || (x >= width - 8 && !opaque(pixelAt(image, width - 1, height - 1)));
}

// Walks the columns inwards until a pixel jumps by more than 8 against its outer or upper
// neighbour; the columns before that are the width, with fewer than 4 reported as 0. Without a
// jump in the outer third, or with too much unevenness, the result is -1.
int smoothOuterWidth(const QImage& first, bool right)
{
    const int width = first.width();
    const int height = first.height();
    auto sampleAt = [&](int x, int y) {
        // Corner pixels are replaced by row height - 9, the last one above the 8-row block, so
        // that a rounded corner is not taken for content.
        return roundedBottomCorner(first, x, y) ? pixelAt(first, x, height - 9) : pixelAt(first, x, y);
    };
    // Second difference over three rows, largest of the colour channels: 100, 110, 120 gives 0,
    // whereas 100, 100, 110 gives 10. It reads y - 2, so y must be at least 2.
    auto curvature = [&](int x, int y) {
        const QRgb c0 = sampleAt(x, y);
        const QRgb c1 = sampleAt(x, y - 1);
        const QRgb c2 = sampleAt(x, y - 2);
        int largest = 0;
        for (int bits : {16, 8, 0}) {
            const int v0 = int((c0 >> bits) & 0xffu);
            const int v1 = int((c1 >> bits) & 0xffu);
            const int v2 = int((c2 >> bits) & 0xffu);
            largest = std::max(largest, std::abs(v0 - 2 * v1 + v2));
        }
        return largest;
    };

    int dots = 0;
    for (int j = 0; j <= width / 3; ++j) {
        const int x = edgeColumn(width, j, right);
        const int outer = right ? x + 1 : x - 1;
        const qint64 area = qint64(j + 1) * height;
        const qint64 allowed = area < 200000 ? 1 : area / 100000;
        for (int y = 0; y < height; ++y) {
            const QRgb value = sampleAt(x, y);
            if (transparent(value))
                continue;
            if ((j > 0 && difference(value, sampleAt(outer, y)) > 8)
                || (y > 0 && difference(value, sampleAt(x, y - 1)) > 8))
                return j < 4 ? 0 : j;
            if (y < 2 || curvature(x, y) < 7)
                continue;

            // A small dot of noise (at most 2 x 2 pixels) is tolerated on an
            // otherwise smooth border; anything larger is content.
            QVarLengthArray<QPoint, 5> points;
            points.append(QPoint(x, y));
            // The list grows while it is walked, which spreads the dot over touching pixels. A
            // fifth point, an extent beyond two pixels or a curvature above 10 ends the attempt.
            for (qsizetype index = 0; index < points.size(); ++index) {
                const QPoint point = points.at(index);
                if (point.x() <= 0 || point.x() >= width - 1 || point.y() <= 2 || point.y() >= height - 1)
                    return -1;
                if (curvature(point.x(), point.y()) > 10)
                    return -1;
                int minX = point.x(), maxX = point.x(), minY = point.y(), maxY = point.y();
                for (const QPoint& listed : points) {
                    minX = std::min(minX, listed.x());
                    maxX = std::max(maxX, listed.x());
                    minY = std::min(minY, listed.y());
                    maxY = std::max(maxY, listed.y());
                }
                if (maxX - minX > 1 || maxY - minY > 1)
                    return -1;
                static constexpr int Neighbours[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                                         {0, 1},   {1, -1}, {1, 0},  {1, 1}};
                for (const auto& offset : Neighbours) {
                    const QPoint next(point.x() + offset[0], point.y() + offset[1]);
                    if (curvature(next.x(), next.y()) <= 6 || points.contains(next))
                        continue;
                    points.append(next);
                    if (points.size() >= 5)
                        return -1;
                }
            }

            // A dot is met again at each of its pixels. Counting it just at its anchor keeps a 2 x
            // 2 dot at the left edge at one instead of four.
            QPoint anchor = points.first();
            for (const QPoint& point : points) {
                if (point.x() < anchor.x() || (point.x() == anchor.x() && point.y() < anchor.y()))
                    anchor = point;
            }
            if (right) {
                const bool reachesOut = std::any_of(points.begin(), points.end(), [&](const QPoint& point) {
                    return point.x() > x || (point.x() == x && point.y() < y);
                });
                if (reachesOut) {
                    anchor = points.first();
                    for (const QPoint& point : points) {
                        if (point.x() > anchor.x() || (point.x() == anchor.x() && point.y() < anchor.y()))
                            anchor = point;
                    }
                }
            }
            if (anchor.x() != x)
                continue;
            if (anchor.y() == y && ++dots > allowed)
                return -1;
        }
    }
    return -1;
}

// Gathers the bounding box of the pixels that differ by more than 3. An unchanged strip returns
// true with an empty rect. When the size or position limits fail, rect still holds the box, so the
// return value has to be tested first.
bool edgeObject(const QImage& reference, const QImage& image, int x, int w, QRect& rect)
{
    rect = QRect();
    if (w <= 0)
        return true;
    const int height = image.height();
    int minX = 0, maxX = -1, minY = 0, maxY = -1;
    bool any = false;
    for (int y = 0; y < height; ++y) {
        const QRgb* ref = pixelRow(reference, y);
        const QRgb* line = pixelRow(image, y);
        for (int c = x; c < x + w; ++c) {
            if (roundedBottomCorner(reference, c, y)) {
                if (ref[c] != line[c])
                    return false;
                continue;
            }
            if (!opaque(line[c]))
                return false;
            if (difference(line[c], ref[c]) > 3) {
                if (!any) {
                    minX = maxX = c;
                    minY = maxY = y;
                    any = true;
                } else {
                    minX = std::min(minX, c);
                    maxX = std::max(maxX, c);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
            }
        }
    }
    if (!any)
        return true;
    rect = QRect(QPoint(minX, minY), QPoint(maxX, maxY));
    if (rect.width() > w * 3 / 4 || rect.height() > height / 8
        || qint64(rect.width()) * rect.height() > qint64(w) * height / 12 || rect.left() <= x + 2
        || rect.right() >= x + w - 3 || rect.top() <= 2 || rect.bottom() >= height - 3)
        return false;
    // The box must lie wholly in the upper or wholly in the lower third, the parts
    // composeBackground copies unstretched.
    if (rect.bottom() >= height / 3)
        return rect.top() >= (2 * height) / 3;
    return true;
}

bool samePatch(const QImage& a, const QImage& b, const QRect& rect)
{
    const int x1 = rect.left(), x2 = rect.right(), y1 = rect.top(), y2 = rect.bottom();
    for (int y = y1; y <= y2; ++y) {
        const QRgb* la = pixelRow(a, y);
        const QRgb* lb = pixelRow(b, y);
        for (int x = x1; x <= x2; ++x) {
            const bool ring = x <= x1 + 1 || x >= x2 - 1 || y <= y1 + 1 || y >= y2 - 1;
            if (ring ? difference(la[x], lb[x]) > 3 : la[x] != lb[x])
                return false;
        }
    }
    return true;
}

// Keeps the upper and lower third of the first frame at their size and stretches the middle.
// Growing 900 rows to 1800, rows 0 to 299 are copied, rows 300 to 1499 spread over source rows 300
// to 599, and row 1500 continues with source row 600.
void composeBackground(QImage& out, const QImage& first, const QImage& cur, int x, int w, const QRect& rect)
{
    const int firstHeight = first.height();
    const int outHeight = out.height();
    const int third = firstHeight / 3;
    for (int i = 0; i < outHeight; ++i) {
        int source = 0;
        double fraction = 0.0;
        if (i < third) {
            source = i;
        } else if (i < outHeight - third) {
            const double d = double(i - third) * double(firstHeight - 2 * third - 1)
                    / double(std::max(outHeight - 2 * third - 1, 1))
                + third;
            source = int(d);
            fraction = d - source;
        } else {
            source = firstHeight + i - outHeight;
        }
        const QRgb* p = pixelRow(first, source);
        const QRgb* q = pixelRow(first, std::min(source + 1, firstHeight - 1));
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(i));
        for (int c = x; c < x + w; ++c) {
            if (fraction == 0.0) {
                line[c] = p[c];
                continue;
            }
            QRgb blended = 0;
            for (int bits = 0; bits < 32; bits += 8) {
                const double a = double((p[c] >> bits) & 0xffu);
                const double b = double((q[c] >> bits) & 0xffu);
                blended |= QRgb(std::lround(a * (1.0 - fraction) + b * fraction)) << bits;
            }
            line[c] = blended;
        }
    }
    if (rect.right() >= rect.left() && rect.bottom() >= rect.top()) {
        const int curHeight = cur.height();
        // An object in the lower third keeps its distance from the bottom: with cur 900 and out
        // 1800 rows high, row 700 lands at row 1600.
        const int shift = rect.top() >= (2 * curHeight) / 3 ? outHeight - curHeight : 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const QRgb* source = pixelRow(cur, y);
            QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y + shift));
            for (int c = rect.left(); c <= rect.right(); ++c)
                line[c] = source[c];
        }
    }
}

} // namespace glimmora::stitch
