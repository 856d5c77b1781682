#include "platform/linux/applicationactivation.h"
#include "platform/linux/applicationactivation_p.h"
#include "platform/linux/platformlog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <csignal>

#include <unistd.h>

namespace glimmora {
namespace {

const QString objectPath = QStringLiteral("/de/glimmora/Application");
const QString interfaceName = QStringLiteral("de.glimmora.Application");

// How long a second start waits for the running instance's answer. The
// instance registers its service before its window is up and its event loop
// runs, and on a loaded machine it answered a forwarded file only after
// several seconds; a shorter wait told the user that the program was
// already open while the running instance then opened the file anyway. The
// call stays queued until it is answered, so only a hung instance reaches
// this bound (the bus's own default).
constexpr int forwardReplyMs = 25000;

QDBusMessage activateCall(const QString& dataDirectory, const QString& command, const QString& path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(ApplicationActivation::serviceName(dataDirectory),
                                                       objectPath, interfaceName, QStringLiteral("Activate"));
    call << command << path;
    return call;
}

// The reply's boolean, or nothing when the call failed in any way.
std::optional<bool> replyValue(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    const QVariant value = reply.arguments().constFirst();
    if (value.metaType().id() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

qint64 ownUserIdOverride = -1;

uint ownUserId()
{
    return ownUserIdOverride >= 0 ? uint(ownUserIdOverride) : ::getuid();
}

QString withoutDeletedSuffix(QString target)
{
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

} // namespace

ApplicationActivation::ApplicationActivation(QObject* parent)
    : QObject(parent)
{
}

ApplicationActivation::~ApplicationActivation()
{
    if (!m_serviceName.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPath);
        bus.unregisterService(m_serviceName);
    }
}

QString ApplicationActivation::serviceName(const QString& dataDirectory)
{
    const QByteArray digest = QCryptographicHash::hash(QDir(dataDirectory).absolutePath().toUtf8(),
                                                       QCryptographicHash::Sha256);
    return QStringLiteral("de.glimmora.Instance.p") + QString::fromLatin1(digest.toHex().left(24));
}

bool ApplicationActivation::valid(const QString& command, const QString& path)
{
    if (command == QLatin1String("open")) {
        return !path.isEmpty() && path.size() <= maxPathLength && !path.contains(QChar(u'\0'))
            && QDir::isAbsolutePath(path);
    }
    if (command == QLatin1String("editor") || command == QLatin1String("capture")
        || command == QLatin1String("panel"))
        return path.isEmpty();
    return false;
}

bool ApplicationActivation::forward(const QString& dataDirectory, const QString& command, const QString& path)
{
    if (!valid(command, path))
        return false;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        activateCall(dataDirectory, command, path), QDBus::Block, forwardReplyMs);
    return replyValue(reply).value_or(false);
}

bool ApplicationActivation::forwardPanelWithStartupRetry(const QString& dataDirectory, int waitMilliseconds)
{
    const qint64 budget = std::clamp(waitMilliseconds, 0, 2000);
    QElapsedTimer clock;
    clock.start();
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage call = activateCall(dataDirectory, QStringLiteral("panel"), QString());
    for (;;) {
        const int timeout = int(std::min<qint64>(200, std::max<qint64>(1, budget - clock.elapsed())));
        const QDBusMessage reply = bus.call(call, QDBus::Block, timeout);
        if (reply.type() != QDBusMessage::ErrorMessage)
            return replyValue(reply).value_or(false);
        const QString error = reply.errorName();
        // No answer in time is not a refusal: the last call's time-out is cut
        // to what is left of the budget, and an instance that registered its
        // service but has not reached its event loop yet answers only later.
        // Calling again could deliver the panel twice, so the lock decides.
        if (error == QLatin1String("org.freedesktop.DBus.Error.NoReply")
            || error == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
            break;
        if (error != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            && error != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
            && error != QLatin1String("org.freedesktop.DBus.Error.UnknownObject"))
            return false;
        const qint64 remaining = budget - clock.elapsed();
        if (remaining < 1)
            break;
        QEventLoop pause;
        QTimer::singleShot(int(std::min<qint64>(remaining, 50)), Qt::PreciseTimer, &pause, &QEventLoop::quit);
        pause.exec(QEventLoop::ExcludeUserInputEvents);
        if (clock.elapsed() >= budget)
            break;
    }
    return detail::liveInstanceHoldsLock(dataDirectory);
}

namespace detail {

void setOwnUserIdForTesting(qint64 uid)
{
    ownUserIdOverride = uid;
}

bool liveInstanceHoldsLock(const QString& dataDirectory)
{
    const QString lockPath = QDir(dataDirectory).filePath(QStringLiteral("instance.lock"));
    const QFileInfo lockInfo(lockPath);
    if (lockInfo.isSymLink() || !lockInfo.isFile())
        return false;

    QLockFile lock(lockPath);
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application))
        return false;
    if (pid < 1 || pid > 2147483647 || pid == QCoreApplication::applicationPid())
        return false;

    const QString ownProgram = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (host != QSysInfo::machineHostName() || application != ownProgram)
        return false;

    const QString processDirectory = QStringLiteral("/proc/%1").arg(pid);
    if (QFileInfo(processDirectory).ownerId() != ::getuid() || ::kill(pid_t(pid), 0) != 0)
        return false;
    const QString executable = withoutDeletedSuffix(QFileInfo(processDirectory + QStringLiteral("/exe")).symLinkTarget());
    return QFileInfo(executable).fileName() == ownProgram;
}

} // namespace detail

bool ApplicationActivation::start(const QString& dataDirectory)
{
    if (!m_serviceName.isEmpty())
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString name = serviceName(dataDirectory);
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return false;
    if (!bus.registerService(name)) {
        bus.unregisterObject(objectPath);
        return false;
    }
    m_serviceName = name;
    return true;
}

bool ApplicationActivation::callerIsSameUser() const
{
    // Only our own user may steer this instance; the session bus normally
    // admits nobody else, but a bus that does must not let others open files
    // or start captures here.
    if (!calledFromDBus())
        return true;
    QDBusConnectionInterface* daemon = connection().interface();
    if (!daemon)
        return false;
    const QDBusReply<uint> uid = daemon->serviceUid(message().service());
    return uid.isValid() && uid.value() == ownUserId();
}

bool ApplicationActivation::Activate(const QString& command, const QString& path)
{
    if (!callerIsSameUser()) {
        qCWarning(platformLog) << "an activation from" << message().service() << "of another user was refused";
        sendErrorReply(QDBusError::AccessDenied,
                       QStringLiteral("Only the user running this instance may activate it."));
        return false;
    }
    if (!valid(command, path)) {
        qCWarning(platformLog) << "an activation with command" << command.left(64) << "was refused";
        return false;
    }
    const bool open = command == QLatin1String("open");
    if (open && (m_openPending || (m_accepts && !m_accepts())))
        return false;
    if (open)
        m_openPending = true;
    QTimer::singleShot(0, this, [this, command, path, open] {
        if (open)
            m_openPending = false;
        Q_EMIT requested(command, path);
    });
    return true;
}

} // namespace glimmora

#include "moc_applicationactivation.cpp"
