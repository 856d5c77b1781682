/*
 * Drives a real settings dialog through its child widgets, found by object name, and compares the
 * outcome with the bytes and keys of the settings file, the dialog's draft and the switch calls a
 * fake autostart entry recorded. The tests share one settings file on disk, so init() clears it
 * before each of them and the identity must be set before any default QSettings is made. The same
 * program also has a second role: with GLIMMORA_SETTINGS_WRITER set it becomes an endless writer
 * process, which the last test starts, kills and starts again to see that the file stays complete.
 */
#include "app/autostart.h"
#include "app/settings.h"
#include "app/settingsdialog.h"
#include "support/combinedtests.h"
#include "support/testsession.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace glimmora;

namespace {

// Expected message when the file cannot be saved, compared word for word, so a change of the
// dialog's text has to be repeated here.
const QString writeFailure =
    QStringLiteral("Die Einstellungen konnten nicht gespeichert werden. Bitte Schreibrechte und Speicherplatz prüfen.");

// An autostart entry that only records what it is asked.
class FakeAutostart : public AutostartProvider
{
public:
    AutostartStatus status() const override { return current; }
    bool setEnabled(bool enabled, QString* error) override
    {
        // Recorded before the refusal is looked at, so a refused switch appears in the list as
        // well.
        calls.append(enabled);
        if (!refusal.isEmpty()) {
            if (error)
                *error = refusal;
            return false;
        }
        // Only an accepted switch changes the state, so a dialog opened later on the same object
        // sees what an earlier save left behind.
        current.enabled = enabled;
        return true;
    }

    // Starts switched off and manageable; tests change single fields before they open a dialog.
    AutostartStatus current{false, true, QString()};
    // Any text here makes setEnabled() fail and is handed out as the error.
    QString refusal;
    QList<bool> calls;
};

// A stand-in for the replay recorder's form: one text value.
class FakeForm : public SettingsPageForm
{
public:
    using SettingsPageForm::SettingsPageForm;
    QMap<QString, QVariant> defaults() const override { return {{QStringLiteral("blackbox/shortcut"), "Shift+F8"}}; }
    QMap<QString, QVariant> values() const override { return current; }
    void loadValues(const QMap<QString, QVariant>& values) override
    {
        // Replaces the whole map, so of all values passed in only the shortcut is kept, and a map
        // without it gives Shift+F8. Loading emits no valuesChanged(), in contrast to change().
        current = {{QStringLiteral("blackbox/shortcut"),
                    values.value(QStringLiteral("blackbox/shortcut"), QStringLiteral("Shift+F8"))}};
    }
    // Kept so that a test can call it directly, as if the form's start control had been used.
    void setStartCallback(std::function<bool()> callback) override { start = std::move(callback); }
    // Plays an edit by the user. The value is stored before the signal goes out, because a
    // listener that calls values() in response has to get the new text.
    void change(const QString& shortcut)
    {
        current.insert(QStringLiteral("blackbox/shortcut"), shortcut);
        Q_EMIT valuesChanged();
    }

