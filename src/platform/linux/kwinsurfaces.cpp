#include "platform/linux/kwinsurfaces.h"
#include "platform/linux/kwinsurfaces_p.h"

#include "platform/linux/dbusreply_p.h"
#include "platform/linux/kwinresidentscript.h"
#include "platform/linux/kwinscripts.h"
#include "platform/linux/platformlog.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QScreen>
#include <QUuid>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace glimmora {
namespace {

// From the load to the placer's first report; doubled for each try that
// failed in a row, up to the longest. A KWin on two loaded cores took over
// ten seconds to run the placer, and a try given up is started over from
// the load, so the first try waits long; a KWin that has lost the script
// is tried again after it.
int startTimeoutMs = 20000;
constexpr int longestStartTimeoutMs = 40000;
// The first pause before a placer that failed is loaded again.
int retryMs = 2000;
constexpr int maxOutputs = 64;

QString hexToken()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

QJsonArray rectArray(const QRect& r)
{
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

// A whole-numbered rectangle of the placer's reports, else an invalid one.
QRect reportedRect(const QJsonValue& value)
{
    QRectF rect;
    if (!kwinscript::rect(value, rect))
        return {};
    const QRect whole = rect.toRect();
    return QRectF(whole) == rect ? whole : QRect();
}

} // namespace

const QString KWinSurfaceBackend::marker = QString::fromLatin1(kwinscript::surfaceMarker);

KWinSurfaceBackend::KWinSurfaceBackend(QObject* parent)
    : KWinSurfaceBackend(QDBusConnection::sessionBus(), QStringLiteral("org.kde.KWin"), parent)
{
}

KWinSurfaceBackend::KWinSurfaceBackend(const QDBusConnection& bus, const QString& kwinService, QObject* parent)
    : LayerShellBackend(parent)
    , m_connection(bus)
    , m_kwinService(kwinService)
    , m_objectPath(QStringLiteral("/org/glimmora/KWinSurfaces/") + hexToken())
{
    qRegisterMetaType<QWindow*>();
    m_registered = m_connection.isConnected()
        && m_connection.registerObject(m_objectPath, this, QDBusConnection::ExportScriptableSlots);
    auto* watcher = new QDBusServiceWatcher(m_kwinService, m_connection, QDBusServiceWatcher::WatchForOwnerChange,
                                            this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) { ownerChanged(owner); });
    // The placer goes while Qt and the bus are still there; KWin forgets
    // scripts of a program that is gone only once they notice.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        m_quitting = true;
        kwinscript::unloadScript(m_connection, m_kwinOwner, m_pluginName, 1000);
        kwinscript::unloadFillers(500);
        m_pluginName.clear();
        stop(false);
    });
    start();
}

KWinSurfaceBackend::~KWinSurfaceBackend()
{
    stop(true);
    if (m_registered)
        m_connection.unregisterObject(m_objectPath);
}

KWinSurfaceBackend* KWinSurfaceBackend::shared()
{
    static QPointer<KWinSurfaceBackend> backend;
    if (!backend && QCoreApplication::instance()
        && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        backend = new KWinSurfaceBackend(QCoreApplication::instance());
    return backend;
}

void KWinSurfaceBackend::start()
{
    if (!m_registered || !m_token.isEmpty() || m_quitting)
        return;
    m_token = hexToken();
    m_pluginName = QStringLiteral("glimmora-surfaces-") + m_token;
    const QString token = m_token;

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    m_startTimer = timer;
    connect(timer, &QTimer::timeout, this, [this, token] {
        if (token == m_token && !m_running)
            fail(m_scriptStarted ? "no-report" : "no-start");
    });
    // A KWin too busy to answer within the bound, as on a loaded machine,
    // would otherwise miss it on every try.
    timer->start(std::min(startTimeoutMs << std::min(m_failures, 4), longestStartTimeoutMs));

    QDBusMessage lookup = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                         QStringLiteral("/org/freedesktop/DBus"),
                                                         QStringLiteral("org.freedesktop.DBus"),
                                                         QStringLiteral("GetNameOwner"));
    lookup << m_kwinService;
    onReply(m_connection.asyncCall(lookup, 2000), this, [this, token](QDBusPendingCallWatcher& watcher) {
        if (token != m_token)
            return;
        const QDBusPendingReply<QString> reply = watcher;
        if (reply.isError() && reply.error().name() != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            // The bus did not answer in time, as a loaded machine's can: a
            // failed try, made again later. Taken for a missing KWin, it left
            // the program without surfaces until KWin itself came again.
            fail("owner");
            return;
        }
        if (reply.isError() || reply.value().isEmpty()) {
            // No KWin: nothing to place the surfaces with until one comes.
            stop(false);
            return;
        }
        m_kwinOwner = reply.value();
        kwinscript::PlacerParameters parameters;
        parameters.processId = QCoreApplication::applicationPid();
        parameters.busName = m_connection.baseService();
        parameters.objectPath = m_objectPath;
        parameters.token = m_token;
        parameters.kwinOwner = m_kwinOwner;
        parameters.pluginName = m_pluginName;
        const QByteArray text = kwinscript::surfacePlacerScript(parameters).toUtf8();
        m_scriptFile = std::make_unique<QTemporaryFile>();
        if (!m_scriptFile->open() || m_scriptFile->write(text) != text.size() || !m_scriptFile->flush()) {
            fail("script-file");
            return;
        }
        m_scriptFile->close();
        kwinscript::loadResident(m_connection, m_kwinOwner, m_scriptFile->fileName(), m_pluginName, this,
                                 [this, token](kwinscript::ResidentFailure failure) {
                                     if (token != m_token)
                                         return;
                                     if (failure == kwinscript::ResidentFailure::None)
                                         m_scriptStarted = true;
                                     else
                                         fail(failure == kwinscript::ResidentFailure::Load ? "load" : "run");
                                 });
    });
}

