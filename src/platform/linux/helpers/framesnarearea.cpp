#include "framesnarearea.h"

#include "framesnarepointer.h"
#include "framesnarereply.h"
#include "framesnarestream.h"
#include "platform/linux/capturehelperprotocol.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QImage>
#include <QJsonObject>
#include <QPainter>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace glimmora::framesnare {

namespace {

constexpr int areaCallTimeoutMs = 3000;
constexpr std::size_t requestsInFlight = 3;
// The lock state is asked once a second, not for every frame: a frame costs
// a round trip to the compositor already.
constexpr qint64 lockCheckIntervalNs = 1000LL * 1000 * 1000;
// How long the first frame waits for the pointer's first position; the
// reader gives up on a first frame after 10 s.
constexpr int firstPositionWaitMs = 5000;

// The one memory file every frame of the stream is written into, mapped once.
class AreaTransfer
{
public:
    AreaTransfer()
    {
        m_fd = ::memfd_create("glimmora-area-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (m_fd < 0 || ::ftruncate(m_fd, capturehelper::transferFileSize) != 0
            || ::fcntl(m_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0)
            return;
        void* mapped = ::mmap(nullptr, size_t(capturehelper::transferFileSize), PROT_READ, MAP_SHARED, m_fd, 0);
        if (mapped != MAP_FAILED)
            m_pixels = static_cast<const uchar*>(mapped);
    }
    ~AreaTransfer()
    {
        if (m_pixels)
            ::munmap(const_cast<uchar*>(m_pixels), size_t(capturehelper::transferFileSize));
        if (m_fd >= 0)
            ::close(m_fd);
    }
    AreaTransfer(const AreaTransfer&) = delete;
    AreaTransfer& operator=(const AreaTransfer&) = delete;

    bool isValid() const { return m_pixels != nullptr; }
    int fd() const { return m_fd; }
    const uchar* pixels() const { return m_pixels; }

private:
    int m_fd = -1;
    const uchar* m_pixels = nullptr;
};

bool isFourByteRgb(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

QDBusPendingCall requestArea(QDBusConnection& bus, const AreaArguments& arguments, AreaTransfer& transfer)
{
    // The compositor writes through its duplicate from our file offset on.
    ::lseek(transfer.fd(), 0, SEEK_SET);
    QDBusMessage call = QDBusMessage::createMethodCall(capturehelper::screenshotService(),
                                                       capturehelper::screenshotPath(),
                                                       capturehelper::screenshotInterface(),
                                                       QStringLiteral("CaptureArea"));
    const QVariantMap options{
        {QStringLiteral("native-resolution"), true},
        // With pointer data the pointer stays out of the picture.
        {QStringLiteral("include-cursor"), arguments.includeCursor && arguments.pointerFd < 0},
    };
    call << arguments.area.x() << arguments.area.y() << uint(arguments.area.width())
         << uint(arguments.area.height()) << options << QVariant::fromValue(QDBusUnixFileDescriptor(transfer.fd()));
    return bus.asyncCall(call, areaCallTimeoutMs);
}

enum class Written { Frame, Refused, ReaderGone, Stopped };

// Waits for the compositor's answer to `call`; false once the stream is told
// to stop first. A busy compositor can take seconds, and a frame that went
// out after the stop would make the recording longer than it was.
bool answered(const QDBusPendingCall& call)
{
    while (!call.isFinished()) {
        if (stopRequested())
            return false;
        ::usleep(2000);
    }
    return true;
}

// Writes the frame the answered `call` put into `transfer` to standard
// output; `written` then points at the bytes that went out (in the transfer's
// mapping, or in `frame` for a frame that had to be scaled).
Written writeAreaFrame(QDBusPendingCall& call, const AreaArguments& arguments, AreaTransfer& transfer, QImage& frame,
                       const uchar** written)
{
    if (!answered(call))
        return Written::Stopped;
    const QDBusMessage reply = call.reply();
    if (reply.type() != QDBusMessage::ReplyMessage)
        return Written::Refused;
    const QJsonObject metadata = checkedMetadata(qdbus_cast<QVariantMap>(reply.arguments().value(0)));
    if (metadata.isEmpty())
        return Written::Refused;
    const int width = metadata.value(QStringLiteral("width")).toInt();
    const int height = metadata.value(QStringLiteral("height")).toInt();
    const qint64 stride = metadata.value(QStringLiteral("stride")).toInteger();
    const auto format = QImage::Format(metadata.value(QStringLiteral("format")).toInt());
    if (!waitForPixels(transfer.fd(), stride * height))
        return Written::Refused;

    // The usual case, the area at its own size: straight from the mapping.
    const QImage area(transfer.pixels(), width, height, qsizetype(stride), format);
    if (area.size() == arguments.frameSize && isFourByteRgb(format) && stride == qint64(width) * 4) {
        *written = transfer.pixels();
        return writeAll(area.constBits(), stride * height) ? Written::Frame : Written::ReaderGone;
    }
    {
        QPainter painter(&frame);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), arguments.frameSize), area);
    }
    *written = frame.constBits();
    return writeAll(frame.constBits(), frame.sizeInBytes()) ? Written::Frame : Written::ReaderGone;
}

} // namespace

