/*
 * Checks that a document changes only through valid edits and that its undo history follows them
 * exactly. Each test loads a state with reset, makes edits, and compares a text summary of the
 * state, the undo stack and the emitted signals. A successful edit gives one step and one changed
 * signal, a refused one gives only operationFailed with its message, and an edit without effect
 * gives neither. Dimensions add a rule across objects: the first one calibrates the document's
 * scale, which the others then share and which goes when the last one is removed.
 */
#include "document/dimension.h"
#include "document/document.h"
#include "support/testsession.h"

#include <QtTest>

#include <limits>

using namespace glimmora;

namespace {

// Compared word for word with the emitted message, so a change to the wording has to be made here
// too.
const QString kReferenceMessage
    = QStringLiteral("Gib für das Referenzmaß eine positive Zahl mit optionaler Einheit ein.");

// The least that reset accepts: an id and a non-empty base image. A fresh QImage has undefined
// pixels, hence the fill. The size of 640 x 480 matters to the crop tests. Each call creates a new
// image with its own cache key, so summaries of two base states differ even with equal pixels.
DocumentState baseState()
{
    DocumentState s;
    s.id = QStringLiteral("doc");
    s.baseImage = QImage(640, 480, QImage::Format_RGB32);
    s.baseImage.fill(Qt::gray);
    return s;
}

// The kind stays at its default. An empty id is allowed here, and addAnnotation replaces it with a
// generated one.
Annotation rectangle(const QString& id)
{
    Annotation a;
    a.id = id;
    a.bounds = QRectF(10, 10, 40, 30);
    return a;
}

// A horizontal dimension of exactly the given length in pixels, starting at x 10. Its line runs at
// y 80, 20 above the measured points. An empty input means that it measures instead of stating a
// value.
Annotation dimension(const QString& id, double length, const QString& input)
{
    Annotation a;
    a.id = id;
    a.kind = AnnotationKind::Dimension;
    a.points = {{10, 100}, {10 + length, 100}, {10, 80}};
    a.dimensionInput = input;
    return a;
}

// The order is the stacking order, with the topmost object last.
QStringList ids(const Document& d)
{
    QStringList list;
    for (const Annotation& a : d.state().annotations)
        list << a.id;
    return list;
}

// Returns a pointer into the document's own list, so use it before the next edit, undo or reset.
// It is null for an unknown id, and the tests dereference it only for ids they have added.
const Annotation* find(const Document& d, const QString& id)
{
    for (const Annotation& a : d.state().annotations) {
        if (a.id == id)
            return &a;
    }
    return nullptr;
}

// Everything an edit can change, as one comparable text.
QString summary(const DocumentState& s)
{
    // The cache key stands for the image without comparing pixels. Copies of a QImage share it and
    // a modified image gets a new one, so equal keys after an undo mean that the same image data
    // is back.
    QStringList parts{s.id, QString::number(s.baseImage.cacheKey())};
    for (const Annotation& a : s.annotations) {
        parts << a.id << annotationKindName(a.kind) << a.text << a.stroke.name(QColor::HexArgb)
              << QString::number(a.bounds.x()) << QString::number(a.bounds.width());
    }
    const QRect& c = s.crop;
    // Written as corners, so a null rectangle appears as 0,0,-1,-1 and stays distinct from a crop
    // at the origin.
    parts << QStringLiteral("%1,%2,%3,%4").arg(c.left()).arg(c.top()).arg(c.right()).arg(c.bottom());
    // Seventeen significant digits identify a double uniquely. With the default six, a slightly
    // changed scale would look equal.
    parts << QString::number(s.background.padding) << QString::number(s.background.enabled)
          << s.dimensionReference << QString::number(s.unitsPerPixel, 'g', 17) << s.dimensionFormat;
    return parts.join(u'|');
}

// Counts only what is emitted after its construction. Tests create it after their setup, so that
// the signals of reset and of preparing edits are not included.
struct Recorder {
    explicit Recorder(Document& d)
        : changed(&d, &Document::changed)
        , failed(&d, &Document::operationFailed)
    {
    }
    QString lastFailure() const
    {
        // Calling last() on an empty spy is not allowed, so a test without a failure gets an empty
        // text, which then fails its comparison in a readable way.
        return failed.isEmpty() ? QString() : failed.last().at(0).toString();
    }
    QSignalSpy changed;
    QSignalSpy failed;
};

} // namespace

