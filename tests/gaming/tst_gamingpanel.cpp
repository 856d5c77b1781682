// The replay panel offscreen, on the controller with fake services: stored
// values and their clamping, the blackbox draft, the media sources, which
// profile may start and stop what, the sound check with the real ffprobe,
// and outside text on its lines.

#include "gaming/gamingpanel.h"
#include "gaming/gamingpanel_p.h"
#include "gaming/replaysession.h"
#include "gamingrig.h"
#include "support/testsession.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QFile>
#include <QFileInfo>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Builds the replay panel on a controller with fake services, finds its widgets by object name and
// works them as a user would. A gaming panel writes its choices to QSettings, while a blackbox
// panel keeps them in a draft and signals changes, so the tests look at both places. Stored values
// and capabilities are set before the panel is built, because it fills its fields then. Starts are
// judged by the prepare calls the fake service collected. Sound files come from ffmpeg and are
// checked in the background, so those tests wait for an outcome.
template <typename T>
T* field(QWidget& panel, const QString& name)
{
    T* widget = panel.findChild<T*>(name);
    if (!widget)
        qWarning("no %s", qPrintable(name));
    return widget;
}

// The arguments go in after -y, which lets ffmpeg overwrite a file, and end with the output path.
// Without ffmpeg, after 30 seconds or on a nonzero exit the result is false, so the caller's
// QVERIFY stops the test.
bool makeSound(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                 QStringList{"-v", "error", "-y"} + arguments);
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
}

} // namespace

