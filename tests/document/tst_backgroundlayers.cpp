/*
 * Composes pictures over backgrounds and compares the pixels with those of the same call made on
 * an emptied cache. In the data-driven core a first call is turned into a second by one change,
 * and both then run in turn on the same cache, so a layer reused for the wrong call shows as wrong
 * pixels. Other tests cover who owns the returned pixels, the opacity report, four threads using
 * the cache at once, and the counters that tell served layers from painted ones. The cache
 * outlives a single call, so tests that count on its state clear it first.
 */
#include "document/background.h"
#include "document/background_p.h"
#include "support/testsession.h"

#include <QPainter>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace glimmora;

// The background keeps what does not change from frame to frame between
// calls. Whatever came before, a call must give the pixels of a fresh one.

namespace {

// An opaque picture with detail everywhere, so that a frame or a shadow
// taken from the wrong call shows.
QImage picture(QSize size, int seed, QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    // Painted in straight ARGB32 and converted at the end, so one seed gives the same colours in
    // each format used here. The seed moves all three channels: pixel (0, 0) is (31, 1, 1) for
    // seed 1 and (23, 9, 9) for seed 9, as 279 wraps to 23.
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed * 31) & 0xff, (y * 5 + seed) & 0xff,
                                      (x ^ y ^ seed) & 0xff));
    return image.convertToFormat(format);
}

// Padding, shadow and radius are all above zero, so a row can change or switch off any of them and
// expect a visible difference. Fields not set here keep the defaults of BackgroundStyle.
BackgroundStyle baseStyle()
{
    BackgroundStyle style;
    style.enabled = true;
    style.padding = 12;
    style.shadow = 40;
    style.radius = 9;
    return style;
}

// The inputs of one composeBackground() call as a plain value, so a row can copy the first call
// and alter one thing. Copied images share their pixels until one of them is written to, which
// then detaches it and leaves the other copy as it was.
struct Call {
    QImage image;
    BackgroundStyle style;
    double scale = 1.0;
    QImage backdrop;
};

// Leaves the kept layers alone, so the result may be built from what earlier calls left behind.
QImage compose(const Call& call)
{
    return composeBackground(call.image, call.style, nullptr, call.scale, call.backdrop);
}

// Gives the reference pixels. It empties the cache for all callers, so a use between two compose()
// calls would hide the very reuse a test wants to exercise.
QImage fresh(const Call& call)
{
    clearBackgroundCache();
    return compose(call);
}

} // namespace

// Lets test columns and QFETCH carry the function type. The macro has to stand at global scope, so
// it follows the unnamed namespace that holds Call.
Q_DECLARE_METATYPE(std::function<void(Call&)>)

class TestBackgroundLayers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noStaleLayers_data();
    void noStaleLayers();
    void samePictureTwice();
    void opaqueReport_data();
    void opaqueReport();
    void concurrentCalls();
    void keptAcrossFrames_data();
    void keptAcrossFrames();
};

