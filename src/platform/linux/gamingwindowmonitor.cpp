/*
 * Follows one full-screen window through a script that runs inside KWin and calls back over D-Bus.
 * start() looks up KWin's unique bus name, ownerReply() writes the filled-in script to a temporary
 * file and has it loaded, and from then on control arrives through deliver(). deliver() checks the
 * sender and the payload, then passes the window list to search() until a game is found and to
 * track() afterwards. The answer it returns steers the script: anything but "ok" makes the script
 * disconnect its handlers and ask KWin to unload it. The state of a run sits in a shared Session,
 * and callbacks compare theirs with m_session to notice that their run is over.
 */
#include "platform/linux/gamingwindowmonitor.h"

#include "platform/linux/dbusreply_p.h"
#include "platform/linux/gamingwindowmonitor_p.h"
#include "platform/linux/kwinresidentscript.h"
#include "platform/linux/kwinscripts.h"
#include "platform/linux/platformlog.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>
#include <QUuid>

#include <cmath>

namespace glimmora {

namespace {

// Matches the 256 in the script, which sends an error report instead of a longer list. Change both
// together.
constexpr qsizetype maxWindows = 256;
// The script cuts titles to the same length; search() cuts again, so the limit does not depend on
// the script.
constexpr int maxTitle = 512;


// 32 hex digits without dashes or braces. A D-Bus object path allows only letters, digits and
// underscores between its slashes, so the usual UUID form could not be used there.
QString hexUuid()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// The script stays loaded for the whole run and reports the desktop's normal
// windows on every change. It speaks KWin 6 and KWin 5: every signal is
// connected only where KWin offers it.
constexpr auto scriptTemplate = R"JS((function(){
var ownPid=OWN_PID,destination=DESTINATION,callbackPath=CALLBACK_PATH,runToken=TOKEN;
var kwinOwner=KWIN_OWNER,scriptName=SCRIPT_NAME;
var connections=[],watchedOutputs=[],gone=false;
API_PRELUDE
var connectTo=function(signal,handler){
 if(!signal||typeof signal.connect!=="function")return;
 try{signal.connect(handler);connections.push([signal,handler]);}catch(e){}
};
var disconnectAll=function(){
 if(gone)return;
 gone=true;
 for(var i=0;i<connections.length;++i){try{connections[i][0].disconnect(connections[i][1]);}catch(e){}}
 connections=[];
};
var outputOf=function(w){
 if(api6){var o=w.output;return o?{geometry:o.geometry,scale:o.devicePixelRatio}:null;}
 if(typeof w.screen!=="number")return null;
 var s=allOutputs()[w.screen];
 return s&&s.geometry&&s.enabled?{geometry:s.geometry,scale:s.scale}:null;
};
var readWindows=function(removedId){
 try{
  listedOutputs=null;
  var order=windowsInStackingOrder();
  if(order.length>256)return {error:true};
  var active=activeWindow(),activeId=active?String(active.internalId):"",list=[];
  for(var i=0;i<order.length;++i){
   var w=order[i];
   if(!w||w.deleted||w.pid===ownPid||!w.normalWindow)continue;
   var id=String(w.internalId);
   if(id===removedId)continue;
   var f=w.frameGeometry,o=outputOf(w);
   var entry={id:id,pid:w.pid,title:String(w.caption||"").substring(0,512),active:id===activeId,
    fullScreen:!!w.fullScreen,minimized:!!w.minimized,rect:[f.x,f.y,f.width,f.height],outputRect:[],output:[]};
   if(o&&o.geometry){
    var g=o.geometry;
    entry.outputRect=[g.x,g.y,g.width,g.height];
    entry.output=[Math.round(g.width*o.scale),Math.round(g.height*o.scale)];
   }
   list.push(entry);
  }
  return {windows:list};
 }catch(e){return {error:true};}
};
var publish=function(removedId){
 if(gone)return;
 var text=JSON.stringify(readWindows(typeof removedId==="string"?removedId:""));
 callDBus(destination,callbackPath,"org.glimmora.GamingWindowMonitor","deliver",runToken,text,
  function(answer){
   if(gone||String(answer)==="ok")return;
   disconnectAll();
   callDBus(kwinOwner,"/Scripting","org.kde.kwin.Scripting","unloadScript",scriptName);
  });
};
var watchWindow=function(w){
 if(!w||w.pid===ownPid||!w.normalWindow)return;
 connectTo(w.fullScreenChanged,publish);
 connectTo(w.minimizedChanged,publish);
 connectTo(w.normalWindowChanged,publish);
 connectTo(w.frameGeometryChanged,publish);
 connectTo(w.outputChanged,publish);
 connectTo(w.screenChanged,publish);
};
var watchOutputs=function(){
 var s=api6?workspace.screens:[];
 for(var i=0;i<s.length;++i){
  if(watchedOutputs.indexOf(s[i])>=0)continue;
  watchedOutputs.push(s[i]);
  connectTo(s[i].geometryChanged,publish);
  connectTo(s[i].scaleChanged,publish);
  connectTo(s[i].enabledChanged,publish);
 }
};
try{
 var all=windowsInStackingOrder();
 for(var i=0;i<all.length&&i<=256;++i)watchWindow(all[i]);
 watchOutputs();
 var added=function(w){watchWindow(w);publish();};
 connectTo(workspace.windowAdded||workspace.clientAdded,added);
 // A window being removed may still be listed while the signal runs.
 connectTo(workspace.windowRemoved||workspace.clientRemoved,function(w){publish(w?String(w.internalId):"");});
 connectTo(workspace.windowActivated||workspace.clientActivated,publish);
 connectTo(workspace.clientMinimized,publish);
 connectTo(workspace.clientUnminimized,publish);
 connectTo(workspace.screensChanged,function(){watchOutputs();publish();});
 connectTo(workspace.numberScreensChanged,publish);
 connectTo(workspace.screenResized,publish);
 connectTo(workspace.virtualScreenGeometryChanged,publish);
}catch(e){}
publish();
})();
)JS";

