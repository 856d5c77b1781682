/*
 * Drives a VideoOverlayTrack with synthetic mouse, key and window events and checks its lane
 * layout, hit zones, drag limits, snapping and selection. Each test builds its own Row, which
 * joins a VideoTimeline to a track, so no state passes between tests. The track catches up with
 * edited overlays when the timeline emits changed(), so a test that alters them directly has to
 * emit it before looking. A gesture runs press, drag, release; dragMode() and dragPreview() show
 * it under way, and signal spies show what the track asks of its owner.
 */
#include "rowfixtures.h"
#include "support/testsession.h"
#include "video/editor/videooverlaytrack.h"

#include <QSignalSpy>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// 9680 ms at 10 ms per pixel take 968 px; with the 16 px that xAt() puts before time 0, 16 px
// remain after the end. Changing the width or the duration breaks the round numbers used
// throughout.
constexpr int kRowWidth = 1000; // 10 ms per pixel over 9680 ms

// For example, 1000 ms lies at x 116, 1500 ms at 166 and 2000 ms at 216.
double xAt(qint64 t) { return 16.0 + double(t) / 10.0; }

// o1 (1000 to 2000) in lane 0, o2 (1500 to 3000) overlapping it in lane 1.
struct Row {
    Row(QList<VideoOverlay> overlays = {rectangleOverlay(QStringLiteral("o1"), 1000, 2000),
                                        rectangleOverlay(QStringLiteral("o2"), 1500, 3000)})
    {
        // Both members exist by now, so the track learns of the overlays only through changed().
        // The resize comes last because it passes on the height the track has taken for its lanes.
        openRecording(timeline, 9680, 30.0, false);
        timeline.overlays = overlays;
        Q_EMIT timeline.changed();
        track.resize(kRowWidth, track.height());
    }
    // Must stay declared before the track, which is given its address: members are built in this
    // order and destroyed in reverse.
    VideoTimeline timeline;
    VideoOverlayTrack track{&timeline};
};

} // namespace

