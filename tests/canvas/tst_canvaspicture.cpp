/*
 * Checks how pictures are made ready for pixmaps and how large ones are freed. One generated
 * picture with four colours is passed through pixmapReady in several formats, and comparing
 * constBits() tells a reused buffer from a copy. The same picture is then put through a real
 * QPixmap to confirm that the platform's formats spare it another conversion. The last test uses a
 * watched picture that records the thread on which it is released, both directly and through
 * clipboard data.
 */
#include "canvas/canvaspicture.h"
#include "support/patternpictures.h"
#include "support/testsession.h"

#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QThread>

#include <memory>

using namespace glimmora;

// Test data columns and QFETCH need their type to be known as a metatype.
Q_DECLARE_METATYPE(QImage::Format)

namespace {

// Four colour quadrants; a translucent band across the middle unless
// `opaque`.
QImage quadrants(QImage::Format format, bool opaque)
{
    // Drawn in ARGB32 and converted at the end, so each format starts from the same colours.
    QImage image(64, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, 32, 20, QColor(0xd0, 0x20, 0x41));
    painter.fillRect(32, 0, 32, 20, QColor(0x21, 0x86, 0xdf));
    painter.fillRect(0, 20, 32, 20, QColor(0x25, 0x93, 0x4a));
    painter.fillRect(32, 20, 32, 20, QColor(0xea, 0x9f, 0x24));
    if (!opaque) {
        // Source mode replaces the pixels along with their alpha. The default mode would blend the
        // band over the opaque quadrants and leave the picture opaque.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(0, 16, 64, 8, QColor(0x10, 0x80, 0xf0, 0x60));
    }
    painter.end();
    return image.convertToFormat(format);
}

} // namespace

