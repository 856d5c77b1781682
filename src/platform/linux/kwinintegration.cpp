#include "platform/linux/kwinintegration.h"
#include "platform/linux/kwinintegration_p.h"

#include "platform/linux/dbusreply_p.h"
#include "platform/linux/kwinresidentscript.h"
#include "platform/linux/kwinscripts.h"
#include "platform/linux/platformlog.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace glimmora {
namespace {

const QString scriptingPath = QStringLiteral("/Scripting");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");

// A job makes five or six calls to the bus and to KWin, and a KWin that
// composites on a loaded machine takes a second or more for one.
int jobTimeoutMs = 15000;
// How long a blocked queue waits before it asks KWin again on its own.
int recheckDelayMs = 1000;
// How long a job that KWin said it runs may take to deliver before KWin is
// asked to start it by name.
constexpr int lateDeliveryMs = 1000;
constexpr int maxQueues = 16;
constexpr int maxWaiting = 32;

QString freshToken()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

void writeDiagnostic(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

struct KWinIntegration::Job
{
    QDBusConnection connection;
    QPointer<KWinIntegration> owner;
    std::shared_ptr<Queue> queue;
    QString requestId;
    QString token;
    QString pluginName;
    QString kwinService;
    JobMode mode = Catalog;
    QString argument;
    bool finished = false;
    int scriptId = -1;
    QTemporaryFile scriptFile;
    QPointer<QTimer> timeout;
    bool loaded = false;
    bool loading = false;
    bool running = false;
    bool unloading = false;
    // Unloaded once without KWin confirming it; asked about again.
    bool rechecking = false;
    // KWin 5 numbers a script by how many it holds and registers its object
    // under that number; a script loaded while the object of one unloaded a
    // moment before is still on its way out gets that number, finds the
    // path taken and stays without an object. Such a script is unloaded and
    // loaded once more, once KWin confirmed it gone; if it is again without
    // one, KWin is asked to start it by name.
    bool reloadAfterUnload = false;
    bool reloaded = false;
    QElapsedTimer unloadClock;
    QString busId;

    explicit Job(const QDBusConnection& bus) : connection(bus) {}

    void stopTimeout()
    {
        if (timeout) {
            timeout->stop();
            timeout->deleteLater();
        }
        timeout = nullptr;
    }

    QDBusPendingCall callKWin(const QString& path, const QString& interface, const QString& method,
                              const QVariantList& arguments, int timeoutMs) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kwinService, path, interface, method);
        message.setArguments(arguments);
        return connection.asyncCall(message, timeoutMs);
    }
};

// One per bus and KWin instance. Serialises the scripts of every object of
// the process and only lets the next one load once KWin said the previous
// one is gone. Its reply handlers hang off the application object, so it
// keeps working when the object that started a job is destroyed.
//
// A script KWin did not confirm gone blocks the queue, but not for good: a
// busy compositor may just have answered late. A blocked queue asks again
// (unload, then confirm) a moment later on its own, whenever a new job
// arrives and for as long as jobs wait, and opens once KWin confirms the
// script is gone or the KWin that held it has left the bus. A waiting job
// ends only by its own time-out: on two loaded cores KWin left both the
// first look and the second unanswered for a quarter of a minute and then
// answered again, and giving up the jobs that waited at the second look
// failed a capture that had time left.
struct KWinIntegration::Queue : std::enable_shared_from_this<KWinIntegration::Queue>
{
    QList<std::shared_ptr<Job>> waiting;
    std::shared_ptr<Job> active;
    std::shared_ptr<Job> unconfirmed;
    bool blocked = false;
    bool recheckScheduled = false;

    static QHash<QString, std::shared_ptr<Queue>>& registry()
    {
        static QHash<QString, std::shared_ptr<Queue>> queues;
        return queues;
    }
    static inline bool shuttingDown = false;

    bool idle() const { return !blocked && !active && waiting.isEmpty(); }

