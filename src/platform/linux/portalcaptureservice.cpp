/*
 * Takes screenshots through the desktop portal over D-Bus, one at a time. A refresh finds the
 * portal's current owner on the bus and reads its interface versions, and captures are accepted
 * only once the Screenshot interface has proved recent enough. A capture then runs from the
 * subscription through the portal call and its Response signal to decoding on a worker thread, and
 * ends in finish. A shared Pending record carries the flags that keep late replies, cancellation
 * and a vanished portal from reporting a capture twice, and a generation counter discards replies
 * to older capability queries.
 */
#include "platform/linux/portalcaptureservice.h"

#include "platform/linux/portalrequest.h"

#include "document/pngchunks.h"
#include "platform/linux/platformlog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace glimmora {
namespace {

const QString defaultService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString responseSignal = QStringLiteral("Response");
// QtDBus finds the slot by this text, so it must match the signature of portalResponse. The
// trailing QDBusMessage parameter brings the path and sender that the slot checks.
const char* const responseSlot = SLOT(portalResponse(uint,QVariantMap,QDBusMessage));


// Both ways a call can go unanswered count as a time-out. Everything not listed, such as an
// unknown service, becomes the general failure.
CaptureErrorCode codeForCallError(const QDBusError& error)
{
    switch (error.type()) {
    case QDBusError::AccessDenied:
        return CaptureErrorCode::PermissionDenied;
    case QDBusError::Timeout:
    case QDBusError::NoReply:
        return CaptureErrorCode::TimedOut;
    default:
        return CaptureErrorCode::Failed;
    }
}

// Every capture the portal service refuses or that the portal fails is
// made here.
CaptureOutcome failure(CaptureErrorCode code, const QString& message)
{
    qCWarning(portalLog) << "portal capture failed:" << message;
    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Failed;
    outcome.error = code;
    outcome.message = message;
    return outcome;
}

// Unlike failure(), this logs nothing and sets neither code nor message.
CaptureOutcome cancelled()
{
    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Cancelled;
    return outcome;
}

} // namespace

PortalCaptureService::PortalCaptureService(QObject* parent)
    : PortalCaptureService(QDBusConnection::sessionBus(), defaultService,
                           qEnvironmentVariable("XDG_SESSION_TYPE"), parent)
{
}

// The bus, service name and session type are passed in, and the platform string decides in
// refreshCapabilities whether the portal is asked at all.
PortalCaptureService::PortalCaptureService(const QDBusConnection& bus, const QString& service,
                                           const QString& platform, QObject* parent)
    : CaptureService(parent)
    , m_bus(bus)
    , m_service(service)
{
    // QtDBus matches the Response signal to its slot through the registered
    // parameter types.
    qRegisterMetaType<QDBusMessage>();
    m_capabilities.backend = QStringLiteral("xdg-desktop-portal");
    m_capabilities.platform = platform;

    m_ownerWatcher = new QDBusServiceWatcher(m_service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &PortalCaptureService::ownerChanged);
    // The client library raises this signal itself when the connection drops, so there is no
    // sending service to name.
    m_bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                  QStringLiteral("Disconnected"), this, SLOT(busDisconnected()));
    // Run from the event loop, so that the creator can connect to capabilitiesChanged before the
    // first emission.
    QTimer::singleShot(0, this, &PortalCaptureService::refreshCapabilities);
}

// An unfinished capture ends here without a completed signal. The closing flag stays behind in the
// shared record, where the handler of the Screenshot call still finds it and closes a handle that
// arrives later.
PortalCaptureService::~PortalCaptureService()
{
    if (m_pending && !m_pending->finished) {
        m_pending->finished = true;
        m_pending->closing = true;
        unsubscribe(m_pending->owner, m_pending->requestPath);
        closeRequest(m_bus, *m_pending, m_pending->requestPath);
    }
}

