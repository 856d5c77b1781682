/*
 * Passes a window's layer-shell settings on to LayerShellQt, which makes the real surface. Whether
 * the backend is active, and in which version, comes from the Wayland registry through
 * LayerShellAvailability, not from LayerShellQt. In a build without the library, shared() gives
 * null and commit() does nothing.
 */
#include "platform/linux/layershellqtbackend.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#if GLIMMORA_HAVE_LAYERSHELLQT
#include <LayerShellQt/window.h>
#endif

namespace glimmora {

LayerShellQtBackend::LayerShellQtBackend(QObject* parent)
    : LayerShellBackend(parent)
    , m_availability(std::make_unique<LayerShellAvailability>())
{
    // Passes the global's coming and going on to the presenters, which forward it in turn.
    connect(m_availability.get(), &QWaylandClientExtension::activeChanged, this,
            &LayerShellBackend::availabilityChanged);
}

LayerShellQtBackend::~LayerShellQtBackend() = default;

bool LayerShellQtBackend::built()
{
    // The macro serves here as a value and elsewhere in #if, so a build without the library has to
    // define it as 0 rather than leave it undefined.
    return GLIMMORA_HAVE_LAYERSHELLQT;
}

LayerShellQtBackend* LayerShellQtBackend::shared()
{
    // The application object owns the backend, and this pointer turns null when it is deleted. A
    // call made before the application exists gets null without settling the matter: the next call
    // tries again.
    static QPointer<LayerShellQtBackend> backend;
    if (!built())
        return nullptr;
    if (!backend && QCoreApplication::instance()
        && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        backend = new LayerShellQtBackend(QCoreApplication::instance());
    return backend;
}

bool LayerShellQtBackend::isActive() const
{
    return m_availability->isActive();
}

int LayerShellQtBackend::version() const
{
    // Reports 0 while the global is absent, which is below any version a presenter accepts.
    return m_availability->isActive() ? m_availability->version() : 0;
}

void LayerShellQtBackend::commit(QWindow* window, const LayerShellWindow::Settings& settings)
{
#if GLIMMORA_HAVE_LAYERSHELLQT
    using Surface = LayerShellQt::Window;
    // Made before the window's first show, the surface becomes a layer
    // surface; a window shown before stays what it was.
    Surface* surface = Surface::get(window);
    // Without a LayerShellQt window there is nothing to configure, and the QWindow is left
    // untouched.
    if (!surface)
        return;
    // Translated flag by flag, as the two enums are separate types whose numeric values need not
    // agree.
    Surface::Anchors anchors;
    if (settings.anchors & LayerShellWindow::AnchorTop)
        anchors |= Surface::AnchorTop;
    if (settings.anchors & LayerShellWindow::AnchorBottom)
        anchors |= Surface::AnchorBottom;
    if (settings.anchors & LayerShellWindow::AnchorLeft)
        anchors |= Surface::AnchorLeft;
    if (settings.anchors & LayerShellWindow::AnchorRight)
        anchors |= Surface::AnchorRight;
    switch (settings.layer) {
    case LayerShellWindow::Layer::Background: surface->setLayer(Surface::LayerBackground); break;
    case LayerShellWindow::Layer::Bottom: surface->setLayer(Surface::LayerBottom); break;
    case LayerShellWindow::Layer::Top: surface->setLayer(Surface::LayerTop); break;
    case LayerShellWindow::Layer::Overlay: surface->setLayer(Surface::LayerOverlay); break;
    }
    // Moving the keyboard between surfaces arrives here as another full commit, so this has to
    // work on a surface that is already shown.
    switch (settings.keyboardInteractivity) {
    case LayerShellWindow::KeyboardInteractivity::None:
        surface->setKeyboardInteractivity(Surface::KeyboardInteractivityNone);
        break;
    case LayerShellWindow::KeyboardInteractivity::Exclusive:
        surface->setKeyboardInteractivity(Surface::KeyboardInteractivityExclusive);
        break;
    case LayerShellWindow::KeyboardInteractivity::OnDemand:
        surface->setKeyboardInteractivity(Surface::KeyboardInteractivityOnDemand);
        break;
    }
    // An empty scope leaves the one the surface has.
    if (!settings.scope.isEmpty())
        surface->setScope(settings.scope);
    // The output is the one the window was put on.
    surface->setScreenConfiguration(Surface::ScreenFromQWindow);
    // Since the output is taken from the QWindow, the window itself has to be on the wanted
    // screen. A screen that has since been removed reads as null here and changes nothing.
    if (settings.screen && window->screen() != settings.screen)
        window->setScreen(settings.screen);
    surface->setAnchors(anchors);
    // A margin takes effect on anchored edges alone, so the top and left ones of presentAt() need
    // the anchors set above.
    surface->setMargins(settings.margins);
    surface->setExclusiveZone(settings.exclusiveZone);
    surface->setCloseOnDismissed(settings.closeOnDismissed);
    // LayerShellQt asks for the window's own size along every axis that is
    // not stretched between two anchors; a layer surface takes the keyboard
    // by its interactivity alone, so there is no activation to hold back.
    if (!settings.desiredSize.isEmpty() && window->size() != settings.desiredSize)
        window->resize(settings.desiredSize);
#else
    Q_UNUSED(window)
    Q_UNUSED(settings)
#endif
}

} // namespace glimmora

#include "moc_layershellqtbackend.cpp"