class TestCanvasPicture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void prepared_data()
    {
        QTest::addColumn<QImage::Format>("source");
        QTest::addColumn<bool>("opaque");
        QTest::addColumn<bool>("shared");     // the caller keeps the picture too
        QTest::addColumn<QImage::Format>("opaqueFormat");
        QTest::addColumn<QImage::Format>("expected");
        QTest::addColumn<bool>("samePixels"); // no copy: the result reads the source's memory

        const QImage::Format rgb = QImage::Format_RGB32;
        const QImage::Format argb = QImage::Format_ARGB32;
        const QImage::Format premultiplied = QImage::Format_ARGB32_Premultiplied;
        // An opaque ARGB32 pixel has the same four bytes in RGB32, so only the format label
        // changes and the memory is reused, even while the caller holds the picture. The same goes
        // for opaque premultiplied pixels, whose colours are multiplied by 255/255.
        QTest::newRow("opaque ARGB32 kept by the document") << argb << true << true << rgb << rgb << true;
        QTest::newRow("opaque ARGB32 of its own") << argb << true << false << rgb << rgb << true;
        QTest::newRow("opaque premultiplied kept") << premultiplied << true << true << rgb << rgb << true;
        // Premultiplying changes the bytes and so needs new memory: the band's 0x10, 0x80, 0xf0 at
        // alpha 0x60 becomes about 0x06, 0x30, 0x5a.
        QTest::newRow("translucent ARGB32") << argb << false << true << rgb << premultiplied << false;
        QTest::newRow("translucent premultiplied") << premultiplied << false << true << rgb << premultiplied << true;
        QTest::newRow("RGB32") << rgb << true << true << rgb << rgb << true;
        QTest::newRow("RGB888") << QImage::Format_RGB888 << true << true << rgb << rgb << false;
        QTest::newRow("opaque 16-bit RGBA") << QImage::Format_RGBA64 << true << true << rgb << rgb << false;
        QTest::newRow("translucent RGBA8888") << QImage::Format_RGBA8888 << false << true << rgb << premultiplied
                                              << false;
        // A platform whose pixmaps are premultiplied even when opaque.
        QTest::newRow("opaque ARGB32, premultiplied pixmaps")
            << argb << true << true << premultiplied << premultiplied << true;
        // Format_RGB32's spare byte need not be 0xff: converted, not relabelled.
        QTest::newRow("RGB32, premultiplied pixmaps") << rgb << true << true << premultiplied << premultiplied
                                                      << false;
    }
    void prepared()
    {
        QFETCH(QImage::Format, source);
        QFETCH(bool, opaque);
        QFETCH(bool, shared);
        QFETCH(QImage::Format, opaqueFormat);
        QFETCH(QImage::Format, expected);
        QFETCH(bool, samePixels);

        QImage picture = quadrants(source, opaque);
        QCOMPARE(picture.format(), source);
        // The reference for the comparisons below. For an ARGB32 source it is a separate copy, so
        // in the row without sharing the picture remains the only owner of its memory.
        const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // constBits() doesn't detach; bits() would copy the data when it is shared and spoil the
        // address check.
        const uchar* memory = picture.constBits();
        QImage kept = shared ? picture : QImage();

        PixmapFormats formats;
        formats.opaque = opaqueFormat;
        QImage ready = pixmapReady(std::move(picture), formats);
        QCOMPARE(ready.format(), expected);
        QCOMPARE(ready.constBits() == memory, samePixels);
        QCOMPARE(ready.convertToFormat(QImage::Format_ARGB32_Premultiplied), pixels);
        if (!shared)
            return;

        // The caller's picture is as it was, and a write to the result
        // leaves it so.
        QCOMPARE(kept.format(), source);
        QCOMPARE(kept.constBits(), memory);
        // The result may still read the caller's memory, so this write has to make it copy first.
        // The pixel was 0xd0, 0x20, 0x41, so a write reaching the caller's picture would show.
        ready.setPixel(0, 0, qRgb(1, 2, 3));
        QCOMPARE(kept.convertToFormat(QImage::Format_ARGB32_Premultiplied), pixels);
        // The result outlives the caller's picture.
        QImage view = pixmapReady(kept, formats);
        // A view that only pointed into the caller's memory without holding the picture could be
        // left dangling from here on.
        kept = QImage();
        QCOMPARE(view.convertToFormat(QImage::Format_ARGB32_Premultiplied), pixels);
    }

    // The formats asked of the platform are the ones its pixmaps keep: a
    // pixmap of a prepared picture holds that very picture.
    void pixmapTakesItAsItIs_data()
    {
        QTest::addColumn<QImage::Format>("source");
        QTest::addColumn<bool>("opaque");
        QTest::newRow("opaque ARGB32") << QImage::Format_ARGB32 << true;
        QTest::newRow("translucent ARGB32") << QImage::Format_ARGB32 << false;
        QTest::newRow("RGB888") << QImage::Format_RGB888 << true;
    }
    void pixmapTakesItAsItIs()
    {
        QFETCH(QImage::Format, source);
        QFETCH(bool, opaque);
        const QImage picture = quadrants(source, opaque);
        const QImage ready = pixmapReady(picture, pixmapFormats());
        // NoOpaqueDetection stops Qt from scanning the pixels for transparency and choosing a
        // format itself. The address check below fails if either fromImage or toImage makes a
        // copy.
        const QImage held = QPixmap::fromImage(ready, Qt::NoOpaqueDetection).toImage();
        QCOMPARE(held.format(), ready.format());
        QCOMPARE(held.constBits(), ready.constBits());
        QCOMPARE(held.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    // A large picture goes on the thread pool; a small one at once. So does
    // the picture of clipboard data, when the clipboard deletes the data.
    void released_data()
    {
        // At four bytes a pixel, a side of 2048 makes 16 MiB and a side of 64 makes 16 KiB.
        QTest::addColumn<int>("side");
        QTest::addColumn<bool>("onClipboard");
        QTest::addColumn<bool>("onPool");
        QTest::newRow("4K-sized picture") << 2048 << false << true;
        QTest::newRow("icon-sized picture") << 64 << false << false;
        QTest::newRow("4K-sized picture on the clipboard") << 2048 << true << true;
        QTest::newRow("icon-sized picture on the clipboard") << 64 << true << false;
    }
    void released()
    {
        QFETCH(int, side);
        QFETCH(bool, onClipboard);
        QFETCH(bool, onPool);
        // Null until the picture is released. It is atomic because a pool thread may write it
        // while this thread reads, and shared so that it lasts as long as either side needs it.
        const test::ReleaseThread releasedOn = std::make_shared<std::atomic<QThread*>>(nullptr);
        if (onClipboard) {
            std::unique_ptr<QMimeData> data(pictureMimeData(test::watchedPicture(QSize(side, side), releasedOn)));
            QVERIFY(data->hasImage());
            QCOMPARE(qvariant_cast<QImage>(data->imageData()).size(), QSize(side, side));
            // Handing out the image must not release it; the data object still holds it until the
            // end of this block, where deleting it plays the clipboard's part.
            QCOMPARE(releasedOn->load(), nullptr);
        } else {
            releaseOnPool(test::watchedPicture(QSize(side, side), releasedOn));
        }
        // A release on the pool can come after the call has returned, so this waits and processes
        // events until the thread is recorded.
        QTRY_VERIFY(releasedOn->load() != nullptr);
        QCOMPARE(releasedOn->load() != QThread::currentThread(), onPool);
    }
};

GLIMMORA_TEST_MAIN(TestCanvasPicture)
#include "tst_canvaspicture.moc"
