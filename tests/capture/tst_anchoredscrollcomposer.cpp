/*
 * Feeds the composer scroll frames cut from known pages and checks the picture it assembles
 * against those same pages. A case calls begin() with a first frame and a background, then
 * append() for each later frame; the composer matches narrow centre strips through its
 * ScrollStitcher but keeps the full frames, and renderAccepted() joins them. Noise pages serve for
 * limits and refusals, a rendered page with header, footer and scroll bar for the round trip, and
 * a raster page for content that snaps one row off. Since the pages are known, offsets, cuts and
 * output rows are compared exactly, not within a tolerance.
 */
#include "capture/anchoredscrollcomposer.h"
#include "stitchpage.h"
#include "support/patternpictures.h"
#include "support/testsession.h"

#include <QApplication>
#include <QTest>

using namespace glimmora;
using glimmora::test::FrameLayout;
using glimmora::test::frameAt;
using glimmora::test::frameHeight;
using Result = ScrollStitcher::Result;

// Lets roundTrip_data() carry a whole layout as a test column. The macro has to stand at global
// scope, so it stays ahead of the unnamed namespace.
Q_DECLARE_METATYPE(FrameLayout)

namespace {

QImage noisePage(int width, int height)
{
    return test::noisePicture(width, height, 2463534242u);
}

// Rows [offset, offset + height) of a page, without copying its pixels.
QImage view(const QImage& page, int offset, int height)
{
    // The result points into the page's pixels and keeps the page's line length, so the page must
    // outlive it and whatever holds it. The cases below declare the page before the composer,
    // which is therefore destroyed first.
    return QImage(page.constScanLine(offset), page.width(), height, page.bytesPerLine(), page.format());
}

// Rows of a checker that flips from row to row, with bands of one colour:
// content that scrolls by whole rows but may snap one row off in places.
QImage rasterPage(int width, int rows)
{
    // First row and height of each band: rows 120 to 130, 245 to 255, 325 to 335 and 400 to 409.
    // snapped() is called so that its jumps fall inside the second and third band.
    const int bands[][2] = {{120, 11}, {245, 11}, {325, 11}, {400, 10}};
    QImage page(width, rows, QImage::Format_ARGB32);
    for (int y = 0; y < rows; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(page.scanLine(y));
        // Red alternates between 20 and 220, so a shift by one row changes every checker pixel.
        // Green repeats after 256 rows, and blue then rises by 40 to keep such rows apart.
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x + y) % 2 ? 220 : 20, y & 0xff, 60 + 40 * (y >> 8));
        for (int i = 0; i < 4; ++i) {
            if (y >= bands[i][0] && y < bands[i][0] + bands[i][1])
                std::fill_n(line, width, qRgb(40 + 30 * i, 200 - 20 * i, 90));
        }
    }
    return page;
}

// Rows of the page from shift on, where frame rows [a, b) come from one page row further down.
// With shift 100, a 150 and b 230, frame row 149 shows page row 249 and row 150 shows 251, so 250
// is missing; rows 229 and 230 both show 330. Both places lie in one-colour bands, so neither the
// lost nor the doubled row shows an edge. The page needs at least shift + height rows.
QImage snapped(const QImage& page, int height, int shift, int a, int b)
{
    QImage frame(page.width(), height, QImage::Format_ARGB32);
    for (int r = 0; r < height; ++r)
        std::copy_n(reinterpret_cast<const QRgb*>(page.constScanLine(r + shift + (r >= a && r < b ? 1 : 0))),
                    page.width(), reinterpret_cast<QRgb*>(frame.scanLine(r)));
    return frame;
}

} // namespace

// Every case builds its own composer; only the rendered page is shared, and the cases only read
// it.
class AnchoredScrollComposerTest : public QObject
{
    Q_OBJECT

private:
    QImage m_page;

private Q_SLOTS:
    void initTestCase() { m_page = test::renderPage(480, 3200, 13); }

