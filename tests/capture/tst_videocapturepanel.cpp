/*
 * Drives a VideoCapturePanel through its phases, from Options over Preparing, Countdown and
 * Starting to Recording and Finalizing, and checks the signals, texts, geometry and stored
 * settings that result. The test plays both outer roles: Presenter stands in for the compositor
 * that places widgets, and Log stands in for the recording service by collecting the panel's
 * signals in order. The helper open() puts a panel into Options and record() takes it on to
 * Recording, so record() needs open() first. Settings, tray availability and countdown speed are
 * process-wide, so init() and cleanup() set and release them around each test.
 * VideoRecordingCorners and videoIcon are tested directly, without a panel.
 */
#include "capture/videocapturepanel.h"
#include "capture/videocapturepanel_p.h"

#include "selectionfixture.h"
#include "support/countdownwatch.h"
#include "support/testsession.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>

using namespace glimmora;
using namespace selectiontest;

namespace {

// A common screen, a very wide one to its right and a narrow one beyond.
const char screensJson[] =
    R"({"screens":[)"
    R"({"name":"A","x":0,"y":0,"width":1280,"height":800,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
    R"({"name":"W","x":1280,"y":0,"width":4000,"height":600,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
    R"({"name":"N","x":5280,"y":0,"width":500,"height":400,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";

// Matches the name exactly and returns null when no screen has it, so callers check the result
// before using it.
QScreen* screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

// Offers everything the option tests need, except a webcam. That one gap lets
// prepareOptionsFromControls show that a stored wish for a webcam is overruled by what the machine
// has.
VideoRecordingCapabilities fullCapabilities()
{
    VideoRecordingCapabilities caps;
    caps.available = true;
    caps.cursor = true;
    caps.editableCursor = true;
    caps.systemAudio = true;
    // Two entries, so that a test can pick index 1 and tell the chosen device, sink-b, from the
    // first one.
    caps.systemAudioDevices = {{QStringLiteral("sink-a"), QStringLiteral("Speakers")},
                               {QStringLiteral("sink-b"), QStringLiteral("Headphones")}};
    caps.microphone = true;
    caps.microphones = {{QStringLiteral("mic-a"), QStringLiteral("Mic")}};
    caps.webcam = false;
    caps.clickHighlight = true;
    return caps;
}

// Every signal of the panel, in the order it came.
struct Log : QObject
{
    // One list for all signals keeps their relative order, which separate spies would lose. Tests
    // clear it after the setup steps so that a comparison covers just the action under test.
    QStringList events;
    QList<VideoRecordingOptions> prepared;
    QString lastFailure;

    // With withControls false the pause, resume, restart and discard signals stay without a
    // receiver. The panel reacts to that by leaving out the matching controls, which
    // trayMenuFollowsThePhase relies on.
    explicit Log(VideoCapturePanel& panel, bool withControls = true)
    {
        // The log is the context object of each connection, so destroying the log disconnects it,
        // and a signal sent later by the panel cannot reach a dead object.
        connect(&panel, &VideoCapturePanel::prepareRequested, this, [this](VideoRecordingOptions options) {
            prepared.append(options);
            events << QStringLiteral("prepare");
        });
        connect(&panel, &VideoCapturePanel::countdownFinished, this, [this] { events << QStringLiteral("countdown"); });
        connect(&panel, &VideoCapturePanel::stopRequested, this, [this] { events << QStringLiteral("stop"); });
        connect(&panel, &VideoCapturePanel::cancelRequested, this, [this] { events << QStringLiteral("cancel"); });
        connect(&panel, &VideoCapturePanel::presentationFailed, this, [this](const QString& message) {
            lastFailure = message;
            events << QStringLiteral("failed");
        });
        if (!withControls)
            return;
        connect(&panel, &VideoCapturePanel::pauseRequested, this, [this] { events << QStringLiteral("pause"); });
        connect(&panel, &VideoCapturePanel::resumeRequested, this, [this] { events << QStringLiteral("resume"); });
        connect(&panel, &VideoCapturePanel::restartRequested, this, [this] { events << QStringLiteral("restart"); });
        connect(&panel, &VideoCapturePanel::discardRequested, this, [this] { events << QStringLiteral("discard"); });
    }
};

// Shows each widget where the compositor would put it; a failure text can be
// set for the next call whose widget has a given object name.
struct Presenter
{
    QHash<QString, QString> failFor;
    QStringList shown;

