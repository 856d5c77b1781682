#pragma once

#include "app/paneledge.h"

#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QMenu;
class QScreen;
class QTimer;
class QToolButton;
class QVariantAnimation;

namespace glimmora {

// The program's persistent presence on the desktop: a thin red strip docked
// at one edge of one screen that slides out into a card with the capture
// button, a drag handle, an options menu and the quick tools when the
// pointer comes near. Its buttons only ask; the owner connects the requests,
// installs the function that docks the window at the edge and feeds in the
// states the panel reflects. Where it sits and whether it is shown are kept
// in the settings.
class CapturePanel : public QWidget
{
    Q_OBJECT

public:
    // Shows `panel` on `screen` at its current fixed size, touching `edge`
    // of the screen's available area with its centre at `offset` along it.
    // Empty on success, else the complete reason for the user.
    using Presenter = std::function<QString(QWidget* panel, QScreen* screen, PanelEdge edge, double offset)>;

    explicit CapturePanel(QWidget* parent = nullptr);
    ~CapturePanel() override;

    void setPresenter(Presenter presenter);
    // Presents the panel now.
    void showDocked();
    // Shows or hides the panel for good and stores the choice.
    void setPanelEnabled(bool enabled);
    // Moves the panel and stores the place; an invalid place is ignored.
    void setDockPosition(PanelEdge edge, double offset, const QString& screenName);
    // A short message in the card for 2.4 seconds.
    void showNotification(const QString& text);
    void setColorPickAvailable(bool available);
    // Measuring and direct text recognition.
    void setToolsAvailable(bool available);
    // Refuses the capture commands while set.
    void setBusy(bool busy);
    // The replay buffer runs.
    void setBlackboxActive(bool active);
    // Hidden while a capture or a game recording runs.
    void setSuspended(bool suspended);

    bool isPanelEnabled() const { return m_enabled; }
    bool isOperational() const { return m_operational; }
    PanelEdge edge() const { return m_edge; }
    double offset() const { return m_offset; }
    QString screenName() const { return m_screenName; }
    // Where the panel was last presented, in desktop coordinates; invalid
    // before the first success.
    QRect dockRectangle() const { return m_dockRect; }
    // 0 the collapsed strip, 1 the card fully out.
    double revealProgress() const { return m_revealProgress; }
    bool isExpanded() const { return m_expanded; }

    // The program-drawn icons: 0 capture, 1 editor, 3 options, 4 colour
    // pick, 5 measure, 6 direct text, 7 gaming, 8 drag handle.
    static QPixmap buttonPixmap(int kind, const QColor& colour);
    // With a valid `disabled` colour the disabled mode gets its own image.
    static QIcon buttonIcon(int kind, const QColor& normal, const QColor& disabled);

Q_SIGNALS:
    void captureRequested();
    void colorPickRequested();
    void measureRequested();
    void directOcrRequested();
    void gamingRequested();
    void stopBlackboxRequested();
    void editorRequested();
    void archiveRequested();
    void quitRequested();
    void operationalChanged(bool operational);
    void enabledChanged(bool enabled);
    void presentationError(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildBody();
    void readSettings();
    void updateSize();
    QPoint revealOffset() const;
    void settleReveal();
    void setExpanded(bool expanded);
    void scheduleCollapse();
    void collapseTimeout();
    void schedulePresentation();
    void watchScreen(QScreen* screen);
    void screenLayoutChanged();
    void endDrag();
    void stopForHiding();
    void hideCollapsed();
    void updateButtonStates();
    void notificationTimeout();
    bool pointerOverPanel() const;
    QPointF dragPoint(const QPointF& handlePosition) const;
    void finishDrag(const QPointF& point);
    void refreshAppearance();
    bool darkPalette() const;
    void showOptions();

    QWidget* m_body = nullptr;
    QToolButton* m_handle = nullptr;
    QToolButton* m_capture = nullptr;
    QToolButton* m_editor = nullptr;
    QToolButton* m_archive = nullptr;
    QToolButton* m_options = nullptr;
    QToolButton* m_colorPick = nullptr;
    QToolButton* m_measure = nullptr;
    QToolButton* m_directOcr = nullptr;
    QToolButton* m_gaming = nullptr;
    QLabel* m_label = nullptr;
    QFrame* m_divider = nullptr;
    QLabel* m_notification = nullptr;
    QTimer* m_collapseTimer = nullptr;
    QTimer* m_notificationTimer = nullptr;
    QVariantAnimation* m_reveal = nullptr;

    bool m_enabled = true;
    bool m_operational = false;
    bool m_suspended = false;
    bool m_expanded = false;
    bool m_animating = false;
    double m_revealProgress = 0;
    bool m_colorPickAvailable = false;
    bool m_toolsAvailable = false;
    bool m_busy = false;
    bool m_blackboxActive = false;
    bool m_dragging = false;
    bool m_moved = false;
    bool m_menuOpen = false;
    // Between an enter and a leave of the panel's window. Qt's own idea
    // (underMouse) outlives a hiding: on Wayland the compositor's leave for
    // a surface that is gone never reaches the window.
    bool m_pointerInside = false;
    bool m_presentationPending = false;
    bool m_appearancePending = false;
    quint64 m_generation = 0;
    PanelEdge m_edge = PanelEdge::Top;
    double m_offset = 0.5;
    QString m_screenName;
    QRect m_dockRect;
    QRect m_dragRect;
    QPointF m_pressPoint;
    QPointF m_grabOffset;
    QString m_lastPresentationError;
    Presenter m_presenter;
    QPointer<QMenu> m_menu;
};

} // namespace glimmora
