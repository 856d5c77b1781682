/*
 * Keeps track of what the properties panel stands for and stores the style defaults of the tools
 * in QSettings. show() settles the context and its style first; the rows, the help text and the
 * fill choice are then answered from that state. The static methods hold no state and meet only in
 * the settings, where styleKey() names the entries, so a key or value form changed on the writing
 * side must change on the reading side too. Style changes leave through rememberDefaults() and
 * writeDefault(), with storedForm() translating them into what toolDefaults() and the other
 * readers look up.
 */
#include "studio/propertiesdock.h"

#include "app/settings.h"
#include "app/settingskeys.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "studio/styletools_p.h"

#include <QSettings>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

QString helpFor(bool image, int tool)
{
    // The image is tested first because show() files it under tool 0, which would otherwise get
    // the general text at the end.
    if (image) {
        return MainWindow::tr("Bild verschieben oder an den Griffen skalieren und drehen. Umschalt hält beim Skalieren "
                              "das Seitenverhältnis.\n\nMit Rückgängig lässt sich das Einfügen zurücknehmen.");
    }
    switch (tool) {
    case 1:
        return MainWindow::tr("Pfeilart und Doppelpfeil hier oder im Werkzeugmenü wählen. Am mittleren Anfasser "
                              "biegen; Umschalt richtet die Endpunkte aus.");
    case 5:
        return MainWindow::tr("Klicken und direkt schreiben. Der Rahmen wächst mit. Strg+Enter übernimmt, Esc "
                              "verwirft.");
    case 6:
        return MainWindow::tr("Wie mit einem Textmarker über den Text ziehen. Die Schrift bleibt lesbar.");
    case 7:
        return MainWindow::tr("Schwärzen verdeckt den gewählten Bereich vollständig.\n\nZum Teilen das bearbeitete "
                              "Bild kopieren oder exportieren.");
    case 8:
        return MainWindow::tr("Verpixeln ist ein optischer Effekt und kein sicheres Schwärzen.");
    case 9:
        return MainWindow::tr("Rahmen an Ecken oder Kanten anpassen, innen verschieben oder außen einen neuen Bereich "
                              "aufziehen.\n\nFormat und Pixelmaße stehen über dem Bild. Enter übernimmt, Esc verwirft. "
                              "Das Original bleibt erhalten.");
    case 11:
    case 12:
        return MainWindow::tr("Bereich mit Unschärfe verdecken. Für vertrauliche Inhalte vollständig schwärzen.");
    case 13:
        return MainWindow::tr("Einen Bereich aufziehen. Über die Abdunkelung einstellen, wie dunkel die Umgebung "
                              "wird.");
    case 14:
        return MainWindow::tr("Zwei Messpunkte anklicken. Den Zeiger nach oben oder unten für ein horizontales Maß "
                              "bewegen, nach links oder rechts für ein vertikales. Klicken, um die Maßlinie zu setzen. "
                              "Der nächste Klick platziert die Zahl.\n\nDie Linie rastet an benachbarten parallelen "
                              "Maßlinien ein, die Zahl in der Linienmitte. Alt erlaubt freies Platzieren. Das erste "
                              "Maß legt den Maßstab fest. Zum Ändern eine Maßzahl anklicken.");
    default:
        // Also serves the tools without a text of their own, such as 2, 3, 4 and 10.
        return MainWindow::tr("Werkzeug wählen, dann auf dem Bild zeichnen.\n\nObjekte direkt mit der Maus verändern. "
                              "Text mit Doppelklick bearbeiten.\n\nEsc  zurück zur Auswahl");
    }
}