// Takes the bus and the record as arguments because the reply handler may call it when the service
// no longer exists. The record's own owner is used, since m_owner may by then name a newer portal.
void PortalCaptureService::closeRequest(const QDBusConnection& bus, Pending& request, const QString& path)
{
    // Each Request object is closed once, and never at a portal that has
    // gone: the object went with it.
    if (request.ownerGone || path.isEmpty() || request.closedPaths.contains(path))
        return;
    request.closedPaths.insert(path);
    portal::closeObject(bus, request.owner, path, portal::requestInterface);
}

CaptureCapabilities PortalCaptureService::capabilities() const
{
    return m_capabilities;
}

// Forgets everything learned before and starts anew. Until the replies are in, the selection is
// Unknown and requestCapture refuses. A running capture is not disturbed, as it keeps its own copy
// of the owner.
void PortalCaptureService::refreshCapabilities()
{
    // Replies to queries of an earlier refresh no longer match and are dropped: one sent under
    // generation 4 is ignored once this reads 5.
    ++m_generation;
    m_capabilities.systemSelection = CaptureAvailability::Unknown;
    m_capabilities.screenshotPortalVersion = 0;
    m_capabilities.globalShortcutsPortalVersion = 0;
    m_owner.clear();

    if (!m_bus.isConnected()) {
        m_capabilities.systemSelection = CaptureAvailability::Unavailable;
        m_capabilities.detail = tr("Keine Verbindung zum Sitzungsbus.");
        Q_EMIT capabilitiesChanged(m_capabilities);
        return;
    }
    if (m_capabilities.platform != QLatin1String("wayland")) {
        m_capabilities.systemSelection = CaptureAvailability::Unavailable;
        m_capabilities.detail =
            tr("Dieser Entwicklungsstand unterstützt nur den Wayland-Portalpfad. Der X11-Adapter steht noch aus.");
        Q_EMIT capabilitiesChanged(m_capabilities);
        return;
    }
    m_capabilities.detail = tr("Aufnahmeportal wird geprüft …");
    Q_EMIT capabilitiesChanged(m_capabilities);

    const QDBusMessage call = portal::nameOwnerQuery(m_service);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 3000), this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        nameOwnerReplied(watcher->reply(), generation);
    });
}

// An error reply and an empty one both leave the owner empty, which is reported as no running
// portal.
void PortalCaptureService::nameOwnerReplied(const QDBusMessage& reply, quint64 generation)
{
    if (generation != m_generation)
        return;
    const QString owner = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        ? reply.arguments().constFirst().toString()
        : QString();
    if (owner.isEmpty()) {
        m_capabilities.systemSelection = CaptureAvailability::Unavailable;
        m_capabilities.detail = tr("Kein laufendes Aufnahmeportal erreichbar. Ein erneuter Versuch ist möglich.");
        Q_EMIT capabilitiesChanged(m_capabilities);
        return;
    }
    m_owner = owner;
    // The two queries run side by side and may be answered in either order. Each reply updates its
    // own version field and announces the capabilities again.
    for (const QString& interface : {screenshotInterface, shortcutsInterface}) {
        QDBusMessage call = QDBusMessage::createMethodCall(m_owner, portal::desktopObject,
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << interface << QStringLiteral("version");
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 3000), this);
        const bool screenshot = interface == screenshotInterface;
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation, screenshot] {
            watcher->deleteLater();
            versionReplied(watcher->reply(), generation, screenshot);
        });
    }
}

// Any failure counts as version 0. For the Screenshot interface, versions 0 and 1 make the
// selection unavailable and 2 makes it available; the shortcuts version is only recorded.
void PortalCaptureService::versionReplied(const QDBusMessage& reply, quint64 generation, bool screenshot)
{
    if (generation != m_generation)
        return;
    bool ok = false;
    uint version = 0;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        // Properties.Get wraps the value in a D-Bus variant, which has to be opened before the
        // number can be read.
        const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
        version = value.toUInt(&ok);
        if (!ok)
            version = 0;
    }
    if (screenshot) {
        m_capabilities.screenshotPortalVersion = version;
        if (ok && version >= 2) {
            m_capabilities.systemSelection = CaptureAvailability::Available;
            m_capabilities.detail =
                tr("Systemauswahl über Screenshot-Portal v%1. Auswahlmöglichkeiten bestimmt KDE.").arg(version);
        } else {
            m_capabilities.systemSelection = CaptureAvailability::Unavailable;
            m_capabilities.detail =
                tr("Interaktive Systemauswahl benötigt ein erreichbares Screenshot-Portal ab Version 2.");
        }
    } else {
        m_capabilities.globalShortcutsPortalVersion = version;
    }
    Q_EMIT capabilitiesChanged(m_capabilities);
}

