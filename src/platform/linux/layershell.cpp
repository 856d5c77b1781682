/*
 * Presents widgets as overlay surfaces by keeping layer-shell settings on their QWindow and
 * handing them to one backend, which a presenter picks when it is constructed. Presenting creates
 * the native window, fills in the settings, commits them, settles keyboard focus and then shows
 * the widget. The settings object is a child of the window, so presenters of the same window share
 * it. layerSurfaceFrame() works out from such settings where a surface lies.
 */
#include "platform/linux/layershell.h"
#include "platform/linux/layershell_p.h"

#include "platform/linux/kwinintegration.h"
#include "platform/linux/kwinsurfaces.h"
#include "platform/linux/layershellqtbackend.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <QWindow>

#include <wayland-client-core.h>

#include <algorithm>
#include <utility>

namespace glimmora {
namespace {

// Only the name and version of the protocol object matter: the registry is
// matched by name, and nothing is ever bound or sent.
const wl_interface layerShellInterface = {
    "zwlr_layer_shell_v1", LayerShellAvailability::supportedVersion, 0, nullptr, 0, nullptr,
};

// Returned by reference so that the test hook can write it. The pointer turns null by itself when
// the test's backend is destroyed, which brings back the normal choice.
QPointer<LayerShellBackend>& testBackend()
{
    static QPointer<LayerShellBackend> backend;
    return backend;
}

// Compares addresses without following the pointer, so a screen that Qt has already removed yields
// false. It has to be asked before anything is called on the screen.
bool isApplicationScreen(QScreen* screen)
{
    return screen && QGuiApplication::screens().contains(screen);
}

} // namespace

// --- LayerShellAvailability --------------------------------------------------

LayerShellAvailability::LayerShellAvailability()
    : QWaylandClientExtension(supportedVersion)
{
    // Registers with the Wayland registry at once; left to itself, Qt queues this for the event
    // loop, and isActive() would still be false right after construction.
    initialize();
}

const wl_interface* LayerShellAvailability::extensionInterface() const
{
    return &layerShellInterface;
}

// Caps the version at the supported one: an announced 5 becomes 4, while 3 stays 3 and falls short
// of what LayerShellPresenter::supported() asks for.
void LayerShellAvailability::bind(wl_registry* registry, int id, int version)
{
    Q_UNUSED(registry)
    Q_UNUSED(id)
    setVersion(std::min(version, supportedVersion));
}

// --- LayerShellWindow --------------------------------------------------------

LayerShellWindow::LayerShellWindow(QWindow* window)
    : QObject(window)
{
}

// The window owns the object and deletes it, so the returned pointer must not be kept longer than
// the window.
LayerShellWindow* LayerShellWindow::get(QWindow* window)
{
    if (!window)
        return nullptr;
    if (LayerShellWindow* existing = find(window))
        return existing;
    return new LayerShellWindow(window);
}

// Looks at direct children alone, since a nested QWindow is a QObject child too and may carry
// settings of its own.
LayerShellWindow* LayerShellWindow::find(const QWindow* window)
{
    return window ? window->findChild<LayerShellWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QWindow* LayerShellWindow::window() const
{
    return qobject_cast<QWindow*>(parent());
}

// --- Placement ---------------------------------------------------------------

namespace {

// One axis of the layer-shell placement: where the surface starts and how
// long it is within [origin, origin + extent).
std::pair<int, int> placedSpan(bool first, bool second, int origin, int extent, int marginFirst, int marginSecond,
                               int desired, int own)
{
    // Stretched between both edges: origin 0, extent 1920 and margins 10 and 20 give {10, 1890}.
    // Margins that use up the extent still leave a length of 1.
    if (first && second) {
        if (desired <= 0)
            return {origin + marginFirst, std::max(1, extent - marginFirst - marginSecond)};
        // With the same margins and a desired 400, free is 1490 and the start is 10 + 745 = 755. A
        // desired size beyond the space makes free negative, and the surface sticks out on both
        // sides.
        const int free = extent - marginFirst - marginSecond - desired;
        return {origin + marginFirst + free / 2, desired};
    }
    const int length = desired > 0 ? desired : std::max(1, own);
    if (first)
        return {origin + marginFirst, length};
    // Counted back from the far edge: extent 1080, margin 20 and length 100 start at 960. Without
    // an anchor the margins play no part.
    if (second)
        return {origin + extent - marginSecond - length, length};
    return {origin + (extent - length) / 2, length};
}

} // namespace

QRect layerSurfaceFrame(const LayerShellWindow::Settings& settings, const QRect& geometry, const QRect& usable,
                        const QSize& size)
{
    // An invalid usable area counts as unknown and gives way to the whole screen. On a screen 1080
    // high with the upper 1036 usable, a surface 100 high at the bottom edge without margin starts
    // at 936, but at 980 with a zone of -1.
    const QRect base = settings.exclusiveZone == -1 || !usable.isValid() ? geometry : usable.intersected(geometry);
    const LayerShellWindow::Anchors a = settings.anchors;
    const QMargins m = settings.margins;
    const auto [x, width] = placedSpan(a & LayerShellWindow::AnchorLeft, a & LayerShellWindow::AnchorRight, base.x(),
                                       base.width(), m.left(), m.right(), settings.desiredSize.width(), size.width());
    const auto [y, height] = placedSpan(a & LayerShellWindow::AnchorTop, a & LayerShellWindow::AnchorBottom, base.y(),
                                        base.height(), m.top(), m.bottom(), settings.desiredSize.height(),
                                        size.height());
    return QRect(x, y, width, height);
}

QRect LayerShellBackend::usableArea(QScreen* screen) const
{
    return screen ? screen->availableGeometry().intersected(screen->geometry()) : QRect();
}

// --- LayerShellPresenter -----------------------------------------------------

LayerShellPresenter::LayerShellPresenter(QObject* parent)
    : QObject(parent)
{
    // The choice is made once and kept. A build with LayerShellQt does not turn to KWin when
    // shared() gives null; the presenter then has no backend and supported() is false.
    if (testBackend())
        m_backend = testBackend();
    else if (LayerShellQtBackend::built())
        m_backend = LayerShellQtBackend::shared();
    else
        m_backend = KWinSurfaceBackend::shared();
    if (m_backend) {
        connect(m_backend, &LayerShellBackend::availabilityChanged, this, &LayerShellPresenter::availabilityChanged);
        connect(m_backend, &LayerShellBackend::usableAreaChanged, this, &LayerShellPresenter::usableAreaChanged);
    }
}

LayerShellPresenter::~LayerShellPresenter() = default;

bool LayerShellPresenter::supported() const
{
    return m_backend && m_backend->isActive() && m_backend->version() >= LayerShellAvailability::supportedVersion
        && m_backend->createsSurfaces();
}

QRect LayerShellPresenter::usableArea(QScreen* screen) const
{
    if (m_backend)
        return m_backend->usableArea(screen);
    return screen ? screen->availableGeometry().intersected(screen->geometry()) : QRect();
}

void LayerShellPresenter::commit(QWindow* window)
{
    if (m_backend && window)
        m_backend->commit(window, LayerShellWindow::get(window)->settings());
}

QString LayerShellPresenter::presentAt(QWidget* widget, QScreen* screen, const QRect& rectangle, bool keyboardFocus)
{
    if (!supported())
        return tr("Der Wayland-Compositor unterstützt keine Layer-Shell-Videoanzeige.");
    // The screen is checked before its geometry is read. A width of 0 puts right() one below
    // left() and is refused, a width of 1 passes.
    if (!widget || !isApplicationScreen(screen) || rectangle.right() < rectangle.left()
        || rectangle.bottom() < rectangle.top() || !screen->geometry().contains(rectangle))
        return tr("Die Videoanzeige passt nicht auf den gewählten Bildschirm.");

    // Forces the native window into being; until then windowHandle() can be null.
    widget->winId();
    QWindow* window = widget->windowHandle();
    window->setScreen(screen);
    LayerShellWindow* surface = LayerShellWindow::get(window);
    const bool corners = widget->objectName() == QLatin1String("videoRecordingCorners");
    surface->setScope(corners ? QStringLiteral("on-screen-display") : QStringLiteral("glimmora-video"));
    surface->setScreen(screen);
    surface->setLayer(LayerShellWindow::Layer::Overlay);
    surface->setAnchors(LayerShellWindow::AnchorTop | LayerShellWindow::AnchorLeft);
    surface->setDesiredSize(rectangle.size());
    const QRect geometry = screen->geometry();
    // Margins count from the screen's edge, not from the global origin: on a screen starting at x
    // 1920, a rectangle at 2000 gets a left margin of 80.
    surface->setMargins(QMargins(rectangle.x() - geometry.x(), rectangle.y() - geometry.y(), 0, 0));
    surface->setExclusiveZone(-1);
    surface->setCloseOnDismissed(false);
    surface->setActivateOnShow(false);
    // Comes before show(), so that the backend has the placement when the window first appears.
    commit(window);
    applyKeyboardFocus(widget, keyboardFocus);

    widget->resize(rectangle.size());
    widget->show();
    widget->update();
    if (corners)
        excludeCornersFromCapture(widget, rectangle);
    return {};
}

void LayerShellPresenter::excludeCornersFromCapture(QWidget* widget, const QRect& rectangle)
{
    // Best effort: the corners stay visible to screen capture when KWin
    // cannot exclude them twice in a row.
    auto* kwin = new KWinIntegration(widget);
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    // An invalid rectangle reports failure through the same signal, so it takes the same path of
    // retry and clean-up as a refusal by KWin.
    const auto run = [kwin, id, rectangle] {
        if (!rectangle.isValid())
            Q_EMIT kwin->recordingCornersExcluded(id, false);
        else
            kwin->start(id, KWinIntegration::ExcludeFromCapture, QString(), rectangle);
    };
    // The retries left: the first failure lowers 1 to 0 and runs again after 250 ms, the second
    // deletes the helper. Both runs share one id, and answers to other ids are ignored.
    auto retries = std::make_shared<int>(1);
    connect(kwin, &KWinIntegration::recordingCornersExcluded, widget,
            [widget, kwin, id, run, retries](const QString& answer, bool excluded) {
                if (answer != id)
                    return;
                if (excluded) {
                    widget->setProperty("videoRecordingCornersExcluded", true);
                    widget->update();
                    kwin->deleteLater();
                } else if (*retries > 0) {
                    --*retries;
                    QTimer::singleShot(250, kwin, run);
                } else {
                    kwin->deleteLater();
                }
            });
    // With kwin as the context, the timer is dropped if the widget, its parent, is destroyed
    // first.
    QTimer::singleShot(150, kwin, run);
}

QString LayerShellPresenter::presentSelection(QWidget* widget, QScreen* screen, bool keyboardFocus)
{
    if (!supported())
        return tr("Der Wayland-Compositor unterstützt keine Layer-Shell-Aufnahmeauswahl.");
    if (!widget || !isApplicationScreen(screen))
        return tr("Der Bildschirm für die Aufnahmeauswahl ist nicht mehr verfügbar.");

    widget->winId();
    QWindow* window = widget->windowHandle();
    window->setScreen(screen);
    LayerShellWindow* surface = LayerShellWindow::get(window);
    surface->setScope(QStringLiteral("glimmora-selection"));
    surface->setScreen(screen);
    surface->setLayer(LayerShellWindow::Layer::Overlay);
    // Four anchors without a desired size stretch the surface over the whole screen, as long as
    // the margins are zero.
    surface->setAnchors(LayerShellWindow::AnchorTop | LayerShellWindow::AnchorBottom | LayerShellWindow::AnchorLeft
                        | LayerShellWindow::AnchorRight);
    surface->setExclusiveZone(-1);
    surface->setCloseOnDismissed(false);
    surface->setActivateOnShow(false);
    commit(window);
    applyKeyboardFocus(widget, keyboardFocus);
    widget->show();
    return {};
}

void LayerShellPresenter::applyKeyboardFocus(QWidget* widget, bool focus)
{
    if (!widget || !widget->windowHandle())
        return;
    QWindow* window = widget->windowHandle();
    if (focus) {
        // The new holder first: the surface that gives the keyboard up then
        // has someone to give it to.
        const QPointer<QWidget> previous = m_focused;
        LayerShellWindow::get(window)->setKeyboardInteractivity(LayerShellWindow::KeyboardInteractivity::Exclusive);
        commit(window);
        // A layer surface's new state takes effect with its next frame.
        widget->update();
        m_focused = widget;
        // Asking again for the present holder must skip this, or it would lose the keyboard it was
        // just given. The copy is needed because m_focused already names the new holder; it is
        // null if the old widget was destroyed.
        if (previous && previous != widget && previous->windowHandle()) {
            QWindow* previousWindow = previous->windowHandle();
            LayerShellWindow::get(previousWindow)
                ->setKeyboardInteractivity(LayerShellWindow::KeyboardInteractivity::None);
            commit(previousWindow);
            previous->update();
        }
    } else {
        LayerShellWindow::get(window)->setKeyboardInteractivity(LayerShellWindow::KeyboardInteractivity::None);
        commit(window);
        widget->update();
        // Another widget may hold the focus by now, and a late release by this one must not erase
        // that record.
        if (m_focused == widget)
            m_focused = nullptr;
    }
}

namespace detail {

void setLayerShellBackendForTesting(LayerShellBackend* backend)
{
    // Existing presenters keep their backend, as their constructor copies this pointer once.
    testBackend() = backend;
}

} // namespace detail

} // namespace glimmora

#include "moc_layershell.cpp"
