// What the properties dock shows: one context, either the selected object of
// the active canvas or the defaults for the next object of the current tool.
// The refresh has the PropertiesDock read that context's style and show it
// in its controls, hands the defaults to the canvas as its style for new
// objects, and keeps the tool, arrow, layer, centring and video-section
// commands in step.

#include "document/annotation.h"
#include "canvas/backgroundpanel.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "studio/stylecontrols.h"
#include "studio/styletools_p.h"
#include "video/editor/videoeditor.h"
#include "studio/capturecontroller.h"
#include "studio/propertiesdock.h"
#include "studio/windowmode.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Replaces the canvas's selected object (one that finishing a pending entry
// has just committed) when it is of a matching kind and `apply` changes it.
void updateCommittedObject(EditorView* canvas, const std::function<bool(AnnotationKind)>& kinds,
                           const std::function<bool(Annotation&)>& apply)
{
    // The pointer may be null when the id names no object, so it is tested before its kind is
    // read.
    const Annotation* selected = canvas->annotation(canvas->selectedId());
    if (canvas->selectedId().isEmpty() || !selected || !kinds(selected->kind))
        return;
    // The change is tried on a copy, and the document is touched only when `apply` reports a
    // difference. Handing over equal values on every refresh therefore causes no document update.
    Annotation copy = *selected;
    if (apply(copy))
        canvas->document().updateAnnotation(copy.id, copy);
}

// Stores `value` and tells whether that changed anything. Callers chain it as `assign(...) ||
// changed`, with the call on the left: written the other way round, the short circuit would skip
// every assignment after the first change.
template <typename T>
bool assign(T& member, const T& value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}

} // namespace

bool MainWindow::canEditDocument() const
{
    // A busy window normally blocks editing, but not while the capture controller reports being on
    // screen.
    const bool usable = !m_busy || m_capture->onScreen();
    // The video editor's readiness joins here once the window embeds one.
    return usable && !m_mode->archiveMode() && !m_mode->videoMode() && hasImage();
}

// Runs in a fixed order: the dock takes up the context first, because the later steps read its
// style, block size and context tool. `selected` is null when the canvas has no selection, and
// only then do defaults flow to the canvas.
void MainWindow::refreshProperties()
{
    refreshLayerActions();
    EditorView* canvas = activeCanvas();
    std::optional<Annotation> selection;
    // The object is copied, so `selected` stays valid whatever the calls below do to the
    // document's list.
    if (const Annotation* found = canvas->annotation(canvas->selectedId()); found && !canvas->selectedId().isEmpty())
        selection = *found;
    const Annotation* selected = selection ? &*selection : nullptr;

    m_properties->show(m_mode->currentTool(), selected);
    updateSidebarVisibility();
    m_properties->showContext(selected, m_mode->currentTool());
    refreshArrowControls(selected);
    // With an object selected the dock holds that object's style; handing it over would turn it
    // into the style of new objects.
    if (!selected)
        handDefaultsToCanvas();
    // `selected` is still the state from the start. If handing over the defaults has just
    // committed a pending entry, it remains null, and the new object gets its appearance through
    // the default path too.
    refreshAnnotationAppearance(selected);
    m_properties->showTextFormat();
    m_properties->showColors();
}

