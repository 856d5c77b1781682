/*
 * Checks the rectangles that place the zoom and the webcam in a video frame, and the cursor lookup
 * that finds the sample for a given time. Small builders make tracks and one-zoom presentations;
 * the slots pass them to the geometry functions and compare the results with figures worked out by
 * hand or by a second formula. Where a slot has a partner ending in _data, Qt Test runs the
 * partner first to fill a table and then runs the slot once per row, so column names and types
 * must agree with the QFETCH lines. The slots share no state, so their order does not matter.
 */
#include "support/testsession.h"
#include "video/videogeometry.h"
#include "video/videorenderdetail.h"

#include <QTest>

#include <cmath>

using namespace glimmora;

namespace {

// For a following zoom to use these samples, the size has to equal the frame size under test; with
// another size the zoom falls back to its own centre. Callers list the samples in ascending time.
VideoCursorTrack trackOf(QSize size, QList<VideoCursorSample> samples)
{
    VideoCursorTrack track;
    track.sourceSize = size;
    track.samples = std::move(samples);
    return track;
}

VideoCursorSample sampleAt(qint64 time, double x, double y, bool visible = true)
{
    VideoCursorSample sample;
    sample.timeMs = time;
    sample.x = x;
    sample.y = y;
    sample.visible = visible;
    return sample;
}

// Makes a presentation with a single zoom. The range is half open: a zoom from 1000 to 3000 ms is
// active at 2999 but not at 3000. The centre is in fractions of the frame and is also the fallback
// when the cursor cannot be followed.
VideoPresentation zoomed(qint64 in, qint64 out, qint64 transition, double scale,
                         QPointF centre = {0.5, 0.5}, bool follow = false)
{
    VideoZoom zoom;
    zoom.id = QStringLiteral("z");
    zoom.inMs = in;
    zoom.outMs = out;
    zoom.transitionMs = transition;
    zoom.scale = scale;
    zoom.center = centre;
    zoom.followCursor = follow;
    VideoPresentation presentation;
    presentation.zooms = {zoom};
    return presentation;
}

// The visible part of a w x h frame at scale s centred on the frame.
QRectF centred(double w, double h, double s)
{
    // The part cut away is split evenly between opposite sides. For 1000 x 500 at scale 2 this
    // gives 500 x 250 at (250, 125); scale 1 gives the whole frame.
    return QRectF((w - w / s) / 2.0, (h - h / s) / 2.0, w / s, h / s);
}

bool close(const QRectF& a, const QRectF& b)
{
    // The tolerance is absolute, in pixels, which absorbs rounding from divisions such as 1000 /
    // 1.104 but still catches a wrong easing value.
    const auto near = [](double p, double q) { return std::abs(p - q) < 1e-6; };
    return near(a.x(), b.x()) && near(a.y(), b.y()) && near(a.width(), b.width())
        && near(a.height(), b.height());
}

// Text for failure messages. QByteArray::number prints six significant digits, so two rectangles
// that close() tells apart can still look the same here.
QByteArray describe(const QRectF& r)
{
    return QByteArray::number(r.x()) + "," + QByteArray::number(r.y()) + " "
        + QByteArray::number(r.width()) + "x" + QByteArray::number(r.height());
}

} // namespace

class TestVideoGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void zoomEasing_data();
    void zoomEasing();
    void zoomFocus_data();
    void zoomFocus();
    void cursorSampleLookup_data();
    void cursorSampleLookup();
    void emptyFramesGiveEmptyRectangles_data();
    void emptyFramesGiveEmptyRectangles();
    void firstActiveZoomWins();
    void webcamRectangles_data();
    void webcamRectangles();
    void webcamBorderGeometry_data();
    void webcamBorderGeometry();
    void webcamCanvasRectFollowsZoomOnlyInSourceSpace();
};