void KWinSurfaceBackend::stop(bool unload)
{
    if (unload)
        kwinscript::unloadScript(m_connection, m_kwinOwner, m_pluginName);
    if (m_startTimer) {
        m_startTimer->stop();
        m_startTimer->deleteLater();
    }
    m_token.clear();
    m_scriptStarted = false;
    m_pluginName.clear();
    m_scriptFile.reset();
    const bool wasRunning = std::exchange(m_running, false);
    const bool hadAreas = !m_outputs.isEmpty();
    m_outputs.clear();
    if (wasRunning)
        Q_EMIT availabilityChanged();
    if (hadAreas)
        Q_EMIT usableAreaChanged();
}

void KWinSurfaceBackend::fail(const char* step)
{
    // A line as the KWin jobs write when KWin lets one down.
    std::fprintf(stderr, "{\"event\":\"capture-diagnostic\",\"reason\":\"kwin_surface_placer_failed\",\"step\":\"%s\"}\n",
                 step);
    std::fflush(stderr);
    stop(true);
    // A KWin that is slow to answer, as at the start of a busy session,
    // gets another chance, later each time.
    const int delay = std::min(retryMs << std::min(m_failures, 4), 30000);
    ++m_failures;
    QTimer::singleShot(delay, this, [this] {
        if (m_token.isEmpty() && !m_running)
            start();
    });
}

void KWinSurfaceBackend::ownerChanged(const QString& owner)
{
    // Scripts live in one KWin; a new one has none of ours.
    m_kwinOwner.clear();
    stop(false);
    if (!owner.isEmpty())
        start();
}

QString KWinSurfaceBackend::deliver(const QString& token, const QString& payload)
{
    const QString stopAnswer = QStringLiteral("stop");
    // Only this run's placer, inside the KWin it was loaded into, is
    // believed; anyone else is told to stop and changes nothing.
    if (m_token.isEmpty() || token != m_token || !calledFromDBus() || m_kwinOwner.isEmpty()
        || message().service() != m_kwinOwner) {
        // Neither token is logged: the running one would let the sender in.
        qCWarning(kwinLog) << "a surface report from" << (calledFromDBus() ? message().service() : QString())
                           << "was refused";
        return stopAnswer;
    }
    const QJsonDocument document =
        payload.size() <= kwinscript::maxPayloadLength ? QJsonDocument::fromJson(payload.toUtf8()) : QJsonDocument();
    if (!document.isObject()) {
        fail("unreadable-report");
        return stopAnswer;
    }
    const QJsonObject report = document.object();
    const QString kind = report.value(QLatin1String("kind")).toString();
    if (kind == QLatin1String("areas")) {
        readAreas(report.value(QLatin1String("outputs")).toArray());
        if (!m_running) {
            m_running = true;
            m_failures = 0;
            if (m_startTimer)
                m_startTimer->stop();
            Q_EMIT availabilityChanged();
        }
    } else if (kind == QLatin1String("placed")) {
        readPlacement(report);
    } else if (kind == QLatin1String("failed")) {
        fail("placer");
        return stopAnswer;
    }
    return QStringLiteral("ok");
}

void KWinSurfaceBackend::readAreas(const QJsonArray& outputs)
{
    QList<Output> read;
    for (const QJsonValue& value : outputs) {
        if (read.size() >= maxOutputs)
            break;
        const QJsonObject object = value.toObject();
        Output output;
        output.name = object.value(QLatin1String("name")).toString();
        output.geometry = reportedRect(object.value(QLatin1String("rect")));
        // An area outside its output is no answer: the output's own then.
        const QRect area = reportedRect(object.value(QLatin1String("area")));
        output.area = area.isValid() && output.geometry.contains(area) ? area : output.geometry;
        if (output.name.size() > 256 || !output.geometry.isValid())
            continue;
        read.append(output);
    }
    const auto same = [](const Output& a, const Output& b) {
        return a.name == b.name && a.geometry == b.geometry && a.area == b.area;
    };
    if (std::equal(read.cbegin(), read.cend(), m_outputs.cbegin(), m_outputs.cend(), same))
        return;
    m_outputs = std::move(read);
    Q_EMIT usableAreaChanged();
}

