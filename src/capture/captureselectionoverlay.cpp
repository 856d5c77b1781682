#include "capture/captureselectionoverlay.h"

#include "capture/captureselectionsurface.h"
#include "capture/selectiongeometry.h"
#include "capture/capturelog.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace glimmora {

SelectionMode selectionModeFor(CaptureTarget target)
{
    switch (target) {
    case CaptureTarget::ColorPick:
        return SelectionMode::Color;
    case CaptureTarget::Measure:
    case CaptureTarget::DirectOcr:
        return SelectionMode::RegionImmediate;
    case CaptureTarget::WindowOrRegion:
        return SelectionMode::Window;
    default:
        return SelectionMode::Region;
    }
}

CaptureSelectionOverlay::CaptureSelectionOverlay(QObject* parent)
    : QObject(parent)
{
}

CaptureSelectionOverlay::~CaptureSelectionOverlay()
{
    // Surfaces test `active` before they touch the overlay, so clear it
    // before they go.
    active = false;
    for (const auto& list : {surfaces, retiredSurfaces, spareSurfaces}) {
        for (const QPointer<CaptureSelectionSurface>& surface : list)
            delete surface.data();
    }
}

void CaptureSelectionOverlay::startRun(const QImage& frozen, const QRect& workspace,
                                       const QList<CaptureWindowCandidate>& windowList, SelectionMode runMode,
                                       std::optional<QPointF> pointer)
{
    if (active)
        cancel();
    closeSurfaces();
    retiredSurfaces.removeIf([](const QPointer<CaptureSelectionSurface>& surface) { return surface.isNull(); });

    frozenImage = frozen;
    frozenImage.setDevicePixelRatio(1.0);
    workspaceRect = workspace;
    windows = windowList;
    windowRegions.clear();
    fullWindowPreviews.clear();
    pendingFullWindowPreviews.clear();

    target = Window;
    regionCandidates.clear();
    regionIndex = 0;
    ++generation;
    mode = runMode;
    hoverIsRegion = pressHoverWasRegion = pendingIsWindowRegion = false;
    inputBlocked = reconnecting = scaleCheckPending = previewFailed = previewIsFullWindow = false;
    selectionPending = regionDragActive = pointerPressed = colorPressArmed = false;
    scrollEdgeMode = scrollRegionButtonPressed = scrollEdgesValid = cursorKnown = ready = false;
    pressHighlight = selection = scrollArea = previewFrame = QRectF();
    previewImage = QImage();
    activeHandle = -1;
    pressOrigin = cursorPosition = QPointF();
    resizeStartRect = QRectF();
    pendingWindowId.clear();
    hoveredWindowId.clear();
    pressedWindowId.clear();
    scrollTargetWindowId.clear();
    pressedScrollWindowId.clear();
    scrollProgressText.clear();
    scrollProbeStatus.clear();
    previewWindowId.clear();

    active = true;
    openSurfaces(pointer);
}

// ---------------------------------------------------------------------------
// Pointer input

