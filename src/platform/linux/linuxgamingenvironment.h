#pragma once

#include "app/globalshortcutservice.h"
#include "gaming/gamingenvironment.h"
#include "platform/linux/gamingwindowmonitor.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

namespace glimmora {

class PortalGlobalShortcutService;

// The replay recorder's one global save key, bound through a portal session
// of its own on a private bus connection, apart from the program's main
// shortcuts. The key the desktop assigned must be the one asked for; the
// desktop's dialog is asked for once when it is not.
class GamingShortcut : public QObject
{
    Q_OBJECT

public:
    explicit GamingShortcut(QObject* parent = nullptr);
    ~GamingShortcut() override;

    void arm(const QString& trigger, bool blackbox);
    void disarm();
    GlobalShortcutStatus status() const;

    // The portal's trigger text for a portable key text ("Shift+F8" gives
    // "SHIFT+F8"); empty when it is no single key combination the portal
    // can take.
    static QString portalTrigger(const QString& trigger);

Q_SIGNALS:
    void ready(const QString& actualTrigger);
    void activated();
    void failed(const QString& reason);

private:
    void createPortal(const QString& preferredTrigger);
    void statusChanged(const GlobalShortcutStatus& status);
    void pressed(const QString& actionId);

    QDBusConnection m_connection;
    QString m_portalService = QStringLiteral("org.freedesktop.portal.Desktop");
    QString m_requestedTrigger;
    QString m_shortcutId = QStringLiteral("gaming-save");
    std::unique_ptr<PortalGlobalShortcutService> m_portal;
    bool m_requestActive = false;
    bool m_readyReported = false;
    bool m_configureRequested = false;
    bool m_ownsConnection = false;
};

// The program's game surroundings on KDE Plasma: the save key, and in gaming
// mode the game window monitor in KWin.
class LinuxGamingEnvironment : public GamingEnvironment
{
    Q_OBJECT

public:
    explicit LinuxGamingEnvironment(QObject* parent = nullptr);
    ~LinuxGamingEnvironment() override;

    bool available() const override;
    QString detail() const override;
    void arm(const QString& trigger) override;
    void armBlackbox(const QString& trigger) override;
    void disarm() override;

private:
    void fail(const QString& reason);

    GamingWindowMonitor m_monitor;
    GamingShortcut m_shortcut;
    bool m_armRequested = false;
    bool m_blackboxMode = false;
    QString m_actualTrigger;
};

} // namespace glimmora