int runAreaStream(const AreaArguments& arguments)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // RGB32 rows of a whole number of pixels carry no padding: the image
    // bytes are the stream's layout.
    QImage frame(arguments.frameSize, QImage::Format_RGB32);
    // One more than there are requests in flight: the frame that went out
    // last stays as it is until a newer one went out.
    std::array<AreaTransfer, requestsInFlight + 1> transfers;
    // The compositor answers one connection's requests one after the other,
    // so each request in flight goes over a connection of its own.
    std::vector<QDBusConnection> connections;
    for (std::size_t i = 0; i < requestsInFlight; ++i)
        connections.push_back(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                            QStringLiteral("glimmora-area-%1").arg(i)));
    const bool transfersValid =
        std::all_of(transfers.begin(), transfers.end(), [](const AreaTransfer& t) { return t.isValid(); })
        && std::all_of(connections.begin(), connections.end(), [](const QDBusConnection& c) { return c.isConnected(); });
    if (!bus.isConnected() || frame.isNull() || !transfersValid || ::fcntl(STDOUT_FILENO, F_GETFL) < 0)
        return 3;
    if (arguments.pointerFd >= 0 && !pointerDescriptorWritable(arguments.pointerFd))
        return 2;
    // Without KWin's script the frames still go out; the reader of the
    // pointer descriptor then finds no positions and says so.
    std::unique_ptr<PointerSampler> pointer;
    installStopHandler();
    if (arguments.pointerFd >= 0) {
        pointer = std::make_unique<PointerSampler>(arguments);
        if (!pointer->start())
            pointer.reset();
        else
            pointer->waitForFirstPosition(firstPositionWaitMs, [] { return stopRequested(); });
    }

    // The compositor serves several requests side by side, so a few are kept
    // in flight, one issued per period; frames go out in the order asked.
    struct Request
    {
        QDBusPendingCall call;
        AreaTransfer* transfer;
    };
    std::deque<Request> pending;
    quint64 issued = 0;
    const qint64 periodNs = 1000000000LL / arguments.framesPerSecond;
    const qint64 frameBytes = frame.sizeInBytes();
    qint64 lockCheckedAt = 0;
    qint64 due = monotonicNs();
    // The frame that went out last, and when.
    const uchar* lastFrame = nullptr;
    qint64 lastFrameAt = 0;
    const auto freeTransfer = [&]() -> AreaTransfer* {
        for (AreaTransfer& transfer : transfers) {
            const bool busy = transfer.pixels() == lastFrame
                || std::any_of(pending.cbegin(), pending.cend(),
                               [&](const Request& request) { return request.transfer == &transfer; });
            if (!busy)
                return &transfer;
        }
        return nullptr;
    };
    // The reader times frames by their arrival and holds each until the
    // next: a stream told to stop while the compositor is slow sends its
    // last frame once more, so that what was recorded lasts until the stop
    // and not only until that frame.
    const auto stop = [&] {
        if (lastFrame && monotonicNs() - lastFrameAt >= periodNs)
            writeAll(lastFrame, frameBytes);
        return 0;
    };
    for (;;) {
        if (stopRequested())
            return stop();
        const qint64 now = monotonicNs();
        if (lockCheckedAt == 0 || now - lockCheckedAt >= lockCheckIntervalNs) {
            const Locked state = screenLocked(bus);
            if (state == Locked::Unknown || state == Locked::Late)
                return 4;
            lockCheckedAt = now;
            if (state == Locked::Yes) {
                // Nothing of a locked screen goes out, not even what was
                // asked for before it locked.
                for (Request& request : pending)
                    request.call.waitForFinished();
                pending.clear();
                frame.fill(Qt::black);
                if (!writeAll(frame.constBits(), frame.sizeInBytes()))
                    return 3;
                lastFrame = frame.constBits();
                lastFrameAt = monotonicNs();
                due = now + periodNs;
                sleepUntil(due);
                continue;
            }
        }
        // A stream that fell behind does not hurry to catch up: the reader
        // times frames by their arrival.
        if (now > due + periodNs)
            due = now;
        while (pending.size() < requestsInFlight && monotonicNs() >= due) {
            AreaTransfer* transfer = freeTransfer();
            const std::size_t slot = issued++ % requestsInFlight;
            pending.push_back({requestArea(connections[slot], arguments, *transfer), transfer});
            due += periodNs;
        }
        if (pending.empty()) {
            sleepUntil(due);
            continue;
        }
        Request request = pending.front();
        pending.pop_front();
        const uchar* written = nullptr;
        switch (writeAreaFrame(request.call, arguments, *request.transfer, frame, &written)) {
        case Written::Frame:
            lastFrame = written;
            lastFrameAt = monotonicNs();
            break;
        case Written::Stopped:
            return stop();
        case Written::Refused:
            return 4;
        case Written::ReaderGone:
            return 3;
        }
        if (pending.empty())
            sleepUntil(due);
    }
}

} // namespace glimmora::framesnare