void TestBackgroundLayers::noStaleLayers_data()
{
    QTest::addColumn<std::function<void(Call&)>>("start"); // applied to both calls
    QTest::addColumn<std::function<void(Call&)>>("change"); // then to the second

    using Change = std::function<void(Call&)>;
    // For rows whose first call is the plain base call: start does nothing. The explicit
    // Change(...) matters, because a bare lambda has its own type and would not match the type of
    // the column.
    auto row = [](const char* name, Change change) {
        QTest::newRow(name) << Change([](Call&) {}) << change;
    };
    row("other picture, same shape", [](Call& c) { c.image = picture(c.image.size(), 9); });
    row("translucent picture", [](Call& c) {
        QPainter painter(&c.image);
        // Clear sets the covered pixels to zero whatever the brush. With the default mode, filling
        // with a transparent colour would leave the picture unchanged.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(10, 0, 30, 8, Qt::transparent);
    });
    row("picture size", [](Call& c) { c.image = picture(QSize(64, 40), 1); });
    row("translucent straight alpha picture", [](Call& c) {
        c.image = picture(c.image.size(), 1, QImage::Format_ARGB32);
        for (int x = 0; x < 20; ++x)
            c.image.setPixel(x, 3, qRgba(200, 100, 50, 100));
    });
    row("picture without alpha",
        [](Call& c) { c.image = picture(c.image.size(), 2, QImage::Format_RGB32); });
    row("padding", [](Call& c) { c.style.padding = 20; });
    QTest::newRow("padding without shadow")
        << Change([](Call& c) { c.style.shadow = 0; })
        << Change([](Call& c) { c.style.padding = 20; });
    row("radius", [](Call& c) { c.style.radius = 3; });
    row("no radius", [](Call& c) { c.style.radius = 0; });
    row("radius beyond the frame", [](Call& c) { c.style.radius = 200; });
    row("shadow", [](Call& c) { c.style.shadow = 90; });
    row("no shadow", [](Call& c) { c.style.shadow = 0; });
    row("inset", [](Call& c) { c.style.inset = 4; });
    row("alignment", [](Call& c) {
        c.style.aspectWidth = 2, c.style.aspectHeight = 1;
        c.style.alignment = Qt::AlignRight | Qt::AlignTop;
    });
    row("offset", [](Call& c) { c.style.offsetX = -5; });
    row("scale", [](Call& c) { c.scale = 0.5; });
    row("kind", [](Call& c) { c.style.kind = BackgroundKind::Solid; });
    row("colour", [](Call& c) { c.style.color3 = QColor(10, 200, 30); });
    row("translucent colour", [](Call& c) {
        c.style.kind = BackgroundKind::Solid;
        c.style.color = QColor(200, 0, 0, 90);
    });
    row("backdrop picture", [](Call& c) {
        c.style.kind = BackgroundKind::Image;
        c.style.image = picture(QSize(30, 20), 4);
    });
    // Size and format of the backdrop stay 30 x 20 and the same, only its pixels differ. Painting
    // detaches the second call's image from the one it shares with the first, so the first call
    // keeps the unedited backdrop.
    QTest::newRow("backdrop picture edited in place") << Change([](Call& c) {
        c.style.kind = BackgroundKind::Image;
        c.style.image = picture(QSize(30, 20), 3);
    }) << Change([](Call& c) {
        QPainter(&c.style.image).fillRect(0, 0, 3, 3, Qt::red);
    });
    QTest::newRow("blurred backdrop picture edited in place") << Change([](Call& c) {
        c.style.kind = BackgroundKind::Blurred;
        c.style.image = picture(QSize(30, 20), 3);
    }) << Change([](Call& c) { c.style.image.fill(Qt::white); });
    row("blurred from the picture", [](Call& c) { c.style.kind = BackgroundKind::Blurred; });
    const Change blurred = [](Call& c) { c.style.kind = BackgroundKind::Blurred; };
    QTest::newRow("blurred, other picture") << blurred << Change([](Call& c) {
        c.image = picture(c.image.size(), 8);
    });
    QTest::newRow("blurred, translucent picture") << blurred << Change([](Call& c) {
        // Just one pixel on the top edge and one on the left edge lose their alpha. Both lie
        // outside the corners of radius 9, where rounding could hide them, and the four corner
        // pixels stay opaque.
        c.image.setPixel(20, 0, qRgba(0, 0, 0, 0));
        c.image.setPixel(0, 15, qRgba(0, 0, 0, 0));
    });
    QTest::newRow("blurred, padding") << blurred << Change([](Call& c) { c.style.padding = 3; });
    QTest::newRow("blurred, shadow") << blurred << Change([](Call& c) { c.style.shadow = 7; });
    row("blurred from the backdrop source", [](Call& c) {
        c.style.kind = BackgroundKind::Blurred;
        c.backdrop = picture(c.image.size(), 5);
    });
}