// Hands the defaults over in stages: block size, stroke and fill, font, text format, arrow look.
// Each stage starts from the canvas's current tool style and sets only its own fields, then brings
// a just committed object into line. An early return drops the later stages but keeps what was
// already handed over.
void MainWindow::handDefaultsToCanvas()
{
    EditorView* canvas = activeCanvas();
    if (canvas->backgroundPreviewBusy())
        return;

    const int blockSize = m_properties->blockSize();
    // A block size outside 2 to 256 is not handed over; the canvas keeps the one it has.
    if (blockSize >= 2 && blockSize <= 256) {
        Annotation look = canvas->toolStyle();
        look.blockSize = blockSize;
        canvas->setToolStyle(look);
        updateCommittedObject(
            canvas,
            [](AnnotationKind kind) { return isPrivacyAnnotation(kind) && kind != AnnotationKind::Redaction; },
            [blockSize](Annotation& a) { return assign(a.blockSize, blockSize); });
    }

    // Pending entries are finished before the style changes, so that the resulting object is there
    // for updateCommittedObject. If the dimension input does not finish, the text edit is not
    // tried, and the block size above is all that was handed over.
    if (!canvas->finishDimensionInput(true) || !canvas->finishTextEdit(true))
        return;
    const PropertiesDock::Style& style = m_properties->style();
    Annotation look = canvas->toolStyle();
    look.stroke = style.stroke;
    look.fill = style.fill;
    look.strokeWidth = style.strokeWidth;
    look.opacity = style.opacity;
    canvas->setToolStyle(look);
    updateCommittedObject(
        canvas, [](AnnotationKind) { return true; },
        [&style](Annotation& a) {
            // Images and spotlights take over the opacity alone; their stroke, fill and width stay
            // as they are.
            if (a.kind == AnnotationKind::Image || a.kind == AnnotationKind::Spotlight)
                return assign(a.opacity, style.opacity);
            bool changed = assign(a.stroke, style.stroke);
            changed = assign(a.fill, style.fill) || changed;
            changed = assign(a.strokeWidth, style.strokeWidth) || changed;
            return assign(a.opacity, style.opacity) || changed;
        });

    // Read afresh, so that the stroke and fill set above survive and only the two font fields
    // change.
    look = canvas->toolStyle();
    look.fontFamily = style.fontFamily;
    look.fontSize = style.fontSize;
    canvas->setToolStyle(look);
    updateCommittedObject(
        canvas,
        [](AnnotationKind kind) {
            return kind == AnnotationKind::Text || kind == AnnotationKind::Step || kind == AnnotationKind::Dimension;
        },
        [&style](Annotation& a) {
            const bool changed = assign(a.fontFamily, style.fontFamily);
            return assign(a.fontSize, style.fontSize) || changed;
        });

    // A running colour pick stops the hand-over here: stroke, fill and font have gone through,
    // text format and arrow look have not.
    if (canvas->colorPickActive())
        return;
    // One unusable value holds back the whole group: a line height of 20 leaves bold and italic
    // unset as well, while 25 passes.
    if (validAlignment(style.textAlignment) && std::isfinite(style.lineHeight) && style.lineHeight >= 25
        && style.lineHeight <= 400) {
        // Shared by the tool style, where the result is ignored, and the committed text object,
        // where it decides whether the document is updated.
        const auto textStyle = [&style](Annotation& a) {
            bool changed = assign(a.textAlignment, style.textAlignment);
            changed = assign(a.lineHeight, style.lineHeight) || changed;
            changed = assign(a.bold, style.bold) || changed;
            changed = assign(a.italic, style.italic) || changed;
            changed = assign(a.underline, style.underline) || changed;
            return assign(a.strikeOut, style.strikeOut) || changed;
        };
        look = canvas->toolStyle();
        textStyle(look);
        canvas->setToolStyle(look);
        updateCommittedObject(
            canvas, [](AnnotationKind kind) { return kind == AnnotationKind::Text; }, textStyle);
    }

    // The tool is tested first because commitPendingText acts on the canvas and must not run for
    // other tools here.
    if (m_mode->currentTool() == 1 && canvas->commitPendingText()) {
        // `style` is now the number of the arrow head and hides the dock style of the same name.
        const auto [style, doubleHeaded] = PropertiesDock::arrowDefaults();
        if (style < 4) {
            look = canvas->toolStyle();
            look.arrowHeadStyle = ArrowHeadStyle(style);
            look.doubleHeaded = doubleHeaded;
            canvas->setToolStyle(look);
            updateCommittedObject(
                canvas, [](AnnotationKind kind) { return kind == AnnotationKind::Arrow; },
                [style, doubleHeaded](Annotation& a) {
                    const bool changed = assign(a.arrowHeadStyle, ArrowHeadStyle(style));
                    return assign(a.doubleHeaded, doubleHeaded) || changed;
                });
        }
    }
}

