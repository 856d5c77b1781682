// What the properties dock shows for each context: its rows, the values read
// from the selection or from the stored defaults (with their fallbacks), the
// hand-over of those defaults to the canvas, the colour buttons, the layer
// commands and the arrow previews.

#include "propertiesfixture.h"
#include "support/testsession.h"

#include "studio/stylecontrols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The smallest rectangle holding every pixel the icon painted.
QRect paintedBounds(const QImage& image)
{
    // The union with a null rectangle yields the other operand, so the first painted pixel sets
    // the bounds. A fully transparent image leaves them null, and QRect::contains() rejects a null
    // rectangle, so a blank icon fails the caller's check.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

// Where a test has a _data() partner, each row builds its own StyledWindow and compares up to
// three places that must agree: the dock's widgets, the style held by properties() and the
// canvas's toolStyle().
class PropertiesDockTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every data row, not just once per test function. Without it a
    // default stored by one row, or by a triggered action such as the double head, would be read
    // by the next window.
    void init() { QSettings().clear(); }

    // The expected row names are compared as an ordered list, so a row that moves within the dock
    // fails just like one that is missing. The tool numbers go straight to chooseTool().
    void rowsFollowTheContext_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("selectedKind"); // -1: nothing selected
        // Has an effect only on rows with a selected object, since the test copies it into that
        // object. For a bare tool the appearance comes from the defaults, which init() has
        // emptied.
        QTest::addColumn<int>("stepAppearance");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("opacityLabel");

        const QStringList colour{u"colorHeader"_s, u"palette"_s};
        const QString deckkraft = u"Deckkraft"_s;
        QTest::newRow("text tool") << 5 << -1 << 0
                                   << colour + QStringList{u"opacity"_s, u"font"_s, u"fontSize"_s, u"alignment"_s,
                                                           u"lineHeight"_s, u"format"_s}
                                   << u"Text"_s << deckkraft;
        QTest::newRow("arrow tool") << 1 << -1 << 0
                                    << QStringList{u"arrowHead"_s, u"doubleHead"_s} + colour
                                           + QStringList{u"strokeWidth"_s, u"opacity"_s}
                                    << u"Pfeil"_s << deckkraft;
        QTest::newRow("rectangle tool") << 3 << -1 << 0
                                        << QStringList{u"shapeAppearance"_s, u"shapeColors"_s} + colour
                                               + QStringList{u"strokeWidth"_s, u"opacity"_s}
                                        << u"Rechteck"_s << deckkraft;
        // With emptied settings the step tool starts with an outline, hence the strokeWidth row.
        // The next entry selects a step with appearance 1, and that same row must vanish while all
        // others stay.
        QTest::newRow("step tool with outline") << 10 << -1 << 0
                                                << QStringList{u"stepAppearance"_s, u"stepDiameter"_s, u"sequence"_s}
                                                       + colour
                                                       + QStringList{u"strokeWidth"_s, u"opacity"_s, u"font"_s,
                                                                     u"fontSize"_s}
                                                << u"Nummerierter Marker"_s << deckkraft;
        QTest::newRow("selected step without outline")
            << 0 << int(AnnotationKind::Step) << 1
            << QStringList{u"stepAppearance"_s, u"stepDiameter"_s, u"sequence"_s} + colour
                   + QStringList{u"opacity"_s, u"font"_s, u"fontSize"_s}
            << u"Nummerierter Marker"_s << deckkraft;
        QTest::newRow("dimension tool") << 14 << -1 << 0
                                        << QStringList{u"dimensionStyle"_s, u"shortWitnessLines"_s,
                                                       u"labelBackground"_s}
                                               + colour
                                               + QStringList{u"strokeWidth"_s, u"opacity"_s, u"font"_s, u"fontSize"_s}
                                        << u"Bemaßung"_s << deckkraft;
        // Pixelate and redaction share the type row, but only pixelate has a strength. Neither
        // lists the opacity row, yet the test still compares that row's label while it is hidden.
        QTest::newRow("pixelate tool") << 8 << -1 << 0 << QStringList{u"concealmentType"_s, u"concealmentStrength"_s}
                                       << u"Verpixeln"_s << deckkraft;
        QTest::newRow("redaction tool") << 7 << -1 << 0 << QStringList{u"concealmentType"_s} << u"Schwärzen"_s
                                        << deckkraft;
        // The only context whose opacity label differs. The test also picks this tool first in
        // every row, so all the other entries prove that the label is set back.
        QTest::newRow("spotlight: Abdunkelung") << 13 << -1 << 0 << QStringList{u"opacity"_s} << u"Spotlight"_s
                                                << u"Abdunkelung"_s;
        // An empty list means that none of the switching rows may be visible; the heading and the
        // permanent rows are still checked.
        QTest::newRow("crop tool") << 9 << -1 << 0 << QStringList() << u"Zuschneiden"_s << deckkraft;
        QTest::newRow("selected highlight") << 0 << int(AnnotationKind::Highlight) << 0
                                            << colour + QStringList{u"strokeWidth"_s, u"opacity"_s} << u"Marker"_s
                                            << deckkraft;
        QTest::newRow("selected image: Bild, opacity only") << 0 << int(AnnotationKind::Image) << 0
                                                            << QStringList{u"opacity"_s} << u"Bild"_s << deckkraft;
        QTest::newRow("select tool") << 0 << -1 << 0 << colour + QStringList{u"strokeWidth"_s, u"opacity"_s}
                                     << u"Auswählen"_s << deckkraft;
    }

    // Puts the window into one context and compares the visible rows, heading, opacity label and
    // tooltip. The permanent rows appear in none of the lists and are therefore checked separately
    // at the end.
    void rowsFollowTheContext()
    {
        QFETCH(int, tool);
        QFETCH(int, selectedKind);
        QFETCH(int, stepAppearance);
        QFETCH(QStringList, rows);
        QFETCH(QString, context);
        QFETCH(QString, opacityLabel);

        StyledWindow w;
        // A spotlight before the image context restores the label.
        w.chooseTool(13);
        w.chooseTool(tool);
        // The object is selected after the tool was chosen, so its kind has to win over the tool:
        // tool 0 with a selected image must show "Bild", not "Auswählen".
        if (selectedKind >= 0) {
            Annotation a = object(AnnotationKind(selectedKind));
            a.stepAppearance = StepAppearance(stepAppearance);
            QVERIFY(!w.select(a).isEmpty());
        }
        QCOMPARE(w.visibleRows(), rows);
        auto* heading = w.control<QLabel>(u"propertyHeading"_s);
        QCOMPARE(heading->text(), context);
        auto* form = w.dockForm();
        // The opacity field sits in the row container of the studio dock.
        QWidget* opacityRow = w.control(u"opacity"_s)->parentWidget();
        // labelForField() finds a label only for the widget that was added to the form as the
        // field. Passing the spin box itself would give null, and the cast result is dereferenced
        // at once.
        QCOMPARE(static_cast<QLabel*>(form->labelForField(opacityRow))->text(), opacityLabel);
        // The tooltip tells the user what an edit will reach: the selected object, or the defaults
        // for objects drawn later.
        QCOMPARE(heading->toolTip(), selectedKind >= 0 ? u"Eigenschaften des ausgewählten Objekts"_s
                                                       : u"Vorgaben für neue Objekte"_s);
        // The rows that never switch stay.
        for (const QString& always : {u"shareToolStyle"_s, u"objectLayerControls"_s, u"propertiesHelp"_s})
            QVERIFY2(form->isRowVisible(w.control(always)), qPrintable(always));
    }

    // Covers both sources of what the dock shows on a selection: values taken from the object
    // itself, and the share option, which is taken from the settings.
    void selectionFillsTheDock()
    {
        StyledWindow w;
        Annotation highlight = object(AnnotationKind::Highlight);
        // Stroke and fill differ on purpose. With equal colours the check below could not tell
        // which of the two the dock had picked.
        highlight.stroke = QColor(0x11, 0x22, 0x33);
        highlight.fill = QColor(0xea, 0x9f, 0x24);
        highlight.strokeWidth = 24;
        highlight.opacity = 0.4;
        w.select(highlight);
        // A highlight is painted in its fill, so that is its line colour.
        QCOMPARE(w.window->properties().style().stroke, QColor(0xea, 0x9f, 0x24));
        QVERIFY(w.colorButtons().at(4)->isChecked()); // "Gelb"
        QCOMPARE(w.control<QDoubleSpinBox>(u"strokeWidth"_s)->value(), 24.0);
        // The object holds opacity as a fraction and the box shows percent, so 0.4 appears as 40.
        QCOMPARE(w.control<QDoubleSpinBox>(u"opacity"_s)->value(), 40.0);

        // Written while the window already exists, so the check box can only be right if selecting
        // the image reads the setting again.
        QSettings().setValue(PropertiesDock::styleKey(-1, u"shareStyle"_s), false);
        w.select(object(AnnotationKind::Image));
        QVERIFY(w.window->properties().imageContext());
        QVERIFY(!w.control<QCheckBox>(u"shareToolStyle"_s)->isChecked()); // read from the image context's key
    }

    // The dock follows the selected object through every change of the
    // document, not only those made through the dock: undo, redo and an edit
    // from elsewhere; a value typed back after an undo is applied again.
    void dockFollowsEveryChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<double>("shownWidth");
        QTest::addColumn<double>("shownOpacity");
        // The dock edit from 4 to 9 is taken back, so 4 is shown. The opacity was not part of that
        // edit and stays at 0.8, shown as 80.
        QTest::newRow("undo") << u"undo"_s << 4.0 << 80.0;
        QTest::newRow("undo then redo") << u"redo"_s << 9.0 << 80.0;
        // The direct edit sets width 13 and opacity 0.25, shown as 25. Changing two values at once
        // proves that the dock refreshes more than the field last edited in it.
        QTest::newRow("edit from elsewhere") << u"elsewhere"_s << 13.0 << 25.0;
    }
    // Makes one edit through the dock, changes the document in a second way, then requires the
    // object, the spin boxes and the dock's style to agree again.
    void dockFollowsEveryChange()
    {
        QFETCH(QString, change);
        QFETCH(double, shownWidth);
        QFETCH(double, shownOpacity);
        StyledWindow w;
        w.chooseTool(0);
        Annotation rectangle = object(AnnotationKind::Rectangle);
        rectangle.strokeWidth = 4;
        rectangle.opacity = 0.8;
        const QString id = w.select(rectangle);
        QCOMPARE(w.control<QDoubleSpinBox>(u"strokeWidth"_s)->value(), 4.0);

        // Setting the value in code emits the box's change signal just as typing does, which
        // carries the 9 into the document as an edit that can be undone.
        w.control<QDoubleSpinBox>(u"strokeWidth"_s)->setValue(9);
        QCOMPARE(w.annotation(id).strokeWidth, 9.0);
        if (change == "undo"_L1) {
            control<QAction>(*w.window, u"undoAction"_s)->trigger();
        } else if (change == "redo"_L1) {
            // Redo has something to do only after an undo, so the pair takes the width from 9 to 4
            // and back to 9.
            control<QAction>(*w.window, u"undoAction"_s)->trigger();
            control<QAction>(*w.window, u"redoAction"_s)->trigger();
        } else {
            // Works on a copy of the current object and hands it to the document directly, passing
            // by the dock's own widgets. The id stays the same, so the selection must survive.
            Annotation edited = w.annotation(id);
            edited.strokeWidth = 13;
            edited.opacity = 0.25;
            QVERIFY(w.window->document().updateAnnotation(id, edited));
        }
        // Checked before the values: had the change dropped the selection, the dock would show
        // tool defaults and the comparisons below would concern the wrong thing.
        QCOMPARE(imageCanvas(*w.window)->selectedId(), id);
        QCOMPARE(w.annotation(id).strokeWidth, shownWidth);
        QCOMPARE(w.control<QDoubleSpinBox>(u"strokeWidth"_s)->value(), shownWidth);
        QCOMPARE(w.control<QDoubleSpinBox>(u"opacity"_s)->value(), shownOpacity);
        QCOMPARE(w.window->properties().style().strokeWidth, shownWidth);

        // Typing a value into the box changes the object it shows.
        w.control<QDoubleSpinBox>(u"strokeWidth"_s)->setValue(6);
        // A spin box signals only a real change. 6 differs from all the widths shown before (4, 9
        // and 13), so the edit is sent in each of the three cases.
        QCOMPARE(w.annotation(id).strokeWidth, 6.0);
    }

    // Once the selected object is gone, the dock no longer speaks of it: it
    // shows the defaults of the current tool.
    void deletedSelectionLeavesTheDock_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("delete command") << u"delete"_s;
        // select() inserts the object through the undo stack, so a single undo removes the object
        // while it is still selected.
        QTest::newRow("undo of the insertion") << u"undo"_s;
    }
    void deletedSelectionLeavesTheDock()
    {
        QFETCH(QString, how);
        StyledWindow w;
        w.chooseTool(0);
        // The heading and rows are recorded before anything is selected and serve as the expected
        // state once the object is gone.
        const QString selectionLabel = w.control<QLabel>(u"propertyHeading"_s)->text();
        const QStringList selectionRows = w.visibleRows();
        const QString id = w.select(object(AnnotationKind::Ellipse));
        QVERIFY(!id.isEmpty());
        // Makes sure that the selection did change the dock. Otherwise the final comparisons would
        // also pass for a dock that never reacted.
        QVERIFY(w.control<QLabel>(u"propertyHeading"_s)->text() != selectionLabel);
        QVERIFY(w.visibleRows().contains(u"shapeAppearance"_s));

        if (how == "delete"_L1)
            control<QAction>(*w.window, u"deleteSelectionAction"_s)->trigger();
        else
            control<QAction>(*w.window, u"undoAction"_s)->trigger();
        // The object must be gone from the document and its id from the canvas; a leftover id
        // would point at nothing.
        QVERIFY(w.window->document().state().annotations.isEmpty());
        QVERIFY(imageCanvas(*w.window)->selectedId().isEmpty());
        QCOMPARE(w.control<QLabel>(u"propertyHeading"_s)->text(), selectionLabel);
        QCOMPARE(w.control<QLabel>(u"propertyHeading"_s)->toolTip(), u"Vorgaben für neue Objekte"_s);
        QCOMPARE(w.visibleRows(), selectionRows);
    }

    // Stored defaults that are missing, of the wrong type or out of range
    // fall back; the dock and the canvas's style for new objects agree.
    void defaultsFallBack_data()
    {
        // Each row stores one key only. The other columns give the full expected result, so a bad
        // value in one setting must not disturb the other two.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("strokeWidth");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("alignment");

        QTest::newRow("width 5000") << u"preferences/tools/text/strokeWidth"_s << QVariant(5000) << 3.0
                                    << u"Sans Serif"_s << 1;
        QTest::newRow("width abc") << u"preferences/tools/text/strokeWidth"_s << QVariant(u"abc"_s) << 3.0
                                   << u"Sans Serif"_s << 1;
        // The stored value is text, but it converts to a number within range and is used. Only
        // text that is no number, like the entry above, falls back to 3.
        QTest::newRow("width 7") << u"preferences/tools/text/strokeWidth"_s << QVariant(u"7"_s) << 7.0
                                 << u"Sans Serif"_s << 1;
        // Font names are trimmed before they are judged: three spaces become empty and fall back,
        // while the padded "  Serif " further down is accepted as "Serif".
        QTest::newRow("empty font") << u"preferences/tools/text/fontFamily"_s << QVariant(u"   "_s) << 3.0
                                    << u"Sans Serif"_s << 1;
        QTest::newRow("201-character font") << u"preferences/tools/text/fontFamily"_s << QVariant(QString(201, u'F'))
                                            << 3.0 << u"Sans Serif"_s << 1;
        // The NUL sits inside the name, where trimming cannot remove it, so the whole name is
        // refused rather than cut down to "Serif".
        QTest::newRow("font with NUL") << u"preferences/tools/text/fontFamily"_s
                                       << QVariant(u"Serif"_s + QChar(0) + u"x"_s) << 3.0 << u"Sans Serif"_s << 1;
        QTest::newRow("font trimmed") << u"preferences/tools/text/fontFamily"_s << QVariant(u"  Serif "_s) << 3.0
                                      << u"Serif"_s << 1;
        // 3 is refused and becomes 1, while 8 and 4 in the next entries are kept. The check is
        // therefore for particular values, not for a simple range.
        QTest::newRow("alignment 3") << u"preferences/tools/text/textAlignment"_s << QVariant(3) << 3.0
                                     << u"Sans Serif"_s << 1;
        QTest::newRow("alignment 8") << u"preferences/tools/text/textAlignment"_s << QVariant(8) << 3.0
                                     << u"Sans Serif"_s << 8;
        // This key and the next are not tied to a tool. They are used because the text tool has no
        // value of its own stored, so the order is tool key, global key, built-in default.
        QTest::newRow("global alignment") << u"preferences/textAlignment"_s << QVariant(4) << 3.0 << u"Sans Serif"_s
                                          << 4;
        QTest::newRow("global width chain") << u"preferences/baseStrokeWidth"_s << QVariant(9) << 9.0
                                            << u"Sans Serif"_s << 1;
    }

    void defaultsFallBack()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(double, strokeWidth);
        QFETCH(QString, family);
        QFETCH(int, alignment);

        // Stored before the window is built, so that the value is already there when the dock
        // first reads its defaults and passes them to the canvas.
        QSettings().setValue(key, stored);
        StyledWindow w;
        w.chooseTool(5);
        QCOMPARE(w.window->properties().style().strokeWidth, strokeWidth);
        QCOMPARE(w.window->properties().style().fontFamily, family);
        QCOMPARE(w.window->properties().style().textAlignment, alignment);
        // Fetched only after the tool was chosen, because that is when the text tool's defaults
        // are handed over to the canvas.
        const Annotation& style = imageCanvas(*w.window)->toolStyle();
        QCOMPARE(style.strokeWidth, strokeWidth);
        QCOMPARE(style.fontFamily, family);
        QCOMPARE(style.textAlignment, alignment);
        const QList<QAbstractButton*> alignmentButtons =
            w.control(u"textAlignmentControls"_s)->findChildren<QAbstractButton*>();
        // Without this count the loop below would pass on an empty list, for instance if the
        // buttons had moved to another parent.
        QCOMPARE(alignmentButtons.size(), 4);
        for (QAbstractButton* button : alignmentButtons)
            QCOMPARE(button->isChecked(), button->property("textAlignment").toInt() == alignment);
    }

    // The arrow entry at the end shows the uncorrected defaults. Against it, highlight differs in
    // all four values, step in its two colours, dimension in stroke and width, and spotlight in
    // opacity alone.
    void toolCorrectionsOfTheDefaults_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QColor>("stroke");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<double>("strokeWidth");
        QTest::addColumn<double>("opacity");

        // A QColor built from a plain RGB number is opaque whatever its top byte. The comparison
        // includes alpha, so the translucency of a highlight has to come from the opacity of 0.3,
        // not from the colour.
        QTest::newRow("highlight") << 6 << QColor(0xffe352) << QColor(0xffe352) << 20.0 << 0.3;
        QTest::newRow("step") << 10 << QColor(Qt::white) << QColor(0xdc3545) << 3.0 << 1.0;
        QTest::newRow("dimension") << 14 << QColor(0x143746) << QColor(Qt::transparent) << 1.0 << 1.0;
        QTest::newRow("spotlight") << 13 << QColor(0xdc3545) << QColor(Qt::transparent) << 3.0 << 0.55;
        QTest::newRow("arrow") << 1 << QColor(0xdc3545) << QColor(Qt::transparent) << 3.0 << 1.0;
    }

    // Nothing is stored here, so the values come purely from the built-in defaults and the
    // corrections for each tool.
    void toolCorrectionsOfTheDefaults()
    {
        QFETCH(int, tool);
        QFETCH(QColor, stroke);
        QFETCH(QColor, fill);
        QFETCH(double, strokeWidth);
        QFETCH(double, opacity);

        StyledWindow w;
        w.chooseTool(tool);
        QCOMPARE(w.window->properties().style().stroke, stroke);
        QCOMPARE(w.window->properties().style().fill, fill);
        QCOMPARE(w.window->properties().style().strokeWidth, strokeWidth);
        QCOMPARE(w.window->properties().style().opacity, opacity);
        // The window's defaults win over the canvas's own tool overrides.
        QCOMPARE(imageCanvas(*w.window)->toolStyle().stroke, stroke);
        QCOMPARE(imageCanvas(*w.window)->toolStyle().opacity, opacity);
    }

    // The colours are written as #AARRGGBB, so the first two digits decide whether there is a
    // fill: 00 means none, ff a solid one. The width then decides whether there is a frame.
    void automaticShapeAppearance_data()
    {
        QTest::addColumn<QString>("fill");
        QTest::addColumn<double>("strokeWidth");
        QTest::addColumn<QString>("shown");

        QTest::newRow("transparent fill") << u"#00000000"_s << 3.0 << u"Nur Rahmen"_s;
        QTest::newRow("fill and a visible line") << u"#ff25934a"_s << 3.0 << u"Rahmen und Fläche"_s;
        QTest::newRow("fill and width 0") << u"#ff25934a"_s << 0.0 << u"Nur Fläche"_s;
    }

    void automaticShapeAppearance()
    {
        QFETCH(QString, fill);
        QFETCH(double, strokeWidth);
        QFETCH(QString, shown);

        // QSettings objects for the same location within one process see each other's changes at
        // once, so the window reads these values although this object is still alive and has not
        // been synced.
        QSettings settings;
        settings.setValue(PropertiesDock::styleKey(3, u"appearance"_s), u"automatic"_s);
        settings.setValue(PropertiesDock::styleKey(3, u"fill"_s), fill);
        settings.setValue(PropertiesDock::styleKey(3, u"strokeWidth"_s), strokeWidth);
        StyledWindow w;
        w.chooseTool(3);
        QCOMPARE(w.control<QComboBox>(u"shapeAppearance"_s)->currentText(), shown);
        // The combo box shows what the automatic choice amounts to, but the canvas must keep
        // Automatic itself. Were the resolved value handed over, new objects would no longer adapt
        // to their fill and line.
        QCOMPARE(imageCanvas(*w.window)->toolStyle().shapeAppearance, ShapeAppearance::Automatic);
    }

    void colourButtons_data()
    {
        QTest::addColumn<QString>("stroke");
        QTest::addColumn<int>("preset"); // -1: the custom button
        QTest::addColumn<QString>("customTip");

        QTest::newRow("preset red") << u"#ffd02041"_s << 2 << u"Eigene Farbe …\nAktuell: #d02041 · Deckkraft 100 %"_s;
        // 127 of 255 is 49.8 %, which must be rounded to 50 and not cut to 49. The next entry
        // comes from the other side: 0x80 is 128, or 50.2 %, and also shows 50.
        QTest::newRow("alpha 127 is 50 %") << u"#7f123456"_s << -1
                                           << u"Eigene Farbe …\nAktuell: #123456 · Deckkraft 50 %"_s;
        // The RGB part equals the preset of the first entry, but the presets stand for opaque
        // colours. A match therefore needs the alpha as well, and the custom button is marked
        // instead.
        QTest::newRow("preset colour, half transparent") << u"#80d02041"_s << -1
                                                         << u"Eigene Farbe …\nAktuell: #d02041 · Deckkraft 50 %"_s;
    }

    void colourButtons()
    {
        QFETCH(QString, stroke);
        QFETCH(int, preset);
        QFETCH(QString, customTip);

        QSettings().setValue(PropertiesDock::styleKey(2, u"stroke"_s), stroke);
        StyledWindow w;
        w.chooseTool(2);
        // With preset -1 no index matches, so the loop requires every preset button to be
        // unchecked. Together with the custom button check below, exactly one button is marked in
        // each case.
        for (int i = 0; i < w.colorButtons().size(); ++i) {
            QCOMPARE(w.colorButtons().at(i)->isChecked(), i == preset);
            QVERIFY(w.colorButtons().at(i)->accessibleName().startsWith(u"Linie und Text: "_s));
        }
        QCOMPARE(w.control<QPushButton>(u"customColorButton"_s)->isChecked(), preset < 0);
        // The tip names the current colour even when a preset is marked, as in the first entry.
        // The alpha appears only as a percentage, not in the hex value.
        QCOMPARE(w.control<QPushButton>(u"customColorButton"_s)->toolTip(), customTip);
        QCOMPARE(w.control<QPushButton>(u"customColorButton"_s)->accessibleName(), u"Eigene Linien- und Textfarbe"_s);
    }

    // Positions count in the order of insertion, and the object added last lies on top. The
    // topmost can thus only be lowered and the bottom one only raised.
    void layerCommands_data()
    {
        QTest::addColumn<int>("objects");
        QTest::addColumn<int>("selected"); // -1: none
        QTest::addColumn<bool>("raisable");
        QTest::addColumn<bool>("lowerable");

        QTest::newRow("topmost") << 3 << 2 << false << true;
        QTest::newRow("bottom") << 3 << 0 << true << false;
        QTest::newRow("middle") << 3 << 1 << true << true;
        QTest::newRow("single object") << 1 << 0 << false << false;
        QTest::newRow("no selection") << 3 << -1 << false << false;
    }

    void layerCommands()
    {
        QFETCH(int, objects);
        QFETCH(int, selected);
        QFETCH(bool, raisable);
        QFETCH(bool, lowerable);

        StyledWindow w;
        QStringList ids;
        for (int i = 0; i < objects; ++i)
            ids << w.add(object(AnnotationKind::Rectangle, QRectF(20 + 30 * i, 20, 60, 60)));
        // An empty id clears the selection. It is set explicitly in every row, so the result does
        // not depend on what adding the objects selected.
        imageCanvas(*w.window)->selectAnnotation(selected >= 0 ? ids.at(selected) : QString());
        QCOMPARE(control<QAction>(*w.window, u"objectLayerTop"_s)->isEnabled(), raisable);
        QCOMPARE(control<QAction>(*w.window, u"objectLayerUp"_s)->isEnabled(), raisable);
        QCOMPARE(control<QAction>(*w.window, u"objectLayerBottom"_s)->isEnabled(), lowerable);
        QCOMPARE(control<QAction>(*w.window, u"objectLayerDown"_s)->isEnabled(), lowerable);
        // Unlike the layer commands, centring is expected to be enabled in every row, including
        // the one without a selection.
        for (const QString& name : {u"centerObjectHorizontal"_s, u"centerObjectVertical"_s})
            QVERIFY(w.control<QAbstractButton>(name)->isEnabled());
        QVERIFY(control<QAction>(*w.window, u"centerObjectHorizontalAction"_s)->isEnabled());

        // Only the middle object can move both ways. From the order 0, 1, 2 the first command
        // gives 0, 2, 1 and the second gives 1, 0, 2, which also shows that the object stays
        // selected between them.
        if (selected == 1) {
            control<QAction>(*w.window, u"objectLayerTop"_s)->trigger();
            QCOMPARE(w.window->document().state().annotations.last().id, ids.at(1));
            // The undo index points just past the last command carried out, so the entry before it
            // is the one that was just triggered.
            QCOMPARE(w.window->document().undoStack()->text(w.undoIndex() - 1), u"Objektreihenfolge ändern"_s);
            control<QAction>(*w.window, u"objectLayerBottom"_s)->trigger();
            QCOMPARE(w.window->document().state().annotations.first().id, ids.at(1));
        }
    }

    void arrowPreviewIcon_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("within");
        QTest::addColumn<bool>("diagonal");

        // The rectangle covers pixels 2 to 21 both ways, leaving two free pixels on each side. The
        // wide icon below keeps one free column left and right and may use the full height.
        QTest::newRow("24 x 24: diagonal") << QSize(24, 24) << QRect(2, 2, 20, 20) << true;
        QTest::newRow("64 x 24: filling the width") << QSize(64, 24) << QRect(1, 0, 62, 24) << false;
    }

    void arrowPreviewIcon()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, within);
        QFETCH(bool, diagonal);

        // QIcon takes ownership of the engine, so it must not be deleted here.
        const QIcon icon(new ArrowPreviewIcon(0, false));
        const QRect painted = paintedBounds(icon.pixmap(size).toImage());
        QVERIFY2(within.contains(painted), qPrintable(u"%1,%2 %3x%4"_s.arg(painted.x()).arg(painted.y())
                                                          .arg(painted.width()).arg(painted.height())));
        // The limits allow for antialiasing and rounding instead of fixing exact pixels. A
        // diagonal arrow must be nearly as wide as high, while a level one must fill at least 54
        // of the 62 columns and stay flat.
        if (diagonal) {
            QVERIFY(painted.width() >= 14 && painted.height() >= 14);
            QVERIFY(qAbs(painted.width() - painted.height()) <= 2);
        } else {
            QVERIFY(painted.width() >= 54);
            QVERIFY(painted.height() <= 16);
        }
    }

    // A new cache key means that the icon was replaced, so comparing keys shows whether a refresh
    // drew it again.
    void arrowIconsRedrawOnlyOnChange()
    {
        StyledWindow w;
        QAction* arrow = toolActionFor(toolCommands(*w.window), 1);
        const qint64 first = arrow->icon().cacheKey();
        w.window->refreshProperties();
        w.window->refreshProperties();
        QCOMPARE(arrow->icon().cacheKey(), first);
        // Pins the starting state, because the trigger below toggles: only from unchecked does it
        // lead to the stored true expected afterwards.
        QCOMPARE(control<QAction>(*w.window, u"doubleHeadedArrowAction"_s)->isChecked(), false);

        // Only the double head changes: the icons are drawn again.
        control<QAction>(*w.window, u"doubleHeadedArrowAction"_s)->trigger();
        QCOMPARE(QSettings().value(PropertiesDock::styleKey(1, u"doubleHeaded"_s)).toBool(), true);
        QVERIFY(arrow->icon().cacheKey() != first);
        // The action's property, the stored setting and the dock's check box must all follow the
        // one trigger.
        QCOMPARE(arrow->property("doubleHeadedPreview").toBool(), true);
        QVERIFY(w.control<QCheckBox>(u"doubleHeadedArrow"_s)->isChecked());
    }

    void busyDisablesArrowControlsButKeepsTheirState()
    {
        StyledWindow w;
        // Stored after the window was built, so the refresh that follows is needed before the
        // arrow commands show the new head style.
        QSettings().setValue(PropertiesDock::styleKey(1, u"headStyle"_s), u"block"_s);
        w.window->refreshProperties();
        w.window->setBusy(true);
        QVERIFY(!w.control<QComboBox>(u"arrowHeadStyle"_s)->isEnabled());
        // The command at index 3 is the one belonging to "block". While busy it must be disabled
        // yet still checked, so the user's choice is not lost when the controls come back.
        QVERIFY(!arrowStyleCommands(*w.window).at(3)->isEnabled());
        QVERIFY(arrowStyleCommands(*w.window).at(3)->isChecked());
        w.window->setBusy(false);
        QVERIFY(w.control<QComboBox>(u"arrowHeadStyle"_s)->isEnabled());
    }
};

GLIMMORA_TEST_MAIN(PropertiesDockTest)
#include "tst_propertiesdock.moc"
