#pragma once

#include "document/annotation.h"
#include "document/stylepatch.h"

#include <QColor>
#include <QFlags>
#include <QString>

class QSettings;

namespace glimmora {

// What the editor window's properties dock stands for: the context it shows
// (the selected object's tool, the current tool, or an inserted image), the
// style it shows there, and the per-tool style defaults behind it. The
// window fills the dock's controls from this and hands the style to the
// canvas; this reads and writes the defaults, so the rules of what a tool
// starts with and what a change passes on to other tools live in one place.
//
// Defaults live under "preferences/tools/<tool name>/<key>"; tool -1 is the
// image context ("preferences/tools/image/<key>"). Readers never fail: a
// missing, unreadable or out-of-range value gives the fallback.
class PropertiesDock
{
public:
    // The style the dock shows: of the selected object, or what the next
    // object of the current tool starts with.
    struct Style {
        QColor stroke{0xdc, 0x35, 0x45};
        QColor fill{Qt::transparent};
        double strokeWidth = 3.0;
        double opacity = 1.0;
        QString fontFamily = QStringLiteral("Sans Serif");
        double fontSize = 24.0;
        int textAlignment = Qt::AlignLeft;
        double lineHeight = 100.0;
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool strikeOut = false;
        QColor labelBackgroundColor{Qt::white};
    };

    // The rows of the dock that come and go with the context; the others
    // (the context, the stacking order, centring, the shared style, the
    // capture switches and the help) always show.
    enum class Row {
        ArrowHead = 1 << 0,
        DoubleHead = 1 << 1,
        ShapeAppearance = 1 << 2,
        ShapeColors = 1 << 3,
        StepAppearance = 1 << 4,
        StepDiameter = 1 << 5,
        Sequence = 1 << 6,
        DimensionStyle = 1 << 7,
        ShortWitnessLines = 1 << 8,
        LabelBackground = 1 << 9,
        ConcealmentType = 1 << 10,
        ConcealmentStrength = 1 << 11,
        ColorHeader = 1 << 12,
        Palette = 1 << 13,
        StrokeWidth = 1 << 14,
        Opacity = 1 << 15,
        Font = 1 << 16,
        FontSize = 1 << 17,
        Alignment = 1 << 18,
        LineHeight = 1 << 19,
        Format = 1 << 20,
    };
    Q_DECLARE_FLAGS(Rows, Row)

    // --- What the dock shows -------------------------------------------------

    // The tool whose properties are shown: the selected object's, else the
    // current one; 0 for a selected image.
    int contextTool() const { return m_contextTool; }
    // A selected inserted image is shown.
    bool imageContext() const { return m_imageContext; }
    // The tool whose defaults a change in the dock writes: -1 for an image.
    int defaultsTool() const { return m_imageContext ? -1 : m_contextTool; }
    const Style& style() const { return m_style; }
    // The rows shown for the context. A step drawn without its outline
    // hides the line width as well; that the window decides with the
    // step's look.
    Rows rows() const { return rowsFor(m_contextTool, m_imageContext); }
    // The palette may colour the fill instead of the line (rectangle,
    // ellipse and step).
    bool fillChoosable() const;
    // The opacity row sets how dark a spotlight's surroundings become.
    bool opacityDarkens() const;
    // The help below the rows: how to use the tool or the selected image.
    QString helpText() const;

    // Shows `selected` when there is one, else the stored defaults of
    // `currentTool`. The dimension label's background is not part of this:
    // the window reads it with the dimension's other looks.
    void show(int currentTool, const Annotation* selected);
    void setLabelBackgroundColor(const QColor& color) { m_style.labelBackgroundColor = color; }

    static Rows rowsFor(int tool, bool image);

    // --- Per-tool style defaults -----------------------------------------------

    // The next arrow's head and whether it has two.
    struct ArrowLook {
        int headStyle = 0;
        bool doubleHeaded = false;
    };
    static ArrowLook arrowDefaults();
    // The next dimension's style, witness lines and label background.
    struct DimensionLook {
        int style = 0;
        bool shortWitnessLines = false;
        bool labelBackground = false;
        QColor labelBackgroundColor{Qt::white};
    };
    static DimensionLook dimensionDefaults();
    // The look of the next rectangle or ellipse (`tool`), and of the next
    // step with its diameter.
    static ShapeAppearance shapeAppearanceDefault(int tool);
    static StepAppearance stepAppearanceDefault();
    static double stepDiameterDefault();
    // The block size of the next concealment of `tool`.
    static int blockSizeDefault(int tool);
    // Whether a change in the dock reaches the other tools (and, with a
    // selection, every object that takes it): on unless turned off.
    static bool sharesStyle(int tool);
    static void setSharesStyle(int tool, bool shared);
    // Which colour the palette sets for `tool`: "stroke" or "fill".
    static void setColorTarget(int tool, const QString& target);
    // A step resized on the canvas: its diameter and font size become the
    // step's defaults, the font size shared as the step's own box says.
    static void rememberStepResize(double diameter, double fontSize);
    // Before a shape's look changes for `tool`: a shape that starts showing
    // its fill needs a fill to show, and an outline a width.
    static void prepareShapeAppearance(int tool, int appearance);

    // The stored defaults of `tool` as the dock shows them, with the tool's
    // own fallbacks (a highlighter's yellow, a step's white on red, …).
    static Style toolDefaults(int tool);
    // The style of an object as the dock shows it: a highlight's colour is
    // its fill.
    static Style objectStyle(const Annotation& annotation);
    // The tool that draws objects of a kind; -1 for inserted images.
    static int toolForKind(AnnotationKind kind);
    // The settings key of one default of `tool`.
    static QString styleKey(int tool, const QString& key);
    // Whether the palette colours the fill: only rectangle, ellipse and step,
    // and only when their stored target is "fill".
    static bool colorsFill(int tool);
    // Writes one default with the stored key and value form of its property.
    static void writeDefault(QSettings& settings, int tool, const AnnotationStylePatch& patch);
    // Writes the default of `tool` (when `writeOwn`) and, when shared, of
    // every other tool whose objects accept the property.
    static void rememberDefaults(int tool, const AnnotationStylePatch& patch, bool shared, bool writeOwn);

private:
    Style m_style;
    int m_contextTool = 0;
    bool m_imageContext = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(PropertiesDock::Rows)

} // namespace glimmora