    QMap<QString, QVariant> current;
    std::function<bool()> start;
};

// A default QSettings derives its path from the application identity, so the result is right only
// after applySettingsIdentity().
QString settingsFile()
{
    return QSettings().fileName();
}

// A file that does not exist and an empty one both give an empty array; tests that care about the
// difference ask QFileInfo::exists().
QByteArray fileBytes()
{
    QFile file(settingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts exact bytes on disk without QSettings, which would reformat them and could not produce the
// damaged files some tests need. The file is closed on return, so a dialog opened next reads all
// of it.
void writeFile(const QByteArray& bytes)
{
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Every key of the file with its value as text.
QMap<QString, QString> fileValues()
{
    // The probe only supplies path and format. Opening that path by name reads this one file,
    // whereas a default QSettings would also mix in keys from its fallback locations.
    const QSettings probe;
    QSettings settings(probe.fileName(), probe.format());
    QMap<QString, QString> values;
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        values.insert(key, settings.value(key).toString());
    return values;
}

// Lists keys that were added, removed or given another value, in sorted order, so expected lists
// must be sorted too.
QStringList changedKeys(const QMap<QString, QString>& before, const QMap<QString, QString>& after)
{
    QStringList keys;
    // Keys present on both sides appear twice here until the duplicates are removed.
    QStringList all = before.keys() + after.keys();
    all.removeDuplicates();
    all.sort();
    for (const QString& key : std::as_const(all)) {
        if (before.value(key, QStringLiteral("<none>")) != after.value(key, QStringLiteral("<none>")))
            keys.append(key);
    }
    return keys;
}

// Searches the whole widget tree and gives null when no child has both this name and this type.
// decorationHint() relies on that null to show that a checkbox was not built; other callers use
// the pointer at once and need the child to exist.
template <typename T>
T* child(const QWidget& dialog, const char* name)
{
    return dialog.findChild<T*>(QLatin1String(name));
}

QPushButton* applyButton(const QWidget& dialog)
{
    return child<QPushButton>(dialog, "settingsApply");
}

QString messageText(const QWidget& dialog)
{
    return child<QLabel>(dialog, "settingsMessage")->text();
}

int currentRow(const QWidget& dialog)
{
    return child<QListWidget>(dialog, "settingsNavigation")->currentRow();
}

// Holds what a dialog is built from. Each dialog opened from one fixture shares its autostart
// object, so a second open() acts like reopening the settings after the first save, and changes to
// the option take effect with the next open().
struct Fixture
{
    std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
    WindowDecorationOption option{QStringLiteral("preferences/kdeWindowDecoration"),
                                  QStringLiteral("KDE-Fensterdarstellung verwenden"), QStringLiteral("Hinweis")};
    std::unique_ptr<SettingsDialog> open(const SettingsPageFactory& form = {})
    {
        // The empty archive path stands for no folder, and without a form factory the dialog has
        // no seventh page.
        return std::make_unique<SettingsDialog>(QString(), nullptr, autostart, option, form);
    }
};

// The two value sets the crash loop alternates between.
struct ValueSet
{
    const char* theme;
    // Serves both as the row of the delay combo box and as the number stored under
    // captureDelayIndex.
    int delay;
    bool autoClipboard;
    int stripLimit;
    const char* exportFormat;
};
// The sets differ in every field, so a mixture matches neither: a file with theme dark and strip
// limit 60 makes completeSet() return -1.
constexpr ValueSet crashSets[2] = {{"dark", 2, false, 50, "PNG"}, {"light", 1, true, 60, "JPEG"}};

// Only fills the widgets; nothing reaches the file until apply() is called.
void showSet(SettingsDialog& dialog, const ValueSet& set)
{
    auto* theme = child<QComboBox>(dialog, "settingsTheme");
    // Looks the entry up by its stored value rather than its visible text, so neither order nor
    // translation of the entries matters.
    theme->setCurrentIndex(theme->findData(QString::fromLatin1(set.theme)));
    child<QComboBox>(dialog, "settingsCaptureDelay")->setCurrentIndex(set.delay);
    child<QCheckBox>(dialog, "settingsAutoClipboard")->setChecked(set.autoClipboard);
    child<QSpinBox>(dialog, "settingsArchiveStripLimit")->setValue(set.stripLimit);
    auto* format = child<QComboBox>(dialog, "settingsExportFormat");
    format->setCurrentIndex(format->findData(QString::fromLatin1(set.exportFormat)));
}

// Which set the file holds completely, or -1.
int completeSet(const QString& path)
{
    QSettings settings(path, QSettings::IniFormat);
    // -2 tells a file Qt could not read or parse from -1, a readable file whose values belong to
    // no single set. The caller prints the number when a round fails.
    if (settings.status() != QSettings::NoError)
        return -2;
    // All five values have to match. The boolean is compared as text, so a stored 1 would not
    // count as true.
    for (int index = 0; index < 2; ++index) {
        const ValueSet& set = crashSets[index];
        if (settings.value("preferences/theme").toString() == QLatin1String(set.theme)
            && settings.value("captureDelayIndex").toInt() == set.delay
            && settings.value("preferences/autoClipboard").toString()
                == QLatin1String(set.autoClipboard ? "true" : "false")
            && settings.value("preferences/archiveStripLimit").toInt() == set.stripLimit
            && settings.value("preferences/exportFormat").toString() == QLatin1String(set.exportFormat))
            return index;
    }
    return -1;
}

// The child of the crash loop: saves the two sets in turn until killed.
int runWriterLoop(int argc, char** argv)
{
    QApplication app(argc, argv);
    applySettingsIdentity();
    auto autostart = std::make_shared<FakeAutostart>();
    // Uses the fake entry, so the many saves of this process cannot touch a real login entry.
    SettingsDialog dialog(QString(), nullptr, autostart, WindowDecorationOption());
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 2;
    // Contains no "saved" line, so it does not disturb the count the parent keeps.
    out.write("ready\n");
    out.flush();
    // There is no regular way out: the process ends by being killed, or with 2 or 3 as exit code
    // when its output or a save fails, which the parent shows in its message.
    for (int round = 0;; ++round) {
        // Round 0 shows set 1, round 1 set 0 and so on, so after n saves the file holds set n % 2:
        // set 1 after one save, set 0 after two.
        showSet(dialog, crashSets[(round + 1) % 2]);
        if (!dialog.apply())
            return 3;
        // Each finished save is announced, so the parent can aim its kill
        // at either set however slowly this machine writes.
        out.write("saved\n");
        // Without the flush the line could stay in this process's buffer while the parent waits
        // for it.
        out.flush();
    }
}

} // namespace

// Qt Test runs initTestCase() once, then init() before each test and each of its data rows. Most
// tests write a file, open a dialog, change widgets and then check four things: the return value,
// the message, the file and the recorded autostart calls.
class SettingsDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Must come first, since every later settingsFile() call and every dialog depends on this
        // identity.
        applySettingsIdentity();
        QVERIFY(!settingsFile().isEmpty());
    }

    // Gives each test a place without a settings file but with its parent folder, which
    // writeFile() needs because QFile creates no folders.
    void init()
    {
        QFileInfo info(settingsFile());
        // directoryInPlaceOfFile() leaves a folder at this path, and QFile::remove() does not
        // delete folders.
        if (info.isDir())
            QDir(info.filePath()).removeRecursively();
        QFile::remove(settingsFile());
        QDir().mkpath(info.absolutePath());
    }

    // Six pages without a form, seven with one, where the extra page comes last at row 6. Other
    // tests rely on these row numbers when they check which page a failure selects.
    void navigation()
    {
        Fixture fixture;
        auto plain = fixture.open();
        auto* list = child<QListWidget>(*plain, "settingsNavigation");
        QCOMPARE(list->count(), 6);
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(list->width() >= 176);

        auto replay = fixture.open([](QWidget* parent) { return new FakeForm(parent); });
        auto* rows = child<QListWidget>(*replay, "settingsNavigation");
        QCOMPARE(rows->count(), 7);
        QCOMPARE(rows->item(6)->text(), QStringLiteral("Blackbox"));

        // The font changes after the dialog is built, so the list has to follow it; a width
        // computed once in the constructor would stay the same and fail here.
        const int before = list->width();
        QFont large = plain->font();
        large.setPointSize(large.pointSize() * 3);
        plain->setFont(large);
        QVERIFY2(list->width() > before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(list->width())));
    }

