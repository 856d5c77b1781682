#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QWaylandClientExtension>

class QScreen;
class QWidget;
class QWindow;

namespace glimmora {

// Whether the compositor announces the wlr layer-shell global
// ("zwlr_layer_shell_v1") and in which version, read from the Wayland
// registry. Only meaningful on the Wayland platform. Nothing is bound: the
// program only needs to know the global is there.
class LayerShellAvailability : public QWaylandClientExtension
{
    Q_OBJECT

public:
    static constexpr int supportedVersion = 4;

    LayerShellAvailability();

    const struct wl_interface* extensionInterface() const override;
    void bind(struct ::wl_registry* registry, int id, int version) override;
};

// The layer-shell settings of one window, kept on the window itself so that
// every presenter sees the same surface state.
class LayerShellWindow : public QObject
{
    Q_OBJECT

public:
    enum class Layer { Background, Bottom, Top, Overlay };
    enum Anchor { AnchorNone = 0, AnchorTop = 1, AnchorBottom = 2, AnchorLeft = 4, AnchorRight = 8 };
    Q_DECLARE_FLAGS(Anchors, Anchor)
    enum class KeyboardInteractivity { None, Exclusive, OnDemand };

    struct Settings
    {
        QString scope;
        Layer layer = Layer::Top;
        Anchors anchors = AnchorNone;
        QSize desiredSize;
        QMargins margins;
        int exclusiveZone = 0;
        KeyboardInteractivity keyboardInteractivity = KeyboardInteractivity::OnDemand;
        QPointer<QScreen> screen;
        bool closeOnDismissed = true;
        bool activateOnShow = true;
    };

    // The settings of `window`, attached on first use; null for a null window.
    static LayerShellWindow* get(QWindow* window);
    // The same without attaching: null when no presenter touched the window.
    static LayerShellWindow* find(const QWindow* window);

    QWindow* window() const;
    const Settings& settings() const { return m_settings; }

    void setScope(const QString& scope) { m_settings.scope = scope; }
    void setLayer(Layer layer) { m_settings.layer = layer; }
    void setAnchors(Anchors anchors) { m_settings.anchors = anchors; }
    void setDesiredSize(const QSize& size) { m_settings.desiredSize = size; }
    void setMargins(const QMargins& margins) { m_settings.margins = margins; }
    void setExclusiveZone(int zone) { m_settings.exclusiveZone = zone; }
    void setKeyboardInteractivity(KeyboardInteractivity interactivity)
    {
        m_settings.keyboardInteractivity = interactivity;
    }
    void setScreen(QScreen* screen) { m_settings.screen = screen; }
    void setCloseOnDismissed(bool close) { m_settings.closeOnDismissed = close; }
    void setActivateOnShow(bool activate) { m_settings.activateOnShow = activate; }

private:
    explicit LayerShellWindow(QWindow* window);
    Settings m_settings;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LayerShellWindow::Anchors)

// Where a surface with `settings` lies on a screen of `geometry` whose area
// left free by panels and docks is `usable`, for a window of `size` now, by
// the layer-shell rules: an exclusive zone of -1 places it on the whole
// screen, any other on the free area; one anchored edge puts it at that
// margin from the edge, two opposite ones stretch it between them unless it
// has a desired size (which then centres it), none centres it; a desired
// size of 0 takes the window's own.
QRect layerSurfaceFrame(const LayerShellWindow::Settings& settings, const QRect& geometry, const QRect& usable,
                        const QSize& size);

// What the presenters need of the layer shell: whether surfaces can be had
// now, and the hand-over of a window's settings.
//
// Built with LayerShellQt, the surfaces are real layer-shell surfaces
// (LayerShellQtBackend). Qt 6.4 cannot make a window a layer-shell surface,
// so there the program presents its surfaces as windows that KWin places
// (KWinSurfaceBackend).
class LayerShellBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isActive() const = 0;
    virtual int version() const = 0;
    virtual bool createsSurfaces() const = 0;
    // The window's settings changed; the surface should follow them.
    virtual void commit(QWindow* window, const LayerShellWindow::Settings& settings) = 0;
    // The part of the screen that panels and docks leave free, in global
    // logical coordinates. Qt knows none on Wayland: the screen's own there.
    virtual QRect usableArea(QScreen* screen) const;

Q_SIGNALS:
    void availabilityChanged();
    void usableAreaChanged();
};

// Presents widgets as overlay-layer surfaces: at an exact screen rectangle
// (the video recording panel and corners) or over a whole screen (the
// selection overlay), and moves exclusive keyboard focus between them.
class LayerShellPresenter : public QObject
{
    Q_OBJECT

public:
    explicit LayerShellPresenter(QObject* parent = nullptr);
    ~LayerShellPresenter() override;

    // Surfaces can be had now: the backend is active, creates surfaces and
    // serves what layer-shell version 4 offers.
    bool supported() const;
    // See LayerShellBackend::usableArea; the screen's own without a backend.
    QRect usableArea(QScreen* screen) const;

    // `rectangle` is in the global logical coordinates of the screens. Empty
    // on success, else the reason for the user.
    QString presentAt(QWidget* widget, QScreen* screen, const QRect& rectangle, bool keyboardFocus);
    QString presentSelection(QWidget* widget, QScreen* screen, bool keyboardFocus);
    // At most one presented surface holds exclusive keyboard focus.
    void applyKeyboardFocus(QWidget* widget, bool focus);

    // Hands the window's current settings to the backend.
    void commit(QWindow* window);

Q_SIGNALS:
    void availabilityChanged();
    void usableAreaChanged();

private:
    void excludeCornersFromCapture(QWidget* widget, const QRect& rectangle);

    QPointer<LayerShellBackend> m_backend;
    QPointer<QWidget> m_focused;
};

} // namespace glimmora
