/*
 * Checks the rectangle arithmetic and the pixel sampling behind a screen selection, without any
 * window. The table-driven tests hand one row at a time to logicalToPixelRect, magnifierGeometry,
 * magnifierPixels or colorPickPixels and compare with literal results; finiteRect and mappedRect
 * have a few fixed checks. For sampling, two test images store their coordinates in their colours,
 * and each row names the expected source pixel in a short text that samples() parses. The same
 * sampling rows run for the magnifier and for a colour pick, so differences between the two show
 * up as different expectations in one row.
 */
#include "capture/selectiongeometry.h"
#include "support/testsession.h"

#include <QPainter>
#include <QTest>

#include <limits>

using namespace glimmora;

namespace {

// Every frozen pixel has its own colour, so a sample tells where it came from.
QRgb frozenAt(int x, int y)
{
    // Red and green carry the column and row, so an image side may not exceed 256. The fixed blue
    // of 200 sets these pixels apart from the preview, whose blue is 7.
    return qRgb(x, y, 200);
}

QImage frozenImage(QSize size)
{
    // RGB32 has no alpha, so every frozen pixel counts as opaque. The constructor leaves the
    // memory unset; the loops below write each pixel.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, frozenAt(x, y));
    }
    return image;
}

// A preview of 20 × 20 pixels; its pixel (i, j) is (i, j, 7) except for a
// transparent column 0 and a half-transparent column 1.
QImage previewImage()
{
    QImage image(20, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y) {
        // Red and green are ten times the column and row: pixel (5, 5) is (50, 50, 7), and the
        // largest value, 190, still fits a channel. ARGB32 stores straight alpha, so column 1
        // keeps its exact colour at alpha 128.
        for (int x = 0; x < 20; ++x)
            image.setPixelColor(x, y, QColor(x * 10, y * 10, 7, x == 0 ? 0 : x == 1 ? 128 : 255));
    }
    return image;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data, so a new column
// needs a matching QFETCH in the partner.
class SelectionGeometryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void logicalToPixel_data();
    void logicalToPixel();
    void finiteRects();
    void mapping();
    void magnifier_data();
    void magnifier();
    void samples_data();
    void samples();
};

void SelectionGeometryTest::logicalToPixel_data()
{
    QTest::addColumn<QRectF>("logical");
    QTest::addColumn<QRect>("workspace");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QRect>("expected");

    // Against the 5120 × 2880 image this workspace has two pixels per logical unit; against 2560 ×
    // 1440 it has one.
    const QRect ws(0, 0, 2560, 1440);
    const QSize hiDpi(5120, 2880);
    QTest::newRow("fraction covers touched pixels") << QRectF(10.2, 10.2, 1.0, 1.0) << ws << hiDpi
                                                    << QRect(QPoint(20, 20), QPoint(22, 22));
    // 2560 × 2 = 5120 is one past the last column 5119, so nothing is left after the cut to the
    // image.
    QTest::newRow("zero width on right border") << QRectF(2560, 5, 0, 10) << ws << hiDpi << QRect();
    // 2559.5 × 2 = 5119 is the last column, and a zero width still covers one column there. The
    // rows run from 5 × 2 = 10 up to, but not including, 15 × 2 = 30.
    QTest::newRow("zero width half a unit inside") << QRectF(2559.5, 5, 0, 10) << ws << hiDpi
                                                   << QRect(QPoint(5119, 10), QPoint(5119, 29));
    QTest::newRow("zero size point") << QRectF(3, 4, 0, 0) << ws << QSize(2560, 1440) << QRect(3, 4, 1, 1);
    QTest::newRow("reaches outside is cut") << QRectF(-50, -50, 100, 100) << ws << QSize(2560, 1440)
                                            << QRect(0, 0, 50, 50);
    // From 110 with a size of -100 the rectangle spans 10 to 110, the same area as one dragged the
    // other way.
    QTest::newRow("negative size is normalised") << QRectF(110, 110, -100, -100) << ws << QSize(2560, 1440)
                                                 << QRect(10, 10, 100, 100);
    QTest::newRow("misses to the left") << QRectF(-20, 0, 10, 10) << ws << QSize(2560, 1440) << QRect();
    QTest::newRow("offset workspace") << QRectF(-1920, 0, 1920, 1080) << QRect(-1920, 0, 4480, 1440)
                                      << QSize(4480, 1440) << QRect(0, 0, 1920, 1080);
    // A default QRect has no width, so no scale can be formed from it. This case, an image without
    // pixels and an infinite side each give the empty rectangle.
    QTest::newRow("invalid workspace") << QRectF(0, 0, 10, 10) << QRect() << QSize(10, 10) << QRect();
    QTest::newRow("empty image") << QRectF(0, 0, 10, 10) << ws << QSize(0, 10) << QRect();
    QTest::newRow("infinite") << QRectF(0, 0, std::numeric_limits<double>::infinity(), 10) << ws
                              << QSize(10, 10) << QRect();
    QTest::newRow("clamped point maps into last column")
        << QRectF(2560 - 0.000001, 0, 0, 0) << ws << QSize(2560, 1440) << QRect(2559, 0, 1, 1);
}