// The stored key and value of a patch property where they differ from the
// property's own name and value.
std::pair<QString, QVariant> storedForm(int tool, const AnnotationStylePatch& patch)
{
    const QString& property = patch.property;
    const QVariant& value = patch.value;
    // The tool decides here: a highlight's "stroke" goes to the key "color", which toolDefaults()
    // reads for it, while the same patch for an arrow keeps the key "stroke".
    if (property == "stroke"_L1 && tool == kHighlightTool)
        return {u"color"_s, value};
    // toolDefaults() reads the opacity of every tool from the one key "opacity", so the
    // spotlight's own property name must not reach the settings.
    if (property == "spotlightOpacity"_L1)
        return {u"opacity"_s, value.toDouble()};
    // Looks are stored by name rather than by number, so stored settings keep their meaning if the
    // enumeration is reordered.
    if (property == "shapeAppearance"_L1)
        return {u"appearance"_s, shapeAppearanceName(ShapeAppearance(value.toInt()))};
    if (property == "stepAppearance"_L1)
        return {u"appearance"_s, stepAppearanceName(StepAppearance(value.toInt()))};
    if (property == "stepDiameter"_L1)
        return {u"diameter"_s, value.toDouble()};
    if (property == "arrowHeadStyle"_L1)
        return {u"headStyle"_s, arrowHeadStyleName(ArrowHeadStyle(value.toInt()))};
    // Must mirror dimensionDefaults(), which reads "mechanical" as 1 and anything else as 0.
    if (property == "dimensionStyle"_L1)
        return {u"style"_s, value.toInt() == 1 ? u"mechanical"_s : u"architectural"_s};
    if (property == "dimensionShortWitnessLines"_L1)
        return {u"shortWitnessLines"_s, value.toBool()};
    return {property, value};
}

} // namespace

// Sets the context tool, the image flag and the style together, since the other answers of the
// dock depend on all three agreeing. A selected object overrides the current tool for both the
// rows and the style.
void PropertiesDock::show(int currentTool, const Annotation* selected)
{
    int tool = currentTool;
    m_imageContext = false;
    if (selected) {
        tool = toolForKind(selected->kind);
        // An image has no tool, so it is kept as tool 0 plus the image flag; defaultsTool() turns
        // that pair back into -1 for the settings.
        if (tool == -1) {
            m_imageContext = true;
            tool = 0;
        }
    }
    m_contextTool = tool;

    // Neither source of the new style fills in the label background. Without carrying it over,
    // every change of context would reset it to white.
    const QColor labelBackground = m_style.labelBackgroundColor;
    m_style = selected ? objectStyle(*selected) : toolDefaults(currentTool);
    m_style.labelBackgroundColor = labelBackground;
}

// Works out the visible rows from the tool and the image flag alone, without reading the dock's
// state. For tool 0 with the image flag set only the opacity row remains; without the flag, tool 0
// also gets the colour rows and the line width.
PropertiesDock::Rows PropertiesDock::rowsFor(int tool, bool image)
{
    Rows rows;
    const auto show = [&rows](std::initializer_list<Row> shown, bool visible) {
        for (Row row : shown)
            rows.setFlag(row, visible);
    };
    show({Row::ArrowHead, Row::DoubleHead}, tool == kArrowTool);
    show({Row::ShapeAppearance, Row::ShapeColors}, tool == 3 || tool == 4);
    show({Row::StepAppearance, Row::StepDiameter, Row::Sequence}, tool == kStepTool);
    show({Row::DimensionStyle, Row::ShortWitnessLines, Row::LabelBackground}, tool == kDimensionTool);
    // Redaction (7) can be switched to another kind of concealment but has no strength to set, so
    // it is in this list and not in the next.
    show({Row::ConcealmentType}, tool == 7 || tool == 8 || tool == 11 || tool == 12);
    show({Row::ConcealmentStrength}, tool == 8 || tool == 11 || tool == 12);
    // Crop, concealment and spotlight have no colour; an image only its
    // opacity.
    const bool colour =
        !image && tool != kCropTool && tool != kRedactionTool && tool != kSpotlightTool && tool != kPixelateTool
        && tool != kBlurTool && tool != kSmoothBlurTool;
    show({Row::ColorHeader, Row::Palette}, colour);
    show({Row::StrokeWidth}, colour && tool != kTextTool);
    show({Row::Opacity}, tool == kSpotlightTool || image || colour);
    show({Row::Font, Row::FontSize}, tool == kTextTool || tool == kStepTool || tool == kDimensionTool);
    show({Row::Alignment, Row::LineHeight, Row::Format}, tool == kTextTool);
    return rows;
}

// No test for an image is needed, since an image's context tool is 0. The three tools must match
// those in colorsFill().
bool PropertiesDock::fillChoosable() const
{
    return m_contextTool == kRectangleTool || m_contextTool == kEllipseTool || m_contextTool == kStepTool;
}

bool PropertiesDock::opacityDarkens() const
{
    return m_contextTool == kSpotlightTool && !m_imageContext;
}

QString PropertiesDock::helpText() const
{
    return helpFor(m_imageContext, m_contextTool);
}

