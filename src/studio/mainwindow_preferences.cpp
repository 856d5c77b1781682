// The editor's preferences: the tolerant boolean reader, the restore at the
// end of construction, the re-read after the settings dialog, and the saving
// of the window layout.

#include "app/editortheme.h"
#include "app/settings.h"
#include "app/settingskeys.h"
#include "archive/capturearchivestrip.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "video/editor/videoeditor.h"
#include "studio/capturecontroller.h"
#include "studio/propertiesdock.h"
#include "studio/windowmode.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

// Carries stored settings into the live window and writes the user's changes back.
// restoreUserPreferences pushes the stored values into the mode, the canvas and the dock, connects
// the signals that save later changes, and sets m_preferencesRestored last; until then
// persistWindowLayout writes nothing. applySettings reads a smaller set again and pushes it into
// widgets that already exist, ending with settingsChanged. The tool number and the zoom factor are
// range-checked before use, so a damaged value cannot reach the canvas.
bool booleanPreference(const QString& key, bool defaultValue)
{
    // The default goes in twice: as the value of a missing key, and as the result for text that
    // cannot be read as a boolean.
    return settingsBool(QSettings().value(key, defaultValue), defaultValue, BoolReading::Lenient);
}

namespace {

// The stored zoom factor, or 1.0 when it is no finite number in range.
double storedZoomFactor()
{
    bool converted = false;
    const double factor = QSettings().value(keys::zoomFactor.name, 1.0).toDouble(&converted);
    // A stored text "nan" converts, and NaN passes both comparisons, so the finite check is
    // needed. 0.01 gives 1.0, while 20.0 is kept.
    if (!converted || !std::isfinite(factor) || factor < 0.02 || factor > 20.0)
        return 1.0;
    return factor;
}

} // namespace

void MainWindow::restoreUserPreferences()
{
    const QSettings settings;
    bool converted = false;
    const QVariant storedTool = settings.value(keys::tool.name);
    const int tool = storedTool.toInt(&converted);
    // Only a whole number names a tool; a text such as "3x" does not.
    if (storedTool.isValid() && converted && tool >= 0 && tool <= 14) {
        m_mode->setCurrentTool(tool);
        m_editorView->setTool(EditorView::Tool(tool));
        for (QAction* action : findChildren<QAction*>()) {
            // Actions without the property are skipped, since an invalid variant converts to 0 and
            // would pass for tool 0.
            const QVariant property = action->property("editorTool");
            if (property.isValid())
                action->setChecked(property.toInt() == tool);
        }
    }

    // Set before automaticCopyToggled is connected below, so restoring the value does not count as
    // the user toggling it.
    m_properties->setCopiesAutomatically(
        booleanPreference(keys::autoClipboard.name, keys::autoClipboard.fallback));
    m_automaticClipboardTimer = new QTimer(this);
    m_automaticClipboardTimer->setObjectName(u"automaticClipboardTimer"_s);
    m_automaticClipboardTimer->setSingleShot(true);
    m_automaticClipboardTimer->setInterval(180);
    connect(m_automaticClipboardTimer, &QTimer::timeout, this, &MainWindow::updateAutomaticClipboard);
    connect(m_properties.get(), &PropertiesDock::automaticCopyToggled, this, &MainWindow::automaticClipboardToggled);

    connect(m_captureDelayCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_busy) {
            // While m_busy is set the choice is undone by putting the stored index back. The
            // blocker keeps that change from emitting currentIndexChanged and entering this
            // handler again.
            const QSignalBlocker blocker(m_captureDelayCombo);
            m_captureDelayCombo->setCurrentIndex(
                QSettings().value(keys::captureDelayIndex.name, 0).toInt());
            return;
        }
        QSettings().setValue(keys::captureDelayIndex.name, index);
    });

    m_layoutSaveTimer = new QTimer(this);
    m_layoutSaveTimer->setSingleShot(true);
    // Starting a running timer restarts it, so a burst of dock moves ends in one save: signals at
    // 0, 100 and 200 ms save at about 550 ms.
    m_layoutSaveTimer->setInterval(350);
    connect(m_layoutSaveTimer, &QTimer::timeout, this, &MainWindow::persistWindowLayout);
    for (QDockWidget* dock : findChildren<QDockWidget*>()) {
        connect(dock, &QDockWidget::dockLocationChanged, m_layoutSaveTimer, qOverload<>(&QTimer::start));
        connect(dock, &QDockWidget::topLevelChanged, m_layoutSaveTimer, qOverload<>(&QTimer::start));
    }

    const QString mode = settings.value(keys::zoomMode.name, u"fit"_s).toString();
    // Handed over before the connection below, so restoring the zoom does not write it straight
    // back to the settings.
    m_editorView->setZoomPreference(mode, storedZoomFactor());
    connect(m_editorView, &EditorView::zoomPreferenceChanged, this, [](const QString& zoomMode, double factor) {
        QSettings settings;
        settings.setValue(keys::zoomMode.name, zoomMode);
        settings.setValue(keys::zoomFactor.name, factor);
    });

    m_preferencesRestored = true;
}

void MainWindow::persistWindowLayout()
{
    // A capture may have hidden or moved the window; that geometry is not
    // the user's.
    if (!m_preferencesRestored || !isVisible() || m_busy
        || m_capture->stage() == CaptureController::Stage::HandingOff || m_capture->windowHidden() || isMinimized())
        return;
    QSettings settings;
    settings.setValue(keys::windowGeometry, saveGeometry());
    // The 1 is the layout's version number; restoreState refuses the data unless it is called with
    // the same one.
    settings.setValue(keys::windowState, saveState(1));
}

void MainWindow::applySettings()
{
    const bool autoArchive = booleanPreference(keys::autoArchiveImages.name, keys::autoArchiveImages.fallback);
    // Switching automatic archiving on files the capture on screen.
    if (autoArchive && !m_autoArchiveImages)
        startAutomaticImageArchive();
    // Stored only after the comparison above, which needs the previous value to notice the change
    // from off to on.
    m_autoArchiveImages = autoArchive;

    // Only the exact text "dark" selects the dark theme; a missing or different value means light.
    const bool dark = QSettings().value(keys::theme.name).toString() == "dark"_L1;
    const EditorTheme theme = dark ? EditorTheme::Dark : EditorTheme::Light;
    applyEditorTheme(theme, m_darkModeHook);
    // The open video follows at once: its audio output, waveform row and
    // timeline height.
    if (m_videoEditor)
        m_videoEditor->applyPreferences();
    m_editorView->setBackgroundBrush(QBrush(editorThemeColors(theme).canvas));
    refreshProperties();

    m_properties->setHidesDuringCapture(
        booleanPreference(keys::hideDuringCapture.name, keys::hideDuringCapture.fallback));
    m_properties->setCopiesAutomatically(
        booleanPreference(keys::autoClipboard.name, keys::autoClipboard.fallback));

    const int delay = QSettings().value(keys::captureDelayIndex.name, 0).toInt();
    // An index beyond the list is pulled into range: with four entries, 9 becomes 3 and -1 becomes
    // 0.
    m_captureDelayCombo->setCurrentIndex(std::clamp(delay, 0, m_captureDelayCombo->count() - 1));

    if (auto* archiveButton = findChild<QToolButton*>(u"archiveButton"_s))
        archiveButton->setChecked(booleanPreference(keys::archiveExpanded.name, keys::archiveExpanded.fallback));
    if (auto* strip = findChild<CaptureArchiveStrip*>())
        strip->refresh();

    refreshDocument();
    Q_EMIT settingsChanged();
    update();
}

} // namespace glimmora
