/*
 * Lets a window be resized at its borders and moved by its drag areas, leaving the actual resize
 * or move to the window system. An event filter on the application sees the events of the window
 * and its children, maps mouse positions to window coordinates and asks the hit tests whether a
 * point is an edge, a control or a drag area. A press on an edge starts a resize at once, while a
 * press on a drag area is only remembered until the pointer has moved far enough. The resize
 * cursor is set on the widget under the pointer, and that widget's previous cursor is saved for
 * restoring.
 */
#include "app/windowchrome.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHoverEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTabBar>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace glimmora {

WindowChrome::WindowChrome(QWidget* window, QMenuBar* menuBar)
    : QObject(window)
    , m_window(window)
    , m_menuBar(menuBar)
{
    if (window) {
        // Hover events report pointer moves while no button is held, without mouse tracking; the
        // old value is kept for the destructor.
        m_hadHover = window->testAttribute(Qt::WA_Hover);
        window->setAttribute(Qt::WA_Hover, true);
    }
    // Mouse events go to the child under the pointer, so a filter on the window alone would miss
    // them.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

WindowChrome::~WindowChrome()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    restoreCursor();
    if (m_window)
        m_window->setAttribute(Qt::WA_Hover, m_hadHover);
}

// Returns the edges whose border strip contains `position`, two of them in a corner. With width
// 100 and border 8, x 0 to 7 is left and 92 to 99 is right. In a small window the strips shrink to
// half the size: width 10 gives 0 to 4 and 5 to 9. Each strip is at least one pixel wide, and left
// and top win where strips overlap.
Qt::Edges WindowChrome::resizeEdges(QPoint position, QSize size, int border, bool disabled)
{
    const int width = size.width();
    const int height = size.height();
    if (disabled || width <= 0 || height <= 0)
        return {};
    if (position.x() < 0 || position.x() >= width || position.y() < 0 || position.y() >= height)
        return {};
    const int borderWidth = std::max(1, std::min(width / 2, border));
    const int borderHeight = std::max(1, std::min(height / 2, border));
    Qt::Edges edges;
    if (position.x() < borderWidth)
        edges |= Qt::LeftEdge;
    else if (position.x() >= width - borderWidth)
        edges |= Qt::RightEdge;
    if (position.y() < borderHeight)
        edges |= Qt::TopEdge;
    else if (position.y() >= height - borderHeight)
        edges |= Qt::BottomEdge;
    return edges;
}

bool WindowChrome::resizeAllowed() const
{
    return m_window && !m_window->isMaximized() && !m_window->isFullScreen();
}

Qt::Edges WindowChrome::edgesAt(QPoint position) const
{
    // Without a window the size is invalid, so no edge is reported.
    return resizeEdges(position, m_window ? m_window->size() : QSize(), frameBorder, !resizeAllowed());
}

// Tells whether the point belongs to a control that needs the mouse itself. `position` is in
// window coordinates. A missing or foreign widget counts as interactive, which keeps callers from
// resizing or dragging there.
bool WindowChrome::interactive(QWidget* widget, QPoint position) const
{
    if (!m_window || !widget || widget->window() != m_window)
        return true;
    if (m_menuBar) {
        const QPoint inBar = m_menuBar->mapFrom(m_window.data(), position);
        if (m_menuBar->rect().contains(inBar) && m_menuBar->actionAt(inBar))
            return true;
    }
    for (QWidget* current = widget; current && current != m_window; current = current->parentWidget()) {
        if (qobject_cast<QAbstractButton*>(current) || qobject_cast<QLineEdit*>(current)
            || qobject_cast<QAbstractSpinBox*>(current) || qobject_cast<QComboBox*>(current)
            || qobject_cast<QAbstractSlider*>(current) || qobject_cast<QAbstractScrollArea*>(current)
            || qobject_cast<QTabBar*>(current))
            return true;
        // Catches custom controls that take focus. The menu bar is exempt because its empty area
        // can serve as a drag area; its actions were tested above.
        if (current != m_menuBar && current->focusPolicy() != Qt::NoFocus)
            return true;
    }
    return false;
}

bool WindowChrome::draggable(QWidget* widget, QPoint position) const
{
    if (!m_window || !widget || widget->window() != m_window || interactive(widget, position))
        return false;
    // The property may sit on the widget or on an ancestor below the window, so marking a
    // container covers the passive labels inside it. The window's own property is not consulted.
    for (QWidget* current = widget; current && current != m_window; current = current->parentWidget()) {
        if (current->property("windowDragArea").toBool())
            return true;
    }
    if (m_menuBar && m_menuBar->window() == m_window) {
        const QPoint inBar = m_menuBar->mapFrom(m_window.data(), position);
        return m_menuBar->rect().contains(inBar) && !m_menuBar->actionAt(inBar);
    }
    return false;
}

