// The compositor's screen cast as a frame source: KWin casts a workspace area
// into a PipeWire stream on request over its Wayland screencast interface;
// this file asks for it, reads the stream and paces its frames out. The C
// headers of PipeWire and Wayland stay in this file.

#include "framesnarescreencast.h"

#include "framesnarepointer.h"
#include "framesnarestream.h"
#include "zkde-screencast-unstable-v1-client-protocol.h"

#include <QDBusConnection>
#include <QImage>
#include <QPainter>
#include <QPointF>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <wayland-client.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace glimmora::framesnare {

namespace {

// The compositor's answer and the stream's first frame each come within
// this, or the screen cast counts as not offered here.
constexpr qint64 setupLimitNs = 2000LL * 1000 * 1000;
constexpr qint64 lockCheckIntervalNs = 1000LL * 1000 * 1000;
constexpr uint32_t screencastVersion = 3; // the first with stream_region
// Room for the pointer's metadata with an image of up to 64×64 pixels; the
// image itself is not read, but the compositor writes the position only
// where its image fits too.
constexpr size_t cursorMetaSize = sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + 64 * 64 * 4;

enum class Step { Going, Unavailable, Ended };

// The compositor's side: the screencast global and the one stream asked of it.
class WaylandCast
{
public:
    ~WaylandCast()
    {
        if (m_stream)
            zkde_screencast_stream_unstable_v1_close(m_stream);
        if (m_screencast)
            zkde_screencast_unstable_v1_destroy(m_screencast);
        if (m_registry)
            wl_registry_destroy(m_registry);
        if (m_display) {
            wl_display_flush(m_display);
            wl_display_disconnect(m_display);
        }
    }

    // Connects and looks for the interface; false when it is not offered.
    bool open()
    {
        m_display = wl_display_connect(nullptr);
        if (!m_display)
            return false;
        m_registry = wl_display_get_registry(m_display);
        static const wl_registry_listener registryListener{&WaylandCast::global, &WaylandCast::globalRemoved};
        wl_registry_add_listener(m_registry, &registryListener, this);
        return wl_display_roundtrip(m_display) >= 0 && m_screencast;
    }

    void requestRegion(const QRect& area, double scale, bool pointerData, bool includeCursor)
    {
        const uint32_t pointer = pointerData ? ZKDE_SCREENCAST_UNSTABLE_V1_POINTER_METADATA
            : includeCursor                  ? ZKDE_SCREENCAST_UNSTABLE_V1_POINTER_EMBEDDED
                                             : ZKDE_SCREENCAST_UNSTABLE_V1_POINTER_HIDDEN;
        m_stream = zkde_screencast_unstable_v1_stream_region(m_screencast, area.x(), area.y(), uint32_t(area.width()),
                                                             uint32_t(area.height()), wl_fixed_from_double(scale),
                                                             pointer);
        static const zkde_screencast_stream_unstable_v1_listener streamListener{
            &WaylandCast::closed, &WaylandCast::created, &WaylandCast::failed};
        zkde_screencast_stream_unstable_v1_add_listener(m_stream, &streamListener, this);
        wl_display_flush(m_display);
    }

    int fd() const { return wl_display_get_fd(m_display); }
    bool prepareRead()
    {
        while (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0)
                return false;
        }
        wl_display_flush(m_display);
        return true;
    }
    // After the poll that prepareRead() preceded.
    bool finishRead(bool readable)
    {
        if (readable) {
            if (wl_display_read_events(m_display) < 0)
                return false;
        } else {
            wl_display_cancel_read(m_display);
        }
        return wl_display_dispatch_pending(m_display) >= 0;
    }

