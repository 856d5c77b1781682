// Page commands on browsers other than Gecko ones, measured by an anchor
// element that scrolls with the content, and the measurements they share
// with the Gecko commands.

#include "platform/linux/scrollaccessibility_p.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace glimmora::scrolljob {
namespace {

// A box without width or height is no usable measurement.
bool positive(const QRectF& r)
{
    return r.width() > 0 && r.height() > 0;
}

// Asks the element itself over the bus, which costs a call. Extents belong to the component
// interface, so callers ask this before they measure a child.
bool hasComponent(ScrollWorker& worker, const Ref& ref)
{
    return worker.call(ref, atspi::accessibleInterface, QStringLiteral("GetInterfaces"))
        .toStringList()
        .contains(atspi::componentInterface);
}

} // namespace

// Items must match in identity and order, and sizes up to rounding. Positions are not part of a
// layout, so a page that merely scrolled still compares equal.
bool operator==(const ContentLayout& a, const ContentLayout& b)
{
    if (!fuzzy(a.anchorSize, b.anchorSize) || a.items != b.items || a.itemSizes.size() != b.itemSizes.size())
        return false;
    for (qsizetype i = 0; i < a.itemSizes.size(); ++i) {
        if (!fuzzy(a.itemSizes.at(i), b.itemSizes.at(i)))
            return false;
    }
    return true;
}

// A looser comparison for Gecko, where a width or height may differ by up to one unit: 300.4 and
// 301.2 are the same here but different for the operator above.
bool ScrollWorker::sameGeckoLayout(const ContentLayout& a, const ContentLayout& b)
{
    const auto close = [](const QSizeF& x, const QSizeF& y) {
        return std::abs(x.width() - y.width()) <= 1.0 && std::abs(x.height() - y.height()) <= 1.0;
    };
    if (a.items != b.items || a.itemSizes.size() != b.itemSizes.size() || !close(a.anchorSize, b.anchorSize))
        return false;
    for (qsizetype i = 0; i < a.itemSizes.size(); ++i) {
        if (!close(a.itemSizes.at(i), b.itemSizes.at(i)))
            return false;
    }
    return true;
}

// Takes a fingerprint of the content from the anchor's size and the first eight children of the
// container. Comparing fingerprints taken before and after a step shows whether the page itself
// changed; a change beyond those children goes unnoticed unless it alters one of the measured
// sizes.
ContentLayout ScrollWorker::contentLayout(const Issued& issued, const QSizeF& size)
{
    ContentLayout layout;
    layout.anchorSize = size;
    Ref container = issued.areaRef;
    // Gecko pages are described by an inner element, chosen by how the page was recognised,
    // instead of by the area itself.
    if (issued.gecko)
        container = issued.contentIsMain ? issued.anchorRef : issued.insetContainer ? issued.innerRef : issued.scrollingRef;
    layout.items = children(container).mid(0, 8);
    for (const Ref& item : std::as_const(layout.items)) {
        if (hasComponent(*this, item)) {
            const QRectF e = extents(item);
            layout.itemSizes.append(e.size());
        } else {
            // The placeholder keeps sizes and items at equal indexes. A child that gains or loses
            // its component interface therefore also counts as a change.
            layout.itemSizes.append(QSizeF(-1, -1));
        }
    }
    return layout;
}

