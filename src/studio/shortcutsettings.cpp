// The editor's menu for the global shortcuts and the two shortcut actions.

#include "studio/shortcutsettings.h"

#include "app/globalshortcutservice.h"
#include "app/settings.h"
#include "app/settingskeys.h"
#include "capture/capturetypes.h"
#include "studio/mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QSignalBlocker>
#include <QTimer>

#include <memory>

namespace glimmora {

namespace {

// The actions belong to the menu and are only pointed at here. The struct is held by shared_ptr
// because the connected lambdas and the deferred restore still use it after
// installShortcutSettings has returned.
struct ShortcutMenu
{
    QAction* toggle = nullptr;
    QAction* captureKey = nullptr;
    QAction* editorKey = nullptr;
    QAction* configure = nullptr;
    QAction* status = nullptr;
    // Set while shortcuts left on in an earlier session still have to be enabled again; the
    // restore itself or the user's first click on the toggle clears it.
    bool restorePending = false;
};

// Unassigned counts as bound, so the toggle shows on and the shortcuts can be configured even when
// no key is assigned. Only Active, however, stores the setting as on.
bool bound(ShortcutBindingState state)
{
    return state == ShortcutBindingState::Active || state == ShortcutBindingState::Unassigned;
}

// Brings the menu in line with one status report, stores what the report settles, and starts the
// pending restore once shortcuts are available.
void showStatus(const std::shared_ptr<ShortcutMenu>& menu, GlobalShortcutService& service,
                const GlobalShortcutStatus& status)
{
    // Keeps toggled and changed quiet during the update. The user's handler listens to triggered,
    // which setChecked does not emit.
    const QSignalBlocker blocker(menu->toggle);
    const QString disableText = QObject::tr("Globale Tastenkürzel deaktivieren");
    const bool available = status.availability == GlobalShortcutStatus::Available;
    // A running request already shows as on and stays enabled, so the user can switch it off
    // before it is answered.
    if (bound(status.state) || status.state == ShortcutBindingState::Requesting) {
        menu->toggle->setChecked(true);
        menu->toggle->setEnabled(true);
        menu->toggle->setText(disableText);
    } else {
        // A pending restore shows as on even while nothing is available, and stays clickable so
        // that the user can give it up. Otherwise the toggle works only when the service is
        // available.
        menu->toggle->setChecked(menu->restorePending);
        menu->toggle->setEnabled(menu->restorePending || available);
        menu->toggle->setText(menu->restorePending ? disableText : QObject::tr("Globale Tastenkürzel aktivieren …"));
    }
    // Either sign of support is enough: version 2 enables the entry without configureSupported,
    // version 1 needs it.
    menu->configure->setEnabled(bound(status.state) && (status.configureSupported || status.portalVersion > 1));

    QString captureKey = QObject::tr("nicht zugewiesen");
    QString editorKey = captureKey;
    for (const GlobalShortcutInfo& shortcut : status.shortcuts) {
        if (shortcut.triggerDescription.isEmpty())
            continue;
        if (shortcut.id == QLatin1String("capture"))
            captureKey = shortcut.triggerDescription;
        else if (shortcut.id == QLatin1String("show-editor"))
            editorKey = shortcut.triggerDescription;
    }
    menu->captureKey->setText(QObject::tr("Neue Aufnahme: %1").arg(captureKey));
    menu->editorKey->setText(QObject::tr("Editor zeigen / Aufnahme abbrechen: %1").arg(editorKey));
    menu->status->setText(status.message);

    // All other states leave the stored choice alone, so shortcuts that are merely unavailable for
    // now are still restored next time.
    if (status.state == ShortcutBindingState::Active)
        writeSetting(keys::globalShortcutsEnabled, true);
    else if (status.state == ShortcutBindingState::Cancelled)
        writeSetting(keys::globalShortcutsEnabled, false);

    if (menu->restorePending && available) {
        // Deferred, so that several reports of an available portal before it
        // runs still enable the shortcuts only once.
        QTimer::singleShot(0, &service, [menu, &service] {
            // Checked again because the user may have clicked the toggle since, or the service may
            // have gone. In the second case restorePending stays set and the next report of
            // availability tries again.
            if (!menu->restorePending || service.status().availability != GlobalShortcutStatus::Available)
                return;
            // Cleared before enabling, so that a status report caused by enable() does not
            // schedule another restore.
            menu->restorePending = false;
            service.enable();
        });
    }
}

QAction* informationOnly(QMenu* menu, const QString& text)
{
    QAction* action = menu->addAction(text);
    action->setEnabled(false);
    return action;
}

} // namespace

void installShortcutSettings(MainWindow& window, GlobalShortcutService& service, bool restoreStored)
{
    QMenu* menu = window.addEditorMenu(QObject::tr("Tastenkürzel"));
    auto state = std::make_shared<ShortcutMenu>();
    state->restorePending = restoreStored && readSetting(keys::globalShortcutsEnabled);

    state->toggle = menu->addAction(QObject::tr("Globale Tastenkürzel aktivieren …"));
    state->toggle->setObjectName(QStringLiteral("enableGlobalShortcuts"));
    state->toggle->setCheckable(true);
    state->captureKey = informationOnly(menu, QObject::tr("Neue Aufnahme: nicht zugewiesen"));
    state->editorKey = informationOnly(menu, QObject::tr("Editor zeigen / Aufnahme abbrechen: nicht zugewiesen"));
    state->configure = menu->addAction(QObject::tr("Tastenkürzel ändern …"));
    state->configure->setObjectName(QStringLiteral("configureGlobalShortcuts"));
    menu->addSeparator();
    state->status = informationOnly(menu, QString());
    state->status->setObjectName(QStringLiteral("globalShortcutStatus"));
    QAction* recheck = menu->addAction(QObject::tr("Verfügbarkeit erneut prüfen"));

    QObject::connect(&service, &GlobalShortcutService::activated, &window, [&window](const QString& actionId) {
        if (actionId == QLatin1String("capture")) {
            // Looked up at each activation, so the shortcut captures the target chosen at that
            // moment; without the combo box it falls back to the system selection.
            auto* targets = window.findChild<QComboBox*>(QStringLiteral("captureTarget"));
            const auto target =
                static_cast<CaptureTarget>(targets ? targets->currentData().toInt() : int(CaptureTarget::SystemSelection));
            window.startCaptureTarget(target, MainWindow::CaptureOrigin::FromShortcut);
        } else if (actionId == QLatin1String("show-editor")) {
            window.cancelOrShowEditor();
        }
    });
    QObject::connect(state->toggle, &QAction::triggered, &window, [state, &service](bool checked) {
        // Either choice of the user overrides the stored one that was waiting.
        state->restorePending = false;
        if (checked) {
            service.enable();
        } else {
            // Stored here because showStatus records off only for Cancelled; on is recorded there
            // once the binding is Active.
            writeSetting(keys::globalShortcutsEnabled, false);
            service.disable();
        }
    });
    QObject::connect(state->configure, &QAction::triggered, &service, &GlobalShortcutService::configure);
    QObject::connect(recheck, &QAction::triggered, &service, &GlobalShortcutService::refresh);
    QObject::connect(&service, &GlobalShortcutService::changed, &window,
                     [state, &service](const GlobalShortcutStatus& status) { showStatus(state, service, status); });
    // Fills the menu without waiting for the first change, and schedules the restore if the
    // service is available already.
    showStatus(state, service, service.status());
}

} // namespace glimmora
