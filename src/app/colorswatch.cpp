/*
 * Draws colour swatches for buttons and places them in grids. A round swatch keeps its kind and
 * colour in dynamic properties of its button: configureColorSwatch writes them and installs one
 * SwatchRenderer, which turns them into an icon through swatchPixels and paints the button in
 * place of its own paint code. Square icons and preset tiles are rendered to an icon too, but the
 * button then paints itself as usual. Each icon is made for one device pixel ratio, which is
 * remembered so that a later change can be noticed. The two layouts work out positions from item
 * index and column count alone.
 */
#include "app/colorswatch.h"

#include "app/swatch.h"

#include <QAbstractButton>
#include <QConicalGradient>
#include <QDynamicPropertyChangeEvent>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

constexpr int swatchSide = 20;
constexpr int squareIconSide = 14;

// These names are the link between configureColorSwatch, which writes the properties, and
// swatchPixels and the event filter, which read them. Setting one of the first two from elsewhere
// reaches the renderer as a property change event.
const char* const kindProperty = "colorSwatchKind";
const char* const colorProperty = "colorSwatchColor";
const char* const rendererProperty = "colorSwatchRenderer";

int roundHalfAway(double value)
{
    return int(std::lround(value));
}

// Rounds up, so a partly filled last row counts as a row: 8 items in 5 columns give (8 + 4) / 5 =
// 2. No items give 0.
int ceilDiv(int count, int columns)
{
    return columns > 0 ? (count + columns - 1) / columns : 0;
}

QPixmap devicePixmap(int logicalSide, qreal dpr)
{
    // The pixmap holds device pixels: 14 logical pixels at a ratio of 1.25 are 17.5, rounded to
    // 18. At least one pixel is kept, because a pixmap of size 0 is null and cannot be painted on.
    const int side = std::max(roundHalfAway(logicalSide * dpr), 1);
    QPixmap pixmap(side, side);
    // With the ratio set, painters on this pixmap work in logical coordinates, so the drawing code
    // uses the same numbers at any ratio.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

} // namespace

QList<QColor> strongPaletteColors()
{
    return {QColor(0x1a, 0x1a, 0x1a), QColor(0xff, 0xff, 0xff), QColor(0xd0, 0x20, 0x41), QColor(0xeb, 0x72, 0x28),
            QColor(0xea, 0x9f, 0x24), QColor(0x25, 0x93, 0x4a), QColor(0x21, 0x86, 0xdf), QColor(0x79, 0x22, 0xed)};
}

QLayout* createColorSwatchLayout(int columns, int rowGap)
{
    auto* layout = new CircleSwatchLayout(columns, rowGap);
    layout->setContentsMargins(0, 0, 0, 0);
    // For the round grid this spacing counts only in minimumSize(); setGeometry() spreads the
    // columns over the width it is given.
    layout->setSpacing(2);
    return layout;
}

// Works in logical coordinates from 0 to 20. Fill and checkerboard are clipped to the disc, and
// the ring is drawn last, over the edge of the clip. A null button yields a fully transparent
// pixmap at ratio 1.
QPixmap swatchPixels(const QAbstractButton* button)
{
    const qreal dpr = button ? button->devicePixelRatioF() : 1.0;
    QPixmap pixmap = devicePixmap(swatchSide, dpr);
    pixmap.fill(Qt::transparent);
    if (!button)
        return pixmap;

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel inset puts the centre of the 1 pixel ring at 0.5 and 19.5, so its outer edge
    // just touches 0 and 20 and nothing is cut off.
    const QRectF disc(0.5, 0.5, 19, 19);
    const QRectF square(0, 0, swatchSide, swatchSide);
    QPainterPath clip;
    clip.addEllipse(disc);
    painter.setClipPath(clip);

    const auto kind = ColorSwatchKind(button->property(kindProperty).toInt());
    const QColor color = button->property(colorProperty).value<QColor>();

    // The stored colour is not used for this kind.
    if (kind == ColorSwatchKind::Custom) {
        QConicalGradient rainbow(QPointF(10, 10), 90);
        rainbow.setColorAt(0.0, QColor(0xff, 0x52, 0x52));
        rainbow.setColorAt(1.0 / 6, QColor(0xff, 0xd4, 0x52));
        rainbow.setColorAt(2.0 / 6, QColor(0x60, 0xe7, 0x78));
        rainbow.setColorAt(3.0 / 6, QColor(0x42, 0xdb, 0xea));
        rainbow.setColorAt(4.0 / 6, QColor(0x76, 0x64, 0xf6));
        rainbow.setColorAt(5.0 / 6, QColor(0xe6, 0x5a, 0xe1));
        // The last stop repeats the first colour, so the sweep closes without a visible seam.
        rainbow.setColorAt(1.0, QColor(0xff, 0x52, 0x52));
        painter.fillRect(square, rainbow);
        QRadialGradient glow(QPointF(10, 10), 10);
        glow.setColorAt(0, QColor(255, 255, 255, 220));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        painter.fillRect(square, glow);
    } else {
        // A translucent solid colour gets the checkerboard too, and is then filled over it so that
        // its alpha shows. An opaque one skips it, as it would be covered anyway.
        if (kind == ColorSwatchKind::Transparent || color.alpha() < 255) {
            painter.fillRect(square, Qt::white);
            painter.fillRect(QRectF(0, 0, 10, 10), QColor(0xbd, 0xbd, 0xbd));
            painter.fillRect(QRectF(10, 10, 10, 10), QColor(0xbd, 0xbd, 0xbd));
        }
        if (kind == ColorSwatchKind::Solid)
            painter.fillPath(clip, color);
    }

    // The ring is the same on light and dark panels.
    painter.setClipping(false);
    // Clipping is off by now; with it on, the outer half of the ring's stroke would be lost.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xc7, 0xcd, 0xd6), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawEllipse(disc);
    return pixmap;
}

