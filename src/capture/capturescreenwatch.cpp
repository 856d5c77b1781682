// Screen watching during a selection run: waiting until every surface is on
// screen, retiring the surface of a removed screen and turning any layout or
// scale change into one blocked state and one displayScaleChanged().

#include "capture/capturescreenwatch.h"

#include "capture/captureselectionoverlay.h"
#include "capture/captureselectionsurface.h"
#include "capture/layoutintegrity.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace glimmora {
namespace {

// The wait gives the compositor 90 × 33 ms, about three seconds.
constexpr int presentationRetries = 90;
constexpr int presentationInterval = 33;

QJsonArray rectArray(const QRect& r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

// The values go in by position, and three of them are plain numbers that could be swapped
// unnoticed, so their order must match the snapshot's fields.
detail::CaptureScreenSnapshot snapshotOf(const QScreen* screen)
{
    return {screen->geometry(), screen->virtualGeometry(), screen->logicalDotsPerInch(),
            screen->physicalDotsPerInch(), screen->devicePixelRatio()};
}

// Names the notification that arrived and thereby which of the two arguments of update() counts.
// The device pixel ratio has no entry because it is read afresh each time.
enum class ScreenField { Geometry, VirtualGeometry, LogicalDpi, PhysicalDpi };

} // namespace

namespace detail {

// Compares each notification with the last known state and reports only real changes. A missing
// screen or context gives an empty list. The returned connections let the caller end the watch
// early; otherwise it ends with the screen or the context.
QList<QMetaObject::Connection> watchCaptureScreen(QScreen* screen, QObject* context,
                                                  std::function<void()> layoutChanged,
                                                  std::function<void()> scaleChanged)
{
    if (!screen || !context)
        return {};
    // The four slots each hold a copy of the lambda but share this one snapshot. With separate
    // ones, a ratio change noticed by the first slot would be reported again by the others.
    auto snapshot = std::make_shared<CaptureScreenSnapshot>(snapshotOf(screen));
    // The slots hold the screen weakly through the connection: a destroyed
    // screen takes its connections with it.
    const auto update = [screen, context, snapshot, layoutChanged, scaleChanged](ScreenField field, QRect rect,
                                                                                 double value) {
        // Only the reported field changes here; other geometry or DPI values wait for their own
        // notification.
        CaptureScreenSnapshot next = *snapshot;
        switch (field) {
        case ScreenField::Geometry:
            next.geometry = rect;
            break;
        case ScreenField::VirtualGeometry:
            next.virtualGeometry = rect;
            break;
        case ScreenField::LogicalDpi:
            next.logicalDotsPerInch = value;
            break;
        case ScreenField::PhysicalDpi:
            next.physicalDotsPerInch = value;
            break;
        }
        next.devicePixelRatio = screen->devicePixelRatio();
        // The fuzzy comparison ignores rounding noise, while a step from 96 to 120 dpi counts as a
        // change.
        const bool scale = !qFuzzyCompare(next.devicePixelRatio, snapshot->devicePixelRatio)
            || !qFuzzyCompare(next.logicalDotsPerInch, snapshot->logicalDotsPerInch)
            || !qFuzzyCompare(next.physicalDotsPerInch, snapshot->physicalDotsPerInch);
        const bool virtualMoved = next.virtualGeometry != snapshot->virtualGeometry;
        const bool layout = next.geometry != snapshot->geometry || virtualMoved;
        // Layout takes precedence over scale. If the geometry shrinks from 3840 to 1920 wide while
        // the ratio goes from 1 to 2, only layoutChanged() runs, and the stored snapshot keeps the
        // ratio from being reported later.
        if (layout) {
            // The exact class is compared, so other contexts, even derived classes, write no
            // diagnostic.
            if (context->metaObject() == &CaptureSelectionOverlay::staticMetaObject) {
                writeCaptureDiagnostic(QJsonObject{
                    {QStringLiteral("actual"),
                     rectArray(virtualMoved ? screen->virtualGeometry() : screen->geometry())},
                    {QStringLiteral("argument"), rectArray(virtualMoved ? next.virtualGeometry : next.geometry)},
                    {QStringLiteral("before"),
                     rectArray(virtualMoved ? snapshot->virtualGeometry : snapshot->geometry)},
                    {QStringLiteral("event"), QStringLiteral("capture-diagnostic")},
                    {QStringLiteral("reason"), QStringLiteral("qt_layout_notification")},
                    {QStringLiteral("source"),
                     virtualMoved ? QStringLiteral("virtualGeometryChanged") : QStringLiteral("geometryChanged")},
                });
            }
            *snapshot = next;
            // The snapshot is already stored, so a notification arising inside the callback is
            // compared with the new state. Unlike scaleChanged, this function must not be empty.
            layoutChanged();
            return;
        }
        *snapshot = next;
        if (scale && scaleChanged)
            scaleChanged();
    };
    return {
        QObject::connect(screen, &QScreen::geometryChanged, context,
                         [update](const QRect& r) { update(ScreenField::Geometry, r, 0); }),
        QObject::connect(screen, &QScreen::virtualGeometryChanged, context,
                         [update](const QRect& r) { update(ScreenField::VirtualGeometry, r, 0); }),
        QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, context,
                         [update](qreal dpi) { update(ScreenField::LogicalDpi, {}, dpi); }),
        QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, context,
                         [update](qreal dpi) { update(ScreenField::PhysicalDpi, {}, dpi); }),
    };
}

} // namespace detail

