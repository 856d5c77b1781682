#include "framesnarepointer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QPointF>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace glimmora::framesnare {

namespace {

constexpr int callTimeoutMs = 3000;
// A busy KWin takes its time to load and run a script; the frames go on
// meanwhile, so this bounds only a KWin that never answers.
constexpr int scriptCallTimeoutMs = 60000;
// How long a script that KWin said it runs may take to tell the first
// position before KWin is asked to start it by name.
constexpr std::chrono::milliseconds firstPositionBeforeStartMs{1500};
const char sinkPath[] = "/pointer";
const char sinkInterface[] = "org.glimmora.PointerSink";

QString jsString(const QString& text)
{
    // Bus names and script names hold only [A-Za-z0-9_.:-].
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Runs inside KWin. The answer of each call tells whether the sampler is
// still there; once it is not, the script stops and unloads itself.
QString samplerScript(const QString& sink, const QString& kwin, const QString& scriptName)
{
    return QStringLiteral(R"JS((function(){
var sink=SINK,kwin=KWIN,name=NAME,last=null,gone=false;
var send=function(){
 if(gone)return;
 var p=workspace.cursorPos;
 if(last&&last.x===p.x&&last.y===p.y)return;
 last={x:p.x,y:p.y};
 callDBus(sink,"PATH","INTERFACE","position",p.x,p.y,function(answer){
  if(gone||String(answer)==="ok")return;
  gone=true;
  try{workspace.cursorPosChanged.disconnect(send);}catch(e){}
  callDBus(kwin,"/Scripting","org.kde.kwin.Scripting","unloadScript",name);
 });
};
workspace.cursorPosChanged.connect(send);
send();
})();
)JS")
        .replace(QLatin1String("SINK"), jsString(sink))
        .replace(QLatin1String("KWIN"), jsString(kwin))
        .replace(QLatin1String("NAME"), jsString(scriptName))
        .replace(QLatin1String("PATH"), QLatin1String(sinkPath))
        .replace(QLatin1String("INTERFACE"), QLatin1String(sinkInterface));
}

qint64 wallClockNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Whether the script has told the first position, or will not.
struct FirstPosition
{
    std::mutex mutex;
    std::condition_variable changed;
    bool heard = false;
    bool settled = false;

    void settle(bool positionHeard)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            heard = heard || positionHeard;
            settled = true;
        }
        changed.notify_all();
    }

    // Waits until `flag` (heard or settled) is set, `until` passes or
    // `stop` says so; whether it was set.
    bool wait(const bool& flag, std::chrono::steady_clock::time_point until, const std::function<bool()>& stop)
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!flag && !stop() && std::chrono::steady_clock::now() < until)
            changed.wait_for(lock, std::chrono::milliseconds(50));
        return flag;
    }
};

// Lives on a thread of its own: the area stream's loop blocks the main one.
class Sink : public QDBusVirtualObject
{
public:
    Sink(const AreaArguments& arguments, const QString& kwin, FirstPosition& first)
        : m_arguments(arguments)
        , m_kwin(kwin)
        , m_first(first)
    {
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String(sinkInterface) || message.member() != QLatin1String("position"))
            return false;
        const QVariantList values = message.arguments();
        bool xOk = false;
        bool yOk = false;
        const double x = values.value(0).toDouble(&xOk);
        const double y = values.value(1).toDouble(&yOk);
        // Only the compositor knows where the pointer is.
        if (message.service() != m_kwin || values.size() != 2 || !xOk || !yOk || m_lost) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QString()));
            return true;
        }
        const QByteArray line = pointerLine(wallClockNs(), QPointF(x, y), m_arguments);
        for (const char* at = line.constData(); at < line.constData() + line.size();) {
            const ssize_t written = ::write(m_arguments.pointerFd, at, size_t(line.constData() + line.size() - at));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                m_lost = true;
                break;
            }
            at += written;
        }
        m_first.settle(true);
        connection.send(message.createReply(QStringLiteral("ok")));
        return true;
    }

private:
    AreaArguments m_arguments;
    QString m_kwin;
    FirstPosition& m_first;
    bool m_lost = false;
};

} // namespace