// Each test builds its own Document, so no history carries over between them. The slots that end
// in _data supply the rows for the test of the same name.
class TestDocument : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Dimension labels take their separator from the default locale when the typed value has none,
    // as in "2.01 m" further down, so the locale is fixed for the whole run.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void startsEmptyAndClean();
    void idsOnAdd();
    void refusedEditsChangeNothing_data();
    void refusedEditsChangeNothing();
    void undoRedoOfEachKind_data();
    void undoRedoOfEachKind();
    void mergeRules();
    void firstDimensionCalibrates();
    void referenceEdits();
    void removingDimensions();
    void moveClamps();
    void noOpsAddNoStep();
    void resetAndClear();
    void undoLimit();
};

void TestDocument::startsEmptyAndClean()
{
    Document d;
    QVERIFY(d.state().id.isEmpty() && d.state().baseImage.isNull());
    QCOMPARE(d.undoStack()->count(), 0);
    QVERIFY(d.undoStack()->isClean());
    QCOMPARE(d.undoStack()->undoLimit(), 100);
    // As a child of the document, the stack is destroyed along with it.
    QCOMPARE(d.undoStack()->parent(), &d);
}

void TestDocument::idsOnAdd()
{
    Document d;
    QVERIFY(d.reset(baseState()));
    Recorder spy(d);
    QVERIFY(d.addAnnotation(rectangle(QString())));
    const QString generated = d.state().annotations.at(0).id;
    // A UUID without braces has 32 hex digits and 4 hyphens, so 36 characters. Parsing it back
    // shows that it is a real one and not just text of that length.
    QCOMPARE(generated.size(), 36);
    QVERIFY(!generated.contains(u'{'));
    QVERIFY(!QUuid::fromString(generated).isNull());

    QVERIFY(d.addAnnotation(rectangle(QStringLiteral("mine"))));
    QCOMPARE(ids(d), (QStringList{generated, QStringLiteral("mine")}));
    QCOMPARE(spy.changed.count(), 2);

    // The duplicate is refused as a whole: one failure, but still two steps and two changed
    // signals from the adds before it.
    QVERIFY(!d.addAnnotation(rectangle(QStringLiteral("mine"))));
    QCOMPARE(spy.failed.count(), 1);
    QCOMPARE(spy.lastFailure(), QStringLiteral("Bildobjekte benötigen eindeutige Kennungen."));
    QCOMPARE(d.undoStack()->count(), 2);
    QCOMPARE(spy.changed.count(), 2);

    // An inserted picture is stored at device pixel ratio 1.
    Annotation picture = rectangle(QStringLiteral("picture"));
    picture.kind = AnnotationKind::Image;
    picture.image = QImage(8, 8, QImage::Format_ARGB32);
    picture.image.fill(Qt::red);
    // With a ratio of 2 the 8 x 8 picture would count as 4 x 4 in device-independent size. Storing
    // it at 1 keeps one image pixel equal to one document unit.
    picture.image.setDevicePixelRatio(2.0);
    QVERIFY(d.addAnnotation(picture));
    QCOMPARE(find(d, QStringLiteral("picture"))->image.devicePixelRatio(), 1.0);
}

