// The properties dock's per-tool style defaults without a window: the key
// scheme with its renames and value forms, what a shared change writes for
// the other tools, what a tool starts with when little or nothing is
// stored, and which context, style, rows and help the dock shows for a
// selection or a tool.

#include "studio/mainwindow_p.h"
#include "studio/propertiesdock.h"
#include "support/testsession.h"

#include <QSettings>

using namespace glimmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// The names of the rows shown, in the dock's order.
QStringList rowNames(PropertiesDock::Rows rows)
{
    using Row = PropertiesDock::Row;
    // The order of this table is the order of the returned names, so the expected lists in
    // rowsFollowTheContext_data must follow it. A row with no entry here would stay out of the
    // result, so a new Row value needs a line here to be tested.
    const std::initializer_list<std::pair<Row, const char*>> names{
        {Row::ArrowHead, "arrowHead"},
        {Row::DoubleHead, "doubleHead"},
        {Row::ShapeAppearance, "shapeAppearance"},
        {Row::ShapeColors, "shapeColors"},
        {Row::StepAppearance, "stepAppearance"},
        {Row::StepDiameter, "stepDiameter"},
        {Row::DimensionStyle, "dimensionStyle"},
        {Row::ShortWitnessLines, "shortWitnessLines"},
        {Row::LabelBackground, "labelBackground"},
        {Row::ColorHeader, "colorHeader"},
        {Row::Palette, "palette"},
        {Row::ConcealmentType, "concealmentType"},
        {Row::ConcealmentStrength, "concealmentStrength"},
        {Row::StrokeWidth, "strokeWidth"},
        {Row::Opacity, "opacity"},
        {Row::Font, "font"},
        {Row::FontSize, "fontSize"},
        {Row::Alignment, "alignment"},
        {Row::LineHeight, "lineHeight"},
        {Row::Format, "format"},
        {Row::Sequence, "sequence"},
    };
    QStringList shown;
    for (const auto& [row, name] : names) {
        if (rows.testFlag(row))
            shown.append(QString::fromLatin1(name));
    }
    return shown;
}

// Returns the sorted keys below preferences/tools without that prefix, with shareStyle keys
// included; stepResizeBecomesTheDefault counts on seeing them. QSettings objects for the same
// store share their data within a process, so writes made through another instance show up here at
// once.
QStringList toolKeys()
{
    QSettings settings;
    settings.beginGroup(u"preferences/tools"_s);
    QStringList keys = settings.allKeys();
    keys.sort();
    return keys;
}

} // namespace

