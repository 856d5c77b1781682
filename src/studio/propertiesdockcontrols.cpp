// The properties dock's controls: the widget tree built once with the window,
// its studio arrangement, the quiet refreshes from the model and the
// translation of the user's changes into the dock's signals. Its texts are
// translated in the window's context.

#include "studio/propertiesdock.h"

#include "app/actionicon.h"
#include "app/colorswatch.h"
#include "app/settingsform.h"
#include "app/settingskeys.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "studio/stylecontrols.h"
#include "studio/styletools_p.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>

#include <array>
#include <cmath>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a button with the fixed size that the layer, centring and toggle rows share. It shows an
// icon alone, so callers set an accessible name themselves; without one a screen reader would have
// no text to read out.
QToolButton* squareButton(QWidget* parent, const QString& objectName)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setFixedSize(36, 32);
    button->setIconSize(QSize(20, 20));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

// Makes a spin box that shows whole numbers while still carrying doubles, so its valueChanged
// matches the model's double fields. A value set later is rounded for display: a stroke width of
// 2.7 shows as 3, and the model keeps 2.7 until the user edits the box.
QDoubleSpinBox* pixelSpin(QWidget* parent, const QString& objectName, double minimum, double maximum, double value,
                          const QString& suffix)
{
    auto* spin = new QDoubleSpinBox(parent);
    spin->setObjectName(objectName);
    // The range has to come before the value. A new QDoubleSpinBox ends at 99.99, so the opacity's
    // start value of 100 would be cut down if it were set first.
    spin->setRange(minimum, maximum);
    spin->setDecimals(0);
    spin->setValue(value);
    spin->setSuffix(suffix);
    return spin;
}

// Fills a combo box whose entries carry their meaning as item data. The refreshes find an entry
// again with findData and most handlers read itemData, so a translated text can change freely
// while the data must stay equal to the model's values. Adding the first item selects it, which
// reaches no handler because build() connects the signals last.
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
    // The label and control may arrive without a parent or with another one; both end up as
    // children of the box, which then owns them. The buddy link lets a mnemonic in the label move
    // the focus to the control.
    auto* box = new QWidget(parent);
    if (!objectName.isEmpty())
        box->setObjectName(objectName);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    label->setParent(box);
    label->setBuddy(control);
    layout->addWidget(label);
    control->setParent(box);
    layout->addWidget(control);
    return box;
}

// Makes an empty horizontal strip for a row of buttons. Callers cast its layout to QHBoxLayout to
// add stretch or stretch factors, so another kind of layout here would make those static casts
// invalid.
QWidget* controlRow(QWidget* parent, const QString& objectName)
{
    auto* row = new QWidget(parent);
    row->setObjectName(objectName);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    return row;
}

// One checkable button of a row of toggles: it carries `value` in the
// row's property.
struct Toggle {
    QString name;
    QString text;
    // Either an int made from a Qt alignment flag or a string naming a text format. The click
    // handlers and showTextFormat() read it back from the button, so its type has to suit the
    // row's property.
    QVariant value;
    ActionIcon icon;
};

// A row of checkable square buttons named `name`, each carrying its value in
// `property`; the buttons are also added to `buttons`.
QWidget* toggleRow(QWidget* parent, const QString& name, const char* property, std::initializer_list<Toggle> toggles,
                   QList<QAbstractButton*>& buttons)
{
    // No button group ties the buttons together, so each one toggles by itself. That is what the
    // format row needs, where bold and italic can both be on. In the alignment row,
    // showTextFormat() compares each button with the style and so leaves the matching one checked.
    QWidget* row = controlRow(parent, name);
    for (const Toggle& toggle : toggles) {
        QToolButton* button = squareButton(row, toggle.name);
        button->setCheckable(true);
        button->setIcon(actionIcon(toggle.icon, QPalette::ButtonText, button));
        button->setToolTip(toggle.text);
        button->setAccessibleName(toggle.text);
        button->setProperty(property, toggle.value);
        row->layout()->addWidget(button);
        buttons.append(button);
    }
    // The stretch takes the spare width, which keeps the buttons together at the left edge.
    static_cast<QHBoxLayout*>(row->layout())->addStretch();
    return row;
}

// Sets a control with its signals blocked, so a refresh never starts the
// control's own reaction.
template <typename Widget, typename Change>
void quietly(Widget* widget, Change change)
{
    // The block covers this one widget and ends with the function, when the blocker puts back the
    // earlier state. The widget still takes and paints the new value; its listeners simply hear
    // nothing, so the caller has to refresh whatever depends on it.
    const QSignalBlocker blocker(widget);
    change(widget);
}

// The widget that forms a row's field: the container that the form
// alignment or a compound row put around the control, else the control.
QWidget* rowField(QWidget* control)
{
    // Looks one level up only. After arrangeForStudio() the stroke width sits in "strokeWidthRow",
    // which carries the mark and is returned; before that its parent is the unmarked content
    // widget, so the spin box itself is returned. The form knows a row by its direct field, so
    // setRowVisible() needs this widget and not the nested control.
    QWidget* parent = control->parentWidget();
    if (parent && parent->property("settingsFieldContainer").toBool())
        return parent;
    return control;
}

} // namespace

// Plain pointers to widgets that their Qt parents own, so destroying this struct deletes no
// widget. A null m_controls means build() has not run yet, and the public methods test for that
// before they touch a control.
struct PropertiesDock::Controls {
    QDockWidget* dock = nullptr;
    QWidget* content = nullptr;
    QFormLayout* form = nullptr;
    // The tool actions, kept so that showContext() can find the name of the current tool through
    // their "editorTool" property.
    QList<QAction*> tools;
    QLabel* contextLabel = nullptr;
    QWidget* layerControls = nullptr;
    QWidget* centerControls = nullptr;
    // The order counts: horizontal centring comes first and vertical second, and connectControls()
    // picks them by index.
    QList<QAbstractButton*> centerButtons;
    QWidget* arrowStyleControls = nullptr;
    QComboBox* arrowHeadStyle = nullptr;
    QCheckBox* doubleHeadedArrow = nullptr;
    QWidget* shapeAppearanceControls = nullptr;
    QComboBox* shapeAppearance = nullptr;
    QWidget* shapeColorButtons = nullptr;
    QPushButton* shapeStrokeColor = nullptr;
    QPushButton* shapeFillColor = nullptr;
    QComboBox* stepAppearance = nullptr;
    QDoubleSpinBox* stepDiameter = nullptr;
    QComboBox* dimensionStyle = nullptr;
    QCheckBox* shortWitnessLines = nullptr;
    QWidget* labelBackgroundRow = nullptr;
    QCheckBox* labelBackgroundEnabled = nullptr;
    QPushButton* labelBackgroundColor = nullptr;
    QWidget* colorHeaderRow = nullptr;
    QLabel* colorHeading = nullptr;
    // Its current entry decides whether the palette changes the line or the fill, and
    // paletteColorsFill() reads it back from here. It shares the header row with colorHeading, and
    // showContext() shows one of the two at most.
    QComboBox* colorTarget = nullptr;
    QToolButton* colorPickerButton = nullptr;
    QWidget* colorPalette = nullptr;
    QPushButton* customColorButton = nullptr;
    QList<QPushButton*> colorButtons;
    QCheckBox* shareToolStyle = nullptr;
    QComboBox* concealmentType = nullptr;
    QSpinBox* concealmentStrength = nullptr;
    QDoubleSpinBox* strokeWidth = nullptr;
    QDoubleSpinBox* opacity = nullptr;
    QFontComboBox* fontFamily = nullptr;
    QDoubleSpinBox* fontPixelSize = nullptr;
    QWidget* textAlignmentControls = nullptr;
    QList<QAbstractButton*> alignmentButtons;
    QDoubleSpinBox* textLineHeight = nullptr;
    QWidget* textFormatControls = nullptr;
    QList<QAbstractButton*> formatButtons;
    QSpinBox* sequenceValue = nullptr;
    QCheckBox* hideDuringCapture = nullptr;
    QCheckBox* autoClipboard = nullptr;
    QLabel* help = nullptr;

