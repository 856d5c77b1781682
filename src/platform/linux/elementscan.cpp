// The scan of one window's accessibility tree: find the window's one
// top-level accessible, walk the tree below it breadth first within fixed
// limits, collect controls, a browser's page and its content area, and read
// every boundary again at the end so that nothing is offered that moved.
//
// An application answers one call at a time, and a busy one (GTK redrawing
// its animations) takes a while to come round to each. The scan therefore
// keeps the calls of the next nodes of the walk, and of the final checks,
// on their way while it works through the replies in the order a call-by-call
// walk would read them: a reply that walk would not have asked for (the
// extents of a node that is not showing, say) is simply dropped, so the
// outcome is the same, only without waiting a round trip for every call.

#include "platform/linux/elementaccessibility_p.h"

#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <optional>

namespace glimmora::elementreader {
namespace {

// The values are AT-SPI's own role numbers, because `examine` compares them directly with the
// unsigned integer that GetRole returns. A role not listed here gets no special handling and can
// still be offered as a control.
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

// Counts nodes taken from the queues, including repeated and hidden ones, so it bounds the walk
// even when a tree lists the same nodes again and again.
constexpr int nodeLimit = 512;
// A node at depth 17 is still asked for its children. Those children, at depth 18, are examined
// but not expanded.
constexpr int deepestExpanded = 17;
// Applies to each queue separately and counts every entry ever appended, since reading moves an
// index forward and removes nothing.
constexpr int queueLimit = 512;
constexpr int elementLimit = 256;
// Minimum width and height of the visible part of a node. A 200 by 7 strip is dropped together
// with everything below it.
constexpr double smallest = 8.0;
constexpr double tolerance = 1.0;
// Nodes of the walk whose calls are sent ahead of the one examined, and
// calls of the final checks on their way at once. Kept small enough that an
// application working through them in turn answers the last one well within
// a call's time-out.
constexpr int nodesAhead = 8;
constexpr int checksAhead = 40;

// What a component without a place on screen reports. It must be tested before any coordinate
// conversion, which would turn it into an ordinary-looking rectangle.
const QRectF missingExtents(-1, -1, -1, -1);

// `extents` is the window as the application reports it, `screenRect` the same window as the
// compositor places it. The offset between the two converts the raw extents of nodes below it to
// global logical coordinates.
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

// A queue entry: an accessible together with what its ancestors determined about it, so that
// examining it never needs to look back up the tree.
struct Node
{
    Ref ref;
    int depth = 0;
    bool inWebDocument = false;
    // Visible part of the nearest ancestor that has geometry, in global logical coordinates. The
    // top-level accessible starts with the window's frame.
    QRectF clip;
    // Key into `m_toolbars` of the innermost enclosing toolbar, empty outside one. It passes
    // through any number of levels.
    QString toolbarKey;
    bool inTabList = false;
    // Describes the direct parent only: `examine` starts again from false for each node, so
    // grandchildren of a scroll pane do not inherit it.
    bool underScrollPane = false;
    std::optional<Frame> frame;
};

// A web document found as the only child of a browser's internal frame. `verify` uses it to
// confirm that the frame still holds this very document.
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

// Extents exactly as the application sent them, before conversion or clipping, so that the final
// check can compare like with like.
struct Recorded
{
    Ref ref;
    QRectF extents;
};

// The five calls that examining one node may need, sent together.
struct NodeCalls
{
    QDBusPendingCall state;
    QDBusPendingCall role;
    QDBusPendingCall interfaces;
    QDBusPendingCall extents;
    QDBusPendingCall children;
};

// Calls planned in the order their replies are taken, each sent once fewer
// than `depth` planned calls before it are still untaken. Replies may be
// taken with gaps (a check that failed early needs no more of them).
class CallPlan
{
public:
    CallPlan(Reader& reader, int depth)
        : m_r(reader)
        , m_depth(depth)
    {
    }

