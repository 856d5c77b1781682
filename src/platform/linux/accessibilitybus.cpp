/*
 * Finds the address of the accessibility bus and, when the reported socket has vanished, may
 * restart the user service behind it once. The public function settles presets and whether
 * recovery is allowed, then hands over to the detail version, which asks the session bus and
 * returns at once unless the socket is missing or a state file awaits an update. Recovery runs
 * under a lock file in the runtime directory, shared with other processes, and the state file
 * beside it says "attempted" or "ready". "attempted" must be on disk before the restart is
 * requested, and only a bus that answered turns it into "ready". D-Bus calls go through one helper
 * that bounds them by a deadline and a cancel flag and turns failure into an invalid QVariant.
 */
#include "platform/linux/accessibilitybus_p.h"

#include "platform/linux/accessibilitystatus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>
#include <QUuid>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace glimmora {

const QLoggingCategory& accessibilityRecovery()
{
    static const QLoggingCategory category("glimmora.accessibility.recovery", QtDebugMsg);
    return category;
}

namespace detail {
namespace {

const QString a11yService = QStringLiteral("org.a11y.Bus");
const QString a11yPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString driverService = QStringLiteral("org.freedesktop.DBus");
const QString driverPath = QStringLiteral("/org/freedesktop/DBus");
const QString systemdService = QStringLiteral("org.freedesktop.systemd1");
// D-Bus path of the unit named below, with systemd's escapes: _2d is a hyphen and _2e a dot. The
// two constants must change together, or the checks would look at one unit and the restart hit
// another.
const QString unitPath = QStringLiteral("/org/freedesktop/systemd1/unit/at_2dspi_2ddbus_2dbus_2eservice");
const QString unitName = QStringLiteral("at-spi-dbus-bus.service");

// The bus launcher answers its address late on a loaded machine (past
// 150 ms for one lookup in eight on two busy cores); without it no element
// is read at all.
constexpr int firstQueryMs = 1000;
// Budget for everything after the first query, waiting for the lock included. With the first
// query's 1000 ms, a caller may wait about 2.8 s.
constexpr int lockedPhaseMs = 1800;
constexpr int callCapMs = 1000;
constexpr int lockRetryMs = 25;
// Least time that must be left before a restart is begun, so that there is some chance to see its
// result.
constexpr int restartReserveMs = 200;
constexpr int readyPauseMs = 80;
// Minimum age of the state file before another restart, counted from its last write whatever it
// says.
constexpr qint64 attemptSpacingMs = 60000;

// A null flag means the caller cannot cancel.
bool isSet(const CancelFlag& cancel)
{
    return cancel && cancel->load();
}

bool stateSaysReady(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reads up to 16 bytes though the marker has six, so a file with anything after the marker
    // does not match.
    return file.read(16) == QByteArrayLiteral("ready\n");
}

QString uuidDigits()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

bool boolValue(const QVariant& value, bool* out)
{
    // QVariant would convert strings and numbers too; the exact type is demanded so that an
    // invalid or unexpected reply counts as failure and not as false. On failure the output keeps
    // its value.
    if (value.metaType() != QMetaType::fromType<bool>())
        return false;
    *out = value.toBool();
    return true;
}

// An unsigned number as the bus driver and systemd send it.
bool unsignedValue(const QVariant& value, quint64* out)
{
    const int type = value.metaType().id();
    if (type != QMetaType::UInt && type != QMetaType::ULongLong && type != QMetaType::UShort)
        return false;
    *out = value.toULongLong();
    return true;
}

} // namespace

QString privateRuntimeDirectory()
{
    const QString value = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (value.isEmpty() || !QDir::isAbsolutePath(value) || QDir::cleanPath(value) != value)
        return {};
    struct stat info {};
    const QByteArray native = QFile::encodeName(value);
    // lstat does not follow links, so a symbolic link in place of the directory is refused.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    // The lock and state files live here, so the directory must belong to this user and have
    // exactly mode 0700.
    if (info.st_uid != ::geteuid() || (info.st_mode & 0777) != 0700)
        return {};
    return value;
}

// Returns 0 when nothing exists at the path, 1 for a socket, 2 for anything else, including a link
// or a failed lookup. Only 0 can lead to a restart; an unclear answer must not be taken for a
// missing socket.
int socketState(const QString& path)
{
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &info) != 0)
        return errno == ENOENT ? 0 : 2;
    return S_ISSOCK(info.st_mode) ? 1 : 2;
}

