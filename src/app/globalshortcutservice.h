#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QtGlobal>

namespace glimmora {

// One shortcut the desktop has bound.
struct GlobalShortcutInfo
{
    QString id;
    QString description;
    QString triggerDescription; // the desktop's text for the key, exactly as received
};

enum class ShortcutBindingState : qint32 {
    Disabled = 0,   // no session; global shortcuts are off
    Requesting = 1, // enabling is under way
    Active = 2,     // a session is bound and at least one action has a key
    Unassigned = 3, // a session is bound but no action has a key
    Cancelled = 4,  // the user cancelled a desktop dialog; no session
    Failed = 5,     // enabling or a running session failed; no session
};

struct GlobalShortcutStatus
{
    // Mind the order: 1 is unavailable and 2 available.
    static constexpr int AvailabilityUnknown = 0;
    static constexpr int Unavailable = 1;
    static constexpr int Available = 2;

    int availability = AvailabilityUnknown;
    ShortcutBindingState state = ShortcutBindingState::Disabled;
    QString message;
    quint32 portalVersion = 0;
    QList<GlobalShortcutInfo> shortcuts; // bound actions; empty unless Active
    bool configureSupported = false;
};

// Desktop-wide shortcuts for named actions. The desktop decides which keys
// are bound and reports each press. Its only implementation talks to the
// desktop portal (src/platform/linux).
class GlobalShortcutService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~GlobalShortcutService() override = default;

    virtual GlobalShortcutStatus status() const = 0;
    virtual void refresh() = 0;
    virtual void enable() = 0;
    virtual void disable() = 0;
    virtual void configure() = 0;

Q_SIGNALS:
    void changed(const glimmora::GlobalShortcutStatus& status);
    // A bound action was pressed; the token is the desktop's window
    // activation token for this press (empty when none came).
    void activationRequested(const QString& actionId, const QString& activationToken);
    void activated(const QString& actionId);
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::GlobalShortcutStatus)
