/*
 * Sets and reads the desktop's selections through the compositor's data control protocol, on a
 * Wayland connection with a thread of its own. DataControlClipboard serves the program's thread
 * and DataControlWire the connection's: copies go over as queued calls, setup and reads as
 * blocking ones, and news comes back queued. Each copy carries a rising generation number and each
 * foreign offer an id, so that both sides can recognise reports and requests that newer events
 * have overtaken. The data itself flows through pipes: Transfer writes what this program offers,
 * and receive() collects what others offer.
 */
#include "app/systemclipboard_p.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QMetaObject>
#include <QMimeData>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <wayland-client.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <memory>

namespace glimmora::detail {

namespace {

const QString imageFormat = QStringLiteral("application/x-qt-image");
const QString pngFormat = QStringLiteral("image/png");
const QString plainText = QStringLiteral("text/plain");
// Text formats in the order they are preferred when reading; all of them
// are offered, since Wayland and X11 programs ask under different names.
const QStringList textFormats = {QStringLiteral("text/plain;charset=utf-8"), plainText,
                                 QStringLiteral("UTF8_STRING")};

constexpr int clipboardIndex = 0;
constexpr int primaryIndex = 1;
// A reader that takes no data for this long has gone; its end is closed.
constexpr int transferTimeoutMs = 30000;

// The find buffer has no slot in the two-element arrays, so -1 must be ruled out before the result
// is used as an index.
int indexOf(QClipboard::Mode mode)
{
    switch (mode) {
    case QClipboard::Clipboard:
        return clipboardIndex;
    case QClipboard::Selection:
        return primaryIndex;
    case QClipboard::FindBuffer:
        break;
    }
    return -1;
}

QClipboard::Mode modeOf(int index)
{
    return index == primaryIndex ? QClipboard::Selection : QClipboard::Clipboard;
}

// What one copy offers, built on the program's thread and afterwards used by
// the connection's thread alone. The image is encoded at the first request.
struct Payload
{
    QStringList types;
    QHash<QString, QByteArray> bytes;
    QImage image;

    // Encodes the image at most once: the PNG goes into the table and the image is released, so
    // later requests are plain lookups. A type that was not offered gives an empty array, which
    // the reader sees as an immediate end of data.
    QByteArray data(const QString& type)
    {
        if (type == pngFormat && !image.isNull() && !bytes.contains(type)) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            bytes.insert(type, png);
            image = QImage();
        }
        return bytes.value(type);
    }
};

// Copies everything out of the mime data while still on the program's thread, because that object
// stays with the program and must not be touched from the connection's thread. The text is
// converted once and stored under each of its names.
std::shared_ptr<Payload> payloadOf(const QMimeData& data)
{
    auto payload = std::make_shared<Payload>();
    payload->types = offeredFormats(data);
    const QByteArray text = data.hasText() ? data.text().toUtf8() : QByteArray();
    for (const QString& type : std::as_const(payload->types)) {
        // An image without ready PNG bytes is kept unencoded for later; PNG data the program
        // supplied itself falls through to the last branch and is passed on unchanged.
        if (textFormats.contains(type))
            payload->bytes.insert(type, text);
        else if (type == pngFormat && data.hasImage() && !data.formats().contains(pngFormat))
            payload->image = qvariant_cast<QImage>(data.imageData());
        else
            payload->bytes.insert(type, data.data(type));
    }
    return payload;
}

// Writes one answer into the pipe of a paste request without blocking the
// connection's thread; ends when all is written, the reader closes its end
// or stops reading.
class Transfer : public QObject
{
public:
    // Takes over the descriptor, which the destructor closes. The object deletes itself when done;
    // the parent covers the case that the connection goes first.
    Transfer(int fd, QByteArray bytes, QObject* parent)
        : QObject(parent)
        , m_fd(fd)
        , m_bytes(std::move(bytes))
        , m_notifier(fd, QSocketNotifier::Write, this)
    {
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        connect(&m_notifier, &QSocketNotifier::activated, this, &Transfer::write);
        m_deadline.setSingleShot(true);
        m_deadline.setInterval(transferTimeoutMs);
        connect(&m_deadline, &QTimer::timeout, this, &Transfer::finish);
        m_deadline.start();
        // The first attempt does not wait for the notifier. It may finish the whole answer, which
        // is fine inside the constructor because deletion is deferred.
        write();
    }

