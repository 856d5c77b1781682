// Starting a capture from the editor window and taking its result back, with
// a capture service that only records what it is asked: the guards, the
// count-down, the placement of the window, the cancel paths, and what each
// outcome turns into.

#include "editorfixture.h"
#include "studio/mainwindow_video_p.h"
#include "support/literallabel.h"
#include "support/testsession.h"

#include "app/desktopintegration.h"
#include "archive/archivefixture.h"
#include "archive/capturearchive.h"
#include "ocr/ocrservice.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_p.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QToolButton>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QToolTip>


using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The answer for tests that just need an open request out of the way. Everything but the status
// keeps its default, so there is no image, colour or message in it.
CaptureOutcome cancelledOutcome()
{
    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Cancelled;
    return outcome;
}

// One flat colour in every pixel, so a test can tell two pictures apart by comparing the pixel at
// (0, 0) alone.
QImage picture(QColor colour = Qt::darkCyan, QSize size = QSize(64, 48))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A desktop whose compositor says the editor is not exposed: what Qt learns
// of a window the compositor minimised, and also of one in front of the
// user while a busy compositor is late with its frames.
class UnexposedDesktop : public InertDesktop
{
public:
    // The null check comes first because the window is asked for its visibility. A hidden window
    // does not count as unexposed, so the answer turns true once the editor is shown.
    bool captureWindowIsUnexposed(const QWindow* window) const override { return window && window->isVisible(); }
};

} // namespace

// Each test starts a capture on a window built by init(), reads what the fake service recorded in
// `requests`, and plays the service's part by sending an outcome through complete(). The service
// object lives across all tests, the window for one test or data row at most.
class CaptureStartTest : public QObject
{
    Q_OBJECT

private:
    // Declared before m_window, so that it is destroyed after it: the window is built on this
    // service and must not outlive it.
    FakeCaptureService m_service;
    std::unique_ptr<MainWindow> m_window;
    ArchiveScratch m_scratch;

    // Goes through m_window on every call because several tests replace the window halfway. It
    // must not be called between a reset and the next makeShownWindow().
    const DocumentSession& session() { return m_window->documentSession(); }

