#include "capture/captureselectionoverlay.h"

#include "capture/captureselectionsurface.h"
#include "capture/windowhiding_p.h"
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

SelectionMode selectionModeFor(CaptureTarget m_target)
{
    switch (m_target) {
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
    m_active = false;
    for (const auto& list : {m_surfaces, m_retiredSurfaces, m_spareSurfaces}) {
        for (const QPointer<CaptureSelectionSurface>& surface : list)
            delete surface.data();
    }
}

void CaptureSelectionOverlay::startRun(const QImage& frozen, const QRect& workspace,
                                       const QList<CaptureWindowCandidate>& windowList, SelectionMode runMode,
                                       std::optional<QPointF> pointer)
{
    if (m_active)
        cancel();
    closeSurfaces();
    m_retiredSurfaces.removeIf([](const QPointer<CaptureSelectionSurface>& surface) { return surface.isNull(); });

    m_frozenImage = frozen;
    m_frozenImage.setDevicePixelRatio(1.0);
    m_workspaceRect = workspace;
    m_windows = windowList;
    m_windowRegions.clear();
    m_fullWindowPreviews.clear();
    m_pendingFullWindowPreviews.clear();

    m_target = Window;
    m_regionCandidates.clear();
    m_regionIndex = 0;
    ++m_generation;
    m_mode = runMode;
    m_hoverIsRegion = m_pressHoverWasRegion = m_pendingIsWindowRegion = false;
    m_inputBlocked = m_reconnecting = m_scaleCheckPending = m_previewFailed = m_previewIsFullWindow = false;
    m_selectionPending = m_regionDragActive = m_pointerPressed = m_colorPressArmed = false;
    m_scrollEdgeMode = m_scrollRegionButtonPressed = m_scrollEdgesValid = m_cursorKnown = m_ready = false;
    m_pressHighlight = m_selection = m_scrollArea = m_previewFrame = QRectF();
    m_previewImage = QImage();
    m_activeHandle = -1;
    m_pressOrigin = m_cursorPosition = QPointF();
    m_resizeStartRect = QRectF();
    m_pendingWindowId.clear();
    m_hoveredWindowId.clear();
    m_pressedWindowId.clear();
    m_scrollTargetWindowId.clear();
    m_pressedScrollWindowId.clear();
    m_scrollProgressText.clear();
    m_scrollProbeStatus.clear();
    m_previewWindowId.clear();

    m_active = true;
    openSurfaces(pointer);
}

// ---------------------------------------------------------------------------
// Pointer input

void CaptureSelectionOverlay::press(const QPointF& p)
{
    if (!m_active || m_inputBlocked || !m_ready)
        return;
    if (m_selectionPending) {
        if (confirmationPanelRect().contains(p))
            return;
        m_activeHandle = handleAt(p);
        if (m_activeHandle != -1) {
            m_pointerPressed = true;
            m_pressOrigin = clampPoint(p);
            m_resizeStartRect = m_selection;
        }
        return;
    }
    if (targetSwitcherRect().contains(p))
        return;
    if (m_scrollEdgeMode) {
        if (m_scrollArea.contains(p)) {
            m_pointerPressed = true;
            m_scrollEdgesValid = false;
            m_pressOrigin = p;
            m_selection = QRectF(p.x(), m_scrollArea.y(), 0, m_scrollArea.height());
            repaintSurfaces();
        }
        return;
    }
    if (scrollRegionButtonRect().contains(p)) {
        m_scrollRegionButtonPressed = true;
        return;
    }
    if (scrollButtonRect().contains(p)) {
        m_pressedScrollWindowId = m_scrollTargetWindowId;
        return;
    }

    hover(p);
    m_pointerPressed = true;
    const QPointF c = clampPoint(p);
    m_pressOrigin = c;
    switch (m_mode) {
    case SelectionMode::Color:
        m_pressedWindowId = m_hoveredWindowId;
        m_colorPressArmed = QRectF(m_workspaceRect).contains(p)
            && (m_hoveredWindowId.isEmpty() || m_hoveredWindowId == m_previewWindowId);
        break;
    case SelectionMode::Region:
    case SelectionMode::RegionImmediate:
        m_regionDragActive = true;
        m_scrollProbeStatus.clear();
        m_selection = QRectF(c, QSizeF(0, 0));
        Q_EMIT regionDragStarted();
        repaintSurfaces();
        break;
    case SelectionMode::Window: {
        // A window whose whole-window capture is still being taken cannot be
        // clicked; its detected frames can.
        const bool wholeWindowPending = !m_hoverIsRegion && m_pendingFullWindowPreviews.contains(m_hoveredWindowId);
        m_pressedWindowId =
            (m_previewWindowId == m_hoveredWindowId && !wholeWindowPending) ? m_hoveredWindowId : QString();
        m_pressHoverWasRegion = m_hoverIsRegion;
        m_pressHighlight = m_selection;
        break;
    }
    }
}

void CaptureSelectionOverlay::hover(const QPointF& p)
{
    if (!m_active || m_reconnecting || !m_ready)
        return;
    if (!m_pointerPressed && targetSwitcherRect().contains(p))
        return;

    const QPointF c = clampPoint(p);
    const bool moved = !m_cursorKnown || c != m_cursorPosition;
    m_cursorPosition = c;
    m_cursorKnown = true;

    if (m_selectionPending) {
        if (m_pointerPressed && m_activeHandle >= 0 && !m_inputBlocked)
            dragHandle(c);
    } else if (m_scrollEdgeMode) {
        if (m_pointerPressed && !m_inputBlocked) {
            const double x = std::clamp(p.x(), m_scrollArea.x(), m_scrollArea.x() + m_scrollArea.width());
            const double width = std::abs(x - m_pressOrigin.x());
            m_selection = QRectF(std::min(x, m_pressOrigin.x()), m_scrollArea.y(), width, m_scrollArea.height());
            m_scrollEdgesValid = width >= 64;
        }
    } else {
        if (m_scrollRegionButtonPressed || !m_pressedScrollWindowId.isEmpty() || !m_scrollProgressText.isEmpty())
            return;
        if (m_mode == SelectionMode::Window && m_pointerPressed && !m_regionDragActive && !m_inputBlocked
            && std::abs(c.x() - m_pressOrigin.x()) + std::abs(c.y() - m_pressOrigin.y())
                >= QGuiApplication::styleHints()->startDragDistance()) {
            m_regionDragActive = true;
            m_pressedWindowId.clear();
            m_hoveredWindowId.clear();
            m_hoverIsRegion = false;
            m_regionCandidates.clear();
            m_previewWindowId.clear();
            m_previewImage = QImage();
            m_previewFailed = false;
            m_scrollProbeStatus.clear();
            Q_EMIT regionDragStarted();
        }
        if (m_regionDragActive) {
            m_selection = QRectF(m_pressOrigin, c).normalized();
        } else if (m_mode == SelectionMode::Window || m_mode == SelectionMode::Color) {
            const QString old = m_hoveredWindowId;
            const QRect monitor = m_mode == SelectionMode::Window ? monitorAtEdge(p) : QRect();
            QString id;
            if (monitor.isNull() && QRectF(m_workspaceRect).contains(p)) {
                for (const CaptureWindowCandidate& window : std::as_const(m_windows)) {
                    if (!window.id.isEmpty() && finiteRect(window.frame) && window.frame.width() > 0
                        && window.frame.height() > 0 && window.frame.contains(p)) {
                        id = window.id;
                        break;
                    }
                }
            }
            m_hoveredWindowId = id;
            if (id != old)
                m_target = Window;
            updateWindowRegionSelection(moved || id != old);
            if (!monitor.isNull())
                m_selection = QRectF(monitor);
            if (id != old) {
                m_colorPressArmed = false;
                m_scrollTargetWindowId.clear();
                m_scrollArea = QRectF();
                m_scrollProbeStatus.clear();
                m_previewWindowId.clear();
                m_previewImage = QImage();
                m_previewFailed = false;
                Q_EMIT hoveredWindow(id);
            }
        }
    }
    repaintSurfaces();
}

void CaptureSelectionOverlay::dragHandle(const QPointF& c)
{
    const QRectF w(m_workspaceRect);
    const double pw = w.width() / m_frozenImage.width();
    const double ph = w.height() / m_frozenImage.height();
    const double x0 = m_resizeStartRect.x();
    const double y0 = m_resizeStartRect.y();
    const double w0 = m_resizeStartRect.width();
    const double h0 = m_resizeStartRect.height();
    const double dx = c.x() - m_pressOrigin.x();
    const double dy = c.y() - m_pressOrigin.y();

    QRectF result = m_resizeStartRect;
    if (m_activeHandle == 8) {
        result.moveTo(std::clamp(x0 + dx, w.x(), w.x() + w.width() - w0),
                      std::clamp(y0 + dy, w.y(), w.y() + w.height() - h0));
    } else {
        double left = x0;
        double top = y0;
        double right = x0 + w0;
        double bottom = y0 + h0;
        const int h = m_activeHandle;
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
    if (result != m_selection) {
        // Any change turns a pending window or frame into a plain region.
        m_pendingWindowId.clear();
        m_pendingIsWindowRegion = false;
        m_selection = result;
    }
}

void CaptureSelectionOverlay::release(const QPointF& p)
{
    if (m_selectionPending) {
        if (m_active && !m_inputBlocked && m_ready) {
            if (m_pointerPressed) {
                hover(p);
                m_pointerPressed = false;
            }
            m_activeHandle = -1;
        }
        return;
    }

    const bool regionButtonWasPressed = std::exchange(m_scrollRegionButtonPressed, false);
    if (regionButtonWasPressed) {
        if (m_active && !m_inputBlocked && scrollRegionButtonRect().contains(p)) {
            m_scrollEdgeMode = true;
            m_scrollEdgesValid = false;
            m_selection = m_scrollArea;
            repaintSurfaces();
        }
        return;
    }
    if (m_scrollEdgeMode) {
        if (m_active && !m_inputBlocked && m_pointerPressed) {
            hover(p);
            m_pointerPressed = false;
        }
        return;
    }
    if (!m_pressedScrollWindowId.isEmpty()) {
        const QString id = std::exchange(m_pressedScrollWindowId, QString());
        if (m_active && !m_inputBlocked && scrollButtonRect().contains(p))
            Q_EMIT selectedScrollWindow(id);
        return;
    }
    if (!m_active || !m_ready || !m_pointerPressed || m_inputBlocked)
        return;

    hover(p);
    m_pointerPressed = false;
    switch (m_mode) {
    case SelectionMode::Color:
        pickColor(p);
        break;
    case SelectionMode::Region:
    case SelectionMode::RegionImmediate:
        if (m_regionDragActive)
            endRegionDrag(clampPoint(p));
        break;
    case SelectionMode::Window:
        if (m_regionDragActive)
            endRegionDrag(clampPoint(p));
        else
            clickWindow(p);
        break;
    }
}

void CaptureSelectionOverlay::pickColor(const QPointF& p)
{
    const bool armed = std::exchange(m_colorPressArmed, false);
    if (!armed || m_pressedWindowId != m_hoveredWindowId) {
        m_pressedWindowId.clear();
        return;
    }
    m_pressedWindowId.clear();
    // Without the window's own pixels a colour would come from whatever
    // covered it when the desktop was frozen.
    if (!m_hoveredWindowId.isEmpty() && m_hoveredWindowId != m_previewWindowId)
        return;
    const bool overPreview = !m_hoveredWindowId.isEmpty() && m_hoveredWindowId == m_previewWindowId;
    const QImage pixel = colorPickPixels(m_frozenImage, m_workspaceRect, p, 1, overPreview ? m_previewImage : QImage(),
                                         overPreview ? m_previewFrame : QRectF());
    if (pixel.isNull())
        return;
    const QColor color = pixel.pixelColor(0, 0);
    if (color.alpha() != 255)
        return;
    m_active = false;
    closeSurfaces();
    Q_EMIT selectedColor(color);
}

void CaptureSelectionOverlay::endRegionDrag(const QPointF& c)
{
    m_regionDragActive = false;
    m_selection = QRectF(m_pressOrigin, c).normalized();
    const QRect px = logicalToPixelRect(m_selection, m_workspaceRect, m_frozenImage.size());
    if (!px.isValid())
        return;
    if (m_mode == SelectionMode::RegionImmediate)
        finishRegion(px, CaptureDestination::Editor);
    else
        beginConfirmation(QString(), false);
}

void CaptureSelectionOverlay::clickWindow(const QPointF& p)
{
    const QString q = m_hoveredWindowId;
    const QRect monitor = monitorAtEdge(p);
    const bool monitorClick = !monitor.isNull() && m_pressHighlight == QRectF(monitor)
        && monitorAtEdge(m_pressOrigin) == monitor;
    const bool sameHighlight = !(m_pressHoverWasRegion || m_hoverIsRegion) || m_pressHighlight == m_selection;
    const bool samePressed = !m_pressedWindowId.isEmpty() && m_pressedWindowId == q;
    m_pressedWindowId.clear();
    m_pressHoverWasRegion = false;
    m_pressHighlight = QRectF();

    if (monitorClick) {
        beginConfirmation(QString(), false);
    } else if (samePressed && sameHighlight && m_previewWindowId == q) {
        if (m_hoverIsRegion)
            beginConfirmation(q, true);
        else if (!m_pendingFullWindowPreviews.contains(q))
            beginConfirmation(q, false);
    }
}

// ---------------------------------------------------------------------------
// Confirmation and endings

void CaptureSelectionOverlay::beginConfirmation(const QString& windowId, bool windowRegion)
{
    if (!logicalToPixelRect(m_selection, m_workspaceRect, m_frozenImage.size()).isValid())
        return;
    const QRectF w(m_workspaceRect);
    const double pw = w.width() / m_frozenImage.width();
    const double ph = w.height() / m_frozenImage.height();
    const QRectF before = m_selection;
    const double left = std::clamp(m_selection.x(), w.x(), w.x() + w.width() - pw);
    const double top = std::clamp(m_selection.y(), w.y(), w.y() + w.height() - ph);
    const double right = std::clamp(m_selection.x() + m_selection.width(), left + pw, w.x() + w.width());
    const double bottom = std::clamp(m_selection.y() + m_selection.height(), top + ph, w.y() + w.height());
    m_selection = QRectF(left, top, right - left, bottom - top);

    m_selectionPending = true;
    // A window or frame that had to be cut to the workspace is a plain region.
    m_pendingWindowId = m_selection == before ? windowId : QString();
    m_activeHandle = -1;
    m_pendingIsWindowRegion = !m_pendingWindowId.isEmpty() && windowRegion;
    m_regionDragActive = false;
    m_pointerPressed = false;
    repaintSurfaces();
    Q_EMIT selectionPendingChanged(true);
}

void CaptureSelectionOverlay::confirmSelection(CaptureDestination destination)
{
    if (!m_active || !m_selectionPending || m_inputBlocked || m_pointerPressed || !m_ready)
        return;
    const QString id = m_pendingWindowId;
    if (!m_pendingIsWindowRegion && m_pendingFullWindowPreviews.contains(id))
        return;
    const QRect px = logicalToPixelRect(m_selection, m_workspaceRect, m_frozenImage.size());
    if (!px.isValid())
        return;
    m_selectionPending = false;
    Q_EMIT selectionPendingChanged(false);
    if (destination == CaptureDestination::Clipboard)
        Q_EMIT confirmingClipboardSelection();

    if (id.isEmpty()) {
        finishRegion(px, destination);
    } else if (m_pendingIsWindowRegion) {
        m_active = false;
        closeSurfaces();
        Q_EMIT selectedWindowRegion(id, m_selection, destination);
    } else if (m_active && !m_inputBlocked && m_ready) {
        m_active = false;
        closeSurfaces();
        Q_EMIT selectedWindow(id, destination);
    }
}

void CaptureSelectionOverlay::finishRegion(const QRect& pixelRect, CaptureDestination destination)
{
    if (!m_active || !m_ready || m_inputBlocked)
        return;
    m_active = false;
    closeSurfaces();
    Q_EMIT selectedRegion(pixelRect, destination);
}

void CaptureSelectionOverlay::confirmVideoSelection()
{
    if (!m_active || !m_selectionPending || m_inputBlocked || m_pointerPressed || !m_ready || m_selection.width() <= 0
        || m_selection.height() <= 0 || !m_videoAvailable)
        return;
    m_selectionPending = false;
    m_active = false;
    closeSurfaces();
    Q_EMIT selectionPendingChanged(false);
    Q_EMIT selectedVideoRegion(m_selection);
}

void CaptureSelectionOverlay::confirmManualScrollSelection()
{
    if (!m_active || !m_selectionPending || m_inputBlocked || m_pointerPressed || !m_ready || m_selection.width() <= 0
        || m_selection.height() <= 0)
        return;
    m_selectionPending = false;
    m_active = false;
    closeSurfaces();
    Q_EMIT selectionPendingChanged(false);
    Q_EMIT selectedManualScrollRegion(m_selection);
}

void CaptureSelectionOverlay::reselect()
{
    if (!m_active || !m_selectionPending || m_inputBlocked)
        return;
    m_selectionPending = false;
    m_target = Window;
    m_pendingWindowId.clear();
    m_pendingIsWindowRegion = false;
    m_regionDragActive = false;
    m_pointerPressed = false;
    m_activeHandle = -1;
    m_selection = QRectF();
    m_hoveredWindowId.clear();
    m_previewWindowId.clear();
    m_previewImage = QImage();
    m_scrollTargetWindowId.clear();
    m_scrollArea = QRectF();
    m_scrollProbeStatus.clear();
    Q_EMIT selectionPendingChanged(false);
    if (m_cursorKnown)
        hover(m_cursorPosition);
    repaintSurfaces();
}

void CaptureSelectionOverlay::cancel()
{
    if (!m_active)
        return;
    m_active = false;
    if (std::exchange(m_selectionPending, false))
        Q_EMIT selectionPendingChanged(false);
    closeSurfaces();
    Q_EMIT cancelled();
}

void CaptureSelectionOverlay::closeSurfaces()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_screenConnections))
        disconnect(connection);
    m_screenConnections.clear();
    const QList<QPointer<CaptureSelectionSurface>> closing = std::exchange(m_surfaces, {});
    QList<QWidget*> windows;
    for (const QPointer<CaptureSelectionSurface>& surface : closing) {
        if (!surface)
            continue;
        windows.append(surface);
        m_retiredSurfaces.append(surface);
    }
    // Each goes once it awaits no frame (the last drag or click was just
    // painted), and only then is it destroyed.
    BetweenFramesHider::hide(windows, this, [closing] {
        for (const QPointer<CaptureSelectionSurface>& surface : closing) {
            if (!surface)
                continue;
            surface->close();
            surface->deleteLater();
        }
    });
}