    static std::shared_ptr<Queue> acquire(const QString& key)
    {
        static bool hooked = false;
        if (!hooked) {
            hooked = true;
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             QCoreApplication::instance(), &Queue::shutdown, Qt::DirectConnection);
            // Jobs hold bus connections and files; let them go while Qt is
            // still there rather than during static destruction. A running
            // job and its queue hold each other until the quit's shutdown
            // parts them, and a program can end without quitting its event
            // loop: the shutdown then comes here.
            qAddPostRoutine([] {
                shutdown();
                registry().clear();
            });
        }
        if (shuttingDown)
            return {};
        auto& queues = registry();
        if (const auto found = queues.constFind(key); found != queues.constEnd())
            return found.value();
        for (auto it = queues.begin(); it != queues.end();) {
            if (it.value()->idle())
                it = queues.erase(it);
            else
                ++it;
        }
        if (queues.size() > maxQueues - 1)
            return {};
        auto queue = std::make_shared<Queue>();
        queues.insert(key, queue);
        return queue;
    }

    void advance()
    {
        if (shuttingDown || active)
            return;
        if (blocked) {
            recheck();
            return;
        }
        while (!waiting.isEmpty()) {
            std::shared_ptr<Job> job = waiting.takeFirst();
            if (job->finished || !job->owner) {
                job->queue.reset();
                continue;
            }
            active = job;
            if (job->owner->m_currentJob != job)
                retire(job);
            else
                job->owner->beginScript(job);
            return;
        }
    }

    // The unconfirmed script becomes the active job again and goes through
    // the unloading once more; its release opens the queue or blocks it
    // again.
    void recheck()
    {
        if (shuttingDown || active || !blocked || !unconfirmed)
            return;
        const auto job = std::exchange(unconfirmed, {});
        blocked = false;
        job->rechecking = true;
        job->unloading = false;
        active = job;
        retire(job);
    }

    void scheduleRecheck()
    {
        if (recheckScheduled)
            return;
        recheckScheduled = true;
        const std::weak_ptr<Queue> weak = shared_from_this();
        QTimer::singleShot(recheckDelayMs, QCoreApplication::instance(), [weak] {
            if (const auto self = weak.lock()) {
                self->recheckScheduled = false;
                self->recheck();
            }
        });
    }

    // Asking about a script of a KWin that has left the bus: its scripts
    // went with it.
    static bool kwinGone(const std::shared_ptr<Job>& job, const QDBusError& error)
    {
        return job->rechecking
            && (error.type() == QDBusError::ServiceUnknown
                || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"));
    }

    void retire(const std::shared_ptr<Job>& job)
    {
        const auto self = shared_from_this();
        if (active != job) {
            waiting.removeAll(job);
            job->queue.reset();
            return;
        }
        if (job->loading || job->running || job->unloading)
            return; // the pending reply retires it again
        if (!job->loaded) {
            release(job, true);
            return;
        }
        job->unloading = true;
        job->unloadClock.start();
        kwinscript::forgetScript(job->kwinService, job->pluginName);
        const QDBusPendingCall call = job->callKWin(scriptingPath, scriptingInterface,
                                                    QStringLiteral("unloadScript"), {job->pluginName},
                                                    kwinscript::unloadConfirmMs());
        onReply(call, QCoreApplication::instance(), [self, job](QDBusPendingCallWatcher& reply) {
            if (reply.isError())
                self->release(job, kwinGone(job, reply.error()));
            else
                self->verifyUnloaded(job);
        });
    }

    void verifyUnloaded(const std::shared_ptr<Job>& job)
    {
        if (active != job)
            return;
        // Each look may take what is left of the time KWin has to confirm:
        // a busy KWin's answer is late, not lost.
        const qint64 elapsed = job->unloadClock.elapsed();
        if (elapsed >= kwinscript::unloadConfirmMs()) {
            release(job, false);
            return;
        }
        const int timeoutMs = int(kwinscript::unloadConfirmMs() - elapsed);
        const auto self = shared_from_this();
        const QDBusPendingCall call = job->callKWin(scriptingPath, scriptingInterface,
                                                    QStringLiteral("isScriptLoaded"), {job->pluginName}, timeoutMs);
        onReply(call, QCoreApplication::instance(), [self, job](QDBusPendingCallWatcher& watcher) {
            const QDBusPendingReply<bool> reply = watcher;
            if (reply.isError()) {
                self->release(job, kwinGone(job, reply.error()));
            } else if (reply.value()) {
                QTimer::singleShot(20, Qt::PreciseTimer, QCoreApplication::instance(),
                                   [self, job] { self->verifyUnloaded(job); });
            } else {
                self->release(job, true);
            }
        });
    }

    void release(const std::shared_ptr<Job>& job, bool next)
    {
        if (active != job)
            return;
        if (std::exchange(job->reloadAfterUnload, false) && job->owner && !job->finished) {
            if (next && job->owner->m_currentJob == job) {
                job->loaded = false;
                job->unloading = false;
                job->scriptId = -1;
                job->owner->beginScript(job);
                return;
            }
            job->owner->finish(job, {}, tr("KDE-Fensterabfrage konnte nicht gestartet werden."));
        }
        const auto self = shared_from_this();
        active.reset();
        job->queue.reset();
        if (next) {
            advance();
            return;
        }
        // KWin may still hold the script: nothing of ours loads there until
        // it confirms the script is gone.
        blocked = true;
        unconfirmed = job;
        writeDiagnostic("{\"event\":\"capture-diagnostic\",\"reason\":\"kwin_script_cleanup_unconfirmed\"}\n");
        // One look of its own a moment later, and another after each look
        // while a job waits; with nobody waiting only a new job asks again.
        if (!job->rechecking || anyoneWaiting())
            scheduleRecheck();
    }

    bool anyoneWaiting() const
    {
        return std::any_of(waiting.cbegin(), waiting.cend(),
                           [](const std::shared_ptr<Job>& job) { return job->owner && !job->finished; });
    }

    static void shutdown()
    {
        if (shuttingDown)
            return;
        shuttingDown = true;
        QElapsedTimer clock;
        clock.start();

        const auto abandon = [](const std::shared_ptr<Job>& job) {
            job->finished = true;
            if (job->timeout)
                job->timeout->stop();
            job->queue.reset();
        };
        QList<std::shared_ptr<Job>> owed;
        for (const auto& queue : std::as_const(registry())) {
            queue->blocked = true;
            for (const auto& job : std::as_const(queue->waiting))
                abandon(job);
            queue->waiting.clear();
            if (const auto job = std::exchange(queue->active, {})) {
                abandon(job);
                if (job->loaded && !job->kwinService.isEmpty())
                    owed.append(job);
            }
            if (queue->unconfirmed)
                owed.append(queue->unconfirmed);
        }
        // Bounded: quitting must not hang on a KWin that stopped answering.
        for (const auto& job : std::as_const(owed)) {
            const qint64 elapsed = clock.elapsed();
            if (elapsed > 999)
                break;
            QDBusMessage message = QDBusMessage::createMethodCall(job->kwinService, scriptingPath,
                                                                  scriptingInterface, QStringLiteral("unloadScript"));
            message << job->pluginName;
            job->connection.call(message, QDBus::Block, int(1000 - elapsed));
        }
        if (clock.elapsed() < 1000)
            kwinscript::unloadFillers(int(1000 - clock.elapsed()));
    }

    static QString tr(const char* text)
    {
        return QCoreApplication::translate("glimmora::KWinIntegration", text);
    }
};