// The numbers select the case in the switch of the test below, so both have to be kept in step.
void TestDocument::refusedEditsChangeNothing_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("message");
    QTest::newRow("update unknown") << 0 << QStringLiteral("Das zu bearbeitende Objekt existiert nicht.");
    QTest::newRow("remove unknown") << 1 << QStringLiteral("Das zu löschende Objekt existiert nicht.");
    QTest::newRow("move unknown") << 2 << QStringLiteral("Das zu verschiebende Objekt existiert nicht.");
    QTest::newRow("crop outside") << 3 << QStringLiteral("Der Zuschnitt muss vollständig innerhalb des Bildes liegen.");
    QTest::newRow("background out of range") << 4 << QStringLiteral("Der Hintergrund enthält ungültige Einstellungen.");
    QTest::newRow("update invalid") << 5 << QStringLiteral("Ein Bildobjekt enthält ungültige Geometrie- oder Stilwerte.");
    QTest::newRow("commit invalid") << 6 << QStringLiteral("Ungültige Dokumentkennung.");
    QTest::newRow("dimension without value") << 7 << kReferenceMessage;
}

void TestDocument::refusedEditsChangeNothing()
{
    QFETCH(int, operation);
    QFETCH(QString, message);
    Document d;
    QVERIFY(d.reset(baseState()));
    QVERIFY(d.addAnnotation(rectangle(QStringLiteral("a"))));
    // Marks the step of the added rectangle as the saved point. The test can then tell from
    // isClean that a refused edit has not moved the stack, in addition to the step count.
    d.undoStack()->setClean();
    const QString before = summary(d.state());
    Recorder spy(d);

    // moveAnnotation returns nothing, so for that row the result stays false and the emitted
    // message alone proves the refusal.
    bool result = false;
    switch (operation) {
    case 0:
        result = d.updateAnnotation(QStringLiteral("x"), rectangle(QStringLiteral("x")));
        break;
    case 1:
        result = d.removeAnnotation(QStringLiteral("x"));
        break;
    case 2:
        d.moveAnnotation(QStringLiteral("x"), 1);
        break;
    case 3:
        // The crop would reach x 700 and y 500, past the 640 x 480 image. It starts inside, so a
        // check of the top left corner alone would accept it.
        result = d.setCrop(QRect(600, 400, 100, 100));
        break;
    case 4: {
        BackgroundStyle b;
        b.padding = 2000;
        result = d.setBackground(b);
        break;
    }
    case 5: {
        Annotation bad = rectangle(QStringLiteral("a"));
        bad.opacity = 2;
        result = d.updateAnnotation(QStringLiteral("a"), bad);
        break;
    }
    case 6: {
        DocumentState next = d.state();
        next.id.clear();
        result = d.commit(next, QStringLiteral("x"), -1);
        break;
    }
    case 7:
        // The document has no scale yet, so this dimension would have to calibrate it, and "abc"
        // holds no number to do that with.
        result = d.addAnnotation(dimension(QStringLiteral("d"), 100, QStringLiteral("abc")));
        break;
    }
    QVERIFY(!result);
    // Exactly one message per refusal, and no changed signal that would make listeners refresh for
    // nothing.
    QCOMPARE(spy.failed.count(), 1);
    QCOMPARE(spy.lastFailure(), message);
    QCOMPARE(spy.changed.count(), 0);
    QCOMPARE(summary(d.state()), before);
    QCOMPARE(d.undoStack()->count(), 1);
    QVERIFY(d.undoStack()->isClean());
}

// The numbers again select the case below, and the texts are what the undo action shows to the
// user.
void TestDocument::undoRedoOfEachKind_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("undoText");
    QTest::newRow("add") << 0 << QStringLiteral("Objekt hinzufügen");
    QTest::newRow("update") << 1 << QStringLiteral("Objekt bearbeiten");
    QTest::newRow("remove") << 2 << QStringLiteral("Objekt löschen");
    QTest::newRow("move") << 3 << QStringLiteral("Objektreihenfolge ändern");
    QTest::newRow("crop") << 4 << QStringLiteral("Bild zuschneiden");
    QTest::newRow("background") << 5 << QStringLiteral("Hintergrund bearbeiten");
    QTest::newRow("commit") << 6 << QStringLiteral("Farben ändern");
}

