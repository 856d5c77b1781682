#pragma once

#include "platform/linux/layershell.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTemporaryFile>
#include <QTimer>

#include <memory>

class QWindow;

namespace glimmora {

// The program's capture surfaces as KWin-managed windows, for a Qt that
// cannot make layer-shell surfaces itself. A script that stays loaded in
// KWin while the program runs (the surface placer) places, layers and flags
// every window of this process whose title carries the surface marker: at
// the frame the layer-shell settings give, above other windows and the
// desktop's panels, off the taskbar, pager and switcher, on all virtual
// desktops, full screen where a surface spans its screen, activated only
// when it shall have the keyboard. It acts when KWin first takes the window
// on, before the window's first frame is shown, and again whenever the
// marker changes, so a surface is never seen at another place.
//
// The title is the one channel KWin reads synchronously from a client, in
// the order of that client's requests. It starts with the window's own
// title; the widget keeps its own, which assistive technology reads.
//
// The placer also reports the area each output leaves free of panels (a
// Wayland client learns nothing of it from Qt) and every placement it
// completed. It is active once its first report arrived.
class KWinSurfaceBackend : public LayerShellBackend, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.glimmora.KWinSurfaces")

public:
    // Every window title the placer acts on holds this, after the window's
    // own name.
    static const QString marker;

    // The session bus and "org.kde.KWin".
    explicit KWinSurfaceBackend(QObject* parent = nullptr);
    KWinSurfaceBackend(const QDBusConnection& bus, const QString& kwinService, QObject* parent);
    ~KWinSurfaceBackend() override;

    // The one backend of the process, made on first use; only on Wayland.
    static KWinSurfaceBackend* shared();

    bool isActive() const override { return m_running; }
    int version() const override { return LayerShellAvailability::supportedVersion; }
    bool createsSurfaces() const override { return true; }
    void commit(QWindow* window, const LayerShellWindow::Settings& settings) override;
    QRect usableArea(QScreen* screen) const override;

    // The title that puts a window named `name` at `frame`; what commit()
    // sets. The name comes first, for whoever reads KWin's window list.
    static QString surfaceTitle(const QString& name, const QString& id, const QRect& frame, bool fullScreen,
                                quint64 focusSerial);

    QString objectPath() const { return m_objectPath; }

public Q_SLOTS:
    // Called by the placer: "ok" keeps it running, anything else stops it.
    Q_SCRIPTABLE QString deliver(const QString& token, const QString& payload);

Q_SIGNALS:
    // KWin put `window` at `frame`, as its last commit asked.
    void surfacePlaced(QWindow* window, const QRect& frame);

private:
    struct Surface
    {
        QPointer<QWindow> window;
        QString id;
        // The window's own title, and the placement the placer reads after it.
        QString name;
        QString placement;
        quint64 focusSerial = 0;
    };
    struct Output
    {
        QString name;
        QRect geometry;
        QRect area;
    };

    void start();
    void stop(bool unload);
    // `step` names what went wrong in the diagnostic line.
    void fail(const char* step);
    void ownerChanged(const QString& owner);
    void readAreas(const QJsonArray& outputs);
    void readPlacement(const QJsonObject& report);
    Surface& surfaceOf(QWindow* window);
    static QString titled(const QString& name, const QString& placement);
    void keepTitle(QWindow* window);

    QDBusConnection m_connection;
    QString m_kwinService;
    QString m_objectPath;
    bool m_registered = false;
    bool m_running = false;
    // The run of the placer that is loaded or being loaded, empty if none.
    QString m_token;
    QString m_pluginName;
    QString m_kwinOwner;
    std::unique_ptr<QTemporaryFile> m_scriptFile;
    QPointer<QTimer> m_startTimer;
    // KWin has loaded and run this run's placer; its first report may
    // still be on its way.
    bool m_scriptStarted = false;
    QList<Output> m_outputs;
    QHash<QWindow*, Surface> m_surfaces;
    quint64 m_focusSerial = 0;
    int m_failures = 0;
    bool m_quitting = false;
};

} // namespace glimmora
