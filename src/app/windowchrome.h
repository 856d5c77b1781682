#pragma once

#include <QCursor>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>

class QMenuBar;
class QWidget;

namespace glimmora {

// Title-bar and frame behaviour for a window without system decoration:
// dragging empty parts of the header or menu bar moves the window, a double
// click there maximises or restores it, and the outer six pixels resize it
// with the matching cursors. Moving and resizing are left to the window
// system, the way a Wayland client may move its own window. Widgets with the
// dynamic property "windowDragArea" set to true drag the window.
class WindowChrome : public QObject
{
    Q_OBJECT

public:
    WindowChrome(QWidget* window, QMenuBar* menuBar);
    ~WindowChrome() override;

    // The edges under `position` (window coordinates) of a window of `size`
    // with a frame `border` pixels wide; empty when `disabled`.
    static Qt::Edges resizeEdges(QPoint position, QSize size, int border, bool disabled);

    bool resizeAllowed() const;
    bool interactive(QWidget* widget, QPoint position) const;
    bool draggable(QWidget* widget, QPoint position) const;
    void updateResizeCursor(QWidget* widget, QPoint position);
    void restoreCursor();

    bool eventFilter(QObject* object, QEvent* event) override;

protected:
    // Hand a resize or move to the window system; false when it refused or
    // the window has no native handle yet.
    virtual bool startSystemResize(Qt::Edges edges);
    virtual bool startSystemMove();

private:
    static constexpr int frameBorder = 6;

    Qt::Edges edgesAt(QPoint position) const;

    QPointer<QWidget> m_window;
    QPointer<QMenuBar> m_menuBar;
    QPointer<QWidget> m_cursorWidget;
    QCursor m_savedCursor;
    bool m_hadOwnCursor = false;
    bool m_hadHover = false;
    bool m_pressed = false;
    QPoint m_pressPosition;
};

} // namespace glimmora
