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

constexpr int exportPageRow = 4;

// Two value maps are equal when they hold the same keys with equal values.
bool sameValues(const QMap<QString, QVariant>& left, const QMap<QString, QVariant>& right)
{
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
    return values.value(autostartKey).toBool() || values.value(blackboxAutostartKey).toBool();
}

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
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.flush())
        return false;
    copy.close();
    QSettings check(copyName, format);
    check.allKeys();
    return check.status() == QSettings::NoError;
}

} // namespace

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
    if (blackboxPanel) {
        const QMap<QString, QVariant> form = blackboxPanel->defaults();
        for (auto it = form.cbegin(); it != form.cend(); ++it)
            values.insert(it.key(), it.value());
        values.insert(blackboxAutostartKey, false);
    }
    if (!decorationOption.key.isEmpty())
        values.insert(decorationOption.key, true);
    return values;
}

QMap<QString, QVariant> SettingsDialog::draft() const
{
    QMap<QString, QVariant> values = blackboxPanel ? blackboxPanel->values() : QMap<QString, QVariant>();
    for (auto it = flags.cbegin(); it != flags.cend(); ++it)
        values.insert(it.key(), it.value()->isChecked());
    values.insert(languageKey, language->currentData());
    values.insert(themeKey, theme->currentData());
    values.insert(audioKey, audioOutput->currentData().toByteArray());
    values.insert(delayKey, captureDelay->currentIndex());
    values.insert(colorFormatKey, colorFormat->currentData());
    values.insert(exportFormatKey, exportFormat->currentData());
    values.insert(exportDirectoryKey, exportDirectory->text().trimmed());
    values.insert(stripLimitKey, archiveStripLimit->value());
    values.insert(baseWidthKey, baseStrokeWidth->value());
    return values;
}

void SettingsDialog::loadDraft(const QMap<QString, QVariant>& values)
{
    loading = true;
    if (blackboxPanel)
        blackboxPanel->loadValues(values);
    for (auto it = flags.cbegin(); it != flags.cend(); ++it)
        it.value()->setChecked(values.value(it.key()).toBool());
    selectData(language, values.value(languageKey));
    selectData(theme, values.value(themeKey));
    selectData(colorFormat, values.value(colorFormatKey));
    selectData(exportFormat, values.value(exportFormatKey));
    refreshAudioOutputs(values.value(audioKey).toByteArray());

    bool converted = false;
    const int delay = values.value(delayKey).toInt(&converted);
    captureDelay->setCurrentIndex(converted && delay >= 0 && delay < captureDelay->count() ? delay : 0);
    exportDirectory->setText(values.value(exportDirectoryKey).toString());
    const int limit = values.value(stripLimitKey).toInt(&converted);
    archiveStripLimit->setValue(converted && limit >= 1 && limit <= 200 ? limit : 25);
    const double width = values.value(baseWidthKey).toDouble(&converted);
    baseStrokeWidth->setValue(converted && std::isfinite(width) && width >= 0 && width <= 1024
                                  ? int(std::round(width))
                                  : 3);
    loading = false;
    updateDirty();
}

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
    if (!settings.contains(baseWidthKey))
        baseline.insert(baseWidthKey, settings.value(QString(keys::strokeWidth.name), 3));
    baseline.insert(exportFormatKey, baseline.value(exportFormatKey).toString().toUpper());
    baseline.insert(autostartKey, autostartEnabled);
    if (blackboxPanel) {
        if (!autostartEnabled) {
            baseline.insert(blackboxAutostartKey, false);
        } else if (baseline.value(blackboxAutostartKey).toBool()) {
            // The one entry exists for the blackbox; whether the panel-only
            // start was also wanted is known only from this key.
            baseline.insert(autostartKey, settingsBool(settings.value(QString(keys::autostartPanelRequested.name)),
                                                       false, BoolReading::Exact));
        }
    }
    loadDraft(baseline);
    stored = draft();
    restartValues.insert(languageKey, stored.value(languageKey));
    if (!decorationOption.key.isEmpty())
        restartValues.insert(decorationOption.key, stored.value(decorationOption.key));
    updateDirty();
}

void SettingsDialog::updateDirty()
{
    if (loading || !buttons)
        return;
    buttons->button(QDialogButtonBox::Apply)->setEnabled(!sameValues(draft(), stored));
}

void SettingsDialog::resetToDefaults()
{
    loadDraft(defaults());
}

bool SettingsDialog::apply()
{
    return persist();
}

void SettingsDialog::accept()
{
    if (apply())
        QDialog::accept();
}

bool SettingsDialog::fail(const QString& text, int row)
{
    if (row >= 0)
        navigation->setCurrentRow(row);
    showMessage(text);
    return false;
}

bool SettingsDialog::persist()
{
    const QMap<QString, QVariant> working = draft();
    if (sameValues(working, stored))
        return true;

    if (blackboxPanel && working.value(blackboxShortcutKey).toString().isEmpty())
        return fail(tr("Bitte eine Taste oder Tastenkombination wählen."), navigation->count() - 1);

    const QString directory = working.value(exportDirectoryKey).toString();
    if (directory != stored.value(exportDirectoryKey).toString() && !directory.isEmpty()
        && (QDir::isRelativePath(directory) || !QFileInfo(directory).isDir())) {
        fail(tr("Bitte einen vorhandenen, vollständigen Pfad als Exportordner wählen."), exportPageRow);
        exportDirectory->setFocus(Qt::OtherFocusReason);
        return false;
    }

    const bool wish = autostartWish(working);
    const bool switched = wish != autostartWish(stored);
    if (switched) {
        QString error;
        if (!autostart || !autostart->setEnabled(wish, &error))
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
            if (!(it.value() == stored.value(it.key())))
                writer.setValue(it.key(), it.value());
        }
        if (blackboxPanel
            && (!(working.value(blackboxAutostartKey) == stored.value(blackboxAutostartKey))
                || !(working.value(autostartKey) == stored.value(autostartKey)))) {
            writer.setValue(QString(keys::autostartPanelRequested.name), working.value(autostartKey).toBool());
        }
        writer.sync();
    }
    if (!readable || writer.status() != QSettings::NoError) {
        if (switched) {
            QString error;
            if (!autostart->setEnabled(!wish, &error)) {
                return fail(tr("Die Einstellungen konnten nicht gespeichert werden. Auch die Autostarteinstellung "
                               "konnte nicht zurückgesetzt werden: %1")
                                .arg(error));
            }
        }
        return fail(tr("Die Einstellungen konnten nicht gespeichert werden. Bitte Schreibrechte und Speicherplatz "
                       "prüfen."));
    }

    stored = working;
    bool restartNeeded = false;
    for (auto it = restartValues.cbegin(); it != restartValues.cend(); ++it)
        restartNeeded = restartNeeded || !(working.value(it.key()) == it.value());
    showMessage(restartNeeded ? tr("Einstellungen übernommen. Sprache und Fensterdarstellung werden beim nächsten "
                                   "Start übernommen.")
                              : tr("Einstellungen übernommen."));
    updateDirty();
    Q_EMIT applied();
    return true;
}

} // namespace glimmora