    // Takes `widget`'s row out of the form, leaving the widget itself.
    void takeRow(QWidget* widget) const
    {
        // takeRow() hands over the layout items and leaves the widgets alive. The items belong to
        // the caller from then on and must be deleted here; for a row without a label the label
        // item is null, which delete accepts.
        const QFormLayout::TakeRowResult row = form->takeRow(widget);
        delete row.labelItem;
        delete row.fieldItem;
    }
};

PropertiesDock::PropertiesDock(QObject* parent)
    : QObject(parent)
{
}

// Defaulted here, below the definition of Controls, because destroying m_controls needs the
// complete type.
PropertiesDock::~PropertiesDock() = default;

QDockWidget* PropertiesDock::widget() const
{
    return m_controls ? m_controls->dock : nullptr;
}

// Creates the whole widget tree on the first call; a later call returns the same dock and ignores
// its arguments. The rows enter the form in the numbered order, while some controls are created
// earlier than they are placed. Start values are set before connectControls() runs at the end, so
// building the dock emits none of its signals.
QDockWidget* PropertiesDock::build(QMainWindow* window, const Commands& commands)
{
    if (m_controls)
        return m_controls->dock;
    m_controls = std::make_unique<Controls>();
    Controls& c = *m_controls;
    c.tools = commands.tools;

    c.dock = new QDockWidget(MainWindow::tr("Eigenschaften"), window);
    // QMainWindow identifies docks by object name when it saves and restores its state, so
    // renaming this one would lose its stored position.
    c.dock->setObjectName(u"propertiesDock"_s);
    c.dock->setFeatures(QDockWidget::DockWidgetMovable);

    auto* scroll = new QScrollArea(c.dock);
    scroll->setObjectName(u"propertiesScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With no horizontal bar, content wider than the viewport could not be reached. The minimum
    // width computed at the end of this method makes room for it.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The content goes into the scroll area before it is filled: moving a
    // filled tree there would restyle every control once more.
    auto* content = new QWidget;
    c.content = content;
    content->setMinimumWidth(240);
    scroll->setWidget(content);
    auto* form = new QFormLayout(content);
    c.form = form;
    // Keeps the content from shrinking below what its rows need, so a low window scrolls the form
    // instead of squeezing the controls together.
    form->setSizeConstraint(QLayout::SetMinimumSize);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    // Made first, placed further down (row 15).
    c.shareToolStyle = new QCheckBox(MainWindow::tr("Stil für andere Werkzeuge"), content);
    c.shareToolStyle->setObjectName(u"shareToolStyle"_s);
    c.shareToolStyle->setToolTip(
        MainWindow::tr("Geänderte Eigenschaften als Vorgaben für passende Werkzeuge übernehmen. Bei einer Auswahl "
                       "auch auf die passenden Elemente im aktuellen Bild oder Video anwenden."));

    // 1: what the dock is about. Object texts: never markup.
    c.contextLabel = new QLabel(content);
    c.contextLabel->setTextFormat(Qt::PlainText);
    c.contextLabel->setWordWrap(true);
    form->addRow(c.contextLabel);

    // 2: stacking order.
    c.layerControls = controlRow(content, u"objectLayerControls"_s);
    for (QAction* action : commands.layer) {
        QToolButton* button = squareButton(c.layerControls, action->objectName() + u"Button"_s);
        // The default action supplies icon, tool tip and enabled state, and a click triggers it.
        // That is why connectControls() has nothing to connect for these buttons.
        button->setDefaultAction(action);
        // The action does not supply an accessible name, so its text is copied once here; a later
        // change of the action's text does not reach it.
        button->setAccessibleName(action->text());
        c.layerControls->layout()->addWidget(button);
    }
    static_cast<QHBoxLayout*>(c.layerControls->layout())->addStretch();
    form->addRow(c.layerControls);

    // 3: centring.
    c.centerControls = controlRow(content, u"objectCenterControls"_s);
    // Horizontal stands first because connectControls() connects index 0 to
    // centeringRequested(true) and index 1 to centeringRequested(false).
    const std::array<std::tuple<QString, ActionIcon, QString>, 2> centring{{
        {u"centerObjectHorizontal"_s, ActionIcon::CenterHorizontal,
         MainWindow::tr("Objekt horizontal auf der Ausgabefläche zentrieren")},
        {u"centerObjectVertical"_s, ActionIcon::CenterVertical,
         MainWindow::tr("Objekt vertikal auf der Ausgabefläche zentrieren")},
    }};
    for (const auto& [name, icon, tip] : centring) {
        QToolButton* button = squareButton(c.centerControls, name);
        button->setIcon(actionIcon(icon, QPalette::ButtonText, button));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        c.centerControls->layout()->addWidget(button);
        c.centerButtons.append(button);
    }
    static_cast<QHBoxLayout*>(c.centerControls->layout())->addStretch();
    form->addRow(c.centerControls);

    // 4: arrow head.
    c.arrowHeadStyle = new QComboBox(content);
    c.arrowHeadStyle->setObjectName(u"arrowHeadStyle"_s);
    // Each entry takes a copy of the action's icon, so icons redrawn later have to come in through
    // setArrowStyleIcons(), which matches them by position. The data is the head style that
    // showArrowLook() looks up and the change handler sends on as an int.
    for (QAction* action : commands.arrowStyles)
        c.arrowHeadStyle->addItem(action->icon(), action->text(), action->data());
    c.arrowHeadStyle->setIconSize(QSize(48, 22));
    // Sizes the box for seven characters plus the icon instead of for its longest entry, so a long
    // translated style name cannot widen the dock. The expanding policy then lets it fill the
    // width that is there.
    c.arrowHeadStyle->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c.arrowHeadStyle->setMinimumContentsLength(7);
    c.arrowHeadStyle->setMinimumWidth(0);
    c.arrowHeadStyle->setSizePolicy(QSizePolicy::Expanding, c.arrowHeadStyle->sizePolicy().verticalPolicy());
    c.arrowHeadStyle->setToolTip(MainWindow::tr("Pfeilart für neue Pfeile oder den ausgewählten Pfeil ändern."));
    auto* arrowLabel = new QLabel(MainWindow::tr("Pfeilart"));
    arrowLabel->setObjectName(u"arrowHeadStyleLabel"_s);
    c.arrowStyleControls = stackedLabel(content, u"arrowStyleControls"_s, arrowLabel, c.arrowHeadStyle);
    form->addRow(c.arrowStyleControls);

    // 5: double head.
    c.doubleHeadedArrow = new QCheckBox(MainWindow::tr("Doppelpfeil"), content);
    c.doubleHeadedArrow->setObjectName(u"doubleHeadedArrow"_s);
    c.doubleHeadedArrow->setToolTip(MainWindow::tr("Eine Pfeilspitze an beiden Enden anzeigen."));
    form->addRow(c.doubleHeadedArrow);

    // 6: shape appearance.
    c.shapeAppearance = dataCombo(content, u"shapeAppearance"_s,
                                  {{MainWindow::tr("Nur Rahmen"), 1},
                                   {MainWindow::tr("Rahmen und Fläche"), 2},
                                   {MainWindow::tr("Nur Fläche"), 3}});
    c.shapeAppearance->setSizePolicy(QSizePolicy::Expanding, c.shapeAppearance->sizePolicy().verticalPolicy());
    c.shapeAppearanceControls =
        stackedLabel(content, QString(), new QLabel(MainWindow::tr("Darstellung")), c.shapeAppearance);
    form->addRow(c.shapeAppearanceControls);

    // 7: shape colours.
    c.shapeColorButtons = controlRow(content, u"shapeColorButtons"_s);
    c.shapeStrokeColor = new QPushButton(MainWindow::tr("Randfarbe"), c.shapeColorButtons);
    c.shapeStrokeColor->setObjectName(u"shapeStrokeColor"_s);
    c.shapeFillColor = new QPushButton(MainWindow::tr("Füllfarbe"), c.shapeColorButtons);
    c.shapeFillColor->setObjectName(u"shapeFillColor"_s);
    for (QPushButton* button : {c.shapeStrokeColor, c.shapeFillColor}) {
        button->setIconSize(QSize(14, 14));
        static_cast<QHBoxLayout*>(c.shapeColorButtons->layout())->addWidget(button, 1);
    }
    form->addRow(c.shapeColorButtons);

    // 8 and 9: numbered markers.
    c.stepAppearance = dataCombo(
        content, u"stepAppearance"_s,
        {{MainWindow::tr("Mit Rand"), 0}, {MainWindow::tr("Ohne Rand"), 1}, {MainWindow::tr("Leichtes 3D"), 2}});
    form->addRow(MainWindow::tr("Nummernstil"), c.stepAppearance);
    c.stepDiameter = pixelSpin(content, u"stepDiameter"_s, 1, 32768, 48, MainWindow::tr(" px"));
    // Without keyboard tracking the value is reported on Enter, on leaving the field or on a step,
    // not for each key. Typing 120 then sends one edit instead of 1, 12 and 120, which would
    // resize the marker at each digit.
    c.stepDiameter->setKeyboardTracking(false);
    form->addRow(MainWindow::tr("Durchmesser"), c.stepDiameter);

    // Made before the dimension rows, placed in the palette (row 14).
    c.customColorButton = new QPushButton(window);

    // 10 to 12: dimensions.
    c.dimensionStyle = dataCombo(content, u"dimensionStyle"_s,
                                 {{MainWindow::tr("Baubemaßung"), 0}, {MainWindow::tr("Maschinenbau"), 1}});
    form->addRow(MainWindow::tr("Bemaßungsart"), c.dimensionStyle);
    c.shortWitnessLines = new QCheckBox(MainWindow::tr("Kurze Maßhilfslinien"), content);
    c.shortWitnessLines->setObjectName(u"shortWitnessLines"_s);
    c.shortWitnessLines->setToolTip(MainWindow::tr("Die Hilfslinien nur an den Enden der Maßlinie zeichnen."));
    form->addRow(c.shortWitnessLines);
    c.labelBackgroundRow = new QWidget(content);
    auto* labelBackground = new QHBoxLayout(c.labelBackgroundRow);
    labelBackground->setContentsMargins(0, 0, 0, 0);
    c.labelBackgroundEnabled = new QCheckBox(MainWindow::tr("Maßzahl hinterlegen"), c.labelBackgroundRow);
    c.labelBackgroundEnabled->setObjectName(u"dimensionLabelBackgroundEnabled"_s);
    c.labelBackgroundEnabled->setToolTip(MainWindow::tr("Eine abgerundete Farbfläche hinter der Maßzahl anzeigen."));
    labelBackground->addWidget(c.labelBackgroundEnabled, 1);
    c.labelBackgroundColor = new QPushButton(MainWindow::tr("Farbe …"), c.labelBackgroundRow);
    c.labelBackgroundColor->setObjectName(u"dimensionLabelBackgroundColor"_s);
    c.labelBackgroundColor->setAccessibleName(MainWindow::tr("Hintergrundfarbe der Maßzahl"));
    c.labelBackgroundColor->setToolTip(MainWindow::tr("Hintergrundfarbe der Maßzahl"));
    c.labelBackgroundColor->setIconSize(QSize(14, 14));
    labelBackground->addWidget(c.labelBackgroundColor);
    form->addRow(c.labelBackgroundRow);

    // Made before the colour rows, placed after row 17.
    c.strokeWidth = pixelSpin(window, u"strokeWidth"_s, 0, 1024, 3, MainWindow::tr(" px"));
    c.strokeWidth->setToolTip(MainWindow::tr("Linienbreite in ganzen Bildpixeln (0–1024)."));
    c.opacity = pixelSpin(window, u"opacity"_s, 0, 100, 100, u" %"_s);
    c.opacity->setToolTip(MainWindow::tr("Deckkraft in ganzen Prozent (0–100)."));
    c.fontPixelSize = pixelSpin(window, u"fontPixelSize"_s, 1, 2048, 24, MainWindow::tr(" px"));
    c.fontPixelSize->setToolTip(MainWindow::tr("Schriftgröße in ganzen Bildpixeln (1–2048)."));
    c.fontFamily = new QFontComboBox(window);
    c.fontFamily->setObjectName(u"fontFamily"_s);
    c.fontFamily->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c.fontFamily->setMinimumContentsLength(8);
    c.fontFamily->setMinimumWidth(100);

    // 13: colour header.
    c.colorHeaderRow = new QWidget(content);
    c.colorHeaderRow->setObjectName(u"colorHeaderRow"_s);
    auto* header = new QHBoxLayout(c.colorHeaderRow);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    c.colorHeading = new QLabel(MainWindow::tr("LINIE / TEXT"), c.colorHeaderRow);
    c.colorHeading->setObjectName(u"colorHeading"_s);
    c.colorHeading->setProperty("role", u"muted"_s);
    header->addWidget(c.colorHeading, 1);
    // Both the data and the order matter here. paletteColorsFill() compares the data with "fill",
    // while showContext() and showColorTarget() select by position, with 0 for the line and 1 for
    // the fill.
    c.colorTarget = dataCombo(c.colorHeaderRow, u"colorTarget"_s,
                              {{MainWindow::tr("Linie / Text"), u"stroke"_s}, {MainWindow::tr("Füllung"), u"fill"_s}});
    c.colorTarget->setToolTip(
        MainWindow::tr("Wähle, ob die gemeinsame Palette die Linie oder die Füllung verändert."));
    header->addWidget(c.colorTarget, 1);
    c.colorPickerButton = new QToolButton(c.colorHeaderRow);
    c.colorPickerButton->setObjectName(u"colorPickerButton"_s);
    c.colorPickerButton->setIcon(actionIcon(ActionIcon::ColorPicker, QPalette::WindowText, c.colorHeading));
    c.colorPickerButton->setAutoRaise(true);
    c.colorPickerButton->setStyleSheet(u"QToolButton { background: transparent; border: 0; padding: 0; }"_s);
    c.colorPickerButton->setIconSize(QSize(18, 18));
    c.colorPickerButton->setFixedSize(20, 20);
    c.colorPickerButton->setToolTip(MainWindow::tr("Farbe aus der Aufnahme wählen (Esc zum Abbrechen)"));
    c.colorPickerButton->setAccessibleName(c.colorPickerButton->toolTip());
    header->addWidget(c.colorPickerButton, 0, Qt::AlignVCenter);
    form->addRow(c.colorHeaderRow);

    // 14: palette.
    c.colorPalette = colorPresets(content, u"color"_s, c.customColorButton, c.colorButtons,
                                  [this](const QColor& color) { Q_EMIT colorChosen(color, paletteColorsFill()); });
    c.colorPalette->setObjectName(u"colorPalette"_s);
    form->addRow(c.colorPalette);

    // 15: shared style.
    form->addRow(c.shareToolStyle);

    // 16 and 17: concealment.
    c.concealmentType = dataCombo(content, u"concealmentType"_s,
                                  {{MainWindow::tr("Verpixeln"), int(8)},
                                   {MainWindow::tr("Blur"), int(11)},
                                   {MainWindow::tr("Blur (smooth)"), int(12)},
                                   {MainWindow::tr("Schwärzen"), int(7)}});
    c.concealmentType->setToolTip(MainWindow::tr("Die Verdeckungsart des ausgewählten Bereichs sofort ändern."));
    form->addRow(MainWindow::tr("Verdeckungsart"), c.concealmentType);
    c.concealmentStrength = new QSpinBox(content);
    c.concealmentStrength->setObjectName(u"concealmentStrength"_s);
    // A block size from the model outside 2 to 256 is shown at the nearest limit. The refresh is
    // quiet, so this alone does not write the limit back to the model.
    c.concealmentStrength->setRange(2, 256);
    c.concealmentStrength->setSuffix(MainWindow::tr(" px"));
    c.concealmentStrength->setToolTip(MainWindow::tr("Blockgröße beziehungsweise Unschärfestärke in Bildpixeln."));
    form->addRow(MainWindow::tr("Stärke"), c.concealmentStrength);

    // 18 to 21.
    form->addRow(MainWindow::tr("Linienbreite"), c.strokeWidth);
    form->addRow(MainWindow::tr("Deckkraft"), c.opacity);
    form->addRow(MainWindow::tr("Schrift"), c.fontFamily);
    form->addRow(MainWindow::tr("Schriftgröße"), c.fontPixelSize);

    // 22: text alignment.
    c.textAlignmentControls = toggleRow(
        content, u"textAlignmentControls"_s, "textAlignment",
        {{u"textAlignLeft"_s, MainWindow::tr("Text linksbündig"), int(Qt::AlignLeft), ActionIcon::AlignLeft},
         {u"textAlignCenter"_s, MainWindow::tr("Text zentriert"), int(Qt::AlignHCenter), ActionIcon::AlignCenter},
         {u"textAlignJustify"_s, MainWindow::tr("Text im Blocksatz"), int(Qt::AlignJustify), ActionIcon::AlignJustify},
         {u"textAlignRight"_s, MainWindow::tr("Text rechtsbündig"), int(Qt::AlignRight), ActionIcon::AlignRight}},
        c.alignmentButtons);
    form->addRow(c.textAlignmentControls);

    // 23: line height.
    c.textLineHeight = pixelSpin(content, u"textLineHeight"_s, 25, 400, 100, u" %"_s);
    // Keeps half typed numbers away from the text. On the way to 300 the box would otherwise
    // report 30, which already lies inside the range, and the lines would jump together for a
    // moment.
    c.textLineHeight->setKeyboardTracking(false);
    c.textLineHeight->setToolTip(MainWindow::tr("Zeilenhöhe relativ zum normalen Zeilenabstand (25–400 %)"));
    form->addRow(MainWindow::tr("Zeilenhöhe"), c.textLineHeight);

    // 24: text format.
    c.textFormatControls =
        toggleRow(content, u"textFormatControls"_s, "textFormat",
                  {{u"textBold"_s, MainWindow::tr("Fett"), u"bold"_s, ActionIcon::Bold},
                   {u"textItalic"_s, MainWindow::tr("Kursiv"), u"italic"_s, ActionIcon::Italic},
                   {u"textStrikeOut"_s, MainWindow::tr("Durchgestrichen"), u"strikeOut"_s, ActionIcon::StrikeOut},
                   {u"textUnderline"_s, MainWindow::tr("Unterstrichen"), u"underline"_s, ActionIcon::Underline}},
                  c.formatButtons);
    form->addRow(c.textFormatControls);

    // 25: marker number.
    c.sequenceValue = new QSpinBox(content);
    c.sequenceValue->setObjectName(u"sequenceValue"_s);
    c.sequenceValue->setRange(1, 999999);
    // Stays disabled until showContext() is given a selected step marker, because without one
    // there is no number to change.
    c.sequenceValue->setEnabled(false);
    c.sequenceValue->setToolTip(MainWindow::tr("Nummer des ausgewählten Markers. Neue Marker folgen der höchsten "
                                               "vorhandenen Nummer."));
    form->addRow(MainWindow::tr("Markernummer"), c.sequenceValue);

    // 26 and 27: capture switches.
    c.hideDuringCapture = new QCheckBox(MainWindow::tr("Bei Aufnahme ausblenden"), content);
    c.hideDuringCapture->setObjectName(u"hideDuringCapture"_s);
    // Starts from the stored preference, or on if nothing is stored. The signal is not connected
    // yet, so reading the preference does not announce it as a change.
    c.hideDuringCapture->setChecked(booleanPreference(keys::hideDuringCapture.name, true));
    c.hideDuringCapture->setToolTip(
        MainWindow::tr("Für eine Aufnahme des eigenen Testbilds kann diese Option ausgeschaltet werden."));
    form->addRow(c.hideDuringCapture);
    c.autoClipboard = new QCheckBox(MainWindow::tr("Bild automatisch kopieren"), content);
    c.autoClipboard->setObjectName(u"autoClipboard"_s);
    c.autoClipboard->setChecked(true);
    c.autoClipboard->setToolTip(MainWindow::tr("Das fertige Bild nach Aufnahme und Bearbeitung automatisch in die "
                                               "Zwischenablage übernehmen."));
    form->addRow(c.autoClipboard);

    // 28: help.
    c.help = new QLabel(MainWindow::tr("Text mit Doppelklick bearbeiten.\nBild mit mittlerer Maustaste verschieben.\n\n"
                                       "Projekte enthalten das Originalbild. Zum Teilen PNG/JPEG exportieren.\n\n"
                                       "Schwärzen verdeckt vollständig; Verpixeln ist ein optischer Effekt."),
                        content);
    c.help->setObjectName(u"propertiesHelp"_s);
    c.help->setWordWrap(true);
    form->addRow(c.help);

    // Reserves the width of a vertical scroll bar beside the content, so the bar does not cover
    // the controls when it appears. With a content minimum of 240, a size hint of 260 and a bar of
    // 16 pixels the result is 276.
    scroll->setMinimumWidth(std::max(content->minimumWidth(), content->minimumSizeHint().width())
                            + scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll));
    c.dock->setWidget(scroll);
    // Comes last so that the start values set above pass without a signal.
    connectControls();
    return c.dock;
}