// Gives the socket path only for a single plain address inside the runtime directory, otherwise an
// empty string, which rules out recovery. With /run/user/1000,
// "unix:path=/run/user/1000/at-spi/bus" yields "/run/user/1000/at-spi/bus". Address lists (;) and
// percent escapes are refused, not decoded.
QString localSocket(const QString& address, const QString& runtimeDir)
{
    static const QString prefix = QStringLiteral("unix:path=");
    if (runtimeDir.isEmpty() || address.contains(QLatin1Char(';')) || address.contains(QLatin1Char('%'))
        || address.contains(QChar(0)))
        return {};
    const QStringList parts = address.split(QLatin1Char(','));
    if (parts.size() > 2 || !parts.constFirst().startsWith(prefix))
        return {};
    if (parts.size() == 2) {
        // Five characters of "guid=" and 32 hex digits make 37.
        const QString& guid = parts.at(1);
        if (!guid.startsWith(QLatin1String("guid=")) || guid.size() != 37)
            return {};
        static const QString hex = QStringLiteral("0123456789abcdefABCDEF");
        for (int i = 5; i < guid.size(); ++i) {
            if (!hex.contains(guid.at(i)))
                return {};
        }
    }
    const QString path = parts.constFirst().mid(prefix.size());
    // The trailing slash keeps /run/user/10001 from passing for /run/user/1000, and the cleanPath
    // comparison refuses ".." steps that would lead out again.
    if (!path.startsWith(runtimeDir + QLatin1Char('/')) || QDir::cleanPath(path) != path)
        return {};
    return path;
}

