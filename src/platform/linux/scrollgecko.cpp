// Page commands on Gecko pages: the content element is moved to a point or
// an edge, and every step is proven by the content element, the element it
// scrolls in and the page's controls staying what they were.

#include "platform/linux/scrollaccessibility_p.h"

#include <cmath>

namespace glimmora::scrolljob {
namespace {

constexpr quint32 scrollBottomEdge = 3;
constexpr uint roleSection = 85;

bool positive(const QRectF& r)
{
    return r.width() > 0 && r.height() > 0;
}

bool sameControls(const QList<GeckoControl>& a, const QList<GeckoControl>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!(a.at(i).ref == b.at(i).ref) || !fuzzy(a.at(i).rect, b.at(i).rect))
            return false;
    }
    return true;
}

// 0, +1, −1, +2, −2, … for try `i`.
int alternatingOffset(int i)
{
    return i == 0 ? 0 : (i % 2 == 1 ? (i + 1) / 2 : -(i / 2));
}

} // namespace

QRectF ScrollWorker::geckoCaptureViewport(const Issued& issued)
{
    const QRectF& R = issued.areaRect;
    const bool documentHolds = issued.contentIsMain || issued.tallSection;
    const Ref holder = documentHolds ? issued.areaRef : issued.anchorRef;
    const Ref scroller = documentHolds ? issued.anchorRef : issued.scrollingRef;
    const QList<Ref> kids = children(holder);
    if (kids.isEmpty() || kids.size() > 16 || !kids.contains(scroller))
        return R;
    bool scrollerPassed = false;
    for (const Ref& kid : kids) {
        if (!call(kid, atspi::accessibleInterface, QStringLiteral("GetInterfaces"))
                 .toStringList()
                 .contains(atspi::componentInterface))
            return R;
        const QRectF e = extents(kid);
        if (!positive(e))
            continue;
        if (e.x() < R.x() - 1 || e.x() + e.width() > R.x() + R.width() - 9)
            return R;
        if (kid == scroller)
            scrollerPassed = true;
    }
    if (scrollerPassed && R.width() >= 72)
        return QRectF(R.x(), R.y(), R.width() - 8, R.height());
    return R;
}

bool ScrollWorker::geckoControl(const Ref& ref, const QRectF& r, const QRectF& H, bool mainLayout)
{
    const bool leftColumn = r.x() + r.width() <= H.x() + 3.0 / 8.0 * H.width();
    const bool rightColumn = r.x() >= H.x() + 5.0 / 8.0 * H.width();
    if (mainLayout) {
        if (r.width() >= 8 && r.height() >= 8 && H.adjusted(-1, -1, 1, 1).contains(r)) {
            const QString name = tag(ref);
            if (name == QLatin1String("header") && r.height() <= H.height() / 3 && r.width() >= H.width() / 2
                && std::abs(r.top() - H.top()) <= 1)
                return true;
            if (name == QLatin1String("footer") && r.height() <= H.height() / 3 && r.width() >= H.width() / 2
                && std::abs(r.bottom() - H.bottom()) <= 1)
                return true;
            if ((name == QLatin1String("aside") || name == QLatin1String("article")) && r.width() <= H.width() / 4
                && r.height() <= H.height() / 2 && (leftColumn || rightColumn))
                return true;
        } else if (r.width() < 8 || r.height() < 8) {
            return false;
        }
    }
    if (r.width() < 8 || r.width() > 64 || r.height() < 8 || r.height() > 64 || !H.contains(r))
        return false;
    if (tag(ref) != QLatin1String("div")
        || call(ref, atspi::accessibleInterface, QStringLiteral("GetRole")).toUInt() != roleSection)
        return false;
    if (!call(ref, atspi::accessibleInterface, QStringLiteral("GetInterfaces"))
             .toStringList()
             .contains(QStringLiteral("org.a11y.atspi.Action")))
        return false;
    return actions(ref).contains(QStringLiteral("click"));
}