// The button is also the parent, so the renderer is deleted with it and m_button stays valid for
// the renderer's life.
SwatchRenderer::SwatchRenderer(QAbstractButton* button)
    : QObject(button)
    , m_button(button)
{
}

void SwatchRenderer::rebuild()
{
    // Changing the icon can lead to further events on the same button; the flag makes a nested
    // call return at once instead of recursing.
    if (m_rendering)
        return;
    m_rendering = true;
    const QPixmap pixels = swatchPixels(m_button);
    // The same disc in every mode and state: a swatch never greys out and
    // never changes with the checked state; the ring shows selection.
    QIcon icon;
    // Both modes get the pixmap explicitly, since QIcon would otherwise derive a greyed one for
    // Disabled.
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        icon.addPixmap(pixels, mode, QIcon::Off);
        icon.addPixmap(pixels, mode, QIcon::On);
    }
    // Records the ratio these pixels were made for; the Paint branch of eventFilter() compares
    // against it.
    m_renderedDpr = m_button->devicePixelRatioF();
    m_button->setIcon(icon);
    m_button->update();
    m_rendering = false;
}

bool SwatchRenderer::eventFilter(QObject* object, QEvent* event)
{
    if (object != m_button)
        return false;
    switch (event->type()) {
    case QEvent::Paint: {
        // Qt 6.4 announces no pixel-ratio change to widgets; a window moved
        // to another screen repaints, so the ratio is checked here.
        if (!qFuzzyCompare(m_renderedDpr, m_button->devicePixelRatioF()))
            rebuild();
        QPainter painter(m_button);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Painted from the icon just checked, at the top left of the button, which
        // configureColorSwatch fixes at the same 20 by 20 size.
        m_button->icon().paint(&painter, QRect(0, 0, swatchSide, swatchSide), Qt::AlignCenter, QIcon::Normal,
                               QIcon::Off);
        const bool checked = m_button->isChecked();
        const bool focused = m_button->hasFocus();
        // Checked wins over the other two states: it gives a solid ring 2 pixels wide. Hover gives
        // a solid 1 pixel ring, and focus without checked a dotted one.
        if (checked || focused || m_button->underMouse()) {
            const qreal width = checked ? 2 : 1;
            QPen pen(m_button->palette().color(QPalette::Active, QPalette::Highlight), width,
                     (focused && !checked) ? Qt::DotLine : Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // The inset of half the pen width keeps the stroke inside the swatch: at width 2 the
            // ellipse runs from 1 to 19 and its outer edge from 0 to 20.
            painter.drawEllipse(QRectF(width / 2, width / 2, swatchSide - width, swatchSide - width));
        }
        // Consuming the event keeps the button's own paint code from drawing over the swatch. The
        // other branches return false so that the button still handles those events.
        return true;
    }
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
    case QEvent::ScreenChangeInternal:
        // The disc itself takes no colour from the palette, but the ring does, and rebuild() ends
        // by asking for a repaint.
        rebuild();
        return false;
    case QEvent::DynamicPropertyChange: {
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
        if (name == kindProperty || name == colorProperty)
            rebuild();
        return false;
    }
    default:
        return false;
    }
}

void configureColorSwatch(QAbstractButton* button, ColorSwatchKind kind, const QColor& color)
{
    if (!button)
        return;
    // On a later call the filter is already installed, so these two writes are what refreshes the
    // disc.
    button->setProperty(kindProperty, int(kind));
    button->setProperty(colorProperty, color);
    button->setStyleSheet(QStringLiteral("QAbstractButton { background:transparent; border:0; padding:0; margin:0; "
                                         "min-width:0; min-height:0; }"));
    button->setFixedSize(swatchSide, swatchSide);
    button->setIconSize(QSize(swatchSide, swatchSide));
    button->setCheckable(true);
    // The marker property keeps repeated calls from stacking a second filter on the button.
    if (!button->property(rendererProperty).toBool()) {
        button->setProperty(rendererProperty, true);
        auto* renderer = new SwatchRenderer(button);
        button->installEventFilter(renderer);
        // Needed on the first call, because the properties were set before the filter could see
        // them.
        renderer->rebuild();
    }
}

void setColorSwatchIcon(QAbstractButton* button, const QColor& color)
{
    if (!button)
        return;
    const qreal dpr = button->devicePixelRatioF();
    const QVariant storedColor = button->property("swatchColor");
    const QVariant storedDpr = button->property("swatchDpr");
    // Before the first call both properties are invalid, so the icon is rendered then. Afterwards
    // both colour and ratio must match for the work to be skipped.
    if (storedColor.isValid() && storedColor.value<QColor>() == color && storedDpr.isValid()
        && storedDpr.toDouble() == dpr)
        return;
    button->setProperty("swatchColor", color);
    button->setProperty("swatchDpr", dpr);

    QPixmap pixmap = devicePixmap(squareIconSide, dpr);
    pixmap.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixmap is handed to the icon.
        QPainter painter(&pixmap);
        painter.fillRect(QRect(0, 0, 7, 7), QColor(0xae, 0xb5, 0xbf));
        painter.fillRect(QRect(7, 7, 7, 7), QColor(0xae, 0xb5, 0xbf));
        // Drawn over the checkerboard, so a translucent colour lets the grey and white squares
        // show through.
        painter.fillRect(QRect(0, 0, squareIconSide, squareIconSide), color);
        painter.setPen(QColor(0x87, 0x92, 0xa0));
        // An outline drawn with a 1 pixel pen covers one pixel more than its rectangle, so 13
        // fills the 14 pixels exactly.
        painter.drawRect(QRect(0, 0, squareIconSide - 1, squareIconSide - 1));
    }
    QIcon icon(pixmap);
    icon.addPixmap(pixmap, QIcon::Disabled, QIcon::Off);
    button->setIcon(icon);
}