    void decorationHint_data()
    {
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("with tool tip") << QStringLiteral("Änderungen gelten ab dem nächsten Start.");
        QTest::newRow("without tool tip") << QString();
    }
    void decorationHint()
    {
        QFETCH(QString, toolTip);
        Fixture fixture;
        fixture.option.toolTip = toolTip;
        auto dialog = fixture.open();
        QVERIFY(child<QCheckBox>(*dialog, "settingsKdeWindowDecoration"));
        const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
        // For the row without tool tip this is false whatever the labels say. What counts there is
        // the loop below: no unnamed muted label may be left behind empty. Named labels are
        // exempt, because a status line may be empty until it has something to say.
        const bool hinted = std::any_of(labels.cbegin(), labels.cend(), [&](const QLabel* label) {
            return label->property("role").toString() == QLatin1String("muted") && !toolTip.isEmpty()
                && label->text() == toolTip;
        });
        QCOMPARE(hinted, !toolTip.isEmpty());
        for (const QLabel* label : labels)
            QVERIFY(!(label->property("role") == QLatin1String("muted") && label->text().isEmpty()
                      && label->objectName().isEmpty()));
        // isHidden() is used because the dialog itself is never shown: isVisible() would be false
        // for every child, while this tells that the label was hidden on its own account.
        QVERIFY(child<QLabel>(*dialog, "settingsWindowDecorationStatus")->isHidden());

        // A default option means the choice is not offered: the checkbox is not created, yet the
        // status label still is.
        fixture.option = WindowDecorationOption();
        auto none = fixture.open();
        QVERIFY(!child<QCheckBox>(*none, "settingsKdeWindowDecoration"));
        QVERIFY(child<QLabel>(*none, "settingsWindowDecorationStatus"));
    }

    // Either kind of login start ticks the panel checkbox, and unticking it again leaves the panel
    // on, so the link works in one direction only.
    void loginStartChecksPanel()
    {
        Fixture fixture;
        auto dialog = fixture.open([](QWidget* parent) { return new FakeForm(parent); });
        auto* panel = child<QCheckBox>(*dialog, "settingsPanelEnabled");
        for (const char* name : {"settingsAutostartEnabled", "settingsBlackboxAutostart"}) {
            auto* login = child<QCheckBox>(*dialog, name);
            // Cleared for each name, otherwise the tick left by the first round would satisfy the
            // check in the second.
            panel->setChecked(false);
            login->setChecked(true);
            QVERIFY2(panel->isChecked(), name);
            login->setChecked(false);
            QVERIFY2(panel->isChecked(), name);
        }

        // An entry that cannot be managed and no provider at all have the same result: the
        // checkbox is there but disabled.
        fixture.autostart->current.manageable = false;
        auto unmanaged = fixture.open();
        QVERIFY(!child<QCheckBox>(*unmanaged, "settingsAutostartEnabled")->isEnabled());
        auto withoutService =
            std::make_unique<SettingsDialog>(QString(), nullptr, nullptr, WindowDecorationOption());
        QVERIFY(!child<QCheckBox>(*withoutService, "settingsAutostartEnabled")->isEnabled());
    }

    // The path field shows an absolute path, and the open button is enabled only if the folder
    // exists. An empty path has to stay empty in the field.
    void archiveFolder()
    {
        QTemporaryDir folder;
        SettingsDialog existing(folder.path(), nullptr, nullptr, WindowDecorationOption());
        QCOMPARE(child<QLineEdit>(existing, "settingsArchivePath")->text(), QFileInfo(folder.path()).absoluteFilePath());
        QVERIFY(child<QPushButton>(existing, "settingsOpenArchiveFolder")->isEnabled());
        SettingsDialog missing(folder.filePath(QStringLiteral("gone")), nullptr, nullptr, WindowDecorationOption());
        QVERIFY(!child<QPushButton>(missing, "settingsOpenArchiveFolder")->isEnabled());
        SettingsDialog none(QString(), nullptr, nullptr, WindowDecorationOption());
        QVERIFY(child<QLineEdit>(none, "settingsArchivePath")->text().isEmpty());
    }