// Fills the placeholders of the template. The values become plain JavaScript expressions in its
// opening var statements, so each one has to arrive as a complete literal, quotes included.
QString monitorScript(const QString& ownBusName, const QString& objectPath, const QString& token,
                      const QString& kwinOwner, const QString& scriptName)
{
    QString text = QString::fromUtf8(scriptTemplate);
    // The prelude goes in first: it holds no placeholder, and everything
    // inserted after it is a literal that is never searched again for one.
    text.replace(QLatin1String("API_PRELUDE"), kwinscript::apiPrelude());
    // Goes in as a bare number because the script compares it with w.pid using ===. A quoted pid
    // would never be equal, and our own windows would be reported.
    text.replace(QLatin1String("OWN_PID"), QString::number(QCoreApplication::applicationPid()));
    text.replace(QLatin1String("DESTINATION"), kwinscript::literal(ownBusName));
    text.replace(QLatin1String("CALLBACK_PATH"), kwinscript::literal(objectPath));
    // The search is case-sensitive, so the variable runToken in the template is left alone.
    text.replace(QLatin1String("TOKEN"), kwinscript::literal(token));
    text.replace(QLatin1String("KWIN_OWNER"), kwinscript::literal(kwinOwner));
    text.replace(QLatin1String("SCRIPT_NAME"), kwinscript::literal(scriptName));
    return text;
}

// Accepts a pixel size of exactly two whole numbers from 1 to 32768. An output of 2560x1440 at
// scale 1.5 arrives as [3840,2160] and passes; [1920.5,1080] and [0,1080] do not, nor does the
// empty array the script sends when it finds no output for a window.
bool validOutput(const QJsonValue& value, QSize& size)
{
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != 2)
        return false;
    int n[2];
    for (int i = 0; i < 2; ++i) {
        const QJsonValue v = array.at(i);
        if (!v.isDouble())
            return false;
        const double d = v.toDouble();
        // The range is checked before the cast below, since converting a double that does not fit
        // into an int is undefined.
        if (!std::isfinite(d) || d < 1 || d > 32768 || d != std::floor(d))
            return false;
        n[i] = int(d);
    }
    // Written only on success; after a false return the caller's size is unchanged.
    size = QSize(n[0], n[1]);
    return true;
}

// The window id as the 36-character form without braces; empty when it is
// no UUID or the null one.
QString windowId(const QJsonValue& value)
{
    // A value that is no string reads as an empty one and so ends as the null UUID. Ids with and
    // without braces come out in the same form, which lets track() compare them as plain strings.
    const QUuid id = QUuid::fromString(value.toString());
    return id.isNull() ? QString() : id.toString(QUuid::WithoutBraces);
}


} // namespace