void CaptureSelectionOverlay::press(const QPointF& p)
{
    if (!active || inputBlocked || !ready)
        return;
    if (selectionPending) {
        if (confirmationPanelRect().contains(p))
            return;
        activeHandle = handleAt(p);
        if (activeHandle != -1) {
            pointerPressed = true;
            pressOrigin = clampPoint(p);
            resizeStartRect = selection;
        }
        return;
    }
    if (targetSwitcherRect().contains(p))
        return;
    if (scrollEdgeMode) {
        if (scrollArea.contains(p)) {
            pointerPressed = true;
            scrollEdgesValid = false;
            pressOrigin = p;
            selection = QRectF(p.x(), scrollArea.y(), 0, scrollArea.height());
            repaintSurfaces();
        }
        return;
    }
    if (scrollRegionButtonRect().contains(p)) {
        scrollRegionButtonPressed = true;
        return;
    }
    if (scrollButtonRect().contains(p)) {
        pressedScrollWindowId = scrollTargetWindowId;
        return;
    }

    hover(p);
    pointerPressed = true;
    const QPointF c = clampPoint(p);
    pressOrigin = c;
    switch (mode) {
    case SelectionMode::Color:
        pressedWindowId = hoveredWindowId;
        colorPressArmed = QRectF(workspaceRect).contains(p)
            && (hoveredWindowId.isEmpty() || hoveredWindowId == previewWindowId);
        break;
    case SelectionMode::Region:
    case SelectionMode::RegionImmediate:
        regionDragActive = true;
        scrollProbeStatus.clear();
        selection = QRectF(c, QSizeF(0, 0));
        Q_EMIT regionDragStarted();
        repaintSurfaces();
        break;
    case SelectionMode::Window: {
        // A window whose whole-window capture is still being taken cannot be
        // clicked; its detected frames can.
        const bool wholeWindowPending = !hoverIsRegion && pendingFullWindowPreviews.contains(hoveredWindowId);
        pressedWindowId = (previewWindowId == hoveredWindowId && !wholeWindowPending) ? hoveredWindowId : QString();
        pressHoverWasRegion = hoverIsRegion;
        pressHighlight = selection;
        break;
    }
    }
}

void CaptureSelectionOverlay::hover(const QPointF& p)
{
    if (!active || reconnecting || !ready)
        return;
    if (!pointerPressed && targetSwitcherRect().contains(p))
        return;

    const QPointF c = clampPoint(p);
    const bool moved = !cursorKnown || c != cursorPosition;
    cursorPosition = c;
    cursorKnown = true;

    if (selectionPending) {
        if (pointerPressed && activeHandle >= 0 && !inputBlocked)
            dragHandle(c);
    } else if (scrollEdgeMode) {
        if (pointerPressed && !inputBlocked) {
            const double x = std::clamp(p.x(), scrollArea.x(), scrollArea.x() + scrollArea.width());
            const double width = std::abs(x - pressOrigin.x());
            selection = QRectF(std::min(x, pressOrigin.x()), scrollArea.y(), width, scrollArea.height());
            scrollEdgesValid = width >= 64;
        }
    } else {
        if (scrollRegionButtonPressed || !pressedScrollWindowId.isEmpty() || !scrollProgressText.isEmpty())
            return;
        if (mode == SelectionMode::Window && pointerPressed && !regionDragActive && !inputBlocked
            && std::abs(c.x() - pressOrigin.x()) + std::abs(c.y() - pressOrigin.y())
                >= QGuiApplication::styleHints()->startDragDistance()) {
            regionDragActive = true;
            pressedWindowId.clear();
            hoveredWindowId.clear();
            hoverIsRegion = false;
            regionCandidates.clear();
            previewWindowId.clear();
            previewImage = QImage();
            previewFailed = false;
            scrollProbeStatus.clear();
            Q_EMIT regionDragStarted();
        }
        if (regionDragActive) {
            selection = QRectF(pressOrigin, c).normalized();
        } else if (mode == SelectionMode::Window || mode == SelectionMode::Color) {
            const QString old = hoveredWindowId;
            const QRect monitor = mode == SelectionMode::Window ? monitorAtEdge(p) : QRect();
            QString id;
            if (monitor.isNull() && QRectF(workspaceRect).contains(p)) {
                for (const CaptureWindowCandidate& window : std::as_const(windows)) {
                    if (!window.id.isEmpty() && finiteRect(window.frame) && window.frame.width() > 0
                        && window.frame.height() > 0 && window.frame.contains(p)) {
                        id = window.id;
                        break;
                    }
                }
            }
            hoveredWindowId = id;
            if (id != old)
                target = Window;
            updateWindowRegionSelection(moved || id != old);
            if (!monitor.isNull())
                selection = QRectF(monitor);
            if (id != old) {
                colorPressArmed = false;
                scrollTargetWindowId.clear();
                scrollArea = QRectF();
                scrollProbeStatus.clear();
                previewWindowId.clear();
                previewImage = QImage();
                previewFailed = false;
                Q_EMIT hoveredWindow(id);
            }
        }
    }
    repaintSurfaces();
}