bool CaptureSelectionOverlay::confirmScrollRegion()
{
    if (!m_scrollEdgeMode || m_inputBlocked || m_pointerPressed || !m_ready || !m_scrollEdgesValid
        || m_selection.width() < 64 || !m_scrollArea.contains(m_selection) || m_scrollTargetWindowId.isEmpty())
        return false;
    const QString id = m_scrollTargetWindowId;
    setInputBlocked(true);
    Q_EMIT selectedScrollRegion(id, m_selection);
    return true;
}

bool CaptureSelectionOverlay::stepRegion(bool backwards)
{
    if (!m_active || !m_ready || m_inputBlocked || m_reconnecting || m_selectionPending
        || m_mode != SelectionMode::Window || m_target != Element || m_pointerPressed || m_regionDragActive
        || m_scrollEdgeMode || m_scrollRegionButtonPressed || !m_pressedScrollWindowId.isEmpty()
        || !m_scrollProgressText.isEmpty() || m_regionCandidates.size() < 2)
        return false;
    const qint64 n = m_regionCandidates.size();
    m_regionIndex = (n + m_regionIndex + (backwards ? -1 : 1)) % n;
    m_selection = m_regionCandidates.at(m_regionIndex);
    m_hoverIsRegion = m_regionIndex + 1 < n;
    repaintSurfaces();
    return true;
}

