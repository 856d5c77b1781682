// Scroll stitching speed: 60 frames of 1920 x 1080 from a synthetic page
// with a sticky header and footer and a scroll bar, joined by the stitcher
// on whole frames and by the anchored composer on its centre strip (as the
// automatic capture does). Prints the time per appended frame against one
// full compare of each fresh frame with the one before it, over the same
// frames in the same order, and the peak memory against the stitcher's own
// estimate.

#include "capture/anchoredscrollcomposer.h"
#include "capture/scrollstitcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace glimmora;

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Header = 64;
constexpr int Footer = 40;
constexpr int ScrollBar = 16;
constexpr int Viewport = Height - Header - Footer;
constexpr int Frames = 60;

quint32 mix(quint32 v)
{
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}

// One page row: lines of "text" (dark specks on white) in 22-row blocks with
// gaps, and now and then a picture (a gradient with a pattern).
void pageRow(int y, QRgb* line)
{
    const int block = y / 160;
    const bool picture = mix(quint32(block) * 7919u) % 4 == 0;
    const int inBlock = y % 160;
    const int width = Width - ScrollBar;
    if (picture && inBlock >= 10 && inBlock < 150) {
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= 40 && x < width - 200;
            const quint32 h = mix(quint32(x / 24) * 131u + quint32(y / 24) * 977u);
            line[x] = inside ? qRgb((x * 255 / width + int(h & 31)) & 0xff, (y * 3) & 0xff, 160 + int(h >> 27))
                             : qRgb(252, 252, 250);
        }
        return;
    }
    const int inLine = y % 22;
    std::fill_n(line, width, qRgb(252, 252, 250));
    if (inLine < 4 || inLine > 17)
        return;
    const quint32 lineSeed = mix(quint32(y / 22) * 2654435761u);
    const int length = 600 + int(lineSeed % 1100);
    for (int x = 24; x < 24 + length && x < width; ++x) {
        const quint32 h = mix(lineSeed ^ quint32(x / 2) * 40503u ^ quint32(inLine) * 9973u);
        if ((x / 9) % 7 != 6 && (h & 7) < 3)
            line[x] = qRgb(int(h >> 24) & 0x3f, int(h >> 16) & 0x3f, 40 + (int(h >> 8) & 0x3f));
    }
}

QImage frameAt(int offset, int pageHeight)
{
    QImage frame(Width, Height, QImage::Format_ARGB32);
    for (int y = 0; y < Height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
        if (y < Header) {
            for (int x = 0; x < Width; ++x)
                line[x] = (y > 20 && y < 44 && x > 30 && x < 400 && mix(quint32(x * 64 + y)) % 3 == 0)
                    ? qRgb(255, 255, 255)
                    : qRgb(40, 60, 110);
        } else if (y >= Height - Footer) {
            std::fill_n(line, Width, qRgb(210, 214, 220));
        } else {
            pageRow(offset + y - Header, line);
            const int thumb = std::max(30, Viewport * Viewport / pageHeight);
            const int top = Header + (Viewport - thumb) * offset / std::max(1, pageHeight - Viewport);
            for (int x = Width - ScrollBar; x < Width; ++x)
                line[x] = y >= top && y < top + thumb && x > Width - ScrollBar + 2 ? qRgb(120, 120, 130)
                                                                                      : qRgb(225, 225, 228);
        }
    }
    return frame;
}

qint64 statusKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts a new peak measurement: the kernel's high-water mark is reset to
// the current resident size.
qint64 resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusKiB("VmRSS:");
}

struct Run {
    std::vector<double> micros;
    qint64 peakKiB = 0;
    qint64 estimateBytes = 0;
    int height = 0;
    QString failure;
};

std::vector<int> offsets()
{
    std::vector<int> result{0};
    for (int i = 1; i < Frames; ++i)
        result.push_back(result.back() + 440 + int(mix(quint32(i)) % 81));
    return result;
}

int pageHeight()
{
    return offsets().back() + Viewport;
}

// Reads both frames in full and counts the pixels in which they differ:
// the least any comparison of two frames must do.
int differingPixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < Height; ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < Width; ++x)
            count += p[x] != q[x];
    }
    return count;
}

// The reference: the mean time of one full compare of each fresh frame with
// the one before it, over the frames the stitcher sees, in its order, each
// made just before it is compared as the stitcher's are. (The same two
// frames compared over and over stay in the processor's cache, and a
// reference that fits in one machine's cache and not in another's makes the
// ratios differ between them.)
double referenceMicroseconds()
{
    const std::vector<int> at = offsets();
    const int page = pageHeight();
    QImage previous = frameAt(at[0], page);
    volatile int sink = 0;
    QElapsedTimer timer;
    double sum = 0;
    for (size_t i = 1; i < at.size(); ++i) {
        const QImage frame = frameAt(at[i], page);
        timer.start();
        sink = sink + differingPixels(previous, frame);
        sum += double(timer.nsecsElapsed()) / 1000.0;
        previous = frame;
    }
    return sum / double(at.size() - 1);
}

