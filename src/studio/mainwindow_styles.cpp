// Style changes. Every style control of the dock ends
// in changeAnnotationStyle: the change goes to what is selected (or, shared,
// to every object that takes it, as one undo step) and becomes the default
// of the tool whose properties the dock shows, and when shared of every
// tool whose objects take it (PropertiesDock::rememberDefaults).

#include "app/colorswatch.h"
#include "app/settings.h"
#include "document/annotation.h"
#include "document/document.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "studio/styletools_p.h"
#include "app/settingskeys.h"
#include "studio/propertiesdock.h"
#include "studio/windowmode.h"

#include <QAction>
#include <QColorDialog>
#include <QCoreApplication>
#include <QSettings>

#include <array>
#include <cmath>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The returned pointer reaches into the passed state's list, so it holds only while that list is
// unchanged. An empty id or one without a match gives null.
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

// Settings are read afresh on each call, so a changed preference counts at once. The fallback and
// both limits go to settingsReal with the raw value.
double realPreference(const QString& key, double fallback, double min, double max)
{
    return settingsReal(QSettings().value(key), fallback, min, max);
}

QColor colorPreference(QSettings& settings, const QString& key, const QColor& fallback)
{
    return settingsColor(settings.value(key), fallback);
}

double globalStrokeWidth()
{
    return readBaseStrokeWidth();
}

// Null when no action carries the tool number. The validity check matters for tool 0: an action
// without the property yields an invalid variant, whose toInt() is also 0 and would match.
QAction* toolActionFor(const QList<QAction*>& actions, int tool)
{
    for (QAction* action : actions) {
        const QVariant value = action->property("editorTool");
        if (value.isValid() && value.toInt() == tool)
            return action;
    }
    return nullptr;
}

// A change that is refused or fails to apply still refreshes the dock, so its controls go back to
// showing the values in force.
void MainWindow::changeAnnotationStyle(const AnnotationStylePatch& patch)
{
    if (m_busy || m_mode->archiveMode()) {
        refreshProperties();
        return;
    }
    // Tool, sharing and selection are read before the pending text is committed, because the
    // commit can alter the selection and with it what the dock shows.
    const int contextTool = m_properties->defaultsTool();
    const bool shared = m_properties->styleShared();
    EditorView* canvas = activeCanvas();
    const bool hadSelection = !canvas->selectedId().isEmpty();
    if (!canvas->commitPendingText())
        return;

    Document& document = canvas->document();
    // Asked again after the commit. If an object is selected now but none was before, hadSelection
    // is false and only that object is changed, even with sharing on.
    if (!canvas->selectedId().isEmpty()) {
        // The embedded video editor's overlays change through its timeline
        // once the window has one; until then the active canvas is always
        // the image canvas.
        if (shared && hadSelection) {
            DocumentState state = document.state();
            bool changed = false;
            // The patch call must stand left of the ||. With changed first, short-circuiting would
            // skip every annotation after the first one that took the patch.
            for (Annotation& annotation : state.annotations)
                changed = applyAnnotationStylePatch(annotation, patch) || changed;
            // When no object takes the patch, nothing is committed and no empty undo step arises,
            // yet the defaults below are still stored. A failed commit returns before them.
            if (changed
                && !document.commit(state, QCoreApplication::translate("glimmora::Document", "Objektstile ändern"),
                                    -1)) {
                refreshProperties();
                return;
            }
        } else if (const Annotation* selected = annotationWithId(document.state(), canvas->selectedId())) {
            Annotation copy = *selected;
            if (applyAnnotationStylePatch(copy, patch) && !document.updateAnnotation(copy.id, copy)) {
                refreshProperties();
                return;
            }
        }
    }
    // A selected dimension restyled on its own keeps the tool's default.
    const bool writeOwn = !(contextTool == kDimensionTool && hadSelection && !shared);
    // Reached without a selection too, where the defaults are all that changes.
    PropertiesDock::rememberDefaults(contextTool, patch, shared, writeOwn);
    refreshProperties();
}