QList<GeckoControl> ScrollWorker::geckoControls(const Issued& issued)
{
    if (issued.inset())
        return {};
    const Ref holder = issued.contentIsMain ? issued.areaRef : issued.anchorRef;
    const Ref scroller = issued.contentIsMain ? issued.anchorRef : issued.scrollingRef;
    const QList<Ref> kids = children(holder);
    if (kids.size() > 16 || !kids.contains(scroller))
        throw GLIMMORA_SCROLL_STOP("identity");
    QList<GeckoControl> controls;
    for (const Ref& kid : kids) {
        if (kid == scroller)
            continue;
        const QRectF e = extents(kid);
        if (!positive(e))
            continue;
        if (!(parent(kid) == holder) || !geckoControl(kid, e, issued.areaRect, issued.mainInvolved))
            throw GLIMMORA_SCROLL_STOP("geometry");
        controls.append(GeckoControl{kid, e});
    }
    return controls;
}

bool ScrollWorker::insetSiblingsCoherent(const Issued& issued, const QRectF& c, bool* identity)
{
    const Ref holder = issued.insetContainer ? issued.anchorRef : issued.areaRef;
    if (children(holder) != issued.siblings) {
        *identity = true;
        return false;
    }
    if (issued.insetContainer) {
        if (children(issued.scrollingRef) != QList<Ref>{issued.innerRef}
            || !(parent(issued.innerRef) == issued.scrollingRef)) {
            *identity = true;
            return false;
        }
        if (!near(extents(issued.innerRef), extents(issued.scrollingRef)))
            return false;
    } else if (children(issued.anchorRef) != QList<Ref>{issued.scrollingRef}) {
        *identity = true;
        return false;
    }
    bool coherent = true;
    for (const GeckoControl& control : issued.controls) {
        if (!(parent(control.ref) == holder)) {
            *identity = true;
            return false;
        }
        const QRectF e = extents(control.ref);
        if (positive(control.rect)) {
            if (!positive(e) || std::abs(e.x() - c.x() - control.rect.x()) > 2
                || std::abs(e.y() - c.y() - control.rect.y()) > 2
                || std::abs(e.width() - control.rect.width()) > 1 || std::abs(e.height() - control.rect.height()) > 1)
                coherent = false;
        } else if (positive(e)) {
            coherent = false;
        }
    }
    return coherent;
}

QRectF ScrollWorker::settledGecko(const Issued& issued, QPointF* scrollerOrigin, bool restoring)
{
    QRectF previousC(0, 0, 0, 0);
    QRectF previousS(0, 0, 0, 0);
    int stable = 0;
    for (int reading = 0; reading < 24; ++reading) {
        check();
        const QRectF c = anchorRect(issued);
        const QRectF s = extents(issued.scrollingRef);
        bool coherent = positive(s) && std::abs(s.x() - c.x() - issued.scrollingOffset.x()) <= 2
            && std::abs(s.y() - c.y() - issued.scrollingOffset.y()) <= 2 && s.x() >= c.x() - 1
            && s.x() + s.width() <= c.x() + c.width() + 1;
        if (coherent && !restoring) {
            coherent = std::abs(s.width() - issued.scrollingSize.width()) <= 1
                && std::abs(s.height() - issued.scrollingSize.height()) <= 1;
            if (coherent && issued.inset()) {
                bool identity = false;
                coherent = insetSiblingsCoherent(issued, c, &identity);
                if (identity)
                    throw GLIMMORA_SCROLL_STOP("identity");
            }
        }
        stable = fuzzy(c, previousC) && fuzzy(s, previousS) ? stable + 1 : 0;
        previousC = c;
        previousS = s;
        if (stable >= 3) {
            if (!coherent)
                throw GLIMMORA_SCROLL_STOP("content_changed");
            if (scrollerOrigin)
                *scrollerOrigin = s.topLeft();
            return c;
        }
        sleep(100);
    }
    throw GLIMMORA_SCROLL_STOP("timeout");
}

