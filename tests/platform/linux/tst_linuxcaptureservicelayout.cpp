// The screen layout guard of LinuxCaptureService: fingerprint checks and
// their chaining, Qt's screens settling, desktop coordinates, the reconnect
// wait and what a screen change does to each phase.

#include "recordinglayershell.h"
#include "tst_linuxcaptureservicefakes.h"

#include "support/testsession.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Shown when KWin's fingerprint differs from the one taken at the start. The texts here are
// compared in full, so a change of wording in the service must be repeated here.
const QString changedText = QStringLiteral(
    "Die Bildschirm-Anordnung oder Skalierung wurde geändert. Bitte die Aufnahme erneut starten.");
// Shown when KWin still agrees with the start but Qt's own screens do not.
const QString qtMismatchText = QStringLiteral(
    "Qt meldet andere Bildschirmkoordinaten als zu Beginn der Aufnahme. Bitte die Aufnahme erneut starten.");
// Expected for a removed screen in phases 7, 8 and 9.
const QString scrollText = QStringLiteral("Bildschirmänderung während der Scrollaufnahme. Bitte erneut starten.");
// Expected when no video can be delivered: the recorder was idle or still preparing.
const QString videoText = QStringLiteral("Bildschirmänderung während der Videoaufnahme.");

// Builds the line of a diagnostic that carries two values. The keys stand in alphabetical order,
// so after comes first although it is the last parameter. Reason output_layout_changed with
// outputs-1 and outputs-2 gives
// {"after":"outputs-2","before":"outputs-1","event":"capture-diagnostic","reason":"output_layout_changed"}.
QByteArray valuedDiagnostic(const char* reason, const QString& before, const QString& after)
{
    return QByteArray(R"({"after":")") + after.toUtf8() + R"(","before":")" + before.toUtf8()
        + R"(","event":"capture-diagnostic","reason":")" + reason + "\"}";
}

} // namespace

