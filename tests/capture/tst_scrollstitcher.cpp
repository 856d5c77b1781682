/*
 * Drives the scroll stitcher with synthetic frames cut from one rendered page, so that every
 * correct shift and every joined row is known beforehand. Frames go in through append, as a blind
 * search (step 0) or with a measured step and tolerance, and the tests then check status, offset,
 * message, metrics and the stitched pixels. Most data-driven tests pair a table of rows with a
 * body that builds a fresh stitcher per row, so rows don't affect each other. The rendered page is
 * shared by the tests, is set up once before them and is only read afterwards. The remaining tests
 * cover refusals, size and memory limits, sharing of pixels between copies, and noisy input.
 */
#include "capture/scrollstitcher.h"
#include "stitchpage.h"
#include "support/testsession.h"

#include <QApplication>
#include <QTest>

using namespace glimmora;
using glimmora::test::FrameLayout;
using glimmora::test::frameAt;
using glimmora::test::frameHeight;
using glimmora::test::renderPage;

// QTest stores column values in QVariant, so the layout type has to be known to the meta-type
// system before addColumn and QFETCH can use it. The macro has to stand at global scope, outside
// the anonymous namespace.
Q_DECLARE_METATYPE(FrameLayout)

namespace {

using Result = ScrollStitcher::Result;

// How the caller tells the stitcher about each step.
enum StepMode { Search, Measured, Rough };

// Turns a result into one line for the warning in stitchAll. Status and error are printed as
// numbers and have to be looked up in the enums.
QString describe(const Result& result)
{
    return QStringLiteral("status %1 error %2 offset %3: %4")
        .arg(result.status)
        .arg(int(result.error))
        .arg(result.offset)
        .arg(result.message);
}

// A frame whose rows hold one colour each, alternating between two shades,
// so that every shift looks alike but nothing is byte-identical.
QImage stripes(int width, int height, int phase, int a, int b)
{
    // The pixels of a new QImage are uninitialised. The loop writes every row across the full
    // width, so no clearing is needed.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        // With phase 0 the even rows get b and the odd rows a; phase 1 swaps them. For shades 100
        // and 102, row 0 is 102 in one image and 100 in the other, so two images of different
        // phase differ by 2 levels in every row and share no identical band at top or bottom.
        const int v = ((y + phase) % 2) ? a : b;
        std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)), width, qRgb(v, v, v));
    }
    return image;
}

// The page with its row number written into the two leftmost columns, so
// that no two rows are alike and frames share no identical bands by chance.
QImage uniqueRows(QImage page)
{
    // The page is taken by value and scanLine detaches it, so the caller's image keeps its pixels.
    // The image must have 32 bits per pixel and be at least two columns wide.
    for (int y = 0; y < page.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(page.scanLine(y));
        // Red holds the low byte of the row number and green the next one. Row 44 gives (44, 0)
        // and row 300 gives (44, 1), so numbers repeat only after 65536 rows.
        line[0] = line[1] = qRgb(y & 0xff, (y >> 8) & 0xff, 90);
    }
    return page;
}

// Adds an independent random error of at most `amplitude` levels to each colour channel. The seed
// is fixed by the caller, so a run can be repeated, while different seeds give the same page rows
// different noise in different frames.
QImage noisy(const QImage& image, quint32 seed, int amplitude)
{
    QImage result = image.copy();
    QRandomGenerator random(seed);
    for (int y = 0; y < result.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            auto jitter = [&](int c) {
                // bounded(n) yields 0 to n - 1. For amplitude 1 it draws 0, 1 or 2, and
                // subtracting 1 gives -1, 0 or +1. The clamp keeps 0 and 255 from leaving the
                // channel range, so near those ends the error can be smaller.
                return std::clamp(c + int(random.bounded(2 * amplitude + 1)) - amplitude, 0, 255);
            };
            line[x] = qRgb(jitter(qRed(line[x])), jitter(qGreen(line[x])), jitter(qBlue(line[x])));
        }
    }
    return result;
}

// The largest channel difference between two equally sized images.
int largestDifference(const QImage& a, const QImage& b)
{
    // Alpha is not compared. Images without pixels give 0, the same as equal ones, so callers have
    // to check the size first.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

} // namespace

// QTest runs the private slots as tests and calls a slot named like a test plus `_data` to fill
// its table. The helpers above the slots section are plain members and are not run by themselves.
class ScrollStitcherTest : public QObject
{
    Q_OBJECT

private:
    QImage m_page;

