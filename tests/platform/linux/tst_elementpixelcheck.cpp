// Which accessible elements the overlay may offer: only those whose pixels
// in a fresh grab equal what it shows.

#include "platform/linux/elementpixelcheck.h"
#include "support/patternpictures.h"
#include "support/testsession.h"

#include <QApplication>
#include <QTest>

#include <cmath>

using namespace glimmora;

namespace {

using Regions = QList<CaptureRegionCandidate>;

// The window at (100, 100), 40 by 20 logical pixels, shown at scale 2.
const QRectF frame(100, 100, 40, 20);

// Maps a logical rectangle to the pixels it touches, rounding outwards so that a partly covered
// pixel counts. The last pixel is one less than the rounded edge because QRect corners are
// inclusive. The field at (110, 104), 10 by 4, in an 80 by 40 image becomes x from 20 to 39 and y
// from 8 to 15.
QRect pixelsOf(const QRectF& r, const QSize& size)
{
    // The scale follows from the image's size, here 80 / 40 = 2, so an image of another size would
    // be mapped differently.
    const double sx = size.width() / frame.width();
    const double sy = size.height() / frame.height();
    return QRect(QPoint(int(std::floor((r.x() - frame.x()) * sx)), int(std::floor((r.y() - frame.y()) * sy))),
                 QPoint(int(std::ceil((r.right() - frame.x()) * sx)) - 1, int(std::ceil((r.bottom() - frame.y()) * sy)) - 1));
}

// 80 by 40 is the 40 by 20 frame at scale 2. Images of another size in these tests are cut from
// this one on purpose.
QImage pattern(QImage::Format format)
{
    return test::finePattern(QSize(80, 40), format);
}

// The pixel rectangle stays null, which is also how the reader hands over its regions.
CaptureRegionCandidate element(const QString& id, const QRectF& rect, int kind = CaptureRegionCandidate::Element)
{
    return CaptureRegionCandidate{id, rect, kind, QRect()};
}

// Keeps the order, so the comparisons check how the regions are sorted as well as which ones are
// offered.
QStringList ids(const Regions& regions)
{
    QStringList list;
    for (const CaptureRegionCandidate& region : regions)
        list.append(region.id);
    return list;
}

} // namespace