bool pointerDescriptorWritable(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

struct PointerSampler::Private
{
    AreaArguments arguments;
    QThread thread;
    QDBusConnection bus{QString()};
    std::unique_ptr<Sink> sink;
    QString kwin;
    QString scriptName;
    // KWin reads the script when it runs it, which it may do later.
    std::unique_ptr<QTemporaryFile> scriptFile;
    std::thread starter;
    std::atomic<bool> loaded{false};
    std::atomic<bool> ending{false};
    FirstPosition first;
};

namespace {

QDBusMessage callKWin(PointerSampler::Private& d, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& arguments = {}, int timeoutMs = scriptCallTimeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(d.kwin, path, interface, method);
    call.setArguments(arguments);
    return d.bus.call(call, QDBus::Block, timeoutMs);
}

// Loads the script into KWin and runs it, as long as that takes.
void loadAndRun(PointerSampler::Private& d)
{
    const QString scripting = QStringLiteral("org.kde.kwin.Scripting");
    const QDBusMessage loaded = callKWin(d, QStringLiteral("/Scripting"), scripting, QStringLiteral("loadScript"),
                                         {d.scriptFile->fileName(), d.scriptName});
    if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty()
        || loaded.arguments().constFirst().toInt() < 0) {
        d.first.settle(false);
        return;
    }
    d.loaded = true;
    const int id = loaded.arguments().constFirst().toInt();
    // KWin 6 keeps the script object below "/Scripting", KWin 5 at its number.
    for (const QString& path : {QStringLiteral("/Scripting/Script%1").arg(id), QStringLiteral("/%1").arg(id)}) {
        const QDBusMessage run = callKWin(d, path, QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"));
        if (run.type() == QDBusMessage::ReplyMessage)
            break;
    }
    // KWin numbers a script by how many it holds, so a script loaded after
    // one of a lower number went can get the number of one still there, and
    // then has no object of its own: the run above reached the other script
    // or none. The script tells the pointer's place as soon as it runs;
    // while it has not, KWin is asked to run every script it holds that is
    // not running yet, which it does for ours by name.
    const auto stop = [&d] { return d.ending.load(); };
    if (!d.first.wait(d.first.heard, std::chrono::steady_clock::now() + firstPositionBeforeStartMs, stop)
        && !d.ending) {
        const QDBusMessage started = callKWin(d, QStringLiteral("/Scripting"), scripting, QStringLiteral("start"));
        if (started.type() != QDBusMessage::ReplyMessage)
            d.first.settle(false);
    }
}

} // namespace

PointerSampler::PointerSampler(const AreaArguments& arguments)
    : m_d(std::make_unique<Private>())
{
    m_d->arguments = arguments;
}

PointerSampler::~PointerSampler()
{
    m_d->ending = true;
    if (m_d->starter.joinable())
        m_d->starter.join();
    if (m_d->loaded)
        callKWin(*m_d, QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                 QStringLiteral("unloadScript"), {m_d->scriptName}, callTimeoutMs);
    if (m_d->bus.isConnected())
        m_d->bus.unregisterObject(QLatin1String(sinkPath));
    m_d->thread.quit();
    m_d->thread.wait();
    m_d->sink.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("glimmora-pointer"));
}

bool PointerSampler::start()
{
    m_d->bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("glimmora-pointer"));
    if (!m_d->bus.isConnected() || !m_d->bus.interface())
        return false;
    m_d->kwin = m_d->bus.interface()->serviceOwner(QStringLiteral("org.kde.KWin")).value();
    if (m_d->kwin.isEmpty())
        return false;
    m_d->sink = std::make_unique<Sink>(m_d->arguments, m_d->kwin, m_d->first);
    m_d->thread.start();
    m_d->sink->moveToThread(&m_d->thread);
    if (!m_d->bus.registerVirtualObject(QLatin1String(sinkPath), m_d->sink.get()))
        return false;

    m_d->scriptName = QStringLiteral("glimmora-pointer-%1-%2")
                          .arg(::getpid())
                          .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    m_d->scriptFile = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/glimmora-pointer-XXXXXX.js"));
    QTemporaryFile& file = *m_d->scriptFile;
    const QByteArray script = samplerScript(m_d->bus.baseService(), m_d->kwin, m_d->scriptName).toUtf8();
    if (!file.open() || file.write(script) != script.size() || !file.flush())
        return false;
    // On a busy machine KWin takes longer to load and run it than the
    // frames may wait: that goes on beside them, and the pointer is heard
    // from when it runs.
    m_d->starter = std::thread([this] { loadAndRun(*m_d); });
    return true;
}

void PointerSampler::waitForFirstPosition(int timeoutMs, const std::function<bool()>& stop)
{
    m_d->first.wait(m_d->first.settled, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), stop);
}

} // namespace glimmora::framesnare