// Finds the part of R the page content fills when a narrow strip on its right is left free. With R
// 1000 wide and 800 high, scale 1 and children ending at 985, the strip is 15 and the result is
// 985 wide, provided the children also cover the height. On any doubt it returns R unchanged and
// leaves the children argument alone.
QRectF ScrollWorker::browserContentViewport(const Ref& document, const QRectF& R, double scale, QList<Ref>* children)
{
    const QList<Ref> kids = this->children(document);
    if (kids.isEmpty() || kids.size() > 128)
        return R;
    QList<QRectF> boxes;
    double right = R.x();
    for (const Ref& kid : kids) {
        if (!hasComponent(*this, kid))
            return R;
        const QRectF e = extents(kid);
        // One empty box, or one that sticks out sideways by more than a unit, makes the right edge
        // unreliable, so the whole attempt is given up.
        if (!positive(e) || e.x() < R.x() - 1 || e.x() + e.width() > R.x() + R.width() + 1)
            return R;
        boxes.append(e);
        right = std::max(right, e.x() + e.width());
    }
    // The strip may be at most 32 units times the scale, and at least 64 units of content must
    // remain. A wider gap is taken as part of the page.
    const double strip = R.x() + R.width() - right;
    if (!(strip > 0) || strip > 32 * scale || right - R.x() < 64)
        return R;
    QList<std::pair<double, double>> spans;
    for (const QRectF& e : std::as_const(boxes)) {
        // Children that span the full content width are the ones that prove the strip; a narrow
        // column ending early says nothing about it.
        if (std::abs(e.x() - R.x()) <= 1 && std::abs(e.x() + e.width() - right) <= 1)
            spans.append({e.y(), e.y() + e.height()});
    }
    std::sort(spans.begin(), spans.end());
    bool covered = false;
    double runStart = 0, runEnd = 0;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        // Sorted spans are joined while the gap is at most one unit. With a height of 800, the
        // spans 0 to 500 and 500.5 to 900 form one run of 900 and are enough. The length of a run
        // counts, not where it lies, and the longest need not be the last, so the test is made in
        // each round.
        if (i == 0 || spans.at(i).first > runEnd + 1) {
            runStart = spans.at(i).first;
            runEnd = spans.at(i).second;
        } else {
            runEnd = std::max(runEnd, spans.at(i).second);
        }
        if (runEnd - runStart >= R.height())
            covered = true;
    }
    if (!covered)
        return R;
    if (children)
        *children = kids;
    return QRectF(R.x(), R.y(), right - R.x(), R.height());
}

// Measures the anchor. An empty box stops the command with "geometry", since no movement could be
// computed from it.
QRectF ScrollWorker::anchorRect(const Issued& issued)
{
    const QRectF r = extents(issued.anchorRef);
    if (!positive(r))
        throw GLIMMORA_SCROLL_STOP("geometry");
    return r;
}

// A page that has to move gets the longest wait. Where it may rightly stay, waiting that long each
// time would be costly, so the wait is three times the slowest answer seen, within the floor and
// cap: 200 ms gives 600 ms if the limits allow it.
qint64 ScrollWorker::answerWaitMs(const BrowserState& state, Answer answer)
{
    if (answer == Answer::MustMove)
        return answerWaitCapMs;
    return std::clamp(3 * state.slowestAnswerMs, answerWaitFloorMs, answerWaitCapMs);
}

// Tells whether a command has gone out whose effect was not yet seen, either by this worker since
// its last settled reading or by an earlier job that left awaitingAnswer set. Without one, the
// default says that nothing is pending and readings can settle at once.
ScrollWorker::AwaitedAnswer ScrollWorker::awaitedAnswer(const Issued& issued, Answer answer) const
{
    AwaitedAnswer awaited;
    const BrowserState* state = issued.state.get();
    const bool commanded = commands() != m_settledCommands;
    if (!state || (!commanded && !state->awaitingAnswer))
        return awaited;
    awaited.pending = true;
    awaited.from = state->settledAt;
    if (commanded) {
        // The start is never later than now, so the time waited cannot become negative.
        awaited.sinceMs = std::min(lastCommandMs(), elapsed());
        awaited.waitMs = answerWaitMs(*state, answer);
    } else {
        // A command of a job that stopped before its answer came may still
        // move the page, whatever it was meant to do.
        awaited.sinceMs = m_jobStartMs;
        awaited.waitMs = answerWaitMs(*state, Answer::MustMove);
    }
    return awaited;
}