void TestDocument::undoRedoOfEachKind()
{
    QFETCH(int, operation);
    QFETCH(QString, undoText);
    DocumentState start = baseState();
    // Loaded through reset and not added one by one, so the history is empty and the edit under
    // test is the only step.
    start.annotations = {rectangle(QStringLiteral("a")), rectangle(QStringLiteral("b"))};
    Document d;
    QVERIFY(d.reset(start));
    const QString before = summary(d.state());

    // Starts as true because moving returns nothing; that case is judged by the order of the ids.
    bool result = true;
    switch (operation) {
    case 0:
        result = d.addAnnotation(rectangle(QStringLiteral("c")));
        break;
    case 1: {
        // The id inside the passed annotation is ignored in favour of the id argument. Otherwise
        // references by id, such as the one to the reference dimension, would break.
        Annotation edited = rectangle(QStringLiteral("ignored"));
        edited.stroke = Qt::blue;
        result = d.updateAnnotation(QStringLiteral("a"), edited);
        QCOMPARE(ids(d), (QStringList{"a", "b"})); // an update never renames
        break;
    }
    case 2:
        result = d.removeAnnotation(QStringLiteral("a"));
        break;
    case 3:
        d.moveAnnotation(QStringLiteral("a"), 1);
        QCOMPARE(ids(d), (QStringList{"b", "a"}));
        break;
    case 4:
        result = d.setCrop(QRect(10, 10, 100, 100));
        break;
    case 5: {
        // The summary leaves out the background image, so padding and the enabled flag are what
        // make this edit visible in it. The pixel ratio is checked directly.
        BackgroundStyle b;
        b.enabled = true;
        b.padding = 10;
        b.image = QImage(4, 4, QImage::Format_RGB32);
        b.image.setDevicePixelRatio(3.0);
        result = d.setBackground(b);
        QCOMPARE(d.state().background.image.devicePixelRatio(), 1.0);
        break;
    }
    case 6: {
        // Two objects change in one commit and must form one step, so a single undo restores both.
        DocumentState next = d.state();
        next.annotations[0].stroke = Qt::green;
        next.annotations[1].stroke = Qt::green;
        result = d.commit(next, undoText, -1);
        break;
    }
    }
    QVERIFY(result);
    const QString after = summary(d.state());
    // Without this check, an edit that did nothing would also pass the undo comparison below.
    QVERIFY(after != before);
    QCOMPARE(d.undoStack()->count(), 1);
    QCOMPARE(d.undoStack()->undoText(), undoText);
    QVERIFY(!d.undoStack()->isClean());

    // Created after the edit, so the two changed signals are those of undo and redo.
    Recorder spy(d);
    d.undoStack()->undo();
    QCOMPARE(summary(d.state()), before);
    QVERIFY(d.undoStack()->isClean());
    d.undoStack()->redo();
    QCOMPARE(summary(d.state()), after);
    QCOMPARE(spy.changed.count(), 2);
    QCOMPARE(spy.failed.count(), 0);
}

