// The video tools panel over a real project: one undo step per gesture,
// the Zoom page and its preview, the Cursor page's enabling and colours,
// the Background page's refusals and canvas drags, and the webcam maths.

#include "support/sliderdrag.h"
#include "support/testsession.h"
#include "app/transienterrorlabel.h"
#include "canvas/backgroundpanel.h"
#include "video/editor/videotoolspanel.h"
#include "video/editor/videotoolspanel_p.h"
#include "video/editor/zoompreview.h"
#include "video/videofixtures.h"
#include "video/videotimeline.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QMenu>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Length of the fixture's project in milliseconds. The addZoom rows depend on it: a zoom added at
// 9800 ends at 10000, and one at kLength itself is refused.
constexpr qint64 kLength = 10000;

// A project of 10 s at 320 x 240 with cursor samples and clicks, and a
// panel over it, shown wide enough that each slider value has its pixel.
struct PanelFixture {
    // The order of these two members matters. The panel is built over the timeline, and members
    // are destroyed in reverse order, so the panel goes before the project it refers to.
    VideoTimeline timeline;
    std::unique_ptr<VideoToolsPanel> panel;

    // Fills the cursor track before building the panel, so the panel finds the data on
    // construction. A test that edits the track later has to emit timeline.changed() itself, as
    // cursorEnabling() does.
    explicit PanelFixture(bool cursor = true, bool clicks = true)
    {
        openRecording(timeline, kLength, 30, false);
        if (cursor) {
            timeline.cursorTrack.sourceSize = QSize(320, 240);
            timeline.cursorTrack.samples = {VideoCursorSample{0, 100, 100, QImage(), QPoint(), true}};
            // Nested under the cursor data: with cursor false the clicks argument has no effect,
            // and the project has neither samples nor clicks.
            if (clicks)
                timeline.cursorTrack.inputEvents = {VideoInputEvent{100, QPointF(100, 100), 1, 0, 0}};
        }
        panel = std::make_unique<VideoToolsPanel>(timeline);
        panel->resize(700, 900);
        panel->setMedia(QSize(320, 240));
        // The panel must be on screen because several tests check isVisible(), which is false for
        // children of a hidden widget.
        panel->show();
    }

    // Looks a child up by object name and type. A wrong name or a type that does not match gives
    // null, which most callers use without a check, so renaming a widget in the panel shows up
    // here as a crash rather than a failed comparison.
    template<typename T>
    T* find(const char* name) const
    {
        return panel->findChild<T*>(QLatin1String(name));
    }

    // Installs a presentation as the starting point, without an undo step.
    void apply(const VideoPresentation& presentation)
    {
        // An equal presentation is not set again, so the check does not depend on what
        // setPresentation() returns when nothing changes. A failing check in this helper leaves
        // the helper alone; the calling test runs on.
        if (!(presentation == timeline.presentation))
            QVERIFY(timeline.setPresentation(presentation, QStringLiteral("setup")));
        // Catches a setup that the timeline stored differently from what was asked, which would
        // make the later expectations meaningless.
        QCOMPARE(timeline.presentation, presentation);
        // Drops the setup step so that steps() counts from zero for the gesture under test.
        timeline.undoStack->clear();
    }

    // Replaces the whole zoom list and keeps the rest of the presentation as it is. Like apply(),
    // it empties the undo stack.
    void setZooms(const QList<VideoZoom>& zooms)
    {
        VideoPresentation presentation = timeline.presentation;
        presentation.zooms = zooms;
        apply(presentation);
    }

    // Counts the commands on the stack, including undone ones, so the number does not fall after
    // undo(). Use undoStack->index() where the undone state matters.
    int steps() const { return timeline.undoStack->count(); }
};

// Sends one vertical wheel event straight to the widget, handled before the call returns. A notch
// of an ordinary mouse wheel is 120 units with NoScrollPhase; begin, update and end phases imitate
// a touchpad or fine wheel.
void wheel(QWidget* widget, QPointF at, int angle, Qt::ScrollPhase phase)
{
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      phase, false);
    QApplication::sendEvent(widget, &event);
}

// A background picture whose PNG is far above 2 MiB: noise.
QImage noise()
{
    // Random pixels hardly compress: 1100 x 1100 pixels with three random bytes each are about 3.6
    // million bytes, against the 2,097,152 bytes of 2 MiB. The fixed seed gives the same picture
    // on every run, and the OR makes the top byte opaque.
    QImage image(1100, 1100, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    return image;
}

} // namespace

