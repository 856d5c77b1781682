/*
 * Builds the row of colour buttons and paints the arrow icons for the style controls. colorPresets
 * pairs palette colours with the name table by position and reports clicks through the callback it
 * was given. ArrowPreviewIcon describes an arrow as an Annotation in small design units, has
 * arrowShape turn it into a path and scales that to the icon; pixmap goes through the same paint.
 */
#include "studio/stylecontrols.h"

#include "app/colorswatch.h"
#include "document/annotation.h"
#include "document/arrowshape.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <array>

namespace glimmora {

namespace {

// The name is only marked for translation here and translated when the tooltip is built, in the
// same "QObject" context. The suffix stays untranslated because it becomes part of the button's
// object name.
struct PresetName {
    const char* name;
    const char* suffix;
};

// In the order of strongPaletteColors().
constexpr std::array<PresetName, 8> presetNames{{
    {QT_TRANSLATE_NOOP("QObject", "Schwarz"), "Black"},
    {QT_TRANSLATE_NOOP("QObject", "Weiß"), "White"},
    {QT_TRANSLATE_NOOP("QObject", "Rot"), "Red"},
    {QT_TRANSLATE_NOOP("QObject", "Orange"), "Orange"},
    {QT_TRANSLATE_NOOP("QObject", "Gelb"), "Yellow"},
    {QT_TRANSLATE_NOOP("QObject", "Grün"), "Green"},
    {QT_TRANSLATE_NOOP("QObject", "Blau"), "Blue"},
    {QT_TRANSLATE_NOOP("QObject", "Violett"), "Purple"},
}};

} // namespace

QWidget* colorPresets(QWidget* parent, const QString& prefix, QPushButton* customButton,
                      QList<QPushButton*>& buttons, std::function<void(QColor)> chosen)
{
    auto* container = new QWidget(parent);
    container->setLayout(createColorSwatchLayout(9, 10));
    const QList<QColor> colors = strongPaletteColors();
    // Stops at the shorter of the two lists, so a ninth palette colour would get no button instead
    // of reading past the table.
    for (qsizetype i = 0; i < colors.size() && i < qsizetype(presetNames.size()); ++i) {
        const QColor color = colors.at(i);
        const PresetName& preset = presetNames[std::size_t(i)];
        auto* button = new QPushButton(container);
        button->setObjectName(prefix + QStringLiteral("Preset") + QLatin1String(preset.suffix));
        button->setProperty("presetColor", color);
        configureColorSwatch(button, ColorSwatchKind::Solid, color);
        button->setToolTip(QCoreApplication::translate("QObject", "Gewählte Linien- oder Füllfarbe auf %1 (%2) setzen")
                               .arg(QCoreApplication::translate("QObject", preset.name), color.name(QColor::HexRgb)));
        // An empty std::function would throw when called, so it is not connected. The lambda keeps
        // its own copies, and the connection ends with the container.
        if (chosen)
            QObject::connect(button, &QPushButton::clicked, container, [chosen, color] { chosen(color); });
        container->layout()->addWidget(button);
        buttons.append(button);
    }
    if (customButton) {
        customButton->setObjectName(QStringLiteral("customColorButton"));
        configureColorSwatch(customButton, ColorSwatchKind::Custom, QColor());
        customButton->setAccessibleName(QCoreApplication::translate("QObject", "Eigene Linien- oder Füllfarbe"));
        // Adding it to the layout also makes the button a child of the container, which then
        // deletes it.
        container->layout()->addWidget(customButton);
    }
    return container;
}

ArrowPreviewIcon::ArrowPreviewIcon(int headStyle, bool doubleHeaded)
    : m_headStyle(headStyle)
    , m_doubleHeaded(doubleHeaded)
{
}

void ArrowPreviewIcon::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    Q_UNUSED(state)
    const bool compact = rect.width() <= 32 && rect.height() <= 32;
    Annotation arrow;
    arrow.kind = AnnotationKind::Arrow;
    // Clamped before the cast, so a head style of 7 is drawn as 3.
    arrow.arrowHeadStyle = ArrowHeadStyle(qBound(0, m_headStyle, 3));
    arrow.doubleHeaded = m_doubleHeaded;
    double designWidth = 24.0;
    if (compact) {
        arrow.points = {QPointF(4, 20), QPointF(20, 4)};
        arrow.bounds = QRectF(4, 4, 16, 16);
        arrow.strokeWidth = 2.0;
    } else {
        arrow.points = {QPointF(4, 12), QPointF(60, 12)};
        arrow.bounds = QRectF(4, 2, 56, 20);
        arrow.strokeWidth = 2.5;
        designWidth = 64.0;
    }

    // The smaller ratio lets the whole design fit: a 128 x 24 icon gives min(1, 2) = 1, so the
    // arrow keeps its 64 units and is centred.
    const double scale = std::min(rect.height() / 24.0, rect.width() / designWidth);
    // Read at each paint, so a changed palette shows with the next repaint.
    const QPalette palette = QGuiApplication::palette();
    QColor color;
    if (mode == QIcon::Selected)
        color = palette.color(QPalette::Active, QPalette::HighlightedText);
    else if (mode == QIcon::Disabled)
        color = palette.color(QPalette::Disabled, QPalette::ButtonText);
    else
        color = palette.color(QPalette::Active, QPalette::ButtonText);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QPointF centre((rect.left() + rect.right()) / 2, (rect.top() + rect.bottom()) / 2);
    // Puts the middle of the design box on the centre; at 32 x 32 the scale is 4/3 and the shift
    // back is 16 in both directions.
    painter->translate(centre - QPointF(designWidth * scale / 2.0, 12.0 * scale));
    painter->scale(scale, scale);
    painter->fillPath(arrowShape(arrow), color);
    painter->restore();
}

QPixmap ArrowPreviewIcon::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    QPixmap pixmap(size);
    // A new pixmap has undefined content, and paint fills only the arrow.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
}

QIconEngine* ArrowPreviewIcon::clone() const
{
    return new ArrowPreviewIcon(m_headStyle, m_doubleHeaded);
}

} // namespace glimmora