QVariant call(const QDBusConnection& connection, const QString& service, const QString& path,
              const QString& interface, const QString& method, const QVariantList& arguments,
              const QDeadlineTimer& deadline, const CancelFlag& cancel)
{
    if (isSet(cancel) || deadline.hasExpired())
        return {};
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    const qint64 left = deadline.remainingTime();
    // At least 1 ms, since a negative timeout would select D-Bus's default. With 1800 ms left the
    // call gets 1000, with 300 left it gets 300.
    const int timeout = left <= 0 ? 1 : int(qMin<qint64>(left, callCapMs));
    const QDBusMessage reply = connection.call(message, QDBus::Block, timeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return {};
    return reply.arguments().constFirst();
}

QVariant property(const QDBusConnection& connection, const QString& service, const QString& path,
                  const QString& interface, const QString& name, const QDeadlineTimer& deadline,
                  const CancelFlag& cancel)
{
    const QVariant reply = call(connection, service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                QStringLiteral("Get"), {interface, name}, deadline, cancel);
    if (reply.metaType() != QMetaType::fromType<QDBusVariant>())
        return {};
    // Get wraps the value in a D-Bus variant; callers receive the inner value and check its type
    // themselves.
    return qvariant_cast<QDBusVariant>(reply).variant();
}

QString reportedAddress(const QDBusConnection& connection, const QDeadlineTimer& deadline,
                        const CancelFlag& cancel)
{
    const QVariant reply =
        call(connection, a11yService, a11yPath, a11yService, QStringLiteral("GetAddress"), {}, deadline, cancel);
    if (reply.metaType() != QMetaType::fromType<QString>())
        return {};
    // Readers connect to whatever this returns, so a network address never
    // leaves here.
    const QString address = reply.toString();
    return isLocalBusAddress(address) ? address : QString();
}

bool busReady(const QString& address, const QString& socketPath, const QDeadlineTimer& deadline,
              const CancelFlag& cancel)
{
    if (deadline.hasExpired() || isSet(cancel) || socketPath.isEmpty() || socketState(socketPath) != 1)
        return false;
    // A fresh name for each probe, because connectToBus hands back an existing connection when the
    // name is already in use.
    const QString name = QStringLiteral("glimmora-a11y-recovery-") + uuidDigits();
    bool ready = false;
    {
        // The inner block destroys this handle before disconnectFromBus; a surviving copy would
        // keep the connection open.
        const QDBusConnection connection = QDBusConnection::connectToBus(address, name);
        if (connection.isConnected()) {
            // A reply from the bus driver proves that the daemon is serving, which a socket file
            // alone does not.
            const QVariant id =
                call(connection, driverService, driverPath, driverService, QStringLiteral("GetId"), {}, deadline, cancel);
            ready = id.metaType() == QMetaType::fromType<QString>() && !id.toString().isEmpty();
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return ready;
}

bool writeState(const QString& path, const QByteArray& content)
{
    // QSaveFile replaces the target only on commit, so other processes read either the old or the
    // new marker, not a partial one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString captureAccessibilityBusAddress(const QDBusConnection& bus, const QString& runtimeDir,
                                       const CancelFlag& cancel, bool* busRestored)
{
    if (busRestored)
        *busRestored = false;
    const QString first = reportedAddress(bus, QDeadlineTimer(firstQueryMs), cancel);
    if (runtimeDir.isEmpty() || first.isEmpty())
        return first;
    const QString firstSocket = localSocket(first, runtimeDir);
    if (firstSocket.isEmpty())
        return first;
    const QString statePath = runtimeDir + QStringLiteral("/glimmora-at-spi-recovery.state");
    const int firstState = socketState(firstSocket);
    // Continues for a missing socket, or for a present one with a state file that may still need
    // its "ready" marker.
    if (!(firstState == 0 || (firstState == 1 && QFileInfo::exists(statePath))))
        return first;

    const QDeadlineTimer deadline(lockedPhaseMs);
    QLockFile lock(runtimeDir + QStringLiteral("/glimmora-at-spi-recovery.lock"));
    // Tries without blocking and sleeps between tries, so a cancel is noticed within about 25 ms.
    while (!lock.tryLock(0)) {
        if (isSet(cancel) || deadline.hasExpired() || lock.error() != QLockFile::LockFailedError) {
            // A working bus does not need the lock: only its state file
            // would have been refreshed.
            return firstState == 1 ? first : QString();
        }
        QThread::msleep(lockRetryMs);
    }

    // Asked again under the lock, since another process may have restored the bus during the wait.
    const QString address = reportedAddress(bus, deadline, cancel);
    const QString socket = localSocket(address, runtimeDir);
    if (socket.isEmpty())
        return address;
    switch (socketState(socket)) {
    case 2:
        return address;
    case 1: {
        QFile state(statePath);
        // The socket is back after an attempt not yet marked as successful. Once the bus answers,
        // the marker becomes "ready", which permits a later restart.
        if (state.open(QIODevice::ReadOnly) && state.read(16) != QByteArrayLiteral("ready\n")) {
            state.close();
            if (busReady(address, socket, deadline, cancel))
                writeState(statePath, QByteArrayLiteral("ready\n"));
        }
        return address;
    }
    default:
        break;
    }

    if (QFileInfo::exists(statePath)) {
        const QDateTime written = QFileInfo(statePath).lastModified();
        // A timestamp in the future gives a negative age and also blocks the attempt.
        if (!written.isValid() || written.msecsTo(QDateTime::currentDateTime()) < attemptSpacingMs)
            return {};
        // A leftover "attempted" blocks restarts however old it is, until a working bus is seen
        // and marked above.
        if (!stateSaysReady(statePath))
            return {};
    }

    // Restart only when accessibility is enabled and no screen reader is on; an unreadable
    // property also ends the recovery.
    bool enabled = false;
    bool screenReader = true;
    if (!boolValue(property(bus, a11yService, a11yPath, statusInterface, QStringLiteral("IsEnabled"), deadline, cancel),
                   &enabled)
        || !boolValue(property(bus, a11yService, a11yPath, statusInterface, QStringLiteral("ScreenReaderEnabled"),
                               deadline, cancel),
                      &screenReader)
        || !enabled || screenReader)
        return {};

    // The systemd instance on this bus must run as the current user.
    quint64 managerUser = 0;
    if (!unsignedValue(call(bus, driverService, driverPath, driverService, QStringLiteral("GetConnectionUnixUser"),
                            {systemdService}, deadline, cancel),
                       &managerUser)
        || managerUser != quint64(::geteuid()))
        return {};

    quint64 busPid = 0;
    quint64 mainPid = 0;
    if (!unsignedValue(call(bus, driverService, driverPath, driverService, QStringLiteral("GetConnectionUnixProcessID"),
                            {a11yService}, deadline, cancel),
                       &busPid)
        || !unsignedValue(property(bus, systemdService, unitPath, systemdService + QStringLiteral(".Service"),
                                   QStringLiteral("MainPID"), deadline, cancel),
                          &mainPid))
        return {};
    const QVariant activeState = property(bus, systemdService, unitPath, systemdService + QStringLiteral(".Unit"),
                                          QStringLiteral("ActiveState"), deadline, cancel);
    // The process owning the accessibility name must be the unit's main process and the unit
    // active; otherwise restarting the unit would not replace the launcher that gave the address.
    if (busPid == 0 || busPid != mainPid || activeState.metaType() != QMetaType::fromType<QString>()
        || activeState.toString() != QLatin1String("active"))
        return {};

    // The queries above took time, so the socket, the cancel flag and the remaining budget are
    // checked once more just before acting.
    if (socketState(socket) != 0 || isSet(cancel) || deadline.remainingTime() < restartReserveMs)
        return {};
    // Written first, so that a crash or timeout during the restart still pauses further attempts.
    // If it cannot be written, nothing is restarted.
    if (!writeState(statePath, QByteArrayLiteral("attempted\n")))
        return {};

    qCInfo(accessibilityRecovery) << "Restarting the user AT-SPI service after its socket disappeared";
    // Once the restart is asked for, only the deadline ends the recovery: a
    // caller's cancel must not leave the service half restarted unobserved.
    const CancelFlag never = std::make_shared<std::atomic_bool>(false);
    // Mode "fail" makes systemd refuse the job rather than replace a conflicting one already
    // queued.
    const QVariant job = call(bus, systemdService, QStringLiteral("/org/freedesktop/systemd1"),
                              systemdService + QStringLiteral(".Manager"), QStringLiteral("RestartUnit"),
                              {unitName, QStringLiteral("fail")}, deadline, never);
    if (job.metaType() != QMetaType::fromType<QDBusObjectPath>()
        || qvariant_cast<QDBusObjectPath>(job).path().isEmpty()) {
        qCWarning(accessibilityRecovery) << "AT-SPI restart was not confirmed; automatic attempts are paused";
        return {};
    }

    while (!deadline.hasExpired()) {
        // Asks the driver for an owner first, because calling the service itself could make D-Bus
        // start it.
        const QVariant owned = call(bus, driverService, driverPath, driverService, QStringLiteral("NameHasOwner"),
                                    {a11yService}, deadline, never);
        if (owned.metaType() == QMetaType::fromType<bool>() && owned.toBool()) {
            const QString restored = reportedAddress(bus, deadline, never);
            // The name can be owned before the new bus accepts connections, so both must hold
            // before success is recorded.
            if (busReady(restored, localSocket(restored, runtimeDir), deadline, never)) {
                writeState(statePath, QByteArrayLiteral("ready\n"));
                if (busRestored)
                    *busRestored = true;
                qCInfo(accessibilityRecovery) << "AT-SPI service is reachable again";
                return restored;
            }
        }
        QThread::msleep(readyPauseMs);
    }
    qCWarning(accessibilityRecovery) << "AT-SPI did not become reachable; automatic attempts are paused";
    return {};
}

} // namespace detail

QString captureAccessibilityBusAddress(const QString& preset, const std::shared_ptr<std::atomic_bool>& cancel,
                                       bool* busRestored)
{
    if (busRestored)
        *busRestored = false;
    if (cancel && cancel->load())
        return {};
    // A preset address is final: a non-local one gives an empty result, without asking the session
    // bus.
    if (!preset.isEmpty())
        return isLocalBusAddress(preset) ? preset : QString();
    const bool testBus = qEnvironmentVariableIsSet("GLIMMORA_TEST_PRIVATE_BUS");
    // An empty directory turns recovery off, for root and for test buses; the address is still
    // queried. The test variable counts as set even when its value is empty.
    const QString runtimeDir = ::geteuid() == 0 || testBus ? QString() : detail::privateRuntimeDirectory();
    return detail::captureAccessibilityBusAddress(QDBusConnection::sessionBus(), runtimeDir, cancel, busRestored);
}

} // namespace glimmora