// Translates the user's changes into the dock's signals, mostly as pairs of a property name and
// its new value. Handlers on valueChanged, toggled and currentIndexChanged also react to changes
// made by code, which is why the refreshes go through quietly() or a signal blocker. Called once
// from build(); a second call would connect the lambdas again and send each change twice.
void PropertiesDock::connectControls()
{
    const Controls& c = *m_controls;

    // Arrow, shape, step and dimension rows.
    connect(c.arrowHeadStyle, &QComboBox::currentIndexChanged, this, [this](int index) {
        Q_EMIT arrowLookChosen({u"arrowHeadStyle"_s, m_controls->arrowHeadStyle->itemData(index).toInt()});
    });
    connect(c.doubleHeadedArrow, &QCheckBox::toggled, this,
            [this](bool checked) { Q_EMIT arrowLookChosen({u"doubleHeaded"_s, checked}); });
    connect(c.shapeAppearance, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when the box loses its selection. Its data would convert to 0, which is
        // none of the three appearances, so nothing is sent.
        if (index >= 0)
            Q_EMIT shapeAppearanceChosen(m_controls->shapeAppearance->itemData(index).toInt());
    });
    // These two buttons name their target outright, false for the line and true for the fill. The
    // custom colour button further down asks the target box instead.
    connect(c.shapeStrokeColor, &QPushButton::clicked, this, [this] { Q_EMIT colorEditRequested(false); });
    connect(c.shapeFillColor, &QPushButton::clicked, this, [this] { Q_EMIT colorEditRequested(true); });
    connect(c.stepAppearance, &QComboBox::currentIndexChanged, this, [this](int index) {
        Q_EMIT stepLookEdited({u"stepAppearance"_s, m_controls->stepAppearance->itemData(index).toInt()});
    });
    connect(c.stepDiameter, &QDoubleSpinBox::valueChanged, this,
            [this](double value) { Q_EMIT stepLookEdited({u"stepDiameter"_s, value}); });
    connect(c.dimensionStyle, &QComboBox::currentIndexChanged, this, [this](int index) {
        Q_EMIT dimensionLookEdited({u"dimensionStyle"_s, m_controls->dimensionStyle->itemData(index)});
    });
    connect(c.shortWitnessLines, &QCheckBox::toggled, this,
            [this](bool on) { Q_EMIT dimensionLookEdited({u"dimensionShortWitnessLines"_s, on}); });
    connect(c.labelBackgroundEnabled, &QCheckBox::toggled, this,
            [this](bool on) { Q_EMIT dimensionLookEdited({u"dimensionLabelBackgroundEnabled"_s, on}); });
    connect(c.labelBackgroundColor, &QPushButton::clicked, this, &PropertiesDock::labelBackgroundColorRequested);

    // Colours.
    connect(c.colorTarget, &QComboBox::currentIndexChanged, this,
            [this] { Q_EMIT colorTargetChosen(m_controls->colorTarget->currentData().toString()); });
    connect(c.colorPickerButton, &QToolButton::clicked, this, &PropertiesDock::colorPickRequested);
    connect(c.customColorButton, &QPushButton::clicked, this,
            [this] { Q_EMIT colorEditRequested(paletteColorsFill()); });
    connect(c.shareToolStyle, &QCheckBox::toggled, this, &PropertiesDock::sharedStyleToggled);

    // Concealment, widths, opacity and text.
    connect(c.concealmentType, &QComboBox::activated, this,
            [this](int index) { Q_EMIT concealmentChosen(m_controls->concealmentType->itemData(index).toInt()); });
    connect(c.concealmentStrength, &QSpinBox::valueChanged, this,
            [this](int value) { Q_EMIT styleEdited({u"blockSize"_s, value}); });
    connect(c.strokeWidth, &QDoubleSpinBox::valueChanged, this,
            [this](double value) { Q_EMIT styleEdited({u"strokeWidth"_s, value}); });
    connect(c.opacity, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        // One spin box edits two properties. The context tool is read when the value changes, so
        // the name fits the tool in use then. The box counts in percent and the style in
        // fractions: 45 is sent as 0.45, and showContext() multiplies by 100 on the way back.
        Q_EMIT styleEdited({m_contextTool == kSpotlightTool ? u"spotlightOpacity"_s : u"opacity"_s, value / 100.0});
    });
    connect(c.fontFamily, &QFontComboBox::currentFontChanged, this,
            [this](const QFont& font) { Q_EMIT styleEdited({u"fontFamily"_s, font.family()}); });
    connect(c.fontPixelSize, &QDoubleSpinBox::valueChanged, this,
            [this](double value) { Q_EMIT styleEdited({u"fontSize"_s, value}); });
    for (QAbstractButton* button : c.alignmentButtons) {
        // clicked is used because setChecked() does not emit it, so marking the current alignment
        // cannot start another edit. The value comes from the button's property, and its checked
        // state plays no part.
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            Q_EMIT styleEdited({u"textAlignment"_s, button->property("textAlignment").toInt()});
        });
    }
    connect(c.textLineHeight, &QDoubleSpinBox::valueChanged, this,
            [this](double value) { Q_EMIT styleEdited({u"lineHeight"_s, value}); });
    for (QAbstractButton* button : c.formatButtons) {
        connect(button, &QAbstractButton::clicked, this, [this, button](bool checked) {
            // Here the new checked state is the value itself, so a second click on bold sends
            // false.
            Q_EMIT styleEdited({button->property("textFormat").toString(), checked});
        });
    }
    connect(c.sequenceValue, &QSpinBox::valueChanged, this, &PropertiesDock::sequenceValueChosen);

    // Centring.
    for (const bool horizontal : {true, false}) {
        connect(c.centerButtons.at(horizontal ? 0 : 1), &QAbstractButton::clicked, this,
                [this, horizontal] { Q_EMIT centeringRequested(horizontal); });
    }

    // The capture switches.
    connect(c.hideDuringCapture, &QCheckBox::toggled, this, &PropertiesDock::hideDuringCaptureToggled);
    connect(c.autoClipboard, &QCheckBox::toggled, this, &PropertiesDock::automaticCopyToggled);
}