    void beginRefusals_data()
    {
        QTest::addColumn<QImage>("frame");
        QTest::addColumn<QImage>("background");
        QTest::addColumn<int>("topInset");
        QTest::addColumn<int>("bottomInset");

        const QImage frame = noisePage(200, 300);
        QTest::newRow("null frame") << QImage() << QImage() << 0 << 0;
        QTest::newRow("background of another size") << frame << frame.copy(0, 0, 200, 299) << 0 << 0;
        // Frame and background are cropped alike, so the width alone is at fault and not a size
        // mismatch. 128 pixels are enough, as hundredFrames() shows.
        QTest::newRow("127 pixels wide") << frame.copy(0, 0, 127, 300) << frame.copy(0, 0, 127, 300) << 0 << 0;
        QTest::newRow("127 pixels high") << frame.copy(0, 0, 200, 127) << frame.copy(0, 0, 200, 127) << 0 << 0;
        QTest::newRow("negative inset") << frame << frame << -1 << 0;
        // 100 + 51 is 151 of 300 rows. beginsWithTheFirstFrame() has exactly half, 100 + 50,
        // accepted.
        QTest::newRow("insets above half the height") << frame << frame << 100 << 51;
    }

    void beginRefusals()
    {
        QFETCH(QImage, frame);
        QFETCH(QImage, background);
        QFETCH(int, topInset);
        QFETCH(int, bottomInset);

        AnchoredScrollComposer composer;
        // Fills the composer first; otherwise the empty state checked below would prove nothing
        // about the refused call.
        QVERIFY(composer.begin(noisePage(200, 300), noisePage(200, 300), 0, 0));
        QVERIFY(!composer.begin(frame, background, topInset, bottomInset));
        // A refused begin has still reset everything.
        QVERIFY(composer.frames().isEmpty());
        QVERIFY(composer.background().isNull());
        QCOMPARE(composer.storedBytes(), qint64(0));
        QVERIFY(composer.stitcher().stitched().isNull());
        QCOMPARE(int(composer.partial().error), int(ScrollStitcher::InvalidFrame));
    }

    void beginsWithTheFirstFrame()
    {
        const QImage frame = noisePage(200, 300);
        // Flipped, so that a mix-up of frame and background would show.
        const QImage background = noisePage(200, 300).mirrored();
        AnchoredScrollComposer composer;
        QVERIFY(composer.begin(frame, background, 100, 50));
        QCOMPARE(composer.frames().size(), 1);
        QCOMPARE(composer.frames().first().offset, 0);
        QCOMPARE(composer.frames().first().cut, -1);
        QCOMPARE(composer.background(), background);
        QCOMPARE(composer.storedBytes(), frame.sizeInBytes() + background.sizeInBytes());
        // The stitcher sees only the centre quarter between the insets.
        const QImage strip = composer.center(frame);
        // A quarter of 200 columns is 50, centred from column 75; between the insets 300 - 100 -
        // 50 = 150 rows remain.
        QCOMPARE(strip, frame.copy(75, 100, 50, 150));
        QCOMPARE(composer.stitcher().stitched(), strip);
        // With only the first frame the output is that frame.
        const Result rendered = composer.renderAccepted();
        QCOMPARE(rendered.status, int(Result::Appended));
        QCOMPARE(rendered.image, frame);
    }

    void renderingWithoutFrames()
    {
        // Nothing stored: an error, never a look at a frame that is not there.
        const AnchoredScrollComposer composer;
        for (const Result& result : {composer.renderAccepted(), composer.partial()}) {
            QCOMPARE(result.status, int(Result::Failed));
            QCOMPARE(int(result.error), int(ScrollStitcher::InvalidFrame));
            QCOMPARE(result.message, QStringLiteral("Es fehlen Scrollaufnahmen."));
            QVERIFY(result.image.isNull());
        }
    }

