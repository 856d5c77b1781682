// The request lifecycle of LinuxCaptureService: admission, routing,
// completion with origin parking and recording deferral, cancellation per
// phase, the capability record and tear-down.

#include "recordinglayershell.h"
#include "tst_linuxcaptureservicefakes.h"

#include "support/testsession.h"

#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <functional>

using namespace glimmora;
using namespace glimmora::test;

// Puts LinuxCaptureService through whole capture requests against fake components held by a Rig,
// which log what the service asks of them and answer when a test says so. A request either goes to
// the portal, starts the KWin flow with a layout check followed by the window catalogue, or is
// refused at once; each admitted or refused id gets at most one completed signal. Tests reach
// later stages by setting the phase number directly with setPhase() instead of playing through the
// steps before it, so the numbers here must match the service's. Except for the two tests of the
// default set-up, each test builds its own Rig, so no request or counter carries over.
Q_DECLARE_METATYPE(glimmora::CaptureAvailability)

namespace {

// Compared word for word with the refusal message, so a changed wording in the service has to be
// changed here too. The German text is what comes out while no translator is installed.
const QString kdeWaylandText = QStringLiteral(
    "Dieser Aufnahmemodus benötigt KDE-Wayland und die installierte Glimmora-Anwendung. "
    "Alternativ die Systemauswahl wählen.");
// Expected from each way of cancelling: through the service, while the portal runs, and from the
// overlay.
const QString cancelledText = QStringLiteral("Aufnahme abgebrochen.");

// The three ways admission can end. Portal and KWin leave the request open, Refused has already
// answered it when the call returns.
enum class Route { Portal, KWin, Refused };

// A successful result to feed into the service. The image size doubles as a marker: a test that
// passes 2x2 first and 7x5 later can tell from the size which of the two was delivered.
CaptureOutcome captured(const QSize& size = QSize(4, 3))
{
    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Captured;
    outcome.image = QImage(size, QImage::Format_ARGB32);
    // QImage leaves its pixels uninitialised when built from a size and format, so they are given
    // a defined colour here.
    outcome.image.fill(Qt::darkCyan);
    return outcome;
}

// True for the ids the service makes for its KWin components, 32 lowercase hex digits. A caller's
// id such as "r" does not match, so this also shows that the caller's id was not simply handed on.
bool isInternalId(const QString& id)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    return hex.match(id).hasMatch();
}

} // namespace

// Lets QTest store a Route in a data column and QFETCH read it back. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace and after the enum.
Q_DECLARE_METATYPE(Route)

class LinuxCaptureServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows start from a combination that KWin accepts (Wayland, layer-shell 4, backend 1) and
    // mostly spoil one condition, so a failing row points at the check that broke. Targets are
    // plain numbers so that values which are no target can be tried as well. A layerShell of 0
    // means the global is not offered at all.
    void admission_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("layerShell");
        QTest::addColumn<int>("backend");
        QTest::addColumn<Route>("route");

        const QString wayland = QStringLiteral("wayland");
        const QString x11 = QStringLiteral("xcb");
        // Each condition the KWin targets depend on is bad here, and admission() also marks the
        // portal's own record as unavailable. The request must still reach the portal, since
        // system selection is not gated by any of them.
        QTest::newRow("0 goes to the portal whatever the record says") << 0 << x11 << 0 << 2 << Route::Portal;
        QTest::newRow("1 is not a target") << 1 << wayland << 4 << 1 << Route::Refused;
        QTest::newRow("2 is not a target") << 2 << wayland << 4 << 1 << Route::Refused;
        QTest::newRow("8 is not a target") << 8 << wayland << 4 << 1 << Route::Refused;
        QTest::newRow("-1 is not a target") << -1 << wayland << 4 << 1 << Route::Refused;
        QTest::newRow("3 window or region") << 3 << wayland << 4 << 1 << Route::KWin;
        QTest::newRow("4 region") << 4 << wayland << 4 << 1 << Route::KWin;
        QTest::newRow("5 colour") << 5 << wayland << 4 << 1 << Route::KWin;
        QTest::newRow("6 measure") << 6 << wayland << 4 << 1 << Route::KWin;
        // The platform name need not be exactly "wayland": this variant has to be admitted too.
        QTest::newRow("7 direct text recognition") << 7 << QStringLiteral("wayland-egl") << 4 << 1 << Route::KWin;
        QTest::newRow("3 while KWin is unavailable") << 3 << wayland << 4 << 2 << Route::Refused;
        QTest::newRow("3 while KWin is being checked") << 3 << wayland << 4 << 0 << Route::Refused;
        // One below the lowest version that is enough. The row for target 3 with version 4 is the
        // other side of that limit.
        QTest::newRow("3 with layer-shell 3") << 3 << wayland << 3 << 1 << Route::Refused;
        QTest::newRow("4 without layer-shell") << 4 << wayland << 0 << 1 << Route::Refused;
        QTest::newRow("3 on X11") << 3 << x11 << 4 << 1 << Route::Refused;
        QTest::newRow("7 on X11") << 7 << x11 << 4 << 1 << Route::Refused;
    }

    // Sets the conditions after the service exists and then makes a single request. The backend's
    // status is changed without its statusChanged signal, so the service has to ask for the status
    // when the request arrives rather than rely on one it remembered.
    void admission()
    {
        QFETCH(int, target);
        QFETCH(QString, platform);
        QFETCH(int, layerShell);
        QFETCH(int, backend);
        QFETCH(Route, route);

        Rig rig(platform);
        rig.layerShell->offer(layerShell > 0, layerShell);
        rig.backend->current.availability = backend;
        rig.portal->record.systemSelection = CaptureAvailability::Unavailable;
        rig.request(QStringLiteral("r"), CaptureTarget(target));

        switch (route) {
        case Route::Portal:
            QCOMPARE(rig.completed->size(), 0);
            QCOMPARE(rig.portal->requests.size(), 1);
            // The portal is given the caller's own id and later answers under it.
            QCOMPARE(rig.portal->requests.first().id, QStringLiteral("r"));
            QCOMPARE(rig.service->phase(), 1);
            QVERIFY(rig.layout->layoutRequests.isEmpty());
            break;
        case Route::KWin:
            QCOMPARE(rig.completed->size(), 0);
            QVERIFY(rig.portal->requests.isEmpty());
            QCOMPARE(rig.service->phase(), 2);
            // The catalogue waits for the layout check.
            QCOMPARE(rig.layout->layoutRequests.size(), 1);
            // The KWin side works under a generated id instead of the caller's "r". Answers are
            // matched by that id, so a test has to take it from the recorded request.
            QVERIFY(isInternalId(rig.layout->layoutRequests.first()));
            QVERIFY(rig.catalog->catalogRequests.isEmpty());
            // Answering the layout check with a fingerprint is what lets the flow go on to the
            // catalogue request.
            rig.layout->answer(QStringLiteral("fp-1"));
            QCOMPARE(rig.catalog->catalogRequests.size(), 1);
            QVERIFY(isInternalId(rig.catalog->catalogRequests.first()));
            QCOMPARE(rig.completed->size(), 0);
            break;
        case Route::Refused:
            // Checked without a turn of the event loop: a refusal is emitted inside
            // requestCapture(), and the service is back in phase 0 afterwards, ready for another
            // request.
            QCOMPARE(rig.completed->size(), 1);
            QCOMPARE(rig.completedId(), QStringLiteral("r"));
            QCOMPARE(rig.outcome().status, CaptureStatus::Failed);
            QCOMPARE(rig.outcome().error, CaptureErrorCode::Unsupported);
            QCOMPARE(rig.outcome().message, kdeWaylandText);
            QCOMPARE(rig.service->phase(), 0);
            QVERIFY(rig.portal->requests.isEmpty());
            QVERIFY(rig.layout->layoutRequests.isEmpty());
            break;
        }
    }

    // An id is good for one request only. Callers need a new one for each attempt, even after a
    // refusal, because a repeated id gets no second answer and would leave them waiting.
    void idsAreAnsweredOnce()
    {
        Rig rig;
        // An empty id is dropped silently: nothing is routed, and no completed signal is sent.
        rig.request(QString(), CaptureTarget::SystemSelection);
        QCOMPARE(rig.completed->size(), 0);
        QVERIFY(rig.portal->requests.isEmpty());

        rig.request(QStringLiteral("a"), CaptureTarget(1));
        QCOMPARE(rig.completed->size(), 1);
        // Used once, used for good, also by a request that was refused.
        rig.request(QStringLiteral("a"), CaptureTarget::SystemSelection);
        QCOMPARE(rig.completed->size(), 1);
        QVERIFY(rig.portal->requests.isEmpty());
        QCOMPARE(rig.service->phase(), 0);
    }

    // A second request is answered as busy under its own id while the first one goes on. Busy is
    // decided before routing: "second" asks for a KWin target, yet no layout check is started for
    // it.
    void busyIsAnsweredInsideTheCall()
    {
        Rig rig;
        rig.request(QStringLiteral("first"), CaptureTarget::SystemSelection);
        rig.request(QStringLiteral("second"), CaptureTarget::WindowOrRegion);

        // Without a turn of the event loop.
        QCOMPARE(rig.completed->size(), 1);
        QCOMPARE(rig.completedId(), QStringLiteral("second"));
        QCOMPARE(rig.outcome().status, CaptureStatus::Failed);
        QCOMPARE(rig.outcome().error, CaptureErrorCode::Busy);
        QCOMPARE(rig.outcome().message, QStringLiteral("Eine Aufnahme läuft bereits."));

        // The running request is untouched and still answered.
        QCOMPARE(rig.service->phase(), 1);
        QVERIFY(rig.portal->cancels.isEmpty());
        QVERIFY(rig.layout->layoutRequests.isEmpty());
        // The portal's answers are matched by id. One for a foreign id must not end the running
        // request, while the next one, for "first", does.
        Q_EMIT rig.portal->completed(QStringLiteral("someone-else"), captured());
        QCOMPARE(rig.completed->size(), 1);
        Q_EMIT rig.portal->completed(QStringLiteral("first"), captured());
        QCOMPARE(rig.completed->size(), 2);
        QCOMPARE(rig.completedId(1), QStringLiteral("first"));
        QCOMPARE(rig.outcome(1).status, CaptureStatus::Captured);

        // An id refused as busy stays used.
        rig.request(QStringLiteral("second"), CaptureTarget::SystemSelection);
        QCOMPARE(rig.completed->size(), 2);
        QCOMPARE(rig.portal->requests.size(), 1);
    }

    // The service must be idle again before it emits completed, or a request made from inside the
    // handler would be turned down as busy. Here "refused" fails, its handler asks for "next", and
    // when the outer call returns the portal holds "next" and the phase is 1.
    void requestFromCompletedHandlerIsAdmitted()
    {
        Rig rig;
        bool asked = false;
        connect(rig.service.get(), &CaptureService::completed, rig.service.get(), [&] {
            // Only the first completion makes the follow-up request; later ones return here.
            if (std::exchange(asked, true))
                return;
            rig.request(QStringLiteral("next"), CaptureTarget::SystemSelection);
        });
        rig.request(QStringLiteral("refused"), CaptureTarget(2));
        QCOMPARE(rig.completed->size(), 1);
        QCOMPARE(rig.portal->requests.size(), 1);
        QCOMPARE(rig.portal->requests.first().id, QStringLiteral("next"));
        QCOMPARE(rig.service->phase(), 1);
    }

    // The lookup reports both names in each row. The expected columns show what remains once the
    // two detect flags of the request have been applied.
    void originParking_data()
    {
        QTest::addColumn<bool>("detectApplication");
        QTest::addColumn<bool>("detectWebsite");
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("website");

        QTest::newRow("both") << true << true << QStringLiteral("Kate") << QStringLiteral("example.org");
        QTest::newRow("application only") << true << false << QStringLiteral("Kate") << QString();
        QTest::newRow("web site only") << false << true << QString() << QStringLiteral("example.org");
        QTest::newRow("neither") << false << false << QString() << QString();
    }

    // While an origin lookup is pending, finish() parks the result instead of emitting it, and
    // completeOrigin() fills in the names and releases it. The request is built by hand because
    // the detect flags have to be set on it.
    void originParking()
    {
        QFETCH(bool, detectApplication);
        QFETCH(bool, detectWebsite);
        QFETCH(QString, application);
        QFETCH(QString, website);

        Rig rig;
        CaptureRequest request;
        request.id = QStringLiteral("r");
        request.mode = CaptureTarget::SystemSelection;
        request.detectApplication = detectApplication;
        request.detectWebsite = detectWebsite;
        rig.service->requestCapture(request);
        rig.service->setOriginPending(true);

        // What a flow put there is replaced by what the lookup found.
        CaptureOutcome first = captured(QSize(2, 2));
        first.application = QStringLiteral("from-the-flow");
        first.website = QStringLiteral("flow.example");
        rig.service->finish(first);
        rig.service->finish(captured(QSize(7, 5)));
        QCOMPARE(rig.completed->size(), 0);

        // Both names are passed whatever the request wanted, so dropping the unwanted one is the
        // service's job. With "application only" the outcome carries "Kate" and an empty web site,
        // not the "flow.example" left by the flow.
        rig.service->completeOrigin(QStringLiteral("Kate"), QStringLiteral("example.org"));
        QCOMPARE(rig.completed->size(), 1);
        const CaptureOutcome outcome = rig.outcome();
        QCOMPARE(outcome.status, CaptureStatus::Captured);
        QCOMPARE(outcome.image.size(), QSize(7, 5)); // the later result replaced the parked one
        QCOMPARE(outcome.application, application);
        QCOMPARE(outcome.website, website);

        // Nothing is parked any more, so a second lookup answer neither changes nor repeats the
        // outcome.
        rig.service->completeOrigin(QStringLiteral("Late"), QString());
        QCOMPARE(rig.completed->size(), 1);
    }

    // Only results wait for the origin lookup. A failure goes out at once, with no application
    // name, although the lookup is still pending.
    void failureIsNotParked()
    {
        Rig rig;
        rig.request(QStringLiteral("r"), CaptureTarget::SystemSelection);
        rig.service->setOriginPending(true);
        rig.service->fail(CaptureErrorCode::InvalidData, QStringLiteral("Kaputt."));
        QCOMPARE(rig.completed->size(), 1);
        QCOMPARE(rig.outcome().error, CaptureErrorCode::InvalidData);
        QCOMPARE(rig.outcome().message, QStringLiteral("Kaputt."));
        QVERIFY(rig.outcome().application.isEmpty());
    }

    // How the recorder is ended depends on its state: a running or paused recording is stopped so
    // that its file is kept, one that is stopping already is left alone, and one still preparing
    // is cancelled. The appended column is the line added to the error message, which differs by
    // how the recording ended and is empty where there is no file.
    void recordingDefersOutcome_data()
    {
        QTest::addColumn<VideoRecordingState>("state");
        QTest::addColumn<int>("recordingStatus");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("stops");
        QTest::addColumn<int>("cancels");
        QTest::addColumn<QString>("appended");

        const QString file = QStringLiteral("/home/u/Videos/Glimmora/Glimmora-1.mp4");
        QTest::newRow("recording, completes") << VideoRecordingState::Recording << 0 << file << 1 << 0
                                              << QStringLiteral("\nAufnahme bis zum Fehler gespeichert: ") + file;
        QTest::newRow("paused, fails keeping a file") << VideoRecordingState::Paused << 2 << file << 1 << 0
                                                      << QStringLiteral("\nErhaltene Aufnahmedatei: ") + file;
        QTest::newRow("stopping already") << VideoRecordingState::Stopping << 0 << file << 0 << 0
                                          << QStringLiteral("\nAufnahme bis zum Fehler gespeichert: ") + file;
        QTest::newRow("still preparing") << VideoRecordingState::Preparing << 1 << QString() << 0 << 1 << QString();
    }

    // A failure during the video phase is held back until the recorder has given its final answer,
    // because only then is it known whether a file was kept. The outcome then joins the original
    // error with the path of that file.
    void recordingDefersOutcome()
    {
        QFETCH(VideoRecordingState, state);
        QFETCH(int, recordingStatus);
        QFETCH(QString, file);
        QFETCH(int, stops);
        QFETCH(int, cancels);
        QFETCH(QString, appended);

        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        // Jumps straight to the video phase; videoCaptureActive() confirms that the service sees
        // it that way.
        rig.service->setPhase(10);
        QVERIFY(rig.service->videoCaptureActive());
        rig.recording->current = state;
        // The panel's generation goes up by one for each time it is finished, so a difference of
        // exactly 1 after two failures shows that the second one did not repeat the teardown.
        const quint64 finishesBefore = VideoCapturePanelTest::generation(*rig.panel);

        rig.service->fail(CaptureErrorCode::SessionChanged, QStringLiteral("Bildschirm weg."));
        // The first error wins. This one must not replace SessionChanged, nor stop or cancel the
        // recorder again.
        rig.service->fail(CaptureErrorCode::Failed, QStringLiteral("Zweiter Fehler."));
        QCOMPARE(rig.completed->size(), 0);
        QCOMPARE(rig.recording->stops, stops);
        QCOMPARE(rig.recording->cancels, cancels);
        QCOMPARE(VideoCapturePanelTest::generation(*rig.panel), finishesBefore + 1);

        // The recorder reports NoError here, which must not cover up the failure that was waiting.
        // For the paused row the message becomes "Bildschirm weg." followed by a new line and
        // "Erhaltene Aufnahmedatei: " with the path.
        rig.recording->complete(recordingStatus, file, CaptureErrorCode::NoError);
        QCOMPARE(rig.completed->size(), 1);
        const CaptureOutcome outcome = rig.outcome();
        QCOMPARE(outcome.status, CaptureStatus::Failed);
        QCOMPARE(outcome.error, CaptureErrorCode::SessionChanged);
        QCOMPARE(outcome.message, QStringLiteral("Bildschirm weg.") + appended);
        QCOMPARE(outcome.videoPath, file);
        QCOMPARE(rig.recording->cancels, cancels); // nothing left to cancel
        QVERIFY(!rig.service->videoCaptureActive());
    }

    // With no earlier failure waiting, the recorder's own answer becomes the outcome. A failed
    // recording can still carry a path, so code that handles the outcome must look at videoPath
    // even when the status is Failed.
    void recordingOutcomeBecomesTheVideo()
    {
        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        rig.service->setPhase(10);
        rig.recording->current = VideoRecordingState::Recording;
        rig.recording->complete(2, QStringLiteral("/v/partial.mp4"), CaptureErrorCode::TimedOut,
                                QStringLiteral("Zeitüberschreitung."));
        QCOMPARE(rig.completed->size(), 1);
        const CaptureOutcome outcome = rig.outcome();
        QCOMPARE(outcome.status, CaptureStatus::Failed);
        QCOMPARE(outcome.error, CaptureErrorCode::TimedOut);
        QCOMPARE(outcome.message, QStringLiteral("Zeitüberschreitung."));
        QCOMPARE(outcome.videoPath, QStringLiteral("/v/partial.mp4"));
        QVERIFY(outcome.time.isValid());
        QCOMPARE(outcome.time.timeSpec(), Qt::UTC);
        QVERIFY(outcome.image.isNull());
        // A default QSize is -1x-1, so this says that no measurement was set.
        QCOMPARE(outcome.measuredSize, QSize(-1, -1));

        // Outside the video phase a recording's answer is nobody's.
        rig.request(QStringLiteral("s"), CaptureTarget::SystemSelection);
        rig.recording->complete(0, QStringLiteral("/v/late.mp4"));
        QCOMPARE(rig.completed->size(), 1);
    }

    // The answered column tells whether cancel() ends the request on the spot. Where it is false,
    // a running component has been told to end, or is ending already, and the request stays open
    // in its phase. The diagnostic column is separate from that: automatic scrolling writes the
    // line although its request is not answered yet.
    void cancelPerPhase_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<VideoRecordingState>("state");
        QTest::addColumn<bool>("scrollRunning");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("diagnostic");
        QTest::addColumn<int>("stops");
        QTest::addColumn<int>("recordingCancels");
        QTest::addColumn<int>("scrollCancels");
        QTest::addColumn<int>("manualCancels");

        const auto idle = VideoRecordingState::Idle;
        QTest::newRow("catalogue") << 2 << idle << false << true << true << 0 << 0 << 1 << 1;
        QTest::newRow("selecting") << 4 << idle << false << true << true << 0 << 0 << 1 << 1;
        QTest::newRow("automatic scrolling") << 7 << idle << true << false << true << 0 << 0 << 1 << 0;
        // Without a running scroll there is nobody to wait for, so the same phase goes through the
        // general teardown: the request is answered at once and both scroll components are
        // cancelled, not only the automatic one.
        QTest::newRow("automatic scrolling not started") << 7 << idle << false << true << true << 0 << 0 << 1 << 1;
        QTest::newRow("manual scrolling") << 8 << idle << true << false << false << 0 << 0 << 0 << 1;
        QTest::newRow("video recording") << 10 << VideoRecordingState::Recording << false << false << false << 1 << 0 << 0 << 0;
        QTest::newRow("video paused") << 10 << VideoRecordingState::Paused << false << false << false << 1 << 0 << 0 << 0;
        QTest::newRow("video stopping") << 10 << VideoRecordingState::Stopping << false << false << false << 0 << 0 << 0 << 0;
        QTest::newRow("video prepared") << 10 << VideoRecordingState::Prepared << false << false << false << 0 << 1 << 0 << 0;
        // Phase 10 alone does not mean that something is being recorded. While the recorder is
        // idle there is no file to wait for, and the request is cancelled at once like in the
        // earlier phases.
        QTest::newRow("video options") << 10 << idle << false << true << true << 0 << 0 << 1 << 1;
    }

    void cancelPerPhase()
    {
        QFETCH(int, phase);
        QFETCH(VideoRecordingState, state);
        QFETCH(bool, scrollRunning);
        QFETCH(bool, answered);
        QFETCH(bool, diagnostic);
        QFETCH(int, stops);
        QFETCH(int, recordingCancels);
        QFETCH(int, scrollCancels);
        QFETCH(int, manualCancels);

        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        // The generated id of the running flow, kept because the catalogue must be cancelled under
        // it and not under "r".
        const QString flowId = rig.catalog->catalogRequests.first();
        rig.service->setPhase(phase);
        rig.recording->current = state;
        // One column serves both kinds of scrolling: it marks only the component that belongs to
        // the row's phase as running.
        rig.scroll->running = phase == 7 && scrollRunning;
        rig.manualScroll->running = phase == 8 && scrollRunning;

        // Created just before the cancel, so that the diagnostics counted are those of the cancel
        // and not of the set-up.
        StderrCapture err;
        rig.service->cancel(QStringLiteral("r"));

        QCOMPARE(err.diagnostics().size(), diagnostic ? 1 : 0);
        if (diagnostic)
            QCOMPARE(err.diagnostics().first(), fixedDiagnostic("explicit_cancel"));
        QCOMPARE(rig.recording->stops, stops);
        QCOMPARE(rig.recording->cancels, recordingCancels);
        QCOMPARE(rig.scroll->cancels, scrollCancels);
        QCOMPARE(rig.manualScroll->cancels, manualCancels);
        QCOMPARE(rig.completed->size(), answered ? 1 : 0);
        if (answered) {
            QCOMPARE(rig.outcome().status, CaptureStatus::Cancelled);
            QCOMPARE(rig.outcome().error, CaptureErrorCode::NoError);
            QCOMPARE(rig.outcome().message, cancelledText);
            QVERIFY(rig.catalog->cancels.contains(flowId));
            QCOMPARE(rig.service->phase(), 0);
        } else {
            // The phase has to stay as it was: the request is still in progress until the
            // component that was told to end reports back.
            QCOMPARE(rig.service->phase(), phase);
        }
    }

    // Only the id of the running request cancels it. The first call, made while idle, must not use
    // up "r" either, since the request after it is admitted under that same id.
    void cancelIgnoresOtherIds()
    {
        Rig rig;
        rig.service->cancel(QStringLiteral("r")); // idle
        rig.request(QStringLiteral("r"), CaptureTarget::SystemSelection);
        rig.service->cancel(QStringLiteral("other"));
        rig.service->cancel(QString());
        QCOMPARE(rig.completed->size(), 0);
        QVERIFY(rig.portal->cancels.isEmpty());
        QCOMPARE(rig.service->phase(), 1);
    }

    void cancelDuringPortalGivesOneOutcome()
    {
        Rig rig;
        rig.request(QStringLiteral("p"), CaptureTarget::SystemSelection);
        StderrCapture err;
        rig.service->cancel(QStringLiteral("p"));
        QCOMPARE(rig.portal->cancels, QStringList{QStringLiteral("p")});
        // The portal answered its cancel too; that answer is dropped.
        QCOMPARE(rig.completed->size(), 1);
        QCOMPARE(rig.completedId(), QStringLiteral("p"));
        QCOMPARE(rig.outcome().status, CaptureStatus::Cancelled);
        QCOMPARE(rig.outcome().error, CaptureErrorCode::NoError);
        QCOMPARE(rig.outcome().message, cancelledText);
        QCOMPARE(err.diagnostics(), QList<QByteArray>{fixedDiagnostic("explicit_cancel")});
        QCoreApplication::processEvents();
        // Even a successful result that arrives after the cancel stays without effect, as the
        // request it names is over.
        Q_EMIT rig.portal->completed(QStringLiteral("p"), captured());
        QCOMPARE(rig.completed->size(), 1);
    }

    // Cancelling a recording keeps what was recorded: the recorder is stopped, and its answer is
    // delivered as a normal capture with the video path, not as a cancelled one.
    void cancelDuringRecordingDeliversVideo()
    {
        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        rig.service->setPhase(10);
        rig.recording->current = VideoRecordingState::Recording;
        rig.service->cancel(QStringLiteral("r"));
        rig.service->cancel(QStringLiteral("r")); // stopping: nothing more
        QCOMPARE(rig.recording->stops, 1);
        QCOMPARE(rig.completed->size(), 0);

        rig.recording->complete(0, QStringLiteral("/v/clip.mp4"));
        QCOMPARE(rig.completed->size(), 1);
        QCOMPARE(rig.outcome().status, CaptureStatus::Captured);
        QCOMPARE(rig.outcome().videoPath, QStringLiteral("/v/clip.mp4"));
        QVERIFY(rig.outcome().message.isEmpty());
    }

    // The overlay's cancelled signal counts only while the user is selecting, phase 4. The same
    // signal is sent in two phases to show both sides.
    void overlayCancelEndsSelection()
    {
        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        Q_EMIT rig.overlay().cancelled(); // phase 2: not the overlay's to end
        QCOMPARE(rig.completed->size(), 0);
        rig.service->setPhase(4);
        Q_EMIT rig.overlay().cancelled();
        QCOMPARE(rig.completed->size(), 1);
        QCOMPARE(rig.outcome().status, CaptureStatus::Cancelled);
        QCOMPARE(rig.outcome().message, cancelledText);
    }

    // Availability and detail text follow different rules. The layer-shell sentence depends on the
    // version alone, so X11 with version 4 is unavailable yet keeps the plain "ready" text. A
    // backend still being checked gives Unknown only where platform and layer-shell would allow
    // KWin captures.
    void capabilities_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("layerShell");
        QTest::addColumn<int>("backend");
        QTest::addColumn<CaptureAvailability>("kwin");
        QTest::addColumn<QString>("detail");

        const QString ready = QStringLiteral("KDE-Aufnahme bereit. Portal bereit.");
        const QString noLayerShell = ready + QStringLiteral(" Layer-Shell-Aufnahmeauswahl ist nicht verfügbar.");
        const auto available = CaptureAvailability::Available;
        const auto unavailable = CaptureAvailability::Unavailable;
        QTest::newRow("Wayland, layer-shell 4") << QStringLiteral("wayland") << 4 << 1 << available << ready;
        QTest::newRow("Wayland, layer-shell 3") << QStringLiteral("wayland") << 3 << 1 << unavailable << noLayerShell;
        QTest::newRow("X11, layer-shell 4") << QStringLiteral("xcb") << 4 << 1 << unavailable << ready;
        QTest::newRow("X11, layer-shell 3") << QStringLiteral("xcb") << 3 << 1 << unavailable << noLayerShell;
        QTest::newRow("Wayland, no layer-shell") << QStringLiteral("wayland") << 0 << 1 << unavailable << noLayerShell;
        QTest::newRow("Wayland, KWin being checked") << QStringLiteral("wayland") << 4 << 0
                                                     << CaptureAvailability::Unknown << ready;
        QTest::newRow("Wayland, KWin unavailable") << QStringLiteral("wayland") << 4 << 2 << unavailable << ready;
    }

    void capabilities()
    {
        QFETCH(QString, platform);
        QFETCH(int, layerShell);
        QFETCH(int, backend);
        QFETCH(CaptureAvailability, kwin);
        QFETCH(QString, detail);

        Rig rig(platform);
        rig.layerShell->offer(layerShell > 0, layerShell);
        rig.backend->current.availability = backend;
        // A value the other components would not yield in most rows, so that the check below shows
        // system selection coming from the portal's record unchanged.
        rig.portal->record.systemSelection = CaptureAvailability::Unknown;

        const CaptureCapabilities record = rig.service->capabilities();
        QCOMPARE(record.backend, QStringLiteral("KDE/KWin + XDG Desktop Portal"));
        QCOMPARE(record.platform, QStringLiteral("wayland")); // the portal's session type
        QCOMPARE(record.systemSelection, CaptureAvailability::Unknown);
        QCOMPARE(record.screenshotPortalVersion, 2u);
        QCOMPARE(record.globalShortcutsPortalVersion, 1u);
        // The four KWin modes share one set of conditions and so must report the same value.
        QCOMPARE(record.windowOrRegion, kwin);
        QCOMPARE(record.region, kwin);
        QCOMPARE(record.colorPick, kwin);
        QCOMPARE(record.measure, kwin);
        QCOMPARE(record.detail, detail);
    }

    // A change in the portal, the backend or layer-shell each leads to exactly one signal with a
    // complete new record. The parts that did not change are carried along: "Portal neu." is still
    // there when KWin drops out.
    void capabilityChangesAreRelayed()
    {
        Rig rig;
        QSignalSpy changes(rig.service.get(), &CaptureService::capabilitiesChanged);
        const auto last = [&] { return changes.last().at(0).value<CaptureCapabilities>(); };

        rig.portal->record.detail = QStringLiteral("Portal neu.");
        Q_EMIT rig.portal->capabilitiesChanged(rig.portal->record);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(last().detail, QStringLiteral("KDE-Aufnahme bereit. Portal neu."));

        rig.backend->current = {2, QStringLiteral("KWin fehlt."), 0};
        Q_EMIT rig.backend->statusChanged(rig.backend->current);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(last().windowOrRegion, CaptureAvailability::Unavailable);
        QCOMPARE(last().detail, QStringLiteral("KWin fehlt. Portal neu."));

        rig.layerShell->offer(true, 3);
        QCOMPARE(changes.size(), 3);
        QVERIFY(last().detail.endsWith(QStringLiteral(" Layer-Shell-Aufnahmeauswahl ist nicht verfügbar.")));
    }

    // Three cases: layer-shell stays away, comes straight back, or is lost while the portal is in
    // use. In the KWin flow the overlay's input is blocked at once, but the request fails only
    // after a short grace period. A portal request does not need layer-shell and is left alone.
    void layerShellLossFailsTheKWinFlow()
    {
        {
            Rig rig;
            rig.startKWin(QStringLiteral("r"));
            rig.layerShell->offer(false, 0);
            QVERIFY(rig.overlay().inputBlocked());
            QCOMPARE(rig.completed->size(), 0); // it may come straight back
            WAIT_FOR(rig.completed->size() == 1);
            QCOMPARE(rig.outcome().error, CaptureErrorCode::Unsupported);
            QCOMPARE(rig.outcome().message, QStringLiteral("Layer-Shell ist nicht mehr verfügbar."));
        }
        {
            Rig rig;
            rig.startKWin(QStringLiteral("r"));
            rig.layerShell->offer(false, 0);
            rig.layerShell->offer(true, 4);
            // The wait has to be longer than the grace period, or a failure that was wrongly left
            // pending would not show up.
            spin(20);
            QCOMPARE(rig.completed->size(), 0);
        }
        {
            Rig rig;
            rig.request(QStringLiteral("p"), CaptureTarget::SystemSelection);
            rig.layerShell->offer(false, 0);
            spin(20);
            QCOMPARE(rig.completed->size(), 0);
            QVERIFY(!rig.overlay().inputBlocked());
        }
    }

    void refreshAsksEveryComponent()
    {
        Rig rig;
        // The constructor has already asked the recorder once, so its count is compared with the
        // value before the call; the portal and the backend start from zero.
        const int recordingBefore = rig.recording->refreshes;
        rig.service->refreshCapabilities();
        QCOMPARE(rig.recording->refreshes, recordingBefore + 1);
        QCOMPARE(rig.portal->refreshes, 1);
        QCOMPARE(rig.backend->refreshes, 1);
    }

    // The panel receives the whole report, the overlay only whether video is available and the
    // detail as its reason. The service keeps the last report, so it can withhold video for one
    // request and offer it again for the next without a new report.
    void recordingReportReachesOverlayAndPanel()
    {
        Rig rig;
        // The answer the recording service gave inside the constructor's
        // refresh was not missed.
        QCOMPARE(rig.recording->refreshes, 1);
        QCOMPARE(rig.panel->capabilities(), rig.recording->offered);
        QCOMPARE(rig.overlay().videoAvailable(), false);
        QCOMPARE(rig.overlay().videoUnavailableReason(), QString());

        VideoRecordingCapabilities offered;
        offered.available = true;
        offered.detail = QStringLiteral("Aufnahme bereit.");
        Q_EMIT rig.recording->capabilitiesChanged(offered);
        QCOMPARE(rig.panel->capabilities(), offered);
        QVERIFY(rig.overlay().videoAvailable());
        QCOMPARE(rig.overlay().videoUnavailableReason(), QStringLiteral("Aufnahme bereit."));

        // The third argument takes video away from the overlay for this request only, and the
        // reason is emptied with it.
        rig.request(QStringLiteral("game"), CaptureTarget::WindowOrRegion, true);
        QVERIFY(!rig.overlay().videoAvailable());
        QCOMPARE(rig.overlay().videoUnavailableReason(), QString());
        Q_EMIT rig.recording->capabilitiesChanged(offered); // still withheld for this request
        QVERIFY(!rig.overlay().videoAvailable());
        // Ends the request so that "plain" is not turned down as busy.
        rig.service->cancel(QStringLiteral("game"));

        rig.request(QStringLiteral("plain"), CaptureTarget::WindowOrRegion);
        QVERIFY(rig.overlay().videoAvailable());
    }

    // The panel's guard asks recordingAllowed each time it is called. The flag changes here
    // without the predicate being installed again, so an answer remembered from an earlier call
    // would fail.
    void recordingPredicateFollowsTheOwner()
    {
        Rig rig;
        QVERIFY(rig.panel->startGuard);
        QVERIFY(rig.panel->startGuard()); // nothing installed: allowed
        bool allowed = false;
        rig.service->recordingAllowed = [&] { return allowed; };
        QVERIFY(!rig.panel->startGuard());
        allowed = true;
        QVERIFY(rig.panel->startGuard());
    }

    // Failing and cancelling end a request through one and the same
    // teardown: every component is stopped, and each once.
    void endTearsDownOnce_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("failed") << false;
        QTest::newRow("cancelled") << true;
    }
    void endTearsDownOnce()
    {
        QFETCH(bool, cancelled);
        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        const QString flowId = rig.catalog->catalogRequests.first();
        bool ran = false;
        // Starts a second layout check, so that the teardown finds one unanswered. Its token is
        // the last recorded, and its callback must not run once the request has ended.
        rig.service->verifyLayout([&] { ran = true; });
        const QString token = rig.layout->layoutRequests.last();
        // Starting the flow may have moved these counters already, so each is compared with its
        // value from just before the end.
        const int scrollCancels = rig.scroll->cancels;
        const int manualScrollCancels = rig.manualScroll->cancels;
        const int panelResets = rig.manualPanel->resets;
        const quint64 panelFinishes = VideoCapturePanelTest::generation(*rig.panel);

        if (cancelled)
            rig.service->cancel(QStringLiteral("r"));
        else
            rig.service->fail(CaptureErrorCode::Failed, QStringLiteral("Kaputt."));
        QCOMPARE(rig.completed->size(), 1);
        QCOMPARE(int(rig.outcome().status), cancelled ? int(CaptureStatus::Cancelled) : int(CaptureStatus::Failed));
        // Exactly one token: the first layout check was answered before the catalogue was
        // requested, so only the open one is cancelled. Catalogue and backend are cancelled under
        // the shared flow id.
        QCOMPARE(rig.layout->cancels, QStringList{token});
        QCOMPARE(rig.catalog->cancels, QStringList{flowId});
        QCOMPARE(rig.backend->cancels, QStringList{flowId});
        QCOMPARE(rig.scroll->cancels, scrollCancels + 1);
        QCOMPARE(rig.manualScroll->cancels, manualScrollCancels + 1);
        QCOMPARE(rig.manualPanel->resets, panelResets + 1);
        QCOMPARE(VideoCapturePanelTest::generation(*rig.panel), panelFinishes + 1);
        QCOMPARE(rig.service->phase(), 0);

        // The check's late answer belongs to nobody.
        Q_EMIT rig.layout->layoutReady(token, QStringLiteral("fp-1"), QString());
        QVERIFY(!ran);
        QCOMPARE(rig.completed->size(), 1);

        rig.request(QStringLiteral("s"), CaptureTarget::WindowOrRegion);
        QCOMPARE(rig.service->phase(), 2);
        // Three in all: one from startKWin(), one from verifyLayout() and one from this new
        // request, which shows that the service starts afresh after the teardown.
        QCOMPARE(rig.layout->layoutRequests.size(), 3);
    }

    // The English catalogue knows the service's texts by its class name.
    void englishTexts()
    {
        QTranslator english;
        QVERIFY(english.load(QStringLiteral(":/glimmora/i18n/glimmora_en.qm")));
        QCoreApplication::installTranslator(&english);

        Rig rig;
        rig.layerShell->offer(true, 3);
        QVERIFY(rig.service->capabilities().detail.endsWith(
            QStringLiteral("Portal bereit. Layer-shell capture selection is not available.")));
        rig.request(QStringLiteral("a"), CaptureTarget(1));
        QCOMPARE(rig.outcome().message,
                 QStringLiteral("This capture mode needs KDE on Wayland and the installed Glimmora application. "
                                "Alternatively, choose the system selection."));
        rig.request(QStringLiteral("b"), CaptureTarget::SystemSelection);
        rig.request(QStringLiteral("c"), CaptureTarget::SystemSelection);
        QCOMPARE(rig.outcome(1).message, QStringLiteral("A capture is already running."));
        // Moves the portal request "b" into the video phase by hand, so that the text for changed
        // screens can be reached without a KWin flow. With the recorder still preparing, the
        // failure waits for complete(), which then adds the line about the kept file.
        rig.service->setPhase(10);
        rig.recording->current = VideoRecordingState::Preparing;
        rig.screens->notifyChanged();
        rig.recording->complete(1, QStringLiteral("/v/kept.mp4"));
        // Outcomes are numbered in the order they were answered: "a" was refused, "c" was busy,
        // and "b" ends last.
        QCOMPARE(rig.outcome(2).message,
                 QStringLiteral("The screens changed during the video recording.\nRecording file kept: /v/kept.mp4"));

        // Later tests compare German texts, so the translator must not stay installed.
        QCoreApplication::removeTranslator(&english);
    }

    // What start-up creates: every component on the session bus. Without
    // KWin and layer-shell only the portal target is offered, and the others
    // are refused with their reason.
    void defaultAssembly()
    {
        LinuxCaptureService service;
        QSignalSpy completed(&service, &CaptureService::completed);
        const CaptureCapabilities record = service.capabilities();
        QCOMPARE(record.backend, QStringLiteral("KDE/KWin + XDG Desktop Portal"));
        QCOMPARE(record.windowOrRegion, CaptureAvailability::Unavailable);
        QCOMPARE(record.measure, CaptureAvailability::Unavailable);
        // Only the end is compared, because the text before it comes from the real components and
        // depends on the session.
        QVERIFY(record.detail.endsWith(QStringLiteral(" Layer-Shell-Aufnahmeauswahl ist nicht verfügbar.")));

        CaptureRequest request;
        request.id = QStringLiteral("default");
        request.mode = CaptureTarget::Measure;
        service.requestCapture(request);
        QCOMPARE(completed.size(), 1);
        QCOMPARE(completed.first().at(1).value<CaptureOutcome>().error, CaptureErrorCode::Unsupported);
    }

    // The catalogue and raise jobs of the capture flow see the program's own
    // editor windows; only the layout fingerprint leaves them out.
    void defaultSetupSeesOwnEditors()
    {
        LinuxCaptureService::Setup setup = LinuxCaptureService::defaultSetup();
        const auto sees = [](const std::unique_ptr<KWinBridge>& bridge) {
            // The set-up holds its bridges by their base type. A bridge of another kind, or none,
            // gives a null pointer here and counts as not seeing the editors.
            auto* integration = dynamic_cast<KWinIntegrationBridge*>(bridge.get());
            return integration && integration->integration().allowOwnEditorWindows;
        };
        QVERIFY(sees(setup.catalog));
        QVERIFY(sees(setup.previewCatalog));
        QVERIFY(sees(setup.originCatalog));
        QVERIFY(sees(setup.raiseBridge));
        QVERIFY(sees(setup.alphaCatalog));
        // Needed before the next check: sees() is also false for a bridge of the wrong type, so
        // its negation alone would not prove that the layout bridge leaves the editors out.
        QVERIFY(dynamic_cast<KWinIntegrationBridge*>(setup.layoutBridge.get()));
        QVERIFY(!sees(setup.layoutBridge));
        // The window previews always call KWin directly.
        auto* preview = dynamic_cast<KWinBackendBridge*>(setup.previewBackend.get());
        QVERIFY(preview && preview->backend().helperPath().isEmpty());
        auto* look = dynamic_cast<KWinBackendBridge*>(setup.lookBackend.get());
        QVERIFY(look && look->backend().helperPath().isEmpty());
    }

    // Destroying the service in mid-flow cancels the request inside, down to the diagnostic, but
    // must not emit completed to receivers that are still connected. The count is kept in a local
    // variable with its own receiver, so it can be read after the service is gone.
    void destructionWhileRunningEmitsNothing()
    {
        Rig rig;
        rig.startKWin(QStringLiteral("r"));
        int answers = 0;
        QObject receiver;
        connect(rig.service.get(), &CaptureService::completed, &receiver, [&] { ++answers; });
        StderrCapture err;
        rig.service.reset();
        QCOMPARE(answers, 0);
        // The whole cancel path ran before the components went.
        QCOMPARE(err.diagnostics(), QList<QByteArray>{fixedDiagnostic("explicit_cancel")});
    }
};

GLIMMORA_TEST_MAIN(LinuxCaptureServiceTest)
#include "tst_linuxcaptureservice.moc"