PropertiesDock::Style PropertiesDock::objectStyle(const Annotation& annotation)
{
    Style style;
    // A highlight keeps its colour in the fill, so the dock's line colour is taken from there and
    // both fields agree, as they do in toolDefaults().
    style.stroke = annotation.kind == AnnotationKind::Highlight ? annotation.fill : annotation.stroke;
    style.fill = annotation.fill;
    style.strokeWidth = annotation.strokeWidth;
    style.opacity = annotation.opacity;
    style.fontSize = annotation.fontSize;
    style.fontFamily = annotation.fontFamily;
    style.textAlignment = annotation.textAlignment;
    style.lineHeight = annotation.lineHeight;
    style.bold = annotation.bold;
    style.italic = annotation.italic;
    style.underline = annotation.underline;
    style.strikeOut = annotation.strikeOut;
    return style;
}

// Reads each value from the tool's own key, then mostly from the global preference, then from a
// constant. The colours are set generally first and then replaced for certain tools, so the order
// of the steps matters.
PropertiesDock::Style PropertiesDock::toolDefaults(int tool)
{
    Style style;
    QSettings settings;
    double widthFallback = globalStrokeWidth();
    // A highlight starts at least 20 wide: a global width of 3 gives 20, one of 30 stays 30. This
    // is only the fallback, so a narrower width stored for the highlighter itself still holds.
    if (tool == kHighlightTool)
        widthFallback = std::max(widthFallback, 20.0);
    else if (tool == kDimensionTool)
        widthFallback = 1.0;
    style.strokeWidth = realPreference(styleKey(tool, u"strokeWidth"_s), widthFallback, 0, 1024);
    const double opacityFallback = tool == kHighlightTool ? 0.3 : tool == kSpotlightTool ? 0.55 : 1.0;
    style.opacity = realPreference(styleKey(tool, u"opacity"_s), opacityFallback, 0, 1);

    // The inner call runs first and supplies the fallback for the outer one: the tool's colour,
    // else the global one, else the built-in red.
    style.stroke = colorPreference(settings, styleKey(tool, u"stroke"_s),
                                   colorPreference(settings, keys::stroke.name, QColor(0xdc3545)));
    style.fill = colorPreference(settings, keys::fill.name, QColor(Qt::transparent));
    if (tool == 3 || tool == 4) {
        // A missing or unknown name gives no value and is treated like Automatic, which leaves the
        // fill transparent. The stroke must be settled by now, as the fallback may be taken from
        // it.
        const std::optional<ShapeAppearance> appearance =
            shapeAppearanceFromName(settings.value(styleKey(tool, u"appearance"_s)).toString());
        // A shape drawn in a look that shows its fill starts with its
        // outline's colour there.
        const QColor fillFallback = appearance && *appearance != ShapeAppearance::Automatic ? opaque(style.stroke)
                                                                                            : QColor(Qt::transparent);
        style.fill = colorPreference(settings, styleKey(tool, u"fill"_s), fillFallback);
    } else if (tool == kHighlightTool) {
        // Replaces the stroke read above, because a highlight stores its colour under another key
        // and must not inherit the global line colour.
        style.stroke = colorPreference(settings, styleKey(tool, u"color"_s), QColor(0xffe352));
        style.fill = style.stroke;
    } else if (tool == kStepTool) {
        style.stroke = colorPreference(settings, styleKey(tool, u"stroke"_s), QColor(Qt::white));
        style.fill = colorPreference(settings, styleKey(tool, u"fill"_s), QColor(0xdc3545));
    } else if (tool == kDimensionTool) {
        style.stroke = colorPreference(settings, styleKey(tool, u"stroke"_s), QColor(0x143746));
    }

    // The global size passes its own range check before it serves as fallback, so a damaged global
    // value ends at 24 and not in the style.
    style.fontSize =
        realPreference(styleKey(tool, u"fontSize"_s), realPreference(keys::fontSize.name, 24, 1, 2048), 1, 2048);
    style.lineHeight = realPreference(styleKey(tool, u"lineHeight"_s),
                                      realPreference(keys::textLineHeight.name, 100, 25, 400), 25, 400);
    // The fallback 1 is the value of Qt::AlignLeft, the same alignment an invalid number ends up
    // with below.
    const int alignment =
        settings.value(styleKey(tool, u"textAlignment"_s), settings.value(keys::textAlignment.name, 1)).toInt();
    style.textAlignment = validAlignment(alignment) ? alignment : int(Qt::AlignLeft);
    // Each switch looks for the tool's own setting, then the global one, and is off when neither
    // exists.
    const auto format = [tool](QLatin1StringView property, const BoolKey& global) {
        return booleanPreference(styleKey(tool, property), booleanPreference(global.name, false));
    };
    style.bold = format(keys::toolProperty::bold, keys::textBold);
    style.italic = format(keys::toolProperty::italic, keys::textItalic);
    style.underline = format(keys::toolProperty::underline, keys::textUnderline);
    style.strikeOut = format(keys::toolProperty::strikeOut, keys::textStrikeOut);
    const QString family =
        settings.value(styleKey(tool, u"fontFamily"_s), settings.value(keys::fontFamily.name)).toString().trimmed();
    // A family name no font could have is a damaged setting.
    style.fontFamily =
        family.isEmpty() || family.size() > 200 || family.contains(QChar(0)) ? u"Sans Serif"_s : family;
    return style;
}

