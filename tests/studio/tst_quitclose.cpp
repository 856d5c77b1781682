// When the editor window lets the program end: closing, quitting with its
// 100 ms poll, the unsaved-changes question, and the update hand-off that
// waits for the end.

#include "editorfixture.h"
#include "support/testsession.h"

#include "app/updatedialog.h"
#include "app/updatedialog_p.h"
#include "archive/archivefixture.h"
#include "archive/capturearchive.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QUndoStack>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// At 64 by 48 it differs from the 800 by 500 test card, so a test can tell from the size alone
// which of the two the window holds.
QImage picture()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    return image;
}

// Counts the window's answers to a close or quit. The spies see only what is emitted after they
// are built, so a test creates this after its set-up and before the step it measures.
struct Outcome {
    explicit Outcome(MainWindow* window)
        : accepted(window, &MainWindow::shutdownAccepted)
        , cancelled(window, &MainWindow::shutdownCancelled)
        , gamingStop(window, &MainWindow::gamingStopRequested)
    {
    }
    QSignalSpy accepted;
    QSignalSpy cancelled;
    QSignalSpy gamingStop;
};

} // namespace

// Tests that need a window build their own on a fake capture service. The service, and the archive
// where there is one, is declared before the window so that it is destroyed after it. Waits with
// QTest::qWait and QTRY_COMPARE keep the event loop turning; without that the timed checks of a
// pending quit could not run.
class QuitCloseTest : public QObject
{
    Q_OBJECT

private:
    ArchiveScratch m_scratch;

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no setting
    // stored by one row reaches the next.
    void init()
    {
        QSettings().clear();
    }

