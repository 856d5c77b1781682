// Style changes and per-tool defaults. Every style control of the dock ends
// in changeAnnotationStyle: the change goes to what is selected (or, shared,
// to every object that takes it, as one undo step) and becomes the default
// of the tool whose properties the dock shows, and when shared of every
// tool whose objects take it.

#include "app/colorswatch.h"
#include "app/settings.h"
#include "document/annotation.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "app/settingskeys.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QSettings>

#include <array>
#include <cmath>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kArrowTool = 1;
constexpr int kHighlightTool = 6;
constexpr int kCropTool = 9;
constexpr int kDimensionTool = 14;

// The stored key and value of a patch property where they differ from the
// property's own name and value.
std::pair<QString, QVariant> storedForm(int tool, const AnnotationStylePatch& patch)
{
    const QString& property = patch.property;
    const QVariant& value = patch.value;
    if (property == "stroke"_L1 && tool == kHighlightTool)
        return {u"color"_s, value};
    if (property == "spotlightOpacity"_L1)
        return {u"opacity"_s, value.toDouble()};
    if (property == "shapeAppearance"_L1)
        return {u"appearance"_s, shapeAppearanceName(ShapeAppearance(value.toInt()))};
    if (property == "stepAppearance"_L1)
        return {u"appearance"_s, stepAppearanceName(StepAppearance(value.toInt()))};
    if (property == "stepDiameter"_L1)
        return {u"diameter"_s, value.toDouble()};
    if (property == "arrowHeadStyle"_L1)
        return {u"headStyle"_s, arrowHeadStyleName(ArrowHeadStyle(value.toInt()))};
    if (property == "dimensionStyle"_L1)
        return {u"style"_s, value.toInt() == 1 ? u"mechanical"_s : u"architectural"_s};
    if (property == "dimensionShortWitnessLines"_L1)
        return {u"shortWitnessLines"_s, value.toBool()};
    return {property, value};
}

const Annotation* annotationWithId(const DocumentState& state, const QString& id)
{
    if (id.isEmpty())
        return nullptr;
    for (const Annotation& annotation : state.annotations) {
        if (annotation.id == id)
            return &annotation;
    }
    return nullptr;
}

} // namespace

QString toolStyleKey(int tool, const QString& key)
{
    return tool == -1 ? imageToolSettingsKey(key) : toolSettingsKey(tool, key);
}

double realPreference(const QString& key, double fallback, double min, double max)
{
    return settingsReal(QSettings().value(key), fallback, min, max);
}

QColor colorPreference(QSettings& settings, const QString& key, const QColor& fallback)
{
    return settingsColor(settings.value(key), fallback);
}

bool toolColorTarget(int tool)
{
    if (tool != 3 && tool != 4 && tool != 10)
        return false;
    const QSettings settings;
    return settings.value(toolStyleKey(tool, u"colorTarget"_s), settings.value(keys::colorTarget.name))
               .toString()
        == "fill"_L1;
}

double globalStrokeWidth()
{
    return readBaseStrokeWidth();
}

void writeStyleDefault(QSettings& settings, int tool, const AnnotationStylePatch& patch)
{
    auto [key, value] = storedForm(tool, patch);
    if (value.metaType().id() == QMetaType::QColor)
        value = value.value<QColor>().name(QColor::HexArgb);
    settings.setValue(toolStyleKey(tool, key), value);
}

int toolForKind(AnnotationKind kind)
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
    return 0;
}

QAction* toolActionFor(const QList<QAction*>& actions, int tool)
{
    for (QAction* action : actions) {
        const QVariant value = action->property("editorTool");
        if (value.isValid() && value.toInt() == tool)
            return action;
    }
    return nullptr;
}

void rememberStyleDefaults(int tool, const AnnotationStylePatch& patch, bool shared, bool writeOwn)
{
    QSettings settings;
    if (writeOwn)
        writeStyleDefault(settings, tool, patch);
    // Choosing a colour for a selection or a crop says nothing about how
    // other tools should draw.
    if (tool == 0 || tool == kCropTool || !shared)
        return;
    for (int kind = int(AnnotationKind::Arrow); kind <= int(AnnotationKind::Dimension); ++kind) {
        const int other = toolForKind(AnnotationKind(kind));
        if (other != tool && acceptsStyleProperty(AnnotationKind(kind), patch.property))
            writeStyleDefault(settings, other, patch);
    }
}

void MainWindow::changeAnnotationStyle(const AnnotationStylePatch& patch)
{
    if (d->busy || d->archiveMode) {
        refreshProperties();
        return;
    }
    const int contextTool = d->imageContext ? -1 : d->propertyContextTool;
    const bool shared = d->shareToolStyle->isChecked();
    EditorView* canvas = activeCanvas();
    const bool hadSelection = !canvas->selectedId.isEmpty();
    if (!canvas->commitPendingText())
        return;

    Document& document = canvas->document;
    if (!canvas->selectedId.isEmpty()) {
        // The embedded video editor's overlays change through its timeline
        // once the window has one; until then the active canvas is always
        // the image canvas.
        if (shared && hadSelection) {
            DocumentState state = document.state();
            bool changed = false;
            for (Annotation& annotation : state.annotations)
                changed = applyAnnotationStylePatch(annotation, patch) || changed;
            if (changed
                && !document.commit(state, QCoreApplication::translate("glimmora::Document", "Objektstile ändern"),
                                    -1)) {
                refreshProperties();
                return;
            }
        } else if (const Annotation* selected = annotationWithId(document.state(), canvas->selectedId)) {
            Annotation copy = *selected;
            if (applyAnnotationStylePatch(copy, patch) && !document.updateAnnotation(copy.id, copy)) {
                refreshProperties();
                return;
            }
        }
    }
    // A selected dimension restyled on its own keeps the tool's default.
    const bool writeOwn = !(contextTool == kDimensionTool && hadSelection && !shared);
    rememberStyleDefaults(contextTool, patch, shared, writeOwn);
    refreshProperties();
}