void CaptureSelectionOverlay::dragHandle(const QPointF& c)
{
    const QRectF w(workspaceRect);
    const double pw = w.width() / frozenImage.width();
    const double ph = w.height() / frozenImage.height();
    const double x0 = resizeStartRect.x();
    const double y0 = resizeStartRect.y();
    const double w0 = resizeStartRect.width();
    const double h0 = resizeStartRect.height();
    const double dx = c.x() - pressOrigin.x();
    const double dy = c.y() - pressOrigin.y();

    QRectF result = resizeStartRect;
    if (activeHandle == 8) {
        result.moveTo(std::clamp(x0 + dx, w.x(), w.x() + w.width() - w0),
                      std::clamp(y0 + dy, w.y(), w.y() + w.height() - h0));
    } else {
        double left = x0;
        double top = y0;
        double right = x0 + w0;
        double bottom = y0 + h0;
        const int h = activeHandle;
        if (h == 0 || h == 6 || h == 7)
            left = std::clamp(x0 + dx, w.x(), x0 + w0 - pw);
        if (h == 2 || h == 3 || h == 4)
            right = std::clamp(x0 + w0 + dx, x0 + pw, w.x() + w.width());
        if (h == 0 || h == 1 || h == 2)
            top = std::clamp(y0 + dy, w.y(), y0 + h0 - ph);
        if (h == 4 || h == 5 || h == 6)
            bottom = std::clamp(y0 + h0 + dy, y0 + ph, w.y() + w.height());
        result = QRectF(left, top, right - left, bottom - top);
    }
    if (result != selection) {
        // Any change turns a pending window or frame into a plain region.
        pendingWindowId.clear();
        pendingIsWindowRegion = false;
        selection = result;
    }
}

void CaptureSelectionOverlay::release(const QPointF& p)
{
    if (selectionPending) {
        if (active && !inputBlocked && ready) {
            if (pointerPressed) {
                hover(p);
                pointerPressed = false;
            }
            activeHandle = -1;
        }
        return;
    }

    const bool regionButtonWasPressed = std::exchange(scrollRegionButtonPressed, false);
    if (regionButtonWasPressed) {
        if (active && !inputBlocked && scrollRegionButtonRect().contains(p)) {
            scrollEdgeMode = true;
            scrollEdgesValid = false;
            selection = scrollArea;
            repaintSurfaces();
        }
        return;
    }
    if (scrollEdgeMode) {
        if (active && !inputBlocked && pointerPressed) {
            hover(p);
            pointerPressed = false;
        }
        return;
    }
    if (!pressedScrollWindowId.isEmpty()) {
        const QString id = std::exchange(pressedScrollWindowId, QString());
        if (active && !inputBlocked && scrollButtonRect().contains(p))
            Q_EMIT selectedScrollWindow(id);
        return;
    }
    if (!active || !ready || !pointerPressed || inputBlocked)
        return;

    hover(p);
    pointerPressed = false;
    switch (mode) {
    case SelectionMode::Color:
        pickColor(p);
        break;
    case SelectionMode::Region:
    case SelectionMode::RegionImmediate:
        if (regionDragActive)
            endRegionDrag(clampPoint(p));
        break;
    case SelectionMode::Window:
        if (regionDragActive)
            endRegionDrag(clampPoint(p));
        else
            clickWindow(p);
        break;
    }
}

