// The settings command of the real editor window: the dialog it opens, what
// it hands the dialog, and the saved settings taking effect.

#include "editorfixture.h"
#include "support/testsession.h"

#include "app/autostart.h"
#include "app/desktopintegration.h"
#include "app/editortheme.h"
#include "app/settings.h"
#include "app/settingsdialog.h"
#include "studio/mainwindow_video_p.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_p.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Lets a test compare the settings file byte for byte before and after an action. A missing or
// unreadable file gives an empty array, the same as an empty file.
QByteArray fileBytes()
{
    QFile file(QSettings().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every value is flattened to a string, so numbers and booleans are compared in their text form,
// such as "2" for an index of 2.
QMap<QString, QString> fileValues()
{
    const QSettings probe;
    // Opened by path, QSettings reads this one file without the fallback locations of the default
    // constructor, so no system-wide or organization-wide key gets into the map.
    QSettings settings(probe.fileName(), probe.format());
    QMap<QString, QString> values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key).toString());
    return values;
}

// Takes the keys of both maps, so a key that was added or removed counts as changed just like one
// with a new value. The result is sorted, so callers can compare it with a fixed list.
QStringList changedKeys(const QMap<QString, QString>& before, const QMap<QString, QString>& after)
{
    QStringList all = before.keys() + after.keys();
    all.removeDuplicates();
    all.sort();
    QStringList changed;
    for (const QString& key : std::as_const(all)) {
        // The placeholder keeps a missing key apart from one that is stored with an empty value.
        if (before.value(key, QStringLiteral("<none>")) != after.value(key, QStringLiteral("<none>")))
            changed.append(key);
    }
    return changed;
}

// Runs the settings command and hands the open dialog to `use`, which must
// close it.
bool throughSettings(MainWindow& window, const std::function<void(SettingsDialog&)>& use)
{
    bool reached = false;
    // The handler has to be in place before the action is triggered below. It captures `reached`
    // and `use` by reference, so it must have run by the time this function returns.
    answerNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<SettingsDialog*>(modal);
        // Some other dialog is turned away, so the caller gets false instead of a test that hangs
        // in a foreign modal dialog.
        if (!dialog) {
            static_cast<QDialog*>(modal)->reject();
            return;
        }
        reached = true;
        use(*dialog);
        // A failed QVERIFY or QCOMPARE inside `use` only returns from that lambda and leaves the
        // dialog open. Rejecting it here lets the triggered command come to its end.
        if (dialog->isVisible())
            dialog->reject();
    });
    window.findChild<QAction*>(QStringLiteral("settingsAction"))->trigger();
    return reached;
}

void pressOk(SettingsDialog& dialog)
{
    dialog.findChild<QDialogButtonBox*>(QStringLiteral("settingsButtons"))->button(QDialogButtonBox::Ok)->click();
}

} // namespace

class SettingsFlowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { applySettingsIdentity(); }
    // Removes what the previous test stored, so each test starts from the default settings.
    void init() { QFile::remove(QSettings().fileName()); }

    void darkThemeDelayAndClipboard()
    {
        {
            // The inner scope destroys `seed` before the window is made, which writes these keys
            // to the file. They belong to settings the test leaves alone and must not turn up
            // among the changed keys later.
            QSettings seed;
            seed.setValue(QStringLiteral("preferences/recentFiles"), QStringList{QStringLiteral("/tmp/one.png")});
            seed.setValue(QStringLiteral("preferences/tools/arrow/width"), 7);
            seed.setValue(QStringLiteral("capturePanel/edge"), 2);
        }
        FakeCaptureService capture;
        auto window = makeWindow(capture);
        QSignalSpy changed(window.get(), &MainWindow::settingsChanged);
        // Taken after the window was built, so whatever its construction may store is not counted
        // as a change made by the dialog.
        const QMap<QString, QString> before = fileValues();
        QCOMPARE(currentEditorTheme(), EditorTheme::Light);

        const bool reached = throughSettings(*window, [](SettingsDialog& dialog) {
            auto* theme = dialog.findChild<QComboBox*>(QStringLiteral("settingsTheme"));
            // The entry is chosen by its visible text. Were the text missing, findText would give
            // -1 and the combo box would lose its selection.
            theme->setCurrentIndex(theme->findText(QStringLiteral("Dunkel")));
            auto* delay = dialog.findChild<QComboBox*>(QStringLiteral("settingsCaptureDelay"));
            delay->setCurrentIndex(delay->findText(QStringLiteral("5 Sekunden")));
            dialog.findChild<QCheckBox*>(QStringLiteral("settingsAutoClipboard"))->setChecked(false);
            pressOk(dialog);
        });
        QVERIFY(reached);
        // The exact list shows two things at once: the three edited settings were stored, and no
        // other key in the file was touched, the seeded ones included.
        QCOMPARE(changedKeys(before, fileValues()),
                 QStringList({QStringLiteral("captureDelayIndex"), QStringLiteral("preferences/autoClipboard"),
                              QStringLiteral("preferences/theme")}));
        QCOMPARE(fileValues().value(QStringLiteral("preferences/theme")), QStringLiteral("dark"));
        // "5 Sekunden" is stored as its index, 2, and the window's own delay box below must show
        // the matching entry in its own wording.
        QCOMPARE(fileValues().value(QStringLiteral("captureDelayIndex")), QStringLiteral("2"));
        QCOMPARE(currentEditorTheme(), EditorTheme::Dark);
        QCOMPARE(window->findChild<QComboBox*>(QStringLiteral("captureDelay"))->currentText(),
                 QStringLiteral("5 s Verzögerung"));
        QVERIFY(!window->findChild<QCheckBox*>(QStringLiteral("autoClipboard"))->isChecked());
        // Three settings changed with one OK, yet the window announces them with a single signal.
        QCOMPARE(changed.count(), 1);

        // Reopened, OK writes nothing and announces nothing.
        const QByteArray saved = fileBytes();
        int applied = 0;
        QVERIFY(throughSettings(*window, [&applied](SettingsDialog& dialog) {
            QObject::connect(&dialog, &SettingsDialog::applied, [&applied] { ++applied; });
            QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("settingsTheme"))->currentText(),
                     QStringLiteral("Dunkel"));
            pressOk(dialog);
        }));
        QCOMPARE(applied, 0);
        QCOMPARE(fileBytes(), saved);
        QCOMPARE(changed.count(), 1);
        // The theme is shared by the whole process, not held by this window, so the light one is
        // put back for the tests that follow.
        applyEditorTheme(EditorTheme::Light);
    }

    // What the dialog changes reaches the open video editor at once, not
    // only with the next video: here its waveform row and the timeline
    // height stored beside the settings.
    void videoEditorFollowsTheSettings()
    {
        FakeCaptureService capture;
        auto window = makeWindow(capture);
        VideoEditor* editor = ensureVideoEditor(*window);
        QVERIFY(editor);
        QVERIFY(!editor->audioTrackVisible());
        // Stored behind the back of the editor, which already exists: it still reports 0 on the
        // next line and takes up 420 only when the dialog is accepted.
        QSettings().setValue(QStringLiteral("preferences/videoTimelineHeight"), 420);
        QCOMPARE(editor->preferredTimelineHeight(), 0);

        QVERIFY(throughSettings(*window, [](SettingsDialog& dialog) {
            auto* waveform = dialog.findChild<QCheckBox*>(QStringLiteral("settingsVideoAudioTrackVisible"));
            QVERIFY(waveform && !waveform->isChecked());
            waveform->setChecked(true);
            pressOk(dialog);
        }));
        QCOMPARE(QSettings().value(QStringLiteral("preferences/videoAudioTrackVisible")).toBool(), true);
        QVERIFY(editor->audioTrackVisible());
        QCOMPARE(editor->preferredTimelineHeight(), 420);
    }

    void statusLinesAndShortcutButton()
    {
        FakeCaptureService capture;
        auto window = makeWindow(capture);
        window->setProperty("windowDecorationStatus", QStringLiteral("KDE-Fensterdarstellung ist ausgeschaltet."));
        // These three actions play the part of the global shortcuts. They are found by object
        // name, so they must carry these names before the dialog opens.
        auto* status = new QAction(QStringLiteral("Die globalen Tastenkürzel sind aktiv."), window.get());
        status->setObjectName(QStringLiteral("globalShortcutStatus"));
        auto* configure = new QAction(window.get());
        configure->setObjectName(QStringLiteral("configureGlobalShortcuts"));
        configure->setEnabled(false);
        auto* enable = new QAction(window.get());
        enable->setObjectName(QStringLiteral("enableGlobalShortcuts"));
        enable->setCheckable(true);
        QSignalSpy configured(configure, &QAction::triggered);
        QSignalSpy enabled(enable, &QAction::triggered);

        QVERIFY(throughSettings(*window, [&](SettingsDialog& dialog) {
            // Without a desktop integration there is no decoration option.
            QVERIFY(dialog.decorationStatusLabel()->isHidden());
            QCOMPARE(dialog.shortcutsStatusLabel()->text(), status->text());
            // Changed while the dialog is open, to show that its label follows the action and is
            // not just filled once.
            status->setText(QStringLiteral("Keine aktiven Tastenkürzel zugewiesen."));
            QCOMPARE(dialog.shortcutsStatusLabel()->text(), status->text());
            auto* button = dialog.findChild<QPushButton*>(QStringLiteral("settingsShortcutsButton"));
            // With `configure` disabled the button triggers `enable`. Once `configure` is enabled,
            // the same button triggers that one instead, and the count of `enabled` stays at 1.
            button->click();
            QCOMPARE(enabled.count(), 1);
            configure->setEnabled(true);
            button->click();
            QCOMPARE(configured.count(), 1);
            QCOMPARE(enabled.count(), 1);
            dialog.reject();
        }));

        // No settings while the window is busy.
        window->setBusy(true);
        QVERIFY(!dialogOpensDuring([&] { window->findChild<QAction*>(QStringLiteral("settingsAction"))->trigger(); }));
        window->setBusy(false);
        // The command works again after the busy state, so the refusal above came from that state
        // and not from a broken action.
        QVERIFY(throughSettings(*window, [](SettingsDialog& dialog) { dialog.reject(); }));
    }
};

GLIMMORA_TEST_MAIN(SettingsFlowTest)

#include "tst_settingsflow.moc"