// Takes the look of a dimension, shape or step from `selected`, or from the stored defaults when
// it is null, and shows it in the dock. Defaults also go to the canvas and to an object just
// committed; the look of a selected object is only shown. Other tools have nothing to do here.
void MainWindow::refreshAnnotationAppearance(const Annotation* selected)
{
    EditorView* canvas = activeCanvas();
    // Appearance defaults go to the canvas when it has nothing pending and
    // no colour pick running.
    const auto canvasTakes = [canvas, selected] {
        // The commit stands last because it has an effect: it must not run when there is a
        // selection, a busy preview or a colour pick. For the same reason canvasTakes is called
        // once per branch.
        return !selected && !canvas->backgroundPreviewBusy() && !canvas->colorPickActive()
            && canvas->commitPendingText();
    };
    // The branches read the fields of `selected` that belong to this tool, so the number has to
    // come from the dock's context, not from the window's current tool.
    const int tool = m_properties->contextTool();

    if (tool == kDimensionTool) {
        PropertiesDock::DimensionLook look;
        if (selected) {
            look.style = selected->dimensionStyle;
            look.shortWitnessLines = selected->dimensionShortWitnessLines;
            look.labelBackground = selected->dimensionLabelBackgroundEnabled;
            look.labelBackgroundColor = selected->dimensionLabelBackgroundColor;
        } else {
            look = PropertiesDock::dimensionDefaults();
        }
        m_properties->showDimensionLook(look);
        // Copied into locals because the Annotation declared below is also called `look` and hides
        // this one.
        const int style = look.style;
        const bool shortLines = look.shortWitnessLines;
        const bool labelBackground = look.labelBackground;
        const QColor labelColor = look.labelBackgroundColor;
        if (canvasTakes()) {
            const bool colourValid = labelColor.isValid();
            Annotation look = canvas->toolStyle();
            look.dimensionStyle = style;
            look.dimensionShortWitnessLines = shortLines;
            // An invalid colour holds back both label background fields, so the flag is not
            // switched without a usable colour. Style and witness lines still go over.
            if (colourValid) {
                look.dimensionLabelBackgroundEnabled = labelBackground;
                look.dimensionLabelBackgroundColor = labelColor;
            }
            canvas->setToolStyle(look);
            updateCommittedObject(
                canvas, [](AnnotationKind kind) { return kind == AnnotationKind::Dimension; },
                [&](Annotation& a) {
                    bool changed = assign(a.dimensionStyle, style);
                    changed = assign(a.dimensionShortWitnessLines, shortLines) || changed;
                    if (colourValid) {
                        changed = assign(a.dimensionLabelBackgroundEnabled, labelBackground) || changed;
                        changed = assign(a.dimensionLabelBackgroundColor, labelColor) || changed;
                    }
                    return changed;
                });
        }
    } else if (tool == 3 || tool == 4) {
        // Tools 3 and 4 each have a default of their own, hence the argument.
        ShapeAppearance appearance =
            selected ? selected->shapeAppearance : PropertiesDock::shapeAppearanceDefault(tool);
        if (canvasTakes()) {
            Annotation look = canvas->toolStyle();
            look.shapeAppearance = appearance;
            canvas->setToolStyle(look);
            updateCommittedObject(
                canvas,
                [](AnnotationKind kind) { return kind == AnnotationKind::Rectangle || kind == AnnotationKind::Ellipse; },
                [appearance](Annotation& a) {
                    if (a.shapeAppearance == appearance)
                        return false;
                    // Leaving the automatic look must not leave an invisible
                    // shape, and an outline needs a width.
                    if (a.shapeAppearance == ShapeAppearance::Automatic && a.fill.alpha() == 0)
                        a.fill = opaque(a.stroke);
                    // Only a width of exactly zero is replaced: going to Outline, 0 becomes 3.0
                    // and 0.5 stays. Fill needs no outline and leaves the width alone.
                    if ((appearance == ShapeAppearance::Outline || appearance == ShapeAppearance::OutlineAndFill)
                        && a.strokeWidth == 0.0)
                        a.strokeWidth = 3.0;
                    // Set last, because the test for leaving the automatic look reads the old
                    // value.
                    a.shapeAppearance = appearance;
                    return true;
                });
        }
        // The automatic look is resolved for display only, after the canvas has received the
        // unresolved value. A fully transparent fill shows as Outline; a visible fill shows as
        // OutlineAndFill with a visible stroke of width 2, and as Fill when that width is 0.
        if (appearance == ShapeAppearance::Automatic) {
            if (m_properties->style().fill.alpha() == 0)
                appearance = ShapeAppearance::Outline;
            else if (m_properties->style().stroke.alpha() > 0 && m_properties->style().strokeWidth > 0)
                appearance = ShapeAppearance::OutlineAndFill;
            else
                appearance = ShapeAppearance::Fill;
        }
        m_properties->showShapeAppearance(appearance);
    } else if (tool == kStepTool) {
        const StepAppearance appearance =
            selected ? selected->stepAppearance : PropertiesDock::stepAppearanceDefault();
        // The smaller side counts as the diameter, so bounds of 40 by 32 show 32.
        const double diameter = selected ? std::min(selected->bounds.width(), selected->bounds.height())
                                         : PropertiesDock::stepDiameterDefault();
        m_properties->showStepLook(appearance, diameter);
        if (canvasTakes()) {
            Annotation look = canvas->toolStyle();
            look.stepAppearance = appearance;
            canvas->setToolStyle(look);
            // A diameter that is not finite or lies outside 1 to 32768 is left out, but the step's
            // appearance is still handed over.
            const bool usableDiameter = std::isfinite(diameter) && diameter >= 1 && diameter <= 32768;
            if (usableDiameter)
                canvas->setStepDiameter(diameter);
            updateCommittedObject(
                canvas, [](AnnotationKind kind) { return kind == AnnotationKind::Step; },
                [appearance, diameter, usableDiameter](Annotation& a) {
                    bool changed = assign(a.stepAppearance, appearance);
                    if (usableDiameter && std::min(a.bounds.width(), a.bounds.height()) != diameter) {
                        // Resizing keeps the centre in place: a 20 by 20 step at (10, 10) has its
                        // centre at (20, 20), and with diameter 30 it moves to (5, 5).
                        const QPointF centre = a.bounds.center();
                        a.bounds = QRectF(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
                        changed = true;
                    }
                    return changed;
                });
        }
    }
}

void MainWindow::refreshArrowControls(const Annotation* selected)
{
    QAction* arrowTool = toolActionFor(m_toolActions, 1);
    // Without the arrow tool's action nothing is refreshed, neither the dock's arrow controls nor
    // the menu commands.
    if (!arrowTool)
        return;
    std::optional<Annotation> found;
    // Null makes the method look up the canvas's selection itself. The object is copied into
    // `found`, which has to outlive the uses of `selected` below.
    if (!selected) {
        EditorView* canvas = activeCanvas();
        if (const Annotation* a = canvas->annotation(canvas->selectedId()); a && !canvas->selectedId().isEmpty())
            found = *a;
        selected = found ? &*found : nullptr;
    }
    int style = 0;
    bool doubleHeaded = false;
    // A selected object of another kind counts like no selection: the controls then show the arrow
    // defaults.
    if (selected && selected->kind == AnnotationKind::Arrow) {
        style = int(selected->arrowHeadStyle);
        doubleHeaded = selected->doubleHeaded;
    } else {
        const PropertiesDock::ArrowLook look = PropertiesDock::arrowDefaults();
        style = look.headStyle;
        doubleHeaded = look.doubleHeaded;
    }

    const bool editable = canEditDocument();
    m_properties->showArrowLook(style, doubleHeaded, editable);
    // The const view keeps the loop from detaching the shared Qt list.
    for (QAction* action : std::as_const(m_arrowStyleActions)) {
        action->setEnabled(editable);
        action->setChecked(action->data().toInt() == style);
    }
    m_doubleHeadedArrowAction->setEnabled(editable);
    m_doubleHeadedArrowAction->setChecked(doubleHeaded);

    const QVariant shownStyle = arrowTool->property("arrowHeadStylePreview");
    const QVariant shownDouble = arrowTool->property("doubleHeadedPreview");
    // The look last drawn is remembered on the tool's action, and the icons are rebuilt only when
    // it differs. The validity tests matter on the first run: missing properties convert to 0 and
    // false, which would match a single head of style 0 and leave the icons unset.
    if (shownStyle.isValid() && shownStyle.toInt() == style && shownDouble.isValid()
        && shownDouble.toBool() == doubleHeaded)
        return;
    arrowTool->setProperty("arrowHeadStylePreview", style);
    arrowTool->setProperty("doubleHeadedPreview", doubleHeaded);
    // The icon takes ownership of the engine it is given, so each one gets a new engine and
    // nothing is deleted here.
    arrowTool->setIcon(QIcon(new ArrowPreviewIcon(style, doubleHeaded)));
    // Drawn with two heads whatever the current state, so the command pictures what it switches
    // on; only the head style varies.
    m_doubleHeadedArrowAction->setIcon(QIcon(new ArrowPreviewIcon(style, true)));
    // One picture per head, for its command and its item in the dock.
    QList<QIcon> icons;
    for (QAction* action : std::as_const(m_arrowStyleActions)) {
        const QIcon icon(new ArrowPreviewIcon(action->data().toInt(), doubleHeaded));
        action->setIcon(icon);
        icons.append(icon);
    }
    // The icons are in the order of m_arrowStyleActions, and the dock has to match them to its
    // items by that order.
    m_properties->setArrowStyleIcons(icons);
}

void MainWindow::refreshLayerActions()
{
    EditorView* canvas = activeCanvas();
    const QList<Annotation>& annotations = canvas->document().state().annotations;
    // Stays -1 when nothing is selected or the id is not in the list, which disables all four
    // layer commands below.
    qsizetype index = -1;
    if (!canvas->selectedId().isEmpty()) {
        for (qsizetype i = 0; i < annotations.size() && index < 0; ++i) {
            if (annotations.at(i).id == canvas->selectedId())
                index = i;
        }
    }
    const bool editable = canEditDocument();
    // Centring depends on the document being editable alone, not on a selection.
    m_properties->setCenteringEnabled(editable);
    for (QAction* action : {m_centerHorizontalAction, m_centerVerticalAction})
        action->setEnabled(editable);
    // The end of the list is the top layer. Of three objects, index 0 can only be raised, index 2
    // only lowered and index 1 both; a single object can do neither.
    const bool raisable = editable && index >= 0 && index < annotations.size() - 1;
    const bool lowerable = editable && index > 0;
    m_layerTopAction->setEnabled(raisable);
    m_layerUpAction->setEnabled(raisable);
    m_layerBottomAction->setEnabled(lowerable);
    m_layerDownAction->setEnabled(lowerable);
}

void MainWindow::refreshVideoToolActions()
{
    // Can be called before the tool group exists; there is then nothing to bring into step.
    if (!m_toolGroup)
        return;
    const bool videoShown = m_mode->videoShown();
    const bool videoHeld = m_videoEditor && m_videoEditor->videoOpen();
    for (QAction* action : std::as_const(m_videoSectionActions)) {
        action->setVisible(videoShown);
        if (videoShown) {
            // The same exception as in canEditDocument: being busy does not count while the
            // capture is on screen. A video must also be open.
            action->setEnabled(!(m_busy && !m_capture->onScreen()) && videoHeld);
            action->setChecked(action->property("videoToolSection").toInt() == m_mode->videoToolSection());
        } else {
            action->setEnabled(false);
            action->setChecked(false);
        }
    }
    // An active section holds the check mark, so the editing tools below are not checked beside
    // it. A negative section means none is chosen, and the marking goes on.
    if (videoShown && m_mode->videoToolSection() >= 0)
        return;
    // Background editing takes precedence over the current tool, which therefore stays unmarked
    // here.
    if (m_mode->backgroundEditing()) {
        m_backgroundAction->setChecked(true);
        return;
    }
    for (QAction* action : m_toolGroup->actions()) {
        const QVariant tool = action->property("editorTool");
        if (tool.isValid())
            action->setChecked(tool.toInt() == m_mode->currentTool());
    }
}

void MainWindow::setBackgroundEditing(bool on)
{
    // The mode decides whether the switch takes effect. The code below asks it for the resulting
    // state instead of relying on `on`, so the action's check mark agrees with the mode even if
    // the request was not followed.
    const bool ended = m_mode->setBackgroundEditing(on);
    if (m_mode->backgroundEditing())
        buildBackgroundPanel();
    m_backgroundAction->setChecked(m_mode->backgroundEditing());
    // Leaving background editing gives the check mark back to the tool that is current in the
    // mode.
    if (ended) {
        for (QAction* action : findChildren<QAction*>()) {
            const QVariant tool = action->property("editorTool");
            if (tool.isValid())
                action->setChecked(tool.toInt() == m_mode->currentTool());
        }
    }
    // Comes last, when the mode is settled and the background panel, if needed, has been built.
    updateSidebarVisibility();
}

} // namespace glimmora
