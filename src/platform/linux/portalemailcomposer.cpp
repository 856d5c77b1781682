/*
 * Hands a prepared file to the user's mail program over D-Bus, one hand-off at a time. compose()
 * accepts the job, a handler probe that is still open holds it back, then the file is opened, the
 * portal's current owner is looked up and ComposeEmail is called with the open descriptor. The
 * outcome arrives later as a Response signal, and finish() is the one place that ends a hand-off
 * and emits completed(). A generation number, raised when a hand-off begins and when one is
 * cancelled, lets late replies and queued reports see that they are stale.
 */
#include "platform/linux/portalemailcomposer.h"
#include "platform/linux/portalemailcomposer_p.h"

#include "app/runtimetools.h"
#include "platform/linux/portalrequest.h"
#include "app/childprocess.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace glimmora {
namespace {

const QString defaultService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString responseSignal = QStringLiteral("Response");
// The signature has to match the private slot's parameters. QtDBus passes the raw message to a
// trailing QDBusMessage parameter, which is how response() learns the sender and the object path.
const char* const responseSlot = SLOT(response(uint,QVariantMap,QDBusMessage));

constexpr int defaultProbeLimit = 1500;
constexpr int defaultResponseTimeout = 120000;
// The probe runs a shell script with a dozen helper processes; started at
// once it would compete with the program's start-up for the processor.
constexpr int defaultProbeDelay = 2000;
int probeLimit = defaultProbeLimit;
int responseTimeout = defaultResponseTimeout;
int probeDelay = defaultProbeDelay;

QString portalUnusableText()
{
    return PortalEmailComposer::tr(
        "Das E-Mail-Programm konnte nicht mit Anhang geöffnet werden. Speichere die Datei und füge sie selbst hinzu.");
}

// Compares only the ending, so the error's prefix does not matter:
// "org.freedesktop.DBus.Error.UnknownMethod" gives true, "org.freedesktop.DBus.Error.NoReply"
// gives false. callPortal() reports true as NotAvailable and other errors as Failed.
bool namesMissingPortal(const QString& errorName)
{
    for (const char* ending : {"UnknownMethod", "UnknownInterface", "ServiceUnknown", "NotFound", "NotImplemented"}) {
        if (errorName.endsWith(QLatin1String(ending)))
            return true;
    }
    return false;
}

} // namespace

namespace detail {
// Zero is a real limit, not a reset: (-1, 0) gives 1500 ms for the probe and 0 ms for the
// response.
void setEmailComposerTimingForTesting(int probeLimitMs, int responseTimeoutMs)
{
    probeLimit = probeLimitMs < 0 ? defaultProbeLimit : probeLimitMs;
    responseTimeout = responseTimeoutMs < 0 ? defaultResponseTimeout : responseTimeoutMs;
}

void setEmailComposerProbeDelayForTesting(int delayMs)
{
    probeDelay = delayMs < 0 ? defaultProbeDelay : delayMs;
}
} // namespace detail