QList<QPointF> CaptureSelectionOverlay::selectionHandles() const
{
    const double x = m_selection.x();
    const double y = m_selection.y();
    const double w = m_selection.width();
    const double h = m_selection.height();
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
    return m_selection.contains(p) ? 8 : -1;
}

// ---------------------------------------------------------------------------
// Geometry

QPointF CaptureSelectionOverlay::clampPoint(const QPointF& p) const
{
    // Never on or past the right and bottom border, so that the point always
    // maps into the last pixel column or row.
    constexpr double inside = 0.000001;
    const double left = m_workspaceRect.left();
    const double top = m_workspaceRect.top();
    return {std::clamp(p.x(), left, left + m_workspaceRect.width() - inside),
            std::clamp(p.y(), top, top + m_workspaceRect.height() - inside)};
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
        const QRect screen = surface->screenGeometry();
        if (screen.contains(q) && m_workspaceRect.contains(screen)
            && !screen.adjusted(1, 1, -1, -1).contains(q))
            return screen;
    }
    return {};
}

QSize CaptureSelectionOverlay::selectionPixelSize() const
{
    const QRect px = logicalToPixelRect(m_selection, m_workspaceRect, m_frozenImage.size());
    const QString id = m_selectionPending ? m_pendingWindowId : m_hoveredWindowId;
    if (m_mode == SelectionMode::Window && !m_regionDragActive && !id.isEmpty() && id == m_previewWindowId
        && !m_previewImage.isNull()) {
        const bool isFrame = m_selectionPending ? m_pendingIsWindowRegion : m_hoverIsRegion;
        if (!isFrame)
            return fullWindowSnapshot(id).size();
        for (const CaptureRegionCandidate& candidate : m_windowRegions.value(id)) {
            if (candidate.rect == m_selection && candidate.pixelRect.isValid()
                && m_previewImage.rect().contains(candidate.pixelRect))
                return candidate.pixelRect.size();
        }
        if (m_previewIsFullWindow) {
            const QRect p = logicalToPixelRect(m_previewFrame, m_workspaceRect, m_frozenImage.size());
            return (px.translated(-p.topLeft()) & m_previewImage.rect()).size();
        }
        return (mappedRect(m_selection, m_previewFrame, QRectF(m_previewImage.rect())).toAlignedRect()
                & m_previewImage.rect())
            .size();
    }
    return px.isValid() ? px.size() : QSize(0, 0);
}