void CaptureSelectionOverlay::pickColor(const QPointF& p)
{
    const bool armed = std::exchange(colorPressArmed, false);
    if (!armed || pressedWindowId != hoveredWindowId) {
        pressedWindowId.clear();
        return;
    }
    pressedWindowId.clear();
    // Without the window's own pixels a colour would come from whatever
    // covered it when the desktop was frozen.
    if (!hoveredWindowId.isEmpty() && hoveredWindowId != previewWindowId)
        return;
    const bool overPreview = !hoveredWindowId.isEmpty() && hoveredWindowId == previewWindowId;
    const QImage pixel = colorPickPixels(frozenImage, workspaceRect, p, 1, overPreview ? previewImage : QImage(),
                                         overPreview ? previewFrame : QRectF());
    if (pixel.isNull())
        return;
    const QColor color = pixel.pixelColor(0, 0);
    if (color.alpha() != 255)
        return;
    active = false;
    closeSurfaces();
    Q_EMIT selectedColor(color);
}

void CaptureSelectionOverlay::endRegionDrag(const QPointF& c)
{
    regionDragActive = false;
    selection = QRectF(pressOrigin, c).normalized();
    const QRect px = logicalToPixelRect(selection, workspaceRect, frozenImage.size());
    if (!px.isValid())
        return;
    if (mode == SelectionMode::RegionImmediate)
        finishRegion(px, CaptureDestination::Editor);
    else
        beginConfirmation(QString(), false);
}

void CaptureSelectionOverlay::clickWindow(const QPointF& p)
{
    const QString q = hoveredWindowId;
    const QRect monitor = monitorAtEdge(p);
    const bool monitorClick = !monitor.isNull() && pressHighlight == QRectF(monitor)
        && monitorAtEdge(pressOrigin) == monitor;
    const bool sameHighlight = !(pressHoverWasRegion || hoverIsRegion) || pressHighlight == selection;
    const bool samePressed = !pressedWindowId.isEmpty() && pressedWindowId == q;
    pressedWindowId.clear();
    pressHoverWasRegion = false;
    pressHighlight = QRectF();

    if (monitorClick) {
        beginConfirmation(QString(), false);
    } else if (samePressed && sameHighlight && previewWindowId == q) {
        if (hoverIsRegion)
            beginConfirmation(q, true);
        else if (!pendingFullWindowPreviews.contains(q))
            beginConfirmation(q, false);
    }
}

// ---------------------------------------------------------------------------
// Confirmation and endings

void CaptureSelectionOverlay::beginConfirmation(const QString& windowId, bool windowRegion)
{
    if (!logicalToPixelRect(selection, workspaceRect, frozenImage.size()).isValid())
        return;
    const QRectF w(workspaceRect);
    const double pw = w.width() / frozenImage.width();
    const double ph = w.height() / frozenImage.height();
    const QRectF before = selection;
    const double left = std::clamp(selection.x(), w.x(), w.x() + w.width() - pw);
    const double top = std::clamp(selection.y(), w.y(), w.y() + w.height() - ph);
    const double right = std::clamp(selection.x() + selection.width(), left + pw, w.x() + w.width());
    const double bottom = std::clamp(selection.y() + selection.height(), top + ph, w.y() + w.height());
    selection = QRectF(left, top, right - left, bottom - top);

    selectionPending = true;
    // A window or frame that had to be cut to the workspace is a plain region.
    pendingWindowId = selection == before ? windowId : QString();
    activeHandle = -1;
    pendingIsWindowRegion = !pendingWindowId.isEmpty() && windowRegion;
    regionDragActive = false;
    pointerPressed = false;
    repaintSurfaces();
    Q_EMIT selectionPendingChanged(true);
}

void CaptureSelectionOverlay::confirmSelection(CaptureDestination destination)
{
    if (!active || !selectionPending || inputBlocked || pointerPressed || !ready)
        return;
    const QString id = pendingWindowId;
    if (!pendingIsWindowRegion && pendingFullWindowPreviews.contains(id))
        return;
    const QRect px = logicalToPixelRect(selection, workspaceRect, frozenImage.size());
    if (!px.isValid())
        return;
    selectionPending = false;
    Q_EMIT selectionPendingChanged(false);
    if (destination == CaptureDestination::Clipboard)
        Q_EMIT confirmingClipboardSelection();

    if (id.isEmpty()) {
        finishRegion(px, destination);
    } else if (pendingIsWindowRegion) {
        active = false;
        closeSurfaces();
        Q_EMIT selectedWindowRegion(id, selection, destination);
    } else if (active && !inputBlocked && ready) {
        active = false;
        closeSurfaces();
        Q_EMIT selectedWindow(id, destination);
    }
}

