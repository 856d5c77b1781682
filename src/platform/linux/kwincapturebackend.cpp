/*
 * Drives one KWin screenshot at a time as an asynchronous state machine built on D-Bus replies,
 * timers and a memory file. A status check looks up the service's owner and then its interface
 * version, and a generation counter discards replies that belong to an older check. A capture
 * starts only while that status reads available and then lives in m_pending; on the direct path
 * KWin's reply goes to acceptMetadata, and read is called until all pixels are copied. Success,
 * failure, time-out and cancellation meet in finish, which clears m_pending before it emits, so a
 * handler that arrives late finds its capture no longer current.
 */
#include "platform/linux/kwincapturebackend.h"

#include "platform/linux/capturehelperprotocol.h"
#include "platform/linux/kwincapturebackend_p.h"
#include "platform/linux/platformlog.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDateTime>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <sys/mman.h>

namespace glimmora {

namespace {

// A status check makes two such calls in sequence, so an unresponsive bus can hold the status at
// "being checked" for about 6 s.
constexpr int busQueryTimeoutMs = 3000;
// Shorter than the default bound of the whole capture (15 s), so an unanswered call ends as a
// D-Bus error in rejectReply before the capture's own timer fires.
constexpr int captureCallTimeoutMs = 10000;
constexpr int waitIntervalMs = 5;
// Together with readChunk this copies at most 16 × 64 KiB = 1 MiB per tick, so the event loop
// keeps running. A 3840 × 2160 image at 4 bytes per pixel has 33,177,600 bytes and needs 32 ticks.
constexpr int readsPerTick = 16;
constexpr qint64 readChunk = 65536;

// A property value as an unsigned number; 0 for anything that is not an
// integer in range.
quint32 unsignedValue(const QVariant& value)
{
    // Decides by the stored type because QVariant would also convert text: the string "4" would
    // become 4 and pass for a version, while here it yields 0.
    switch (value.metaType().id()) {
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const qulonglong number = value.toULongLong();
        // A bare cast would wrap: 4294967300 would turn into 4 and look like a supported version.
        return number <= UINT_MAX ? quint32(number) : 0;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short: {
        const qlonglong number = value.toLongLong();
        // Without the lower bound, -1 would become 4294967295 and pass as a very new version.
        return number >= 0 && number <= qlonglong(UINT_MAX) ? quint32(number) : 0;
    }
    default:
        return 0;
    }
}

} // namespace

// The owner watcher is connected before the first check starts, so a change of owner during that
// check restarts it. The "being checked" status is emitted inside the constructor, before a caller
// can connect; the result follows from the event loop.
KWinCaptureBackend::KWinCaptureBackend(const QDBusConnection& bus, const QString& service, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_service(service)
{
    qRegisterMetaType<KWinBackendStatus>();
    qRegisterMetaType<CaptureOutcome>();
    m_ownerWatcher = new QDBusServiceWatcher(m_service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { ownerChanged(); });
    refresh();
}

KWinCaptureBackend::KWinCaptureBackend(QObject* parent)
    : KWinCaptureBackend(QDBusConnection::sessionBus(), capturehelper::screenshotService(), parent)
{
    // KWin authorises only the installed helper, so only the installed
    // program goes through it; a build tree calls KWin itself.
    if (capturehelper::executableOf("/proc/self/exe") == capturehelper::installedProgramPath())
        m_helperPath = capturehelper::installedHelperPath();
}

KWinCaptureBackend::KWinCaptureBackend(const QDBusConnection& bus, const QString& service,
                                       const QString& helperPath, QObject* parent)
    : KWinCaptureBackend(bus, service, parent)
{
    // Set after the delegated constructor has started the status check, which goes over the bus
    // directly in either case and does not read this path.
    m_helperPath = helperPath;
}

// Tears down without emitting completed, so a capture still running at this point gets no answer.
KWinCaptureBackend::~KWinCaptureBackend()
{
    // The local pointer keeps the capture until the end of the body: the helper is dead by the
    // time the transfer file is sealed and closed.
    const PendingPtr pending = std::move(m_pending);
    if (pending) {
        delete pending->readTimer;
        delete pending->timeoutTimer;
    }
    // The running helper and any finished one not yet reaped.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        // Disconnected first, so that the end of the killed process cannot call back into an
        // object under destruction. The wait below blocks for up to one second per process.
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
        delete process;
    }
}

// Starts a new status check; a capture already running is not touched. Availability is 0 while
// checking, 1 when usable and 2 when unavailable, and request refuses captures in both states
// other than 1.
void KWinCaptureBackend::refresh()
{
    ++m_generation;
    m_owner.clear();
    setStatus(0, tr("KDE-Aufnahmeschnittstelle wird geprüft."), 0);

    QDBusMessage query = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    query << m_service;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(query, busQueryTimeoutMs), this);
    // Copied into the handler: if refresh runs again before the reply arrives, m_generation has
    // moved on and the old reply is dropped.
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        nameOwnerReplied(watcher->reply(), generation);
    });
}