    // Closing the write end is what tells the reader that the answer is complete.
    ~Transfer() override { ::close(m_fd); }

private:
    void write()
    {
        while (m_written < m_bytes.size()) {
            const ssize_t written = ::write(m_fd, m_bytes.constData() + m_written, size_t(m_bytes.size() - m_written));
            if (written > 0) {
                m_written += written;
                // Progress restarts the timeout, so a slow reader is not cut off however long the
                // whole answer takes.
                m_deadline.start();
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            // The pipe is full; the notifier calls again once the reader has made room.
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            break; // the reader has gone (EPIPE) or the pipe failed
        }
        finish();
    }

    // Runs inside a slot of the notifier or the timer, both members of this object, so it must not
    // delete itself directly. Switching them off first keeps either from firing again before the
    // event loop carries out the deletion.
    void finish()
    {
        m_notifier.setEnabled(false);
        m_deadline.stop();
        deleteLater();
    }

    int m_fd;
    QByteArray m_bytes;
    qsizetype m_written = 0;
    QSocketNotifier m_notifier;
    QTimer m_deadline;
};

} // namespace

// Another program's contents: the formats are known from the offer, the
// data is read from that program when a format is asked for, once.
class OfferMimeData : public QMimeData
{
public:
    OfferMimeData(const DataControlClipboard* clipboard, QClipboard::Mode mode, quint64 offerId, QStringList types)
        : m_clipboard(clipboard)
        , m_mode(mode)
        , m_offerId(offerId)
        , m_types(std::move(types))
    {
    }

    // Adds the names Qt looks for to those really offered. An offer of UTF8_STRING and image/bmp
    // is thus also listed as text/plain and as Qt's own image format, and retrieveData() maps
    // these back.
    QStringList formats() const override
    {
        QStringList formats = m_types;
        if (!textType().isEmpty() && !formats.contains(plainText))
            formats.append(plainText);
        if (!imageType().isEmpty())
            formats.append(imageFormat);
        return formats;
    }

    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

protected:
    // Translates the requested name into one the other program offered: plain text comes from the
    // preferred text format, Qt's image format from an encoded image that is decoded here. A name
    // outside the offer gives an invalid variant without asking the other program.
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (mimeType == imageFormat) {
            const QString source = imageType();
            if (source.isEmpty())
                return {};
            const QImage image = QImage::fromData(read(source));
            return image.isNull() ? QVariant() : QVariant(image);
        }
        QString source = mimeType;
        if (mimeType == plainText)
            source = textType();
        if (source.isEmpty() || !m_types.contains(source))
            return {};
        const QByteArray bytes = read(source);
        if (type.id() == QMetaType::QString)
            return QString::fromUtf8(bytes);
        return bytes;
    }

private:
    QString textType() const
    {
        for (const QString& type : textFormats) {
            if (m_types.contains(type))
                return type;
        }
        return {};
    }

    // PNG is preferred; otherwise the first image type in the order of the offer is taken.
    QString imageType() const
    {
        if (m_types.contains(pngFormat))
            return pngFormat;
        for (const QString& type : m_types) {
            if (type.startsWith(QLatin1String("image/")))
                return type;
        }
        return {};
    }

    // An empty result is cached as well, so a program that failed to answer is not waited for a
    // second time for the same format of this offer.
    QByteArray read(const QString& type) const
    {
        auto cached = m_cache.constFind(type);
        if (cached != m_cache.cend())
            return *cached;
        const QByteArray bytes = m_clipboard->receive(m_mode, m_offerId, type);
        m_cache.insert(type, bytes);
        return bytes;
    }