// A zoom from 1,000 to 3,000 ms on a 1000 x 500 frame, centred.
void TestVideoGeometry::zoomEasing_data()
{
    QTest::addColumn<qint64>("transition");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<double>("scale"); // 1 = the whole frame

    QTest::newRow("before the range") << qint64(500) << qint64(999) << 1.0;
    QTest::newRow("at in, with transition") << qint64(500) << qint64(1000) << 1.0;
    QTest::newRow("at in, without transition") << qint64(0) << qint64(1000) << 2.0;
    // 250 of the 500 ms have passed, so the ramp is half done: 1 + (2 - 1) * 0.5 = 1.5. A straight
    // ramp would give the same value at this point.
    QTest::newRow("quarter of the ramp") << qint64(500) << qint64(1250) << 1.5;
    QTest::newRow("after the ramp") << qint64(500) << qint64(1500) << 2.0;
    QTest::newRow("middle") << qint64(500) << qint64(2000) << 2.0;
    // 100 of the 500 ms are left, so t = 0.2, and 3t² - 2t³ = 0.12 - 0.016 = 0.104. This row pins
    // the form of the curve: a straight ramp would give 1.2.
    QTest::newRow("easing out") << qint64(500) << qint64(2900) << 1.104;
    QTest::newRow("last millisecond") << qint64(0) << qint64(2999) << 2.0;
    QTest::newRow("exactly at out") << qint64(500) << qint64(3000) << 1.0;
    // The ramp is limited to half the range: full scale only at the middle.
    QTest::newRow("long transition, half way in") << qint64(5000) << qint64(1500) << 1.5;
    // Half of the 2000 ms range caps the 5000 ms ramp at 1000 ms, so the ramps in and out meet
    // here. At 1500 and 2500 ms half a ramp is done, hence 1.5 in the rows around this one.
    QTest::newRow("long transition, middle") << qint64(5000) << qint64(2000) << 2.0;
    QTest::newRow("long transition, half way out") << qint64(5000) << qint64(2500) << 1.5;
}

void TestVideoGeometry::zoomEasing()
{
    QFETCH(qint64, transition);
    QFETCH(qint64, time);
    QFETCH(double, scale);
    const QRectF rect = videoZoomRect(QSize(1000, 500), zoomed(1000, 3000, transition, 2.0), time,
                                      VideoCursorTrack(), 0);
    QVERIFY2(close(rect, centred(1000, 500, scale)), describe(rect).constData());
}

void TestVideoGeometry::zoomFocus_data()
{
    QTest::addColumn<VideoCursorTrack>("track");
    QTest::addColumn<bool>("follow");
    QTest::addColumn<QPointF>("focus");

    const QSize frame(1000, 500);
    QTest::newRow("fixed centre") << trackOf(frame, {sampleAt(0, 100, 100)}) << false
                                  << QPointF(0.25, 0.75);
    // The focus is the cursor position divided by the frame size: 100 / 1000 = 0.1 and 100 / 500 =
    // 0.2.
    QTest::newRow("follows the cursor")
        << trackOf(frame, {sampleAt(0, 100, 100)}) << true << QPointF(0.1, 0.2);
    QTest::newRow("cursor at the right edge")
        << trackOf(frame, {sampleAt(0, 1000, 250)}) << true << QPointF(1.0, 0.5);
    // This sample is outside the frame but still counts, limited to the nearest edge. The one at x
    // = 70000 below is ignored instead, and the zoom uses its own centre.
    QTest::newRow("cursor beyond the frame is clamped")
        << trackOf(frame, {sampleAt(0, 3000, -40)}) << true << QPointF(1.0, 0.0);
    QTest::newRow("hidden cursor")
        << trackOf(frame, {sampleAt(0, 100, 100, false)}) << true << QPointF(0.25, 0.75);
    QTest::newRow("empty track") << VideoCursorTrack() << true << QPointF(0.25, 0.75);
    QTest::newRow("track of another size")
        << trackOf(QSize(1920, 1080), {sampleAt(0, 100, 100)}) << true << QPointF(0.25, 0.75);
    QTest::newRow("cursor beyond 65,536")
        << trackOf(frame, {sampleAt(0, 70000, 100)}) << true << QPointF(0.25, 0.75);
    // At the tested time of 1000 ms no sample has begun yet, which has the same effect as an empty
    // track.
    QTest::newRow("first sample later")
        << trackOf(frame, {sampleAt(5000, 100, 100)}) << true << QPointF(0.25, 0.75);
}

void TestVideoGeometry::zoomFocus()
{
    QFETCH(VideoCursorTrack, track);
    QFETCH(bool, follow);
    QFETCH(QPointF, focus);
    const QSize frame(1000, 500);
    const VideoPresentation presentation = zoomed(0, 4000, 0, 2.0, QPointF(0.25, 0.75), follow);
    // Without a transition the zoom is at full scale at 1000 ms, so the visible part is 500 x 250
    // whatever the focus.
    QCOMPARE(videoZoomFocus(frame, presentation.zooms.first(), track, 1000), focus);

    // The rectangle is centred on the focus unless that crosses an edge.
    const double left = std::clamp(1000 * focus.x() - 250, 0.0, 500.0);
    // For the focus (0.25, 0.75) the top is 375 - 125 = 250, just at the limit. For (0.1, 0.2)
    // both 100 - 250 and 100 - 125 are negative, so the part stays in the corner at (0, 0).
    const double top = std::clamp(500 * focus.y() - 125, 0.0, 250.0);
    const QRectF rect = videoZoomRect(frame, presentation, 1000, track, 1000);
    QVERIFY2(close(rect, QRectF(left, top, 500, 250)), describe(rect).constData());
}