void KWinCaptureBackend::nameOwnerReplied(const QDBusMessage& reply, quint64 generation)
{
    if (generation != m_generation)
        return;
    // An error reply, which is also how the bus answers for a name nobody owns, becomes an empty
    // owner and leads to the second question about KWin itself.
    const QString owner = reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
    if (owner.isEmpty()) {
        kwinOwnerReplied(generation);
        return;
    }
    m_owner = owner;
    QDBusMessage get = QDBusMessage::createMethodCall(m_service, capturehelper::screenshotPath(),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << capturehelper::screenshotInterface() << QStringLiteral("Version");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, busQueryTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        versionReplied(watcher->reply(), generation);
    });
}

// Without the screenshot interface: a KWin that runs all the same composites
// without a GPU (KWin 6 then offers no screenshots), which the user should
// hear as such rather than as a missing KWin.
void KWinCaptureBackend::kwinOwnerReplied(quint64 generation)
{
    QDBusMessage query = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    query << QStringLiteral("org.kde.KWin");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(query, busQueryTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        const QDBusMessage reply = watcher->reply();
        const bool kwinRuns = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
        setStatus(2,
                  kwinRuns ? tr("KWin bietet hier keine Bildschirmfotos an: Es zeichnet ohne Grafikbeschleunigung.")
                           : tr("KDE-Aufnahmeschnittstelle ist nicht verfügbar."),
                  0);
    });
}

void KWinCaptureBackend::versionReplied(const QDBusMessage& reply, quint64 generation)
{
    if (generation != m_generation)
        return;
    const QString tooOld = tr("KDE-Aufnahmeschnittstelle zu alt oder nicht verfügbar.");
    if (reply.type() != QDBusMessage::ReplyMessage) {
        setStatus(2, tooOld, 0);
        return;
    }
    // Properties.Get wraps its result in a D-Bus variant, which has to be unwrapped first. An
    // empty or differently typed answer ends as 0 and so counts as too old.
    const quint32 version = unsignedValue(reply.arguments().value(0).value<QDBusVariant>().variant());
    // Version 3 is refused but still reported in the status. Version 4 is enough for captures,
    // though request turns down hideCallerWindows below version 5.
    if (version < 4)
        setStatus(2, tooOld, version);
    else
        setStatus(1, tr("KDE-Fenster- und Bereichsaufnahme verfügbar."), version);
}

void KWinCaptureBackend::setStatus(int availability, const QString& detail, quint32 version)
{
    // Stored before the signal, so a slot that calls status() or request() already works with the
    // new state.
    m_status = {availability, detail, version};
    Q_EMIT statusChanged(m_status);
}

// Runs when the service name gains, loses or changes its owner, so a KWin that starts later is
// noticed without polling. A running capture ends here, since the KWin it was sent to no longer
// holds the name.
void KWinCaptureBackend::ownerChanged()
{
    if (m_pending)
        fail(m_pending, CaptureErrorCode::SessionChanged, tr("KWin-Verbindung verloren."));
    refresh();
}

// Answers a request that never became m_pending, so a capture already running goes on undisturbed;
// fail is for the running one. The signal is emitted before request or requestWindow returns.
void KWinCaptureBackend::refuse(const QString& id, CaptureErrorCode code, const QString& message)
{
    qCWarning(kwinLog) << "KWin capture refused:" << message;
    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Failed;
    outcome.error = code;
    outcome.message = message;
    Q_EMIT completed(id, outcome, 1.0);
}

