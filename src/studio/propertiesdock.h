#pragma once

#include "document/annotation.h"
#include "document/stylepatch.h"

#include <QColor>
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

    // --- What the dock shows -------------------------------------------------

    // The tool whose properties are shown: the selected object's, else the
    // current one; 0 for a selected image.
    int contextTool() const { return m_contextTool; }
    // A selected inserted image is shown.
    bool imageContext() const { return m_imageContext; }
    // The tool whose defaults a change in the dock writes: -1 for an image.
    int defaultsTool() const { return m_imageContext ? -1 : m_contextTool; }
    const Style& style() const { return m_style; }

    // Shows `selected` when there is one, else the stored defaults of
    // `currentTool`. The dimension label's background is not part of this:
    // the window reads it with the dimension's other looks.
    void show(int currentTool, const Annotation* selected);
    void setLabelBackgroundColor(const QColor& color) { m_style.labelBackgroundColor = color; }

    // --- Per-tool style defaults -----------------------------------------------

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

} // namespace glimmora
