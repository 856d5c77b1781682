#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QWaylandClientExtension>

#include <memory>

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

// What the presenters need of the layer shell: whether the compositor offers
// it, in which version, whether this program can turn windows into such
// surfaces, and the hand-over of a window's settings.
//
// The program's own backend reads the registry through
// LayerShellAvailability. Qt 6.4 itself cannot make a window a layer-shell
// surface, so that backend reports that it creates none, and every
// presentation takes the caller's fallback.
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

signals:
    void availabilityChanged();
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

    // Layer-shell surfaces can be had now: the compositor offers version 4 or
    // later and the backend creates surfaces.
    bool supported() const;

    // `rectangle` is in the global logical coordinates of the screens. Empty
    // on success, else the reason for the user.
    QString presentAt(QWidget* widget, QScreen* screen, const QRect& rectangle, bool keyboardFocus);
    QString presentSelection(QWidget* widget, QScreen* screen, bool keyboardFocus);
    // At most one presented surface holds exclusive keyboard focus.
    void applyKeyboardFocus(QWidget* widget, bool focus);

    // Hands the window's current settings to the backend.
    void commit(QWindow* window);

signals:
    void availabilityChanged();

private:
    void excludeCornersFromCapture(QWidget* widget, const QRect& rectangle);

    std::unique_ptr<LayerShellBackend> m_ownBackend;
    LayerShellBackend* m_backend = nullptr;
    QPointer<QWidget> m_focused;
};

} // namespace glimmora
