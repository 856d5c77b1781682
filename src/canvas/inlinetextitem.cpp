#include "canvas/inlinetextitem.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionGraphicsItem>

namespace glimmora {

InlineTextItem::~InlineTextItem() = default;

void InlineTextItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    // No dashed focus frame around the text being typed.
    QStyleOptionGraphicsItem plain(*option);
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QGraphicsTextItem::paint(painter, &plain, widget);
}

void InlineTextItem::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        notify(false);
        return;
    }
    if (enter && event->modifiers().testFlag(Qt::ControlModifier)) {
        event->accept();
        notify(true);
        return;
    }
    QGraphicsTextItem::keyPressEvent(event);
}

void InlineTextItem::focusOutEvent(QFocusEvent* event)
{
    QGraphicsTextItem::focusOutEvent(event);
    // Focus that moves into a popup or a modal dialog (a menu, or the
    // message that reports a refused commit) comes back to the text:
    // committing then would only repeat the refusal over and over.
    if (event->reason() == Qt::PopupFocusReason || QApplication::activePopupWidget()
        || QApplication::activeModalWidget())
        return;
    notify(true);
}

void InlineTextItem::notify(bool commit)
{
    if (finished) {
        // The callback may clear itself; keep it alive for this call.
        const auto callback = finished;
        callback(commit);
    }
}

} // namespace glimmora
