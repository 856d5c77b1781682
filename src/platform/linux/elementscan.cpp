// The scan of one window's accessibility tree: find the window's one
// top-level accessible, walk the tree below it breadth first within fixed
// limits, collect controls, a browser's page and its content area, and read
// every boundary again at the end so that nothing is offered that moved.

#include "platform/linux/elementaccessibility_p.h"

#include <QDBusVariant>
#include <QHash>
#include <QSet>
#include <QThread>

#include <cmath>
#include <optional>

namespace glimmora::elementreader {
namespace {

enum Role : uint {
    ComboBox = 11,
    InternalFrame = 28,
    Label = 29,
    PageTabList = 38,
    ScrollPane = 49,
    Text = 61,
    ToolBar = 63,
    Entry = 79,
    DocumentWeb = 95,
    Static = 116,
};

constexpr int nodeLimit = 512;
constexpr int deepestExpanded = 17;
constexpr int queueLimit = 512;
constexpr int elementLimit = 256;
constexpr double smallest = 8.0;
constexpr double tolerance = 1.0;

const QRectF missingExtents(-1, -1, -1, -1);

struct Top
{
    Ref ref;
    QRectF extents;
    QRectF screenRect;
    QString toolkit;
};

struct Frame
{
    Ref ref;
    QRectF extents;
};

struct Node
{
    Ref ref;
    int depth = 0;
    bool inWebDocument = false;
    QRectF clip;
    QString toolbarKey;
    bool inTabList = false;
    bool underScrollPane = false;
    std::optional<Frame> frame;
};

struct FrameDocument
{
    Ref frame;
    QRectF frameExtents;
    Ref document;
    bool extentsMissing = false;
};

struct Toolbar
{
    Ref ref;
    QRectF rect;
    bool hasEntry = false;
    bool hasTabList = false;
};

struct Recorded
{
    Ref ref;
    QRectF extents;
};

bool near(double a, double b)
{
    return std::abs(a - b) <= tolerance;
}

bool sameSize(const QRectF& a, const QRectF& b)
{
    return near(a.width(), b.width()) && near(a.height(), b.height());
}

// One scan's working state.
class Scan
{
public:
    Scan(Reader& reader, const WindowCandidate& window, bool browserOnly)
        : r(reader)
        , window(window)
        , browserOnly(browserOnly)
    {
    }

    QList<CaptureRegionCandidate> run();

private:
    bool findTop();
    void examine(const Node& node);
    void descend(const Node& node, bool inTab, bool inWeb, const QRectF& childClip, const QString& key,
                 bool underScrollPane, const std::optional<Frame>& frame);
    void verify();
    QList<CaptureRegionCandidate> choose();

    Reader& r;
    const WindowCandidate& window;
    const bool browserOnly;