void TestVideoGeometry::cursorSampleLookup_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<int>("index"); // -1: none

    QTest::newRow("before the first") << qint64(99) << -1;
    QTest::newRow("exactly the first") << qint64(100) << 0;
    QTest::newRow("between") << qint64(199) << 0;
    QTest::newRow("exactly the second") << qint64(200) << 1;
    QTest::newRow("after the last") << qint64(90000) << 2;
}

void TestVideoGeometry::cursorSampleLookup()
{
    QFETCH(qint64, time);
    QFETCH(int, index);
    // The second sample is hidden, yet the lookup must return it: deciding what a hidden sample
    // means is left to the callers.
    const VideoCursorTrack track
        = trackOf(QSize(100, 100),
                  {sampleAt(100, 1, 1), sampleAt(200, 2, 2, false), sampleAt(300, 3, 3)});
    // The result points into the track's own list, which is why the test compares addresses and
    // not contents. Such a pointer must not outlive the list or a change to it.
    const VideoCursorSample* sample = videorender::cursorAt(track, time);
    if (index < 0)
        QVERIFY(!sample);
    else
        QCOMPARE(sample, &track.samples.at(index));

    VideoCursorTrack badSize = track;
    // The samples stay the same, so the size alone must make the lookup fail, even at times where
    // the track above has a match.
    badSize.sourceSize = QSize(16385, 10);
    QVERIFY(!videorender::cursorAt(badSize, time));
}

void TestVideoGeometry::emptyFramesGiveEmptyRectangles_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("no width") << QSize(0, 100);
    QTest::newRow("no height") << QSize(100, 0);
    QTest::newRow("negative") << QSize(-1, -1);
    QTest::newRow("too wide") << QSize(40000, 10);
}

void TestVideoGeometry::emptyFramesGiveEmptyRectangles()
{
    QFETCH(QSize, size);
    const QRectF empty(0, 0, 0, 0);
    // The zoom is active at 500 ms, so the empty result comes from the frame size and not from a
    // missing zoom.
    QCOMPARE(videoZoomRect(size, zoomed(0, 1000, 0, 2.0), 500, VideoCursorTrack(), 500), empty);
    QCOMPARE(videoWebcamRect(size, VideoWebcamStyle()), empty);
    QCOMPARE(videoWebcamCanvasRect(size, VideoPresentation(), 0, VideoCursorTrack(), 0), empty);
}

void TestVideoGeometry::firstActiveZoomWins()
{
    VideoPresentation presentation = zoomed(0, 2000, 0, 2.0);
    VideoZoom later = presentation.zooms.first();
    later.scale = 4.0;
    presentation.zooms.append(later);
    // Both zooms cover 100 ms. The first shows 400 x 400 at (200, 200); the second, with scale 4,
    // would show 200 x 200 at (300, 300).
    QVERIFY(close(videoZoomRect(QSize(800, 800), presentation, 100, VideoCursorTrack(), 0),
                  centred(800, 800, 2.0)));

    // An out-of-range scale stops the search instead of trying the next.
    presentation.zooms.first().scale = 6.0;
    // The second zoom still has a usable scale of 4, so getting the whole frame proves that it was
    // not tried.
    QCOMPARE(videoZoomRect(QSize(800, 800), presentation, 100, VideoCursorTrack(), 0),
             QRectF(0, 0, 800, 800));
}

void TestVideoGeometry::webcamRectangles_data()
{
    QTest::addColumn<VideoWebcamStyle>("style");
    QTest::addColumn<QRectF>("rect");

    VideoWebcamStyle rect;
    rect.bounds = QRectF(0.1, 0.2, 0.2, 0.1);
    QTest::newRow("rectangle") << rect << QRectF(100, 200, 200, 100);
    VideoWebcamStyle square = rect;
    square.shape = VideoWebcamShape::Square;
    // The side is the shorter one of the 200 x 100 box, and the spare 100 px of width are halved:
    // x = 100 + 50 = 150.
    QTest::newRow("square centred in its box") << square << QRectF(150, 200, 100, 100);
    VideoWebcamStyle circle = rect;
    circle.shape = VideoWebcamShape::Circle;
    QTest::newRow("circle centred in its box") << circle << QRectF(150, 200, 100, 100);
    VideoWebcamStyle full = circle;
    full.fullscreen = true;
    QTest::newRow("fullscreen whatever the shape") << full << QRectF(0, 0, 1000, 1000);
    VideoWebcamStyle invalid = rect;
    invalid.bounds = QRectF(0.9, 0.9, 0.5, 0.5);
    // 0.9 + 0.5 = 1.4 reaches past the frame. Such bounds give an empty rectangle; they are not
    // cut down to fit.
    QTest::newRow("invalid style") << invalid << QRectF(0, 0, 0, 0);
}

