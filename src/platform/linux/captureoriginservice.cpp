/*
 * Determines the application name and, on request, the web host behind a captured window, and
 * reports both in one resolved signal. The name comes from the desktop file on the caller's
 * thread, while the host is looked up on a pool thread over a private connection to the
 * accessibility bus. That lookup finds the window by process id and geometry, searches its tree
 * for a single showing web document and reduces the document's address to its host. A failed or
 * ambiguous lookup yields an empty text. A generation number and a shared cancel flag let a newer
 * probe or a cancel discard an older one.
 */
#include "platform/linux/captureoriginservice.h"
#include "platform/linux/captureoriginservice_p.h"

#include "platform/linux/accessibilitystatus.h"
#include "platform/linux/kdeconfig.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent>

#include <cmath>

namespace glimmora {
namespace {

// A capture waits for its origin, so a lookup gives up quickly: each call
// within 250 ms, all of it within 1800 ms.
int lookupCallMs = 250;
qint64 lookupBudgetMs = 1800;
constexpr int maxChildren = 128;
// Counts the entries queued during one search, not those still waiting, because the queue never
// shrinks.
constexpr int maxQueued = 128;
constexpr qint64 maxDesktopFileSize = 65536;
constexpr int maxNameLength = 256;

const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString nullPath = QStringLiteral("/org/a11y/atspi/null");

constexpr quint32 roleDocumentWeb = 95;

// Abandons a step, or the whole lookup; never leaves readWebsite.
struct Unavailable
{
};

struct Ref
{
    QString service;
    QString path;
    // A bus name contains no slash and an object path starts with one, so the joined text stays
    // unambiguous.
    QString key() const { return service + path; }
};

// The accessibility bus as one lookup sees it: a private connection, the
// lookup's cancel flag and its time budget, which every call checks.
class Reader
{
public:
    // The clock starts here, so the passes made with one reader, and the pauses between them,
    // share a single budget.
    Reader(const QDBusConnection& bus, std::shared_ptr<std::atomic_bool> cancel)
        : m_bus(bus), m_cancel(std::move(cancel))
    {
        m_clock.start();
    }

    // Set by attempt when nothing was found yet; readWebsite clears it before each pass.
    bool retry = false;

    void check() const
    {
        if (m_cancel->load() || m_clock.elapsed() > lookupBudgetMs)
            throw Unavailable{};
    }

    QVariant call(const Ref& ref, const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        check();
        QDBusMessage message = QDBusMessage::createMethodCall(ref.service, ref.path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = m_bus.call(message, QDBus::Block, lookupCallMs);
        // Checked again because the call may have used up the budget: one started at 1790 ms can
        // last until about 2040 ms, and its answer is then dropped.
        check();
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw Unavailable{};
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().constFirst();
    }

    QList<Ref> children(const Ref& ref)
    {
        const QVariant value = call(ref, accessibleInterface, QStringLiteral("GetChildren"));
        if (value.metaType() != QMetaType::fromType<QDBusArgument>())
            throw Unavailable{};
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("a(so)"))
            throw Unavailable{};
        QList<Ref> result;
        int count = 0;
        argument.beginArray();
        while (!argument.atEnd()) {
            // A longer list abandons the step instead of being cut, since a cut list could hide a
            // second match and make an ambiguous result look unique.
            if (++count > maxChildren)
                throw Unavailable{};
            QString service;
            QDBusObjectPath path;
            argument.beginStructure();
            argument >> service >> path;
            argument.endStructure();
            // Keeps unique bus names, which start with a colon, and drops the null path, which
            // stands for no object. Dropped entries have already counted towards the limit.
            if (service.startsWith(QLatin1Char(':')) && path.path() != nullPath)
                result.append({service, path.path()});
        }
        argument.endArray();
        return result;
    }

    bool showing(const Ref& ref)
    {
        const QVariant value = call(ref, accessibleInterface, QStringLiteral("GetState"));
        QList<uint> words;
        if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
            const QDBusArgument argument = value.value<QDBusArgument>();
            if (argument.currentSignature() != QLatin1String("au"))
                throw Unavailable{};
            argument >> words;
        } else if (value.canConvert<QList<uint>>()) {
            words = value.value<QList<uint>>();
        } else {
            // An unreadable state is a failure, unlike a readable one without the two bits, which
            // just means false.
            throw Unavailable{};
        }
        constexpr uint showingBit = 1u << 25;
        constexpr uint visibleBit = 1u << 30;
        return !words.isEmpty() && (words.constFirst() & showingBit) && (words.constFirst() & visibleBit);
    }