void SelectionGeometryTest::logicalToPixel()
{
    QFETCH(QRectF, logical);
    QFETCH(QRect, workspace);
    QFETCH(QSize, image);
    QFETCH(QRect, expected);
    QCOMPARE(logicalToPixelRect(logical, workspace, image), expected);
}

void SelectionGeometryTest::finiteRects()
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Size does not matter, only finiteness: 1e300 and a zero width both pass. The checks below
    // put the bad value in a different member each time.
    QVERIFY(finiteRect(QRectF(-1e300, 1e300, 0, 5)));
    QVERIFY(!finiteRect(QRectF(inf, 0, 1, 1)));
    QVERIFY(!finiteRect(QRectF(0, 0, 1, -inf)));
    QVERIFY(!finiteRect(QRectF(0, nan, 1, 1)));
}

void SelectionGeometryTest::mapping()
{
    // The target is twice as large as the source, so x becomes (110 - 100) × 2 = 20, y (220 - 200)
    // × 2 = 40, and the size doubles to 100 × 50.
    QCOMPARE(mappedRect(QRectF(110, 220, 50, 25), QRectF(100, 200, 200, 100), QRectF(0, 0, 400, 200)),
             QRectF(20, 40, 100, 50));
}

void SelectionGeometryTest::magnifier_data()
{
    QTest::addColumn<QPointF>("cursor");
    QTest::addColumn<QRectF>("screen");
    QTest::addColumn<QRectF>("expected");

    const QRectF screen(0, 0, 1920, 1080);
    // The square of 136 starts 28 units right of and below the cursor, here at 100 + 28 = 128.
    QTest::newRow("below right of the cursor") << QPointF(100, 100) << screen << QRectF(128, 128, 136, 136);
    // 1900 + 28 + 136 = 2064 is beyond 1920, so the square moves to the other side: 164 is the gap
    // of 28 plus the side of 136.
    QTest::newRow("flips at the far edges") << QPointF(1900, 1070) << screen
                                            << QRectF(1900 - 164, 1070 - 164, 136, 136);
    // With 8 units kept free on both sides, a screen of 100 leaves a side of 100 - 16 = 84.
    QTest::newRow("small screen side 84, bottom-right corner")
        << QPointF(100, 100) << QRectF(0, 0, 100, 100) << QRectF(8, 8, 84, 84);
    // 50 + 164 does not fit into 200, and flipping gives 50 - 164 = -114, which is raised to the
    // margin of 8.
    QTest::newRow("keeps 8 from the near edge when flipped")
        << QPointF(50, 50) << QRectF(0, 0, 200, 200) << QRectF(8, 8, 136, 136);
    QTest::newRow("second screen") << QPointF(1930, 10) << QRectF(1920, 0, 1280, 1024)
                                   << QRectF(1958, 38, 136, 136);
    // A width of 23 leaves 23 - 16 = 7 units, too few for a magnifier, so the result is empty.
    QTest::newRow("too narrow") << QPointF(5, 5) << QRectF(0, 0, 23, 600) << QRectF();
    QTest::newRow("non-finite cursor") << QPointF(std::numeric_limits<double>::quiet_NaN(), 5) << screen
                                       << QRectF();
}