// Round swatch grid -----------------------------------------------------------

CircleSwatchLayout::CircleSwatchLayout(int columns, int rowGap)
    : m_columns(std::max(columns, 1))
    , m_rowGap(std::max(rowGap, 0))
{
}

// The layout owns its items and deletes the ones still in the list; items removed through takeAt()
// belong to the caller.
CircleSwatchLayout::~CircleSwatchLayout()
{
    qDeleteAll(m_items);
}

void CircleSwatchLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

Qt::Orientations CircleSwatchLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

int CircleSwatchLayout::rows() const
{
    return ceilDiv(int(m_items.size()), m_columns);
}

// The width plays no part because the swatches have a fixed size. Two rows with a gap of 6 need 2
// * 20 + 6 = 46 pixels.
int CircleSwatchLayout::heightForWidth(int) const
{
    const int count = rows();
    return count * swatchSide + std::max(count - 1, 0) * m_rowGap;
}

QSize CircleSwatchLayout::sizeHint() const
{
    // Allows 28 pixels per column, less the 8 after the last one: 8 columns prefer 216 pixels.
    return QSize(m_columns * 28 - 8, heightForWidth(0));
}

QSize CircleSwatchLayout::minimumSize() const
{
    return QSize(m_columns * swatchSide + (m_columns - 1) * std::max(spacing(), 0), heightForWidth(0));
}

void CircleSwatchLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (m_items.isEmpty())
        return;
    const QMargins margins = contentsMargins();
    const int left = rect.left() + margins.left();
    const int right = rect.right() - margins.right();
    const int top = rect.top() + margins.top();
    // The distance the left edge of a swatch can travel from first to last column. QRect::right()
    // is the last pixel inside, hence swatchSide - 1. A rectangle narrower than one swatch gives
    // 0.
    const double free = std::max(right - left - (swatchSide - 1), 0);
    for (int i = 0; i < m_items.size(); ++i) {
        const int column = i % m_columns;
        const int row = i / m_columns;
        // Each position is rounded from the total, so errors do not add up and the last column
        // ends on the right edge. At width 216 with 8 columns free is 196 and the step 28. One
        // column is handled apart to avoid dividing by zero.
        const int x = m_columns == 1 ? left : left + roundHalfAway(free * column / (m_columns - 1));
        const int y = top + row * (swatchSide + m_rowGap);
        m_items[i]->setGeometry(QRect(x, y, swatchSide, swatchSide));
    }
}

QLayoutItem* CircleSwatchLayout::itemAt(int index) const
{
    // Gives null past the end, which is how Qt's walks over a layout know to stop.
    return m_items.value(index, nullptr);
}