    // Stitches the frames at `offsets`; every append must join exactly the
    // rows the page moved by.
    ScrollStitcher stitchAll(const FrameLayout& layout, const QList<int>& offsets, StepMode mode)
    {
        // On failure this returns a stitcher without frames, after logging the frame that went
        // wrong. QCOMPARE can't be used here because it leaves the function with a plain return,
        // while this one has to return a value. The caller therefore has to notice the failure,
        // for instance through the frame count.
        ScrollStitcher stitcher;
        for (qsizetype i = 0; i < offsets.size(); ++i) {
            // The frame number is passed along with the offset. checkReconstruction rebuilds the
            // first and last frame with the same numbers, so both places have to count alike.
            const QImage frame = frameAt(m_page, layout, offsets[i], int(i));
            const int delta = i == 0 ? 0 : offsets[i] - offsets[i - 1];
            int step = 0;
            int tolerance = 0;
            // Search leaves step and tolerance at 0, which makes the stitcher find the shift
            // itself. The first frame has nothing to be shifted against and gets 0 in every mode.
            if (i > 0 && mode == Measured)
                step = delta;
            if (i > 0 && mode == Rough) {
                // The claimed step is off by one in alternating directions. For a true step of
                // 120, frame 1 claims 121 and frame 2 claims 119; tolerance 2 covers 119 to 123
                // and 117 to 121, so the true step is in reach both times.
                step = delta + (i % 2 ? 1 : -1);
                tolerance = 2;
            }
            const Result result = stitcher.append(frame, step, tolerance, false);
            // The offset is compared with the true movement, not with the claimed step, so in
            // Rough mode the stitcher must report the corrected value.
            if (result.status != Result::Appended || result.offset != delta) {
                qWarning() << "frame" << i << describe(result);
                return ScrollStitcher();
            }
        }
        return stitcher;
    }

    // The stitched image must be the page itself between the first frame's
    // header and the last frame's footer (the scroll bar is no page content).
    void checkReconstruction(const QImage& stitched, const FrameLayout& layout, const QList<int>& offsets)
    {
        // Expects offsets that begin at 0, because the page part is compared from page row 0 on. A
        // failing QCOMPARE leaves only this helper; the calling test goes on, although QTest has
        // recorded the failure.
        const int pageRows = offsets.last() + layout.viewport;
        // Each join adds just the rows the page moved by, so the height is one frame plus the
        // total movement. With the default layout and a last offset of 1101 that is 360 + 1101 =
        // 1461 rows.
        QCOMPARE(stitched.height(), frameHeight(layout) + offsets.last());
        const QImage first = frameAt(m_page, layout, offsets.first(), 0);
        const QImage last = frameAt(m_page, layout, offsets.last(), int(offsets.size() - 1));
        // Comparing over the page width leaves out the scroll bar columns to its right, which
        // differ between frames. The point (-1, -1) stands for no difference found.
        const int width = m_page.width();
        QCOMPARE(test::firstDifference(stitched, 0, layout.header, first, 0, 0, width), QPoint(-1, -1));
        QCOMPARE(test::firstDifference(stitched, layout.header, layout.header + pageRows, m_page, 0, 0, width),
                 QPoint(-1, -1));
        // The footer must come from the last frame and appear once, at the very end. A footer left
        // behind by an earlier frame would show up as a difference in the page part checked
        // before.
        QCOMPARE(test::firstDifference(stitched, stitched.height() - layout.footer, stitched.height(), last,
                                       last.height() - layout.footer, 0, width),
                 QPoint(-1, -1));
    }

private Q_SLOTS:
    // QTest calls this once before the other tests. The height of 3200 rows leaves room for the
    // farthest frame in use, the one at offset 1500.
    void initTestCase() { m_page = renderPage(480, 3200); }

    void roundTrip_data()
    {
        QTest::addColumn<FrameLayout>("layout");
        QTest::addColumn<QList<int>>("offsets");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("png");

        // The default layout has a header, a footer and a scroll bar; `bare` sets all three to 0,
        // so the stitcher finds no fixed bands to keep out of the seam.
        const FrameLayout full;
        FrameLayout bare;
        bare.header = bare.footer = bare.scrollbar = 0;
        FrameLayout caret;
        caret.caret = true;
        const QList<int> even = {0, 120, 240, 360, 480, 600};
        // The steps range from 1 row (651 to 652) to 231 rows (420 to 651), so small and large
        // overlaps occur within one run.
        const QList<int> uneven = {0, 37, 190, 211, 420, 651, 652, 880, 1101};
        QTest::newRow("header, footer, scroll bar, searched") << full << uneven << int(Search) << "search";
        QTest::newRow("header, footer, scroll bar, measured") << full << uneven << int(Measured) << "";
        // Rough needs the even offsets. With the uneven ones, frame 6 moves by 1 row and would
        // claim 1 - 1 = 0, and a tolerance without a step is refused as invalid.
        QTest::newRow("measured roughly, tolerance 2") << full << even << int(Rough) << "";
        QTest::newRow("plain page") << bare << uneven << int(Search) << "";
        QTest::newRow("blinking caret in the header") << caret << even << int(Measured) << "caret";
        QTest::newRow("one row at a time") << full << QList<int>{0, 1, 2, 3} << int(Search) << "";
    }