// Judges one reading and updates the wait. A reading away from the old place is the answer; one at
// the old place keeps the wait going until waitMs has passed, after which the page is taken to
// stay.
bool ScrollWorker::stillAwaited(const Issued& issued, AwaitedAnswer& awaited, const QRectF& reading)
{
    if (!awaited.pending)
        return false;
    const qint64 waited = elapsed() - awaited.sinceMs;
    if (!fuzzy(reading, awaited.from)) {
        // The move came after the last reading at the old place, at most a
        // reading's pause before this one: a browser that moves at once is
        // read at its old place only right after the command, if at all.
        awaited.pending = false;
        // Old-place readings at 120 and 240 ms followed by a moved one at 360 ms record 240 ms. A
        // slower answer seen earlier is kept, so later waits do not get shorter.
        issued.state->slowestAnswerMs = std::max(issued.state->slowestAnswerMs, awaited.unansweredMs);
        return false;
    }
    awaited.unansweredMs = waited;
    if (waited >= awaited.waitMs)
        awaited.pending = false;
    return awaited.pending;
}

// Closes the account of commands sent so far and keeps the reading as the place the next move is
// measured from.
void ScrollWorker::settled(const Issued& issued, const QRectF& reading)
{
    m_settledCommands = commands();
    if (issued.state) {
        issued.state->settledAt = reading;
        issued.state->awaitingAnswer = false;
    }
}

// Returns the anchor once it rests: three repeats in a row, no answer still awaited and, if given,
// the expected corner reached. Waiting for the answer matters because a slow browser shows
// perfectly still readings at the old place before it moves.
QRectF ScrollWorker::settledAnchor(const Issued& issued, std::optional<QPointF> expected, Answer answer)
{
    const auto measure = [&] {
        if (issued.chromium) {
            // Chromium refreshes the positions it reports when asked for
            // a point of its page; the answer itself is not needed.
            const QRectF& d = issued.areaRect;
            try {
                call(issued.areaRef, atspi::componentInterface, QStringLiteral("GetAccessibleAtPoint"),
                     {qint32(std::lround(d.x() + d.width() / 2)), qint32(std::lround(d.y() + d.height() / 2)),
                      atspi::windowCoordinates});
            } catch (const Stop& stop) {
                // A failed refresh is tolerated because the measurement below can still succeed.
                // Other reasons, such as a cancel, have to end the command.
                if (stop.reason != QLatin1String("dbus"))
                    throw;
            }
        }
        return anchorRect(issued);
    };
    AwaitedAnswer awaited = awaitedAnswer(issued, answer);
    QRectF previous = measure();
    // The first reading counts too, so that a move between it and the second has a time to be
    // recorded.
    stillAwaited(issued, awaited, previous);
    int stable = 0;
    // The readings needed to settle come on top of those spent waiting, so a late answer still
    // leaves room for the page to come to rest.
    const int polls = settleReadings + int(awaited.waitMs / readingPauseMs);
    for (int poll = 0; poll < polls; ++poll) {
        sleep(readingPauseMs);
        check();
        const QRectF reading = measure();
        const bool awaiting = stillAwaited(issued, awaited, reading);
        stable = fuzzy(reading, previous) ? stable + 1 : 0;
        previous = reading;
        if (stable >= 3 && !awaiting && (!expected || fuzzy(reading.topLeft(), *expected))) {
            settled(issued, reading);
            return reading;
        }
    }
    // Steady readings at the end mean that the page rests, but not where it was expected;
    // otherwise it never came to rest.
    if (stable >= 3)
        throw GLIMMORA_SCROLL_STOP("restore");
    throw GLIMMORA_SCROLL_STOP("timeout");
}

