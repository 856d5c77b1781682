/*
 * Docks a widget owned by the caller at a screen edge as a layer-shell surface. present() checks
 * the request, ties the native window to the screen and stores panel, screen, edge and offset;
 * configure() turns that stored state into anchors, a margin and surface flags. Changes of
 * geometry, free area or panel size lead back to configure() through a queued refresh, and losing
 * the screen takes the surface down. m_generation links deferred work to the placement that queued
 * it, so a callback with an outdated number does nothing.
 */
#include "platform/linux/capturepanelpresenter.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace glimmora {
namespace {

bool isApplicationScreen(QScreen* screen)
{
    return screen && QGuiApplication::screens().contains(screen);
}

// The upper limit is the free length left beside the panel: position 1700.4 with extent 1920 and
// size 400 gives min(1700, 1520) = 1520. A panel longer than the extent gets 0, not a negative
// margin.
int clampedMargin(double position, int extent, int size)
{
    const long rounded = std::lround(position);
    if (rounded < 0)
        return 0;
    return int(std::min<long>(rounded, std::max(0, extent - size)));
}

} // namespace

CapturePanelPresenter::CapturePanelPresenter(QObject* parent)
    : QObject(parent)
    , m_layerShell(this)
{
    connect(&m_layerShell, &LayerShellPresenter::availabilityChanged, this, &CapturePanelPresenter::availabilityChanged);
    // Panels of the desktop came, went or moved: the free area changed.
    connect(&m_layerShell, &LayerShellPresenter::usableAreaChanged, this, &CapturePanelPresenter::queueRefresh);
    connect(qApp, &QGuiApplication::screenRemoved, this, &CapturePanelPresenter::retireScreen);
}

// The widget may be gone before the presenter; m_panel is a QPointer and then reads as null.
CapturePanelPresenter::~CapturePanelPresenter()
{
    dropScreenConnections();
    if (m_panel)
        m_panel->removeEventFilter(this);
}

// The centre is taken along the whole screen, then shifted into the coordinates of the usable
// area. Top edge, offset 0.5, screen 0 to 1920, area starting at x 60 and 1860 wide, panel 400
// wide: 960 - 60 - 200 gives a left margin of 700.
QMargins CapturePanelPresenter::panelMargins(PanelEdge edge, double offset, const QRect& geometry, const QRect& area,
                                             const QSize& panelSize)
{
    const int w = panelSize.width();
    const int h = panelSize.height();
    if (edge == PanelEdge::Top || edge == PanelEdge::Bottom) {
        const double centre = geometry.x() + geometry.width() * offset - area.x() - w * 0.5;
        return QMargins(clampedMargin(centre, area.width(), w), 0, 0, 0);
    }
    const double centre = geometry.y() + geometry.height() * offset - area.y() - h * 0.5;
    return QMargins(0, clampedMargin(centre, area.height(), h), 0, 0);
}

QString CapturePanelPresenter::present(QWidget* panel, QScreen* screen, PanelEdge edge, double offset)
{
    if (!m_layerShell.supported())
        return tr("Der Wayland-Compositor unterstützt kein Layer-Shell-Aufnahmepanel.");
    if (!panel || !panel->isWindow() || !isApplicationScreen(screen))
        return tr("Der Bildschirm für das Aufnahmepanel ist nicht verfügbar.");
    if (!std::isfinite(offset) || offset < 0.0 || offset > 1.0 || static_cast<unsigned>(edge) > 3u)
        return tr("Die Randposition des Aufnahmepanels ist ungültig.");
    const QRect area = m_layerShell.usableArea(screen);
    if (panel->width() <= 0 || panel->height() <= 0 || !area.isValid() || panel->width() > area.width()
        || panel->height() > area.height())
        return tr("Das Aufnahmepanel passt nicht auf den gewählten Bildschirm.");
    if (panel->isFullScreen())
        return tr("Das Aufnahmepanel darf kein Vollbildfenster sein.");
    if (m_panel && m_panel != panel)
        return tr("Dieser Presenter verwaltet bereits ein anderes Aufnahmepanel.");
    if (!m_panel && panel->isVisible())
        return tr("Das Aufnahmepanel muss vor seiner ersten Layer-Shell-Präsentation verborgen sein.");

    // Also true after retireScreen() has cleared m_screen, so a panel that returns after a screen
    // loss gets a new surface too.
    if (m_panel == panel && m_screen != screen) {
        // A surface stays on the output it was made for: make a new one.
        panel->hide();
        if (QWindow* window = panel->windowHandle())
            window->destroy();
    }
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    // Called for its effect: winId() creates the native window, without which windowHandle() on
    // the next line could be null.
    panel->winId();
    panel->windowHandle()->setScreen(screen);

    // The refresh flag has to be reset together with the new number. An outdated callback returns
    // before clearing it, and queueRefresh() would then refuse further work.
    ++m_generation;
    m_refreshQueued = false;
    dropScreenConnections();
    m_panel = panel;
    m_screen = screen;
    m_edge = edge;
    m_offset = offset;
    panel->installEventFilter(this);
    m_screenConnections.append(connect(screen, &QScreen::geometryChanged, this, &CapturePanelPresenter::queueRefresh));
    m_screenConnections.append(
        connect(screen, &QScreen::availableGeometryChanged, this, &CapturePanelPresenter::queueRefresh));

    // The surface settings go in before show() maps the window. The Show event then queues one
    // more pass through the event filter.
    configure();
    panel->show();
    panel->update();
    return {};
}