    const DataControlClipboard* m_clipboard; // owns this object
    QClipboard::Mode m_mode;
    quint64 m_offerId;
    QStringList m_types;
    mutable QHash<QString, QByteArray> m_cache;
};

// The Wayland side, living on the connection's thread: every proxy is made,
// used and destroyed there, so that no event can reach a proxy the program's
// thread is tearing down. Results go to the clipboard object as queued calls.
class DataControlWire : public QObject
{
public:
    explicit DataControlWire(DataControlClipboard* clipboard)
        : m_clipboard(clipboard)
    {
    }

    ~DataControlWire() override { disconnectFromCompositor(); }

    // Runs on the connection's thread; false when the compositor cannot be
    // reached or offers no clipboard control.
    bool connectToCompositor(const QByteArray& displayName)
    {
        // A reader closing its end of a pipe would otherwise end the program.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // The mask holds for the calling thread, which is also the one Transfer writes on. With
        // the signal blocked, a closed pipe shows up there as an EPIPE error.
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

        m_display = wl_display_connect(displayName.constData());
        if (!m_display)
            return false;
        m_registry = wl_display_get_registry(m_display);
        wl_registry_add_listener(m_registry, &registryListener, this);
        // The registry announces its globals during this roundtrip, and global() fills in the
        // manager and the seat from them. A compositor lacking either one cannot be used.
        if (wl_display_roundtrip(m_display) < 0 || !m_manager || !m_seat) {
            disconnectFromCompositor();
            return false;
        }
        m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_seat);
        // The listener must be in place before the next roundtrip, or the events describing the
        // current selection would be lost.
        zwlr_data_control_device_v1_add_listener(m_device, &deviceListener, this);
        // The current selection arrives with the device.
        if (wl_display_roundtrip(m_display) < 0) {
            disconnectFromCompositor();
            return false;
        }
        // Until now the roundtrips dispatched events themselves; from here on the thread's event
        // loop does so through this notifier.
        m_notifier = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &DataControlWire::dispatch);
        return true;
    }

    bool supportsPrimarySelection() const
    {
        return m_managerVersion >= ZWLR_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION_SINCE_VERSION;
    }

    void setSelection(int index, quint64 generation, const std::shared_ptr<Payload>& payload)
    {
        if (!m_device)
            return;
        // Recorded before the request goes out, so that each later selection report shows that
        // this copy has already been handled here.
        m_processed[index] = generation;
        zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(m_manager);
        zwlr_data_control_source_v1_add_listener(source, &sourceListener, this);
        // The protocol accepts formats only until the source is set as a selection, so they are
        // offered first.
        for (const QString& type : std::as_const(payload->types))
            zwlr_data_control_source_v1_offer(source, type.toUtf8().constData());
        // An earlier source stays in the table until the compositor cancels it, as it may still be
        // asked for its data.
        m_sources.insert(source, OwnSource{index, generation, payload});
        m_current[index] = source;
        if (index == primaryIndex)
            zwlr_data_control_device_v1_set_primary_selection(m_device, source);
        else
            zwlr_data_control_device_v1_set_selection(m_device, source);
        flush();
    }

    bool receive(int index, quint64 offerId, const QByteArray& mimeType, int fd)
    {
        // The selection may have changed between the program's request and this call. The id is
        // compared as well as the pointer, since a new proxy can get the address of a destroyed
        // one. The descriptor is closed on both paths, because the reader sees the end of data
        // only once no copy of the write end is left open.
        zwlr_data_control_offer_v1* offer = m_selected[index];
        if (!offer || m_offers.value(offer).id != offerId) {
            ::close(fd);
            return false;
        }
        // The connection library sends a copy of the descriptor.
        zwlr_data_control_offer_v1_receive(offer, mimeType.constData(), fd);
        ::close(fd);
        flush();
        return true;
    }

    // Destroys the proxies before the display they belong to. Clearing the display pointer makes a
    // second call do nothing, which happens when the destructor follows a failed setup.
    void disconnectFromCompositor()
    {
        if (!m_display)
            return;
        // The notifier goes first, while the descriptor it watches is still open.
        delete m_notifier;
        m_notifier = nullptr;
        for (auto it = m_offers.cbegin(); it != m_offers.cend(); ++it)
            zwlr_data_control_offer_v1_destroy(it.key());
        m_offers.clear();
        m_selected = {};
        for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it)
            zwlr_data_control_source_v1_destroy(it.key());
        m_sources.clear();
        m_current = {};
        if (m_device)
            zwlr_data_control_device_v1_destroy(m_device);
        if (m_manager)
            zwlr_data_control_manager_v1_destroy(m_manager);
        if (m_seat)
            wl_seat_destroy(m_seat);
        if (m_registry)
            wl_registry_destroy(m_registry);
        m_device = nullptr;
        m_manager = nullptr;
        m_seat = nullptr;
        m_registry = nullptr;
        wl_display_flush(m_display);
        wl_display_disconnect(m_display);
        m_display = nullptr;
    }

