/*
 * Checks how parts that stand still beside scrolling content are recognised and composed: side
 * panels, smooth outer borders and small objects on such borders. The first tests call the single
 * measures on small drawn images placed right at their limits. The last three feed whole frames to
 * a ScrollStitcher, where a side part is first found, then confirmed by a later step and finally
 * checked again at the end. All frames are windows onto one page rendered before the tests, so the
 * stitched result can be compared with that page pixel by pixel.
 */
#include "capture/scrollstitcher.h"
#include "capture/stitchsides.h"
#include "stitchpage.h"
#include "support/testsession.h"

#include <QApplication>
#include <QTest>

using namespace glimmora;
using namespace glimmora::stitch;
using StitchResult = ScrollStitcher::Result;

namespace {

constexpr QRgb PanelColour = 0xffe6eaf0;

QImage filledImage(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A window with a fixed navigation panel on the left (menu entries in its
// upper seven eighths, plain below) beside the scrolling page.
QImage panelFrame(const QImage& page, int offset, int panelWidth = 100, const QString& firstEntry = QString())
{
    // Entries start at y = 4 and repeat every 18 rows while y < 260, so the last of the 15 starts
    // at 256 and rows 272 to 319 stay plain. The stitched image continues the panel downwards with
    // that plain colour.
    const int height = 320;
    QImage frame(panelWidth + page.width(), height, QImage::Format_ARGB32);
    frame.fill(PanelColour);
    QPainter painter(&frame);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(QColor(30, 40, 60));
    for (int i = 0, y = 4; y < height * 7 / 8 - 20; ++i, y += 18) {
        // Only the first entry can be replaced, which lets a test change the panel while the page
        // beside it stays the same.
        const QString entry = i == 0 && !firstEntry.isEmpty() ? firstEntry : QStringLiteral("Menüpunkt %1").arg(i + 1);
        painter.drawText(QRect(6, y, panelWidth - 12, 16), Qt::AlignLeft | Qt::AlignVCenter, entry);
    }
    // `offset` is the scroll position: frame row y shows page row offset + y. The page must reach
    // at least to offset + 320, or panel colour would show through below it.
    painter.drawImage(QPoint(panelWidth, 0), page, QRect(0, offset, page.width(), height));
    painter.end();
    return frame;
}

// A window whose content sits between two fixed borders of a steep vertical
// gradient, optionally with a small object on the right border.
QImage borderFrame(const QImage& page, int offset, QRect object = QRect())
{
    const int height = 300;
    const int border = 16;
    QImage frame(page.width() + 2 * border, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        // Red and green fall from 255 in row 0 to 0 in row 299, by at most one level per row,
        // while blue stays at 255.
        const int v = 255 - y * 255 / (height - 1);
        QRgb* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
        std::fill_n(line, frame.width(), qRgb(v, v, 255));
    }
    QPainter painter(&frame);
    painter.drawImage(QPoint(border, 0), page, QRect(0, offset, page.width(), height));
    // The object is placed in frame coordinates and ignores `offset`, so it stands still while the
    // page scrolls.
    if (!object.isNull())
        painter.fillRect(object, QColor(200, 30, 30));
    painter.end();
    return frame;
}

} // namespace

class StitchSidesTest : public QObject
{
    Q_OBJECT

private:
    QImage m_page;

private Q_SLOTS:
    // Rendered once for the whole class, because the tests only read from it.
    void initTestCase() { m_page = test::renderPage(480, 2400, 21); }

    void uniformColumns_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("uniform");
        QTest::newRow("top pixel 3 apart") << 3 << true;
        QTest::newRow("top pixel 4 apart") << 4 << false;
    }

    // A deviation of 3 levels in a single pixel still counts as uniform and 4 doesn't. The
    // neighbouring column is tested too, to show that only the named column is read.
    void uniformColumns()
    {
        QFETCH(int, change);
        QFETCH(bool, uniform);
        QImage image = filledImage(4, 50, qRgb(100, 100, 100));
        image.setPixel(2, 0, qRgb(100, 100 + change, 100));
        QCOMPARE(uniformColumn(image, 2), uniform);
        QVERIFY(uniformColumn(image, 1));
    }

    void texture_data()
    {
        QTest::addColumn<int>("dots");
        QTest::addColumn<bool>("bottomDot");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("textured");
        // Each dot inside the column makes itself and the pixel below edges.
        QTest::newRow("24 edge pixels") << 12 << false << 1 << true;
        // Eleven dots give 22 edge pixels. The dot in the last row has no pixel below it and adds
        // only one, so the column stays one short of the 24 required.
        QTest::newRow("23 edge pixels") << 11 << true << 1 << false;
        QTest::newRow("width 0 still visits the column") << 12 << false << 0 << true;
    }

    void texture()
    {
        QFETCH(int, dots);
        QFETCH(bool, bottomDot);
        QFETCH(int, width);
        QFETCH(bool, textured);
        QImage image = filledImage(6, 60, qRgb(100, 100, 100));
        // The dots are four rows apart, from row 2 to row 46 at most, so their edges don't touch
        // and the last row stays free for the extra dot.
        for (int i = 0; i < dots; ++i)
            image.setPixel(3, 2 + 4 * i, qRgb(140, 100, 100));
        if (bottomDot)
            image.setPixel(3, 59, qRgb(140, 100, 100));
        QCOMPARE(sidebarTexture(image, 3, width), textured);
    }

    void sidebarCandidatesOfAPanel()
    {
        const QImage previous = panelFrame(m_page, 0);
        const QImage cur = panelFrame(m_page, 70);
        const QList<SidebarCandidate> left = sidebarCandidates(previous, cur, false, 70);
        QCOMPARE(left.size(), 1);
        // The detected width may be smaller than the 100 columns drawn, hence the range. Later
        // tests read the width from the result for the same reason.
        QVERIFY(left.first().width >= 60 && left.first().width <= 100);
        QCOMPARE(left.first().extra, 0);
        // The page has no panel on the right.
        QVERIFY(sidebarCandidates(previous, cur, true, 70).isEmpty());
    }

    void sidebarCandidatesRefused_data()
    {
        QTest::addColumn<QImage>("previous");
        QTest::addColumn<QImage>("cur");

        const QImage page = test::renderPage(480, 2400, 21);
        QTest::newRow("23 pixels wide") << panelFrame(page, 0).copy(0, 0, 23, 320)
                                        << panelFrame(page, 70).copy(0, 0, 23, 320);
        QTest::newRow("47 rows high") << panelFrame(page, 0).copy(0, 0, 580, 47)
                                      << panelFrame(page, 70).copy(0, 0, 580, 47);
        // Entries only in the first columns: narrower than 8 after trimming.
        QImage narrow = panelFrame(page, 0, 100, QStringLiteral(" "));
        QImage narrowLater = panelFrame(page, 70, 100, QStringLiteral(" "));
        for (QImage* frame : {&narrow, &narrowLater}) {
            QPainter painter(frame);
            // Wipes the panel and draws 27 bars in columns 1 to 5. Each such column then has two
            // edges per bar, 54 in all against the 24 that texture() asks for, so the panel is
            // textured but narrow.
            painter.fillRect(0, 0, 100, 320, QColor(PanelColour));
            for (int y = 10; y < 250; y += 9)
                painter.fillRect(1, y, 5, 3, QColor(30, 40, 60));
        }
        QTest::newRow("narrower than 8 columns") << narrow << narrowLater;
        // The panel's last row changes in one column between the frames.
        QImage changed = panelFrame(page, 70);
        {
            QPainter painter(&changed);
            // Column 20 turns five levels redder in rows 280 to 319 of the later frame only, which
            // is more than the 3 levels sameSidebar() lets pass.
            painter.fillRect(QRect(20, 320 - 40, 1, 40), QColor(0xe6 + 5, 0xea, 0xf0));
        }
        QTest::newRow("bottom row differs") << panelFrame(page, 0) << changed;
    }

    void sidebarCandidatesRefused()
    {
        QFETCH(QImage, previous);
        QFETCH(QImage, cur);
        QVERIFY(sidebarCandidates(previous, cur, false, 70).isEmpty());
    }

    void sameSidebars()
    {
        const QImage frame = panelFrame(m_page, 0);
        const QImage strip = frame.copy(0, 0, 100, 320);
        QVERIFY(sameSidebar(strip, frame, 0));
        QVERIFY(!sameSidebar(QImage(), frame, 0));
        // A strip of another height is refused even though all of its rows match.
        QVERIFY(!sameSidebar(strip.copy(0, 0, 100, 319), frame, 0));
        QImage near = frame.copy();
        // Row 300 lies below the entries, so the pixel starts from the plain panel colour. Three
        // levels of red pass and four don't.
        near.setPixel(50, 300, qRgb(0xe6 + 3, 0xea, 0xf0));
        QVERIFY(sameSidebar(strip, near, 0));
        near.setPixel(50, 300, qRgb(0xe6 + 4, 0xea, 0xf0));
        QVERIFY(!sameSidebar(strip, near, 0));
        QImage clear = frame.copy();
        // Opacity has no such tolerance: 254 instead of 255 is enough to refuse.
        clear.setPixel(50, 300, qRgba(0xe6, 0xea, 0xf0, 254));
        QVERIFY(!sameSidebar(strip, clear, 0));
    }

    // The two numbers are a column and a row. In a 30 x 30 image the left corner area covers
    // columns 0 to 7 and rows 22 to 29, so (7, 22) is its innermost pixel, while (8, 29) and (3,
    // 21) lie just outside.
    void roundedCorners()
    {
        QImage image = filledImage(30, 30, qRgb(10, 10, 10));
        QVERIFY(!roundedBottomCorner(image, 0, 29));
        image.setPixel(0, 29, qRgba(0, 0, 0, 0));
        QVERIFY(roundedBottomCorner(image, 7, 22));
        QVERIFY(!roundedBottomCorner(image, 8, 29));
        QVERIFY(!roundedBottomCorner(image, 3, 21));
        // The right corner is judged by its own pixels, which are still opaque.
        QVERIFY(!roundedBottomCorner(image, 29, 29));
        // Fully transparent, yet refused: at 23 columns the image is too narrow for the corner
        // test.
        QImage small = filledImage(23, 30, qRgba(0, 0, 0, 0));
        QVERIFY(!roundedBottomCorner(small, 0, 29));
    }

    // The expected values are border widths. -1 appears for an image without any content and for a
    // border that carries content itself, and 0 for a border that ends too soon.
    void smoothBorders_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");

        QTest::newRow("uniform image") << filledImage(90, 100, qRgb(50, 60, 70)) << -1 << -1;
        QImage bordered = filledImage(90, 100, qRgb(50, 60, 70));
        {
            QPainter painter(&bordered);
            // The content fills columns 12 to 77 of 90, which leaves columns 0 to 11 and 78 to 89
            // as borders.
            painter.fillRect(12, 0, 66, 100, QColor(200, 200, 200));
            painter.fillRect(40, 20, 10, 10, QColor(0, 0, 0));
        }
        QTest::newRow("12-column borders") << bordered << 12 << 12;
        QImage thin = bordered.copy();
        {
            QPainter painter(&thin);
            // Content now begins in column 3 on the left only, so the right border must still
            // measure 12.
            painter.fillRect(3, 0, 9, 100, QColor(200, 200, 200));
        }
        QTest::newRow("border ending after 3 columns") << thin << 0 << 12;
        // A soft dot (levels 3, 7, 3 above the border colour in one column)
        // is tolerated once; a second one on a small border is content.
        QImage dotted = bordered.copy();
        // Going down the column the levels step by 3, 4, 4 and 3, which makes a soft spot rather
        // than a hard edge.
        auto softDot = [](QImage& image, int x, int y) {
            image.setPixel(x, y - 1, qRgb(53, 63, 73));
            image.setPixel(x, y, qRgb(57, 67, 77));
            image.setPixel(x, y + 1, qRgb(53, 63, 73));
        };
        softDot(dotted, 5, 50);
        QTest::newRow("one soft dot") << dotted << 12 << 12;
        QImage twoDots = dotted.copy();
        // This copy already holds the dot in column 5. The second one, in column 8, lies on the
        // same left border, so the right one keeps its width.
        softDot(twoDots, 8, 70);
        QTest::newRow("two soft dots") << twoDots << -1 << 12;
        QImage blob = bordered.copy();
        {
            QPainter painter(&blob);
            // Unlike the soft dot, this square in columns 84 to 86 starts abruptly, 8 levels above
            // the border, and covers several columns.
            painter.fillRect(84, 40, 3, 3, QColor(58, 68, 78));
        }
        QTest::newRow("a blob on the border") << blob << 12 << -1;
    }