    void roundTrip_data()
    {
        QTest::addColumn<FrameLayout>("layout");
        QTest::addColumn<int>("topInset");
        QTest::addColumn<int>("bottomInset");
        QTest::addColumn<bool>("measured");
        QTest::addColumn<QString>("png");

        // A blinking caret in the header can only be told from scrolling
        // content with a measured step.
        FrameLayout caret;
        caret.caret = true;
        const FrameLayout plain;
        // 36 + 300 + 24 = 360 rows, so the insets come to 90 at the top and 30 at the bottom. The
        // 30 rows cover the footer, and the 90 also cover the header with its caret.
        const int height = frameHeight(plain);
        // The insets the automatic capture uses for range targets and for
        // web pages.
        QTest::newRow("range target, measured") << caret << 0 << height / 12 << true << "composer";
        QTest::newRow("range target, searched") << plain << 0 << height / 12 << false << "";
        QTest::newRow("web page insets") << caret << height / 4 << height / 12 << true << "";
    }

    void roundTrip()
    {
        QFETCH(FrameLayout, layout);
        QFETCH(int, topInset);
        QFETCH(int, bottomInset);
        QFETCH(bool, measured);
        QFETCH(QString, png);

        // Steps range from a single row (230 to 231) to 160 rows. The shortest strip has 360 - 90
        // - 30 = 240 rows, so neighbouring frames still share at least 80.
        const QList<int> offsets = {0, 110, 230, 231, 380, 500, 655, 800, 960, 1100};
        AnchoredScrollComposer composer;
        QVERIFY(composer.begin(frameAt(m_page, layout, 0, 0), frameAt(m_page, layout, 0, 0), topInset, bottomInset));
        for (qsizetype i = 1; i < offsets.size(); ++i) {
            const int delta = offsets[i] - offsets[i - 1];
            // A step of 0 leaves the composer to find the offset itself; either way it must report
            // the exact distance. The index draws the caret in the odd frames.
            const Result result =
                composer.append(frameAt(m_page, layout, offsets[i], int(i)), measured ? delta : 0, 2, false);
            QCOMPARE(result.status, int(Result::Appended));
            QCOMPARE(result.offset, delta);
            QCOMPARE(composer.frames().last().offset, offsets[i]);
        }
        QCOMPARE(composer.totalOffset(), offsets.last());

        const Result rendered = composer.renderAccepted();
        QCOMPARE(rendered.status, int(Result::Appended));
        const QImage image = rendered.image;
        QCOMPARE(image.height(), frameHeight(layout) + offsets.last());
        const QImage first = frameAt(m_page, layout, 0, 0);
        const QImage last = frameAt(m_page, layout, offsets.last(), int(offsets.size() - 1));
        // 1100 + 300 = 1400 page rows; with 36 header and 24 footer rows that gives the 1460 rows
        // of the output.
        const int pageRows = offsets.last() + layout.viewport;
        // The header must come from the first frame, where the caret is not drawn.
        QCOMPARE(test::firstDifference(image, 0, layout.header, first, 0, 0, image.width()), QPoint(-1, -1));
        // Only the page's own columns are compared, because the scroll bar's thumb moves from
        // frame to frame.
        QCOMPARE(test::firstDifference(image, layout.header, layout.header + pageRows, m_page, 0, 0, m_page.width()),
                 QPoint(-1, -1));
        // The footer may appear only once, at the very bottom, taken from the last frame.
        QCOMPARE(test::firstDifference(image, image.height() - layout.footer, image.height(), last,
                                       last.height() - layout.footer, 0, image.width()),
                 QPoint(-1, -1));
        QCOMPARE(composer.partial().image, image);
        if (!png.isEmpty())
            QVERIFY(image.save(QStringLiteral("/tmp/glimmora-stitch-%1.png").arg(png)));
    }