// ---------------------------------------------------------------------------
// Surfaces

bool CaptureSelectionOverlay::surfaceLive(const CaptureSelectionSurface* surface) const
{
    return surface && !surface->retired() && m_active && surface->generation() == m_generation;
}

QList<CaptureSelectionSurface*> CaptureSelectionOverlay::liveSurfaces() const
{
    QList<CaptureSelectionSurface*> live;
    for (const QPointer<CaptureSelectionSurface>& surface : m_surfaces) {
        if (surfaceLive(surface))
            live.append(surface);
    }
    return live;
}

void CaptureSelectionOverlay::failPresentation(const QString& error)
{
    ++m_generation;
    m_active = false;
    m_ready = false;
    closeSurfaces();
    qCWarning(captureLog) << "the selection overlay cannot be shown:" << error;
    Q_EMIT presentationFailed(error);
}

void CaptureSelectionOverlay::openSurfaces(std::optional<QPointF> pointer)
{
    const bool pointerUsable = !pointer
        || (std::isfinite(pointer->x()) && std::isfinite(pointer->y()) && QRectF(m_workspaceRect).contains(*pointer));
    if (m_frozenImage.isNull() || !m_workspaceRect.isValid() || !pointerUsable) {
        cancel();
        return;
    }
    if (!m_presenter) {
        failPresentation(tr("Für die Aufnahmeauswahl ist keine sichere Bildschirmpräsentation verfügbar."));
        return;
    }

    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* keyboardScreen = nullptr;
    for (QScreen* screen : screens) {
        if (!screen->geometry().intersects(m_workspaceRect))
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
        if (!geometry.intersects(m_workspaceRect))
            continue;
        CaptureSelectionSurface* surface = nullptr;
        for (qsizetype i = 0; i < m_spareSurfaces.size() && !surface; ++i) {
            CaptureSelectionSurface* spare = m_spareSurfaces.at(i);
            if (spare && spare->homeScreen() == screen && spare->screenGeometry() == geometry)
                surface = m_spareSurfaces.takeAt(i);
        }
        if (surface)
            surface->setGeneration(m_generation);
        else
            surface = new CaptureSelectionSurface(*this, geometry, screen);
        m_surfaces.append(surface);
        surface->setGeometry(geometry);
        const QString error = m_presenter->present(surface, screen, screen == keyboardScreen);
        if (!error.isEmpty()) {
            failPresentation(error);
            return;
        }
        if (QWindow* window = surface->windowHandle())
            window->installEventFilter(this);
    }
    dropSpareSurfaces();
    if (m_surfaces.isEmpty()) {
        cancel();
        return;
    }
    watchScreenChanges();
    // Only now: a surface exposed while the others were still being made
    // does not make the run ready.
    m_presentationGeneration = m_generation;
    m_presentationPointer = pointer;
    awaitPresentation(pointer, m_generation, 0);
}

void CaptureSelectionOverlay::prepareSurfaces()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Spares of screens that are gone or changed are of no use any more.
    m_spareSurfaces.removeIf([&screens](const QPointer<CaptureSelectionSurface>& spare) {
        if (spare && spare->homeScreen() && screens.contains(spare->homeScreen())
            && spare->screenGeometry() == spare->homeScreen()->geometry())
            return false;
        delete spare.data();
        return true;
    });
    for (QScreen* screen : screens) {
        const QRect geometry = screen->geometry();
        const bool made = std::any_of(m_spareSurfaces.cbegin(), m_spareSurfaces.cend(),
                                      [screen](const QPointer<CaptureSelectionSurface>& spare) {
                                          return spare->homeScreen() == screen;
                                      });
        if (made || !geometry.isValid())
            continue;
        auto* surface = new CaptureSelectionSurface(*this, geometry, screen);
        // Of no run until one takes it over.
        surface->setGeneration(0);
        m_spareSurfaces.append(surface);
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
    for (const QPointer<CaptureSelectionSurface>& spare : std::exchange(m_spareSurfaces, {}))
        delete spare.data();
}

} // namespace glimmora

#include "moc_captureselectionoverlay.cpp"