// Screens present now are watched one by one, whereas a screen added later leads to a check
// through its arrival alone.
void CaptureSelectionOverlay::watchScreenChanges()
{
    m_screenConnections.append(
        connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen*) { requestScaleCheck(); }));
    m_screenConnections.append(
        connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) { retireScreen(screen); }));
    // Layout and scale changes are treated alike: both make the frozen
    // picture suspect.
    const auto check = [this] {
        if (m_active && !m_scaleCheckPending)
            requestScaleCheck();
    };
    for (QScreen* screen : QGuiApplication::screens())
        m_screenConnections.append(detail::watchCaptureScreen(screen, this, check, check));
}

void CaptureSelectionOverlay::retireScreen(QScreen* screen)
{
    if (!m_active)
        return;
    // Input stops before any surface is touched, so no selection continues on a layout that no
    // longer holds.
    setInputBlocked(true);
    // Counting down keeps removeAt() from skipping entries: removing index 1 of three moves the
    // last surface to index 1, but that one has already been visited.
    for (qsizetype i = m_surfaces.size() - 1; i >= 0; --i) {
        const QPointer<CaptureSelectionSurface> surface = m_surfaces.at(i);
        if (!surface || surface->homeScreen() != screen)
            continue;
        surface->retire();
        m_surfaces.removeAt(i);
        m_retiredSurfaces.append(surface);
        // Closing waits until the screenRemoved handlers have returned. The weak pointer covers a
        // surface deleted in the meantime. The surface is closed even if its run is over, but
        // focus moves only within the same run.
        QTimer::singleShot(0, this, [this, surface, forGeneration = m_generation] {
            if (surface) {
                surface->hide();
                surface->close();
                surface->deleteLater();
            }
            if (m_active && m_generation == forGeneration && !m_surfaces.isEmpty() && m_presenter)
                m_presenter->focus(m_surfaces.first());
        });
    }
    // Also reached when the removed screen had no surface, since its loss changes the layout all
    // the same.
    if (m_active && !m_scaleCheckPending)
        requestScaleCheck();
}

// Gathers a burst of notifications into one signal: the first blocks input at once and starts the
// timer, the rest return early. The block is not lifted here.
void CaptureSelectionOverlay::requestScaleCheck()
{
    if (!m_active || m_scaleCheckPending)
        return;
    setInputBlocked(true);
    m_scaleCheckPending = true;
    QTimer::singleShot(0, this, [this, forGeneration = m_generation] {
        // A timer from an earlier run must leave the pending flag alone, as it may belong to the
        // current one.
        if (!m_active || m_generation != forGeneration)
            return;
        // Cleared before the signal, so a change during its handling can request another check.
        m_scaleCheckPending = false;
        writeCaptureDiagnostic("qt_layout_check_requested");
        Q_EMIT displayScaleChanged();
    });
}

bool CaptureSelectionOverlay::completePresentation(std::optional<QPointF> pointer)
{
    // The test for an empty list is needed because all_of() is true for no elements, which would
    // make a run without surfaces ready.
    const bool presented = !m_surfaces.isEmpty()
        && std::all_of(m_surfaces.cbegin(), m_surfaces.cend(), [](const QPointer<CaptureSelectionSurface>& surface) {
               return surface && surface->windowHandle() && surface->windowHandle()->isExposed();
           });
    if (!presented)
        return false;
    // Set before hover() or the repaint, so that what they trigger already finds the run ready.
    m_ready = true;
    if (pointer)
        hover(*pointer);
    else
        repaintSurfaces();
    return true;
}

// Only observes and passes each event on. With several screens, earlier exposures fail in
// completePresentation(), and the last one makes the run ready. The window type is tested before
// the cast because the filter may see other objects.
bool CaptureSelectionOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // A window is exposed just before its first frame is painted. Becoming
    // ready here rather than at the next check puts the ready state (hint,
    // crosshair, highlight) into that first frame: no frame of the waiting
    // state, no second full-screen frame right after it, and no wait for
    // the next check.
    if (event->type() == QEvent::Expose && m_active && !m_ready && !m_reconnecting
        && m_presentationGeneration == m_generation && watched->isWindowType()
        && static_cast<QWindow*>(watched)->isExposed())
        completePresentation(m_presentationPointer);
    return QObject::eventFilter(watched, event);
}

// Fallback to the exposure path above. Each check starts the next one through a single timer, and
// a chain from an earlier run ends itself at the generation test. Starting from attempt 0 there
// are 91 checks with 90 waits between them, 2970 ms, before the presentation fails.
void CaptureSelectionOverlay::awaitPresentation(std::optional<QPointF> pointer, quint64 forGeneration, int attempt)
{
    // Exposure may have made the run ready between two checks.
    if (!m_active || forGeneration != m_generation || m_reconnecting || m_ready)
        return;
    if (completePresentation(pointer))
        return;
    if (attempt < presentationRetries) {
        QTimer::singleShot(presentationInterval, this, [this, pointer, forGeneration, attempt] {
            awaitPresentation(pointer, forGeneration, attempt + 1);
        });
        return;
    }
    failPresentation(tr("Die Aufnahmeauswahl konnte auf den Bildschirmen nicht angezeigt werden."));
}

} // namespace glimmora