    void smoothBorders()
    {
        QFETCH(QImage, image);
        QFETCH(int, left);
        QFETCH(int, right);
        QCOMPARE(smoothOuterWidth(image, false), left);
        QCOMPARE(smoothOuterWidth(image, true), right);
    }

    // The strip covers columns 60 to 75, and its middle third is rows 100 to 199. An object must
    // stay clear of that third, because composeBackground() stretches it, and must keep some
    // distance from the strip's edges.
    void edgeObjects_data()
    {
        QTest::addColumn<QRect>("object");
        QTest::addColumn<bool>("accepted");
        // Border strip at x 60, 16 wide, in a 300-row image.
        QTest::newRow("upper part") << QRect(65, 40, 6, 6) << true;
        QTest::newRow("lower third") << QRect(65, 240, 6, 6) << true;
        QTest::newRow("across the middle third") << QRect(65, 95, 6, 10) << false;
        // Rows 2 to 7 leave just two clear rows above the object. The next case leaves two below
        // it, in rows 298 and 299.
        QTest::newRow("in the top two rows") << QRect(65, 2, 6, 6) << false;
        QTest::newRow("in the bottom three rows") << QRect(65, 292, 6, 6) << false;
        QTest::newRow("at the strip's left edge") << QRect(62, 40, 6, 6) << false;
        // Columns 68 to 73 leave only two clear columns on the right. Starting at 67 leaves three,
        // which the next case accepts.
        QTest::newRow("at the strip's right edge") << QRect(68, 40, 6, 6) << false;
        QTest::newRow("just inside the right edge") << QRect(67, 40, 6, 6) << true;
        QTest::newRow("too wide") << QRect(63, 40, 13, 6) << false;
        QTest::newRow("too high") << QRect(65, 200, 6, 38) << false;
    }

