#include "canvas/pictureitem_p.h"
#include "support/testsession.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <memory>

using namespace glimmora;

namespace {

enum class Change { Nothing, WholePixels, PartOfAPixel, Picture, Scale, ZoomIn, Overflow, NotKept };

// Fine stripes and rings, so that any other filtering, offset or scale
// shows; translucent in one corner unless `opaque`.
QImage finePicture(QSize size, bool opaque)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xf4, 0xe8, 0xc1));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int x = 0; x < size.width(); x += 3)
        painter.fillRect(x, 0, 1, size.height(), QColor(0x1d, 0x35, 0x57));
    painter.setPen(QPen(QColor(0xe6, 0x39, 0x46), 2.5));
    for (int r = 10; r < size.width(); r += 17)
        painter.drawEllipse(QPointF(size.width() * 0.4, size.height() * 0.6), r, r * 0.7);
    if (!opaque) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(0, 0, size.width() / 3, size.height() / 3, QColor(0x2a, 0x9d, 0x8f, 0x50));
    }
    return image;
}

// A view of a picture item, shown; with `plain`, of Qt's own pixmap item
// drawing the picture the same way, to compare with.
struct PictureView {
    QGraphicsScene scene;
    PictureItem* item = nullptr;
    QGraphicsView view{&scene};

    PictureView(const QImage& picture, double scale, bool plain = false)
    {
        QGraphicsPixmapItem* shown = nullptr;
        if (plain) {
            shown = new QGraphicsPixmapItem;
            shown->setTransformationMode(Qt::SmoothTransformation);
        } else {
            shown = item = new PictureItem;
        }
        scene.addItem(shown);
        shown->setPixmap(QPixmap::fromImage(picture));
        view.setBackgroundBrush(QColor(0x20, 0x29, 0x36));
        view.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setFrameShape(QFrame::NoFrame);
        view.resize(420, 310);
        view.setSceneRect(QRectF(QPointF(), picture.size()));
        view.setTransform(QTransform::fromScale(scale, scale));
        view.show();
    }

    // The view as painted on screen, or onto a picture of `ratio` device
    // pixels to each of the view's.
    QImage drawn(qreal ratio = 1.0)
    {
        if (ratio == 1.0)
            return view.viewport()->grab().toImage();
        QImage target(view.viewport()->size() * ratio, QImage::Format_RGB32);
        target.setDevicePixelRatio(ratio);
        target.fill(Qt::white);
        view.viewport()->render(&target);
        return target;
    }
};

} // namespace

Q_DECLARE_METATYPE(Change)

class TestPictureItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A picture drawn from the kept copy looks as one drawn afresh, placed
    // anywhere within a device pixel.
    void copyLooksTheSame_data()
    {
        QTest::addColumn<bool>("opaque");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("position"); // of the item in the scene
        QTest::addColumn<qreal>("ratio");      // device pixels to a view pixel

        QTest::newRow("opaque, a third") << true << 0.33 << QPointF() << 1.0;
        QTest::newRow("opaque, between pixels") << true << 0.31 << QPointF(3.7, 1.3) << 1.0;
        QTest::newRow("translucent, a third") << false << 0.33 << QPointF() << 1.0;
        QTest::newRow("translucent, between pixels") << false << 0.29 << QPointF(0.9, 2.2) << 1.0;
        QTest::newRow("opaque, twice the pixels") << true << 0.13 << QPointF(1.7, 0.3) << 2.0;
        QTest::newRow("translucent, twice the pixels") << false << 0.14 << QPointF(0.3, 2.9) << 2.0;
    }
    void copyLooksTheSame()
    {
        QFETCH(bool, opaque);
        QFETCH(double, scale);
        QFETCH(QPointF, position);
        QFETCH(qreal, ratio);
        PictureView shown(finePicture(QSize(1200, 900), opaque), scale);
        shown.item->setPos(position);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));

        const QImage fromCopy = shown.drawn(ratio);
        QVERIFY(!shown.item->scaled().isNull());
        const QImage again = shown.drawn(ratio);
        shown.item->setKeepsScaled(false);
        const QImage afresh = shown.drawn(ratio);
        QVERIFY(shown.item->scaled().isNull());
        QCOMPARE(fromCopy, afresh);
        QCOMPARE(again, afresh);
    }

    // Drawn straight onto the view (a video's frame, a picture drawn larger
    // than its pixels) or from the kept copy with its rim drawn afresh, the
    // picture looks as Qt's own item draws it, pixel for pixel.
    void looksAsQtDrawsIt_data()
    {
        QTest::addColumn<bool>("opaque");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("position"); // of the item in the scene
        QTest::addColumn<qreal>("ratio");      // device pixels to a view pixel
        QTest::addColumn<bool>("keep");

        QTest::newRow("a video's frame, smaller") << true << 0.33 << QPointF() << 1.0 << false;
        QTest::newRow("a video's frame, between pixels") << true << 0.29 << QPointF(3.7, 1.3) << 1.0 << false;
        QTest::newRow("a video's frame, twice the pixels") << true << 0.14 << QPointF(1.7, 0.3) << 2.0 << false;
        QTest::newRow("a video's frame, one and a half") << true << 0.21 << QPointF(0.6, 2.9) << 1.5 << false;
        QTest::newRow("drawn larger, between pixels") << true << 1.37 << QPointF(-2.3, -1.6) << 1.0 << true;
        QTest::newRow("drawn larger, twice the pixels") << true << 0.83 << QPointF(-0.7, -3.1) << 2.0 << true;
        QTest::newRow("kept, its rim drawn afresh") << true << 0.31 << QPointF(3.7, 1.3) << 1.0 << true;
        QTest::newRow("kept, its rim at one and a half") << true << 0.19 << QPointF(1.1, 0.4) << 1.5 << true;
        QTest::newRow("translucent frame") << false << 0.29 << QPointF(0.9, 2.2) << 1.0 << false;
    }
    void looksAsQtDrawsIt()
    {
        QFETCH(bool, opaque);
        QFETCH(double, scale);
        QFETCH(QPointF, position);
        QFETCH(qreal, ratio);
        QFETCH(bool, keep);
        const QImage picture = finePicture(QSize(1200, 900), opaque);
        PictureView shown(picture, scale);
        PictureView plain(picture, scale, true);
        shown.item->setKeepsScaled(keep);
        shown.item->setPos(position);
        plain.scene.items().constFirst()->setPos(position);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        QVERIFY(QTest::qWaitForWindowExposed(&plain.view));

        const QImage expected = plain.drawn(ratio);
        QCOMPARE(shown.drawn(ratio), expected);
        // Drawn again, from the copy where one is kept.
        QCOMPARE(shown.drawn(ratio), expected);
    }

    // The copy is drawn on the pool's free threads; with none free, the
    // paint draws it alone rather than wait for one. Nor does a picture
    // drawn straight onto the view, or the rim of a copy, wait for the pool.
    void busyPoolHoldsNoPaint_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("position"); // of the item in the scene
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("copy"); // a copy is kept

        QTest::newRow("kept") << 0.33 << QPointF() << true << true;
        QTest::newRow("kept, its rim drawn afresh") << 0.31 << QPointF(3.7, 1.3) << true << true;
        QTest::newRow("a video's frame") << 0.29 << QPointF(0.6, 2.9) << false << false;
        QTest::newRow("drawn larger") << 1.37 << QPointF(-2.3, -1.6) << true << false;
    }
    void busyPoolHoldsNoPaint()
    {
        QFETCH(double, scale);
        QFETCH(QPointF, position);
        QFETCH(bool, keep);
        QFETCH(bool, copy);
        const QImage picture = finePicture(QSize(1200, 900), true);
        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        QSemaphore running;
        QSemaphore release;
        std::atomic<int> waitedOut = 0;
        for (int i = 0; i < threads; ++i) {
            pool->start([&] {
                running.release();
                // Only a bound for a paint that waits for the pool.
                if (!release.tryAcquire(1, 60000))
                    ++waitedOut;
            });
        }
        QVERIFY(running.tryAcquire(threads, 60000));

        PictureView shown(picture, scale);
        shown.item->setKeepsScaled(keep);
        shown.item->setPos(position);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        const QImage whileBusy = shown.drawn();
        QCOMPARE(!shown.item->scaled().isNull(), copy);
        QCOMPARE(waitedOut.load(), 0);
        release.release(threads);
        QVERIFY(pool->waitForDone(60000));
        QCOMPARE(waitedOut.load(), 0);

        PictureView plain(picture, scale, true);
        plain.scene.items().constFirst()->setPos(position);
        QVERIFY(QTest::qWaitForWindowExposed(&plain.view));
        QCOMPARE(whileBusy, plain.drawn());
    }

    // The copy serves while the picture, its scale and its place within a
    // device pixel stay; it goes as soon as the picture is drawn larger
    // than its pixels, no longer fits in the view, or is not to be kept.
    void keptForItsLook_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("kept");     // the same copy serves
        QTest::addColumn<bool>("anyCopy");  // a copy is kept at all

        QTest::newRow("nothing") << Change::Nothing << true << true;
        QTest::newRow("moved by whole pixels") << Change::WholePixels << true << true;
        QTest::newRow("moved within a pixel") << Change::PartOfAPixel << false << true;
        QTest::newRow("another picture") << Change::Picture << false << true;
        QTest::newRow("another scale") << Change::Scale << false << true;
        QTest::newRow("drawn larger") << Change::ZoomIn << false << false;
        QTest::newRow("larger than the view") << Change::Overflow << false << false;
        QTest::newRow("not to be kept") << Change::NotKept << false << false;
    }
    void keptForItsLook()
    {
        QFETCH(Change, change);
        QFETCH(bool, kept);
        QFETCH(bool, anyCopy);
        const QImage picture = finePicture(QSize(1200, 900), true);
        PictureView shown(picture, 0.25);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        shown.drawn();
        const qint64 first = shown.item->scaled().cacheKey();
        QVERIFY(first != 0);

        switch (change) {
        case Change::Nothing:
            break;
        case Change::WholePixels:
            shown.item->setPos(8, -12); // 2 and -3 device pixels
            break;
        case Change::PartOfAPixel:
            shown.item->setPos(1, 0);
            break;
        case Change::Picture:
            shown.item->setPixmap(QPixmap::fromImage(picture.mirrored(true, false)));
            break;
        case Change::Scale:
            shown.view.setTransform(QTransform::fromScale(0.2, 0.2));
            break;
        case Change::ZoomIn:
            shown.view.setTransform(QTransform::fromScale(1.5, 1.5));
            break;
        case Change::Overflow:
            shown.view.setTransform(QTransform::fromScale(0.5, 0.5));
            break;
        case Change::NotKept:
            shown.item->setKeepsScaled(false);
            break;
        }
        const QImage drawn = shown.drawn();

        const QImage& copy = shown.item->scaled();
        QCOMPARE(copy.cacheKey() == first, kept);
        QCOMPARE(!copy.isNull(), anyCopy);
        if (anyCopy) {
            // In device pixels, the picture's size as drawn.
            const double scale = shown.view.transform().m11();
            QVERIFY(qAbs(copy.width() - picture.width() * scale) <= 2);
            QVERIFY(qAbs(copy.height() - picture.height() * scale) <= 2);
            QVERIFY(copy.width() <= drawn.width() && copy.height() <= drawn.height());
        }
    }
};

GLIMMORA_TEST_MAIN(TestPictureItem)
#include "tst_pictureitem.moc"