    QSet<QString> seenTops;
    QSet<QString> seenNodes;
    QList<Top> tops;
    QList<Node> queueA;
    QList<Node> queueB;
    QList<CaptureRegionCandidate> elements;
    QList<CaptureRegionCandidate> viewports;
    QList<FrameDocument> frameDocuments;
    QHash<QString, Toolbar> toolbars;
    QList<Recorded> boundaries;
    QList<Recorded> elementChecks;
    bool documentSeen = false;
    bool chromium = false;
    bool gecko = false;
    bool browser = false;
};

bool Scan::findTop()
{
    const Ref registryRoot{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    const Ref registry{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry")};
    const Ref driver{QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")};
    const QRectF& client = window.clientGeometry;
    const QRectF& buffer = window.bufferGeometry;

    for (const Ref& application : r.children(registryRoot)) {
        if (seenTops.contains(application.key()))
            continue;
        seenTops.insert(application.key());
        const QVariant pid = r.call(driver, driver.service, QStringLiteral("GetConnectionUnixProcessID"),
                                    {application.service});
        if (pid.toLongLong() != window.pid)
            continue;
        const QVariant toolkitValue = r.call(application, QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("Get"),
                                             {QStringLiteral("org.a11y.atspi.Application"), QStringLiteral("ToolkitName")});
        const QString toolkit = qvariant_cast<QDBusVariant>(toolkitValue).variant().toString();
        r.call(registry, QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"),
               {QStringLiteral("object:children-changed"), QStringList(), application.service});
        r.call(application, atspi::accessibleInterface, QStringLiteral("GetAttributes"));

        for (const Ref& child : r.children(application)) {
            if (seenTops.contains(child.key()))
                continue;
            seenTops.insert(child.key());
            const QRectF ext = r.extents(child, false);
            QPointF origin;
            QSizeF size;
            if (client.width() > 0 && client.height() > 0 && sameSize(ext, client)) {
                origin = client.topLeft();
                size = client.size();
            } else if (sameSize(ext, buffer)) {
                origin = buffer.topLeft();
                size = buffer.size();
            } else {
                continue;
            }
            if (!r.showing(child))
                continue;
            const QPointF relative = origin - buffer.topLeft();
            const bool placed = ext.topLeft() == origin // fuzzy in Qt 6
                || (near(ext.x(), origin.x()) && near(ext.y(), origin.y()))
                || (near(ext.x(), relative.x()) && near(ext.y(), relative.y()));
            if (!placed)
                continue;
            tops.append(Top{child, ext, QRectF(origin, size), toolkit});
        }
    }
    return tops.size() == 1;
}

void Scan::examine(const Node& node)
{
    if (seenNodes.contains(node.ref.key()))
        return;
    seenNodes.insert(node.ref.key());
    if (!r.showing(node.ref))
        return;

    const uint role = r.call(node.ref, atspi::accessibleInterface, QStringLiteral("GetRole")).toUInt();
    const bool inWeb = node.inWebDocument || role == DocumentWeb;
    bool inTab = node.inTabList;
    if (!inTab && role == PageTabList)
        inTab = chromium || (gecko && !node.toolbarKey.isEmpty());
    QString key = node.toolbarKey;
    QRectF childClip = node.clip;
    bool underScrollPane = false;
    std::optional<Frame> frame;

    const QStringList interfaces =
        r.call(node.ref, atspi::accessibleInterface, QStringLiteral("GetInterfaces")).toStringList();
    if (!interfaces.contains(atspi::componentInterface)) {
        descend(node, inTab, inWeb, childClip, key, underScrollPane, frame);
        return;
    }

    const bool allowMissing = role == DocumentWeb && node.frame.has_value();
    // Firefox keeps its collapsed menu bar showing with no extents at all
    // (-1 everywhere). Such a node has no place on screen to offer, but it
    // must not abandon the whole window: it is passed through like a node
    // without geometry.
    const QRectF raw = r.extents(node.ref, true);
    if (raw == missingExtents && !allowMissing) {
        descend(node, inTab, inWeb, childClip, key, underScrollPane, frame);
        return;
    }
    const Top& top = tops.constFirst();
    QRectF rect;
    const bool missing = allowMissing && raw == missingExtents;
    if (missing) {
        rect = node.clip;
    } else if (chromium && inWeb) {
        // Chromium reports web content in device pixels of its buffer.
        const double s = window.scale;
        rect = QRectF(raw.x() / s + window.bufferGeometry.x(), raw.y() / s + window.bufferGeometry.y(),
                      raw.width() / s, raw.height() / s);
    } else {
        rect = QRectF(raw.x() - top.extents.x() + top.screenRect.x(), raw.y() - top.extents.y() + top.screenRect.y(),
                      raw.width(), raw.height());
    }
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    const QRectF visible = rect & node.clip & window.frameGeometry;
    if (visible.width() < smallest || visible.height() < smallest)
        return;
    childClip = visible;

    if (role == DocumentWeb && !inTab) {
        documentSeen = true;
        if (!node.inWebDocument) {
            QString id = QStringLiteral("web-viewport:") + node.ref.key();
            if (node.frame) {
                id += QLatin1Char(':') + node.frame->ref.key();
                frameDocuments.append(FrameDocument{node.frame->ref, node.frame->extents, node.ref, missing});
            }
            viewports.append(CaptureRegionCandidate{id, visible, CaptureRegionCandidate::WebPage, QRect()});
            if (raw.width() > 0 && raw.height() > 0)
                boundaries.append(Recorded{node.ref, raw});
        }
    }

    if (browser && !inWeb && !inTab) {
        if (role == ToolBar) {
            key = node.ref.key();
            toolbars.insert(key, Toolbar{node.ref, visible, false, false});
            boundaries.append(Recorded{node.ref, raw});
        }
        if (gecko && node.clip.adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(rect)) {
            if (role == ScrollPane)
                underScrollPane = true;
            else if (role == InternalFrame && node.underScrollPane)
                frame = Frame{node.ref, raw};
        }
    }

    if (browser && !inWeb) {
        const auto toolbar = toolbars.find(key);
        if (toolbar != toolbars.end()) {
            if (role == Entry || role == ComboBox)
                toolbar->hasEntry = true;
            else if (role == PageTabList)
                toolbar->hasTabList = true;
        }
    }

    if (role == Label || role == Static)
        return;
    if (role == Text && !interfaces.contains(QStringLiteral("org.a11y.atspi.EditableText")))
        return;

    if (!browserOnly && raw.width() > 0 && raw.height() > 0 && node.depth != 0 && visible != window.frameGeometry
        && elements.size() < elementLimit
        && std::none_of(elements.cbegin(), elements.cend(),
                        [&](const CaptureRegionCandidate& candidate) { return candidate.rect == visible; })) {
        elements.append(CaptureRegionCandidate{node.ref.key(), visible, CaptureRegionCandidate::Element, QRect()});
        elementChecks.append(Recorded{node.ref, raw});
    }

    descend(node, inTab, inWeb, childClip, key, underScrollPane, frame);
}

void Scan::descend(const Node& node, bool inTab, bool inWeb, const QRectF& childClip, const QString& key,
                   bool underScrollPane, const std::optional<Frame>& frame)
{
    if (browserOnly && (inTab || inWeb))
        return;
    QList<Node>& queue = inTab || inWeb ? queueB : queueA;
    if (node.depth > deepestExpanded || queue.size() >= queueLimit)
        return;
    const QList<Ref> children = r.children(node.ref);
    // A frame passes to its content only when that is its one child.
    const std::optional<Frame> passed = children.size() == 1 ? frame : std::nullopt;
    for (const Ref& child : children) {
        if (queue.size() >= queueLimit)
            break;
        queue.append(Node{child, node.depth + 1, inWeb, childClip, key, inTab, underScrollPane, passed});
    }
}

void Scan::verify()
{
    const Top& top = tops.constFirst();
    if (r.extents(top.ref, false) != top.extents || !r.showing(top.ref))
        throw ChangedBoundary{};
    for (const FrameDocument& entry : std::as_const(frameDocuments)) {
        const QList<Ref> children = r.children(entry.frame);
        if (children.size() != 1 || children.constFirst() != entry.document || !r.showing(entry.frame)
            || !r.showing(entry.document) || r.extents(entry.frame, false) != entry.frameExtents)
            throw ChangedBoundary{};
        if (entry.extentsMissing) {
            const QRectF now = r.extents(entry.document, true);
            if (now != missingExtents && now != entry.frameExtents)
                throw ChangedBoundary{};
        }
    }
    for (const Recorded& boundary : std::as_const(boundaries)) {
        if (r.extents(boundary.ref, false) != boundary.extents)
            throw ChangedBoundary{};
    }
    for (const Recorded& element : std::as_const(elementChecks)) {
        if (r.extents(element.ref, false) != element.extents)
            throw Unavailable{};
    }
}

QList<CaptureRegionCandidate> Scan::choose()
{
    const CaptureRegionCandidate* chosen = nullptr;
    for (const CaptureRegionCandidate& candidate : std::as_const(viewports)) {
        const bool enclosesAll = std::all_of(viewports.cbegin(), viewports.cend(), [&](const CaptureRegionCandidate& other) {
            return other.id == candidate.id || (other.rect != candidate.rect && candidate.rect.contains(other.rect));
        });
        if (enclosesAll) {
            chosen = &candidate;
            break;
        }
    }
    const bool framesKnown = std::none_of(frameDocuments.cbegin(), frameDocuments.cend(),
                                          [](const FrameDocument& entry) { return entry.extentsMissing; });
    QList<CaptureRegionCandidate> result = elements;
    if (browser && chosen && (framesKnown || viewports.size() == 1)) {
        const QRectF page = chosen->rect;
        result.removeIf([&](const CaptureRegionCandidate& candidate) { return candidate.rect == page; });
        result.append(*chosen);

        const QRectF& frame = window.frameGeometry;
        const Toolbar* navigation = nullptr;
        int qualifying = 0;
        if (near(page.bottom(), frame.bottom())) {
            for (const Toolbar& toolbar : std::as_const(toolbars)) {
                if (toolbar.hasEntry && !toolbar.hasTabList && toolbar.rect.top() < page.top()
                    && toolbar.rect.bottom() <= page.top() + tolerance && near(toolbar.rect.left(), frame.left())
                    && near(toolbar.rect.right(), frame.right())) {
                    navigation = &toolbar;
                    ++qualifying;
                }
            }
        }
        if (qualifying == 1) {
            const QRectF content(frame.left(), navigation->rect.top(), frame.width(),
                                 frame.bottom() - navigation->rect.top());
            if (content != frame) {
                result.append(CaptureRegionCandidate{QStringLiteral("browser-content:") + navigation->ref.key()
                                                         + QLatin1Char(':') + chosen->id,
                                                     content, CaptureRegionCandidate::BrowserContent, QRect()});
            }
        }
    }
    return result;
}

QList<CaptureRegionCandidate> Scan::run()
{
    r.documentPending = false;
    if (!findTop())
        return {};
    const Top& top = tops.constFirst();
    chromium = top.toolkit == QLatin1String("Chromium");
    gecko = top.toolkit == QLatin1String("Gecko");
    browser = chromium || gecko;
    if (browserOnly && !browser)
        return {};
    r.call(top.ref, atspi::accessibleInterface, QStringLiteral("GetAttributes"));

    queueA.append(Node{top.ref, 0, false, window.frameGeometry, QString(), false, false, std::nullopt});
    int taken = 0;
    int readA = 0;
    int readB = 0;
    while (readA < queueA.size() || readB < queueB.size()) {
        r.check();
        // Copies: examining a node appends to the queues.
        const Node node = readA < queueA.size() ? queueA.at(readA++) : queueB.at(readB++);
        examine(node);
        if (++taken >= nodeLimit)
            break;
    }

    verify();
    QList<CaptureRegionCandidate> result = choose();
    r.documentPending = browser && !documentSeen;
    return result;
}

} // namespace

QList<CaptureRegionCandidate> Reader::scan(const WindowCandidate& window, bool browserOnly)
{
    return Scan(*this, window, browserOnly).run();
}

QList<CaptureRegionCandidate> Reader::scanBrowserTargets(const WindowCandidate& window)
{
    const QList<CaptureRegionCandidate> list = scan(window, true);
    if (!documentPending)
        return list;
    if (elapsed() > budgetMs - 81)
        throw Unavailable{};
    QThread::msleep(80);
    check();
    return scan(window, true);
}

} // namespace glimmora::elementreader