void TestBackgroundLayers::noStaleLayers()
{
    QFETCH(std::function<void(Call&)>, start);
    QFETCH(std::function<void(Call&)>, change);

    Call first{picture(QSize(48, 30), 1), baseStyle(), 1.0, QImage()};
    start(first);
    Call second = first;
    change(second);

    const QImage firstAlone = fresh(first);
    const QImage secondAlone = fresh(second);
    QVERIFY(!firstAlone.isNull() && !secondAlone.isNull());
    // Guards the row itself: if both calls gave equal pixels, a stale layer could not be told from
    // a right one and the comparisons below would prove nothing.
    QVERIFY2(firstAlone != secondAlone, "the change must show in the pixels");

    // Each after the other, both orders, and the second twice in a row.
    clearBackgroundCache();
    // The first call fills the empty cache, the second must not take what differs, its repeat may
    // be served from its own layers, and the return to the first must not pick up those of the
    // second.
    QCOMPARE(compose(first), firstAlone);
    QCOMPARE(compose(second), secondAlone);
    QCOMPARE(compose(second), secondAlone);
    QCOMPARE(compose(first), firstAlone);
    QCOMPARE(compose(first).format(), QImage::Format_ARGB32);
}

void TestBackgroundLayers::samePictureTwice()
{
    // The second call of the same shape takes the kept layers; the result
    // must not share pixels with anything a later call paints on.
    clearBackgroundCache();
    const Call call{picture(QSize(40, 40), 6), baseStyle(), 1.0, QImage()};
    QImage one = compose(call);
    // A deep copy, not a shared one, so it stays a valid reference even if something writes
    // straight into the pixel memory of `one`.
    const QImage copyOfOne = one.copy();
    QImage two = compose(call);
    QCOMPARE(two, copyOfOne);
    // Painting over one result must reach neither the earlier result nor the kept layers. The red
    // fill checks the former, the green fill and the last compose() the latter.
    two.fill(Qt::red);
    QCOMPARE(one, copyOfOne);
    one.fill(Qt::green);
    QCOMPARE(compose(call), copyOfOne);
}

void TestBackgroundLayers::opaqueReport_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<BackgroundStyle>("style");
    QTest::addColumn<bool>("opaque"); // reported as known to be opaque

    const QImage opaque = picture(QSize(40, 30), 2);
    QImage translucent = picture(QSize(40, 30), 2, QImage::Format_ARGB32);
    // Takes a raw pixel value, which in straight ARGB32 means alpha 120 everywhere with the colour
    // as written.
    translucent.fill(qRgba(90, 60, 30, 120));
    BackgroundStyle style = baseStyle();
    QTest::newRow("gradient") << opaque << style << true;
    QTest::newRow("gradient, translucent picture, no shadow")
        << translucent << [&] {
               // Works on a copy, so the shadow of 40 stays in place for the rows below.
               BackgroundStyle flat = style;
               flat.shadow = 0;
               return flat;
           }() << true;
    // Rows store the style as it is when they are added, and the changes pile up: the disabled row
    // still has the translucent solid colour, but must also report false for being switched off.
    style.kind = BackgroundKind::Blurred;
    QTest::newRow("blurred") << opaque << style << true;
    QTest::newRow("blurred, translucent picture") << translucent << style << false;
    style.kind = BackgroundKind::Solid;
    style.color = QColor(0, 0, 200, 100);
    QTest::newRow("translucent colour") << opaque << style << false;
    style.enabled = false;
    QTest::newRow("disabled") << opaque << style << false;
}

void TestBackgroundLayers::opaqueReport()
{
    QFETCH(QImage, image);
    QFETCH(BackgroundStyle, style);
    QFETCH(bool, opaque);

    // The second round repeats the same call, so the report must also be right when layers are
    // taken from the cache.
    for (int round = 0; round < 2; ++round) {
        // Starts with the wrong answer, so a call that never writes the report fails.
        bool reported = !opaque;
        const QImage out = composeBackground(image, style, nullptr, 1.0, QImage(), &reported);
        QVERIFY(!out.isNull());
        QCOMPARE(reported, opaque);
        // False only means that opacity is not known, so the pixels are checked just for a report
        // of true.
        if (!reported)
            continue;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                QCOMPARE(qAlpha(out.pixel(x, y)), 255);
    }
}