// Commits in a row with the same key, such as those from dragging a slider, join into one step. A
// different key starts a new step, and -1 stands for no merging at all.
void TestDocument::mergeRules()
{
    Document d;
    QVERIFY(d.reset(baseState()));
    const QString original = summary(d.state());
    auto commitPadding = [&d](int padding, int key) {
        // Starts from the current state each time, so each commit differs from the one before only
        // in the padding.
        DocumentState next = d.state();
        next.background.padding = padding;
        return d.commit(next, QStringLiteral("Abstand"), key);
    };

    QVERIFY(commitPadding(10, 5));
    QVERIFY(commitPadding(20, 5));
    QVERIFY(commitPadding(30, 5));
    QCOMPARE(d.undoStack()->count(), 1); // one step for a run of the same key
    QCOMPARE(d.state().background.padding, 30);
    QVERIFY(commitPadding(40, 6));
    QCOMPARE(d.undoStack()->count(), 2);
    QVERIFY(commitPadding(50, -1));
    QVERIFY(commitPadding(60, -1));
    QCOMPARE(d.undoStack()->count(), 4); // -1 never merges
    // Four undos have to pass through all six commits. The merged step goes from 30 straight back
    // to the original padding.
    for (int i = 0; i < 4; ++i)
        d.undoStack()->undo();
    QCOMPARE(summary(d.state()), original);
    // The merged step keeps the state before its first commit and the one after its last, so redo
    // gives 30 and not 10.
    d.undoStack()->redo();
    QCOMPARE(d.state().background.padding, 30);

    // The command's own rules.
    Document other;
    // Key 0 is the smallest key that merges, right next to -1. These commands are never pushed, so
    // their merging is tested without a stack.
    DocumentCommand keyed(&d, d.state(), d.state(), QString(), 0);
    DocumentCommand unkeyed(&d, d.state(), d.state(), QString(), -1);
    // QUndoStack offers a merge only when two ids are equal and not -1. Keyed commands share one
    // id whatever their key, so mergeWith has to compare the key and the document itself.
    QCOMPARE(keyed.id(), 182);
    QCOMPARE(unkeyed.id(), -1);
    DocumentCommand elsewhere(&other, d.state(), d.state(), QString(), 0);
    QVERIFY(!keyed.mergeWith(&elsewhere));
    QVERIFY(!keyed.mergeWith(nullptr));
    DocumentCommand differentKey(&d, d.state(), d.state(), QString(), 1);
    QVERIFY(!keyed.mergeWith(&differentKey));
    DocumentCommand alsoUnkeyed(&d, d.state(), d.state(), QString(), -1);
    QVERIFY(!unkeyed.mergeWith(&alsoUnkeyed));
    // A command of another type has to be recognised and refused before its members are read as
    // those of a document command.
    QUndoCommand plain;
    QVERIFY(!keyed.mergeWith(&plain));
    DocumentCommand sameKey(&d, d.state(), d.state(), QString(), 0);
    // The one successful merge comes last, since it may alter the command that the checks above
    // rely on.
    QVERIFY(keyed.mergeWith(&sameKey));
}

void TestDocument::firstDimensionCalibrates()
{
    Document d;
    QVERIFY(d.reset(baseState()));

    // Refused without a usable value: nothing changes.
    Recorder spy(d);
    // An empty value is fine for a later dimension, but not for the first one, which has nothing
    // to measure with.
    QVERIFY(!d.addAnnotation(dimension(QStringLiteral("r"), 448, QString())));
    QVERIFY(!d.addAnnotation(dimension(QStringLiteral("r"), 448, QStringLiteral("viel"))));
    QCOMPARE(spy.failed.count(), 2);
    QCOMPARE(spy.lastFailure(), kReferenceMessage);
    QCOMPARE(d.state().unitsPerPixel, 0.0);
    QCOMPARE(d.undoStack()->count(), 0);

    QVERIFY(d.addAnnotation(dimension(QStringLiteral("r"), 448, QStringLiteral("2,24 m"))));
    // 2.24 / 448 = 0.005. This scale and the reference belong to the same step as the added
    // object.
    QCOMPARE(d.state().unitsPerPixel, 0.005);
    QCOMPARE(d.state().dimensionReference, QStringLiteral("r"));
    QCOMPARE(d.state().dimensionFormat, QStringLiteral("2,24 m"));
    const Annotation* reference = find(d, QStringLiteral("r"));
    QCOMPARE(reference->text, QStringLiteral("2,24 m"));
    QCOMPARE(reference->bounds, dimensionHitPath(*reference).boundingRect());
    QVERIFY(validDimensionScale(d.state()));

    // Later dimensions measure with the scale and leave it alone.
    QVERIFY(d.addAnnotation(dimension(QStringLiteral("m"), 300, QString())));
    QCOMPARE(find(d, QStringLiteral("m"))->text, QStringLiteral("1,50 m"));
    // Its typed value wins over the measured 0.5 m and does not calibrate again, because a scale
    // already exists.
    QVERIFY(d.addAnnotation(dimension(QStringLiteral("own"), 100, QStringLiteral("9 cm"))));
    QCOMPARE(find(d, QStringLiteral("own"))->text, QStringLiteral("9 cm"));
    QCOMPARE(d.state().unitsPerPixel, 0.005);
    QCOMPARE(d.state().dimensionReference, QStringLiteral("r"));

    // Undo takes the calibration back with the object.
    d.undoStack()->undo();
    d.undoStack()->undo();
    d.undoStack()->undo();
    QCOMPARE(d.state().unitsPerPixel, 0.0);
    QVERIFY(d.state().dimensionReference.isEmpty());
}