    void roundTrip()
    {
        QFETCH(FrameLayout, layout);
        QFETCH(QList<int>, offsets);
        QFETCH(int, mode);
        QFETCH(QString, png);

        const ScrollStitcher stitcher = stitchAll(layout, offsets, StepMode(mode));
        // This catches a failure inside stitchAll, whose empty stitcher has a frame count of 0. It
        // has to come before checkReconstruction, which would otherwise report a confusing height.
        QCOMPARE(stitcher.frameCount(), int(offsets.size()));
        checkReconstruction(stitcher.stitched(), layout, offsets);
        // Finishing on the last position again must report the end without adding rows. The
        // stitcher is const here, so finish works without changing it.
        const Result finished = stitcher.finish(frameAt(m_page, layout, offsets.last()));
        QCOMPARE(finished.status, int(Result::Finished));
        QCOMPARE(finished.message, QStringLiteral("Scrollaufnahme abgeschlossen."));
        QCOMPARE(finished.image.height(), stitcher.stitched().height());
        // Rows that name a picture also leave the stitched image under /tmp for viewing, and a
        // failed save then fails the row.
        if (!png.isEmpty())
            QVERIFY(stitcher.stitched().save(QStringLiteral("/tmp/glimmora-stitch-%1.png").arg(png)));
    }

    void firstFrameAndIdenticalFrames()
    {
        const FrameLayout layout;
        const QImage frame = frameAt(m_page, layout, 0);
        ScrollStitcher stitcher;
        const Result first = stitcher.append(frame, 0, 0, false);
        QCOMPARE(first.status, int(Result::Appended));
        QCOMPARE(first.message, QStringLiteral("Erstes Scrollbild übernommen."));
        // The first frame counts as added in full, header and footer included, while its offset
        // stays 0 because nothing was shifted.
        QCOMPARE(first.addedRows, frame.height());
        QCOMPARE(first.offset, 0);
        QCOMPARE(first.image, frame);

        // Nothing moved and nobody measured a step: the end was reached.
        const Result same = stitcher.append(frame, 0, 0, false);
        QCOMPARE(same.status, int(Result::Finished));
        QCOMPARE(same.message, QStringLiteral("Scrollaufnahme abgeschlossen."));
        QCOMPARE(stitcher.frameCount(), 1);

        // With a measured step the same picture is searched at that step,
        // with no fixed bands at all; a plain page area cannot prove it.
        const Result measured = stitcher.append(frame, 50, 0, false);
        // Counting equal rows from the top uses up the whole frame, so none are left to count from
        // the bottom. The fixed bands must still be 0, or no scrolling area would remain to be
        // checked at step 50.
        QCOMPARE(measured.metrics.topSame, frame.height());
        QCOMPARE(measured.metrics.topFixed, 0);
        QCOMPARE(measured.metrics.bottomFixed, 0);
        QCOMPARE(measured.metrics.bottomSame, 0);
        QCOMPARE(measured.status, int(Result::Failed));
        QCOMPARE(stitcher.frameCount(), 1);
    }

