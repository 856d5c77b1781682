/*
 * Puts a VideoFilmstrip over small in-memory timelines, feeds it mouse, wheel, key and window
 * events, and checks its geometry, its painting and the signals it emits. A test builds its own
 * Row, which pairs a timeline with a strip pointing at it, so tests share no state. The two
 * projects are sized so that one pixel is 10 ms at the row widths used with them, which lets
 * expected times be worked out by hand from pointer positions. Slots ending in _data fill the
 * table for the slot of the same name, which Qt Test then runs once per table row. Gesture tests
 * follow one path: press, drag, release, then compare the recorded signals and the state the strip
 * reports.
 */
#include "rowfixtures.h"
#include "support/testsession.h"
#include "video/editor/mediaclipdrag.h"
#include "video/editor/timelinehelpers.h"
#include "video/editor/videofilmstrip.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// The axis loses a 16 px margin on each side, so time 0 sits at x 16 and the end at x 984.
constexpr int kRowWidth = 1000; // 968 px of time axis

// A track with an empty id and no clips makes the strip show the timeline's own segments instead
// of a media track.
MediaTrack segmentRow() { return MediaTrack{QString(), QString(), MediaTrackKind::Video, true, {}}; }

// A recording cut in two, an imported picture track and its sound; a
// switched-off picture track. 9680 ms: 10 ms per pixel on a 1000 px row.
void clipProject(VideoTimeline& timeline)
{
    setEditedTracks(timeline,
                    {track(QStringLiteral("video-0"), MediaTrackKind::Video,
                           {clip(QStringLiteral("A"), 0, 0, 4000), clip(QStringLiteral("B"), 4000, 4000, 9680)}),
                     track(QStringLiteral("v1"), MediaTrackKind::Video,
                           {importedAt(QStringLiteral("I"), 1000, 2000), importedAt(QStringLiteral("J"), 6000, 7000)}),
                     track(QStringLiteral("audio-0"), MediaTrackKind::Audio,
                           {clip(QStringLiteral("C"), 0, 0, 5000), importedAt(QStringLiteral("E"), 5100, 6000)}),
                     track(QStringLiteral("offv"), MediaTrackKind::Video, {importedAt(QStringLiteral("K"), 7300, 7500)},
                           false)},
                    9680);
}

// Two kept source ranges, 4000 and 5000 ms long, of a 12 s recording; on a
// 932 px row that is 10 ms per pixel as well.
void cutProject(VideoTimeline& timeline)
{
    // On the timeline the kept ranges close up: segment 0 covers 0 to 4000 and segment 1 covers
    // 4000 to 9000. A timeline time inside segment 1 is therefore 1000 ms less than its source
    // time.
    openRecording(timeline, 12000, 30.0, false);
    timeline.segments = {{0, 4000}, {5000, 10000}};
}

// Worked out apart from the strip's own xFor, so a wrong mapping there cannot hide itself. It
// holds only at 10 ms per pixel, for example 4000 gives 416.
double xAt(qint64 t) { return 16.0 + double(t) / 10.0; }

// A row over one of the projects above: `track` -1 is the segment row,
// otherwise that media track of the project.
struct Row {
    // For tests that fill the timeline themselves; no track or width is set here.
    Row() = default;
    // The project must run before setTrack, because the track is looked up in the tracks it
    // creates. Only the width is forced; the height stays the strip's own.
    Row(void (*project)(VideoTimeline&), int width, int track = -1)
    {
        project(timeline);
        strip.resize(width, strip.height());
        strip.setTrack(track < 0 ? segmentRow() : timeline.mediaTracks().at(track), true, true);
    }
    // Must stay declared before the strip, which keeps a pointer to it: members are built in this
    // order and destroyed in reverse, so the timeline outlives the strip.
    VideoTimeline timeline;
    VideoFilmstrip strip{&timeline};
};

} // namespace