    void edgeObjects()
    {
        QFETCH(QRect, object);
        QFETCH(bool, accepted);
        const QImage reference = filledImage(80, 300, qRgb(90, 90, 120));
        QImage image = reference.copy();
        // The temporary painter ends with this statement, so the image is complete before it is
        // measured.
        QPainter(&image).fillRect(object, QColor(250, 250, 0));
        QRect rect;
        QCOMPARE(edgeObject(reference, image, 60, 16, rect), accepted);
        // The rectangle is reported for refused objects as well, so a caller must go by the return
        // value and not by whether it is filled.
        QCOMPARE(rect, object);
    }

    void edgeObjectBasics()
    {
        const QImage reference = filledImage(80, 300, qRgb(90, 90, 120));
        // Starts out filled, to show that a call which finds nothing resets it to a null
        // rectangle. Finding nothing is a success, also for a strip of width 0.
        QRect rect(1, 1, 1, 1);
        QVERIFY(edgeObject(reference, reference, 60, 0, rect));
        QVERIFY(rect.isNull());
        QVERIFY(edgeObject(reference, reference, 60, 16, rect));
        QVERIFY(rect.isNull());
        QImage faint = reference.copy();
        // A difference of 3 levels is taken as noise and leaves the rectangle null.
        faint.setPixel(66, 50, qRgb(93, 90, 120));
        QVERIFY(edgeObject(reference, faint, 60, 16, rect));
        QVERIFY(rect.isNull());
        QImage hole = reference.copy();
        // The colour is the same but the pixel is no longer opaque, which makes the whole strip
        // fail.
        hole.setPixel(66, 50, qRgba(90, 90, 120, 200));
        QVERIFY(!edgeObject(reference, hole, 60, 16, rect));
    }