    void refusals_data()
    {
        QTest::addColumn<QImage>("second");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");

        const FrameLayout layout;
        // Rendered with the same size as m_page, so that these frames overlap with the first
        // frame, which refusals() takes from m_page.
        const QImage page = renderPage(480, 3200);
        QTest::newRow("null frame") << QImage() << 0 << 0 << int(ScrollStitcher::InvalidFrame)
                                    << "Das Scrollbild ist leer oder zu klein.";
        QTest::newRow("one pixel wide") << QImage(1, 200, QImage::Format_ARGB32) << 0 << 0
                                        << int(ScrollStitcher::InvalidFrame)
                                        << "Das Scrollbild ist leer oder zu klein.";
        // The frame at offset 60 joins without trouble when appended with step 0, as the end of
        // refusals() shows. In this row and the next two, only the step and tolerance are at
        // fault.
        QTest::newRow("negative step") << frameAt(page, layout, 60) << -1 << 0 << int(ScrollStitcher::InvalidFrame)
                                       << "Das Scrollbild ist leer oder zu klein.";
        QTest::newRow("tolerance 9") << frameAt(page, layout, 60) << 60 << 9 << int(ScrollStitcher::InvalidFrame)
                                     << "Das Scrollbild ist leer oder zu klein.";
        QTest::newRow("tolerance without step") << frameAt(page, layout, 60) << 0 << 2
                                                << int(ScrollStitcher::InvalidFrame)
                                                << "Das Scrollbild ist leer oder zu klein.";
        QTest::newRow("other size") << frameAt(page, layout, 60).copy(0, 0, 400, 300) << 0 << 0
                                    << int(ScrollStitcher::SizeChanged)
                                    << "Die Größe des Aufnahmebereichs hat sich während des Scrollens geändert.";
        // A frame is 360 rows high, so after a jump of 1500 rows the two frames have no page row
        // in common.
        QTest::newRow("no overlap") << frameAt(page, layout, 1500) << 0 << 0 << int(ScrollStitcher::NoOverlap)
                                    << "Keine verlässliche Überlappung gefunden. Bitte weniger weit scrollen und den "
                                       "Inhalt unverändert lassen.";
        QTest::newRow("content moved other than measured")
            << frameAt(page, layout, 90) << 60 << 0 << int(ScrollStitcher::ContentChanged)
            << "Der überlappende Inhalt passt nicht zuverlässig zusammen. Die Aufnahme wurde nicht verlängert.";
        // The true movement is 90, but step 60 with tolerance 2 reaches only 58 to 62. The
        // stitcher must refuse here and not fall back to a free search, which would find 90.
        QTest::newRow("no step near the measured one fits")
            << frameAt(page, layout, 90) << 60 << 2 << int(ScrollStitcher::ContentChanged)
            << "Der überlappende Inhalt passt nicht zuverlässig zusammen. Die Aufnahme wurde nicht verlängert.";
    }

    void refusals()
    {
        QFETCH(QImage, second);
        QFETCH(int, step);
        QFETCH(int, tolerance);
        QFETCH(int, error);
        QFETCH(QString, message);

        const FrameLayout layout;
        const QImage first = frameAt(m_page, layout, 0);
        ScrollStitcher stitcher;
        QCOMPARE(stitcher.append(first, 0, 0, false).status, int(Result::Appended));
        const QImage before = stitcher.stitched();

        const Result result = stitcher.append(second, step, tolerance, false);
        QCOMPARE(result.status, int(Result::Failed));
        QCOMPARE(int(result.error), error);
        QCOMPARE(result.message, message);
        QCOMPARE(result.addedRows, 0);
        QCOMPARE(result.offset, 0);
        // The metrics repeat the requested step even when the call is refused for that very step,
        // as with -1.
        QCOMPARE(result.metrics.step, step);
        // Nothing of the stitcher changed, and the result shows what it holds.
        QCOMPARE(result.image, before);
        QCOMPARE(stitcher.stitched(), before);
        // The next shift is measured against the previous frame, so a refused frame must not take
        // its place. Had the frame at offset 90 been kept, the frame at 60 appended below would
        // lie 30 rows behind it.
        QCOMPARE(stitcher.previous(), first);
        QCOMPARE(stitcher.frameCount(), 1);
        // The next proper frame still joins.
        QCOMPARE(stitcher.append(frameAt(m_page, layout, 60), 0, 0, false).offset, 60);
    }

    void structureRefusals_data()
    {
        QTest::addColumn<QImage>("first");
        QTest::addColumn<QImage>("second");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");

        // A page that repeats every 24 rows: every period fits equally well.
        QImage periodic(300, 400, QImage::Format_ARGB32);
        {
            // The tile is 24 rows high and the loop runs past the lower edge, so all 400 rows are
            // painted, the last tile being cut off. Each painter sits in its own block and has
            // ended before its image is used further.
            const QImage tile = renderPage(300, 24, 3);
            QPainter painter(&periodic);
            for (int y = 0; y < 400 + 24; y += 24)
                painter.drawImage(0, y, tile);
        }
        QImage periodicLater(300, 400, QImage::Format_ARGB32);
        {
            QPainter painter(&periodicLater);
            // Moves the pattern up by 10 rows, which leaves rows 390 to 399 to fill. Row 390 has
            // to continue with pattern row 400, and 400 mod 24 is 16, hence the source rows 16 to
            // 25. The result is a gapless scroll by 10 that fits just as well at 34, 58 and so on.
            painter.drawImage(0, -10, periodic);
            painter.drawImage(QPoint(0, 390), periodic, QRect(0, 16, 300, 10));
        }
        QTest::newRow("repeated content") << periodic << periodicLater << int(ScrollStitcher::Ambiguous)
                                          << "Mehrere Scrollpositionen passen gleich gut. Eine sichere Bildnaht ist "
                                             "nicht möglich.";
        // Span 160 leaves exactly 128 shifts that all look alike: the search
        // goes on and finds no texture. One row more gives 129 candidates.
        QTest::newRow("128 candidates") << stripes(64, 160, 0, 100, 102) << stripes(64, 160, 1, 100, 102)
                                        << int(ScrollStitcher::Ambiguous)
                                        << "Der Bereich enthält zu wenig Struktur für eine sichere Bildnaht.";
        QTest::newRow("129 candidates") << stripes(64, 161, 0, 100, 102) << stripes(64, 161, 1, 100, 102)
                                        << int(ScrollStitcher::Ambiguous)
                                        << "Das Scrollbild enthält zu viele wiederholte oder gleichförmige Bereiche.";
        QTest::newRow("tiny frame") << renderPage(40, 24) << renderPage(40, 24, 9) << int(ScrollStitcher::NoOverlap)
                                    << "Der scrollende Bildbereich ist zu klein.";
        QImage banded = renderPage(300, 300);
        QImage bandedLater = renderPage(300, 300, 11);
        {
            // The top 101 rows are made identical, and the rest comes from a different render. A
            // third of 300 rows is 100, so the identical band is one row above that.
            QPainter painter(&bandedLater);
            painter.drawImage(QPoint(0, 0), banded, QRect(0, 0, 300, 101));
        }
        QTest::newRow("header taller than a third") << banded << bandedLater << int(ScrollStitcher::Ambiguous)
                                                    << "Zu wenig eindeutig scrollender Inhalt neben den festen "
                                                       "Bildbereichen.";
    }