// An id is used up by its first request, even a refused one, so another try needs a new id. A
// repeated id gets no answer at all, and that includes a second empty one. Every other refusal
// goes through reject.
void PortalCaptureService::requestCapture(const CaptureRequest& request)
{
    if (m_seenRequestIds.contains(request.id))
        return;
    m_seenRequestIds.insert(request.id);

    if (request.id.isEmpty()) {
        reject(request.id, CaptureErrorCode::InvalidRequest, tr("Die Aufnahmeanfrage benötigt eine eindeutige Kennung."));
        return;
    }
    if (m_pending) {
        reject(request.id, CaptureErrorCode::Busy, tr("Eine Aufnahme läuft bereits."));
        return;
    }
    if (request.mode != CaptureTarget::SystemSelection) {
        reject(request.id, CaptureErrorCode::Unsupported, tr("Nur die interaktive Systemauswahl ist derzeit implementiert."));
        return;
    }
    // This also catches a request made while the portal is still being checked; the detail text
    // then says so.
    if (m_capabilities.systemSelection != CaptureAvailability::Available || m_owner.isEmpty()) {
        reject(request.id,
               m_capabilities.platform == QLatin1String("wayland") ? CaptureErrorCode::Failed
                                                                    : CaptureErrorCode::Unsupported,
               m_capabilities.detail);
        return;
    }

    // Shared between m_pending and the reply handler, which may run after this capture or the
    // whole service has ended.
    auto pending = std::make_shared<Pending>();
    pending->requestId = request.id;
    pending->owner = m_owner;
    const QString handleToken = portal::token();
    // The Request object's path is worked out from the token in advance, so the subscription is in
    // place before the call is sent and a quick Response cannot be missed.
    pending->requestPath = portal::requestPath(m_bus, handleToken);

    if (!subscribe(pending->owner, pending->requestPath)) {
        reject(request.id, CaptureErrorCode::Failed, tr("Antworten des Aufnahmeportals können nicht empfangen werden."));
        return;
    }
    m_pending = pending;

    QDBusMessage call = QDBusMessage::createMethodCall(pending->owner, portal::desktopObject,
                                                       screenshotInterface, QStringLiteral("Screenshot"));
    // The token must be the one the path was built from. The empty string sent before the options
    // is the parent window, meaning none.
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), handleToken);
    options.insert(QStringLiteral("interactive"), true);
    options.insert(QStringLiteral("modal"), false);
    call << QString() << options;

    // The watcher outlives this service, so a late reply can still close
    // what the portal opened for us.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 10000), QCoreApplication::instance());
    // Becomes null when the service is destroyed. The handler therefore captures its own copy of
    // the bus and tests this pointer before it touches the service.
    QPointer<PortalCaptureService> self(this);
    const QDBusConnection bus = m_bus;
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [self, bus, pending, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            // An error that arrives after the Response or after the end of the capture changes
            // nothing, as the outcome is already settled or being decoded.
            if (self && !pending->finished && !pending->responded) {
                pending->closing = true;
                closeRequest(bus, *pending, pending->requestPath);
                self->finish(pending, failure(codeForCallError(reply.error()),
                                              tr("Das Aufnahmeportal konnte die Anfrage nicht starten. Bitte erneut versuchen.")));
            }
            return;
        }
        const QString handle = reply.value().path();
        // The capture was given up before the portal named its Request object. closeRequest skips
        // the path if it was already closed under the predicted name.
        if (pending->closing || !self) {
            closeRequest(bus, *pending, handle);
            return;
        }
        if (pending->finished || pending->responded || handle == pending->requestPath)
            return;
        // The portal may choose another path than the predicted one. The new subscription is made
        // before the old one is dropped, and requestPath must follow, because portalResponse
        // compares against it.
        if (self->subscribe(pending->owner, handle)) {
            self->unsubscribe(pending->owner, pending->requestPath);
            pending->requestPath = handle;
            return;
        }
        closeRequest(bus, *pending, handle);
        self->finish(pending, failure(CaptureErrorCode::Failed,
                                      tr("Die Antwortadresse des Aufnahmeportals ist nicht erreichbar.")));
    });
}

