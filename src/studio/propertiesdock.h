#pragma once

#include "document/annotation.h"
#include "document/stylepatch.h"

#include <QColor>
#include <QFlags>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QAction;
class QDockWidget;
class QMainWindow;
class QSettings;
class QWidget;

namespace glimmora {

// The editor window's properties dock: the side panel in which the user sets
// the style of the current tool or of the selected objects.
//
// Its model is what the dock stands for: the context it shows (the selected
// object's tool, the current tool, or an inserted image), the style it shows
// there, and the per-tool style defaults behind it; it reads and writes the
// defaults, so the rules of what a tool starts with and what a change passes
// on to other tools live in one place. The model works without any widget.
//
// Once built, the dock also owns its controls: it fills them from the model
// (and from the looks the window hands it) without announcing anything, and
// tells the window through its signals what the user changed there. The
// window decides whether a change is taken, applies it to the document and
// the defaults, and has the dock show the outcome again.
//
// Defaults live under "preferences/tools/<tool name>/<key>"; tool -1 is the
// image context ("preferences/tools/image/<key>"). Readers never fail: a
// missing, unreadable or out-of-range value gives the fallback.
class PropertiesDock : public QObject
{
    Q_OBJECT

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

    explicit PropertiesDock(QObject* parent = nullptr);
    ~PropertiesDock() override;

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

    // --- The dock's controls ---------------------------------------------------
    // The window builds the dock once; before that, the calls below change
    // at most the model, and the readers answer the stored defaults (the
    // switches: off).

    // The window's commands the dock shows: the stacking commands (top,
    // bottom, up, down) as buttons, the arrow head commands as the items of
    // the head row, and the tool commands, whose names head the dock.
    struct Commands {
        QList<QAction*> layer;
        QList<QAction*> arrowStyles;
        QList<QAction*> tools;
    };
    // Builds the dock widget ("propertiesDock") with every row, for `window`
    // to place.
    QDockWidget* build(QMainWindow* window, const Commands& commands);
    QDockWidget* widget() const;

    // The studio's look: a fixed column without a title bar, its number
    // fields right-aligned in rows of their own.
    void arrangeForStudio();
    // The capture switches leave the dock's rows for the window to seat in
    // rows of its own; the dock still reads, sets and announces them.
    QWidget* takeHideDuringCaptureSwitch();
    QWidget* takeAutomaticCopySwitch();

    // Shows the model's context: its name (the selected image or the tool's
    // command), whether it is a selection, the rows, the shared style and
    // the palette's target of the context, the marker number and the block
    // size (the selection's, else the stored one of `currentTool`) and the
    // style's line, opacity and font values.
    void showContext(const Annotation* selected, int currentTool);
    // The arrow's head and whether it has two, and whether they may change.
    void showArrowLook(int headStyle, bool doubleHeaded, bool editable);
    // The head row's item pictures, one per arrow head command.
    void setArrowStyleIcons(const QList<QIcon>& icons);
    // The dimension's look; its label background becomes the style's.
    void showDimensionLook(const DimensionLook& look);
    // The shape's look as shown (never automatic) and the style's colours.
    void showShapeAppearance(ShapeAppearance shown);
    // The step's look and diameter; a step without outline hides the line
    // width.
    void showStepLook(StepAppearance appearance, double diameter);
    // The style's text alignment, line height and format.
    void showTextFormat();
    // Which palette colour the style's line or fill has, and the custom
    // colour's text.
    void showColors();
    // The palette's target as stored for the context, after a refused
    // change.
    void showColorTarget();
    void setCenteringEnabled(bool enabled);
    // The rows take input (or not) as the window's lock allows.
    void setInputEnabled(bool enabled);

    // What the controls hold.
    int blockSize() const;
    bool styleShared() const;
    // The palette colours the fill rather than the line.
    bool paletteColorsFill() const;
    bool hidesDuringCapture() const;
    bool copiesAutomatically() const;
    // Sets a capture switch; a change is announced like the user's.
    void setHidesDuringCapture(bool on);
    void setCopiesAutomatically(bool on);
    // Shows a capture switch as `stored` again, unannounced, after the
    // window refused the user's change.
    void revertHideDuringCapture(bool stored);
    void revertAutomaticCopy(bool stored);
    // Shows the switch for the automatic copy, or hides it.
    void setAutomaticCopyShown(bool shown);

Q_SIGNALS:
    // A style row changed; the window applies `patch` unless it is busy.
    void styleEdited(const AnnotationStylePatch& patch);
    // The step's look or diameter changed; a colour pick ends first.
    void stepLookEdited(const AnnotationStylePatch& patch);
    // The dimension's look changed.
    void dimensionLookEdited(const AnnotationStylePatch& patch);
    // The arrow's head or its second head was chosen.
    void arrowLookChosen(const AnnotationStylePatch& patch);
    // A shape's look was chosen.
    void shapeAppearanceChosen(int appearance);
    // A colour dialog is asked for: of the fill, else of the line.
    void colorEditRequested(bool fill);
    void labelBackgroundColorRequested();
    // A palette colour was chosen for the fill, else for the line.
    void colorChosen(const QColor& color, bool fill);
    // The palette's target was chosen: "stroke" or "fill".
    void colorTargetChosen(const QString& target);
    void colorPickRequested();
    void sharedStyleToggled(bool shared);
    // Another kind of concealment was chosen: the tool that draws it.
    void concealmentChosen(int tool);
    void sequenceValueChosen(int value);
    void centeringRequested(bool horizontal);
    void hideDuringCaptureToggled(bool on);
    void automaticCopyToggled(bool on);

private:
    struct Controls;

    void connectControls();

    Style m_style;
    int m_contextTool = 0;
    bool m_imageContext = false;
    std::unique_ptr<Controls> m_controls;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(PropertiesDock::Rows)

} // namespace glimmora
