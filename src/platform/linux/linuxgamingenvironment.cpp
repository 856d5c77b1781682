/*
 * Arms a global save key through the desktop portal and, in gaming mode, a watch for the game
 * window through KWin. GamingShortcut translates the wanted key for the portal, compares what was
 * really assigned with it and reports ready or failed. LinuxGamingEnvironment joins this to the
 * window monitor: the key comes first, then the monitor, then armed; blackbox mode leaves the
 * monitor out. Both classes disarm before arming and hold a flag for the open request, so that
 * answers arriving after its end are ignored.
 */
#include "platform/linux/linuxgamingenvironment.h"

#include "platform/linux/portalglobalshortcutservice.h"
#include "platform/linux/platformlog.h"

#include <QCoreApplication>
#include <QHash>
#include <QKeySequence>
#include <QUuid>

namespace glimmora {

namespace {

// Gives the key name the portal expects, in the manner of XKB keysyms, such as Prior for Page Up.
// An empty result means the key is not supported, and portalTrigger then refuses the combination.
QString keyName(int key)
{
    // Qt's letter codes follow one another, so the distance from A picks the small letter: Key_C
    // is 2 away and gives c.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(u'a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QString(QChar(u'0' + (key - Qt::Key_0)));
    // Key_F8 lies 7 after Key_F1, and the added 1 makes it F8.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return QLatin1Char('F') + QString::number(key - Qt::Key_F1 + 1);
    static const QHash<int, QString> names{
        {Qt::Key_Space, QStringLiteral("space")},      {Qt::Key_Escape, QStringLiteral("Escape")},
        {Qt::Key_Return, QStringLiteral("Return")},    {Qt::Key_Enter, QStringLiteral("KP_Enter")},
        {Qt::Key_Tab, QStringLiteral("Tab")},          {Qt::Key_Backspace, QStringLiteral("BackSpace")},
        {Qt::Key_Delete, QStringLiteral("Delete")},    {Qt::Key_Insert, QStringLiteral("Insert")},
        {Qt::Key_Home, QStringLiteral("Home")},        {Qt::Key_End, QStringLiteral("End")},
        {Qt::Key_PageUp, QStringLiteral("Prior")},     {Qt::Key_PageDown, QStringLiteral("Next")},
        {Qt::Key_Left, QStringLiteral("Left")},        {Qt::Key_Right, QStringLiteral("Right")},
        {Qt::Key_Up, QStringLiteral("Up")},            {Qt::Key_Down, QStringLiteral("Down")},
        {Qt::Key_Print, QStringLiteral("Print")},      {Qt::Key_Pause, QStringLiteral("Pause")},
        {Qt::Key_Plus, QStringLiteral("plus")},        {Qt::Key_Minus, QStringLiteral("minus")},
        {Qt::Key_Period, QStringLiteral("period")},    {Qt::Key_Comma, QStringLiteral("comma")},
        {Qt::Key_Slash, QStringLiteral("slash")},
    };
    return names.value(key);
}

// True when `text` names exactly the one combination `wanted`.
bool sameCombination(const QString& text, QKeySequence::SequenceFormat format, const QKeyCombination& wanted)
{
    const QKeySequence sequence = QKeySequence::fromString(text, format);
    // A sequence of two strokes such as Ctrl+K, Ctrl+C has a count of 2 and fails here. The count
    // is tested first, so that sequence[0] is read only when it exists.
    return sequence.count() == 1 && !sequence.isEmpty() && sequence[0].key() != Qt::Key_unknown
        && sequence[0] == wanted;
}

QString description(const QString& shortcutId)
{
    return shortcutId == QLatin1String("blackbox-save")
        ? QCoreApplication::translate("glimmora::GamingShortcut", "Blackbox: letzte Minuten speichern")
        : QCoreApplication::translate("glimmora::GamingShortcut", "Gaming: letzte Minuten speichern");
}

} // namespace

// connectToBus() returns an existing connection when the name is already taken. The random part of
// the name therefore gives each object a bus connection of its own, which it can close without
// cutting off others.
GamingShortcut::GamingShortcut(QObject* parent)
    : QObject(parent)
    , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                 QStringLiteral("glimmora-gaming-")
                                                     + QUuid::createUuid().toString(QUuid::Id128)))
{
    // The first service only probes the portal, for available() and detail().
    createPortal(QStringLiteral("CTRL+ALT+F8"));
    m_ownsConnection = true;
}

GamingShortcut::~GamingShortcut()
{
    // The portal service goes first, because closing its session still needs the connection that
    // is shut down next.
    m_portal.reset();
    if (m_ownsConnection)
        QDBusConnection::disconnectFromBus(m_connection.name());
}