    // Only plans the call; nothing goes out until a `take`. The returned index stays valid because
    // planned calls are never removed or reordered.
    int add(const Ref& target, const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        m_planned.append(Planned{target, interface, method, arguments});
        return int(m_planned.size()) - 1;
    }
    int addState(const Ref& target) { return add(target, atspi::accessibleInterface, QStringLiteral("GetState")); }
    int addExtents(const Ref& target)
    {
        return add(target, atspi::componentInterface, QStringLiteral("GetExtents"), {atspi::windowCoordinates});
    }
    int addChildren(const Ref& target)
    {
        return add(target, atspi::accessibleInterface, QStringLiteral("GetChildren"));
    }

    // Sends in planned order until `index + m_depth` calls are out, then takes the reply asked
    // for. With a depth of 4, take(0) sends calls 0 to 3 and take(1) adds call 4. The depth must
    // be at least 1, or the requested call itself might not have been sent.
    QVariant take(int index)
    {
        while (m_sent.size() < m_planned.size() && m_sent.size() < index + m_depth) {
            const Planned& next = m_planned.at(m_sent.size());
            m_sent.append(m_r.send(next.target, next.interface, next.method, next.arguments));
        }
        return m_r.take(m_sent.at(index));
    }
    bool showing(int index) { return Reader::showingReply(take(index)); }
    QRectF extents(int index, bool allowMissing) { return Reader::extentsReply(take(index), allowMissing); }
    QList<Ref> children(int index) { return Reader::childrenReply(take(index)); }

private:
    struct Planned
    {
        Ref target;
        QString interface;
        QString method;
        QVariantList arguments;
    };
    Reader& m_r;
    const int m_depth;
    QList<Planned> m_planned;
    QList<QDBusPendingCall> m_sent;
};

// The limit is inclusive: 100 and 101 are near, 100 and 101.5 are not. It absorbs rounding between
// the compositor's logical geometry and the application's numbers.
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
    // Keeps references to the reader and the window, so both must outlive the scan. The walk's
    // state accumulates in the members, so an object serves for a single `run`.
    Scan(Reader& reader, const WindowCandidate& window, bool browserOnly)
        : m_r(reader)
        , m_window(window)
        , m_browserOnly(browserOnly)
    {
    }

    QList<CaptureRegionCandidate> run();

private:
    bool findTop();
    void sendAhead(qsizetype readA, qsizetype readB, int nodesLeft);
    NodeCalls callsOf(const Ref& ref);
    void examine(const Node& node);
    void descend(const Node& node, const QDBusPendingCall& childrenCall, bool inTab, bool inWeb,
                 const QRectF& childClip, const QString& key, bool underScrollPane, const std::optional<Frame>& frame);
    void verify();
    QList<CaptureRegionCandidate> choose();

    Reader& m_r;
    const WindowCandidate& m_window;
    const bool m_browserOnly;