// The state of one run. Pending callbacks hold it by shared pointer, so it can outlive the run;
// being a different object from m_session is what marks it as outdated.
struct GamingWindowMonitor::Session
{
    // Must stay declared before scriptName, whose initializer reads it. A new token per run means
    // that a script left from an earlier run is refused.
    QString token = hexUuid();
    QString scriptName = QStringLiteral("glimmora-gaming-") + token;
    // Empty until the lookup in start() has answered; deliver() refuses reports as long as it is.
    QString kwinOwner;
    // Empty while still searching. Once set, deliver() sends reports to track() instead of
    // search().
    QString gameWindowId;
    QRectF gameGeometry;
    QSize gameOutputSize{-1, -1};
    // Removes its file when the session is destroyed. The callback given to loadResident() holds
    // the session too, so a stop during loading does not by itself pull the file away.
    QTemporaryFile scriptFile;
    QPointer<QTimer> confirmationTimer;
    bool stopped = false;
    bool confirmed = false;
};

QString gamingWindowMonitorScriptName(const GamingWindowMonitor& monitor)
{
    return monitor.m_session ? monitor.m_session->scriptName : QString();
}

GamingWindowMonitor::GamingWindowMonitor(QObject* parent)
    : GamingWindowMonitor(QDBusConnection::sessionBus(), QStringLiteral("org.kde.KWin"), parent)
{
}

