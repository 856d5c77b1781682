// What the properties dock shows: one context, either the selected object of
// the active canvas or the defaults for the next object of the current tool.
// The refresh has the PropertiesDock read that context's style, fills every
// control from it with their signals blocked, hands the defaults to the
// canvas as its style for new objects, and keeps the tool, arrow, layer,
// centring and video-section commands in step.

#include "app/colorswatch.h"
#include "document/annotation.h"
#include "canvas/backgroundpanel.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "studio/stylecontrols.h"
#include "studio/styletools_p.h"
#include "video/editor/videoeditor.h"
#include "app/settingskeys.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>

#include <cmath>
#include <functional>
#include <optional>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Sets a control with its signals blocked, so a refresh never starts the
// control's own reaction.
template <typename Widget, typename Change>
void quietly(Widget* widget, Change change)
{
    const QSignalBlocker blocker(widget);
    change(widget);
}

// The widget that forms a row's field: the container that the form
// alignment or a compound row put around the control, else the control.
QWidget* rowField(QWidget* control)
{
    QWidget* parent = control->parentWidget();
    if (parent && parent->property("settingsFieldContainer").toBool())
        return parent;
    return control;
}

// Replaces the canvas's selected object (one that finishing a pending entry
// has just committed) when it is of a matching kind and `apply` changes it.
void updateCommittedObject(EditorView* canvas, const std::function<bool(AnnotationKind)>& kinds,
                           const std::function<bool(Annotation&)>& apply)
{
    const Annotation* selected = canvas->annotation(canvas->selectedId());
    if (canvas->selectedId().isEmpty() || !selected || !kinds(selected->kind))
        return;
    Annotation copy = *selected;
    if (apply(copy))
        canvas->document().updateAnnotation(copy.id, copy);
}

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
    const bool usable = !d->busy || d->capture.onScreen();
    // The video editor's readiness joins here once the window embeds one.
    return usable && !d->archiveMode && !d->videoMode && hasImage();
}

void MainWindow::refreshProperties()
{
    refreshLayerActions();
    EditorView* canvas = activeCanvas();
    std::optional<Annotation> selection;
    if (const Annotation* found = canvas->annotation(canvas->selectedId()); found && !canvas->selectedId().isEmpty())
        selection = *found;
    const Annotation* selected = selection ? &*selection : nullptr;

    d->properties.show(d->currentTool, selected);
    updateSidebarVisibility();
    refreshPropertyContext(selected);
    refreshArrowControls(selected);

    const bool step = selected && selected->kind == AnnotationKind::Step;
    d->sequenceValue->setEnabled(step);
    quietly(d->sequenceValue, [&](QSpinBox* box) { box->setValue(step ? selected->sequenceValue : 1); });

    if (selected) {
        quietly(d->concealmentStrength, [&](QSpinBox* box) { box->setValue(selected->blockSize); });
    } else {
        const int blockSize = PropertiesDock::blockSizeDefault(d->currentTool);
        quietly(d->concealmentStrength, [&](QSpinBox* box) { box->setValue(blockSize); });
    }

    const PropertiesDock::Style& style = d->properties.style();
    quietly(d->strokeWidth, [&](QDoubleSpinBox* box) { box->setValue(style.strokeWidth); });
    quietly(d->opacity, [&](QDoubleSpinBox* box) { box->setValue(100.0 * style.opacity); });
    quietly(d->fontFamily, [&](QFontComboBox* box) { box->setCurrentFont(QFont(style.fontFamily)); });
    quietly(d->fontPixelSize, [&](QDoubleSpinBox* box) { box->setValue(style.fontSize); });
    if (!selected)
        handDefaultsToCanvas();
    refreshAnnotationAppearance(selected);
    refreshTextFormatControls();
    refreshColorButtons();
}