void CapturePanelPresenter::configure()
{
    if (!m_panel || !m_screen || !m_panel->windowHandle() || !isApplicationScreen(m_screen))
        return;
    QWindow* window = m_panel->windowHandle();
    LayerShellWindow* surface = LayerShellWindow::get(window);
    surface->setScope(QStringLiteral("glimmora-capture-panel"));
    surface->setScreen(m_screen);
    surface->setLayer(LayerShellWindow::Layer::Top);

    using A = LayerShellWindow;
    // The second anchor picks the side from which the margin counts: left for the horizontal
    // edges, top for the vertical ones. Top and Left thus share their anchors and differ in the
    // margin that panelMargins() fills.
    switch (m_edge) {
    case PanelEdge::Top: surface->setAnchors(A::AnchorTop | A::AnchorLeft); break;
    case PanelEdge::Bottom: surface->setAnchors(A::AnchorBottom | A::AnchorLeft); break;
    case PanelEdge::Left: surface->setAnchors(A::AnchorTop | A::AnchorLeft); break;
    case PanelEdge::Right: surface->setAnchors(A::AnchorTop | A::AnchorRight); break;
    default: surface->setAnchors(A::AnchorNone); break;
    }
    surface->setDesiredSize(m_panel->size());
    surface->setMargins(panelMargins(m_edge, m_offset, m_screen->geometry(), m_layerShell.usableArea(m_screen), m_panel->size()));
    surface->setExclusiveZone(0);
    surface->setKeyboardInteractivity(LayerShellWindow::KeyboardInteractivity::None);
    surface->setActivateOnShow(false);
    surface->setCloseOnDismissed(false);
    m_layerShell.commit(window);
}

// Folds a burst of signals into one configure() on the next turn of the event loop. A panel hidden
// by then is skipped; its next Show event queues again.
void CapturePanelPresenter::queueRefresh()
{
    if (!m_panel || !m_screen || m_refreshQueued)
        return;
    m_refreshQueued = true;
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_generation)
            return;
        m_refreshQueued = false;
        if (m_panel && m_panel->isVisible() && m_screen) {
            configure();
            m_panel->update();
        }
    });
}

void CapturePanelPresenter::retireScreen(QScreen* screen)
{
    if (!m_screen || m_screen != screen)
        return;
    // Cleared at once so that configure() does nothing from here on. The surface itself is taken
    // down later, and a present() made in between raises the generation and so cancels both the
    // hiding and the signal.
    m_screen = nullptr;
    m_refreshQueued = false;
    const quint64 generation = ++m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_generation)
            return;
        if (m_panel) {
            m_panel->hide();
            if (QWindow* window = m_panel->windowHandle(); window && window->handle())
                window->destroy();
        }
        Q_EMIT availabilityChanged();
    });
}

// Observes without consuming the event. A resize matters because the centring margin depends on
// the panel's size.
bool CapturePanelPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
        queueRefresh();
    return QObject::eventFilter(watched, event);
}

void CapturePanelPresenter::dropScreenConnections()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_screenConnections))
        disconnect(connection);
    m_screenConnections.clear();
}

} // namespace glimmora

#include "moc_capturepanelpresenter.cpp"