KWinIntegration::KWinIntegration(QObject* parent)
    : KWinIntegration(QDBusConnection::sessionBus(), QStringLiteral("org.kde.KWin"), parent)
{
}

KWinIntegration::KWinIntegration(const QDBusConnection& bus, const QString& service, QObject* parent)
    : QObject(parent)
    , m_connection(bus)
    , m_service(service)
    , m_objectPath(QStringLiteral("/org/glimmora/KWinIntegration/") + freshToken())
{
    qRegisterMetaType<WindowCandidate>();
    qRegisterMetaType<QList<WindowCandidate>>();
    m_registered = m_connection.registerObject(m_objectPath, this, QDBusConnection::ExportScriptableSlots);
    auto* watcher = new QDBusServiceWatcher(m_service, m_connection, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { serviceOwnerChanged(newOwner); });
}

KWinIntegration::~KWinIntegration()
{
    if (const auto job = std::exchange(m_currentJob, {})) {
        job->finished = true;
        job->owner = nullptr;
        delete job->timeout;
        job->timeout = nullptr;
        // The queue still unloads a loaded script and confirms it.
        if (const auto queue = job->queue)
            queue->retire(job);
    }
    m_connection.unregisterObject(m_objectPath);
}

void KWinIntegration::requestCatalog(const QString& id)
{
    start(id, Catalog, {}, {});
}