// Reworks the finished dock into a fixed side panel. It needs build() first and does nothing
// without it. It is meant for a single run: afterwards the fields sit inside their containers,
// where the form's replaceWidget() would no longer find them.
void PropertiesDock::arrangeForStudio()
{
    if (!m_controls)
        return;
    const Controls& c = *m_controls;
    QDockWidget* dock = c.dock;
    // An empty widget as title bar replaces the usual one, so the dock shows neither a caption nor
    // a handle to drag.
    dock->setTitleBarWidget(new QWidget(dock));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setFixedWidth(288);
    dock->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    QWidget* content = c.content;
    content->setObjectName(u"propertiesPanel"_s);
    // Lifts the minimum of 240 set in build(), as the dock's fixed width governs from here on.
    content->setMinimumWidth(0);
    QFormLayout* form = c.form;
    form->setContentsMargins(20, 22, 20, 18);
    form->setVerticalSpacing(18);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setSizeConstraint(QLayout::SetDefaultConstraint);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QList<QWidget*> fields{c.strokeWidth,   c.opacity,    c.fontPixelSize, c.textLineHeight,
                                 c.sequenceValue, c.fontFamily, c.stepDiameter};
    // Gives each number or font field a fixed width and a container of its own that fills the
    // form's column. The stretch in front of the field pushes it to the right edge, so the fields
    // line up there whatever the length of their labels.
    for (QWidget* field : fields) {
        field->setFixedWidth(field == c.fontFamily ? 138 : 104);
        auto* row = new QWidget(content);
        row->setObjectName(field->objectName() + u"Row"_s);
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The row visibility looks for the container by this mark.
        row->setProperty("settingsFieldContainer", true);
        // The container has to take over the field's place before the field moves into it. Adding
        // the field to the new layout first would remove it from the form and leave no place to
        // replace. replaceWidget() returns the old layout item, which the caller must delete; the
        // field itself lives on.
        delete form->replaceWidget(field, row);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(0);
        rowLayout->addStretch();
        rowLayout->addWidget(field);
        // Qt hides a widget when its parent changes, so it is shown again explicitly.
        field->show();
    }
    for (QAbstractSpinBox* spin :
         std::initializer_list<QAbstractSpinBox*>{c.strokeWidth, c.opacity, c.fontPixelSize, c.stepDiameter})
        spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    alignSettingsForm(form);
    c.sequenceValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    c.contextLabel->setObjectName(u"propertyHeading"_s);
    c.contextLabel->setMinimumHeight(40);
    // The minimum computed in build() includes room for the scroll bar and could exceed the fixed
    // width of 288, so it is dropped.
    if (auto* scroll = dock->findChild<QScrollArea*>(u"propertiesScroll"_s))
        scroll->setMinimumWidth(0);
}