// Accepts one Response per capture, and only from the portal and the path this capture belongs to.
// Code 0 means success and 1 that the user cancelled; any other value ends the capture without an
// image.
void PortalCaptureService::portalResponse(uint response, const QVariantMap& results, const QDBusMessage& message)
{
    // A copy, because finish resets m_pending while the record is still in use.
    const std::shared_ptr<Pending> pending = m_pending;
    if (!pending || pending->finished || pending->responded || message.path() != pending->requestPath
        || message.service() != pending->owner)
        return;
    // Set before decoding starts, so that a late error reply to the Screenshot call cannot fail a
    // capture whose image is already on its way.
    pending->responded = true;
    unsubscribe(pending->owner, pending->requestPath);

    if (response == 1) {
        finish(pending, cancelled());
        return;
    }
    if (response != 0) {
        finish(pending, failure(CaptureErrorCode::NoImage, tr("Die Systemaufnahme wurde vom Portal ohne Bild beendet.")));
        return;
    }
    const QString path = localImagePath(results.value(QStringLiteral("uri")).toString());
    if (path.isEmpty()) {
        finish(pending, failure(CaptureErrorCode::InvalidData, tr("Das Portal hat keine gültige lokale Bilddatei geliefert.")));
        return;
    }
    decodeImageOf(pending, path);
}

// Decodes on a worker thread and returns at once. m_pending stays set meanwhile, so new requests
// are refused as busy and cancel still works.
void PortalCaptureService::decodeImageOf(const std::shared_ptr<Pending>& pending, const QString& path)
{
    // Taken before decoding, so that a large image does not shift the capture time.
    const QDateTime taken = QDateTime::currentDateTimeUtc();
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, pending, taken] {
        watcher->deleteLater();
        if (pending->finished)
            return; // cancelled meanwhile
        const QImage image = watcher->result();
        if (image.isNull()) {
            finish(pending, failure(CaptureErrorCode::InvalidData,
                                    tr("Das aufgenommene Bild ist nicht lesbar oder überschreitet das Größenlimit.")));
            return;
        }
        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Captured;
        outcome.image = image;
        outcome.time = taken;
        finish(pending, outcome);
    });
    // The worker gets only the path and uses no member of the service, so it may run on after the
    // service is gone.
    watcher->setFuture(QtConcurrent::run(&PortalCaptureService::decodeImage, path));
}

QString PortalCaptureService::localImagePath(const QString& uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
    const QString path = url.toLocalFile();
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(u'\0')))
        return {};
    return path;
}

// Runs on a worker thread. A null image stands for every failure, from a missing file to one over
// the limits.
QImage PortalCaptureService::decodeImage(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() < 1 || info.size() > maxFileBytes)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A PNG's text chunks would be inflated in full before its size is
    // known; they carry no pixels, so they are dropped unread.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // peek leaves the read position at the start, so both branches below still see the whole file.
    const bool png = file.peek(8) == QByteArrayView("\x89PNG\r\n\x1a\n", 8);
    if (png) {
        // Reading at most one byte past the limit bounds the memory even if the file has grown
        // since its size was checked.
        bytes = screenPng(file.read(maxFileBytes + 1), PngTextChunks::Skip);
        if (bytes.isEmpty() || bytes.size() > maxFileBytes)
            return {};
        buffer.open(QIODevice::ReadOnly);
    }
    QImageReader reader(png ? static_cast<QIODevice*>(&buffer) : &file, QByteArray());
    // The format is told from the data, not from the file's suffix.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size comes from the header, before any pixels are decoded. The product needs 64 bits:
    // 70000 by 70000 is 4.9 billion, beyond a 32-bit int. An unknown size is reported as -1 by -1
    // and refused too.
    if (size.width() < 1 || size.height() < 1 || qint64(size.width()) * size.height() > maxPixels)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image.setDevicePixelRatio(1.0);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Every accepted capture that is reported ends here, and the finished flag lets only the first