    bool isCreated() const { return m_node != 0; }
    bool isOver() const { return m_failed || m_closed; }
    uint32_t node() const { return m_node; }

private:
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        auto* self = static_cast<WaylandCast*>(data);
        if (!self->m_screencast && std::strcmp(interface, zkde_screencast_unstable_v1_interface.name) == 0
            && version >= screencastVersion)
            self->m_screencast = static_cast<zkde_screencast_unstable_v1*>(
                wl_registry_bind(registry, name, &zkde_screencast_unstable_v1_interface, screencastVersion));
    }
    static void globalRemoved(void*, wl_registry*, uint32_t) {}
    static void closed(void* data, zkde_screencast_stream_unstable_v1*) { static_cast<WaylandCast*>(data)->m_closed = true; }
    static void created(void* data, zkde_screencast_stream_unstable_v1*, uint32_t node)
    {
        static_cast<WaylandCast*>(data)->m_node = node;
    }
    static void failed(void* data, zkde_screencast_stream_unstable_v1*, const char*)
    {
        static_cast<WaylandCast*>(data)->m_failed = true;
    }

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    zkde_screencast_unstable_v1* m_screencast = nullptr;
    zkde_screencast_stream_unstable_v1* m_stream = nullptr;
    uint32_t m_node = 0;
    bool m_failed = false;
    bool m_closed = false;
};

// The PipeWire side: reads the cast's node into `frame` (always of the frame
// size) and reports the pointer.
class CastReader
{
public:
    CastReader(const AreaArguments& arguments)
        : m_arguments(arguments)
        , m_area(arguments.area)
        , m_frameSize(arguments.frameSize)
        , m_pointerFd(arguments.pointerFd)
        , m_frame(arguments.frameSize, QImage::Format_RGB32)
    {
        pw_init(nullptr, nullptr);
    }
    ~CastReader()
    {
        if (m_stream)
            pw_stream_destroy(m_stream);
        if (m_core)
            pw_core_disconnect(m_core);
        if (m_context)
            pw_context_destroy(m_context);
        if (m_loop) {
            pw_loop_leave(m_loop);
            pw_loop_destroy(m_loop);
        }
        pw_deinit();
    }
    CastReader(const CastReader&) = delete;
    CastReader& operator=(const CastReader&) = delete;

    bool connect(uint32_t node, const QSize& expected, int framesPerSecond)
    {
        if (m_frame.isNull())
            return false;
        m_loop = pw_loop_new(nullptr);
        if (!m_loop)
            return false;
        pw_loop_enter(m_loop);
        m_context = pw_context_new(m_loop, nullptr, 0);
        m_core = m_context ? pw_context_connect(m_context, nullptr, 0) : nullptr;
        if (!m_core)
            return false;
        m_stream = pw_stream_new(m_core, "glimmora-screen-recording",
                                 pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                   PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (!m_stream)
            return false;
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &CastReader::stateChanged;
            e.param_changed = &CastReader::paramChanged;
            e.process = &CastReader::process;
            return e;
        }();
        pw_stream_add_listener(m_stream, &m_listener, &events, this);

        uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        spa_rectangle size = SPA_RECTANGLE(uint32_t(expected.width()), uint32_t(expected.height()));
        spa_rectangle minSize = SPA_RECTANGLE(1, 1);
        spa_rectangle maxSize = SPA_RECTANGLE(16384, 16384);
        spa_fraction rate = SPA_FRACTION(0, 1);
        spa_fraction minRate = SPA_FRACTION(0, 1);
        spa_fraction maxRate = SPA_FRACTION(uint32_t(framesPerSecond), 1);
        // Four-byte pixels in the stream's own byte order, which is the
        // frames' too; no buffer modifiers, so the compositor hands over
        // memory we can map rather than GPU buffers.
        const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate)));
        return pw_stream_connect(m_stream, PW_DIRECTION_INPUT, node,
                                 pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), &format, 1)
            == 0;
    }

    int fd() const { return pw_loop_get_fd(m_loop); }
    void dispatch() { pw_loop_iterate(m_loop, 0); }

    bool hasFrame() const { return m_hasFrame; }
    bool hasFailed() const { return m_failed; }
    bool pointerLost() const { return m_pointerLost; }
    const QImage& frame() const { return m_frame; }

