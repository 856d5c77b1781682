// The editor's settings command: opening the settings dialog with what the
// window knows, and taking the saved settings into effect.

#include "app/editortheme.h"
#include "app/settings.h"
#include "app/settingsdialog.h"
#include "app/settingskeys.h"
#include "archive/capturearchive.h"
#include "editor/mainwindow.h"
#include "editor/mainwindow_p.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

namespace glimmora {

void MainWindow::setSettingsBlackboxForm(SettingsPageFactory factory)
{
    d->settingsBlackboxForm = std::move(factory);
}

void MainWindow::showSettings()
{
    // The window's own flags miss modal dialogs opened elsewhere in the program, so the
    // application is asked as well.
    if (d->busy || d->modalDialogOpen || QApplication::activeModalWidget())
        return;
    DesktopIntegration* desktop = d->desktopIntegration.data();
    const WindowDecorationOption option = desktop ? desktop->decorationOption() : WindowDecorationOption();
    SettingsDialog dialog(d->archive ? d->archive->root() : QString(), this, d->autostart, option,
                          d->settingsBlackboxForm);

    const QString decorationStatus = property("windowDecorationStatus").toString();
    dialog.decorationStatusLabel()->setText(decorationStatus);
    // The status is shown only if there is both a decoration option to talk about and a text to
    // show.
    dialog.decorationStatusLabel()->setVisible(!option.key.isEmpty() && !decorationStatus.isEmpty());

    connect(&dialog, &SettingsDialog::applied, this, &MainWindow::applySettings);
    connect(&dialog, &SettingsDialog::shortcutsRequested, this, [this] {
        auto* configure = findChild<QAction*>(QStringLiteral("configureGlobalShortcuts"));
        auto* enable = findChild<QAction*>(QStringLiteral("enableGlobalShortcuts"));
        // Configuring wins over enabling when both are possible. Enabling is triggered only while
        // unchecked, because triggering a checked action would switch the shortcuts off again.
        if (configure && configure->isEnabled())
            configure->trigger();
        else if (enable && enable->isEnabled() && !enable->isChecked())
            enable->trigger();
    });
    if (auto* status = findChild<QAction*>(QStringLiteral("globalShortcutStatus"))) {
        QLabel* label = dialog.shortcutsStatusLabel();
        label->setText(status->text());
        // The label is the connection's context: the action outlives the dialog, and without that
        // context its next change would write to a destroyed label.
        connect(status, &QAction::changed, label, [label, status] { label->setText(status->text()); });
    }
    if (desktop) {
        connect(desktop, &DesktopIntegration::originStatusChanged, &dialog, &SettingsDialog::setOriginStatus);
        connect(&dialog, &SettingsDialog::originStatusRefreshRequested, desktop,
                &DesktopIntegration::refreshOriginStatus);
        // Asked for only after the connections are made, so that an answer given during this very
        // call still reaches the dialog.
        desktop->refreshOriginStatus();
    }
    // Blocks in its own event loop until the dialog closes. The dialog lives on the stack, so its
    // connections end when this function returns.
    dialog.exec();
}

// Takes the keys the settings dialog owns into effect and announces the
// change. What the window cannot show yet (the video editor's preferences,
// the archive strip) it leaves to the owners of those views.
void MainWindow::applySettings()
{
    // Every stored value other than "dark" selects the light theme.
    const bool dark = readSetting(keys::theme) == QLatin1String("dark");
    applyEditorTheme(dark ? EditorTheme::Dark : EditorTheme::Light, d->darkModeHook);
    if (d->hideDuringCapture)
        d->hideDuringCapture->setChecked(readSetting(keys::hideDuringCapture));
    if (d->autoClipboard)
        d->autoClipboard->setChecked(readSetting(keys::autoClipboard));
    const int delay = readSetting(keys::captureDelayIndex, OutOfRange::Clamp);
    // The index is held to what the combo box really offers: with four entries, a delay of 7
    // selects index 3.
    d->captureDelayCombo->setCurrentIndex(std::clamp(delay, 0, d->captureDelayCombo->count() - 1));
    if (auto* archiveButton = findChild<QToolButton*>(QStringLiteral("archiveButton")))
        archiveButton->setChecked(readSetting(keys::archiveExpanded));
    refreshProperties();
    refreshDocument();
    // Announced after the window has taken over its own values, so that receivers find it up to
    // date.
    emit settingsChanged();
    update();
}

} // namespace glimmora