void TestDocument::referenceEdits()
{
    // A measuring dimension with a stale label shows whether labels are
    // derived again.
    DocumentState start = baseState();
    Annotation reference = dimension(QStringLiteral("r"), 448, QStringLiteral("2,24 m"));
    Annotation measuring = dimension(QStringLiteral("m"), 300, QString());
    // Reset takes the labels as they are, so "stale" survives until something derives the labels
    // again.
    measuring.text = QStringLiteral("stale");
    measuring.bounds = QRectF(0, 0, 10, 10);
    reference.text = QStringLiteral("2,24 m");
    reference.bounds = QRectF(0, 0, 10, 10);
    start.annotations = {reference, measuring};
    start.dimensionReference = QStringLiteral("r");
    start.unitsPerPixel = 0.005;
    start.dimensionFormat = QStringLiteral("2,24 m");
    Document d;
    QVERIFY(d.reset(start));

    Annotation moved = reference;
    // Moving the label changes neither the measured length nor the typed value, so the scale stays
    // and other dimensions must not be touched.
    moved.dimensionLabelFraction = 0.2;
    QVERIFY(d.updateAnnotation(QStringLiteral("r"), moved));
    QCOMPARE(find(d, QStringLiteral("m"))->text, QStringLiteral("stale"));
    QCOMPARE(d.state().unitsPerPixel, 0.005);

    Annotation retyped = reference;
    retyped.dimensionInput = QStringLiteral("3 m");
    QVERIFY(d.updateAnnotation(QStringLiteral("r"), retyped));
    QCOMPARE(d.state().dimensionFormat, QStringLiteral("3 m"));
    // A new value on the reference rescales the whole document: 300 * 3 / 448 is about 2.009,
    // hence "2.01 m". "3 m" has no separator, so the point comes from the C locale.
    QCOMPARE(d.state().unitsPerPixel, 3.0 / 448);
    QCOMPARE(find(d, QStringLiteral("r"))->text, QStringLiteral("3 m"));
    QCOMPARE(find(d, QStringLiteral("m"))->text, QStringLiteral("2.01 m"));
    QVERIFY(validDimensionScale(d.state()));

    Recorder spy(d);
    Annotation cleared = reference;
    // The reference may not lose its value while the scale depends on it. The edit is refused and
    // the state of the previous edit stays.
    cleared.dimensionInput.clear();
    QVERIFY(!d.updateAnnotation(QStringLiteral("r"), cleared));
    QCOMPARE(spy.lastFailure(), kReferenceMessage);
    QCOMPARE(d.state().dimensionFormat, QStringLiteral("3 m"));

    // Undo brings back the whole earlier state and does not compute labels again, so even the
    // stale text returns.
    d.undoStack()->undo();
    QCOMPARE(d.state().dimensionFormat, QStringLiteral("2,24 m"));
    QCOMPARE(find(d, QStringLiteral("m"))->text, QStringLiteral("stale"));
}