void KWinCaptureBackend::request(const QString& id, const QString& windowHandle, bool hideCallerWindows)
{
    // Empty and repeated ids are dropped without a signal. The id is recorded before the checks
    // below, so a refused request can be retried only under a new id.
    if (id.isEmpty() || m_seenRequestIds.contains(id))
        return;
    m_seenRequestIds.insert(id);

    // Leaving out the caller's windows works only for the workspace, by direct call and from
    // version 5. This comes before the availability check: while a status check runs, the version
    // is 0 and such a request fails as unsupported.
    if (hideCallerWindows && (m_status.version < hideCallerWindowsVersion || !m_helperPath.isEmpty() || !windowHandle.isEmpty())) {
        refuse(id, CaptureErrorCode::Unsupported, tr("KDE-Aufnahmeschnittstelle zu alt oder nicht verfügbar."));
        return;
    }
    if (m_pending) {
        refuse(id, CaptureErrorCode::Busy, tr("Eine Aufnahme läuft bereits."));
        return;
    }
    if (m_status.availability != 1) {
        refuse(id, CaptureErrorCode::Failed, m_status.detail);
        return;
    }

    // Sparse, so the size costs only the pages KWin writes. Shrink and grow
    // seals fix the size while KWin may still write.
    const int fd = ::memfd_create("glimmora-capture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        refuse(id, CaptureErrorCode::IoError, tr("Bildübertragung konnte nicht geöffnet werden."));
        return;
    }
    // The size must be set before the seals, because the grow seal would make the kernel refuse to
    // enlarge the still empty file.
    if (::ftruncate(fd, capturehelper::transferFileSize) != 0
        || ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0) {
        ::close(fd);
        refuse(id, CaptureErrorCode::IoError, tr("Bildübertragung konnte nicht vorbereitet werden."));
        return;
    }

    // From here on the descriptor belongs to the Pending object. It is made current before any
    // call goes out, since the handlers act only on the capture in m_pending.
    const auto pending = std::make_shared<Pending>();
    pending->requestId = id;
    pending->fd = fd;
    m_pending = pending;

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    pending->timeoutTimer = timer;
    // Held weakly so that the connection does not keep a finished capture and its image alive.
    const std::weak_ptr<Pending> weak = pending;
    connect(timer, &QTimer::timeout, this, [this, weak] {
        if (const PendingPtr current = weak.lock())
            timedOut(current);
    });
    timer->start(m_captureTimeoutMs);

    if (!m_helperPath.isEmpty()) {
        // Passing the handle through QUuid gives the helper one spelling, with braces, whether or
        // not the caller wrote them.
        startWorker(pending, windowHandle.isEmpty() ? QStringLiteral("workspace")
                                                    : QUuid(windowHandle).toString(QUuid::WithBraces));
        return;
    }
    callKWin(pending, windowHandle, hideCallerWindows);
}

// Checks the handle before handing over to request, where an empty one would mean the whole
// workspace. Text that is no UUID parses to a null QUuid and is refused under the same id rules.
void KWinCaptureBackend::requestWindow(const QString& id, const QString& windowHandle)
{
    if (!windowHandle.isEmpty() && !QUuid(windowHandle).isNull()) {
        request(id, windowHandle, false);
        return;
    }
    if (id.isEmpty() || m_seenRequestIds.contains(id))
        return;
    m_seenRequestIds.insert(id);
    refuse(id, CaptureErrorCode::InvalidRequest, tr("Ungültiges Fenster."));
}

void KWinCaptureBackend::callKWin(const PendingPtr& pending, const QString& windowHandle, bool hideCallerWindows)
{
    // Addressed to the owner the status check found, so that a restarted
    // KWin never answers for the one that was checked.
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_owner, capturehelper::screenshotPath(), capturehelper::screenshotInterface(),
        windowHandle.isEmpty() ? QStringLiteral("CaptureWorkspace") : QStringLiteral("CaptureWindow"));
    // CaptureWindow takes the handle ahead of the options and the descriptor; CaptureWorkspace
    // takes only those two.
    if (!windowHandle.isEmpty())
        call << windowHandle;
    call << capturehelper::captureOptions(hideCallerWindows)
         << QVariant::fromValue(QDBusUnixFileDescriptor(pending->fd));
    // The QDBusUnixFileDescriptor above holds a duplicate, so sending the message leaves the
    // ownership of pending->fd with the capture.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, captureCallTimeoutMs), this);
    const std::weak_ptr<Pending> weak = pending;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, weak] {
        watcher->deleteLater();
        const PendingPtr current = weak.lock();
        // A reply may arrive after a cancel or time-out, perhaps while the next capture runs; the
        // comparison keeps it from being credited to that one.
        if (!current || current != m_pending)
            return;
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            rejectReply(current, reply.errorName());
            return;
        }
        acceptMetadata(current, qdbus_cast<QVariantMap>(reply.arguments().value(0)));
    });
}