// The temporary folder belongs to the test object and outlives the single tests, so files made by
// a data function are still there when its rows run.
class GamingPanelTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    // ffprobe alone can take seconds to start on a busy test machine; what
    // the check accepts is under test here, not its time limit.
    void initTestCase() { setSoundProbeWait(30000); }
    // Runs before each row and not just once per test, so a row starts from an empty store. Data
    // functions run earlier, so settings written there would be lost; the test bodies write their
    // own.
    void init() { QSettings().clear(); }

    void storedValuesAreClamped_data()
    {
        QTest::addColumn<bool>("blackbox");
        // An invalid QVariant in the stored columns means that the key is left out, so the default
        // has to appear.
        QTest::addColumn<QVariant>("minutes");
        QTest::addColumn<QVariant>("fps");
        QTest::addColumn<QVariant>("height");
        QTest::addColumn<int>("shownMinutes");
        QTest::addColumn<int>("shownFps");
        QTest::addColumn<int>("shownHeight");
        QTest::addColumn<QString>("suffix");

        QTest::newRow("gaming defaults") << false << QVariant() << QVariant() << QVariant() << 5 << 30 << 0
                                         << " Minuten";
        QTest::newRow("blackbox defaults") << true << QVariant() << QVariant() << QVariant() << 5 << 20 << 720
                                           << " Minuten";
        // 45 minutes come down to the limit of 30. The rate 25 and the height 480 are not among
        // the choices and fall back to the defaults.
        QTest::newRow("gaming unknown rate") << false << QVariant(45) << QVariant(25) << QVariant(480) << 30 << 30 << 0
                                             << " Minuten";
        // Nearest to 25 would be 24, which the form knows, but the expected rate is the default
        // 20. 0 minutes are raised to 1, which also takes the singular.
        QTest::newRow("blackbox unknown rate") << true << QVariant(0) << QVariant(25) << QVariant(480) << 1 << 20
                                               << 720 << " Minute";
        QTest::newRow("text values") << true << QVariant("12") << QVariant("60") << QVariant("1080") << 12 << 60
                                     << 1080 << " Minuten";
        // Text that is no number gives the default of 5. Read as 0 it would be raised to 1, as in
        // the blackbox row with 0, so the failed conversion has to be noticed.
        QTest::newRow("no number") << false << QVariant("many") << QVariant("fast") << QVariant("big") << 5 << 30 << 0
                                   << " Minuten";
    }
    void storedValuesAreClamped()
    {
        QFETCH(bool, blackbox);
        QFETCH(QVariant, minutes);
        QFETCH(QVariant, fps);
        QFETCH(QVariant, height);
        const QString prefix = blackbox ? "blackbox/" : "gaming/";
        {
            QSettings settings;
            if (minutes.isValid())
                settings.setValue(prefix + "minutes", minutes);
            if (fps.isValid())
                settings.setValue(prefix + "fps", fps);
            if (height.isValid())
                settings.setValue(prefix + "maxVideoHeight", height);
        }
        GamingRig rig;
        ReplaySession session(*rig.controller);
        // Declared before the panel so that it is destroyed after it; the other way round the page
        // would delete a child that lives on the stack.
        QWidget page; // the settings dialog's page
        GamingPanel panel(*rig.controller, blackbox ? &page : nullptr, &session, blackbox);
        const QString name = blackbox ? "blackbox" : "gaming";
        QCOMPARE(panel.objectName(), name + "Panel");
        QCOMPARE(panel.windowTitle(), blackbox ? QString("Blackbox") : QString("Gaming-Modus"));
        // A widget with a parent is embedded and no window of its own, so the blackbox form can
        // sit in the page.
        QCOMPARE(panel.isWindow(), !blackbox);
        auto* minutesBox = field<QSpinBox>(panel, name + "Minutes");
        QFETCH(int, shownMinutes);
        QFETCH(int, shownFps);
        QFETCH(int, shownHeight);
        QFETCH(QString, suffix);
        QCOMPARE(minutesBox->value(), shownMinutes);
        QCOMPARE(minutesBox->suffix(), suffix);
        QCOMPARE(field<QComboBox>(panel, name + "FrameRate")->currentData().toInt(), shownFps);
        QCOMPARE(field<QComboBox>(panel, name + "Resolution")->currentData().toInt(), shownHeight);
        minutesBox->setValue(1);
        QCOMPARE(minutesBox->suffix(), QString(" Minute"));
        minutesBox->setValue(2);
        QCOMPARE(minutesBox->suffix(), QString(" Minuten"));

        if (blackbox) {
            // The stored profile gives the same values without a form.
            const GamingRecordingOptions saved = GamingPanel::savedBlackboxMedia(rig.service->caps);
            QCOMPARE(saved.fps, shownFps);
            QCOMPARE(saved.maxVideoHeight, shownHeight);
            QVERIFY(saved.blackbox);
            GamingPanel::startSavedBlackbox(session);
            QCOMPARE(rig.service->prepares.size(), 1);
            // The field shows 2 by now, yet the buffer follows the stored minutes: 12 stored give
            // 720 seconds. The draft has no say in this start.
            QCOMPARE(rig.service->prepares.constFirst().bufferSeconds, shownMinutes * 60);
            QCOMPARE(rig.service->prepares.constFirst().fps, shownFps);
        }
    }

    void savedMediaKeepsStoredChoices()
    {
        GamingRig rig;
        // A copy, so the rig keeps its full list for the checks at the end.
        VideoRecordingCapabilities caps = rig.service->caps;
        caps.systemAudioDevices.clear();
        caps.defaultSystemAudio = false;
        caps.cursor = false;
        // On by default only: a missing source is dropped.
        GamingRecordingOptions options = GamingPanel::savedBlackboxMedia(caps);
        QVERIFY(!options.systemAudio);
        QVERIFY(!options.cursor);
        QVERIFY(!options.microphone);
        // Chosen by the user: kept, so the controller's check names it.
        QSettings().setValue("blackbox/systemAudio", true);
        QSettings().setValue("blackbox/systemAudioDevice", "gone.monitor");
        options = GamingPanel::savedBlackboxMedia(caps);
        QVERIFY(options.systemAudio);
        QCOMPARE(options.systemAudioDevice, QString("gone.monitor"));
        // Dropping the stored device in silence would record other sound than the user chose, or
        // none. Keeping it makes the check fail with a text instead.
        QVERIFY(!rig.controller->mediaOptionsError(options).isEmpty());
        QCOMPARE(GamingPanel::savedBlackboxMedia(rig.service->caps).systemAudio, true);
    }

    void blackboxDefaultsAreTyped()
    {
        const QMap<QString, QVariant> defaults = GamingPanel::blackboxDefaults();
        QCOMPARE(defaults.size(), 13);
        // The type is checked by itself because QVariant compares numbers across numeric types, so
        // a 64-bit integer would pass a plain comparison.
        QCOMPARE(defaults.value("blackbox/minutes").typeId(), QMetaType::Int);
        QCOMPARE(defaults.value("blackbox/shortcut"), QVariant(QString("Shift+F8")));
        QCOMPARE(defaults.value("blackbox/fps"), QVariant(20));
        QCOMPARE(defaults.value("blackbox/maxVideoHeight"), QVariant(720));
        QCOMPARE(defaults.value("blackbox/systemAudio"), QVariant(true));
        QCOMPARE(defaults.value("blackbox/cursor"), QVariant(true));
        QCOMPARE(defaults.value("blackbox/webcam"), QVariant(false));
        // value() gives an invalid QVariant for an unknown key, which differs from an empty
        // string, so this also proves that the key is there.
        QCOMPARE(defaults.value("blackbox/soundCompleted"), QVariant(QString()));
    }

    void blackboxDraftSignalsEachChange()
    {
        QSettings().setValue("blackbox/fps", "24"); // as a settings file gives it back
        GamingRig rig;
        GamingPanel panel(*rig.controller, nullptr, nullptr, true);
        QSignalSpy changed(&panel, &GamingPanel::preferencesChanged);
        QCOMPARE(panel.preferences.size(), 13);
        // The text 24 was turned into a number on loading. Left as text it would differ from the
        // number set below and look like a change.
        QCOMPARE(panel.preferences.value("blackbox/fps"), QVariant(24));
        auto* fps = field<QComboBox>(panel, "blackboxFrameRate");
        // The same value again is no change.
        panel.setPreference("fps", 24);
        QCOMPARE(changed.size(), 0);
        fps->setCurrentIndex(fps->findData(60));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(panel.preferences.value("blackbox/fps"), QVariant(60));
        field<QSpinBox>(panel, "blackboxMinutes")->setValue(9);
        QCOMPARE(changed.size(), 2);
        field<QCheckBox>(panel, "blackboxCursor")->setChecked(false);
        QCOMPARE(changed.size(), 3);
        QCOMPARE(panel.preferences.value("blackbox/cursor"), QVariant(false));
        // Nothing reached the store.
        QCOMPARE(QSettings().value("blackbox/fps").toString(), QString("24"));
        QVERIFY(!QSettings().contains("blackbox/minutes"));

        // Loading replaces draft and fields without a word.
        QMap<QString, QVariant> values{{"blackbox/minutes", 3}, {"blackbox/fps", 25}, {"other/key", 1}};
        // The map is incomplete on purpose: absent keys go back to their defaults, a key from
        // elsewhere is left out and the unknown rate 25 becomes 20.
        panel.loadPreferences(values);
        // Still the 3 signals from before, although fields have changed: loaded values must not be
        // taken for edits by the user.
        QCOMPARE(changed.size(), 3);
        QCOMPARE(panel.preferences.size(), 13);
        QVERIFY(!panel.preferences.contains("other/key"));
        QCOMPARE(field<QSpinBox>(panel, "blackboxMinutes")->value(), 3);
        QCOMPARE(fps->currentData().toInt(), 20);
        QCOMPARE(panel.preferences.value("blackbox/cursor"), QVariant(true));
        QVERIFY(field<QCheckBox>(panel, "blackboxCursor")->isChecked());
    }

    void gamingWritesEachChangeAtOnce()
    {
        GamingRig rig;
        GamingPanel panel(*rig.controller, nullptr, nullptr, false);
        QSignalSpy changed(&panel, &GamingPanel::preferencesChanged);
        auto* fps = field<QComboBox>(panel, "gamingFrameRate");
        fps->setCurrentIndex(fps->findData(60));
        field<QCheckBox>(panel, "gamingMicrophone")->setChecked(false);
        QCOMPARE(QSettings().value("gaming/fps").toInt(), 60);
        field<QSpinBox>(panel, "gamingMinutes")->setValue(7);
        // Minutes and key wait for Start.
        QVERIFY(!QSettings().contains("gaming/minutes"));
        field<QKeySequenceEdit>(panel, "gamingShortcut")->setKeySequence(QKeySequence("Ctrl+Alt+S"));
        // Start is where these two values are stored; the 7 minutes reach the service as 420
        // seconds.
        panel.startProfile();
        QCOMPARE(QSettings().value("gaming/minutes").toInt(), 7);
        QCOMPARE(QSettings().value("gaming/shortcut").toString(), QString("Ctrl+Alt+S"));
        // This form has no draft: its changes are stored directly, so there is nothing to announce
        // or to take over later.
        QCOMPARE(changed.size(), 0);
        QVERIFY(panel.preferences.isEmpty());
        QCOMPARE(rig.service->prepares.size(), 1);
        QCOMPARE(rig.service->prepares.constFirst().bufferSeconds, 7 * 60);
        QCOMPARE(rig.service->prepares.constFirst().fps, 60);
        QVERIFY(!rig.service->prepares.constFirst().blackbox);
    }

    void mediaControls_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("systemDefault");
        QTest::addColumn<bool>("devices");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("storedDevice");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("checkEnabled");
        QTest::addColumn<bool>("startEnabled");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("deviceEnabled");

        // The default wants sound, but the user did not ask for it, so the box is cleared and
        // Start stays free.
        QTest::newRow("default, nothing there")
            << true << false << false << QVariant() << "" << false << false << true << "Kein Gerät verfügbar" << false;
        // A stored choice is not cleared behind the user's back. The box stays enabled so that it
        // can be deselected, and Start waits for that.
        QTest::newRow("chosen, nothing there")
            << true << false << false << QVariant(true) << "" << true << true << false << "Kein Gerät verfügbar" << false;
        QTest::newRow("default device")
            << true << true << true << QVariant() << "" << true << true << true << "Systemstandard" << true;
        QTest::newRow("device gone")
            << true << true << true << QVariant(true) << "gone.monitor" << true << true << false
            << "Gewähltes Gerät nicht verfügbar" << false;
        // Devices exist, but none was chosen and the entry for the system default leads nowhere.
        // Picking one of them is left to the user.
        QTest::newRow("no default, devices")
            << true << false << true << QVariant(true) << "" << true << true << false
            << "Systemstandard nicht verfügbar" << false;
        // The recorder cannot take system sound at all, which outweighs the listed devices; with
        // the source off that does not block Start.
        QTest::newRow("not offered, chosen off")
            << false << true << true << QVariant(false) << "" << false << false << true << "Kein Gerät verfügbar"
            << false;
    }
    void mediaControls()
    {
        QFETCH(bool, offered);
        QFETCH(bool, systemDefault);
        QFETCH(bool, devices);
        QFETCH(QVariant, stored);
        QFETCH(QString, storedDevice);
        if (stored.isValid())
            QSettings().setValue("blackbox/systemAudio", stored);
        if (!storedDevice.isEmpty())
            QSettings().setValue("blackbox/systemAudioDevice", storedDevice);
        GamingRig rig;
        rig.service->caps.systemAudio = offered;
        rig.service->caps.defaultSystemAudio = systemDefault;
        rig.service->caps.systemAudioDevices.clear();
        // The entry with an empty id must not be listed, as an empty id already stands for the
        // system default.
        if (devices)
            rig.service->caps.systemAudioDevices = {{"", "Nameless"}, {"speakers.monitor", "Speakers"}};
        GamingPanel panel(*rig.controller, nullptr, nullptr, true);
        auto* check = field<QCheckBox>(panel, "blackboxSystemAudio");
        auto* box = field<QComboBox>(panel, "blackboxSystemAudioDevice");
        QFETCH(bool, checked);
        QFETCH(bool, checkEnabled);
        QFETCH(bool, startEnabled);
        QFETCH(QString, device);
        QFETCH(bool, deviceEnabled);
        QCOMPARE(check->isChecked(), checked);
        QCOMPARE(check->isEnabled(), checkEnabled);
        QCOMPARE(panel.mediaOptions().systemAudio, checked);
        QCOMPARE(field<QPushButton>(panel, "blackboxStart")->isEnabled(), startEnabled);
        // isHidden reads the widget's own flag and works although the panel is not shown here;
        // isVisible would be false in all rows.
        QCOMPARE(field<QLabel>(panel, "blackboxMediaHint")->isHidden(), startEnabled);
        QCOMPARE(box->accessibleName(), QString("Systemton – Gerät"));
        QCOMPARE(box->currentText(), device);
        QVERIFY(box->findText("Nameless") < 0);
        QCOMPARE(box->findText("Speakers") >= 0, devices);
        // QComboBox uses a QStandardItemModel by default. Its items can be disabled one by one, so
        // an unusable choice can be shown without being selectable.
        auto* model = qobject_cast<QStandardItemModel*>(box->model());
        QCOMPARE(model->item(box->currentIndex())->isEnabled(), deviceEnabled);
        // With devices but no default this is true although Start is blocked: the source works
        // once a device is picked, so the tooltip is the normal one.
        const bool usable = offered && (systemDefault || devices);
        QCOMPARE(check->toolTip(), usable ? QString("Ton des gewählten Ausgabegeräts aufnehmen.")
                                          : QString("Nicht verfügbar. Eine ausgewählte Quelle kann abgewählt werden."));
        if (checked && !startEnabled) {
            // Deselecting the missing source frees Start.
            check->setChecked(false);
            QVERIFY(field<QPushButton>(panel, "blackboxStart")->isEnabled());
            // Once cleared, a source that cannot be used locks itself, so it cannot be switched on
            // again. With the chosen device gone but others left it may stay open.
            QVERIFY(!check->isEnabled() || usable);
        }
    }

    void startAndStopPerProfile()
    {
        GamingRig rig;
        ReplaySession session(*rig.controller);
        GamingPanel gaming(*rig.controller, nullptr, &session, false);
        GamingPanel blackbox(*rig.controller, nullptr, &session, true);
        auto* gamingStart = field<QPushButton>(gaming, "gamingStart");
        auto* blackboxStart = field<QPushButton>(blackbox, "blackboxStart");
        auto* gamingStop = field<QPushButton>(gaming, "gamingStop");
        auto* blackboxStop = field<QPushButton>(blackbox, "blackboxStop");
        QVERIFY(gamingStart->isEnabled() && blackboxStart->isEnabled());
        QVERIFY(!gamingStop->isEnabled() && !blackboxStop->isEnabled());
        QCOMPARE(field<QLabel>(blackbox, "blackboxStatus")->text(), QString("Blackbox aus"));

        // A blackbox runs: the gaming form may still start (and preempt it).
        blackboxStart->click();
        rig.service->becomePrepared();
        Q_EMIT rig.environment->armed("Shift+F8");
        rig.service->becomeRecording();
        QVERIFY(rig.controller->active());
        QVERIFY(gamingStart->isEnabled());
        QVERIFY(!blackboxStart->isEnabled());
        QVERIFY(blackboxStop->isEnabled());
        QVERIFY(!gamingStop->isEnabled());
        QVERIFY(!field<QSpinBox>(blackbox, "blackboxMinutes")->isEnabled());
        QVERIFY(field<QSpinBox>(gaming, "gamingMinutes")->isEnabled());
        // The gaming form's Stop never stops the blackbox.
        gamingStop->setEnabled(true);
        // click() does nothing on a disabled button. Enabling it by force gets the call through to
        // the handler, which has to check the running profile itself.
        gamingStop->click();
        QCOMPARE(rig.service->stops, 0);
        // The blackbox form's does, and forgets a resume.
        session.resumeAfterStop = true;
        blackboxStop->click();
        QCOMPARE(rig.service->stops, 1);
        // Left set, the flag could bring the blackbox back right after the user ended it.
        QVERIFY(!session.resumeAfterStop);
        rig.service->complete();
        QVERIFY(!rig.controller->active());

        // A game runs: the blackbox form cannot start and its Stop leaves it.
        gamingStart->click();
        rig.service->becomePrepared();
        // No game has been reported yet. Waiting for one already counts as the gaming profile
        // running.
        Q_EMIT rig.environment->armed("F8");
        QVERIFY(rig.controller->active());
        QVERIFY(!blackboxStart->isEnabled());
        QVERIFY(!gamingStart->isEnabled());
        QCOMPARE(field<QLabel>(blackbox, "blackboxStatus")->text(), QString("Gaming-Modus aktiv"));
        blackboxStop->setEnabled(true);
        blackboxStop->click();
        QCOMPARE(rig.service->stops, 1);
        gamingStop->click();
        QCOMPARE(rig.service->stops, 2);
    }

    void startRefusals()
    {
        GamingRig rig;
        GamingPanel panel(*rig.controller, nullptr, nullptr, true);
        field<QKeySequenceEdit>(panel, "blackboxShortcut")->clear();
        panel.startProfile();
        // The text differs from the controller's own refusal of a blank key, which shows that the
        // form answers before the controller is asked.
        QCOMPARE(field<QLabel>(panel, "blackboxStatus")->text(),
                 QString("Bitte eine Taste oder Tastenkombination wählen."));
        QVERIFY(rig.service->prepares.isEmpty());

        field<QKeySequenceEdit>(panel, "blackboxShortcut")->setKeySequence(QKeySequence("Meta+F12"));
        int asked = 0;
        panel.beforeStart = [&asked] {
            ++asked;
            return false;
        };
        panel.startProfile();
        QCOMPARE(asked, 1);
        QVERIFY(rig.service->prepares.isEmpty());
        panel.beforeStart = [&asked] { return ++asked > 0; };
        panel.startProfile();
        QCOMPARE(rig.service->prepares.size(), 1);
        QVERIFY(rig.service->prepares.constFirst().blackbox);

        // A start the controller refuses says why on the page, although the
        // page shows status lines only while a blackbox runs.
        rig.service->complete();
        QVERIFY(!rig.controller->active());
        rig.controller->otherRecordingBusy = true;
        panel.startProfile();
        QCOMPARE(rig.service->prepares.size(), 1);
        QCOMPARE(field<QLabel>(panel, "blackboxStatus")->text(), QString("Blackbox aus"));
        QVERIFY(!field<QLabel>(panel, "blackboxError")->isHidden());
        QCOMPARE(field<QLabel>(panel, "blackboxError")->text(), QString("Bitte zuerst die laufende Aufnahme beenden."));
        rig.controller->otherRecordingBusy = false;

        // An unavailable recorder disables Start.
        rig.environment->usable = false;
        // Assigning the flag sends no signal, so the form is told by hand to look again.
        panel.updateControls();
        QVERIFY(!field<QPushButton>(panel, "blackboxStart")->isEnabled());
    }

    void gamingFormHidesForTheGame()
    {
        GamingRig rig;
        GamingPanel panel(*rig.controller, nullptr, nullptr, false);
        panel.show();
        rig.runBlackbox();
        // Sent by hand, since a blackbox has no game. The panel has to look at the running profile
        // and not at the signal alone.
        Q_EMIT rig.controller->gameActiveChanged(true);
        QVERIFY(panel.isVisible());
        // Ends the blackbox, because the next start would be ignored while a session is active.
        rig.service->complete();
        rig.runGame();
        QVERIFY(!panel.isVisible());
    }

    void retryShownForWaitingClips()
    {
        GamingRig rig;
        GamingPanel panel(*rig.controller, nullptr, nullptr, false);
        auto* retry = field<QPushButton>(panel, "gamingRetryArchive");
        QVERIFY(retry->isHidden());
        const QString file = dir.filePath("waiting.mp4");
        // An empty file is enough, since what counts is that it exists. The temporary QFile closes
        // it at the end of the statement.
        QFile(file).open(QIODevice::WriteOnly);
        GamingController::Clip clip;
        clip.path = file;
        clip.archiving = true;
        rig.controller->clips.insert("a", clip);
        panel.updateControls();
        QVERIFY(retry->isHidden());
        rig.controller->clips["a"].archiving = false;
        panel.updateControls();
        QVERIFY(!retry->isHidden());
        // The clip is still in the list, but with its file gone there is nothing left to archive
        // again.
        QFile::remove(file);
        panel.updateControls();
        QVERIFY(retry->isHidden());
    }

    void outsideTextStaysPlain()
    {
        GamingRig rig;
        GamingPanel panel(*rig.controller, nullptr, nullptr, false);
        auto* error = field<QLabel>(panel, "gamingError");
        auto* status = field<QLabel>(panel, "gamingStatus");
        QVERIFY(error->isHidden());
        // The text is 262158 characters long, far beyond what a line can show, and starts with
        // tags that a label could read as markup.
        const QString message = "<b>helper</b> " + QString(256 * 1024, 'x');
        Q_EMIT rig.controller->errorOccurred(message);
        Q_EMIT rig.controller->statusChanged(message);
        for (QLabel* label : {error, status}) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(label->text().startsWith("<b>helper</b>"));
            QVERIFY(label->text().size() < 1000);
            // Tooltips have no plain text setting and detect markup on their own, so the angle
            // brackets have to be escaped there. The tooltip carries the whole text that the label
            // cuts short.
            QVERIFY(label->toolTip().contains(message.toHtmlEscaped()));
        }
        QVERIFY(!error->isHidden());
        Q_EMIT rig.controller->statusChanged("short");
        QCOMPARE(status->text(), QString("short"));
        QVERIFY(status->toolTip().isEmpty());
    }

    // The sound check runs ffprobe beside the panel: the panel answers while
    // it runs, a refusal shows in the sound rows, and a later choice for the
    // same cue replaces one still being checked.
    void soundCheckRunsInTheBackground_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("one second of audio")
            << R"({"streams":[{"codec_type":"audio"}],"format":{"duration":"1.0"}})" << true;
        QTest::newRow("a video stream") << R"({"streams":[{"codec_type":"video"}],"format":{"duration":"1.0"}})"
                                        << false;
    }
    void soundCheckRunsInTheBackground()
    {
        QFETCH(QString, answer);
        QFETCH(bool, accepted);
        QTemporaryDir tools;
        QVERIFY(tools.isValid());
        // Two files do the timing: the script creates started once it runs, and the test creates
        // gate to let it answer.
        const QString gate = tools.filePath("gate");
        const QString started = tools.filePath("started");
        // A stand-in for ffprobe that answers once the test opens its gate.
        QFile script(tools.filePath("ffprobe"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The paths and the answer go in by one arg call, which fills all places in a single pass,
        // so a percent sign in a path is not replaced again.
        script.write(QStringLiteral("#!/bin/sh\n: > '%1'\nwhile [ ! -e '%2' ]; do sleep 0.05; done\necho '%3'\n")
                         .arg(started, gate, answer)
                         .toUtf8());
        // Closed before it runs: that writes out the buffer, and Linux refuses to run a file still
        // open for writing.
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString sound = tools.filePath("cue.wav");
        QVERIFY(makeSound({"-f", "lavfi", "-i", "sine=d=1", sound}));
        const QByteArray path = qgetenv("PATH");
        // The folder goes in front, so its ffprobe is found first. The rest of the path stays,
        // because the script needs sleep from there.
        qputenv("PATH", QByteArray(QFile::encodeName(tools.path()) + ':' + path));
        // Puts the old path back on any way out, also when a failed check leaves the function
        // early; later tests need the real ffprobe.
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });

        GamingRig rig;
        GamingPanel panel(*rig.controller, nullptr, nullptr, true);
        panel.resize(480, 900);
        panel.show();
        auto* error = field<QLabel>(panel, "blackboxSoundError");
        QPushButton* button = GamingPanelProbe::soundButton(panel, "soundStarted");
        // An earlier choice still being checked is dropped for the newer one.
        GamingPanelProbe::acceptSound(panel, "soundStarted", tools.filePath("missing.wav"));
        QVERIFY(!error->isHidden());
        GamingPanelProbe::acceptSound(panel, "soundStarted", sound);
        QVERIFY(error->isHidden());
        // Once this file is there the check is under way and cannot finish, which makes the
        // undecided state below certain.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), 20000);
        // ffprobe runs; the panel is still there for the user.
        QCoreApplication::processEvents();
        QVERIFY(error->isHidden());
        QVERIFY(panel.preferences.value("blackbox/soundStarted").toString().isEmpty());
        QCOMPARE(button->text(), QString("Standardansage"));

        QFile(gate).open(QIODevice::WriteOnly);
        // Accepted and refused end differently, by a stored path or by the error line. Waiting for
        // either lets the comparisons below report a wrong outcome instead of a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!error->isHidden() || !panel.preferences.value("blackbox/soundStarted").toString().isEmpty(),
                                 20000);
        QCOMPARE(panel.preferences.value("blackbox/soundStarted").toString(), accepted ? sound : QString());
        QCOMPARE(button->text(), accepted ? QString("cue.wav") : QString("Standardansage"));
        QCOMPARE(!error->isHidden(), !accepted);
        if (!accepted) {
            // Right below the sound rows, where the choice was made.
            const QRect shown(error->mapTo(&panel, QPoint()), error->size());
            const QRect chosen(button->mapTo(&panel, QPoint()), button->size());
            QVERIFY(shown.top() > chosen.bottom());
            QVERIFY(shown.top() - chosen.bottom() < 4 * chosen.height() + error->height());
            QVERIFY(panel.rect().contains(shown));
        }
    }

    void soundCheck_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        const QString lavfi = "lavfi";
        QVERIFY(dir.isValid());
        const auto path = [this](const char* name) { return dir.filePath(name); };
        // One second over the limit of five.
        QVERIFY(makeSound({"-f", lavfi, "-i", "sine=d=6", "-c:a", "libmp3lame", path("long.mp3")}));
        // The cover is carried as a video stream of one frame marked as attached, so a check that
        // refuses a video stream outright would refuse this file too. The capital ending tests the
        // name as well.
        QVERIFY(makeSound({"-f", lavfi, "-i", "sine=d=1", "-f", lavfi, "-i", "color=c=red:s=64x64:d=1",
                           "-map", "0", "-map", "1", "-frames:v", "1", "-c:a", "libmp3lame", "-c:v", "png",
                           "-disposition:v", "attached_pic", "-id3v2_version", "3", "-f", "mp3", path("cover.MP3")}));
        QVERIFY(makeSound({"-f", lavfi, "-i", "sine=d=1", path("short.wav")}));
        QVERIFY(makeSound({"-f", lavfi, "-i", "sine=d=1", "-c:a", "flac", "-f", "flac", path("short.flac")}));
        QFile(path("empty.mp3")).open(QIODevice::WriteOnly);
        QFile noAudio(path("noaudio.mp3"));
        QVERIFY(noAudio.open(QIODevice::WriteOnly));
        // The name says MP3 and the size is within the limit, but 4096 zero bytes hold no audio,
        // so name and size cannot be enough.
        noAudio.write(QByteArray(4096, '\0'));
        noAudio.close();
        QFile big(path("big.wav"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // 2 x 1024 x 1024 + 1 = 2097153 bytes, a single byte over the limit.
        big.write(QByteArray(2 * 1024 * 1024 + 1, '\0'));
        big.close();

        QTest::newRow("6 s MP3") << path("long.mp3") << false;
        QTest::newRow("no audio") << path("noaudio.mp3") << false;
        QTest::newRow("0 bytes") << path("empty.mp3") << false;
        QTest::newRow("2 MiB + 1") << path("big.wav") << false;
        // The same file passes by its full path in the last row; a relative one would depend on
        // the current folder of the program.
        QTest::newRow("relative") << QDir::current().relativeFilePath(path("short.wav")) << false;
        // One second of readable audio within the size limit, so the format alone causes the
        // refusal.
        QTest::newRow("FLAC") << path("short.flac") << false;
        QTest::newRow("1 s .MP3 with cover") << path("cover.MP3") << true;
        QTest::newRow("1 s WAV") << path("short.wav") << true;
    }
    void soundCheck()
    {
        if (QStandardPaths::findExecutable("ffprobe").isEmpty())
            QSKIP("ffprobe is not installed");
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        GamingRig rig;
        GamingPanel panel(*rig.controller, nullptr, nullptr, true);
        QSignalSpy changed(&panel, &GamingPanel::preferencesChanged);
        QPushButton* button = GamingPanelProbe::soundButton(panel, "soundStarted");
        QCOMPARE(button->text(), QString("Standardansage"));
        GamingPanelProbe::acceptSound(panel, "soundStarted", path);
        auto* error = field<QLabel>(panel, "blackboxSoundError");
        // The check ends in the background, with the choice taken or refused.
        QTRY_VERIFY_WITH_TIMEOUT(!error->isHidden() || !panel.preferences.value("blackbox/soundStarted").toString().isEmpty(),
                                 40000);
        QCOMPARE(!error->isHidden(), !accepted);
        QVERIFY(field<QLabel>(panel, "blackboxError")->isHidden());
        QCOMPARE(panel.preferences.value("blackbox/soundStarted").toString(), accepted ? path : QString());
        QCOMPARE(changed.size(), accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(button->text(), QFileInfo(path).fileName());
            QCOMPARE(button->toolTip(), path);
            // Its row's reset goes back to the announcement.
            QPushButton* reset = nullptr;
            // Each match has the same text, so the first one found is taken. It has to belong to
            // the soundStarted row, which ties this step to the order in which the panel creates
            // its rows.
            for (QPushButton* candidate : panel.findChildren<QPushButton*>()) {
                if (candidate->text() == "Zurücksetzen" && !reset)
                    reset = candidate;
            }
            QVERIFY(reset);
            reset->click();
            QCOMPARE(button->text(), QString("Standardansage"));
            QVERIFY(button->toolTip().isEmpty());
            QCOMPARE(panel.preferences.value("blackbox/soundStarted").toString(), QString());
        } else {
            // One text covers the refused rows, whichever condition failed.
            QCOMPARE(error->text(),
                     QString("Bitte eine lesbare MP3- oder WAV-Datei mit höchstens 5 Sekunden und 2 MiB wählen."));
            QCOMPARE(button->text(), QString("Standardansage"));
        }
    }
};

GLIMMORA_TEST_MAIN(GamingPanelTest)

#include "tst_gamingpanel.moc"
