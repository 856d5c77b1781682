// The search for the one scrollable area of a window: a pane beside a
// scroll bar that exposes its value, or a browser's web page.

#include "platform/linux/scrollaccessibility_p.h"

#include <QSet>

#include <cmath>

namespace glimmora::scrolljob {
namespace {

constexpr uint roleLabel = 29;
constexpr uint roleScrollBar = 48;
constexpr uint roleTable = 55;
constexpr uint roleTerminal = 60;
constexpr uint roleText = 61;
constexpr uint roleToolBar = 63;
constexpr uint roleViewport = 68;
constexpr uint roleSection = 85;
constexpr uint roleDocument = 95;

const QString actionInterface = QStringLiteral("org.a11y.atspi.Action");
const QString valueInterface = QStringLiteral("org.a11y.atspi.Value");

// One entry of the window's tree, kept as a flat list. The parent is an index into that list, or
// −1 for the window, and stays valid because entries are only appended.
struct Node
{
    Ref ref;
    int parent = -1;
    uint role = 0;
    QRectF rect;
    QStringList interfaces;
    bool read = false; // false for a repeated accessible
};

// Makes an entry that holds only its reference and parent. The walk in probe fills in the rest
// when it gets there.
Node unread(const Ref& ref, int parent)
{
    Node node;
    node.ref = ref;
    node.parent = parent;
    return node;
}

bool positive(const QRectF& r)
{
    return r.width() > 0 && r.height() > 0;
}

// The slack itself still counts: with a slack of 1, 600 and 601 match.
bool within(double a, double b, double slack)
{
    return std::abs(a - b) <= slack;
}

// Inside `outer` grown by `grow` on each side.
bool inside(const QRectF& r, const QRectF& outer, double grow)
{
    return r.left() >= outer.left() - grow && r.top() >= outer.top() - grow && r.right() <= outer.right() + grow
        && r.bottom() <= outer.bottom() + grow;
}

// The window's client rectangle grown by 1 px on each side.
QRectF clientSlack(const WindowCandidate& window)
{
    return window.clientGeometry.adjusted(-1, -1, 1, 1);
}

} // namespace

// Finds the window's accessible by process and size, walks its tree, then collects web pages and
// panes beside a scroll bar as candidates. Exactly one may remain; none or several end in an
// ambiguous stop. The one found is verified before it is returned.
Issued ScrollWorker::probe(const WindowCandidate& window)
{
    const Ref root{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    const Ref registry{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry")};
    const QList<Ref> applications = children(root);
    if (applications.size() > 128)
        throw GLIMMORA_SCROLL_STOP("limit");

    // Failures of single reads on applications and windows are absorbed
    // after the budget check (which raises a cancel or the time-out).
    const auto absorbed = [this](const std::function<void()>& step) {
        try {
            step();
            return true;
        } catch (const Stop&) {
            check();
            return false;
        }
    };

    QList<Ref> matched;
    QSet<QString> seenApplications;
    bool chromium = false;
    bool gecko = false;
    for (const Ref& application : applications) {
        // The registry's list may name an application twice, and it needs to be questioned only
        // once.
        if (seenApplications.contains(application.key()))
            continue;
        seenApplications.insert(application.key());
        quint32 pid = 0;
        // A process id of 0 is treated as unknown. Other applications are left before any of their
        // windows are read.
        if (!absorbed([&] { pid = process(application); }) || pid == 0 || qint64(pid) != window.pid)
            continue;
        QString toolkit;
        // A failed read leaves the name empty. The application stays in the search but is treated
        // as neither Chromium nor Gecko.
        absorbed([&] {
            toolkit = property(application, QStringLiteral("org.a11y.atspi.Application"), QStringLiteral("ToolkitName"))
                          .toString();
        });
        // Neither answer is used. The attributes are requested only if the registration went
        // through, and a failure of either does not take the application out of the search.
        if (absorbed([&] {
                call(registry, QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"),
                     {QStringLiteral("object:children-changed"), QStringList(), application.service});
            }))
            absorbed([&] { call(application, atspi::accessibleInterface, QStringLiteral("GetAttributes")); });
        QList<Ref> tops;
        if (!absorbed([&] { tops = children(application); }))
            continue;
        QSet<QString> seenTops;
        for (const Ref& top : std::as_const(tops)) {
            if (seenTops.contains(top.key()))
                continue;
            seenTops.insert(top.key());
            QRectF box;
            if (!absorbed([&] { box = extents(top); }))
                continue;
            const QRectF& client = window.clientGeometry;
            const QRectF& buffer = window.bufferGeometry;
            // Only sizes are compared, not positions. A window may report either its client size
            // or its buffer size, each within 1 px.
            const bool clientSize = within(box.width(), client.width(), 1) && within(box.height(), client.height(), 1);
            const bool bufferSize = positive(buffer) && within(box.width(), buffer.width(), 1)
                && within(box.height(), buffer.height(), 1);
            if ((clientSize || bufferSize) && !matched.contains(top)) {
                matched.append(top);
                // These flags describe the last match, which is enough because the check after the
                // loop accepts only a single match.
                chromium = toolkit == QLatin1String("Chromium");
                gecko = toolkit == QLatin1String("Gecko");
            }
        }
    }
    if (matched.size() != 1)
        throw GLIMMORA_SCROLL_STOP("ambiguous");
    const Ref windowRef = matched.constFirst();
    absorbed([&] { call(windowRef, atspi::accessibleInterface, QStringLiteral("GetAttributes")); });

    // The window's tree, breadth first, not into pages, labels, tables,
    // terminals, text fields or a browser's tool bars.
    QList<Node> nodes{unread(windowRef, -1)};
    QSet<QString> visited;
    // The list grows while it is walked: children go to its end, so each level is finished before
    // the next one starts.
    for (int i = 0; i < nodes.size(); ++i) {
        // The limit counts entries waiting to be read and repeated ones as well, so it bounds the
        // list and not just the visited elements.
        if (nodes.size() > 256)
            throw GLIMMORA_SCROLL_STOP("limit");
        // A repeated accessible keeps its place in the list but is not read, which also ends loops
        // in the tree. Later passes skip it by its read flag.
        if (visited.contains(nodes.at(i).ref.key()))
            continue;
        visited.insert(nodes.at(i).ref.key());
        // The entry is filled in as a copy and stored before children are appended, since
        // appending may move the list's storage and leave a reference dangling.
        Node node = nodes.at(i);
        node.read = true;
        node.role = call(node.ref, atspi::accessibleInterface, QStringLiteral("GetRole")).toUInt();
        node.interfaces = call(node.ref, atspi::accessibleInterface, QStringLiteral("GetInterfaces")).toStringList();
        // An element without the component interface keeps an empty rectangle and so fails the
        // size tests for bars and panes.
        if (node.interfaces.contains(atspi::componentInterface))
            node.rect = extents(node.ref);
        nodes[i] = node;
        // Documents are leaves here because pageCandidate and geckoCandidate look into them on
        // their own terms.
        const bool leaf = node.role == roleDocument || node.role == roleLabel || node.role == roleTable
            || node.role == roleTerminal || node.role == roleText
            || ((chromium || gecko) && node.role == roleToolBar);
        if (leaf)
            continue;
        const QList<Ref> kids = children(node.ref);
        if (kids.size() > 128)
            throw GLIMMORA_SCROLL_STOP("limit");
        for (const Ref& kid : kids)
            nodes.append(unread(kid, i));
    }

    // In Gecko the showing documents are counted before any is judged. A second one makes the
    // window ambiguous even if it could not have become a candidate.
    if (gecko) {
        int documents = 0;
        for (const Node& node : std::as_const(nodes)) {
            if (node.read && node.role == roleDocument && showing(node.ref))
                ++documents;
        }
        if (documents != 1)
            throw GLIMMORA_SCROLL_STOP("ambiguous");
    }

    QList<Issued> candidates;
    for (const Node& node : std::as_const(nodes)) {
        if (!node.read || node.role != roleDocument || !node.interfaces.contains(atspi::componentInterface)
            || !node.interfaces.contains(actionInterface) || !showing(node.ref))
            continue;
        std::optional<Issued> page;
        // A Gecko page is recognised by its layout. Other documents must offer both scroll
        // actions, as one alone would not allow going there and back.
        if (gecko) {
            page = geckoCandidate(window, windowRef, nodes.constFirst().rect, node.ref, node.rect);
        } else {
            const QStringList names = actions(node.ref);
            if (names.contains(QStringLiteral("scrollDown")) && names.contains(QStringLiteral("scrollUp")))
                page = pageCandidate(window, windowRef, node.ref, node.rect, chromium);
        }
        if (page)
            candidates.append(*page);
    }

    // Only upright bars are considered: at most 64 px wide, at least 64 high and at least three
    // times as high as wide. A bar of 14 by 600 passes; one of 30 by 80 does not, as 80 is less
    // than 90.
    for (const Node& bar : std::as_const(nodes)) {
        const QRectF s = bar.rect;
        if (!bar.read || bar.role != roleScrollBar || !bar.interfaces.contains(valueInterface) || s.width() > 64
            || s.height() < 64 || s.height() < 3 * s.width() || bar.parent < 0)
            continue;
        int parent = bar.parent;
        if (near(nodes.at(parent).rect, s)) {
            // A wrapper around the bar: the pane is the wrapper's sibling.
            parent = nodes.at(parent).parent;
            if (parent < 0)
                continue;
        }
        for (int j = 0; j < nodes.size(); ++j) {
            const Node& pane = nodes.at(j);
            if (!pane.read || pane.parent != parent || &pane == &bar)
                continue;
            const QRectF p = pane.rect;
            // The pane must start and end level with the bar within 3 px, which tells it from
            // other siblings that merely touch the bar.
            if (p.width() < 64 || p.height() < 64 || !within(p.y(), s.y(), 3) || !within(p.height(), s.height(), 3))
                continue;
            // A pane may end where the bar begins, or a viewport may contain the bar at its right
            // edge. For a viewport from 0 to 800 and a bar 14 px wide at 786, the edges are 14 px
            // apart, so the first test fails; the bar ends exactly at 800, so the second holds and
            // the usable width is 786.
            const bool besideRight = within(p.x() + p.width(), s.x(), 4);
            const bool viewportHolds = pane.role == roleViewport && s.x() > p.x() + 64
                && p.x() + p.width() + 1 >= s.x() + s.width() && p.x() + p.width() - (s.x() + s.width()) <= 4;
            if (!besideRight && !viewportHolds)
                continue;
            // Pane coordinates are relative to the window here, which is why the client
            // rectangle's position is added to the target area below.
            if (!inside(p, QRectF(-1, -1, window.clientGeometry.width() + 2, window.clientGeometry.height() + 2), 0))
                continue;
            if (!showing(bar.ref) || !showing(pane.ref))
                continue;
            Issued record;
            const double width = besideRight ? p.width() : s.x() - p.x();
            record.target.windowId = window.id;
            record.target.area = QRectF(window.clientGeometry.x() + p.x(), window.clientGeometry.y() + p.y(), width,
                                        p.height());
            record.window = window;
            record.windowRef = windowRef;
            record.valueRef = bar.ref;
            record.areaRef = pane.ref;
            // The pane's full rectangle is kept even when the target area leaves out the bar,
            // because verify compares it with what the pane itself reports.
            record.areaRect = p;
            range(bar.ref, record.target.minimum, record.target.value, record.target.maximum, record.target.step);
            candidates.append(record);
        }
    }

    // Pages and panes are counted together, so a web page next to a separate scrolling pane is
    // ambiguous too.
    if (candidates.size() != 1)
        throw GLIMMORA_SCROLL_STOP("ambiguous");
    verify(candidates.constFirst(), false);
    return candidates.constFirst();
}

// Builds the record for a page in a browser other than Gecko. The viewport is worked out in the
// document's own pixels, converted to logical ones, and tied to a child of the document whose
// position later shows how far the page has moved.
std::optional<Issued> ScrollWorker::pageCandidate(const WindowCandidate& window, const Ref& windowRef,
                                                  const Ref& document, const QRectF& documentRect, bool chromium)
{
    const double scale = window.scale;
    // The scale is divided by below, so it has to be finite and above 0. The buffer rectangle is
    // needed because the page's place is counted from its corner.
    if (!std::isfinite(scale) || scale <= 0 || scale > 8 || !positive(window.bufferGeometry))
        return std::nullopt;
    QList<Ref> controls;
    const QRectF viewport = browserContentViewport(document, documentRect, scale, &controls);
    // At scale 2, a viewport at (0, 160) of 2000 by 1600 in a buffer whose corner is (100, 50)
    // becomes (100, 130) with 1000 by 800.
    const QRectF logical(window.bufferGeometry.topLeft() + viewport.topLeft() / scale, viewport.size() / scale);
    if (logical.width() < 64 || logical.height() < 64 || !inside(logical, clientSlack(window), 0))
        return std::nullopt;

    Ref anchor;
    bool found = false;
    for (const Ref& child : children(document)) {
        if (!call(child, atspi::accessibleInterface, QStringLiteral("GetInterfaces"))
                 .toStringList()
                 .contains(atspi::componentInterface))
            continue;
        // A nested document is passed over, since it can have a scroll position of its own.
        if (call(child, atspi::accessibleInterface, QStringLiteral("GetRole")).toUInt() == roleDocument)
            continue;
        const QRectF e = extents(child);
        // The first child that is large enough and no more than 2 px wider than the document
        // becomes the anchor. Thin or hidden children at the start are skipped.
        if (positive(e) && e.width() >= 64 && e.height() >= 16 && e.width() <= documentRect.width() + 2) {
            anchor = child;
            found = true;
            break;
        }
    }
    if (!found)
        return std::nullopt;

    Issued record;
    record.target.browser = true;
    record.target.windowId = window.id;
    record.target.area = logical;
    record.window = window;
    record.windowRef = windowRef;
    record.areaRef = document;
    record.anchorRef = anchor;
    record.areaRect = documentRect;
    record.viewportRect = viewport;
    record.siblings = controls;
    record.chromium = chromium;
    // The state is held by a shared pointer, so copies of this record all see the same progress.
    record.state = std::make_shared<BrowserState>();
    return record;
}

// Recognises a Gecko page by its structure and returns nothing when a rule does not fit. It first
// chooses the tall content element, then the scrolling element inside it, then requires that what
// else the holder shows is a control, a part of the page or an inset header or marker. The offsets
// and sizes recorded at the end are what settledGecko and insetSiblingsCoherent later hold the
// page to.
std::optional<Issued> ScrollWorker::geckoCandidate(const WindowCandidate& window, const Ref& windowRef,
                                                   const QRectF& windowRect, const Ref& document,
                                                   const QRectF& D)
{
    const double scale = window.scale;
    // Gecko names the document by its body element, never "html".
    const QString documentTag = tag(document);
    if (!std::isfinite(scale) || scale < 1 || scale > 4
        || (documentTag != QLatin1String("html") && documentTag != QLatin1String("body")))
        return std::nullopt;
    // Page coordinates are later carried over to the client rectangle by their distance from the
    // window's corner, which is only right if both have the same size.
    if (!within(windowRect.width(), window.clientGeometry.width(), 1)
        || !within(windowRect.height(), window.clientGeometry.height(), 1))
        return std::nullopt;
    const QList<Ref> top = children(document);
    if (top.isEmpty() || top.size() > 16)
        return std::nullopt;

    struct Element
    {
        Ref ref;
        QString tag;
        QRectF rect;
    };
    const auto describe = [this](const Ref& ref) {
        return Element{ref, tag(ref), extents(ref)};
    };
    const auto roleOf = [this](const Ref& ref) {
        return call(ref, atspi::accessibleInterface, QStringLiteral("GetRole")).toUInt();
    };
    const auto hasComponent = [this](const Ref& ref) {
        return call(ref, atspi::accessibleInterface, QStringLiteral("GetInterfaces"))
            .toStringList()
            .contains(atspi::componentInterface);
    };
    // A "div" section with exactly one "div" section child of the same box.
    const auto singleInner = [&](const Element& outer, Ref* inner) {
        const QList<Ref> kids = children(outer.ref);
        if (kids.size() != 1)
            return false;
        // The child must name the outer element as its parent too, so the link is confirmed from
        // both ends. The reference is handed back only when this holds.
        const Element child = describe(kids.constFirst());
        if (child.tag != QLatin1String("div") || roleOf(child.ref) != roleSection || !(parent(child.ref) == outer.ref)
            || !near(child.rect, outer.rect))
            return false;
        *inner = child.ref;
        return true;
    };

    QList<Element> elements;
    for (const Ref& ref : top)
        elements.append(describe(ref));

    Element content;
    bool contentIsMain = false;
    bool tallSection = false;
    // Three layouts are known: a body as the document's only child, a single main element among
    // several children, or a single tall section as wide as the document. A main element takes
    // precedence, and two of them are refused.
    if (elements.size() == 1 && elements.constFirst().tag == QLatin1String("body")) {
        content = elements.constFirst();
    } else {
        QList<Element> mains;
        for (const Element& e : std::as_const(elements)) {
            if (e.tag == QLatin1String("main"))
                mains.append(e);
        }
        if (mains.size() > 1)
            return std::nullopt;
        if (mains.size() == 1) {
            content = mains.constFirst();
            contentIsMain = true;
        } else {
            QList<Element> tall;
            for (const Element& e : std::as_const(elements)) {
                Ref inner;
                if (e.tag == QLatin1String("div") && roleOf(e.ref) == roleSection && e.rect.height() > D.height() + 2
                    && within(e.rect.x(), D.x(), 1) && within(e.rect.width(), D.width(), 1) && singleInner(e, &inner))
                    tall.append(e);
            }
            if (tall.size() != 1)
                return std::nullopt;
            content = tall.constFirst();
            tallSection = true;
        }
    }

    const QRectF c = content.rect;
    // Content no more than 2 px taller than the view leaves nothing to scroll.
    if (!(parent(content.ref) == document) || c.width() < 64 || c.height() <= D.height() + 2)
        return std::nullopt;
    // A main element may be narrower than the document, as in a centred column, but must not stick
    // out by more than 1 px. Other content has to fill the width.
    if (contentIsMain) {
        if (c.left() < D.left() - 1 || c.right() > D.right() + 1)
            return std::nullopt;
    } else if (!within(c.x(), D.x(), 1) || !within(c.width(), D.width(), 1)) {
        return std::nullopt;
    }
    // A page's main content may follow the site's bar, and the body's own
    // margin, so only a main element may start lower than the document.
    if ((!contentIsMain && c.top() - D.top() > (tallSection ? D.height() / 3 : 1)) || !c.intersects(D))
        return std::nullopt;
    // An article's paragraphs are children of its main element, dozens of
    // them; the walk's own limit bounds them.
    const QList<Ref> contentChildren = children(content.ref);
    if (contentChildren.isEmpty() || contentChildren.size() > (contentIsMain ? 128 : 16))
        return std::nullopt;

    // The scrolling element inside the content element, among its first
    // children: for a main element any block of it that moves with it.
    QList<Element> inner;
    for (const Ref& ref : contentChildren.mid(0, 16)) {
        if (!hasComponent(ref))
            continue;
        const Element e = describe(ref);
        if (!positive(e.rect) || !inside(e.rect, c, 1) || e.rect.width() < 64 || !(parent(ref) == content.ref))
            continue;
        bool fits = false;
        // For a main element any block at least 24 px high will do, since it only has to move
        // along. Elsewhere it must be a main element of at least half the view's height, or a
        // section with the content's top and height.
        if (contentIsMain)
            fits = e.rect.height() >= 24;
        else
            fits = (e.tag == QLatin1String("main") && e.rect.height() >= D.height() / 2)
                || (e.tag == QLatin1String("div") && roleOf(ref) == roleSection && within(e.rect.top(), c.top(), 1)
                    && within(e.rect.height(), c.height(), 1));
        if (!fits)
            continue;
        inner.append(e);
        // In a main layout the first fitting block is enough. Elsewhere the search goes on,
        // because a second fit makes the choice ambiguous and the page is refused.
        if (contentIsMain)
            break;
    }
    if (!contentIsMain && inner.size() > 1)
        return std::nullopt;
    Element scrolling;
    bool insetContainer = false;
    Ref innerChild;
    if (!inner.isEmpty()) {
        scrolling = inner.constFirst();
    } else {
        // The fallback for an inset container applies only to body content; a main element or tall
        // section without a scrolling element inside is refused.
        if (contentIsMain || tallSection || content.tag != QLatin1String("body"))
            return std::nullopt;
        QList<std::pair<Element, Ref>> insets;
        for (const Ref& ref : contentChildren) {
            const Element e = describe(ref);
            Ref only;
            // The container must start below the content's top, leaving room for a header, and end
            // with the content. In a view 900 px high that means 8 to 300 px below.
            const double below = e.rect.top() - c.top();
            if (e.tag == QLatin1String("div") && roleOf(ref) == roleSection && parent(ref) == content.ref
                && e.rect.height() > D.height() + 2 && within(e.rect.x(), c.x(), 1)
                && within(e.rect.width(), c.width(), 1) && within(e.rect.bottom(), c.bottom(), 1) && below >= 8
                && below <= D.height() / 3 && singleInner(e, &only))
                insets.append({e, only});
        }
        if (insets.size() != 1)
            return std::nullopt;
        scrolling = insets.constFirst().first;
        innerChild = insets.constFirst().second;
        insetContainer = true;
    }
    const bool isInset = tallSection || insetContainer;
    const bool mainInvolved = contentIsMain || scrolling.tag == QLatin1String("main");

    // An inset page's header above its scrolling element, and the small
    // markers at that element's top edge.
    const QRectF s = scrolling.rect;
    // The header spans the scrolling element's width and ends at its top, with 2 px of overlap
    // allowed. With the element at 80 in a view 900 px high, a strip from 0 to 80 fits.
    const auto insetHeader = [&](const Element& e) {
        const QRectF r = e.rect;
        return (e.tag == QLatin1String("span") || e.tag == QLatin1String("div")) && within(r.x(), s.x(), 1)
            && within(r.width(), s.width(), 1) && r.height() >= 8 && r.height() <= D.height() / 3
            && r.bottom() <= s.top() + 2 && s.top() - r.top() <= D.height() / 3;
    };
    // A marker is at most 8 by 8, and its centre lies within 16 px of the scrolling element's top
    // edge.
    const auto insetMarker = [&](const Element& e) {
        const QRectF r = e.rect;
        return e.tag == QLatin1String("div") && positive(r) && r.width() <= 8 && r.height() <= 8
            && r.left() >= s.left() - 8 && r.right() <= s.right() + 8 && std::abs(r.center().y() - s.top()) <= 16;
    };

    // Whatever else the content's holder shows must be a page control. On
    // a page with an inset container the holder's other children are the
    // container's siblings, whose header is judged below: as a page control
    // no header could pass, and no such page would be found.
    const Ref holder = contentIsMain ? document : content.ref;
    const QList<Ref> holderChildren = contentIsMain ? top : contentChildren;
    const Ref skip = contentIsMain ? content.ref : scrolling.ref;
    // Beside a main element, the site's bar above it, its footer below it
    // and a navigation column as tall as the page are part of the page and
    // move with it; a column no taller than the view stays put beside it
    // as a page control, or it would be a scrolling area of its own.
    for (const Ref& ref : holderChildren) {
        if (ref == skip)
            continue;
        const Element e = describe(ref);
        if (!positive(e.rect) || !(parent(ref) == holder))
            continue;
        if (insetContainer && (insetHeader(e) || insetMarker(e)))
            continue;
        // These elements are let through by position alone. When a command runs,
        // proveGeckoControls checks by a small move that they really travel with the content.
        if (contentIsMain
            && (e.rect.bottom() <= c.top() + 1 || e.rect.top() >= c.bottom() - 1 || e.rect.height() > D.height() + 2))
            continue;
        if (!geckoControl(ref, e.rect, D, mainInvolved))
            return std::nullopt;
    }

    QList<GeckoControl> controls;
    QList<Ref> siblings;
    if (isInset) {
        const QList<Ref> around = tallSection ? top : contentChildren;
        int headers = 0;
        for (const Ref& ref : around) {
            if (ref == scrolling.ref)
                continue;
            const Element e = describe(ref);
            const QRectF r = e.rect;
            const bool header = insetHeader(e);
            const bool marker = insetMarker(e);
            if (header)
                ++headers;
            // Rectangles are stored relative to the content's corner, and hidden elements as empty
            // ones, because insetSiblingsCoherent tests the two kinds differently. An element that
            // is neither still belongs to the sibling list, so its disappearance is noticed.
            if (header || marker)
                controls.append(GeckoControl{ref, r.translated(-c.topLeft())});
            else if (!positive(r))
                controls.append(GeckoControl{ref, QRectF()});
        }
        // Exactly one header is required; without it, or with two, the space above the scrolling
        // element is not explained.
        if (headers != 1)
            return std::nullopt;
        siblings = around;
    }

    // The document's distance from the window's corner is applied to the client rectangle. A
    // document at (10, 90) in a window reported at (10, 10), with the client at (200, 100), lands
    // at (200, 180).
    const QRectF page(window.clientGeometry.topLeft() + D.topLeft() - windowRect.topLeft(), D.size());
    if (page.width() < 64 || page.height() < 64 || !inside(page, clientSlack(window), 0))
        return std::nullopt;

    Issued record;
    record.target.browser = true;
    // The scale is rounded up before doubling: 1 gives 2, and 1.5 gives 4.
    record.target.restoreTolerance = qint32(2 * std::ceil(scale));
    record.target.insetContent = isInset;
    record.target.windowId = window.id;
    record.window = window;
    record.windowRef = windowRef;
    record.areaRef = document;
    record.anchorRef = content.ref;
    record.scrollingRef = scrolling.ref;
    record.innerRef = innerChild;
    record.areaRect = D;
    record.controls = controls;
    record.siblings = siblings;
    record.gecko = true;
    record.scrollingOffset = scrolling.rect.topLeft() - c.topLeft();
    record.scrollingSize = scrolling.rect.size();
    record.mainInvolved = mainInvolved;
    record.contentIsMain = contentIsMain;
    record.tallSection = tallSection;
    record.insetContainer = insetContainer;
    record.state = std::make_shared<BrowserState>();
    // This must come after the references, the document rectangle and the layout flags are set,
    // since geckoCaptureViewport reads them from the record.
    record.viewportRect = geckoCaptureViewport(record);
    record.target.area = QRectF(window.clientGeometry.topLeft() + record.viewportRect.topLeft() - windowRect.topLeft(),
                                record.viewportRect.size());
    return record;
}

// Checks that the record still describes what the window shows, and stops if not. geckoStep calls
// it when a command begins and again at the end of its scrolling steps, so a page replaced or
// resized in between is not reported as a result. The vertical position is left free, as that is
// what the commands change.
void ScrollWorker::verify(const Issued& issued, bool restoring)
{
    const auto windowSized = [&](const QRectF& size) {
        const QRectF box = extents(issued.windowRef);
        return within(box.width(), size.width(), 1) && within(box.height(), size.height(), 1);
    };
    // A pane beside a scroll bar has no document or anchor; visibility, process, window size and
    // pane rectangle are what can be compared.
    if (!issued.target.browser) {
        if (!showing(issued.valueRef) || !showing(issued.areaRef))
            throw GLIMMORA_SCROLL_STOP("geometry");
        if (qint64(process(issued.windowRef)) != issued.window.pid)
            throw GLIMMORA_SCROLL_STOP("identity");
        if (!windowSized(issued.window.clientGeometry) || !near(extents(issued.areaRef), issued.areaRect))
            throw GLIMMORA_SCROLL_STOP("geometry");
        return;
    }
    if (!showing(issued.areaRef) || qint64(process(issued.windowRef)) != issued.window.pid
        || call(issued.areaRef, atspi::accessibleInterface, QStringLiteral("GetRole")).toUInt() != roleDocument
        || !near(extents(issued.areaRef), issued.areaRect) || !(parent(issued.anchorRef) == issued.areaRef)
        || !windowSized(issued.gecko ? issued.window.clientGeometry : issued.window.bufferGeometry))
        throw GLIMMORA_SCROLL_STOP("geometry");
    // The viewport is measured again only if it was narrower than the document when issued.
    // Restoring leaves this out, so a change at the page's edge does not keep it from going back.
    if (!restoring && !fuzzy(issued.viewportRect, issued.areaRect)) {
        const QRectF now = issued.gecko
            ? geckoCaptureViewport(issued)
            : browserContentViewport(issued.areaRef, issued.areaRect, issued.window.scale, nullptr);
        if (!fuzzy(now, issued.viewportRect))
            throw GLIMMORA_SCROLL_STOP("geometry");
    }
    const QRectF anchor = anchorRect(issued);
    // Once Prepare has saved a position, the content's x and width must equal the saved ones
    // exactly. Before that there is nothing to compare with.
    if (issued.state && issued.state->prepared
        && (anchor.x() != issued.state->origin.x() || anchor.width() != issued.state->originSize.width()))
        throw GLIMMORA_SCROLL_STOP("geometry");
}

} // namespace glimmora::scrolljob