void KWinCaptureBackend::timedOut(const PendingPtr& pending)
{
    if (pending != m_pending)
        return;
    const off_t offset = ::lseek(pending->fd, 0, SEEK_CUR);
    // Separates a stalled transfer from one that never got going. With 8,294,400 bytes expected
    // (1920 × 1080 × 4) and the offset at 65,536, the message names both counts; with no metadata
    // yet, or with all bytes written but not sealed, it is a plain time-out.
    if (offset > 0 && pending->expected > 0 && offset < pending->expected) {
        fail(pending, CaptureErrorCode::InvalidData,
             tr("KDE-Bildübertragung blieb unvollständig (%1 von %2 Byte).")
                 .arg(qint64(offset)).arg(pending->expected));
        return;
    }
    fail(pending, CaptureErrorCode::TimedOut, tr("KDE-Aufnahme hat zu lange gedauert."));
}

void KWinCaptureBackend::acceptMetadata(const PendingPtr& pending, const QVariantMap& metadata)
{
    if (pending != m_pending)
        return;
    pending->scale = metadata.value(QStringLiteral("scale")).toDouble();
    const auto checked = capturehelper::checkedScreenshotMetadata(metadata);
    if (!checked) {
        fail(pending, CaptureErrorCode::InvalidData, tr("KDE lieferte ungültige oder zu große Bilddaten."));
        return;
    }
    pending->image = QImage(int(checked->width), int(checked->height), QImage::Format(checked->format));
    pending->expected = checked->byteCount();
    // The copy in read treats the image as one flat block, so its buffer must have exactly the
    // expected size; a smaller one would be written past its end. A null image means that QImage
    // could not allocate it.
    if (pending->image.isNull() || pending->image.sizeInBytes() != pending->expected) {
        pending->image = QImage();
        fail(pending, CaptureErrorCode::InvalidData, tr("Nicht genügend Speicher für die Aufnahme."));
        return;
    }

    // The state of the transfer is polled through the file offset, every 5 ms until the file is
    // sealed.
    auto* timer = new QTimer(this);
    timer->setInterval(waitIntervalMs);
    pending->readTimer = timer;
    const std::weak_ptr<Pending> weak = pending;
    connect(timer, &QTimer::timeout, this, [this, weak] {
        if (const PendingPtr current = weak.lock())
            read(current);
    });
    timer->start();
    // KWin may have written everything by now, so the first look does not wait for a tick. It can
    // finish the capture at once, which also stops the timer just started.
    read(pending);
}

void KWinCaptureBackend::rejectReply(const PendingPtr& pending, const QString& errorName)
{
    const QString failed = tr("KDE konnte das Bild nicht aufnehmen.");
    struct Rule
    {
        const char* ending;
        CaptureErrorCode code;
    };
    static constexpr Rule rules[] = {
        {"NoAuthorized", CaptureErrorCode::PermissionDenied},
        {"AccessDenied", CaptureErrorCode::PermissionDenied},
        {"InvalidWindow", CaptureErrorCode::InvalidRequest},
        {"InvalidMetadata", CaptureErrorCode::InvalidData},
        {"Timeout", CaptureErrorCode::TimedOut},
        {"SessionLost", CaptureErrorCode::SessionChanged},
        {"BackendUnavailable", CaptureErrorCode::Failed},
    };
    // Matches the end of the name because D-Bus errors carry a dotted prefix, as in
    // "org.kde.KWin.ScreenShot2.Error.NoAuthorized". The first match wins, and an unlisted name,
    // such as that of a bus time-out, becomes an IoError.
    for (const Rule& rule : rules) {
        if (!errorName.endsWith(QLatin1String(rule.ending)))
            continue;
        if (rule.code == CaptureErrorCode::PermissionDenied)
            fail(pending, rule.code,
                 tr("KDE hat die Aufnahme nicht erlaubt. Die installierte Glimmora-Desktopdatei muss zur Anwendung passen."));
        else
            fail(pending, rule.code, failed);
        return;
    }
    fail(pending, CaptureErrorCode::IoError, failed);
}