private:
    static void stateChanged(void* data, pw_stream_state, pw_stream_state state, const char*)
    {
        auto* self = static_cast<CastReader*>(data);
        if (state == PW_STREAM_STATE_ERROR || (state == PW_STREAM_STATE_UNCONNECTED && self->m_hasFrame))
            self->m_failed = true;
    }

    static void paramChanged(void* data, uint32_t id, const spa_pod* param)
    {
        auto* self = static_cast<CastReader*>(data);
        if (id != SPA_PARAM_Format || !param)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0
            || (info.format != SPA_VIDEO_FORMAT_BGRx && info.format != SPA_VIDEO_FORMAT_BGRA)
            || info.size.width < 1 || info.size.height < 1 || info.size.width > 16384 || info.size.height > 16384) {
            self->m_failed = true;
            return;
        }
        self->m_streamSize = QSize(int(info.size.width), int(info.size.height));

        uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[2];
        uint32_t count = 0;
        params[count++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        if (self->m_pointerFd >= 0)
            params[count++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
                SPA_PARAM_META_size, SPA_POD_Int(int(cursorMetaSize))));
        pw_stream_update_params(self->m_stream, params, count);
    }

    static void process(void* data)
    {
        auto* self = static_cast<CastReader*>(data);
        // Only the newest picture counts; the pointer of every buffer does.
        pw_buffer* newest = nullptr;
        while (pw_buffer* next = pw_stream_dequeue_buffer(self->m_stream)) {
            self->notePointer(next->buffer);
            if (newest && !self->takePicture(newest->buffer))
                self->m_failed = true;
            if (newest)
                pw_stream_queue_buffer(self->m_stream, newest);
            newest = next;
        }
        if (!newest)
            return;
        if (!self->takePicture(newest->buffer))
            self->m_failed = true;
        pw_stream_queue_buffer(self->m_stream, newest);
    }

    // False only for a picture that cannot be read; buffers that carry no
    // picture (the pointer alone moved) are passed over.
    bool takePicture(const spa_buffer* buffer)
    {
        if (buffer->n_datas < 1 || m_streamSize.isEmpty())
            return true;
        const spa_data& plane = buffer->datas[0];
        if (!plane.data || !plane.chunk || plane.chunk->size == 0 || (plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
            return true;
        const qint64 stride = plane.chunk->stride > 0 ? plane.chunk->stride : qint64(m_streamSize.width()) * 4;
        const qint64 offset = plane.chunk->offset % qMax<uint32_t>(plane.maxsize, 1);
        if (stride < qint64(m_streamSize.width()) * 4 || offset + stride * m_streamSize.height() > qint64(plane.maxsize))
            return false;
        const QImage picture(static_cast<const uchar*>(plane.data) + offset, m_streamSize.width(),
                             m_streamSize.height(), qsizetype(stride), QImage::Format_RGB32);
        if (m_streamSize == m_frameSize) {
            const qsizetype row = qsizetype(m_frameSize.width()) * 4;
            for (int y = 0; y < m_frameSize.height(); ++y)
                std::memcpy(m_frame.scanLine(y), picture.constScanLine(y), size_t(row));
        } else {
            QPainter painter(&m_frame);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRect(QPoint(0, 0), m_frameSize), picture);
        }
        m_hasFrame = true;
        return true;
    }

    void notePointer(const spa_buffer* buffer)
    {
        if (m_pointerFd < 0 || m_streamSize.isEmpty())
            return;
        const auto* cursor = static_cast<const spa_meta_cursor*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
        if (!cursor)
            return;
        // The position is the pointer's hot spot in stream pixels; an id of
        // 0 means it is off the area.
        const bool shown = cursor->id != 0;
        const QPointF position = shown
            ? QPointF(m_area.x() + cursor->position.x * double(m_area.width()) / m_streamSize.width(),
                      m_area.y() + cursor->position.y * double(m_area.height()) / m_streamSize.height())
            : m_pointer;
        if (m_pointerKnown && shown == m_pointerShown && position == m_pointer)
            return;
        m_pointerKnown = true;
        m_pointerShown = shown;
        m_pointer = position;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const QByteArray text =
            pointerLine(qint64(now.tv_sec) * 1000000000LL + now.tv_nsec, position, m_arguments, shown);
        const char* line = text.constData();
        const qsizetype length = text.size();
        // A reader that is gone loses the pointer, not the picture: the
        // recording's owner reports missing pointer data itself.
        for (const char* at = line; at < line + length && !m_pointerLost;) {
            const ssize_t written = ::write(m_pointerFd, at, size_t(line + length - at));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                m_pointerLost = true;
            else
                at += written;
        }
    }

    AreaArguments m_arguments;
    QRect m_area;
    QSize m_frameSize;
    int m_pointerFd = -1;
    QImage m_frame;
    QSize m_streamSize;
    pw_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    spa_hook m_listener{};
    bool m_hasFrame = false;
    bool m_failed = false;
    bool m_pointerKnown = false;
    bool m_pointerShown = false;
    bool m_pointerLost = false;
    QPointF m_pointer;
};