    void sizeChanges()
    {
        // Without a begin() there is no size to agree with, so the append is answered as a size
        // change, whereas rendering in that state reports InvalidFrame.
        AnchoredScrollComposer empty;
        Result result = empty.append(noisePage(200, 300), 0, 0, false);
        QCOMPARE(int(result.error), int(ScrollStitcher::SizeChanged));
        QCOMPARE(result.message, QStringLiteral("Der Scrollbereich hat seine Größe geändert."));

        const QImage page = noisePage(200, 900);
        AnchoredScrollComposer composer;
        QVERIFY(composer.begin(page.copy(0, 0, 200, 300), page.copy(0, 0, 200, 300), 0, 0));
        result = composer.append(page.copy(0, 50, 200, 299), 0, 0, false);
        QCOMPARE(int(result.error), int(ScrollStitcher::SizeChanged));
        QCOMPARE(result.message, QStringLiteral("Der Scrollbereich hat seine Größe geändert."));
        QCOMPARE(composer.frames().size(), 1);
    }

    void hundredFrames()
    {
        // Long enough for a 101st frame at offset 2000, so its refusal comes from the count and
        // not from lacking content.
        const QImage page = noisePage(128, 160 + 100 * 20);
        AnchoredScrollComposer composer;
        QVERIFY(composer.begin(view(page, 0, 160), view(page, 0, 160), 0, 0));
        for (int i = 1; i < 100; ++i)
            QCOMPARE(composer.append(view(page, 20 * i, 160), 20, 2, false).status, int(Result::Appended));
        QCOMPARE(composer.frames().size(), 100);
        // The 101st frame is refused before anything is matched.
        const Result refused = composer.append(view(page, 2000, 160), 20, 2, false);
        QCOMPARE(int(refused.error), int(ScrollStitcher::LimitReached));
        QCOMPARE(refused.message, QStringLiteral("Die Speichergrenze der Scrollaufnahme ist erreicht."));
        // Still the unset value, which shows that no comparison took place.
        QCOMPARE(refused.metrics.topSame, -1);
        QCOMPARE(composer.frames().size(), 100);
        QCOMPARE(composer.renderAccepted().image, page.copy(0, 0, 128, 160 + 99 * 20));
    }

    void storedBytesLimit()
    {
        // Frames of 32 MiB (viewed in place): first frame and background
        // take 64 MiB, four more frames reach 192 MiB, a fifth is refused.
        const QImage page = noisePage(2048, 4096 + 5 * 1000);
        AnchoredScrollComposer composer;
        QVERIFY(composer.begin(view(page, 0, 4096), view(page, 0, 4096), 0, 0));
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(composer.append(view(page, 1000 * i, 4096), 1000, 0, false).status, int(Result::Appended));
        // Six times 2048 x 4096 pixels of 4 bytes. The background counts in full although it views
        // the same pixels as the first frame, and 192 MiB itself is still accepted.
        QCOMPARE(composer.storedBytes(), qint64(201326592));
        const Result refused = composer.append(view(page, 5000, 4096), 1000, 0, false);
        QCOMPARE(int(refused.error), int(ScrollStitcher::LimitReached));
        QCOMPARE(refused.message, QStringLiteral("Die Speichergrenze der Scrollaufnahme ist erreicht."));
    }

    void outputHeightLimit()
    {
        // The strips stay below 32768 rows, the full frames would not.
        const QImage page = noisePage(128, 2000 + 22 * 1400);
        AnchoredScrollComposer composer;
        // The bottom inset leaves strips of 1834 rows, which grow to 1834 + 22 * 1400 = 32634 and
        // stay within the limit. The full frames reach 2000 + 30800 = 32800, so every append
        // succeeds and only the rendering is refused.
        QVERIFY(composer.begin(view(page, 0, 2000), view(page, 0, 2000), 0, 166));
        for (int i = 1; i <= 22; ++i)
            QCOMPARE(composer.append(view(page, 1400 * i, 2000), 1400, 0, false).status, int(Result::Appended));
        QCOMPARE(composer.totalOffset() + 2000, 32800);
        const Result rendered = composer.renderAccepted();
        QCOMPARE(int(rendered.error), int(ScrollStitcher::LimitReached));
        QCOMPARE(rendered.message, QStringLiteral("Die Speichergrenze der Scrollaufnahme ist erreicht."));
    }

