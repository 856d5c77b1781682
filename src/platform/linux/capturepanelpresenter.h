#pragma once

#include "app/paneledge.h"
#include "platform/linux/layershell.h"

#include <QList>
#include <QMargins>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace glimmora {

// Docks the capture panel widget at one edge of one screen as a top-layer
// surface and keeps it placed while the screen's geometry changes. The
// panel widget stays its caller's.
class CapturePanelPresenter : public QObject
{
    Q_OBJECT

public:
    explicit CapturePanelPresenter(QObject* parent = nullptr);
    ~CapturePanelPresenter() override;

    // Empty on success, else the reason for the user. Called again with the
    // same widget to move it to another edge, offset or screen.
    QString present(QWidget* panel, QScreen* screen, PanelEdge edge, double offset);

    // The single margin that puts the panel's centre at `offset` along the
    // whole screen `geometry`, clamped into the usable `area`.
    static QMargins panelMargins(PanelEdge edge, double offset, const QRect& geometry, const QRect& area,
                                 const QSize& panelSize);

Q_SIGNALS:
    // Layer-shell support changed, or the panel's screen went away: present
    // the panel again.
    void availabilityChanged();

public Q_SLOTS:
    // The application lost `screen`.
    void retireScreen(QScreen* screen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void configure();
    void queueRefresh();
    void dropScreenConnections();

    LayerShellPresenter m_layerShell;
    QPointer<QWidget> m_panel;
    QPointer<QScreen> m_screen;
    QList<QMetaObject::Connection> m_screenConnections;
    PanelEdge m_edge = PanelEdge::Top;
    double m_offset = 0.5;
    quint64 m_generation = 0;
    bool m_refreshQueued = false;
};

} // namespace glimmora