void ScrollWorker::proveGeckoControls(Issued& issued, const QRectF& p)
{
    BrowserState& state = *issued.state;
    const double scale = issued.window.scale;
    const QList<GeckoControl> first = geckoControls(issued);
    bool needProof = false;
    for (const GeckoControl& control : first) {
        const auto known = std::find_if(state.provenControls.cbegin(), state.provenControls.cend(),
                                        [&](const GeckoControl& c) { return c.ref == control.ref; });
        if (known == state.provenControls.cend())
            needProof = true;
        else if (!fuzzy(known->rect, control.rect))
            throw GLIMMORA_SCROLL_STOP("geometry");
    }
    if (!needProof)
        return;

    const double d = p.y() >= issued.areaRect.y() - 20 ? -20 : 20;
    scrollPoint(issued.anchorRef, QPointF(p.x() * scale, (p.y() + d) * scale));
    const QRectF q = settledGecko(issued, nullptr, false);
    if (q.y() == p.y() || q.x() != p.x())
        throw GLIMMORA_SCROLL_STOP("geometry");
    if (!sameControls(geckoControls(issued), first))
        throw GLIMMORA_SCROLL_STOP("geometry");

    const int n = int(std::ceil(scale));
    bool back = false;
    for (int i = 0; i < 2 * n + 1 && !back; ++i) {
        scrollPoint(issued.anchorRef, QPointF(p.x() * scale, p.y() * scale + alternatingOffset(i)));
        back = fuzzy(settledGecko(issued, nullptr, false), p);
    }
    if (!back || !sameControls(geckoControls(issued), first))
        throw GLIMMORA_SCROLL_STOP("restore");
    for (const GeckoControl& control : first) {
        const bool known = std::any_of(state.provenControls.cbegin(), state.provenControls.cend(),
                                       [&](const GeckoControl& c) {
                                           return c.ref == control.ref && fuzzy(c.rect, control.rect);
                                       });
        if (!known)
            state.provenControls.append(control);
    }
}