// Each test drives a fresh Rig by answering fingerprint requests and moving screens, then looks at
// what the service asked for or reported. When reading the counts, remember that startKWin() has
// already caused one layout request: a size of 2 means one further check, 3 means two. Tests that
// let the polls answer themselves set autoFingerprint instead and wait for conditions, because the
// number of polls then depends on time.
class LinuxCaptureServiceLayoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Without a request there is no layout to compare with, so the continuation is dropped, not
    // run and not kept for later.
    void verifyLayoutWhileIdleSendsNothing()
    {
        Rig rig;
        bool ran = false;
        rig.service->verifyLayout([&] { ran = true; });
        QVERIFY(rig.layout->layoutRequests.isEmpty());
        QVERIFY(!ran);
    }

    // A check that is asked for while another is in flight joins it. One answer then releases the
    // continuations in the order in which they were added.
    void chainedChecksShareOneRequest()
    {
        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        rig.service->setPhase(4);
        QStringList order;
        rig.service->verifyLayout([&] { order << QStringLiteral("first"); });
        // Input stays blocked from the moment the check starts until its answer, so the user
        // cannot act on coordinates that may be outdated.
        QVERIFY(rig.overlay().inputBlocked());
        rig.service->verifyLayout([&] { order << QStringLiteral("second"); });
        // One request from startKWin() and one for both checks together.
        QCOMPARE(rig.layout->layoutRequests.size(), 2);

        rig.layout->answer(QStringLiteral("fp-1"));
        QCOMPARE(order, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QCOMPARE(rig.layout->layoutRequests.size(), 2);
        QVERIFY(!rig.overlay().inputBlocked());
        QCOMPARE(rig.completed->size(), 0);
    }

    // The first continuation ends the request from inside the chain. The service has to notice
    // this before it goes on, otherwise the second would run for a request that has already been
    // answered.
    void continuationThatEndsTheRequestStopsTheChain()
    {
        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        QStringList order;
        rig.service->verifyLayout([&] {
            order << QStringLiteral("first");
            rig.service->fail(CaptureErrorCode::Failed, QStringLiteral("Vorbei."));
        });
        rig.service->verifyLayout([&] { order << QStringLiteral("second"); });
        rig.layout->answer(QStringLiteral("fp-1"));
        QCOMPARE(order, QStringList{QStringLiteral("first")});
        // A single completion with the continuation's own message shows that the fingerprint check
        // did not add a result after it.
        QCOMPARE(rig.completed->size(), 1);
        QCOMPARE(rig.outcome().message, QStringLiteral("Vorbei."));
    }

    // KWin's answer differs from the fingerprint given to startKWin(). The request fails at once,
    // without the further checks that a mismatch on Qt's side gets.
    void changedFingerprintFails()
    {
        Rig rig;
        StderrCapture err;
        rig.startKWin(QStringLiteral("r"), QStringLiteral("outputs-1"));
        bool ran = false;
        rig.service->verifyLayout([&] { ran = true; });
        rig.layout->answer(QStringLiteral("outputs-2"));

        QVERIFY(!ran);
        QCOMPARE(rig.completed->size(), 1);
        QCOMPARE(rig.outcome().error, CaptureErrorCode::SessionChanged);
        QCOMPARE(rig.outcome().message, changedText);
        // The whole list is compared, so an additional diagnostic would fail the test as well.
        QCOMPARE(err.diagnostics(),
                 QList<QByteArray>{valuedDiagnostic("output_layout_changed", QStringLiteral("outputs-1"),
                                                    QStringLiteral("outputs-2"))});
    }

    void fingerprintErrorFails_data()
    {
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");

        // The fingerprint is filled in on purpose: an error text decides the result even when a
        // fingerprint came with it.
        QTest::newRow("error") << QStringLiteral("fp") << QStringLiteral("KWin antwortet nicht.")
                               << QStringLiteral("Die Bildschirmkonfiguration konnte nicht geprüft werden: KWin antwortet nicht.");
        // No error was reported, yet an empty fingerprint cannot be compared and counts as a
        // failure. The message then ends after the colon and the space, as there is no error text
        // to append.
        QTest::newRow("empty fingerprint") << QString() << QString()
                                           << QStringLiteral("Die Bildschirmkonfiguration konnte nicht geprüft werden: ");
    }

    // Fails the very first check of a request, before there is a fingerprint to compare with.
    void fingerprintErrorFails()
    {
        QFETCH(QString, fingerprint);
        QFETCH(QString, error);
        QFETCH(QString, message);

        Rig rig;
        rig.request(QStringLiteral("r"), CaptureTarget::Region);
        rig.layout->answer(fingerprint, error);
        QCOMPARE(rig.completed->size(), 1);
        QCOMPARE(rig.outcome().error, CaptureErrorCode::Failed);
        QCOMPARE(rig.outcome().message, message);
        // The catalogue is asked for only after a good first check.
        QVERIFY(rig.catalog->catalogRequests.isEmpty());
    }

    void staleAnswersAreIgnored()
    {
        Rig rig;
        rig.request(QStringLiteral("r"), CaptureTarget::WindowOrRegion);
        // An id that was never handed out, and below it an empty one. Neither may move the request
        // forward, although the fingerprint itself is fine.
        Q_EMIT rig.layout->layoutReady(QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("fp"), QString());
        Q_EMIT rig.layout->layoutReady(QString(), QStringLiteral("fp"), QString());
        QVERIFY(rig.catalog->catalogRequests.isEmpty());
        QCOMPARE(rig.completed->size(), 0);
        // The catalogue request that follows is the visible sign that this answer, with the id
        // being waited for, was accepted.
        rig.layout->answer(QStringLiteral("fp"));
        QCOMPARE(rig.catalog->catalogRequests.size(), 1);
        // The same answer twice acts once.
        rig.layout->answer(QStringLiteral("fp"));
        QCOMPARE(rig.catalog->catalogRequests.size(), 1);
    }

    // Several notifications in one turn of the event loop lead to a single check, because the
    // check is put off to the next turn. Input is blocked without that delay.
    void screenNotificationsRecheckOnce()
    {
        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        rig.service->setPhase(4);
        rig.screens->notifyChanged();
        rig.screens->notifyChanged();
        rig.screens->notifyChanged();
        QVERIFY(rig.overlay().inputBlocked());
        QCOMPARE(rig.layout->layoutRequests.size(), 1); // deferred to the next turn

        WAIT_FOR(rig.layout->layoutRequests.size() == 2);
        // Gives a second, unwanted check the chance to appear before the count is tested again.
        spin(10);
        QCOMPARE(rig.layout->layoutRequests.size(), 2);
        rig.layout->answer(QStringLiteral("fp-1"));
        QVERIFY(!rig.overlay().inputBlocked());
        QCOMPARE(rig.completed->size(), 0);
    }

    // A screen change during a check makes the pending answer worthless, but not the continuation:
    // it is kept until a check that began after the change succeeds.
    void changeDuringCheckStartsOver()
    {
        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        bool ran = false;
        rig.service->verifyLayout([&] { ran = true; });
        rig.screens->notifyChanged();
        QCoreApplication::processEvents();
        // The notification's turn has passed and no request was added, so the service does not run
        // two checks side by side.
        QCOMPARE(rig.layout->layoutRequests.size(), 2);

        // This answer may predate the change.
        rig.layout->answer(QStringLiteral("fp-1"));
        QVERIFY(!ran);
        // The matching answer was discarded and the check repeated, as it may describe the outputs
        // before the change.
        QCOMPARE(rig.layout->layoutRequests.size(), 3);
        rig.layout->answer(QStringLiteral("fp-1"));
        QVERIFY(ran);
    }

    // KWin confirms the layout while Qt still reports DP-2 with 1280 by 720 in place of 1920 by
    // 1080. This is given time instead of failing, and the continuation runs once both sides are
    // as they were at the start.
    void qtLayoutSettles()
    {
        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        bool ran = false;
        // Qt has not caught up with something KDE already agrees on.
        rig.screens->move(QStringLiteral("DP-2"), QRect(1920, 0, 1280, 720));
        rig.service->verifyLayout([&] { ran = true; });
        rig.layout->answer(QStringLiteral("fp-1"));
        QVERIFY(!ran);
        QCOMPARE(rig.completed->size(), 0);

        // Moved back without a signal, so the third request must come from the service's own
        // repetition and not from a notification.
        rig.screens->move(QStringLiteral("DP-2"), QRect(1920, 0, 1920, 1080));
        WAIT_FOR(rig.layout->layoutRequests.size() == 3);
        rig.layout->answer(QStringLiteral("fp-1"));
        QVERIFY(ran);
        // 200 + 30 = 230 ms. A final timer that was not stopped by the successful check would have
        // failed the request by then.
        spin(Rig::fastTiming().settleMs + 30); // past the final verdict's time
        QCOMPARE(rig.completed->size(), 0);
    }

    // Qt never returns to its first layout. The requests add up to four: one from startKWin(), one
    // from verifyLayout() and two repetitions, and the answer to the last brings the failure.
    void qtLayoutMismatchFails()
    {
        Rig rig;
        StderrCapture err;
        rig.startKWin(QStringLiteral("r"));
        // Taken before the move, since the list is the only source of the old layout. The
        // diagnostic carries digests of the layout texts, here with the screen ids included.
        const QString before = layoutDigest(qtLayoutText(rig.screens->list, true));
        rig.screens->move(QStringLiteral("DP-2"), QRect(1920, 0, 1280, 720));
        const QString after = layoutDigest(qtLayoutText(rig.screens->list, true));
        bool ran = false;
        rig.service->verifyLayout([&] { ran = true; });

        // Two more checks a moment apart, then the verdict.
        rig.layout->answer(QStringLiteral("fp-1"));
        WAIT_FOR(rig.layout->layoutRequests.size() == 3);
        rig.layout->answer(QStringLiteral("fp-1"));
        WAIT_FOR(rig.layout->layoutRequests.size() == 4);
        rig.layout->answer(QStringLiteral("fp-1"));

        QVERIFY(!ran);
        QCOMPARE(rig.completed->size(), 1);
        QCOMPARE(rig.outcome().error, CaptureErrorCode::SessionChanged);
        QCOMPARE(rig.outcome().message, qtMismatchText);
        QCOMPARE(err.diagnostics(), QList<QByteArray>{valuedDiagnostic("qt_layout_mismatch", before, after)});
    }

    // Covers a KWin that falls silent while Qt's layout is still wrong. The verdict must not
    // depend on another answer arriving.
    void settleTimerGivesTheFinalVerdict()
    {
        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        rig.screens->move(QStringLiteral("DP-1"), QRect(0, 0, 1280, 720));
        // An empty continuation is allowed; the check itself is all that matters here.
        rig.service->verifyLayout(nullptr);
        QElapsedTimer clock;
        clock.start();
        rig.layout->answer(QStringLiteral("fp-1"));
        // KWin never answers the further check; the verdict comes anyway.
        WAIT_FOR(rig.completed->size() == 1);
        // With settleMs at 200 the verdict may not come before 180 ms; the 20 ms are tolerance for
        // the timer. The lower bound shows that the first mismatch alone was not taken as final.
        QVERIFY(clock.elapsed() >= Rig::fastTiming().settleMs - 20);
        QCOMPARE(rig.outcome().message, qtMismatchText);
    }

    void desktopCoordinates_data()
    {
        QTest::addColumn<QRect>("kde");
        QTest::addColumn<bool>("agrees");
        QTest::addColumn<QString>("rectangles");

        // Rig's two screens together give 0,0 and 3840 by 1080 on Qt's side. The rows below differ
        // from this in size, in position, or by having no rectangle at all.
        QTest::newRow("same") << QRect(0, 0, 3840, 1080) << true << QString();
        QTest::newRow("taller") << QRect(0, 0, 3840, 1200) << false
                                << QStringLiteral("(Qt: 0,0 · 3840×1080; KDE: 0,0 · 3840×1200)");
        QTest::newRow("shifted") << QRect(1, 0, 3840, 1080) << false
                                 << QStringLiteral("(Qt: 0,0 · 3840×1080; KDE: 1,0 · 3840×1080)");
        // A default QRect starts at 0,0 and has no width or height, hence 0×0 in the text.
        QTest::newRow("unknown") << QRect() << false << QStringLiteral("(Qt: 0,0 · 3840×1080; KDE: 0,0 · 0×0)");
    }

    void desktopCoordinates()
    {
        QFETCH(QRect, kde);
        QFETCH(bool, agrees);
        QFETCH(QString, rectangles);

        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        rig.service->setKdeWorkspace(kde);
        // The check does more than return a value: on disagreement it also ends the request with
        // the failure, so a caller that gets false just has to stop.
        QCOMPARE(rig.service->checkDesktopCoordinates(), agrees);
        QCOMPARE(rig.completed->size(), agrees ? 0 : 1);
        if (!agrees) {
            QCOMPARE(rig.outcome().error, CaptureErrorCode::SessionChanged);
            QCOMPARE(rig.outcome().message,
                     QStringLiteral("Qt und KDE melden unterschiedliche Bildschirmkoordinaten ") + rectangles
                         + QStringLiteral(". Die Aufnahme wurde abgebrochen. Bitte die Bildschirm-Skalierung prüfen "
                                          "oder die Systemauswahl verwenden."));
        }
    }

    // With no screens Qt's total area is empty and so equals the empty KDE rectangle set here. A
    // plain comparison would accept that, which is why emptiness has to be refused by itself.
    void noScreensNeverAgree()
    {
        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        // Cleared directly, without a signal, so that the handling of removed screens does not
        // interfere.
        rig.screens->list.clear();
        rig.service->setKdeWorkspace(QRect());
        QVERIFY(!rig.service->checkDesktopCoordinates());
        QCOMPARE(rig.outcome().error, CaptureErrorCode::SessionChanged);
    }

    // Without ids the key screenId stays in the text with an empty value. Two texts are then equal
    // when name and rectangle agree, whatever ids the screens have.
    void currentQtLayoutOfTheScreens()
    {
        Rig rig;
        rig.screens->list = {screen(QStringLiteral("DP-1"), QRect(0, 0, 2560, 1440), QStringLiteral("5a"))};
        QCOMPARE(rig.service->currentQtLayout(false),
                 QStringLiteral(R"({"name":"DP-1","rect":[0,0,2560,1440],"screenId":""})"));
        QCOMPARE(rig.service->currentQtLayout(true),
                 QStringLiteral(R"({"name":"DP-1","rect":[0,0,2560,1440],"screenId":"5a"})"));
    }

    // Follows a request through the loss and return of a screen. It has to survive the wait, but
    // everything fetched before the loss is cancelled and asked for again.
    void reconnectWithinTime()
    {
        Rig rig;
        StderrCapture err;
        rig.layout->autoFingerprint = QStringLiteral("fp-1");
        rig.request(QStringLiteral("r"), CaptureTarget::WindowOrRegion);
        WAIT_FOR(rig.catalog->catalogRequests.size() == 1);
        // This is the id under which the service talks to its components. It is kept to check that
        // the old work is cancelled and that the new work gets a different id.
        const QString flowId = rig.catalog->catalogRequests.first();

        rig.screens->remove(QStringLiteral("DP-2"));
        QCOMPARE(rig.service->phase(), 6);
        QVERIFY(rig.overlay().reconnecting());
        QVERIFY(rig.overlay().inputBlocked());
        QVERIFY(rig.catalog->cancels.contains(flowId));
        QVERIFY(rig.backend->cancels.contains(flowId));
        // One entry at this point: the wait is reported when it begins and not again with each
        // poll.
        QCOMPARE(err.diagnostics(), QList<QByteArray>{fixedDiagnostic("screen_reconnect_wait")});

        // KWin answers, but the screen is not back yet.
        WAIT_FOR(rig.layout->layoutRequests.size() >= 4);
        // The polls bring the right fingerprint all along, but Qt still lacks DP-2. Agreement on
        // KDE's side alone must not end the wait.
        QCOMPARE(rig.service->phase(), 6);

        // Back under a new screen object: same name, same geometry.
        rig.screens->add(screen(QStringLiteral("DP-2"), QRect(1920, 0, 1920, 1080), QStringLiteral("c3")));
        WAIT_FOR(rig.catalog->catalogRequests.size() == 2);
        QCOMPARE(rig.service->phase(), 2);
        // A fresh id makes late answers to the cancelled catalogue request recognisable as
        // outdated.
        QVERIFY(rig.catalog->catalogRequests.at(1) != flowId);
        QVERIFY(!rig.overlay().reconnecting());
        QCOMPARE(err.diagnostics(), (QList<QByteArray>{fixedDiagnostic("screen_reconnect_wait"),
                                                       fixedDiagnostic("screen_reconnected_refresh")}));

        // The same request goes on; the wait's time-out is gone.
        spin(Rig::fastTiming().reconnectMs + 50);
        QCOMPARE(rig.completed->size(), 0);
        QCOMPARE(rig.catalog->catalogRequests.size(), 2);
    }

    // The counterpart to the missing screen: Qt's layout is complete again while KWin reports
    // other outputs. Both must match the start, so the wait goes on until it runs out.
    void reconnectWaitsForTheSameOutputs()
    {
        Rig rig;
        rig.layout->autoFingerprint = QStringLiteral("fp-1");
        rig.request(QStringLiteral("r"), CaptureTarget::WindowOrRegion);
        WAIT_FOR(rig.catalog->catalogRequests.size() == 1);
        rig.screens->remove(QStringLiteral("DP-2"));
        // Qt is back as it was, but KDE's outputs are not.
        rig.layout->autoFingerprint = QStringLiteral("fp-other");
        rig.screens->add(screen(QStringLiteral("DP-2"), QRect(1920, 0, 1920, 1080), QStringLiteral("c3")));
        WAIT_FOR(rig.completed->size() == 1);
        // No second catalogue request, so the flow was not resumed before it failed.
        QCOMPARE(rig.catalog->catalogRequests.size(), 1);
        QCOMPARE(rig.outcome().error, CaptureErrorCode::SessionChanged);
    }

    void reconnectTimesOut()
    {
        Rig rig;
        StderrCapture err;
        rig.layout->autoFingerprint = QStringLiteral("fp-1");
        rig.request(QStringLiteral("r"), CaptureTarget::Region);
        WAIT_FOR(rig.catalog->catalogRequests.size() == 1);
        QElapsedTimer clock;
        clock.start();
        rig.screens->remove(QStringLiteral("DP-2"));
        WAIT_FOR(rig.completed->size() == 1);
        // At least 150 - 10 = 140 ms must have passed; the request may not be given up as soon as
        // the screen is gone.
        QVERIFY(clock.elapsed() >= Rig::fastTiming().reconnectMs - 10);
        QCOMPARE(rig.outcome().error, CaptureErrorCode::SessionChanged);
        QCOMPARE(rig.outcome().message,
                 QStringLiteral("Der Bildschirm wurde nicht innerhalb von drei Sekunden wieder verbunden. "
                                "Bitte die Aufnahme erneut starten."));
        // The beginning and the end of the wait each leave one entry, in this order.
        QCOMPARE(err.diagnostics(), (QList<QByteArray>{fixedDiagnostic("screen_reconnect_wait"),
                                                       fixedDiagnostic("screen_reconnect_timeout")}));
        QCOMPARE(rig.catalog->catalogRequests.size(), 1);
    }

    void removalByPhase_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("fails");

        // The phases are given as plain numbers, with the row names saying what each stands for.
        // Phases 1 and 6 ignore the removal, the three scrolling phases end the request.
        QTest::newRow("portal") << 1 << false;
        QTest::newRow("reconnecting already") << 6 << false;
        QTest::newRow("automatic scrolling") << 7 << true;
        QTest::newRow("manual scrolling") << 8 << true;
        QTest::newRow("manual scrolling result") << 9 << true;
    }

    void removalByPhase()
    {
        QFETCH(int, phase);
        QFETCH(bool, fails);

        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        // Phase 6 is entered here without a real loss, so no reconnect timer is running. If the
        // removal started one, the longer wait at the end of this test would reveal it.
        rig.service->setPhase(phase);
        StderrCapture err;
        rig.screens->remove(QStringLiteral("DP-2"));
        QCOMPARE(rig.completed->size(), fails ? 1 : 0);
        // No scrolling phase may enter the reconnect wait, and phase 6 may not enter it a second
        // time; either would be logged.
        QVERIFY(err.diagnostics().isEmpty());
        if (fails) {
            QCOMPARE(rig.outcome().error, CaptureErrorCode::SessionChanged);
            QCOMPARE(rig.outcome().message, scrollText);
        } else {
            QCOMPARE(rig.service->phase(), phase);
            // Passes the 150 ms after which a wait begun by mistake would have failed the request.
            spin(Rig::fastTiming().reconnectMs + 50);
            QCOMPARE(rig.completed->size(), 0);
        }
    }

    // Nothing is being captured, so neither a removal nor a change may ask KWin for a fingerprint
    // or block the overlay.
    void screenChangeWhileIdleIsOnlyCounted()
    {
        Rig rig;
        rig.screens->remove(QStringLiteral("DP-2"));
        rig.screens->notifyChanged();
        spin(10);
        QVERIFY(rig.layout->layoutRequests.isEmpty());
        QVERIFY(!rig.overlay().inputBlocked());
    }

    void screenChangeDuringRecording_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::addColumn<VideoRecordingState>("state");
        QTest::addColumn<int>("stops");
        QTest::addColumn<bool>("answeredAtOnce");

        QTest::newRow("recording, screen changed") << false << VideoRecordingState::Recording << 1 << false;
        QTest::newRow("recording, screen removed") << true << VideoRecordingState::Recording << 1 << false;
        QTest::newRow("paused, screen changed") << false << VideoRecordingState::Paused << 1 << false;
        // Already stopping, so no second stop is sent; the video is still awaited.
        QTest::newRow("stopping") << true << VideoRecordingState::Stopping << 0 << false;
        // Idle in phase 10 means that nothing was recorded yet. There is no video to save, and the
        // request fails without waiting for the recorder.
        QTest::newRow("options shown") << true << VideoRecordingState::Idle << 0 << true;
    }

    // A recording that runs when the screens change is stopped and its
    // video delivered, not thrown away with a failure.
    void screenChangeDuringRecording()
    {
        QFETCH(bool, removed);
        QFETCH(VideoRecordingState, state);
        QFETCH(int, stops);
        QFETCH(bool, answeredAtOnce);

        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        rig.service->setPhase(10);
        // Assigned without a signal; the service finds the state by asking when the screens
        // change.
        rig.recording->current = state;
        if (removed)
            rig.screens->remove(QStringLiteral("DP-2"));
        else
            rig.screens->notifyChanged();
        spin(5);
        QCOMPARE(rig.recording->stops, stops);
        // Still just the request from startKWin(). In this phase a screen change leads to the
        // recorder and not to a fingerprint check, and the short spin before gives a deferred
        // check time to show.
        QCOMPARE(rig.layout->layoutRequests.size(), 1);

        if (answeredAtOnce) {
            QCOMPARE(rig.completed->size(), 1);
            QCOMPARE(rig.outcome().error, CaptureErrorCode::SessionChanged);
            QCOMPARE(rig.outcome().message, videoText);
            return;
        }
        // The stop has been requested, but the answer is held back until the recorder delivers its
        // file.
        QCOMPARE(rig.completed->size(), 0);
        rig.recording->complete(0, QStringLiteral("/v/clip.mp4"));
        QCOMPARE(rig.completed->size(), 1);
        QCOMPARE(rig.outcome().status, CaptureStatus::Captured);
        // The screen change leaves no trace in the result: the recorder reported success, so the
        // request counts as captured without an error.
        QCOMPARE(rig.outcome().error, CaptureErrorCode::NoError);
        QCOMPARE(rig.outcome().videoPath, QStringLiteral("/v/clip.mp4"));
    }

    // While the recorder is still preparing there is nothing to save, so it is cancelled instead
    // of stopped. The request is nevertheless answered only after the recorder has reported its
    // end.
    void screenChangeBeforeRecordingStartsWaitsForTheRecorder()
    {
        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        rig.service->setPhase(10);
        rig.recording->current = VideoRecordingState::Preparing;
        rig.screens->notifyChanged();
        QCOMPARE(rig.completed->size(), 0);
        QCOMPARE(rig.recording->cancels, 1);
        // The recorder's outcome has no error code and no message. The SessionChanged error and
        // the text checked below must therefore come from what the service remembered about the
        // screen change.
        rig.recording->complete(1, QString());
        QCOMPARE(rig.completed->size(), 1);
        QCOMPARE(rig.outcome().status, CaptureStatus::Failed);
        QCOMPARE(rig.outcome().error, CaptureErrorCode::SessionChanged);
        QCOMPARE(rig.outcome().message, videoText);
        QVERIFY(rig.outcome().videoPath.isEmpty());
    }
};

// The test class is declared with Q_OBJECT in a source file, not in a header, so the code that moc
// generates for it has to be included after the class, at the end.
GLIMMORA_TEST_MAIN(LinuxCaptureServiceLayoutTest)
#include "tst_linuxcaptureservicelayout.moc"
