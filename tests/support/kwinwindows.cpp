/*
 * Asks the running KWin about its windows and its screen picture over the session bus. The window
 * query hands KWin a piece of JavaScript, which collects the list and sends it back as JSON in a
 * D-Bus call to an object registered for that one query; the object must therefore be on the bus
 * before the script runs, and the event loop must turn while waiting. The JSON then becomes plain
 * structs, which the two lookups at the end filter. The screen grab takes another way: KWin writes
 * raw pixels into a memory file whose offset shows its progress.
 */
#include "support/kwinwindows.h"

#include "support/kwincompositor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTest>
#include <QTemporaryFile>
#include <QUuid>

#include <algorithm>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace glimmora::test {
namespace {

// Takes the script's answer. The interface name in Q_CLASSINFO has to equal the one in the
// script's callDBus, or the call finds no such method; Q_SCRIPTABLE is what puts the slot on the
// bus under ExportScriptableSlots.
class Receiver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.glimmora.test.KWinWindows")

public:
    // Both the last element of the object path and the proof that an answer belongs to this query.
    // Id128 gives 32 hex digits without braces or hyphens, which a D-Bus object path would not
    // accept.
    QString token = QUuid::createUuid().toString(QUuid::Id128);
    QString payload;
    bool delivered = false;

public Q_SLOTS:
    Q_SCRIPTABLE void deliver(const QString& from, const QString& text)
    {
        if (from != token)
            return;
        payload = text;
        delivered = true;
    }
};

// BUS, PATH and TOKEN are replaced as text wherever they stand, so these capital words must not
// occur elsewhere in the script. The tests for undefined choose between the property names of
// different KWin versions; slice() copies the client list before sorting it. A missing layer
// becomes -1 and a missing excludeFromCapture null, so that the reader can tell "not known" from
// false.
constexpr auto script = R"JS(
(function(){
var list=workspace.stackingOrder!==undefined?workspace.stackingOrder:workspace.clientList().slice().sort(function(a,b){return a.stackingOrder-b.stackingOrder;});
var active=workspace.activeWindow!==undefined?workspace.activeWindow:workspace.activeClient,out=[];
for(var i=0;i<list.length;++i){
 var w=list[i],g=w.frameGeometry;
 out.push({caption:String(w.caption),pid:w.pid,frame:[g.x,g.y,g.width,g.height],keepAbove:!!w.keepAbove,
  skipTaskbar:!!w.skipTaskbar,skipPager:!!w.skipPager,skipSwitcher:!!w.skipSwitcher,onAllDesktops:!!w.onAllDesktops,
  fullScreen:!!w.fullScreen,active:w===active,dock:!!w.dock,normal:!!w.normalWindow,
  layer:typeof w.layer==="number"?w.layer:-1,stacking:i,
  excludeFromCapture:typeof w.excludeFromCapture==="boolean"?w.excludeFromCapture:null});
}
callDBus(BUS,PATH,"org.glimmora.test.KWinWindows","deliver",TOKEN,JSON.stringify(out));
})();
)JS";

QString quoted(const QString& text)
{
    // QJsonDocument takes an array or object at the top, not a bare string, so the text goes in as
    // the one element and the brackets are cut off again: [":1.42"] becomes ":1.42", with its
    // quotes and escapes, which is a JavaScript literal.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

} // namespace