void WindowChrome::updateResizeCursor(QWidget* widget, QPoint position)
{
    const Qt::Edges edges = edgesAt(position);
    if (!widget || !edges || interactive(widget, position)) {
        restoreCursor();
        return;
    }
    // The vertical shape stays for a lone top or bottom edge; corners are compared exactly before
    // the left and right test, which would match them too.
    Qt::CursorShape shape = Qt::SizeVerCursor;
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
        shape = Qt::SizeFDiagCursor;
    else if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge))
        shape = Qt::SizeBDiagCursor;
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        shape = Qt::SizeHorCursor;

    // The cursor is saved only when the widget changes. Saving on every move would store the
    // resize cursor as the widget's own and restoring would then bring it back.
    if (widget != m_cursorWidget) {
        restoreCursor();
        m_cursorWidget = widget;
        m_hadOwnCursor = widget->testAttribute(Qt::WA_SetCursor);
        m_savedCursor = widget->cursor();
    }
    widget->setCursor(shape);
}

void WindowChrome::restoreCursor()
{
    if (m_cursorWidget) {
        // A widget without a cursor of its own must be unset rather than given the saved shape, so
        // that it inherits from its parent again.
        if (m_hadOwnCursor)
            m_cursorWidget->setCursor(m_savedCursor);
        else
            m_cursorWidget->unsetCursor();
    }
    m_cursorWidget = nullptr;
    m_hadOwnCursor = false;
}

bool WindowChrome::startSystemResize(Qt::Edges edges)
{
    // The handle is null until the native window exists. False also means that the platform
    // refused, so the caller can go on with its other handling.
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    return handle && handle->startSystemResize(edges);
}

bool WindowChrome::startSystemMove()
{
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    return handle && handle->startSystemMove();
}

bool WindowChrome::eventFilter(QObject* object, QEvent* event)
{
    if (!object->isWidgetType() || !m_window)
        return false;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->window() != m_window)
        return false;

    switch (event->type()) {
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
    case QEvent::WindowStateChange:
        if (widget == m_window) {
            // A remembered press must not turn into a move after the window was hidden,
            // deactivated or changed state.
            m_pressed = false;
            restoreCursor();
        }
        return false;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        if (widget == m_window || widget == m_cursorWidget)
            restoreCursor();
        return false;
    case QEvent::HoverMove: {
        if (widget != m_window)
            return false;
        const QPoint position = static_cast<QHoverEvent*>(event)->position().toPoint();
        QWidget* target = m_window->childAt(position);
        // During a remembered press the cursor stays as it is; childAt() gives null over the
        // window's own surface, where the window itself is the target.
        if (!m_pressed)
            updateResizeCursor(target ? target : m_window.data(), position);
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        break;
    default:
        return false;
    }

    auto* mouse = static_cast<QMouseEvent*>(event);
    // The event position is relative to the receiving widget, whereas the hit tests expect window
    // coordinates.
    const QPoint position = widget->mapTo(m_window.data(), mouse->position().toPoint());

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        if (mouse->button() != Qt::LeftButton) {
            m_pressed = false;
            return false;
        }
        m_pressed = false;
        const Qt::Edges edges = edgesAt(position);
        // If the resize cannot start, the press falls through to the drag test.
        if (edges && !interactive(widget, position) && startSystemResize(edges)) {
            restoreCursor();
            return true;
        }
        if (draggable(widget, position)) {
            // Global coordinates keep the distance independent of which widget receives the later
            // moves.
            m_pressPosition = mouse->globalPosition().toPoint();
            m_pressed = true;
            return true;
        }
        return false;
    }
    case QEvent::MouseMove:
        if (mouse->buttons() & Qt::LeftButton) {
            if (!m_pressed)
                return false;
            // Horizontal and vertical distance are added: with a start distance of 10, a move of 6
            // and 3 gives 9 and waits, while 6 and 4 starts the move.
            const int distance = (mouse->globalPosition().toPoint() - m_pressPosition).manhattanLength();
            if (distance < QApplication::startDragDistance())
                return false;
            // Cleared first, because the window system may take over the pointer and the release
            // may then never arrive here.
            m_pressed = false;
            restoreCursor();
            return startSystemMove();
        }
        m_pressed = false;
        if (mouse->buttons() == Qt::NoButton)
            updateResizeCursor(widget, position);
        return false;
    case QEvent::MouseButtonDblClick:
        m_pressed = false;
        if (mouse->button() != Qt::LeftButton)
            return false;
        restoreCursor();
        // A maximized window has no resize edges but still accepts this double click, which
        // restores it; in full screen the event is passed on.
        if (!m_window->isFullScreen() && draggable(widget, position)) {
            if (m_window->isMaximized())
                m_window->showNormal();
            else
                m_window->showMaximized();
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        // The pointer may have ended over another border or control, so the cursor is worked out
        // again.
        if (mouse->button() == Qt::LeftButton)
            updateResizeCursor(widget, position);
        return false;
    default:
        return false;
    }
}

} // namespace glimmora

#include "moc_windowchrome.cpp"