void MainWindow::chooseArrowStyle(const AnnotationStylePatch& patch)
{
    QAction* arrowTool = toolActionFor(d->toolActions, kArrowTool);
    if (d->busy || d->archiveMode || !arrowTool || !arrowTool->isEnabled())
        return;
    EditorView* canvas = activeCanvas();
    if (!canvas->commitPendingText())
        return;
    canvas->cancelColorPick();
    setBackgroundEditing(false);
    if (d->propertyContextTool == kArrowTool && !canvas->selectedId.isEmpty()) {
        changeAnnotationStyle(patch);
        return;
    }
    canvas->selectAnnotation(QString());
    d->currentTool = kArrowTool;
    canvas->setTool(EditorView::Tool::arrow);
    QSettings().setValue(keys::tool.name, kArrowTool);
    // The dock now shows the arrow's defaults, so the change is stored for
    // the arrow and not for the tool that was active before.
    refreshProperties();
    changeAnnotationStyle(patch);
}

void MainWindow::chooseStyleColor(const QColor& color, bool fill)
{
    changeAnnotationStyle({fill ? u"fill"_s : u"stroke"_s, color});
}

void MainWindow::chooseStyleColor(const QColor& color)
{
    chooseStyleColor(color, d->colorTarget->currentData().toString() == "fill"_L1);
}

void MainWindow::editStyleColor(bool fill)
{
    if (d->busy) {
        refreshColorButtons();
        return;
    }
    activeCanvas()->cancelColorPick();
    QColor color;
    if (fill) {
        color = QColorDialog::getColor(d->dockFillColor, this, tr("Füllfarbe"), QColorDialog::ShowAlphaChannel);
    } else {
        const bool shape = d->propertyContextTool == 3 || d->propertyContextTool == 4;
        color = QColorDialog::getColor(d->dockStrokeColor, this, shape ? tr("Randfarbe") : tr("Linien- und Textfarbe"));
    }
    if (color.isValid())
        chooseStyleColor(color, fill);
    else
        refreshColorButtons();
}

void MainWindow::rememberStepResize(double diameter, double fontSize)
{
    constexpr int stepTool = 10;
    QSettings().setValue(toolStyleKey(stepTool, u"diameter"_s), diameter);
    const bool shared = booleanPreference(toolStyleKey(stepTool, u"shareStyle"_s), true);
    rememberStyleDefaults(stepTool, {u"fontSize"_s, fontSize}, shared, true);
}

bool MainWindow::changeSelectedConcealment(int tool)
{
    AnnotationKind kind;
    switch (tool) {
    case 7: kind = AnnotationKind::Redaction; break;
    case 8: kind = AnnotationKind::Pixelate; break;
    case 11: kind = AnnotationKind::Blur; break;
    case 12: kind = AnnotationKind::BlurSmooth; break;
    default: return false;
    }
    EditorView* canvas = activeCanvas();
    const Annotation* selected = annotationWithId(canvas->document.state(), canvas->selectedId);
    if (!selected
        || (selected->kind != AnnotationKind::Redaction && selected->kind != AnnotationKind::Pixelate
            && selected->kind != AnnotationKind::Blur && selected->kind != AnnotationKind::BlurSmooth))
        return false;
    if (d->busy)
        return true;

    const QString id = selected->id;
    if (selected->kind != kind) {
        Annotation copy = *selected;
        copy.kind = kind;
        // A redaction hides everything beneath it.
        if (kind == AnnotationKind::Redaction) {
            copy.fill = Qt::black;
            copy.opacity = 1.0;
        }
        if (!canvas->document.updateAnnotation(id, copy))
            return true;
    }
    d->currentTool = tool;
    canvas->setTool(EditorView::Tool(tool));
    canvas->selectAnnotation(id);
    QSettings().setValue(keys::tool.name, tool);
    refreshProperties();
    return true;
}

void MainWindow::chooseShapeAppearance(int index)
{
    if (d->busy || index < 0)
        return;
    activeCanvas()->cancelColorPick();
    const int appearance = d->shapeAppearance->itemData(index).toInt();
    const int tool = d->propertyContextTool;
    {
        QSettings settings;
        // A shape that starts showing its fill needs a fill to show.
        if (!settings.contains(toolStyleKey(tool, u"fill"_s))) {
            QColor stroke = colorPreference(settings, toolStyleKey(tool, u"stroke"_s),
                                            colorPreference(settings, keys::stroke.name, QColor(0xdc3545)));
            stroke.setAlpha(255);
            settings.setValue(toolStyleKey(tool, u"fill"_s), stroke.name(QColor::HexArgb));
        }
        if (appearance != int(ShapeAppearance::Fill)
            && realPreference(toolStyleKey(tool, u"strokeWidth"_s), globalStrokeWidth(), 0.0, 1024.0) == 0.0)
            settings.setValue(toolStyleKey(tool, u"strokeWidth"_s), 3.0);
    }
    changeAnnotationStyle({u"shapeAppearance"_s, appearance});
}

} // namespace glimmora