void CaptureSelectionOverlay::finishRegion(const QRect& pixelRect, CaptureDestination destination)
{
    if (!active || !ready || inputBlocked)
        return;
    active = false;
    closeSurfaces();
    Q_EMIT selectedRegion(pixelRect, destination);
}

void CaptureSelectionOverlay::confirmVideoSelection()
{
    if (!active || !selectionPending || inputBlocked || pointerPressed || !ready || selection.width() <= 0
        || selection.height() <= 0 || !videoAvailable)
        return;
    selectionPending = false;
    active = false;
    closeSurfaces();
    Q_EMIT selectionPendingChanged(false);
    Q_EMIT selectedVideoRegion(selection);
}

void CaptureSelectionOverlay::confirmManualScrollSelection()
{
    if (!active || !selectionPending || inputBlocked || pointerPressed || !ready || selection.width() <= 0
        || selection.height() <= 0)
        return;
    selectionPending = false;
    active = false;
    closeSurfaces();
    Q_EMIT selectionPendingChanged(false);
    Q_EMIT selectedManualScrollRegion(selection);
}

void CaptureSelectionOverlay::reselect()
{
    if (!active || !selectionPending || inputBlocked)
        return;
    selectionPending = false;
    target = Window;
    pendingWindowId.clear();
    pendingIsWindowRegion = false;
    regionDragActive = false;
    pointerPressed = false;
    activeHandle = -1;
    selection = QRectF();
    hoveredWindowId.clear();
    previewWindowId.clear();
    previewImage = QImage();
    scrollTargetWindowId.clear();
    scrollArea = QRectF();
    scrollProbeStatus.clear();
    Q_EMIT selectionPendingChanged(false);
    if (cursorKnown)
        hover(cursorPosition);
    repaintSurfaces();
}

void CaptureSelectionOverlay::cancel()
{
    if (!active)
        return;
    active = false;
    if (std::exchange(selectionPending, false))
        Q_EMIT selectionPendingChanged(false);
    closeSurfaces();
    Q_EMIT cancelled();
}

void CaptureSelectionOverlay::closeSurfaces()
{
    for (const QMetaObject::Connection& connection : std::as_const(screenConnections))
        disconnect(connection);
    screenConnections.clear();
    const QList<QPointer<CaptureSelectionSurface>> closing = std::exchange(surfaces, {});
    for (const QPointer<CaptureSelectionSurface>& surface : closing) {
        if (!surface)
            continue;
        surface->hide();
        surface->close();
        surface->deleteLater();
        retiredSurfaces.append(surface);
    }
}

bool CaptureSelectionOverlay::confirmScrollRegion()
{
    if (!scrollEdgeMode || inputBlocked || pointerPressed || !ready || !scrollEdgesValid || selection.width() < 64
        || !scrollArea.contains(selection) || scrollTargetWindowId.isEmpty())
        return false;
    const QString id = scrollTargetWindowId;
    setInputBlocked(true);
    Q_EMIT selectedScrollRegion(id, selection);
    return true;
}

bool CaptureSelectionOverlay::stepRegion(bool backwards)
{
    if (!active || !ready || inputBlocked || reconnecting || selectionPending || mode != SelectionMode::Window
        || target != Element || pointerPressed || regionDragActive || scrollEdgeMode || scrollRegionButtonPressed
        || !pressedScrollWindowId.isEmpty() || !scrollProgressText.isEmpty() || regionCandidates.size() < 2)
        return false;
    const qint64 n = regionCandidates.size();
    regionIndex = (n + regionIndex + (backwards ? -1 : 1)) % n;
    selection = regionCandidates.at(regionIndex);
    hoverIsRegion = regionIndex + 1 < n;
    repaintSurfaces();
    return true;
}

