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

detail::CaptureScreenSnapshot snapshotOf(const QScreen* screen)
{
    return {screen->geometry(), screen->virtualGeometry(), screen->logicalDotsPerInch(),
            screen->physicalDotsPerInch(), screen->devicePixelRatio()};
}

enum class ScreenField { Geometry, VirtualGeometry, LogicalDpi, PhysicalDpi };

} // namespace

namespace detail {

QList<QMetaObject::Connection> watchCaptureScreen(QScreen* screen, QObject* context,
                                                  std::function<void()> layoutChanged,
                                                  std::function<void()> scaleChanged)
{
    if (!screen || !context)
        return {};
    auto snapshot = std::make_shared<CaptureScreenSnapshot>(snapshotOf(screen));
    // The slots hold the screen weakly through the connection: a destroyed
    // screen takes its connections with it.
    const auto update = [screen, context, snapshot, layoutChanged, scaleChanged](ScreenField field, QRect rect,
                                                                                 double value) {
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
        const bool scale = !qFuzzyCompare(next.devicePixelRatio, snapshot->devicePixelRatio)
            || !qFuzzyCompare(next.logicalDotsPerInch, snapshot->logicalDotsPerInch)
            || !qFuzzyCompare(next.physicalDotsPerInch, snapshot->physicalDotsPerInch);
        const bool virtualMoved = next.virtualGeometry != snapshot->virtualGeometry;
        const bool layout = next.geometry != snapshot->geometry || virtualMoved;
        if (layout) {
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

void CaptureSelectionOverlay::watchScreenChanges()
{
    screenConnections.append(
        connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen*) { requestScaleCheck(); }));
    screenConnections.append(
        connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) { retireScreen(screen); }));
    // Layout and scale changes are treated alike: both make the frozen
    // picture suspect.
    const auto check = [this] {
        if (active && !scaleCheckPending)
            requestScaleCheck();
    };
    for (QScreen* screen : QGuiApplication::screens())
        screenConnections.append(detail::watchCaptureScreen(screen, this, check, check));
}

void CaptureSelectionOverlay::retireScreen(QScreen* screen)
{
    if (!active)
        return;
    setInputBlocked(true);
    for (qsizetype i = surfaces.size() - 1; i >= 0; --i) {
        const QPointer<CaptureSelectionSurface> surface = surfaces.at(i);
        if (!surface || surface->screen != screen)
            continue;
        surface->retired = true;
        surfaces.removeAt(i);
        retiredSurfaces.append(surface);
        QTimer::singleShot(0, this, [this, surface, forGeneration = generation] {
            if (surface) {
                surface->hide();
                surface->close();
                surface->deleteLater();
            }
            if (active && generation == forGeneration && !surfaces.isEmpty() && focusSurface)
                focusSurface(surfaces.first());
        });
    }
    if (active && !scaleCheckPending)
        requestScaleCheck();
}

void CaptureSelectionOverlay::requestScaleCheck()
{
    if (!active || scaleCheckPending)
        return;
    setInputBlocked(true);
    scaleCheckPending = true;
    QTimer::singleShot(0, this, [this, forGeneration = generation] {
        if (!active || generation != forGeneration)
            return;
        scaleCheckPending = false;
        writeCaptureDiagnostic("qt_layout_check_requested");
        Q_EMIT displayScaleChanged();
    });
}

bool CaptureSelectionOverlay::completePresentation(std::optional<QPointF> pointer)
{
    const bool presented = !surfaces.isEmpty()
        && std::all_of(surfaces.cbegin(), surfaces.cend(), [](const QPointer<CaptureSelectionSurface>& surface) {
               return surface && surface->windowHandle() && surface->windowHandle()->isExposed();
           });
    if (!presented)
        return false;
    ready = true;
    if (pointer)
        hover(*pointer);
    else
        repaintSurfaces();
    return true;
}

bool CaptureSelectionOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // A window is exposed just before its first frame is painted. Becoming
    // ready here rather than at the next check puts the ready state (hint,
    // crosshair, highlight) into that first frame: no frame of the waiting
    // state, no second full-screen frame right after it, and no wait for
    // the next check.
    if (event->type() == QEvent::Expose && active && !ready && !reconnecting && presentationGeneration == generation
        && watched->isWindowType() && static_cast<QWindow*>(watched)->isExposed())
        completePresentation(presentationPointer);
    return QObject::eventFilter(watched, event);
}

void CaptureSelectionOverlay::awaitPresentation(std::optional<QPointF> pointer, quint64 forGeneration, int attempt)
{
    // Exposure may have made the run ready between two checks.
    if (!active || forGeneration != generation || reconnecting || ready)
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
