// Page commands on Gecko pages: the content element is moved to a point or
// an edge, and every step is proven by the content element, the element it
// scrolls in and the page's controls staying what they were.

#include "platform/linux/scrollaccessibility_p.h"

#include <cmath>

namespace glimmora::scrolljob {
namespace {

// Edge code that Next and Preload hand to scrollEdge once a step would bring the content's bottom
// edge into view.
constexpr quint32 scrollBottomEdge = 3;
constexpr uint roleSection = 85;

// An element with no width or no height counts as not shown. Callers skip such elements or, on
// inset pages, require them to stay that way.
bool positive(const QRectF& r)
{
    return r.width() > 0 && r.height() > 0;
}

// A control proven to stay put is known again by its size: Firefox reports
// a sticky element where it stuck when the page last moved, so its place
// can lag behind once the page went back to where it no longer sticks.
bool sameControlSize(const QRectF& a, const QRectF& b)
{
    // Each side is compared on its own, so 40 by 40 matches 41 by 39 but not 42 by 40.
    return std::abs(a.width() - b.width()) <= 1 && std::abs(a.height() - b.height()) <= 1;
}

// 0, +1, −1, +2, −2, … for try `i`.
int alternatingOffset(int i)
{
    // Callers run 2n+1 tries with n the window scale rounded up: at scale 1.5, n is 2 and the
    // tries are 0, +1, −1, +2, −2. They add the offset after multiplying by the scale, so there
    // one unit is two thirds of a logical pixel.
    return i == 0 ? 0 : (i % 2 == 1 ? (i + 1) / 2 : -(i / 2));
}

} // namespace

// Takes 8 px off the document's right side when the shown children of the holder leave a strip
// free there, and returns the whole document rectangle in all other cases. With a document 1000 px
// wide at x 0, the children must end at 991 or before, and the result is 992 wide. verify repeats
// this measurement and stops on a different answer, so the result may depend only on what the page
// shows now.
QRectF ScrollWorker::geckoCaptureViewport(const Issued& issued)
{
    const QRectF& R = issued.areaRect;
    // A main element or a tall section has its siblings in the document itself. In the body layout
    // the siblings sit one level deeper, beside the scrolling element inside the content.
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
        // Hidden children say nothing about the strip, so they are skipped before the bounds are
        // tested.
        const QRectF e = extents(kid);
        if (!positive(e))
            continue;
        if (e.x() < R.x() - 1 || e.x() + e.width() > R.x() + R.width() - 9)
            return R;
        // A scroller without a size is skipped above, so reaching the loop's end is not enough:
        // the scroller itself must have been measured.
        if (kid == scroller)
            scrollerPassed = true;
    }
    // At 72 px the narrowed width is still 64, the smallest page width geckoCandidate accepts.
    if (scrollerPassed && R.width() >= 72)
        return QRectF(R.x(), R.y(), R.width() - 8, R.height());
    return R;
}