// Waits for events of the compositor and the stream until `deadlineNs` (or
// the first of either); false when the connection to the compositor broke.
bool waitForEvents(WaylandCast& cast, CastReader* reader, qint64 deadlineNs)
{
    if (!cast.prepareRead())
        return false;
    pollfd fds[2] = {{cast.fd(), POLLIN, 0}, {reader ? reader->fd() : -1, POLLIN, 0}};
    const qint64 remainingNs = deadlineNs - monotonicNs();
    const int timeoutMs = remainingNs <= 0 ? 0 : int((remainingNs + 999999) / 1000000);
    int ready = ::poll(fds, reader ? 2 : 1, timeoutMs);
    if (ready < 0 && errno != EINTR) {
        cast.finishRead(false);
        return false;
    }
    if (!cast.finishRead(ready > 0 && (fds[0].revents & POLLIN)))
        return false;
    if (reader && ready > 0 && (fds[1].revents & POLLIN))
        reader->dispatch();
    return true;
}

} // namespace

int runScreencastStream(const AreaArguments& arguments)
{
    const AreaArguments& area = arguments;
    if (::fcntl(STDOUT_FILENO, F_GETFL) < 0)
        return 3;
    if (arguments.pointerFd >= 0 && !pointerDescriptorWritable(arguments.pointerFd))
        return 2;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 3;

    installStopHandler();
    WaylandCast cast;
    if (!cast.open())
        return screencastUnavailableExit;
    // The cast is asked at the frames' own resolution; the compositor
    // rounds the stream's size, which the reader evens out.
    const double scale = double(area.frameSize.width()) / area.area.width();
    cast.requestRegion(area.area, scale, arguments.pointerFd >= 0, area.includeCursor);
    const qint64 setupDeadline = monotonicNs() + setupLimitNs;
    while (!cast.isCreated()) {
        if (cast.isOver() || monotonicNs() >= setupDeadline || !waitForEvents(cast, nullptr, setupDeadline))
            return screencastUnavailableExit;
    }
    CastReader reader(arguments);
    const QSize expected(qRound(area.area.width() * scale), qRound(area.area.height() * scale));
    if (!reader.connect(cast.node(), expected, area.framesPerSecond))
        return screencastUnavailableExit;
    while (!reader.hasFrame()) {
        if (cast.isOver() || reader.hasFailed() || monotonicNs() >= setupDeadline
            || !waitForEvents(cast, &reader, setupDeadline))
            return screencastUnavailableExit;
    }

    // One frame goes out each period, the newest the cast gave: the cast
    // itself sends a picture only when the screen changed.
    QImage black(area.frameSize, QImage::Format_RGB32);
    black.fill(Qt::black);
    const qint64 periodNs = 1000000000LL / area.framesPerSecond;
    qint64 due = monotonicNs();
    qint64 lockCheckedAt = 0;
    bool locked = false;
    qint64 lastFrameAt = 0;
    for (;;) {
        if (stopRequested()) {
            // As the area stream does: a stream held up past its period
            // sends a frame at the stop, so the recording lasts until then.
            if (lastFrameAt > 0 && monotonicNs() - lastFrameAt >= periodNs) {
                const QImage& out = locked ? black : reader.frame();
                writeAll(out.constBits(), out.sizeInBytes());
            }
            return 0;
        }
        const qint64 now = monotonicNs();
        if (now >= due) {
            if (lockCheckedAt == 0 || now - lockCheckedAt >= lockCheckIntervalNs) {
                const Locked state = screenLocked(bus);
                if (state == Locked::Unknown || state == Locked::Late)
                    return 4;
                locked = state == Locked::Yes;
                lockCheckedAt = now;
            }
            const QImage& out = locked ? black : reader.frame();
            if (!writeAll(out.constBits(), out.sizeInBytes()))
                return 3;
            lastFrameAt = monotonicNs();
            // A stream that fell behind does not hurry to catch up: the
            // reader times frames by their arrival.
            due = monotonicNs() > due + periodNs ? monotonicNs() + periodNs : due + periodNs;
        }
        if (!waitForEvents(cast, &reader, due) || cast.isOver() || reader.hasFailed())
            return 4;
    }
}

} // namespace glimmora::framesnare
