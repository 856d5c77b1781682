#pragma once

#include <QColor>
#include <QIconEngine>
#include <QList>
#include <QString>

#include <functional>

class QPushButton;
class QWidget;

namespace glimmora {

// The row of the eight strong annotation colours followed by `customButton`
// (the colour-wheel swatch), in a new container child of `parent`. Each
// preset button is named `prefix` + "Preset" + its colour's English name and
// appended to `buttons`; a click hands its colour to `chosen` when that is
// set.
QWidget* colorPresets(QWidget* parent, const QString& prefix, QPushButton* customButton,
                      QList<QPushButton*>& buttons, std::function<void(QColor)> chosen);

// An arrow drawn with one head style, single or double headed: a diagonal
// arrow in small icons (up to 32 x 32), a horizontal one filling the width in
// larger ones. Painted in the application palette's button text colour.
class ArrowPreviewIcon : public QIconEngine
{
public:
    ArrowPreviewIcon(int headStyle, bool doubleHeaded);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;

private:
    int m_headStyle;
    bool m_doubleHeaded;
};

} // namespace glimmora
