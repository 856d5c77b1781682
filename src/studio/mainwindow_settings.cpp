// The editor's settings command: opening the settings dialog with what the
// window knows, and taking the saved settings into effect.

#include "app/editortheme.h"
#include "app/settings.h"
#include "app/settingsdialog.h"
#include "app/settingskeys.h"
#include "archive/capturearchive.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "studio/replaceguard.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

namespace glimmora {

// The factory is only stored here; showSettings() hands it to each dialog it builds, so it takes
// effect from the next opening on and leaves a dialog that is already up unchanged.
void MainWindow::setSettingsBlackboxForm(SettingsPageFactory factory)
{
    m_settingsBlackboxForm = std::move(factory);
}

// The dialog lives on the stack, and its connections end with it when exec() returns.
void MainWindow::showSettings()
{
    if (m_busy || m_replaceGuard->open() || QApplication::activeModalWidget())
        return;
    // The integration may be absent: the dialog then gets a default option, and the origin status
    // is neither connected nor asked for.
    DesktopIntegration* desktop = m_desktopIntegration.data();
    const WindowDecorationOption option = desktop ? desktop->decorationOption() : WindowDecorationOption();
    SettingsDialog dialog(m_archive ? m_archive->root() : QString(), this, m_autostart, option,
                          m_settingsBlackboxForm);

    // A dynamic property that was never set reads as an empty string, which keeps the label
    // hidden.
    const QString decorationStatus = property("windowDecorationStatus").toString();
    dialog.decorationStatusLabel()->setText(decorationStatus);
    dialog.decorationStatusLabel()->setVisible(!option.key.isEmpty() && !decorationStatus.isEmpty());

    connect(&dialog, &SettingsDialog::applied, this, &MainWindow::applySettings);
    connect(&dialog, &SettingsDialog::shortcutsRequested, this, [this] {
        // Configuring comes first. Enabling is triggered only while unchecked, since triggering a
        // checked action would switch it off.
        auto* configure = findChild<QAction*>(QStringLiteral("configureGlobalShortcuts"));
        auto* enable = findChild<QAction*>(QStringLiteral("enableGlobalShortcuts"));
        if (configure && configure->isEnabled())
            configure->trigger();
        else if (enable && enable->isEnabled() && !enable->isChecked())
            enable->trigger();
    });
    if (auto* status = findChild<QAction*>(QStringLiteral("globalShortcutStatus"))) {
        QLabel* label = dialog.shortcutsStatusLabel();
        label->setText(status->text());
        // The label is the connection's context, so no change of the action reaches it after the
        // dialog is gone.
        connect(status, &QAction::changed, label, [label, status] { label->setText(status->text()); });
    }
    if (desktop) {
        connect(desktop, &DesktopIntegration::originStatusChanged, &dialog, &SettingsDialog::setOriginStatus);
        connect(&dialog, &SettingsDialog::originStatusRefreshRequested, desktop,
                &DesktopIntegration::refreshOriginStatus);
        // Asked for only after both connections stand, so that even an immediate answer reaches
        // the dialog.
        desktop->refreshOriginStatus();
    }
    dialog.exec();
}

} // namespace glimmora