QList<QPointF> CaptureSelectionOverlay::selectionHandles() const
{
    const double x = selection.x();
    const double y = selection.y();
    const double w = selection.width();
    const double h = selection.height();
    return {{x, y}, {x + w / 2, y}, {x + w, y}, {x + w, y + h / 2},
            {x + w, y + h}, {x + w / 2, y + h}, {x, y + h}, {x, y + h / 2}};
}

int CaptureSelectionOverlay::handleAt(const QPointF& p) const
{
    const QList<QPointF> handles = selectionHandles();
    for (qsizetype i = 0; i < handles.size(); ++i) {
        if (QRectF(handles[i] - QPointF(7, 7), QSizeF(14, 14)).contains(p))
            return int(i);
    }
    return selection.contains(p) ? 8 : -1;
}

// ---------------------------------------------------------------------------
// Geometry

QPointF CaptureSelectionOverlay::clampPoint(const QPointF& p) const
{
    // Never on or past the right and bottom border, so that the point always
    // maps into the last pixel column or row.
    constexpr double inside = 0.000001;
    const double left = workspaceRect.left();
    const double top = workspaceRect.top();
    return {std::clamp(p.x(), left, left + workspaceRect.width() - inside),
            std::clamp(p.y(), top, top + workspaceRect.height() - inside)};
}

QRect CaptureSelectionOverlay::monitorAtEdge(const QPointF& p) const
{
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
        return {};
    const double fx = std::floor(p.x());
    const double fy = std::floor(p.y());
    if (std::abs(fx) > 1e9 || std::abs(fy) > 1e9)
        return {};
    const QPoint q{int(fx), int(fy)};
    for (const CaptureSelectionSurface* surface : liveSurfaces()) {
        const QRect screen = surface->screenGeometry;
        if (screen.contains(q) && workspaceRect.contains(screen)
            && !screen.adjusted(1, 1, -1, -1).contains(q))
            return screen;
    }
    return {};
}

QSize CaptureSelectionOverlay::selectionPixelSize() const
{
    const QRect px = logicalToPixelRect(selection, workspaceRect, frozenImage.size());
    const QString id = selectionPending ? pendingWindowId : hoveredWindowId;
    if (mode == SelectionMode::Window && !regionDragActive && !id.isEmpty() && id == previewWindowId
        && !previewImage.isNull()) {
        const bool isFrame = selectionPending ? pendingIsWindowRegion : hoverIsRegion;
        if (!isFrame)
            return fullWindowSnapshot(id).size();
        for (const CaptureRegionCandidate& candidate : windowRegions.value(id)) {
            if (candidate.rect == selection && candidate.pixelRect.isValid()
                && previewImage.rect().contains(candidate.pixelRect))
                return candidate.pixelRect.size();
        }
        if (previewIsFullWindow) {
            const QRect p = logicalToPixelRect(previewFrame, workspaceRect, frozenImage.size());
            return (px.translated(-p.topLeft()) & previewImage.rect()).size();
        }
        return (mappedRect(selection, previewFrame, QRectF(previewImage.rect())).toAlignedRect()
                & previewImage.rect())
            .size();
    }
    return px.isValid() ? px.size() : QSize(0, 0);
}

// ---------------------------------------------------------------------------
// Surfaces

bool CaptureSelectionOverlay::surfaceLive(const CaptureSelectionSurface* surface) const
{
    return surface && !surface->retired && active && surface->generation == generation;
}

QList<CaptureSelectionSurface*> CaptureSelectionOverlay::liveSurfaces() const
{
    QList<CaptureSelectionSurface*> live;
    for (const QPointer<CaptureSelectionSurface>& surface : surfaces) {
        if (surfaceLive(surface))
            live.append(surface);
    }
    return live;
}

void CaptureSelectionOverlay::failPresentation(const QString& error)
{
    ++generation;
    active = false;
    ready = false;
    closeSurfaces();
    qCWarning(captureLog) << "the selection overlay cannot be shown:" << error;
    Q_EMIT presentationFailed(error);
}

