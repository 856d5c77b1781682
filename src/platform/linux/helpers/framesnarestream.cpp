/*
 * Streams raw pictures of the active window to standard output. runFrameStream() repeats one
 * cycle: captureBlackboxFrame() fills the image, writeAll() sends its bytes, and sleepUntil()
 * waits out the rest of the frame period. A capture asks the screen saver first, then has the
 * compositor write into a fresh memory file, then checks the window behind that picture, and
 * paints only after all of this. FrameStep carries the outcome back: a ready frame is sent, a late
 * one is skipped and a failed one ends the stream.
 */
#include "framesnarestream.h"

#include "framesnarereply.h"
#include "platform/linux/capturehelperprotocol.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QJsonObject>
#include <QPainter>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace glimmora::framesnare {

namespace {

// Together with the pixel wait, these limits let the waits of one step add up to 1000 + 3000 +
// 1500 + 1999 = 7499 ms.
constexpr int screenSaverTimeoutMs = 1000;
constexpr int activeWindowTimeoutMs = 3000;
constexpr int windowInfoTimeoutMs = 1500;
constexpr qint64 pixelWaitLimitNs = 1999LL * 1000 * 1000;

// Whether a blocking call's answer is the bus saying that none came in time.
bool timedOut(const QDBusMessage& reply)
{
    // A message that is not an error yields the type NoError, so an ordinary reply gives false
    // here.
    const QDBusError::ErrorType type = QDBusError(reply).type();
    return type == QDBusError::NoReply || type == QDBusError::Timeout || type == QDBusError::TimedOut;
}

// Closes the per-frame memory file however the step ends.
struct FrameFile
{
    // -1 stands for "no file", which lets the destructor run after a failed memfd_create(). The
    // struct owns the descriptor, and a copy would close it twice.
    int fd = -1;
    ~FrameFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

qint64 monotonicNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened to 64 bits before the multiplication; 5 s and 20 ns give 5000000020. The
    // monotonic clock does not jump when the wall clock is set, so differences and deadlines stay
    // valid.
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

Locked screenLocked(QDBusConnection& bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetActive"));
    // Without this the bus could start a screen saver service just to answer the question; now an
    // absent service comes back as an error, handled below.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, screenSaverTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return reply.arguments().value(0).toBool() ? Locked::Yes : Locked::No;
    // No screen saver on the bus means nothing locks the screen.
    if (QDBusError(reply).type() == QDBusError::ServiceUnknown
        || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return Locked::No;
    // Every other error stays Unknown instead of No, so a capture never goes ahead on an unclear
    // lock state.
    return timedOut(reply) ? Locked::Late : Locked::Unknown;
}

// Waits until the compositor has written `bytes` bytes, which it does through
// a duplicate of our descriptor and so advances our file offset.
bool waitForPixels(int fd, qint64 bytes)
{
    const qint64 start = monotonicNs();
    for (;;) {
        // Seeking by 0 from the current position reads the offset without moving it.
        const off_t offset = ::lseek(fd, 0, SEEK_CUR);
        if (offset < 0)
            return false;
        // The comparison counts from offset 0, so the file must be fresh and nobody on this side
        // may read, write or seek in it before.
        if (offset >= bytes)
            return true;
        if (monotonicNs() - start > pixelWaitLimitNs)
            return false;
        ::usleep(1000);
    }
}

bool writeAll(const uchar* data, qint64 size)
{
    // A pipe may take only part of a frame. If 65536 of 8294400 bytes go out, data moves on by
    // 65536 and the loop continues with 8228864.
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size_t(size));
        // Has to come before the check below, which would take an interrupted call for a lost
        // reader.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

namespace {
// This type may be written in a signal handler and read by the normal flow; volatile makes each
// check read it afresh.
volatile std::sig_atomic_t stopSignalled = 0;
void noteStop(int) { stopSignalled = 1; }
} // namespace

void installStopHandler()
{
    struct sigaction action{};
    // The flags stay zero, so SA_RESTART is off and a signal can interrupt a blocking write, which
    // writeAll() then retries.
    action.sa_handler = &noteStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested()
{
    return stopSignalled != 0;
}

void sleepUntil(qint64 deadlineNs)
{
    // A deadline already passed returns at once, so a slow frame is followed directly by the next.
    const qint64 remaining = deadlineNs - monotonicNs();
    if (remaining <= 0)
        return;
    const qint64 micros = remaining / 1000; // whole microseconds
    // The remainder keeps the nanoseconds below one second, as nanosleep() requires: 1500000
    // microseconds become 1 s and 500000000 ns.
    timespec pause{time_t(micros / 1000000), long(micros % 1000000) * 1000};
    // nanosleep() stores the unslept time back into the same struct, so an interrupted sleep
    // resumes instead of starting over.
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

FrameStep captureBlackboxFrame(QDBusConnection& bus, bool includeCursor, qint64 excludedPid, QImage& frame)
{
    // Each early return of Ready below relies on this: the frame is then plain black and nothing
    // of the previous picture remains.
    frame.fill(QColor(0, 0, 0));

    switch (screenLocked(bus)) {
    case Locked::Yes:
        return FrameStep::Ready;
    case Locked::Late:
        return FrameStep::Late;
    case Locked::Unknown:
        return FrameStep::Failed;
    case Locked::No:
        break;
    }

    FrameFile file;
    file.fd = ::memfd_create("glimmora-window-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // The size must be set before the seals, since F_SEAL_GROW would refuse it afterwards. The
    // seals then stop the receiver from shrinking the file, which would make reads from the
    // mapping below crash.
    if (file.fd < 0 || ::ftruncate(file.fd, capturehelper::transferFileSize) != 0
        || ::fcntl(file.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0)
        return FrameStep::Failed;

    QDBusMessage call = QDBusMessage::createMethodCall(capturehelper::screenshotService(),
                                                       capturehelper::screenshotPath(),
                                                       capturehelper::screenshotInterface(),
                                                       QStringLiteral("CaptureActiveWindow"));
    const QVariantMap options{
        {QStringLiteral("native-resolution"), true},
        {QStringLiteral("include-decoration"), true},
        {QStringLiteral("include-shadow"), false},
        {QStringLiteral("include-cursor"), includeCursor},
    };
    // QDBusUnixFileDescriptor holds a duplicate, so FrameFile still closes its own descriptor.
    call << options << QVariant::fromValue(QDBusUnixFileDescriptor(file.fd));
    const QDBusMessage reply = bus.call(call, QDBus::Block, activeWindowTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (timedOut(reply))
            return FrameStep::Late;
        // No window to show right now: the stream goes on in black.
        const QString name = reply.errorName();
        return name.endsWith(QLatin1String(".InvalidWindow")) || name.endsWith(QLatin1String(".NoActiveWindow"))
                || name.endsWith(QLatin1String(".Cancelled"))
            ? FrameStep::Ready
            : FrameStep::Failed;
    }
    const QVariantMap answer = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const QJsonObject metadata = checkedMetadata(answer);
    if (metadata.isEmpty())
        return FrameStep::Failed;
    const QString windowId = answer.value(QStringLiteral("windowId")).toString();
    // Text that is not a UUID parses to a null one, so a malformed id ends the step before it is
    // sent on.
    if (QUuid(windowId).isNull())
        return FrameStep::Failed;

    // Asks about the id that came with the picture, not about whichever window is active by now,
    // so the check applies to the captured window.
    QDBusMessage infoCall = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/KWin"),
                                                           QStringLiteral("org.kde.KWin"),
                                                           QStringLiteral("getWindowInfo"));
    infoCall << windowId;
    const QDBusMessage info = bus.call(infoCall, QDBus::Block, windowInfoTimeoutMs);
    if (info.type() != QDBusMessage::ReplyMessage)
        return timedOut(info) ? FrameStep::Late : FrameStep::Failed;
    if (!windowMayBeShown(WindowInfo::fromMap(qdbus_cast<QVariantMap>(info.arguments().value(0))), excludedPid))
        return FrameStep::Ready;

    const int width = metadata.value(QStringLiteral("width")).toInt();
    const int height = metadata.value(QStringLiteral("height")).toInt();
    const qint64 stride = metadata.value(QStringLiteral("stride")).toInteger();
    const auto format = QImage::Format(metadata.value(QStringLiteral("format")).toInt());
    const qint64 bytes = stride * height;
    // The reply alone does not show that all pixels have arrived. With a stride of 7680 and 1080
    // rows, the offset must reach 8294400.
    if (!waitForPixels(file.fd, bytes))
        return FrameStep::Late;

    void* mapped = ::mmap(nullptr, size_t(bytes), PROT_READ, MAP_SHARED, file.fd, 0);
    if (mapped == MAP_FAILED)
        return FrameStep::Failed;
    {
        // Painted straight from the mapping; the view never outlives it.
        const QImage window(static_cast<const uchar*>(mapped), width, height, qsizetype(stride), format);
        QPainter painter(&frame);
        // Scales the window into the rectangle; what the rectangle leaves uncovered keeps the
        // black from fill().
        painter.drawImage(fittedFrameRect(window.size(), frame.size()), window);
    }
    return ::munmap(mapped, size_t(bytes)) == 0 ? FrameStep::Ready : FrameStep::Failed;
}

int runFrameStream(const StreamArguments& arguments)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QImage frame(arguments.width, arguments.height, QImage::Format_RGB32);
    // Code 3 also covers a start without a session bus, an image or an open standard output.
    if (!bus.isConnected() || frame.isNull() || ::fcntl(STDOUT_FILENO, F_GETFL) < 0)
        return 3;

    // Whole nanoseconds, so 60 frames per second give 16666666. The rate must not be zero.
    const qint64 periodNs = 1000000000LL / arguments.framesPerSecond;
    const qint64 frameBytes = qint64(arguments.width) * arguments.height * 4;
    for (;;) {
        // Taken before the capture, so that its duration counts towards the period: at 60 frames
        // per second, a capture of 10 ms leaves a pause of under 7 ms.
        const qint64 start = monotonicNs();
        // A busy compositor (a game can keep it so for seconds) answers
        // late; that is no reason to end what has been recorded.
        const FrameStep step = captureBlackboxFrame(bus, arguments.includeCursor, arguments.excludedPid, frame);
        if (step == FrameStep::Failed)
            return 4;
        if (step == FrameStep::Late)
            continue;
        // Format_RGB32 rows of a width that is a whole number of pixels have
        // no padding, so the image bytes are the stream's layout.
        if (!writeAll(frame.constBits(), frameBytes))
            return 3;
        // The deadline follows from this frame's own start, so time lost earlier is not made up by
        // a burst of frames.
        sleepUntil(start + periodNs);
    }
}

} // namespace glimmora::framesnare