// Works in two phases across ticks: until the file is sealed it only compares the offset with the
// expected size, afterwards it copies a bounded amount per call. Each return without fail or
// finish leaves the rest to the next tick.
void KWinCaptureBackend::read(const PendingPtr& pending)
{
    if (pending != m_pending)
        return;
    // KWin writes through its own duplicate of the descriptor, which shares
    // the file offset with ours: the offset is the number of bytes written.
    // The pixels are trusted only once that count matches and no further
    // write is possible.
    if (!pending->sealed) {
        const off_t offset = ::lseek(pending->fd, 0, SEEK_CUR);
        if (offset < 0) {
            fail(pending, CaptureErrorCode::IoError, tr("KDE-Bildübertragung konnte nicht geprüft werden."));
            return;
        }
        if (offset > pending->expected) {
            fail(pending, CaptureErrorCode::InvalidData, tr("KDE lieferte überzählige Bilddaten."));
            return;
        }
        if (offset < pending->expected)
            return;
        if (::fcntl(pending->fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_WRITE) != 0) {
            // The kernel refuses the write seal while a writable mapping of
            // the file exists or its pages are still held elsewhere, as for
            // a moment on a busy machine after KWin's write: that passes,
            // and the next tick tries again (the capture's timer bounds it).
            if (errno == EBUSY)
                return;
            fail(pending, CaptureErrorCode::IoError, tr("KDE-Bilddaten konnten nicht gesichert werden."));
            return;
        }
        // A write could still slip in between the first look and the seal. With the seal in place
        // the count can no longer grow by writing, so this second look is the one that decides.
        if (::lseek(pending->fd, 0, SEEK_CUR) != pending->expected) {
            fail(pending, CaptureErrorCode::InvalidData, tr("KDE lieferte überzählige Bilddaten."));
            return;
        }
        pending->sealed = true;
        // There is nothing left to wait for, so the copy continues on every pass of the event
        // loop.
        if (pending->readTimer)
            pending->readTimer->setInterval(0);
    }

    uchar* bits = pending->image.bits();
    for (int reads = 0; reads < readsPerTick && pending->copied < pending->expected; ++reads) {
        const qint64 length = std::min(pending->expected - pending->copied, readChunk);
        // pread takes its position from copied and leaves the shared offset alone, so a short read
        // simply resumes where it stopped.
        const ssize_t got = ::pread(pending->fd, bits + pending->copied, size_t(length), off_t(pending->copied));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero would mean the end of the file before the expected size, which is as much a failure
        // as a read error.
        if (got <= 0) {
            fail(pending, CaptureErrorCode::IoError, tr("KDE-Bildübertragung fehlgeschlagen."));
            return;
        }
        pending->copied += got;
    }
    if (pending->copied < pending->expected)
        return;

    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Captured;
    outcome.image = std::move(pending->image);
    // The image stays in device pixels; the scale travels separately as the last argument of
    // completed.
    outcome.image.setDevicePixelRatio(1.0);
    outcome.time = QDateTime::currentDateTimeUtc();
    finish(pending, std::move(outcome));
}

void KWinCaptureBackend::fail(const PendingPtr& pending, CaptureErrorCode code, const QString& message)
{
    qCWarning(kwinLog) << "KWin capture failed:" << message;
    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Failed;
    outcome.error = code;
    outcome.message = message;
    finish(pending, std::move(outcome));
}

void KWinCaptureBackend::finish(PendingPtr pending, CaptureOutcome outcome)
{
    // The first caller to get here decides the outcome; later ones find another capture or none,
    // so completed is emitted once per capture.
    if (!pending || pending != m_pending)
        return;
    // Cleared before the signal, so a slot of completed can request the next capture without being
    // told that one is running.
    m_pending.reset();
    if (QProcess* process = pending->process) {
        // Drops the helper's remaining signals to this object, so its exit is not taken for a
        // second result.
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            // Reaped on the event loop rather than waited for here.
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
            process->kill();
        } else {
            process->deleteLater();
        }
    }
    for (QTimer* timer : {pending->readTimer.data(), pending->timeoutTimer.data()}) {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }
    // Sealed and closed explicitly, because a caller up the stack may still hold the Pending
    // object and delay its destructor beyond the signal.
    pending->closeTransfer();
    const double scale = outcome.status == CaptureStatus::Captured ? pending->scale : 1.0;
    Q_EMIT completed(pending->requestId, outcome, scale);
}

// Ends the capture only if the id is the running one, and emits completed before returning. KWin
// is not told; its late reply is ignored.
void KWinCaptureBackend::cancel(const QString& id)
{
    if (!m_pending || m_pending->requestId != id)
        return;
    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Cancelled;
    outcome.message = tr("Aufnahme abgebrochen.");
    finish(m_pending, std::move(outcome));
}

} // namespace glimmora

#include "moc_kwincapturebackend.cpp"
