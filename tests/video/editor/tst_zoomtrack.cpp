// The zoom row: lanes and bars, edge and body drags with their limits and
// snapping, clicks, Delete and presses on empty lanes.

#include "rowfixtures.h"
#include "support/testsession.h"
#include "video/editor/videozoomtrack.h"

#include <QSignalSpy>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// 9680 ms over a 1000 px row: 10 ms per pixel, time t at x = 16 + t / 10.
double xAt(qint64 ms)
{
    // The axis keeps 16 px free on either side, which leaves 968 px for 9680 ms. 1000 ms is at
    // 116, and in reverse x = 300 stands for (300 - 16) * 10 = 2840 ms.
    return 16.0 + double(ms) / 10.0;
}

// Writes straight into the model, so changed() has to be emitted by hand for an existing row to
// take notice. Without explicit lanes the row shares out the zooms itself.
void setZooms(VideoTimeline& timeline, const QList<VideoZoom>& zooms, const QList<QList<QString>>& lanes = {})
{
    timeline.presentation.zooms = zooms;
    timeline.presentation.zoomLanes = lanes;
    Q_EMIT timeline.changed();
}

} // namespace

class TestZoomTrack : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Fixes the distance at which a press becomes a drag, so the desktop's own setting cannot
    // change the results. The drags below cover more than 10 px with their first move.
    void initTestCase() { QApplication::setStartDragDistance(10); }

    void lanesAndHeight()
    {
        VideoTimeline timeline;
        openRecording(timeline, 9680, 30.0, false);
        VideoZoomTrack row(&timeline);
        QCOMPARE(row.objectName(), QStringLiteral("videoZoomTrack"));
        QCOMPARE(row.accessibleName(), QStringLiteral("Zoomspur"));
        QCOMPARE(row.height(), 38); // one empty lane
        // The zooms overlap from 500 to 1000 ms and therefore need a lane each.
        setZooms(timeline, {zoom(QStringLiteral("a"), 0, 1000), zoom(QStringLiteral("b"), 500, 1500)});
        QCOMPARE(row.lanes(), QList<QList<QString>>({{QStringLiteral("a")}, {QStringLiteral("b")}}));
        // Two lanes of 38 px with a gap of 4 px: the first spans 0 to 38, the second 42 to 80.
        // Other tests pick their y positions by this.
        QCOMPARE(row.height(), 80);
        row.resize(1000, row.height());
        // 1000 ms are 100 px wide, and the bar begins 4 px below the top of the second lane at 42.
        QCOMPARE(row.zoomRect(1), QRectF(xAt(500), 46, 100, 30));
        // An index past the last zoom gives an empty rectangle.
        QVERIFY(row.zoomRect(2).isEmpty());
    }

    // Drags of a (1000-2000 ms) beside b (3000-4000 ms): edges and the body
    // stop at one frame, the neighbours, 0 and the end; the playhead catches
    // an end within 8 px unless Alt is held.
    void drags_data()
    {
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<double>("pressX");
        QTest::addColumn<double>("releaseX");
        QTest::addColumn<bool>("alt");
        QTest::addColumn<qint64>("playhead");
        QTest::addColumn<qint64>("in");
        QTest::addColumn<qint64>("out");
        // A press 2 px inside an end takes hold of that edge. Dragged far past its own start, the
        // end stops one frame later: at 30 fps a frame is 33 ms, so 1033.
        QTest::newRow("end stops one frame after the start")
            << "a" << xAt(2000) - 2 << 0.0 << false << qint64(0) << qint64(1000) << qint64(1033);
        QTest::newRow("start stops one frame before the end")
            << "a" << xAt(1000) + 2 << 900.0 << false << qint64(0) << qint64(1967) << qint64(2000);
        QTest::newRow("end stops at the neighbour")
            << "a" << xAt(2000) - 2 << 900.0 << false << qint64(0) << qint64(1000) << qint64(3000);
        // 300 px are 3000 ms and would put a at 4000, beyond b. It stops in front of b instead of
        // jumping over it, and keeps its length of 1000 ms.
        QTest::newRow("move stops at the neighbour")
            << "a" << xAt(1500) << xAt(1500) + 300 << false << qint64(0) << qint64(2000) << qint64(3000);
        QTest::newRow("move stops at 0") << "a" << xAt(1500) << 0.0 << false << qint64(0) << qint64(0) << qint64(1000);
        // The release lies outside the 1000 px row. The zoom still ends at 9680 and keeps its
        // length.
        QTest::newRow("move stops at the end")
            << "b" << xAt(3500) << 1200.0 << false << qint64(0) << qint64(8680) << qint64(9680);
        // 52 px move a to 1520 .. 2520. Its end is then 30 ms, or 3 px, from the playhead at 2550,
        // so the whole zoom shifts by another 30 ms.
        QTest::newRow("the end snaps onto the playhead")
            << "a" << xAt(1500) << xAt(1500) + 52 << false << qint64(2550) << qint64(1550) << qint64(2550);
        QTest::newRow("Alt: no snapping")
            << "a" << xAt(1500) << xAt(1500) + 52 << true << qint64(2550) << qint64(1520) << qint64(2520);
    }

    void drags()
    {
        QFETCH(QString, pressed);
        QFETCH(double, pressX);
        QFETCH(double, releaseX);
        QFETCH(bool, alt);
        QFETCH(qint64, playhead);
        QFETCH(qint64, in);
        QFETCH(qint64, out);
        VideoTimeline timeline;
        openRecording(timeline, 9680, 30.0, false);
        setZooms(timeline, {zoom(QStringLiteral("a"), 1000, 2000), zoom(QStringLiteral("b"), 3000, 4000)});
        VideoZoomTrack row(&timeline);
        row.resize(1000, row.height());
        row.setPlayhead(playhead);
        QSignalSpy selected(&row, &VideoZoomTrack::zoomSelected);
        QSignalSpy timing(&row, &VideoZoomTrack::timingRequested);
        const Qt::KeyboardModifiers modifiers = alt ? Qt::AltModifier : Qt::NoModifier;
        // The two zooms do not overlap and share the first lane, so y = 20 hits either of them.
        press(&row, QPointF(pressX, 20));
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().first().toString(), pressed);
        // Goes half way first, so the drag has begun before the pointer reaches its target, and
        // the limits must hold over more than one move.
        drag(&row, QPointF((pressX + releaseX) / 2, 20), modifiers);
        drag(&row, QPointF(releaseX, 20), modifiers);
        // During the drag the preview already holds the limited and snapped times, and the release
        // must ask for exactly these.
        QCOMPARE(row.dragPreview().inMs, in);
        QCOMPARE(row.dragPreview().outMs, out);
        release(&row, QPointF(releaseX, 20), modifiers);
        // One request for the whole drag, made on release and not on each move.
        QCOMPARE(timing.size(), 1);
        QCOMPARE(timing.first(), QList<QVariant>({pressed, in, out}));
        QCOMPARE(row.dragMode(), VideoZoomTrack::None);
        // The bar shows the model's times until the model changes.
        QCOMPARE(row.zoomRect(pressed == QLatin1String("a") ? 0 : 1).left(),
                 xAt(pressed == QLatin1String("a") ? 1000 : 3000));
    }

    void clicksDeleteAndEscape()
    {
        VideoTimeline timeline;
        openRecording(timeline, 9680, 30.0, false);
        setZooms(timeline, {zoom(QStringLiteral("a"), 1000, 2000)});
        VideoZoomTrack row(&timeline);
        row.resize(1000, row.height());
        QSignalSpy selected(&row, &VideoZoomTrack::zoomSelected);
        QSignalSpy timing(&row, &VideoZoomTrack::timingRequested);
        QSignalSpy removed(&row, &VideoZoomTrack::removeRequested);
        QSignalSpy empty(&row, &VideoZoomTrack::emptyLanePressed);
        // A press and release on one spot is a click: it selects the zoom but asks for no new
        // times.
        press(&row, QPointF(xAt(1500), 20));
        release(&row, QPointF(xAt(1500), 20));
        QCOMPARE(selected.size(), 1);
        QVERIFY(timing.isEmpty());
        QCOMPARE(row.selectedId(), QStringLiteral("a"));

        // Escape drops a drag: the release asks for nothing.
        press(&row, QPointF(xAt(1500), 20));
        // 100 px are well past the drag distance, so Escape meets a drag that is under way.
        drag(&row, QPointF(xAt(1500) + 100, 20));
        sendKey(&row, Qt::Key_Escape);
        QCOMPARE(row.dragMode(), VideoZoomTrack::None);
        release(&row, QPointF(xAt(1500) + 100, 20));
        QVERIFY(timing.isEmpty());

        // Escape ended the drag but left the selection, so Delete still has a target. Here too the
        // row only asks: the zoom stays in the timeline.
        sendKey(&row, Qt::Key_Delete);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().first().toString(), QStringLiteral("a"));

        // The free part of a lane that holds a zoom deselects; it is no empty lane.
        selected.clear();
        // x = 516 is in the lane of a, whose bar spans 116 to 216.
        press(&row, QPointF(xAt(5000), 20));
        QCOMPARE(selected.size(), 1);
        // Deselecting uses the same signal as selecting, with an empty id.
        QVERIFY(selected.first().first().toString().isEmpty());
        QVERIFY(empty.isEmpty());
        QVERIFY(row.selectedId().isEmpty());

        // A removed zoom takes its selection with it, silently.
        row.setSelectedId(QStringLiteral("a"));
        // Drops earlier signals, so the check below sees only what the removal itself causes.
        selected.clear();
        setZooms(timeline, {});
        QVERIFY(row.selectedId().isEmpty());
        QVERIFY(selected.isEmpty());
    }

    void emptyLanePresses_data()
    {
        QTest::addColumn<QList<QList<QString>>>("lanes");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("lane"); // -1: no empty-lane press
        QTest::addColumn<qint64>("position");
        QTest::newRow("no zooms: one empty lane") << QList<QList<QString>>{} << QPointF(300, 20) << 0 << qint64(2840);
        // x = 3 would be -130 ms, which is raised to 0.
        QTest::newRow("left of the axis: time 0") << QList<QList<QString>>{} << QPointF(3, 20) << 0 << qint64(0);
        // y = 50 is in the second lane, which starts at 42. The lane is empty but exists because
        // the list of lanes names it.
        QTest::newRow("the second, empty lane")
            << QList<QList<QString>>{{QStringLiteral("a")}, {}} << QPointF(300, 50) << 1 << qint64(2840);
        // y = 40 lies in the gap from 38 to 42, which belongs to no lane.
        QTest::newRow("the gap between lanes")
            << QList<QList<QString>>{{QStringLiteral("a")}, {}} << QPointF(300, 40) << -1 << qint64(0);
    }

    void emptyLanePresses()
    {
        QFETCH(QList<QList<QString>>, lanes);
        QFETCH(QPointF, at);
        QFETCH(int, lane);
        QFETCH(qint64, position);
        VideoTimeline timeline;
        openRecording(timeline, 9680, 30.0, false);
        // With no lanes given, the timeline keeps no zooms. Otherwise a lies at 6000 to 7000 ms,
        // away from the presses at x = 300.
        if (!lanes.isEmpty())
            setZooms(timeline, {zoom(QStringLiteral("a"), 6000, 7000)}, lanes);
        VideoZoomTrack row(&timeline);
        row.resize(1000, row.height());
        QSignalSpy empty(&row, &VideoZoomTrack::emptyLanePressed);
        press(&row, at);
        // For the gap the test ends here, as there is no signal whose arguments could be compared.
        if (lane < 0) {
            QVERIFY(empty.isEmpty());
            return;
        }
        QCOMPARE(empty.size(), 1);
        QCOMPARE(empty.first(), QList<QVariant>({lane, position}));
    }

    // A drag ends without a request when the row is hidden or disabled.
    void interruptedDrags()
    {
        VideoTimeline timeline;
        openRecording(timeline, 9680, 30.0, false);
        setZooms(timeline, {zoom(QStringLiteral("a"), 1000, 2000)});
        VideoZoomTrack row(&timeline);
        row.resize(1000, row.height());
        QSignalSpy timing(&row, &VideoZoomTrack::timingRequested);
        press(&row, QPointF(xAt(1500), 20));
        drag(&row, QPointF(xAt(1500) + 100, 20));
        row.setEnabled(false);
        QCOMPARE(row.dragMode(), VideoZoomTrack::None);
        // Qt delivers no mouse events to a disabled widget. Only an enabled row receives the
        // release, so only then does the check show that the drag was really dropped.
        row.setEnabled(true);
        release(&row, QPointF(xAt(1500) + 100, 20));
        QVERIFY(timing.isEmpty());
    }

    void painting()
    {
        VideoTimeline timeline;
        openRecording(timeline, 9680, 30.0, false);
        // a and b overlap from 3000 to 4000 ms, so the picture has two lanes and a gap between
        // them.
        VideoZoom wide = zoom(QStringLiteral("a"), 1000, 4000);
        wide.scale = 1.25;
        wide.transitionMs = 400;
        setZooms(timeline, {wide, zoom(QStringLiteral("b"), 3000, 6000)});
        VideoZoomTrack row(&timeline);
        // Colours are compared exactly below, so the palette must not come from the desktop.
        row.setPalette(darkPalette());
        row.resize(1000, row.height());
        row.setSelectedId(QStringLiteral("a"));
        row.setPlayhead(5000);
        // Draws the row without showing it on a screen.
        const QImage image = row.grab().toImage();
        if (qEnvironmentVariableIsSet("GLIMMORA_TEST_PICTURES"))
            image.save(qEnvironmentVariable("GLIMMORA_TEST_PICTURES") + QStringLiteral("/zoomtrack.png"));
        // Background, lane, bar body and the playhead line.
        QCOMPARE(image.pixelColor(500, 39), QColor(QStringLiteral("#11161e")));
        // Right of the bar of a, which ends at x = 416, the first lane is free.
        QCOMPARE(image.pixelColor(900, 20), darkPalette().color(QPalette::Base));
        // The zoom a is selected, and its bar is filled with the highlight colour.
        QCOMPARE(image.pixelColor(int(xAt(2500)), 8), darkPalette().color(QPalette::Highlight));
        // b spans x = 316 to 616 in the second lane, so this pixel also shows that the playhead is
        // drawn over the bars.
        QCOMPARE(image.pixelColor(int(xAt(5000)), 60), QColor(QStringLiteral("#f1f5fc")));
    }
};

GLIMMORA_TEST_MAIN(TestZoomTrack)
#include "tst_zoomtrack.moc"
