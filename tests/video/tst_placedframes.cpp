/*
 * Renders the same frame twice, once with a plan from PlacedScreenFrames and once without, and
 * compares the two results sample by sample. Each data row is a PlacedCase that states which of
 * the two ways is expected; sceneOf turns it into the FrameScene that both the plan and the
 * renders use. The picture comes from screenPlanes, which computes planes whose samples can be
 * looked up again by position. Rows expected to be composed need equal bytes only, while placed
 * rows go through the luma and chroma loops at the end.
 */
#include "document/background.h"
#include "support/testsession.h"
#include "video/frameplanes_p.h"
#include "video/framerender_p.h"

#include <QPainter>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace glimmora;

namespace {

// A frame of a composed export: where it stands in time and whether the
// camera takes part.
struct FrameTime {
    qint64 timelineMs = 0;
    // A row can set this to -1 for a frame without a screen time.
    qint64 screenMs = 0;
    bool cameraShown = false;
};

// One data row. The single `placed` flag is the expectation for all of its frames, so times with
// different outcomes need separate rows.
struct PlacedCase {
    QSize size;
    BackgroundStyle background;
    // QSize::isValid is false for negative sides, which is how sceneOf recognises the default.
    QSize outputSize{-1, -1}; // (-1, -1): the canvas with even sides
    VideoColorMatrix matrix = VideoColorMatrix::Bt601;
    bool planarOutput = true;
    QList<VideoOverlay> overlays;
    QList<VideoZoom> zooms;
    VideoCursorTrack cursor;
    bool cursorVisible = true;
    QList<FrameTime> frames{{1000, 1000}, {1033, 1033}, {1067, 1067}};
    bool placed = true;
};

} // namespace

// The macro specialises a Qt template and has to stand at global scope, so the unnamed namespace
// is closed before it and opened again after it.
Q_DECLARE_METATYPE(PlacedCase)

namespace {

constexpr int webcamSide = 32;

// Decoded 4:2:0 planes of a smooth picture, different for every `frame`:
// slow slopes of luma and chroma that stay inside the colours RGB can show,
// so the composition's conversion to RGB and back loses little of them.
QByteArray screenPlanes(QSize size, int frame)
{
    // The buffer starts uninitialized and the loops below have to fill it: luma first, then blue,
    // then red, with no padding between rows. For 321 x 181 that is 58101 luma bytes and two
    // planes of 161 x 91, or 14651 bytes each.
    QByteArray planes(planarFrameBytes(size), Qt::Uninitialized);
    auto* luma = reinterpret_cast<uchar*>(planes.data());
    const int chromaWidth = (size.width() + 1) / 2;
    const int chromaHeight = (size.height() + 1) / 2;
    uchar* blue = luma + qsizetype(size.width()) * size.height();
    uchar* red = blue + qsizetype(chromaWidth) * chromaHeight;
    const double phase = 0.7 * frame;
    // Luma stays between 70 and 170 and chroma between 108 and 148, so the casts to uchar cannot
    // wrap.
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            luma[qsizetype(y) * size.width() + x] =
                uchar(std::lround(120 + 50 * std::sin(x / 23.0 + phase) * std::cos(y / 31.0 - phase)));
    }
    for (int y = 0; y < chromaHeight; ++y) {
        for (int x = 0; x < chromaWidth; ++x) {
            const qsizetype at = qsizetype(y) * chromaWidth + x;
            blue[at] = uchar(std::lround(128 + 20 * std::sin(x / 17.0 - phase + y / 29.0)));
            red[at] = uchar(std::lround(128 + 20 * std::cos(y / 19.0 + phase - x / 37.0)));
        }
    }
    return planes;
}

int lumaOf(const QByteArray& planes, QSize size, int x, int y)
{
    // QByteArray::at returns char, which may be signed; without the cast a sample of 200 could
    // come back as -56.
    return uchar(planes.at(qsizetype(y) * size.width() + x));
}