    // What a stored value shows, and that loading alone never writes.
    void loading_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("shown");
        // A value out of range falls back to 3 and is not pulled to the nearest limit.
        QTest::newRow("base width 2000") << QByteArray("[preferences]\nbaseStrokeWidth=2000\n")
                                         << "preferences/baseStrokeWidth" << QVariant(3);
        // Half is rounded up here; rounding to the even neighbour would give 2.
        QTest::newRow("base width 2.5 rounds up") << QByteArray("[preferences]\nbaseStrokeWidth=2.5\n")
                                                  << "preferences/baseStrokeWidth" << QVariant(3);
        // The 3 expected above is also the fallback value, so this row, with 8, shows that
        // fractions are really rounded and not rejected.
        QTest::newRow("base width 7.5") << QByteArray("[preferences]\nbaseStrokeWidth=7.5\n")
                                        << "preferences/baseStrokeWidth" << QVariant(8);
        // With no baseStrokeWidth in the file, the value of strokeWidth is shown under the newer
        // key. loading() then also checks that the file keeps the older key alone.
        QTest::newRow("older stroke width") << QByteArray("[preferences]\nstrokeWidth=9\n")
                                            << "preferences/baseStrokeWidth" << QVariant(9);
        // Falls back to the first entry instead of the last one; the next row shows that a valid
        // index is kept.
        QTest::newRow("delay index 9") << QByteArray("[General]\ncaptureDelayIndex=9\n") << "captureDelayIndex"
                                       << QVariant(0);
        QTest::newRow("delay index 2") << QByteArray("[General]\ncaptureDelayIndex=2\n") << "captureDelayIndex"
                                       << QVariant(2);
        QTest::newRow("strip limit 0") << QByteArray("[preferences]\narchiveStripLimit=0\n")
                                       << "preferences/archiveStripLimit" << QVariant(25);
        // The format is matched without regard to case and shown in capitals, while the file keeps
        // its spelling. The theme is stricter: garbageAndForeignKeys() expects "Dark" to fall back
        // to the default.
        QTest::newRow("png") << QByteArray("[preferences]\nexportFormat=png\n") << "preferences/exportFormat"
                             << QVariant(QStringLiteral("PNG"));
        // Only the words true and false count as booleans. Here 1 shows as false, and in the next
        // row 0 shows as true, so both numbers are chosen to be the opposite of the default that
        // has to win.
        QTest::newRow("boolean as 1") << QByteArray("[preferences]\nconfirmArchiveDelete=1\n")
                                      << "preferences/confirmArchiveDelete" << QVariant(false);
        QTest::newRow("boolean as 0") << QByteArray("[General]\nhideDuringCapture=0\n") << "hideDuringCapture"
                                      << QVariant(true);
        QTest::newRow("boolean as text false") << QByteArray("[General]\nhideDuringCapture=false\n")
                                               << "hideDuringCapture" << QVariant(false);
        QTest::newRow("unknown theme") << QByteArray("[preferences]\ntheme=purple\n") << "preferences/theme"
                                       << QVariant(QStringLiteral("light"));
        // The stored device stays in the draft even though it is not present, so saving some other
        // setting does not lose the choice.
        QTest::newRow("missing audio device") << QByteArray("[preferences]\naudioOutputDevice=gone-sink\n")
                                              << "preferences/audioOutputDevice" << QVariant(QByteArray("gone-sink"));
    }
    void loading()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QVariant, shown);
        writeFile(file);
        Fixture fixture;
        auto dialog = fixture.open();
        QCOMPARE(dialog->draft().value(key), shown);
        // The shown value may differ from the stored one, for example 3 against 2000, and still
        // this is no change by the user: Apply stays disabled, and apply() succeeds without
        // writing. Comparing bytes would also reveal a file that was rewritten with equal values.
        QVERIFY(!applyButton(*dialog)->isEnabled());
        QVERIFY(dialog->apply());
        QCOMPARE(fileBytes(), file);
    }

    void missingAudioDeviceIsDisabledPlaceholder()
    {
        writeFile("[preferences]\naudioOutputDevice=gone-sink\n");
        Fixture fixture;
        auto dialog = fixture.open();
        auto* combo = child<QComboBox>(*dialog, "settingsAudioOutputDevice");
        QCOMPARE(combo->itemText(0), QStringLiteral("Systemstandard"));
        QCOMPARE(combo->currentText(), QStringLiteral("Gewähltes Gerät nicht verfügbar"));
        QCOMPARE(combo->currentIndex(), combo->count() - 1);
        // The placeholder is the current entry but disabled, so the user can leave it and not pick
        // it again.
        QVERIFY(!(combo->model()->flags(combo->model()->index(combo->currentIndex(), 0)) & Qt::ItemIsEnabled));
    }

    // Apply follows a comparison of the current values with the loaded ones and not whether a
    // widget was touched, so going back to the start value disables it again.
    void changeAndBackKeepsApplyDisabled()
    {
        Fixture fixture;
        auto dialog = fixture.open();
        QVERIFY(!applyButton(*dialog)->isEnabled());
        auto* box = child<QCheckBox>(*dialog, "settingsAutoArchiveVideos");
        box->toggle();
        QVERIFY(applyButton(*dialog)->isEnabled());
        box->toggle();
        QVERIFY(!applyButton(*dialog)->isEnabled());
        auto* field = child<QLineEdit>(*dialog, "settingsExportDirectory");
        field->setText(QStringLiteral("  "));
        QVERIFY(!applyButton(*dialog)->isEnabled()); // trimmed, so still empty
        // Accepting without a change closes the dialog but announces nothing. init() removed the
        // file, so its mere existence afterwards would prove a write.
        QSignalSpy applied(dialog.get(), &SettingsDialog::applied);
        dialog->accept();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(applied.count(), 0);
        QVERIFY(!QFileInfo::exists(settingsFile()));
    }

    void resetThenApply()
    {
        writeFile("[General]\ncaptureDelayIndex=2\n\n[preferences]\ntheme=dark\nautoClipboard=true\n"
                  "recentFiles=/tmp/a.png\n");
        Fixture fixture;
        // Set before open(), because the login checkbox shows what the provider reports and not a
        // value from the file.
        fixture.autostart->current.enabled = true;
        auto dialog = fixture.open();
        QVERIFY(child<QCheckBox>(*dialog, "settingsAutostartEnabled")->isChecked());
        const QMap<QString, QString> before = fileValues();
        QSignalSpy applied(dialog.get(), &SettingsDialog::applied);
        child<QPushButton>(*dialog, "settingsResetDefaults")->click();
        QVERIFY(applyButton(*dialog)->isEnabled());
        // Reset fills the widgets only; the file changes with the apply() below.
        QCOMPARE(fileValues(), before);
        QVERIFY(dialog->apply());
        QCOMPARE(applied.count(), 1);
        // The stored autoClipboard=true is already the default and recentFiles is not the dialog's
        // key, so only the two values that really differ from their defaults may change.
        QCOMPARE(changedKeys(before, fileValues()),
                 QStringList({QStringLiteral("captureDelayIndex"), QStringLiteral("preferences/theme")}));
        // Resetting also clears the login start, which gives exactly one call. The state lives in
        // the entry itself, so the file gets no autostart/enabled key.
        QCOMPARE(fixture.autostart->calls, QList<bool>{false});
        QVERIFY(!fileValues().contains(QStringLiteral("autostart/enabled")));
        QVERIFY(!applyButton(*dialog)->isEnabled());
        QCOMPARE(messageText(*dialog), QStringLiteral("Einstellungen übernommen."));
    }

    void restartNotice()
    {
        Fixture fixture;
        auto dialog = fixture.open();
        auto* language = child<QComboBox>(*dialog, "settingsLanguage");
        if (language->count() < 2)
            QSKIP("only one interface language is listed");
        language->setCurrentIndex(1);
        QVERIFY(dialog->apply());
        QCOMPARE(messageText(*dialog),
                 QStringLiteral("Einstellungen übernommen. Sprache und Fensterdarstellung werden beim nächsten Start "
                                "übernommen."));
        // Going back differs from the last save and yet brings no notice, so the dialog compares
        // with the language it began with and not with the one saved last.
        language->setCurrentIndex(0);
        QVERIFY(dialog->apply());
        QCOMPARE(messageText(*dialog), QStringLiteral("Einstellungen übernommen."));
        child<QCheckBox>(*dialog, "settingsKdeWindowDecoration")->setChecked(false);
        QVERIFY(dialog->apply());
        QVERIFY(messageText(*dialog).contains(QStringLiteral("beim nächsten Start")));
    }

    // A folder has to be absolute, existing and a directory; the empty text is accepted too and
    // means that none is chosen.
    void exportFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("relative") << QStringLiteral("bilder") << false;
        QTest::newRow("missing") << QStringLiteral("/nonexistent/glimmora-export") << false;
        QTest::newRow("a file") << QStringLiteral("/etc/hostname") << false;
        QTest::newRow("existing") << QDir::tempPath() << true;
        QTest::newRow("empty") << QString() << true;
    }
    void exportFolder()
    {
        QFETCH(QString, folder);
        QFETCH(bool, accepted);
        // Differs from every row, so each text is a change that gets checked, and a rejected save
        // can be recognised by this value still being stored.
        writeFile("[preferences]\nexportDirectory=/somewhere/else\n");
        Fixture fixture;
        auto dialog = fixture.open();
        // The dialog is really shown here because the rejected rows check which field gets the
        // focus.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto* field = child<QLineEdit>(*dialog, "settingsExportDirectory");
        field->setText(folder);
        QCOMPARE(dialog->apply(), accepted);
        if (accepted) {
            // For the empty row this holds whether the key is stored empty or removed.
            QCOMPARE(fileValues().value(QStringLiteral("preferences/exportDirectory")), folder);
            return;
        }
        // A rejected folder leads the user to the cause: message, export page at row 4, focus in
        // the field.
        QCOMPARE(messageText(*dialog),
                 QStringLiteral("Bitte einen vorhandenen, vollständigen Pfad als Exportordner wählen."));
        QCOMPARE(currentRow(*dialog), 4);
        QCOMPARE(dialog->focusWidget(), field);
        QCOMPARE(fileValues().value(QStringLiteral("preferences/exportDirectory")), QStringLiteral("/somewhere/else"));
    }

    void staleExportFolderIsNotRechecked()
    {
        writeFile("[preferences]\nexportDirectory=/nonexistent/was-here\n");
        Fixture fixture;
        auto dialog = fixture.open();
        // Only a changed folder is checked. Otherwise a folder that has disappeared since the last
        // save would block every unrelated setting.
        child<QCheckBox>(*dialog, "settingsDetectWebsite")->setChecked(false);
        QVERIFY(dialog->apply());
        QCOMPARE(fileValues().value(QStringLiteral("preferences/detectWebsite")), QStringLiteral("false"));
    }

    void refusedAutostartWritesNothing()
    {
        writeFile("[preferences]\ntheme=dark\n");
        Fixture fixture;
        fixture.autostart->refusal = QStringLiteral("Der Autostarteintrag ist verändert oder verknüpft.");
        auto dialog = fixture.open();
        // Starts on another page, so that the jump to row 0 after the refusal can be seen.
        child<QListWidget>(*dialog, "settingsNavigation")->setCurrentRow(2);
        child<QCheckBox>(*dialog, "settingsAutostartEnabled")->setChecked(true);
        child<QComboBox>(*dialog, "settingsTheme")->setCurrentIndex(0);
        QSignalSpy applied(dialog.get(), &SettingsDialog::applied);
        dialog->accept();
        // A new dialog's result is already Rejected, so this shows that accept() did not go
        // through to closing it.
        QCOMPARE(dialog->result(), int(QDialog::Rejected)); // stays open
        QCOMPARE(messageText(*dialog), fixture.autostart->refusal);
        // The dialog is never shown, so the question is whether the label would be visible if it
        // were.
        QVERIFY(child<QLabel>(*dialog, "settingsMessage")->isVisibleTo(dialog.get()));
        QCOMPARE(currentRow(*dialog), 0);
        // The autostart entry is asked before the file is written; a refusal therefore leaves even
        // the theme untouched.
        QCOMPARE(fileBytes(), QByteArray("[preferences]\ntheme=dark\n"));
        QCOMPARE(applied.count(), 0);
        QVERIFY(applyButton(*dialog)->isEnabled());
    }

    void blackboxShortcutAndLoginStart()
    {
        Fixture fixture;
        FakeForm* form = nullptr;
        // The dialog takes the form through its parent; the raw pointer is valid only while this
        // dialog lives.
        auto dialog = fixture.open([&form](QWidget* parent) { return form = new FakeForm(parent); });
        QVERIFY(form && form->start);
        // An empty shortcut is a change, so Apply becomes enabled, but starting runs into the
        // check of the value: it returns false and selects the blackbox page.
        form->change(QString());
        QVERIFY(applyButton(*dialog)->isEnabled());
        QVERIFY(!form->start());
        QCOMPARE(messageText(*dialog), QStringLiteral("Bitte eine Taste oder Tastenkombination wählen."));
        QCOMPARE(currentRow(*dialog), 6);

        form->change(QStringLiteral("Ctrl+F9"));
        child<QCheckBox>(*dialog, "settingsBlackboxAutostart")->setChecked(true);
        QVERIFY(dialog->apply());
        // One login entry serves both the panel and the blackbox. Ticking only the blackbox
        // switches it on and stores panelRequested=false, so the file can tell later that the
        // panel was not asked for.
        QCOMPARE(fixture.autostart->calls, QList<bool>{true});
        QMap<QString, QString> values = fileValues();
        QCOMPARE(values.value(QStringLiteral("blackbox/shortcut")), QStringLiteral("Ctrl+F9"));
        QCOMPARE(values.value(QStringLiteral("autostart/panelRequested")), QStringLiteral("false"));

        // The panel-only start joins the existing entry: no second switch.
        child<QCheckBox>(*dialog, "settingsAutostartEnabled")->setChecked(true);
        QVERIFY(dialog->apply());
        QCOMPARE(fixture.autostart->calls, QList<bool>{true});
        QCOMPARE(fileValues().value(QStringLiteral("autostart/panelRequested")), QStringLiteral("true"));

        // Reopened, the entry belongs to the blackbox and the wish comes from the key.
        auto reopened = fixture.open([](QWidget* parent) { return new FakeForm(parent); });
        // The fake still reports the entry as enabled from the first save, and panelRequested=true
        // in the file adds the panel's tick.
        QVERIFY(child<QCheckBox>(*reopened, "settingsAutostartEnabled")->isChecked());
        QVERIFY(child<QCheckBox>(*reopened, "settingsBlackboxAutostart")->isChecked());
        QVERIFY(!applyButton(*reopened)->isEnabled());
    }

    // A wrong value for every key the dialog owns, among keys it does not own.
    void garbageAndForeignKeys()
    {
        // Several values come close to valid ones: "Dark" differs in case, "on" and 1 are no
        // accepted booleans, 900 is a number beyond the range. The stored autostart/enabled=true
        // must not switch anything on, which the empty call list at the end confirms.
        const QByteArray garbage =
            "[General]\ncaptureDelayIndex=-4\nhideDuringCapture=maybe\nwindowGeometry=@ByteArray(\\x1\\x2)\n"
            "[autostart]\nenabled=true\n"
            "[capture]\ncolorFormat=cmyk\n"
            "[capturePanel]\nenabled=2\nedge=3\noffset=0.25\n"
            "[preferences]\naudioOutputDevice=\narchiveExpanded=yes\narchiveStripLimit=900\nautoArchiveImages=no\n"
            "autoArchiveVideos=0\nautoClipboard=nope\nbaseStrokeWidth=nan\nconfirmArchiveDelete=on\n"
            "detectApplication=1\ndetectWebsite=x\nexportDirectory=\nexportFormat=gif\nkdeWindowDecoration=off\n"
            "language=xx\ntheme=Dark\nvideoAudioTrackVisible=2\nrecentFiles=/tmp/a.png, /tmp/b.png\n"
            "tool=4\nzoomFactor=1.5\nzoomMode=fit\nwindowState=@ByteArray(abc)\n"
            "[preferences/tools/arrow]\nstroke=#ff00ff00\nwidth=5\n";
        writeFile(garbage);
        const QMap<QString, QString> before = fileValues();
        Fixture fixture;
        auto dialog = fixture.open();
        QMap<QString, QVariant> expected = dialog->defaults();
        // Each unusable value falls back to its own default, so the draft equals the complete
        // default set.
        QCOMPARE(dialog->draft(), expected);
        QVERIFY(!applyButton(*dialog)->isEnabled());
        dialog->accept();
        // Showing defaults must not repair the file: accepting without a change keeps every byte.
        QCOMPARE(fileBytes(), garbage);

        auto again = fixture.open();
        child<QSpinBox>(*again, "settingsBaseStrokeWidth")->setValue(6);
        QVERIFY(again->apply());
        // Even after a real save the other unusable values stay as they were, because only the
        // changed key is written.
        QCOMPARE(changedKeys(before, fileValues()), QStringList{QStringLiteral("preferences/baseStrokeWidth")});
        QCOMPARE(fixture.autostart->calls, QList<bool>());
    }

    // A file Qt cannot parse completely is left exactly as it was, even
    // after the dialog has read the damaged group.
    void unparsableFileIsKept_data()
    {
        QTest::addColumn<QByteArray>("broken");
        QTest::newRow("line without value")
            << QByteArray("[preferences]\ntheme=dark\nthis line is no key\nrecentFiles=/tmp/a.png\n");
        QTest::newRow("unclosed group") << QByteArray("[preferences]\ntheme=dark\n[unclosed\nrecentFiles=/tmp/a.png\n");
    }
    void unparsableFileIsKept()
    {
        QFETCH(QByteArray, broken);
        writeFile(broken);
        Fixture fixture;
        auto dialog = fixture.open();
        // The theme stands before the damaged line and is still read, so the dialog looks normal
        // although the file has a parse error.
        QCOMPARE(dialog->draft().value(QStringLiteral("preferences/theme")).toString(), QStringLiteral("dark"));
        child<QCheckBox>(*dialog, "settingsAutostartEnabled")->setChecked(true);
        child<QSpinBox>(*dialog, "settingsArchiveStripLimit")->setValue(40);
        QVERIFY(!dialog->apply());
        QCOMPARE(messageText(*dialog), writeFailure);
        QCOMPARE(fileBytes(), broken);
        // The entry was switched on first and, when the save failed, switched back, so login start
        // and file agree again.
        QCOMPARE(fixture.autostart->calls, QList<bool>({true, false}));
        // The changes are still pending, so the user can try again.
        QVERIFY(applyButton(*dialog)->isEnabled());
    }

    // A directory where the file belongs: the real autostart entry is
    // switched on for the save and off again when the save fails.
    void directoryInPlaceOfFile()
    {
        QTemporaryDir config;
        // This test uses the real service instead of the fake, working in a temporary
        // configuration folder.
        auto service = std::make_shared<AutostartService>(config.path());
        QVERIFY(service->status().manageable);
        QVERIFY(!service->status().enabled);
        // No file can be written where a folder of the same name stands, so the save has to fail.
        // The next init() removes the folder.
        QVERIFY(QDir().mkpath(settingsFile()));
        SettingsDialog dialog(QString(), nullptr, service, WindowDecorationOption());
        child<QCheckBox>(dialog, "settingsAutostartEnabled")->setChecked(true);
        QVERIFY(!dialog.apply());
        QCOMPARE(messageText(dialog), writeFailure);
        QVERIFY(!service->status().enabled);
        QVERIFY(QFileInfo(settingsFile()).isDir());
        // The failed save must not leave scratch or lock files in the folder either.
        QVERIFY(QDir(settingsFile()).isEmpty());
    }

    // The save is one atomic replacement: a writer killed at any moment
    // leaves one complete set of values.
    void killedWriterLeavesCompleteFile()
    {
        QTemporaryDir profile;
        const QString config = profile.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(config));
        // The child finds its store where this process finds its own,
        // relative to the configuration directory.
        const QString ownConfig = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
        const QString relative = QDir(ownConfig).relativeFilePath(settingsFile());
        // Redirecting the configuration folder only works if the file lies below it. With /c as
        // folder and /c/a/b.conf as file, the relative path is a/b.conf, and the child's file is
        // config/a/b.conf in the profile; a leading ".." would mean the child writes elsewhere.
        QVERIFY2(!relative.startsWith(QLatin1String("..")), qPrintable(relative));
        const QString file = QDir(config).filePath(relative);
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        {
            // The block ends the life of this QSettings, whose destructor writes the file, before
            // completeSet() reads it.
            QSettings seed(file, QSettings::IniFormat);
            seed.setValue("preferences/theme", "light");
            seed.setValue("captureDelayIndex", 1);
            seed.setValue("preferences/autoClipboard", true);
            seed.setValue("preferences/archiveStripLimit", 60);
            seed.setValue("preferences/exportFormat", "JPEG");
            // Not one of the dialog's keys. It has to survive every save and kill, which each
            // round checks.
            seed.setValue("preferences/recentFiles", QStringList{"/tmp/a.png"});
        }
        // The seed equals set 1, so a kill before the first change also leaves a complete set.
        QCOMPARE(completeSet(file), 1);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        // Makes the started copy of this program enter runWriterLoop() instead of running the
        // tests.
        environment.insert(QStringLiteral("GLIMMORA_SETTINGS_WRITER"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A writer killed in the middle of a save leaves its scratch files:
        // they go with the profile.
        const QString scratch = profile.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(scratch));
        environment.insert(QStringLiteral("TMPDIR"), scratch);
        int seen[2] = {0, 0};
        for (int round = 0; round < 50; ++round) {
            QProcess writer;
            writer.setProcessEnvironment(environment);
            writer.start(glimmora::test::selfProgram(), glimmora::test::selfArguments());
            QVERIFY(writer.waitForStarted(10000));
            // Let one to four saves finish (so both sets are reached), then
            // kill at a random moment of the next one.
            const int saves = int(QRandomGenerator::global()->bounded(1, 5));
            QByteArray said;
            // Counts in everything received so far, since one read may end in the middle of a
            // line: "sav" and "ed\n" count as one save once joined.
            while (said.count("saved\n") < saves) {
                QVERIFY2(writer.waitForReadyRead(60000),
                         qPrintable(QStringLiteral("round %1: writer %2 (exit %3) %4")
                                        .arg(round)
                                        .arg(writer.state())
                                        .arg(writer.exitCode())
                                        .arg(QString::fromLocal8Bit(writer.readAllStandardError()))));
                said += writer.readAllStandardOutput();
            }
            // Waits 0 to 29 ms, the upper bound being excluded, while the writer goes on saving.
            QTest::qWait(int(QRandomGenerator::global()->bounded(0, 30)));
            // A writer that had ended by itself, for example with 3 after a failed save, would
            // make the kill meaningless.
            QCOMPARE(writer.state(), QProcess::Running);
            writer.kill();
            QVERIFY(writer.waitForFinished(10000));
            // Killed between creating its lock file and writing what names it
            // as the holder, the writer leaves a lock nobody can prove stale,
            // and Qt makes the next writer wait 30 s for it to age. No writer
            // is left, so whatever lock it left is stale and goes: what is
            // tested is the settings file, not Qt's lock.
            const QFileInfo lock(file + QStringLiteral(".lock"));
            if (lock.exists())
                QVERIFY(QFile::remove(lock.filePath()));
            const int set = completeSet(file);
            // Rejects both -1, a mixture of sets, and -2, an unreadable file. It also guards the
            // index in the next statement.
            QVERIFY2(set >= 0, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(set)));
            ++seen[set];
            QCOMPARE(QSettings(file, QSettings::IniFormat).value("preferences/recentFiles").toStringList(),
                     QStringList{"/tmp/a.png"});
        }
        // If every kill had left the same set, the rounds would say nothing about the change from
        // one set to the other.
        QVERIFY(seen[0] > 0 && seen[1] > 0);
    }
};

GLIMMORA_TEST_ENTRY(SettingsDialogTest)
{
    // Decided before anything else, because runWriterLoop() creates its own QApplication and a
    // process may have only one.
    if (qEnvironmentVariableIsSet("GLIMMORA_SETTINGS_WRITER"))
        return runWriterLoop(argc, argv);
    glimmora::test::prepareTestProcess();
    QApplication app(argc, argv);
    // Fixes the font resolution, so the widths measured in navigation() do not depend on the
    // screen's setting.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    SettingsDialogTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return glimmora::test::execTests(&test, argc, argv);
}

#include "tst_settingsdialog.moc"