void SelectionGeometryTest::magnifier()
{
    QFETCH(QPointF, cursor);
    QFETCH(QRectF, screen);
    QFETCH(QRectF, expected);
    QCOMPARE(magnifierGeometry(cursor, screen), expected);
}

void SelectionGeometryTest::samples_data()
{
    QTest::addColumn<bool>("colorPick");
    QTest::addColumn<QRect>("workspace");
    QTest::addColumn<QPointF>("cursor");
    QTest::addColumn<int>("grid");
    QTest::addColumn<QRectF>("previewFrame"); // empty: no preview
    QTest::addColumn<QPoint>("probe");        // a pixel of the result
    // "null": no result; "transparent"; "frozen x y"; "preview i j"; or
    // "blend i j x y": preview pixel (i, j) over frozen pixel (x, y).
    QTest::addColumn<QString>("expected");

    const QRect oneToOne(0, 0, 100, 80);
    const QRect halfScale(0, 0, 50, 40); // each logical unit holds 2 × 2 pixels
    const QRectF fine(40, 30, 10, 10); // the preview with 2 × 2 pixels per unit
    for (const bool pick : {false, true}) {
        const char* kind = pick ? "pick: " : "magnifier: ";
        // Puts the kind before the name, as both passes of the loop would otherwise create rows
        // with equal names.
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(QLatin1String(kind) + QLatin1String(name)));
        };
        // The middle cell of a 5 × 5 grid is (2, 2), and the cursor is rounded down to pixel (50,
        // 40). The next row reads cell (0, 0), two pixels further left and up: (48, 38).
        row("centre is the pixel under the cursor") << pick << oneToOne << QPointF(50.5, 40.2) << 5 << QRectF()
                                                    << QPoint(2, 2) << "frozen 50 40";
        row("corner of the grid") << pick << oneToOne << QPointF(50.5, 40.2) << 5 << QRectF() << QPoint(0, 0)
                                  << "frozen 48 38";
        // Two pixels per unit turn the cursor into (20.4, 21.4), so the middle of the 3 × 3 grid
        // is pixel (20, 21).
        row("finer image") << pick << halfScale << QPointF(10.2, 10.7) << 3 << QRectF() << QPoint(1, 1)
                           << "frozen 20 21";
        // Cell (0, 0) would be pixel (-2, -2). The grid keeps its full size there and the cell
        // stays transparent.
        row("beyond the image") << pick << oneToOne << QPointF(0.5, 0.5) << 5 << QRectF() << QPoint(0, 0)
                                << "transparent";
        row("grid too large") << pick << oneToOne << QPointF(5, 5) << 66 << QRectF() << QPoint(0, 0) << "null";
        row("grid zero") << pick << oneToOne << QPointF(5, 5) << 0 << QRectF() << QPoint(0, 0) << "null";
        row("cursor outside") << pick << oneToOne << QPointF(-1, 5) << 3 << QRectF() << QPoint(0, 0) << "null";
        // The magnifier samples on the frozen image's grid, so its preview
        // covers 20 units; a colour pick follows the preview's own grid of
        // 2 × 2 pixels per unit.
        const QRectF frame = pick ? fine : QRectF(40, 30, 20, 20);
        // The cursor is (5.3, 5.8) units inside the frame. At one preview pixel per unit that is
        // pixel (5, 5); at two per unit it is (10.6, 11.6), so pixel (10, 11).
        row("opaque preview pixel") << pick << oneToOne << QPointF(45.3, 35.8) << 1 << frame << QPoint(0, 0)
                                    << (pick ? "preview 10 11" : "preview 5 5");
        row("transparent preview pixel shows the desktop")
            << pick << oneToOne << QPointF(40.2, 35.5) << 1 << frame << QPoint(0, 0) << "frozen 40 35";
        // The half-transparent column 1 covers units 41 to 42 at one pixel per unit, but 40.5 to
        // 41 at two, hence the two cursors.
        row("half-transparent preview pixel blends")
            << pick << oneToOne << (pick ? QPointF(40.7, 35.5) : QPointF(41.2, 35.5)) << 1 << frame << QPoint(0, 0)
            << (pick ? "blend 1 11 40 35" : "blend 1 5 41 35");
    }
    // The magnifier takes the workspace's closed border; a click needs a
    // pixel that is inside it.
    QTest::newRow("pick: on the right border") << true << oneToOne << QPointF(100, 5) << 1 << QRectF() << QPoint(0, 0)
                                               << "null";
    QTest::newRow("pick: one unit inside the border") << true << oneToOne << QPointF(99, 5) << 1 << QRectF()
                                                      << QPoint(0, 0) << "frozen 99 5";
    // The result exists, but its one cell is column 100 of an image whose columns end at 99.
    QTest::newRow("magnifier: on the right border") << false << oneToOne << QPointF(100, 5) << 1 << QRectF()
                                                    << QPoint(0, 0) << "transparent";
}