// The caller's own timers and slots can fire before this returns, since the wait processes events.
QList<KWinWindow> kwinWindows(QString* error, int timeoutMs)
{
    const auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return QList<KWinWindow>();
    };
    Receiver receiver;
    const QString path = QStringLiteral("/org/glimmora/test/KWinWindows/") + receiver.token;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(path, &receiver, QDBusConnection::ExportScriptableSlots))
        return failed(QStringLiteral("cannot register the receiver"));
    QString text = QString::fromUtf8(script);
    // The connection's unique name is enough for KWin to call back; no service name has to be
    // claimed.
    text.replace(QLatin1String("BUS"), quoted(bus.baseService()));
    text.replace(QLatin1String("PATH"), quoted(path));
    text.replace(QLatin1String("TOKEN"), quoted(receiver.token));
    // KWin 5.27 numbers a script by the count of scripts loaded, so once a
    // script below others went, a new one gets the number of one still
    // loaded and its run reaches that one: this one never runs. A spacer
    // that stays loaded moves the count past it.
    QString scriptError;
    bool ran = false;
    bool delivered = false;
    const QDeadlineTimer deadline(timeoutMs);
    // The first attempt goes without a spacer; each further one loads a spacer first, after a
    // failed run as well as after an unanswered one.
    for (int attempt = 0; attempt < 4 && !delivered && !deadline.hasExpired(); ++attempt) {
        if (attempt > 0)
            loadKWinSpacer();
        ran = runKWinScript(text, &scriptError);
        // An attempt waits at most 3 seconds, so that one whose script does not run leaves time
        // for the next. With 10000 ms and quick loading the waits are 3000, 3000, 3000 and about
        // 1000 ms. The lower bound of 1 covers a deadline that passed while the script was being
        // started.
        delivered = ran && QTest::qWaitFor([&] { return receiver.delivered; },
                                           int(std::min<qint64>(3000, std::max<qint64>(1, deadline.remainingTime()))));
    }
    bus.unregisterObject(path);
    // This is the result of the last attempt: an earlier failure no longer counts once a later
    // script has run.
    if (!ran)
        return failed(scriptError);
    if (!delivered)
        return failed(QStringLiteral("KWin did not list its windows"));

    QList<KWinWindow> windows;
    const QJsonArray list = QJsonDocument::fromJson(receiver.payload.toUtf8()).array();
    for (const QJsonValue& value : list) {
        const QJsonObject o = value.toObject();
        const QJsonArray f = o.value(QLatin1String("frame")).toArray();
        KWinWindow w;
        w.caption = o.value(QLatin1String("caption")).toString();
        w.pid = qint64(o.value(QLatin1String("pid")).toDouble());
        // KWin may give fractions of a pixel, which are rounded: a left edge of 10.6 becomes 11.
        // Without a frame array each at() yields 0 and the rectangle is empty.
        w.frame = QRectF(f.at(0).toDouble(), f.at(1).toDouble(), f.at(2).toDouble(), f.at(3).toDouble()).toRect();
        w.keepAbove = o.value(QLatin1String("keepAbove")).toBool();
        w.skipTaskbar = o.value(QLatin1String("skipTaskbar")).toBool();
        w.skipPager = o.value(QLatin1String("skipPager")).toBool();
        w.skipSwitcher = o.value(QLatin1String("skipSwitcher")).toBool();
        w.onAllDesktops = o.value(QLatin1String("onAllDesktops")).toBool();
        w.fullScreen = o.value(QLatin1String("fullScreen")).toBool();
        w.active = o.value(QLatin1String("active")).toBool();
        w.dock = o.value(QLatin1String("dock")).toBool();
        w.normal = o.value(QLatin1String("normal")).toBool();
        w.layer = o.value(QLatin1String("layer")).toInt(-1);
        w.stacking = o.value(QLatin1String("stacking")).toInt(-1);
        // The script's null is not a bool and leaves the optional unset.
        if (const QJsonValue excluded = o.value(QLatin1String("excludeFromCapture")); excluded.isBool())
            w.excludeFromCapture = excluded.toBool();
        windows.append(w);
    }
    return windows;
}

