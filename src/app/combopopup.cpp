/*
 * Makes the rows of combo box popups line up with the text of the closed box. ComboPopupStyle
 * watches events and puts a ComboPopupDelegate on the model column a box displays. The view's
 * general delegate stays in place, and the new delegate still asks it for text sizes and font
 * previews. For sizes and painting alike, fieldInset() asks the box's style where its text begins,
 * so it follows the current style and frame.
 */
#include "app/combopopup.h"

#include "app/editortheme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>

#include <algorithm>

namespace glimmora {

namespace {

// QComboBox::insertSeparator() marks its rows with this text in the accessible description role.
bool isSeparator(const QModelIndex& index)
{
    return index.data(Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
}

} // namespace

ComboPopupStyle::ComboPopupStyle(QObject* parent)
    : QObject(parent)
{
}

bool ComboPopupStyle::eventFilter(QObject* object, QEvent* event)
{
    // The event type is tested first because an application-wide filter sees every event, and most
    // can be dismissed without a cast.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Show:
    case QEvent::Polish:
    case QEvent::StyleChange:
        break;
    default:
        return false;
    }
    auto* combo = qobject_cast<QComboBox*>(object);
    if (!combo)
        return false;
    QAbstractItemView* view = combo->view();
    // Makes the setup run once per column: after the first pass the delegate found here is our
    // own.
    if (!view || view->itemDelegateForColumn(combo->modelColumn()))
        return false;
    auto* delegate = new ComboPopupDelegate(combo, view, qobject_cast<QFontComboBox*>(combo) != nullptr);
    // The view does not take ownership of a delegate; the view passed as parent in the constructor
    // is what deletes it.
    view->setItemDelegateForColumn(combo->modelColumn(), delegate);
    return false;
}

ComboPopupDelegate::ComboPopupDelegate(QComboBox* comboBox, QAbstractItemView* view, bool fontCombo)
    : QStyledItemDelegate(view)
    , m_comboBox(comboBox)
    , m_view(view)
    , m_fontCombo(fontCombo)
{
}

ComboPopupDelegate::~ComboPopupDelegate() = default;

// For a plain box the style's edit field rectangle gives the answer. For an editable box it is
// replaced by the contents of the line edit, mapped into the box's coordinates, since the text is
// drawn there.
int ComboPopupDelegate::fieldInset(Qt::LayoutDirection direction) const
{
    QStyleOptionComboBox comboOption;
    comboOption.initFrom(m_comboBox);
    comboOption.editable = m_comboBox->isEditable();
    comboOption.frame = m_comboBox->hasFrame();
    comboOption.iconSize = m_comboBox->iconSize();
    comboOption.currentText = m_comboBox->currentText();
    comboOption.currentIcon = m_comboBox->itemIcon(m_comboBox->currentIndex());
    const QRect field = m_comboBox->style()->subControlRect(QStyle::CC_ComboBox, &comboOption,
                                                            QStyle::SC_ComboBoxEditField, m_comboBox);

    int start = field.left();
    int end = field.right();
    if (QLineEdit* edit = m_comboBox->lineEdit()) {
        QStyleOptionFrame frameOption;
        frameOption.initFrom(edit);
        frameOption.rect = edit->contentsRect();
        frameOption.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frameOption, edit) : 0;
        frameOption.midLineWidth = 0;
        frameOption.state |= QStyle::State_Sunken;
        if (edit->isReadOnly())
            frameOption.state |= QStyle::State_ReadOnly;
        frameOption.features = QStyleOptionFrame::None;
        const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &frameOption, edit);
        const QMargins margins = edit->textMargins();
        const QPoint position = edit->mapTo(m_comboBox, QPoint(0, 0));
        start = margins.left() + position.x() + contents.left() + 2;
        end = position.x() + contents.right() - margins.right() - 2;
    }
    // Measured from the right edge here. In a box 120 pixels wide whose text ends at pixel 99, the
    // inset is 119 - 99 = 20.
    if (direction == Qt::RightToLeft)
        return (m_comboBox->width() - 1) - end;
    return start;
}

QSize ComboPopupDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // itemDelegate() without an index returns the general delegate, not this one, so the call does
    // not come back here.
    const QSize general = m_view->itemDelegate()->sizeHint(option, index);
    // Room for the inset on both sides, as paint() pads both: a text width of 100 with inset 8
    // asks for 116.
    const int width = general.width() + 2 * fieldInset(option.direction);
    return QSize(width, isSeparator(index) ? 11 : m_comboBox->height());
}

void ComboPopupDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool dark = currentEditorTheme() == EditorTheme::Dark;
    const EditorThemeColors colors = editorThemeColors(currentEditorTheme());
    const bool rightToLeft = option.direction == Qt::RightToLeft;

    // How far the list's viewport lies inside the popup window, so rows
    // start where the closed box shows its text whatever frame the popup has.
    const QWidget* viewport = m_view->viewport();
    const QWidget* window = viewport->window();
    const int viewportX = viewport->mapTo(window, QPoint(0, 0)).x();
    // Distance between viewport and popup window on the side where text starts: the left, or the
    // right for right-to-left.
    const int offset = rightToLeft ? window->width() - viewportX - viewport->width() : viewportX;
    // The frame already shifts the rows, so only the rest is added: inset 8 with a 1 pixel frame
    // leaves 7. A frame wider than the inset gives no padding.
    const int padding = std::max(fieldInset(option.direction) - offset, 0);
    QRect textRect = option.rect.adjusted(padding, 0, -padding, 0);

    if (isSeparator(index)) {
        // In the 11 pixel row that sizeHint() gives a separator, this is the sixth pixel, with
        // five on each side.
        const int y = (option.rect.top() + option.rect.bottom()) / 2;
        painter->fillRect(QRect(textRect.left(), y, textRect.width(), 1),
                          dark ? colors.line : QColor(0xc7, 0xcd, 0xd6));
        return;
    }

    QStyleOptionViewItem item = option;
    // Fills in text, font, icon, check state and background from the model; everything below that
    // reads item depends on it.
    initStyleOption(&item, index);
    const bool enabled = (item.state & QStyle::State_Enabled) && (index.flags() & Qt::ItemIsEnabled);

    QColor penColor;
    // Hovered and selected rows look the same. A disabled row gets no highlight, even under the
    // mouse.
    if (enabled && (item.state & (QStyle::State_Selected | QStyle::State_MouseOver))) {
        painter->fillRect(item.rect, colors.selected);
        penColor = colors.active;
    } else {
        if (item.backgroundBrush.style() != Qt::NoBrush)
            painter->fillRect(item.rect, item.backgroundBrush);
        penColor = enabled ? item.palette.color(QPalette::Text) : colors.iconMuted;
    }

    painter->save();
    painter->setClipRect(item.rect, Qt::IntersectClip);
    painter->setPen(penColor);
    painter->setFont(item.font);

    if (m_fontCombo) {
        // Qt's own delegate draws the font previews; the selection fill and
        // the pen colour are already ours.
        QStyleOptionViewItem preview = option;
        // Without these flags the general delegate does not paint a selection or focus frame of
        // its own over ours.
        preview.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
        preview.rect = textRect;
        m_view->itemDelegate()->paint(painter, preview, index);
        // This early exit needs its own restore to match the save above.
        painter->restore();
        return;
    }

    QStyle* style = m_view->style();
    // Moves the leading edge of the remaining space past what was just drawn plus a 6 pixel gap,
    // so check mark, icon and text follow one another in either direction.
    const auto advance = [&](int width) {
        if (rightToLeft)
            textRect.setRight(textRect.right() - width - 6);
        else
            textRect.setLeft(textRect.left() + width + 6);
    };

    if (item.features & QStyleOptionViewItem::HasCheckIndicator) {
        const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth, &item, m_view),
                         style->pixelMetric(QStyle::PM_IndicatorHeight, &item, m_view));
        QStyleOptionViewItem check = item;
        // alignedRect() mirrors the alignment for right-to-left, so AlignLeft means the leading
        // side here and for the icon below.
        check.rect = QStyle::alignedRect(option.direction, Qt::AlignLeft | Qt::AlignVCenter, size, textRect);
        check.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Selected);
        switch (item.checkState) {
        case Qt::Checked: check.state |= QStyle::State_On; break;
        case Qt::PartiallyChecked: check.state |= QStyle::State_NoChange; break;
        case Qt::Unchecked: check.state |= QStyle::State_Off; break;
        }
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, m_view);
        advance(size.width());
    }

    if ((item.features & QStyleOptionViewItem::HasDecoration) && !item.icon.isNull()) {
        const QSize iconSize = m_comboBox->iconSize();
        const QRect box = QStyle::alignedRect(option.direction, Qt::AlignLeft | Qt::AlignVCenter, iconSize, textRect);
        item.icon.paint(painter, box, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled, QIcon::Off);
        advance(iconSize.width());
    }

    // Elided to what check mark and icon have left over, so long text does not run past the
    // padding.
    const QString text = QFontMetrics(item.font).elidedText(item.text, item.textElideMode, textRect.width());
    const Qt::Alignment horizontal =
        QStyle::visualAlignment(option.direction, item.displayAlignment) & Qt::AlignHorizontal_Mask;
    painter->drawText(textRect, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), text);
    painter->restore();
}

} // namespace glimmora

#include "moc_combopopup.cpp"