// Builds both images, runs one of the two samplers and checks the probed pixel by the first word
// of the expectation.
void SelectionGeometryTest::samples()
{
    QFETCH(bool, colorPick);
    QFETCH(QRect, workspace);
    QFETCH(QPointF, cursor);
    QFETCH(int, grid);
    QFETCH(QRectF, previewFrame);
    QFETCH(QPoint, probe);
    QFETCH(QString, expected);

    const QImage frozen = frozenImage({100, 80});
    const QImage preview = previewFrame.isEmpty() ? QImage() : previewImage();
    const QImage pixels = colorPick ? colorPickPixels(frozen, workspace, cursor, grid, preview, previewFrame)
                                    : magnifierPixels(frozen, workspace, cursor, grid, preview, previewFrame);
    const QStringList want = expected.split(QLatin1Char(' '));
    // Must come before the size check and the pixel read, which need a real image.
    if (want.first() == QLatin1String("null")) {
        QVERIFY(pixels.isNull());
        return;
    }
    QCOMPARE(pixels.size(), QSize(grid, grid));
    QCOMPARE(pixels.format(), QImage::Format_ARGB32_Premultiplied);
    const QColor got = pixels.pixelColor(probe);
    // Word 0 is the kind, so the numbers start at index 1.
    const auto arg = [&](int i) { return want.at(i).toInt(); };
    if (want.first() == QLatin1String("transparent")) {
        QCOMPARE(got.alpha(), 0);
    } else if (want.first() == QLatin1String("frozen")) {
        QCOMPARE(got, QColor::fromRgb(frozenAt(arg(1), arg(2))));
    } else if (want.first() == QLatin1String("preview")) {
        QCOMPARE(got, previewImage().pixelColor(arg(1), arg(2)));
    } else {
        const QColor top = previewImage().pixelColor(arg(1), arg(2));
        const QColor below = QColor::fromRgb(frozenAt(arg(3), arg(4)));
        const double a = top.alphaF();
        QCOMPARE(got.alpha(), 255);
        // The result is stored premultiplied, which rounds each channel, so the blend gets some
        // tolerance. For "blend 1 11 40 35" red should be near 10 × 0.502 + 40 × 0.498 = 24.9 and
        // blue near 7 × 0.502 + 200 × 0.498 = 103.1.
        QVERIFY(qAbs(got.red() - (top.red() * a + below.red() * (1 - a))) <= 1.5);
        QVERIFY(qAbs(got.green() - (top.green() * a + below.green() * (1 - a))) <= 1.5);
        QVERIFY(qAbs(got.blue() - (top.blue() * a + below.blue() * (1 - a))) <= 1.5);
    }
}

// The .moc include below is needed because the Q_OBJECT class is declared in this source file and
// not in a header.
GLIMMORA_TEST_MAIN(SelectionGeometryTest)
#include "tst_selectiongeometry.moc"
