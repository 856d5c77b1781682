// Detected frames, selection targets, scroll buttons, window previews and
// the placement of the confirmation panel and the target switcher.

#include "capture/captureselectionoverlay.h"

#include "capture/captureselectionsurface.h"
#include "capture/selectiongeometry.h"

#include <QWidget>

#include <algorithm>

namespace glimmora {
namespace {

// Bounds the work on one detection result: it counts the candidates looked at, refused ones
// included, so the 1025th is ignored even if none before it was accepted.
constexpr qsizetype maximumCandidates = 1024;
constexpr double minimumCandidateSide = 8;
// The smallest width and height of a scrollable area for which the choice of edges is offered;
// setScrollTarget applies it.
constexpr double minimumScrollArea = 64;

// A NaN side compares false and is refused, but an infinite one passes, which is why callers
// taking outside rectangles also ask finiteRect.
bool positive(const QRectF& r)
{
    return r.width() > 0 && r.height() > 0;
}

// An empty intersection has area 0, which still beats the start value of -1 in the searches for
// the largest share below.
double area(const QRectF& r)
{
    return r.width() * r.height();
}

} // namespace

// Looks the frame up by id on every call, so it follows the frame that setWindowPreview writes
// into the list. The result is empty when no window is hovered or the id is no longer listed.
QRectF CaptureSelectionOverlay::hoveredFrame() const
{
    if (m_hoveredWindowId.isEmpty())
        return {};
    for (const CaptureWindowCandidate& window : m_windows) {
        if (window.id == m_hoveredWindowId)
            return window.frame;
    }
    return {};
}

// Regions count only for the window whose preview is shown, so setWindowPreview has to come first;
// it also drops the regions stored before. A result that arrives late for another window, or
// during a press, drag or pending confirmation, is ignored.
void CaptureSelectionOverlay::setWindowRegions(const QString& windowId, QList<CaptureRegionCandidate> candidates)
{
    if (!m_active || m_mode != SelectionMode::Window || m_selectionPending || m_pointerPressed || m_regionDragActive
        || m_scrollEdgeMode || windowId.isEmpty() || m_previewWindowId != windowId)
        return;
    const auto window = std::find_if(m_windows.cbegin(), m_windows.cend(),
                                     [&](const CaptureWindowCandidate& w) { return w.id == windowId; });
    if (window == m_windows.cend() || !finiteRect(window->frame) || !positive(window->frame))
        return;
    const QRectF frame = window->frame;
    const QRectF workspace(m_workspaceRect);
    const QRect previewPixels = m_previewImage.rect();

    QList<CaptureRegionCandidate> accepted;
    const qsizetype examined = std::min(candidates.size(), maximumCandidates);
    for (qsizetype i = 0; i < examined; ++i) {
        const CaptureRegionCandidate& candidate = candidates.at(i);
        // Shared edges are allowed: a region may touch the border of the frame or workspace, but
        // one that protrudes is dropped rather than clipped.
        const QRectF& r = candidate.rect;
        if (candidate.id.isEmpty() || !finiteRect(r) || r.width() < minimumCandidateSide
            || r.height() < minimumCandidateSide || !frame.contains(r) || !workspace.contains(r))
            continue;
        // An invalid pixel rectangle means unknown and is let through; a known one has to lie
        // inside the preview image, measured in image pixels.
        if (candidate.pixelRect.isValid() && !previewPixels.contains(candidate.pixelRect))
            continue;
        // An element as large as the window adds nothing to the whole window.
        if (candidate.kind == CaptureRegionCandidate::Element && r == frame)
            continue;
        // The first of two duplicates wins. A repeated id is enough, whatever its rectangle, while
        // equal rectangles of different kinds both stay, so a page and a browser content of the
        // same size remain separate targets.
        const bool duplicate = std::any_of(accepted.cbegin(), accepted.cend(), [&](const CaptureRegionCandidate& a) {
            return a.id == candidate.id || (a.rect == r && a.kind == candidate.kind);
        });
        if (!duplicate)
            accepted.append(candidate);
    }
    // Replaces the former list, even with an empty one, after which targetAvailable reports
    // Element as unavailable.
    m_windowRegions.insert(windowId, accepted);

    if (windowId == m_hoveredWindowId) {
        // Only these two targets need a fallback here. Element may stay chosen without regions,
        // because updateWindowRegionSelection then offers the whole frame.
        if ((m_target == Browser || m_target == WebPage) && !targetAvailable(m_target))
            m_target = Window;
        updateWindowRegionSelection(true);
        repaintSurfaces();
    }
}

// Element has no single region: it depends on the pointer, and updateWindowRegionSelection works
// it out as a chain of frames.
QRectF CaptureSelectionOverlay::targetRegion(SelectionTarget t) const
{
    switch (t) {
    case Window:
        return hoveredFrame();
    case Element:
        return {};
    case Browser:
    case WebPage: {
        const int kind = t == Browser ? CaptureRegionCandidate::BrowserContent : CaptureRegionCandidate::WebPage;
        std::optional<QRectF> found;
        for (const CaptureRegionCandidate& candidate : m_windowRegions.value(m_hoveredWindowId)) {
            if (candidate.kind != kind)
                continue;
            // Two different frames of the same kind leave it unclear which
            // one the user means.
            if (found && *found != candidate.rect)
                return {};
            found = candidate.rect;
        }
        return found.value_or(QRectF());
    }
    }
    return {};
}

bool CaptureSelectionOverlay::targetAvailable(SelectionTarget t) const
{
    if (t == Element) {
        // Stored regions of every kind count, since the element chain is built from all of them;
        // whether one lies under the pointer does not matter here.
        const auto regions = m_windowRegions.constFind(m_hoveredWindowId);
        return regions != m_windowRegions.cend() && !regions->isEmpty();
    }
    return positive(targetRegion(t));
}

// Rebuilds the selection, its candidates, the index and the region flag together. With a usable
// frame, the selection is afterwards the candidate at m_regionIndex; without one, selection and
// candidates stay empty. Callers pass true to start again at the first candidate and false to keep
// the current choice if it still exists.
void CaptureSelectionOverlay::updateWindowRegionSelection(bool resetIndex)
{
    // Saved before the reset, because without resetIndex it is searched for in the new chain.
    const QRectF old = m_selection;
    m_selection = QRectF();
    m_regionCandidates.clear();
    m_hoverIsRegion = false;

    const QRectF frame = hoveredFrame();
    if (!positive(frame))
        return;

    // Elements need a known pointer position and the preview of this very window; otherwise the
    // frame is the only candidate.
    const bool elementsKnown = m_cursorKnown && m_previewWindowId == m_hoveredWindowId;
    if (m_mode != SelectionMode::Window || (m_target == Element && !elementsKnown)) {
        m_regionCandidates = {frame};
    } else if (m_target != Element) {
        const QRectF r = targetRegion(m_target);
        if (positive(r)) {
            m_selection = r;
            // Follows the target, not the size: a web page that fills the frame still counts as a
            // region, which hides the scroll button.
            m_hoverIsRegion = m_target != Window;
        } else {
            m_selection = frame;
        }
        // The frame follows as a second, wider candidate unless it is already the selection.
        m_regionCandidates = {m_selection};
        if (m_selection != frame)
            m_regionCandidates.append(frame);
        m_regionIndex = 0;
        return;
    } else {
        QList<QRectF> collected;
        for (const CaptureRegionCandidate& candidate : m_windowRegions.value(m_hoveredWindowId)) {
            const QRectF& r = candidate.rect;
            if (frame.contains(r) && r.contains(m_cursorPosition) && r != frame && !collected.contains(r))
                collected.append(r);
        }
        // Smallest first, so that the chain starts at the innermost frame; equal areas keep the
        // order of the detection.
        std::stable_sort(collected.begin(), collected.end(),
                         [](const QRectF& a, const QRectF& b) { return area(a) < area(b); });
        // Only frames that nest form the chain from the innermost outwards.
        for (const QRectF& r : std::as_const(collected)) {
            // Example with the pointer at 50,50: A is 20×20 at 40,40, B is 100×10 at 0,45 and C is
            // 100×100 at 0,0. The order is A, B, C; B does not contain A and is skipped, C does,
            // so the chain is A, C and then the window frame.
            if (m_regionCandidates.isEmpty() || r.contains(m_regionCandidates.last()))
                m_regionCandidates.append(r);
        }
        // The frame always ends the chain, so the access by index below is valid even with no
        // element under the pointer.
        m_regionCandidates.append(frame);
    }

    qsizetype index = 0;
    if (!resetIndex) {
        index = m_regionCandidates.indexOf(old);
        if (index < 0)
            index = 0;
    }
    m_regionIndex = index;
    m_selection = m_regionCandidates.at(index);
    m_hoverIsRegion = m_selection != frame;
}

// The switcher passes the window it was laid out for. If another window is hovered by now, the
// click is ignored instead of changing the target of the wrong window.
void CaptureSelectionOverlay::chooseTarget(SelectionTarget t, const QString& switcherWindowId)
{
    if (m_active && m_ready && m_mode == SelectionMode::Window && !m_selectionPending && !m_regionDragActive
        && !m_pointerPressed && !m_inputBlocked && !m_reconnecting && switcherWindowId == m_hoveredWindowId
        && targetAvailable(t)) {
        m_target = t;
        updateWindowRegionSelection(true);
    }
    // Also when nothing changed: the buttons return to the current state.
    repaintSurfaces();
}

QRectF CaptureSelectionOverlay::scrollButtonRect() const
{
    if (m_mode != SelectionMode::Window || !m_active || m_inputBlocked || m_regionDragActive || m_scrollEdgeMode
        || m_selectionPending || m_hoverIsRegion || m_scrollTargetWindowId.isEmpty()
        || m_scrollTargetWindowId != m_hoveredWindowId || m_previewWindowId != m_hoveredWindowId)
        return {};
    // Clipped to the workspace, so the button stays reachable when the window protrudes from it.
    const QRectF a = m_selection & QRectF(m_workspaceRect);
    // The 180×44 button needs a visible part of at least 196×64. A selection of 400×300 at 100,100
    // puts it at 312,228: 8 from the right edge and centred vertically.
    if (a.width() - 16 < 180 || a.height() - 16 < 48)
        return {};
    return QRectF(a.x() + a.width() - 8 - 180, a.y() + a.height() / 2 - 22, 180, 44);
}

// Depends on scrollButtonRect, so all its conditions hold here too; in addition setScrollTarget
// must have kept an area with choosable edges.
QRectF CaptureSelectionOverlay::scrollRegionButtonRect() const
{
    const QRectF s = scrollButtonRect();
    if (s.isEmpty() || !positive(m_scrollArea))
        return {};
    const QRectF a = m_selection & QRectF(m_workspaceRect);
    // Side by side takes 220 + 10 + 180 = 410. For the 400 wide selection above only 384 are left,
    // so the button goes below the first one, at 272,280, as there is room for a gap of 8, its
    // height of 44 and the margin.
    if (a.width() - 16 >= 410)
        return QRectF(s.x() - 230, s.y(), 220, 44);
    if (a.width() - 16 >= 220 && a.y() + a.height() - 8 >= s.y() + s.height() + 52)
        return QRectF(a.x() + a.width() - 8 - 220, s.y() + s.height() + 8, 220, 44);
    return {};
}

void CaptureSelectionOverlay::setScrollTarget(const QString& windowId, const QRectF& area)
{
    if (!m_active || m_selectionPending || m_scrollEdgeMode || windowId.isEmpty() || windowId != m_hoveredWindowId)
        return;
    // An unusable area withdraws the scroll target altogether, and both scroll buttons with it.
    const bool usable = finiteRect(area) && positive(area);
    m_scrollTargetWindowId = usable ? windowId : QString();
    // A small or protruding scrollable area still offers the scroll button,
    // but no choice of edges.
    const bool edgesChoosable = usable && area.width() >= minimumScrollArea && area.height() >= minimumScrollArea
        && hoveredFrame().contains(area);
    m_scrollArea = edgesChoosable ? area : QRectF();
    repaintSurfaces();
}

// ---------------------------------------------------------------------------
// Window previews and blocking

void CaptureSelectionOverlay::setWindowPreview(const QString& windowId, QImage image, const QRectF& frame,
                                               bool fullWindow)
{
    if (!m_active || m_regionDragActive || m_selectionPending || windowId.isEmpty() || windowId != m_hoveredWindowId)
        return;
    // These belong to the former picture. Regions and full previews for the new one must therefore
    // be delivered after this call, or they are lost here.
    m_fullWindowPreviews.clear();
    m_pendingFullWindowPreviews.clear();
    m_windowRegions.remove(windowId);

    if (image.isNull() || !finiteRect(frame) || !positive(frame)) {
        m_previewWindowId.clear();
        m_previewImage = QImage();
        m_previewIsFullWindow = false;
        m_previewFailed = true;
        if (!m_scrollEdgeMode)
            updateWindowRegionSelection(true);
    } else {
        // Image coordinates then equal pixels, whatever ratio the image arrived with.
        image.setDevicePixelRatio(1.0);
        m_previewWindowId = windowId;
        m_previewFrame = frame;
        m_previewImage = image;
        m_previewIsFullWindow = fullWindow;
        m_previewFailed = false;
        // The previewed window is now the topmost one for hit testing.
        const auto entry = std::find_if(m_windows.begin(), m_windows.end(),
                                        [&](const CaptureWindowCandidate& w) { return w.id == windowId; });
        if (entry != m_windows.end()) {
            // Copied first, because erasing invalidates the iterator. The new frame must be in the
            // list before the selection is updated, which reads it through hoveredFrame.
            CaptureWindowCandidate moved = *entry;
            moved.frame = frame;
            m_windows.erase(entry);
            m_windows.prepend(moved);
        }
        // The regions were removed above, so a listed window is selected as a whole until
        // setWindowRegions brings new ones. While scroll edges are being chosen, the selection is
        // left alone.
        if (!m_scrollEdgeMode)
            updateWindowRegionSelection(false);
    }
    repaintSurfaces();
}

void CaptureSelectionOverlay::setFullWindowPreview(const QString& windowId, QImage image, const QRectF& frame,
                                                   const QRectF& fullFrame)
{
    // The frame has to equal that of the current preview, which ties the picture to it; one taken
    // before the window moved is refused.
    if (!m_active || m_mode != SelectionMode::Window || m_regionDragActive || m_selectionPending || windowId.isEmpty()
        || windowId != m_hoveredWindowId || windowId != m_previewWindowId || frame != m_previewFrame
        || !finiteRect(frame) || !positive(frame) || image.isNull())
        return;
    // An empty full frame means that none is known, and the visible frame takes its place. A given
    // one must enclose the visible frame.
    const bool hasFullFrame = positive(fullFrame);
    if (hasFullFrame && (!finiteRect(fullFrame) || !fullFrame.contains(frame)))
        return;
    image.setDevicePixelRatio(1.0);
    m_fullWindowPreviews.insert(windowId, FullWindowPreview{image, frame, hasFullFrame ? fullFrame : frame});
    m_pendingFullWindowPreviews.remove(windowId);
    repaintSurfaces();
}

void CaptureSelectionOverlay::setFullWindowPreviewPending(const QString& windowId, bool pending)
{
    if (!m_active || m_mode != SelectionMode::Window || m_selectionPending || windowId.isEmpty()
        || windowId != m_previewWindowId || windowId != m_hoveredWindowId)
        return;
    if (pending)
        m_pendingFullWindowPreviews.insert(windowId);
    else
        m_pendingFullWindowPreviews.remove(windowId);
    repaintSurfaces();
}

// Prefers the full picture while its frame still matches the preview, and otherwise falls back to
// the preview image. Windows other than the previewed one give a null image.
QImage CaptureSelectionOverlay::fullWindowSnapshot(const QString& windowId) const
{
    if (windowId.isEmpty() || windowId != m_previewWindowId)
        return {};
    const auto full = m_fullWindowPreviews.constFind(windowId);
    if (full != m_fullWindowPreviews.cend() && full->frame == m_previewFrame)
        return full->image;
    return m_previewImage;
}

void CaptureSelectionOverlay::setScrollProgress(const QString& text)
{
    m_scrollProgressText = text;
    // setInputBlocked resets the press state and repaints.
    setInputBlocked(!text.isEmpty());
}

void CaptureSelectionOverlay::setInputBlocked(bool blocked)
{
    m_inputBlocked = blocked;
    // Blocking abandons a press or drag in progress, so it cannot resume later; unblocking only
    // lifts the block.
    if (blocked) {
        m_colorPressArmed = false;
        m_activeHandle = -1;
        m_pressedWindowId.clear();
        m_pressHoverWasRegion = false;
        m_regionDragActive = false;
        m_pointerPressed = false;
        m_pressHighlight = QRectF();
        m_pressedScrollWindowId.clear();
        m_scrollRegionButtonPressed = false;
    }
    repaintSurfaces();
}

void CaptureSelectionOverlay::suspendForRefresh()
{
    ++m_generation;
    // From here on the methods that take previews, regions and scroll targets refuse late results,
    // so the data cleared below is not filled again.
    m_active = false;
    closeSurfaces();
    m_frozenImage = QImage();
    m_previewImage = QImage();
    m_windowRegions.clear();
    m_fullWindowPreviews.clear();
    m_pendingFullWindowPreviews.clear();
    m_regionCandidates.clear();
    m_reconnecting = false;
}

void CaptureSelectionOverlay::repaintSurfaces()
{
    for (const QPointer<CaptureSelectionSurface>& surface : std::as_const(m_surfaces)) {
        // A surface may be destroyed while still listed; its guarded pointer then reads null.
        if (!surface)
            continue;
        surface->syncPanel();
        surface->update();
    }
}

// ---------------------------------------------------------------------------
// Panel and switcher placement

QRectF CaptureSelectionOverlay::confirmationPanelRect() const
{
    if (!m_selectionPending)
        return {};
    const QRectF s = m_selection;
    QRectF bounds(m_workspaceRect);
    // Starting below zero lets the first surface win even if it shares nothing with the selection;
    // the workspace serves only when there is no surface. On a tie the earlier screen stays.
    double largest = -1;
    for (const CaptureSelectionSurface* surface : liveSurfaces()) {
        const QRectF screen(surface->screenGeometry());
        const double shared = area(screen & s);
        if (shared > largest) {
            largest = shared;
            bounds = screen;
        }
    }
    bounds.adjust(8, 8, -8, -8);

    // Shrinking to the bounds also keeps the upper limits of the clamps from falling below the
    // lower ones.
    const double w = std::min(bounds.width(), 314.0);
    const double h = std::min(bounds.height(), 78.0);
    const double cx = std::clamp(s.x() + s.width() / 2 - w / 2, bounds.left(), bounds.right() - w);
    const double cy = std::clamp(s.y() + s.height() / 2 - h / 2, bounds.top(), bounds.bottom() - h);
    // The first place that fits on the screen without covering the selection is taken. On a
    // 1920×1080 screen at 0,0, a selection of 300×200 at 800,400 gets the 314×78 panel below it,
    // at 793,610.
    const QPointF candidates[] = {
        {cx, s.bottom() + 10},  // below
        {cx, s.top() - h - 10}, // above
        {s.right() + 10, cy},   // right
        {s.left() - w - 10, cy} // left
    };
    for (const QPointF& corner : candidates) {
        const QRectF panel(corner, QSizeF(w, h));
        if (bounds.contains(panel) && !panel.intersects(s))
            return panel;
    }
    // No place is free, for example when the selection fills the screen: the panel then covers
    // part of it, at the top edge of the bounds.
    return QRectF(cx, std::clamp(s.top() - h - 10, bounds.top(), bounds.bottom() - h), w, h);
}

QRectF CaptureSelectionOverlay::targetSwitcherRect() const
{
    if (!m_active || m_mode != SelectionMode::Window || m_selectionPending || m_regionDragActive || m_reconnecting
        || m_scrollEdgeMode || m_hoveredWindowId.isEmpty())
        return {};
    // Measured against the whole window, not the chosen target, so the switcher does not jump when
    // the target changes.
    const QRectF t = targetRegion(Window);
    if (!positive(t))
        return {};

    QRectF bounds(m_workspaceRect);
    QSizeF size(430, 42);
    double largest = -1;
    for (const CaptureSelectionSurface* surface : liveSurfaces()) {
        const QRectF screen(surface->screenGeometry());
        const QRectF shared = t & screen;
        // The screen with the pointer wins over the one with the larger part.
        if (m_cursorKnown && shared.contains(m_cursorPosition)) {
            bounds = screen;
            size = surface->switcherSizeHint();
            break;
        }
        if (area(shared) > largest) {
            largest = area(shared);
            bounds = screen;
            size = surface->switcherSizeHint();
        }
    }

    // Leaves a margin of 8 on both sides; a screen too small for that gets no switcher.
    const double w = std::min(bounds.width() - 16, size.width());
    const double h = std::min(bounds.height() - 16, size.height());
    if (w <= 0 || h <= 0)
        return {};
    const QRectF r = t & bounds;
    const double cx = r.x() + r.width() / 2 - w / 2;
    double x;
    double y;
    // Inside the window if it has room with margins: a 430×42 switcher in an 800×600 frame at
    // 100,100 lands at 285,650.
    if (r.width() >= w + 16 && r.height() >= h + 16) {
        x = std::clamp(cx, r.left() + 8, r.right() - 8 - w);
        y = r.bottom() - 8 - h;
    } else {
        // Too small a window gets it directly below, else above, else over its lower part. For a
        // 200×150 frame at 100,100 the centred x of -15 is moved to 8 on a screen starting at 0,0,
        // and y is 250.
        x = std::clamp(cx, bounds.left() + 8, bounds.right() - 8 - w);
        if (r.bottom() + h <= bounds.bottom() - 8)
            y = r.bottom();
        else if (r.top() - h >= bounds.top() + 8)
            y = r.top() - h;
        else
            y = std::clamp(r.bottom() - h - 8, bounds.top() + 8, bounds.bottom() - 8 - h);
    }
    return QRectF(x, y, w, h);
}

} // namespace glimmora