// The tests call the dock's static functions against QSettings or show a dock that stands alone.
// Tools are plain numbers: 0 select, 1 arrow, 2 line, 3 rectangle, 4 ellipse, 5 text, 6 highlight,
// 7 redaction, 8 pixelate, 9 crop, 10 step, 11 blur, 12 smooth blur, 13 spotlight and 14
// dimension. The number -1 stands for the context of an inserted image.
class StyleDefaultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row as well, which is what lets the tests compare everything that is
    // stored and not just the key they expect.
    void init() { QSettings().clear(); }

    void writesTheStoredForm_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");

        // Alpha is the last argument of QColor but comes first in the text: d0, 20, 41 with alpha
        // 80 is stored as #80d02041.
        QTest::newRow("colour as #aarrggbb") << 3 << u"stroke"_s << QVariant(QColor(0xd0, 0x20, 0x41, 0x80))
                                            << u"preferences/tools/rectangle/stroke"_s << QVariant(u"#80d02041"_s);
        // The highlighter's stroke is the one renamed here; the next row shows that its fill keeps
        // the ordinary name, so the two do not share a key.
        QTest::newRow("highlight stroke is its colour") << 6 << u"stroke"_s << QVariant(QColor(0xffe352))
                                                        << u"preferences/tools/highlight/color"_s
                                                        << QVariant(u"#ffffe352"_s);
        QTest::newRow("highlight fill keeps its name") << 6 << u"fill"_s << QVariant(QColor(0x25934a))
                                                       << u"preferences/tools/highlight/fill"_s
                                                       << QVariant(u"#ff25934a"_s);
        // The property has a name of its own in the dock, yet it is stored as plain opacity in the
        // spotlight's group.
        QTest::newRow("spotlight opacity") << 13 << u"spotlightOpacity"_s << QVariant(0.4)
                                           << u"preferences/tools/spotlight/opacity"_s << QVariant(0.4);
        // Appearances, arrow heads and dimension styles come in as numbers and are stored as
        // words. The readers expect those words; looksFallBack shows that a stored number is not
        // accepted in their place.
        QTest::newRow("shape appearance by name") << 4 << u"shapeAppearance"_s << QVariant(2)
                                                  << u"preferences/tools/ellipse/appearance"_s
                                                  << QVariant(u"outline-and-fill"_s);
        QTest::newRow("step appearance by name") << 10 << u"stepAppearance"_s << QVariant(1)
                                                 << u"preferences/tools/step/appearance"_s << QVariant(u"flat"_s);
        QTest::newRow("step diameter") << 10 << u"stepDiameter"_s << QVariant(64) << u"preferences/tools/step/diameter"_s
                                       << QVariant(64.0);
        QTest::newRow("arrow head by name") << 1 << u"arrowHeadStyle"_s << QVariant(2)
                                            << u"preferences/tools/arrow/headStyle"_s << QVariant(u"stealth"_s);
        QTest::newRow("mechanical dimension") << 14 << u"dimensionStyle"_s << QVariant(1)
                                              << u"preferences/tools/dimension/style"_s << QVariant(u"mechanical"_s);
        // Just the value 1 becomes mechanical in these rows; 7, which names no style, ends up as
        // architectural, so an unknown number still leaves a readable default behind.
        QTest::newRow("any other dimension style") << 14 << u"dimensionStyle"_s << QVariant(7)
                                                   << u"preferences/tools/dimension/style"_s
                                                   << QVariant(u"architectural"_s);
        QTest::newRow("short witness lines") << 14 << u"dimensionShortWitnessLines"_s << QVariant(true)
                                             << u"preferences/tools/dimension/shortWitnessLines"_s << QVariant(true);
        // Unlike style and shortWitnessLines, this key keeps the dimension prefix of its property.
        // Shortening it to match the others would lose the colours already stored.
        QTest::newRow("label background colour") << 14 << u"dimensionLabelBackgroundColor"_s
                                                 << QVariant(QColor(0x33, 0x66, 0x99))
                                                 << u"preferences/tools/dimension/dimensionLabelBackgroundColor"_s
                                                 << QVariant(u"#ff336699"_s);
        QTest::newRow("image context") << -1 << u"opacity"_s << QVariant(0.5) << u"preferences/tools/image/opacity"_s
                                       << QVariant(0.5);
        QTest::newRow("blur smooth name") << 12 << u"blockSize"_s << QVariant(20)
                                          << u"preferences/tools/blurSmooth/blockSize"_s << QVariant(20);
        // A number without a tool falls into the select group, so the write does not create a key
        // under an unknown name.
        QTest::newRow("unknown tool is select") << 99 << u"strokeWidth"_s << QVariant(4.0)
                                                << u"preferences/tools/select/strokeWidth"_s << QVariant(4.0);
    }

    void writesTheStoredForm()
    {
        QFETCH(int, tool);
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(QString, key);
        QFETCH(QVariant, stored);

        QSettings settings;
        // Only the default of the given tool is written here. Passing a change on to other tools
        // is the work of rememberDefaults.
        PropertiesDock::writeDefault(settings, tool, {property, value});
        // The list must hold exactly this one key, so a rename that also left the value under the
        // old name would fail. The prefix is cut off because toolKeys returns names relative to
        // the group.
        QCOMPARE(toolKeys(), QStringList{key.mid(QStringLiteral("preferences/tools/").size())});
        QCOMPARE(settings.value(key), stored);
    }

    void sharedChangeReachesTheToolsThatTakeIt_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("property");
        // shared says whether the change goes to the other tools, writeOwn whether the starting
        // tool stores it for itself. The rows show that the property and the starting tool narrow
        // this further.
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("writeOwn");
        QTest::addColumn<QStringList>("keys");

        QTest::newRow("not shared") << 3 << u"strokeWidth"_s << false << true << QStringList{u"rectangle/strokeWidth"_s};
        // Eight tools take a stroke, the highlighter under its own key name. Redaction, the
        // filters, the spotlight, select and crop do not appear, so a shared colour leaves them
        // alone.
        QTest::newRow("stroke to every stroked tool")
            << 3 << u"stroke"_s << true << true
            << QStringList{u"arrow/stroke"_s,   u"dimension/stroke"_s, u"ellipse/stroke"_s, u"highlight/color"_s,
                           u"line/stroke"_s,    u"rectangle/stroke"_s, u"step/stroke"_s,    u"text/stroke"_s};
        // Nine keys, because the image context takes an opacity though it has no stroke. The
        // spotlight is left out: its opacity says how far it darkens, and a shared object opacity
        // must not change that.
        QTest::newRow("opacity reaches the image context")
            << 1 << u"opacity"_s << true << true
            << QStringList{u"arrow/opacity"_s,   u"dimension/opacity"_s, u"ellipse/opacity"_s, u"highlight/opacity"_s,
                           u"image/opacity"_s,   u"line/opacity"_s,      u"rectangle/opacity"_s, u"step/opacity"_s,
                           u"text/opacity"_s};
        // Starting from the image context gives the same nine keys as starting from the arrow, so
        // the set does not depend on where the change came from.
        QTest::newRow("image context does not write itself twice")
            << -1 << u"opacity"_s << true << true
            << QStringList{u"arrow/opacity"_s,   u"dimension/opacity"_s, u"ellipse/opacity"_s, u"highlight/opacity"_s,
                           u"image/opacity"_s,   u"line/opacity"_s,      u"rectangle/opacity"_s, u"step/opacity"_s,
                           u"text/opacity"_s};
        // The three filters share their block size with one another. Redaction has no strength to
        // set and gets no key.
        QTest::newRow("block size to the filters, not redaction")
            << 8 << u"blockSize"_s << true << true
            << QStringList{u"blur/blockSize"_s, u"blurSmooth/blockSize"_s, u"pixelate/blockSize"_s};
        // The select tool stores a change for itself even with sharing on, but does not hand it to
        // the tools that take a stroke width.
        QTest::newRow("select passes nothing on") << 0 << u"strokeWidth"_s << true << true
                                                  << QStringList{u"select/strokeWidth"_s};
        QTest::newRow("crop passes nothing on") << 9 << u"stroke"_s << true << true << QStringList{u"crop/stroke"_s};
        // With both flags off nothing is stored at all. This is the case of a selected dimension
        // whose style is not shared, where the change belongs to the object alone.
        QTest::newRow("a dimension's own change only") << 14 << u"stroke"_s << false << false << QStringList();
        // Sharing is on, but no other tool takes bold, so the text tool's own key is the whole
        // result.
        QTest::newRow("a text property stays with text") << 5 << u"bold"_s << true << true
                                                         << QStringList{u"text/bold"_s};
    }

    void sharedChangeReachesTheToolsThatTakeIt()
    {
        QFETCH(int, tool);
        QFETCH(QString, property);
        QFETCH(bool, shared);
        QFETCH(bool, writeOwn);
        QFETCH(QStringList, keys);

        // The value just has to be of a kind the property can store: a colour, a switch or a
        // number. Only the keys are compared, so 0.5 serves for widths, opacities and block sizes
        // alike.
        const QVariant value = property == u"stroke"_s ? QVariant(QColor(0x2186df))
                             : property == u"bold"_s   ? QVariant(true)
                                                       : QVariant(0.5);
        PropertiesDock::rememberDefaults(tool, {property, value}, shared, writeOwn);
        QCOMPARE(toolKeys(), keys);
    }

    void readersFallBack_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("read");

        QTest::newRow("missing") << QVariant() << 3.0;
        QTest::newRow("in range") << QVariant(u"12.5"_s) << 12.5;
        // A value outside 0 to 1024 is treated as damaged and replaced by the fallback 3. Clamping
        // would give 1024 here, and for the stored -1 below it would give 0, a line without width.
        QTest::newRow("5000 is out of range, not clamped") << QVariant(u"5000"_s) << 3.0;
        QTest::newRow("text") << QVariant(u"abc"_s) << 3.0;
        // Qt's text conversion accepts inf as a number, so a reader that asked only whether the
        // conversion worked would let it through.
        QTest::newRow("not finite") << QVariant(u"inf"_s) << 3.0;
        QTest::newRow("below range") << QVariant(-1) << 3.0;
    }

    void readersFallBack()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, read);
        const QString key = PropertiesDock::styleKey(3, u"strokeWidth"_s);
        // The missing row keeps the key out of the settings altogether, which is a different case
        // from a key with an empty value.
        if (stored.isValid())
            QSettings().setValue(key, stored);
        // The arguments after the key are the fallback, the lowest and the highest accepted value.
        QCOMPARE(realPreference(key, 3.0, 0.0, 1024.0), read);
    }

    // What a tool starts with: its own stored default, else the global one,
    // else the tool's own fallback; a damaged value gives the fallback.
    void toolDefaults_data()
    {
        QTest::addColumn<int>("tool");
        // The map holds full setting keys. Those directly below preferences are the global
        // defaults; those below preferences/tools belong to one tool.
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QColor>("stroke");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<double>("strokeWidth");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<QString>("fontFamily");
        QTest::addColumn<int>("textAlignment");
        QTest::addColumn<bool>("bold");

        const QColor red(0xdc3545);
        const QColor none(Qt::transparent);
        const QString sans = u"Sans Serif"_s;
        const int left = Qt::AlignLeft;
        QTest::newRow("rectangle, nothing stored")
            << 3 << QVariantMap() << red << none << 3.0 << 1.0 << sans << left << false;
        QTest::newRow("highlighter's yellow, wide and light")
            << 6 << QVariantMap() << QColor(0xffe352) << QColor(0xffe352) << 20.0 << 0.3 << sans << left << false;
        // The global width of 8 is found but raised to 20, so a thin line chosen for other tools
        // does not turn the highlighter into a pen.
        QTest::newRow("highlighter stays at least 20 wide")
            << 6 << QVariantMap{{u"preferences/strokeWidth"_s, 8.0}} << QColor(0xffe352) << QColor(0xffe352) << 20.0
            << 0.3 << sans << left << false;
        // One stored colour sets both the stroke and the fill of the highlighter, as its built-in
        // yellow does.
        QTest::newRow("highlighter's own colour key")
            << 6 << QVariantMap{{u"preferences/tools/highlight/color"_s, u"#ff25934a"_s}} << QColor(0x25934a)
            << QColor(0x25934a) << 20.0 << 0.3 << sans << left << false;
        QTest::newRow("spotlight darkens by 55 %")
            << 13 << QVariantMap() << red << none << 3.0 << 0.55 << sans << left << false;
        // For the step the fill is the coloured part and the stroke is white, the reverse of the
        // shapes, where the stroke carries the red.
        QTest::newRow("step: white on red")
            << 10 << QVariantMap() << QColor(Qt::white) << red << 3.0 << 1.0 << sans << left << false;
        QTest::newRow("dimension: thin dark lines")
            << 14 << QVariantMap() << QColor(0x143746) << none << 1.0 << 1.0 << sans << left << false;
        // The ellipse has no fill stored but is set to show one. It borrows the stroke's colour
        // without its transparency: #80102030 gives a fill of #102030 at full alpha. The rectangle
        // above, with nothing stored, stays transparent.
        QTest::newRow("a shown fill starts in the outline's colour")
            << 4
            << QVariantMap{{u"preferences/tools/ellipse/appearance"_s, u"fill"_s},
                           {u"preferences/tools/ellipse/stroke"_s, u"#80102030"_s}}
            << QColor(0x10, 0x20, 0x30, 0x80) << QColor(0x102030) << 3.0 << 1.0 << sans << left << false;
        // The text tool's blue wins over the global green. Bold has no value of its own here and
        // comes from the global key, which sits under preferences/text and not directly under
        // preferences.
        QTest::newRow("the tool's own default over the global one")
            << 5
            << QVariantMap{{u"preferences/stroke"_s, u"#00ff00"_s},
                           {u"preferences/tools/text/stroke"_s, u"#0000ff"_s},
                           {u"preferences/text/bold"_s, true},
                           {u"preferences/tools/text/textAlignment"_s, int(Qt::AlignHCenter)}}
            << QColor(Qt::blue) << none << 3.0 << 1.0 << sans << int(Qt::AlignHCenter) << true;
        // Colour, width and font all come from the global keys, since the line tool has nothing
        // stored for itself.
        QTest::newRow("the global default for a tool without its own")
            << 2
            << QVariantMap{{u"preferences/stroke"_s, u"#00ff00"_s},
                           {u"preferences/strokeWidth"_s, 6.0},
                           {u"preferences/fontFamily"_s, u"DejaVu Serif"_s}}
            << QColor(Qt::green) << none << 6.0 << 1.0 << u"DejaVu Serif"_s << left << false;
        // Each value is damaged in a different way: a font name of 201 characters, an alignment of
        // 7, which combines left, right and centre, an opacity above 1 and a text that is no
        // colour. They fall back one by one, without an error.
        QTest::newRow("damaged values fall back")
            << 5
            << QVariantMap{{u"preferences/tools/text/fontFamily"_s, QString(201, u'x')},
                           {u"preferences/tools/text/textAlignment"_s, 7},
                           {u"preferences/tools/text/opacity"_s, 2.0},
                           {u"preferences/tools/text/stroke"_s, u"no colour"_s}}
            << red << none << 3.0 << 1.0 << sans << left << false;
        QTest::newRow("image context has its own defaults")
            << -1 << QVariantMap{{u"preferences/tools/image/opacity"_s, 0.5}} << red << none << 3.0 << 0.5 << sans
            << left << false;
    }

    void toolDefaults()
    {
        QFETCH(int, tool);
        QFETCH(QVariantMap, stored);
        QSettings settings;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings.setValue(it.key(), it.value());

        // toolDefaults is static and reads the settings when called, so the rows' values have to
        // be stored before this line.
        const PropertiesDock::Style style = PropertiesDock::toolDefaults(tool);
        QTEST(style.stroke, "stroke");
        QTEST(style.fill, "fill");
        QTEST(style.strokeWidth, "strokeWidth");
        QTEST(style.opacity, "opacity");
        QTEST(style.fontFamily, "fontFamily");
        QTEST(style.textAlignment, "textAlignment");
        QTEST(style.bold, "bold");
    }

    // The dock shows the selected object's tool and style, an inserted
    // image as a context of its own, and otherwise the current tool's
    // defaults; the dimension label's background stays as the window set it.
    void showsTheSelectionOrTheTool_data()
    {
        QTest::addColumn<int>("currentTool");
        QTest::addColumn<int>("selectedKind"); // -1: nothing selected
        // contextTool decides what the dock shows, defaultsTool which group of defaults a change
        // belongs to. The two part ways for an image: the context is 0, but the defaults are those
        // of -1.
        QTest::addColumn<int>("contextTool");
        QTest::addColumn<bool>("imageContext");
        QTest::addColumn<int>("defaultsTool");
        QTest::addColumn<QColor>("stroke");
        QTest::addColumn<double>("opacity");

        const QColor objectStroke(0x2186df);
        const QColor objectFill(0x25934a);
        QTest::newRow("the current tool's defaults") << 5 << -1 << 5 << false << 5 << QColor(0xdc3545) << 1.0;
        // The object's blue stroke and opacity of 0.4 differ from the built-in red and 1.0, so the
        // row fails if the dock falls back to defaults despite the selection.
        QTest::newRow("the selection's tool, not the current one")
            << 5 << int(AnnotationKind::Arrow) << 1 << false << 1 << objectStroke << 0.4;
        // The expected stroke is the object's fill, #25934a, although its stroke is #2186df. The
        // dock's style thus carries the highlight's visible colour in the stroke field.
        QTest::newRow("a selected highlight shows its fill as its colour")
            << 0 << int(AnnotationKind::Highlight) << 6 << false << 6 << objectFill << 0.4;
        // An image has no tool that draws it, so the rectangle tool's number is not used;
        // imageContext is what tells this case from a plain select tool, which is also 0.
        QTest::newRow("a selected image is the image context")
            << 3 << int(AnnotationKind::Image) << 0 << true << -1 << objectStroke << 0.4;
    }

    void showsTheSelectionOrTheTool()
    {
        QFETCH(int, currentTool);
        QFETCH(int, selectedKind);
        Annotation object;
        // A kind of -1 leaves the object unused, and the dock is then given a null pointer, its
        // sign for nothing selected. The object is declared before the dock and so outlives it.
        if (selectedKind >= 0) {
            object.kind = AnnotationKind(selectedKind);
            object.stroke = QColor(0x2186df);
            object.fill = QColor(0x25934a);
            object.opacity = 0.4;
        }

        PropertiesDock dock;
        // Set before show on purpose: show builds the style anew from the object or the defaults
        // and must not overwrite this colour while doing so.
        dock.setLabelBackgroundColor(QColor(0x336699));
        dock.show(currentTool, selectedKind >= 0 ? &object : nullptr);
        QTEST(dock.contextTool(), "contextTool");
        QTEST(dock.imageContext(), "imageContext");
        QTEST(dock.defaultsTool(), "defaultsTool");
        QTEST(dock.style().stroke, "stroke");
        QTEST(dock.style().opacity, "opacity");
        QCOMPARE(dock.style().labelBackgroundColor, QColor(0x336699));
    }

    // The rows, the palette's choice of target, the opacity's meaning and the
    // help for each context.
    void rowsFollowTheContext_data()
    {
        QTest::addColumn<int>("currentTool");
        QTest::addColumn<int>("selectedKind"); // -1: nothing selected
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("fillChoosable");
        QTest::addColumn<bool>("opacityDarkens");
        QTest::addColumn<QString>("helpBegins");

        // These pieces are joined with + in the rows below. The comparison is by order as well as
        // by content, so they have to be put together in the order of the table in rowNames.
        const QStringList colour{u"colorHeader"_s, u"palette"_s};
        const QStringList lineAndOpacity{u"strokeWidth"_s, u"opacity"_s};
        const QStringList font{u"font"_s, u"fontSize"_s};
        QTest::newRow("select tool") << 0 << -1 << colour + lineAndOpacity << false << false
                                     << u"Werkzeug wählen"_s;
        QTest::newRow("arrow tool") << 1 << -1 << QStringList{u"arrowHead"_s, u"doubleHead"_s} + colour + lineAndOpacity
                                    << false << false << u"Pfeilart"_s;
        // The palette can paint outline or fill for the shapes and the step, which is why
        // fillChoosable is true for these rows and false for the others.
        QTest::newRow("rectangle tool") << 3 << -1
                                        << QStringList{u"shapeAppearance"_s, u"shapeColors"_s} + colour + lineAndOpacity
                                        << true << false << u"Werkzeug wählen"_s;
        // Text takes a colour and an opacity but shows no stroke width, so the line and opacity
        // pair cannot be used here.
        QTest::newRow("text tool")
            << 5 << -1
            << colour + QStringList{u"opacity"_s} + font + QStringList{u"alignment"_s, u"lineHeight"_s, u"format"_s}
            << false << false << u"Klicken und direkt schreiben"_s;
        QTest::newRow("step tool") << 10 << -1
                                   << QStringList{u"stepAppearance"_s, u"stepDiameter"_s} + colour + lineAndOpacity
                                          + font + QStringList{u"sequence"_s}
                                   << true << false << u"Werkzeug wählen"_s;
        QTest::newRow("dimension tool")
            << 14 << -1
            << QStringList{u"dimensionStyle"_s, u"shortWitnessLines"_s, u"labelBackground"_s} + colour + lineAndOpacity
                   + font
            << false << false << u"Zwei Messpunkte"_s;
        // Pixelate shows a strength beside the type; redaction in the next row shows the type
        // alone, since there is no block size to choose.
        QTest::newRow("pixelate tool") << 8 << -1 << QStringList{u"concealmentType"_s, u"concealmentStrength"_s}
                                       << false << false << u"Verpixeln ist"_s;
        QTest::newRow("redaction tool") << 7 << -1 << QStringList{u"concealmentType"_s} << false << false
                                        << u"Schwärzen verdeckt"_s;
        QTest::newRow("spotlight: the opacity darkens") << 13 << -1 << QStringList{u"opacity"_s} << false << true
                                                        << u"Einen Bereich aufziehen"_s;
        QTest::newRow("crop tool") << 9 << -1 << QStringList() << false << false << u"Rahmen an Ecken"_s;
        // The selection wins over the current tool: none of the font rows of the text tool appear.
        QTest::newRow("a selected highlight under the text tool")
            << 5 << int(AnnotationKind::Highlight) << colour + lineAndOpacity << false << false << u"Wie mit einem"_s;
        // The spotlight is the current tool, yet the opacity keeps its usual meaning here.
        // opacityDarkens follows the context shown and not the tool that happens to be active.
        QTest::newRow("a selected image: opacity only")
            << 13 << int(AnnotationKind::Image) << QStringList{u"opacity"_s} << false << false
            << u"Bild verschieben"_s;
    }

    void rowsFollowTheContext()
    {
        QFETCH(int, currentTool);
        QFETCH(int, selectedKind);
        QFETCH(QString, helpBegins);
        Annotation object;
        if (selectedKind >= 0)
            object.kind = AnnotationKind(selectedKind);

        PropertiesDock dock;
        dock.show(currentTool, selectedKind >= 0 ? &object : nullptr);
        QTEST(rowNames(dock.rows()), "rows");
        QTEST(dock.fillChoosable(), "fillChoosable");
        QTEST(dock.opacityDarkens(), "opacityDarkens");
        // Only the beginning of the help is compared, so its later sentences can be reworded
        // without touching the rows. On failure the whole text is printed.
        QVERIFY2(dock.helpText().startsWith(helpBegins), qPrintable(dock.helpText()));
    }

    // The looks of the next arrow, dimension, shape and step and the block
    // size of the next concealment, read by name with their fallbacks.
    void looksFallBack_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<int>("headStyle");
        QTest::addColumn<bool>("doubleHeaded");
        QTest::addColumn<int>("dimensionStyle");
        QTest::addColumn<bool>("labelBackground");
        QTest::addColumn<QColor>("labelColor");
        QTest::addColumn<int>("shapeAppearance");
        QTest::addColumn<int>("stepAppearance");
        QTest::addColumn<double>("stepDiameter");
        QTest::addColumn<int>("blockSize");

        // Nothing stored gives a step diameter of 48, a block size of 12, a white label colour
        // with the background switched off, and 0 for the four numbered looks and styles.
        QTest::newRow("nothing stored") << QVariantMap() << 0 << false << 0 << false << QColor(Qt::white) << 0 << 0
                                        << 48.0 << 12;
        // The switch for the double head is stored as the text true and the diameter as a whole
        // number, so the readers must take these forms too and not insist on one type.
        QTest::newRow("stored by name")
            << QVariantMap{{u"preferences/tools/arrow/headStyle"_s, u"stealth"_s},
                           {u"preferences/tools/arrow/doubleHeaded"_s, u"true"_s},
                           {u"preferences/tools/dimension/style"_s, u"mechanical"_s},
                           {u"preferences/tools/dimension/dimensionLabelBackgroundEnabled"_s, true},
                           {u"preferences/tools/dimension/dimensionLabelBackgroundColor"_s, u"#70405060"_s},
                           {u"preferences/tools/ellipse/appearance"_s, u"outline-and-fill"_s},
                           {u"preferences/tools/step/appearance"_s, u"flat"_s},
                           {u"preferences/tools/step/diameter"_s, 64},
                           {u"preferences/tools/blur/blockSize"_s, 20}}
            << 2 << true << 1 << true << QColor(0x40, 0x50, 0x60, 0x70) << 2 << 1 << 64.0 << 20;
        // QVariant would turn the text maybe into true, as it does with almost any text, so the
        // double head needs a stricter reader. The style 1 and the appearance 2 are valid as
        // numbers but are refused because the stored form is a name. A diameter of 0 and a block
        // size of 300 are out of range and are replaced, not clamped.
        QTest::newRow("damaged values fall back")
            << QVariantMap{{u"preferences/tools/arrow/headStyle"_s, u"feather"_s},
                           {u"preferences/tools/arrow/doubleHeaded"_s, u"maybe"_s},
                           {u"preferences/tools/dimension/style"_s, u"1"_s},
                           {u"preferences/tools/dimension/dimensionLabelBackgroundColor"_s, u"no colour"_s},
                           {u"preferences/tools/ellipse/appearance"_s, 2},
                           {u"preferences/tools/step/appearance"_s, u"round"_s},
                           {u"preferences/tools/step/diameter"_s, 0},
                           {u"preferences/tools/blur/blockSize"_s, 300}}
            << 0 << false << 0 << false << QColor(Qt::white) << 0 << 0 << 48.0 << 12;
    }

    void looksFallBack()
    {
        QFETCH(QVariantMap, stored);
        QSettings settings;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings.setValue(it.key(), it.value());

        const PropertiesDock::ArrowLook arrow = PropertiesDock::arrowDefaults();
        QTEST(arrow.headStyle, "headStyle");
        QTEST(arrow.doubleHeaded, "doubleHeaded");
        const PropertiesDock::DimensionLook dimension = PropertiesDock::dimensionDefaults();
        QTEST(dimension.style, "dimensionStyle");
        QTEST(dimension.labelBackground, "labelBackground");
        QTEST(dimension.labelBackgroundColor, "labelColor");
        // The appearance readers return enum values, cast here because the data columns hold plain
        // integers.
        QTEST(int(PropertiesDock::shapeAppearanceDefault(4)), "shapeAppearance");
        QTEST(int(PropertiesDock::stepAppearanceDefault()), "stepAppearance");
        QTEST(PropertiesDock::stepDiameterDefault(), "stepDiameter");
        // Tool 11 is the blur, whose key the rows above fill. The other filters keep block sizes
        // under their own names.
        QTEST(PropertiesDock::blockSizeDefault(11), "blockSize");
    }

    // A shape about to show its fill gets one (its outline's colour,
    // opaque) unless it has its own; an outline gets a width when it had
    // none. Nothing else is written.
    void shapeAppearancePreparesItsDefaults_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<int>("appearance");
        // after lists the complete settings expected, the untouched ones included. No row contains
        // an appearance key: preparing fills in what the new look needs, and storing the look
        // itself is left to the caller.
        QTest::addColumn<QVariantMap>("after");

        const QString fill = u"preferences/tools/rectangle/fill"_s;
        const QString stroke = u"preferences/tools/rectangle/stroke"_s;
        const QString width = u"preferences/tools/rectangle/strokeWidth"_s;
        // The rectangle has no stroke of its own, so the global one is used: #807922ed becomes the
        // fill #ff7922ed. The global key stays as it was and no stroke is copied to the tool.
        QTest::newRow("the global stroke, opaque, as the fill")
            << QVariantMap{{u"preferences/stroke"_s, u"#807922ed"_s}} << int(ShapeAppearance::Fill)
            << QVariantMap{{u"preferences/stroke"_s, u"#807922ed"_s}, {fill, u"#ff7922ed"_s}};
        QTest::newRow("the tool's own stroke as the fill")
            << QVariantMap{{stroke, u"#ff102030"_s}} << int(ShapeAppearance::OutlineAndFill)
            << QVariantMap{{stroke, u"#ff102030"_s}, {fill, u"#ff102030"_s}};
        QTest::newRow("an own fill stays")
            << QVariantMap{{fill, u"#ff336699"_s}} << int(ShapeAppearance::Fill) << QVariantMap{{fill, u"#ff336699"_s}};
        // The stored fill keeps the fill rule out of this row, so the raised width from 0 to 3 is
        // the single difference between before and after.
        QTest::newRow("an outline without width gets 3 px")
            << QVariantMap{{fill, u"#ff336699"_s}, {width, 0.0}} << int(ShapeAppearance::Outline)
            << QVariantMap{{fill, u"#ff336699"_s}, {width, 3.0}};
        // Without an outline a width of 0 does no harm, so it is kept. Raising it here would
        // change a stored value that the chosen look does not need.
        QTest::newRow("a fill alone keeps no width")
            << QVariantMap{{fill, u"#ff336699"_s}, {width, 0.0}} << int(ShapeAppearance::Fill)
            << QVariantMap{{fill, u"#ff336699"_s}, {width, 0.0}};
    }

    void shapeAppearancePreparesItsDefaults()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(int, appearance);
        QFETCH(QVariantMap, after);
        QSettings settings;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings.setValue(it.key(), it.value());

        // The keys in the rows belong to the rectangle, so the tool number here must stay 3 to
        // match them.
        PropertiesDock::prepareShapeAppearance(3, appearance);
        QVariantMap written;
        // Everything in the store is collected, not just the tool's group, so a stray write to a
        // global key would also break the comparison.
        for (const QString& key : settings.allKeys())
            written.insert(key, settings.value(key));
        QCOMPARE(written, after);
    }

    // A resized step keeps its diameter and font size; the font size goes
    // to the other text-carrying tools unless the step's style is its own.
    void stepResizeBecomesTheDefault_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QStringList>("keys");

        // Sharing is on without any stored key, so no shareStyle entry appears here. The diameter
        // stays with the step because no other tool has one, while the font size goes to text and
        // dimension.
        QTest::newRow("shared") << true
                                << QStringList{u"dimension/fontSize"_s, u"step/diameter"_s, u"step/fontSize"_s,
                                               u"text/fontSize"_s};
        // The extra shareStyle key comes from the test's own call to setSharesStyle, not from the
        // resize.
        QTest::newRow("the step's own")
            << false << QStringList{u"step/diameter"_s, u"step/fontSize"_s, u"step/shareStyle"_s};
    }

    void stepResizeBecomesTheDefault()
    {
        QFETCH(bool, shared);
        // Sharing must be switched off before the resize is remembered, since rememberStepResize
        // takes no flag and has to look the choice up itself.
        if (!shared)
            PropertiesDock::setSharesStyle(10, false);
        QCOMPARE(PropertiesDock::sharesStyle(10), shared);

        PropertiesDock::rememberStepResize(64.0, 30.0);
        QTEST(toolKeys(), "keys");
        // Reading back through the default functions shows that the values are stored under the
        // keys the next step will be drawn from, and that 64 and 30 lie within the accepted
        // ranges.
        QCOMPARE(PropertiesDock::stepDiameterDefault(), 64.0);
        QCOMPARE(PropertiesDock::toolDefaults(10).fontSize, 30.0);
    }

    // The colour target says whether the palette paints the fill or the outline. A tool's own
    // choice comes before the global one, and tools without a choosable fill ignore both.
    void colourTargetOnlyForFilledTools()
    {
        QSettings settings;
        settings.setValue(u"preferences/colorTarget"_s, u"fill"_s);
        PropertiesDock::setColorTarget(4, u"stroke"_s);
        QVERIFY(PropertiesDock::colorsFill(3));  // the global target
        QVERIFY(!PropertiesDock::colorsFill(4)); // its own key wins
        QVERIFY(PropertiesDock::colorsFill(10));
        // The global target is fill at this point, so a lookup that skipped the check for the tool
        // would answer true for the arrow.
        QVERIFY(!PropertiesDock::colorsFill(1)); // never for other tools
        QCOMPARE(colorPreference(settings, u"nothing"_s, QColor(Qt::red)), QColor(Qt::red));
        // Written by name and not as a hex value: colorPreference accepts the colour names QColor
        // knows, and a key that does not exist gives the fallback.
        settings.setValue(u"colour"_s, u"teal"_s);
        QCOMPARE(colorPreference(settings, u"colour"_s, QColor(Qt::red)), QColor(u"teal"_s));
    }
};

GLIMMORA_TEST_MAIN(StyleDefaultsTest)
#include "tst_styledefaults.moc"