// Falls back to the classic head twice: once when nothing is stored, and once when the stored name
// is not a known head.
PropertiesDock::ArrowLook PropertiesDock::arrowDefaults()
{
    const QString stored = QSettings().value(styleKey(kArrowTool, u"headStyle"_s), u"classic"_s).toString();
    return {int(arrowHeadStyleFromName(stored).value_or(ArrowHeadStyle::Classic)),
            booleanPreference(styleKey(kArrowTool, u"doubleHeaded"_s), false)};
}

PropertiesDock::DimensionLook PropertiesDock::dimensionDefaults()
{
    QSettings settings;
    DimensionLook look;
    look.style = settings.value(styleKey(kDimensionTool, u"style"_s)).toString() == "mechanical"_L1 ? 1 : 0;
    look.shortWitnessLines = booleanPreference(styleKey(kDimensionTool, u"shortWitnessLines"_s), false);
    look.labelBackground = booleanPreference(styleKey(kDimensionTool, u"dimensionLabelBackgroundEnabled"_s), false);
    look.labelBackgroundColor = colorPreference(settings, styleKey(kDimensionTool, u"dimensionLabelBackgroundColor"_s),
                                                QColor(Qt::white));
    return look;
}

// A missing entry reads as an empty string, so it takes the same path as an unknown name and ends
// at Automatic.
ShapeAppearance PropertiesDock::shapeAppearanceDefault(int tool)
{
    return shapeAppearanceFromName(QSettings().value(styleKey(tool, u"appearance"_s)).toString())
        .value_or(ShapeAppearance::Automatic);
}

StepAppearance PropertiesDock::stepAppearanceDefault()
{
    return stepAppearanceFromName(QSettings().value(styleKey(kStepTool, u"appearance"_s)).toString())
        .value_or(StepAppearance::Outlined);
}

double PropertiesDock::stepDiameterDefault()
{
    return realPreference(styleKey(kStepTool, u"diameter"_s), 48, 1, 32768);
}

// Read as a real number and then cut to a whole one, so a stored 12.7 gives 12.
int PropertiesDock::blockSizeDefault(int tool)
{
    return int(realPreference(styleKey(tool, u"blockSize"_s), 12, 2, 256));
}

bool PropertiesDock::sharesStyle(int tool)
{
    return booleanPreference(styleKey(tool, u"shareStyle"_s), true);
}

void PropertiesDock::setSharesStyle(int tool, bool shared)
{
    QSettings().setValue(styleKey(tool, u"shareStyle"_s), shared);
}

void PropertiesDock::setColorTarget(int tool, const QString& target)
{
    QSettings().setValue(styleKey(tool, u"colorTarget"_s), target);
}

// The diameter is written directly, under the key storedForm() uses for it, because it belongs to
// the step alone. The font size goes through rememberDefaults() so that other tools can receive
// it; the step's own default is written whether or not the style is shared.
void PropertiesDock::rememberStepResize(double diameter, double fontSize)
{
    QSettings().setValue(styleKey(kStepTool, u"diameter"_s), diameter);
    rememberDefaults(kStepTool, {u"fontSize"_s, fontSize}, sharesStyle(kStepTool), true);
}