// Removes the switch's row from the form and hands the switch over for use elsewhere, or returns
// null before build(). The pointer and the connection stay in place, so hidesDuringCapture() and
// the toggled signal go on working. Until the caller gives it a new parent, the switch remains a
// child of the dock's content.
QWidget* PropertiesDock::takeHideDuringCaptureSwitch()
{
    if (!m_controls)
        return nullptr;
    m_controls->takeRow(m_controls->hideDuringCapture);
    return m_controls->hideDuringCapture;
}

QWidget* PropertiesDock::takeAutomaticCopySwitch()
{
    if (!m_controls)
        return nullptr;
    m_controls->takeRow(m_controls->autoClipboard);
    return m_controls->autoClipboard;
}

// Refreshes heading, visible rows and most values for the current context. The tool, image context
// and style come from m_contextTool, m_imageContext and m_style, which must be up to date before
// the call. `selected` may be null, which stands for the defaults of new objects; `currentTool`
// serves only to find the default block size. Arrow, dimension, shape, step, text format and
// palette values have show methods of their own.
void PropertiesDock::showContext(const Annotation* selected, int currentTool)
{
    if (!m_controls)
        return;
    const Controls& c = *m_controls;
    const int tool = m_contextTool;
    const bool image = m_imageContext;

    quietly(c.shareToolStyle, [&](QCheckBox* box) { box->setChecked(sharesStyle(defaultsTool())); });

    QString context = MainWindow::tr("Auswahl");
    if (image) {
        context = MainWindow::tr("Bild");
    } else {
        for (const QAction* action : c.tools) {
            const QVariant value = action->property("editorTool");
            // An action without the property gives an invalid QVariant, which toInt() turns into
            // 0. Without the validity test such an action would pass for tool 0 and lend the
            // heading its text.
            if (value.isValid() && value.toInt() == tool)
                context = action->text();
        }
    }
    c.contextLabel->setText(context);
    c.contextLabel->setToolTip(selected ? MainWindow::tr("Eigenschaften des ausgewählten Objekts")
                                        : MainWindow::tr("Vorgaben für neue Objekte"));

    const Rows shown = rows();
    const bool targetTool = fillChoosable();
    quietly(c.colorTarget, [&](QComboBox* box) { box->setCurrentIndex(colorsFill(tool) ? 1 : 0); });
    c.colorTarget->setEnabled(targetTool);

    QFormLayout* form = c.form;
    // Hides or shows the whole row including its label, which hiding the control alone would not
    // do. rowField() finds the widget the form knows, with or without the studio containers.
    const auto show = [form, shown](QWidget* control, Row row) {
        form->setRowVisible(rowField(control), shown.testFlag(row));
    };
    show(c.arrowStyleControls, Row::ArrowHead);
    show(c.doubleHeadedArrow, Row::DoubleHead);
    show(c.shapeAppearanceControls, Row::ShapeAppearance);
    show(c.shapeColorButtons, Row::ShapeColors);
    show(c.stepAppearance, Row::StepAppearance);
    show(c.stepDiameter, Row::StepDiameter);
    show(c.sequenceValue, Row::Sequence);
    show(c.dimensionStyle, Row::DimensionStyle);
    show(c.shortWitnessLines, Row::ShortWitnessLines);
    show(c.labelBackgroundRow, Row::LabelBackground);
    show(c.concealmentType, Row::ConcealmentType);
    // Only while this row is shown is the context tool expected among the entries. For another
    // tool findData() would return -1 and clear the selection.
    if (shown.testFlag(Row::ConcealmentType))
        quietly(c.concealmentType, [tool](QComboBox* box) { box->setCurrentIndex(box->findData(tool)); });
    show(c.concealmentStrength, Row::ConcealmentStrength);
    show(c.colorHeaderRow, Row::ColorHeader);
    show(c.colorPalette, Row::Palette);
    // The header offers the target box when line and fill can both be chosen, otherwise the plain
    // heading. Both depend on the row as well, so neither is switched on while the header is
    // hidden.
    const bool colourContext = shown.testFlag(Row::ColorHeader);
    c.colorTarget->setVisible(colourContext && targetTool);
    c.colorHeading->setVisible(colourContext && !targetTool);
    show(c.strokeWidth, Row::StrokeWidth);
    show(c.opacity, Row::Opacity);
    show(c.fontFamily, Row::Font);
    show(c.fontPixelSize, Row::FontSize);
    show(c.textAlignmentControls, Row::Alignment);
    show(c.textLineHeight, Row::LineHeight);
    show(c.textFormatControls, Row::Format);

    const bool spotlight = opacityDarkens();
    // The cast gives null if the row has no label or its label is not a QLabel, and the text is
    // then left alone.
    if (auto* label = qobject_cast<QLabel*>(form->labelForField(rowField(c.opacity))))
        label->setText(spotlight ? MainWindow::tr("Abdunkelung") : MainWindow::tr("Deckkraft"));
    c.opacity->setToolTip(spotlight ? MainWindow::tr("Abdunkelung der Umgebung in Prozent (0–100).")
                                    : MainWindow::tr("Deckkraft in ganzen Prozent (0–100)."));

    c.help->setProperty("role", u"muted"_s);
    c.help->setText(helpText());

    // Only a selected step marker has a number to edit. Otherwise the box is disabled and shows 1,
    // the lower end of its range.
    const bool step = selected && selected->kind == AnnotationKind::Step;
    c.sequenceValue->setEnabled(step);
    quietly(c.sequenceValue, [&](QSpinBox* box) { box->setValue(step ? selected->sequenceValue : 1); });

    // A selected object shows its own block size; without one the default of the current tool
    // appears, as the next object would receive it.
    const int blockSize = selected ? selected->blockSize : blockSizeDefault(currentTool);
    quietly(c.concealmentStrength, [&](QSpinBox* box) { box->setValue(blockSize); });

    quietly(c.strokeWidth, [&](QDoubleSpinBox* box) { box->setValue(m_style.strokeWidth); });
    // Turns the style's fraction into percent, so 0.45 shows as 45. The box rounds to whole
    // percent, and since the refresh is quiet the rounded number is not sent back.
    quietly(c.opacity, [&](QDoubleSpinBox* box) { box->setValue(100.0 * m_style.opacity); });
    quietly(c.fontFamily, [&](QFontComboBox* box) { box->setCurrentFont(QFont(m_style.fontFamily)); });
    quietly(c.fontPixelSize, [&](QDoubleSpinBox* box) { box->setValue(m_style.fontSize); });
}

