#include "platform/linux/layershell.h"
#include "platform/linux/layershell_p.h"

#include "platform/linux/kwinintegration.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <QWindow>

#include <wayland-client-core.h>

namespace glimmora {
namespace {

// Only the name and version of the protocol object matter: the registry is
// matched by name, and nothing is ever bound or sent.
const wl_interface layerShellInterface = {
    "zwlr_layer_shell_v1", LayerShellAvailability::supportedVersion, 0, nullptr, 0, nullptr,
};

QPointer<LayerShellBackend>& testBackend()
{
    static QPointer<LayerShellBackend> backend;
    return backend;
}

// The registry says whether the compositor offers layer-shell; this Qt cannot
// create such surfaces on its own, so none are ever made.
class WaylandLayerShellBackend : public LayerShellBackend
{
public:
    WaylandLayerShellBackend()
    {
        connect(&m_availability, &QWaylandClientExtension::activeChanged, this,
                &LayerShellBackend::availabilityChanged);
        connect(&m_availability, &QWaylandClientExtension::versionChanged, this,
                &LayerShellBackend::availabilityChanged);
    }

    bool isActive() const override { return m_availability.isActive(); }
    int version() const override { return m_availability.version(); }
    bool createsSurfaces() const override { return false; }
    void commit(QWindow*, const LayerShellWindow::Settings&) override {}

private:
    LayerShellAvailability m_availability;
};

bool isApplicationScreen(QScreen* screen)
{
    return screen && QGuiApplication::screens().contains(screen);
}

} // namespace

// --- LayerShellAvailability --------------------------------------------------

LayerShellAvailability::LayerShellAvailability()
    : QWaylandClientExtension(supportedVersion)
{
    initialize();
}

const wl_interface* LayerShellAvailability::extensionInterface() const
{
    return &layerShellInterface;
}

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

LayerShellWindow* LayerShellWindow::get(QWindow* window)
{
    if (!window)
        return nullptr;
    if (LayerShellWindow* existing = find(window))
        return existing;
    return new LayerShellWindow(window);
}

LayerShellWindow* LayerShellWindow::find(const QWindow* window)
{
    return window ? window->findChild<LayerShellWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QWindow* LayerShellWindow::window() const
{
    return qobject_cast<QWindow*>(parent());
}

// --- LayerShellPresenter -----------------------------------------------------

LayerShellPresenter::LayerShellPresenter(QObject* parent)
    : QObject(parent)
{
    if (testBackend()) {
        m_backend = testBackend();
#ifdef GLIMMORA_TEST_LAYER_SHELL
    } else if (qgetenv("GLIMMORA_TEST_LAYER_SHELL") == "windowed") {
        m_backend = detail::windowedLayerShell();
#endif
    } else if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        m_ownBackend = std::make_unique<WaylandLayerShellBackend>();
        m_backend = m_ownBackend.get();
    }
    if (m_backend)
        connect(m_backend, &LayerShellBackend::availabilityChanged, this, &LayerShellPresenter::availabilityChanged);
}

LayerShellPresenter::~LayerShellPresenter() = default;

bool LayerShellPresenter::supported() const
{
    return m_backend && m_backend->isActive() && m_backend->version() >= LayerShellAvailability::supportedVersion
        && m_backend->createsSurfaces();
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
    if (!widget || !isApplicationScreen(screen) || rectangle.right() < rectangle.left()
        || rectangle.bottom() < rectangle.top() || !screen->geometry().contains(rectangle))
        return tr("Die Videoanzeige passt nicht auf den gewählten Bildschirm.");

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
    surface->setMargins(QMargins(rectangle.x() - geometry.x(), rectangle.y() - geometry.y(), 0, 0));
    surface->setExclusiveZone(-1);
    surface->setCloseOnDismissed(false);
    surface->setActivateOnShow(false);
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
    const auto run = [kwin, id, rectangle] {
        if (!rectangle.isValid())
            emit kwin->recordingCornersExcluded(id, false);
        else
            kwin->start(id, KWinIntegration::ExcludeFromCapture, QString(), rectangle);
    };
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
        if (m_focused && m_focused != widget && m_focused->windowHandle()) {
            QWindow* previous = m_focused->windowHandle();
            LayerShellWindow::get(previous)->setKeyboardInteractivity(LayerShellWindow::KeyboardInteractivity::None);
            commit(previous);
            m_focused->update();
        }
        LayerShellWindow::get(window)->setKeyboardInteractivity(LayerShellWindow::KeyboardInteractivity::Exclusive);
        commit(window);
        m_focused = widget;
    } else {
        LayerShellWindow::get(window)->setKeyboardInteractivity(LayerShellWindow::KeyboardInteractivity::None);
        commit(window);
        if (m_focused == widget)
            m_focused = nullptr;
    }
}

namespace detail {

void setLayerShellBackendForTesting(LayerShellBackend* backend)
{
    testBackend() = backend;
}

} // namespace detail

} // namespace glimmora