void CaptureSelectionOverlay::openSurfaces(std::optional<QPointF> pointer)
{
    const bool pointerUsable = !pointer
        || (std::isfinite(pointer->x()) && std::isfinite(pointer->y()) && QRectF(workspaceRect).contains(*pointer));
    if (frozenImage.isNull() || !workspaceRect.isValid() || !pointerUsable) {
        cancel();
        return;
    }
    if (!presentSurface) {
        failPresentation(tr("Für die Aufnahmeauswahl ist keine sichere Bildschirmpräsentation verfügbar."));
        return;
    }

    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* keyboardScreen = nullptr;
    for (QScreen* screen : screens) {
        if (!screen->geometry().intersects(workspaceRect))
            continue;
        if (!keyboardScreen)
            keyboardScreen = screen;
        if (pointer && QRectF(screen->geometry()).contains(*pointer)) {
            keyboardScreen = screen;
            break;
        }
    }

    for (QScreen* screen : screens) {
        const QRect geometry = screen->geometry();
        if (!geometry.intersects(workspaceRect))
            continue;
        CaptureSelectionSurface* surface = nullptr;
        for (qsizetype i = 0; i < spareSurfaces.size() && !surface; ++i) {
            CaptureSelectionSurface* spare = spareSurfaces.at(i);
            if (spare && spare->screen == screen && spare->screenGeometry == geometry)
                surface = spareSurfaces.takeAt(i);
        }
        if (surface)
            surface->generation = generation;
        else
            surface = new CaptureSelectionSurface(*this, geometry, screen);
        surfaces.append(surface);
        surface->setGeometry(geometry);
        const QString error = presentSurface(surface, screen, screen == keyboardScreen);
        if (!error.isEmpty()) {
            failPresentation(error);
            return;
        }
        if (QWindow* window = surface->windowHandle())
            window->installEventFilter(this);
    }
    dropSpareSurfaces();
    if (surfaces.isEmpty()) {
        cancel();
        return;
    }
    watchScreenChanges();
    // Only now: a surface exposed while the others were still being made
    // does not make the run ready.
    presentationGeneration = generation;
    presentationPointer = pointer;
    awaitPresentation(pointer, generation, 0);
}

void CaptureSelectionOverlay::prepareSurfaces()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Spares of screens that are gone or changed are of no use any more.
    spareSurfaces.removeIf([&screens](const QPointer<CaptureSelectionSurface>& spare) {
        if (spare && spare->screen && screens.contains(spare->screen)
            && spare->screenGeometry == spare->screen->geometry())
            return false;
        delete spare.data();
        return true;
    });
    for (QScreen* screen : screens) {
        const QRect geometry = screen->geometry();
        const bool made = std::any_of(spareSurfaces.cbegin(), spareSurfaces.cend(),
                                      [screen](const QPointer<CaptureSelectionSurface>& spare) {
                                          return spare->screen == screen;
                                      });
        if (made || !geometry.isValid())
            continue;
        auto* surface = new CaptureSelectionSurface(*this, geometry, screen);
        // Of no run until one takes it over.
        surface->generation = 0;
        spareSurfaces.append(surface);
        surface->setGeometry(geometry);
        surface->winId();
        surface->windowHandle()->setScreen(screen);
        // The platform allocates the buffer of a window's first frame when
        // that frame begins; beginning one here, while nothing is shown,
        // makes it now. The first real frame reuses it and paints all of it.
        if (QBackingStore* store = surface->backingStore()) {
            store->resize(surface->size());
            store->beginPaint(QRegion(QRect(QPoint(), surface->size())));
            store->endPaint();
        }
    }
}

void CaptureSelectionOverlay::dropSpareSurfaces()
{
    for (const QPointer<CaptureSelectionSurface>& spare : std::exchange(spareSurfaces, {}))
        delete spare.data();
}

} // namespace glimmora