    void structureRefusals()
    {
        QFETCH(QImage, first);
        QFETCH(QImage, second);
        QFETCH(int, error);
        QFETCH(QString, message);

        ScrollStitcher stitcher;
        // Both frames go in without a step, so the refusal comes from the search and not from
        // checking a claimed step.
        QCOMPARE(stitcher.append(first, 0, 0, false).status, int(Result::Appended));
        const Result result = stitcher.append(second, 0, 0, false);
        QCOMPARE(result.status, int(Result::Failed));
        QCOMPARE(int(result.error), error);
        QCOMPARE(result.message, message);
        QCOMPARE(stitcher.frameCount(), 1);
    }

    // Uses the same stripe pairs as the two candidate rows above, but checks the count itself.
    // Spans of 160 and 161 rows give 128 and 129 shifts, which leaves 32 rows of overlap at the
    // largest shift in both cases. The count is reported even though both calls fail.
    void candidateCounts()
    {
        ScrollStitcher exact;
        exact.append(stripes(64, 160, 0, 100, 102), 0, 0, false);
        QCOMPARE(exact.append(stripes(64, 160, 1, 100, 102), 0, 0, false).metrics.candidates, 128);
        ScrollStitcher over;
        over.append(stripes(64, 161, 0, 100, 102), 0, 0, false);
        QCOMPARE(over.append(stripes(64, 161, 1, 100, 102), 0, 0, false).metrics.candidates, 129);
    }

    void toleranceTriesEveryStep()
    {
        const FrameLayout layout;
        ScrollStitcher stitcher;
        stitcher.append(frameAt(m_page, layout, 0), 0, 0, false);
        // Step 1 with tolerance 2 tries the steps 1 to 3.
        const Result result = stitcher.append(frameAt(m_page, layout, 2), 1, 2, false);
        QCOMPARE(result.status, int(Result::Appended));
        QCOMPARE(result.offset, 2);
        QCOMPARE(result.metrics.step, 1);
        // The range 1 - 2 to 1 + 2 would begin at -1, but steps below 1 are dropped, which leaves
        // 1, 2 and 3. Just one of them, the true step 2, passes the sampled check and goes on to
        // the full one.
        QCOMPARE(result.metrics.candidates, 3);
        QCOMPARE(result.metrics.verified, 1);
        QCOMPARE(result.metrics.finalCheck, 1);
    }

    void failureCarriesNeighbourDiagnostics()
    {
        const FrameLayout layout;
        ScrollStitcher stitcher;
        stitcher.append(frameAt(m_page, layout, 0), 0, 0, false);
        // The page moved by 61 rows, the caller claims 60.
        const Result result = stitcher.append(frameAt(m_page, layout, 61), 60, 0, false);
        QCOMPARE(result.status, int(Result::Failed));
        // The neighbouring step is reported as a hint only: 61 would have been accepted, yet with
        // tolerance 0 the frame is still refused and not joined at 61.
        QCOMPARE(result.metrics.neighbourStep, 61);
        QCOMPARE(result.metrics.neighbourAccepted, 1);
        QVERIFY(result.metrics.neighbourMeanDifference < 1.0);
        // The sampled check of the claimed step already failed.
        QCOMPARE(result.metrics.finalCheck, 0);
        QCOMPARE(result.metrics.verified, 0);
    }