void KWinIntegration::requestActivateOwnWindow()
{
    start(freshToken(), ActivateOwnWindow, {}, {});
}

void KWinIntegration::requestRaiseWindow(const QString& id, const QString& windowId)
{
    const QUuid uuid = QUuid::fromString(windowId);
    if (uuid.isNull()) {
        Q_EMIT windowRaised(id, QRectF(), tr("Ungültiges Zielfenster."));
        return;
    }
    start(id, RaiseWindow, uuid.toString(QUuid::WithoutBraces), {});
}

void KWinIntegration::requestLayoutFingerprint(const QString& id)
{
    start(id, LayoutFingerprint, {}, {});
}

void KWinIntegration::start(const QString& id, JobMode requestedMode, const QString& argument, const QRect& rect)
{
    const JobMode mode = requestedMode >= Catalog && requestedMode <= ExcludeFromCapture ? requestedMode : Catalog;
    if (m_currentJob) {
        report(mode, id, argument, {}, tr("KDE-Abfrage läuft bereits."));
        return;
    }

    auto job = std::make_shared<Job>(m_connection);
    job->owner = this;
    job->requestId = id;
    job->mode = mode;
    job->argument = argument;
    job->token = freshToken();
    job->pluginName = QStringLiteral("glimmora-") + job->token;
    m_currentJob = job;

    if (!m_registered || !job->scriptFile.open()) {
        finish(job, {}, tr("KDE-Abfrage konnte nicht vorbereitet werden."));
        return;
    }

    kwinscript::ScriptParameters parameters;
    parameters.mode = mode;
    parameters.argument = argument;
    parameters.rect = rect;
    parameters.processId = QCoreApplication::applicationPid();
    parameters.busName = m_connection.baseService();
    parameters.objectPath = m_objectPath;
    parameters.token = job->token;
    if (allowOwnEditorWindows)
        parameters.ownEditors = kwinscript::ownEditorEntries();
    const QByteArray script = kwinscript::buildScript(parameters).toUtf8();
    if (job->scriptFile.write(script) != script.size() || !job->scriptFile.flush()) {
        finish(job, {}, tr("KDE-Abfrage konnte nicht geschrieben werden."));
        return;
    }
    job->scriptFile.close();

    // Covers everything up to the delivery: resolving KWin, waiting for the
    // queue, loading and running.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    job->timeout = timer;
    const std::weak_ptr<Job> weak = job;
    connect(timer, &QTimer::timeout, this, [this, weak] {
        const auto job = weak.lock();
        if (job && job == m_currentJob)
            finish(job, {}, tr("KDE-Abfrage hat zu lange gedauert."));
    });
    timer->start(jobTimeoutMs);

    const QDBusMessage getId = QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("GetId"));
    // The bus's own answers get the job's time: a starved machine's bus
    // daemon was seen a second late, which is no sign that KWin is gone.
    onReply(m_connection.asyncCall(getId, jobTimeoutMs), this, [this, job](QDBusPendingCallWatcher& watcher) {
        if (job != m_currentJob)
            return;
        const QDBusPendingReply<QString> reply = watcher;
        if (reply.isError() || reply.value().isEmpty()) {
            finish(job, {}, tr("KWin ist nicht verfügbar."));
            return;
        }
        job->busId = reply.value();
        resolveOwner(job);
    });
}

