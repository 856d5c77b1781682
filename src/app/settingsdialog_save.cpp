// The settings dialog's working copy: defaults, loading, change tracking,
// reset, and the save that writes only what changed.

#include "app/settingsdialog.h"

#include "app/autostart.h"
#include "app/settings.h"
#include "app/settingskeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cmath>

namespace glimmora {

namespace {

const QString languageKey = QString(keys::language.name);
const QString themeKey = QString(keys::theme.name);
const QString audioKey = QString(keys::audioOutputDevice);
const QString autostartKey = QString(keys::autostartEnabled.name);
const QString blackboxAutostartKey = QString(keys::blackboxAutostart.name);
const QString blackboxShortcutKey = QString(keys::blackbox.shortcut.name);
const QString delayKey = QString(keys::captureDelayIndex.name);
const QString colorFormatKey = QString(keys::colorFormat.name);
const QString exportFormatKey = QString(keys::exportFormat.name);
const QString exportDirectoryKey = QString(keys::exportDirectory.name);
const QString stripLimitKey = QString(keys::archiveStripLimit.name);
const QString baseWidthKey = QString(keys::baseStrokeWidth.name);

// Zero-based row in m_navigation that persist() hands to fail() to bring up the page with the
// export directory field; it must follow the order of the pages.
constexpr int exportPageRow = 4;

// Two value maps are equal when they hold the same keys with equal values.
bool sameValues(const QMap<QString, QVariant>& left, const QMap<QString, QVariant>& right)
{
    // With equal sizes one pass over `left` is enough: a key found only in `right` would leave
    // some key of `left` without a partner.
    if (left.size() != right.size())
        return false;
    for (auto it = left.cbegin(); it != left.cend(); ++it) {
        const auto other = right.constFind(it.key());
        if (other == right.cend() || !(it.value() == other.value()))
            return false;
    }
    return true;
}

// The panel-only and the blackbox login start share one autostart entry.
bool autostartWish(const QMap<QString, QVariant>& values)
{
    // An absent key reads as false. Going from panel-only to blackbox-only keeps the result true,
    // so persist() leaves the entry alone.
    return values.value(autostartKey).toBool() || values.value(blackboxAutostartKey).toBool();
}

// Selects the item whose user data matches exactly, including case. An unknown value falls back to
// the first item, which draft() then reports as the current value.
void selectData(QComboBox* combo, const QVariant& value)
{
    const int index = combo->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(index < 0 ? 0 : index);
}

// Whether the store's file, as it is now, can be read and parsed completely.
// Qt shares one parsed copy per file name among its objects and tells a parse
// error only to the object that parsed the damaged part, so the check runs on
// a private copy.
bool storeParses(const QString& fileName, QSettings::Format format)
{
    const QFileInfo info(fileName);
    // A store that does not exist yet counts as readable, so that the first save can create it.
    if (!info.exists())
        return true;
    QFile file(fileName);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const QTemporaryDir directory;
    if (file.error() != QFile::NoError || !directory.isValid())
        return false;
    const QString copyName = directory.filePath(QStringLiteral("settings.conf"));
    QFile copy(copyName);
    // The flush brings buffered write errors, such as a full disk, to light before the copy is
    // judged.
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.flush())
        return false;
    copy.close();
    QSettings check(copyName, format);
    // QSettings parses sections of such a file lazily; listing all keys forces the whole file
    // through the parser, so status() covers every section.
    check.allKeys();
    return check.status() == QSettings::NoError;
}

} // namespace

// The key set matters as much as the values: loadStoredValues() reads just the keys listed here,
// and a bool default selects the strict bool reading there.
QMap<QString, QVariant> SettingsDialog::defaults() const
{
    QMap<QString, QVariant> values{
        {languageKey, QStringLiteral("de")},
        {themeKey, QStringLiteral("light")},
        {audioKey, QByteArray()},
        {autostartKey, false},
        {QString(keys::capturePanelEnabled.name), true},
        {QString(keys::hideDuringCapture.name), true},
        {delayKey, 0},
        {colorFormatKey, QStringLiteral("hex")},
        {QString(keys::autoClipboard.name), true},
        {QString(keys::videoAudioTrackVisible.name), false},
        {QString(keys::archiveExpanded.name), false},
        {baseWidthKey, 3},
        {QString(keys::detectApplication.name), true},
        {QString(keys::detectWebsite.name), true},
        {exportFormatKey, QStringLiteral("JPEG")},
        {exportDirectoryKey, QString()},
        {QString(keys::confirmArchiveDelete.name), false},
        {stripLimitKey, 25},
        {QString(keys::autoArchiveImages.name), true},
        {QString(keys::autoArchiveVideos.name), true},
    };
    if (m_blackboxPanel) {
        const QMap<QString, QVariant> form = m_blackboxPanel->defaults();
        for (auto it = form.cbegin(); it != form.cend(); ++it)
            values.insert(it.key(), it.value());
        // Inserted after the form's own defaults, so this false wins if the form supplies the same
        // key.
        values.insert(blackboxAutostartKey, false);
    }
    if (!m_decorationOption.key.isEmpty())
        values.insert(m_decorationOption.key, true);
    return values;
}