// Restyles a selected arrow in place; otherwise switches to the arrow tool and changes its
// defaults.
void MainWindow::chooseArrowStyle(const AnnotationStylePatch& patch)
{
    QAction* arrowTool = toolActionFor(m_toolActions, kArrowTool);
    if (m_busy || m_mode->archiveMode() || !arrowTool || !arrowTool->isEnabled())
        return;
    EditorView* canvas = activeCanvas();
    if (!canvas->commitPendingText())
        return;
    canvas->cancelColorPick();
    setBackgroundEditing(false);
    if (m_properties->contextTool() == kArrowTool && !canvas->selectedId().isEmpty()) {
        changeAnnotationStyle(patch);
        return;
    }
    // The selection is dropped first, so that changeAnnotationStyle finds no object to patch and
    // leaves the previously selected one alone.
    canvas->selectAnnotation(QString());
    m_mode->setCurrentTool(kArrowTool);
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
    chooseStyleColor(color, m_properties->paletteColorsFill());
}

// Only the fill dialog offers an alpha channel. A cancelled dialog returns an invalid color, which
// changes no style and just makes the dock show its current colors again.
void MainWindow::editStyleColor(bool fill)
{
    if (m_busy) {
        m_properties->showColors();
        return;
    }
    activeCanvas()->cancelColorPick();
    QColor color;
    if (fill) {
        color =
            QColorDialog::getColor(m_properties->style().fill, this, tr("Füllfarbe"), QColorDialog::ShowAlphaChannel);
    } else {
        const bool shape = m_properties->contextTool() == 3 || m_properties->contextTool() == 4;
        color = QColorDialog::getColor(m_properties->style().stroke, this,
                                       shape ? tr("Randfarbe") : tr("Linien- und Textfarbe"));
    }
    if (color.isValid())
        chooseStyleColor(color, fill);
    else
        m_properties->showColors();
}

void MainWindow::rememberStepResize(double diameter, double fontSize)
{
    PropertiesDock::rememberStepResize(diameter, fontSize);
}

// Turns the selected concealment into the kind belonging to the tool. False means the tool or the
// selection is no concealment; true also covers a busy window and a failed update, where nothing
// changes.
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
    const Annotation* selected = annotationWithId(canvas->document().state(), canvas->selectedId());
    if (!selected
        || (selected->kind != AnnotationKind::Redaction && selected->kind != AnnotationKind::Pixelate
            && selected->kind != AnnotationKind::Blur && selected->kind != AnnotationKind::BlurSmooth))
        return false;
    if (m_busy)
        return true;

    // Copied because selected points into the document's state, which the update may replace,
    // while the id is still needed to select the object again.
    const QString id = selected->id;
    if (selected->kind != kind) {
        Annotation copy = *selected;
        copy.kind = kind;
        // A redaction hides everything beneath it.
        if (kind == AnnotationKind::Redaction) {
            // These values stay in the annotation: a redaction later turned into a blur keeps the
            // black fill and the opacity of 1.0, since only the kind is changed then.
            copy.fill = Qt::black;
            copy.opacity = 1.0;
        }
        if (!canvas->document().updateAnnotation(id, copy))
            return true;
    }
    m_mode->setCurrentTool(tool);
    canvas->setTool(EditorView::Tool(tool));
    // Selected again after the tool switch, so the converted object ends up selected whatever
    // setTool does to the selection.
    canvas->selectAnnotation(id);
    QSettings().setValue(keys::tool.name, tool);
    refreshProperties();
    return true;
}

void MainWindow::chooseShapeAppearance(int appearance)
{
    if (m_busy)
        return;
    activeCanvas()->cancelColorPick();
    // Runs before the style change, while the context tool is still the one whose appearance was
    // chosen.
    PropertiesDock::prepareShapeAppearance(m_properties->contextTool(), appearance);
    changeAnnotationStyle({u"shapeAppearance"_s, appearance});
}

} // namespace glimmora
