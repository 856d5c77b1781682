// The properties dock: the side panel in which the user sets the style of
// the current tool or of the selected objects. This file builds its widget
// tree; what the rows show and do is decided elsewhere.

#include "app/actionicon.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "studio/stylecontrols.h"
#include "app/settingskeys.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>

#include <array>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The fixed 36 by 32 size leaves 8 pixels beside and 6 above and below the 20 pixel icon. As no
// text is shown, callers set an accessible name.
QToolButton* squareButton(QWidget* parent, const QString& objectName)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setFixedSize(36, 32);
    button->setIconSize(QSize(20, 20));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

// Despite its name it also serves the percent fields; the suffix sets the unit.
QDoubleSpinBox* pixelSpin(QWidget* parent, const QString& objectName, double minimum, double maximum, double value,
                          const QString& suffix)
{
    auto* spin = new QDoubleSpinBox(parent);
    spin->setObjectName(objectName);
    // The range must come before the value. A new QDoubleSpinBox ends at 99.99, so a start value
    // of 100 or more set first would be cut down to that.
    spin->setRange(minimum, maximum);
    spin->setDecimals(0);
    spin->setValue(value);
    spin->setSuffix(suffix);
    return spin;
}

// The text is for the user, the data for the code, so readers should go by currentData(). The
// first item becomes the current one, since Qt selects it when an empty combo box gets its first
// entry.
QComboBox* dataCombo(QWidget* parent, const QString& objectName,
                     std::initializer_list<std::pair<QString, QVariant>> items)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    for (const auto& [text, data] : items)
        combo->addItem(text, data);
    return combo;
}

// A label over its control, as the arrow head and appearance rows show them.
QWidget* stackedLabel(QWidget* parent, const QString& objectName, QLabel* label, QWidget* control)
{
    auto* box = new QWidget(parent);
    if (!objectName.isEmpty())
        box->setObjectName(objectName);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The label may come without a parent, and the control with another one. Both end up in the
    // box, which then owns them, so hiding or deleting the box takes both along.
    label->setParent(box);
    label->setBuddy(control);
    layout->addWidget(label);
    control->setParent(box);
    layout->addWidget(control);
    return box;
}

} // namespace

// The row always gets a QHBoxLayout. Callers rely on that when they cast layout() to reach
// addStretch(), which QLayout itself does not have.
QWidget* MainWindow::makeControlRow(QWidget* parent, const QString& objectName)
{
    auto* row = new QWidget(parent);
    row->setObjectName(objectName);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    return row;
}