// Shows the given arrow values without sending them out again. With `editable` false the controls
// still display the look but accept no input.
void PropertiesDock::showArrowLook(int headStyle, bool doubleHeaded, bool editable)
{
    if (!m_controls)
        return;
    const Controls& c = *m_controls;
    quietly(c.arrowHeadStyle, [&](QComboBox* box) { box->setCurrentIndex(box->findData(headStyle)); });
    quietly(c.doubleHeadedArrow, [&](QCheckBox* box) { box->setChecked(doubleHeaded); });
    c.arrowHeadStyle->setEnabled(editable);
    c.doubleHeadedArrow->setEnabled(editable);
}

void PropertiesDock::setArrowStyleIcons(const QList<QIcon>& icons)
{
    if (!m_controls)
        return;
    QComboBox* box = m_controls->arrowHeadStyle;
    // Stops at the shorter of the two lists: surplus icons are ignored, and entries without a new
    // icon keep the one they have. The icons must come in the order of the arrow actions given to
    // build().
    for (int i = 0; i < box->count() && i < icons.size(); ++i)
        box->setItemIcon(i, icons.at(i));
}

void PropertiesDock::showDimensionLook(const DimensionLook& look)
{
    // Stands before the check for the controls, so the colour is passed on even when the dock has
    // not been built.
    setLabelBackgroundColor(look.labelBackgroundColor);
    if (!m_controls)
        return;
    const Controls& c = *m_controls;
    quietly(c.labelBackgroundEnabled, [&](QCheckBox* box) { box->setChecked(look.labelBackground); });
    setColorSwatchIcon(c.labelBackgroundColor, look.labelBackgroundColor);
    quietly(c.dimensionStyle, [&](QComboBox* box) { box->setCurrentIndex(box->findData(look.style)); });
    quietly(c.shortWitnessLines, [&](QCheckBox* box) { box->setChecked(look.shortWitnessLines); });
}