// The chroma sample `plane` (0 blue, 1 red) of the block at (`x`, `y`).
int chromaOf(const QByteArray& planes, QSize size, int plane, int x, int y)
{
    // The planes follow each other directly. At 320 x 180 luma takes 57600 bytes and blue 14400,
    // so red starts at 72000. `x` and `y` count chroma samples, not pixels.
    const qsizetype lumaSize = qsizetype(size.width()) * size.height();
    const int chromaWidth = (size.width() + 1) / 2;
    const qsizetype chromaSize = qsizetype(chromaWidth) * ((size.height() + 1) / 2);
    return uchar(planes.at(lumaSize + plane * chromaSize + qsizetype(y) * chromaWidth + x));
}

VideoOverlay arrowBetween(qint64 inMs, qint64 outMs, bool onCanvas = false)
{
    VideoOverlay overlay;
    overlay.annotation.id = QStringLiteral("arrow");
    overlay.annotation.kind = AnnotationKind::Rectangle;
    overlay.annotation.bounds = QRectF(20, 20, 60, 40);
    overlay.annotation.canvasOverlay = onCanvas;
    // The rows below expect the object at `inMs` but no longer at `outMs`.
    overlay.inMs = inMs;
    overlay.outMs = outMs;
    return overlay;
}

VideoCursorTrack cursorTrack(QSize size)
{
    VideoCursorTrack track;
    track.sourceSize = size;
    // The samples span 0 to 3000 ms, around all the frame times of the cursor rows, and stay at
    // the middle of the picture.
    for (qint64 t = 0; t <= 3000; t += 500)
        track.samples.append({t, size.width() / 2.0, size.height() / 2.0, QImage(), QPoint(), true});
    return track;
}

// Whatever is not set here keeps the defaults of BackgroundStyle, so a row only states what it
// varies.
BackgroundStyle framed(int padding = 64)
{
    BackgroundStyle style;
    style.enabled = true;
    style.padding = padding;
    return style;
}

FrameScene sceneOf(const PlacedCase& c)
{
    FrameScene scene;
    scene.size = c.size;
    scene.webcamSize = QSize(webcamSide, webcamSide);
    // Only the first entry follows the row's matrix; the second stays BT.601 throughout.
    scene.colors = {{c.matrix, false}, {VideoColorMatrix::Bt601, false}};
    scene.overlays = c.overlays;
    scene.presentation.background = c.background;
    scene.presentation.zooms = c.zooms;
    scene.presentation.cursorVisible = c.cursorVisible;
    scene.cursor = c.cursor;
    const QSize canvas = backgroundLayout(c.size, c.background).canvasSize;
    // One chroma sample covers two by two pixels, so planar output needs even sides: 449 becomes
    // 450, while 448 stays.
    const QSize even((canvas.width() + 1) & ~1, (canvas.height() + 1) & ~1);
    // A size given by the row wins. Otherwise planar output takes the even sides and RGB output
    // keeps the canvas as it is, odd sides included.
    scene.outputSize = c.outputSize.isValid() ? c.outputSize : c.planarOutput ? even : canvas;
    scene.planarOutput = c.planarOutput;
    return scene;
}

} // namespace

// The frames of a composed export that show only the screen picture on its
// background, made straight from the decoder's planes, against the same
// frames composed in RGB.
class PlacedFramesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the two slots by the `_data` suffix: this one runs first, and the test then
    // runs once for each row it added.
    void matchesTheComposition_data();
    void matchesTheComposition();
};