QLayoutItem* CircleSwatchLayout::takeAt(int index)
{
    return (index >= 0 && index < m_items.size()) ? m_items.takeAt(index) : nullptr;
}

int CircleSwatchLayout::count() const
{
    return int(m_items.size());
}

bool CircleSwatchLayout::hasHeightForWidth() const
{
    return true;
}

// Square swatch grid ----------------------------------------------------------

namespace {
constexpr int squareColumns = 5;
}

SquareSwatchLayout::SquareSwatchLayout(QWidget* parent)
    : QLayout(parent)
{
}

SquareSwatchLayout::~SquareSwatchLayout()
{
    qDeleteAll(m_items);
}

void SquareSwatchLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

Qt::Orientations SquareSwatchLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

int SquareSwatchLayout::rows() const
{
    return ceilDiv(int(m_items.size()), squareColumns);
}

// Side of one square tile: what is left after margins and four gaps, divided by five and rounded
// down. Less than one pixel per column gives 0, never a negative size. An unset spacing is
// negative in Qt and counts as 0.
int SquareSwatchLayout::cellFor(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right() - (squareColumns - 1) * std::max(spacing(), 0);
    return inner >= squareColumns ? inner / squareColumns : 0;
}

QSize SquareSwatchLayout::sizeHint() const
{
    const int gap = std::max(spacing(), 0);
    const int count = rows();
    return QSize(squareColumns * 48 + (squareColumns - 1) * gap, count * 48 + std::max(count - 1, 0) * gap);
}

QSize SquareSwatchLayout::minimumSize() const
{
    const int gap = std::max(spacing(), 0);
    const int count = rows();
    return QSize(squareColumns * 24 + (squareColumns - 1) * gap, count * 24 + std::max(count - 1, 0) * gap);
}

int SquareSwatchLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int count = rows();
    // Must use the same cell size and gap as setGeometry(), or the rows would not fit the height
    // asked for.
    return cellFor(width) * count + std::max(count - 1, 0) * std::max(spacing(), 0) + margins.top()
        + margins.bottom();
}

void SquareSwatchLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QMargins margins = contentsMargins();
    const int gap = std::max(spacing(), 0);
    const int cell = cellFor(rect.width());
    const double free = rect.width() - margins.left() - margins.right() - cell;
    for (int i = 0; i < m_items.size(); ++i) {
        const int column = i % squareColumns;
        const int row = i / squareColumns;
        // Spreads the pixels lost in rounding the cell over the gaps. Width 262 with gap 6 and no
        // margins gives cell 47 and free 215, so the columns start at 0, 54, 108, 161 and 215.
        const int x = rect.left() + margins.left() + roundHalfAway(column * free / (squareColumns - 1));
        const int y = rect.top() + margins.top() + row * (cell + gap);
        m_items[i]->setGeometry(QRect(x, y, cell, cell));
    }
}

QLayoutItem* SquareSwatchLayout::itemAt(int index) const
{
    return m_items.value(index, nullptr);
}

QLayoutItem* SquareSwatchLayout::takeAt(int index)
{
    return (index >= 0 && index < m_items.size()) ? m_items.takeAt(index) : nullptr;
}

int SquareSwatchLayout::count() const
{
    return int(m_items.size());
}

bool SquareSwatchLayout::hasHeightForWidth() const
{
    return true;
}

// Preset thumbnail button -----------------------------------------------------

SwatchButton::SwatchButton(const QColor& first, const QColor& second, const QColor& third, QWidget* parent)
    : QToolButton(parent)
    , m_first(first)
    , m_second(second)
    , m_third(third)
{
    renderIcon();
}

QSize SwatchButton::sizeHint() const
{
    return QSize(48, 48);
}

QSize SwatchButton::minimumSizeHint() const
{
    return QSize(24, 24);
}

void SwatchButton::renderIcon()
{
    // Leaves 4 pixels on each side, so a 48 pixel button gets a 40 pixel tile. The lower bound
    // keeps the size valid for tiny buttons.
    const QSize iconSize(std::max(width() - 8, 1), std::max(height() - 8, 1));
    m_renderedDpr = devicePixelRatioF();
    setIcon(swatch(palette(), m_first, m_second, m_third, iconSize, m_renderedDpr));
    setIconSize(iconSize);
}

void SwatchButton::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    renderIcon();
}

void SwatchButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        renderIcon();
}

void SwatchButton::paintEvent(QPaintEvent* event)
{
    // Qt 6.4 sends no pixel-ratio change event; check before each paint.
    if (!qFuzzyCompare(m_renderedDpr, devicePixelRatioF()))
        renderIcon();
    // Runs after the check, so this same paint already shows the fresh icon.
    QToolButton::paintEvent(event);
}

} // namespace glimmora

#include "moc_colorswatch.cpp"
