/*
 * Runs whole manual scroll captures against a simulated window and checks the single outcome each
 * one ends with. The controller asks the catalogue for the windows and the grabber for a picture,
 * frame after frame on short timers, until finish(), cancel() or an error ends it. Tests steer a
 * capture by hooking the grabber's completed signal and changing the window, the catalogue or the
 * controller between two frames. Results arrive through the event loop and have to be waited for,
 * except for a refused start, which reports before start() returns.
 */
#include "capture/manualscrollcontroller.h"
#include "scrollfakes.h"
#include "stitchpage.h"
#include "support/testsession.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace glimmora;
using namespace glimmora::test;

namespace {

const QString WindowId = QStringLiteral("{6c1f1c1e-8a55-4a7e-9a0b-3a2d7b0c9e11}");

// Bundles the simulated window, the fakes that serve it and the controller under test. The fakes
// point back at the window member, so a rig must stay where it was built. Members are destroyed in
// reverse order, which ends the spy and the controller before the window they depend on.
struct Rig
{
    SimulatedWindow window;
    // Plain pointers for the tests to steer the fakes with. The constructor hands both to the
    // controller, which owns them from then on, so they must not be deleted here or used after it
    // is gone.
    FakeCatalog* catalog = new FakeCatalog;
    FakeGrabber* grabber = new FakeGrabber;
    std::unique_ptr<ManualScrollController> controller;
    std::unique_ptr<QSignalSpy> completed;

    explicit Rig(double scale = 1.0)
    {
        window.scale = scale;
        // The page is as wide as the window in device pixels, so the logical width is multiplied
        // by the scale and rounded.
        window.page = renderPage(int(std::lround(window.frame.width() * scale)), 2400);
        window.fitPage();
        catalog->window = &window;
        grabber->window = &window;
        catalog->windows = {candidate()};
        // Waits of one millisecond keep captures of twenty frames and more short.
        ManualScrollController::Timing timing;
        timing.firstFrameMs = 1;
        timing.frameMs = 1;
        controller = std::make_unique<ManualScrollController>(
            ManualScrollController::Components{std::unique_ptr<WindowCatalog>(catalog),
                                               std::unique_ptr<CaptureBackend>(grabber)},
            timing);
        // The spy has to exist before start() is called, because a refused region is reported from
        // inside that call.
        completed = std::make_unique<QSignalSpy>(controller.get(), &ManualScrollController::completed);
    }

    // Frame, client and buffer rectangle are the same, so the window has neither decoration nor
    // shadow to allow for.
    WindowCandidate candidate() const
    {
        WindowCandidate c;
        c.id = WindowId;
        c.frameGeometry = window.frame;
        c.pid = 4242;
        c.clientGeometry = window.frame;
        c.bufferGeometry = window.frame;
        c.scale = window.scale;
        return c;
    }
    // Valid once the spy has recorded a signal, so callers check or wait for the count first.
    CaptureOutcome outcome(int index = 0) const { return completed->at(index).at(0).value<CaptureOutcome>(); }
};

} // namespace

class ManualScrollControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startChecks_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRectF>("region");
        QTest::addColumn<bool>("accepted");
        // The minimum width counts in device pixels. The same 127 logical pixels are too few at
        // scale 1 but give 158.75 at scale 1.25, which passes.
        QTest::newRow("127 px at scale 1") << 1.0 << QRectF(150, 60, 127, 200) << false;
        QTest::newRow("127 px at scale 1.25") << 1.25 << QRectF(150, 60, 127, 200) << true;
        // The region would fit at an ordinary scale, so the refusal here comes from the scale
        // alone.
        QTest::newRow("scale 8.5") << 8.5 << QRectF(150, 60, 200, 200) << false;
        QTest::newRow("outside the window") << 1.0 << QRectF(50, 60, 200, 200) << false;
    }
    void startChecks()
    {
        QFETCH(double, scale);
        QFETCH(QRectF, region);
        QFETCH(bool, accepted);
        // For 8.5 just the candidate carries the scale. The rig stays at 1, which spares drawing a
        // page 8.5 times as wide.
        Rig rig(scale == 8.5 ? 1.0 : scale);
        WindowCandidate window = rig.candidate();
        window.scale = scale;
        rig.controller->start(window, region);
        QCOMPARE(rig.controller->isRunning(), accepted);
        if (!accepted) {
            QCOMPARE(rig.completed->count(), 1);
            QCOMPARE(rig.outcome().error, CaptureErrorCode::InvalidRequest);
            QCOMPARE(rig.outcome().message, QStringLiteral("Der Bereich für die manuelle Scrollaufnahme ist ungültig."));
        }
    }

    void scrollingByHandJoinsThePage()
    {
        Rig rig;
        QSignalSpy previews(rig.controller.get(), &ManualScrollController::previewReady);
        const QRectF region(110, 50, 380, 300);
        // The region starts 10 pixels right of the window's left edge at 100, which is why the
        // result is compared from page column 10.
        rig.controller->start(rig.candidate(), region);
        // The user scrolls 40 rows after each frame that was taken.
        int taken = 0;
        QObject::connect(rig.grabber, &FakeGrabber::completed, rig.controller.get(), [&] {
            // The first 19 frames each move the page by 40 rows, and from the 20th on it rests.
            // That adds 19 × 40 = 760 rows to the 300 of the region.
            if (++taken < 20)
                rig.window.position = std::min(rig.window.maximum, rig.window.position + 40);
        });
        // Waiting for 22 frames makes sure that the page has been at rest for a few frames before
        // the capture is finished.
        QTRY_VERIFY_WITH_TIMEOUT(taken >= 22, 20000);
        rig.controller->finish();
        QTRY_COMPARE_WITH_TIMEOUT(rig.completed->count(), 1, 10000);
        const CaptureOutcome outcome = rig.outcome();
        QCOMPARE(outcome.status, CaptureStatus::Captured);
        QCOMPARE(outcome.message, QStringLiteral("Manuelle Scrollaufnahme abgeschlossen."));
        QCOMPARE(outcome.image.size(), QSize(380, 300 + 19 * 40));
        // QImage treats pictures of different formats as unequal, so the page is converted to the
        // format of the result.
        QCOMPARE(outcome.image, rig.window.page.copy(10, 0, 380, 300 + 19 * 40).convertToFormat(outcome.image.format()));
        QVERIFY(!previews.isEmpty());
        QVERIFY(previews.last().at(0).value<QImage>().height() <= 720);
    }

    void finishRightAfterStart()
    {
        Rig rig;
        rig.controller->start(rig.candidate(), QRectF(110, 50, 380, 300));
        // Finishing before any frame has arrived still takes one, and the picture is exactly the
        // region. The second call must not lead to a second outcome.
        rig.controller->finish();
        rig.controller->finish();
        QTRY_COMPARE(rig.completed->count(), 1);
        QCOMPARE(rig.outcome().status, CaptureStatus::Captured);
        QCOMPARE(rig.outcome().message, QStringLiteral("Manuelle Scrollaufnahme abgeschlossen."));
        QCOMPARE(rig.outcome().image.size(), QSize(380, 300));
        QCOMPARE(rig.catalog->catalogRequests.size(), 1);
    }

    void changesEndTheCapture_data()
    {
        QTest::addColumn<QString>("change");
        // Error codes are stored as plain numbers and compared through int() below.
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");
        const QString changed = QStringLiteral("Das Aufnahmefenster oder die Bildschirmgeometrie wurde verändert.");
        QTest::newRow("window moved") << "moved" << 4 << changed;
        QTest::newRow("window gone") << "gone" << 4 << changed;
        QTest::newRow("workspace changed") << "workspace" << 4 << changed;
        QTest::newRow("scale drift") << "scale" << 7 << QStringLiteral("Das Fensterbild konnte nicht stabil aufgenommen werden.");
    }
    void changesEndTheCapture()
    {
        QFETCH(QString, change);
        QFETCH(int, error);
        QFETCH(QString, message);
        Rig rig;
        int frames = 0;
        QObject::connect(rig.grabber, &FakeGrabber::completed, rig.controller.get(), [&] {
            // The change comes after the second frame, when the capture is well under way, and is
            // made once.
            if (++frames != 2)
                return;
            if (change == QLatin1String("moved"))
                rig.catalog->windows.first().frameGeometry.translate(5, 0);
            else if (change == QLatin1String("gone"))
                rig.catalog->windows.clear();
            else if (change == QLatin1String("workspace"))
                rig.catalog->workspace = QRect(0, 0, 3840, 1080);
            else
                rig.window.scale = 1.002;
        });
        rig.controller->start(rig.candidate(), QRectF(110, 50, 380, 300));
        QTRY_COMPARE_WITH_TIMEOUT(rig.completed->count(), 1, 10000);
        QCOMPARE(int(rig.outcome().error), error);
        QCOMPARE(rig.outcome().status, CaptureStatus::Failed);
        QCOMPARE(rig.outcome().message, message);
    }

    // A window list KWin leaves unanswered is asked for once more before
    // the capture gives up, at the first frame as at any later one.
    void catalogAnswers_data()
    {
        // Counted from 1: the frame whose window list stays unanswered.
        QTest::addColumn<int>("frame");
        // How many requests in a row fail. One is made up for by the repeat, two end the capture.
        QTest::addColumn<int>("unanswered");
        QTest::addColumn<bool>("captured");
        QTest::newRow("first frame, unanswered once") << 1 << 1 << true;
        QTest::newRow("third frame, unanswered once") << 3 << 1 << true;
        QTest::newRow("third frame, unanswered twice in a row") << 3 << 2 << false;
    }
    void catalogAnswers()
    {
        QFETCH(int, frame);
        QFETCH(int, unanswered);
        QFETCH(bool, captured);
        Rig rig;
        const QString late = QStringLiteral("KDE-Abfrage hat zu lange gedauert.");
        // No frame precedes the first one, so its errors must be in place before start(). For a
        // later frame they are set when the frame before it completes.
        if (frame == 1)
            rig.catalog->catalogErrors = QStringList(unanswered, late);
        int frames = 0;
        QObject::connect(rig.grabber, &FakeGrabber::completed, rig.controller.get(), [&] {
            if (++frames == frame - 1)
                rig.catalog->catalogErrors = QStringList(unanswered, late);
            // The call comes with the fourth frame, yet five are taken, because finishing takes
            // one last frame.
            if (frames == 4)
                rig.controller->finish();
        });
        rig.controller->start(rig.candidate(), QRectF(110, 50, 380, 300));
        QTRY_COMPARE_WITH_TIMEOUT(rig.completed->count(), 1, 10000);
        const CaptureOutcome outcome = rig.outcome();
        if (captured) {
            QCOMPARE(outcome.status, CaptureStatus::Captured);
            QCOMPARE(outcome.message, QStringLiteral("Manuelle Scrollaufnahme abgeschlossen."));
            QCOMPARE(frames, 5);
        } else {
            QCOMPARE(outcome.status, CaptureStatus::Failed);
            QCOMPARE(outcome.message, QStringLiteral("Das Aufnahmefenster oder die Bildschirmgeometrie wurde verändert."));
            // With the list refused twice, the third frame is never grabbed and the count stays at
            // 2.
            QCOMPARE(frames, frame - 1);
        }
        // Each frame needs one window list, plus one for each failed answer: 5 + 1 = 6 requests
        // when captured, 2 + 2 = 4 when not.
        QCOMPARE(rig.catalog->catalogRequests.size(), frames + (captured ? 1 : 2));
    }

    void cancelDuringAJob()
    {
        Rig rig;
        // The grabber holds its answer back, so the test decides when the first picture arrives.
        rig.grabber->hold = true;
        rig.controller->start(rig.candidate(), QRectF(110, 50, 380, 300));
        // The first frame's job is on the pool when the cancel comes.
        QTRY_COMPARE(rig.grabber->windowRequests.size(), 1);
        rig.grabber->answer(rig.window.grab(), 1.0);
        // No event loop runs between the answer and this call, so the result of the job cannot
        // have been delivered yet.
        rig.controller->cancel();
        QTRY_COMPARE(rig.completed->count(), 1);
        QCOMPARE(rig.outcome().status, CaptureStatus::Cancelled);
        QCOMPARE(rig.outcome().message, QStringLiteral("Manuelle Scrollaufnahme abgebrochen."));
        // Gives a late job result time to come in. It must be dropped and not raise a second
        // outcome.
        QTest::qWait(50);
        QCOMPARE(rig.completed->count(), 1);
        // Idle: nothing more happens.
        rig.controller->cancel();
        rig.controller->finish();
        QCOMPARE(rig.completed->count(), 1);
    }
};

GLIMMORA_PLAIN_TEST_MAIN(ManualScrollControllerTest)
#include "tst_manualscrollcontroller.moc"