private:
    struct Offer
    {
        quint64 id = 0;
        QStringList types;
    };
    struct OwnSource
    {
        int index = clipboardIndex;
        quint64 generation = 0;
        std::shared_ptr<Payload> payload;
    };

    void dispatch()
    {
        // Reads only what is there: a wake-up without data must not block
        // the thread that answers paste requests.
        while (wl_display_prepare_read(m_display) != 0) {
            // Preparing a read fails while events are still queued, so these are dispatched first
            // and the attempt is repeated.
            if (wl_display_dispatch_pending(m_display) < 0)
                return lose();
        }
        pollfd readable{wl_display_get_fd(m_display), POLLIN, 0};
        // A timeout of zero makes this a check rather than a wait.
        if (::poll(&readable, 1, 0) > 0) {
            if (wl_display_read_events(m_display) < 0)
                return lose();
        } else {
            // A prepared read must be either carried out or cancelled; left open, it would block
            // the next reader of this display.
            wl_display_cancel_read(m_display);
        }
        if (wl_display_dispatch_pending(m_display) < 0 || !flush())
            lose();
    }

    bool flush()
    {
        // A full socket is flushed again with the next event.
        return wl_display_flush(m_display) >= 0 || errno == EAGAIN;
    }

    // Leaves the proxies alone, since it can run inside one of their callbacks; the destructor
    // clears them later. Disabling the notifier keeps a dead socket from waking the thread again
    // and again.
    void lose()
    {
        if (m_notifier)
            m_notifier->setEnabled(false);
        QMetaObject::invokeMethod(m_clipboard, [clipboard = m_clipboard] { clipboard->connectionLost(); },
                                  Qt::QueuedConnection);
    }

    void selection(int index, zwlr_data_control_offer_v1* offer)
    {
        zwlr_data_control_offer_v1* previous = m_selected[index];
        m_selected[index] = offer;
        // The replaced offer is destroyed unless the other clipboard still has it selected.
        if (previous && previous != offer && previous != m_selected[1 - index]) {
            m_offers.remove(previous);
            zwlr_data_control_offer_v1_destroy(previous);
        }
        // The offer is copied by value because the queued call runs on the program's thread, which
        // must not look into the tables of this one.
        const Offer known = offer ? m_offers.value(offer) : Offer();
        const auto own = m_sources.constFind(m_current[index]);
        // Zero says that no source of this program is current, which selectionChanged() takes as
        // foreign contents or an empty clipboard.
        const quint64 ownGeneration = own != m_sources.cend() ? own->generation : 0;
        QMetaObject::invokeMethod(
            m_clipboard,
            [clipboard = m_clipboard, index, ownGeneration, processed = m_processed[index], known] {
                clipboard->selectionChanged(index, ownGeneration, processed, known.id, known.types);
            },
            Qt::QueuedConnection);
    }

    void send(zwlr_data_control_source_v1* source, const char* mimeType, int fd)
    {
        auto own = m_sources.find(source);
        // The received descriptor belongs to this side, so it must be closed even when there is
        // nothing to send; otherwise the reader would wait for an end that does not come.
        if (own == m_sources.end()) {
            ::close(fd);
            return;
        }
        new Transfer(fd, own->payload->data(QString::fromUtf8(mimeType)), this);
    }

    void cancelled(zwlr_data_control_source_v1* source)
    {
        const auto own = m_sources.constFind(source);
        // When a newer copy replaces this source, the slot already names the successor by the time
        // the cancellation arrives. It is cleared only if it still names the cancelled source, or
        // the newer copy would be mistaken for foreign contents.
        if (own != m_sources.cend() && m_current[own->index] == source)
            m_current[own->index] = nullptr;
        m_sources.remove(source);
        zwlr_data_control_source_v1_destroy(source);
        flush();
    }

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        auto* wire = static_cast<DataControlWire*>(data);
        const QByteArray type(interface);
        if (type == zwlr_data_control_manager_v1_interface.name && !wire->m_manager) {
            // Binding above the announced version is a protocol error, and above 2 nothing is used
            // here: a compositor announcing 1 is bound at 1, one announcing 5 at 2.
            wire->m_managerVersion = qMin<uint32_t>(version, 2);
            wire->m_manager = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, wire->m_managerVersion));
        } else if (type == wl_seat_interface.name && !wire->m_seat) {
            // The first seat: a desktop session has one.
            wire->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        }
    }

    static void globalRemove(void*, wl_registry*, uint32_t) {}

    // An offer is announced before its formats and before the selection event that names it, so it
    // is entered with an empty list that offerType() fills. Ids start at 1, which leaves 0 to mean
    // no offer.
    static void dataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        auto* wire = static_cast<DataControlWire*>(data);
        wire->m_offers.insert(offer, Offer{++wire->m_offerIds, {}});
        zwlr_data_control_offer_v1_add_listener(offer, &offerListener, wire);
    }

    // The offer is null when the clipboard is empty.
    static void deviceSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        static_cast<DataControlWire*>(data)->selection(clipboardIndex, offer);
    }

    static void devicePrimarySelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        static_cast<DataControlWire*>(data)->selection(primaryIndex, offer);
    }

    static void deviceFinished(void* data, zwlr_data_control_device_v1* device)
    {
        // The seat has gone; the device is of no further use.
        auto* wire = static_cast<DataControlWire*>(data);
        zwlr_data_control_device_v1_destroy(device);
        // Cleared so that setSelection() returns early and disconnectFromCompositor() does not
        // destroy the device a second time.
        wire->m_device = nullptr;
        wire->lose();
    }

    static void offerType(void* data, zwlr_data_control_offer_v1* offer, const char* mimeType)
    {
        auto* wire = static_cast<DataControlWire*>(data);
        auto known = wire->m_offers.find(offer);
        if (known != wire->m_offers.end())
            known->types.append(QString::fromUtf8(mimeType));
    }

    static void sourceSend(void* data, zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd)
    {
        static_cast<DataControlWire*>(data)->send(source, mimeType, fd);
    }

    static void sourceCancelled(void* data, zwlr_data_control_source_v1* source)
    {
        static_cast<DataControlWire*>(data)->cancelled(source);
    }

    // The Wayland library keeps a pointer to a listener table instead of copying it, so these need
    // static storage. Their entries must follow the order of the events in the protocol.
    static constexpr wl_registry_listener registryListener = {&DataControlWire::global, &DataControlWire::globalRemove};
    static constexpr zwlr_data_control_device_v1_listener deviceListener = {
        &DataControlWire::dataOffer, &DataControlWire::deviceSelection, &DataControlWire::deviceFinished,
        &DataControlWire::devicePrimarySelection};
    static constexpr zwlr_data_control_offer_v1_listener offerListener = {&DataControlWire::offerType};
    static constexpr zwlr_data_control_source_v1_listener sourceListener = {&DataControlWire::sourceSend,
                                                                            &DataControlWire::sourceCancelled};

    DataControlClipboard* m_clipboard;
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    uint32_t m_managerVersion = 0;
    zwlr_data_control_device_v1* m_device = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    // Holds each announced offer until it is replaced as a selection or the connection closes.
    QHash<zwlr_data_control_offer_v1*, Offer> m_offers;
    quint64 m_offerIds = 0;
    // Indexed by clipboardIndex and primaryIndex, like the two arrays below; null means that
    // nothing is selected.
    std::array<zwlr_data_control_offer_v1*, 2> m_selected = {};
    QHash<zwlr_data_control_source_v1*, OwnSource> m_sources;
    std::array<zwlr_data_control_source_v1*, 2> m_current = {};
    // The generation of the latest copy that reached this thread, sent along with each selection
    // report.
    std::array<quint64, 2> m_processed = {};
};