void ScrollWorker::geckoStep(Issued& issued, BrowserScrollCommand command, Result& result, MotionMetrics& metrics)
{
    BrowserState& state = *issued.state;
    const double scale = issued.window.scale;
    const QRectF& D = issued.areaRect;
    const Ref& C = issued.anchorRef;

    // The same page, element for element.
    verify(issued, command == BrowserScrollCommand::Restore);
    const QString contentTag = issued.tallSection ? QStringLiteral("div")
        : issued.contentIsMain                    ? QStringLiteral("main")
                                                  : QStringLiteral("body");
    const QString documentTag = tag(issued.areaRef);
    if (!(parent(issued.scrollingRef) == C) || tag(C) != contentTag
        || (documentTag != QLatin1String("html") && documentTag != QLatin1String("body")))
        throw GLIMMORA_SCROLL_STOP("identity");

    const auto settle = [&](QPointF* anchor = nullptr, bool restoring = false) {
        const QRectF r = settledGecko(issued, anchor, restoring);
        if (!metrics.beforeY)
            metrics.beforeY = r.y();
        metrics.afterY = r.y();
        return r;
    };

    if (command == BrowserScrollCommand::Restore) {
        const QRectF now = settledAnchor(issued, std::nullopt);
        metrics.beforeY = now.y();
        metrics.afterY = now.y();
        if (state.prepared) {
            const int n = int(std::ceil(scale));
            if (n < 0)
                throw GLIMMORA_SCROLL_STOP("restore");
            bool restored = false;
            for (int i = 0; i < 2 * n + 1 && !restored; ++i) {
                scrollPoint(C, QPointF(state.origin.x() * scale, state.origin.y() * scale + alternatingOffset(i)));
                QPointF anchor;
                const QRectF r = settle(&anchor, true);
                restored = fuzzy(r.x(), state.origin.x()) && fuzzy(r.y(), state.origin.y())
                    && fuzzy(anchor, state.savedAnchor);
            }
            if (!restored)
                throw GLIMMORA_SCROLL_STOP("restore");
            verify(issued, true);
        }
        state.prepared = false;
        state.rewound = false;
        return;
    }

    if (command == BrowserScrollCommand::Prepare || command == BrowserScrollCommand::Rewind) {
        QPointF anchor;
        const QRectF r = settle(&anchor);
        if (command == BrowserScrollCommand::Rewind) {
            if (!state.prepared)
                throw GLIMMORA_SCROLL_STOP("identity");
        } else {
            if (state.prepared)
                throw GLIMMORA_SCROLL_STOP("identity");
            state.origin = r.topLeft();
            state.originSize = r.size();
            state.savedAnchor = anchor;
            state.prepared = true;
        }
        proveGeckoControls(issued, r);
        // To the top by placing the content's corner at the document's top
        // (Gecko clamps it there), not by the top-edge command: once that
        // command has moved the page, Gecko puts the page back at the top
        // after the next point placement, so the first step after a rewind
        // would never hold. Asked to go 20 px further, the page must stay.
        scrollPoint(C, QPointF(r.x() * scale, D.y() * scale));
        const QRectF z = settle();
        if (std::abs(z.y() - D.y()) > 1 || z.x() != r.x())
            throw GLIMMORA_SCROLL_STOP("geometry");
        scrollPoint(C, QPointF(z.x() * scale, (z.y() + 20) * scale));
        if (!fuzzy(settle(), z))
            throw GLIMMORA_SCROLL_STOP("unchanged");
        double top = z.y();
        if (issued.tallSection) {
            scrollPoint(C, QPointF(z.x() * scale, (z.y() + D.height()) * scale));
            const QRectF a = settle();
            if (a.x() != z.x() || a.y() < D.y() - 1 || a.y() > D.y() + D.height() / 3)
                throw GLIMMORA_SCROLL_STOP("geometry");
            scrollPoint(C, QPointF(a.x() * scale, (a.y() + 20) * scale));
            if (!fuzzy(settle(), a))
                throw GLIMMORA_SCROLL_STOP("unchanged");
            top = a.y();
        }
        state.rewound = true;
        state.topY = top;
        state.provenMotion = top > r.y() + 2;
        state.baseLayout = contentLayout(issued, anchorRect(issued).size());
        state.preloading = false;
        state.steps = 0;
        result.current = 0;
        verify(issued, false);
        return;
    }

    // Next and Preload.
    const bool next = command == BrowserScrollCommand::Next;
    QPointF anchor;
    const QRectF r = settle(&anchor);
    if (!state.rewound)
        throw GLIMMORA_SCROLL_STOP("identity");
    proveGeckoControls(issued, r);
    const ContentLayout l0 = contentLayout(issued, r.size());
    const double v = D.height();
    double u = 0;
    if (!next) {
        if (!state.preloading) {
            state.preloading = true;
            state.preloadReach = 0;
        }
        u = 0.6 * v;
    } else {
        if (!sameGeckoLayout(l0, state.baseLayout))
            throw GLIMMORA_SCROLL_STOP("content_changed");
        const bool even = state.steps % 2 == 0;
        u = even ? (issued.target.insetContent ? 0.35 : 0.6) * v : (issued.target.insetContent ? 0.3 : 0.47) * v;
        if (state.preloadReach > 0)
            u = std::min(u, std::max(1.0, std::trunc(state.preloadReach / (even ? 3 : 4))));
    }
    if (D.y() + D.height() + 1 >= r.y() + r.height() - u)
        scrollEdge(C, scrollBottomEdge);
    else
        scrollPoint(C, QPointF(r.x() * scale, (r.y() - u) * scale));
    QRectF n = settle();
    proveGeckoControls(issued, n);
    ContentLayout l1 = contentLayout(issued, n.size());
    if (next && !sameGeckoLayout(l1, state.baseLayout))
        throw GLIMMORA_SCROLL_STOP("content_changed");
    if (n.x() != r.x() || n.width() != r.width() || n.y() > r.y())
        throw GLIMMORA_SCROLL_STOP("geometry");
    if (r.y() - n.y() > 2)
        state.provenMotion = true;
    if (fuzzy(n, r) && sameGeckoLayout(l1, l0)) {
        if (!state.provenMotion)
            throw GLIMMORA_SCROLL_STOP("unproven_motion");
        if (std::abs(n.y() + n.height() - (D.y() + D.height())) > 1)
            throw GLIMMORA_SCROLL_STOP("unchanged");
        scrollEdge(C, scrollBottomEdge);
        const QRectF again = settle();
        const ContentLayout l2 = contentLayout(issued, again.size());
        if (!fuzzy(again, n) || !sameGeckoLayout(l2, l1))
            throw next ? GLIMMORA_SCROLL_STOP("content_changed") : GLIMMORA_SCROLL_STOP("unchanged");
        result.end = true;
        l1 = l2;
    }
    if (!next)
        state.baseLayout = l1;
    const double d = state.topY - n.y();
    if (!std::isfinite(d) || d < 0 || d > 1000000)
        throw GLIMMORA_SCROLL_STOP("range");
    result.current = scale * d;
    if (!next)
        state.preloadReach = std::max(d, state.preloadReach);
    else if (n.y() < r.y())
        ++state.steps;
    verify(issued, false);
}

} // namespace glimmora::scrolljob