void KWinIntegration::resolveOwner(const std::shared_ptr<Job>& job)
{
    QDBusMessage getOwner = QDBusMessage::createMethodCall(busService, busPath, busService,
                                                           QStringLiteral("GetNameOwner"));
    getOwner << m_service;
    onReply(m_connection.asyncCall(getOwner, jobTimeoutMs), this, [this, job](QDBusPendingCallWatcher& watcher) {
        if (job != m_currentJob)
            return;
        const QDBusPendingReply<QString> reply = watcher;
        if (reply.isError()) {
            finish(job, {}, tr("KWin ist nicht verfügbar."));
            return;
        }
        job->kwinService = reply.value();
        m_serviceOwner = job->kwinService;
        enterQueue(job);
    });
}

void KWinIntegration::enterQueue(const std::shared_ptr<Job>& job)
{
    const auto queue = Queue::acquire(job->busId + QLatin1Char(':') + job->kwinService);
    job->queue = queue;
    // A blocked queue keeps the job while it asks KWin about the script it
    // could not confirm gone; the job's own time-out ends the wait.
    if (!queue || queue->waiting.size() >= maxWaiting) {
        finish(job, {}, tr("KDE-Abfrage konnte nicht vorbereitet werden."));
        return;
    }
    queue->waiting.append(job);
    queue->advance();
}

void KWinIntegration::beginScript(const std::shared_ptr<Job>& job)
{
    const auto queue = job->queue;
    job->loaded = true;
    job->loading = true;
    // The queue keeps the answer: a job whose object is gone still unloads.
    kwinscript::loadScript(job->connection, job->kwinService, job->scriptFile.fileName(), job->pluginName,
                           QCoreApplication::instance(), [queue, job](int id) {
                               job->loading = false;
                               if (!job->owner || job->finished) {
                                   queue->retire(job);
                                   return;
                               }
                               if (id < 0) {
                                   job->owner->finish(job, {}, tr("KDE-Fensterabfrage konnte nicht geladen werden."));
                                   return;
                               }
                               job->scriptId = id;
                               job->running = true;
                               runScript(queue, job);
                           });
}

void KWinIntegration::runScript(const std::shared_ptr<Queue>& queue, const std::shared_ptr<Job>& job)
{
    kwinscript::runLoaded(job->connection, job->kwinService, job->scriptId,
                          [queue, job](const QDBusError& error, bool kwin5Path) {
        job->running = false;
        if (kwin5Path && error.type() == QDBusError::UnknownObject && job->owner && !job->finished) {
            if (!job->reloaded) {
                job->reloaded = true;
                job->reloadAfterUnload = true;
                queue->retire(job);
                return;
            }
            // Other programs' scripts came and went around both loads. KWin
            // still holds ours, loaded and not started: it is started by
            // name, and the job waits for its delivery or its time-out.
            kwinscript::startLoadedScripts(job->connection, job->kwinService);
            return;
        }
        if (job->owner && !job->finished && error.isValid()) {
            writeDiagnostic("{\"event\":\"capture-diagnostic\",\"reason\":\"kwin_script_run_failed\",\"mode\":"
                            + QByteArray::number(int(job->mode)) + ",\"error\":\"" + error.name().toUtf8() + "\"}\n");
            job->owner->finish(job, {}, tr("KDE-Fensterabfrage konnte nicht gestartet werden."));
        }
        // A successful run waits for its delivery or its time-out. A run
        // that reached another program's script of the same number leaves
        // ours unrun: KWin starts it by name once its answer is late.
        if (job->finished)
            queue->retire(job);
        else if (!error.isValid() && job->owner)
            QTimer::singleShot(lateDeliveryMs, job->owner, [job] {
                if (!job->finished)
                    kwinscript::startLoadedScripts(job->connection, job->kwinService);
            });
    });
}