// Lists PNG first, then the text names, then the remaining formats without duplicates. Data
// holding text/plain and text/html is offered as the three text names followed by text/html. Qt's
// internal image format is left out, as it means nothing to other programs.
QStringList offeredFormats(const QMimeData& data)
{
    QStringList formats;
    if (data.hasImage())
        formats.append(pngFormat);
    if (data.hasText())
        formats.append(textFormats);
    const QStringList own = data.formats();
    for (const QString& format : own) {
        if (format != imageFormat && !formats.contains(format))
            formats.append(format);
    }
    return formats;
}

DataControlClipboard::DataControlClipboard(QObject* parent)
    : QObject(parent)
{
}

DataControlClipboard* DataControlClipboard::connectTo(const QByteArray& waylandDisplay, QObject* parent)
{
    auto clipboard = std::unique_ptr<DataControlClipboard>(new DataControlClipboard(parent));
    clipboard->m_thread = new QThread(clipboard.get());
    clipboard->m_thread->setObjectName(QStringLiteral("clipboard"));
    clipboard->m_wire = new DataControlWire(clipboard.get());
    // Moving to another thread requires an object without a parent, so the wire is deleted by hand
    // in the destructor.
    clipboard->m_wire->moveToThread(clipboard->m_thread);
    clipboard->m_thread->start();
    bool connected = false;
    bool primary = false;
    DataControlWire* wire = clipboard->m_wire;
    // The call has to block: the lambda writes to two local variables by reference, and their
    // values decide what happens next.
    QMetaObject::invokeMethod(
        wire,
        [wire, waylandDisplay, &connected, &primary] {
            connected = wire->connectToCompositor(waylandDisplay);
            primary = connected && wire->supportsPrimarySelection();
        },
        Qt::BlockingQueuedConnection);
    if (!connected)
        return nullptr; // the destructor ends the thread
    clipboard->m_connected = true;
    clipboard->m_primarySelection = primary;
    return clipboard.release();
}