// Each test hands verifiedElementRegions() the image on show, a fresh one, the regions already
// confirmed, the candidates and a function that maps rectangles to pixels, then compares the ids
// that come back. Confirmed regions come first and are not compared. Candidates follow from small
// to large, each only if its pixels are equal in both images.
class ElementPixelCheckTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void check_data()
    {
        QTest::addColumn<QString>("change"); // what differs in the fresh image
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("offered");
        const QStringList all{QStringLiteral("web"), QStringLiteral("small-a"), QStringLiteral("small-b"),
                              QStringLiteral("field"), QStringLiteral("panel")};
        // The formats differ in bytes per pixel, four or three, and in whether the fourth byte
        // means anything, so the comparison cannot count on one layout.
        for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                                            QImage::Format_RGB888}) {
            // The format's number keeps the row names apart, as in "unchanged 5" for ARGB32.
            const QByteArray f = QByteArray::number(int(format));
            QTest::newRow(QByteArray("unchanged " + f).constData()) << QString() << int(format) << all;
            // The changed pixel (24, 12) lies in the field and also in the panel around it, which
            // covers x from 0 to 59 and y from 0 to 29. Both fall away; the small elements do not
            // touch it.
            QTest::newRow(QByteArray("one byte in the field " + f).constData())
                << QStringLiteral("field") << int(format)
                << QStringList{QStringLiteral("web"), QStringLiteral("small-a"), QStringLiteral("small-b")};
            // The page region does reach this corner, with y from 20 to 39, and stays because
            // confirmed regions are kept without a comparison.
            QTest::newRow(QByteArray("outside every element " + f).constData()) << QStringLiteral("corner") << int(format) << all;
        }
    }
    void check()
    {
        QFETCH(QString, change);
        QFETCH(int, format);
        QFETCH(QStringList, offered);
        const QImage shown = pattern(QImage::Format(format));
        QImage fresh = shown.copy();
        // One channel of one pixel: inside the field at logical (112, 106),
        // or in the bottom right corner that no element covers.
        const QPoint at = change == QLatin1String("field") ? QPoint(24, 12) : QPoint(79, 39);
        // Flips the lowest bit of green, the smallest change the pixel can have, to show that
        // there is no tolerance.
        if (!change.isEmpty())
            fresh.setPixelColor(at, QColor::fromRgba(fresh.pixel(at) ^ 0x00000100u));

        const Regions confirmed{element(QStringLiteral("web"), QRectF(100, 110, 40, 10), CaptureRegionCandidate::WebPage)};
        // Given out of order on purpose: the areas are 450, 40, 6 and 6 for the four that can
        // pass, and they must come back from small to large. "partly outside" ends at x 145 while
        // the window ends at 140, and "beside" does not touch the window at all. The candidate of
        // the web page kind is not offered either.
        const Regions candidates{
            element(QStringLiteral("panel"), QRectF(100, 100, 30, 15)),  // holds the field: drops with it
            element(QStringLiteral("field"), QRectF(110, 104, 10, 4)),
            element(QStringLiteral("small-a"), QRectF(101, 101, 3, 2)),  // equal areas: reader's order
            element(QStringLiteral("page"), QRectF(100, 100, 40, 20), CaptureRegionCandidate::WebPage),
            element(QStringLiteral("small-b"), QRectF(130, 116, 2, 3)),
            element(QStringLiteral("partly outside"), QRectF(135, 115, 10, 4)),
            element(QStringLiteral("beside"), QRectF(0, 0, 5, 5)),
        };
        QStringList expected = offered;
        if (change == QLatin1String("field"))
            expected.removeAll(QStringLiteral("panel"));
        QCOMPARE(ids(verifiedElementRegions(shown, fresh, confirmed, candidates, frame, pixelsOf)), expected);
    }

    // The fourth byte of an opaque image carries nothing and is not compared.
    void unusedByteOfOpaqueImages()
    {
        QImage shown(8, 8, QImage::Format_RGB32);
        shown.fill(QColor(10, 20, 30));
        QImage fresh = shown.copy();
        // Clears the top byte of the pixel at (3, 3), which Qt fills with 0xff in RGB32. The
        // colour stays the same, but a plain comparison of the bytes would see a difference.
        reinterpret_cast<quint32*>(fresh.scanLine(3))[3] &= 0x00ffffffu;
        const Regions candidates{element(QStringLiteral("all"), QRectF(100, 100, 2, 2))};
        // Takes the whole image whatever the element's rectangle is, so the altered pixels are
        // sure to be compared.
        const auto identity = [](const QRectF&, const QSize&) { return QRect(0, 0, 8, 8); };
        QCOMPARE(ids(verifiedElementRegions(shown, fresh, {}, candidates, frame, identity)), QStringList{"all"});
        // Images of two formats are compared as 8-bit RGBA.
        const QImage other = shown.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(ids(verifiedElementRegions(shown, other, {}, candidates, frame, identity)), QStringList{"all"});
        QImage changed = other.copy();
        // One step of blue, 30 to 31, in the very last pixel. It shows that converting the formats
        // does not blur small differences and that the comparison runs to the end of the
        // rectangle.
        changed.setPixel(7, 7, qRgb(10, 20, 31));
        QVERIFY(verifiedElementRegions(shown, changed, {}, candidates, frame, identity).isEmpty());
    }

    // The window that lost the keyboard to the selection: the fresh image
    // shows its inactive look, which the frozen one cannot. An element
    // passes against either look, never against a mix or a third one.
    void windowThatLostTheKeyboard_data()
    {
        QTest::addColumn<QString>("fresh");    // "shown", "inactive", "third", or "mix" of the two looks
        QTest::addColumn<QString>("inactive"); // the inactive look given: "yes", "none", "smaller"
        QTest::addColumn<QStringList>("offered");
        const QStringList both{QStringLiteral("check"), QStringLiteral("label")};
        QTest::newRow("unchanged, no inactive look") << "shown" << "none" << both;
        // With only the shown image to compare with, the paler check counts as changed and drops
        // out.
        QTest::newRow("inactive now, no inactive look") << "inactive" << "none" << QStringList{"label"};
        QTest::newRow("inactive now, as its inactive look") << "inactive" << "yes" << both;
        QTest::newRow("unchanged, with an inactive look") << "shown" << "yes" << both;
        QTest::newRow("changed beyond either look") << "third" << "yes" << QStringList{"label"};
        // Each row matches one of the two looks, but the element as a whole matches neither.
        QTest::newRow("half one look, half the other") << "mix" << "yes" << QStringList{"label"};
        // A look of another size is not used, so the result is the same as without one.
        QTest::newRow("an inactive look of another size") << "inactive" << "smaller" << QStringList{"label"};
    }
    void windowThatLostTheKeyboard()
    {
        QFETCH(QString, fresh);
        QFETCH(QString, inactive);
        QFETCH(QStringList, offered);
        const QImage shown = pattern(QImage::Format_ARGB32);
        // The check at logical (110, 104) 10 x 4 takes a paler colour when
        // inactive; the label beside it does not change.
        const QRect check = pixelsOf(QRectF(110, 104, 10, 4), shown.size());
        // Paints the given number of rows from the top of the check in one colour. The check is 8
        // pixels high, so the mix gets 4 rows of the inactive colour and keeps 4 of the pattern.
        const auto painted = [&](QColor colour, int rows) {
            QImage image = shown.copy();
            for (int y = check.top(); y < check.top() + rows; ++y) {
                for (int x = check.left(); x <= check.right(); ++x)
                    image.setPixelColor(x, y, colour);
            }
            return image;
        };
        const QImage inactiveLook = painted(QColor(200, 200, 200), check.height());
        // Starts as the shown image, so the rows that name "shown" need no branch of their own.
        QImage now = shown;
        if (fresh == QLatin1String("inactive"))
            now = inactiveLook;
        else if (fresh == QLatin1String("third"))
            now = painted(QColor(90, 90, 200), check.height());
        else if (fresh == QLatin1String("mix"))
            now = painted(QColor(200, 200, 200), check.height() / 2);
        // "none" ends in a null image, which stands for no inactive look.
        const QImage given = inactive == QLatin1String("yes") ? inactiveLook
            : inactive == QLatin1String("smaller")            ? inactiveLook.copy(0, 0, 78, 40)
                                                              : QImage();
        // The label starts at x 122 and the check ends at 120, so painting the check leaves the
        // label alone. With areas of 40 and 48 the check comes first in the result.
        const Regions candidates{element(QStringLiteral("check"), QRectF(110, 104, 10, 4)),
                                 element(QStringLiteral("label"), QRectF(122, 104, 12, 4))};
        QCOMPARE(ids(verifiedElementRegions(shown, now, {}, candidates, frame, pixelsOf, given)), offered);
    }

    void unusablePixelRectangles()
    {
        const QImage shown = pattern(QImage::Format_ARGB32);
        const Regions candidates{element(QStringLiteral("x"), QRectF(101, 101, 3, 2))};
        const Regions confirmed{element(QStringLiteral("web"), QRectF(100, 110, 40, 10), CaptureRegionCandidate::WebPage)};
        // One column wider than the image, 81 instead of 80. Such a rectangle must refuse the
        // element before pixels beyond the row's end are read.
        const auto beyond = [](const QRectF&, const QSize& size) { return QRect(QPoint(0, 0), size + QSize(1, 0)); };
        const auto invalid = [](const QRectF&, const QSize&) { return QRect(); };
        // Both images are the same here, so the rectangle alone is the reason that "x" is refused.
        // The page needs no pixels and stays.
        QCOMPARE(ids(verifiedElementRegions(shown, shown, confirmed, candidates, frame, beyond)), QStringList{"web"});
        QCOMPARE(ids(verifiedElementRegions(shown, shown, confirmed, candidates, frame, invalid)), QStringList{"web"});
        // Images of two sizes compare nothing.
        QCOMPARE(ids(verifiedElementRegions(shown, shown.copy(0, 0, 78, 40), confirmed, candidates, frame, pixelsOf)),
                 QStringList{"web"});
    }
};

GLIMMORA_TEST_MAIN(ElementPixelCheckTest)
#include "tst_elementpixelcheck.moc"