class TestFilmstrip : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // In the three filled cases the step comes to 96.8 px on the 968 px axis, for example 60 s out
    // of 600 s. Labels gain milliseconds once the step is below one second.
    void rulerSteps_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<QString>("firstLabel");
        QTest::newRow("ten minutes") << qint64(600'000) << qint64(60'000) << "01:00";
        QTest::newRow("ten seconds") << qint64(10'000) << qint64(1'000) << "00:01";
        QTest::newRow("one second") << qint64(1'000) << qint64(100) << "00:00.100";
        QTest::newRow("empty timeline") << qint64(0) << qint64(100) << "";
    }

    void rulerSteps()
    {
        QFETCH(qint64, duration);
        QFETCH(qint64, step);
        QFETCH(QString, firstLabel);
        Row row;
        // The recording is at least 1 ms long even for the empty case; what makes the timeline
        // empty is the missing segment, not a recording of zero length.
        openRecording(row.timeline, std::max<qint64>(duration, 1), 30.0, false);
        row.timeline.segments = duration > 0 ? QList<VideoSegment>{{0, duration}} : QList<VideoSegment>{};
        row.strip.resize(kRowWidth, row.strip.height());
        QCOMPARE(row.strip.rulerStep(), step);
        // Without a duration there is no scale to divide by, so time 0 falls on the left margin
        // and a point in mid-row still reads as 0. The label checks need a real step and are
        // skipped.
        if (duration == 0) {
            QCOMPARE(row.strip.xFor(0), 16.0);
            QCOMPARE(row.strip.timeFor(600), qint64(0));
            return;
        }
        // Labels are centred on their tick and never leave the row.
        const QFontMetricsF metrics(row.strip.font());
        const QRectF label = row.strip.rulerLabelRect(step, firstLabel, metrics);
        QCOMPARE(label.center().x(), row.strip.xFor(step));
        // Centred on the first tick at x 16, a text this wide would begin left of the row, and on
        // the last tick at x 984 it would run past x 1000. It is pushed inwards until it touches
        // the edge.
        const QString wide = QStringLiteral("10:00:00.000");
        QCOMPARE(row.strip.rulerLabelRect(0, wide, metrics).left(), 0.0);
        QCOMPARE(row.strip.rulerLabelRect(duration, wide, metrics).right(), double(kRowWidth));
    }

    void geometry()
    {
        Row row(clipProject, kRowWidth);
        QCOMPARE(row.strip.xFor(4000), 416.0);
        // x 416.04 is 400.04 px into the axis, or 4000.4 ms, which rounds to 4000. The next two
        // positions lie outside the row and are clamped to the start and the end.
        QCOMPARE(row.strip.timeFor(416.04), qint64(4000));
        QCOMPARE(row.strip.timeFor(-50), qint64(0));
        QCOMPARE(row.strip.timeFor(5000), qint64(9680));

        // With the second argument false the row loses the 36 px ruler band, hence 76 px against
        // 112 px further down. That 36 is the offset added to y values in the other tests.
        row.strip.setTrack(row.timeline.mediaTracks().at(1), false, true);
        QCOMPARE(row.strip.height(), 76);
        QCOMPARE(row.strip.clipAt(1000), 0);
        QCOMPARE(row.strip.clipAt(2000), -1);
        QCOMPARE(row.strip.clipAt(6999), 1);
        // Trimming belongs to the main row only.
        row.strip.setSelectedSegment(1);
        // handleAt gives -1 for a left edge, 1 for a right edge and 0 for none. Segment 1 is
        // selected and starts here, yet this row offers no handle.
        QCOMPARE(row.strip.handleAt(row.strip.xFor(4000), 20), 0);

        // At or past the end the last clip is found.
        row.strip.setTrack(row.timeline.mediaTracks().at(0), true, true);
        QCOMPARE(row.strip.height(), 112);
        QCOMPARE(row.strip.clipAt(9680), 1);
        QCOMPARE(row.strip.clipAt(20000), 1);

        // A cut and the selected segment's trim edge at x 416: the trim
        // handle wins unless the pointer is 2 px beyond the cut, outside
        // the segment; in the knob band the cut always wins.
        QCOMPARE(row.strip.handleAt(417, 60), -1);
        QCOMPARE(row.strip.cutAt(QPointF(417, 60)), -1);
        QCOMPARE(row.strip.cutAt(QPointF(414, 60)), 1);
        QCOMPARE(row.strip.handleAt(row.strip.xFor(9680) - 3, 60), 1);
        // In the knob band a point 4 px from the cut still hits it and one 9 px away does not.
        QCOMPARE(row.strip.cutAt(QPointF(420, 36 + 60)), 1);
        QCOMPARE(row.strip.cutAt(QPointF(425, 36 + 60)), -1);
        QCOMPARE(row.strip.cutAt(QPointF(416, 36 + 55)), -1); // between the bands

        // The playhead grip is a pentagon in the ruler band.
        row.strip.setPlayhead(2000);
        // The playhead at 2000 is drawn at x 216. y 40 is already below the ruler band, so the
        // same x no longer hits the grip.
        QVERIFY(row.strip.playheadHandleContains(QPointF(216, 28)));
        QVERIFY(!row.strip.playheadHandleContains(QPointF(216, 40)));
        // Out-of-range positions are clamped to the timeline, 0 to 9680, rather than refused.
        row.strip.setPlayhead(-5);
        QCOMPARE(row.strip.playhead(), qint64(0));
        row.strip.setPlayhead(99'999);
        QCOMPARE(row.strip.playhead(), qint64(9680));
    }

    // A moving playhead repaints the strips its line and handle leave and
    // enter, not the whole row; within the same spot nothing is repainted.
    void playheadRepaintsItsStrips()
    {
        Row row(clipProject, kRowWidth);
        row.strip.setPlayhead(2000);
        row.strip.show();
        // Paint events arrive only once the window is really on screen, so the test has to wait
        // for that.
        QVERIFY(QTest::qWaitForWindowExposed(&row.strip));
        QRegion painted;
        // Adds up the regions of the paint events, since one update may arrive in several. A
        // region rather than a rectangle is kept because two distant strips would otherwise merge
        // into one box. Returning false lets the strip go on and paint itself.
        struct PaintSpy : QObject {
            QRegion* region;
            explicit PaintSpy(QRegion* r) : region(r) {}
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    *region += static_cast<QPaintEvent*>(event)->region();
                return false;
            }
        } spy(&painted);
        row.strip.installEventFilter(&spy);
        // Lets the paints caused by showing the window run out before counting starts; they cover
        // more than the two strips and would spoil the check of the middle.
        QTest::qWait(20);
        painted = QRegion();

        const double from = row.strip.xFor(2000);
        const double to = row.strip.xFor(6000);
        row.strip.setPlayhead(6000);
        QTRY_VERIFY(!painted.isEmpty());
        for (const double x : {from, to}) {
            // 7 px on either side of the line over the full height, wide enough for the handle as
            // well as the line.
            QVERIFY(painted.contains(QRect(int(x) - 7, 0, 15, row.strip.height())));
        }
        // x 416 is halfway between the old position at 216 and the new one at 616; it is painted
        // only if the area between them was updated too.
        QVERIFY(!painted.contains(QPoint(int((from + to) / 2), 60)));
        QVERIFY(painted.boundingRect().height() == row.strip.height());

        painted = QRegion();
        // Setting the position it already has must not schedule a paint, so the region stays empty
        // after the wait.
        row.strip.setPlayhead(6000);
        QTest::qWait(20);
        QVERIFY(painted.isEmpty());
    }

    void cutBoundaries()
    {
        // cutBoundaryAt returns the clip index and the time of the edge within the given distance,
        // here 4 px, or -1 for both. The last check is on the main track's cut at 4000, which does
        // not count on this row.
        Row row(clipProject, kRowWidth, 1);
        // I starts at 1000; the gap after I belongs to I (an imported clip);
        // J starts at 6000 and ends before the timeline does.
        QCOMPARE(row.strip.cutBoundaryAt(xAt(1000) + 3, 4), std::make_pair(0, qint64(1000)));
        QCOMPARE(row.strip.cutBoundaryAt(xAt(2000) - 1, 4), std::make_pair(0, qint64(2000)));
        QCOMPARE(row.strip.cutBoundaryAt(xAt(6000), 4), std::make_pair(1, qint64(6000)));
        QCOMPARE(row.strip.cutBoundaryAt(xAt(7000) + 2, 4), std::make_pair(1, qint64(7000)));
        QCOMPARE(row.strip.cutBoundaryAt(xAt(4000), 4), std::make_pair(-1, qint64(-1)));
    }

    // The tile at the centre of the first segment asks for source time 1000,
    // right between the pictures stored at 0 and 2000: the later one shows.
    void thumbnailTieTakesTheLater()
    {
        Row row;
        openRecording(row.timeline, 2000, 30.0, false);
        row.strip.setTrack(segmentRow(), true, true);
        row.strip.addThumbnail(0, solidImage(16, 9, Qt::red));
        row.strip.addThumbnail(2000, solidImage(16, 9, Qt::blue));
        // At 128 px the axis is 96 px for 2000 ms, so x 64 stands for 1000 ms.
        const QImage image = rendered(&row.strip, 128);
        QVERIFY(near(image.pixelColor(64, 36 + 27), Qt::blue));
        // Taken alone, x 30 stands for about 290 ms, which is nearer to the red picture at 0. It
        // is blue because the picture is chosen once for the whole tile, from the time at its
        // centre.
        QVERIFY(near(image.pixelColor(30, 36 + 27), Qt::blue)); // one tile, one picture

        row.strip.clearThumbnails();
        const QImage cleared = rendered(&row.strip, 128);
        QVERIFY(!near(cleared.pixelColor(64, 36 + 27), Qt::blue));
    }

    // Cut knobs 15 px apart: the second is left out; the third, 16 px past
    // the first drawn one, shows.
    void knobsNeverOverlap()
    {
        Row row;
        row.strip.setPalette(lightPalette());
        openRecording(row.timeline, 10000, 30.0, false);
        // The kept lengths are 1000, 150, 160 and 2000 ms, which puts the cuts at 1000, 1150 and
        // 1310 and, on this row, at x 116, 131 and 147. Only the first two are too close; the
        // third is 31 px from the first.
        row.timeline.segments = {{0, 1000}, {2000, 2150}, {3000, 3160}, {4000, 6000}};
        row.strip.setTrack(segmentRow(), true, true);
        const QImage image = rendered(&row.strip, 363); // 331 px: 10 ms per pixel
        keepPicture(image, QStringLiteral("filmstrip-knobs"));
        const QColor knob = detail::videoTimelineColors(row.strip.palette()).clipBackground;
        // Below the 36 px ruler band and the picture area, inside the band that holds the knobs.
        const int y = 36 + 57 + 8;
        QVERIFY(near(image.pixelColor(116 - 7, y), knob));
        // x 126 is 5 px from the second cut but 10 px from the first, so knob colour here could
        // only come from a second knob.
        QVERIFY(!near(image.pixelColor(131 - 5, y), knob, 2));
        QVERIFY(near(image.pixelColor(147 + 7, y), knob));
    }

    void scrubbing_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<bool>("alt");
        QTest::addColumn<qint64>("seek");
        // 4070 lies 7 px past the cut at 4000, within snapping range, and Alt switches that off.
        // The sound and switched-off cases are even nearer to an edge, at 1 and 2 px, so it is the
        // kind of track and not the distance that keeps them from snapping.
        QTest::newRow("snaps to a cut") << xAt(4070) << false << qint64(4000);
        QTest::newRow("alt: no snapping") << xAt(4070) << true << qint64(4070);
        QTest::newRow("sound clip edges do not count") << xAt(5110) << false << qint64(5110);
        QTest::newRow("snaps to an imported clip's end") << xAt(1960) << false << qint64(2000);
        QTest::newRow("switched-off tracks do not count") << xAt(7320) << false << qint64(7320);
        QTest::newRow("stops at the end") << 2000.0 << false << qint64(9680);
    }

    void scrubbing()
    {
        QFETCH(double, x);
        QFETCH(bool, alt);
        QFETCH(qint64, seek);
        Row row(clipProject, kRowWidth);
        QSignalSpy seeks(&row.strip, &VideoFilmstrip::seekRequested);
        QSignalSpy scrubbing(&row.strip, &VideoFilmstrip::scrubbingChanged);
        const Qt::KeyboardModifiers modifiers = alt ? Qt::AltModifier : Qt::NoModifier;

        // The playhead starts at 0, so this point is on its grip, which is what starts a scrub
        // instead of a plain ruler jump.
        press(&row.strip, QPointF(16, 28));
        QVERIFY(row.strip.isScrubbing());
        drag(&row.strip, QPointF(x, 28), modifiers);
        release(&row.strip, QPointF(x, 28), modifiers);
        QVERIFY(!row.strip.isScrubbing());
        // A press on the grip seeks to where the playhead already is.
        QCOMPARE(seeks.size(), 2);
        QCOMPARE(seeks.at(0).at(0).toLongLong(), qint64(0));
        QCOMPARE(seeks.at(1).at(0).toLongLong(), seek);
        QCOMPARE(row.strip.playhead(), seek);
        QCOMPARE(scrubbing.size(), 2);
        QVERIFY(scrubbing.at(0).at(0).toBool());
        QVERIFY(!scrubbing.at(1).at(0).toBool());
    }

    void rulerPressSeeks()
    {
        Row row(clipProject, kRowWidth);
        QSignalSpy seeks(&row.strip, &VideoFilmstrip::seekRequested);
        QSignalSpy scrubbing(&row.strip, &VideoFilmstrip::scrubbingChanged);
        // x 266 is far from the grip at x 16, so the press moves the playhead at once with a
        // single seek and no scrub is announced.
        press(&row.strip, QPointF(xAt(2500), 10));
        QCOMPARE(seeks.size(), 1);
        QCOMPARE(seeks.at(0).at(0).toLongLong(), qint64(2500));
        QCOMPARE(row.strip.playhead(), qint64(2500));
        QVERIFY(scrubbing.isEmpty());
    }

    // Segment 1 keeps source 5000 to 10000 (timeline 4000 to 9000); the
    // recording is 12 s long, one frame is 33 ms and the playhead stands at
    // 8500, which the trim sees at source 9500.
    void trimming_data()
    {
        // Travel is in pixels of 10 ms, and start and end are source times. A drag of -46 px aims
        // at 9540: that is 4 px from the playhead and snaps to 9500, while with Alt it goes to the
        // nearest frame, 286, at 9533. The left edge may not go below 4000, where segment 0 stops
        // in the source.
        QTest::addColumn<int>("edge");
        QTest::addColumn<double>("travel");
        QTest::addColumn<bool>("alt");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::newRow("longer") << 1 << 100.0 << false << qint64(5000) << qint64(11000);
        QTest::newRow("stops at the source's end") << 1 << 300.0 << false << qint64(5000) << qint64(12000);
        QTest::newRow("stops one frame after the start") << 1 << -600.0 << false << qint64(5000) << qint64(5033);
        QTest::newRow("snaps to the playhead") << 1 << -46.0 << false << qint64(5000) << qint64(9500);
        QTest::newRow("alt: the frame-rounded time") << 1 << -46.0 << true << qint64(5000) << qint64(9533);
        QTest::newRow("left edge stops at the previous segment") << -1 << -200.0 << false << qint64(4000)
                                                                 << qint64(10000);
        QTest::newRow("left edge, later start") << -1 << 150.0 << false << qint64(6500) << qint64(10000);
    }

    void trimming()
    {
        QFETCH(int, edge);
        QFETCH(double, travel);
        QFETCH(bool, alt);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        Row row(cutProject, 932);
        row.strip.setSelectedSegment(1);
        // Set before the press so that it can serve as a snapping target: 8500 less the segment's
        // timeline start of 4000, plus its source start of 5000, gives 9500.
        row.strip.setPlayhead(8500);
        QSignalSpy trims(&row.strip, &VideoFilmstrip::trimRequested);
        const double x = edge < 0 ? xAt(4000) : xAt(9000);
        const Qt::KeyboardModifiers modifiers = alt ? Qt::AltModifier : Qt::NoModifier;

        // y 60 is in the picture area. The left edge shares x 416 with the cut, and here the trim
        // handle takes the press.
        press(&row.strip, QPointF(x, 60));
        QCOMPARE(row.strip.trimEdge(), edge);
        drag(&row.strip, QPointF(x + travel, 60), modifiers);
        // While dragging, the new range is only pending; the request goes out on release.
        QCOMPARE(row.strip.trimPending(), (VideoSegment{start, end}));
        release(&row.strip, QPointF(x + travel, 60), modifiers);
        QCOMPARE(row.strip.trimEdge(), 0);
        QCOMPARE(trims.size(), 1);
        QCOMPARE(trims.at(0), QVariantList({1, start, end}));
    }

    void trimWithoutChangeRequestsNothing()
    {
        Row row(cutProject, 932);
        row.strip.setSelectedSegment(1);
        QSignalSpy trims(&row.strip, &VideoFilmstrip::trimRequested);
        // The handle is taken and let go on the same spot. An unchanged range must not be sent on
        // as an edit.
        press(&row.strip, QPointF(xAt(9000), 60));
        release(&row.strip, QPointF(xAt(9000), 60));
        QVERIFY(trims.isEmpty());
    }

    // What a press, some motion and a release on the imported track ask for.
    void clipGestures_data()
    {
        // Requests are logged as text in the order they come: "pressed" with clip id and time,
        // "move" with clip id and distance in ms, "import" with a time.
        QTest::addColumn<double>("pressX");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QList<qint64>>("moves"); // pixels from the press
        QTest::addColumn<QStringList>("requests");
        const double onI = xAt(1500);
        QTest::newRow("click selects at the release") << onI << 0 << QList<qint64>{} << QStringList{"pressed I 1500"};
        QTest::newRow("small wobble is still a click")
            << onI << 0 << QList<qint64>{3, -2} << QStringList{"pressed I 1500"};
        QTest::newRow("drag moves") << onI << 0 << QList<qint64>{30} << QStringList{"move I 300"};
        // The gesture has already become a drag, so coming back to the start does not turn it into
        // a click again: neither a move nor a selection follows.
        QTest::newRow("drag back to the start asks nothing") << onI << 0 << QList<qint64>{30, 0} << QStringList{};
        // With Ctrl the press itself selects, and the motion that follows moves nothing.
        QTest::newRow("ctrl selects at once") << onI << int(Qt::ControlModifier) << QList<qint64>{30}
                                              << QStringList{"pressed I 1500"};
        QTest::newRow("a cut drags its clip") << xAt(2000) + 1 << 0 << QList<qint64>{20} << QStringList{"move I 200"};
        QTest::newRow("an empty spot asks for a file") << xAt(4000) << 0 << QList<qint64>{}
                                                       << QStringList{"import 4000"};
    }

    void clipGestures()
    {
        QFETCH(double, pressX);
        QFETCH(int, modifiers);
        QFETCH(QList<qint64>, moves);
        QFETCH(QStringList, requests);
        Row row(clipProject, kRowWidth, 1);
        QStringList seen;
        connect(&row.strip, &VideoFilmstrip::mediaPressed, this,
                [&seen](const QString& id, Qt::KeyboardModifiers, qint64 t) {
                    seen << QStringLiteral("pressed %1 %2").arg(id).arg(t);
                });
        connect(&row.strip, &VideoFilmstrip::clipMoveRequested, this,
                [&seen](const QString& id, qint64 delta) { seen << QStringLiteral("move %1 %2").arg(id).arg(delta); });
        connect(&row.strip, &VideoFilmstrip::importRequested, this,
                [&seen](qint64 t) { seen << QStringLiteral("import %1").arg(t); });
        QList<detail::MediaClipMovePreview> previews;
        connect(&row.strip, &VideoFilmstrip::clipMovePreviewChanged, this,
                [&previews](const detail::MediaClipMovePreview& p) { previews << p; });

        const auto mods = Qt::KeyboardModifiers(modifiers);
        press(&row.strip, QPointF(pressX, 60), mods);
        for (const qint64 move : std::as_const(moves)) {
            drag(&row.strip, QPointF(pressX + move, 60), mods);
            // Small motion may not have started a drag yet, and a drag back at its start has a
            // distance of 0, so the preview is checked only when there is a real move. The two
            // clips are I, moved, and J.
            if (row.strip.isDraggingClip() && !previews.isEmpty() && previews.last().deltaMs != 0) {
                // The preview shows the moved clip on this row while dragging.
                QCOMPARE(row.strip.previewClips().size(), 2);
            }
        }
        // Released where the last move ended, so the release adds no motion of its own.
        release(&row.strip, QPointF(pressX + (moves.isEmpty() ? 0 : moves.last()), 60), mods);
        QCOMPARE(seen, requests);
        QVERIFY(!row.strip.isDraggingClip());
        // Every preview shown is withdrawn by the end.
        if (!previews.isEmpty())
            QCOMPARE(previews.last(), detail::MediaClipMovePreview());
        // The preview must not outlive the gesture, or the row would go on showing clips at places
        // the model does not have.
        QVERIFY(row.strip.previewClips().isEmpty());
    }

    void segmentSelection()
    {
        Row row(cutProject, 932);
        QSignalSpy selected(&row.strip, &VideoFilmstrip::selectedSegmentChanged);
        QSignalSpy imports(&row.strip, &VideoFilmstrip::importRequested);
        press(&row.strip, QPointF(xAt(6000), 60));
        release(&row.strip, QPointF(xAt(6000), 60));
        QCOMPARE(row.strip.selectedSegment(), 1);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0).at(0).toInt(), 1);
        QVERIFY(imports.isEmpty());

        QSignalSpy requested(&row.strip, &VideoFilmstrip::segmentSelectionRequested);
        // selectSegment emits both the request and the change signal.
        row.strip.selectSegment(0);
        QCOMPARE(requested.size(), 1);
        QCOMPARE(selected.last().at(0).toInt(), 0);
    }

    void wheel_data()
    {
        // 120 angle units make one zoom step, and pixels are multiplied by three: 20 + 20 gives
        // 120. In the last case 180 gives one step and leaves 60; adding -240 makes -180, which is
        // one step back and not two.
        QTest::addColumn<QList<qint64>>("angles");
        QTest::addColumn<QList<qint64>>("pixels");
        QTest::addColumn<QList<qint64>>("steps");
        QTest::newRow("60 + 60 is one step") << QList<qint64>{60, 60} << QList<qint64>{0, 0} << QList<qint64>{1};
        QTest::newRow("-240 is two steps back") << QList<qint64>{-240} << QList<qint64>{0} << QList<qint64>{-2};
        QTest::newRow("half a notch waits") << QList<qint64>{60} << QList<qint64>{0} << QList<qint64>{};
        QTest::newRow("pixels count three times") << QList<qint64>{0, 0} << QList<qint64>{20, 20}
                                                  << QList<qint64>{1};
        QTest::newRow("the rest carries over") << QList<qint64>{180, -240} << QList<qint64>{0, 0}
                                               << QList<qint64>{1, -1};
    }

    void wheel()
    {
        QFETCH(QList<qint64>, angles);
        QFETCH(QList<qint64>, pixels);
        QFETCH(QList<qint64>, steps);
        Row row(clipProject, kRowWidth);
        QSignalSpy zooms(&row.strip, &VideoFilmstrip::timelineZoomRequested);
        // Angles and pixels are read in pairs, so both lists of a table row need the same length.
        for (qsizetype i = 0; i < angles.size(); ++i)
            sendWheel(&row.strip, QPoint(0, int(angles.at(i))), QPoint(0, int(pixels.at(i))));
        QList<qint64> seen;
        for (const QList<QVariant>& zoom : zooms)
            seen << zoom.at(0).toInt();
        QCOMPARE(seen, steps);
    }

    void wheelWaitsForGestures()
    {
        Row row(clipProject, kRowWidth);
        QSignalSpy zooms(&row.strip, &VideoFilmstrip::timelineZoomRequested);
        // The scrub begun here makes the strip ignore the wheel. The 240 units are dropped, not
        // saved: after the release 120 units give one step, not three.
        press(&row.strip, QPointF(16, 28));
        sendWheel(&row.strip, QPoint(0, 240));
        release(&row.strip, QPointF(16, 28));
        sendWheel(&row.strip, QPoint(0, 120));
        QCOMPARE(zooms.size(), 1);
        QCOMPARE(zooms.at(0).at(0).toInt(), 1);
    }

    void frameSteps_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<qint64>("to");
        // One frame is 33.33 ms, so the neighbours of 1000 are 1033.33 and 966.67, rounded to 1033
        // and 967.
        QTest::newRow("right") << qint64(1000) << int(Qt::Key_Right) << qint64(1033);
        QTest::newRow("left") << qint64(1000) << int(Qt::Key_Left) << qint64(967);
        QTest::newRow("right at the end") << qint64(9680) << int(Qt::Key_Right) << qint64(9680);
        QTest::newRow("left at the start") << qint64(0) << int(Qt::Key_Left) << qint64(0);
    }

    void frameSteps()
    {
        QFETCH(qint64, from);
        QFETCH(int, key);
        QFETCH(qint64, to);
        Row row;
        clipProject(row.timeline);
        row.strip.setPlayhead(from);
        QSignalSpy seeks(&row.strip, &VideoFilmstrip::seekRequested);
        sendKey(&row.strip, key);
        QCOMPARE(row.strip.playhead(), to);
        // A seek is requested even at either end, where the playhead cannot move.
        QCOMPARE(seeks.size(), 1);
        QCOMPARE(seeks.at(0).at(0).toLongLong(), to);
    }

    // Whatever interrupts a gesture drops it: nothing is requested after it.
    void interruptions_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("interruption");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<bool>("announced"); // scrubbingChanged(false)
        // Three gestures times seven interruptions. A scrub survives a resize and is the only
        // gesture that does; a model change ends a scrub without announcing it, unlike the other
        // interruptions that end one.
        for (const char* gesture : {"scrub", "trim", "drag"}) {
            for (const char* interruption :
                 {"escape", "ungrab", "hide", "deactivate", "disable", "resize", "model change"}) {
                const bool scrub = QByteArray(gesture) == "scrub";
                const bool resize = QByteArray(interruption) == "resize";
                const bool model = QByteArray(interruption) == "model change";
                QTest::addRow("%s, %s", gesture, interruption)
                    << gesture << interruption << !(scrub && resize) << (scrub && !resize && !model);
            }
        }
    }

    void interruptions()
    {
        QFETCH(QString, gesture);
        QFETCH(QString, interruption);
        QFETCH(bool, ends);
        QFETCH(bool, announced);
        Row row(clipProject, kRowWidth, 0);
        // Trim handles exist only on the selected segment, so the trim case needs this one
        // selected.
        row.strip.setSelectedSegment(0);
        row.strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row.strip));

        QPointF at;
        if (gesture == QLatin1String("scrub"))
            at = QPointF(16, 28);
        else if (gesture == QLatin1String("trim"))
            at = QPointF(xAt(0) + 1, 60); // segment 0's left edge, no cut there
        else
            at = QPointF(xAt(6000), 60);
        press(&row.strip, at);
        // 30 px is enough to turn the press on the clip into a drag.
        drag(&row.strip, at + QPointF(30, 0));
        // Reads the state that belongs to the gesture under test, before and after the
        // interruption.
        const auto active = [&] {
            if (gesture == QLatin1String("scrub"))
                return row.strip.isScrubbing();
            if (gesture == QLatin1String("trim"))
                return row.strip.trimEdge() != 0;
            return row.strip.isDraggingClip();
        };
        QVERIFY(active());
        if (gesture == QLatin1String("drag"))
            QVERIFY(!row.strip.previewClips().isEmpty());

        // Created after the gesture has begun, so they record only what the interruption and the
        // events after it cause.
        QSignalSpy seeks(&row.strip, &VideoFilmstrip::seekRequested);
        QSignalSpy trims(&row.strip, &VideoFilmstrip::trimRequested);
        QSignalSpy moves(&row.strip, &VideoFilmstrip::clipMoveRequested);
        QSignalSpy scrubbing(&row.strip, &VideoFilmstrip::scrubbingChanged);
        QSignalSpy previews(&row.strip, &VideoFilmstrip::clipMovePreviewChanged);

        if (interruption == QLatin1String("escape")) {
            sendKey(&row.strip, Qt::Key_Escape);
        } else if (interruption == QLatin1String("ungrab")) {
            QEvent event(QEvent::UngrabMouse);
            QApplication::sendEvent(&row.strip, &event);
        } else if (interruption == QLatin1String("hide")) {
            // Shown again at once, as the disabled strip below is enabled again, so that the later
            // mouse events meet a strip able to react to them.
            row.strip.hide();
            row.strip.show();
        } else if (interruption == QLatin1String("deactivate")) {
            QEvent event(QEvent::WindowDeactivate);
            QApplication::sendEvent(&row.strip, &event);
        } else if (interruption == QLatin1String("disable")) {
            row.strip.setEnabled(false);
            row.strip.setEnabled(true);
        } else if (interruption == QLatin1String("resize")) {
            row.strip.resize(kRowWidth + 10, row.strip.height());
            QApplication::processEvents();
        } else {
            // The signal alone is enough to end the gesture; the model's contents stay the same.
            Q_EMIT row.timeline.changed();
        }

        QCOMPARE(!active(), ends);
        QCOMPARE(scrubbing.size(), announced ? 1 : 0);
        if (announced)
            QVERIFY(!scrubbing.at(0).at(0).toBool());
        if (gesture == QLatin1String("drag")) {
            // The preview is withdrawn on this row and on the others.
            QCOMPARE(previews.size(), 1);
            QCOMPARE(previews.at(0).at(0).value<detail::MediaClipMovePreview>(), detail::MediaClipMovePreview());
            QVERIFY(row.strip.previewClips().isEmpty());
        }
        // A scrub that goes on after a resize may still seek, so the silence checked below does
        // not apply to it.
        if (!ends)
            return;
        // The button was never pressed again, so the rest of the old gesture must be ignored
        // instead of picking up where it stopped.
        drag(&row.strip, at + QPointF(60, 0));
        release(&row.strip, at + QPointF(60, 0));
        QVERIFY(seeks.isEmpty());
        QVERIFY(trims.isEmpty());
        QVERIFY(moves.isEmpty());
    }

    void modelChangeKeepsSelectionInRange()
    {
        Row row;
        cutProject(row.timeline);
        row.strip.setTrack(segmentRow(), true, true);
        row.strip.setSelectedSegment(1);
        row.strip.setPlayhead(8000);
        QSignalSpy selected(&row.strip, &VideoFilmstrip::selectedSegmentChanged);
        // Assigning the list tells nobody, so the signal has to be emitted by hand. The timeline
        // now ends at 4000: the selection falls back from 1 to 0 and the playhead from 8000 to
        // 4000.
        row.timeline.segments = {{0, 4000}};
        Q_EMIT row.timeline.changed();
        QCOMPARE(row.strip.selectedSegment(), 0);
        QCOMPARE(row.strip.playhead(), qint64(4000));
        QCOMPARE(selected.size(), 1);
        // With no segments left there is nothing to select, which is reported as -1.
        row.timeline.segments.clear();
        Q_EMIT row.timeline.changed();
        QCOMPARE(row.strip.selectedSegment(), -1);
    }

    void tooltips_data()
    {
        QTest::addColumn<bool>("clipMode");
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<QString>("firstLine");
        // The number shown is the index plus one and the time is the clip's length: B lasts 9680 -
        // 4000 = 5680 ms and J lasts 1000 ms. Over the ruler there is no clip line.
        QTest::newRow("segment") << false << QPointF(xAt(6000), 60) << "Clip 2 · 00:05.680";
        QTest::newRow("clip") << true << QPointF(xAt(6500), 60) << "Clip 2 · 00:01.000";
        QTest::newRow("ruler") << false << QPointF(xAt(6000), 10) << "";
    }

    void tooltips()
    {
        QFETCH(bool, clipMode);
        QFETCH(QPointF, position);
        QFETCH(QString, firstLine);
        Row row(clipProject, kRowWidth);
        row.strip.setTrack(clipMode ? row.timeline.mediaTracks().at(1) : segmentRow(), true, true);
        row.strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row.strip));
        QHelpEvent help(QEvent::ToolTip, position.toPoint(), row.strip.mapToGlobal(position.toPoint()));
        QApplication::sendEvent(&row.strip, &help);
        // The clip line goes above the strip's general help text, which stands alone where no clip
        // is hit.
        const QString expected = firstLine.isEmpty() ? row.strip.toolTip()
                                                     : firstLine + QLatin1Char('\n') + row.strip.toolTip();
        QTRY_COMPARE(QToolTip::text(), expected);
        // The tooltip text is shared by the whole application; left standing, it could satisfy or
        // disturb the next case.
        QToolTip::hideText();
    }
};

// The moc file is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
GLIMMORA_TEST_MAIN(TestFilmstrip)
#include "tst_filmstrip.moc"