// Turns Qt's portable text into the portal's form, or returns an empty string when it is not one
// usable combination. Ctrl+Shift+S becomes CTRL+SHIFT+s, and a key without modifiers, such as F8,
// is accepted too.
QString GamingShortcut::portalTrigger(const QString& trigger)
{
    const QKeySequence sequence = QKeySequence::fromString(trigger.trimmed(), QKeySequence::PortableText);
    if (sequence.count() != 1)
        return {};
    const QKeyCombination combination = sequence[0];
    const int key = combination.key();
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    // A modifier alone is no trigger. Keypad and group switch have no counterpart in the parts
    // below; dropping them silently would ask for a different key than the one wanted.
    if (key == Qt::Key_unknown || key == 0 || key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta
        || key == Qt::Key_Alt || (modifiers & (Qt::KeypadModifier | Qt::GroupSwitchModifier)))
        return {};
    const QString name = keyName(key);
    if (name.isEmpty())
        return {};
    // The modifiers come out in this fixed order, however they were typed.
    QStringList parts;
    if (modifiers & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (modifiers & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (modifiers & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (modifiers & Qt::MetaModifier)
        parts << QStringLiteral("LOGO");
    parts << name;
    return parts.join(QLatin1Char('+'));
}

// Builds the service for the current m_shortcutId, so arm() must set the id before it calls this.
void GamingShortcut::createPortal(const QString& preferredTrigger)
{
    const PortalShortcut shortcut{m_shortcutId,
                                  {{QStringLiteral("description"), description(m_shortcutId)},
                                   {QStringLiteral("preferred_trigger"), preferredTrigger}}};
    auto portal = std::make_unique<PortalGlobalShortcutService>(m_connection, m_portalService,
                                                                QList<PortalShortcut>{shortcut}, nullptr, true);
    connect(portal.get(), &GlobalShortcutService::activated, this, &GamingShortcut::pressed);
    connect(portal.get(), &GlobalShortcutService::changed, this, &GamingShortcut::statusChanged);
    // The old service closes its portal session as it goes.
    m_portal = std::move(portal);
}

// m_portal is set from the constructor on, and disarm() only disables it, so there is a status to
// return at any time between arms.
GlobalShortcutStatus GamingShortcut::status() const
{
    return m_portal->status();
}

void GamingShortcut::disarm()
{
    // Cleared first: the status change disable() announces is no answer.
    m_requestActive = false;
    m_readyReported = false;
    m_configureRequested = false;
    m_requestedTrigger.clear();
    m_portal->disable();
}

void GamingShortcut::arm(const QString& trigger, bool blackbox)
{
    disarm();
    m_shortcutId = blackbox ? QStringLiteral("blackbox-save") : QStringLiteral("gaming-save");
    const QString portalText = portalTrigger(trigger);
    // Fails before a new portal service is made. The request flag is still off after disarm(), so
    // nothing has to be undone.
    if (portalText.isEmpty()) {
        Q_EMIT failed(tr("Diese Tastenkombination ist nicht als einzelne globale Speichertaste unterstützt."));
        return;
    }
    // Brought into Qt's own spelling, so that ctrl+f8 is kept as Ctrl+F8. statusChanged compares
    // the assigned key with this.
    m_requestedTrigger = QKeySequence::fromString(trigger.trimmed(), QKeySequence::PortableText)
                             .toString(QKeySequence::PortableText);
    createPortal(portalText);
    // Set after the old service is gone, whose last reports must not count, and before enable(),
    // which may bring an answer at once.
    m_requestActive = true;
    m_portal->enable();
}

// Judges each portal report for the open request. It ends in failure, waits for a further report,
// confirms the key, or deals with a key that differs from the wanted one.
void GamingShortcut::statusChanged(const GlobalShortcutStatus& status)
{
    if (!m_requestActive)
        return;
    if (status.availability == GlobalShortcutStatus::Unavailable || status.state == ShortcutBindingState::Cancelled
        || status.state == ShortcutBindingState::Failed) {
        m_requestActive = false;
        m_readyReported = false;
        Q_EMIT failed(status.message);
        return;
    }
    // Any other state is only a step on the way; the request stays open for the next report.
    if (status.state != ShortcutBindingState::Active && status.state != ShortcutBindingState::Unassigned)
        return;

    // Stays empty when the report does not list our id, which then counts as a mismatch.
    QString assigned;
    for (const GlobalShortcutInfo& info : status.shortcuts) {
        if (info.id == m_shortcutId) {
            assigned = info.triggerDescription;
            break;
        }
    }
    const QKeySequence requested = QKeySequence::fromString(m_requestedTrigger, QKeySequence::PortableText);
    const QString trimmed = assigned.trimmed();
    // The trigger description is meant for people and may be in the user's language, so it is read
    // in both forms: Strg+F8 can match as native text, Ctrl+F8 as portable text.
    const bool matches = requested.count() == 1 && !requested.isEmpty()
        && (sameCombination(trimmed, QKeySequence::NativeText, requested[0])
            || sameCombination(trimmed, QKeySequence::PortableText, requested[0]));
    if (matches) {
        // Further reports with the same key must not announce ready again, since that would start
        // the monitor or report armed a second time.
        if (!m_readyReported) {
            m_readyReported = true;
            Q_EMIT ready(assigned);
        }
        return;
    }
    // The key was right before and no longer is, so the armed state cannot go on. The flags are
    // cleared before the signal, so that a listener may arm again from its handler.
    if (m_readyReported) {
        m_requestActive = false;
        m_readyReported = false;
        Q_EMIT failed(tr("Die Speichertaste wurde geändert oder entfernt. Bitte den Gaming-Modus mit der gewünschten "
                       "Taste erneut starten."));
    } else if (status.portalVersion < 2) {
        m_requestActive = false;
        Q_EMIT failed(tr("Die gewünschte Speichertaste ist nicht zugewiesen. Bitte in den Systemeinstellungen ändern; "
                       "dieses Portal unterstützt den Konfigurationsdialog nicht."));
    } else if (!m_configureRequested) {
        // The dialog is opened once for each arming. The flag is set before configure(), so that a
        // report given at once does not open it again; later mismatches just keep waiting.
        m_configureRequested = true;
        m_portal->configure();
    }
}

void GamingShortcut::pressed(const QString& actionId)
{
    // A press counts only after ready was reported, so a differing key assigned by the portal
    // triggers nothing.
    if (m_requestActive && m_readyReported && actionId == m_shortcutId)
        Q_EMIT activated();
}

LinuxGamingEnvironment::LinuxGamingEnvironment(QObject* parent)
    : GamingEnvironment(parent)
    , m_monitor(this)
    , m_shortcut(this)
{
    connect(&m_shortcut, &GamingShortcut::ready, this, [this](const QString& actualTrigger) {
        if (!m_armRequested)
            return;
        // Kept because in gaming mode armed is announced only later, when the monitor is ready.
        m_actualTrigger = actualTrigger;
        // Blackbox mode waits for no game, so the key alone is enough.
        if (m_blackboxMode)
            Q_EMIT armed(m_actualTrigger);
        else
            m_monitor.start();
    });
    connect(&m_monitor, &GamingWindowMonitor::ready, this, [this] {
        if (m_armRequested)
            Q_EMIT armed(m_actualTrigger);
    });
    connect(&m_monitor, &GamingWindowMonitor::gameStarted, this, &GamingEnvironment::gameStarted);
    connect(&m_monitor, &GamingWindowMonitor::gameEnded, this, [this](const QString& reason) {
        // Disarmed before the signal, so that a listener can arm anew without this call undoing
        // it.
        disarm();
        Q_EMIT gameEnded(reason);
    });
    connect(&m_shortcut, &GamingShortcut::activated, this, [this] {
        if (m_armRequested)
            Q_EMIT saveRequested();
    });
    connect(&m_shortcut, &GamingShortcut::failed, this, &LinuxGamingEnvironment::fail);
    connect(&m_monitor, &GamingWindowMonitor::failed, this, &LinuxGamingEnvironment::fail);
}

LinuxGamingEnvironment::~LinuxGamingEnvironment() = default;

bool LinuxGamingEnvironment::available() const
{
    return m_monitor.available() && m_shortcut.status().availability == GlobalShortcutStatus::Available;
}

// Gives the reason in the order in which available() checks: first the window monitor, then the
// portal's own message.
QString LinuxGamingEnvironment::detail() const
{
    if (!m_monitor.available())
        return tr("Gaming benötigt die KWin-Fensterbeobachtung.");
    const GlobalShortcutStatus status = m_shortcut.status();
    if (status.availability == GlobalShortcutStatus::Available)
        return tr("Zum Vollbildspiel wechseln. Die Speichertaste wird über den Systemdialog zugewiesen.");
    return status.message;
}

void LinuxGamingEnvironment::arm(const QString& trigger)
{
    disarm();
    // Set before the shortcut's arm, which may fail at once.
    m_armRequested = true;
    m_blackboxMode = false;
    m_shortcut.arm(trigger, false);
}

// Differs from arm() in the shortcut id and in going without the window monitor.
void LinuxGamingEnvironment::armBlackbox(const QString& trigger)
{
    disarm();
    m_armRequested = true;
    m_blackboxMode = true;
    m_shortcut.arm(trigger, true);
}

void LinuxGamingEnvironment::disarm()
{
    // Cleared first, so that signals sent while the monitor and the shortcut shut down are ignored
    // by the handlers in the constructor.
    m_armRequested = false;
    m_blackboxMode = false;
    m_monitor.stop();
    m_shortcut.disarm();
    m_actualTrigger.clear();
}

// Shortcut and monitor both fail through here, and only the first failure of a request is
// reported: disarm() clears the flag that the next one is checked against.
void LinuxGamingEnvironment::fail(const QString& reason)
{
    if (!m_armRequested)
        return;
    qCWarning(platformLog) << "the replay trigger gave up:" << reason;
    disarm();
    Q_EMIT failed(reason);
}

} // namespace glimmora

#include "moc_linuxgamingenvironment.cpp"