// Decides from tag, size and place whether an element may count as a page control. geckoCandidate
// asks it while choosing a page, and proveGeckoControls asks it again for an element that stood
// still during the probe move. A layout with a main element also admits headers, footers and side
// columns; otherwise only small clickable sections pass.
bool ScrollWorker::geckoControl(const Ref& ref, const QRectF& r, const QRectF& H, bool mainLayout)
{
    // With a view 800 px wide at x 0, a left column must end by 300 and a right one must start at
    // 500 or later.
    const bool leftColumn = r.x() + r.width() <= H.x() + 3.0 / 8.0 * H.width();
    const bool rightColumn = r.x() >= H.x() + 5.0 / 8.0 * H.width();
    if (mainLayout) {
        if (r.width() >= 8 && r.height() >= 8 && H.adjusted(-1, -1, 1, 1).contains(r)) {
            const QString name = tag(ref);
            // A header has to sit on the view's top edge and a footer on its bottom edge, within 1
            // px. A bar elsewhere in the view is not accepted by its tag.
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
    // An element that matched no landmark still gets here, so a 40 by 40 button can pass beside a
    // main element too. The rectangle must lie wholly inside the view, without the 1 px allowed
    // above.
    if (r.width() < 8 || r.width() > 64 || r.height() < 8 || r.height() > 64 || !H.contains(r))
        return false;
    if (tag(ref) != QLatin1String("div")
        || call(ref, atspi::accessibleInterface, QStringLiteral("GetRole")).toUInt() != roleSection)
        return false;
    if (!call(ref, atspi::accessibleInterface, QStringLiteral("GetInterfaces"))
             .toStringList()
             .contains(QStringLiteral("org.a11y.atspi.Action")))
        return false;
    // Exposing the Action interface is not enough; a click action must be among those listed.
    return actions(ref).contains(QStringLiteral("click"));
}

// Reads the shown siblings of the scroller with their present screen rectangles, in child order.
// proveGeckoControls pairs two such lists by index, so that order matters. Inset pages get an
// empty list because their siblings are held in the issued record and compared by
// insetSiblingsCoherent.
QList<GeckoControl> ScrollWorker::geckoControls(const Issued& issued)
{
    if (issued.inset())
        return {};
    const Ref holder = issued.contentIsMain ? issued.areaRef : issued.anchorRef;
    const Ref scroller = issued.contentIsMain ? issued.anchorRef : issued.scrollingRef;
    const QList<Ref> kids = children(holder);
    // Without the scroller among the holder's children this is no longer the page that was issued,
    // so it is an identity stop and not an empty list.
    if (kids.size() > 16 || !kids.contains(scroller))
        throw GLIMMORA_SCROLL_STOP("identity");
    QList<GeckoControl> controls;
    for (const Ref& kid : kids) {
        if (kid == scroller)
            continue;
        const QRectF e = extents(kid);
        // Dropping hidden siblings means that one appearing or vanishing during a probe move
        // changes the list's length, which proveGeckoControls checks.
        if (!positive(e))
            continue;
        if (!(parent(kid) == holder))
            throw GLIMMORA_SCROLL_STOP("geometry");
        controls.append(GeckoControl{kid, e});
    }
    return controls;
}

// Returns false for two different reasons. When the tree itself differs it also sets identity, and
// settledGecko stops at once; when only positions or sizes differ it leaves identity alone, and
// later readings may still agree. The flag is only ever set to true here, so the caller must clear
// it first.
bool ScrollWorker::insetSiblingsCoherent(const Issued& issued, const QRectF& c, bool* identity)
{
    const Ref holder = issued.insetContainer ? issued.anchorRef : issued.areaRef;
    // The lists are compared in order, so an inserted, removed or reordered sibling counts as a
    // different page.
    if (children(holder) != issued.siblings) {
        *identity = true;
        return false;
    }
    // The recorded shape differs by layout: an inset container holds exactly its inner element,
    // while a tall section holds exactly the scrolling element.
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
    // A mismatch in place or size only clears this flag. The loop goes on, so a control further
    // down the list with a new parent is still reported as an identity change.
    bool coherent = true;
    for (const GeckoControl& control : issued.controls) {
        if (!(parent(control.ref) == holder)) {
            *identity = true;
            return false;
        }
        const QRectF e = extents(control.ref);
        // Recorded rectangles are relative to the content's corner. A header recorded at y 10 is
        // expected at −290 when the content is at −300, and −292 to −288 is accepted.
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

// Reads the content and the scroller until both hold still, then returns the content's rectangle
// and, if asked, the scroller's corner. A layout that does not fit stops the job only after the
// readings have settled, because it may be caught in mid-move; a changed inset tree stops it at
// once. While restoring, the scroller's size and the inset siblings are not compared, but its
// offset in the content still is.
QRectF ScrollWorker::settledGecko(const Issued& issued, QPointF* scrollerOrigin, bool restoring, Answer answer)
{
    AwaitedAnswer awaited = awaitedAnswer(issued, answer);
    QRectF previousC(0, 0, 0, 0);
    QRectF previousS(0, 0, 0, 0);
    int stable = 0;
    // Waiting for an answer lengthens the loop: a wait of 300 ms with a pause of 50 ms would add 6
    // readings.
    const int readings = settleReadings + int(awaited.waitMs / readingPauseMs);
    for (int reading = 0; reading < readings; ++reading) {
        check();
        // The content is read before the scroller, so during a move the two can belong to
        // different moments and their offset can look wrong for a reading.
        const QRectF c = anchorRect(issued);
        const bool awaiting = stillAwaited(issued, awaited, c);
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
        // The counter holds matches in a row, so reaching 3 takes four equal readings. A change in
        // either rectangle sets it back to 0.
        stable = fuzzy(c, previousC) && fuzzy(s, previousS) ? stable + 1 : 0;
        previousC = c;
        previousS = s;
        // A page that has not yet reacted holds still as well, so a stable position does not count
        // while an answer is still awaited.
        if (stable >= 3 && !awaiting) {
            settled(issued, c);
            if (!coherent)
                throw GLIMMORA_SCROLL_STOP("content_changed");
            if (scrollerOrigin)
                *scrollerOrigin = s.topLeft();
            return c;
        }
        sleep(readingPauseMs);
    }
    throw GLIMMORA_SCROLL_STOP("timeout");
}

// Sorts the elements beside the content into controls that stand still and parts that move with
// it, given the settled content rectangle p. Known elements are only compared with their record;
// an unknown one triggers a 20 px move, a second reading and the way back. New entries are stored
// after the return has been proven, so a stop before that adds nothing to the shared state.
void ScrollWorker::proveGeckoControls(Issued& issued, const QRectF& p)
{
    BrowserState& state = *issued.state;
    const double scale = issued.window.scale;
    const auto findIn = [](const QList<GeckoControl>& list, const Ref& ref) {
        return std::find_if(list.cbegin(), list.cend(), [&](const GeckoControl& c) { return c.ref == ref; });
    };
    // Every element beside the content either stays put (a control) or,
    // in a main layout, moves with the content (the site's bar, a
    // footer); which one is seen once, by moving the page a little.
    const QList<GeckoControl> first = geckoControls(issued);
    bool needProof = false;
    for (const GeckoControl& element : first) {
        const auto control = findIn(state.provenControls, element.ref);
        const auto part = findIn(state.flowParts, element.ref);
        if (control != state.provenControls.cend()) {
            if (!sameControlSize(control->rect, element.rect))
                throw GLIMMORA_SCROLL_STOP("geometry");
        } else if (part != state.flowParts.cend()) {
            // Flow parts are kept relative to the content's corner, which makes them comparable at
            // any scroll position: a footer at 900 with the content at −300 is recorded as 1200,
            // and so is one at 700 with the content at −500.
            if (!near(part->rect, element.rect.translated(-p.topLeft())))
                throw GLIMMORA_SCROLL_STOP("geometry");
        } else {
            needProof = true;
        }
    }
    if (!needProof)
        return;

    // The probe moves the content up when it is near the page's top and down otherwise. With the
    // document at y 100, content at 80 or lower on the screen goes up by 20; at 79 more than 20 px
    // are already scrolled past, so there is room to go down.
    const double d = p.y() >= issued.areaRect.y() - 20 ? -20 : 20;
    scrollPoint(issued.anchorRef, QPointF(p.x() * scale, (p.y() + d) * scale));
    const QRectF q = settledGecko(issued, nullptr, false, Answer::MustMove);
    // If the page did not move, nothing can be told about what stands still; if it moved sideways,
    // the comparison below would mix two movements.
    if (q.y() == p.y() || q.x() != p.x())
        throw GLIMMORA_SCROLL_STOP("geometry");
    const QList<GeckoControl> moved = geckoControls(issued);
    if (moved.size() != first.size())
        throw GLIMMORA_SCROLL_STOP("geometry");
    QList<GeckoControl> controls;
    QList<GeckoControl> parts;
    for (qsizetype i = 0; i < first.size(); ++i) {
        const GeckoControl& before = first.at(i);
        const GeckoControl& after = moved.at(i);
        if (!(before.ref == after.ref))
            throw GLIMMORA_SCROLL_STOP("geometry");
        // Standing still is necessary but not sufficient: the element must also look like a page
        // control.
        if (fuzzy(before.rect, after.rect)) {
            if (!geckoControl(before.ref, before.rect, issued.areaRect, issued.mainInvolved))
                throw GLIMMORA_SCROLL_STOP("geometry");
            controls.append(before);
        } else if (issued.contentIsMain
                   && near(before.rect.translated(-p.topLeft()), after.rect.translated(-q.topLeft()))) {
            parts.append(GeckoControl{before.ref, before.rect.translated(-p.topLeft())});
        } else {
            throw GLIMMORA_SCROLL_STOP("geometry");
        }
    }

    const int n = int(std::ceil(scale));
    bool back = false;
    for (int i = 0; i < 2 * n + 1 && !back; ++i) {
        scrollPoint(issued.anchorRef, QPointF(p.x() * scale, p.y() * scale + alternatingOffset(i)));
        // The first try leaves `q`; a later one may find the page where
        // the try before left it.
        back = fuzzy(settledGecko(issued, nullptr, false, i == 0 ? Answer::MustMove : Answer::MayStay), p);
    }
    if (!back)
        throw GLIMMORA_SCROLL_STOP("restore");
    // The page must be as it was before the probe. Flow parts are compared by their place relative
    // to the content, while controls are compared by size only, since a sticky one may report an
    // older place.
    const QList<GeckoControl> again = geckoControls(issued);
    if (again.size() != first.size())
        throw GLIMMORA_SCROLL_STOP("restore");
    for (qsizetype i = 0; i < first.size(); ++i) {
        const GeckoControl& element = again.at(i);
        const auto part = findIn(parts, element.ref);
        const bool same = element.ref == first.at(i).ref
            && (part != parts.cend() ? near(part->rect, element.rect.translated(-p.topLeft()))
                                     : sameControlSize(first.at(i).rect, element.rect));
        if (!same)
            throw GLIMMORA_SCROLL_STOP("restore");
    }
    for (const GeckoControl& control : std::as_const(controls)) {
        const bool known = std::any_of(state.provenControls.cbegin(), state.provenControls.cend(),
                                       [&](const GeckoControl& c) {
                                           return c.ref == control.ref && fuzzy(c.rect, control.rect);
                                       });
        if (!known)
            state.provenControls.append(control);
    }
    for (const GeckoControl& part : std::as_const(parts)) {
        if (findIn(state.flowParts, part.ref) == state.flowParts.cend())
            state.flowParts.append(part);
    }
}

// The rectangle around the content and its flow parts when the content lies at the given place. It
// uses recorded offsets and reads nothing, so proveGeckoControls has to run first. A bar 60 px
// high directly above a main element at y 60 makes the span start at 0.
QRectF ScrollWorker::geckoFlowSpan(const Issued& issued, const QRectF& content)
{
    QRectF span = content;
    for (const GeckoControl& part : std::as_const(issued.state->flowParts))
        span |= part.rect.translated(content.topLeft());
    return span;
}

// Carries out one command on an issued page. Prepare saves the starting position and goes to the
// top; Rewind goes to the top again but needs an earlier Prepare; Next and Preload need one of
// these two first. Restore returns to the saved position and clears the flags. Progress lives in
// the state shared by copies of the record, and a step that fails a proof leaves by a stop.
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

    // beforeY is taken from the first settled reading and kept, while afterY follows the latest
    // one. Outside Restore the first call comes before this function scrolls, so beforeY is the
    // position the command found.
    const auto settle = [&](QPointF* anchor = nullptr, bool restoring = false, Answer answer = Answer::MayStay) {
        const QRectF r = settledGecko(issued, anchor, restoring, answer);
        if (!metrics.beforeY)
            metrics.beforeY = r.y();
        metrics.afterY = r.y();
        return r;
    };

    if (command == BrowserScrollCommand::Restore) {
        const QRectF now = settledAnchor(issued, std::nullopt);
        metrics.beforeY = now.y();
        metrics.afterY = now.y();
        // Without a Prepare there is no saved position, so Restore then only clears the flags.
        if (state.prepared) {
            const int n = int(std::ceil(scale));
            if (n < 0)
                throw GLIMMORA_SCROLL_STOP("restore");
            bool restored = false;
            for (int i = 0; i < 2 * n + 1 && !restored; ++i) {
                scrollPoint(C, QPointF(state.origin.x() * scale, state.origin.y() * scale + alternatingOffset(i)));
                QPointF anchor;
                // Only the first try from another position has to show a movement. Later tries may
                // start where the page already belongs.
                const bool away = i == 0 && !fuzzy(now.topLeft(), state.origin);
                // Restoring skips the scroller's size comparison, so a page whose content grew
                // during preloading can still be taken back.
                const QRectF r = settle(&anchor, true, away ? Answer::MustMove : Answer::MayStay);
                // The content's corner and the scroller's corner must both be back; the content
                // alone could match while its inner part had shifted.
                restored = fuzzy(r.x(), state.origin.x()) && fuzzy(r.y(), state.origin.y())
                    && fuzzy(anchor, state.savedAnchor);
            }
            if (!restored)
                throw GLIMMORA_SCROLL_STOP("restore");
            verify(issued, true);
        }
        // With both flags cleared, the next Rewind, Next or Preload stops until a new Prepare has
        // run.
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
            // A second Prepare would replace the user's position with one these commands had
            // scrolled to, and Restore would then return to the wrong place.
            if (state.prepared)
                throw GLIMMORA_SCROLL_STOP("identity");
            state.origin = r.topLeft();
            state.originSize = r.size();
            state.savedAnchor = anchor;
            state.prepared = true;
        }
        proveGeckoControls(issued, r);
        // At the page's top the content element is at least as far down
        // as it was seen (here, or at the top found before) and, in a main
        // layout, below the parts that lead it: a move towards the top
        // must come while it is above that.
        double knownTop = command == BrowserScrollCommand::Rewind ? std::max(r.y(), state.topY) : r.y();
        // With the document at y 0, a 60 px bar and the main element at 0, the span starts at −60
        // and the known top becomes 60, so a move towards the top must be seen. Within 1 px of the
        // known top the page may stay.
        const auto towardsTop = [&](const QRectF& from) {
            if (issued.contentIsMain)
                knownTop = std::max(knownTop, from.y() + D.y() - geckoFlowSpan(issued, from).y());
            return knownTop > from.y() + 1 ? Answer::MustMove : Answer::MayStay;
        };
        // To the top by placing the content's corner at the document's top
        // (Gecko clamps it there), not by the top-edge command: once that
        // command has moved the page, Gecko puts the page back at the top
        // after the next point placement, so the first step after a rewind
        // would never hold. Asked to go 20 px further, the page must stay.
        scrollPoint(C, QPointF(r.x() * scale, D.y() * scale));
        const QRectF z = settle(nullptr, false, std::abs(r.y() - D.y()) > 1 ? Answer::MustMove : Answer::MayStay);
        if (std::abs(z.y() - D.y()) > 1 || z.x() != r.x())
            throw GLIMMORA_SCROLL_STOP("geometry");
        scrollPoint(C, QPointF(z.x() * scale, (z.y() + 20) * scale));
        const QRectF further = settle(nullptr, false, towardsTop(z));
        // A main element may follow the site's bar: the page is at its top
        // once the bar is, and no further.
        const bool leadingParts = issued.contentIsMain && !fuzzy(further, z);
        if (!leadingParts && !fuzzy(further, z))
            throw GLIMMORA_SCROLL_STOP("unchanged");
        double top = z.y();
        // A header above a tall section, or a bar above a main element, puts the content's real
        // top below the document's. Asking for a whole view height further overshoots the accepted
        // range, and the place where the page stops is taken as the top.
        if (issued.tallSection || leadingParts) {
            scrollPoint(C, QPointF(z.x() * scale, (z.y() + D.height()) * scale));
            const QRectF a = settle(nullptr, false, towardsTop(further));
            // Lead is the space the flow parts take above the main element. With a 60 px bar and
            // the main element at 60 it is 60, leaving 0, the document's top; up to a third of the
            // view may remain for margins or a header.
            const double lead = leadingParts ? a.y() - geckoFlowSpan(issued, a).y() : 0;
            if (a.x() != z.x() || a.y() - lead < D.y() - 1 || a.y() - lead > D.y() + D.height() / 3)
                throw GLIMMORA_SCROLL_STOP("geometry");
            // Another 20 px must change nothing, which proves that a is the top and not a stop on
            // the way.
            scrollPoint(C, QPointF(a.x() * scale, (a.y() + 20) * scale));
            if (!fuzzy(settle(nullptr, false, towardsTop(a)), a))
                throw GLIMMORA_SCROLL_STOP("unchanged");
            top = a.y();
        }
        state.rewound = true;
        state.topY = top;
        // Content that started more than 2 px above its top position has been seen to scroll. A
        // page prepared at its top has not, and the first moving step has to supply that proof.
        state.provenMotion = top > r.y() + 2;
        // The layout that later Next steps must still match.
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
    // A bar and a footer that stay put leave only the view between them to
    // the moving content, and the steps must overlap within that band.
    double v = D.height();
    // In a view 900 px high, a 60 px header across the page leaves 840, while a button narrower
    // than half the view takes nothing off. The line after the loop keeps at least a third of the
    // view, here 300.
    for (const GeckoControl& control : std::as_const(state.provenControls)) {
        if (control.rect.width() >= D.width() / 2)
            v -= control.rect.height();
    }
    v = std::max(v, D.height() / 3);
    double u = 0;
    if (!next) {
        // The first Preload after a rewind starts a new measurement of how far the page reaches.
        if (!state.preloading) {
            state.preloading = true;
            state.preloadReach = 0;
        }
        u = 0.6 * v;
    } else {
        if (!sameGeckoLayout(l0, state.baseLayout))
            throw GLIMMORA_SCROLL_STOP("content_changed");
        // Next alternates between two step lengths. With a band of 840 px these are 504 and 394.8;
        // inset pages use shorter ones. The step count that selects them only grows when the page
        // moves.
        const bool even = state.steps % 2 == 0;
        u = even ? (issued.target.insetContent ? 0.35 : 0.6) * v : (issued.target.insetContent ? 0.3 : 0.47) * v;
        // The reach measured by Preload caps the step, so a short page is still spread over
        // several: a reach of 1200 allows at most 400 on even steps and 300 on odd ones, and no
        // cap falls below 1.
        if (state.preloadReach > 0)
            u = std::min(u, std::max(1.0, std::trunc(state.preloadReach / (even ? 3 : 4))));
    }
    // The content element's bottom edge is not the page's end when a
    // footer follows it, or one sticks to the view's bottom: a main layout
    // moves by the point, where Gecko stops at the page's end.
    const auto towardsEnd = [&](const QRectF& from, double by) {
        // With the view from 0 to 900, content ending at 1200 and a step of 504, the bottom would
        // come to 696, above the view's end, so the edge command is used. Content ending at 2000
        // would come to 1496 and is moved by the point.
        if (!issued.contentIsMain && D.y() + D.height() + 1 >= from.y() + from.height() - by)
            scrollEdge(C, scrollBottomEdge);
        else
            scrollPoint(C, QPointF(from.x() * scale, (from.y() - by) * scale));
    };
    towardsEnd(r, u);
    QRectF n = settle();
    proveGeckoControls(issued, n);
    ContentLayout l1 = contentLayout(issued, n.size());
    if (next && !sameGeckoLayout(l1, state.baseLayout))
        throw GLIMMORA_SCROLL_STOP("content_changed");
    // A step may only move the content upwards; a sideways shift, a new width or a move back means
    // the page was rearranged.
    if (n.x() != r.x() || n.width() != r.width() || n.y() > r.y())
        throw GLIMMORA_SCROLL_STOP("geometry");
    if (r.y() - n.y() > 2)
        state.provenMotion = true;
    // A step without effect can mean the end of the page or a page that does not respond. Motion
    // proven earlier rules out the second, and the position of the content's bottom has to confirm
    // the first.
    if (fuzzy(n, r) && sameGeckoLayout(l1, l0)) {
        if (!state.provenMotion)
            throw GLIMMORA_SCROLL_STOP("unproven_motion");
        // At the end the page's last part reaches the document's bottom;
        // in a main layout the body's margin, or a footer that sticks
        // there, may lie below it.
        const double gap = D.y() + D.height() - (issued.contentIsMain ? geckoFlowSpan(issued, n) : n).bottom();
        if (gap < -1 || gap > (issued.contentIsMain ? D.height() / 3 : 1))
            throw GLIMMORA_SCROLL_STOP("unchanged");
        // The same move is made once more, and the end is reported only if place and layout are
        // unchanged again.
        towardsEnd(n, u);
        const QRectF again = settle();
        const ContentLayout l2 = contentLayout(issued, again.size());
        if (!fuzzy(again, n) || !sameGeckoLayout(l2, l1))
            throw next ? GLIMMORA_SCROLL_STOP("content_changed") : GLIMMORA_SCROLL_STOP("unchanged");
        result.end = true;
        l1 = l2;
    }
    // Preload may let the page grow, so each one renews the layout that Next will hold the page
    // to.
    if (!next)
        state.baseLayout = l1;
    // The content's y falls as the page scrolls, so the distance is top minus present. A top of 60
    // and content at −444 give 504, reported as 756 at scale 1.5.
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