void TestVideoGeometry::webcamRectangles()
{
    QFETCH(VideoWebcamStyle, style);
    QFETCH(QRectF, rect);
    QVERIFY2(close(videoWebcamRect(QSize(1000, 1000), style), rect),
             describe(videoWebcamRect(QSize(1000, 1000), style)).constData());
}

void TestVideoGeometry::webcamBorderGeometry_data()
{
    QTest::addColumn<bool>("fullscreen");
    QTest::addColumn<int>("border");
    QTest::addColumn<QRectF>("picture");
    QTest::addColumn<QRectF>("outer");

    // On a 100 x 40 frame with bounds (0.5, 0.5, 0.2, 0.25): a 20 x 10 box.
    QTest::newRow("border outside")
        << false << 3 << QRectF(50, 20, 20, 10) << QRectF(47, 17, 26, 16);
    QTest::newRow("no border") << false << 0 << QRectF(50, 20, 20, 10) << QRectF(50, 20, 20, 10);
    QTest::newRow("fullscreen border inside")
        << true << 3 << QRectF(3, 3, 94, 34) << QRectF(0, 0, 100, 40);
    // Never inset by more than half the shorter side less one pixel.
    QTest::newRow("fullscreen border limited")
        << true << 64 << QRectF(19.5, 19.5, 61, 1) << QRectF(0, 0, 100, 40);
}

void TestVideoGeometry::webcamBorderGeometry()
{
    QFETCH(bool, fullscreen);
    QFETCH(int, border);
    QFETCH(QRectF, picture);
    QFETCH(QRectF, outer);
    VideoWebcamStyle style;
    style.bounds = QRectF(0.5, 0.5, 0.2, 0.25);
    style.fullscreen = fullscreen;
    style.borderWidth = border;
    // The identity transform leaves the rectangles in frame pixels, so they can be compared with
    // the table directly.
    const videorender::WebcamGeometry geometry
        = videorender::webcamGeometry(QSize(100, 40), style, QTransform());
    QVERIFY2(close(geometry.pictureRect, picture), describe(geometry.pictureRect).constData());
    QVERIFY2(close(geometry.outerRect, outer), describe(geometry.outerRect).constData());

    // The transform applies to both rectangles.
    const videorender::WebcamGeometry doubled
        = videorender::webcamGeometry(QSize(100, 40), style, QTransform::fromScale(2, 2));
    QVERIFY(close(doubled.outerRect, QTransform::fromScale(2, 2).mapRect(outer)));
}

void TestVideoGeometry::webcamCanvasRectFollowsZoomOnlyInSourceSpace()
{
    const QSize frame(1000, 500);
    VideoPresentation presentation = zoomed(1000, 3000, 0, 2.0);
    presentation.background.enabled = true;
    presentation.background.padding = 50;
    // In source space this is 500, 250 with 200 x 100 px in the frame; the padding of 50 moves it
    // to (550, 300) on the canvas.
    presentation.webcam.bounds = QRectF(0.5, 0.5, 0.2, 0.2);

    // Source space: the camera sits in the recorded picture at (50, 50) on
    // the canvas, and the zoom centred on the frame doubles it about the
    // picture's centre.
    presentation.webcam.boundsSpace = 0;
    QVERIFY(close(videoWebcamCanvasRect(frame, presentation, 0, VideoCursorTrack(), 0),
                  QRectF(550, 300, 200, 100)));
    // The picture's centre on the canvas is (550, 300), which is also the camera's top left
    // corner. Doubling about that point keeps the corner and changes the size alone, from 200 x
    // 100 to 400 x 200.
    const QRectF zoomedRect
        = videoWebcamCanvasRect(frame, presentation, 2000, VideoCursorTrack(), 0);
    QVERIFY2(close(zoomedRect, QRectF(550, 300, 400, 200)), describe(zoomedRect).constData());

    // Canvas space: fractions of the 1100 x 600 canvas, unmoved by the zoom.
    presentation.webcam.boundsSpace = 1;
    // The canvas is 1000 + 2 * 50 by 500 + 2 * 50, so 0.2 of it is 220 x 120. The corner is the
    // same as in source space, so the size is what tells the two spaces apart.
    const QRectF fixed(550, 300, 220, 120);
    QVERIFY(close(videoWebcamCanvasRect(frame, presentation, 0, VideoCursorTrack(), 0), fixed));
    QVERIFY(close(videoWebcamCanvasRect(frame, presentation, 2000, VideoCursorTrack(), 0), fixed));
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it.
GLIMMORA_TEST_MAIN(TestVideoGeometry)
#include "tst_videogeometry.moc"