// The stitcher's own estimate for its last append: everything it may hold
// at once (frame, working memory, stitched image, first frame, the new
// output).
qint64 estimate(const ScrollStitcher& stitcher, int frameBytes, int lastShift)
{
    const qint64 w = stitcher.previous().width();
    const qint64 h = stitcher.previous().height();
    const qint64 n = stitcher.stitched().height();
    const qint64 before = n - lastShift;
    return frameBytes + 8 * w * h + 4 * w * before + stitcher.firstFrame().sizeInBytes() + 144 * h + 4 * w * n;
}

Run runStitcher(bool measured)
{
    Run run;
    const std::vector<int> at = offsets();
    const int page = pageHeight();
    const qint64 baseline = resetPeak();
    ScrollStitcher stitcher;
    QElapsedTimer timer;
    for (size_t i = 0; i < at.size(); ++i) {
        const QImage frame = frameAt(at[i], page);
        const int step = i == 0 || !measured ? 0 : at[i] - at[i - 1] + (i % 2 ? 1 : -1);
        timer.start();
        const ScrollStitcher::Result result = stitcher.append(frame, step, step ? 2 : 0, false);
        const double micros = double(timer.nsecsElapsed()) / 1000.0;
        if (result.status != ScrollStitcher::Result::Appended) {
            run.failure = result.message;
            return run;
        }
        if (i > 0)
            run.micros.push_back(micros);
    }
    run.peakKiB = statusKiB("VmHWM:") - baseline;
    run.estimateBytes = estimate(stitcher, Width * Height * 4, at.back() - at[at.size() - 2]);
    run.height = stitcher.stitched().height();
    return run;
}

Run runComposer(double* renderMicros)
{
    Run run;
    const std::vector<int> at = offsets();
    const int page = pageHeight();
    const qint64 baseline = resetPeak();
    AnchoredScrollComposer composer;
    const QImage first = frameAt(0, page);
    if (!composer.begin(first, first, 0, Height / 12)) {
        run.failure = QStringLiteral("begin refused");
        return run;
    }
    QElapsedTimer timer;
    for (size_t i = 1; i < at.size(); ++i) {
        // The composer keeps whole frames and stops at 192 MiB of them.
        if (composer.storedBytes() + qint64(Width) * Height * 4 > AnchoredScrollComposer::MaxStoredBytes)
            break;
        const QImage frame = frameAt(at[i], page);
        const int step = at[i] - at[i - 1] + (i % 2 ? 1 : -1);
        timer.start();
        const ScrollStitcher::Result result = composer.append(frame, step, 2, false);
        run.micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
        if (result.status != ScrollStitcher::Result::Appended) {
            run.failure = result.message;
            return run;
        }
    }
    timer.start();
    const ScrollStitcher::Result rendered = composer.renderAccepted();
    *renderMicros = double(timer.nsecsElapsed()) / 1000.0;
    run.height = rendered.image.height();
    run.peakKiB = statusKiB("VmHWM:") - baseline;
    // What the composer holds at its peak: the stored frames, the frame
    // being appended, the strip stitcher's own estimate and the output.
    run.estimateBytes = composer.storedBytes() + qint64(Width) * Height * 4
        + estimate(composer.stitcher(), Width / 4 * Height * 4,
                   composer.frames().last().offset - composer.frames().at(composer.frames().size() - 2).offset)
        + rendered.image.sizeInBytes();
    return run;
}

void print(const char* name, const Run& run, double reference)
{
    if (!run.failure.isEmpty()) {
        std::printf("%-42s FAILED: %s\n", name, qPrintable(run.failure));
        return;
    }
    std::vector<double> sorted = run.micros;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double m : run.micros)
        sum += m;
    const double mean = sum / double(run.micros.size());
    double lastTen = 0;
    for (size_t i = run.micros.size() - 10; i < run.micros.size(); ++i)
        lastTen += run.micros[i];
    lastTen /= 10;
    std::printf("%-42s mean %8.0f us (%5.1fx)  median %8.0f us (%5.1fx)  last ten %8.0f us (%5.1fx)  max %8.0f us "
                "(%5.1fx)\n",
                name, mean, mean / reference, sorted[sorted.size() / 2], sorted[sorted.size() / 2] / reference,
                lastTen, lastTen / reference, sorted.back(), sorted.back() / reference);
    std::printf("%-42s output %d rows, peak memory %.1f MiB, estimate %.1f MiB\n", "", run.height,
                double(run.peakKiB) / 1024.0, double(run.estimateBytes) / 1048576.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double reference = referenceMicroseconds();
    std::printf("%d frames of %d x %d, header %d, footer %d, scroll bar %d, steps 440-520 rows\n", Frames, Width,
                Height, Header, Footer, ScrollBar);
    std::printf("full compare of each fresh frame with the one before (the x figures): %.0f us\n\n", reference);

    print("stitcher, whole frames, step searched", runStitcher(false), reference);
    print("stitcher, whole frames, step +-1, tol. 2", runStitcher(true), reference);
    double render = 0;
    const Run composed = runComposer(&render);
    print("anchored composer, step +-1, tol. 2", composed, reference);
    std::printf("%-42s %d frames (the 192 MiB of stored frames), final render %.0f us (%.1fx)\n", "",
                int(composed.micros.size()) + 1, render, render / reference);
    return 0;
}
