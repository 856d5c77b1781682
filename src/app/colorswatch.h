#pragma once

#include <QColor>
#include <QLayout>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QToolButton>

class QAbstractButton;

namespace glimmora {

// What a round swatch shows: a disc in its colour, a checkerboard disc (no
// colour) or a rainbow disc that stands for picking another colour.
enum class ColorSwatchKind { Solid = 0, Transparent = 1, Custom = 2 };

// The eight strong annotation colours: black, white, red, orange, amber,
// green, blue, violet.
QList<QColor> strongPaletteColors();

// A grid for round swatches: `columns` per row, the first column on the left
// edge, the last on the right edge, `rowGap` pixels between rows. Callers own
// the returned layout.
QLayout* createColorSwatchLayout(int columns, int rowGap);

// Turns `button` into a 20 by 20 round swatch. The state lives in the
// button's "colorSwatchKind" and "colorSwatchColor" properties, so changing
// them later repaints the swatch too. A null button is ignored.
void configureColorSwatch(QAbstractButton* button, ColorSwatchKind kind, const QColor& color);

// Gives `button` a 14 by 14 square icon of `color`; re-renders only when the
// colour or the button's device pixel ratio changed.
void setColorSwatchIcon(QAbstractButton* button, const QColor& color);

// The disc of a round swatch, rendered from the button's properties at the
// button's device pixel ratio.
QPixmap swatchPixels(const QAbstractButton* button);

// Paints a round swatch button: its disc plus a ring when it is checked,
// focused or under the mouse; rebuilds the disc when the palette, the pixel
// ratio or the swatch properties change.
class SwatchRenderer : public QObject
{
    Q_OBJECT

public:
    explicit SwatchRenderer(QAbstractButton* button);

    bool eventFilter(QObject* object, QEvent* event) override;
    void rebuild();

private:
    QAbstractButton* m_button;
    bool m_rendering = false;
    qreal m_renderedDpr = 0;
};

class CircleSwatchLayout : public QLayout
{
    Q_OBJECT

public:
    CircleSwatchLayout(int columns, int rowGap);
    ~CircleSwatchLayout() override;

    void addItem(QLayoutItem* item) override;
    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    int rows() const;

    int m_columns;
    int m_rowGap;
    QList<QLayoutItem*> m_items;
};

// A grid of square preset tiles, always five columns, the cells as wide as
// the width allows and kept square.
class SquareSwatchLayout : public QLayout
{
    Q_OBJECT

public:
    explicit SquareSwatchLayout(QWidget* parent = nullptr);
    ~SquareSwatchLayout() override;

    void addItem(QLayoutItem* item) override;
    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    int rows() const;
    int cellFor(int width) const;

    QList<QLayoutItem*> m_items;
};

// The thumbnail button of one background preset; re-renders its tile when
// resized, when the palette changes and when its pixel ratio changes.
class SwatchButton : public QToolButton
{
    Q_OBJECT

public:
    SwatchButton(const QColor& first, const QColor& second, const QColor& third, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void renderIcon();

    QColor m_first;
    QColor m_second;
    QColor m_third;
    qreal m_renderedDpr = 0;
};

} // namespace glimmora