    QRectF extents(const Ref& ref)
    {
        // The argument 1 asks for coordinates relative to the window, which is why extentsMatch
        // has to cope with top levels that report the origin 0,0.
        const QVariant value = call(ref, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"),
                                    {QVariant::fromValue(uint(1))});
        if (value.metaType() != QMetaType::fromType<QDBusArgument>())
            throw Unavailable{};
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("(iiii)"))
            throw Unavailable{};
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        argument.beginStructure();
        argument >> x >> y >> width >> height;
        argument.endStructure();
        if (width < 1 || width > 32768 || height < 1 || height > 32768)
            throw Unavailable{};
        return QRectF(x, y, width, height);
    }

private:
    QDBusConnection m_bus;
    // Shared with the service, which sets it from its own thread while the lookup runs on the
    // pool.
    std::shared_ptr<std::atomic_bool> m_cancel;
    QElapsedTimer m_clock;
};

// The one web document below `window`, searched breadth first; empty when
// there is none or more than one.
QList<Ref> webDocuments(Reader& reader, const Ref& window)
{
    QList<Ref> queue{window};
    QSet<QString> visited;
    QList<Ref> documents;
    // `next` walks along the list while children are appended behind it, which gives the
    // breadth-first order. The size test therefore bounds the whole search: the window and up to
    // 127 further entries, repeated ones included.
    for (qsizetype next = 0; next < queue.size(); ++next) {
        if (queue.size() > maxQueued)
            throw Unavailable{};
        const Ref entry = queue.at(next);
        if (visited.contains(entry.key()))
            continue;
        visited.insert(entry.key());
        // A hidden entry is skipped with everything below it, so a page that is not showing cannot
        // compete with the visible one.
        if (!reader.showing(entry))
            continue;
        const uint role = reader.call(entry, accessibleInterface, QStringLiteral("GetRole")).toUInt();
        if (role == roleDocumentWeb) {
            documents.append(entry);
            // Not searched any deeper, so documents embedded in this page do not count as a second
            // one.
            continue;
        }
        // Labels, tables, terminals, texts and tool bars hold no page.
        if (role == 29 || role == 55 || role == 60 || role == 61 || role == 63)
            continue;
        queue.append(reader.children(entry));
    }
    // Returns whatever number was found; attempt accepts exactly one.
    return documents;
}

QString documentHost(Reader& reader, const Ref& document)
{
    const QStringList interfaces =
        reader.call(document, accessibleInterface, QStringLiteral("GetInterfaces")).toStringList();
    if (!interfaces.contains(QStringLiteral("org.a11y.atspi.Document")))
        return {};
    const QString documentInterface = QStringLiteral("org.a11y.atspi.Document");
    QString address;
    try {
        address = reader.call(document, documentInterface, QStringLiteral("GetAttributeValue"),
                              {QStringLiteral("DocURL")})
                      .toString();
    } catch (const Unavailable&) {
        // A failed DocURL query falls through to URI, but check throws again if the lookup was
        // cancelled or ran out of time. A failing URI query is not caught here and ends the
        // lookup.
        reader.check();
    }
    if (address.isEmpty()) {
        address = reader.call(document, documentInterface, QStringLiteral("GetAttributeValue"), {QStringLiteral("URI")})
                      .toString();
    }
    // The state is asked once more because the page may have been hidden while its address was
    // being fetched.
    if (!reader.showing(document) || address.size() > 8192)
        return {};
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return {};
    QString host = url.host(QUrl::FullyDecoded).toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host.size() <= 253 ? host : QString();
}