PortalEmailComposer::PortalEmailComposer(QObject* parent, const QDBusConnection& bus, QString service,
                                         QString mailHandler)
    : EmailComposer(parent)
    , m_bus(bus)
    , m_service(std::move(service))
{
    // The attachment list travels inside a variant in the options map, so QtDBus must know how to
    // marshal the list type before callPortal() sends it.
    qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
    qRegisterMetaType<QDBusMessage>(); // the Response slot's last parameter
    m_manualAttachment = isBrowserMailHandler(mailHandler);

    // The system is asked only if the caller named no handler and the real portal is used. In the
    // other cases, or without the tool, m_probeComplete stays true and compose() proceeds at once.
    const QString xdgMime = mailHandler.isNull() && m_service == defaultService
        ? findRuntimeTool(QStringLiteral("xdg-mime"))
        : QString();
    if (!xdgMime.isEmpty()) {
        m_probeComplete = false;
        m_probe = new QProcess(this);
        endWithProgram(*m_probe);
        m_probe->setProgram(xdgMime);
        m_probe->setArguments({QStringLiteral("query"), QStringLiteral("default"),
                               QStringLiteral("x-scheme-handler/mailto")});
        // QProcess does not emit finished() when the program fails to start, so errorOccurred() is
        // needed too. A crash emits both; m_probeComplete makes the second call return.
        connect(m_probe, &QProcess::finished, this, &PortalEmailComposer::completeHandlerProbe);
        connect(m_probe, &QProcess::errorOccurred, this, &PortalEmailComposer::completeHandlerProbe);
        connect(m_probe, &QProcess::started, this, [this] {
            // The limit counts from the actual start, not from the construction. kill() returns
            // before the process is gone, so completeHandlerProbe() still sees it running and
            // ignores its output.
            QTimer::singleShot(probeLimit, this, [this] {
                if (m_probeComplete)
                    return;
                m_probe->kill();
                completeHandlerProbe();
            });
        });
        // Asked a little after start-up, or at once by the first hand-off.
        QTimer::singleShot(probeDelay, this, [this] { startHandlerProbe(); });
    }

    m_timeout.setSingleShot(true);
    m_timeout.setInterval(responseTimeout);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        // The Close must go out before finish(), which clears m_requestPath.
        closeRequest(m_owner, m_requestPath);
        finish(EmailComposeStatus::Failed,
               tr("Das E-Mail-Programm hat nicht rechtzeitig geantwortet. Du kannst die Datei speichern und selbst anhängen."));
    });
}

PortalEmailComposer::~PortalEmailComposer()
{
    cancel();
    if (m_probe) {
        // Disconnecting first keeps the killed process from calling back into an object under
        // destruction. The wait is capped at 100 ms so that shutdown does not hang on it.
        m_probe->disconnect(this);
        if (m_probe->state() != QProcess::NotRunning) {
            m_probe->kill();
            m_probe->waitForFinished(100);
        }
    }
}

bool PortalEmailComposer::isBrowserMailHandler(const QString& desktopFile)
{
    // The word must stand between delimiters or at an end: "falkon.desktop" matches,
    // "falkonry.desktop" does not.
    static const QRegularExpression browser(QStringLiteral(
        "(^|[._-])(firefox|chromium|chrome|brave|vivaldi|opera|epiphany|falkon|microsoft[._-]edge|gmail)([._-]|$)"));
    // Trimming removes the line break that ends the tool's output. A line break still inside means
    // more than one line, which is rejected below.
    const QString name = desktopFile.trimmed().toLower();
    if (name.size() > 256 || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\n'))
        || !name.endsWith(QLatin1String(".desktop")))
        return false;
    return browser.match(name).hasMatch();
}

// Reached from the delay timer and from compose(). Whichever comes first starts the process; the
// other finds it running or the probe complete.
void PortalEmailComposer::startHandlerProbe()
{
    if (!m_probeComplete && m_probe->state() == QProcess::NotRunning)
        m_probe->start();
}

void PortalEmailComposer::completeHandlerProbe()
{
    if (m_probeComplete)
        return;
    m_probeComplete = true;
    // Only a clean exit with code 0 counts; error() reads UnknownError as long as no error has
    // occurred. Otherwise m_manualAttachment keeps its value and the portal is tried.
    if (m_probe->state() == QProcess::NotRunning && m_probe->error() == QProcess::UnknownError
        && m_probe->exitStatus() == QProcess::NormalExit && m_probe->exitCode() == 0) {
        const QByteArray answer = m_probe->readAllStandardOutput().left(1024);
        m_manualAttachment = isBrowserMailHandler(QString::fromUtf8(answer));
    }
    Q_EMIT capabilitiesChanged();
    // Checked after the signal, because a receiver may have cancelled the waiting hand-off. The
    // waiting data is taken out before beginCompose() so that it cannot be started twice.
    if (m_busy && m_waiting) {
        const Waiting waiting = *std::exchange(m_waiting, std::nullopt);
        beginCompose(waiting.file, waiting.subject, waiting.body);
    }
}