void PropertiesDock::showShapeAppearance(ShapeAppearance shown)
{
    if (!m_controls)
        return;
    const Controls& c = *m_controls;
    quietly(c.shapeAppearance, [&](QComboBox* box) { box->setCurrentIndex(box->findData(int(shown))); });
    // The swatches take their colours from m_style, not from the argument, so the style has to be
    // set before this call.
    setColorSwatchIcon(c.shapeStrokeColor, m_style.stroke);
    setColorSwatchIcon(c.shapeFillColor, m_style.fill);
}

void PropertiesDock::showStepLook(StepAppearance appearance, double diameter)
{
    if (!m_controls)
        return;
    const Controls& c = *m_controls;
    quietly(c.stepAppearance, [&](QComboBox* box) { box->setCurrentIndex(box->findData(int(appearance))); });
    quietly(c.stepDiameter, [&](QDoubleSpinBox* box) { box->setValue(diameter); });
    // The stroke width matters for a step marker only when it has an outline. showContext() sets
    // the same row from rows(), so whichever of the two runs last decides; for a step this call
    // belongs after showContext().
    c.form->setRowVisible(rowField(c.strokeWidth), appearance == StepAppearance::Outlined);
}

void PropertiesDock::showTextFormat()
{
    if (!m_controls)
        return;
    const Controls& c = *m_controls;
    const Style& style = m_style;
    // The line height is kept in percent already, so it goes in unscaled, unlike the opacity.
    quietly(c.textLineHeight, [&](QDoubleSpinBox* box) { box->setValue(style.lineHeight); });
    for (QAbstractButton* button : c.alignmentButtons)
        quietly(button, [&](QAbstractButton* b) {
            b->setChecked(b->property("textAlignment").toInt() == style.textAlignment);
        });
    for (QAbstractButton* button : c.formatButtons) {
        const QString key = button->property("textFormat").toString();
        // The last branch takes any key that is not one of the first three. A fifth format button
        // would need its own comparison here, or it would show the strike-out state.
        const bool on = key == "bold"_L1        ? style.bold
                        : key == "italic"_L1    ? style.italic
                        : key == "underline"_L1 ? style.underline
                                                : style.strikeOut;
        quietly(button, [on](QAbstractButton* b) { b->setChecked(on); });
    }
}

