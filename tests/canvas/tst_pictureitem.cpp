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

// A view of a picture item, shown.
struct PictureView {
    QGraphicsScene scene;
    PictureItem* item = new PictureItem;
    QGraphicsView view{&scene};

    PictureView(const QImage& picture, double scale)
    {
        scene.addItem(item);
        item->setPixmap(QPixmap::fromImage(picture));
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

    // The copy is drawn on the pool's free threads; with none free, the
    // paint draws it alone rather than wait for one.
    void busyPoolHoldsNoPaint()
    {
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

        PictureView shown(finePicture(QSize(1200, 900), true), 0.33);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        const QImage fromCopy = shown.drawn();
        QVERIFY(!shown.item->scaled().isNull());
        QCOMPARE(waitedOut.load(), 0);
        release.release(threads);
        QVERIFY(pool->waitForDone(60000));
        QCOMPARE(waitedOut.load(), 0);

        shown.item->setKeepsScaled(false);
        QCOMPARE(fromCopy, shown.drawn());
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