// True means accepted, not delivered: even an unreadable file is reported later through
// completed(). False means that another hand-off is running, and nothing is emitted for the
// refused one.
bool PortalEmailComposer::compose(const QString& file, const QString& subject, const QString& body)
{
    if (m_busy)
        return false;
    m_busy = true;
    if (m_probeComplete) {
        beginCompose(file, subject, body);
    } else {
        m_waiting = Waiting{file, subject, body};
        startHandlerProbe();
    }
    return true;
}

// Defers the result to the event loop, so completed() is not emitted while compose() is still on
// the caller's stack. A cancel() in between makes the report void.
void PortalEmailComposer::report(EmailComposeStatus status, const QString& message, quint64 generation)
{
    QTimer::singleShot(0, this, [this, status, message, generation] {
        if (m_busy && m_generation == generation)
            finish(status, message);
    });
}

void PortalEmailComposer::beginCompose(const QString& file, const QString& subject, const QString& body)
{
    const quint64 generation = ++m_generation;
    if (m_manualAttachment) {
        report(EmailComposeStatus::NotAvailable,
               tr("Dein E-Mail-Handler ist ein Browser. Gmail und anderes Webmail übernehmen lokale Dateien nicht "
                  "automatisch. Ziehe die vorbereitete Datei in den Entwurf oder füge sie über die Büroklammer hinzu."),
               generation);
        return;
    }
    m_attachment.setFileName(file);
    // The file stays open from here until finish(), because callPortal() needs its descriptor
    // after the asynchronous owner lookup.
    if (!m_bus.isConnected() || !QFileInfo(file).isFile() || !m_attachment.open(QIODevice::ReadOnly)) {
        report(EmailComposeStatus::Failed, tr("Die vorbereitete Datei konnte nicht an das E-Mail-Programm übergeben werden."),
               generation);
        return;
    }

    // Responses are accepted only from the process that owns the portal name
    // now, so the conversation is held with its unique name.
    const QDBusMessage lookup = portal::nameOwnerQuery(m_service);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(lookup, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, subject, body, generation] {
        watcher->deleteLater();
        if (!m_busy || m_generation != generation)
            return;
        const QDBusPendingReply<QString> reply = *watcher;
        if (reply.isError() || reply.value().isEmpty()) {
            finish(EmailComposeStatus::NotAvailable, portalUnusableText());
            return;
        }
        callPortal(reply.value(), subject, body, generation);
    });
}

