// The capture service's scrolling phases: the window of a manual capture,
// its panel and controller, the scroll button of an automatic capture and
// both controllers' outcomes as the request's result. The overlay and the
// panel are the real ones, shown offscreen; the controllers are the real
// ones over scripted desktop components.

#include "recordinglayershell.h"
#include "tst_linuxcaptureservicefakes.h"

#include "capture/captureselectionoverlay_p.h"
#include "platform/linux/linuxcaptureservice_p.h"
#include "support/foreignpid.h"
#include "support/testsession.h"

#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// One screen of 1920 × 1080 logical pixels. The frozen image is answered in the same size at scale
// 1, so logical coordinates and image pixels coincide here.
const QRect workspace(0, 0, 1920, 1080);
const QString windowA = QStringLiteral("{aaaaaaaa-0000-4000-8000-000000000001}");
const QString windowB = QStringLiteral("{bbbbbbbb-0000-4000-8000-000000000002}");

// Frame, client and buffer geometry are one and the same rectangle, so no decoration or shadow has
// to be reckoned with when a region is compared with a window.
WindowCandidate candidate(const QString& id, const QRectF& frame, bool transient = false)
{
    WindowCandidate window;
    window.id = id;
    window.frameGeometry = frame;
    window.pid = foreignPid;
    window.clientGeometry = frame;
    window.bufferGeometry = frame;
    window.application = QStringLiteral("org.example.app");
    window.transientOverlay = transient;
    return window;
}

LinuxCaptureService::Timing timing()
{
    LinuxCaptureService::Timing t = Rig::fastTiming();
    t.browserSnapshotMs = 60;
    t.raiseRetryMs = 40;
    t.originMs = 50; // the origin lookup's fakes never answer
    return t;
}

// Takes a capture up to the selection overlay; from there a test plays the user or a controller by
// emitting signals. Each test row builds its own, so no state carries over.
struct Scrolling
{
    Scrolling()
        : rig(QStringLiteral("wayland"), timing())
    {
        // While this is set, the layout check answers itself with it.
        // automaticOutcomeEndsTheRequest clears it to hold the check and then answers by hand.
        rig.layout->autoFingerprint = QStringLiteral("fp-1");
        rig.manualScroll->real = true;
    }

    // Up to the overlay on screen, ready for input.
    bool select(const QList<WindowCandidate>& windows)
    {
        // The scripted components are answered in the order the service asks them: the catalogue,
        // then the workspace image. Each answer needs its request to be there first, so every wait
        // comes before its answer, and a wait that runs out makes the method return false.
        rig.screens->list = {screen(QStringLiteral("DP-1"), workspace, QStringLiteral("a1"))};
        catalogue = windows;
        CaptureRequest request;
        request.id = requestId();
        request.mode = CaptureTarget::WindowOrRegion;
        rig.service->requestCapture(request);
        if (!waitUntil([&] { return rig.catalog->catalogRequests.size() == 1; }))
            return false;
        // The point passed with the catalogue, (1900, 1070), lies outside every window these tests
        // list; the tests that need a hovered window call hover() themselves.
        rig.catalog->answerCatalog(windows, workspace, QPointF(1900, 1070));
        if (!waitUntil([&] { return !rig.backend->requests.isEmpty(); }))
            return false;
        // One image pixel per logical pixel, to agree with the scale of 1.0 in the answer. An
        // image that does not fit the workspace would end the request before the overlay appears.
        QImage frozen(workspace.size(), QImage::Format_ARGB32);
        frozen.fill(Qt::darkGray);
        rig.backend->answer(frozen, 1.0);
        // Reaching phase 4 is not enough, as the overlay may still be getting ready or blocking
        // input; all three must hold before a test drives it.
        return waitUntil([&] {
            return rig.service->phase() == 4 && rig.overlay().ready() && !rig.overlay().inputBlocked();
        });
    }