// One pass over the accessible applications: the web site, or an empty text
// with `reader.retry` set when trying again may help.
QString attempt(Reader& reader, const WindowCandidate& window)
{
    // A failure here is outside the per-application handling below and ends the whole lookup
    // without another pass.
    const QList<Ref> applications = reader.children({registryService, QStringLiteral("/org/a11y/atspi/accessible/root")});
    QList<Ref> matched;
    for (const Ref& application : applications) {
        try {
            // The bus daemon is asked for the process behind the connection, so the match does not
            // rest on what the application says about itself.
            const QVariant pid = reader.call({QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")},
                                             QStringLiteral("org.freedesktop.DBus"),
                                             QStringLiteral("GetConnectionUnixProcessID"), {application.service});
            if (pid.toLongLong() != window.pid)
                continue;
            try {
                // Wakes up toolkits that build their tree only for listeners.
                reader.call({registryService, QStringLiteral("/org/a11y/atspi/registry")},
                            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"),
                            {QStringLiteral("object:children-changed"), QStringList(), application.service});
                reader.call(application, accessibleInterface, QStringLiteral("GetAttributes"));
            } catch (const Unavailable&) {
                // The wake-up is optional, so its failure is ignored unless check finds the lookup
                // cancelled or over budget.
                reader.check();
            }
            for (const Ref& topLevel : reader.children(application)) {
                // If a top level cannot be read, the rest of this application's windows are
                // skipped; matches already collected stay.
                const QRectF extents = reader.extents(topLevel);
                if (reader.showing(topLevel)
                    && (detail::extentsMatch(extents, window.clientGeometry, window.scale)
                        || detail::extentsMatch(extents, window.bufferGeometry, window.scale)))
                    matched.append(topLevel);
            }
        } catch (const Unavailable&) {
            // One unresponsive application must not spoil the search in the others, but
            // cancellation and an exhausted budget still leave the loop.
            reader.check();
        }
    }
    if (matched.size() != 1) {
        // No match may mean that the tree is still being built, so another pass can help. Two or
        // more matches are ambiguous, and guessing could name the wrong site.
        reader.retry = matched.isEmpty();
        return {};
    }
    const QList<Ref> documents = webDocuments(reader, matched.constFirst());
    if (documents.size() != 1) {
        reader.retry = documents.isEmpty();
        return {};
    }
    return documentHost(reader, documents.constFirst());
}

// Disconnects the private connection however the lookup ends.
struct PrivateConnection
{
    // Declared in readWebsite before the connection and the reader, so it is destroyed after them
    // and disconnects once they are gone.
    QString name;
    ~PrivateConnection()
    {
        if (!name.isEmpty())
            QDBusConnection::disconnectFromBus(name);
    }
};

} // namespace

namespace detail {

// Falls back to the identifier whenever no usable name is found, so the result is empty only for
// an empty identifier.
QString applicationDisplayName(const QString& identifier)
{
    if (identifier.isEmpty())
        return {};
    if (identifier.size() > maxNameLength)
        return identifier.left(maxNameLength);
    // As a file name this would lead into another directory, so it is not looked up.
    if (identifier.contains(QLatin1Char('/')) || identifier.contains(QLatin1Char('\\')))
        return identifier;
    const QString fileName =
        identifier.endsWith(QLatin1String(".desktop")) ? identifier : identifier + QLatin1String(".desktop");
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, fileName);
    if (path.isEmpty() || QFileInfo(path).size() > maxDesktopFileSize)
        return identifier;
    const KdeConfig entry(path);
    const KdeConfigGroup group = entry.group(QStringLiteral("Desktop Entry"));
    const QString locale = QLocale().name();
    QString name;
    // From the most specific to the general: for de_DE the keys are Name[de_DE], Name[de] and
    // Name, and the first non-empty value wins.
    for (const QString& key : {QStringLiteral("Name[%1]").arg(locale),
                               QStringLiteral("Name[%1]").arg(locale.section(QLatin1Char('_'), 0, 0)),
                               QStringLiteral("Name")}) {
        name = group.readEntry(key);
        if (!name.isEmpty())
            break;
    }
    return name.size() >= 1 && name.size() <= maxNameLength ? name : identifier;
}

bool extentsMatch(const QRectF& e, const QRectF& r, double scale)
{
    // Written as a negation so that NaN sizes are refused too.
    if (!(r.width() > 0 && r.height() > 0))
        return false;
    const auto near = [](double a, double b) { return std::abs(a - b) <= 1.0; };
    // At the origin the position says nothing about where the window is, so the size alone
    // decides. Elsewhere position and size must agree within 1.
    const bool atOrigin = std::abs(e.x()) <= 1e-12 && std::abs(e.y()) <= 1e-12;
    if (!atOrigin)
        return near(e.width(), r.width()) && near(e.height(), r.height()) && near(e.x(), r.x()) && near(e.y(), r.y());
    if (near(e.width(), r.width()) && near(e.height(), r.height()))
        return true;
    // Covers extents given in device pixels: a window of 800 x 600 at scale 1.5 also matches 1200
    // x 900. This comparison applies at the origin only.
    return std::isfinite(scale) && scale >= 0.5 && scale <= 8 && near(e.width(), r.width() * scale)
        && near(e.height(), r.height() * scale);
}

