#pragma once

#include "archive/capturearchive.h"

#include <QIcon>
#include <QStyledItemDelegate>

class QStyle;
class QWidget;

namespace glimmora {

// The icon of one archive entry: a dark tile with the entry's preview picture
// (or the style's file or play icon while there is none) and a small
// "Bild"/"Video" badge. The preview is made on first paint, in the
// background, and `widget` (the list's viewport) is repainted when it
// arrives. Making the icon reads nothing and starts no work.
QIcon archiveMediaIcon(const CaptureArchiveEntry& entry, QStyle* style, QWidget* widget);

// Paints the cards of the archive workspace: a rounded frame, the icon in a
// 240 x 160 area and the title elided in the middle. Every card is
// 264 x 212.
class ArchiveCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    ~ArchiveCardDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace glimmora