// Qt Test runs the private slots one after another, and a slot with a _data twin once per row. The
// panel tests build their own PanelFixture, so no state passes from one to the next.
class VideoToolsPanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // 100 -> 250 -> 180 is one undo step with the last value; nothing is
    // pushed while the slider is held.
    void sliderDragIsOneStep()
    {
        PanelFixture f;
        auto* slider = f.find<QSlider>("videoCursorSize");
        QVERIFY(slider && slider->isEnabled());
        QCOMPARE(slider->value(), 100);
        SliderDrag drag(slider);
        drag.press();
        QVERIFY(drag.moveTo(250));
        QVERIFY(drag.moveTo(180));
        // While the slider is held, the new value lives in pendingPresentation() and the timeline
        // stays untouched. The slider works in percent, so 180 is a cursorScale of 1.8, and the
        // spin box follows along.
        QCOMPARE(f.steps(), 0);
        QVERIFY(f.panel->pendingPresentation());
        QCOMPARE(f.panel->pendingPresentation()->cursorScale, 1.8);
        QCOMPARE(f.find<QSpinBox>("videoCursorSizeValue")->value(), 180);
        drag.release();
        QCOMPARE(f.steps(), 1);
        QCOMPARE(f.timeline.undoStack->text(0), QStringLiteral("Videodarstellung bearbeiten"));
        QCOMPARE(f.timeline.presentation.cursorScale, 1.8);
        QVERIFY(!f.panel->pendingPresentation());
        // Undoing on the timeline must also reach the widgets: the slider returns to 100 without
        // being touched.
        f.timeline.undoStack->undo();
        QCOMPARE(f.timeline.presentation.cursorScale, 1.0);
        QCOMPARE(slider->value(), 100);

        // A typed value is one step of its own.
        auto* box = f.find<QSpinBox>("videoCursorSizeValue");
        box->setValue(250);
        QCOMPARE(f.timeline.presentation.cursorScale, 2.5);
        // The undone drag is still on the stack when the value is typed, and pushing the new step
        // replaces it. The count would be 1 before and after, so the index, which goes from 0 to
        // 1, is what proves the push.
        QCOMPARE(f.timeline.undoStack->index(), 1);
    }

    // Press and release without a move still starts and ends a gesture: the preview is signalled
    // and the pending state is dropped, but an unchanged presentation must not leave an empty undo
    // step.
    void pressWithoutMove()
    {
        PanelFixture f;
        QSignalSpy preview(f.panel.get(), &VideoToolsPanel::previewChanged);
        SliderDrag drag(f.find<QSlider>("videoClickSize"));
        drag.press();
        drag.release();
        QCOMPARE(f.steps(), 0);
        QVERIFY(!preview.isEmpty());
        QVERIFY(!f.panel->pendingPresentation());
    }

    // A page switch commits the pending drag before it announces anything.
    void pageSwitchCommitsFirst()
    {
        PanelFixture f;
        // Each entry holds a signal's name and the undo count at the moment it was emitted. A
        // count of 1 in an entry shows that the commit had already happened; 0 would mean that
        // listeners saw the old presentation.
        QStringList events;
        const auto note = [&](const char* name) {
            // The name is captured by value because the parameter of note is gone when the signal
            // arrives. The lambda takes no arguments, so it fits signals with different
            // parameters.
            return [&events, &f, name] { events << QStringLiteral("%1@%2").arg(QLatin1String(name)).arg(f.steps()); };
        };
        connect(f.panel.get(), &VideoToolsPanel::webcamSelectionChanged, f.panel.get(), note("webcam"));
        connect(f.panel.get(), &VideoToolsPanel::zoomPreviewRequested, f.panel.get(), note("zoomPreview"));
        connect(f.panel.get(), &VideoToolsPanel::sectionChanged, f.panel.get(), note("section"));
        SliderDrag drag(f.find<QSlider>("videoCursorSize"));
        drag.press();
        QVERIFY(drag.moveTo(300));
        f.panel->setSection(VideoToolsPanel::Zoom);
        // Checks the order of the three signals as well as the commit before them. The slider
        // value 300 arrives as a scale of 3.0.
        QCOMPARE(events, (QStringList{"webcam@1", "zoomPreview@1", "section@1"}));
        QCOMPARE(f.timeline.presentation.cursorScale, 3.0);
        QCOMPARE(f.panel->section(), VideoToolsPanel::Zoom);
        // The stack takes the size of the visible page only.
        QCOMPARE(f.panel->pageStack()->sizeHint(), f.panel->pageStack()->currentWidget()->sizeHint());
        // The drag was already committed by the page switch, so the late release must not push a
        // second step.
        drag.release();
        QCOMPARE(f.steps(), 1);

        // Every page, as the sidebar shows it.
        f.panel->setWebcamSize(QSize(320, 180));
        for (const auto page : {VideoToolsPanel::Cursor, VideoToolsPanel::Background, VideoToolsPanel::Zoom,
                                VideoToolsPanel::Webcam}) {
            f.panel->setSection(page);
            QCOMPARE(f.panel->pageStack()->sizeHint(), f.panel->pageStack()->currentWidget()->sizeHint());
            // Optional pictures for looking at the pages: when the variable names a directory,
            // each page is saved there as a PNG numbered by its section value. The directory has
            // to exist, since saving does not create it.
            if (const QByteArray grabs = qgetenv("GLIMMORA_TEST_GRABS"); !grabs.isEmpty()) {
                f.panel->resize(340, f.panel->sizeHint().height());
                // Lets the resize and layout events run first, so that the picture shows the page
                // at its new size.
                QApplication::processEvents();
                f.panel->grab().save(QString::fromLocal8Bit(grabs) + QStringLiteral("/video-tools-page-%1.png").arg(int(page)));
            }
        }
    }

    // Locking in the middle of a drag keeps the value reached so far as one step, lets go of the
    // slider and its mouse grab, and passes the lock on to the background panel. Disabling the
    // panel does the opposite and discards, see disablingDiscardsWheelSteps().
    void lockCommitsAndReleases()
    {
        PanelFixture f;
        auto* slider = f.find<QSlider>("videoCursorSize");
        SliderDrag drag(slider);
        drag.press();
        QVERIFY(drag.moveTo(250));
        f.panel->setInputLocked(true);
        QCOMPARE(f.steps(), 1);
        QCOMPARE(f.timeline.presentation.cursorScale, 2.5);
        QVERIFY(!slider->isSliderDown());
        QVERIFY(QWidget::mouseGrabber() != slider);
        QVERIFY(f.panel->findChild<BackgroundPanel*>()->inputLocked());
        // Locked: a typed value changes nothing.
        f.find<QSpinBox>("videoCursorSizeValue")->setValue(400);
        QCOMPARE(f.timeline.presentation.cursorScale, 2.5);
        f.panel->setInputLocked(false);
        QVERIFY(!f.panel->findChild<BackgroundPanel*>()->inputLocked());
    }

    // One notch changes the scale by 0.05, so three upward give 1.5 + 0.15 = 1.65. The other rows
    // run into the limits: 4.9 + 0.15 would be 5.05 and stops at 5.0, and 1.05 - 0.15 would be
    // 0.90 and stops at 1.0.
    void wheelSteps_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("angle");
        QTest::addColumn<double>("result");
        QTest::newRow("three up") << 1.5 << 120 << 1.65;
        QTest::newRow("capped at 500") << 4.9 << 120 << 5.0;
        QTest::newRow("floored at 100") << 1.05 << -120 << 1.0;
    }

    // Three wheel notches are one step, committed when the timer ends them.
    void wheelSteps()
    {
        QFETCH(double, scale);
        QFETCH(int, angle);
        QFETCH(double, result);
        PanelFixture f;
        VideoZoom z = zoom(QStringLiteral("z"), 1000, 3000);
        z.scale = scale;
        f.setZooms({z});
        f.panel->selectZoom(QStringLiteral("z"));
        // The wheel is sent to the middle of imageRect(), so the preview gets a frame to show
        // before that position is asked for.
        f.panel->setZoomPreviewFrame(solidImage(320, 240), 0);
        VideoZoomPreview* preview = VideoToolsPanelInternals::zoomPreview(*f.panel);
        QVERIFY(preview->isVisible());
        const QPointF at = preview->imageRect().center();
        // A plain mouse wheel reports no end of scrolling. The panel therefore treats the notches
        // as a timed gesture, and the running timer takes the place of a release.
        for (int i = 0; i < 3; ++i)
            wheel(preview, at, angle, Qt::NoScrollPhase);
        QCOMPARE(f.steps(), 0);
        QVERIFY(VideoToolsPanelInternals::timedGesture(*f.panel));
        QVERIFY(VideoToolsPanelInternals::gestureTimer(*f.panel)->isActive());
        QCOMPARE(f.panel->pendingPresentation()->zooms.first().scale, result);
        // Waits in the event loop until the timer fires. The three notches must then arrive as a
        // single step.
        QTRY_COMPARE(f.steps(), 1);
        QCOMPARE(f.timeline.presentation.zooms.first().scale, result);
    }

    // Disabling the panel throws away a wheel gesture that is still waiting for its timer, whereas
    // setInputLocked() commits a drag.
    void disablingDiscardsWheelSteps()
    {
        PanelFixture f;
        f.setZooms({zoom(QStringLiteral("z"), 1000, 3000)});
        f.panel->selectZoom(QStringLiteral("z"));
        f.panel->setZoomPreviewFrame(solidImage(320, 240), 0);
        VideoZoomPreview* preview = VideoToolsPanelInternals::zoomPreview(*f.panel);
        wheel(preview, preview->imageRect().center(), 120, Qt::NoScrollPhase);
        QVERIFY(f.panel->pendingPresentation());
        QSignalSpy preview2(f.panel.get(), &VideoToolsPanel::previewChanged);
        f.panel->setEnabled(false);
        QVERIFY(!f.panel->pendingPresentation());
        // One preview signal tells the canvas to go back to the committed presentation.
        QCOMPARE(preview2.size(), 1);
        // Gives a timer that was left running by mistake the time to fire, which would show as an
        // undo step. The scale must still be the 2.0 that the zoom() helper sets.
        QTest::qWait(300);
        QCOMPARE(f.steps(), 0);
        QCOMPARE(f.timeline.presentation.zooms.first().scale, 2.0);
    }

    // A new zoom starts at the playhead and lasts 3000 ms unless the next zoom or the end of the
    // project comes first: from 1000 it reaches 4000, or 2500 when a zoom begins there. The seek
    // goes to in + min(350, length / 2), which is 1000 + 350 = 1350 in both cases.
    void addZoom_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<QList<VideoZoom>>("existing");
        QTest::addColumn<qint64>("in");  // -1: nothing added
        QTest::addColumn<qint64>("out");
        QTest::addColumn<qint64>("seek");
        QTest::newRow("before a zoom") << qint64(1000) << QList<VideoZoom>{zoom("a", 2500, 3000)} << qint64(1000)
                                       << qint64(2500) << qint64(1350);
        QTest::newRow("none after") << qint64(1000) << QList<VideoZoom>{} << qint64(1000) << qint64(4000)
                                    << qint64(1350);
        // The fully zoomed point of the new zoom: t + min(350, 200 / 2).
        QTest::newRow("200 ms before the end") << qint64(9800) << QList<VideoZoom>{} << qint64(9800)
                                               << qint64(10000) << qint64(9900);
        // No zoom can start inside another one or at the very end, where no length is left. Out
        // and seek are placeholders in these rows, as the test returns before reading them.
        QTest::newRow("inside a zoom") << qint64(2600) << QList<VideoZoom>{zoom("a", 2500, 3000)} << qint64(-1)
                                       << qint64(0) << qint64(0);
        QTest::newRow("at the end") << kLength << QList<VideoZoom>{} << qint64(-1) << qint64(0) << qint64(0);
    }

    void addZoom()
    {
        QFETCH(qint64, position);
        QFETCH(QList<VideoZoom>, existing);
        QFETCH(qint64, in);
        QFETCH(qint64, out);
        QFETCH(qint64, seek);
        PanelFixture f;
        f.setZooms(existing);
        f.panel->setPosition(position);
        auto* add = f.find<QPushButton>("videoAddZoom");
        // The button must announce the same decision that the page takes when it is clicked.
        QCOMPARE(add->isEnabled(), in >= 0);
        QSignalSpy seeks(f.panel.get(), &VideoToolsPanel::seekRequested);
        QSignalSpy selection(f.panel.get(), &VideoToolsPanel::zoomSelectionChanged);
        // Emits the signal directly, since click() on a disabled button does nothing and would
        // leave the page's own check untested.
        QMetaObject::invokeMethod(add, "clicked"); // also while disabled: the page itself refuses
        if (in < 0) {
            QCOMPARE(f.steps(), 0);
            QVERIFY(seeks.isEmpty());
            return;
        }
        QCOMPARE(f.steps(), 1);
        QCOMPARE(f.timeline.undoStack->text(0), QStringLiteral("Zoom hinzufügen"));
        // The new zoom's id is not known beforehand, so it is found by its start, which no
        // existing zoom in the rows shares. The pointer refers into the timeline's list and holds
        // as long as the presentation is not replaced.
        const VideoZoom* added = nullptr;
        for (const VideoZoom& z : f.timeline.presentation.zooms) {
            if (z.inMs == in)
                added = &z;
        }
        QVERIFY(added);
        QCOMPARE(added->outMs, out);
        QCOMPARE(added->transitionMs, 350);
        QCOMPARE(added->scale, 1.5);
        QCOMPARE(added->center, QPointF(0.5, 0.5));
        QVERIFY(!added->followCursor);
        QCOMPARE(seeks.size(), 1);
        QCOMPARE(seeks.first().first().toLongLong(), seek);
        QCOMPARE(f.panel->selectedZoom(), added->id);
        // Looks at the last signal, because what counts is the selection that listeners end up
        // with, not how many changes led there.
        QCOMPARE(selection.last().first().toString(), added->id);
        QCOMPARE(f.find<QListWidget>("videoZooms")->count(), existing.size() + 1);
    }

    void refusedFieldsComeBack()
    {
        PanelFixture f;
        f.setZooms({zoom(QStringLiteral("z"), 1000, 3000)});
        f.panel->selectZoom(QStringLiteral("z"));
        auto* in = f.find<QDoubleSpinBox>("videoZoomIn");
        // The zoom runs from 1000 to 3000 ms and the field is in seconds, so 5.0 would put the
        // start behind the end.
        in->setValue(5.0);
        // The page commits when editing ends. setValue() does not emit editingFinished, so the
        // test does it by hand.
        Q_EMIT in->editingFinished();
        QCOMPARE(f.steps(), 0);
        // After a refusal the field shows the stored 1000 ms again, not the rejected entry.
        QCOMPARE(in->value(), 1.0);
        auto* error = f.find<TransientErrorLabel>("videoToolsError");
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), QStringLiteral("Ungültiger oder überlappender Video-Zoombereich."));
        // A valid entry commits and clears the message.
        in->setValue(0.5);
        Q_EMIT in->editingFinished();
        QCOMPARE(f.steps(), 1);
        QCOMPARE(f.timeline.undoStack->text(0), QStringLiteral("Zoom bearbeiten"));
        QCOMPARE(f.timeline.presentation.zooms.first().inMs, 500);
        QVERIFY(!error->isVisible());
    }

    // Copies the selected zoom's level to the others in one undo step. The selected b has the
    // helper's 2.0, so a goes from 1.5 and c from 3.0 to 2.0, while their times stay as they are.
    void levelForAll()
    {
        PanelFixture f;
        VideoZoom a = zoom("a", 0, 1000);
        a.scale = 1.5;
        VideoZoom b = zoom("b", 2000, 3000);
        VideoZoom c = zoom("c", 4000, 5000);
        c.scale = 3.0;
        f.setZooms({a, b, c});
        f.panel->selectZoom(QStringLiteral("b"));
        auto* all = f.find<QPushButton>("videoZoomApplyAll");
        QVERIFY(all->isEnabled());
        all->click();
        QCOMPARE(f.steps(), 1);
        for (const VideoZoom& z : f.timeline.presentation.zooms)
            QCOMPARE(z.scale, 2.0);
        QCOMPARE(f.timeline.presentation.zooms.at(2).inMs, 4000);
        // With a single zoom there is nothing to copy the level to, so the button is off even
        // though a zoom is selected.
        f.setZooms({a});
        f.panel->selectZoom(QStringLiteral("a"));
        QVERIFY(!all->isEnabled());
    }

    // Selecting a zoom in the list seeks to the point where it is fully zoomed in: in +
    // min(transition, length / 2). The long row gives 0 + min(350, 2000) = 350, the short one 1000
    // + min(500, 150) = 1150. With the playhead already at 1150 no seek is sent.
    void listSelectionSeeks_data()
    {
        QTest::addColumn<qint64>("in");
        QTest::addColumn<qint64>("out");
        QTest::addColumn<qint64>("transition");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("seek"); // -1: none
        QTest::newRow("long") << qint64(0) << qint64(4000) << qint64(350) << qint64(6000) << qint64(350);
        QTest::newRow("short") << qint64(1000) << qint64(1300) << qint64(500) << qint64(6000) << qint64(1150);
        QTest::newRow("already there") << qint64(1000) << qint64(1300) << qint64(500) << qint64(1150) << qint64(-1);
    }

    void listSelectionSeeks()
    {
        QFETCH(qint64, in);
        QFETCH(qint64, out);
        QFETCH(qint64, transition);
        QFETCH(qint64, position);
        QFETCH(qint64, seek);
        PanelFixture f;
        VideoZoom z = zoom("z", in, out);
        z.transitionMs = transition;
        f.setZooms({z});
        f.panel->setPosition(position);
        QSignalSpy seeks(f.panel.get(), &VideoToolsPanel::seekRequested);
        // Changes the row in the list itself, as a user would, rather than going through
        // selectZoom().
        f.find<QListWidget>("videoZooms")->setCurrentRow(0);
        QCOMPARE(f.panel->selectedZoom(), QStringLiteral("z"));
        QCOMPARE(seeks.size(), seek < 0 ? 0 : 1);
        if (seek >= 0)
            QCOMPARE(seeks.first().first().toLongLong(), seek);
    }

    // Setting an invalid media size drops the zoom selection and announces that exactly once, so
    // listeners do not hold on to a zoom of the earlier media.
    void mediaChangeClearsTheSelection()
    {
        PanelFixture f;
        f.setZooms({zoom("z", 0, 1000)});
        f.panel->selectZoom(QStringLiteral("z"));
        QSignalSpy selection(f.panel.get(), &VideoToolsPanel::zoomSelectionChanged);
        f.panel->setMedia(QSize(-1, -1));
        QCOMPARE(f.panel->selectedZoom(), QString());
        QCOMPARE(selection.size(), 1);
        QCOMPARE(selection.first().first().toString(), QString());
    }

    // 12-unit wheel deltas (a fine wheel) make a point every second event.
    void previewWheel()
    {
        // Tests the preview widget alone, without a panel, so the raw signals can be counted.
        VideoZoomPreview preview;
        preview.resize(260, 190);
        preview.setFrame(solidImage(320, 240), 0);
        preview.setZoomState(QSize(320, 240), QStringLiteral("z"), 2.0, QPointF(0.5, 0.5), true);
        QSignalSpy scale(&preview, &VideoZoomPreview::scaleRequested);
        const QPointF at = preview.imageRect().center();
        wheel(&preview, at, 12, Qt::ScrollBegin);
        QVERIFY(scale.isEmpty());
        // The deltas add up until they reach 24 units, which make one point: 12 gives nothing, 24
        // gives the first signal, and the next pair gives the second. A full notch of 120 is thus
        // 5 points, the 0.05 per notch seen in wheelSteps().
        wheel(&preview, at, 12, Qt::ScrollUpdate);
        QCOMPARE(scale.size(), 1);
        QCOMPARE(scale.last().at(0).toInt(), 1);
        QCOMPARE(scale.last().at(1).toBool(), false);
        wheel(&preview, at, 12, Qt::ScrollUpdate);
        QCOMPARE(scale.size(), 1);
        wheel(&preview, at, 12, Qt::ScrollUpdate);
        QCOMPARE(scale.size(), 2);
        // The end of the scroll sends a last signal with 0 points and the finished flag, so the
        // receiver can commit without a further change.
        wheel(&preview, at, 0, Qt::ScrollEnd);
        QCOMPARE(scale.size(), 3);
        QCOMPARE(scale.last().at(0).toInt(), 0);
        QCOMPARE(scale.last().at(1).toBool(), true);
        // A new scroll starts without the old remainder.
        wheel(&preview, at, 12, Qt::ScrollBegin);
        QCOMPARE(scale.size(), 3);
        // Outside the picture the wheel is not the preview's.
        wheel(&preview, QPointF(2, 2), 120, Qt::NoScrollPhase);
        QCOMPARE(scale.size(), 3);
    }

    // A press close to the focus point grabs it where it is, while one farther away moves it under
    // the mouse. The offsets are about 67 px and 9.9 px long, on either side of the 11 px limit.
    void previewPress_data()
    {
        QTest::addColumn<QPointF>("offset"); // from the focus point, in pixels
        QTest::addColumn<bool>("jumps");
        QTest::newRow("far") << QPointF(60, 30) << true;
        QTest::newRow("within 11 px") << QPointF(7, 7) << false;
    }

    void previewPress()
    {
        QFETCH(QPointF, offset);
        QFETCH(bool, jumps);
        VideoZoomPreview preview;
        preview.resize(260, 190);
        preview.setFrame(solidImage(320, 240), 0);
        preview.setZoomState(QSize(320, 240), QStringLiteral("z"), 2.0, QPointF(0.3, 0.4), true);
        const QRectF picture = preview.imageRect();
        // The zoom centre is stored as fractions of the picture, so its place in the widget is the
        // picture's corner plus that share of its width and height.
        const QPointF focus(picture.left() + picture.width() * 0.3, picture.top() + picture.height() * 0.4);
        QSignalSpy started(&preview, &VideoZoomPreview::gestureStarted);
        QSignalSpy centre(&preview, &VideoZoomPreview::centerRequested);
        // Mouse events carry whole pixels. The expected centre is worked out from the rounded
        // point.
        const QPoint press = (focus + offset).toPoint();
        QTest::mousePress(&preview, Qt::LeftButton, Qt::NoModifier, press);
        QCOMPARE(started.size(), 1);
        // The press alone already requests a centre, before any move.
        QCOMPARE(centre.size(), 1);
        const QPointF first = centre.last().first().toPointF();
        if (jumps) {
            QVERIFY(std::abs(first.x() - (press.x() - picture.left()) / picture.width()) < 0.01);
            QVERIFY(std::abs(first.y() - (press.y() - picture.top()) / picture.height()) < 0.01);
        } else {
            // Grabbing the point slightly off its middle must not shift it, so the centre comes
            // back unchanged.
            QCOMPARE(first, QPointF(0.3, 0.4));
        }
        QTest::mouseMove(&preview, press + QPoint(20, 0));
        QTest::mouseRelease(&preview, Qt::LeftButton, Qt::NoModifier, press + QPoint(20, 0));
        QCOMPARE(centre.last().at(1).toBool(), true);
        // The drag is relative to the centre at the press: 20 px to the right add 20 / width in
        // both rows, including the one where the press missed the middle of the point.
        QVERIFY(std::abs(centre.last().first().toPointF().x() - (first.x() + 20 / picture.width())) < 0.01);
        // Not interactive (following the cursor): no drag and no arrow keys.
        preview.setZoomState(QSize(320, 240), QStringLiteral("z"), 2.0, QPointF(0.3, 0.4), false);
        // Empties the spy first, since the drag above left its requests in it.
        centre.clear();
        QTest::mouseClick(&preview, Qt::LeftButton, Qt::NoModifier, press);
        QTest::keyClick(&preview, Qt::Key_Left);
        QVERIFY(centre.isEmpty());
    }

    // A centre drag in the panel's preview is one undo step.
    void centreDragIsOneStep()
    {
        PanelFixture f;
        f.setZooms({zoom("z", 0, 3000)});
        f.panel->selectZoom(QStringLiteral("z"));
        f.panel->setZoomPreviewFrame(solidImage(320, 240), 0);
        VideoZoomPreview* preview = VideoToolsPanelInternals::zoomPreview(*f.panel);
        const QRectF picture = preview->imageRect();
        const QPoint start = picture.center().toPoint();
        QTest::mousePress(preview, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(preview, start + QPoint(30, 10));
        QCOMPARE(f.steps(), 0);
        QVERIFY(f.panel->pendingPresentation());
        QTest::mouseRelease(preview, Qt::LeftButton, Qt::NoModifier, start + QPoint(30, 10));
        QCOMPARE(f.steps(), 1);
        // The drag starts at 0.5 and 30 px move the centre by 30 / width. The bound of 0.55 is
        // loose on purpose and holds for any picture narrower than 600 px.
        QVERIFY(f.timeline.presentation.zooms.first().center.x() > 0.55);
        // An arrow key is one step too.
        QTest::keyClick(preview, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(f.steps(), 2);
    }

    // The first five columns set up the project and the last five are the expected state. Shape 0
    // with recorded pictures has no colours to set, but shape 0 without pictures does. Click style
    // 3 turns off the size and colour of the click effect, while the style box stays on so that
    // the effect can be chosen again.
    void cursorEnabling_data()
    {
        QTest::addColumn<bool>("samples");
        QTest::addColumn<bool>("images");
        QTest::addColumn<bool>("clicks");
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("clickStyle");
        QTest::addColumn<bool>("cursorControls");
        QTest::addColumn<bool>("cursorColours");
        QTest::addColumn<bool>("clickControls");
        QTest::addColumn<bool>("clickEffect");
        QTest::addColumn<QString>("help");
        const QString none = QStringLiteral("Dieses Video enthält keine getrennten Cursordaten. Ein fest "
                                            "aufgenommener Zeiger kann nachträglich nicht verändert werden.");
        const QString recorded = QStringLiteral("Aufgezeichnete Cursorbilder behalten im Standardmodus ihre Farben. "
                                                "Andere Cursorformen sind einfärbbar.");
        const QString editable =
            QStringLiteral("Form, Größe und Sichtbarkeit des aufgezeichneten Zeigers sind bearbeitbar.");
        QTest::newRow("no cursor data") << false << false << false << 0 << 0 << false << false << false << false
                                        << none;
        QTest::newRow("recorded pictures") << true << true << true << 0 << 0 << true << false << true << true
                                           << recorded;
        QTest::newRow("dark arrow") << true << true << true << 1 << 0 << true << true << true << true << editable;
        QTest::newRow("no click effect") << true << false << true << 0 << 3 << true << true << true << false
                                         << editable;
        QTest::newRow("no clicks") << true << false << false << 2 << 0 << true << true << false << false
                                   << editable;
    }

    void cursorEnabling()
    {
        QFETCH(bool, samples);
        QFETCH(bool, images);
        QFETCH(bool, clicks);
        QFETCH(int, shape);
        QFETCH(int, clickStyle);
        QFETCH(bool, cursorControls);
        QFETCH(bool, cursorColours);
        QFETCH(bool, clickControls);
        QFETCH(bool, clickEffect);
        QFETCH(QString, help);
        PanelFixture f(samples, clicks);
        if (images) {
            QImage picture(16, 16, QImage::Format_ARGB32);
            picture.fill(Qt::white);
            f.timeline.cursorTrack.samples.first().image = picture;
            // The picture was written straight into the track after the panel was built, so the
            // panel has to be told before it can update its controls.
            Q_EMIT f.timeline.changed();
        }
        VideoPresentation presentation = f.timeline.presentation;
        presentation.cursorEffects.shape = VideoCursorShape(shape);
        presentation.cursorEffects.clickStyle = clickStyle;
        f.apply(presentation);
        QCOMPARE(f.find<QWidget>("videoCursorVisible")->isEnabled(), cursorControls);
        QCOMPARE(f.find<QWidget>("videoCursorShape")->isEnabled(), cursorControls);
        QCOMPARE(f.find<QWidget>("videoCursorSize")->isEnabled(), cursorControls);
        QCOMPARE(f.find<QWidget>("videoCursorFillColor")->isEnabled(), cursorColours);
        QCOMPARE(f.find<QWidget>("videoCursorOutlineColor")->isEnabled(), cursorColours);
        QCOMPARE(f.find<QWidget>("videoClickStyle")->isEnabled(), clickControls);
        QCOMPARE(f.find<QWidget>("videoClickSize")->isEnabled(), clickEffect);
        QCOMPARE(f.find<QWidget>("videoClickFillColor")->isEnabled(), clickEffect);
        QCOMPARE(f.find<QLabel>("videoCursorHelp")->text(), help);
        bool hintShown = false;
        // The hint is looked up by its text. If that text changes, hintShown stays false and the
        // rows without clicks fail.
        for (QLabel* label : f.panel->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Dieses Video enthält keine aufgezeichneten Mausklicks."))
                hintShown = label->isVisible();
        }
        QCOMPARE(hintShown, !clicks);
        // "Standardfarbe" waits for a colour to reset.
        auto* fill = f.find<QToolButton>("videoCursorFillColor");
        // Relies on the reset entry being the first action of the colour button's menu; a new
        // entry above it would break this and colourDialogStart().
        QVERIFY(!fill->menu()->actions().first()->isEnabled());
    }

    // With no colour set, the dialog opens on the default of the current click style: the same
    // orange in both rows, but with alpha 96 for style 0 and opaque for style 2.
    void colourDialogStart_data()
    {
        QTest::addColumn<int>("clickStyle");
        QTest::addColumn<QColor>("start");
        QColor ring(QStringLiteral("#FFBD4A"));
        ring.setAlpha(96);
        QTest::newRow("ring") << 0 << ring;
        QTest::newRow("filled dot") << 2 << QColor(QStringLiteral("#FFBD4A"));
    }

    void colourDialogStart()
    {
        QFETCH(int, clickStyle);
        QFETCH(QColor, start);
        PanelFixture f;
        VideoPresentation presentation = f.timeline.presentation;
        presentation.cursorEffects.clickStyle = clickStyle;
        f.apply(presentation);
        f.find<QToolButton>("videoClickFillColor")->click();
        // The dialog does not block, so the test goes on and finds it as a child of the panel by
        // its object name.
        auto* dialog = f.panel->findChild<QColorDialog*>(QStringLiteral("videoEffectColorDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->currentColor(), start);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Füllfarbe des Mausklicks"));
        const int before = f.steps();
        // Stands in for the user's choice. The chosen colour must become one undo step with its
        // own text.
        Q_EMIT dialog->colorSelected(QColor(Qt::red));
        QCOMPARE(f.steps(), before + 1);
        QCOMPARE(f.timeline.undoStack->text(before), QStringLiteral("Farbe ändern"));
        QCOMPARE(f.timeline.presentation.cursorEffects.clickColors.fill, QColor(Qt::red));
        dialog->close();
        // Now set, the colour can go back to the default.
        QAction* reset = f.find<QToolButton>("videoClickFillColor")->menu()->actions().first();
        QVERIFY(reset->isEnabled());
        reset->trigger();
        // An invalid QColor is how the presentation says that no colour is set and the default
        // applies.
        QVERIFY(!f.timeline.presentation.cursorEffects.clickColors.fill.isValid());
    }

    void oversizedBackground()
    {
        PanelFixture f;
        // The background page edits a Document of its own, whose base image has the media size.
        // The panel carries its changes over to the timeline or takes them back.
        Document& document = VideoToolsPanelInternals::backgroundDocument(*f.panel);
        QCOMPARE(document.state().baseImage.size(), QSize(320, 240));
        BackgroundStyle style = document.state().background;
        style.enabled = true;
        style.kind = BackgroundKind::Image;
        style.image = noise();
        // The document itself accepts the picture; the refusal comes from the panel, which
        // compares the PNG size with the limit of the video project.
        QVERIFY(document.setBackground(style));
        auto* error = f.find<TransientErrorLabel>("videoToolsError");
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(),
                 QStringLiteral("Das Hintergrundbild ist zu groß für das Videoprojekt (maximal 2 MiB als PNG)."));
        QCOMPARE(f.steps(), 0);
        // The document is put back later from the event loop, so the test has to wait. Its own
        // undo stack must end up empty, because the timeline's stack is the one that counts.
        QTRY_VERIFY(document.state().background == f.timeline.presentation.background);
        QCOMPARE(document.undoStack()->count(), 0);

        // A fitting background is one step with its own name.
        style.kind = BackgroundKind::Solid;
        style.image = QImage();
        QVERIFY(document.setBackground(style));
        QCOMPARE(f.steps(), 1);
        QCOMPARE(f.timeline.undoStack->text(0), QStringLiteral("Videohintergrund bearbeiten"));
        QVERIFY(f.timeline.presentation.background.enabled);
        // An accepted change also removes the message of the earlier refusal.
        QVERIFY(!error->isVisible());
        QTRY_COMPARE(document.undoStack()->count(), 0);
        // Undo brings the document back in line.
        f.timeline.undoStack->undo();
        QVERIFY(!document.state().background.enabled);
    }

    void backgroundDrag_data()
    {
        QTest::addColumn<bool>("finished");
        QTest::newRow("finished") << true;
        QTest::newRow("cancelled") << false;
    }

    void backgroundDrag()
    {
        QFETCH(bool, finished);
        PanelFixture f;
        // With the background switched off, begin hands back a style that is not enabled, and even
        // a finished movement after it changes nothing.
        QVERIFY(f.panel->beginBackgroundMovement().enabled == false);
        f.panel->previewBackgroundMovement(BackgroundStyle(), true);
        QCOMPARE(f.steps(), 0); // a switched-off background arms no drag
        VideoPresentation presentation = f.timeline.presentation;
        presentation.background.enabled = true;
        presentation.background.kind = BackgroundKind::Solid;
        QVERIFY(f.timeline.setPresentation(presentation, QStringLiteral("setup")));
        f.timeline.undoStack->clear();
        // Begin returns the style to start from. The caller changes the offsets and hands the
        // whole style back on every move, and the latest one, here 30, replaces the one before.
        BackgroundStyle style = f.panel->beginBackgroundMovement();
        style.offsetX = 20;
        f.panel->previewBackgroundMovement(style, false);
        style.offsetX = 30;
        f.panel->previewBackgroundMovement(style, false);
        QCOMPARE(f.panel->pendingPresentation()->background.offsetX, 30);
        QCOMPARE(f.steps(), 0);
        // Created after the two moves, so it counts the signals of the ending alone. A cancel
        // sends exactly one, which lets the canvas return to the committed offset of 0.
        QSignalSpy preview(f.panel.get(), &VideoToolsPanel::previewChanged);
        if (finished) {
            f.panel->previewBackgroundMovement(style, true);
            QCOMPARE(f.steps(), 1);
            QCOMPARE(f.timeline.presentation.background.offsetX, 30);
        } else {
            f.panel->cancelBackgroundMovement();
            QCOMPARE(f.steps(), 0);
            QCOMPARE(preview.size(), 1);
            QCOMPARE(f.timeline.presentation.background.offsetX, 0);
        }
        QVERIFY(!f.panel->pendingPresentation());
    }

    // The bounds are fractions of the canvas, so a shape that is square in pixels has unequal
    // width and height here. The sizes passed are the canvas and then the webcam picture.
    void webcamShapes()
    {
        VideoWebcamStyle style;
        style.bounds = QRectF(0.5, 0.3, 0.25, 0.25);
        const QPointF centre = style.bounds.center();
        webcamedit::reshape(style, VideoWebcamShape::Square, QSize(1920, 1080), QSize(1280, 720));
        QCOMPARE(style.shape, VideoWebcamShape::Square);
        QCOMPARE(style.bounds.width(), 0.25);
        // A width of 0.25 on 1920 px is 480 px, and 480 of 1080 px is 0.4444, which is 0.25 * 16 /
        // 9. Width and centre stay, so the height grows evenly up and down.
        QVERIFY(std::abs(style.bounds.height() - 0.25 * 16 / 9) < 1e-9);
        QVERIFY(std::abs(style.bounds.center().x() - centre.x()) < 1e-9);
        QVERIFY(std::abs(style.bounds.center().y() - centre.y()) < 1e-9);
        webcamedit::reshape(style, VideoWebcamShape::Rectangle, QSize(1920, 1080), QSize(1280, 720));
        // Webcam and canvas are both 16:9, so a rectangle in the webcam's own aspect has equal
        // fractions again.
        QVERIFY(std::abs(style.bounds.height() - 0.25) < 1e-9);
        // A square that would stick out is pushed back inside.
        style.bounds = QRectF(0.7, 0.8, 0.25, 0.25);
        webcamedit::reshape(style, VideoWebcamShape::Circle, QSize(1920, 1080), QSize(1280, 720));
        QVERIFY(style.bounds.bottom() <= 1.0 + 1e-9);
        // A size the aspect does not allow stops at the full height.
        style.bounds = QRectF(0.1, 0.1, 0.3, 0.6);
        webcamedit::resize(style, 100);
        QVERIFY(std::abs(style.bounds.height() - 1.0) < 1e-9);
        QVERIFY(std::abs(style.bounds.width() - 0.5) < 1e-9);
        // Reset of a circle on 1920 x 1080: bottom at 0.98.
        style.shape = VideoWebcamShape::Circle;
        style.crop = QRectF(0.2, 0.2, 0.5, 0.5);
        webcamedit::resetPlacement(style, QSize(1920, 1080), QSize(1280, 720));
        QCOMPARE(style.boundsSpace, 1);
        QVERIFY(std::abs(style.bounds.width() - 0.25) < 1e-9);
        QVERIFY(std::abs(style.bounds.height() - 0.4444444) < 1e-6);
        // Top is 0.98 - 0.4444 = 0.5356. The reset also gives up the crop and goes back to the
        // whole webcam picture.
        QVERIFY(std::abs(style.bounds.top() - 0.5355556) < 1e-6);
        QCOMPARE(style.crop, QRectF(0, 0, 1, 1));
    }

    void webcamPage()
    {
        PanelFixture f;
        QVERIFY(!f.find<QWidget>("videoWebcamVisible")->isEnabled());
        QVERIFY(f.find<QLabel>("videoWebcamHelp")->text().startsWith(
            QStringLiteral("Dieses Video enthält keine getrennte Webcamspur.")));
        // Knowing a webcam size is what switches the page on; the canvas size is needed to turn
        // pixel rectangles into fractions.
        f.panel->setWebcamSize(QSize(1280, 720));
        f.panel->setCanvasGeometry(QSize(1920, 1080), QRectF());
        QVERIFY(f.find<QWidget>("videoWebcamVisible")->isEnabled());
        // The lowest border value is shown as a word instead of a number of pixels.
        QCOMPARE(f.find<QSpinBox>("videoWebcamBorderWidth")->text(), QStringLiteral("Aus"));
        f.find<QSpinBox>("videoWebcamBorderWidth")->setValue(4);
        QCOMPARE(f.steps(), 1);
        QCOMPARE(f.timeline.undoStack->text(0), QStringLiteral("Webcam bearbeiten"));
        // Off: shape, border, size and full frame follow; the box stays.
        f.find<QCheckBox>("videoWebcamVisible")->setChecked(false);
        QVERIFY(!f.find<QWidget>("videoWebcamShape")->isEnabled());
        QVERIFY(!f.find<QWidget>("videoWebcamFullscreen")->isEnabled());
        QVERIFY(!f.find<QWidget>("videoWebcamSize")->isEnabled());
        QVERIFY(f.find<QWidget>("videoWebcamVisible")->isEnabled());

        // A canvas-sized drag fills the canvas; one from x = -1 px is ignored.
        f.panel->beginWebcamDrag();
        f.panel->previewWebcamRect(QRectF(-1, 0, 400, 300), false);
        QVERIFY(!f.panel->pendingPresentation());
        f.panel->previewWebcamRect(QRectF(0, 0, 1920, 1080), false);
        QCOMPARE(f.panel->pendingPresentation()->webcam.bounds, QRectF(0, 0, 1, 1));
        f.panel->previewWebcamRect(QRectF(0, 0, 1920, 1080), true);
        // Border width, visibility and the finished drag make three. The two unfinished previews
        // added nothing.
        QCOMPARE(f.steps(), 3);
        QCOMPARE(f.timeline.presentation.webcam.boundsSpace, 1);
        f.panel->beginWebcamDrag();
        f.panel->previewWebcamRect(QRectF(100, 100, 480, 270), false);
        f.panel->cancelWebcamPreview();
        // After a cancel both the undo count and the bounds are those of the finished drag before
        // it.
        QCOMPARE(f.steps(), 3);
        QCOMPARE(f.timeline.presentation.webcam.bounds, QRectF(0, 0, 1, 1));
    }
};

// The moc file has to be included below because the class with Q_OBJECT is defined in this source
// file and not in a header.
GLIMMORA_TEST_MAIN(VideoToolsPanelTest)
#include "tst_videotoolspanel.moc"