void PropertiesDock::prepareShapeAppearance(int tool, int appearance)
{
    QSettings settings;
    // Only a missing fill is filled in. One that is already stored stays as it is, even if it is
    // transparent.
    if (!settings.contains(styleKey(tool, u"fill"_s))) {
        const QColor stroke = colorPreference(settings, styleKey(tool, u"stroke"_s),
                                              colorPreference(settings, keys::stroke.name, QColor(0xdc3545)));
        settings.setValue(styleKey(tool, u"fill"_s), opaque(stroke).name(QColor::HexArgb));
    }
    // A look that consists of the fill alone may keep a width of 0. Any other look would have no
    // visible outline, so 0 becomes 3; other widths are left alone.
    if (appearance != int(ShapeAppearance::Fill)
        && realPreference(styleKey(tool, u"strokeWidth"_s), globalStrokeWidth(), 0.0, 1024.0) == 0.0)
        settings.setValue(styleKey(tool, u"strokeWidth"_s), 3.0);
}

// The numbers are part of the settings keys and of the cases in helpFor() and rowsFor(), so they
// cannot be changed here alone. No kind gives 9, the crop, which draws no object.
int PropertiesDock::toolForKind(AnnotationKind kind)
{
    switch (kind) {
    case AnnotationKind::Arrow: return 1;
    case AnnotationKind::Line: return 2;
    case AnnotationKind::Rectangle: return 3;
    case AnnotationKind::Ellipse: return 4;
    case AnnotationKind::Text: return 5;
    case AnnotationKind::Highlight: return 6;
    case AnnotationKind::Redaction: return 7;
    case AnnotationKind::Pixelate: return 8;
    case AnnotationKind::Step: return 10;
    case AnnotationKind::Blur: return 11;
    case AnnotationKind::BlurSmooth: return 12;
    case AnnotationKind::Image: return -1;
    case AnnotationKind::Spotlight: return 13;
    case AnnotationKind::Dimension: return 14;
    }
    // Reached only by a value outside the enumeration. With no default label in the switch,
    // compilers can warn when a new kind is not handled.
    return 0;
}

QString PropertiesDock::styleKey(int tool, const QString& key)
{
    return tool == -1 ? imageToolSettingsKey(key) : toolSettingsKey(tool, key);
}

bool PropertiesDock::colorsFill(int tool)
{
    // Other tools are turned away before the settings are read. Otherwise a global target of
    // "fill" would apply to an arrow or a line as well.
    if (tool != kRectangleTool && tool != kEllipseTool && tool != kStepTool)
        return false;
    const QSettings settings;
    return settings.value(styleKey(tool, u"colorTarget"_s), settings.value(keys::colorTarget.name)).toString()
        == "fill"_L1;
}

void PropertiesDock::writeDefault(QSettings& settings, int tool, const AnnotationStylePatch& patch)
{
    auto [key, value] = storedForm(tool, patch);
    // A colour is stored as text in the form #AARRGGBB, so its transparency survives and the entry
    // stays readable.
    if (value.metaType().id() == QMetaType::QColor)
        value = value.value<QColor>().name(QColor::HexArgb);
    settings.setValue(styleKey(tool, key), value);
}

// Stores a change for the tool itself and, when shared, for the tools whose objects accept the
// property. The two parts are independent: with writeOwn off and sharing on, only the others are
// written.
void PropertiesDock::rememberDefaults(int tool, const AnnotationStylePatch& patch, bool shared, bool writeOwn)
{
    QSettings settings;
    if (writeOwn)
        writeDefault(settings, tool, patch);
    // Choosing a colour for a selection or a crop says nothing about how
    // other tools should draw.
    if (tool == kSelectTool || tool == kCropTool || !shared)
        return;
    // Walks the kinds by number, so Arrow must stay the first and Dimension the last, with no gaps
    // between. A kind added outside this range would not receive shared styles.
    for (int kind = int(AnnotationKind::Arrow); kind <= int(AnnotationKind::Dimension); ++kind) {
        const int other = toolForKind(AnnotationKind(kind));
        // The tool's own entry is skipped here so that writeOwn alone decides about it. For images
        // the number is -1, which styleKey() sends to the image settings. Each write passes
        // through storedForm() with the receiving tool, so a shared property lands under the key
        // that tool reads.
        if (other != tool && acceptsStyleProperty(AnnotationKind(kind), patch.property))
            writeDefault(settings, other, patch);
    }
}

} // namespace glimmora

#include "moc_propertiesdock.cpp"