// Flushed at once, so a reader of standard error gets the line while the command's outcome is
// fresh.
void ScrollWorker::writeMotionLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// Restore is tried up to three times when a bus call fails; other commands are not, because
// repeating a step could move the page twice. Each attempt writes its own motion line.
void ScrollWorker::browser(Issued& issued, BrowserScrollCommand command, Result& result)
{
    // A page left scrolled is what the user would be left with, and a
    // loaded browser can leave one call unanswered within its time-out;
    // the restore starts over from where the page stands, so asking again
    // is safe.
    for (int attempt = 0;; ++attempt) {
        try {
            browserOnce(issued, command, result);
            return;
        } catch (const Stop& stop) {
            if (command != BrowserScrollCommand::Restore || stop.reason != QLatin1String("dbus") || attempt >= 2)
                throw;
            check();
        }
    }
}

// Runs one attempt and writes a single motion line for it, whether it ends normally or by a Stop,
// which is then passed on.
void ScrollWorker::browserOnce(Issued& issued, BrowserScrollCommand command, Result& result)
{
    MotionMetrics metrics;
    const qint64 started = elapsed();
    m_jobStartMs = started;
    QString code = QStringLiteral("ready");
    const auto report = [&] {
        // QJsonObject keeps its keys in ascending order.
        QJsonObject line{
            {QStringLiteral("code"), code},
            {QStringLiteral("elapsed_ms"), elapsed() - started},
            {QStringLiteral("end"), code == QLatin1String("ready") && result.end},
            {QStringLiteral("event"), QStringLiteral("scroll-motion")},
            {QStringLiteral("phase"), commandWord(command)},
            {QStringLiteral("proven_motion"), issued.state && issued.state->provenMotion},
            {QStringLiteral("witness_present"), issued.gecko},
        };
        if (metrics.afterY)
            line.insert(QStringLiteral("after_y"), *metrics.afterY);
        if (metrics.beforeY)
            line.insert(QStringLiteral("before_y"), *metrics.beforeY);
        // Positive when the content moved up, as on scrolling down: an anchor going from 500 to
        // 200 gives 300.
        if (metrics.beforeY && metrics.afterY)
            line.insert(QStringLiteral("primary_dy"), *metrics.beforeY - *metrics.afterY);
        motionLine(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    };
    // The next job waits for what this one sent and never saw answered.
    const auto keepUnanswered = [&] {
        if (issued.state && commands() != m_settledCommands)
            issued.state->awaitingAnswer = true;
    };
    try {
        // Checked inside the try block so that this refusal is reported like the others.
        if (!issued.state)
            throw GLIMMORA_SCROLL_STOP("identity");
        if (issued.gecko)
            geckoStep(issued, command, result, metrics);
        else
            browserStep(issued, command, result, metrics);
    } catch (const Stop& stop) {
        code = stop.reason;
        keepUnanswered();
        report();
        throw;
    }
    keepUnanswered();
    report();
}

// Performs one command by moving the anchor and measuring where it comes to rest. Smaller y values
// mean further down the page, and positions are counted from topY. The state enforces the order:
// Prepare first, then Rewind, Preload or Next, and Restore at the end.
void ScrollWorker::browserStep(Issued& issued, BrowserScrollCommand command, Result& result, MotionMetrics& metrics)
{
    BrowserState& state = *issued.state;
    const Ref& document = issued.areaRef;
    verify(issued, command == BrowserScrollCommand::Restore);
    // This first reading also waits out a command an earlier job left unanswered; otherwise its
    // late movement would be counted as part of this step.
    const QRectF a0 = settledAnchor(issued, std::nullopt);
    metrics.beforeY = a0.y();
    // Starts equal to the first value, so a stop before the next settled reading reports no
    // movement.
    metrics.afterY = a0.y();
    const auto settle = [&](std::optional<QPointF> expected = std::nullopt, Answer answer = Answer::MayStay) {
        const QRectF r = settledAnchor(issued, expected, answer);
        metrics.afterY = r.y();
        return r;
    };
    const double h = issued.areaRect.height();

    if (command == BrowserScrollCommand::Restore) {
        if (state.prepared) {
            scrollPoint(issued.anchorRef, state.origin);
            // If the anchor is not at its origin the page has to move, and a still reading must
            // not be accepted early.
            const QRectF r =
                settle(state.origin, fuzzy(a0.topLeft(), state.origin) ? Answer::MayStay : Answer::MustMove);
            if (!fuzzy(r.topLeft(), state.origin))
                throw GLIMMORA_SCROLL_STOP("restore");
            verify(issued, true);
        }
        // The position is where the page now stands below its top: with topY 120 and an anchor at
        // -380 it is 500. Without a known top it is 0.
        result.current = state.rewound ? state.topY - anchorRect(issued).y() : 0;
        // The flags are cleared last. A restore that fails before this still knows the origin and
        // can be started again.
        state.prepared = false;
        state.rewound = false;
        return;
    }

    if (command == BrowserScrollCommand::Prepare || command == BrowserScrollCommand::Rewind) {
        if (command == BrowserScrollCommand::Prepare) {
            // A second Prepare would overwrite the origin with a position already scrolled, and
            // the user's own place would be lost.
            if (state.prepared)
                throw GLIMMORA_SCROLL_STOP("identity");
            state.prepared = true;
            state.origin = a0.topLeft();
            state.originSize = a0.size();
        } else if (!state.prepared) {
            throw GLIMMORA_SCROLL_STOP("identity");
        }
        state.provenMotion = false;
        // At the page's top the anchor is at least as far down as the
        // document's top and as it was seen (here, or at the top found
        // before): the move there must come while it is above that.
        const double knownTop = std::max(issued.areaRect.y(), command == BrowserScrollCommand::Rewind
                                                                  ? std::max(a0.y(), state.topY)
                                                                  : a0.y());
        // The distance is meant to exceed what the page can scroll, so the browser stops at the
        // top by itself.
        scrollPoint(issued.anchorRef, QPointF(a0.x(), issued.areaRect.y() + 1000000.0));
        // With an anchor at -380 and a document top at 80, the top is known to lie further down,
        // so the page must move. An anchor already at 80 may stay.
        const QRectF r1 = settle(std::nullopt, knownTop > a0.y() + 1 ? Answer::MustMove : Answer::MayStay);
        action(document, QStringLiteral("scrollUp"));
        const QRectF r2 = settle();
        // At the real top, scrollUp changes nothing. If the anchor still moved, the top was not
        // reached and topY would be wrong.
        if (!fuzzy(r2.x(), r1.x()) || !fuzzy(r2.y(), r1.y()) || r2.width() != r1.width())
            throw GLIMMORA_SCROLL_STOP("unchanged");
        state.topY = r2.y();
        // Counts as proof when the anchor came down without a sideways shift or a change of size.
        // A page that already stood at the top leaves this false, and a later step has to supply
        // the proof.
        state.provenMotion = r2.x() == a0.x() && fuzzy(r2.size(), a0.size()) && r2.y() > a0.y();
        state.rewound = true;
        // Later Next steps are held against this layout. preloadReach stays as it is, because the
        // first Next after a Rewind uses it.
        state.baseLayout = contentLayout(issued, r2.size());
        state.steps = 0;
        state.preloading = false;
        result.current = 0;
        verify(issued, false);
        return;
    }

    // Next and Preload.
    if (!state.rewound)
        throw GLIMMORA_SCROLL_STOP("identity");
    const bool next = command == BrowserScrollCommand::Next;
    const ContentLayout l0 = contentLayout(issued, a0.size());
    double d = 0;
    if (!next) {
        // A new preload run forgets the reach of the previous one.
        if (!state.preloading) {
            state.preloading = true;
            state.preloadReach = 0;
        }
        d = 0.6 * h;
    } else {
        // Next demands the layout of the last Rewind or Preload, since pictures from two different
        // page states would not fit together.
        if (l0 != state.baseLayout)
            throw GLIMMORA_SCROLL_STOP("content_changed");
        const int n = state.steps;
        // Steps alternate in length. For a height of 1000, Chromium gets 350 and 300 in turn, the
        // others 600 and 470.
        if (n % 2 == 1) {
            d = (issued.chromium ? 0.3 : 0.47) * h;
        } else {
            d = (issued.chromium ? 0.35 : 0.6) * h;
            // The first step is at most a third of the preloaded reach: a reach of 600 gives 200
            // instead of the usual 600. It never falls below 1, so the page is still asked to
            // move.
            if (n == 0 && state.preloadReach > 0)
                d = std::min(d, std::max(1.0, std::floor(state.preloadReach / 3)));
        }
    }
    // The browser may stop short at the end of the page, so the distance travelled is taken from
    // the measured anchor and not from d.
    scrollPoint(issued.anchorRef, QPointF(a0.x(), a0.y() - d));
    const QRectF a1 = settle();
    const ContentLayout l1 = contentLayout(issued, a1.size());

    // With topY 120 and an anchor at -480 the position is 600. Negative, non-finite and excessive
    // values stop the command.
    const auto position = [&](const QRectF& a) {
        const double p = state.topY - a.y();
        if (!std::isfinite(p) || p < 0 || p > 1000000)
            throw GLIMMORA_SCROLL_STOP("range");
        return p;
    };

    if (next) {
        if (l1 != state.baseLayout)
            throw GLIMMORA_SCROLL_STOP("content_changed");
        // A step down must keep the anchor's column and width, and must not carry it back down the
        // screen.
        if (a1.x() != a0.x() || a1.width() != a0.width() || a1.y() > a0.y())
            throw GLIMMORA_SCROLL_STOP("geometry");
        QRectF last = a1;
        if (a1.y() < a0.y()) {
            state.provenMotion = true;
        } else if (l1 == l0) {
            // Standing still means the end only on a page that has been seen to move; one that
            // ignores commands would look just the same.
            if (!state.provenMotion)
                throw GLIMMORA_SCROLL_STOP("unproven_motion");
            // At the end: "scrollDown" must not move it either, twice.
            for (int i = 0; i < 2; ++i) {
                action(document, QStringLiteral("scrollDown"));
                last = settle();
                if (contentLayout(issued, last.size()) != l0)
                    throw GLIMMORA_SCROLL_STOP("content_changed");
                if (!fuzzy(last, a0))
                    throw GLIMMORA_SCROLL_STOP("unchanged");
            }
            // The end is reported after both scrollDown actions left anchor and layout unchanged.
            result.end = l0 == state.baseLayout;
        }
        result.current = position(last);
        // A step that did not move leaves the count alone, so the alternation of lengths is not
        // disturbed.
        if (last.y() < a0.y())
            ++state.steps;
        verify(issued, false);
        return;
    }

    if (a1.x() != a0.x() || a1.width() != a0.width())
        throw GLIMMORA_SCROLL_STOP("geometry");
    QRectF last = a1;
    // Preloading expects the page to grow, so the new layout becomes the baseline instead of an
    // error.
    if (a1.y() != a0.y()) {
        state.provenMotion = true;
        state.baseLayout = l1;
    } else if (l1 != l0) {
        // Content arrived although the page stood still, so there may be more to scroll to and the
        // end is not reported.
        state.baseLayout = l1;
    } else {
        ContentLayout l3;
        for (int i = 0; i < 2; ++i) {
            action(document, QStringLiteral("scrollDown"));
            last = settle();
            l3 = contentLayout(issued, last.size());
        }
        // Nothing moved and nothing changed, even after two scrollDown actions. If they did load
        // something, end stays false and the caller can go on preloading.
        result.end = fuzzy(last, a0) && l3 == l0 && l0 == state.baseLayout;
        state.baseLayout = l3;
    }
    const double p = position(last);
    result.current = p;
    // The furthest position is kept, which later limits the first Next step.
    state.preloadReach = std::max(p, state.preloadReach);
    verify(issued, false);
}

} // namespace glimmora::scrolljob