    // What one close of a shown window decides at once.
    void closeDecision_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("quitPending");
        QTest::addColumn<int>("gamingStops");
        QTest::addColumn<QString>("message");
        QTest::newRow("clean document") << u"clean"_s << true << true << false << 0 << QString();
        // close() returns false although the window disappears: the close event is refused and the
        // window hides itself, so the program goes on with no quit pending.
        QTest::newRow("capture panel available") << u"panel"_s << false << true << false << 0 << QString();
        // The refused close turns into a pending quit and asks once for the recording to stop.
        // With a panel, as in the next row, the same recording goes on and the window only hides.
        QTest::newRow("replay running, no panel") << u"replay"_s << false << false << true << 1 << QString();
        QTest::newRow("replay running, panel available") << u"replayPanel"_s << false << true << false << 0 << QString();
        // A job refuses the close outright and leaves no quit pending, so the user has to close
        // again later. requestQuit() behaves differently here, see quitWaitsForTheWindowsJob().
        QTest::newRow("busy") << u"busy"_s << false << false << false << 0
                              << u"Bitte den laufenden Vorgang beenden oder abbrechen."_s;
        QTest::newRow("recovery copy being written") << u"recovery"_s << false << false << false << 0
                                                     << u"Bitte den laufenden Vorgang beenden oder abbrechen."_s;
    }
    void closeDecision()
    {
        QFETCH(QString, situation);
        QFETCH(bool, closed);
        QFETCH(bool, hidden);
        QFETCH(bool, quitPending);
        QFETCH(int, gamingStops);
        QFETCH(QString, message);
        FakeCaptureService service;
        auto window = makeWindow(service);
        // The second argument says whether the picture counts as unsaved. False keeps the
        // unsaved-changes question out of these rows.
        QVERIFY(window->setImage(picture(), false));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        if (situation == u"panel"_s || situation == u"replayPanel"_s)
            window->setBackgroundPanelAvailable(true);
        // The prefix matches both "replay" and "replayPanel"; the latter has had its panel made
        // available just above.
        if (situation.startsWith(u"replay"_s))
            window->setReplayState(true, false);
        if (situation == u"busy"_s)
            window->setBusy(true);
        if (situation == u"recovery"_s) {
            // Unsaved work, whose recovery copy is on its way to the disk.
            QVERIFY(window->setImage(picture(), true));
            // The order matters: a document without changes gets no recovery copy, so the picture
            // has to be set as unsaved first. The write must still be running when close() is
            // called, which the next check makes sure of.
            window->recoverPeriodically();
            QVERIFY(window->documentSession().recoveryWriting());
        }
        const Outcome outcome(window.get());

        QCOMPARE(window->close(), closed);
        QCOMPARE(window->isHidden(), hidden);
        QCOMPARE(window->isClosing(), closed);
        QCOMPARE(outcome.accepted.size(), closed ? 1 : 0);
        // A refused close is not a cancelled quit: even the rows that keep the window open
        // announce no cancellation.
        QCOMPARE(outcome.cancelled.size(), 0);
        QCOMPARE(window->quitPending(), quitPending);
        QCOMPARE(outcome.gamingStop.size(), gamingStops);
        // An empty message means that the row says nothing about the status bar, not that the bar
        // must be empty.
        if (!message.isEmpty())
            QCOMPARE(window->statusBar()->currentMessage(), message);
        // The write goes on after the refused close. Waiting for its end, up to 60 seconds, lets
        // clearRecovery() meet a finished copy.
        if (situation == u"recovery"_s) {
            // No copy is left behind for a later start to offer.
            QVERIFY(QTest::qWaitFor([&] { return !window->documentSession().recoveryWriting(); }, 60000));
            window->clearRecovery(QString());
        }
    }

    // Two separate flags hold this quit: the recording itself and the work the recorder still has
    // to do afterwards. Both are set at the start and dropped one after the other, and only the
    // second drop may let the window go.
    void replayThatStopsLetsTheQuitEnd()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);
        window->show();
        window->setReplayState(true, false);
        window->setReplayBusyForQuit(true);
        const Outcome outcome(window.get());
        window->requestQuit();
        QCOMPARE(outcome.gamingStop.size(), 1);
        // 250 ms spans two turns of the 100 ms poll, so a quit that ignored the recording would
        // have been accepted by now.
        QTest::qWait(250);
        QCOMPARE(outcome.accepted.size(), 0);

        window->setReplayState(false, false);
        QTest::qWait(250);
        QCOMPARE(outcome.accepted.size(), 0); // still busy saving a clip
        // The recording has ended, yet the word is still "replay": the busy flag alone keeps it in
        // the list.
        QCOMPARE(window->quitWaitsFor(), QStringList{u"replay"_s});
        window->setReplayBusyForQuit(false);
        // No further request is made. The pending quit notices by itself that nothing holds it any
        // more, which takes a turn of the event loop.
        QTRY_COMPARE(outcome.accepted.size(), 1);
        QVERIFY(window->isClosing());
        // Nothing more once closing.
        window->requestQuit();
        // The count is still the 1 from the first request, so neither the repeated checks nor this
        // second request asked for another stop.
        QCOMPARE(outcome.gamingStop.size(), 1);
        window->close();
        QCOMPARE(outcome.accepted.size(), 1);
    }

    // Unlike a plain close, which a job refuses for good, a requested quit stays pending through
    // the job and ends once the job does.
    void quitWaitsForTheWindowsJob()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);
        window->show();
        window->setBusy(true);
        const Outcome outcome(window.get());
        window->requestQuit();
        QTest::qWait(300);
        QCOMPARE(outcome.accepted.size(), 0);
        // What the session's end names when it runs out of time.
        QCOMPARE(window->quitWaitsFor(), QStringList{u"busy"_s});
        window->setBusy(false);
        QTRY_COMPARE(outcome.accepted.size(), 1);
        // After acceptance the list is not empty: "closing" stands for the window's own way out.
        QCOMPARE(window->quitWaitsFor(), QStringList{u"closing"_s});
    }

    // A close during an archive write is put off, not dropped: the window makes itself busy, waits
    // for the archive and then closes without being asked again.
    void archiveWritesFinishBeforeTheClose()
    {
        CaptureArchive archive(m_scratch.freshRoot());
        FakeCaptureService service;
        auto window = makeWindow(service, &archive);
        window->show();
        QVERIFY(window->setImage(picture(), false));
        const Outcome outcome(window.get());
        archive.createEntry(window->documentState(), 1);
        // Guards the set-up: had the write already finished, the close below would succeed at once
        // and show nothing about waiting.
        QVERIFY(archive.isBusy());

        QVERIFY(!window->close());
        QVERIFY(window->isBusy());
        // Looks for one word instead of comparing the whole list, because the window is busy as
        // well by now and may add a word of its own.
        QVERIFY(window->quitWaitsFor().contains(u"archive"_s));
        QCOMPARE(window->statusBar()->currentMessage(), u"Aufnahmen werden vor dem Schließen im Archiv gespeichert …"_s);
        // close() was called only once, above; this acceptance comes from the window itself after
        // the archive's last write.
        QTRY_COMPARE(outcome.accepted.size(), 1);
        QVERIFY(window->isClosing());
        QVERIFY(!window->isBusy());
    }

    void unsavedChangesQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("accepted");
        QTest::addColumn<int>("cancelled");
        // The two numbers are the expected counts of accepted and cancelled, so each row ends in
        // exactly one of the two signals.
        QTest::newRow("discard") << int(QMessageBox::Discard) << 1 << 0;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << 0 << 1;
    }
    void unsavedChangesQuestion()
    {
        QFETCH(int, answer);
        QFETCH(int, accepted);
        QFETCH(int, cancelled);
        FakeCaptureService service;
        auto window = makeWindow(service);
        window->show();
        QVERIFY(window->setImage(picture(), true));
        const Outcome outcome(window.get());
        QString question;
        // Armed before the quit is requested, because the question opens in the course of it. The
        // text lands in the string for the comparison below.
        answerNextMessageBox(QMessageBox::StandardButton(answer), &question);
        window->requestQuit();
        // The sum ends the wait at whichever signal comes first: 1 + 0 for discard, 0 + 1 for
        // cancel. The short wait after it gives a wrong second signal time to arrive before the
        // counts are compared one by one.
        QTRY_COMPARE(outcome.accepted.size() + outcome.cancelled.size(), 1);
        QTest::qWait(50);
        QCOMPARE(question, u"Das aktuelle Bild enthält ungesicherte Änderungen. Möchtest du es als bearbeitbares "
                           "Projekt speichern?"_s);
        QCOMPARE(outcome.accepted.size(), accepted);
        QCOMPARE(outcome.cancelled.size(), cancelled);
        QCOMPARE(window->isClosing(), accepted == 1);
        // An accepted quit stays pending while the window closes; only the cancelled one is taken
        // back.
        QCOMPARE(window->quitPending(), accepted == 1);
        QVERIFY(!window->replaceConfirmationOpen());
    }

    // The question let the close through, but the close that follows is
    // refused (the replay recorder started meanwhile): the window must not
    // stay half closed.
    void refusedCloseAfterTheQuestion()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);
        window->show();
        QVERIFY(window->setImage(picture(), true));
        const Outcome outcome(window.get());
        MainWindow* raw = window.get();
        // The recording starts while the question is open and before the click, so the answer
        // allows a close that the new state then forbids. Started after the click, it might come
        // too late to refuse anything.
        answerNextModal([raw](QWidget* modal) {
            raw->setReplayState(true, false);
            static_cast<QMessageBox*>(modal)->button(QMessageBox::Discard)->click();
        });
        window->requestQuit();
        QTRY_COMPARE(outcome.cancelled.size(), 1);
        // Gives a check left over from the given-up quit time to run; the recording must not be
        // able to end the program later on.
        QTest::qWait(250);
        QCOMPARE(outcome.accepted.size(), 0);
        QVERIFY(!window->isClosing());
        QVERIFY(!window->quitPending());
        QVERIFY(window->isVisible());

        // The window still works: a later quit asks again and ends.
        window->setReplayState(false, false);
        answerNextMessageBox(QMessageBox::Discard);
        window->requestQuit();
        QTRY_COMPARE(outcome.accepted.size(), 1);
        QCOMPARE(outcome.cancelled.size(), 1);
    }

    // The image size shows each outcome: 800 by 500 means that the card replaced the document, 64
    // by 48 that the document stayed.
    void testCardCountsAsSaved()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);
        window->showTestCard();
        QVERIFY(window->hasImage());
        QCOMPARE(window->documentState().baseImage.size(), QSize(800, 500));
        QVERIFY(!window->isWindowModified());
        QCOMPARE(window->statusBar()->currentMessage(), u"Eigenes Testbild – enthält keine persönlichen Inhalte."_s);

        // Over an unsaved document it waits for the question.
        QVERIFY(window->setImage(picture(), true));
        // The answer has to be armed before the call, since the size is read right after
        // showTestCard() returns. Cancel keeps the picture, Discard further down lets the card in.
        answerNextMessageBox(QMessageBox::Cancel);
        window->showTestCard();
        QCOMPARE(window->documentState().baseImage.size(), QSize(64, 48));
        answerNextMessageBox(QMessageBox::Discard);
        window->showTestCard();
        QCOMPARE(window->documentState().baseImage.size(), QSize(800, 500));

        // The picture set here is a saved one, so no question could stop the card: if the size
        // stays 64 by 48, the busy state alone did it. setImage() itself still works while busy.
        window->setBusy(true);
        QVERIFY(window->setImage(picture(), false));
        window->showTestCard();
        QCOMPARE(window->documentState().baseImage.size(), QSize(64, 48));
        window->setBusy(false);
    }

    void testCardPixels()
    {
        const QImage card = drawTestCard();
        QCOMPARE(card.size(), QSize(800, 500));
        QCOMPARE(card.format(), QImage::Format_RGB32);
        struct Probe {
            QPoint at;
            const char* color;
        };
        // Points far apart within one area pin down its extent, such as (2, 2) and (790, 105) for
        // the band at the top. Others lie between areas: x = 270 falls in the gap between the
        // block probed up to 255 and the one probed from 295, and must show the background.
        for (const Probe& probe : {Probe{{2, 2}, "#214f8b"}, Probe{{790, 105}, "#214f8b"},
                                   Probe{{45, 160}, "#167d8d"}, Probe{{255, 330}, "#167d8d"},
                                   Probe{{295, 160}, "#e1a126"}, Probe{{545, 160}, "#bc4d68"},
                                   Probe{{755, 330}, "#bc4d68"}, Probe{{270, 200}, "#f4f7fb"},
                                   Probe{{795, 495}, "#f4f7fb"}, Probe{{20, 140}, "#f4f7fb"}})
            QCOMPARE(card.pixelColor(probe.at).name(), QLatin1String(probe.color));
        // Both texts are drawn: white in the band, dark below the blocks.
        bool white = false;
        bool dark = false;
        // One pixel of the exact text colour is enough. Smoothed glyph edges are blends and do not
        // match, but the inside of a stroke does, so the test needs no particular glyph shapes.
        // qRgb() sets alpha to 255, as pixel() reports it for this format.
        for (int y = 15; y < 95; ++y)
            for (int x = 35; x < 400; ++x)
                white = white || card.pixel(x, y) == qRgb(255, 255, 255);
        for (int y = 375; y < 460; ++y)
            for (int x = 40; x < 400; ++x)
                dark = dark || card.pixel(x, y) == qRgb(0x20, 0x33, 0x4f);
        QVERIFY(white);
        QVERIFY(dark);
    }

    void aboutBoxIsNewEachTime()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);
        window->show();
        QAction* about = window->findChild<QAction*>(u"aboutGlimmoraAction"_s);
        about->trigger();
        // Triggered again while the first box is still open, which must give a second box and not
        // raise the first.
        about->trigger();
        const QList<QDialog*> boxes = window->findChildren<QDialog*>(u"aboutGlimmoraDialog"_s);
        QCOMPARE(boxes.size(), 2);
        QDialog* box = boxes.constFirst();
        QVERIFY(box->isVisible());
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        for (const char* name : {"aboutLogo", "aboutTitle", "aboutVersion", "aboutProvider", "aboutWebsite",
                                 "aboutDescription", "aboutCopyright"})
            QVERIFY2(box->findChild<QLabel*>(QLatin1String(name)), name);
        QCOMPARE(box->findChild<QLabel*>(u"aboutTitle"_s)->text(), u"Glimmora"_s);
        QVERIFY(!box->findChild<QLabel*>(u"aboutLogo"_s)->pixmap().isNull());
        // The guarded pointer becomes null only when the box is destroyed, so the wait below
        // proves that accepting deletes it and does not merely hide it. From then on the first
        // pointer in the list dangles, and only the last one is used.
        const QPointer<QDialog> first = box;
        box->accept();
        QTRY_VERIFY(!first);
        boxes.constLast()->accept();
    }

    void updateDialogIsBuiltOnce()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);
        window->show();
        QAction* check = window->findChild<QAction*>(u"checkForUpdatesAction"_s);
        check->trigger();
        auto* dialog = window->findChild<UpdateDialog*>();
        QVERIFY(dialog);
        // Hiding keeps the dialog, so the next trigger shows the same one again. Closing it, at
        // the end of the test, destroys it once the event loop runs.
        dialog->hide();
        check->trigger();
        QCOMPARE(window->findChildren<UpdateDialog*>().size(), 1);
        QVERIFY(dialog->isVisible());
        dialog->close();
        QTRY_VERIFY(!window->findChild<UpdateDialog*>());
    }

    // Either a busy window or a running recording turns the installation away with the same
    // notice, and no quit may be left pending from it. The two causes are tried one at a time, so
    // that neither can stand in for the other.
    void installWaitsForIdle()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);
        window->show();
        window->findChild<QAction*>(u"checkForUpdatesAction"_s)->trigger();
        auto* dialog = window->findChild<UpdateDialog*>();
        // Gives the dialog a verified installer without a download, so that the request is turned
        // away for the window's state and not for want of a file.
        setVerifiedInstallerForTesting(*dialog, VerifiedInstaller{u"/tmp/downloaded/installer"_s, u"2.0"_s});
        window->setBusy(true);
        QString notice;
        answerNextMessageBox(QMessageBox::Ok, &notice);
        Q_EMIT dialog->installRequested();
        QCOMPARE(notice, u"Beende zuerst die laufende Aufnahme oder den laufenden Vorgang."_s);
        QVERIFY(!window->quitPending());
        QVERIFY(dialog->isVisible());

        window->setBusy(false);
        // Only the fake's field changes and no signal tells the window, so the window has to ask
        // the service at the moment of the request.
        service.recording = true;
        answerNextMessageBox(QMessageBox::Ok, &notice);
        // Removes the text of the first round. Otherwise the comparison below would pass even if
        // no second notice appeared.
        notice.clear();
        Q_EMIT dialog->installRequested();
        QCOMPARE(notice, u"Beende zuerst die laufende Aufnahme oder den laufenden Vorgang."_s);
        QVERIFY(!window->quitPending());
        service.recording = false;

        // Idle, the dialog steps aside and the program quits first.
        Q_EMIT dialog->installRequested();
        QVERIFY(!dialog->isVisible());
        // Checked straight after the signal, before the event loop turns: the quit is on its way
        // but not yet accepted.
        QVERIFY(window->quitPending());
    }

    void installerStartsAfterTheQuit_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<int>("launcher"); // 0 none, 1 fails, 2 starts
        QTest::addColumn<bool>("warning");
        QTest::addColumn<int>("launches");
        // A working launcher is given here on purpose: with nothing verified it must not be
        // called, and the user gets no warning either.
        QTest::newRow("nothing verified") << false << 2 << false << 0;
        QTest::newRow("no launcher") << true << 0 << true << 0;
        QTest::newRow("launcher fails") << true << 1 << true << 1;
        QTest::newRow("launcher starts") << true << 2 << false << 1;
    }
    void installerStartsAfterTheQuit()
    {
        QFETCH(bool, ready);
        QFETCH(int, launcher);
        QFETCH(bool, warning);
        QFETCH(int, launches);
        FakeCaptureService service;
        auto window = makeWindow(service);
        window->show();
        window->findChild<QAction*>(u"checkForUpdatesAction"_s)->trigger();
        auto* dialog = window->findChild<UpdateDialog*>();
        if (ready)
            setVerifiedInstallerForTesting(*dialog, VerifiedInstaller{u"/tmp/downloaded/installer"_s, u"2.0"_s});
        QStringList started;
        if (launcher > 0) {
            // The call is recorded before the result is returned, so a failing launcher still
            // counts as one launch. Only the value 2 reports success.
            window->setInstallerLauncher([&started, launcher](const QString& file, const QString& version) {
                started << file + u' ' + version;
                return launcher == 2;
            });
        }
        QString shown;
        if (warning)
            answerNextMessageBox(QMessageBox::Ok, &shown);
        // Emits the signal directly instead of running a whole quit, because acceptance alone sets
        // off the installer. The results are read at once, so the hand-off has to happen within
        // the signal.
        Q_EMIT window->shutdownAccepted();
        QCOMPARE(started.size(), launches);
        if (launches)
            QCOMPARE(started.constFirst(), u"/tmp/downloaded/installer 2.0"_s);
        QCOMPARE(shown, warning ? u"Der Installer konnte nicht gestartet werden."_s : QString());
        // Only a successful start uses up the verified installer. After a missing or failing
        // launcher (0 or 1) it is still there; in the first row there was none to begin with.
        QCOMPARE(dialog->verifiedInstaller().has_value(), ready && launcher != 2);
    }

    void cancelledQuitBringsTheDialogBack()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);
        window->show();
        window->findChild<QAction*>(u"checkForUpdatesAction"_s)->trigger();
        auto* dialog = window->findChild<UpdateDialog*>();
        // Puts the dialog in the state an install request leaves it in. No installer is set, so
        // the dialog's return depends only on the cancelled quit.
        dialog->hide();
        Q_EMIT window->shutdownCancelled();
        QVERIFY(dialog->isVisible());
    }
};

GLIMMORA_TEST_MAIN(QuitCloseTest)
#include "tst_quitclose.moc"
