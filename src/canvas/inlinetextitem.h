#pragma once

#include <QGraphicsTextItem>

#include <functional>

namespace glimmora {

// The editable text that the canvas places over a text annotation while the
// user types it. It reports the end of the edit through `finished`: Escape
// discards, Ctrl+Return and Ctrl+Enter commit, and losing the focus commits
// unless the focus went into a popup or a modal dialog.
class InlineTextItem : public QGraphicsTextItem {
public:
    using QGraphicsTextItem::QGraphicsTextItem;
    ~InlineTextItem() override;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    std::function<void(bool commit)> finished;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void notify(bool commit);
};

} // namespace glimmora