bool loadKWinSpacer()
{
    // It goes with the application object: a test process ends without
    // static destructors (see endTestProcess).
    static QPointer<QTemporaryFile> spacer;
    // The pointer clears itself when the application object deletes the file, so a later
    // application object gets a new one.
    if (!spacer) {
        spacer = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/glimmora-kwin-spacer-XXXXXX.js"),
                                    QCoreApplication::instance());
        // KWin opens the file by name from its own process, so the content has to be flushed out
        // of this one's buffer first. Deleting it on failure clears the pointer and lets the next
        // call try again.
        if (!spacer->open() || spacer->write("\n") < 0 || !spacer->flush()) {
            delete spacer;
            return false;
        }
    }
    static int loaded = 0;
    QDBusMessage load = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                       QStringLiteral("org.kde.kwin.Scripting"),
                                                       QStringLiteral("loadScript"));
    // The same file is loaded each time under a new name, such as glimmora-test-spacer-4711-1 and
    // then -2; the process id keeps test processes apart. Nothing starts the script, as being
    // counted is enough.
    load << spacer->fileName() << QStringLiteral("glimmora-test-spacer-%1-%2").arg(::getpid()).arg(++loaded);
    return QDBusConnection::sessionBus().call(load, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

QImage grabWorkspace(QString* error)
{
    const auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return QImage();
    };
    // Large enough for four outputs of 3840 × 2160.
    const qint64 bytes = qint64(3840) * 2160 * 4 * 4;
    const int fd = ::memfd_create("glimmora-test-grab", MFD_CLOEXEC);
    // ftruncate gives the file its full size but leaves the offset at 0, which the progress check
    // below builds on.
    if (fd < 0 || ::ftruncate(fd, bytes) != 0) {
        if (fd >= 0)
            ::close(fd);
        return failed(QStringLiteral("no memory file for the grab"));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
        QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureWorkspace"));
    // QDBusUnixFileDescriptor duplicates the descriptor, so this function still closes its own.
    // The duplicates share one file offset, which is how KWin's writing can be seen from here.
    call << QVariantMap{{QStringLiteral("native-resolution"), true}}
         << QVariant::fromValue(QDBusUnixFileDescriptor(fd));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    QImage image;
    QString why;
    if (reply.type() == QDBusMessage::ReplyMessage) {
        const QVariantMap metadata = qdbus_cast<QVariantMap>(reply.arguments().value(0));
        const int width = metadata.value(QStringLiteral("width")).toInt();
        const int height = metadata.value(QStringLiteral("height")).toInt();
        const qint64 stride = metadata.value(QStringLiteral("stride")).toLongLong();
        const auto format = QImage::Format(metadata.value(QStringLiteral("format")).toInt());
        // KWin writes the pixels after its answer; its file offset says how
        // far it got.
        const bool written = stride * height <= bytes && QTest::qWaitFor([&] {
            // Seeking by 0 from the current place moves nothing and returns the offset. A 1920 ×
            // 1080 grab with a stride of 7680 is complete at 8294400.
            return ::lseek(fd, 0, SEEK_CUR) >= stride * height;
        }, 5000);
        if (written) {
            void* mapped = ::mmap(nullptr, size_t(stride * height), PROT_READ, MAP_SHARED, fd, 0);
            if (mapped != MAP_FAILED) {
                image = QImage(static_cast<const uchar*>(mapped), width, height, qsizetype(stride), format)
                            .convertToFormat(QImage::Format_RGB32);
                ::munmap(mapped, size_t(stride * height));
            }
        } else {
            why = QStringLiteral("KWin did not write the grab");
        }
    } else {
        why = reply.errorMessage();
    }
    ::close(fd);
    return image.isNull() ? failed(why) : image;
}

// The comparison is case-sensitive, the order of `list` is kept, and an empty prefix matches every
// window.
QList<KWinWindow> windowsTitled(const QList<KWinWindow>& list, const QString& prefix)
{
    QList<KWinWindow> titled;
    for (const KWinWindow& window : list) {
        if (window.caption.startsWith(prefix))
            titled.append(window);
    }
    return titled;
}

// Runs a whole query per call. As the list starts at the bottom of the stacking order, a process
// with several windows gets its lowest one. A failed query also gives the default entry, with pid
// 0.
KWinWindow kwinWindowOfProcess(qint64 pid)
{
    for (const KWinWindow& window : kwinWindows()) {
        if (window.pid == pid)
            return window;
    }
    return {};
}

} // namespace glimmora::test

#include "kwinwindows.moc"