GamingWindowMonitor::GamingWindowMonitor(QDBusConnection connection, QString kwinService, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_kwinService(std::move(kwinService))
    , m_objectPath(QStringLiteral("/org/glimmora/GamingWindowMonitor/") + hexUuid())
{
    // Of this class only deliver() is marked scriptable, so it is the only method exported. The
    // random end of the path keeps several monitors on one connection apart.
    m_registered = m_connection.isConnected()
        && m_connection.registerObject(m_objectPath, this, QDBusConnection::ExportScriptableSlots);
    auto* watcher = new QDBusServiceWatcher(m_kwinService, m_connection,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { kwinOwnerChanged(newOwner); });
    // One lookup answers available() until the watcher reports a change.
    if (m_connection.isConnected()) {
        // Asynchronous, so construction does not wait for the bus. available() stays false until
        // an owner is known.
        QDBusMessage lookup = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
        lookup << m_kwinService;
        onReply(m_connection.asyncCall(lookup, 2000), this, [this](QDBusPendingCallWatcher& watcher) {
            const QDBusPendingReply<QString> reply = watcher;
            // The watcher's news takes precedence: a lookup answer handled after it could bring
            // back an owner that is already gone. An error leaves the owner empty, which reads as
            // KWin not running.
            if (!m_ownerFromWatcher && !reply.isError())
                m_kwinOwner = reply.value();
        });
    }
}

GamingWindowMonitor::~GamingWindowMonitor()
{
    // Comes first so that the script is told to go while the object it calls is still registered.
    stop();
    if (m_registered)
        m_connection.unregisterObject(m_objectPath);
}

bool GamingWindowMonitor::available() const
{
    return m_registered && m_connection.isConnected() && m_connection.interface() && !m_kwinOwner.isEmpty();
}

void GamingWindowMonitor::kwinOwnerChanged(const QString& newOwner)
{
    // The new owner is stored before fail() emits, so a handler that asks available() gets the
    // current answer. A restarted KWin ends the run as well, because the script lived in the old
    // process.
    m_ownerFromWatcher = true;
    m_kwinOwner = newOwner;
    if (m_session)
        fail(tr("Die Verbindung zur Vollbild-Fensterbeobachtung wurde unterbrochen."));
}

void GamingWindowMonitor::fail(const QString& reason)
{
    qCWarning(kwinLog) << "the full-screen window watch gave up:" << reason;
    stop();
    Q_EMIT failed(reason);
}

void GamingWindowMonitor::start()
{
    // Starting during a run replaces it, without a signal for the old one.
    stop();
    const auto session = std::make_shared<Session>();
    m_session = session;
    // Opening creates the file and gives it its name. The session is already in m_session here, so
    // fail() clears it like any other run.
    if (!m_registered || !session->scriptFile.open()) {
        fail(tr("Vollbild-Fensterbeobachtung konnte nicht vorbereitet werden."));
        return;
    }

    // The five seconds cover the owner lookup, loading, running and the
    // first report.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(5000);
    session->confirmationTimer = timer;
    // Holds the session weakly, so the timer does not keep an ended run and its script file alive.
    connect(timer, &QTimer::timeout, this, [this, weak = std::weak_ptr<Session>(session)] {
        if (const auto s = weak.lock(); s && s == m_session)
            fail(tr("KWin hat die Fensterbeobachtung nicht bestätigt."));
    });
    timer->start();

    // Asks again instead of using m_kwinOwner, which may still be empty if start() is called right
    // after construction.
    QDBusMessage lookup = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    lookup << m_kwinService;
    onReply(m_connection.asyncCall(lookup, 2000), this, [this, session](QDBusPendingCallWatcher& watcher) {
        // The run may have been stopped or replaced while the lookup was under way; its answer
        // must not touch the newer run.
        if (session != m_session)
            return;
        const QDBusPendingReply<QString> reply = watcher;
        if (reply.isError()) {
            fail(tr("Gaming-Fensterbeobachtung benötigt KWin."));
            return;
        }
        ownerReply(session, reply.value());
    });
}

void GamingWindowMonitor::ownerReply(const std::shared_ptr<Session>& session, const QString& owner)
{
    // Has to be set before the script is loaded, since the script publishes as soon as it runs and
    // deliver() compares the sender with this name.
    session->kwinOwner = owner;
    const QByteArray text = monitorScript(m_connection.baseService(), m_objectPath, session->token,
                                          owner, session->scriptName).toUtf8();
    // write() may only fill a buffer, so a full disk can first show up in flush(). KWin must not
    // be given a half-written script.
    if (session->scriptFile.write(text) != text.size() || !session->scriptFile.flush()) {
        fail(tr("Fensterbeobachtung konnte nicht vorbereitet werden."));
        return;
    }
    session->scriptFile.close();

    // Addressed to the unique name, not the service name, so the script ends up in the very
    // process whose reports deliver() accepts.
    kwinscript::loadResident(m_connection, owner, session->scriptFile.fileName(), session->scriptName, this,
                             [this, session](kwinscript::ResidentFailure failure) {
                                 if (session != m_session || session->stopped)
                                     return;
                                 // Any other value does nothing here. A script that loads but
                                 // never reports is caught by the confirmation timer.
                                 if (failure == kwinscript::ResidentFailure::Load)
                                     fail(tr("KWin konnte die Fensterbeobachtung nicht laden."));
                                 else if (failure == kwinscript::ResidentFailure::Run)
                                     fail(tr("KWin konnte die Fensterbeobachtung nicht starten."));
                             });
}

void GamingWindowMonitor::stop()
{
    // Emptying m_session first makes late callbacks see that the run is over, while the local
    // pointer keeps the session for the cleanup below.
    const auto session = std::move(m_session);
    m_session.reset();
    if (!session)
        return;
    session->stopped = true;
    if (session->confirmationTimer) {
        session->confirmationTimer->stop();
        // Not deleted directly: stop() can be running inside this timer's own timeout signal, by
        // way of fail().
        session->confirmationTimer->deleteLater();
    }
    kwinscript::unloadScript(m_connection, session->kwinOwner, session->scriptName);
}

QString GamingWindowMonitor::deliver(const QString& token, const QString& payload)
{
    const QString stopAnswer = QStringLiteral("stop");
    // A copy of its own, so the session survives a handler that stops or restarts the monitor
    // further down.
    const auto session = m_session;
    if (!session || session->stopped)
        return stopAnswer;
    // Only the run's own script, inside the KWin it was loaded into, is
    // believed; anyone else is told to stop and changes nothing.
    if (token != session->token || !calledFromDBus() || session->kwinOwner.isEmpty()
        || message().service() != session->kwinOwner) {
        qCWarning(kwinLog) << "a window report from" << (calledFromDBus() ? message().service() : QString())
                           << "was refused";
        return stopAnswer;
    }

    QJsonObject report;
    // Checked before parsing, so an oversized payload costs no JSON work.
    bool valid = payload.size() <= kwinscript::maxPayloadLength;
    if (valid) {
        const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
        report = document.object();
        // The script sends {error:true} when reading the windows threw or there were too many;
        // that ends the run like malformed JSON does.
        valid = document.isObject() && !report.contains(QLatin1String("error"))
            && report.value(QLatin1String("windows")).isArray()
            && report.value(QLatin1String("windows")).toArray().size() <= maxWindows;
    }
    if (!valid) {
        fail(tr("KWin lieferte ungültige Fensterdaten."));
        return stopAnswer;
    }
    const QJsonArray windows = report.value(QLatin1String("windows")).toArray();

    // A handler of ready() may delete the monitor, so this is checked before any member is read
    // again.
    const QPointer<GamingWindowMonitor> self(this);
    if (!session->confirmed) {
        // Set before the signal, so a report that comes in while a handler runs does not emit
        // ready() twice. The same first report may go on to emit gameStarted().
        session->confirmed = true;
        if (session->confirmationTimer)
            session->confirmationTimer->stop();
        Q_EMIT ready();
        if (!self || m_session != session)
            return stopAnswer;
    }
    return session->gameWindowId.isEmpty() ? search(session, windows) : track(session, windows);
}

// Takes the first window that is active, full-screen, not minimized, not ours and exactly as large
// as its output. Unsuitable or malformed entries are skipped and do not fail the run.
QString GamingWindowMonitor::search(const std::shared_ptr<Session>& session, const QJsonArray& windows)
{
    // QRectF's equality is fuzzy, so reported coordinates that went
    // through floating point still match.
    const qint64 ownPid = QCoreApplication::applicationPid();
    for (const QJsonValue& value : windows) {
        const QJsonObject window = value.toObject();
        const QString id = windowId(window.value(QLatin1String("id")));
        // Missing flags count against a window: active and fullScreen default to false, minimized
        // to true.
        if (id.isEmpty() || !window.value(QLatin1String("active")).toBool()
            || !window.value(QLatin1String("fullScreen")).toBool()
            || window.value(QLatin1String("minimized")).toBool(true))
            continue;
        const QJsonValue pid = window.value(QLatin1String("pid"));
        if (pid.isDouble() && qint64(pid.toDouble()) == ownPid)
            continue;
        QRectF rect, outputRect;
        QSize outputSize;
        // With an output at [1920,0,2560,1440], a window with the same four numbers qualifies,
        // while one that is 1400 high does not, even if it calls itself full-screen.
        if (!kwinscript::rect(window.value(QLatin1String("rect")), rect)
            || !kwinscript::rect(window.value(QLatin1String("outputRect")), outputRect)
            || rect != outputRect
            || !validOutput(window.value(QLatin1String("output")), outputSize))
            continue;

        // Recorded before the signal, so a report arriving during a handler is already tracked and
        // cannot start a second game.
        session->gameWindowId = id;
        session->gameGeometry = rect;
        session->gameOutputSize = outputSize;
        GamingWindow game;
        game.id = id;
        game.title = window.value(QLatin1String("title")).toString().left(maxTitle);
        game.geometry = rect;
        game.outputSize = outputSize;
        const QPointer<GamingWindowMonitor> self(this);
        Q_EMIT gameStarted(game);
        // A handler may have stopped, restarted or deleted the monitor; in each case this script
        // is no longer wanted.
        return self && m_session == session ? QStringLiteral("ok") : QStringLiteral("stop");
    }
    return QStringLiteral("ok");
}

// Ends the run at the first report in which the game is missing, minimized, no longer full-screen
// or changed in geometry. Losing the focus is not looked at, so switching to another window leaves
// the game running.
QString GamingWindowMonitor::track(const std::shared_ptr<Session>& session, const QJsonArray& windows)
{
    // Stays the reason if the loop finds no window with the game's id.
    QString reason = tr("Das Spielfenster wurde geschlossen.");
    for (const QJsonValue& value : windows) {
        const QJsonObject window = value.toObject();
        if (windowId(window.value(QLatin1String("id"))) != session->gameWindowId)
            continue;
        QRectF rect;
        QSize outputSize;
        // The output size is compared besides the rectangle because a change of scale may leave
        // the rectangle as it was: 2560x1440 going from scale 1.5 to 1 turns an output of
        // 3840x2160 into 2560x1440.
        if (window.value(QLatin1String("minimized")).toBool())
            reason = tr("Das Spielfenster wurde minimiert.");
        else if (!window.value(QLatin1String("fullScreen")).toBool())
            reason = tr("Das Spielfenster hat den Vollbildmodus verlassen.");
        else if (kwinscript::rect(window.value(QLatin1String("rect")), rect)
                 && validOutput(window.value(QLatin1String("output")), outputSize)
                 && rect == session->gameGeometry && outputSize == session->gameOutputSize)
            return QStringLiteral("ok");
        else
            reason = tr("Spielmonitor/Geometrie geändert.");
        break;
    }
    stop();
    Q_EMIT gameEnded(reason);
    // No member is used after the signal, since a handler may have deleted the monitor.
    return QStringLiteral("stop");
}

} // namespace glimmora

#include "moc_gamingwindowmonitor.cpp"