void TestBackgroundLayers::concurrentCalls()
{
    // Export and pool threads compose side by side; more shapes than kept
    // entries make them evict each other's layers all the time.
    std::vector<Call> calls;
    for (int i = 0; i < 3; ++i) {
        // Widths 40, 44 and 48 with radii 4, 5 and 6, so no two calls have the same shape.
        Call call{picture(QSize(40 + 4 * i, 30), i), baseStyle(), 1.0, QImage()};
        call.style.radius = 4 + i;
        calls.push_back(call);
    }
    std::vector<QImage> expected;
    for (const Call& call : calls)
        expected.push_back(fresh(call));

    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread starts one call further on: thread 1 goes 1, 2, 0, 1 and so on, and passes
        // through every call four times. `t` is captured by value because the loop goes on
        // changing it, while calls and expected are only read.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) {
                const size_t which = size_t(t + i) % calls.size();
                // Counted rather than compared with QCOMPARE, which on failure would only return
                // from the lambda. The total is checked on the test's own thread after the joins.
                if (compose(calls[which]) != expected[which])
                    ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(mismatches.load(), 0);
}

// A video's frames change their pixels, not their shape: after the first
// frame every layer that does not depend on the pixels is served from what
// was kept, and what does depend on them is painted each time.
void TestBackgroundLayers::keptAcrossFrames_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("translucent");
    QTest::addColumn<int>("groundsServed"); // of 8 frames
    QTest::addColumn<int>("groundsPainted");
    QTest::addColumn<int>("spreadServed");
    QTest::addColumn<int>("shadowsPainted");
    // Over 8 frames, 7 served and 1 painted means that only the first frame paints the ground. A
    // blurred backdrop counts no grounds at all and has its reuse in the spread column instead.
    QTest::newRow("gradient, opaque frames") << int(BackgroundKind::Gradient) << false << 7 << 1 << 0 << 1;
    QTest::newRow("solid, opaque frames") << int(BackgroundKind::Solid) << false << 7 << 1 << 0 << 1;
    QTest::newRow("blurred backdrop, opaque frames") << int(BackgroundKind::Blurred) << false << 0 << 0 << 7 << 1;
    // The shadow of a translucent frame follows its alpha.
    QTest::newRow("gradient, translucent frames") << int(BackgroundKind::Gradient) << true << 0 << 8 << 0 << 8;
}

void TestBackgroundLayers::keptAcrossFrames()
{
    QFETCH(int, kind);
    QFETCH(bool, translucent);
    QFETCH(int, groundsServed);
    QFETCH(int, groundsPainted);
    QFETCH(int, spreadServed);
    QFETCH(int, shadowsPainted);
    clearBackgroundCache();
    BackgroundStyle style = baseStyle();
    style.kind = BackgroundKind(kind);
    std::vector<Call> calls;
    for (int frame = 0; frame < 8; ++frame) {
        QImage image = picture(QSize(64, 48), frame, QImage::Format_ARGB32);
        // The half-transparent pixel moves with the frame, at x = 0 to 7, so no two frames have
        // the same alpha.
        if (translucent)
            image.setPixel(frame, 0, qRgba(10, 20, 30, 128));
        calls.push_back({image, style, 1.0, QImage()});
    }
    // The counters are compared as differences, so whatever earlier tests added to them does not
    // matter.
    const BackgroundLayerUse before = backgroundLayerUse();
    std::vector<QImage> composed;
    for (const Call& call : calls)
        composed.push_back(compose(call));
    const BackgroundLayerUse after = backgroundLayerUse();
    QCOMPARE(after.grounds.served - before.grounds.served, qint64(groundsServed));
    QCOMPARE(after.grounds.painted - before.grounds.painted, qint64(groundsPainted));
    QCOMPARE(after.canvasShadows.served - before.canvasShadows.served, qint64(spreadServed));
    QCOMPARE(after.shadows.painted - before.shadows.painted, qint64(shadowsPainted));
    // Must come after the second counter reading: fresh() clears the cache and paints anew, which
    // would spoil the counts.
    for (size_t i = 0; i < calls.size(); ++i)
        QCOMPARE(composed[i], fresh(calls[i]));
}

GLIMMORA_TEST_MAIN(TestBackgroundLayers)
#include "tst_backgroundlayers.moc"