    // The two-pixel ring tolerates 3 levels and the inside none: a single level at (8, 8) is
    // already a difference. A null rectangle has nothing to compare and counts as equal.
    void patches()
    {
        const QImage a = filledImage(20, 20, qRgb(100, 100, 100));
        QImage b = a.copy();
        const QRect rect(5, 5, 8, 8); // ring: columns 5, 6, 11, 12 and rows 5, 6, 11, 12
        b.setPixel(6, 9, qRgb(103, 100, 100));
        QVERIFY(samePatch(a, b, rect));
        b.setPixel(6, 9, qRgb(104, 100, 100));
        QVERIFY(!samePatch(a, b, rect));
        QImage inner = a.copy();
        inner.setPixel(8, 8, qRgb(101, 100, 100));
        QVERIFY(!samePatch(a, inner, rect));
        QVERIFY(samePatch(a, inner, QRect()));
    }

    void backgrounds()
    {
        QImage first(20, 30, QImage::Format_ARGB32);
        // Red rises by 8 per row, so a pixel's colour tells which source row it came from.
        for (int y = 0; y < 30; ++y)
            std::fill_n(reinterpret_cast<QRgb*>(first.scanLine(y)), 20, qRgb(8 * y, 100, 255 - 8 * y));

        // As high as the first frame: the strip is copied unchanged.
        QImage same = filledImage(20, 30, qRgb(0, 0, 0));
        composeBackground(same, first, first, 2, 5, QRect());
        QCOMPARE(same.copy(2, 0, 5, 30), first.copy(2, 0, 5, 30));
        // Column 7 is the first one beyond the strip of columns 2 to 6 and must not be touched.
        QCOMPARE(same.pixel(7, 10), qRgb(0, 0, 0));

        // Taller: the top and bottom thirds stay, the middle is stretched.
        QImage tall = filledImage(20, 90, qRgb(0, 0, 0));
        QImage cur = first.copy();
        cur.setPixel(3, 25, qRgb(1, 2, 3)); // an object in the lower third
        // First rows 0 to 9 stay at the top, rows 20 to 29 move to 80 to 89, and rows 10 to 19 are
        // spread over output rows 10 to 79.
        composeBackground(tall, first, cur, 2, 5, QRect(3, 25, 1, 1));
        QCOMPARE(tall.copy(2, 0, 5, 10), first.copy(2, 0, 5, 10));
        // Starts at column 4 because the object from the later frame covers column 3 in this
        // third.
        QCOMPARE(tall.copy(4, 80, 3, 10), first.copy(4, 20, 3, 10));
        // Objects keep their distance from the bottom: row 25 of 30 lands in row 90 - 30 + 25 =
        // 85.
        QCOMPARE(tall.pixel(3, 85), qRgb(1, 2, 3));
        int lastRed = qRed(tall.pixel(4, 9));
        for (int y = 10; y < 80; ++y) {
            const int red = qRed(tall.pixel(4, y));
            QVERIFY(red >= lastRed);
            QVERIFY(red <= 8 * 20);
            lastRed = red;
        }
        // Output row 33 lies exactly on first row 13; row 45 between rows 14 and 15.
        QCOMPARE(tall.pixel(4, 33), first.pixel(4, 13));
        QVERIFY(qRed(tall.pixel(4, 45)) > 8 * 14 && qRed(tall.pixel(4, 45)) < 8 * 15);
    }