class TestOverlayTrack : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Lanes repeat every 42 px and are 38 px high, so n lanes take 42 * n - 4: 38 for one, 80 for
    // two. A bar sits 4 px inside its lane, hence y 46 in lane 1, and without overlays the row
    // still keeps the height of one lane.
    void heightFollowsLanes()
    {
        Row empty(QList<VideoOverlay>{});
        QVERIFY(empty.track.lanes().isEmpty());
        QCOMPARE(empty.track.height(), 38);
        Row two;
        QCOMPARE(two.track.lanes(), (QList<QList<QString>>{{"o1"}, {"o2"}}));
        QCOMPARE(two.track.height(), 80);
        QCOMPARE(two.track.overlayRect(1), QRectF(xAt(1500), 46, 150, 30));
        // Takes o2 away, and its lane goes with it once changed() is emitted.
        two.timeline.overlays.removeLast();
        Q_EMIT two.timeline.changed();
        QCOMPARE(two.track.height(), 38);
    }

    void emptyLanePresses_data()
    {
        QTest::addColumn<bool>("overlays");
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<int>("lane"); // -1: nothing
        QTest::addColumn<qint64>("time");
        QTest::newRow("the one lane of an empty project") << false << QPointF(xAt(2500), 20) << 0 << qint64(2500);
        // The expected time is xAt() turned round: x 416 gives (416 - 16) * 10 = 4000 ms. In the
        // next row x 4 would give -120 ms, which is held at 0.
        QTest::newRow("an empty stored lane") << true << QPointF(xAt(4000), 42 + 20) << 1 << qint64(4000);
        QTest::newRow("before the time axis") << true << QPointF(4, 42 + 20) << 1 << qint64(0);
        // x 516 is well clear of o1, which ends at 216, yet a lane holding an overlay reports no
        // empty press anywhere.
        QTest::newRow("the free part of a used lane") << true << QPointF(xAt(5000), 20) << -1 << qint64(0);
        QTest::newRow("the gap between lanes") << true << QPointF(xAt(4000), 42 + 39) << -1 << qint64(0);
        QTest::newRow("below the lanes") << true << QPointF(xAt(4000), 84 + 10) << -1 << qint64(0);
    }

    void emptyLanePresses()
    {
        QFETCH(bool, overlays);
        QFETCH(QPointF, position);
        QFETCH(int, lane);
        QFETCH(qint64, time);
        Row row(overlays ? QList<VideoOverlay>{rectangleOverlay(QStringLiteral("o1"), 1000, 2000)}
                         : QList<VideoOverlay>{});
        if (overlays) {
            // The second, empty lane comes from the stored lane list, since no overlay asks for
            // it. The height of 80 proves that it was taken over before the press is tried.
            row.timeline.presentation.overlayLanes = {{QStringLiteral("o1")}, {}};
            Q_EMIT row.timeline.changed();
            QCOMPARE(row.track.height(), 80);
        }
        QSignalSpy empty(&row.track, &VideoOverlayTrack::emptyLanePressed);
        QSignalSpy selected(&row.track, &VideoOverlayTrack::overlaySelected);
        press(&row.track, position);
        // No row here touches a bar, so none may select, whether or not the lane counts as empty.
        QVERIFY(selected.isEmpty());
        if (lane < 0) {
            QVERIFY(empty.isEmpty());
            return;
        }
        QCOMPARE(empty.size(), 1);
        QCOMPARE(empty.at(0), QVariantList({lane, time}));
    }

    // o1 is drawn from x 116 to 216. The left edge (-1) takes presses from 111 to 124, the body
    // (2) starts at 125, and the right edge (1) reaches from at least 208 to 221; 110 is a miss.
    void pressHitsAndEdges_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("mode"); // 0: no hit
        QTest::newRow("5 px left of the bar") << xAt(1000) - 5 << -1;
        QTest::newRow("6 px left of the bar") << xAt(1000) - 6 << 0;
        QTest::newRow("8 px into the bar") << xAt(1000) + 8 << -1;
        QTest::newRow("9 px into the bar") << xAt(1000) + 9 << 2;
        QTest::newRow("8 px before the end") << xAt(2000) - 8 << 1;
        QTest::newRow("5 px after the end") << xAt(2000) + 5 << 1;
    }

    void pressHitsAndEdges()
    {
        QFETCH(double, x);
        QFETCH(int, mode);
        Row row;
        QSignalSpy selected(&row.track, &VideoOverlayTrack::overlaySelected);
        press(&row.track, QPointF(x, 20));
        QCOMPARE(row.track.dragMode(), mode);
        // A grip outside the bar, within the 5 px reach, selects the overlay just as a press on it
        // does.
        QCOMPARE(selected.size(), mode == 0 ? 0 : 1);
        QCOMPARE(row.track.selectedId(), mode == 0 ? QString() : QStringLiteral("o1"));
    }

    // 5 ms would be half a pixel, so the bar is widened to 2 px. A press at 117 is in reach of
    // both edges, and the left one has to win.
    void narrowBarLeftEdgeWins()
    {
        Row row({rectangleOverlay(QStringLiteral("n"), 1000, 1005)});
        QCOMPARE(row.track.overlayRect(0).width(), 2.0);
        press(&row.track, QPointF(xAt(1000) + 1, 20));
        QCOMPARE(row.track.dragMode(), -1);
    }

    // o1 is 1000 to 2000 ms; it snaps to the playhead, 0, 9680 and o2's
    // 1500 and 3000, strictly within 8 px (80 ms).
    void drags_data()
    {
        QTest::addColumn<double>("pressX");
        QTest::addColumn<double>("travel");
        QTest::addColumn<bool>("alt");
        QTest::addColumn<qint64>("playhead");
        QTest::addColumn<qint64>("in");
        QTest::addColumn<qint64>("out");
        const double body = xAt(1500);
        const double left = xAt(1000);
        const double right = xAt(2000);
        // 10 ms go to a pixel: -200 px asks for a start of -1000, held at 0. The next row asks for
        // 10000 and gets 9680 - 1000 = 8680, as a move keeps the length.
        QTest::newRow("move stops at 0") << body << -200.0 << false << qint64(5000) << qint64(0) << qint64(1000);
        QTest::newRow("move stops at the end") << body << 900.0 << false << qint64(5000) << qint64(8680)
                                               << qint64(9680);
        QTest::newRow("start snaps to another overlay") << body << 46.0 << false << qint64(5000) << qint64(1500)
                                                        << qint64(2500);
        // 96 px puts the bar at 1960 to 2960. Its end is 40 ms short of 3000, so the whole bar
        // shifts by 40.
        QTest::newRow("end snaps to another overlay") << body << 96.0 << false << qint64(5000) << qint64(2000)
                                                      << qint64(3000);
        QTest::newRow("alt: no snapping") << body << 46.0 << true << qint64(5000) << qint64(1460) << qint64(2460);
        // The end would land on 1000, the bar's own start; one frame at 30 fps is 33 ms, which
        // gives 1033.
        QTest::newRow("shortening stops at one frame") << right << -100.0 << false << qint64(5000) << qint64(1000)
                                                       << qint64(1033);
        QTest::newRow("left edge snaps") << left << 46.0 << false << qint64(5000) << qint64(1500) << qint64(2000);
        QTest::newRow("right edge snaps to the playhead") << right << 30.0 << false << qint64(2350)
                                                          << qint64(1000) << qint64(2350);
        // Snapping works on the resulting position, not on the travel: the start is 30 ms from the
        // playhead, so even a drag of 0 px moves the bar.
        QTest::newRow("no travel, snapped to the playhead") << body << 0.0 << false << qint64(1030)
                                                            << qint64(1030) << qint64(2030);
        QTest::newRow("no travel, alt") << body << 0.0 << true << qint64(1030) << qint64(1000) << qint64(2000);
    }

    void drags()
    {
        QFETCH(double, pressX);
        QFETCH(double, travel);
        QFETCH(bool, alt);
        QFETCH(qint64, playhead);
        QFETCH(qint64, in);
        QFETCH(qint64, out);
        Row row;
        row.track.setPlayhead(playhead);
        QSignalSpy timing(&row.track, &VideoOverlayTrack::timingRequested);
        const Qt::KeyboardModifiers modifiers = alt ? Qt::AltModifier : Qt::NoModifier;
        press(&row.track, QPointF(pressX, 20), modifiers);
        drag(&row.track, QPointF(pressX + travel, 20), modifiers);
        release(&row.track, QPointF(pressX + travel, 20), modifiers);
        QCOMPARE(row.track.dragMode(), 0);
        // A gesture that ends on the old times must not ask for a change; otherwise exactly one
        // request comes for the whole gesture.
        if (in == 1000 && out == 2000) {
            QVERIFY(timing.isEmpty());
            return;
        }
        QCOMPARE(timing.size(), 1);
        QCOMPARE(timing.at(0), QVariantList({QStringLiteral("o1"), in, out}));
    }

    void barShorterThanAFrame()
    {
        Row row({rectangleOverlay(QStringLiteral("s"), 1000, 1020)});
        QSignalSpy timing(&row.track, &VideoOverlayTrack::timingRequested);
        // 20 ms is less than a frame: the bar cannot get shorter than itself.
        const double left = row.track.overlayRect(0).left();
        press(&row.track, QPointF(left, 20), Qt::AltModifier);
        QCOMPARE(row.track.dragMode(), -1);
        drag(&row.track, QPointF(left + 50, 20), Qt::AltModifier);
        // Keeping a full 33 ms frame would put the start at 1020 - 33 = 987, moving the edge
        // against the drag.
        QCOMPARE(row.track.dragPreview().inMs, qint64(1000));
        release(&row.track, QPointF(left + 50, 20), Qt::AltModifier);
        QVERIFY(timing.isEmpty());
    }

    // Bars that leave no room for a drag (wholly before 0, longer than the
    // timeline, ending past it) keep their times: a drag never turns a bar
    // over nor pulls it to another place outside the timeline.
    void dragsWhereTheLimitsCross_data()
    {
        QTest::addColumn<qint64>("in");
        QTest::addColumn<qint64>("out");
        QTest::addColumn<int>("grip"); // -1: the left edge, 1: the right edge, 2: the body
        QTest::addColumn<double>("travel");
        // In each row the limits contradict each other. Here the start may not go below 0 nor
        // above -100 - 33; the 11500 ms bar cannot fit into 9680; the last bar's end would need to
        // be at least 9733 and at most 9680.
        QTest::newRow("left edge of a bar before 0") << qint64(-300) << qint64(-100) << -1 << 50.0;
        QTest::newRow("body of a bar longer than the timeline") << qint64(500) << qint64(12000) << 2 << 30.0;
        QTest::newRow("right edge of a bar past the end") << qint64(9700) << qint64(9800) << 1 << -50.0;
    }

    void dragsWhereTheLimitsCross()
    {
        QFETCH(qint64, in);
        QFETCH(qint64, out);
        QFETCH(int, grip);
        QFETCH(double, travel);
        Row row({rectangleOverlay(QStringLiteral("x"), in, out)});
        QSignalSpy timing(&row.track, &VideoOverlayTrack::timingRequested);
        const QRectF bar = row.track.overlayRect(0);
        // The clamp keeps a body press inside the 1000 px row and clear of the left edge's grip
        // zone, which for a start at 500 ms ends near x 74.
        const double x = grip == -1 ? bar.left() : grip == 1 ? bar.right() : std::clamp(bar.center().x(), 100.0, 900.0);
        press(&row.track, QPointF(x, 20), Qt::AltModifier);
        QCOMPARE(row.track.dragMode(), grip);
        drag(&row.track, QPointF(x + travel, 20), Qt::AltModifier);
        QCOMPARE(row.track.dragPreview().inMs, in);
        QCOMPARE(row.track.dragPreview().outMs, out);
        release(&row.track, QPointF(x + travel, 20), Qt::AltModifier);
        QVERIFY(timing.isEmpty());
    }

    void keysAndInterruptions()
    {
        Row row;
        row.track.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row.track));
        QSignalSpy timing(&row.track, &VideoOverlayTrack::timingRequested);
        QSignalSpy removals(&row.track, &VideoOverlayTrack::removeRequested);

        // Delete without a selection is not the row's key.
        QKeyEvent unhandled(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(&row.track, &unhandled);
        QVERIFY(!unhandled.isAccepted());
        QVERIFY(removals.isEmpty());

        // 100 px is 1000 ms, enough for a request if the drag survived. The release after Escape
        // must find nothing left to finish.
        press(&row.track, QPointF(xAt(1500), 20));
        drag(&row.track, QPointF(xAt(1500) + 100, 20));
        sendKey(&row.track, Qt::Key_Escape);
        QCOMPARE(row.track.dragMode(), 0);
        release(&row.track, QPointF(xAt(1500) + 100, 20));
        QVERIFY(timing.isEmpty());

        for (const QEvent::Type type : {QEvent::UngrabMouse, QEvent::WindowDeactivate}) {
            press(&row.track, QPointF(xAt(1500), 20));
            drag(&row.track, QPointF(xAt(1500) + 100, 20));
            QEvent event(type);
            QApplication::sendEvent(&row.track, &event);
            QCOMPARE(row.track.dragMode(), 0);
            release(&row.track, QPointF(xAt(1500) + 100, 20));
        }
        press(&row.track, QPointF(xAt(1500), 20));
        // A resize alone ends the gesture, even before the mouse has moved.
        row.track.resize(kRowWidth + 20, row.track.height());
        QCOMPARE(row.track.dragMode(), 0);
        QVERIFY(timing.isEmpty());

        // The interrupted drags left o1 selected, so the key now has something to act on and is
        // accepted. The track only signals the removal.
        QKeyEvent remove(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(&row.track, &remove);
        QVERIFY(remove.isAccepted());
        QCOMPARE(removals.size(), 1);
        QCOMPARE(removals.at(0).at(0).toString(), QStringLiteral("o1"));
    }

    void selectionFollowsTheModel()
    {
        Row row;
        press(&row.track, QPointF(xAt(1500), 20));
        QCOMPARE(row.track.dragMode(), 2);
        // Selecting another overlay from the editor ends the drag.
        row.track.setSelectedId(QStringLiteral("o2"));
        QCOMPARE(row.track.dragMode(), 0);
        QCOMPARE(row.track.selectedId(), QStringLiteral("o2"));

        // Drops o2, the selected overlay, so the next changed() has to clear the selection. With
        // o1 selected the same signal must leave it alone.
        row.timeline.overlays.removeLast();
        Q_EMIT row.timeline.changed();
        QCOMPARE(row.track.selectedId(), QString());
        row.track.setSelectedId(QStringLiteral("o1"));
        Q_EMIT row.timeline.changed();
        QCOMPARE(row.track.selectedId(), QStringLiteral("o1"));
    }
};

// The Q_OBJECT class is defined in a source file, so its moc output has to be included here as
// well.
GLIMMORA_TEST_MAIN(TestOverlayTrack)
#include "tst_overlaytrack.moc"
