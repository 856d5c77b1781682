#include "capture/selectiongeometry.h"
#include "support/testsession.h"

#include <QTest>

#include <limits>

using namespace glimmora;

class SelectionGeometryTest : public QObject {
    Q_OBJECT

private slots:
    void logicalToPixel_data();
    void logicalToPixel();
    void finiteRects();
    void mapping();
    void magnifier_data();
    void magnifier();
};

void SelectionGeometryTest::logicalToPixel_data()
{
    QTest::addColumn<QRectF>("logical");
    QTest::addColumn<QRect>("workspace");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QRect>("expected");

    const QRect ws(0, 0, 2560, 1440);
    const QSize hiDpi(5120, 2880);
    QTest::newRow("fraction covers touched pixels") << QRectF(10.2, 10.2, 1.0, 1.0) << ws << hiDpi
                                                    << QRect(QPoint(20, 20), QPoint(22, 22));
    QTest::newRow("zero width on right border") << QRectF(2560, 5, 0, 10) << ws << hiDpi << QRect();
    QTest::newRow("zero width half a unit inside") << QRectF(2559.5, 5, 0, 10) << ws << hiDpi
                                                   << QRect(QPoint(5119, 10), QPoint(5119, 29));
    QTest::newRow("zero size point") << QRectF(3, 4, 0, 0) << ws << QSize(2560, 1440) << QRect(3, 4, 1, 1);
    QTest::newRow("reaches outside is cut") << QRectF(-50, -50, 100, 100) << ws << QSize(2560, 1440)
                                            << QRect(0, 0, 50, 50);
    QTest::newRow("negative size is normalised") << QRectF(110, 110, -100, -100) << ws << QSize(2560, 1440)
                                                 << QRect(10, 10, 100, 100);
    QTest::newRow("misses to the left") << QRectF(-20, 0, 10, 10) << ws << QSize(2560, 1440) << QRect();
    QTest::newRow("offset workspace") << QRectF(-1920, 0, 1920, 1080) << QRect(-1920, 0, 4480, 1440)
                                      << QSize(4480, 1440) << QRect(0, 0, 1920, 1080);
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
    QVERIFY(finiteRect(QRectF(-1e300, 1e300, 0, 5)));
    QVERIFY(!finiteRect(QRectF(inf, 0, 1, 1)));
    QVERIFY(!finiteRect(QRectF(0, 0, 1, -inf)));
    QVERIFY(!finiteRect(QRectF(0, nan, 1, 1)));
}

void SelectionGeometryTest::mapping()
{
    QCOMPARE(mappedRect(QRectF(110, 220, 50, 25), QRectF(100, 200, 200, 100), QRectF(0, 0, 400, 200)),
             QRectF(20, 40, 100, 50));
}

void SelectionGeometryTest::magnifier_data()
{
    QTest::addColumn<QPointF>("cursor");
    QTest::addColumn<QRectF>("screen");
    QTest::addColumn<QRectF>("expected");

    const QRectF screen(0, 0, 1920, 1080);
    QTest::newRow("below right of the cursor") << QPointF(100, 100) << screen << QRectF(128, 128, 136, 136);
    QTest::newRow("flips at the far edges") << QPointF(1900, 1070) << screen
                                            << QRectF(1900 - 164, 1070 - 164, 136, 136);
    QTest::newRow("small screen side 84, bottom-right corner")
        << QPointF(100, 100) << QRectF(0, 0, 100, 100) << QRectF(8, 8, 84, 84);
    QTest::newRow("keeps 8 from the near edge when flipped")
        << QPointF(50, 50) << QRectF(0, 0, 200, 200) << QRectF(8, 8, 136, 136);
    QTest::newRow("second screen") << QPointF(1930, 10) << QRectF(1920, 0, 1280, 1024)
                                   << QRectF(1958, 38, 136, 136);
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

GLIMMORA_TEST_MAIN(SelectionGeometryTest)
#include "tst_selectiongeometry.moc"