// Reads the working copy straight from the controls. The form's values go in first, so a flag or
// control with the same key overrides them. The delay is kept as the list index, not as seconds.
QMap<QString, QVariant> SettingsDialog::draft() const
{
    QMap<QString, QVariant> values = m_blackboxPanel ? m_blackboxPanel->values() : QMap<QString, QVariant>();
    for (auto it = m_flags.cbegin(); it != m_flags.cend(); ++it)
        values.insert(it.key(), it.value()->isChecked());
    values.insert(languageKey, m_language->currentData());
    values.insert(themeKey, m_theme->currentData());
    values.insert(audioKey, m_audioOutput->currentData().toByteArray());
    values.insert(delayKey, m_captureDelay->currentIndex());
    values.insert(colorFormatKey, m_colorFormat->currentData());
    values.insert(exportFormatKey, m_exportFormat->currentData());
    values.insert(exportDirectoryKey, m_exportDirectory->text().trimmed());
    values.insert(stripLimitKey, m_archiveStripLimit->value());
    values.insert(baseWidthKey, m_baseStrokeWidth->value());
    return values;
}

// Pushes values into the controls and replaces unusable ones on the way. While m_loading is set,
// updateDirty() returns at once, so a half-loaded dialog is not compared; one call at the end does
// the comparison.
void SettingsDialog::loadDraft(const QMap<QString, QVariant>& values)
{
    m_loading = true;
    if (m_blackboxPanel)
        m_blackboxPanel->loadValues(values);
    for (auto it = m_flags.cbegin(); it != m_flags.cend(); ++it)
        it.value()->setChecked(values.value(it.key()).toBool());
    selectData(m_language, values.value(languageKey));
    selectData(m_theme, values.value(themeKey));
    selectData(m_colorFormat, values.value(colorFormatKey));
    selectData(m_exportFormat, values.value(exportFormatKey));
    refreshAudioOutputs(values.value(audioKey).toByteArray());

    bool converted = false;
    const int delay = values.value(delayKey).toInt(&converted);
    m_captureDelay->setCurrentIndex(converted && delay >= 0 && delay < m_captureDelay->count() ? delay : 0);
    m_exportDirectory->setText(values.value(exportDirectoryKey).toString());
    const int limit = values.value(stripLimitKey).toInt(&converted);
    // Out-of-range limits take the default instead of the nearest bound: 250 becomes 25, not 200.
    m_archiveStripLimit->setValue(converted && limit >= 1 && limit <= 200 ? limit : 25);
    const double width = values.value(baseWidthKey).toDouble(&converted);
    // The store may hold a fractional width while the spin box takes whole numbers: 2.6 becomes 3,
    // and 1025 or unreadable text also gives 3.
    m_baseStrokeWidth->setValue(converted && std::isfinite(width) && width >= 0 && width <= 1024
                                    ? int(std::round(width))
                                    : 3);
    m_loading = false;
    updateDirty();
}

// Builds the baseline from defaults, store and autostart entry, shows it, and takes what the
// controls then report as m_stored, the reference for later changes.
void SettingsDialog::loadStoredValues()
{
    QMap<QString, QVariant> baseline = defaults();
    const QSettings settings;
    for (auto it = baseline.begin(); it != baseline.end(); ++it) {
        if (it.key() == autostartKey)
            continue; // the autostart entry itself is the truth, never the store
        const QVariant value = settings.value(it.key(), it.value());
        if (it.value().typeId() == QMetaType::Bool)
            it.value() = settingsBool(value, it.value().toBool(), BoolReading::Exact);
        else
            it.value() = value;
    }
    // With no base width stored, the older key supplies it: a store holding just a stroke width of
    // 5 shows 5.
    if (!settings.contains(baseWidthKey))
        baseline.insert(baseWidthKey, settings.value(QString(keys::strokeWidth.name), 3));
    // selectData() compares case-sensitively, so a stored "png" has to become "PNG" to find its
    // item.
    baseline.insert(exportFormatKey, baseline.value(exportFormatKey).toString().toUpper());
    baseline.insert(autostartKey, m_autostartEnabled);
    if (m_blackboxPanel) {
        // Without an entry neither login start is in effect, whatever the store says about the
        // blackbox. With an entry and the blackbox flag off, the entry counts as the panel-only
        // start.
        if (!m_autostartEnabled) {
            baseline.insert(blackboxAutostartKey, false);
        } else if (baseline.value(blackboxAutostartKey).toBool()) {
            // The one entry exists for the blackbox; whether the panel-only
            // start was also wanted is known only from this key.
            baseline.insert(autostartKey, settingsBool(settings.value(QString(keys::autostartPanelRequested.name)),
                                                       false, BoolReading::Exact));
        }
    }
    loadDraft(baseline);
    // Read back from the controls rather than copied from the baseline, so that replaced values do
    // not count as changes. A stored limit of 250 shows as 25 and stays in the file until the user
    // picks another number.
    m_stored = draft();
    // Set at load and left alone by persist(), so changing the language and later changing it back
    // ends without a restart notice.
    m_restartValues.insert(languageKey, m_stored.value(languageKey));
    if (!m_decorationOption.key.isEmpty())
        m_restartValues.insert(m_decorationOption.key, m_stored.value(m_decorationOption.key));
    // The call inside loadDraft() still compared against the previous m_stored.
    updateDirty();
}