// Builds the dock once, top to bottom: the order of the addRow() calls is the order on screen, not
// the order in which the controls are made. The actions, the context label, the status bar and the
// document label are used without a test, so they must exist before this runs.
void MainWindow::buildPropertiesDock()
{
    // The object name is what QMainWindow uses to recognise a dock when it saves and restores its
    // layout, so changing it loses a stored position. With the movable feature alone the dock can
    // change sides but offers neither closing nor floating.
    d->propertiesDock = new QDockWidget(tr("Eigenschaften"), this);
    d->propertiesDock->setObjectName(u"propertiesDock"_s);
    d->propertiesDock->setFeatures(QDockWidget::DockWidgetMovable);

    auto* scroll = new QScrollArea(d->propertiesDock);
    scroll->setObjectName(u"propertiesScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view. As there is no horizontal bar, anything wider
    // would be cut off, which is why a minimum width is worked out at the end.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The content goes into the scroll area before it is filled: moving a
    // filled tree there would restyle every control once more.
    auto* content = new QWidget;
    d->dockContent = content;
    content->setMinimumWidth(240);
    scroll->setWidget(content);
    auto* form = new QFormLayout(content);
    form->setSizeConstraint(QLayout::SetMinimumSize);
    // A field that does not fit beside its label moves below it, which keeps long labels usable in
    // a narrow dock.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    // Made first, placed further down (row 15).
    d->shareToolStyle = new QCheckBox(tr("Stil für andere Werkzeuge"), content);
    d->shareToolStyle->setObjectName(u"shareToolStyle"_s);
    d->shareToolStyle->setToolTip(tr("Geänderte Eigenschaften als Vorgaben für passende Werkzeuge übernehmen. Bei "
                                     "einer Auswahl auch auf die passenden Elemente im aktuellen Bild oder Video "
                                     "anwenden."));

    // 1: what the dock is about.
    d->propertyContextLabel->setParent(content);
    // Wrapping keeps a long text from setting the minimum width of the dock.
    d->propertyContextLabel->setWordWrap(true);
    form->addRow(d->propertyContextLabel);

    // 2: stacking order.
    d->layerActions = {d->layerTopAction, d->layerBottomAction, d->layerUpAction, d->layerDownAction};
    d->objectLayerControls = makeControlRow(content, u"objectLayerControls"_s);
    for (QAction* action : std::as_const(d->layerActions)) {
        QToolButton* button = squareButton(d->objectLayerControls, action->objectName() + u"Button"_s);
        // The default action supplies icon, tool tip and enabled state and is triggered by the
        // click, so no connection is needed here. The accessible name is copied once and does not
        // follow a later change of the action's text.
        button->setDefaultAction(action);
        button->setAccessibleName(action->text());
        d->objectLayerControls->layout()->addWidget(button);
    }
    // The stretch takes the spare width, so the buttons stay together on the left.
    static_cast<QHBoxLayout*>(d->objectLayerControls->layout())->addStretch();
    form->addRow(d->objectLayerControls);

    // 3: centring.
    d->centerActions = {d->centerHorizontalAction, d->centerVerticalAction};
    d->objectCenterControls = makeControlRow(content, u"objectCenterControls"_s);
    const std::array<std::tuple<QString, ActionIcon, QString>, 2> centring{{
        {u"centerObjectHorizontal"_s, ActionIcon::CenterHorizontal,
         tr("Objekt horizontal auf der Ausgabefläche zentrieren")},
        {u"centerObjectVertical"_s, ActionIcon::CenterVertical, tr("Objekt vertikal auf der Ausgabefläche zentrieren")},
    }};
    for (const auto& [name, icon, tip] : centring) {
        QToolButton* button = squareButton(d->objectCenterControls, name);
        button->setIcon(actionIcon(icon, QPalette::ButtonText, button));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        d->objectCenterControls->layout()->addWidget(button);
        // Position 0 is horizontal and 1 vertical, as in the array above; changing the array
        // changes what a position in this list means.
        d->centerButtons.append(button);
    }
    static_cast<QHBoxLayout*>(d->objectCenterControls->layout())->addStretch();
    form->addRow(d->objectCenterControls);

    // 4: arrow head.
    d->arrowHeadStyle = new QComboBox(content);
    d->arrowHeadStyle->setObjectName(u"arrowHeadStyle"_s);
    // The entries mirror the arrow style actions: same icon, text and data. The list of actions
    // must be filled by now, or the combo box stays empty.
    for (QAction* action : std::as_const(d->arrowStyleActions))
        d->arrowHeadStyle->addItem(action->icon(), action->text(), action->data());
    d->arrowHeadStyle->setIconSize(QSize(48, 22));
    // The width is reckoned from the icon and 7 characters instead of the longest entry, so a long
    // name does not widen the dock. The expanding policy below still lets the box fill the row.
    d->arrowHeadStyle->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    d->arrowHeadStyle->setMinimumContentsLength(7);
    d->arrowHeadStyle->setMinimumWidth(0);
    d->arrowHeadStyle->setSizePolicy(QSizePolicy::Expanding, d->arrowHeadStyle->sizePolicy().verticalPolicy());
    d->arrowHeadStyle->setToolTip(tr("Pfeilart für neue Pfeile oder den ausgewählten Pfeil ändern."));
    auto* arrowLabel = new QLabel(tr("Pfeilart"));
    arrowLabel->setObjectName(u"arrowHeadStyleLabel"_s);
    d->arrowStyleControls = stackedLabel(content, u"arrowStyleControls"_s, arrowLabel, d->arrowHeadStyle);
    form->addRow(d->arrowStyleControls);

    // 5: double head.
    d->doubleHeadedArrow = new QCheckBox(tr("Doppelpfeil"), content);
    d->doubleHeadedArrow->setObjectName(u"doubleHeadedArrow"_s);
    d->doubleHeadedArrow->setToolTip(tr("Eine Pfeilspitze an beiden Enden anzeigen."));
    form->addRow(d->doubleHeadedArrow);

    // 6: shape appearance.
    d->shapeAppearance = dataCombo(content, u"shapeAppearance"_s,
                                   {{tr("Nur Rahmen"), 1}, {tr("Rahmen und Fläche"), 2}, {tr("Nur Fläche"), 3}});
    d->shapeAppearance->setSizePolicy(QSizePolicy::Expanding, d->shapeAppearance->sizePolicy().verticalPolicy());
    d->shapeAppearanceControls = stackedLabel(content, QString(), new QLabel(tr("Darstellung")), d->shapeAppearance);
    form->addRow(d->shapeAppearanceControls);

    // 7: shape colours.
    d->shapeColorButtons = makeControlRow(content, u"shapeColorButtons"_s);
    d->shapeStrokeColor = new QPushButton(tr("Randfarbe"), d->shapeColorButtons);
    d->shapeStrokeColor->setObjectName(u"shapeStrokeColor"_s);
    d->shapeFillColor = new QPushButton(tr("Füllfarbe"), d->shapeColorButtons);
    d->shapeFillColor->setObjectName(u"shapeFillColor"_s);
    for (QPushButton* button : {d->shapeStrokeColor, d->shapeFillColor}) {
        button->setIconSize(QSize(14, 14));
        // Equal stretch gives both buttons the same share of the spare width.
        static_cast<QHBoxLayout*>(d->shapeColorButtons->layout())->addWidget(button, 1);
    }
    form->addRow(d->shapeColorButtons);

    // 8 and 9: numbered markers.
    d->stepAppearance = dataCombo(content, u"stepAppearance"_s,
                                  {{tr("Mit Rand"), 0}, {tr("Ohne Rand"), 1}, {tr("Leichtes 3D"), 2}});
    form->addRow(tr("Nummernstil"), d->stepAppearance);
    d->stepDiameter = pixelSpin(content, u"stepDiameter"_s, 1, 32768, 48, tr(" px"));
    // Without keyboard tracking a typed 120 is reported once, on Enter or when the field loses
    // focus, and not as 1, 12 and 120. The marker does not jump through sizes while the user
    // types.
    d->stepDiameter->setKeyboardTracking(false);
    form->addRow(tr("Durchmesser"), d->stepDiameter);

    // Made before the dimension rows, placed in the palette (row 14).
    d->customColorButton = new QPushButton(this);

    // 10 to 12: dimensions.
    d->dimensionStyle = dataCombo(content, u"dimensionStyle"_s, {{tr("Baubemaßung"), 0}, {tr("Maschinenbau"), 1}});
    form->addRow(tr("Bemaßungsart"), d->dimensionStyle);
    d->shortWitnessLines = new QCheckBox(tr("Kurze Maßhilfslinien"), content);
    d->shortWitnessLines->setObjectName(u"shortWitnessLines"_s);
    d->shortWitnessLines->setToolTip(tr("Die Hilfslinien nur an den Enden der Maßlinie zeichnen."));
    form->addRow(d->shortWitnessLines);
    // Switch and colour share one row of the form, so they can be shown or hidden together through
    // this widget.
    d->dimensionLabelBackgroundRow = new QWidget(content);
    auto* labelBackground = new QHBoxLayout(d->dimensionLabelBackgroundRow);
    labelBackground->setContentsMargins(0, 0, 0, 0);
    d->dimensionLabelBackgroundEnabled = new QCheckBox(tr("Maßzahl hinterlegen"), d->dimensionLabelBackgroundRow);
    d->dimensionLabelBackgroundEnabled->setObjectName(u"dimensionLabelBackgroundEnabled"_s);
    d->dimensionLabelBackgroundEnabled->setToolTip(tr("Eine abgerundete Farbfläche hinter der Maßzahl anzeigen."));
    // The check box takes the spare width and pushes the colour button to the right edge.
    labelBackground->addWidget(d->dimensionLabelBackgroundEnabled, 1);
    d->dimensionLabelBackgroundColor = new QPushButton(tr("Farbe …"), d->dimensionLabelBackgroundRow);
    d->dimensionLabelBackgroundColor->setObjectName(u"dimensionLabelBackgroundColor"_s);
    d->dimensionLabelBackgroundColor->setAccessibleName(tr("Hintergrundfarbe der Maßzahl"));
    d->dimensionLabelBackgroundColor->setToolTip(tr("Hintergrundfarbe der Maßzahl"));
    d->dimensionLabelBackgroundColor->setIconSize(QSize(14, 14));
    labelBackground->addWidget(d->dimensionLabelBackgroundColor);
    form->addRow(d->dimensionLabelBackgroundRow);

    // Made before the colour rows, placed after row 17.
    d->strokeWidth = pixelSpin(this, u"strokeWidth"_s, 0, 1024, 3, tr(" px"));
    d->strokeWidth->setToolTip(tr("Linienbreite in ganzen Bildpixeln (0–1024)."));
    d->opacity = pixelSpin(this, u"opacity"_s, 0, 100, 100, u" %"_s);
    d->opacity->setToolTip(tr("Deckkraft in ganzen Prozent (0–100)."));
    d->fontPixelSize = pixelSpin(this, u"fontPixelSize"_s, 1, 2048, 24, tr(" px"));
    d->fontPixelSize->setToolTip(tr("Schriftgröße in ganzen Bildpixeln (1–2048)."));
    d->fontFamily = new QFontComboBox(this);
    d->fontFamily->setObjectName(u"fontFamily"_s);
    // Font names can be very long. The box is sized for 8 characters and at least 100 pixels, so
    // the installed fonts do not decide how wide the dock gets.
    d->fontFamily->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    d->fontFamily->setMinimumContentsLength(8);
    d->fontFamily->setMinimumWidth(100);

    // 13: colour header.
    d->colorHeaderRow = new QWidget(content);
    d->colorHeaderRow->setObjectName(u"colorHeaderRow"_s);
    auto* header = new QHBoxLayout(d->colorHeaderRow);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    d->colorHeading = new QLabel(tr("LINIE / TEXT"), d->colorHeaderRow);
    d->colorHeading->setObjectName(u"colorHeading"_s);
    d->colorHeading->setProperty("role", u"muted"_s);
    // Heading and target box have the same stretch. When one of them is hidden, the layout gives
    // its room to the other.
    header->addWidget(d->colorHeading, 1);
    // The data are fixed words and not translated, so code can compare them whatever language the
    // visible entries are in.
    d->colorTarget = dataCombo(d->colorHeaderRow, u"colorTarget"_s,
                               {{tr("Linie / Text"), u"stroke"_s}, {tr("Füllung"), u"fill"_s}});
    d->colorTarget->setToolTip(tr("Wähle, ob die gemeinsame Palette die Linie oder die Füllung verändert."));
    header->addWidget(d->colorTarget, 1);
    d->colorPickerButton = new QToolButton(d->colorHeaderRow);
    d->colorPickerButton->setObjectName(u"colorPickerButton"_s);
    d->colorPickerButton->setIcon(actionIcon(ActionIcon::ColorPicker, QPalette::WindowText, d->colorHeading));
    d->colorPickerButton->setAutoRaise(true);
    // Border and padding are removed so that the 18 pixel icon fits into the 20 pixel button with
    // 1 pixel left on each side.
    d->colorPickerButton->setStyleSheet(u"QToolButton { background: transparent; border: 0; padding: 0; }"_s);
    d->colorPickerButton->setIconSize(QSize(18, 18));
    d->colorPickerButton->setFixedSize(20, 20);
    d->colorPickerButton->setToolTip(tr("Farbe aus der Aufnahme wählen (Esc zum Abbrechen)"));
    d->colorPickerButton->setAccessibleName(d->colorPickerButton->toolTip());
    header->addWidget(d->colorPickerButton, 0, Qt::AlignVCenter);
    form->addRow(d->colorHeaderRow);

    // 14: palette.
    d->colorPalette = colorPresets(content, u"color"_s, d->customColorButton, d->colorButtons,
                                   [this](const QColor& color) { chooseStyleColor(color); });
    d->colorPalette->setObjectName(u"colorPalette"_s);
    form->addRow(d->colorPalette);

    // 15: shared style.
    form->addRow(d->shareToolStyle);

    // 16 and 17: concealment.
    d->concealmentType = dataCombo(content, u"concealmentType"_s,
                                   {{tr("Verpixeln"), int(8)}, {tr("Blur"), int(11)}, {tr("Blur (smooth)"), int(12)},
                                    {tr("Schwärzen"), int(7)}});
    d->concealmentType->setToolTip(tr("Die Verdeckungsart des ausgewählten Bereichs sofort ändern."));
    form->addRow(tr("Verdeckungsart"), d->concealmentType);
    d->concealmentStrength = new QSpinBox(content);
    d->concealmentStrength->setObjectName(u"concealmentStrength"_s);
    // No start value is given. A new spin box holds 0, and the range lifts that to 2.
    d->concealmentStrength->setRange(2, 256);
    d->concealmentStrength->setSuffix(tr(" px"));
    d->concealmentStrength->setToolTip(tr("Blockgröße beziehungsweise Unschärfestärke in Bildpixeln."));
    form->addRow(tr("Stärke"), d->concealmentStrength);

    // 18 to 21.
    form->addRow(tr("Linienbreite"), d->strokeWidth);
    form->addRow(tr("Deckkraft"), d->opacity);
    form->addRow(tr("Schrift"), d->fontFamily);
    form->addRow(tr("Schriftgröße"), d->fontPixelSize);

    // 22: text alignment.
    d->textAlignmentControls = makeControlRow(content, u"textAlignmentControls"_s);
    const std::array<std::tuple<QString, QString, int, ActionIcon>, 4> alignments{{
        {u"textAlignLeft"_s, tr("Text linksbündig"), int(Qt::AlignLeft), ActionIcon::AlignLeft},
        {u"textAlignCenter"_s, tr("Text zentriert"), int(Qt::AlignHCenter), ActionIcon::AlignCenter},
        {u"textAlignJustify"_s, tr("Text im Blocksatz"), int(Qt::AlignJustify), ActionIcon::AlignJustify},
        {u"textAlignRight"_s, tr("Text rechtsbündig"), int(Qt::AlignRight), ActionIcon::AlignRight},
    }};
    for (const auto& [name, text, flag, icon] : alignments) {
        QToolButton* button = squareButton(d->textAlignmentControls, name);
        // Neither a button group nor auto-exclusive is set here, so a click does not release the
        // other three by itself. The checked states have to be set to match the text.
        button->setCheckable(true);
        button->setIcon(actionIcon(icon, QPalette::ButtonText, button));
        button->setToolTip(text);
        button->setAccessibleName(text);
        button->setProperty("textAlignment", flag);
        d->textAlignmentControls->layout()->addWidget(button);
        d->alignmentButtons.append(button);
    }
    static_cast<QHBoxLayout*>(d->textAlignmentControls->layout())->addStretch();
    form->addRow(d->textAlignmentControls);

    // 23: line height.
    d->textLineHeight = pixelSpin(content, u"textLineHeight"_s, 25, 400, 100, u" %"_s);
    // Typing 300 passes through 30, which already lies in the range. Without keyboard tracking
    // only the 300 is reported, and the text does not collapse in between.
    d->textLineHeight->setKeyboardTracking(false);
    d->textLineHeight->setToolTip(tr("Zeilenhöhe relativ zum normalen Zeilenabstand (25–400 %)"));
    form->addRow(tr("Zeilenhöhe"), d->textLineHeight);

    // 24: text format.
    d->textFormatControls = makeControlRow(content, u"textFormatControls"_s);
    const std::array<std::tuple<QString, QString, QString, ActionIcon>, 4> formats{{
        {u"textBold"_s, tr("Fett"), u"bold"_s, ActionIcon::Bold},
        {u"textItalic"_s, tr("Kursiv"), u"italic"_s, ActionIcon::Italic},
        {u"textStrikeOut"_s, tr("Durchgestrichen"), u"strikeOut"_s, ActionIcon::StrikeOut},
        {u"textUnderline"_s, tr("Unterstrichen"), u"underline"_s, ActionIcon::Underline},
    }};
    for (const auto& [name, text, key, icon] : formats) {
        QToolButton* button = squareButton(d->textFormatControls, name);
        button->setCheckable(true);
        button->setIcon(actionIcon(icon, QPalette::ButtonText, button));
        button->setToolTip(text);
        button->setAccessibleName(text);
        button->setProperty("textFormat", key);
        d->textFormatControls->layout()->addWidget(button);
        d->formatButtons.append(button);
    }
    static_cast<QHBoxLayout*>(d->textFormatControls->layout())->addStretch();
    form->addRow(d->textFormatControls);

    // 25: marker number.
    d->sequenceValue = new QSpinBox(content);
    d->sequenceValue->setObjectName(u"sequenceValue"_s);
    // The range lifts the initial 0 to 1. The field begins disabled, since it belongs to a
    // selected marker and there is none when the dock is built.
    d->sequenceValue->setRange(1, 999999);
    d->sequenceValue->setEnabled(false);
    d->sequenceValue->setToolTip(tr("Nummer des ausgewählten Markers. Neue Marker folgen der höchsten vorhandenen "
                                    "Nummer."));
    form->addRow(tr("Markernummer"), d->sequenceValue);

    // 26 and 27: capture switches.
    d->hideDuringCapture = new QCheckBox(tr("Bei Aufnahme ausblenden"), content);
    d->hideDuringCapture->setObjectName(u"hideDuringCapture"_s);
    // Takes the stored preference, with true as the fallback, so a new user gets the editor hidden
    // during a capture.
    d->hideDuringCapture->setChecked(booleanPreference(keys::hideDuringCapture.name, true));
    d->hideDuringCapture->setToolTip(tr("Für eine Aufnahme des eigenen Testbilds kann diese Option ausgeschaltet "
                                        "werden."));
    form->addRow(d->hideDuringCapture);
    d->autoClipboard = new QCheckBox(tr("Bild automatisch kopieren"), content);
    d->autoClipboard->setObjectName(u"autoClipboard"_s);
    // Starts ticked without asking the preferences here; a stored choice would have to be applied
    // after this method.
    d->autoClipboard->setChecked(true);
    d->autoClipboard->setToolTip(tr("Das fertige Bild nach Aufnahme und Bearbeitung automatisch in die Zwischenablage "
                                    "übernehmen."));
    form->addRow(d->autoClipboard);

    // 28: help.
    d->propertiesHelp = new QLabel(tr("Text mit Doppelklick bearbeiten.\nBild mit mittlerer Maustaste verschieben.\n\n"
                                      "Projekte enthalten das Originalbild. Zum Teilen PNG/JPEG exportieren.\n\n"
                                      "Schwärzen verdeckt vollständig; Verpixeln ist ein optischer Effekt."),
                                   content);
    d->propertiesHelp->setObjectName(u"propertiesHelp"_s);
    // Wrapping lets these long sentences follow the width of the dock instead of setting it.
    d->propertiesHelp->setWordWrap(true);
    form->addRow(d->propertiesHelp);

    // Must come after the last row, because the size hint depends on the filled form. The larger
    // of the two widths counts, plus room for the vertical bar: with a hint of 300 and a bar of 16
    // the result is 316, with a hint of 230 it is 240 + 16 = 256.
    scroll->setMinimumWidth(std::max(content->minimumWidth(), content->minimumSizeHint().width())
                            + scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll));
    d->propertiesDock->setWidget(scroll);
    addDockWidget(Qt::RightDockWidgetArea, d->propertiesDock);
    // 260 is a wish: a larger minimum width from above wins. The dock has to be in the window
    // already, so this follows addDockWidget().
    resizeDocks({d->propertiesDock}, {260}, Qt::Horizontal);

    // As a permanent widget the label stays in view while temporary messages, such as those of the
    // count-down, are shown in the status bar.
    d->statusBar->addPermanentWidget(d->documentInfoLabel);
}

} // namespace glimmora
