/*
 * Checks the drag handle and the painted tabs at the left edge of the timeline pane. Handles are
 * built around a callback that collects the steps they report, then fed synthetic mouse and key
 * events sent straight to them, so no window has to be shown. The tabs are checked by laying out
 * real rows in a plain widget, grabbing the gutter to an image and comparing single pixels with
 * the timeline's own colours. Those pixel positions follow from the row heights and the spacing,
 * so a change to either moves them.
 */
#include "rowfixtures.h"
#include "support/testsession.h"
#include "video/editor/timelinehelpers.h"
#include "video/editor/trackgutter_p.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videooverlaytrack.h"

#include <QTest>
#include <QVBoxLayout>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// The local position stays at (12, 10) while the global y varies, so a reported travel can only
// come from global coordinates. That matters for a handle that may itself move during a drag.
void sendHandleMouse(TrackHandle* handle, QEvent::Type type, double globalY, Qt::MouseButton button)
{
    const QPointF local(12, 10);
    // As in real events, a press lists its button among the held ones and a release no longer
    // does.
    QMouseEvent event(type, local, QPointF(200, globalY), button,
                      type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons(Qt::NoButton),
                      Qt::NoModifier);
    QApplication::sendEvent(handle, &event);
}

} // namespace

// The pane's left edge: tabs beside the rows, and the grip that reports
// track moves.
class TestTrackGutter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The 5 px and 10 px cases sit on either side of this threshold.
    void initTestCase() { QApplication::setStartDragDistance(10); }

    void handleTravel_data()
    {
        QTest::addColumn<double>("travel");
        QTest::addColumn<int>("button");
        QTest::addColumn<QList<int>>("steps");
        QTest::newRow("5 px is a click") << 5.0 << int(Qt::LeftButton) << QList<int>{};
        // A travel equal to the threshold already counts as a drag.
        QTest::newRow("10 px") << 10.0 << int(Qt::LeftButton) << QList<int>{10};
        // Rounded to the nearest pixel; cutting off the fraction would give -12.
        QTest::newRow("-12.6 px rounds to -13") << -12.6 << int(Qt::LeftButton) << QList<int>{-13};
        // 40 px is well past the threshold, so only the button can keep the list empty.
        QTest::newRow("the right button") << 40.0 << int(Qt::RightButton) << QList<int>{};
    }

    void handleTravel()
    {
        QFETCH(double, travel);
        QFETCH(int, button);
        QFETCH(QList<int>, steps);
        QList<int> seen;
        // The callback writes to seen by reference, so seen is declared first and outlives the
        // handle.
        TrackHandle handle([&seen](int step) { seen << step; });
        handle.resize(24, 20);
        sendHandleMouse(&handle, QEvent::MouseButtonPress, 300, Qt::MouseButton(button));
        sendHandleMouse(&handle, QEvent::MouseButtonRelease, 300 + travel, Qt::MouseButton(button));
        QCOMPARE(seen, steps);
    }

    void handleKeys()
    {
        QList<int> seen;
        TrackHandle handle([&seen](int step) { seen << step; });
        QCOMPARE(handle.objectName(), QStringLiteral("videoTrackDragHandle"));
        QCOMPARE(handle.accessibleName(), QStringLiteral("Spur nach oben oder unten ziehen"));
        for (const int key : {int(Qt::Key_Up), int(Qt::Key_Down), int(Qt::Key_A)}) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&handle, &event);
            // An unused key stays unaccepted, which lets Qt pass it on to the parent widget.
            QCOMPARE(event.isAccepted(), key != Qt::Key_A);
        }
        QCOMPARE(seen, QList<int>({-1, 1}));
    }

    // A filmstrip, a hidden row and an overlay row of two lanes: one tab for
    // the filmstrip, none for the hidden row, one per lane for the overlays.
    void tabs()
    {
        VideoTimeline timeline;
        openRecording(timeline, 9680, 30.0, false);
        // The second overlay starts at 500 ms, inside the first one, so the two cannot share a
        // lane.
        timeline.overlays = {rectangleOverlay(QStringLiteral("a"), 0, 2000), rectangleOverlay(QStringLiteral("b"), 500, 900)};
        QWidget contents;
        contents.setPalette(lightPalette());
        auto* layout = new QVBoxLayout(&contents);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        auto* strip = new VideoFilmstrip(&timeline);
        strip->setTrack(MediaTrack{QStringLiteral("video-0"), QStringLiteral("Video"), MediaTrackKind::Video, true, {}},
                        false, false);
        auto* hidden = new QWidget;
        hidden->setFixedHeight(30);
        auto* overlays = new VideoOverlayTrack(&timeline);
        layout->addWidget(strip);
        layout->addWidget(hidden);
        layout->addWidget(overlays);
        hidden->hide();
        auto* gutter = new TrackGutter(&contents);
        QVERIFY(gutter->testAttribute(Qt::WA_TransparentForMouseEvents));
        // 54 for the filmstrip, 4 for one gap and 80 for two lanes of 40. The hidden row takes
        // neither its 30 px nor a gap of its own, which puts the overlays at 58.
        contents.resize(400, 54 + 4 + 80);
        // The widget is never shown, so the layout has to be run by hand before geometry is read.
        layout->activate();
        QCOMPARE(overlays->geometry().top(), 58);
        gutter->setGeometry(0, 0, 12, contents.height());

        const QColor tab = detail::videoTimelineColors(lightPalette()).laneBackground;
        const QColor background = detail::videoTimelineBackground(lightPalette());
        QImage image = gutter->grab().toImage();
        keepPicture(image.scaled(image.size() * 4), QStringLiteral("gutter-tabs"));
        QVERIFY(near(image.pixelColor(8, 27), tab, 1));      // beside the filmstrip
        QVERIFY(near(image.pixelColor(8, 56), background, 1)); // the gap between rows
        QVERIFY(near(image.pixelColor(8, 58 + 20), tab, 1));  // lane 0
        // 58 + 40 is the seam where lane 0 ends and lane 1 begins.
        QVERIFY(near(image.pixelColor(8, 58 + 40), background, 1)); // between the lanes
        QVERIFY(near(image.pixelColor(8, 58 + 60), tab, 1));  // lane 1
        QVERIFY(!near(image.pixelColor(0, 58), tab, 1));      // rounded on the left
        QVERIFY(near(image.pixelColor(11, 58), tab, 1));      // square on the right

        // A row scrolled under the pinned first row shows no tab there: the
        // first row's band hides it, even in its rounded corner.
        strip->move(0, 58);
        // Moved past the layout, the filmstrip now starts at 58, the same height as the overlay
        // row. The corner pixel must be plain background there, while 20 px further down the tab
        // colour remains.
        image = gutter->grab().toImage();
        QVERIFY(near(image.pixelColor(0, 58), background, 1));
        QVERIFY(near(image.pixelColor(8, 58 + 20), tab, 1));
    }
};

GLIMMORA_TEST_MAIN(TestTrackGutter)
#include "tst_trackgutter.moc"
