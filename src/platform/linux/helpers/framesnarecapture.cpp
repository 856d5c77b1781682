/*
 * Runs one screenshot request as a chain of asynchronous D-Bus calls on the Qt event loop: the
 * arguments and the file on standard input are checked, the bus is asked who owns the screenshot
 * service, and that owner is told to write the image into the file. Success and failure both end
 * in one shared ReplyWriter, whose first reply sets the exit code and stops the loop. The two
 * calls, the owner watcher and the overall timer race for it, so a callback may find the answer
 * already given.
 */
#include "framesnarecapture.h"

#include "framesnarereply.h"
#include "framesnarerules.h"
#include "platform/linux/capturehelperprotocol.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QJsonObject>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmora::framesnare {

namespace {

// Each limit covers one call, so together they would allow 13 seconds; the overall timer in
// runCapture caps the sum.
constexpr int ownerQueryTimeoutMs = 3000;
constexpr int captureCallTimeoutMs = 10000;

// Standard input must be the caller's transfer file: a regular file of the
// agreed size whose size is sealed while it stays writable. Rewinds it.
bool acceptTransfer()
{
    struct stat status {};
    if (::fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_size != capturehelper::transferFileSize)
        return false;
    const int seals = ::fcntl(STDIN_FILENO, F_GET_SEALS);
    // Both size seals must be present, and neither the seal that blocks writing nor the one that
    // blocks further seals. With SHRINK = 2, GROW = 4 and WRITE = 8, a mask of 6 passes, 2 fails
    // the first test and 14 the second.
    if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_GROW)) != (F_SEAL_SHRINK | F_SEAL_GROW)
        || (seals & (F_SEAL_SEAL | F_SEAL_WRITE)) != 0)
        return false;
    // The offset belongs to the open file, which the descriptor sent to KWin shares, so a leftover
    // offset would shift where its writes begin.
    return ::lseek(STDIN_FILENO, 0, SEEK_SET) == 0;
}

QString callErrorName(const QDBusError& error)
{
    const QString name = error.name();
    const QString kwin = capturehelper::screenshotInterface();
    if (name == kwin + QLatin1String(".Error.NoAuthorized") || name == kwin + QLatin1String(".Error.InvalidWindow")
        || name == capturehelper::accessDeniedError())
        return name;
    // Qt reports a call that ran out of time as NoReply, hence the shared answer. The capture call
    // goes to a unique bus name, so ServiceUnknown means that this owner has left.
    switch (error.type()) {
    case QDBusError::NoReply:
    case QDBusError::Timeout:
        return capturehelper::workerError("Timeout");
    case QDBusError::ServiceUnknown:
    case QDBusError::Disconnected:
        return capturehelper::workerError("SessionLost");
    default:
        return capturehelper::workerError("BackendUnavailable");
    }
}

// The chain of one capture: owner query, then the capture call to that owner.
class CaptureSession
{
public:
    CaptureSession(const QString& target, ReplyWriter& writer)
        : m_target(target)
        , m_writer(writer)
        , m_bus(QDBusConnection::sessionBus())
    {
    }

    void start()
    {
        QDBusMessage query = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
        query << capturehelper::screenshotService();
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(query, ownerQueryTimeoutMs), &m_context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_context, [this, watcher] {
            watcher->deleteLater();
            ownerReplied(watcher->reply());
        });
    }

private:
    void ownerReplied(const QDBusMessage& reply)
    {
        if (m_writer.replied())
            return;
        // An error reply, such as the bus gives for a name without an owner, and a reply without
        // arguments both end up as an empty string here.
        const QString owner = reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
        if (owner.isEmpty()) {
            m_writer.error(capturehelper::workerError("BackendUnavailable"));
            return;
        }
        // A new owner is another KWin: whatever the old one still answers is
        // not the picture that was asked for.
        auto* watcher = new QDBusServiceWatcher(capturehelper::screenshotService(), m_bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, &m_context);
        QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, &m_context, [this] {
            m_writer.error(capturehelper::workerError("SessionLost"));
        });

        const bool workspace = m_target == QLatin1String("workspace");
        // Addressed to the unique name just learned, so a KWin that takes over the service in
        // between never receives this call.
        QDBusMessage call = QDBusMessage::createMethodCall(
            owner, capturehelper::screenshotPath(), capturehelper::screenshotInterface(),
            workspace ? QStringLiteral("CaptureWorkspace") : QStringLiteral("CaptureWindow"));
        if (!workspace)
            call << m_target;
        call << capturehelper::captureOptions(false) << QVariant::fromValue(QDBusUnixFileDescriptor(STDIN_FILENO));
        auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, captureCallTimeoutMs), &m_context);
        QObject::connect(pending, &QDBusPendingCallWatcher::finished, &m_context, [this, pending] {
            pending->deleteLater();
            captureReplied(pending->reply());
        });
    }

    void captureReplied(const QDBusMessage& reply)
    {
        if (m_writer.replied())
            return;
        if (reply.type() != QDBusMessage::ReplyMessage) {
            m_writer.error(callErrorName(QDBusError(reply)));
            return;
        }
        // An accepted answer always yields a filled object, so an empty one can only mean
        // rejection.
        const QJsonObject metadata = checkedMetadata(qdbus_cast<QVariantMap>(reply.arguments().value(0)));
        if (metadata.isEmpty()) {
            m_writer.error(capturehelper::workerError("InvalidMetadata"));
            return;
        }
        m_writer.write(QJsonObject{{QStringLiteral("metadata"), metadata}});
    }

    QString m_target;
    ReplyWriter& m_writer;
    QDBusConnection m_bus;
    // Declared last and so destroyed first: the watchers go while the members their callbacks use
    // still exist.
    QObject m_context; // parent and context of the calls' watchers
};

} // namespace

int runCapture(const QStringList& arguments, const QString& refusal, int overallTimeoutMs)
{
    ReplyWriter writer;
    // QCoreApplication::exit does nothing before the loop runs, so an error written directly would
    // leave exec() waiting forever. The zero timer delays it until the loop has started.
    const auto answerLater = [&writer](const QString& errorName) {
        QTimer::singleShot(0, [&writer, errorName] { writer.error(errorName); });
        return QCoreApplication::exec();
    };
    if (!refusal.isEmpty())
        return answerLater(refusal);
    if (!isValidCaptureCommandLine(arguments))
        return answerLater(capturehelper::workerError("InvalidArguments"));
    if (!acceptTransfer())
        return answerLater(capturehelper::workerError("InvalidTransfer"));
    // KWin gets its own duplicate over the bus; nothing else may inherit it.
    ::fcntl(STDIN_FILENO, F_SETFD, FD_CLOEXEC);

    // Declared after the writer, which the session holds by reference and must not outlive.
    CaptureSession session(arguments.at(2), writer);
    QTimer overall;
    overall.setSingleShot(true);
    QObject::connect(&overall, &QTimer::timeout, [&writer] { writer.error(capturehelper::workerError("Timeout")); });
    // Started before the session so that the owner query counts towards the limit too.
    overall.start(overallTimeoutMs);
    session.start();
    return QCoreApplication::exec();
}

} // namespace glimmora::framesnare