    // Holds applications and their top-level children alike. A window listed twice would otherwise
    // be matched twice and make `findTop` fail as ambiguous.
    QSet<QString> m_seenTops;
    QSet<QString> m_seenNodes;
    // Calls already sent for nodes not yet examined, by node key. `examine` removes an entry when
    // it uses it.
    QHash<QString, NodeCalls> m_sentAhead;
    QList<Top> m_tops;
    // Queue A holds the application's own interface, queue B whatever lies below tab lists and web
    // documents. B is read only while A is empty, so a large page cannot use up the node limit
    // before the toolbars are found.
    QList<Node> m_queueA;
    QList<Node> m_queueB;
    QList<CaptureRegionCandidate> m_elements;
    QList<CaptureRegionCandidate> m_viewports;
    QList<FrameDocument> m_frameDocuments;
    QHash<QString, Toolbar> m_toolbars;
    // Extents that the page and content area depend on. A change here raises `ChangedBoundary`,
    // while a change in `m_elementChecks` raises `Unavailable`.
    QList<Recorded> m_boundaries;
    // Grows together with `m_elements`, so each offered control has its raw extents read again.
    QList<Recorded> m_elementChecks;
    bool m_documentSeen = false;
    bool m_chromium = false;
    bool m_gecko = false;
    bool m_browser = false;
};

// Matches the window by process, then by size, visibility and position. It succeeds only with
// exactly one match: with two equal windows of one process there is no telling which is meant, so
// the scan gives nothing.
bool Scan::findTop()
{
    const Ref registryRoot{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    const Ref registry{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry")};
    const Ref driver{QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")};
    const QRectF& client = m_window.clientGeometry;
    const QRectF& buffer = m_window.bufferGeometry;

    // The bus daemon answers every application's process at once.
    QList<Ref> applications;
    CallPlan processes(m_r, checksAhead);
    for (const Ref& application : m_r.children(registryRoot)) {
        if (m_seenTops.contains(application.key()))
            continue;
        m_seenTops.insert(application.key());
        applications.append(application);
        processes.add(driver, driver.service, QStringLiteral("GetConnectionUnixProcessID"), {application.service});
    }

    for (qsizetype a = 0; a < applications.size(); ++a) {
        const Ref& application = applications.at(a);
        if (processes.take(int(a)).toLongLong() != m_window.pid)
            continue;
        // Four calls at a depth of 4, so the first `take` puts all of them on their way together.
        CallPlan about(m_r, 4);
        const int toolkitCall = about.add(application, QStringLiteral("org.freedesktop.DBus.Properties"),
                                          QStringLiteral("Get"),
                                          {QStringLiteral("org.a11y.atspi.Application"), QStringLiteral("ToolkitName")});
        const int registerCall = about.add(registry, QStringLiteral("org.a11y.atspi.Registry"),
                                           QStringLiteral("RegisterEvent"),
                                           {QStringLiteral("object:children-changed"), QStringList(), application.service});
        const int attributesCall = about.add(application, atspi::accessibleInterface, QStringLiteral("GetAttributes"));
        const int childrenCall = about.addChildren(application);
        const QString toolkit = qvariant_cast<QDBusVariant>(about.take(toolkitCall)).variant().toString();
        about.take(registerCall);
        about.take(attributesCall);

        // Each candidate's extents and state; the state counts only for one
        // of the window's size.
        QList<Ref> candidates;
        CallPlan geometry(m_r, checksAhead);
        for (const Ref& child : about.children(childrenCall)) {
            if (m_seenTops.contains(child.key()))
                continue;
            m_seenTops.insert(child.key());
            candidates.append(child);
            // Two calls per candidate, extents and then state, so candidate c has indexes 2c and
            // 2c + 1: candidate 3 uses 6 and 7. The candidate list and the plan must therefore
            // grow in step.
            geometry.addExtents(child);
            geometry.addState(child);
        }
        for (qsizetype c = 0; c < candidates.size(); ++c) {
            const Ref& child = candidates.at(c);
            const QRectF ext = geometry.extents(int(2 * c), false);
            QPointF origin;
            QSizeF size;
            // Toolkits differ in whether their top-level accessible covers the client area or the
            // whole buffer. The client area is tried first; when it is empty or differs in size,
            // the buffer decides.
            if (client.width() > 0 && client.height() > 0 && sameSize(ext, client)) {
                origin = client.topLeft();
                size = client.size();
            } else if (sameSize(ext, buffer)) {
                origin = buffer.topLeft();
                size = buffer.size();
            } else {
                continue;
            }
            if (!geometry.showing(int(2 * c + 1)))
                continue;
            // Applications may report positions globally or relative to their buffer, and both are
            // accepted. With the buffer at (100, 50) and the client area at (110, 80), extents
            // starting at (110, 80) or at (10, 30) fit.
            const QPointF relative = origin - buffer.topLeft();
            const bool placed = ext.topLeft() == origin // fuzzy in Qt 6
                || (near(ext.x(), origin.x()) && near(ext.y(), origin.y()))
                || (near(ext.x(), relative.x()) && near(ext.y(), relative.y()));
            if (!placed)
                continue;
            // The compositor's rectangle is stored rather than the reported one, which may be
            // relative and off by the tolerance.
            m_tops.append(Top{child, ext, QRectF(origin, size), toolkit});
        }
    }
    return m_tops.size() == 1;
}

// Sends the calls of the next nodes the walk will take (queue A's, then
// queue B's), up to `nodesAhead` of them and no more than the walk may still
// take.
void Scan::sendAhead(qsizetype readA, qsizetype readB, int nodesLeft)
{
    // Counts upcoming nodes whether or not their calls are already out, so each turn tops the
    // window up to the limit instead of sending that many more.
    int ahead = 0;
    const int limit = std::min(nodesAhead, nodesLeft);
    const auto consider = [&](const Node& node) {
        const QString key = node.ref.key();
        // A node can be queued through several parents. `examine` will skip it, so calls for it
        // would be wasted.
        if (m_seenNodes.contains(key))
            return;
        ++ahead;
        if (!m_sentAhead.contains(key))
            m_sentAhead.insert(key, callsOf(node.ref));
    };
    // Follows the walk's own order; queue B is considered only when queue A has too few nodes left
    // to fill the window.
    for (qsizetype i = readA; i < m_queueA.size() && ahead < limit; ++i)
        consider(m_queueA.at(i));
    for (qsizetype i = readB; i < m_queueB.size() && ahead < limit; ++i)
        consider(m_queueB.at(i));
}

NodeCalls Scan::callsOf(const Ref& ref)
{
    return NodeCalls{m_r.sendState(ref), m_r.send(ref, atspi::accessibleInterface, QStringLiteral("GetRole")),
                     m_r.send(ref, atspi::accessibleInterface, QStringLiteral("GetInterfaces")), m_r.sendExtents(ref),
                     m_r.sendChildren(ref)};
}

// Judges one node: takes its replies as far as they are needed, converts and clips its rectangle,
// records what it contributes and queues its children. Returning without `descend` discards the
// whole subtree, whereas a node that merely lacks geometry is passed through.
void Scan::examine(const Node& node)
{
    const QString nodeKey = node.ref.key();
    if (m_seenNodes.contains(nodeKey))
        return;
    m_seenNodes.insert(nodeKey);
    const auto ahead = m_sentAhead.constFind(nodeKey);
    // The calls are copied before the entry is removed, since removal invalidates the iterator. A
    // node not sent ahead has its calls sent now.
    const NodeCalls calls = ahead != m_sentAhead.cend() ? *ahead : callsOf(node.ref);
    m_sentAhead.remove(nodeKey);
    // A hidden node ends here with its descendants, and its other four replies are never taken.
    if (!Reader::showingReply(m_r.take(calls.state)))
        return;

    const uint role = m_r.take(calls.role).toUInt();
    const bool inWeb = node.inWebDocument || role == DocumentWeb;
    bool inTab = node.inTabList;
    // In Chromium every tab list counts, in Gecko only one inside a toolbar. Everything below it
    // goes to queue B and can yield neither a page nor a toolbar.
    if (!inTab && role == PageTabList)
        inTab = m_chromium || (m_gecko && !node.toolbarKey.isEmpty());
    QString key = node.toolbarKey;
    // Until the node's own rectangle is known its children inherit its clip, which is what a node
    // without geometry passes on.
    QRectF childClip = node.clip;
    bool underScrollPane = false;
    std::optional<Frame> frame;

    const QStringList interfaces = m_r.take(calls.interfaces).toStringList();
    if (!interfaces.contains(atspi::componentInterface)) {
        descend(node, calls.children, inTab, inWeb, childClip, key, underScrollPane, frame);
        return;
    }

    // A document that is the only child of a tracked frame may lack extents, because the frame's
    // visible area can stand in for them.
    const bool allowMissing = role == DocumentWeb && node.frame.has_value();
    // Firefox keeps its collapsed menu bar showing with no extents at all
    // (-1 everywhere). Such a node has no place on screen to offer, but it
    // must not abandon the whole window: it is passed through like a node
    // without geometry.
    const QRectF raw = Reader::extentsReply(m_r.take(calls.extents), true);
    if (raw == missingExtents && !allowMissing) {
        descend(node, calls.children, inTab, inWeb, childClip, key, underScrollPane, frame);
        return;
    }
    const Top& top = m_tops.constFirst();
    QRectF rect;
    const bool missing = allowMissing && raw == missingExtents;
    if (missing) {
        // The parent is the frame itself, so this clip is the frame's visible rectangle.
        rect = node.clip;
    } else if (m_chromium && inWeb) {
        // Chromium reports web content in device pixels of its buffer.
        const double s = m_window.scale;
        // With scale 2 and the buffer at (100, 50), raw extents (300, 200, 800, 600) become (250,
        // 150, 400, 300).
        rect = QRectF(raw.x() / s + m_window.bufferGeometry.x(), raw.y() / s + m_window.bufferGeometry.y(),
                      raw.width() / s, raw.height() / s);
    } else {
        // Subtracting the top-level's reported origin makes this work for either convention. With
        // the window at (100, 50), a control reported at (20, 30) against a top at (0, 0), or at
        // (120, 80) against a top at (100, 50), lands at (120, 80) both times.
        rect = QRectF(raw.x() - top.extents.x() + top.screenRect.x(), raw.y() - top.extents.y() + top.screenRect.y(),
                      raw.width(), raw.height());
    }
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    // Ancestors clip their descendants, so a control scrolled partly out of view is offered only
    // as far as it shows.
    const QRectF visible = rect & node.clip & m_window.frameGeometry;
    if (visible.width() < smallest || visible.height() < smallest)
        return;
    childClip = visible;

    if (role == DocumentWeb && !inTab) {
        m_documentSeen = true;
        // Only the outermost document is a page candidate. A document nested in it, such as an
        // embedded frame, is part of that page.
        if (!node.inWebDocument) {
            QString id = QStringLiteral("web-viewport:") + node.ref.key();
            if (node.frame) {
                id += QLatin1Char(':') + node.frame->ref.key();
                m_frameDocuments.append(FrameDocument{node.frame->ref, node.frame->extents, node.ref, missing});
            }
            m_viewports.append(CaptureRegionCandidate{id, visible, CaptureRegionCandidate::WebPage, QRect()});
            // A document without extents has nothing to compare later; `verify` checks it through
            // its frame instead.
            if (raw.width() > 0 && raw.height() > 0)
                m_boundaries.append(Recorded{node.ref, raw});
        }
    }

    if (m_browser && !inWeb && !inTab) {
        if (role == ToolBar) {
            // Replaces an inherited key, so entries and tab lists below a nested toolbar are
            // credited to the inner one.
            key = node.ref.key();
            m_toolbars.insert(key, Toolbar{node.ref, visible, false, false});
            // The toolbar's top edge may become the top of the content area, so its position is
            // checked again as strictly as the page's.
            m_boundaries.append(Recorded{node.ref, raw});
        }
        // Scroll panes and frames count only when they lie within their clip, give or take the
        // tolerance; one that is partly cut off is not tracked.
        if (m_gecko && node.clip.adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(rect)) {
            if (role == ScrollPane)
                underScrollPane = true;
            else if (role == InternalFrame && node.underScrollPane)
                frame = Frame{node.ref, raw};
        }
    }

    // Unlike the block above, this also runs inside tab lists, because the tab list itself has to
    // mark its toolbar. An empty key finds nothing.
    if (m_browser && !inWeb) {
        const auto toolbar = m_toolbars.find(key);
        if (toolbar != m_toolbars.end()) {
            if (role == Entry || role == ComboBox)
                toolbar->hasEntry = true;
            else if (role == PageTabList)
                toolbar->hasTabList = true;
        }
    }

    // Static text is neither offered nor expanded. The same goes for text that cannot be edited,
    // below.
    if (role == Label || role == Static)
        return;
    if (role == Text && !interfaces.contains(QStringLiteral("org.a11y.atspi.EditableText")))
        return;

    // The top-level itself and anything filling the whole frame are left out, as they only repeat
    // the window. Of several nodes with the same visible rectangle the first one walked is kept,
    // so a panel wins over a button that fills it.
    if (!m_browserOnly && raw.width() > 0 && raw.height() > 0 && node.depth != 0 && visible != m_window.frameGeometry
        && m_elements.size() < elementLimit
        && std::none_of(m_elements.cbegin(), m_elements.cend(),
                        [&](const CaptureRegionCandidate& candidate) { return candidate.rect == visible; })) {
        m_elements.append(CaptureRegionCandidate{node.ref.key(), visible, CaptureRegionCandidate::Element, QRect()});
        m_elementChecks.append(Recorded{node.ref, raw});
    }

    descend(node, calls.children, inTab, inWeb, childClip, key, underScrollPane, frame);
}

// Queues a node's children with the state they inherit. A node that is too deep, or whose queue is
// full, keeps its place in the result but its children's reply is never taken.
void Scan::descend(const Node& node, const QDBusPendingCall& childrenCall, bool inTab, bool inWeb,
                   const QRectF& childClip, const QString& key, bool underScrollPane, const std::optional<Frame>& frame)
{
    // A browser-only scan needs just the toolbars and the outermost page, so it stops at tab lists
    // and documents.
    if (m_browserOnly && (inTab || inWeb))
        return;
    QList<Node>& queue = inTab || inWeb ? m_queueB : m_queueA;
    if (node.depth > deepestExpanded || queue.size() >= queueLimit)
        return;
    const QList<Ref> children = Reader::childrenReply(m_r.take(childrenCall));
    // A frame passes to its content only when that is its one child.
    const std::optional<Frame> passed = children.size() == 1 ? frame : std::nullopt;
    for (const Ref& child : children) {
        if (queue.size() >= queueLimit)
            break;
        queue.append(Node{child, node.depth + 1, inWeb, childClip, key, inTab, underScrollPane, passed});
    }
}

// Reads again everything the result rests on. Any difference throws, so a window that changed
// during the walk yields no regions at all rather than a partly outdated list.
void Scan::verify()
{
    // Every check's calls are planned first and their replies taken in the
    // order below, so the first failure decides as it would one call at a
    // time.
    CallPlan plan(m_r, checksAhead);
    const Top& top = m_tops.constFirst();
    const int topExtents = plan.addExtents(top.ref);
    const int topState = plan.addState(top.ref);
    struct FrameCalls
    {
        // Indexes into the plan for one frame. `documentExtents` is -1 when the document had
        // extents of its own, and must not be taken then.
        int children, frameState, documentState, frameExtents, documentExtents;
    };
    QList<FrameCalls> frameCalls;
    for (const FrameDocument& entry : std::as_const(m_frameDocuments)) {
        frameCalls.append(FrameCalls{plan.addChildren(entry.frame), plan.addState(entry.frame),
                                     plan.addState(entry.document), plan.addExtents(entry.frame),
                                     entry.extentsMissing ? plan.addExtents(entry.document) : -1});
    }
    QList<int> boundaryCalls;
    for (const Recorded& boundary : std::as_const(m_boundaries))
        boundaryCalls.append(plan.addExtents(boundary.ref));
    QList<int> elementCalls;
    for (const Recorded& element : std::as_const(m_elementChecks))
        elementCalls.append(plan.addExtents(element.ref));

    if (plan.extents(topExtents, false) != top.extents || !plan.showing(topState))
        throw ChangedBoundary{};
    for (qsizetype i = 0; i < m_frameDocuments.size(); ++i) {
        const FrameDocument& entry = m_frameDocuments.at(i);
        const FrameCalls& calls = frameCalls.at(i);
        const QList<Ref> children = plan.children(calls.children);
        // The tests stop at the first failure and leave the later replies untaken, which
        // `CallPlan` allows.
        if (children.size() != 1 || children.constFirst() != entry.document || !plan.showing(calls.frameState)
            || !plan.showing(calls.documentState) || plan.extents(calls.frameExtents, false) != entry.frameExtents)
            throw ChangedBoundary{};
        if (entry.extentsMissing) {
            // Extents that were missing may have arrived since. They are accepted only when they
            // equal the frame's, the area that was assumed for the document.
            const QRectF now = plan.extents(calls.documentExtents, true);
            if (now != missingExtents && now != entry.frameExtents)
                throw ChangedBoundary{};
        }
    }
    for (qsizetype i = 0; i < m_boundaries.size(); ++i) {
        if (plan.extents(boundaryCalls.at(i), false) != m_boundaries.at(i).extents)
            throw ChangedBoundary{};
    }
    for (qsizetype i = 0; i < m_elementChecks.size(); ++i) {
        if (plan.extents(elementCalls.at(i), false) != m_elementChecks.at(i).extents)
            throw Unavailable{};
    }
}

// Puts the answer together in the promised order: controls, then the page, then the content area.
// The last two appear only when the evidence points to a single choice.
QList<CaptureRegionCandidate> Scan::choose()
{
    const CaptureRegionCandidate* chosen = nullptr;
    for (const CaptureRegionCandidate& candidate : std::as_const(m_viewports)) {
        // The page must strictly contain every other candidate. A single one qualifies trivially;
        // two side by side, or two with equal rectangles, leave none chosen.
        const bool enclosesAll = std::all_of(m_viewports.cbegin(), m_viewports.cend(), [&](const CaptureRegionCandidate& other) {
            return other.id == candidate.id || (other.rect != candidate.rect && candidate.rect.contains(other.rect));
        });
        if (enclosesAll) {
            chosen = &candidate;
            break;
        }
    }
    // A document without extents was measured by its frame, which is too weak a basis for
    // preferring it over others. It is therefore accepted only when it is the sole candidate.
    const bool framesKnown = std::none_of(m_frameDocuments.cbegin(), m_frameDocuments.cend(),
                                          [](const FrameDocument& entry) { return entry.extentsMissing; });
    QList<CaptureRegionCandidate> result = m_elements;
    if (m_browser && chosen && (framesKnown || m_viewports.size() == 1)) {
        const QRectF page = chosen->rect;
        // The page's document was usually recorded as a control too, and the same rectangle should
        // not be offered twice.
        result.removeIf([&](const CaptureRegionCandidate& candidate) { return candidate.rect == page; });
        result.append(*chosen);

        const QRectF& frame = m_window.frameGeometry;
        const Toolbar* navigation = nullptr;
        int qualifying = 0;
        // The content area runs down to the frame's bottom edge, so it makes sense only when the
        // page reaches that edge.
        if (near(page.bottom(), frame.bottom())) {
            for (const Toolbar& toolbar : std::as_const(m_toolbars)) {
                // The navigation bar is recognised by its shape: it has an entry or combo box,
                // holds no tab list, sits above the page and spans the frame's full width.
                if (toolbar.hasEntry && !toolbar.hasTabList && toolbar.rect.top() < page.top()
                    && toolbar.rect.bottom() <= page.top() + tolerance && near(toolbar.rect.left(), frame.left())
                    && near(toolbar.rect.right(), frame.right())) {
                    navigation = &toolbar;
                    ++qualifying;
                }
            }
        }
        // With two such bars the upper edge would be a guess, so no content area is offered.
        if (qualifying == 1) {
            // From the bar's top to the frame's bottom: a frame of (0, 0, 1200, 800) with the
            // bar's top at 40 gives (0, 40, 1200, 760).
            const QRectF content(frame.left(), navigation->rect.top(), frame.width(),
                                 frame.bottom() - navigation->rect.top());
            // When the bar starts at the very top of the frame, the area would be the whole window
            // again.
            if (content != frame) {
                result.append(CaptureRegionCandidate{QStringLiteral("browser-content:") + navigation->ref.key()
                                                         + QLatin1Char(':') + chosen->id,
                                                     content, CaptureRegionCandidate::BrowserContent, QRect()});
            }
        }
    }
    return result;
}

// Runs the steps in their required order: the top-level supplies toolkit and offsets for the walk,
// the walk fills the lists `verify` checks, and `choose` sees only data that passed.
QList<CaptureRegionCandidate> Scan::run()
{
    // Cleared first, so that an early return or a thrown failure does not leave an earlier scan's
    // value behind.
    m_r.documentPending = false;
    if (!findTop())
        return {};
    const Top& top = m_tops.constFirst();
    m_chromium = top.toolkit == QLatin1String("Chromium");
    m_gecko = top.toolkit == QLatin1String("Gecko");
    m_browser = m_chromium || m_gecko;
    if (m_browserOnly && !m_browser)
        return {};
    const QDBusPendingCall attributes = m_r.send(top.ref, atspi::accessibleInterface, QStringLiteral("GetAttributes"));

    m_queueA.append(Node{top.ref, 0, false, m_window.frameGeometry, QString(), false, false, std::nullopt});
    sendAhead(0, 0, nodeLimit);
    m_r.take(attributes);
    int taken = 0;
    qsizetype readA = 0;
    qsizetype readB = 0;
    while (readA < m_queueA.size() || readB < m_queueB.size()) {
        m_r.check();
        // Called before the next node is taken, so that node's own calls are among those sent.
        sendAhead(readA, readB, nodeLimit - taken);
        // Copies: examining a node appends to the queues.
        const Node node = readA < m_queueA.size() ? m_queueA.at(readA++) : m_queueB.at(readB++);
        examine(node);
        // Reaching the limit is no failure: what was collected so far is still verified and
        // offered.
        if (++taken >= nodeLimit)
            break;
    }

    verify();
    QList<CaptureRegionCandidate> result = choose();
    // Set when a browser showed no web document, which can mean its page is not in the tree yet.
    // `scanBrowserTargets` reads it to decide on a second attempt.
    m_r.documentPending = m_browser && !m_documentSeen;
    return result;
}

} // namespace

// Each call builds a new `Scan`, so a repeated attempt inherits no nodes, toolbars or sent calls.
QList<CaptureRegionCandidate> Reader::scan(const WindowCandidate& window, bool browserOnly)
{
    return Scan(*this, window, browserOnly).run();
}

// Allows one repeat when the browser's document was missing. The second answer is final, even if
// there is still no document.
QList<CaptureRegionCandidate> Reader::scanBrowserTargets(const WindowCandidate& window)
{
    const QList<CaptureRegionCandidate> list = scan(window, true);
    if (!documentPending)
        return list;
    // Leaves room for the pause below plus one millisecond. With a budget of 1000, a repeat is
    // still allowed at 919 elapsed but not at 920.
    if (elapsed() > budgetMs - 81)
        throw Unavailable{};
    // Blocks the calling thread, so this belongs on a worker and not on the thread that runs the
    // interface.
    QThread::msleep(80);
    check();
    return scan(window, true);
}

} // namespace glimmora::elementreader