void KWinSurfaceBackend::readPlacement(const QJsonObject& report)
{
    const QString id = report.value(QLatin1String("id")).toString();
    const QRect frame = reportedRect(report.value(QLatin1String("rect")));
    if (id.isEmpty() || !frame.isValid())
        return;
    for (const Surface& surface : std::as_const(m_surfaces)) {
        if (surface.id == id && surface.window) {
            Q_EMIT surfacePlaced(surface.window, frame);
            return;
        }
    }
}

QRect KWinSurfaceBackend::usableArea(QScreen* screen) const
{
    if (!screen)
        return {};
    const QRect geometry = screen->geometry();
    // By name first; by geometry where Qt and KWin name outputs apart.
    for (const Output& output : m_outputs) {
        if (output.name == screen->name() && output.geometry == geometry)
            return output.area;
    }
    for (const Output& output : m_outputs) {
        if (output.geometry == geometry)
            return output.area;
    }
    return LayerShellBackend::usableArea(screen);
}

QString KWinSurfaceBackend::surfaceTitle(const QString& name, const QString& id, const QRect& frame, bool fullScreen,
                                         quint64 focusSerial)
{
    const QJsonObject placement{
        {QStringLiteral("id"), id},
        {QStringLiteral("rect"), rectArray(frame)},
        {QStringLiteral("full"), fullScreen},
        {QStringLiteral("focus"), double(focusSerial)},
    };
    return titled(name, marker + QString::fromUtf8(QJsonDocument(placement).toJson(QJsonDocument::Compact)));
}

QString KWinSurfaceBackend::titled(const QString& name, const QString& placement)
{
    const QString own = name.trimmed();
    return own.isEmpty() ? placement : own + QLatin1Char(' ') + placement;
}

KWinSurfaceBackend::Surface& KWinSurfaceBackend::surfaceOf(QWindow* window)
{
    auto found = m_surfaces.find(window);
    if (found != m_surfaces.end())
        return found.value();
    Surface surface;
    surface.window = window;
    surface.id = hexToken().left(16);
    surface.name = window->title();
    connect(window, &QObject::destroyed, this, [this, window] { m_surfaces.remove(window); });
    // Whoever gives the window a title of its own takes it out of the
    // placer's hands; the surface's title comes back on the next turn.
    connect(window, &QWindow::windowTitleChanged, this, [this, window] { keepTitle(window); });
    return m_surfaces.insert(window, surface).value();
}

void KWinSurfaceBackend::keepTitle(QWindow* window)
{
    QTimer::singleShot(0, this, [this, window = QPointer<QWindow>(window)] {
        if (!window)
            return;
        const auto found = m_surfaces.find(window);
        if (found == m_surfaces.end() || found->placement.isEmpty()
            || window->title() == titled(found->name, found->placement))
            return;
        // A new name of its own, placed as before.
        found->name = window->title();
        window->setTitle(titled(found->name, found->placement));
    });
}

void KWinSurfaceBackend::commit(QWindow* window, const LayerShellWindow::Settings& settings)
{
    if (!window)
        return;
    QScreen* screen = settings.screen ? settings.screen.data() : window->screen();
    if (!screen)
        return;
    Surface& surface = surfaceOf(window);
    if (settings.keyboardInteractivity != LayerShellWindow::KeyboardInteractivity::Exclusive)
        surface.focusSerial = 0;
    else if (surface.focusSerial == 0)
        surface.focusSerial = ++m_focusSerial;
    const QRect frame = layerSurfaceFrame(settings, screen->geometry(), usableArea(screen), window->size());
    const bool fullScreen = frame == screen->geometry()
        && settings.anchors == (LayerShellWindow::AnchorTop | LayerShellWindow::AnchorBottom
                                | LayerShellWindow::AnchorLeft | LayerShellWindow::AnchorRight);
    const QString title = surfaceTitle(surface.name, surface.id, frame, fullScreen, surface.focusSerial);
    surface.placement = title.mid(title.indexOf(marker));
    if (window->title() != title)
        window->setTitle(title);
    // KWin passes a full-screen state on to a client only together with a
    // new size, which such a surface already has: the client asks itself,
    // for the output of its screen, before it is first shown.
    if (fullScreen && !(window->windowStates() & Qt::WindowFullScreen))
        window->setWindowStates(window->windowStates() | Qt::WindowFullScreen);
}

namespace detail {
void setKWinSurfaceTimingForTesting(int start, int retry)
{
    startTimeoutMs = start;
    retryMs = retry;
}
} // namespace detail

} // namespace glimmora

#include "moc_kwinsurfaces.cpp"