    // Builds and shows the window under test, with an archive where the test brings one. A failed
    // QVERIFY in here leaves just this helper; the failure is recorded, but the calling test goes
    // on.
    void makeShownWindow(CaptureArchive* archive = nullptr)
    {
        // The new window is complete before the assignment destroys the old one. Tests that swap
        // the window therefore reset m_window first, or two editors would exist side by side on
        // the same service.
        m_window = makeWindow(m_service, archive);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Starts an immediate capture and returns the id the service got.
    QString startImmediate(CaptureTarget target = CaptureTarget::WindowOrRegion,
                           MainWindow::CaptureOrigin origin = MainWindow::CaptureOrigin::FromEditor)
    {
        // Waiting for the list to grow past its present size, not for it to be non-empty, lets a
        // test start a second capture while the first request is still recorded.
        const qsizetype before = m_service.requests.size();
        m_window->startCaptureTarget(target, origin);
        // The request may go out after a hand-off timer, so it is polled for. QVERIFY cannot be
        // used in a function that returns a value; a timeout gives a warning and an empty id,
        // which callers can check.
        if (!QTest::qWaitFor([&] { return m_service.requests.size() > before; }, 30000)) {
            qWarning("the editor asked for no capture");
            return {};
        }
        return m_service.requests.last().id;
    }

    // Speaks for the capture service. The window reacts while the signal is emitted, so tests read
    // the status bar or the clipboard straight after this call; what arrives later, such as an
    // adopted picture, is polled for.
    void complete(const QString& id, const CaptureOutcome& outcome)
    {
        Q_EMIT m_service.completed(id, outcome);
    }

private Q_SLOTS:
    // Runs before every test function and again before every data row, so no row sees the
    // settings, requests or window of the one before.
    void init()
    {
        // Has to precede the building of the window. Otherwise a colour format or archiving
        // preference written by an earlier row would still be in force.
        QSettings().clear();
        // Tests lower the capabilities or replace them, and the service outlives them, so the full
        // set is put back here.
        m_service.current = everythingAvailable();
        m_service.requests.clear();
        m_service.cancelled.clear();
        makeShownWindow();
    }

    // Runs after the test function's local objects are gone. A test that hands the window a local
    // archive or desktop must therefore reset m_window itself before it returns.
    void cleanup()
    {
        m_window.reset();
    }

    // A game recording refuses every origin but the shortcut, which takes a
    // still window/region capture marked for the game; blackbox refuses
    // nothing.
    void gamingGuard_data()
    {
        QTest::addColumn<int>("origin");
        QTest::addColumn<bool>("blackbox");
        QTest::addColumn<bool>("starts");
        QTest::newRow("editor") << int(MainWindow::CaptureOrigin::FromEditor) << false << false;
        QTest::newRow("panel") << int(MainWindow::CaptureOrigin::FromPanel) << false << false;
        QTest::newRow("shortcut") << int(MainWindow::CaptureOrigin::FromShortcut) << false << true;
        QTest::newRow("panel, blackbox") << int(MainWindow::CaptureOrigin::FromPanel) << true << true;
    }
    // Sets the replay state first, then starts a capture and checks either the refusal or the
    // request that reached the service.
    void gamingGuard()
    {
        QFETCH(int, origin);
        QFETCH(bool, blackbox);
        QFETCH(bool, starts);
        m_window->setReplayState(true, blackbox);
        QSignalSpy notices(m_window.get(), &MainWindow::quickToolMessage);
        auto* targets = control<QComboBox>(*m_window, u"captureTarget"_s);
        // The combo and the call both name the system selection, so a request for a window or
        // region can come from nothing but the switch made for the game.
        targets->setCurrentIndex(targets->findData(int(CaptureTarget::SystemSelection)));
        m_window->startCaptureTarget(CaptureTarget::SystemSelection, MainWindow::CaptureOrigin(origin));
        if (!starts) {
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices.first().first().toString(), u"Bitte zuerst den Gaming-Modus beenden."_s);
            // Longer than the 200 ms hand-off, so a request that had been scheduled in spite of
            // the notice would have arrived by now.
            QTest::qWait(300);
            QVERIFY(m_service.requests.isEmpty());
            QVERIFY(!m_window->captureInProgress());
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return !m_service.requests.isEmpty(); }, 30000));
        // Just two rows get this far. "shortcut" has blackbox false, so the request is marked for
        // the game and its mode becomes WindowOrRegion; "panel, blackbox" has it true, so the
        // request is unmarked and keeps SystemSelection.
        const bool gameStill = !blackbox;
        QCOMPARE(m_service.requests.first().fromGamingMode, gameStill);
        QCOMPARE(m_service.requests.first().mode,
                 gameStill ? CaptureTarget::WindowOrRegion : CaptureTarget::SystemSelection);
    }

    // Nothing happens, and nothing is said, while the window cannot start.
    void silentRefusals_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::newRow("busy") << u"busy"_s;
        QTest::newRow("quit pending") << u"quit"_s;
        QTest::newRow("modal question") << u"modal"_s;
    }
    void silentRefusals()
    {
        QFETCH(QString, reason);
        // Shared by the three states, and in the modal case run from inside the open dialog. It
        // tries both ways in, the normal capture and the colour pick, and expects no request,
        // notice, interface signal or new status text.
        const auto refused = [this] {
            QSignalSpy notices(m_window.get(), &MainWindow::quickToolMessage);
            QSignalSpy ui(m_window.get(), &MainWindow::captureUiActiveChanged);
            // Compared with itself later instead of with an empty text, because the state under
            // test may have put a message of its own there.
            const QString before = m_window->statusBar()->currentMessage();
            m_window->startCapture();
            m_window->startColorPick();
            // Outlasts the 200 ms hand-off, so that a capture started quietly would show up in the
            // checks below.
            QTest::qWait(300);
            QVERIFY(m_service.requests.isEmpty());
            QVERIFY(notices.isEmpty());
            QVERIFY(ui.isEmpty());
            QCOMPARE(m_window->statusBar()->currentMessage(), before);
        };
        if (reason == "busy"_L1) {
            m_window->setBusy(true);
            refused();
        } else if (reason == "quit"_L1) {
            // A quit on its way that the replay recorder's work holds back.
            m_window->setReplayBusyForQuit(true);
            // The hold must be in place before the quit is asked for, so that the quit stays
            // pending while the refusals are checked.
            m_window->requestQuit();
            QVERIFY(m_window->quitPending());
            refused();
        } else {
            // The question about the unsaved changes before the test card.
            QVERIFY(m_window->setImage(picture(), true));
            // Stays false if no dialog comes up. Without the check at the end, the row would then
            // pass without having tested anything.
            bool asked = false;
            // The answer is arranged before showTestCard(), because that call does not return
            // until the question has been answered.
            answerNextModal([&](QWidget* modal) {
                asked = m_window->replaceConfirmationOpen();
                refused();
                // Cancelling ends the question and lets showTestCard() return. The cast relies on
                // the modal being a QMessageBox.
                static_cast<QMessageBox*>(modal)->button(QMessageBox::Cancel)->click();
            });
            m_window->showTestCard();
            QVERIFY(asked);
        }
    }

    // Quick tools are refused with a notice, a normal capture with a line in the status bar. Each
    // row fills one of the two texts, and the test takes its branch by which one is empty.
    void availability_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("status");
        QTest::newRow("colour pick") << int(CaptureTarget::ColorPick)
                                     << u"Dieses Auswahlwerkzeug ist auf diesem System nicht verfügbar."_s << QString();
        QTest::newRow("measure") << int(CaptureTarget::Measure)
                                 << u"Dieses Auswahlwerkzeug ist auf diesem System nicht verfügbar."_s << QString();
        QTest::newRow("region") << int(CaptureTarget::Region) << QString()
                                << u"Der gewählte Aufnahmemodus ist nicht verfügbar. Bitte erneut prüfen oder die "
                                   "Systemauswahl wählen."_s;
    }
    void availability()
    {
        QFETCH(int, target);
        QFETCH(QString, notice);
        QFETCH(QString, status);
        // No capabilitiesChanged goes with this, so the window has not been told; the start has to
        // look at the service's present state by itself.
        m_service.current = CaptureCapabilities();
        QSignalSpy notices(m_window.get(), &MainWindow::quickToolMessage);
        m_window->startCaptureTarget(CaptureTarget(target), MainWindow::CaptureOrigin::FromEditor);
        QTest::qWait(300);
        QVERIFY(m_service.requests.isEmpty());
        QVERIFY(!m_window->captureInProgress());
        if (!notice.isEmpty()) {
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices.first().first().toString(), notice);
        } else {
            QVERIFY(notices.isEmpty());
            QCOMPARE(m_window->statusBar()->currentMessage(), status);
            // A refused start must not leave the editor hidden for a capture that does not come.
            QVERIFY(m_window->isVisible());
        }
    }

    // The target and delay are chosen in the pop-up of the "Aufnehmen"
    // button: its combos show there, answer the keyboard and set what the
    // next capture from the button does.
    void captureOptionsPopupChoosesTargetAndDelay()
    {
        auto* primary = m_window->findChild<QToolButton*>(u"primaryCaptureButton"_s);
        QVERIFY(primary);
        QMenu* menu = primary->menu();
        QVERIFY(menu);
        // popup() returns at once, where exec() would block here until the menu closes and leave
        // no chance to work the combos.
        menu->popup(primary->mapToGlobal(QPoint(0, primary->height())));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        auto* target = menu->findChild<QComboBox*>(u"captureTarget"_s);
        auto* delay = menu->findChild<QComboBox*>(u"captureDelay"_s);
        QVERIFY(target && delay);
        for (QComboBox* combo : {target, delay}) {
            QVERIFY2(combo->isVisible(), qPrintable(combo->objectName()));
            // The combos must really sit in the menu's own window. The size check below catches
            // one that is there but squeezed to nothing.
            QCOMPARE(combo->window(), menu);
            QVERIFY(combo->width() > 40 && combo->height() > 10);
        }
        const QString directory = QCoreApplication::applicationDirPath() + u"/capturestart"_s;
        QDir().mkpath(directory);
        // The picture is for a person to look at; nothing compares it.
        menu->grab().save(directory + u"/capture-options.png"_s);

        QCOMPARE(target->currentData().toInt(), int(CaptureTarget::WindowOrRegion));
        target->setFocus();
        // Works the combo as a user at the keyboard would, which also shows that the menu lets the
        // key through to it. One step down from the default leads to the system selection.
        QTest::keyClick(target, Qt::Key_Down);
        QCOMPARE(target->currentText(), u"Systemauswahl"_s);
        delay->setFocus();
        QTest::keyClick(delay, Qt::Key_Down);
        // The item's data is the delay in seconds: entry 1 stands for 3. Other tests choose the
        // same delay by setting index 1.
        QCOMPARE(delay->currentData().toInt(), 3);
        menu->hide();

        primary->click();
        // The count-down begins within the click, so the stage can be read without waiting and no
        // request may be out yet. The 10 seconds below leave ample room for the 3 of the delay.
        QCOMPARE(m_window->capture().stage(), CaptureController::Stage::CountingDown);
        QVERIFY(m_service.requests.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !m_service.requests.isEmpty(); }, 10000));
        QCOMPARE(m_service.requests.last().mode, CaptureTarget::SystemSelection);
    }

    // When no capture can start, the disabled "Aufnehmen" button says why
    // to a pointer resting on it; once capturing works again it says what it
    // does.
    void disabledCaptureButtonSaysWhy()
    {
        auto* primary = m_window->findChild<QToolButton*>(u"primaryCaptureButton"_s);
        QVERIFY(primary);
        CaptureCapabilities none;
        none.detail = u"Diese Sitzung bietet keinen Aufnahmeweg."_s;
        m_service.current = none;
        // Both halves are needed: `current` is what a start consults, and the signal is what makes
        // the button update itself.
        Q_EMIT m_service.capabilitiesChanged(none);
        QVERIFY(!primary->isEnabled());
        QVERIFY2(primary->toolTip().contains(none.detail), qPrintable(primary->toolTip()));

        // The pointer first enters through the window and then moves by one pixel inside the
        // button, so that the button receives a move of its own to start the tooltip's delay.
        QTest::mouseMove(m_window.get(), primary->mapTo(m_window.get(), primary->rect().center()));
        QTest::mouseMove(primary, primary->rect().center() + QPoint(1, 0));
        QVERIFY(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 10000));
        QVERIFY2(QToolTip::text().contains(none.detail), qPrintable(QToolTip::text()));
        // A tooltip belongs to the application, not to this window, so it would otherwise still be
        // up for later checks.
        QToolTip::hideText();
        // The pointer leaves the button, whose help would otherwise stand in
        // the status bar of the next window.
        QWidget* away = m_window->findChild<QWidget*>(u"editorEmptyState"_s);
        QVERIFY(away);
        QTest::mouseMove(away, away->rect().center());

        m_service.current = everythingAvailable();
        Q_EMIT m_service.capabilitiesChanged(m_service.current);
        QVERIFY(primary->isEnabled());
        // The old reason must go as well; an enabled button that still explained why nothing works
        // would mislead.
        QVERIFY(!primary->toolTip().contains(none.detail));
    }

    // A delay of 3 counts 3, 2, 1 and sends exactly one request.
    void countdownCountsDown()
    {
        control<QComboBox>(*m_window, u"captureDelay"_s)->setCurrentIndex(1); // 3 s
        QStringList shown;
        connect(m_window->statusBar(), &QStatusBar::messageChanged, this, [&shown](const QString& message) {
            // The status bar carries other messages too, and is cleared in between; just the
            // count-down's lines are kept.
            if (message.startsWith("Aufnahme in"_L1))
                shown << message;
        });
        QSignalSpy ui(m_window.get(), &MainWindow::captureUiActiveChanged);
        m_window->startCapture();
        // The interface is announced at the press, not when the count-down is over.
        QCOMPARE(ui.size(), 1);
        QVERIFY(m_window->isBusy());
        QVERIFY(QTest::qWaitFor([&] { return !m_service.requests.isEmpty(); }, 30000));
        // The first line comes from the start and the other two from the ticks. No line for 0
        // follows, since the last second ends in the hand-off instead of a tick.
        QCOMPARE(shown, (QStringList{u"Aufnahme in 3 Sekunden …"_s, u"Aufnahme in 2 Sekunden …"_s,
                                     u"Aufnahme in 1 Sekunden …"_s}));
        // A little more than one tick of the count-down, so a timer that kept running would have
        // sent a second request. The interface signal also stays at one, because the request is
        // still unanswered.
        QTest::qWait(1200);
        QCOMPARE(m_service.requests.size(), 1);
        QCOMPARE(ui.size(), 1);
    }

    // Each cancel path ends the capture interface once and says where it
    // stopped.
    void cancelPaths_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("status");
        QTest::newRow("count-down") << u"countdown"_s << u"Countdown abgebrochen."_s;
        QTest::newRow("hand-off") << u"handoff"_s << u"Aufnahme vor der Systemauswahl abgebrochen."_s;
        QTest::newRow("request") << u"request"_s << u"Aufnahme abgebrochen. Das bisherige Bild bleibt erhalten."_s;
    }
    // Brings the capture to the stage named by the row, cancels it there and checks that the
    // window is idle and visible again.
    void cancelPaths()
    {
        QFETCH(QString, stage);
        QFETCH(QString, status);
        QSignalSpy ui(m_window.get(), &MainWindow::captureUiActiveChanged);
        if (stage == "countdown"_L1)
            control<QComboBox>(*m_window, u"captureDelay"_s)->setCurrentIndex(1);
        m_window->startCapture();
        if (stage == "countdown"_L1)
            QCOMPARE(m_window->capture().stage(), CaptureController::Stage::CountingDown);
        else if (stage == "handoff"_L1)
            // hidden for the capture: the 200 ms hand-off
            QCOMPARE(m_window->capture().stage(), CaptureController::Stage::HandingOff);
        else
            QVERIFY(QTest::qWaitFor([&] { return !m_service.requests.isEmpty(); }, 30000));
        // In the count-down and the hand-off this ends the capture on the spot. With a request
        // out, it passes the cancellation to the service, and the capture lasts until the service
        // answers.
        m_window->cancelCapture();
        if (stage == "request"_L1) {
            // The service must be told the id of the request that is out. The outcome sent next is
            // what lets the capture end.
            QCOMPARE(m_service.cancelled, QStringList{m_service.requests.first().id});
            CaptureOutcome cancelled;
            cancelled.status = CaptureStatus::Cancelled;
            complete(m_service.requests.first().id, cancelled);
        }
        // Outlasts the hand-off, so a hand-off that survived its cancelling would have produced a
        // request by the check at the end.
        QTest::qWait(400);
        QCOMPARE(m_window->statusBar()->currentMessage(), status);
        // One signal for the interface coming up and one for its going; a third would mean that
        // the end was announced twice.
        QCOMPARE(ui.size(), 2);
        QCOMPARE(ui.at(1).first().toBool(), false);
        QVERIFY(!m_window->isBusy());
        QVERIFY(!m_window->captureInProgress());
        QVERIFY(m_window->isVisible());
        if (stage != "request"_L1)
            QVERIFY(m_service.requests.isEmpty());
    }

    // A panel press carries its time in UTC; the shortcut and the editor a
    // null time.
    void requestTime()
    {
        const QDateTime before = QDateTime::currentDateTimeUtc();
        startImmediate(CaptureTarget::WindowOrRegion, MainWindow::CaptureOrigin::FromPanel);
        const CaptureRequest panel = m_service.requests.last();
        QVERIFY(panel.requested.isValid());
        QCOMPARE(panel.requested.timeSpec(), Qt::UTC);
        // One millisecond of slack, so that rounding of the two clock readings cannot fail the
        // test.
        QVERIFY(panel.requested >= before.addMSecs(-1));
        // The first capture has to be over before the next may start, and with its request out
        // that takes both the cancel and the service's answer.
        m_window->cancelCapture();
        complete(panel.id, cancelledOutcome());
        QTRY_VERIFY(!m_window->captureInProgress());

        startImmediate(CaptureTarget::WindowOrRegion, MainWindow::CaptureOrigin::FromShortcut);
        QVERIFY(m_service.requests.last().requested.isNull());
        // No replay is running here, so a shortcut capture is an ordinary one and not marked for a
        // game.
        QVERIFY(!m_service.requests.last().fromGamingMode);
    }

    // Without hiding, with a visible editor and no panel, the request goes
    // out at once and the editor stays on screen.
    void visibleEditorNeedsNoTransition()
    {
        control<QCheckBox>(*m_window, u"hideDuringCapture"_s)->setChecked(false);
        m_window->startCapture();
        // Read without waiting on purpose: had the start gone through the hand-off timer, the list
        // would still be empty here.
        QCOMPARE(m_service.requests.size(), 1);
        QCOMPARE(m_window->capture().stage(), CaptureController::Stage::Requested);
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->capture().onScreen());
        // A capture is in progress, yet the command stays enabled, because an editor kept on
        // screen remains usable until the capture is over.
        QVERIFY(control<QAction>(*m_window, u"newCaptureAction"_s)->isEnabled());
    }

    // An editor the compositor calls unexposed is taken for one in the
    // background, left there by minimising it, unless it has the keyboard:
    // then the user just pressed its capture button, so it is in front of
    // them and hides for the capture. Either way it comes back when the
    // capture is cancelled.
    void unexposedEditor_data()
    {
        QTest::addColumn<bool>("active");
        QTest::newRow("in front, with the keyboard") << true;
        QTest::newRow("another window has the keyboard") << false;
    }

    void unexposedEditor()
    {
        QFETCH(bool, active);
        // The desktop is handed over when a window is constructed, so the one from init() cannot
        // be used and makes way.
        m_window.reset();
        UnexposedDesktop desktop;
        m_window = std::make_unique<MainWindow>(m_service, nullptr, nullptr, nullptr, &desktop, nullptr, QString());
        // Declared after `desktop`, so it runs before the desktop is destroyed, also when a check
        // fails and returns early.
        const auto gone = qScopeGuard([this] { m_window.reset(); });
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QWidget other;
        other.resize(200, 100);
        QWidget* front = m_window.get();
        // In the second row another window takes the keyboard. The editor remains shown and
        // unexposed, so the focus is the one difference between the rows.
        if (!active) {
            other.show();
            front = &other;
        }
        front->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(front));

        const QString id = startImmediate();
        QVERIFY(!id.isEmpty());
        // With the keyboard: not in the background, hidden, not minimised. Without it: in the
        // background, minimised, and still visible in Qt's sense, since isVisible() stays true for
        // a minimised window.
        QCOMPARE(m_window->capture().placement().inBackground, !active);
        QCOMPARE(m_window->isVisible(), !active);
        QCOMPARE(m_window->isMinimized(), !active);
        complete(id, cancelledOutcome());
        // Visibility alone would prove nothing in the second row, where the window counts as
        // visible while minimised.
        QVERIFY(QTest::qWaitFor([&] { return m_window->isVisible() && !m_window->isMinimized(); }, 30000));
    }

    // The capture button follows the capture service's report and the busy
    // state: a report that comes while a file loads (as at a start with a
    // file) leaves the button usable once the window is idle again.
    void captureButtonAfterBusyReport()
    {
        // Unavailable stays unavailable however the busy state goes.
        m_service.current = CaptureCapabilities();
        Q_EMIT m_service.capabilitiesChanged(m_service.current);
        QVERIFY(!control<QAction>(*m_window, u"newCaptureAction"_s)->isEnabled());
        // Leaving the busy state must work out the button afresh from the service's report, not
        // simply switch it back on.
        m_window->setBusy(true);
        m_window->setBusy(false);
        QVERIFY(!control<QAction>(*m_window, u"newCaptureAction"_s)->isEnabled());

        // The order is the point: the good report arrives while the window is busy, when the
        // button has to stay disabled, and must still count once the busy state ends.
        m_window->setBusy(true);
        m_service.current = everythingAvailable();
        Q_EMIT m_service.capabilitiesChanged(m_service.current);
        QVERIFY(!control<QAction>(*m_window, u"newCaptureAction"_s)->isEnabled());
        m_window->setBusy(false);
        QVERIFY(control<QAction>(*m_window, u"newCaptureAction"_s)->isEnabled());
        // An enabled look is not enough; the request shows that the command really starts a
        // capture.
        control<QAction>(*m_window, u"newCaptureAction"_s)->trigger();
        QTRY_COMPARE(m_service.requests.size(), 1);
    }

    // A backend's reason is shown as the text it is, never as markup.
    void captureHintShowsTheReasonAsItIs()
    {
        CaptureCapabilities portalOnly;
        portalOnly.systemSelection = CaptureAvailability::Available;
        // A label left to detect the format by itself would take this for rich text, set the x in
        // bold and try to load the image.
        portalOnly.detail = QStringLiteral("<b>x</b><img src='file:///etc/hostname'>");
        m_service.current = portalOnly;
        Q_EMIT m_service.capabilitiesChanged(m_service.current);
        QLabel* hint = captureHint(*m_window);
        // Just the beginning is compared, because the hint goes on after the backend's reason.
        QVERIFY(hint->text().startsWith(portalOnly.detail));
        // Gives the label room for its whole text before its display is examined.
        hint->resize(hint->sizeHint());
        QVERIFY(showsLiterally(*hint));
        m_service.current = everythingAvailable();
        Q_EMIT m_service.capabilitiesChanged(m_service.current);
    }

    // Where the program's own selection cannot be had (a desktop without
    // KWin to place its surfaces), the capture button still works: it opens
    // the desktop's screenshot dialog, and says so and why.
    void captureButtonFallsBackToTheSystemSelection()
    {
        CaptureCapabilities portalOnly;
        portalOnly.systemSelection = CaptureAvailability::Available;
        portalOnly.detail = QStringLiteral("Layer-Shell-Aufnahmeauswahl ist nicht verfügbar.");
        m_service.current = portalOnly;
        Q_EMIT m_service.capabilitiesChanged(m_service.current);
        // The fallback alters the request, not the choice: the combo keeps the window or region
        // target, which is why the second capture below returns to it without anyone choosing
        // again.
        QCOMPARE(CaptureTarget(control<QComboBox>(*m_window, u"captureTarget"_s)->currentData().toInt()),
                 CaptureTarget::WindowOrRegion);
        QVERIFY(control<QAction>(*m_window, u"newCaptureAction"_s)->isEnabled());
        QVERIFY(captureHint(*m_window)->text().startsWith(portalOnly.detail));
        QVERIFY(captureHint(*m_window)->text().contains(QStringLiteral("Systemauswahl")));
        control<QAction>(*m_window, u"newCaptureAction"_s)->trigger();
        QTRY_COMPARE(m_service.requests.size(), 1);
        QCOMPARE(m_service.requests.last().mode, CaptureTarget::SystemSelection);
        // The capture must be answered before the next trigger, or the window would still be
        // occupied with the first.
        complete(m_service.requests.last().id, cancelledOutcome());
        QTRY_VERIFY(!m_window->captureInProgress());

        // Once the selection can be had again, the chosen target it is.
        m_service.current = everythingAvailable();
        Q_EMIT m_service.capabilitiesChanged(m_service.current);
        control<QAction>(*m_window, u"newCaptureAction"_s)->trigger();
        QTRY_COMPARE(m_service.requests.size(), 2);
        QCOMPARE(m_service.requests.last().mode, CaptureTarget::WindowOrRegion);
    }

    // Quick tools hide the editor and leave it hidden afterwards.
    void quickToolsHideTheEditor()
    {
        control<QComboBox>(*m_window, u"captureDelay"_s)->setCurrentIndex(3); // ignored by quick tools
        const QString id = startImmediate(CaptureTarget::Measure);
        QVERIFY(!id.isEmpty());
        // Hidden already while the request is out, not just after the answer.
        QVERIFY(!m_window->isVisible());
        CaptureOutcome measured;
        measured.status = CaptureStatus::Captured;
        measured.measuredSize = QSize(640, 480);
        QSignalSpy notices(m_window.get(), &MainWindow::quickToolMessage);
        // For a measurement the outcome carries a size and no image. The size goes to the
        // clipboard as text and the busy state ends, with no document involved.
        complete(id, measured);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"640 × 480 px"_s);
        QCOMPARE(notices.last().first().toString(), u"Maße 640 × 480 px in die Zwischenablage kopiert."_s);
        QVERIFY(!m_window->isVisible() || !m_window->capture().placement().shown);
        QVERIFY(!m_window->isBusy());
    }

    // --- Completion -----------------------------------------------------

    void staleCompletionIsIgnored()
    {
        const QString id = startImmediate();
        const QImage before = m_window->documentState().baseImage;
        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Captured;
        outcome.image = picture();
        // A full, valid picture under a foreign id: the id alone must keep it out, and the capture
        // that is really open has to go on.
        complete(u"another-request"_s, outcome);
        QVERIFY(m_window->captureInProgress());
        QVERIFY(m_window->isBusy());
        QCOMPARE(m_window->documentState().baseImage, before);
        complete(id, cancelledOutcome());
        QVERIFY(!m_window->captureInProgress());
        // A second answer for the same id is just as stale.
        complete(id, outcome);
        // The window started without a picture and the cancellation brought none, so an image here
        // could only come from the late answer.
        QVERIFY(m_window->documentState().baseImage.isNull());
    }

    void capturedImageBecomesTheDocument()
    {
        // Has to exist before the capture starts, because the first line expected below is the one
        // written for the request.
        EventLines events;
        const QString id = startImmediate();
        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Captured;
        // Width and height differ, so a swap of the two would show in the document and in the
        // event line.
        outcome.image = picture(Qt::darkCyan, QSize(1920, 1080));
        outcome.message = u"Fenster von Kate."_s;
        complete(id, outcome);
        QTRY_VERIFY(m_window->hasImage());
        QCOMPARE(m_window->documentState().baseImage.size(), QSize(1920, 1080));
        QVERIFY(m_window->isWindowModified() || session().unsavedChanges());
        // A fixed sentence followed by the service's own message.
        QCOMPARE(m_window->statusBar()->currentMessage(), u"Aufnahme übernommen. Fenster von Kate."_s);
        QTRY_VERIFY(m_window->isVisible());
        // The lines are compared as raw text, so the order of the keys counts: they stand
        // alphabetically, which puts height before width.
        QCOMPARE(events.lines(), (QList<QByteArray>{R"({"event":"capture-requested"})",
                                                    R"({"event":"capture-success","height":1080,"width":1920})"}));
    }

    void cancelledCaptureKeepsTheDocument()
    {
        // Yellow marks the document from before; the picture() default is another colour, so a
        // replaced document would be noticed.
        m_window->setImage(picture(Qt::yellow), false);
        EventLines events;
        const QString id = startImmediate();
        complete(id, cancelledOutcome());
        QCOMPARE(m_window->documentState().baseImage.pixelColor(0, 0), QColor(Qt::yellow));
        QCOMPARE(m_window->statusBar()->currentMessage(), u"Aufnahme abgebrochen. Das bisherige Bild bleibt erhalten."_s);
        QCOMPARE(events.lines(),
                 (QList<QByteArray>{R"({"event":"capture-requested"})", R"({"event":"capture-cancelled"})"}));
    }

    // An empty message is replaced by a text that fits the target. The image rows add a second
    // line about the kept picture and a new try; the colour row has none, as no document is at
    // stake there.
    void failureShowsTheInlineLine_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        QTest::newRow("image, empty message")
            << int(CaptureTarget::WindowOrRegion) << QString()
            << u"Aufnahme fehlgeschlagen: Kein gültiges Bild empfangen.\nDas bisherige Bild bleibt erhalten. Du kannst "
               "die Aufnahme erneut starten."_s;
        QTest::newRow("image with message")
            << int(CaptureTarget::WindowOrRegion) << u"Der Bildschirm ist gesperrt."_s
            << u"Aufnahme fehlgeschlagen: Der Bildschirm ist gesperrt.\nDas bisherige Bild bleibt erhalten. Du kannst "
               "die Aufnahme erneut starten."_s;
        QTest::newRow("colour, empty message")
            << int(CaptureTarget::ColorPick) << QString() << u"Farbauswahl fehlgeschlagen: Keine gültige Farbe empfangen."_s;
    }
    void failureShowsTheInlineLine()
    {
        QFETCH(int, target);
        QFETCH(QString, message);
        QFETCH(QString, line);
        EventLines events;
        const QString id = startImmediate(CaptureTarget(target));
        CaptureOutcome failed;
        failed.status = CaptureStatus::Failed;
        // The number has no meaning for the test. It must come back unchanged as `code` in the
        // event line.
        failed.error = CaptureErrorCode(3);
        failed.message = message;
        complete(id, failed);
        QTRY_VERIFY(control<QLabel>(*m_window, u"captureError"_s)->isVisible());
        QCOMPARE(control<QLabel>(*m_window, u"captureError"_s)->text(), line);
        // The label notes who put the error there, so that a new capture can clear its own line.
        QCOMPARE(control<QLabel>(*m_window, u"captureError"_s)->property("errorSource").toString(), u"capture"_s);
        QVERIFY(!m_window->hasImage());
        QCOMPARE(events.lines().last(), QByteArray(R"({"code":3,"event":"capture-failed"})"));
        // The next capture start clears the capture's own error line.
        startImmediate();
        QVERIFY(!control<QLabel>(*m_window, u"captureError"_s)->isVisible());
    }

    // An unset or unknown format falls back to hex in capitals. For red, hsl gives (255 + 0) / 2 =
    // 127.5 of 255, so 50% lightness. A grey has no hue, for which QColor reports -1, and the text
    // must show 0; 128 of 255 is 50.2%, shown as 50%.
    void colourFormats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("text");
        QTest::newRow("hex red") << QString() << QColor(255, 0, 0) << u"#FF0000"_s;
        QTest::newRow("unknown format") << u"cmyk"_s << QColor(255, 0, 0) << u"#FF0000"_s;
        QTest::newRow("rgb red") << u"rgb"_s << QColor(255, 0, 0) << u"rgb(255, 0, 0)"_s;
        QTest::newRow("hsl red") << u"hsl"_s << QColor(255, 0, 0) << u"hsl(0, 100%, 50%)"_s;
        QTest::newRow("hsl grey") << u"hsl"_s << QColor(128, 128, 128) << u"hsl(0, 0%, 50%)"_s;
        QTest::newRow("hex grey") << u"hex"_s << QColor(0xab, 0xcd, 0xef) << u"#ABCDEF"_s;
    }
    void colourFormats()
    {
        QFETCH(QString, format);
        QFETCH(QColor, colour);
        QFETCH(QString, text);
        // Written after init() has built the window, so the format must be read when the colour is
        // picked. The empty row leaves the key unset to test the default.
        if (!format.isEmpty())
            QSettings().setValue(u"capture/colorFormat"_s, format);
        EventLines events;
        const QString id = startImmediate(CaptureTarget::ColorPick);
        CaptureOutcome picked;
        picked.status = CaptureStatus::Captured;
        picked.color = colour;
        complete(id, picked);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QCOMPARE(m_window->statusBar()->currentMessage(), u"Farbe %1 in die Zwischenablage kopiert."_s.arg(text));
        QCOMPARE(events.lines().last(), QByteArray(R"({"event":"color-picked"})"));
    }

    // A recorded video while the video editor cannot open it (it is still
    // probing another file): with automatic archiving the archive gets it and
    // the message says so, otherwise it names the file.
    void videoWhileBusy_data()
    {
        QTest::addColumn<bool>("withArchive");
        QTest::addColumn<bool>("autoArchive");
        QTest::addColumn<QString>("status");
        QTest::newRow("archived") << true << true
                                  << u"Video aufgenommen und zur Archivspeicherung vorgemerkt. Das bisherige Video "
                                     "bleibt geöffnet."_s;
        QTest::newRow("not archived") << true << false << u"Video aufgenommen: %1. Das bisherige Video bleibt geöffnet."_s;
        QTest::newRow("no archive") << false << true << u"Video aufgenommen: %1. Das bisherige Video bleibt geöffnet."_s;
    }
    void videoWhileBusy()
    {
        QFETCH(bool, withArchive);
        QFETCH(bool, autoArchive);
        QFETCH(QString, status);
        // Set before the window for this row is built, so it holds whether the preference is read
        // at construction or later.
        QSettings().setValue(u"preferences/autoArchiveVideos"_s, autoArchive);
        std::unique_ptr<CaptureArchive> archive;
        if (withArchive)
            archive = std::make_unique<CaptureArchive>(m_scratch.freshRoot());
        m_window.reset();
        makeShownWindow(archive.get());
        // The window goes before the archive it was given, also on a failure.
        const auto closeWindow = qScopeGuard([this] { m_window.reset(); });
        const QString video = m_scratch.filePath(u"recording.mp4"_s);
        QFile file(video);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Filler bytes, not a playable video. That is enough because the editor is kept from
        // opening the file.
        file.write(QByteArray(4096, 'v'));
        file.close();

        VideoEditor* editor = ensureVideoEditor(*m_window);
        QVERIFY(editor);
        // Makes the editor look occupied with another file, which is the situation under test,
        // without needing a real video to probe.
        setEditorLoading(*editor, true);

        QString message;
        QByteArray lastEvent;
        {
            EventLines events;
            const QString id = startImmediate();
            CaptureOutcome recorded;
            recorded.status = CaptureStatus::Captured;
            recorded.videoPath = video;
            complete(id, recorded);
            // Message and event are copied at once and compared later, after the loading state has
            // been taken back. A failing check then cannot return with the editor still marked as
            // loading.
            message = m_window->statusBar()->currentMessage();
            lastEvent = events.lines().last();
        }
        setEditorLoading(*editor, false);
        // The new video must not have been queued for opening either: the editor is free again,
        // and nothing may follow.
        QVERIFY(!m_window->videoSession().opening());
        QVERIFY(!m_window->videoMode());
        QCOMPARE(message, status.contains("%1"_L1) ? status.arg(video) : status);
        QCOMPARE(lastEvent, QByteArray(R"({"event":"video-capture-success"})"));
        // A video handed to the archive may still be being written; the window and the archive go
        // after that work is done.
        if (archive)
            QTRY_VERIFY(!archive->isBusy());
        m_window.reset();
    }

    // A refused archive hand-off is not reported as filed.
    void refusedVideoIsNotReportedAsFiled()
    {
        // A second store on a root that another one holds refuses every write.
        const QString root = m_scratch.freshRoot();
        // Constructed first, so it is the one that holds the root, and it must stay alive for the
        // whole test to keep the second store locked out.
        CaptureArchive holder(root);
        CaptureArchive archive(root);
        m_window.reset();
        makeShownWindow(&archive);
        const QString id = startImmediate();
        CaptureOutcome recorded;
        recorded.status = CaptureStatus::Captured;
        recorded.videoPath = m_scratch.filePath(u"refused.mp4"_s);
        // The settings are empty, so the attempt to archive comes from the default of the
        // preference. The answer must name the file, since the user has no archive entry to find
        // it by.
        complete(id, recorded);
        QCOMPARE(m_window->statusBar()->currentMessage(),
                 u"Video aufgenommen: %1. Es konnte nicht im Archiv abgelegt werden. Das bisherige Video bleibt "
                 "geöffnet."_s.arg(recorded.videoPath));
        // The window was given a store that is local to this function, and cleanup() would come
        // too late to part them.
        m_window.reset();
    }

    // The destination in the outcome decides: the blue picture goes to the clipboard and the
    // yellow document stays as it was.
    void clipboardDestinationLeavesTheDocument()
    {
        m_window->setImage(picture(Qt::yellow), false);
        const QString id = startImmediate();
        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Captured;
        outcome.image = picture(Qt::blue);
        outcome.destination = CaptureDestination::Clipboard;
        QSignalSpy notices(m_window.get(), &MainWindow::quickToolMessage);
        complete(id, outcome);
        QCOMPARE(QGuiApplication::clipboard()->image().pixelColor(0, 0), QColor(Qt::blue));
        QCOMPARE(m_window->documentState().baseImage.pixelColor(0, 0), QColor(Qt::yellow));
        QCOMPARE(notices.last().first().toString(), u"Fertiges Bild in die Zwischenablage kopiert."_s);
    }

    // Removing the archive entry the document came from detaches it.
    void removedEntryDetachesTheDocument()
    {
        CaptureArchive archive(m_scratch.freshRoot());
        m_window.reset();
        makeShownWindow(&archive);
        const QString id = startImmediate();
        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Captured;
        outcome.image = picture();
        complete(id, outcome);
        // The entry is written after the picture has been adopted, so the id appears a while
        // later.
        QTRY_VERIFY(!session().archiveEntryId().isEmpty());
        const QString entry = session().archiveEntryId();
        QCOMPARE(session().projectPath(), archive.projectPath(entry));
        // The signal is sent by hand, without deleting anything, to test the window's reaction
        // alone. A foreign id comes first, to show that the window compares ids and does not
        // detach at any removal.
        Q_EMIT archive.entryRemoved(u"another"_s);
        QCOMPARE(session().archiveEntryId(), entry);
        Q_EMIT archive.entryRemoved(entry);
        QVERIFY(session().archiveEntryId().isEmpty());
        QVERIFY(session().projectPath().isEmpty());
        // Without its entry the picture has no stored copy left, so it has to count as unsaved
        // again; otherwise closing could lose it without a question.
        QVERIFY(session().unsavedChanges());
        // Lets the store finish its work before the window and then the archive are destroyed.
        QTRY_VERIFY(!archive.isBusy());
        m_window.reset();
    }
};

GLIMMORA_TEST_MAIN(CaptureStartTest)
#include "tst_capturestart.moc"