    void stitcherRefusalsPassThrough()
    {
        const QImage page = noisePage(200, 1200);
        AnchoredScrollComposer composer;
        QVERIFY(composer.begin(page.copy(0, 0, 200, 300), page.copy(0, 0, 200, 300), 0, 0));
        // Rows 800 to 1099 share nothing with the first frame's rows 0 to 299.
        const Result far = composer.append(page.copy(0, 800, 200, 300), 0, 0, false);
        QCOMPARE(int(far.error), int(ScrollStitcher::NoOverlap));
        // The same frame again: the stitcher reports the end as finished.
        const Result same = composer.append(page.copy(0, 0, 200, 300), 0, 0, false);
        QCOMPARE(same.status, int(Result::Finished));
        // Neither the refused frame nor the repeated one was stored.
        QCOMPARE(composer.frames().size(), 1);
    }

    void rasterSeamsCarryCuts()
    {
        const QImage page = rasterPage(256, 700);
        const QImage first = page.copy(0, 0, 256, 400);
        // Matches the first frame at offset 100 except in its rows 150 to 229, which are one page
        // row ahead.
        const QImage second = snapped(page, 400, 100, 150, 230);
        // The third frame is snapped like the second, so it joins regularly.
        const QImage third = snapped(page, 400, 200, 50, 130);
        AnchoredScrollComposer composer;
        QVERIFY(composer.begin(first, first, 0, 0));
        Result result = composer.append(second, 0, 0, true);
        QCOMPARE(result.status, int(Result::Appended));
        QVERIFY(result.metrics.rasterSeam);
        QCOMPARE(result.offset, 100);
        // The second frame takes over at its row 21, which is output row 100 + 21 = 121, inside
        // the one-colour band of rows 120 to 130. The rows that snapped come later and so are
        // taken from the second frame alone.
        QCOMPARE(composer.frames().last().cut, 21);

        result = composer.append(third, 0, 0, true);
        QCOMPARE(result.status, int(Result::Appended));
        // Permission for a raster seam does not force one: frames that match row for row join as
        // usual.
        QVERIFY(!result.metrics.rasterSeam);
        QCOMPARE(result.offset, 100);
        QCOMPARE(composer.frames().last().cut, 0); // its normal first row

        const QImage image = composer.renderAccepted().image;
        QCOMPARE(image.height(), 600);
        // The output is 121 rows of the first frame, then rows 21 to 99 of the second, then the
        // whole third from row 200: 121 + 79 + 400 = 600.
        QCOMPARE(image.copy(0, 0, 256, 121), first.copy(0, 0, 256, 121));
        QCOMPARE(image.copy(0, 121, 256, 79), second.copy(0, 21, 256, 79));
        QCOMPARE(image.copy(0, 200, 256, 400), third);
    }

    void rasterSeamNeedsItsPermission()
    {
        const QImage page = rasterPage(256, 700);
        AnchoredScrollComposer composer;
        QVERIFY(composer.begin(page.copy(0, 0, 256, 400), page.copy(0, 0, 256, 400), 0, 0));
        // The same pair of frames as in rasterSeamsCarryCuts(), with only the last argument
        // changed.
        const Result refused = composer.append(snapped(page, 400, 100, 150, 230), 0, 0, false);
        QCOMPARE(int(refused.error), int(ScrollStitcher::ContentChanged));
        QCOMPARE(composer.frames().size(), 1);
    }
};

GLIMMORA_TEST_MAIN(AnchoredScrollComposerTest)
#include "tst_anchoredscrollcomposer.moc"