void KWinIntegration::cancel(const QString& id)
{
    if (m_currentJob && m_currentJob->requestId == id)
        finish(m_currentJob, {}, tr("Abgebrochen."));
}

void KWinIntegration::deliver(const QString& token, const QString& payload)
{
    if (!calledFromDBus() || !m_currentJob)
        return;
    const auto job = m_currentJob;
    const QString sender = message().service();
    // The token proves the script is ours; the sender proves it ran in the
    // KWin we loaded it into, and that this KWin still owns the name.
    if (token != job->token || job->kwinService.isEmpty() || sender != job->kwinService || sender != m_serviceOwner) {
        qCWarning(kwinLog) << "a script answer from" << sender << "was refused";
        return;
    }
    finish(job, payload, {});
}

void KWinIntegration::serviceOwnerChanged(const QString& newOwner)
{
    m_serviceOwner = newOwner;
    if (m_currentJob)
        finish(m_currentJob, {}, tr("KWin-Verbindung verloren."));
}

void KWinIntegration::finish(std::shared_ptr<Job> job, const QString& payload, const QString& error)
{
    if (!job || job != m_currentJob || job->finished)
        return;
    m_currentJob.reset();
    job->stopTimeout();
    job->finished = true;
    if (const auto queue = job->queue)
        queue->retire(job);
    // Nothing is reported once the program is quitting.
    if (Queue::shuttingDown)
        return;
    report(job->mode, job->requestId, job->argument, payload, error);
}

void KWinIntegration::report(JobMode mode, const QString& id, const QString& argument, const QString& payload,
                             const QString& givenError)
{
    QString error = givenError;
    const QJsonObject object = kwinscript::readPayload(payload, error);
    switch (mode) {
    case ActivateOwnWindow:
        error = kwinscript::readActivation(object, error);
        Q_EMIT activationFinished(error.isEmpty(), error);
        break;
    case RaiseWindow: {
        const auto result = kwinscript::readRaise(object, argument, error);
        Q_EMIT windowRaised(id, result.frame, result.error);
        break;
    }
    case LayoutFingerprint: {
        const auto result = kwinscript::readLayout(object, error);
        // A slot of the first signal may delete this object.
        const QPointer<KWinIntegration> alive(this);
        Q_EMIT layoutReady(id, result.fingerprint, result.error);
        if (alive)
            Q_EMIT outputLayoutReady(id, result.outputs, result.error);
        break;
    }
    case PinOwnWindow:
        Q_EMIT ownWindowPinned(id, kwinscript::readPin(object, argument, error));
        break;
    case ExcludeFromCapture:
        Q_EMIT recordingCornersExcluded(id, kwinscript::readExclusion(object, error));
        break;
    case Catalog:
    default: {
        const auto result = kwinscript::readCatalog(object, error);
        Q_EMIT catalogReady(id, result.windows, result.workspace, result.cursor, result.error);
        break;
    }
    }
}

namespace detail {
void setKWinJobTimeoutForTesting(int milliseconds)
{
    jobTimeoutMs = milliseconds;
}

void setKWinRecheckDelayForTesting(int milliseconds)
{
    recheckDelayMs = milliseconds;
}
} // namespace detail

} // namespace glimmora

#include "moc_kwinintegration.cpp"