void MainWindow::handDefaultsToCanvas()
{
    EditorView* canvas = activeCanvas();
    if (canvas->backgroundPreviewBusy())
        return;

    const int blockSize = d->concealmentStrength->value();
    if (blockSize >= 2 && blockSize <= 256) {
        Annotation look = canvas->toolStyle();
        look.blockSize = blockSize;
        canvas->setToolStyle(look);
        updateCommittedObject(
            canvas,
            [](AnnotationKind kind) { return isPrivacyAnnotation(kind) && kind != AnnotationKind::Redaction; },
            [blockSize](Annotation& a) { return assign(a.blockSize, blockSize); });
    }

    if (!canvas->finishDimensionInput(true) || !canvas->finishTextEdit(true))
        return;
    const PropertiesDock::Style& style = d->properties.style();
    Annotation look = canvas->toolStyle();
    look.stroke = style.stroke;
    look.fill = style.fill;
    look.strokeWidth = style.strokeWidth;
    look.opacity = style.opacity;
    canvas->setToolStyle(look);
    updateCommittedObject(
        canvas, [](AnnotationKind) { return true; },
        [&style](Annotation& a) {
            if (a.kind == AnnotationKind::Image || a.kind == AnnotationKind::Spotlight)
                return assign(a.opacity, style.opacity);
            bool changed = assign(a.stroke, style.stroke);
            changed = assign(a.fill, style.fill) || changed;
            changed = assign(a.strokeWidth, style.strokeWidth) || changed;
            return assign(a.opacity, style.opacity) || changed;
        });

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

    if (canvas->colorPickActive())
        return;
    if (validAlignment(style.textAlignment) && std::isfinite(style.lineHeight) && style.lineHeight >= 25
        && style.lineHeight <= 400) {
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

    if (d->currentTool == 1 && canvas->commitPendingText()) {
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

void MainWindow::refreshPropertyContext(const Annotation* selected)
{
    const int tool = d->properties.contextTool();
    const bool image = d->properties.imageContext();

    quietly(d->shareToolStyle, [&](QCheckBox* box) {
        box->setChecked(PropertiesDock::sharesStyle(d->properties.defaultsTool()));
    });

    QString context = tr("Auswahl");
    if (image) {
        context = tr("Bild");
    } else {
        for (const QAction* action : findChildren<QAction*>()) {
            const QVariant value = action->property("editorTool");
            if (value.isValid() && value.toInt() == tool)
                context = action->text();
        }
    }
    d->propertyContextLabel->setText(context);
    d->propertyContextLabel->setToolTip(selected ? tr("Eigenschaften des ausgewählten Objekts")
                                                 : tr("Vorgaben für neue Objekte"));

    using Row = PropertiesDock::Row;
    const PropertiesDock::Rows rows = d->properties.rows();
    const bool targetTool = d->properties.fillChoosable();
    quietly(d->colorTarget, [&](QComboBox* box) { box->setCurrentIndex(PropertiesDock::colorsFill(tool) ? 1 : 0); });
    d->colorTarget->setEnabled(targetTool);

    auto* form = static_cast<QFormLayout*>(d->dockContent->layout());
    const auto show = [form, rows](QWidget* control, Row row) {
        form->setRowVisible(rowField(control), rows.testFlag(row));
    };
    show(d->arrowStyleControls, Row::ArrowHead);
    show(d->doubleHeadedArrow, Row::DoubleHead);
    show(d->shapeAppearanceControls, Row::ShapeAppearance);
    show(d->shapeColorButtons, Row::ShapeColors);
    show(d->stepAppearance, Row::StepAppearance);
    show(d->stepDiameter, Row::StepDiameter);
    show(d->sequenceValue, Row::Sequence);
    show(d->dimensionStyle, Row::DimensionStyle);
    show(d->shortWitnessLines, Row::ShortWitnessLines);
    show(d->dimensionLabelBackgroundRow, Row::LabelBackground);
    show(d->concealmentType, Row::ConcealmentType);
    if (rows.testFlag(Row::ConcealmentType))
        quietly(d->concealmentType, [tool](QComboBox* box) { box->setCurrentIndex(box->findData(tool)); });
    show(d->concealmentStrength, Row::ConcealmentStrength);
    show(d->colorHeaderRow, Row::ColorHeader);
    show(d->colorPalette, Row::Palette);
    const bool colourContext = rows.testFlag(Row::ColorHeader);
    d->colorTarget->setVisible(colourContext && targetTool);
    d->colorHeading->setVisible(colourContext && !targetTool);
    show(d->strokeWidth, Row::StrokeWidth);
    show(d->opacity, Row::Opacity);
    show(d->fontFamily, Row::Font);
    show(d->fontPixelSize, Row::FontSize);
    show(d->textAlignmentControls, Row::Alignment);
    show(d->textLineHeight, Row::LineHeight);
    show(d->textFormatControls, Row::Format);

    const bool spotlight = d->properties.opacityDarkens();
    if (auto* label = qobject_cast<QLabel*>(form->labelForField(rowField(d->opacity))))
        label->setText(spotlight ? tr("Abdunkelung") : tr("Deckkraft"));
    d->opacity->setToolTip(spotlight ? tr("Abdunkelung der Umgebung in Prozent (0–100).")
                                     : tr("Deckkraft in ganzen Prozent (0–100)."));

    d->propertiesHelp->setProperty("role", u"muted"_s);
    d->propertiesHelp->setText(d->properties.helpText());
}

void MainWindow::refreshAnnotationAppearance(const Annotation* selected)
{
    EditorView* canvas = activeCanvas();
    // Appearance defaults go to the canvas when it has nothing pending and
    // no colour pick running.
    const auto canvasTakes = [canvas, selected] {
        return !selected && !canvas->backgroundPreviewBusy() && !canvas->colorPickActive()
            && canvas->commitPendingText();
    };
    const int tool = d->properties.contextTool();

    if (tool == kDimensionTool) {
        int style = 0;
        bool shortLines = false;
        bool labelBackground = false;
        QColor labelColor(Qt::white);
        if (selected) {
            style = selected->dimensionStyle;
            shortLines = selected->dimensionShortWitnessLines;
            labelBackground = selected->dimensionLabelBackgroundEnabled;
            labelColor = selected->dimensionLabelBackgroundColor;
        } else {
            const PropertiesDock::DimensionLook look = PropertiesDock::dimensionDefaults();
            style = look.style;
            shortLines = look.shortWitnessLines;
            labelBackground = look.labelBackground;
            labelColor = look.labelBackgroundColor;
        }
        d->properties.setLabelBackgroundColor(labelColor);
        quietly(d->dimensionLabelBackgroundEnabled, [&](QCheckBox* box) { box->setChecked(labelBackground); });
        setColorSwatchIcon(d->dimensionLabelBackgroundColor, labelColor);
        quietly(d->dimensionStyle, [&](QComboBox* box) { box->setCurrentIndex(box->findData(style)); });
        quietly(d->shortWitnessLines, [&](QCheckBox* box) { box->setChecked(shortLines); });
        if (canvasTakes()) {
            const bool colourValid = labelColor.isValid();
            Annotation look = canvas->toolStyle();
            look.dimensionStyle = style;
            look.dimensionShortWitnessLines = shortLines;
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
                    if ((appearance == ShapeAppearance::Outline || appearance == ShapeAppearance::OutlineAndFill)
                        && a.strokeWidth == 0.0)
                        a.strokeWidth = 3.0;
                    a.shapeAppearance = appearance;
                    return true;
                });
        }
        if (appearance == ShapeAppearance::Automatic) {
            if (d->properties.style().fill.alpha() == 0)
                appearance = ShapeAppearance::Outline;
            else if (d->properties.style().stroke.alpha() > 0 && d->properties.style().strokeWidth > 0)
                appearance = ShapeAppearance::OutlineAndFill;
            else
                appearance = ShapeAppearance::Fill;
        }
        quietly(d->shapeAppearance, [&](QComboBox* box) { box->setCurrentIndex(box->findData(int(appearance))); });
        setColorSwatchIcon(d->shapeStrokeColor, d->properties.style().stroke);
        setColorSwatchIcon(d->shapeFillColor, d->properties.style().fill);
    } else if (tool == kStepTool) {
        const StepAppearance appearance =
            selected ? selected->stepAppearance : PropertiesDock::stepAppearanceDefault();
        const double diameter = selected ? std::min(selected->bounds.width(), selected->bounds.height())
                                         : PropertiesDock::stepDiameterDefault();
        quietly(d->stepAppearance, [&](QComboBox* box) { box->setCurrentIndex(box->findData(int(appearance))); });
        quietly(d->stepDiameter, [&](QDoubleSpinBox* box) { box->setValue(diameter); });
        auto* form = static_cast<QFormLayout*>(d->dockContent->layout());
        form->setRowVisible(rowField(d->strokeWidth), appearance == StepAppearance::Outlined);
        if (canvasTakes()) {
            Annotation look = canvas->toolStyle();
            look.stepAppearance = appearance;
            canvas->setToolStyle(look);
            const bool usableDiameter = std::isfinite(diameter) && diameter >= 1 && diameter <= 32768;
            if (usableDiameter)
                canvas->setStepDiameter(diameter);
            updateCommittedObject(
                canvas, [](AnnotationKind kind) { return kind == AnnotationKind::Step; },
                [appearance, diameter, usableDiameter](Annotation& a) {
                    bool changed = assign(a.stepAppearance, appearance);
                    if (usableDiameter && std::min(a.bounds.width(), a.bounds.height()) != diameter) {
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
    QAction* arrowTool = toolActionFor(d->toolActions, 1);
    if (!d->arrowHeadStyle || !d->doubleHeadedArrow || !arrowTool)
        return;
    std::optional<Annotation> found;
    if (!selected) {
        EditorView* canvas = activeCanvas();
        if (const Annotation* a = canvas->annotation(canvas->selectedId()); a && !canvas->selectedId().isEmpty())
            found = *a;
        selected = found ? &*found : nullptr;
    }
    int style = 0;
    bool doubleHeaded = false;
    if (selected && selected->kind == AnnotationKind::Arrow) {
        style = int(selected->arrowHeadStyle);
        doubleHeaded = selected->doubleHeaded;
    } else {
        const PropertiesDock::ArrowLook look = PropertiesDock::arrowDefaults();
        style = look.headStyle;
        doubleHeaded = look.doubleHeaded;
    }

    quietly(d->arrowHeadStyle, [&](QComboBox* box) { box->setCurrentIndex(box->findData(style)); });
    quietly(d->doubleHeadedArrow, [&](QCheckBox* box) { box->setChecked(doubleHeaded); });
    const bool editable = canEditDocument();
    d->arrowHeadStyle->setEnabled(editable);
    d->doubleHeadedArrow->setEnabled(editable);
    for (QAction* action : std::as_const(d->arrowStyleActions)) {
        action->setEnabled(editable);
        action->setChecked(action->data().toInt() == style);
    }
    d->doubleHeadedArrowAction->setEnabled(editable);
    d->doubleHeadedArrowAction->setChecked(doubleHeaded);

    const QVariant shownStyle = arrowTool->property("arrowHeadStylePreview");
    const QVariant shownDouble = arrowTool->property("doubleHeadedPreview");
    if (shownStyle.isValid() && shownStyle.toInt() == style && shownDouble.isValid()
        && shownDouble.toBool() == doubleHeaded)
        return;
    arrowTool->setProperty("arrowHeadStylePreview", style);
    arrowTool->setProperty("doubleHeadedPreview", doubleHeaded);
    arrowTool->setIcon(QIcon(new ArrowPreviewIcon(style, doubleHeaded)));
    d->doubleHeadedArrowAction->setIcon(QIcon(new ArrowPreviewIcon(style, true)));
    for (int i = 0; i < d->arrowHeadStyle->count(); ++i) {
        const QIcon icon(new ArrowPreviewIcon(d->arrowHeadStyle->itemData(i).toInt(), doubleHeaded));
        d->arrowHeadStyle->setItemIcon(i, icon);
        if (i < d->arrowStyleActions.size())
            d->arrowStyleActions.at(i)->setIcon(icon);
    }
}

void MainWindow::refreshColorButtons()
{
    const bool fill = d->colorTarget->currentData().toString() == "fill"_L1;
    const PropertiesDock::Style& style = d->properties.style();
    const QColor shown = fill ? style.fill : style.stroke;
    bool matched = false;
    for (QPushButton* button : std::as_const(d->colorButtons)) {
        const bool match = button->property("presetColor").value<QColor>() == shown;
        button->setChecked(match);
        matched = matched || match;
        button->setAccessibleName((fill ? tr("Füllung: ") : tr("Linie und Text: ")) + button->toolTip());
    }
    d->customColorButton->setChecked(!matched);
    d->customColorButton->setAccessibleName(fill ? tr("Eigene Füllfarbe") : tr("Eigene Linien- und Textfarbe"));
    d->customColorButton->setToolTip(tr("Eigene Farbe …\nAktuell: %1 · Deckkraft %2 %")
                                         .arg(shown.name(QColor::HexRgb))
                                         .arg(std::lround(shown.alpha() * 100.0 / 255.0)));
}

void MainWindow::refreshTextFormatControls()
{
    const PropertiesDock::Style& style = d->properties.style();
    quietly(d->textLineHeight, [&](QDoubleSpinBox* box) { box->setValue(style.lineHeight); });
    for (QAbstractButton* button : std::as_const(d->alignmentButtons))
        quietly(button, [&](QAbstractButton* b) {
            b->setChecked(b->property("textAlignment").toInt() == style.textAlignment);
        });
    for (QAbstractButton* button : std::as_const(d->formatButtons)) {
        const QString key = button->property("textFormat").toString();
        const bool on = key == "bold"_L1        ? style.bold
                        : key == "italic"_L1    ? style.italic
                        : key == "underline"_L1 ? style.underline
                                                : style.strikeOut;
        quietly(button, [on](QAbstractButton* b) { b->setChecked(on); });
    }
}

void MainWindow::refreshLayerActions()
{
    EditorView* canvas = activeCanvas();
    const QList<Annotation>& annotations = canvas->document().state().annotations;
    qsizetype index = -1;
    if (!canvas->selectedId().isEmpty()) {
        for (qsizetype i = 0; i < annotations.size() && index < 0; ++i) {
            if (annotations.at(i).id == canvas->selectedId())
                index = i;
        }
    }
    const bool editable = canEditDocument();
    for (QAbstractButton* button : std::as_const(d->centerButtons))
        button->setEnabled(editable);
    for (QAction* action : std::as_const(d->centerActions))
        action->setEnabled(editable);
    if (d->layerActions.size() != 4)
        return;
    const bool raisable = editable && index >= 0 && index < annotations.size() - 1;
    const bool lowerable = editable && index > 0;
    d->layerTopAction->setEnabled(raisable);
    d->layerUpAction->setEnabled(raisable);
    d->layerBottomAction->setEnabled(lowerable);
    d->layerDownAction->setEnabled(lowerable);
}

void MainWindow::refreshVideoToolActions()
{
    if (!d->toolGroup)
        return;
    const bool videoShown = d->videoMode && !d->archiveMode;
    const bool videoHeld = d->videoEditor && d->videoEditor->videoOpen();
    for (QAction* action : std::as_const(d->videoSectionActions)) {
        action->setVisible(videoShown);
        if (videoShown) {
            action->setEnabled(!(d->busy && !d->capture.onScreen()) && videoHeld);
            action->setChecked(action->property("videoToolSection").toInt() == d->videoToolSection);
        } else {
            action->setEnabled(false);
            action->setChecked(false);
        }
    }
    if (videoShown && d->videoToolSection >= 0)
        return;
    if (d->backgroundEditing) {
        d->backgroundAction->setChecked(true);
        return;
    }
    for (QAction* action : d->toolGroup->actions()) {
        const QVariant tool = action->property("editorTool");
        if (tool.isValid())
            action->setChecked(tool.toInt() == d->currentTool);
    }
}

void MainWindow::setBackgroundEditing(bool on)
{
    const bool was = d->backgroundEditing;
    d->backgroundEditing = on && !d->videoMode;
    if (d->backgroundEditing)
        buildBackgroundPanel();
    d->backgroundAction->setChecked(d->backgroundEditing);
    if (was && !d->backgroundEditing) {
        for (QAction* action : findChildren<QAction*>()) {
            const QVariant tool = action->property("editorTool");
            if (tool.isValid())
                action->setChecked(tool.toInt() == d->currentTool);
        }
    }
    updateSidebarVisibility();
}

} // namespace glimmora