// Marks the palette button that matches the current line or fill colour and words the accessible
// names accordingly. Which of the two colours counts comes from the target box, so that box must
// be refreshed first.
void PropertiesDock::showColors()
{
    if (!m_controls)
        return;
    const Controls& c = *m_controls;
    const bool fill = paletteColorsFill();
    const QColor shown = fill ? m_style.fill : m_style.stroke;
    bool matched = false;
    for (QPushButton* button : c.colorButtons) {
        // QColor compares the alpha value as well. A half transparent red therefore does not match
        // an opaque red preset, and the custom colour button is marked instead.
        const bool match = button->property("presetColor").value<QColor>() == shown;
        button->setChecked(match);
        matched = matched || match;
        const QString target = fill ? MainWindow::tr("Füllung: ") : MainWindow::tr("Linie und Text: ");
        button->setAccessibleName(target + button->toolTip());
    }
    // The button's handler listens to clicked, which setChecked() does not emit, so this mark
    // opens no colour dialog.
    c.customColorButton->setChecked(!matched);
    c.customColorButton->setAccessibleName(fill ? MainWindow::tr("Eigene Füllfarbe")
                                                : MainWindow::tr("Eigene Linien- und Textfarbe"));
    // HexRgb leaves the alpha value out, so the opacity is given separately as rounded percent: an
    // alpha of 128 is 128 * 100 / 255 = 50.2 and shows as 50.
    c.customColorButton->setToolTip(MainWindow::tr("Eigene Farbe …\nAktuell: %1 · Deckkraft %2 %")
                                        .arg(shown.name(QColor::HexRgb))
                                        .arg(std::lround(shown.alpha() * 100.0 / 255.0)));
}

// Brings the target box in line with the context tool without sending colorTargetChosen. The
// palette marks do not follow by themselves; showColors() has to run afterwards, as it reads this
// box.
void PropertiesDock::showColorTarget()
{
    if (!m_controls)
        return;
    const QSignalBlocker blocker(m_controls->colorTarget);
    m_controls->colorTarget->setCurrentIndex(colorsFill(m_contextTool) ? 1 : 0);
}

void PropertiesDock::setCenteringEnabled(bool enabled)
{
    if (!m_controls)
        return;
    for (QAbstractButton* button : m_controls->centerButtons)
        button->setEnabled(enabled);
}

// Disables the content and not the dock, so the panel can still be scrolled. Controls that were
// disabled on their own stay so when the content is enabled again.
void PropertiesDock::setInputEnabled(bool enabled)
{
    if (m_controls)
        m_controls->content->setEnabled(enabled);
}

// Once the dock exists the spin box is the source of this value; before that the default of the
// context tool stands in. styleShared() and paletteColorsFill() fall back in the same way.
int PropertiesDock::blockSize() const
{
    return m_controls ? m_controls->concealmentStrength->value() : blockSizeDefault(m_contextTool);
}

bool PropertiesDock::styleShared() const
{
    return m_controls ? m_controls->shareToolStyle->isChecked() : sharesStyle(defaultsTool());
}

bool PropertiesDock::paletteColorsFill() const
{
    return m_controls ? m_controls->colorTarget->currentData().toString() == "fill"_L1 : colorsFill(m_contextTool);
}

// False as long as the dock is not built, whatever the stored preference says.
bool PropertiesDock::hidesDuringCapture() const
{
    return m_controls && m_controls->hideDuringCapture->isChecked();
}

bool PropertiesDock::copiesAutomatically() const
{
    return m_controls && m_controls->autoClipboard->isChecked();
}

// Not blocked on purpose of the signal path: a real change emits hideDuringCaptureToggled just as
// a click would, while setting the same state again emits nothing. Use revertHideDuringCapture()
// to change the box silently.
void PropertiesDock::setHidesDuringCapture(bool on)
{
    if (m_controls)
        m_controls->hideDuringCapture->setChecked(on);
}

void PropertiesDock::setCopiesAutomatically(bool on)
{
    if (m_controls)
        m_controls->autoClipboard->setChecked(on);
}

// Puts the box back to the stored state with its signal blocked. If it were emitted, the listeners
// would take the reversal for a new change by the user.
void PropertiesDock::revertHideDuringCapture(bool stored)
{
    if (!m_controls)
        return;
    const QSignalBlocker blocker(m_controls->hideDuringCapture);
    m_controls->hideDuringCapture->setChecked(stored);
}

// The silent counterpart of setCopiesAutomatically(), for the same reason as above.
void PropertiesDock::revertAutomaticCopy(bool stored)
{
    if (!m_controls)
        return;
    const QSignalBlocker blocker(m_controls->autoClipboard);
    m_controls->autoClipboard->setChecked(stored);
}

// Acts on the check box itself and not on its form row, so it also works after
// takeAutomaticCopySwitch() has removed that row.
void PropertiesDock::setAutomaticCopyShown(bool shown)
{
    if (m_controls)
        m_controls->autoClipboard->setVisible(shown);
}

} // namespace glimmora