void PlacedFramesTest::matchesTheComposition_data()
{
    // QFETCH looks the column up by name, so this has to match the variable `frames` in the test.
    QTest::addColumn<PlacedCase>("frames");
    const QSize screen(320, 180);
    // The case is taken by value, so the blocks below can go on changing their `c` and add it
    // again without touching rows already stored.
    const auto add = [](const char* name, PlacedCase c) { QTest::newRow(name) << c; };
    // Frames the composition has to make.
    const auto composed = [](PlacedCase c) {
        c.placed = false;
        return c;
    };
    // An invalid size, the default here, stands for `screen`.
    const auto styled = [&](const BackgroundStyle& style, QSize size = QSize()) {
        PlacedCase c;
        c.size = size.isValid() ? size : screen;
        c.background = style;
        return c;
    };

    add("default background", styled(framed()));
    add("default background, full HD", styled(framed(), QSize(1920, 1080)));
    {
        BackgroundStyle style = framed(32);
        style.kind = BackgroundKind::Solid;
        style.radius = 0;
        style.shadow = 0;
        add("solid, square corners, no shadow", styled(style));
    }
    {
        BackgroundStyle style = framed(20);
        style.radius = 40;
        style.shadow = 100;
        add("large corners and shadow", styled(style));
    }
    {
        BackgroundStyle style = framed(48);
        style.kind = BackgroundKind::Image;
        style.image = QImage(64, 48, QImage::Format_ARGB32);
        style.image.fill(QColor(40, 160, 90));
        // The painter is a temporary that ends with this statement, so the drawing is finished
        // before the style and its image are copied into a row.
        QPainter(&style.image).fillRect(10, 10, 30, 20, QColor(200, 60, 30));
        add("picture of its own", styled(style));
    }
    {
        BackgroundStyle style = framed(48);
        style.kind = BackgroundKind::Blurred;
        add("blurred picture", composed(styled(style)));
    }
    add("no background", styled(BackgroundStyle()));
    add("padding 0", styled(framed(0)));
    add("padding 2", styled(framed(2)));
    // With a picture edge at an odd pixel, such as 13, the decoder's chroma sample covers pixels
    // 13 and 14 while the output's blocks are 12 to 13 and 14 to 15. The samples cannot be taken
    // over one for one.
    add("odd padding", composed(styled(framed(13))));
    add("odd width", styled(framed(), QSize(321, 180)));
    add("odd height", styled(framed(), QSize(320, 181)));
    add("odd sides", styled(framed(), QSize(321, 181)));
    add("odd sides, no background", styled(BackgroundStyle(), QSize(321, 181)));
    {
        BackgroundStyle style = framed(16);
        style.aspectWidth = 1;
        style.aspectHeight = 1;
        add("square canvas", styled(style));
    }
    {
        BackgroundStyle style = framed();
        style.offsetX = 1;
        add("odd offset", composed(styled(style)));
        // The offset is measured against the padding of 64: -64 moves the left edge to 0, and -66
        // below moves it to -2, which has to be composed. `offsetY` stays 2 for both rows.
        style.offsetX = -64;
        style.offsetY = 2;
        add("picture at the canvas edge", styled(style));
        style.offsetX = -66;
        add("picture past the canvas edge", composed(styled(style)));
    }
    {
        BackgroundStyle style = framed();
        style.inset = 8;
        add("border", composed(styled(style)));
    }
    {
        BackgroundStyle style = framed(32);
        style.kind = BackgroundKind::Solid;
        style.color = QColor(200, 40, 40, 128);
        style.radius = 0;
        add("translucent backdrop, square corners", styled(style));
        // The radius alone separates the two rows: the same backdrop of alpha 128 is placed with
        // square corners and composed with rounded ones.
        style.radius = 16;
        add("translucent backdrop, rounded corners", composed(styled(style)));
    }
    {
        PlacedCase c = composed(styled(framed()));
        c.outputSize = QSize(224, 154);
        add("scaled output", c);
    }
    {
        PlacedCase c = composed(styled(framed()));
        c.matrix = VideoColorMatrix::Bt709;
        add("screen in BT.709", c);
    }
    {
        PlacedCase c = composed(styled(framed()));
        // sceneOf then leaves the canvas size unrounded. The test compares such a row byte for
        // byte and never reads it as planes.
        c.planarOutput = false;
        add("RGB output (a GIF)", c);
    }
    {
        PlacedCase c = composed(styled(framed()));
        c.overlays = {arrowBetween(950, 1050)};
        // The first and last times sit just inside the span of 950 to 1050. The next row's 1050 is
        // the first moment outside it, so together they pin down both ends.
        c.frames = {{950, 950}, {1000, 1000}, {1049, 1049}};
        add("object at the frame", c);
        c.placed = true;
        c.frames = {{900, 900}, {1050, 1050}, {1100, 1100}};
        add("object before and after", c);
        // The frames of 900, 1050 and 1100 carry over. This span starts after them; the one from 0
        // to 3000 below covers them all.
        c.overlays = {arrowBetween(2000, 3000, true)};
        add("canvas object later", c);
        c.overlays = {arrowBetween(0, 3000, true)};
        c.placed = false;
        add("canvas object at the frame", c);
    }
    {
        PlacedCase c = composed(styled(framed()));
        c.cursor = cursorTrack(screen);
        add("cursor", c);
        // From here on the track is still in the scene, but each row has another reason to expect
        // placed frames: the cursor is hidden, the screen time is -1, or the track's source is 640
        // x 360 against a picture of 320 x 180.
        c.placed = true;
        c.cursorVisible = false;
        add("cursor hidden", c);
        c.cursorVisible = true;
        c.frames = {{1000, -1}, {1033, -1}};
        add("cursor, no screen time", c);
        c.cursor.sourceSize = QSize(640, 360);
        c.frames = {{1000, 1000}};
        add("cursor of another size", c);
    }
    {
        PlacedCase c = composed(styled(framed()));
        VideoZoom zoom;
        zoom.id = QStringLiteral("zoom");
        zoom.inMs = 950;
        zoom.outMs = 2000;
        zoom.scale = 2.0;
        c.zooms = {zoom};
        c.frames = {{1000, 1000}, {1500, 1500}};
        add("zoom", c);
        c.placed = true;
        // 2000 is the zoom's `outMs` and already counts as after it.
        c.frames = {{500, 500}, {2000, 2000}};
        add("zoom before and after", c);
    }
    {
        PlacedCase c = composed(styled(framed()));
        c.frames = {{1000, 1000, true}};
        add("camera", c);
    }
}