void SettingsDialog::updateDirty()
{
    if (m_loading || !m_buttons)
        return;
    m_buttons->button(QDialogButtonBox::Apply)->setEnabled(!sameValues(draft(), m_stored));
}

// Changes the controls alone; the store and the autostart entry follow when the user applies.
void SettingsDialog::resetToDefaults()
{
    loadDraft(defaults());
}

bool SettingsDialog::apply()
{
    return persist();
}

// A failed save keeps the dialog open with its message and the user's input.
void SettingsDialog::accept()
{
    if (apply())
        QDialog::accept();
}

// Returns false so that callers can report and leave in one statement. A negative row keeps the
// current page.
bool SettingsDialog::fail(const QString& text, int row)
{
    if (row >= 0)
        m_navigation->setCurrentRow(row);
    showMessage(text);
    return false;
}

// Validates first, then switches the autostart entry, then writes the store, and undoes the switch
// if the write fails. m_stored moves on after success alone, so a failed save can be retried with
// the same changes.
bool SettingsDialog::persist()
{
    const QMap<QString, QVariant> working = draft();
    if (sameValues(working, m_stored))
        return true;

    if (m_blackboxPanel && working.value(blackboxShortcutKey).toString().isEmpty())
        return fail(tr("Bitte eine Taste oder Tastenkombination wählen."), m_navigation->count() - 1);

    // Checked just when it changed, so a folder that has vanished since the last save does not
    // block saving other settings. Empty is allowed.
    const QString directory = working.value(exportDirectoryKey).toString();
    if (directory != m_stored.value(exportDirectoryKey).toString() && !directory.isEmpty()
        && (QDir::isRelativePath(directory) || !QFileInfo(directory).isDir())) {
        fail(tr("Bitte einen vorhandenen, vollständigen Pfad als Exportordner wählen."), exportPageRow);
        m_exportDirectory->setFocus(Qt::OtherFocusReason);
        return false;
    }

    const bool wish = autostartWish(working);
    const bool switched = wish != autostartWish(m_stored);
    if (switched) {
        QString error;
        // Done before the store is touched, so a refusal here leaves nothing to undo.
        if (!m_autostart || !m_autostart->setEnabled(wish, &error))
            return fail(error, 0);
    }

    // The default object's status says nothing about a store opened earlier
    // in the process, so the write goes through an object of its own.
    const QSettings probe;
    QSettings writer(probe.fileName(), probe.format());
    // A file that could not be read or parsed completely is left as it is:
    // writing it back would drop whatever Qt could not read.
    const bool readable = storeParses(writer.fileName(), writer.format()) && writer.status() == QSettings::NoError;
    if (readable) {
        for (auto it = working.cbegin(); it != working.cend(); ++it) {
            if (it.key() == autostartKey)
                continue;
            // Skipping unchanged keys leaves their stored form as it is and keeps untouched
            // defaults out of the file.
            if (!(it.value() == m_stored.value(it.key())))
                writer.setValue(it.key(), it.value());
        }
        // The shared entry cannot tell which start was wanted, so the panel's share is recorded
        // whenever either flag changes; loadStoredValues() reads it back.
        if (m_blackboxPanel
            && (!(working.value(blackboxAutostartKey) == m_stored.value(blackboxAutostartKey))
                || !(working.value(autostartKey) == m_stored.value(autostartKey)))) {
            writer.setValue(QString(keys::autostartPanelRequested.name), working.value(autostartKey).toBool());
        }
        // Forces the write now, so that status() reports a failure while the autostart switch can
        // still be undone.
        writer.sync();
    }
    if (!readable || writer.status() != QSettings::NoError) {
        if (switched) {
            QString error;
            // A switch happened, so the earlier state was the opposite of `wish`.
            if (!m_autostart->setEnabled(!wish, &error)) {
                return fail(tr("Die Einstellungen konnten nicht gespeichert werden. Auch die Autostarteinstellung "
                               "konnte nicht zurückgesetzt werden: %1")
                                .arg(error));
            }
        }
        return fail(tr("Die Einstellungen konnten nicht gespeichert werden. Bitte Schreibrechte und Speicherplatz "
                       "prüfen."));
    }

    m_stored = working;
    bool restartNeeded = false;
    for (auto it = m_restartValues.cbegin(); it != m_restartValues.cend(); ++it)
        restartNeeded = restartNeeded || !(working.value(it.key()) == it.value());
    showMessage(restartNeeded ? tr("Einstellungen übernommen. Sprache und Fensterdarstellung werden beim nächsten "
                                   "Start übernommen.")
                              : tr("Einstellungen übernommen."));
    // Runs after m_stored is replaced, which disables Apply before listeners hear applied().
    updateDirty();
    Q_EMIT applied();
    return true;
}

} // namespace glimmora