    // Runs a panel through its whole life: found at a step of 70, confirmed at a step of 90,
    // checked once more by finish(). The second argument of append() is the measured scroll step,
    // so it must equal the difference between two neighbouring offsets.
    void stitchesBesideAFixedPanel()
    {
        const QList<int> offsets = {0, 70, 160, 230};
        ScrollStitcher stitcher;
        QCOMPARE(stitcher.append(panelFrame(m_page, 0), 0, 0, false).status, int(StitchResult::Appended));
        const StitchResult found = stitcher.append(panelFrame(m_page, 70), 70, 0, false);
        QCOMPARE(found.status, int(StitchResult::Appended));
        const int panel = found.metrics.leftSidebar;
        QVERIFY(panel >= 60 && panel <= 100);
        QCOMPARE(found.metrics.unconfirmedSidebars, 1);
        QCOMPARE(stitcher.leftSidebar().width, panel);

        // Found at one step, the panel is only proven by another step.
        StitchResult finished = stitcher.finish(QImage());
        QCOMPARE(int(finished.error), int(ScrollStitcher::ContentChanged));
        QCOMPARE(finished.message, QStringLiteral("Eine Seitenleiste konnte noch nicht als feststehend bestätigt werden."));
        // Tried on a copy, so that the original stays at offset 70. A second step of 70 leaves the
        // panel unconfirmed; only the different step below, 90, proves it.
        ScrollStitcher sameStep = stitcher;
        QCOMPARE(sameStep.append(panelFrame(m_page, 140), 70, 0, false).metrics.unconfirmedSidebars, 1);

        QCOMPARE(stitcher.append(panelFrame(m_page, 160), 90, 0, false).metrics.unconfirmedSidebars, 0);
        const StitchResult last = stitcher.append(panelFrame(m_page, 230), 70, 0, false);
        QCOMPARE(last.status, int(StitchResult::Appended));
        finished = stitcher.finish(panelFrame(m_page, 230));
        QCOMPARE(finished.status, int(StitchResult::Finished));

        // The page is exact beside the panel; the panel shows once, then its
        // plain bottom colour continues.
        const QImage stitched = stitcher.stitched();
        // The first frame gives 320 rows and the scrolling adds 230, so the image has 550.
        QCOMPARE(stitched.height(), 320 + offsets.last());
        QCOMPARE(stitched.copy(100, 0, 480, stitched.height()), m_page.copy(0, 0, 480, stitched.height()));
        const QImage first = panelFrame(m_page, 0);
        // The point (-1, -1) means no difference. Only the detected width is compared, as the
        // columns beyond it aren't treated as panel.
        QCOMPARE(test::firstDifference(stitched, 0, 320, first, 0, 0, panel), QPoint(-1, -1));
        for (int y = 320; y < stitched.height(); y += 17)
            QCOMPARE(stitched.pixel(panel / 2, y), PanelColour);
        QVERIFY(stitched.save(QStringLiteral("/tmp/glimmora-stitch-panel.png")));
    }