// Each frame both ways: taken from the planes exactly where the composition
// draws nothing over the picture. Then every sample of the background, of
// the picture's rounded corners and of a chroma sample only half on the
// picture (odd sides) is the composition's own; every other sample of the
// picture is within 2 of the composition's, which converted it to RGB and
// back, and is the decoder's sample itself. A frame the composition has to
// make is its frame exactly.
void PlacedFramesTest::matchesTheComposition()
{
    QFETCH(PlacedCase, frames);
    QVERIFY(!frames.frames.isEmpty());
    clearBackgroundCache();
    const FrameScene scene = sceneOf(frames);
    // One plan serves all frames of the row. Should it be null, the first render below is the same
    // call as the second, and a row expecting placed frames fails on the `placed` flag.
    const std::unique_ptr<PlacedScreenFrames> placed = PlacedScreenFrames::plan(scene);
    BufferRing ring;
    const QSize output = scene.outputSize;
    // This is in canvas coordinates but is compared with output positions. That holds for placed
    // rows, whose output is the canvas with at most a column or row added; the scaled row is
    // composed and leaves the loop earlier.
    const QRect picture = backgroundLayout(frames.size, frames.background).imageRect;
    // The squares the rounded corners are masked in, as whole chroma
    // samples of the canvas.
    const int side = frames.background.enabled && frames.background.radius > 0 ? frames.background.radius + 1 : 0;
    // QRect::right and bottom are the last pixels inside, so `dx` and `dy` are 0 on the edge and
    // negative outside. A radius of 16 gives a side of 17 and distances 0 to 16. With a side of 0
    // no pixel qualifies.
    const auto inSquare = [&](int x, int y) {
        const int dx = std::min(x - picture.left(), picture.right() - x);
        const int dy = std::min(y - picture.top(), picture.bottom() - y);
        return dx >= 0 && dy >= 0 && dx < side && dy < side;
    };
    // The position is moved to the first pixel of its chroma block and counts if any of the four
    // pixels is in a square. With the picture's left edge at 64 and a side of 17 the square ends
    // at column 80, yet column 81 counts too, as it shares a block with 80.
    const auto inCorner = [&](int x, int y) {
        x &= ~1;
        y &= ~1;
        return inSquare(x, y) || inSquare(x + 1, y) || inSquare(x, y + 1) || inSquare(x + 1, y + 1);
    };
    // A picture 321 wide from column 64 ends at 384, the first column of a block whose other half
    // is background. Luma in that column is held to the composition as well.
    const auto halfSample = [&](int x, int y) {
        return (picture.width() % 2 != 0 && x == picture.right()) || (picture.height() % 2 != 0 && y == picture.bottom());
    };
    const QByteArray webcam(planarFrameBytes(scene.webcamSize), char(90));

    for (qsizetype k = 0; k < frames.frames.size(); ++k) {
        const FrameTime& time = frames.frames.at(k);
        FrameJob job;
        // The index, not the time, selects the picture, so frames of one row differ even where
        // their times are close.
        job.screen = screenPlanes(frames.size, int(k));
        job.webcam = webcam;
        job.cameraShown = time.cameraShown;
        job.timelineMs = time.timelineMs;
        job.screenMs = time.screenMs;
        const RenderedFrame fast = renderFrame(job, scene, placed.get(), ring);
        const RenderedFrame composed = renderFrame(job, scene, nullptr, ring);
        QVERIFY2(!composed.bytes.isEmpty(), qPrintable(composed.error));
        QVERIFY2(!fast.bytes.isEmpty(), qPrintable(fast.error));
        // The reference must really be composed, or the comparison would check the placed frames
        // against themselves.
        QVERIFY(!composed.placed);
        QCOMPARE(fast.placed, frames.placed);
        if (!frames.placed) {
            QVERIFY(fast.bytes == composed.bytes);
            continue;
        }
        // lumaOf and chromaOf compute offsets from the size alone, so the length has to be right
        // before any sample is read.
        QCOMPARE(fast.bytes.size(), planarFrameBytes(output));

        // The first sample that breaks its rule, told in full; the message
        // is made only then, as there are millions of samples.
        QString mismatch;
        // The `break` below leaves only the inner loop; the test for an empty message ends the
        // outer one.
        for (int y = 0; y < output.height() && mismatch.isEmpty(); ++y) {
            for (int x = 0; x < output.width(); ++x) {
                const int ours = lumaOf(fast.bytes, output, x, y);
                const int theirs = lumaOf(composed.bytes, output, x, y);
                const bool exact = !picture.contains(x, y) || inCorner(x, y) || halfSample(x, y);
                // The decoder's sample is read only if `exact` is false, which means the position
                // lies inside the picture and the lookup stays in range. With the picture at (64,
                // 64), output pixel (100, 80) is screen pixel (36, 16).
                const bool kept = exact
                    ? ours == theirs
                    : std::abs(ours - theirs) <= 2
                        && ours == lumaOf(job.screen, frames.size, x - picture.left(), y - picture.top());
                if (!kept) {
                    mismatch = QStringLiteral("frame %1, luma at %2, %3 (%4): %5 against %6")
                                   .arg(k)
                                   .arg(x)
                                   .arg(y)
                                   .arg(exact ? QStringLiteral("the composition's") : QStringLiteral("the decoder's"))
                                   .arg(ours)
                                   .arg(theirs);
                    break;
                }
            }
        }
        for (int plane = 0; plane < 2 && mismatch.isEmpty(); ++plane) {
            for (int y = 0; y < output.height() / 2 && mismatch.isEmpty(); ++y) {
                for (int x = 0; x < output.width() / 2; ++x) {
                    const int ours = chromaOf(fast.bytes, output, plane, x, y);
                    const int theirs = chromaOf(composed.bytes, output, plane, x, y);
                    const QRect block(2 * x, 2 * y, 2, 2);
                    // QRect::contains wants the whole block inside, so a block half on the picture
                    // at an odd side is exact without asking halfSample.
                    const bool exact = !picture.contains(block) || inCorner(block.left(), block.top());
                    // Halving the picture's edge gives a whole number of chroma samples only if
                    // the edge is even; rows with odd padding or offset are composed and do not
                    // get here. With the left edge at 64, block 40 is the screen's sample 8.
                    const bool kept = exact
                        ? ours == theirs
                        : std::abs(ours - theirs) <= 2
                            && ours
                                == chromaOf(job.screen, frames.size, plane, x - picture.left() / 2,
                                            y - picture.top() / 2);
                    if (!kept) {
                        mismatch = QStringLiteral("frame %1, chroma %2 of block %3, %4 (%5): %6 against %7")
                                       .arg(k)
                                       .arg(plane)
                                       .arg(x)
                                       .arg(y)
                                       .arg(exact ? QStringLiteral("the composition's")
                                                  : QStringLiteral("the decoder's"))
                                       .arg(ours)
                                       .arg(theirs);
                        break;
                    }
                }
            }
        }
        // A failure returns from the test at once, so later frames of the row are not rendered.
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
}

GLIMMORA_TEST_MAIN(PlacedFramesTest)

#include "tst_placedframes.moc"