    void stepBoundary()
    {
        // 300 rows without fixed bands: the minimum overlap is 60 rows, so a
        // measured step may be 240 rows but not 241.
        const QImage page = uniqueRows(renderPage(480, 1200));
        ScrollStitcher stitcher;
        stitcher.append(page.copy(0, 0, 480, 300), 0, 0, false);
        // The copy is taken before the second append, so both attempts start from the same single
        // frame. Step 240 leaves 300 - 240 = 60 rows of overlap, step 241 leaves 59.
        ScrollStitcher tooFar = stitcher;
        const Result result = stitcher.append(page.copy(0, 240, 480, 300), 240, 0, false);
        QCOMPARE(result.status, int(Result::Appended));
        QCOMPARE(result.offset, 240);
        QCOMPARE(result.metrics.topFixed, 0);
        QCOMPARE(result.metrics.bottomFixed, 0);
        const Result refused = tooFar.append(page.copy(0, 241, 480, 300), 241, 0, false);
        QCOMPARE(int(refused.error), int(ScrollStitcher::NoOverlap));
        QCOMPARE(refused.message, QStringLiteral("Der gemessene Scrollschritt lässt zu wenig Überlappung übrig."));
    }

    void fullCheckCatchesWhatSamplesMiss()
    {
        // The new frame differs only in columns that the sampled check skips:
        // the samples agree, the full check of the chosen shift does not.
        const QImage page = uniqueRows(renderPage(480, 1200));
        QImage second = page.copy(0, 60, 480, 300);
        const int columns = 480;
        QList<bool> sampled(columns, false);
        // Marks the 256 columns that the sampled check reads, spread from column 1 to column 479:
        // k = 0, 1, 2 give 1, 2, 4, so column 3 is the first one skipped. This has to match the
        // stitcher's own choice of columns; otherwise the red pixels are sampled and `verified`
        // below is no longer 1.
        for (int k = 0; k < 256; ++k)
            sampled[1 + k * (columns - 2) / 255] = true;
        // At step 60 the overlap is rows 0 to 239 of the new frame, so rows 50 to 149 lie well
        // inside it. Painting 223 columns in 100 rows changes about 19 percent of the 480 x 240
        // overlap, far above the 0.03 checked below. Columns 0 and 1 keep the row numbers.
        for (int y = 50; y < 150; ++y) {
            for (int x = 2; x < columns; ++x) {
                if (!sampled[x])
                    second.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
        ScrollStitcher stitcher;
        stitcher.append(page.copy(0, 0, 480, 300), 0, 0, false);
        const Result result = stitcher.append(second, 60, 0, false);
        QCOMPARE(result.status, int(Result::Failed));
        QCOMPARE(int(result.error), int(ScrollStitcher::ContentChanged));
        QCOMPARE(result.message,
                 QStringLiteral("Die vollständige Überlappung hat sich verändert. Die Aufnahme wurde nicht verlängert."));
        // One step passed the samples and the full check was run, which shows that the refusal
        // comes from the full check and not from an earlier stage.
        QCOMPARE(result.metrics.verified, 1);
        QCOMPARE(result.metrics.finalCheck, 1);
        QVERIFY(result.metrics.largeDifferenceFraction > 0.03);
    }

    void limits_data()
    {
        QTest::addColumn<qint64>("maxPixels");
        QTest::addColumn<int>("maxHeight");
        QTest::addColumn<int>("maxFrames");
        QTest::addColumn<qint64>("memoryBudget");
        QTest::addColumn<int>("acceptedFrames");
        QTest::addColumn<QString>("message");

        const qint64 pixels = ScrollStitcher::DefaultMaxPixels;
        const qint64 budget = ScrollStitcher::DefaultMemoryBudget;
        // Frames are 492 x 360 and move by 100 rows.
        QTest::newRow("no pixels allowed") << qint64(0) << 32768 << 200 << budget << 0
                                           << "Das Scrollbild überschreitet die Bildgrenzen.";
        QTest::newRow("no frames allowed") << pixels << 32768 << 0 << budget << 0
                                           << "Das Scrollbild überschreitet die Bildgrenzen.";
        QTest::newRow("frame above the pixel limit") << qint64(492 * 360 - 1) << 32768 << 200 << budget << 0
                                                     << "Das Scrollbild überschreitet die Bildgrenzen.";
        QTest::newRow("frame above the height limit") << pixels << 359 << 200 << budget << 0
                                                      << "Das Scrollbild überschreitet die Bildgrenzen.";
        // The budget holds three copies of the frame at 4 bytes per pixel, 2125440 bytes, and is
        // already too small for the first frame.
        QTest::newRow("memory estimate of the first frame")
            << pixels << 32768 << 200 << qint64(492 * 360 * 4 * 3) << 0
            << "Das Speicherlimit der Scrollaufnahme ist erreicht.";
        QTest::newRow("frame count") << pixels << 32768 << 3 << budget << 3
                                     << "Die maximale Anzahl von Scrollbildern ist erreicht.";
        // Three frames give 360, 460 and 560 rows; the fourth would make 660 and exceed 600. The
        // next row sets the same bound through the pixel count, 492 x 600, and so also stops after
        // three frames.
        QTest::newRow("stitched height") << pixels << 600 << 200 << budget << 3
                                         << "Die Größen- oder Speichergrenze der Scrollaufnahme ist erreicht.";
        QTest::newRow("stitched pixels") << qint64(492 * 600) << 32768 << 200 << budget << 3
                                         << "Die Größen- oder Speichergrenze der Scrollaufnahme ist erreicht.";
    }

    void limits()
    {
        QFETCH(qint64, maxPixels);
        QFETCH(int, maxHeight);
        QFETCH(int, maxFrames);
        QFETCH(qint64, memoryBudget);
        QFETCH(int, acceptedFrames);
        QFETCH(QString, message);

        const FrameLayout layout;
        ScrollStitcher stitcher;
        stitcher.setMaxPixels(maxPixels);
        stitcher.setMaxHeight(maxHeight);
        stitcher.setMaxFrames(maxFrames);
        stitcher.setMemoryBudget(memoryBudget);
        for (int i = 0; i < acceptedFrames; ++i)
            QCOMPARE(stitcher.append(frameAt(m_page, layout, 100 * i), 0, 0, false).status, int(Result::Appended));
        // For rows with 0 accepted frames the loop doesn't run and this is the very first append,
        // so the limits are tested on a single frame.
        const Result refused = stitcher.append(frameAt(m_page, layout, 100 * acceptedFrames), 0, 0, false);
        QCOMPARE(refused.status, int(Result::Failed));
        QCOMPARE(int(refused.error), int(ScrollStitcher::LimitReached));
        QCOMPARE(refused.message, message);
        QCOMPARE(stitcher.frameCount(), acceptedFrames);
    }

    void memoryEstimateRefusedBeforeWork()
    {
        const FrameLayout layout;
        ScrollStitcher stitcher;
        stitcher.append(frameAt(m_page, layout, 0), 0, 0, false);
        // Enough for the first frame, not for a second one next to it.
        stitcher.setMemoryBudget(qint64(492) * 360 * 4 * 4);
        const Result refused = stitcher.append(frameAt(m_page, layout, 100), 0, 0, false);
        QCOMPARE(refused.message, QStringLiteral("Das Speicherlimit der Scrollaufnahme ist erreicht."));
        // Refused before any row was compared.
        QCOMPARE(refused.metrics.topSame, -1);
        QCOMPARE(refused.metrics.candidates, -1);
        QCOMPARE(stitcher.frameCount(), 1);
    }

    void heightNeverBeyond32768()
    {
        // Narrow frames of 2000 rows moving by 1500 rows reach the ceiling
        // after 21 joins even though the height limit says more.
        const QImage page = renderPage(64, 40000, 5);
        ScrollStitcher stitcher;
        stitcher.setMaxHeight(100000);
        int offset = 0;
        Result result;
        // Ends at the first append that isn't accepted. The first frame gives 2000 rows and 20
        // further joins give 32000; one more would need 33500. The offset advances only after
        // success, so the frames stay 1500 rows apart and within the 40000 rows of the page.
        for (;;) {
            result = stitcher.append(page.copy(0, offset, 64, 2000), 0, 0, false);
            if (result.status != Result::Appended)
                break;
            offset += 1500;
        }
        QCOMPARE(result.message, QStringLiteral("Die Größen- oder Speichergrenze der Scrollaufnahme ist erreicht."));
        QVERIFY(stitcher.stitched().height() <= 32768);
        // Without this lower bound the test would also pass if stitching stopped too early for
        // another reason.
        QVERIFY(stitcher.stitched().height() + 1500 > 32768);
        QCOMPARE(test::firstDifference(stitcher.stitched(), 0, stitcher.stitched().height(), page, 0, 0, 64),
                 QPoint(-1, -1));

        ScrollStitcher tall;
        tall.setMaxHeight(100000);
        // A single frame one row above the ceiling is refused as well. Its pixels are left
        // uninitialised, since the size alone decides.
        QCOMPARE(tall.append(QImage(8, 32769, QImage::Format_ARGB32), 0, 0, false).message,
                 QStringLiteral("Das Scrollbild überschreitet die Bildgrenzen."));
    }

    void copiesGrowIndependently_data()
    {
        QTest::addColumn<FrameLayout>("layout");
        FrameLayout bare;
        bare.header = bare.footer = bare.scrollbar = 0;
        QTest::newRow("with header and footer") << FrameLayout();
        QTest::newRow("plain page") << bare;
    }

    void copiesGrowIndependently()
    {
        // Copies share their pixels; each may go its own way without
        // disturbing the other or the original.
        QFETCH(FrameLayout, layout);
        ScrollStitcher original;
        original.append(frameAt(m_page, layout, 0), 0, 0, false);
        original.append(frameAt(m_page, layout, 100), 0, 0, false);
        // copy() makes a deep copy, so this reference can't change along with pixels shared by the
        // stitchers.
        const QImage before = original.stitched().copy();

        ScrollStitcher a = original;
        ScrollStitcher b = original;
        // Both copies continue at the same row of the image they share, but with different page
        // rows, and they take turns. If one wrote into the shared pixels in place, the other or
        // the original would show the wrong rows in the checks below.
        QCOMPARE(a.append(frameAt(m_page, layout, 200), 0, 0, false).offset, 100);
        QCOMPARE(b.append(frameAt(m_page, layout, 150), 0, 0, false).offset, 50);
        QCOMPARE(b.append(frameAt(m_page, layout, 330), 0, 0, false).offset, 180);
        QCOMPARE(a.append(frameAt(m_page, layout, 300), 0, 0, false).offset, 100);
        QCOMPARE(original.stitched(), before);
        // The original grows last, after both copies, and must still measure from its own frame at
        // 100: 120 - 100 = 20.
        QCOMPARE(original.append(frameAt(m_page, layout, 120), 0, 0, false).offset, 20);

        checkReconstruction(a.stitched(), layout, {0, 100, 200, 300});
        checkReconstruction(b.stitched(), layout, {0, 100, 150, 330});
        checkReconstruction(original.stitched(), layout, {0, 100, 120});
        // Images handed out earlier keep showing what they showed.
        QCOMPARE(before.height(), frameHeight(layout) + 100);
        const ScrollStitcher again = stitchAll(layout, {0, 100}, Search);
        QCOMPARE(again.stitched(), before);
    }

    void resultImageIsNotWrittenBehindTheCallersBack()
    {
        const FrameLayout layout;
        ScrollStitcher stitcher;
        stitcher.append(frameAt(m_page, layout, 0), 0, 0, false);
        QImage handedOut = stitcher.append(frameAt(m_page, layout, 100), 0, 0, false).image;
        const QImage snapshot = handedOut.copy();
        handedOut.setPixel(0, 0, qRgb(255, 0, 0)); // writing detaches it
        stitcher.append(frameAt(m_page, layout, 200), 0, 0, false);
        QCOMPARE(stitcher.stitched().pixel(0, 0), snapshot.pixel(0, 0));
        // Row 0 is left out because it holds the red pixel set above. All other rows must be as
        // they were handed out, although the stitcher has grown since.
        QCOMPARE(handedOut.copy(0, 1, handedOut.width(), handedOut.height() - 1),
                 snapshot.copy(0, 1, snapshot.width(), snapshot.height() - 1));
    }

    void scalingNoiseWithinTolerance()
    {
        // Frames that were resampled differ by a level or two everywhere;
        // the seam is still proven, only byte-identical bands are gone.
        FrameLayout layout;
        layout.header = layout.footer = layout.scrollbar = 0;
        const QList<int> offsets = {0, 90, 200, 260};
        ScrollStitcher stitcher;
        for (qsizetype i = 0; i < offsets.size(); ++i) {
            // Every frame gets its own seed, so the same page row carries different noise in two
            // frames, and two overlapping rows can differ by up to 2 levels per channel.
            const Result result = stitcher.append(noisy(frameAt(m_page, layout, offsets[i]), quint32(i + 1), 1), 0,
                                                  0, false);
            QCOMPARE(result.status, int(Result::Appended));
            QCOMPARE(result.offset, i == 0 ? 0 : offsets[i] - offsets[i - 1]);
        }
        const QImage expected = m_page.copy(0, 0, m_page.width(), offsets.last() + layout.viewport);
        QCOMPARE(stitcher.stitched().size(), expected.size());
        // Each stitched row must stay within 1 level of the clean page, which is the noise of a
        // single frame. Errors must not add up over the joins.
        QVERIFY(largestDifference(stitcher.stitched(), expected) <= 1);
    }
};

// The class is declared with Q_OBJECT in a .cpp file, so the moc file for it has to be included
// after the class, as the next line does.
GLIMMORA_TEST_MAIN(ScrollStitcherTest)
#include "tst_scrollstitcher.moc"