    void panelRefusals()
    {
        ScrollStitcher stitcher;
        stitcher.append(panelFrame(m_page, 0), 0, 0, false);
        stitcher.append(panelFrame(m_page, 70), 70, 0, false);
        QVERIFY(stitcher.leftSidebar().width > 0);

        // A frame in which everything moved, the panel too: the search finds
        // the shift, but a panel can only be trusted with a measured step.
        StitchResult result = stitcher.append(stitcher.previous().copy(0, 80, 580, 320), 0, 0, false);
        QCOMPARE(int(result.error), int(ScrollStitcher::Ambiguous));
        QCOMPARE(result.message, QStringLiteral("Feste Seitenleisten benötigen eine gemessene Scrollbewegung."));
        const QImage changed = panelFrame(m_page, 150, 100, QStringLiteral("Neu"));
        result = stitcher.append(changed, 80, 0, false);
        QCOMPARE(int(result.error), int(ScrollStitcher::ContentChanged));
        QCOMPARE(result.message, QStringLiteral("Eine Seitenleiste hat sich verändert."));

        // The refused frames left the stitcher at offset 70, so the step to 150 is still 80. It
        // differs from the first step of 70 and thereby confirms the panel, which lets finish()
        // get as far as comparing it.
        QVERIFY(stitcher.append(panelFrame(m_page, 150), 80, 0, false).status == StitchResult::Appended);
        result = stitcher.finish(changed);
        QCOMPARE(result.message, QStringLiteral("Eine feste Seitenleiste hat sich verändert."));
        // The panel differs in this frame as well, but the size is reported first.
        result = stitcher.finish(changed.copy(0, 0, 300, 300));
        QCOMPARE(int(result.error), int(ScrollStitcher::SizeChanged));
        QCOMPARE(result.message, QStringLiteral("Der Aufnahmebereich hat sich geändert."));
    }