    // The returned function holds a pointer to this Presenter rather than a copy. The Presenter
    // must therefore outlive the panel, and entries added to failFor later still take effect.
    VideoPanelPresenter function()
    {
        return [this](QWidget* widget, QScreen*, const QRect& rect, bool) -> QString {
            // take() removes the entry, so a failure hits one call and the next widget of that
            // name is shown normally. A name without an entry gives an empty string, which means
            // success.
            const QString error = failFor.take(widget->objectName());
            if (!error.isEmpty())
                return error;
            // Recorded after the failure check, so the list names widgets that were really placed
            // and stays empty when the presenter was not reached or refused.
            shown << widget->objectName();
            widget->setGeometry(rect);
            widget->show();
            return {};
        };
    }
};

// Returns null while there is no surface or no label in it. The polling loop of the countdown test
// depends on that, whereas restartRepeatsTheCountdown dereferences the result directly and so
// needs the label to exist.
QLabel* countdownLabel(VideoCapturePanel& panel)
{
    QWidget* surface = VideoCapturePanelTest::surface(panel);
    return surface ? surface->findChild<QLabel*>(QStringLiteral("videoCountdown")) : nullptr;
}

} // namespace

class VideoCapturePanelTest_ : public QObject
{
    Q_OBJECT

    std::unique_ptr<VideoCapturePanel> panel;
    std::unique_ptr<Log> log;
    Presenter presenter;

    // A panel on screen A with a region in its middle, in Options.
    void open(const QRect& region = QRect(300, 200, 400, 300), bool withControls = true)
    {
        // On a second call the old panel dies here while its old log is still alive, so signals
        // from its destruction still find a valid receiver.
        panel = std::make_unique<VideoCapturePanel>();
        panel->presenter = presenter.function();
        // The log has to be connected before showForRegion(), because a refused surface is
        // reported from within that call; presenterErrorEndsThePanel would miss the event
        // otherwise.
        log = std::make_unique<Log>(*panel, withControls);
        panel->setCapabilities(fullCapabilities());
        // The output size is twice the region, 800 × 600 for the default 400 × 300, so that a
        // mix-up between the two sizes shows in the prepared options.
        panel->showForRegion(region, region.size() * 2, QImage());
    }

    // Drives the panel from Options into Recording the way the service does,
    // without waiting for the countdown.
    void record()
    {
        panel->requestPrepare();
        QCOMPARE(panel->phase(), VideoCapturePanel::Preparing);
        // Nothing answers prepareRequested by itself: the test has to call beginCountdown(), and
        // later confirmRecordingStarted(), as the owner of the panel would.
        panel->beginCountdown();
        // Waits for the signal and not for the Starting phase, because the phase is entered
        // earlier; confirming at that point would come before the panel has asked for the start.
        QTRY_COMPARE_WITH_TIMEOUT(log->events.contains(QStringLiteral("countdown")), true, 30000);
        panel->confirmRecordingStarted();
        QCOMPARE(panel->phase(), VideoCapturePanel::Recording);
    }

    // Reads the label without null checks, so the control box must already exist. Call it after
    // record().
    QString elapsed()
    {
        QWidget* controls = VideoCapturePanelTest::controls(*panel);
        return controls->findChild<QLabel*>(QStringLiteral("videoElapsed"))->text();
    }

private Q_SLOTS:
    void init()
    {
        // Choices made in the panel are written to QSettings, so leftovers from one test would
        // change the defaults of the next.
        QSettings().clear();
        presenter = Presenter();
        // Without a tray the control box is the way to reach a running recording, which is what
        // the failure tests build on. Tests that need the tray switch it on before open().
        setVideoPanelTrayAvailableForTesting(false);
        // The countdown's length has a test of its own; elsewhere it only
        // has to pass.
        setVideoPanelCountdownStepForTesting(20);
    }

    void cleanup()
    {
        // The log goes first so that it hears nothing from the panel's destruction, and the panel
        // goes before the overrides it may still depend on are lifted.
        log.reset();
        panel.reset();
        setVideoPanelTrayAvailableForTesting(std::nullopt);
        setVideoPanelCountdownStepForTesting(std::nullopt);
    }