DataControlClipboard::~DataControlClipboard()
{
    if (!m_thread)
        return;
    // The wire goes on its own thread, closing the connection there.
    QMetaObject::invokeMethod(m_wire, [wire = m_wire] { delete wire; }, Qt::BlockingQueuedConnection);
    // The event loop may stop only now, because the blocking call above needs it running to be
    // carried out.
    m_thread->quit();
    m_thread->wait();
}

bool DataControlClipboard::supports(QClipboard::Mode mode) const
{
    return mode == QClipboard::Clipboard || (mode == QClipboard::Selection && m_primarySelection);
}

void DataControlClipboard::setMimeData(QMimeData* data, QClipboard::Mode mode)
{
    // Ownership is taken before the checks, so that refused data is freed on the early return too.
    std::unique_ptr<QMimeData> owned(data);
    if (!owned || !m_connected || !supports(mode))
        return;
    const int index = indexOf(mode);
    Selection& selection = m_selections[index];
    const quint64 generation = ++m_generation;
    std::shared_ptr<Payload> payload = payloadOf(*owned);
    // The new contents are in place before the compositor has heard of them, so mimeData() returns
    // them at once. The generation stored with them lets selectionChanged() drop reports that are
    // older than this copy.
    selection.owned = std::move(owned);
    selection.ownedGeneration = generation;
    selection.offered.reset();
    QMetaObject::invokeMethod(
        m_wire, [wire = m_wire, index, generation, payload] { wire->setSelection(index, generation, payload); },
        Qt::QueuedConnection);
}

