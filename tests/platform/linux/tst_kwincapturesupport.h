#pragma once

// Shared by the KWin capture and framesnare tests: transfer files, running
// the built framesnare, and a fake of KWin's screenshot interface.

#include "platform/linux/capturehelperprotocol.h"
#include "support/builddirectory.h"
#include "support/fakedbus.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QProcessEnvironment>
#include <QSize>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <optional>

#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace glimmora::test {

inline QString framesnarePath()
{
    return glimmora::test::buildDirectory() + QStringLiteral("/src/platform/linux/helpers/framesnare");
}

// An owned descriptor.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// A memory file like the one glimmora hands to framesnare, with `seals`
// added and `size` bytes long.
inline Fd transferFile(int seals = F_SEAL_SHRINK | F_SEAL_GROW, qint64 size = capturehelper::transferFileSize)
{
    Fd fd(::memfd_create("glimmora-test-transfer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd.get() < 0 || ::ftruncate(fd.get(), size) != 0 || (seals && ::fcntl(fd.get(), F_ADD_SEALS, seals) != 0))
        return Fd();
    return fd;
}

struct HelperRun
{
    int exitCode = -1;
    bool crashed = false;
    QByteArray output;
};

// Runs the built framesnare with `stdinFd` (or /dev/null for -1) as its
// standard input and returns what it wrote and how it ended.
inline HelperRun runFramesnare(const QStringList& arguments, int stdinFd, int timeoutMs = 15000,
                               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (stdinFd >= 0) {
        process.setChildProcessModifier([stdinFd] {
            if (::dup2(stdinFd, STDIN_FILENO) < 0)
                ::_exit(127);
        });
    }
    process.start(framesnarePath(), arguments);
    HelperRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.output = process.readAllStandardOutput();
    return run;
}

inline QByteArray errorReply(const QString& errorName)
{
    return "{\"error\":\"" + errorName.toUtf8() + "\",\"version\":1}";
}

inline QByteArray workerErrorReply(const char* suffix)
{
    return errorReply(capturehelper::workerError(suffix));
}

// The bytes of `count` pixels of a recognisable pattern: pixel i is
// 0xff000000 | i * 2654435761 (32-bit), so any shift or loss shows.
inline QByteArray patternBytes(qint64 count)
{
    QByteArray bytes(count * 4, Qt::Uninitialized);
    auto* pixels = reinterpret_cast<quint32*>(bytes.data());
    for (qint64 i = 0; i < count; ++i)
        pixels[i] = 0xff000000u | quint32(i * 2654435761u);
    return bytes;
}

// framesnare's frame stream read through a plain pipe, so that closing our
// end is exactly what a reader that goes away does.
class FrameStream
{
public:
    // `mode`: the stream's switch, the replay stream's by default.
    FrameStream(const QSize& frameSize, const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                const QString& mode = QStringLiteral("--blackbox-v1"))
        : m_frameSize(frameSize)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        m_read.reset(fds[0]);
        Fd write(fds[1]);
        const int writeEnd = write.get();
        m_process.setProcessEnvironment(environment);
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setChildProcessModifier([writeEnd] {
            if (::dup2(writeEnd, STDOUT_FILENO) < 0)
                ::_exit(127);
        });
        m_process.start(framesnarePath(), QStringList{mode} + arguments);
        m_process.waitForStarted(5000);
    }

    ~FrameStream()
    {
        closePipe();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    qint64 frameBytes() const { return qint64(m_frameSize.width()) * m_frameSize.height() * 4; }

    // Reads up to `count` whole frames within `timeoutMs`.
    QList<QImage> read(int count, int timeoutMs)
    {
        QList<QImage> frames;
        QElapsedTimer clock;
        clock.start();
        QByteArray buffer;
        char chunk[65536];
        while (frames.size() < count && m_read.get() >= 0 && clock.elapsed() < timeoutMs) {
            pollfd readable{m_read.get(), POLLIN, 0};
            if (::poll(&readable, 1, int(timeoutMs - clock.elapsed())) <= 0)
                break;
            const ssize_t got = ::read(m_read.get(), chunk, sizeof chunk);
            if (got <= 0)
                break;
            buffer.append(chunk, got);
            while (buffer.size() >= frameBytes()) {
                QImage frame(m_frameSize, QImage::Format_RGB32);
                std::memcpy(frame.bits(), buffer.constData(), size_t(frameBytes()));
                frames.append(frame);
                buffer.remove(0, frameBytes());
            }
        }
        m_leftover = buffer.size();
        return frames;
    }

    // Bytes of an unfinished frame left after the last read().
    qint64 leftover() const { return m_leftover; }
    void closePipe() { m_read.reset(); }
    // SIGTERM, as the recording helper ends a stream.
    void terminate() { m_process.terminate(); }

    // The exit code once the program ended within `timeoutMs`, else -1.
    int waitForExit(int timeoutMs)
    {
        if (!m_process.waitForFinished(timeoutMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

private:
    QSize m_frameSize;
    QProcess m_process;
    Fd m_read;
    qint64 m_leftover = 0;
};

// A fake of KWin's screenshot interface (and, for the frame stream, of
// KWin's getWindowInfo) on its own thread. Like KWin, it answers the capture
// call with the metadata and writes the pixels with write() into the
// descriptor it received, so they arrive through the shared file offset.
class FakeScreenShot : public QDBusVirtualObject
{
public:
    struct Behaviour
    {
        quint32 version = 4;
        QVariantMap metadata;      // the capture call's answer
        QString errorName;         // answer with this error instead
        QByteArray pixels;         // written after answering
        int replyDelayMs = 0;      // answer this late
        int writeDelayMs = 0;      // write this long after answering
        int mappedAfterWriteMs = 0; // map the transfer writable before writing, unmap this long after
        bool answer = true;        // false: never answer
        int answerCalls = -1;      // answer only this many capture calls (all when negative)
        QVariantMap windowInfo;    // getWindowInfo's answer
        QString windowInfoError;   // getWindowInfo fails with this
        bool screenLocked = false; // the screen saver's GetActive
        // The first `unansweredCalls` calls of this method ("GetActive",
        // "getWindowInfo", a capture method, or "pixels": a capture's
        // write) are never answered, as by a KWin too busy to.
        QString unansweredMethod;
        int unansweredCalls = 0;
    };

    struct Call
    {
        QString method;
        QStringList arguments; // string arguments such as the window handle
        QVariantMap options;
    };

    static QVariantMap metadataFor(quint32 width, quint32 height, double scale = 1.0, quint32 format = 6)
    {
        return {{QStringLiteral("type"), QStringLiteral("raw")},
                {QStringLiteral("width"), width},
                {QStringLiteral("height"), height},
                {QStringLiteral("stride"), width * 4},
                {QStringLiteral("format"), format},
                {QStringLiteral("scale"), scale}};
    }

    void setBehaviour(const Behaviour& behaviour)
    {
        QMutexLocker lock(&m_mutex);
        m_behaviour = behaviour;
    }

    QList<Call> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    // Tries to overwrite the first pixel of the last capture's transfer, as
    // KWin could through the descriptor it was handed: whether it went
    // through (false also where no transfer was handed over).
    bool overwriteLastTransfer() const
    {
        QMutexLocker lock(&m_mutex);
        const quint32 white = 0xffffffffu;
        return m_lastTransfer.isValid()
            && ::pwrite(m_lastTransfer.fileDescriptor(), &white, sizeof white, 0) == sizeof white;
    }

    // How many calls of `unansweredMethod` came so far, answered or not.
    int seen(const QString& method) const
    {
        QMutexLocker lock(&m_mutex);
        return m_seen.value(method);
    }

    // Writable mappings of transfers still held (see mappedAfterWriteMs).
    int heldMappings() const { return m_heldMappings; }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        Behaviour behaviour;
        {
            QMutexLocker lock(&m_mutex);
            behaviour = m_behaviour;
        }
        const QString member = message.member();
        if (unanswered(behaviour, member))
            return true;
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(behaviour.version))));
            return true;
        }
        if (member == QLatin1String("GetActive")) {
            connection.send(message.createReply(behaviour.screenLocked));
            return true;
        }
        if (member == QLatin1String("getWindowInfo")) {
            connection.send(behaviour.windowInfoError.isEmpty()
                                ? message.createReply(behaviour.windowInfo)
                                : message.createErrorReply(behaviour.windowInfoError, QStringLiteral("no window")));
            return true;
        }
        if (!member.startsWith(QLatin1String("Capture")))
            return false;

        Call call{member, {}, {}};
        QDBusUnixFileDescriptor fd;
        for (const QVariant& argument : message.arguments()) {
            if (argument.metaType().id() == QMetaType::QString)
                call.arguments.append(argument.toString());
            else if (argument.metaType() == QMetaType::fromType<QDBusUnixFileDescriptor>())
                fd = argument.value<QDBusUnixFileDescriptor>();
            else
                call.options = qdbus_cast<QVariantMap>(argument);
        }
        qsizetype calls = 0;
        {
            QMutexLocker lock(&m_mutex);
            m_calls.append(call);
            calls = m_calls.size();
            m_lastTransfer = fd;
        }
        if (!behaviour.answer || (behaviour.answerCalls >= 0 && calls > behaviour.answerCalls))
            return true;
        message.setDelayedReply(true);
        const QDBusConnection bus = connection;
        const auto reply = [this, bus, message, behaviour, fd] {
            QDBusConnection(bus).send(behaviour.errorName.isEmpty()
                                          ? message.createReply(behaviour.metadata)
                                          : message.createErrorReply(behaviour.errorName, QStringLiteral("refused")));
            if (!behaviour.errorName.isEmpty() || behaviour.pixels.isEmpty()
                || unanswered(behaviour, QStringLiteral("pixels")))
                return;
            const auto write = [this, fd, pixels = behaviour.pixels, mappedMs = behaviour.mappedAfterWriteMs] {
                // While such a mapping exists the kernel refuses the
                // transfer's write seal, as it does for a moment under load.
                void* mapped = mappedMs > 0 ? ::mmap(nullptr, size_t(pixels.size()), PROT_READ | PROT_WRITE,
                                                     MAP_SHARED, fd.fileDescriptor(), 0)
                                            : MAP_FAILED;
                if (mapped != MAP_FAILED)
                    ++m_heldMappings;
                const char* data = pixels.constData();
                qint64 left = pixels.size();
                while (left > 0) {
                    const ssize_t written = ::write(fd.fileDescriptor(), data, size_t(left));
                    if (written <= 0)
                        break;
                    data += written;
                    left -= written;
                }
                if (mapped == MAP_FAILED)
                    return;
                QTimer::singleShot(mappedMs, [this, mapped, size = size_t(pixels.size())] {
                    ::munmap(mapped, size);
                    --m_heldMappings;
                });
            };
            if (behaviour.writeDelayMs > 0)
                QTimer::singleShot(behaviour.writeDelayMs, write);
            else
                write();
        };
        if (behaviour.replyDelayMs > 0)
            QTimer::singleShot(behaviour.replyDelayMs, reply);
        else
            reply();
        return true;
    }

private:
    // Counts a call of `method`: whether it is one to leave unanswered.
    bool unanswered(const Behaviour& behaviour, const QString& method)
    {
        if (method != behaviour.unansweredMethod)
            return false;
        QMutexLocker lock(&m_mutex);
        return ++m_seen[method] <= behaviour.unansweredCalls;
    }

    mutable QMutex m_mutex;
    Behaviour m_behaviour;
    QHash<QString, int> m_seen;
    QList<Call> m_calls;
    QDBusUnixFileDescriptor m_lastTransfer;
    std::atomic<int> m_heldMappings = 0;
};