    void stitchesBetweenSmoothBorders()
    {
        // The right border starts at column 496 of 512. Columns 501 to 506 leave five clear ones
        // on either side, and rows 240 to 245 lie in the lower third, so the button meets the
        // limits tested in edgeObjects().
        const QRect button(512 - 16 + 5, 240, 6, 6);
        ScrollStitcher stitcher;
        stitcher.append(borderFrame(m_page, 0), 0, 0, false);
        // The button appears with the second frame: the borders are found,
        // the button waits for confirmation.
        StitchResult result = stitcher.append(borderFrame(m_page, 60, button), 60, 0, false);
        QCOMPARE(result.status, int(StitchResult::Appended));
        QCOMPARE(result.metrics.leftBorder, 16);
        QCOMPARE(result.metrics.rightBorder, 16);
        QCOMPARE(result.metrics.pendingEdgeObjects, 1);
        QCOMPARE(stitcher.rightEdgeObject(), button);
        result = stitcher.finish(QImage());
        QCOMPARE(result.message,
                 QStringLiteral("Ein neu erschienenes Randelement konnte noch nicht als feststehend bestätigt werden."));

        // Both refusals run on copies, so the pending button in the original remains as it was.
        ScrollStitcher moved = stitcher;
        result = moved.append(borderFrame(m_page, 120, button.translated(0, 3)), 60, 0, false);
        QCOMPARE(result.message, QStringLiteral("Ein unbestätigtes Randelement hat sich erneut verändert."));
        ScrollStitcher unmeasured = stitcher;
        // A step of 0 means that no movement was measured, and borders that look alike at every
        // position can't supply one.
        result = unmeasured.append(borderFrame(m_page, 120, button), 0, 0, false);
        QCOMPARE(result.message, QStringLiteral("Feste Außenränder benötigen eine unabhängig gemessene Scrollposition."));

        // An equal step is enough here: the button only has to reappear in the same place, whereas
        // a panel needs a different step.
        result = stitcher.append(borderFrame(m_page, 120, button), 60, 0, false);
        QCOMPARE(result.status, int(StitchResult::Appended));
        QCOMPARE(result.metrics.pendingEdgeObjects, 0);
        QCOMPARE(stitcher.append(borderFrame(m_page, 200, button), 80, 0, false).status, int(StitchResult::Appended));
        QCOMPARE(stitcher.finish(borderFrame(m_page, 200, button)).status, int(StitchResult::Finished));
        // finish() may be called again after it succeeded. This time the button is gone, so the
        // borders no longer match.
        result = stitcher.finish(borderFrame(m_page, 200));
        QCOMPARE(result.message, QStringLiteral("Die festen Außenränder haben sich am Seitenende noch verändert."));
        result = stitcher.finish(borderFrame(m_page, 200).copy(0, 0, 100, 100));
        QCOMPARE(result.message, QStringLiteral("Die Größe des Aufnahmebereichs hat sich geändert."));

        const QImage stitched = stitcher.stitched();
        const int height = stitched.height();
        QCOMPARE(height, 300 + 200);
        // Between the borders the result must equal the page in every pixel, across all three
        // seams.
        QCOMPARE(stitched.copy(16, 0, 480, height), m_page.copy(0, 0, 480, height));
        const QImage first = borderFrame(m_page, 0);
        // Each border is the first frame's, stretched: top and bottom thirds
        // as they were, the gradient running on between them.
        QCOMPARE(test::firstDifference(stitched, 0, 100, first, 0, 0, 16), QPoint(-1, -1));
        QCOMPARE(test::firstDifference(stitched, height - 100, height, first, 200, 0, 16), QPoint(-1, -1));
        // Red falls from top to bottom in the first frame, so the stretched part may stay level or
        // fall but not rise.
        for (int y = 101; y < height - 100; ++y)
            QVERIFY(qRed(stitched.pixel(3, y)) <= qRed(stitched.pixel(3, y - 1)));
        // The confirmed button stays at the bottom of the image.
        QCOMPARE(stitched.pixel(button.x() + 2, height - 300 + button.y() + 2), qRgb(200, 30, 30));
        // Saving is part of the test, so /tmp has to exist and be writable.
        QVERIFY(stitched.save(QStringLiteral("/tmp/glimmora-stitch-borders.png")));
    }
};

GLIMMORA_TEST_MAIN(StitchSidesTest)
#include "tst_stitchsides.moc"
