#pragma once

#include <QObject>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QComboBox;

namespace glimmora {

// Application-wide filter that gives every combo box's drop-down list a
// ComboPopupDelegate the first time the box is shown, polished, restyled,
// clicked or receives a key. Boxes whose column already has a delegate keep
// theirs. Never consumes an event.
class ComboPopupStyle : public QObject
{
    Q_OBJECT

public:
    explicit ComboPopupStyle(QObject* parent = nullptr);

    bool eventFilter(QObject* object, QEvent* event) override;
};

// Paints the rows of one combo box's popup so that their text starts where
// the closed box shows its text, in the current editor theme's colours, and
// draws separator rows as thin lines.
class ComboPopupDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    ComboPopupDelegate(QComboBox* comboBox, QAbstractItemView* view, bool fontCombo);
    ~ComboPopupDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Distance in pixels from the box's leading edge (left, or right for
    // right-to-left) to the start of its text.
    int fieldInset(Qt::LayoutDirection direction) const;

private:
    QComboBox* m_comboBox;
    QAbstractItemView* m_view;
    bool m_fontCombo;
};

} // namespace glimmora