// A fake KWin on the private bus: owns "org.kde.KWin.ScreenShot2" and, when
// asked, "org.kde.KWin" for getWindowInfo and "org.freedesktop.ScreenSaver".
class FakeKWin
{
public:
    explicit FakeKWin(bool withWindowInfo = false, bool withScreenSaver = false)
        : m_service(capturehelper::screenshotService())
    {
        m_valid = m_service.isValid();
        if (!m_valid)
            return;
        FakeScreenShot*& object = m_object;
        FakeDBusService& service = m_service;
        bool ok = false;
        // Created on the service thread, where its messages arrive.
        m_service.run([&] {
            object = new FakeScreenShot;
            QDBusConnection bus = service.connection();
            ok = bus.registerVirtualObject(capturehelper::screenshotPath(), object)
                && (!withWindowInfo
                    || (bus.registerVirtualObject(QStringLiteral("/KWin"), object)
                        && bus.registerService(QStringLiteral("org.kde.KWin"))))
                && (!withScreenSaver
                    || (bus.registerVirtualObject(QStringLiteral("/ScreenSaver"), object)
                        && bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"))));
        });
        m_valid = ok;
    }

    ~FakeKWin()
    {
        FakeScreenShot* object = m_object;
        FakeDBusService& service = m_service;
        if (object) {
            m_service.run([&] {
                QDBusConnection bus = service.connection();
                bus.unregisterObject(capturehelper::screenshotPath());
                bus.unregisterObject(QStringLiteral("/KWin"));
                bus.unregisterObject(QStringLiteral("/ScreenSaver"));
                delete object;
            });
        }
    }

    bool isValid() const { return m_valid; }
    FakeScreenShot& screenshot() { return *m_object; }
    FakeDBusService& service() { return m_service; }
    void setBehaviour(const FakeScreenShot::Behaviour& behaviour) { m_object->setBehaviour(behaviour); }
    QList<FakeScreenShot::Call> calls() const { return m_object->calls(); }

private:
    FakeDBusService m_service;
    FakeScreenShot* m_object = nullptr;
    bool m_valid = false;
};

} // namespace glimmora::test