void TestDocument::removingDimensions()
{
    Document d;
    QVERIFY(d.reset(baseState()));
    QVERIFY(d.addAnnotation(dimension(QStringLiteral("r"), 448, QStringLiteral("2,24 m"))));
    QVERIFY(d.addAnnotation(dimension(QStringLiteral("m"), 300, QString())));
    // An object that is no dimension stays to the end, which shows that the scale is dropped with
    // the last dimension and not only once the list is empty.
    QVERIFY(d.addAnnotation(rectangle(QStringLiteral("box"))));

    // "m" still measures with the scale, so only the link to the reference goes.
    QVERIFY(d.removeAnnotation(QStringLiteral("r")));
    QVERIFY(d.state().dimensionReference.isEmpty());
    QCOMPARE(d.state().unitsPerPixel, 0.005);
    QCOMPARE(d.state().dimensionFormat, QStringLiteral("2,24 m"));
    QVERIFY(validDimensionScale(d.state()));

    QVERIFY(d.removeAnnotation(QStringLiteral("m")));
    QCOMPARE(d.state().unitsPerPixel, 0.0);
    QVERIFY(d.state().dimensionFormat.isEmpty());
    QVERIFY(validDimensionScale(d.state()));

    // With no scale left, the next dimension calibrates again.
    QVERIFY(d.addAnnotation(dimension(QStringLiteral("n"), 100, QStringLiteral("1 in"))));
    // 1 / 100 = 0.01, which shows that no trace of the old 0.005 was left to measure with.
    QCOMPARE(d.state().unitsPerPixel, 0.01);
}

// The second argument is an offset in the stacking order, and the target is clamped to the list.
// Each move starts from the order that the one before left.
void TestDocument::moveClamps()
{
    DocumentState start = baseState();
    for (const char* id : {"a", "b", "c", "d"})
        start.annotations << rectangle(QString::fromLatin1(id));
    Document d;
    QVERIFY(d.reset(start));
    Recorder spy(d);

    // Each of these targets ends up at the object's own place after clamping, so no step and no
    // signal may come from them.
    d.moveAnnotation(QStringLiteral("d"), 1); // already on top
    d.moveAnnotation(QStringLiteral("b"), 0);
    d.moveAnnotation(QStringLiteral("a"), -1);
    QCOMPARE(d.undoStack()->count(), 0);
    QCOMPARE(spy.changed.count(), 0);

    d.moveAnnotation(QStringLiteral("c"), -1000);
    QCOMPARE(ids(d), (QStringList{"c", "a", "b", "d"}));
    // "a" stands at index 1 here, and 1 plus the largest int would overflow if the sum were taken
    // in int before clamping.
    d.moveAnnotation(QStringLiteral("a"), std::numeric_limits<int>::max());
    QCOMPARE(ids(d), (QStringList{"c", "b", "d", "a"}));
    d.moveAnnotation(QStringLiteral("a"), std::numeric_limits<int>::min());
    QCOMPARE(ids(d), (QStringList{"a", "c", "b", "d"}));
    // A plain move inside the range, from index 1 to 3, which shows that the offset is not just
    // read as top or bottom.
    d.moveAnnotation(QStringLiteral("c"), 2);
    QCOMPARE(ids(d), (QStringList{"a", "b", "d", "c"}));
    QCOMPARE(d.undoStack()->count(), 4);
    QCOMPARE(spy.failed.count(), 0);
}

void TestDocument::noOpsAddNoStep()
{
    Document d;
    DocumentState start = baseState();
    start.crop = QRect(0, 0, 100, 100);
    QVERIFY(d.reset(start));
    Recorder spy(d);

    // Setting what is already there counts as success, but leaves the history, the signals and the
    // clean state alone.
    QVERIFY(d.setCrop(QRect(0, 0, 100, 100)));
    BackgroundStyle same = d.state().background;
    QVERIFY(d.setBackground(same));
    QCOMPARE(d.undoStack()->count(), 0);
    QCOMPARE(spy.changed.count(), 0);
    QVERIFY(d.undoStack()->isClean());

    // A null rectangle removes the crop and is exempt from the rule that a crop must lie inside
    // the image.
    QVERIFY(d.setCrop(QRect()));
    QCOMPARE(d.state().crop, QRect());
    QCOMPARE(d.undoStack()->count(), 1);
}