    void countdownReadsThreeTwoOneThenStarts()
    {
        // Removes the 20 ms step set by init() so that the real speed is measured.
        setVideoPanelCountdownStepForTesting(std::nullopt);
        open();
        QCOMPARE(panel->phase(), VideoCapturePanel::Options);
        panel->requestPrepare();
        QCOMPARE(log->events, QStringList{QStringLiteral("prepare")});
        // Started before beginCountdown(), so the measured time can come out slightly long but not
        // too short for the lower limit below.
        QElapsedTimer clock;
        clock.start();
        panel->beginCountdown();
        QCOMPARE(panel->phase(), VideoCapturePanel::Countdown);
        QStringList seen;
        qint64 longestGap = 0;
        // Ends at the signal or after 6000 ms, so a countdown that never finishes fails the checks
        // below instead of hanging.
        for (qint64 looked = 0; !log->events.contains(QStringLiteral("countdown")) && clock.elapsed() < 6000;) {
            // A text is noted when it differs from the last one seen, so many looks at the same
            // digit give one entry and a normal run yields 3, 2, 1.
            if (QLabel* label = countdownLabel(*panel); label && label->isVisible()
                && (seen.isEmpty() || seen.last() != label->text()))
                seen << label->text();
            QTest::qWait(5);
            // Measures the longest pause between two looks. On a busy machine a digit can come and
            // go unseen, and the check of the sequence is given this gap to judge that.
            longestGap = std::max(longestGap, clock.elapsed() - looked);
            looked = clock.elapsed();
        }
        QString why;
        QVERIFY2(glimmora::test::countsDownFromThree(seen, longestGap, &why), qPrintable(why));
        // The sequence alone would also pass if the digits ran too fast, so the total must be at
        // least 3150 ms.
        QVERIFY2(clock.elapsed() >= 3150, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(panel->phase(), VideoCapturePanel::Starting);
        // The surface with the digits has to be gone by the time the start is announced, or it
        // could appear in the recording.
        QVERIFY(!VideoCapturePanelTest::surface(*panel)->isVisible());
    }

    void finishedRunNeverStarts()
    {
        open();
        panel->requestPrepare();
        panel->beginCountdown();
        // Starting is entered a moment before countdownFinished is sent, and finish() is called in
        // that gap. The start still pending must then be dropped.
        QTRY_COMPARE_WITH_TIMEOUT(panel->phase(), VideoCapturePanel::Starting, 30000);
        panel->finish();
        panel->finish(); // twice is harmless
        // Gives a start that was wrongly left pending time to arrive; checking at once would pass
        // without proving anything.
        QTest::qWait(400);
        QVERIFY(!log->events.contains(QStringLiteral("countdown")));
        QCOMPARE(panel->phase(), VideoCapturePanel::Idle);
    }

    void refusedGuardAfterCountdownCancels()
    {
        open();
        bool allowed = true;
        // The guard reads the local variable by reference, so it can agree to the preparation and
        // refuse once the countdown is over. The panel must ask again at that point and not reuse
        // the first answer.
        panel->startGuard = [&] { return allowed; };
        panel->requestPrepare();
        panel->beginCountdown();
        allowed = false;
        QTRY_COMPARE_WITH_TIMEOUT(log->events.contains(QStringLiteral("cancel")), true, 30000);
        QVERIFY(!log->events.contains(QStringLiteral("countdown")));
        QCOMPARE(panel->phase(), VideoCapturePanel::Idle);
    }

    void wrongPhaseCallsAreIgnored()
    {
        // None of these calls fits the Options phase. Late or repeated calls from the owner must
        // change neither the phase nor the log.
        open();
        panel->beginRestartCountdown();
        panel->confirmRecordingStarted();
        panel->confirmPaused();
        panel->pauseOrResume();
        panel->stopRecording();
        panel->discardRecording();
        panel->restartRecording();
        panel->synchronizeElapsedTime(5000);
        panel->confirmStopping();
        QCOMPARE(panel->phase(), VideoCapturePanel::Options);
        QVERIFY(log->events.isEmpty());
        panel->requestPrepare();
        // The second call finds the panel in Preparing and must not ask again; likewise the second
        // beginCountdown() must leave the running countdown alone.
        panel->requestPrepare();
        panel->beginCountdown();
        panel->beginCountdown();
        QCOMPARE(log->events, QStringList{QStringLiteral("prepare")});
        QCOMPARE(panel->phase(), VideoCapturePanel::Countdown);
    }

    // The meaning of cancel() depends on the phase: during a recording it sends stop, so the
    // material is kept, while before a recording it sends cancel and returns to Idle.
    void cancelWhileRecordingStopsAndKeepsTheFile()
    {
        open();
        record();
        // The region lies within screen A, so there is one corner surface; it must disappear as
        // soon as the recording is being finalized.
        QCOMPARE(VideoCapturePanelTest::corners(*panel).size(), 1);
        log->events.clear();
        panel->cancel();
        QCOMPARE(log->events, QStringList{QStringLiteral("stop")});
        QCOMPARE(panel->phase(), VideoCapturePanel::Finalizing);
        QVERIFY(VideoCapturePanelTest::corners(*panel).isEmpty());
        panel->cancel(); // Finalizing: nothing
        QCOMPARE(log->events, QStringList{QStringLiteral("stop")});
        panel->finish();
        panel->cancel(); // Idle: nothing
        QCOMPARE(log->events, QStringList{QStringLiteral("stop")});
    }

    void cancelBeforeRecordingEndsTheRequest()
    {
        open();
        panel->requestPrepare();
        panel->cancel();
        QCOMPARE(log->events, (QStringList{QStringLiteral("prepare"), QStringLiteral("cancel")}));
        QCOMPARE(panel->phase(), VideoCapturePanel::Idle);
        QVERIFY(VideoCapturePanelTest::corners(*panel).isEmpty());
    }

    void escapeCancelsOnce()
    {
        open();
        QWidget* surface = VideoCapturePanelTest::surface(*panel);
        QTest::keyClick(surface, Qt::Key_Escape);
        // The surface is used again after the first Escape, so it has to survive that key press,
        // and the second press must not send another cancel.
        QTest::keyClick(surface, Qt::Key_Escape);
        QTRY_COMPARE(log->events, QStringList{QStringLiteral("cancel")});
        // Leaves time for a second, delayed cancel to show up before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(log->events, QStringList{QStringLiteral("cancel")});
    }

    void trayClickStopsOnlyWhenPaused()
    {
        setVideoPanelTrayAvailableForTesting(true);
        open();
        record();
        QSystemTrayIcon* tray = VideoCapturePanelTest::trayIcon(*panel);
        log->events.clear();
        panel->pauseOrResume();
        QCOMPARE(panel->phase(), VideoCapturePanel::Pausing);
        // A click between the request to pause and its confirmation is ignored, because the
        // recording is not yet known to be paused.
        Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(panel->phase(), VideoCapturePanel::Pausing);
        panel->confirmPaused();
        QCOMPARE(panel->phase(), VideoCapturePanel::Paused);
        // Context is the click that opens the menu, so it must not end the recording even while
        // paused.
        Q_EMIT tray->activated(QSystemTrayIcon::Context);
        QCOMPARE(panel->phase(), VideoCapturePanel::Paused);
        Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(log->events, (QStringList{QStringLiteral("pause"), QStringLiteral("stop")}));
        QCOMPARE(panel->phase(), VideoCapturePanel::Finalizing);
    }

    void trayMenuFollowsThePhase()
    {
        setVideoPanelTrayAvailableForTesting(true);
        // Connects no receivers for the extra controls, which makes the panel offer a reduced menu
        // and a control box without a pause button.
        open(QRect(300, 200, 400, 300), false);
        QList<QAction*> actions = VideoCapturePanelTest::trayActions(*panel);
        // Entry 4 is offered before the recording and entry 0 during it; the two swap places when
        // Recording begins. The tests address entries by index, so their order matters.
        QVERIFY(!actions[0]->isVisible());
        QVERIFY(actions[4]->isVisible() && actions[4]->isEnabled());
        record();
        // No pause, restart or discard receivers: their entries stay hidden.
        QVERIFY(actions[0]->isVisible() && actions[0]->isEnabled());
        QVERIFY(!actions[1]->isVisible() && !actions[2]->isVisible() && !actions[3]->isVisible());
        QVERIFY(!actions[4]->isVisible());
        QWidget* controls = VideoCapturePanelTest::controls(*panel);
        QVERIFY(controls->findChild<QToolButton*>(QStringLiteral("videoStop")));
        QVERIFY(!controls->findChild<QToolButton*>(QStringLiteral("videoPause")));
        panel->stopRecording();
        QCOMPARE(VideoCapturePanelTest::trayIcon(*panel)->toolTip(), QStringLiteral("Glimmora – Video wird gespeichert"));
        panel->finish();
        QVERIFY(!VideoCapturePanelTest::trayIcon(*panel)->isVisible());
    }

    void elapsedTimeAcrossPauses()
    {
        open();
        record();
        // The owner's time replaces the panel's own: 65000 ms is 65 s and reads 00:01:05. Pausing,
        // resuming and confirming must then neither lose nor add a second.
        panel->synchronizeElapsedTime(65000);
        panel->pauseOrResume();
        panel->confirmPaused();
        QCOMPARE(elapsed(), QStringLiteral("00:01:05"));
        panel->pauseOrResume();
        QCOMPARE(panel->phase(), VideoCapturePanel::Resuming);
        panel->confirmRecordingStarted();
        QCOMPARE(elapsed(), QStringLiteral("00:01:05"));
        panel->synchronizeElapsedTime(66000);
        QCOMPARE(elapsed(), QStringLiteral("00:01:06"));
        // A negative time is ignored and the previous display stays.
        panel->synchronizeElapsedTime(-5);
        QCOMPARE(elapsed(), QStringLiteral("00:01:06"));
        // Hours are not wrapped or cut to two digits: 100 hours plus 61 s gives 100:01:01.
        panel->synchronizeElapsedTime(qint64(100) * 3600000 + 61000);
        QCOMPARE(elapsed(), QStringLiteral("100:01:01"));
        const QString pauseName =
            VideoCapturePanelTest::controls(*panel)->findChild<QToolButton*>(QStringLiteral("videoPause"))->accessibleName();
        QCOMPARE(pauseName, QStringLiteral("Aufnahme pausieren"));
    }

    void restartRepeatsTheCountdown()
    {
        open();
        record();
        log->events.clear();
        panel->restartRecording();
        QCOMPARE(log->events, QStringList{QStringLiteral("restart")});
        QCOMPARE(panel->phase(), VideoCapturePanel::Restarting);
        QVERIFY(!VideoCapturePanelTest::controls(*panel)->isVisible());
        panel->beginRestartCountdown();
        QCOMPARE(panel->phase(), VideoCapturePanel::Countdown);
        // The first digit is in place as soon as beginRestartCountdown() returns, without waiting
        // for a timer tick.
        QCOMPARE(countdownLabel(*panel)->text(), QStringLiteral("3"));
        panel->finish();
    }

    void refusedGuardLeavesRestartAlone()
    {
        open();
        record();
        // Installed after record(), since a guard that refuses would already have ended the first
        // countdown with a cancel. A refused restart leaves the running recording untouched,
        // unlike a refused first start.
        panel->startGuard = [] { return false; };
        log->events.clear();
        panel->restartRecording();
        QCOMPARE(panel->phase(), VideoCapturePanel::Recording);
        QVERIFY(log->events.isEmpty());
    }

    void confirmStoppingEmitsNothing()
    {
        open();
        record();
        log->events.clear();
        // Used when the owner is already stopping by itself. The panel moves to Finalizing as
        // after stopRecording(), but sends no stop, which would ask for the same thing twice.
        panel->confirmStopping();
        QCOMPARE(panel->phase(), VideoCapturePanel::Finalizing);
        QVERIFY(log->events.isEmpty());
    }

    void controlBoxFailureWithoutTrayStops()
    {
        open();
        // Refuses the control box alone; the capture surface has another object name and still
        // appears, so the run gets as far as the recording.
        presenter.failFor.insert(QStringLiteral("videoRecordingControls"), QStringLiteral("no surface"));
        panel->requestPrepare();
        panel->beginCountdown();
        QTRY_COMPARE_WITH_TIMEOUT(log->events.contains(QStringLiteral("countdown")), true, 30000);
        log->events.clear();
        panel->confirmRecordingStarted();
        // With neither tray nor control box the user could not end the recording, so the panel
        // reports the failure first and then stops it.
        QCOMPARE(log->events, (QStringList{QStringLiteral("failed"), QStringLiteral("stop")}));
        QCOMPARE(log->lastFailure, QStringLiteral("no surface"));
        QCOMPARE(panel->phase(), VideoCapturePanel::Finalizing);
    }

    void presenterErrorEndsThePanel()
    {
        // Must be set before open(), because the surface is presented while the region is being
        // shown.
        presenter.failFor.insert(QStringLiteral("videoCaptureSurface"), QStringLiteral("refused"));
        open();
        QCOMPARE(log->events, QStringList{QStringLiteral("failed")});
        QCOMPARE(log->lastFailure, QStringLiteral("refused"));
        QCOMPARE(panel->phase(), VideoCapturePanel::Idle);
    }

    void unusableRegion_data()
    {
        QTest::addColumn<QRectF>("region");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("Der Aufnahmebereich ist ungültig.");
        QTest::newRow("empty") << QRectF(10, 10, 0, 20) << invalid;
        QTest::newRow("nan") << QRectF(qQNaN(), 10, 20, 20) << invalid;
        QTest::newRow("off every screen")
            << QRectF(0, 2000, 50, 50) << QStringLiteral("Der Aufnahmebildschirm ist nicht mehr verfügbar.");
    }

    void unusableRegion()
    {
        QFETCH(QRectF, region);
        QFETCH(QString, message);
        // Uses its own panel because open() takes a QRect, whose integers cannot hold NaN. The spy
        // is attached before showForRegion(), which reports the error before returning.
        VideoCapturePanel p;
        p.presenter = presenter.function();
        QSignalSpy failed(&p, &VideoCapturePanel::presentationFailed);
        p.showForRegion(region, QSize(10, 10), QImage());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), message);
        QCOMPARE(p.phase(), VideoCapturePanel::Idle);
        // The region is checked before anything is presented, so an unusable one leaves no widget
        // on screen.
        QVERIFY(presenter.shown.isEmpty());
    }

    void regionOnTwoScreensTakesTheLargerPart()
    {
        // Screen A ends at x = 1280, so the columns 1200 to 1399 split into 80 and 120. Starting
        // at 1180 they split into 100 and 100.
        open(QRect(1200, 100, 200, 100)); // 80 px on A, 120 px on W
        QCOMPARE(panel->screen()->name(), QStringLiteral("W"));
        panel->finish();
        open(QRect(1180, 100, 200, 100)); // a tie: the first screen wins
        QCOMPARE(panel->screen()->name(), QStringLiteral("A"));
    }

    void optionsBoxPlacement_data()
    {
        QTest::addColumn<QRect>("region");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("where");
        QTest::newRow("below") << QRect(300, 100, 400, 200) << 590 << "below";
        QTest::newRow("bottom edge: above") << QRect(300, 500, 400, 300) << 590 << "above";
        QTest::newRow("full height clamps") << QRect(300, 0, 400, 800) << 590 << "clamped";
        QTest::newRow("wide screen") << QRect(2000, 100, 400, 200) << 590 << "";
        // The box is normally 590 wide, but screen N has just 500, so it shrinks to 500 − 2 × 10 =
        // 480.
        QTest::newRow("narrow screen") << QRect(5300, 20, 100, 50) << 480 << "";
    }

    void optionsBoxPlacement()
    {
        QFETCH(QRect, region);
        QFETCH(int, width);
        QFETCH(QString, where);
        open(region);
        QWidget* surface = VideoCapturePanelTest::surface(*panel);
        QWidget* box = surface->findChild<QWidget*>(QStringLiteral("videoOptionsBox"));
        QCOMPARE(box->width(), width);
        const QRect S = panel->screen()->geometry();
        // The box position is relative to the surface, which starts at the screen's top left
        // corner; adding that corner makes it comparable with the region in desktop coordinates.
        const QRect global = box->geometry().translated(S.topLeft());
        if (where == QLatin1String("below")) {
            // QRect::bottom() is the last row inside, one less than top plus height. For a region
            // from 100 with height 200 it is 299, so the box starts at row 311.
            QCOMPARE(global.top(), region.bottom() + 12);
        } else if (where == QLatin1String("above")) {
            // The box ends at row 487 for a region starting at 500, which leaves the 12 rows 488
            // to 499 free.
            QCOMPARE(global.bottom(), region.top() - 12 - 1);
        } else if (where == QLatin1String("clamped")) {
            QCOMPARE(global.top(), S.top() + 10);
        }
        QVERIFY(global.left() >= S.left() + 10 && global.right() <= S.right() - 10 + 1);
    }

    void controlsGeometry_data()
    {
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("screen");
        QTest::newRow("above") << QRect(300, 300, 400, 200) << "above" << "A";
        QTest::newRow("top edge: below") << QRect(300, 0, 400, 200) << "below" << "A";
        // The region spans x = 400 to 1199 over the full height, leaving 400 columns on its left
        // but 80 on its right. The next row is shifted to the left edge, so the room is on the
        // right.
        QTest::newRow("full height: left") << QRect(400, 0, 800, 800) << "left" << "A";
        QTest::newRow("full height: right") << QRect(0, 0, 800, 800) << "right" << "A";
        QTest::newRow("whole screen: another") << QRect(0, 0, 1280, 800) << "other" << "";
        // The width is that of all three screens together, 1280 + 4000 + 500, and the height is
        // that of the tallest, so no free spot remains.
        QTest::newRow("every screen: none") << QRect(0, 0, 5780, 800) << "none" << "";
    }

    void controlsGeometry()
    {
        QFETCH(QRect, region);
        QFETCH(QString, where);
        QFETCH(QString, screen);
        open(region);
        panel->requestPrepare(); // builds the control box; with no tray a missing place refuses
        QScreen* chosen = nullptr;
        const QRect place = panel->controlsGeometry(&chosen);
        if (where == QLatin1String("none")) {
            QVERIFY(!place.isValid());
            QVERIFY(!chosen);
            // Without a place or a tray the recording could not be controlled, so the request is
            // refused before prepareRequested is sent.
            QCOMPARE(panel->phase(), VideoCapturePanel::Error);
            QVERIFY(log->prepared.isEmpty());
            return;
        }
        QCOMPARE(panel->phase(), VideoCapturePanel::Preparing);
        if (screen.isEmpty())
            QVERIFY(chosen->name() != QLatin1String("A")); // the recorded screen has no room
        else
            QCOMPARE(chosen->name(), screen);
        // The controls must stay clear of the region grown by 8 on each side. For a region
        // starting at y = 300 this frame starts at 292, and controls above it end at row 290.
        const QRect F = region.adjusted(-8, -8, 8, 8);
        QVERIFY(!place.intersects(F));
        if (where == QLatin1String("above"))
            QCOMPARE(place.bottom(), F.top() - 2);
        else if (where == QLatin1String("below"))
            QCOMPARE(place.top(), F.bottom() + 1);
        else if (where == QLatin1String("left"))
            QCOMPARE(place.right(), F.left() - 2);
        else if (where == QLatin1String("right"))
            QCOMPARE(place.left(), F.right() + 1);
        else
            QVERIFY(chosen->availableGeometry().contains(place));
    }

    void prepareOptionsFromControls()
    {
        // Written before open() so that the panel finds a wish for a webcam and a microphone that
        // are both absent from the capabilities.
        QSettings().setValue(QStringLiteral("videoCapture/webcam"), true);
        QSettings().setValue(QStringLiteral("videoCapture/microphoneDevice"), QStringLiteral("gone"));
        open();
        QWidget* surface = VideoCapturePanelTest::surface(*panel);
        auto* cursor = surface->findChild<QToolButton*>(QStringLiteral("videoCursor"));
        QVERIFY(cursor->isChecked());
        cursor->click(); // the pointer off: still recorded, off in the editor
        QCOMPARE(QSettings().value(QStringLiteral("videoCapture/cursor")).toBool(), false);
        auto* audio = surface->findChild<QComboBox*>(QStringLiteral("videoSystemAudioDevice"));
        audio->setCurrentIndex(1);
        // setCurrentIndex() does not send activated(), which Qt reserves for a choice by the user,
        // so it is sent by hand to make the panel take the choice.
        Q_EMIT audio->activated(1);
        auto* mic = surface->findChild<QComboBox*>(QStringLiteral("videoMicrophoneDevice"));
        // The stored id matches no device, so the box falls back to the one that exists, and that
        // one is used for the recording.
        QCOMPARE(mic->currentData().toString(), QStringLiteral("mic-a"));
        auto* webcam = surface->findChild<QComboBox*>(QStringLiteral("videoWebcamDevice"));
        QCOMPARE(webcam->currentText(), QStringLiteral("Kein Gerät verfügbar"));
        QVERIFY(!webcam->isEnabled());

        QTest::keyClick(surface, Qt::Key_Return);
        QCOMPARE(log->prepared.size(), 1);
        const VideoRecordingOptions options = log->prepared.first();
        // The capabilities say the pointer can be edited later, so it is recorded even though it
        // was switched off. The user's choice travels in editorDefaults instead.
        QCOMPARE(options.cursor, true);
        QCOMPARE(options.editorDefaults.value(QStringLiteral("cursor")).toBool(), false);
        QCOMPARE(options.webcam, false);
        QCOMPARE(options.editorDefaults.value(QStringLiteral("webcam")).toBool(), false);
        QCOMPARE(options.systemAudio, true);
        QCOMPARE(options.systemAudioDevice, QStringLiteral("sink-b"));
        QCOMPARE(options.microphoneDevice, QStringLiteral("mic-a"));
        QCOMPARE(options.clickHighlight, true);
        QCOMPARE(options.shortcutOverlay, false);
        QCOMPARE(options.region, QRect(300, 200, 400, 300));
        QCOMPARE(options.outputSize, QSize(800, 600));
        QCOMPARE(options.fps, 30);
        QCOMPARE(QSettings().value(QStringLiteral("videoCapture/systemAudioDevice")).toString(), QStringLiteral("sink-b"));
        // The vanished device's id stays stored until another is picked.
        QCOMPARE(QSettings().value(QStringLiteral("videoCapture/microphoneDevice")).toString(), QStringLiteral("gone"));
    }

    void unavailableRecordingRefusesSilently()
    {
        open();
        VideoRecordingCapabilities caps;
        caps.detail = QStringLiteral("No helper");
        // Replaces the capabilities while the options are open, so the panel has to update its
        // existing record button and not just read them on opening.
        panel->setCapabilities(caps);
        QWidget* surface = VideoCapturePanelTest::surface(*panel);
        QVERIFY(!surface->findChild<QToolButton*>(QStringLiteral("videoRecord"))->isEnabled());
        QTest::keyClick(surface, Qt::Key_Return);
        QVERIFY(log->events.isEmpty());
        QCOMPARE(panel->phase(), VideoCapturePanel::Options);
    }

    void cornerSurfaces_data()
    {
        QTest::addColumn<QRect>("region");
        QTest::addColumn<int>("count");
        QTest::newRow("inside one screen") << QRect(100, 100, 300, 200) << 1;
        QTest::newRow("across two") << QRect(1200, 100, 200, 100) << 2;
    }

    void cornerSurfaces()
    {
        QFETCH(QRect, region);
        QFETCH(int, count);
        VideoRecordingCorners corners;
        // One surface is made for each screen the region touches: the columns 1200 to 1399 lie on
        // A and W and give two.
        corners.prepare(region, presenter.function());
        QCOMPARE(corners.surfaces().size(), count);
        corners.prepare(region, presenter.function()); // exist already: nothing
        QCOMPARE(corners.surfaces().size(), count);
        corners.clear();
        QVERIFY(corners.surfaces().isEmpty());
        // An empty presenter function must not be called; no surface is kept then.
        corners.prepare(QRect(10, 10, 10, 10), {});
        QVERIFY(corners.surfaces().isEmpty());
    }

    // The marks as pixels: arm length, the clip around the region and the
    // vertices pulled in once the compositor keeps them out of the video.
    void cornerMarks_data()
    {
        QTest::addColumn<QRect>("region");
        QTest::addColumn<bool>("excluded");
        QTest::addColumn<QPoint>("white");
        QTest::addColumn<QPoint>("clear");
        // 30 × 30: vertex at region −7, arm 15 (not 20).
        QTest::newRow("arm 15") << QRect(100, 100, 30, 30) << false << QPoint(3 + 13, 3) << QPoint(3 + 20, 3);
        // The vertex is at 3 in surface coordinates and the arm runs 20 px from there. The pixel
        // at 21 is therefore white and the one at 28 lies past the end.
        QTest::newRow("arm 20") << QRect(100, 100, 60, 60) << false << QPoint(3 + 18, 3) << QPoint(3 + 25, 3);
        // At the left edge the vertex lies outside the surface.
        QTest::newRow("left edge") << QRect(0, 100, 60, 60) << false << QPoint(5, 3) << QPoint(0, 12);
        // When excluded, the vertex moves inside the surface, so its vertical arm becomes visible
        // at x = 3. Without the exclusion it would be at −7, outside the screen, leaving just the
        // end of the horizontal arm.
        QTest::newRow("left edge excluded") << QRect(0, 100, 60, 60) << true << QPoint(3, 12) << QPoint(60, 60);
    }

    void cornerMarks()
    {
        QFETCH(QRect, region);
        QFETCH(bool, excluded);
        QFETCH(QPoint, white);
        QFETCH(QPoint, clear);
        VideoRecordingCorners corners;
        corners.prepare(region, [&](QWidget* w, QScreen*, const QRect& rect, bool) {
            w->setGeometry(rect);
            // The property tells the marks that the compositor keeps them out of the video. It is
            // set while the surface is being presented, before any painting takes place.
            if (excluded)
                w->setProperty("videoRecordingCornersExcluded", true);
            return QString();
        });
        QCOMPARE(corners.surfaces().size(), 1);
        QWidget* surface = corners.surfaces().first();
        QImage before(surface->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so it is cleared first; otherwise the transparency
        // checks would read leftovers.
        before.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, so what ends up in the image comes
        // from the marks.
        surface->render(&before, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(before.pixel(white) >> 24, 0u); // not recording: nothing
        corners.setRecording();
        QImage image(surface->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        surface->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(QColor(image.pixel(white)), QColor(Qt::white));
        QCOMPARE(qAlpha(image.pixel(clear)), 0);
        // Nothing reaches into the region (grown by 3) unless excluded.
        const QRect inside = region.translated(-surface->pos()).adjusted(3, 3, -3, -3);
        // Looks at the pixel 3 px in from the region's top left corner: for a region at 100 and a
        // surface at 90 that is (13, 13). Marks kept out of the video may cover it, so the
        // excluded row skips this.
        if (!excluded)
            QCOMPARE(qAlpha(image.pixel(inside.topLeft())), 0);
    }

    void icons_data()
    {
        QTest::addColumn<int>("value");
        // Runs past the last icon on purpose: 11, 12 and −1 test the fallback for values outside
        // the range.
        for (int value = 0; value <= 12; ++value)
            QTest::addRow("%d", value) << value;
        QTest::newRow("-1") << -1;
    }

    void icons()
    {
        QFETCH(int, value);
        // A logical size of 32 at a pixel ratio of 3 must give 96 real pixels, drawn at that size.
        const QImage image = videoIcon(VideoIcon(value)).pixmap(QSize(32, 32), 3.0).toImage();
        QCOMPARE(image.size(), QSize(96, 96));
        const QImage cross = videoIcon(VideoIcon::Cancel).pixmap(QSize(32, 32), 3.0).toImage();
        // Works in both directions: values outside 0 to 10 must look exactly like Cancel, and each
        // other valid icon must differ from it.
        QCOMPARE(image == cross, value < 0 || value > 10 || value == int(VideoIcon::Cancel));
        // Every icon is drawn in white on transparent.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    }

    void screenChangeCancels()
    {
        open();
        QScreen* other = screenNamed(QStringLiteral("N"));
        QVERIFY(other);
        // Only the recorded screen's removal counts; a geometry change of any
        // screen cancels. Offscreen screens cannot be removed or moved, so the
        // signals are sent as the platform would.
        Q_EMIT qGuiApp->screenRemoved(other);
        QVERIFY(log->events.isEmpty());
        // The geometry is passed unchanged and belongs to a screen without the region; the signal
        // alone is enough to cancel, since the desktop coordinates of the region may no longer
        // hold. The reason is reported before the cancel.
        Q_EMIT other->geometryChanged(other->geometry());
        QCOMPARE(log->events, (QStringList{QStringLiteral("failed"), QStringLiteral("cancel")}));
        QCOMPARE(log->lastFailure, QStringLiteral("Die Bildschirmgeometrie hat sich geändert. Bitte erneut auswählen."));
    }
};

// The screen names, positions and sizes in screensJson are built into many expected values above,
// so a change to that layout means recalculating them.
GLIMMORA_SCREENS_TEST_MAIN(VideoCapturePanelTest_, screensJson)
#include "tst_videocapturepanel.moc"