// Runs on a pool thread and blocks there. An empty `givenAddress` means that the session bus is
// asked for the accessibility bus address.
QString readWebsite(const QString& givenAddress, const WindowCandidate& window,
                    std::shared_ptr<std::atomic_bool> cancel)
{
    if (window.pid <= 0 || !(window.clientGeometry.width() > 0 && window.clientGeometry.height() > 0)
        || cancel->load())
        return {};

    QString address = givenAddress;
    if (address.isEmpty()) {
        const QDBusMessage getAddress =
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(getAddress, QDBus::Block, lookupCallMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        address = reply.arguments().constFirst().toString();
    }
    // Only a socket on this machine may be asked about the user's windows:
    // whoever answers learns what the user looks at.
    if (address.isEmpty() || !isLocalBusAddress(address) || cancel->load())
        return {};

    // A fresh name for each lookup keeps overlapping lookups from sharing a connection that the
    // first one to end would close.
    PrivateConnection connection{QStringLiteral("glimmora-origin-") + QUuid::createUuid().toString(QUuid::Id128)};
    const QDBusConnection bus = QDBusConnection::connectToBus(address, connection.name);
    if (!bus.isConnected())
        return {};

    // The flag is moved into the reader, so from here on cancellation is noticed through
    // reader.check().
    Reader reader(bus, std::move(cancel));
    try {
        for (int attemptIndex = 0; attemptIndex < 3; ++attemptIndex) {
            reader.retry = false;
            const QString host = attempt(reader, window);
            // Ends on a host, or on an empty result that another pass would not improve. Otherwise
            // up to three passes run, 100 ms apart.
            if (!host.isEmpty() || !reader.retry)
                return host;
            if (attemptIndex == 2)
                break;
            QThread::msleep(100);
            reader.check();
        }
    } catch (const Unavailable&) {
    }
    return {};
}

// The bounds are plain variables that the pool thread reads, so set them before a lookup starts.
void setWebsiteLookupBoundsForTesting(int callMs, int totalMs)
{
    lookupCallMs = callMs;
    lookupBudgetMs = totalMs;
}

} // namespace detail

CaptureOriginService::CaptureOriginService(QObject* parent)
    : QObject(parent)
{
}

CaptureOriginService::~CaptureOriginService()
{
    // Signals a running lookup but does not wait for it. The lookup works on its own copies of the
    // arguments and of the flag's pointer, so it may outlive this object.
    cancel();
    m_cancel.reset();
}

WindowCandidate CaptureOriginService::windowForRegion(const QList<WindowCandidate>& windows, const QRectF& region)
{
    if (!(region.width() > 0 && region.height() > 0))
        return {};
    // The first window in the list that touches the region decides, so the order matters. If it
    // covers the region only in part, the result is an empty candidate, even when a later window
    // contains the region completely.
    for (const WindowCandidate& window : windows) {
        if (window.frameGeometry.intersects(region))
            return window.frameGeometry.contains(region) ? window : WindowCandidate();
    }
    return {};
}

void CaptureOriginService::probe(const QString& id, const WindowCandidate& window, bool detectApplication,
                                 bool detectWebsite)
{
    const quint64 generation = ++m_generation;
    if (m_cancel)
        m_cancel->exchange(true);
    // A new flag instead of clearing the old one: an earlier lookup may still hold that one and
    // would carry on.
    m_cancel = std::make_shared<std::atomic_bool>(false);

    const QString application = detectApplication ? detail::applicationDisplayName(window.application) : QString();

    if (!detectWebsite) {
        // Deferred to the event loop so that resolved arrives after probe has returned, as it does
        // with a website lookup.
        QTimer::singleShot(0, this, [this, generation, id, application] {
            if (generation == m_generation)
                Q_EMIT resolved(id, application, QString());
        });
        return;
    }
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, generation, id, application] {
        const QString website = watcher->result();
        // Released before the generation test, so the watcher of an outdated probe goes away as
        // well.
        watcher->deleteLater();
        if (generation == m_generation)
            Q_EMIT resolved(id, application, website);
    });
    // Set after the connection to finished is made, so that even a lookup that ends at once is
    // reported.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), detail::readWebsite, m_busAddress, window,
                                         m_cancel));
}

void CaptureOriginService::cancel()
{
    // The new generation silences results already on their way; the flag merely ends the work
    // sooner. A cancelled probe emits no resolved signal.
    ++m_generation;
    if (m_cancel)
        m_cancel->exchange(true);
}

} // namespace glimmora

#include "moc_captureoriginservice.cpp"
