// Style changes made through the dock and the tool commands: a single or a
// shared change and the defaults it leaves, the concealment switch, the
// colour, arrow and appearance entry points, and the busy lock.

#include "propertiesfixture.h"
#include "support/testsession.h"

#include "canvas/backgroundpanel.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Returns the keys relative to the preferences/tools group, so an entry reads
// rectangle/strokeWidth. The tests compare the whole list, so an unexpected extra key fails them
// just as a missing one does; sorting makes the order predictable.
QStringList storedToolKeys()
{
    QSettings settings;
    settings.beginGroup(u"preferences/tools"_s);
    QStringList keys = settings.allKeys();
    // Unticking the share box leaves a shareStyle key of its own. It is dropped here so that a
    // test that turns sharing off can still expect just the style keys.
    keys.removeIf([](const QString& key) { return key.endsWith(u"/shareStyle"_s); });
    keys.sort();
    return keys;
}

} // namespace

// Each test builds a fresh StyledWindow, drives a control, an action or the canvas, and looks at
// where the effect should land: the objects, the undo stack, the stored defaults or the canvas's
// tool style. Settings a test wants in force from the start are written before the window is
// built. Tools go by number, for example 1 arrow, 3 rectangle, 5 text, 7 redaction, 13 spotlight
// and 14 dimension.
class StyleChangesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so a default
    // stored by one row cannot leak into the next.
    void init() { QSettings().clear(); }

    // With sharing on, changing the selected rectangle also recolours the unselected text object,
    // while the redaction keeps its stroke. The stored defaults follow the same split.
    void sharedChangeRestylesEveryObjectInOneStep()
    {
        StyledWindow w;
        const QString first = w.add(object(AnnotationKind::Rectangle, QRectF(10, 10, 50, 50)));
        const QString text = w.add(object(AnnotationKind::Text, QRectF(100, 10, 80, 30)));
        const QString redaction = w.add(object(AnnotationKind::Redaction, QRectF(200, 10, 50, 50)));
        imageCanvas(*w.window)->selectAnnotation(first);
        QVERIFY(w.control<QCheckBox>(u"shareToolStyle"_s)->isChecked()); // on by default
        // The next command is pushed at this zero-based position, so text(before) names the new
        // step and an index of before + 1 means exactly one was added.
        const int before = w.undoIndex();

        w.colorButtons().at(6)->click(); // "Blau"
        QCOMPARE(w.undoIndex(), before + 1);
        QCOMPARE(w.window->document().undoStack()->text(before), u"Objektstile ändern"_s);
        QCOMPARE(w.annotation(first).stroke, QColor(0x2186df));
        QCOMPARE(w.annotation(text).stroke, QColor(0x2186df));
        QCOMPARE(w.annotation(redaction).stroke, QColor(0xdc3545)); // takes no stroke

        QSettings settings;
        QCOMPARE(settings.value(PropertiesDock::styleKey(3, u"stroke"_s)).toString(), u"#ff2186df"_s);
        // The highlighter keeps its stroke under the name color. The following check for a stroke
        // key shows that styleKey builds the key from the name as given; the renaming happens
        // where the default is written.
        QCOMPARE(settings.value(PropertiesDock::styleKey(6, u"color"_s)).toString(), u"#ff2186df"_s);
        QVERIFY(!settings.contains(PropertiesDock::styleKey(6, u"stroke"_s)));
        QVERIFY(!settings.contains(PropertiesDock::styleKey(7, u"stroke"_s)));

        // A single undo must bring both objects back, which would fail if each object had been
        // changed by its own command.
        w.window->document().undoStack()->undo();
        QCOMPARE(w.annotation(first).stroke, QColor(0xdc3545));
        QCOMPARE(w.annotation(text).stroke, QColor(0xdc3545));
    }

    void singleChangeKeepsTheOthers()
    {
        StyledWindow w;
        const QString first = w.add(object(AnnotationKind::Rectangle, QRectF(10, 10, 50, 50)));
        const QString second = w.add(object(AnnotationKind::Rectangle, QRectF(100, 10, 50, 50)));
        imageCanvas(*w.window)->selectAnnotation(first);
        // The box acts on the tool in context, so the rectangle has to be selected first; the
        // setting then lands under tool 3.
        w.control<QCheckBox>(u"shareToolStyle"_s)->setChecked(false);
        QCOMPARE(QSettings().value(PropertiesDock::styleKey(3, u"shareStyle"_s)).toBool(), false);
        const int before = w.undoIndex();

        // The value must differ from the current 3, because a spin box emits no change signal when
        // it is set to the value it already has.
        w.control<QDoubleSpinBox>(u"strokeWidth"_s)->setValue(9);
        QCOMPARE(w.undoIndex(), before + 1);
        QCOMPARE(w.window->document().undoStack()->text(before), u"Objekt bearbeiten"_s);
        QCOMPARE(w.annotation(first).strokeWidth, 9.0);
        QCOMPARE(w.annotation(second).strokeWidth, 3.0);
        // An unshared change still becomes the default of the rectangle tool itself; no other tool
        // gets a key.
        QCOMPARE(storedToolKeys(), QStringList{u"rectangle/strokeWidth"_s});
    }

    // A selected dimension behaves differently from the rectangle above: with sharing off, its
    // change stays on the object and not even dimension/stroke is stored.
    void selectedDimensionUnsharedKeepsTheDefault()
    {
        StyledWindow w;
        const QString id = w.select(object(AnnotationKind::Dimension));
        QVERIFY(!id.isEmpty());
        w.control<QCheckBox>(u"shareToolStyle"_s)->setChecked(false);
        w.colorButtons().at(3)->click(); // "Orange"
        QCOMPARE(w.annotation(id).stroke, QColor(0xeb7228));
        QCOMPARE(storedToolKeys(), QStringList());

        // Without a selection the change is the dimension default.
        imageCanvas(*w.window)->selectAnnotation(QString());
        // The sharing choice made while the dimension was selected belongs to tool 14 and still
        // holds here. With sharing on, the click would have written stroke defaults for the other
        // stroked tools too.
        w.chooseTool(14);
        w.colorButtons().at(3)->click();
        QCOMPARE(storedToolKeys(), QStringList{u"dimension/stroke"_s});
    }

    void selectAndCropPassNothingOn_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("key");
        QTest::newRow("select") << 0 << u"select/strokeWidth"_s;
        QTest::newRow("crop") << 9 << u"crop/strokeWidth"_s;
    }

    void selectAndCropPassNothingOn()
    {
        QFETCH(int, tool);
        QFETCH(QString, key);
        StyledWindow w;
        w.chooseTool(tool);
        // Sharing has to be on for this test to mean anything: a single stored key then shows that
        // the tool itself passes nothing on, not that the box was off.
        QVERIFY(w.control<QCheckBox>(u"shareToolStyle"_s)->isChecked());
        const int before = w.undoIndex();
        w.control<QDoubleSpinBox>(u"strokeWidth"_s)->setValue(11);
        QCOMPARE(storedToolKeys(), QStringList{key});
        QCOMPARE(w.undoIndex(), before); // nothing selected, nothing changed
    }

    void pixelateBecomesAnOpaqueRedaction()
    {
        StyledWindow w;
        Annotation pixelate = object(AnnotationKind::Pixelate);
        // Half opacity and a reddish fill are set on purpose to differ from the expected result,
        // so the checks below can tell a reset from values that were simply kept.
        pixelate.opacity = 0.5;
        pixelate.fill = QColor(200, 10, 10);
        const QString id = w.select(pixelate);
        const int before = w.undoIndex();

        // The items carry tool numbers as their data, so 7 finds the redaction entry wherever it
        // stands in the list.
        const int redaction = w.control<QComboBox>(u"concealmentType"_s)->findData(7);
        w.control<QComboBox>(u"concealmentType"_s)->setCurrentIndex(redaction);
        // setCurrentIndex alone does not emit activated, which Qt sends for a user's choice. The
        // signal is therefore emitted by hand.
        Q_EMIT w.control<QComboBox>(u"concealmentType"_s)->activated(redaction);

        const Annotation& changed = w.annotation(id);
        QCOMPARE(changed.kind, AnnotationKind::Redaction);
        QCOMPARE(changed.fill, QColor(Qt::black));
        QCOMPARE(changed.opacity, 1.0);
        QCOMPARE(w.undoIndex(), before + 1);
        QCOMPARE(w.window->mode().currentTool(), 7);
        // The same id stays selected, so the object is converted in place and not replaced by a
        // new one.
        QCOMPARE(imageCanvas(*w.window)->selectedId(), id); // still selected
        QCOMPARE(QSettings().value(u"preferences/tool"_s).toInt(), 7);
    }

    void opacityOfTheSpotlight_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("key");
        QTest::newRow("spotlight") << 13 << u"spotlight/opacity"_s;
        QTest::newRow("rectangle") << 3 << u"rectangle/opacity"_s;
    }

    void opacityOfTheSpotlight()
    {
        QFETCH(int, tool);
        QFETCH(QString, key);
        StyledWindow w;
        w.chooseTool(tool);
        // With sharing off, the change reaches one key alone, which makes the key name itself the
        // thing under test.
        w.control<QCheckBox>(u"shareToolStyle"_s)->setChecked(false);
        // The control works in percent while the stored value is a fraction: 40 becomes 0.4.
        w.control<QDoubleSpinBox>(u"opacity"_s)->setValue(40);
        QCOMPARE(storedToolKeys(), QStringList{key});
        QCOMPARE(QSettings().value(u"preferences/tools/"_s + key).toDouble(), 0.4);

        // A selected spotlight takes it as its opacity.
        const QString spotlight = w.select(object(AnnotationKind::Spotlight));
        w.control<QDoubleSpinBox>(u"opacity"_s)->setValue(25);
        QCOMPARE(w.annotation(spotlight).opacity, 0.25);
    }

    // The text tool is current when the arrow command is triggered. The command must switch to the
    // arrow tool and store the head under tool 1; a headStyle key under tool 5 would mean the
    // default was written for the tool being left.
    void arrowStyleFromAnotherToolStoresTheArrowDefault()
    {
        StyledWindow w;
        w.chooseTool(5);
        arrowStyleCommands(*w.window).at(2)->trigger(); // "Eingekerbte Spitze"
        QCOMPARE(w.window->mode().currentTool(), 1);
        QCOMPARE(imageCanvas(*w.window)->tool(), EditorView::Tool::arrow);
        QCOMPARE(QSettings().value(PropertiesDock::styleKey(1, u"headStyle"_s)).toString(), u"stealth"_s);
        QVERIFY(!QSettings().contains(PropertiesDock::styleKey(5, u"headStyle"_s)));
        QCOMPARE(imageCanvas(*w.window)->toolStyle().arrowHeadStyle, ArrowHeadStyle::Stealth);
        // The combo box carries the number of the head style, and 2 is the one stored by the name
        // stealth.
        QCOMPARE(w.control<QComboBox>(u"arrowHeadStyle"_s)->currentData().toInt(), 2);
    }

    void outlineOfAZeroWidthRectangleGetsAWidth()
    {
        // These three values are in place before the window exists. Starting from fill matters,
        // because choosing the entry that is already current would not signal a change.
        QSettings().setValue(PropertiesDock::styleKey(3, u"strokeWidth"_s), 0);
        QSettings().setValue(PropertiesDock::styleKey(3, u"stroke"_s), u"#807922ed"_s);
        QSettings().setValue(PropertiesDock::styleKey(3, u"appearance"_s), u"fill"_s); // the dock shows "Ohne Rand"
        StyledWindow w;
        w.chooseTool(3);
        auto* appearance = w.control<QComboBox>(u"shapeAppearance"_s);
        appearance->setCurrentIndex(appearance->findData(1)); // "Nur Rahmen"
        QSettings settings;
        // The stored width of 0 would make the outline invisible, so it is raised to 3. A fill
        // default is stored as well: #807922ed gives #ff7922ed, the same colour with full alpha.
        QCOMPARE(settings.value(PropertiesDock::styleKey(3, u"strokeWidth"_s)).toDouble(), 3.0);
        // the stroke, opaque
        QCOMPARE(settings.value(PropertiesDock::styleKey(3, u"fill"_s)).toString(), u"#ff7922ed"_s);
        QCOMPARE(settings.value(PropertiesDock::styleKey(3, u"appearance"_s)).toString(), u"outline"_s);
        QCOMPARE(imageCanvas(*w.window)->toolStyle().shapeAppearance, ShapeAppearance::Outline);
        QCOMPARE(imageCanvas(*w.window)->toolStyle().strokeWidth, 3.0);
    }

    void busyControlsChangeNothing_data()
    {
        QTest::addColumn<QString>("control");
        // The second column holds object names, which the test looks up through the common base
        // class QWidget because the controls differ in type.
        QTest::newRow("stroke width") << u"strokeWidth"_s;
        QTest::newRow("opacity") << u"opacity"_s;
        QTest::newRow("bold") << u"textBold"_s;
        QTest::newRow("preset colour") << u"colorPresetRed"_s;
        QTest::newRow("block size") << u"concealmentStrength"_s;
        QTest::newRow("share style") << u"shareToolStyle"_s;
        QTest::newRow("colour target") << u"colorTarget"_s;
    }

    void busyControlsChangeNothing()
    {
        QFETCH(QString, control);
        StyledWindow w;
        w.chooseTool(3);
        const QString id = w.select(object(AnnotationKind::Rectangle));
        // The name of the latest step is kept along with the count, so a step replaced by a
        // differently named one at the same depth would also be noticed.
        const QString stateBefore = w.window->document().undoStack()->text(w.undoIndex() - 1);
        const int before = w.undoIndex();
        // The selection is made before the window turns busy, so the controls have an object they
        // could change if the lock failed.
        w.window->setBusy(true);

        QWidget* widget = w.window->findChild<QWidget*>(control);
        QVERIFY(widget);
        // Spin boxes move by 5 and the combo box flips between its first two entries, 1 - 0 = 1.
        // The check box branch must come before the button branch, since a QCheckBox is also a
        // QAbstractButton. Setting values works on disabled widgets, but click() does nothing on a
        // disabled button, so the last branch emits clicked directly.
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(widget))
            spin->setValue(spin->value() + 5);
        else if (auto* box = qobject_cast<QSpinBox*>(widget))
            box->setValue(box->value() + 5);
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            combo->setCurrentIndex(1 - combo->currentIndex());
        else if (auto* check = qobject_cast<QCheckBox*>(widget))
            check->toggle();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            Q_EMIT button->clicked(true); // disabled while busy; the reaction must refuse too

        QCOMPARE(w.undoIndex(), before);
        QCOMPARE(w.window->document().undoStack()->text(w.undoIndex() - 1), stateBefore);
        QCOMPARE(w.annotation(id).stroke, QColor(0xdc3545));
        QCOMPARE(storedToolKeys(), QStringList());
        if (control == u"colorTarget"_s)
            QCOMPARE(w.control<QComboBox>(u"colorTarget"_s)->currentIndex(), 0); // snapped back
        // storedToolKeys leaves out the shareStyle key, so the list above says nothing about this
        // control; the box itself has to be looked at.
        if (control == u"shareToolStyle"_s)
            QVERIFY(w.control<QCheckBox>(u"shareToolStyle"_s)->isChecked()); // put back
    }

    void toolChangeBeforePreferencesAreRestoredIsNotStored()
    {
        // The restore puts the stored tool on the canvas; that change is not
        // written back: the stored text stays as it was.
        QSettings().setValue(u"preferences/tool"_s, u"2"_s);
        StyledWindow w;
        QCOMPARE(w.window->mode().currentTool(), 2);
        QVERIFY(toolActionFor(toolCommands(*w.window), 2)->isChecked());
        // The type gives a write-back away: the window stores the tool as an integer, so a
        // restored tool that was saved again would no longer be the text "2".
        QCOMPARE(QSettings().value(u"preferences/tool"_s).typeId(), QMetaType::QString);

        // Once restored, a tool change of the canvas is stored.
        imageCanvas(*w.window)->setTool(EditorView::Tool::ellipse);
        QCOMPARE(QSettings().value(u"preferences/tool"_s).typeId(), QMetaType::Int);
        QCOMPARE(QSettings().value(u"preferences/tool"_s).toInt(), 4);
        QCOMPARE(w.window->properties().contextTool(), 4);
    }

    void cancelledColourDialogChangesNothing()
    {
        StyledWindow w;
        const QString id = w.select(object(AnnotationKind::Rectangle));
        const int before = w.undoIndex();
        // The answer has to be set up before the click, because the dialog opens and closes within
        // it.
        answerNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
        w.control<QPushButton>(u"customColorButton"_s)->click();
        QCOMPARE(w.undoIndex(), before);
        QCOMPARE(w.annotation(id).stroke, QColor(0xdc3545));
        QCOMPARE(storedToolKeys(), QStringList());
        QVERIFY(w.control<QPushButton>(u"customColorButton"_s)->isChecked()); // "#dc3545" is no preset
    }

    void labelBackgroundDialogStartsFromTheShownColour()
    {
        // Stored before the window is built, so the dock already shows this colour when the dialog
        // asks for a starting value.
        QSettings().setValue(PropertiesDock::styleKey(14, u"dimensionLabelBackgroundColor"_s), u"#ff336699"_s);
        StyledWindow w;
        w.chooseTool(14);
        QColor offered;
        QString title;
        answerNextModal([&offered, &title](QWidget* modal) {
            auto* dialog = qobject_cast<QColorDialog*>(modal);
            offered = dialog->currentColor();
            title = dialog->windowTitle();
            // QColor takes red, green, blue, alpha, while the stored text puts alpha first, so
            // 0x40, 0x50, 0x60, 0x70 is saved as #70405060.
            dialog->setCurrentColor(QColor(0x40, 0x50, 0x60, 0x70));
            dialog->accept();
        });
        w.control<QPushButton>(u"dimensionLabelBackgroundColor"_s)->click();
        QCOMPARE(offered, QColor(0x33, 0x66, 0x99));
        QCOMPARE(title, u"Hintergrundfarbe der Maßzahl"_s);
        QCOMPARE(QSettings().value(PropertiesDock::styleKey(14, u"dimensionLabelBackgroundColor"_s)).toString(),
                 u"#70405060"_s);
        QCOMPARE(imageCanvas(*w.window)->toolStyle().dimensionLabelBackgroundColor, QColor(0x40, 0x50, 0x60, 0x70));
    }

    void stepResizeIsRemembered()
    {
        StyledWindow w;
        // The canvas signal is emitted directly, as if a step had been resized to diameter 72 with
        // font size 30. The font size also reaches the text tool; the diameter is checked for the
        // step tool alone.
        Q_EMIT imageCanvas(*w.window)->stepResized(72.0, 30.0);
        QSettings settings;
        QCOMPARE(settings.value(PropertiesDock::styleKey(10, u"diameter"_s)).toDouble(), 72.0);
        QCOMPARE(settings.value(PropertiesDock::styleKey(10, u"fontSize"_s)).toDouble(), 30.0);
        QCOMPARE(settings.value(PropertiesDock::styleKey(5, u"fontSize"_s)).toDouble(), 30.0); // shared by default
    }

    void backgroundActionSwapsTheDock()
    {
        StyledWindow w;
        // isVisible is true only when all parents are shown too, so the window must be shown
        // before the visibility checks below can pass.
        w.window->show();
        auto* properties = w.window->findChild<QDockWidget*>(u"propertiesDock"_s);
        // The panel is made when background editing first starts, in the
        // media sidebar below the properties.
        QVERIFY(!w.window->findChild<BackgroundPanel*>());
        control<QAction>(*w.window, u"backgroundTool"_s)->trigger();
        auto* panel = w.window->findChild<BackgroundPanel*>(u"backgroundPanel"_s);
        QVERIFY(panel);
        QCOMPARE(panel->parentWidget()->objectName(), u"mediaSidebar"_s);
        QVERIFY(w.window->mode().backgroundEditing());
        QVERIFY(control<QAction>(*w.window, u"backgroundTool"_s)->isChecked());
        QVERIFY(properties->isHidden());
        QVERIFY(panel->isVisible());

        // Selecting an object leaves background editing.
        w.select(object(AnnotationKind::Ellipse));
        QVERIFY(!w.window->mode().backgroundEditing());
        QVERIFY(properties->isVisible());
        QVERIFY(!panel->isVisible());
        // Leaving background editing through a selection also puts the tool actions back on tool
        // 0, the select tool.
        QVERIFY(toolActionFor(toolCommands(*w.window), 0)->isChecked());

        // The window's busy state locks the panel's input.
        w.window->setBusy(true);
        // Busy has two effects on the panel: its own input lock and the disabled widget state.
        // Both are checked, since either could be missed alone.
        QVERIFY(panel->inputLocked());
        QVERIFY(!panel->isEnabled());
        w.window->setBusy(false);
        QVERIFY(!panel->inputLocked());

        // Made once: starting background editing again keeps the panel.
        control<QAction>(*w.window, u"backgroundTool"_s)->trigger();
        QVERIFY(panel->isVisible());
        // The pointer taken earlier is used again after the second start, and the count of one
        // rules out a second panel beside it.
        QCOMPARE(w.window->findChildren<BackgroundPanel*>().size(), 1);
    }

    // A panel first made while the window is busy starts locked.
    void backgroundPanelMadeWhileBusyStartsLocked()
    {
        StyledWindow w;
        w.window->show();
        w.window->setBusy(true);
        // The panel is created after setBusy, so no later busy change tells it to lock; it has to
        // take over the window's state when it is made.
        w.window->setBackgroundEditing(true);
        auto* panel = w.window->findChild<BackgroundPanel*>(u"backgroundPanel"_s);
        QVERIFY(panel);
        QVERIFY(panel->inputLocked());
        QVERIFY(!panel->isEnabled());
        // The end of the busy state must reach a panel that was not there when that state began.
        w.window->setBusy(false);
        QVERIFY(!panel->inputLocked());
        QVERIFY(panel->isEnabled());
    }
};

// The test class is declared in this source file, so the moc output is included below it; without
// that include the class's meta-object code would be missing.
GLIMMORA_TEST_MAIN(StyleChangesTest)
#include "tst_stylechanges.moc"