void PortalEmailComposer::callPortal(const QString& owner, const QString& subject, const QString& body,
                                     quint64 generation)
{
    m_owner = owner;
    // The token lets us work out the request path before the call. Subscribing first means that a
    // Response sent right after the call is not missed.
    const QString handleToken = portal::token(u"glimmora_email_");
    m_requestPath = portal::requestPath(m_bus, handleToken);
    if (!subscribe(m_requestPath)) {
        m_requestPath.clear();
        finish(EmailComposeStatus::Failed, tr("Die Antwort des E-Mail-Portals kann nicht empfangen werden."));
        return;
    }

    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), handleToken);
    options.insert(QStringLiteral("subject"), subject);
    options.insert(QStringLiteral("body"), body);
    // QDBusUnixFileDescriptor duplicates the descriptor, so closing m_attachment in finish() does
    // not affect the message.
    options.insert(QStringLiteral("attachment_fds"),
                   QVariant::fromValue(QList<QDBusUnixFileDescriptor>{QDBusUnixFileDescriptor(m_attachment.handle())}));
    QDBusMessage call = QDBusMessage::createMethodCall(owner, portal::desktopObject,
                                                       QStringLiteral("org.freedesktop.portal.Email"),
                                                       QStringLiteral("ComposeEmail"));
    call << QString() << options;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, owner, generation] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (!m_busy || m_generation != generation) {
            // The hand-off has ended meanwhile; drop what the portal opened.
            if (!reply.isError())
                closeRequest(owner, reply.value().path());
            return;
        }
        if (reply.isError()) {
            finish(namesMissingPortal(reply.error().name()) ? EmailComposeStatus::NotAvailable
                                                            : EmailComposeStatus::Failed,
                   portalUnusableText());
            return;
        }
        const QString handle = reply.value().path();
        if (!handle.startsWith(portal::desktopObject + QStringLiteral("/request/"))) {
            finish(EmailComposeStatus::Failed, tr("Das E-Mail-Portal hat eine ungültige Antwort geliefert."));
            return;
        }
        // The portal used the predicted path, so the subscription already fits. Otherwise it moves
        // to the returned handle, and the old path must be unsubscribed before m_requestPath is
        // overwritten.
        if (handle == m_requestPath)
            return;
        unsubscribe(m_requestPath);
        m_requestPath = handle;
        if (!subscribe(m_requestPath)) {
            // Cleared so that finish() does not unsubscribe a path that was never connected; the
            // Close therefore uses the local handle.
            m_requestPath.clear();
            closeRequest(owner, handle);
            finish(EmailComposeStatus::Failed, tr("Die Antwort des E-Mail-Portals kann nicht empfangen werden."));
        }
    });
    // Runs from the sending of the call, so one limit covers both the method reply and the later
    // Response.
    m_timeout.start();
}

void PortalEmailComposer::response(uint result, const QVariantMap& values, const QDBusMessage& message)
{
    Q_UNUSED(values);
    // Accepts only the answer to the running request from the portal process it was sent to. After
    // finish() the path is empty, so a repeated Response is ignored.
    if (!m_busy || m_requestPath.isEmpty() || message.path() != m_requestPath || message.service() != m_owner)
        return;
    if (result == 0)
        finish(EmailComposeStatus::HandedOver, QString());
    else if (result == 1)
        finish(EmailComposeStatus::Cancelled, QString());
    else
        finish(EmailComposeStatus::Failed,
               tr("Das E-Mail-Programm konnte nicht geöffnet werden. Speichere die Datei und füge sie selbst hinzu."));
}

void PortalEmailComposer::cancel()
{
    if (!m_busy)
        return;
    closeRequest(m_owner, m_requestPath);
    ++m_generation;
    finish(EmailComposeStatus::Cancelled, QString());
}

void PortalEmailComposer::finish(EmailComposeStatus status, const QString& message)
{
    if (!m_busy)
        return;
    // All state is reset before the signal, so a receiver can start the next compose() from within
    // completed(). Unsubscribing needs m_requestPath and therefore precedes its clearing.
    m_busy = false;
    m_waiting.reset();
    m_timeout.stop();
    m_attachment.close();
    if (!m_requestPath.isEmpty())
        unsubscribe(m_requestPath);
    m_requestPath.clear();
    Q_EMIT completed(EmailComposeResult{status, message});
}

bool PortalEmailComposer::subscribe(const QString& path)
{
    // Bound to the unique name in m_owner; unsubscribe() has to see the same m_owner and path to
    // remove the match.
    return m_bus.connect(m_owner, path, portal::requestInterface, responseSignal, this, responseSlot);
}

void PortalEmailComposer::unsubscribe(const QString& path)
{
    m_bus.disconnect(m_owner, path, portal::requestInterface, responseSignal, this, responseSlot);
}

void PortalEmailComposer::closeRequest(const QString& owner, const QString& path)
{
    portal::closeObject(m_bus, owner, path, portal::requestInterface);
}

} // namespace glimmora

#include "moc_portalemailcomposer.cpp"