void TestDocument::resetAndClear()
{
    Document d;
    QVERIFY(d.reset(baseState()));
    QVERIFY(d.addAnnotation(rectangle(QStringLiteral("a"))));
    const QString before = summary(d.state());
    // Created after the setup, so the count of 3 at the end covers the successful reset, the add
    // and the clear.
    Recorder spy(d);

    DocumentState broken = baseState();
    broken.baseImage = QImage();
    QVERIFY(!d.reset(broken));
    QCOMPARE(spy.lastFailure(), QStringLiteral(
        "Das Basisbild ist leer oder überschreitet die Bildgrenzen (64 Millionen Pixel, 256 MiB)."));

    DocumentState badScale = baseState();
    badScale.unitsPerPixel = 0.005; // a scale without any dimension
    QVERIFY(!d.reset(badScale));
    QCOMPARE(spy.lastFailure(), QStringLiteral("Der Maßstab der Bemaßung ist ungültig."));
    QCOMPARE(spy.failed.count(), 2);
    QCOMPARE(spy.changed.count(), 0);
    QCOMPARE(summary(d.state()), before);
    // A failed reset must not cost the user the history either, so the earlier add can still be
    // undone.
    QVERIFY(d.undoStack()->canUndo());

    DocumentState fresh = baseState();
    fresh.id = QStringLiteral("fresh");
    // Images enter a state in three places: base, background and picture objects. Each gets a
    // ratio other than 1, so one that is skipped shows up below.
    fresh.baseImage.setDevicePixelRatio(2.0);
    fresh.background.image = QImage(4, 4, QImage::Format_RGB32);
    fresh.background.image.setDevicePixelRatio(2.0);
    Annotation picture = rectangle(QStringLiteral("p"));
    picture.kind = AnnotationKind::Image;
    picture.image = QImage(4, 4, QImage::Format_RGB32);
    picture.image.setDevicePixelRatio(1.5);
    fresh.annotations = {picture};
    QVERIFY(d.reset(fresh));
    QCOMPARE(d.state().id, QStringLiteral("fresh"));
    QCOMPARE(d.state().baseImage.devicePixelRatio(), 1.0);
    QCOMPARE(d.state().background.image.devicePixelRatio(), 1.0);
    QCOMPARE(d.state().annotations.at(0).image.devicePixelRatio(), 1.0);
    // A successful reset cannot be undone. The old steps hold states of another document and would
    // bring it back.
    QVERIFY(!d.undoStack()->canUndo());
    QVERIFY(d.undoStack()->isClean());
    QCOMPARE(spy.changed.count(), 1);

    QVERIFY(d.addAnnotation(rectangle(QStringLiteral("a"))));
    d.clear();
    QVERIFY(d.state().id.isEmpty() && d.state().baseImage.isNull());
    QVERIFY(!d.undoStack()->canUndo());
    QVERIFY(d.undoStack()->isClean());
    QCOMPARE(spy.changed.count(), 3);
}

// One add and 100 updates make 101 steps for a limit of 100, so the oldest, the add, drops out.
// Undoing everything then ends at the state after the add, with the rectangle still there.
void TestDocument::undoLimit()
{
    Document d;
    QVERIFY(d.reset(baseState()));
    QVERIFY(d.addAnnotation(rectangle(QStringLiteral("a"))));
    const QString afterFirst = summary(d.state());
    for (int i = 1; i <= 100; ++i) {
        Annotation a = rectangle(QStringLiteral("a"));
        // Each position differs from the one before, so none of the updates is dropped as having
        // no effect.
        a.bounds.moveLeft(i);
        QVERIFY(d.updateAnnotation(QStringLiteral("a"), a));
    }
    QCOMPARE(d.undoStack()->count(), 100);
    int undone = 0;
    while (d.undoStack()->canUndo()) {
        d.undoStack()->undo();
        ++undone;
    }
    QCOMPARE(undone, 100);
    QCOMPARE(summary(d.state()), afterFirst);
}

GLIMMORA_TEST_MAIN(TestDocument)
#include "tst_document.moc"