// caller through.
void PortalCaptureService::finish(const std::shared_ptr<Pending>& request, const CaptureOutcome& outcome)
{
    if (request->finished)
        return;
    request->finished = true;
    unsubscribe(request->owner, request->requestPath);
    // Cleared before the signal, so that a receiver can request the next capture directly from its
    // handler.
    if (m_pending == request)
        m_pending.reset();
    Q_EMIT completed(request->requestId, outcome);
}

// For requests that never became pending. The timer is bound to this object, so a refusal still
// waiting is dropped when the service is destroyed.
void PortalCaptureService::reject(const QString& requestId, CaptureErrorCode code, const QString& message)
{
    // A refusal always arrives after requestCapture has returned.
    QTimer::singleShot(0, this, [this, requestId, code, message] { Q_EMIT completed(requestId, failure(code, message)); });
}

// An id that is not the running one is ignored. Otherwise completed is emitted before this
// returns, and a decode still running has its result thrown away.
void PortalCaptureService::cancel(const QString& requestId)
{
    const std::shared_ptr<Pending> pending = m_pending;
    if (!pending || pending->finished || pending->requestId != requestId)
        return;
    pending->closing = true;
    closeRequest(m_bus, *pending, pending->requestPath);
    finish(pending, cancelled());
}

// The new owner is empty when the portal quits. Only a capture begun with the old owner fails; the
// refresh follows in any case, so a portal that starts later is found as well.
void PortalCaptureService::ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
{
    Q_UNUSED(name);
    const std::shared_ptr<Pending> pending = m_pending;
    if (pending && !pending->finished && pending->owner == oldOwner && newOwner != oldOwner) {
        pending->closing = true;
        pending->ownerGone = true;
        finish(pending, failure(CaptureErrorCode::SessionChanged, tr("Die Verbindung zum Aufnahmeportal wurde unterbrochen.")));
    }
    refreshCapabilities();
}

// No refresh here, as there is no bus left to ask. The capabilities are updated before finish, so
// that a receiver of the failure already sees the selection as unavailable.
void PortalCaptureService::busDisconnected()
{
    ++m_generation;
    m_owner.clear();
    m_capabilities.systemSelection = CaptureAvailability::Unavailable;
    m_capabilities.detail = tr("Die Verbindung zum Sitzungsbus wurde unterbrochen.");
    const std::shared_ptr<Pending> pending = m_pending;
    if (pending && !pending->finished) {
        pending->closing = true;
        pending->ownerGone = true;
        finish(pending, failure(CaptureErrorCode::SessionChanged, m_capabilities.detail));
    }
    Q_EMIT capabilitiesChanged(m_capabilities);
}

bool PortalCaptureService::subscribe(const QString& owner, const QString& path)
{
    return m_bus.connect(owner, path, portal::requestInterface, responseSignal, this, responseSlot);
}

// May be called twice for the same path, as portalResponse and then finish do; the second
// disconnect finds nothing to remove. The arguments must be the same as in subscribe for the
// connection to be found.
void PortalCaptureService::unsubscribe(const QString& owner, const QString& path)
{
    if (!path.isEmpty())
        m_bus.disconnect(owner, path, portal::requestInterface, responseSignal, this, responseSlot);
}

} // namespace glimmora

#include "moc_portalcaptureservice.cpp"
