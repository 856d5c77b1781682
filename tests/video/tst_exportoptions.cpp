/*
 * Pins down the arithmetic behind export settings: the default options, the frame size for a
 * canvas and a box, the CRF for a quality step, and the size of a GIF. Each calculation is a plain
 * function call fed from a table, with no files or tools involved. Sizes that cannot be produced
 * are expected as (-1, -1), not as a clamped value.
 */
#include "support/testsession.h"
#include "video/videoexportoptions.h"

#include <QtTest>

using namespace glimmora;

// Lets whole option sets be stored as cells of the exportSize table.
Q_DECLARE_METATYPE(glimmora::VideoExportOptions)

namespace {

// A box of -1 by -1 means no box, so the canvas size is kept.
VideoExportOptions boxed(int width, int height, int quality = 3)
{
    return VideoExportOptions{QSize(width, height), quality, true};
}

} // namespace

class ExportOptionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Callers that leave options untouched get these values, so changing a default changes their
    // exports.
    void defaults()
    {
        const VideoExportOptions options;
        QCOMPARE(options.size, QSize(-1, -1));
        QCOMPARE(options.quality, 3);
        QVERIFY(options.audio);
        const VideoGifOptions gif;
        QCOMPARE(gif.longEdge, 640);
        QCOMPARE(gif.fps, 15);
        QVERIFY(gif.loop);
    }

    // The canvas is scaled by the smaller of the two box ratios, never above 1. Sides must come
    // out even: without a box they are rounded up, in a box down so that they still fit, and never
    // below 2.
    void exportSize_data()
    {
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<VideoExportOptions>("options");
        QTest::addColumn<QSize>("expected");

        const QSize invalid(-1, -1);
        QTest::newRow("unchanged") << QSize(1920, 1080) << boxed(-1, -1) << QSize(1920, 1080);
        QTest::newRow("720p box") << QSize(1920, 1080) << boxed(1280, 720) << QSize(1280, 720);
        QTest::newRow("never enlarged") << QSize(1920, 1080) << boxed(3840, 2160) << QSize(1920, 1080);
        // The width ratio 853/1920 is the smaller one. It gives 853 by 479.8, which goes down to
        // 852 by 478.
        QTest::newRow("odd box floors to even") << QSize(1920, 1080) << boxed(853, 480) << QSize(852, 478);
        QTest::newRow("smaller ratio decides") << QSize(1366, 768) << boxed(1280, 720) << QSize(1280, 718);
        // 720/1920 is 0.375, and 1080 times that is 405, so the width becomes 404.
        QTest::newRow("portrait in landscape box") << QSize(1080, 1920) << boxed(1280, 720) << QSize(404, 720);
        QTest::newRow("portrait box") << QSize(1080, 1920) << boxed(480, 853) << QSize(478, 852);
        QTest::newRow("odd canvas raised") << QSize(1281, 721) << boxed(-1, -1) << QSize(1282, 722);
        QTest::newRow("tiny canvas") << QSize(1, 1) << boxed(-1, -1) << QSize(2, 2);
        QTest::newRow("tiny canvas in a box") << QSize(1, 1) << boxed(640, 480) << QSize(2, 2);
        // The height would be 2/1920 of 1080, about 1.1, and is raised to 2.
        QTest::newRow("smallest box") << QSize(1920, 1080) << boxed(2, 2, 0) << QSize(2, 2);
        QTest::newRow("empty canvas") << QSize(0, 100) << boxed(-1, -1) << invalid;
        QTest::newRow("huge canvas") << QSize(16385, 100) << boxed(-1, -1) << invalid;
        // Either both sides of the box are set or neither is.
        QTest::newRow("half a box") << QSize(1920, 1080) << boxed(-1, 720) << invalid;
        QTest::newRow("box too thin") << QSize(1920, 1080) << boxed(1280, 1) << invalid;
        QTest::newRow("box too large") << QSize(1920, 1080) << boxed(16386, 720) << invalid;
        // A quality outside 0 to 4 makes the whole option set invalid, although it has no bearing
        // on the size.
        QTest::newRow("quality 5") << QSize(1920, 1080) << boxed(-1, -1, 5) << invalid;
        QTest::newRow("quality -1") << QSize(1920, 1080) << boxed(-1, -1, -1) << invalid;
    }

    void exportSize()
    {
        QFETCH(QSize, canvas);
        QFETCH(VideoExportOptions, options);
        QFETCH(QSize, expected);
        QCOMPARE(videoExportSize(canvas, options), expected);
    }

    // A lower CRF means better quality and larger files. Unlike the size calculation, this one
    // clamps: -2 counts as 0 and 7 as 4.
    void crf_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("crf");
        QTest::newRow("-2") << -2 << 32;
        QTest::newRow("0") << 0 << 32;
        QTest::newRow("1") << 1 << 27;
        QTest::newRow("2") << 2 << 23;
        QTest::newRow("3") << 3 << 18;
        QTest::newRow("4") << 4 << 15;
        QTest::newRow("7") << 7 << 15;
    }

    void crf()
    {
        QFETCH(int, quality);
        QFETCH(int, crf);
        QCOMPARE(videoExportCrf(boxed(-1, -1, quality)), crf);
    }

    // The longer side is brought down to the given edge and the other follows in proportion;
    // unlike video, sides need not be even.
    void gifSize_data()
    {
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<int>("longEdge");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("full hd to 640") << QSize(1920, 1080) << 640 << QSize(640, 360);
        QTest::newRow("never enlarged") << QSize(300, 200) << 640 << QSize(300, 200);
        QTest::newRow("portrait") << QSize(1080, 1920) << 640 << QSize(360, 640);
        // 333 × 500 / 1001 is about 166.3, which becomes 166.
        QTest::newRow("odd sides allowed") << QSize(1001, 333) << 500 << QSize(500, 166);
        // The short side would be 0.025 pixels and is kept at 1, as an image needs at least one
        // row.
        QTest::newRow("a sliver stays one pixel") << QSize(4000, 1) << 100 << QSize(100, 1);
        QTest::newRow("edge 0") << QSize(1920, 1080) << 0 << QSize(-1, -1);
        QTest::newRow("empty canvas") << QSize(0, 10) << 640 << QSize(-1, -1);
    }

    void gifSize()
    {
        QFETCH(QSize, canvas);
        QFETCH(int, longEdge);
        QFETCH(QSize, expected);
        QCOMPARE(videoGifSize(canvas, longEdge), expected);
    }
};

GLIMMORA_TEST_MAIN(ExportOptionsTest)
#include "tst_exportoptions.moc"