// A copy made here is answered from the program's own object, without a pipe or a detour through
// the compositor. Setting one of the two pointers clears the other, so foreign contents cannot
// show through.
const QMimeData* DataControlClipboard::mimeData(QClipboard::Mode mode) const
{
    const int index = indexOf(mode);
    if (index < 0)
        return nullptr;
    const Selection& selection = m_selections[index];
    if (selection.owned)
        return selection.owned.get();
    return selection.offered.get();
}

// Blocks the calling thread until the other program closes its end of the pipe. The timeout
// applies to each wait for data, not to the whole transfer, so a large answer that keeps arriving
// may take longer.
QByteArray DataControlClipboard::receive(QClipboard::Mode mode, quint64 offerId, const QString& mimeType,
                                         int timeoutMs) const
{
    const int index = indexOf(mode);
    int ends[2];
    if (index < 0 || !m_connected || ::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    bool asked = false;
    DataControlWire* wire = m_wire;
    const QByteArray type = mimeType.toUtf8();
    const int writeEnd = ends[1];
    // The wire closes the write end whether or not it could ask, which leaves the read end to be
    // closed here. Blocking also keeps the captured result variable alive.
    QMetaObject::invokeMethod(
        wire, [wire, index, offerId, type, writeEnd, &asked] { asked = wire->receive(index, offerId, type, writeEnd); },
        Qt::BlockingQueuedConnection);
    QByteArray bytes;
    if (asked) {
        char chunk[65536];
        pollfd readable{ends[0], POLLIN, 0};
        for (;;) {
            const int ready = ::poll(&readable, 1, timeoutMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0) {
                bytes.clear(); // the other program stopped answering: half an answer is none
                break;
            }
            const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            bytes.append(chunk, got);
        }
    }
    ::close(ends[0]);
    return bytes;
}

// Runs on the program's thread and brings its view in line with a report from the wire. If the
// latest copy has generation 5, a report with 4 processed is dropped, since the queued copy will
// bring its own.
void DataControlClipboard::selectionChanged(int index, quint64 ownGeneration, quint64 processedGeneration,
                                            quint64 offerId, const QStringList& mimeTypes)
{
    Selection& selection = m_selections[index];
    // A report from before the latest copy reached the connection says
    // nothing about that copy.
    if (processedGeneration < selection.ownedGeneration)
        return;
    // With generation 5 held here, a report naming 5 confirms the copy and keeps it. One naming 0
    // means that another program took over or the clipboard was emptied, so the copy is released;
    // an offer id of 0 then leaves nothing in its place.
    if (ownGeneration == 0 || ownGeneration != selection.ownedGeneration) {
        selection.owned.reset();
        selection.ownedGeneration = 0;
        selection.offered.reset();
        if (offerId != 0)
            selection.offered = std::make_unique<OfferMimeData>(this, modeOf(index), offerId, mimeTypes);
    }
    Q_EMIT changed(modeOf(index));
}

// Several losses may be queued, but the signal goes out once. The selections are kept: a copy made
// here can still be read, while receive() returns nothing from now on.
void DataControlClipboard::connectionLost()
{
    if (!m_connected)
        return;
    m_connected = false;
    Q_EMIT disconnected();
}

} // namespace glimmora::detail
