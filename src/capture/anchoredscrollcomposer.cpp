/*
 * Joins the frames of a scrolling capture into one tall image. begin stores the first frame,
 * append has a ScrollStitcher find the shift on the centre strips and stores the full frame with
 * its output offset, and renderAccepted paints the stored rows in order. An offset is the sum of
 * the shifts so far, so frames have to arrive in scroll order. append changes the members only
 * after a step has passed its checks, whereas begin clears them before it looks at its arguments.
 */
#include "capture/anchoredscrollcomposer.h"

#include "capture/rowmatch.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <new>

namespace glimmora {

namespace {

const char* const MemoryLimitText =
    QT_TRANSLATE_NOOP("QObject", "Die Speichergrenze der Scrollaufnahme ist erreicht.");

// Looks the source string up at call time, in the same QObject context that the QT_TRANSLATE_NOOP
// marks name.
QString text(const char* source)
{
    return QCoreApplication::translate("QObject", source);
}

ScrollStitcher::Result failed(ScrollStitcher::Error error, const char* message)
{
    ScrollStitcher::Result result;
    result.status = ScrollStitcher::Result::Failed;
    result.error = error;
    result.message = text(message);
    return result;
}

// An image already in this format comes back as a shared copy, with no pixels converted.
QImage argb(const QImage& image)
{
    return image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
}

// Copies rows `from` up to, but not including, `to`; row y lands at offset + y. Both images need 4
// bytes per pixel and the same width, and offset + to must stay within the output.
void paintRows(QImage& output, const QImage& frame, int offset, int from, int to)
{
    const size_t bytes = size_t(frame.width()) * 4;
    for (int y = std::max(from, 0); y < to; ++y)
        std::memcpy(output.scanLine(offset + y), frame.constScanLine(y), bytes);
}

} // namespace

// For a frame 1000 pixels wide the strip is 250 wide and covers columns 375 to 624. QRect takes
// both corners as inclusive, hence the - 1 on each coordinate.
QImage AnchoredScrollComposer::center(const QImage& frame) const
{
    const int width = frame.width();
    const int height = frame.height();
    const int x = (width - width / 4) / 2;
    return frame.copy(QRect(QPoint(x, m_topInset), QPoint(x + width / 4 - 1, height - m_bottomInset - 1)));
}

bool AnchoredScrollComposer::begin(const QImage& frame, const QImage& background, int topInset, int bottomInset)
{
    m_stitcher.reset();
    m_frames.clear();
    m_background = QImage();
    m_storedBytes = 0;
    m_totalOffset = 0;
    m_topInset = topInset;
    m_bottomInset = bottomInset;

    const int width = frame.width();
    const int height = frame.height();
    // The insets may take up half the height at most, so the strip keeps at least the other half.
    // The product is formed in 64 bits so that it cannot overflow int.
    if (frame.isNull() || background.size() != frame.size() || width < 128 || height < 128 || topInset < 0
        || bottomInset < 0 || topInset + bottomInset > height / 2 || qint64(width) * height > MaxOutputPixels)
        return false;
    if (m_stitcher.append(center(frame), 0, 0, false).status != ScrollStitcher::Result::Appended)
        return false;
    m_frames.append(Frame{frame, 0, 0, 0, -1});
    m_background = background;
    m_storedBytes = frame.sizeInBytes() + background.sizeInBytes();
    return true;
}

ScrollStitcher::Result AnchoredScrollComposer::append(const QImage& frame, int step, int tolerance, bool allowRaster)
{
    if (m_frames.isEmpty() || frame.size() != m_frames.first().image.size())
        return failed(ScrollStitcher::SizeChanged,
                      QT_TRANSLATE_NOOP("QObject", "Der Scrollbereich hat seine Größe geändert."));
    // The background counts towards the bytes. At 1920 x 1080 with 4 bytes per pixel an image
    // takes 8294400 bytes, so 24 images fit, which is 23 frames: the byte limit is reached well
    // before MaxFrames.
    if (m_frames.size() >= MaxFrames || m_storedBytes + frame.sizeInBytes() > MaxStoredBytes)
        return failed(ScrollStitcher::LimitReached, MemoryLimitText);

    // The shift is tried on a copy, so a rejected frame or a missing seam leaves m_stitcher in
    // step with m_frames.
    ScrollStitcher stitcher = m_stitcher;
    ScrollStitcher::Result result = stitcher.append(center(frame), step, step < 1 ? 0 : tolerance, allowRaster);
    if (result.status != ScrollStitcher::Result::Appended)
        return result;

    const int height = frame.height();
    int cut = -1;
    const bool rasterBefore =
        std::any_of(m_frames.cbegin(), m_frames.cend(), [](const Frame& stored) { return stored.cut >= 0; });
    if (rasterBefore || result.metrics.rasterSeam) {
        // Once a seam ran through a uniform band, every later frame needs an
        // explicit first row that does not reach above its predecessor's.
        const Frame& last = m_frames.last();
        const int lastStart = last.cut >= 0 ? last.cut : last.top;
        // The last frame's start, counted in rows of the new frame. m_totalOffset equals
        // last.offset here, so a start of 40 and a shift of 100 give -60, and any e from -60 up
        // keeps the starts in order.
        const int g = last.offset + lastStart - (m_totalOffset + result.offset);
        const int e = m_topInset + result.metrics.topFixed;
        if (!result.metrics.rasterSeam && e >= g) {
            cut = e;
        } else {
            try {
                // The last argument is where the last frame's own rows end, in rows of the new
                // frame, unless the bottom inset begins earlier: 1000 rows, last.bottom 50 and a
                // shift of 100 give 850.
                cut = detail::rasterScrollCut(argb(last.image), argb(frame), result.offset, std::max(e, g) - 1,
                                              std::min(height - last.bottom - result.offset, height - m_bottomInset));
            } catch (const std::bad_alloc&) {
                cut = -1;
            }
            if (cut < 0)
                return failed(ScrollStitcher::ContentChanged,
                              QT_TRANSLATE_NOOP("QObject",
                                                "Für die gerasterte Scrollbewegung fehlt eine unveränderte Bildnaht."));
        }
    }

    m_stitcher = std::move(stitcher);
    m_totalOffset += result.offset;
    const int top = m_topInset + result.metrics.topFixed;
    const int bottom = m_bottomInset + result.metrics.bottomFixed;
    // One frame alone cannot show which rows stay fixed, so the first takes over the values found
    // with the second.
    if (m_frames.size() == 1) {
        m_frames.first().top = top;
        m_frames.first().bottom = bottom;
    }
    m_frames.append(Frame{frame, m_totalOffset, top, bottom, cut});
    m_storedBytes += frame.sizeInBytes();
    return result;
}

ScrollStitcher::Result AnchoredScrollComposer::renderAccepted() const
{
    // Rendering needs the stored frames themselves; without one there is
    // nothing to paint from.
    if (m_frames.isEmpty())
        return failed(ScrollStitcher::InvalidFrame, QT_TRANSLATE_NOOP("QObject", "Es fehlen Scrollaufnahmen."));

    // Called for its failure only; an image it returns is not used.
    ScrollStitcher::Result finished = m_stitcher.finish(QImage());
    if (finished.status == ScrollStitcher::Result::Failed)
        return finished;

    const QSize size = m_frames.first().image.size();
    const int width = size.width();
    const int height = size.height();
    // Three frames of 1000 rows at offsets 0, 300 and 600 give 1600 rows.
    const qint64 outputHeight = qint64(m_totalOffset) + height;
    if (outputHeight > MaxOutputHeight || qint64(width) * outputHeight > MaxOutputPixels)
        return failed(ScrollStitcher::LimitReached, MemoryLimitText);

    QImage output;
    try {
        output = QImage(width, int(outputHeight), QImage::Format_ARGB32);
        if (output.isNull())
            return failed(ScrollStitcher::LimitReached, MemoryLimitText);
        // A new QImage holds uninitialised pixels.
        output.fill(Qt::transparent);

        const bool rasterCuts =
            std::any_of(m_frames.cbegin(), m_frames.cend(), [](const Frame& frame) { return frame.cut >= 0; });
        if (!rasterCuts) {
            for (const Frame& frame : m_frames)
                paintRows(output, argb(frame.image), frame.offset, frame.top, height - frame.bottom);
            // The loop left out the top rows of the first frame and the bottom rows of the last.
            // The last frame is painted after the first, so it wins where the two overlap.
            const Frame& first = m_frames.first();
            paintRows(output, argb(first.image), first.offset, 0, height - first.bottom);
            const Frame& last = m_frames.last();
            paintRows(output, argb(last.image), last.offset, last.top, height);
        } else {
            auto start = [&](qsizetype index) {
                const Frame& frame = m_frames.at(index);
                return index == 0 ? 0 : (frame.cut >= 0 ? frame.cut : frame.top);
            };
            int previousStart = 0;
            int covered = 0;
            for (qsizetype i = 0; i < m_frames.size(); ++i) {
                const Frame& frame = m_frames.at(i);
                const int row = frame.offset + start(i);
                // `covered` is the first output row not yet painted: with 900 covered, a start at
                // 900 joins up and one at 901 leaves a gap.
                if (i > 0 && (row < previousStart || row > covered))
                    return failed(ScrollStitcher::ContentChanged,
                                  QT_TRANSLATE_NOOP("QObject",
                                                    "Die bestätigten Scrollbilder lassen eine Lücke in der Ausgabe."));
                previousStart = row;
                covered = std::max(covered, frame.offset + height - frame.bottom);
            }
            // Each frame overwrites its predecessor from its own start row down, which puts the
            // change of frames exactly at the seam.
            for (qsizetype i = 0; i < m_frames.size(); ++i) {
                const Frame& frame = m_frames.at(i);
                paintRows(output, argb(frame.image), frame.offset, start(i), height - frame.bottom);
            }
            const Frame& last = m_frames.last();
            paintRows(output, argb(last.image), last.offset, height - last.bottom, height);
        }
    } catch (const std::bad_alloc&) {
        return failed(ScrollStitcher::LimitReached, MemoryLimitText);
    }

    ScrollStitcher::Result result;
    result.status = ScrollStitcher::Result::Appended;
    result.error = ScrollStitcher::None;
    result.image = output;
    return result;
}

ScrollStitcher::Result AnchoredScrollComposer::partial() const
{
    if (m_frames.isEmpty())
        return failed(ScrollStitcher::InvalidFrame, QT_TRANSLATE_NOOP("QObject", "Es fehlen Scrollaufnahmen."));
    return renderAccepted();
}

} // namespace glimmora