    // Success, refusal and cancelling all arrive through the same signal, so this one wait serves
    // each ending; what it was is then read from outcome().
    bool ended() { return waitUntil([&] { return !rig.completed->isEmpty(); }); }
    CaptureOutcome outcome() const { return rig.outcome(); }
    ManualScrollPanel& panel() { return *rig.manualPanel; }
    // Gives null when there is no panel widget or no child of that object name. The callers click
    // without a check, so they first wait for the panel to be active.
    QPushButton* button(const char* name) const
    {
        QWidget* widget = rig.manualPanel->panelWidget();
        return widget ? widget->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
    }

    Rig rig;
    QList<WindowCandidate> catalogue;
};

} // namespace

class LinuxCaptureServiceScrollTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void manualWindowChoice_data()
    {
        QTest::addColumn<QList<WindowCandidate>>("windows"); // top of the stacking order first
        QTest::addColumn<QRectF>("region");
        QTest::addColumn<bool>("accepted");
        const WindowCandidate a = candidate(windowA, QRectF(100, 100, 800, 700));
        const WindowCandidate b = candidate(windowB, QRectF(900, 100, 800, 700));
        QTest::newRow("inside one window") << QList<WindowCandidate>{a, b} << QRectF(200, 200, 400, 400) << true;
        // Window A ends at x = 900 and the region runs from 700 to 1100, so neither window holds
        // it whole.
        QTest::newRow("across two windows") << QList<WindowCandidate>{a, b} << QRectF(700, 200, 400, 400) << false;
        // Both the menu (150 to 750 each way) and the window below it would hold the region (200
        // to 600). The refusal comes from the transient mark on the topmost one.
        QTest::newRow("over a menu")
            << QList<WindowCandidate>{candidate(windowB, QRectF(150, 150, 600, 600), true), a}
            << QRectF(200, 200, 400, 400) << false;
        // The topmost window that overlaps decides, even when a lower one
        // would hold the whole region.
        QTest::newRow("topmost partly covering")
            << QList<WindowCandidate>{candidate(windowB, QRectF(500, 150, 600, 600)), a}
            << QRectF(200, 200, 400, 400) << false;
    }
    void manualWindowChoice()
    {
        QFETCH(QList<WindowCandidate>, windows);
        QFETCH(QRectF, region);
        QFETCH(bool, accepted);
        Scrolling s;
        QVERIFY(s.select(windows));
        // Emitting the signal skips the dragging. The region is in logical workspace coordinates,
        // like the window frames it is compared with.
        Q_EMIT s.rig.overlay().selectedManualScrollRegion(region);
        if (!accepted) {
            QVERIFY(s.ended());
            QCOMPARE(s.outcome().error, CaptureErrorCode::InvalidRequest);
            QCOMPARE(s.outcome().message,
                     QStringLiteral("Bitte für die manuelle Scrollaufnahme einen Bereich innerhalb eines Fensters wählen."));
            // A refused region must not leave a panel behind on the screen.
            QVERIFY(!s.panel().isActive());
            return;
        }
        // The phase changes within the emit itself, so it is compared without waiting; the panel
        // and the controller may need turns of the event loop and are waited for.
        QCOMPARE(s.rig.service->phase(), 8);
        WAIT_FOR(s.panel().isActive());
        // The controller starts 180 ms after the panel and asks for a frame.
        WAIT_FOR(s.rig.manualScroll->isRunning());
        WAIT_FOR(!s.rig.manualScroll->catalog->catalogRequests.isEmpty());
    }

    void manualFinishAndResults_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("Fertig at once") << "finish";
        QTest::newRow("Abbrechen") << "cancel";
        QTest::newRow("window moved") << "moved";
    }
    void manualFinishAndResults()
    {
        QFETCH(QString, ending);
        Scrolling s;
        const WindowCandidate a = candidate(windowA, QRectF(100, 100, 800, 700));
        QVERIFY(s.select({a}));
        // The manual controller has a catalogue and a grabber of its own, apart from the catalogue
        // the service chose the window from. That lets the two disagree about where the window is.
        FakeCatalog* catalog = s.rig.manualScroll->catalog;
        FakeGrabber* grabber = s.rig.manualScroll->grabber;
        catalog->windows = {a};
        // The service chose the window at x = 100, while the controller's catalogue has it at 110.
        // That shift is enough to end the capture as failed.
        if (ending == QLatin1String("moved"))
            catalog->windows.first().frameGeometry.translate(10, 0);
        SimulatedWindow window;
        window.frame = a.frameGeometry;
        window.page = QImage(800, 700, QImage::Format_ARGB32);
        window.page.fill(Qt::white);
        // The grabber gets a plain pointer, so the window must stay alive for as long as frames
        // are taken from it.
        grabber->window = &window;
        Q_EMIT s.rig.overlay().selectedManualScrollRegion(QRectF(200, 200, 400, 400));
        WAIT_FOR(s.panel().isActive());
        if (ending == QLatin1String("finish")) {
            // Fertig before the controller even started.
            QPushButton* finish = s.button("manualScrollFinish");
            // Both clicks come without a turn of the event loop between them, so the second one
            // meets an ending that is already asked for. The count of completed signals below
            // shows that it adds no second result.
            finish->click();
            finish->click(); // a second press changes nothing
        } else if (ending == QLatin1String("cancel")) {
            // Unlike the early finish above, cancelling is tried on a controller that already
            // runs.
            WAIT_FOR(s.rig.manualScroll->isRunning());
            s.button("manualScrollCancel")->click();
        }
        QVERIFY(s.ended());
        QCOMPARE(s.rig.completed->count(), 1);
        const CaptureOutcome outcome = s.outcome();
        if (ending == QLatin1String("finish")) {
            QCOMPARE(outcome.status, CaptureStatus::Captured);
            QCOMPARE(outcome.message, QStringLiteral("Manuelle Scrollaufnahme abgeschlossen."));
            // Nothing was scrolled, yet finishing still delivers the selected region of 400 × 400
            // as the image instead of an empty result.
            QCOMPARE(outcome.image.size(), QSize(400, 400));
        } else if (ending == QLatin1String("cancel")) {
            QCOMPARE(outcome.status, CaptureStatus::Cancelled);
            QCOMPARE(outcome.message, QStringLiteral("Manuelle Scrollaufnahme abgebrochen."));
        } else {
            QCOMPARE(outcome.status, CaptureStatus::Failed);
            QCOMPARE(outcome.error, CaptureErrorCode::InvalidRequest);
            QCOMPARE(outcome.message,
                     QStringLiteral("Das Aufnahmefenster oder die Bildschirmgeometrie wurde verändert."));
        }
        QVERIFY(!s.panel().isActive());
    }

    // Probe answers carry a window id, and the overlay may take over only those for the window
    // under the pointer. The test plays the probe: it hovers a window, waits until the service
    // asks about it and then emits the answers itself.
    void scrollButtonFollowsTheProbe()
    {
        Scrolling s;
        const WindowCandidate a = candidate(windowA, QRectF(100, 100, 800, 700));
        // A ends at x = 900 and B begins at 1000, so each hover below hits exactly one window.
        const WindowCandidate b = candidate(windowB, QRectF(1000, 100, 800, 700));
        QVERIFY(s.select({a, b}));
        s.rig.overlay().hover(QPointF(300, 300));
        WAIT_FOR(s.rig.scroll->probes.size() >= 1 && s.rig.scroll->probes.last().id == windowA);
        // 63 logical pixels high: the button, but no choice of edges.
        Q_EMIT s.rig.scroll->availableArea(windowA, QRectF(120, 150, 500, 63));
        QCOMPARE(CaptureSelectionOverlayTest::scrollTargetWindowId(s.rig.overlay()), windowA);
        QVERIFY(CaptureSelectionOverlayTest::scrollArea(s.rig.overlay()).isEmpty());
        Q_EMIT s.rig.scroll->availableArea(windowA, QRectF(120, 150, 500, 400));
        QCOMPARE(CaptureSelectionOverlayTest::scrollArea(s.rig.overlay()), QRectF(120, 150, 500, 400));
        Q_EMIT s.rig.scroll->probeStatus(windowA, QStringLiteral("Scrollbereich wird geprüft …"));
        QCOMPARE(s.rig.overlay().scrollProbeStatus(), QStringLiteral("Scrollbereich wird geprüft …"));
        // Another window is hovered now: a late answer for the first is ignored.
        s.rig.overlay().hover(QPointF(1200, 300));
        WAIT_FOR(s.rig.scroll->probes.last().id == windowB);
        // The very signal that set the area before, now for the window the pointer has left; only
        // the id tells the service to drop it.
        Q_EMIT s.rig.scroll->availableArea(windowA, QRectF(120, 150, 500, 400));
        QVERIFY(CaptureSelectionOverlayTest::scrollTargetWindowId(s.rig.overlay()) != windowA);
        Q_EMIT s.rig.scroll->probeStatus(windowA, QStringLiteral("alt"));
        QVERIFY(s.rig.overlay().scrollProbeStatus() != QStringLiteral("alt"));
    }

    void automaticOutcomeEndsTheRequest_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("captured") << 0;
        QTest::newRow("failed") << 2;
    }
    void automaticOutcomeEndsTheRequest()
    {
        QFETCH(int, status);
        Scrolling s;
        const WindowCandidate a = candidate(windowA, QRectF(100, 100, 800, 700));
        QVERIFY(s.select({a}));
        s.rig.overlay().hover(QPointF(300, 300));
        WAIT_FOR(!s.rig.scroll->probes.isEmpty());
        // This must come before the selection. With the fingerprint set, the check would pass by
        // itself and the controller would start and refuse, as in the failed row; held back, the
        // request stays in phase 7 until the test emits a result.
        if (status == 0)
            s.rig.layout->autoFingerprint.clear(); // hold the layout check
        Q_EMIT s.rig.overlay().selectedScrollWindow(windowA);
        // Phase and input lock are in place when the emit returns, so no second selection can slip
        // in while the layout is being checked.
        QCOMPARE(s.rig.service->phase(), 7);
        QVERIFY(s.rig.overlay().inputBlocked());
        if (status == 2) {
            // The controller has no target: its start refuses at once, and
            // the request reports that as its result.
            QVERIFY(s.ended());
            QCOMPARE(s.outcome().error, CaptureErrorCode::Unsupported);
            QCOMPARE(s.outcome().message,
                     QStringLiteral("Der Scrollbereich ist nicht mehr verfügbar. Bitte die Aufnahme erneut starten."));
            return;
        }
        // A controller that finished: its image is the request's result
        // once the layout check passed.
        CaptureOutcome done;
        done.status = CaptureStatus::Captured;
        done.image = QImage(400, 2000, QImage::Format_ARGB32);
        done.image.fill(Qt::white);
        Q_EMIT s.rig.scroll->completed(done);
        // The image is in, but the request is not over: phase 5 lasts until the layout check and
        // the origin lookup are done.
        QCOMPARE(s.rig.service->phase(), 5);
        s.rig.layout->autoFingerprint = QStringLiteral("fp-1");
        // Answers the check that was held since the selection. The fingerprint restored just
        // before lets the following checks answer themselves, which the next wait counts.
        s.rig.layout->answer(QStringLiteral("fp-1"));
        WAIT_FOR(s.rig.layout->layoutRequests.size() >= 2);
        // Ends the origin lookup by hand with two empty strings, so the test does not depend on
        // the lookup's time limit.
        s.rig.service->completeOrigin(QString(), QString());
        QVERIFY(s.ended());
        QCOMPARE(s.outcome().status, CaptureStatus::Captured);
        // The image is taller than the workspace's 1080 pixels and must come through uncut.
        QCOMPARE(s.outcome().image.size(), QSize(400, 2000));
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included here, after the
// class.
GLIMMORA_TEST_MAIN(LinuxCaptureServiceScrollTest)
#include "tst_linuxcaptureservicescroll.moc"
