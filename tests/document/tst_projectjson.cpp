// The description reader, driven through whole project files: one change
// at a time to a good "document.json" (and, where the rule is about them, to
// its members) and the message that change must give.

#include "document/projectreader.h"
#include "document/projectwriter.h"
#include "support/testsession.h"
#include "tst_projectfixtures.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace glimmora;
using namespace projecttest;

namespace {

// What a test changes: the description and the other members.
struct ProjectFiles {
    QJsonObject description;
    std::optional<QByteArray> rawDescription; // replaces the JSON text when set
    // Every member but "document.json", which pack() writes from the fields above.
    QList<ZipMember> members;

    // The pointer leads into the list and holds until members are added or removed. The loop
    // detaches the shared list first, so writing through it leaves the ProjectFiles this one was
    // copied from unchanged.
    QByteArray* member(const char* name)
    {
        for (ZipMember& m : members) {
            if (m.name == name)
                return &m.data;
        }
        return nullptr;
    }

    QByteArray pack() const
    {
        QList<ZipMember> all;
        ZipMember text;
        text.name = "document.json";
        // An empty rawDescription still counts as set, which is how a test packs a description of
        // no bytes at all.
        text.data = rawDescription.value_or(QJsonDocument(description).toJson());
        all << text << members;
        return zip(all);
    }
};

using Mutation = std::function<void(ProjectFiles&)>;

// 64 lower-case hex digits. The case matters: the reader refuses the same digest in capitals.
QString digest(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Edits the value at a path such as "annotations/@step/style/opacity":
// names are object keys, numbers array positions, "@id" the annotation with
// that id. An undefined value removes the key.
QJsonValue edited(const QJsonValue& node, QStringList path, const QJsonValue& value)
{
    // The end of the path: the new value takes the place of whatever was here, and each caller up
    // the chain puts the result into its own copy.
    if (path.isEmpty())
        return value;
    const QString head = path.takeFirst();
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        // For an "@id" step toInt() gives 0, which the search below replaces.
        qsizetype index = head.toInt();
        if (head.startsWith(u'@')) {
            for (index = 0; index < array.size(); ++index) {
                if (array[index][u"id"].toString() == head.mid(1))
                    break;
            }
        }
        // The search leaves the index at array.size() when no element has the id, so a misspelt id
        // in a test stops here in builds with assertions.
        Q_ASSERT(index < array.size());
        array[index] = edited(array[index], path, value);
        return array;
    }
    QJsonObject object = node.toObject();
    // A key that does not exist yet reads as undefined and is then added. For "canvas/width" and 0
    // the call for "canvas" recurses with "width", that one with an empty path returns 0, and then
    // first the canvas and last the root are rebuilt around it.
    const QJsonValue child = edited(object.value(head), path, value);
    if (child.isUndefined())
        object.remove(head);
    else
        object[head] = child;
    return object;
}

// Changes nothing yet: path and value are captured by copy and applied when the test runs, long
// after the data function has returned.
Mutation set(const QString& path, const QJsonValue& value)
{
    return [path, value](ProjectFiles& files) {
        files.description
            = edited(files.description, path.split(u'/'), value).toObject();
    };
}

// Undefined has to be named, because a default QJsonValue is null, and null would be stored as a
// value instead of removing the key.
Mutation removeKey(const QString& path) { return set(path, QJsonValue(QJsonValue::Undefined)); }

// Runs in order, the second change seeing the result of the first. Calls can be nested for three
// changes or more.
Mutation both(Mutation first, Mutation second)
{
    return [first, second](ProjectFiles& files) {
        first(files);
        second(files);
    };
}

// Replaces a member's bytes and, when `digestPath` is given, the digest that
// names it, so that only the content is wrong.
Mutation replaceMember(const char* name, std::function<QByteArray(QByteArray)> change,
                       const QString& digestPath = {})
{
    // The name is captured as a pointer, so it must outlive the mutation; string literals do.
    return [name, change, digestPath](ProjectFiles& files) {
        QByteArray* data = files.member(name);
        Q_ASSERT(data);
        *data = change(*data);
        // The digest is taken after the change. With the old one left in place the reader would
        // stop at the digest and not get as far as the content.
        if (!digestPath.isEmpty())
            set(digestPath, digest(*data))(files);
    };
}

// A name that is not there changes nothing and gives no sign of it.
Mutation dropMember(const char* name)
{
    return [name](ProjectFiles& files) {
        files.members.removeIf([name](const ZipMember& m) { return m.name == name; });
    };
}

QString repeated(qsizetype count) { return QString(count, u'x'); }

// The innermost object counts too: nested(0) is {}, one level, and nested(31) has 32.
QJsonObject nested(int depth)
{
    QJsonObject object;
    for (int i = 0; i < depth; ++i)
        object = QJsonObject{{"a", object}};
    return object;
}

// The messages are compared as whole strings, so a change of wording in the reader has to be
// repeated here. Several rules share one message; a row then shows that the input is refused, but
// not by which of those rules.
const QString kNesting = QStringLiteral("Die Projektdaten sind zu tief verschachtelt oder beschädigt.");
const QString kNoObject
    = QStringLiteral("Die Projektbeschreibung enthält kein gültiges JSON-Objekt.");
const QString kFormat
    = QStringLiteral("Dieses Projektformat oder diese Projektversion wird nicht unterstützt.");
const QString kNotGlimmora
    = QStringLiteral("Die Projektbeschreibung entspricht nicht dem Glimmora-Format.");
const QString kMetadata = QStringLiteral("Projekte mit zusätzlichen Metadaten werden in diesem "
                                         "Entwicklungsstand noch nicht unterstützt.");
const QString kCanvas
    = QStringLiteral("Die Bildgröße oder Hintergrundfarbe im Projekt ist ungültig.");
const QString kTransparentOnly = QStringLiteral(
    "Dieser Entwicklungsstand unterstützt nur transparente Projekt-Hintergründe (#00000000).");
const QString kPixelBudget = QStringLiteral("Das Projekt überschreitet das Pixelbudget.");
const QString kBaseReference = QStringLiteral("Der Verweis auf das Basisbild ist ungültig.");
const QString kBaseDigest
    = QStringLiteral("Die Prüfsumme des Basisbilds stimmt nicht. Das Projekt ist beschädigt.");
const QString kScale = QStringLiteral("Der Maßstab der Bemaßung ist ungültig.");
const QString kUnreferencedBackground
    = QStringLiteral("Das Projekt enthält ein nicht zugeordnetes Hintergrundbild.");
const QString kBackgroundNotObject = QStringLiteral("Die Hintergrundeinstellungen sind ungültig.");
const QString kBackgroundFields
    = QStringLiteral("Die Hintergrundeinstellungen sind unvollständig oder ungültig.");
const QString kBackgroundKind = QStringLiteral("Diese Hintergrundart wird nicht unterstützt.");
const QString kBackgroundOffset = QStringLiteral("Ungültige Hintergrundposition.");
const QString kBackgroundImage
    = QStringLiteral("Das eingebettete Hintergrundbild ist ungültig oder beschädigt.");
const QString kBackgroundImageSize = QStringLiteral(
    "Das Hintergrundbild überschreitet das Speicherbudget oder hat eine falsche Größe.");
const QString kBackgroundImageDecode = QStringLiteral("Das Hintergrundbild kann nicht gelesen werden.");
const QString kBackgroundStyle = QStringLiteral("Der Hintergrund enthält ungültige Einstellungen.");
const QString kCrop = QStringLiteral(
    "Der Bildausschnitt muss ganzzahlig und vollständig innerhalb des Bilds liegen.");
const QString kUnassignedObjects
    = QStringLiteral("Das Projekt enthält nicht zugeordnete Bildobjekte.");
const QString kBaseSize
    = QStringLiteral("Die tatsächliche Bildgröße stimmt nicht mit dem Projekt überein.");
const QString kBaseDamaged
    = QStringLiteral("Das Basisbild ist beschädigt oder überschreitet das Speicherbudget.");

// From here on the messages concern a single annotation. kProperties stands for its outer keys and
// their types, kGeometry for its bounds and style, and the rest for the fields of particular
// kinds.
const QString kNoAnnotationObject = QStringLiteral("Ein Annotationsobjekt ist ungültig.");
const QString kProperties = QStringLiteral("Die Eigenschaften einer Annotation sind ungültig.");
const QString kGeometry = QStringLiteral("Geometrie oder Stil einer Annotation ist ungültig.");
const QString kDimension = QStringLiteral("Die Bemaßung ist ungültig.");
const QString kForeignImage
    = QStringLiteral("Ein gewöhnliches Zeichenobjekt enthält unzulässige Bilddaten.");
const QString kObjectImage
    = QStringLiteral("Das eingebettete Bildobjekt ist ungültig oder beschädigt.");
const QString kObjectBudget
    = QStringLiteral("Die eingebetteten Bilder überschreiten das gemeinsame Speicherbudget.");
const QString kObjectDecode = QStringLiteral(
    "Das eingebettete Bildobjekt kann nicht in der angegebenen Größe gelesen werden.");
const QString kStepStyle = QStringLiteral("Ungültiger Nummernstil.");
const QString kShapeStyle = QStringLiteral("Ungültiger Formstil.");
const QString kArrowHead = QStringLiteral("Ungültige Pfeilart.");
const QString kDoubleHeaded = QStringLiteral("Ungültiger Doppelpfeilmodus.");
const QString kCurved = QStringLiteral("Ungültiger Kurvenmodus des Pfeils.");
const QString kRotation = QStringLiteral("Ungültiger Drehwinkel des Bildobjekts.");
const QString kNoPoints = QStringLiteral("Linie oder Pfeil enthält keine Punkte.");
const QString kPointList = QStringLiteral("Die Punktliste einer Annotation ist ungültig.");
const QString kPoint = QStringLiteral("Ein Linienpunkt ist ungültig.");
const QString kTextIncomplete = QStringLiteral("Eine Textannotation ist unvollständig.");
const QString kText = QStringLiteral("Der Annotationstext ist ungültig oder zu lang.");
const QString kFontFamily = QStringLiteral("Die Schriftfamilie ist ungültig.");
const QString kFontSize = QStringLiteral("Die Schriftgröße ist ungültig.");
const QString kAlignment = QStringLiteral("Die Textausrichtung ist ungültig.");
const QString kLineHeight
    = QStringLiteral("Der Zeilenabstand muss zwischen 25 und 400 Prozent liegen.");
const QString kFontFlags = QStringLiteral("Die Schriftformatierung ist ungültig.");
const QString kNoBlockSize = QStringLiteral("Die Verpixelung enthält keine Blockgröße.");
const QString kBlockSize = QStringLiteral("Die Pixelblockgröße ist ungültig.");
const QString kOverlay = QStringLiteral("Ungültiger Koordinatenmodus des Bildobjekts.");
const QString kNoNumber = QStringLiteral("Der nummerierte Marker enthält keine Nummer.");
const QString kNumber = QStringLiteral("Die Markernummer muss zwischen 1 und 999999 liegen.");

} // namespace

// addColumn() and QFETCH() need the type registered with the meta-type system. It stands here
// because the macro works only at global scope.
Q_DECLARE_METATYPE(Mutation)

class TestProjectJson : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The document as it was before saving, for comparing what comes back.
    DocumentState m_state;
    // The saved project in parts, filled once in initTestCase(). Tests change copies of it, so no
    // change reaches the next row.
    ProjectFiles m_good;
    // Numbers the files, so that each load() has a path of its own.
    int m_count = 0;

    // When the file cannot be written, the result is empty and *error keeps what the caller put
    // there, so a comparison with an expected message fails instead of passing by chance.
    std::optional<DocumentState> load(const ProjectFiles& files, QString* error)
    {
        const QString path = m_dir.filePath(QStringLiteral("case%1.glimmora").arg(++m_count));
        if (!writeAll(path, files.pack()))
            return std::nullopt;
        return loadProject(path, error);
    }

    std::optional<DocumentState> loadChanged(const Mutation& change, QString* error)
    {
        ProjectFiles files = m_good;
        change(files);
        return load(files, error);
    }

private Q_SLOTS:
    void initTestCase();
    void mutations_data();
    void mutations();
    void nesting_data();
    void nesting();
    void toleratedInput();
    void derivedDimensionBounds();
    void colorSpaceFromDescription();
    void earlierImagesCountAgainstBudget();
};

// Qt Test runs this first and skips the test functions if it fails. The good project is made by
// the real writer and then taken apart, so the rows start from what the program itself saves.
void TestProjectJson::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_state = richDocument();
    const QString path = m_dir.filePath(QStringLiteral("good.glimmora"));
    QString error;
    QVERIFY2(saveProject(path, m_state, &error), qPrintable(error));
    QList<ZipMember> members = membersOf(readAll(path));
    // The description, the base picture, the background picture and the one object picture.
    QCOMPARE(members.size(), 4);
    QCOMPARE(members[0].name, QByteArray("document.json"));
    // takeFirst() also removes the description from the list, so the next line keeps just the
    // pictures and pack() does not write "document.json" twice.
    m_good.description = QJsonDocument::fromJson(members.takeFirst().data).object();
    m_good.members = members;
    // The unchanged files load: every row below changes exactly one thing.
    QVERIFY2(load(m_good, &error), qPrintable(error));
}

void TestProjectJson::mutations_data()
{
    // Each row is run through mutations() on its own copy of the good files. Since the reader
    // reports one message, a row must be wrong in such a way that no earlier check refuses it
    // first.
    QTest::addColumn<Mutation>("change");
    QTest::addColumn<QString>("message"); // empty: the change is accepted

    const auto row = [](const char* name, Mutation change, const QString& message) {
        QTest::newRow(name) << change << message;
    };
    // The one canvas colour the reader accepts. Rows that replace the whole canvas object need it
    // to get past the colour check and on to the size.
    const QJsonValue canvasColor{"#00000000"};

    // Parsing, format and top level.
    row("no JSON", [](ProjectFiles& f) { f.rawDescription = "{\"format\" 1}"; }, kNoObject);
    // The whole word is compared: "brimlet" is accepted further down, but a word that only starts
    // with it is not.
    row("format word", set("format", "brimlet2"), kFormat);
    row("format as number", set("format", 1), kFormat);
    row("version 2", set("version", 2), kFormat);
    row("version as string", set("version", "1"), kFormat);
    row("version 1.5", set("version", 1.5), kFormat);
    row("no version", removeKey("version"), kFormat);
    // JSON has a single number type, so 1.0 is the same version as 1, while 1.5 above is neither
    // rounded nor cut off.
    row("version 1.0", set("version", 1.0), QString());
    row("legacy format word", set("format", "brimlet"), QString());
    row("unknown top-level key", set("preview", true), kNotGlimmora);
    // The limit is inclusive: 128 characters pass and 129 do not.
    row("id of 129 characters", set("id", repeated(129)), kNotGlimmora);
    row("id of 128 characters", set("id", repeated(128)), QString());
    row("empty id", set("id", ""), kNotGlimmora);
    row("id as number", set("id", 5), kNotGlimmora);
    row("no canvas", removeKey("canvas"), kNotGlimmora);
    row("canvas as array", set("canvas", QJsonArray()), kNotGlimmora);
    row("base image as string", set("baseImage", "raster/original.png"), kNotGlimmora);
    row("annotations as object", set("annotations", QJsonObject()), kNotGlimmora);
    // An empty object is allowed. One with a key gets a message of its own, not the general one
    // for unknown content.
    row("empty metadata", set("metadata", QJsonObject()), QString());
    row("metadata with a key", set("metadata", QJsonObject{{"author", "x"}}), kMetadata);
    row("metadata array", set("metadata", QJsonArray()), kMetadata);

    // Canvas.
    row("canvas with extra key", set("canvas/depth", 8), kCanvas);
    // Zero, a side that is too long and a fraction are each refused; 64.5 is not cut down to the
    // 64 that would fit.
    row("canvas width 0", set("canvas/width", 0), kCanvas);
    row("canvas width 32769", set("canvas/width", 32769), kCanvas);
    row("canvas width 64.5", set("canvas/width", 64.5), kCanvas);
    row("canvas colour of seven digits", set("canvas/background", "#0000000"), kCanvas);
    row("no canvas colour", removeKey("canvas/background"), kCanvas);
    // Well formed but not transparent, hence another message than the seven digits above.
    row("opaque black canvas", set("canvas/background", "#000000ff"), kTransparentOnly);
    // 64,008,000 pixels. The next row has 64,000,000 and passes the budget, so the limit lies
    // between the two.
    row("8001 x 8000 canvas",
        set("canvas", QJsonObject{{"width", 8001}, {"height", 8000}, {"background", canvasColor}}),
        kPixelBudget);
    // Within the pixel budget: the next refusal is the PNG's own size.
    row("8000 x 8000 canvas",
        set("canvas", QJsonObject{{"width", 8000}, {"height", 8000}, {"background", canvasColor}}),
        kBaseSize);

    // Base image reference.
    row("base image path", set("baseImage/path", "raster/other.png"), kBaseReference);
    // The base picture takes its size from the canvas, so a width of its own is an unknown key,
    // even with the right value.
    row("base image extra key", set("baseImage/width", 64), kBaseReference);
    row("no base digest", removeKey("baseImage/sha256"), kBaseReference);
    // A lambda, because the digest depends on bytes that are at hand only when the row runs.
    row("upper-case digest",
        [](ProjectFiles& f) {
            set("baseImage/sha256", digest(*f.member("raster/original.png")).toUpper())(f);
        },
        kBaseReference);
    row("other colour space", set("baseImage/colorSpace", "Display P3"), kBaseReference);
    row("colour space as boolean", set("baseImage/colorSpace", true), kBaseReference);
    // Optional, unlike the digest: without it the picture is read with no colour space.
    row("no colour space", removeKey("baseImage/colorSpace"), QString());
    row("base digest one digit off",
        [](ProjectFiles& f) {
            // Swapping one digit for another keeps the digest well formed, so it passes the check
            // of the reference and fails only against the bytes. Choosing 1 for a 0 and 0 for
            // anything else makes sure the digit really changes.
            QString d = f.description[u"baseImage"][u"sha256"].toString();
            d[10] = d[10] == u'0' ? u'1' : u'0';
            set("baseImage/sha256", d)(f);
        },
        kBaseDigest);
    // The empty message does not mean acceptance here. mutations() picks this row out by its name
    // and expects the archive's own refusal, so the name has to be the same in both places.
    row("base member missing", dropMember("raster/original.png"), QString());

    // Dimension scale.
    row("scale of 0 units per pixel", set("dimensionScale/unitsPerPixel", 0), kScale);
    row("negative scale", set("dimensionScale/unitsPerPixel", -0.05), kScale);
    row("reference of 129 characters", set("dimensionScale/reference", repeated(129)), kScale);
    row("scale with extra key", set("dimensionScale/unit", "m"), kScale);
    row("scale format that is no measure", set("dimensionScale/format", "abc"), kScale);
    row("scale as array", set("dimensionScale", QJsonArray()), kScale);
    // The reference gives 2.4 m over 48 pixels, which is 0.05 per pixel; 0.5 is ten times that. A
    // positive number is not enough, it has to fit the reference.
    row("scale that disagrees with its reference", set("dimensionScale/unitsPerPixel", 0.5),
        kScale);
    // The scale itself may be absent as far as its own check goes; it is the dimension object that
    // then fails.
    row("no scale beside a dimension", removeKey("dimensionScale"), kDimension);

    // Background.
    row("no background beside its picture", removeKey("background"), kUnreferencedBackground);
    row("background without image beside its picture", removeKey("background/image"),
        kUnreferencedBackground);
    // A value that is no object has a message apart from the one for wrong fields inside an
    // object.
    row("background as string", set("background", "gradient"), kBackgroundNotObject);
    row("background with extra key", set("background/blur", 3), kBackgroundFields);
    row("background without padding", removeKey("background/padding"), kBackgroundFields);
    // Types are not converted: 1 is not taken for true.
    row("enabled as number", set("background/enabled", 1), kBackgroundFields);
    row("kind as number", set("background/kind", 2), kBackgroundFields);
    row("colour without alpha", set("background/color2", "#abcdef"), kBackgroundFields);
    row("padding 1025", set("background/padding", 1025), kBackgroundFields);
    row("shadow 101", set("background/shadow", 101), kBackgroundFields);
    row("radius 2.5", set("background/radius", 2.5), kBackgroundFields);
    row("alignment 256", set("background/alignment", 256), kBackgroundFields);
    // The document holds -1 for both sides when the file says 0 and 0, as toleratedInput() shows,
    // but the file itself may not say -1.
    row("aspect width -1", set("background/aspectWidth", -1), kBackgroundFields);
    row("aspect height 101", set("background/aspectHeight", 101), kBackgroundFields);
    row("unknown kind", set("background/kind", "plaid"), kBackgroundKind);
    // The kind words are case-sensitive; the good file has this same kind in the writer's
    // spelling.
    row("kind in capitals", set("background/kind", "Image"), kBackgroundKind);
    row("offset 2.5", set("background/offsetX", 2.5), kBackgroundOffset);
    row("offset 40000", set("background/offsetY", 40000), kBackgroundOffset);
    row("offset as string", set("background/offsetY", "3"), kBackgroundOffset);
    // Both offsets may be absent and then read as 0, whereas a missing padding above is an error.
    row("no offsets", both(removeKey("background/offsetX"), removeKey("background/offsetY")), QString());
    // Each value is in range by itself. It is the pair that makes no ratio, so the refusal comes
    // from the check of the finished style and not from the fields.
    row("aspect 0 and 5",
        both(set("background/aspectWidth", 0), set("background/aspectHeight", 5)),
        kBackgroundStyle);
    // 3 is Qt::AlignLeft | Qt::AlignRight, both sides at once. It passes the range that stops 256
    // and is caught with the finished style.
    row("alignment that is no placement", set("background/alignment", 3), kBackgroundStyle);
    // The member exists and is a good picture, but the background has to name its own.
    row("background image path", set("background/image/path", "raster/original.png"),
        kBackgroundImage);
    row("background image extra key", set("background/image/format", "png"), kBackgroundImage);
    row("background image 0 wide", set("background/image/width", 0), kBackgroundImage);
    // A real digest in the right form, only of another member.
    row("background image digest",
        [](ProjectFiles& f) {
            set("background/image/sha256", digest(*f.member("raster/original.png")))(f);
        },
        kBackgroundImage);
    row("background image member missing", dropMember("raster/background.png"),
        kBackgroundImage);
    // The picture is 16 wide, so 17 disagrees with the PNG itself.
    row("background image of other size", set("background/image/width", 17),
        kBackgroundImageSize);
    // At 4 bytes a pixel the canvas takes 256,000,000 bytes and the background another 64,000,000,
    // more than the shared 256 MiB of 268,435,456. The canvas does not fit the base PNG either, so
    // this row also shows that the background is checked before the base picture's size.
    row("background image over the budget",
        both(set("canvas", QJsonObject{{"width", 8000}, {"height", 8000},
                                       {"background", canvasColor}}),
             both(set("background/image/width", 4000), set("background/image/height", 4000))),
        kBackgroundImageSize);
    // Overwrites 20 bytes near the end and keeps the length. The PNG header with its size stays
    // whole, and the digest is renewed, so the damage shows up only in decoding.
    row("background picture damaged",
        replaceMember(
            "raster/background.png", [](QByteArray png) { return png.replace(png.size() - 40, 20, QByteArray(20, 'x')); },
            QStringLiteral("background/image/sha256")),
        kBackgroundImageDecode);

    // Crop.
    row("crop of the whole canvas",
        set("crop", QJsonObject{{"x", 0}, {"y", 0}, {"width", 64}, {"height", 48}}), QString());
    row("crop at half a pixel", set("crop/x", 0.5), kCrop);
    row("crop 0 wide", set("crop/width", 0), kCrop);
    row("crop above the image", set("crop/y", -1), kCrop);
    // The crop starts at x = 2, and 2 + 63 = 65 is one more than the canvas width of 64.
    row("crop one pixel beyond", set("crop/width", 63), kCrop);
    row("crop with extra key", set("crop/z", 0), kCrop);

    // Members and the whole document.
    row("object member nobody uses",
        [](ProjectFiles& f) {
            // Copies valid picture bytes under a number no annotation has, so that only the
            // missing reference can be the reason.
            ZipMember extra;
            extra.name = "raster/objects/99.png";
            extra.data = *f.member("raster/objects/11.png");
            f.members << extra;
        },
        kUnassignedObjects);
    // The crop still fits into 65 pixels, so the first thing to disagree is the PNG, which is 64
    // wide.
    row("base picture of other size", set("canvas/width", 65), kBaseSize);
    // The middle of the file is overwritten and the header is not, so the size still matches and
    // the refusal is about damage.
    row("base picture damaged",
        replaceMember(
            "raster/original.png",
            [](QByteArray png) { return png.replace(png.size() / 2, 64, QByteArray(64, 'x')); },
            QStringLiteral("baseImage/sha256")),
        kBaseDamaged);
    row("base picture is a JPEG",
        replaceMember(
            "raster/original.png",
            [](QByteArray) {
                // The old bytes are ignored. The JPEG has the right 64 x 48 pixels and a matching
                // digest, yet it gets the message about the size and not the one about damage.
                QByteArray jpeg;
                QBuffer buffer(&jpeg);
                buffer.open(QIODevice::WriteOnly);
                picture({64, 48}, 1).save(&buffer, "JPEG");
                return jpeg;
            },
            QStringLiteral("baseImage/sha256")),
        kBaseSize);
    // The path is resolved before the id is replaced, so "@ellipse" still finds its object. The
    // rectangle keeps the same id.
    row("two objects with one id", set("annotations/@ellipse/id", "rectangle"),
        QStringLiteral("Bildobjekte benötigen eindeutige Kennungen."));
    // 0.5 is a valid opacity for a style; only a redaction has to be opaque.
    row("see-through redaction", set("annotations/@redaction/style/opacity", 0.5),
        QStringLiteral("Schwärzungen benötigen eine vollständig deckende Füllung und 100 % "
                       "Deckkraft."));

    // One annotation object.
    row("annotation as number", set("annotations/2", 7), kNoAnnotationObject);
    row("annotation with extra key", set("annotations/@rectangle/layer", 1), kProperties);
    row("annotation without id", removeKey("annotations/@rectangle/id"), kProperties);
    row("annotation with empty id", set("annotations/@rectangle/id", ""), kProperties);
    row("kind as number", set("annotations/@rectangle/kind", 2), kProperties);
    row("style as string", set("annotations/@rectangle/style", "red"), kProperties);
    row("no bounds", removeKey("annotations/@rectangle/bounds"), kProperties);
    row("unknown tool", set("annotations/@rectangle/kind", "laser"),
        QStringLiteral("Das Werkzeug „laser“ wird noch nicht unterstützt."));
    // The word from the file is quoted as it stands, and "Arrow" is as unknown as "laser".
    row("kind in capitals", set("annotations/@rectangle/kind", "Arrow"),
        QStringLiteral("Das Werkzeug „Arrow“ wird noch nicht unterstützt."));
    row("bounds 0 wide", set("annotations/@rectangle/bounds/width", 0), kGeometry);
    row("bounds as string", set("annotations/@rectangle/bounds/x", "4"), kGeometry);
    row("style with extra key", set("annotations/@rectangle/style/dash", 2), kGeometry);
    row("opacity 1.5", set("annotations/@rectangle/style/opacity", 1.5), kGeometry);
    row("stroke width 1025", set("annotations/@rectangle/style/strokeWidth", 1025), kGeometry);
    row("stroke as colour name", set("annotations/@rectangle/style/stroke", "red"), kGeometry);
    // Both ends are included: 1024 is the widest stroke, as 1025 fails above, and an opacity of 0
    // is valid.
    row("stroke width 1024, opacity 0",
        both(set("annotations/@rectangle/style/strokeWidth", 1024),
             set("annotations/@rectangle/style/opacity", 0)),
        QString());

    // The dimension object belongs to one kind. Here it is on the wrong one, in the next row it is
    // absent from the right one, and both give the same message.
    row("rectangle with dimension",
        set("annotations/@rectangle/dimension",
            QJsonObject{{"vertical", false}, {"labelFraction", 0.5}, {"input", ""}}),
        kDimension);
    row("dimension without its object", removeKey("annotations/@dimension/dimension"), kDimension);
    row("dimension object as array", set("annotations/@dimension/dimension", QJsonArray()),
        kDimension);
    row("dimension input of 65 characters",
        set("annotations/@dimension/dimension/input", repeated(65)), kDimension);
    row("dimension with extra key", set("annotations/@dimension/dimension/unit", "m"),
        kDimension);
    row("dimension style word", set("annotations/@dimension/dimension/style", "fancy"),
        kDimension);
    row("label fraction as string", set("annotations/@dimension/dimension/labelFraction", "0.5"),
        kDimension);
    row("vertical as number", set("annotations/@dimension/dimension/vertical", 0), kDimension);
    // The colour must spell out its alpha. Leaving the key out altogether is allowed and gives
    // white.
    row("label colour of six digits",
        set("annotations/@dimension/dimension/labelBackgroundColor", "#ffffff"), kDimension);
    row("short witness lines as string",
        set("annotations/@dimension/dimension/shortWitnessLines", "yes"), kDimension);

    // The path is the right one for position 2, so the refusal comes from the kind and not from
    // the name.
    row("rectangle with picture",
        set("annotations/@rectangle/image",
            QJsonObject{{"path", "raster/objects/2.png"}, {"width", 1}, {"height", 1}}),
        kForeignImage);
    // An object's picture is named after its place in the list. The image is at position 11, so 12
    // is not its number.
    row("picture of the next position", set("annotations/@image/image/path", "raster/objects/12.png"),
        kObjectImage);
    row("image without picture", removeKey("annotations/@image/image"), kObjectImage);
    row("image picture with extra key", set("annotations/@image/image/format", "png"),
        kObjectImage);
    row("image picture 32769 wide", set("annotations/@image/image/width", 32769), kObjectImage);
    row("image member missing", dropMember("raster/objects/11.png"), kObjectImage);
    // As for the base picture, the digest stays 64 lower-case hex digits and differs in one of
    // them, here the last.
    row("image digest one digit off",
        [](ProjectFiles& f) {
            // The index is fixed: 11 is the image's place in richDocument().
            QString d = f.description[u"annotations"][11][u"image"][u"sha256"].toString();
            d[63] = d[63] == u'a' ? u'b' : u'a';
            set("annotations/@image/image/sha256", d)(f);
        },
        kObjectImage);
    // The declared size alone comes to 20000 x 20000 x 4 = 1,600,000,000 bytes. The budget refuses
    // it, although the real picture is only 5 x 4, so the sum is checked before the mismatch is
    // reported.
    row("image pictures over the budget",
        both(set("annotations/@image/image/width", 20000),
             set("annotations/@image/image/height", 20000)),
        kObjectBudget);
    // A small wrong size fits the budget and fails later, when the decoded picture turns out 5
    // wide and not 6.
    row("image picture of other size", set("annotations/@image/image/width", 6), kObjectDecode);

    // "flat" is refused because the rectangle is no step. Arrow heads are looser: "classic" on a
    // rectangle is accepted below.
    row("step style on a rectangle", set("annotations/@rectangle/stepAppearance", "flat"),
        kStepStyle);
    row("unknown step style", set("annotations/@step/stepAppearance", "square"), kStepStyle);
    row("default step style", set("annotations/@step/stepAppearance", "outlined"), QString());
    row("shape style on an arrow", set("annotations/@arrow/shapeAppearance", "fill"),
        kShapeStyle);
    // The shape style belongs to shapes, so what the arrow is refused above is accepted on the
    // ellipse.
    row("fill on an ellipse", set("annotations/@ellipse/shapeAppearance", "fill"), QString());
    row("arrow head as number", set("annotations/@arrow/arrowHeadStyle", 1), kArrowHead);
    row("unknown arrow head", set("annotations/@arrow/arrowHeadStyle", "round"), kArrowHead);
    row("classic head on a rectangle", set("annotations/@rectangle/arrowHeadStyle", "classic"),
        QString());
    row("double head as string", set("annotations/@arrow/doubleHeaded", "yes"), kDoubleHeaded);
    row("curve as number", set("annotations/@arrow/curvedArrow", 1), kCurved);
    // The range includes 0 and leaves out 360: 359.5 passes, while 360 and -1 are refused and not
    // wrapped round.
    row("rotation 360", set("annotations/@image/rotationDegrees", 360), kRotation);
    row("rotation -1", set("annotations/@image/rotationDegrees", -1), kRotation);
    row("rotation 359.5", set("annotations/@image/rotationDegrees", 359.5), QString());

    // Absent points and an unusable list have different messages. A single point is a list, but
    // too short for a line.
    row("line without points", removeKey("annotations/@line/points"), kNoPoints);
    row("line with one point",
        set("annotations/@line/points", QJsonArray{QJsonObject{{"x", 1}, {"y", 1}}}), kPointList);
    row("points as object", set("annotations/@line/points", QJsonObject()), kPointList);
    // Adds a key to the first point of the line; a point may hold x and y and nothing else.
    row("point with third key", set("annotations/@line/points/0/z", 0), kPoint);
    row("point coordinate as string", set("annotations/@line/points/1/x", "1"), kPoint);
    row("point as array", set("annotations/@line/points/1", QJsonArray{1, 2}), kPoint);

    // A text object must have these keys. Other kinds may do without them, as toleratedInput()
    // shows for the highlight.
    row("text without alignment", removeKey("annotations/@text/textAlignment"), kTextIncomplete);
    row("text without font size", removeKey("annotations/@text/fontSize"), kTextIncomplete);
    // The keys are there and empty, which is enough.
    row("empty text and font",
        both(set("annotations/@text/text", ""), set("annotations/@text/fontFamily", "")),
        QString());
    row("text of 100001 characters", set("annotations/@text/text", repeated(100'001)), kText);
    // The highlight does not need a text, but one that is present is still checked.
    row("text as number", set("annotations/@highlight/text", 3), kText);
    row("font family of 201 characters", set("annotations/@text/fontFamily", repeated(201)),
        kFontFamily);
    row("font size 0", set("annotations/@text/fontSize", 0), kFontSize);
    row("font size 2048", set("annotations/@text/fontSize", 2048), QString());
    row("alignment in capitals", set("annotations/@text/textAlignment", "Center"), kAlignment);
    row("alignment as number", set("annotations/@text/textAlignment", 4), kAlignment);
    row("line height 24.9", set("annotations/@text/lineHeight", 24.9), kLineHeight);
    // Both limits are included, 25 here and 400 in the next row, while 24.9 just below is refused.
    row("line height 25", set("annotations/@text/lineHeight", 25), QString());
    row("line height 400", set("annotations/@text/lineHeight", 400), QString());
    row("bold as 1", set("annotations/@text/bold", 1), kFontFlags);
    row("strike-out as string", set("annotations/@text/strikeOut", "true"), kFontFlags);

    // Required where the effect uses it, on pixelation and blur, and optional on a rectangle. A
    // value that is present has to be valid on any of them, as the rows for 257 and 2.5 show.
    row("pixelation without block size", removeKey("annotations/@pixelate/blockSize"),
        kNoBlockSize);
    row("blur without block size", removeKey("annotations/@blur/blockSize"), kNoBlockSize);
    row("rectangle without block size", removeKey("annotations/@rectangle/blockSize"), QString());
    row("block size 1", set("annotations/@pixelate/blockSize", 1), kBlockSize);
    row("block size 257", set("annotations/@blur-smooth/blockSize", 257), kBlockSize);
    row("block size 2.5 on a rectangle", set("annotations/@rectangle/blockSize", 2.5),
        kBlockSize);
    row("overlay flag as string", set("annotations/@rectangle/canvasOverlay", "true"), kOverlay);
    row("step without number", removeKey("annotations/@step/sequenceValue"), kNoNumber);
    row("step number 0", set("annotations/@step/sequenceValue", 0), kNumber);
    row("step number 1000000", set("annotations/@step/sequenceValue", 1'000'000), kNumber);
    // The range from 1 to 999999 holds on other kinds as well: the rectangle carries a number
    // without being a step.
    row("number 0 on a rectangle", set("annotations/@rectangle/sequenceValue", 0), kNumber);
}

void TestProjectJson::mutations()
{
    QFETCH(Mutation, change);
    QFETCH(QString, message);
    // Handled by name, because the expected message is the archive's and the data table lists it
    // with none.
    if (QByteArray(QTest::currentDataTag()) == "base member missing") {
        // Not the description's business: the container refuses first.
        QString error;
        QVERIFY(!loadChanged(change, &error));
        QCOMPARE(error, QStringLiteral("Das Projektarchiv ist beschädigt oder unvollständig."));
        return;
    }
    // Starts out filled, so that the checks below prove a successful load clears the message and a
    // failed one replaces it.
    QString error = QStringLiteral("stale");
    const std::optional<DocumentState> state = loadChanged(change, &error);
    if (message.isEmpty()) {
        QVERIFY2(state, qPrintable(error));
        QVERIFY(error.isEmpty());
    } else {
        QVERIFY(!state);
        QCOMPARE(error, message);
    }
}

void TestProjectJson::nesting_data()
{
    QTest::addColumn<QByteArray>("text");
    // The message tells how far a text got: kNesting is the bracket count, kNoObject the JSON
    // parser or a top level that is no object, and kFormat means both were passed and only the
    // format key is absent.
    QTest::addColumn<QString>("message");

    // The outer object is one level, so depth - 1 arrays go inside: arrays(32) has 31 pairs of
    // square brackets. The depth must be at least 1.
    const auto arrays = [](int depth) -> QByteArray {
        return "{\"a\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
    };
    QTest::newRow("empty text") << QByteArray() << kNoObject;
    QTest::newRow("top-level array") << QByteArray("[]") << kNoObject;
    QTest::newRow("32 levels of arrays") << arrays(32) << kFormat;
    // 32 levels are the most allowed, whether of arrays or, below, of objects.
    QTest::newRow("33 levels of arrays") << arrays(33) << kNesting;
    QTest::newRow("32 levels of objects") << QJsonDocument(nested(31)).toJson() << kFormat;
    QTest::newRow("33 levels of objects") << QJsonDocument(nested(32)).toJson() << kNesting;
    // 80 opening brackets would be far over the limit if the ones inside strings were counted.
    QTest::newRow("brackets inside a string")
        << QByteArray("{\"a\":\"" + QByteArray(40, '[') + QByteArray(40, '{') + "\"}")
        << kFormat;
    // The escaped quote must not end the string, or the 40 brackets behind it would count as
    // levels.
    QTest::newRow("escaped quote inside a string")
        << QByteArray("{\"a\":\"\\\"" + QByteArray(40, '[') + "\"}") << kFormat;
    // Counted, these would bring the depth below zero.
    QTest::newRow("closing brackets inside a string")
        << QByteArray("{\"a\":\"]]]}}}\"}") << kFormat;
    QTest::newRow("ends inside a string") << QByteArray("{\"a\":\"abc") << kNesting;
    QTest::newRow("ends after a backslash") << QByteArray("{\"a\":\"abc\\") << kNesting;
    QTest::newRow("more closing than opening") << QByteArray("{}}") << kNesting;
    // As many closing as opening brackets, so the end count is 0; the order is wrong, and the
    // refusal has to come when the depth first drops below zero.
    QTest::newRow("closing first") << QByteArray("]{") << kNesting;
    QTest::newRow("left open") << QByteArray("{\"a\":[") << kNesting;
    // Only the numbers are balanced: two opened, two closed. The depth check does not compare
    // kinds, so it is the parser that refuses this.
    QTest::newRow("kinds mismatched") << QByteArray("{\"a\":[}]") << kNoObject;
    QTest::newRow("trailing garbage") << QByteArray("{} x") << kNoObject;
}

// Each row is refused, so there is no branch for success. The pictures stay in the archive and the
// description alone is replaced.
void TestProjectJson::nesting()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    ProjectFiles files = m_good;
    files.rawDescription = text;
    QString error;
    QVERIFY(!load(files, &error));
    QCOMPARE(error, message);
}

void TestProjectJson::toleratedInput()
{
    // What an earlier or another writer may put down, and what it reads as.
    Mutation change = set("format", "brimlet");
    // The changes are chained into one mutation, so that a single load proves they are accepted
    // together as well.
    change = both(change, removeKey("background/offsetX"));
    change = both(change, removeKey("background/offsetY"));
    change = both(change, set("background/aspectWidth", 0));
    change = both(change, set("background/aspectHeight", 0));
    // Capitals are fine in a colour, unlike in a digest. The alpha comes last: this is red ab,
    // green cd, blue ef, alpha 80, whereas Qt's own eight-digit names put the alpha first.
    change = both(change, set("background/color", "#ABCDEF80"));
    change = both(change, set("annotations/@arrow/arrowHeadStyle", "classic"));
    change = both(change, set("annotations/@step/stepAppearance", "outlined"));
    change = both(change, set("annotations/@ellipse/shapeAppearance", "automatic"));
    change = both(change, set("annotations/@dimension/dimension/style", "architectural"));
    change = both(change, removeKey("annotations/@dimension/dimension/labelBackgroundColor"));
    change = both(change, removeKey("annotations/@highlight/text"));
    change = both(change, removeKey("annotations/@highlight/fontFamily"));
    change = both(change, removeKey("annotations/@highlight/fontSize"));
    change = both(change, removeKey("annotations/@highlight/lineHeight"));
    change = both(change, removeKey("annotations/@highlight/bold"));
    change = both(change, removeKey("annotations/@highlight/blockSize"));
    change = both(change, set("version", 1.0));
    change = both(change, set("metadata", QJsonObject()));

    QString error;
    const std::optional<DocumentState> state = loadChanged(change, &error);
    QVERIFY2(state, qPrintable(error));
    // The saved offsets were 5 and -7, so 0 is what an absent key means and not something left
    // over.
    QCOMPARE(state->background.offsetX, 0);
    QCOMPARE(state->background.offsetY, 0);
    // 0 and 0 in the file stand for no fixed ratio, which the document holds as -1 and -1.
    QCOMPARE(state->background.aspectWidth, -1);
    QCOMPARE(state->background.aspectHeight, -1);
    QCOMPARE(state->background.color, QColor(0xab, 0xcd, 0xef, 0x80));
    // Returns a copy, or a default Annotation when no object has the id.
    const auto byId = [&state](const char* id) {
        for (const Annotation& a : state->annotations) {
            if (a.id == QLatin1StringView(id))
                return a;
        }
        return Annotation();
    };
    // The good file says Stealth, Raised, OutlineAndFill and style 1 for these four, so the values
    // here can only come from the changed words.
    QCOMPARE(byId("arrow").arrowHeadStyle, ArrowHeadStyle::Classic);
    QCOMPARE(byId("step").stepAppearance, StepAppearance::Outlined);
    QCOMPARE(byId("ellipse").shapeAppearance, ShapeAppearance::Automatic);
    QCOMPARE(byId("dimension").dimensionStyle, 0);
    QCOMPARE(byId("dimension").dimensionLabelBackgroundColor, QColor(Qt::white));
    const Annotation highlight = byId("highlight");
    const Annotation defaults;
    QCOMPARE(highlight.text, defaults.text);
    // Written out and not taken from `defaults`, so that a changed default in Annotation does not
    // silently move what an absent key means in a file.
    QCOMPARE(highlight.fontFamily, QStringLiteral("Sans Serif"));
    QCOMPARE(highlight.fontSize, 24.0);
    QCOMPARE(highlight.lineHeight, 100.0);
    QCOMPARE(highlight.bold, false);
    QCOMPARE(highlight.blockSize, 12);
    // Keys allowed on every kind are kept on every kind.
    QCOMPARE(byId("line").arrowHeadStyle, ArrowHeadStyle::Block);
    QCOMPARE(byId("rectangle").points, (QList<QPointF>{{0, 0}, {3, 4}}));
    QCOMPARE(byId("rectangle").sequenceValue, 3);
}

// The bounds of a dimension are worked out anew from its geometry. The 1 x 1 box in the file is
// accepted but has no effect, and the result matches both the saved document and the hit path.
// last() is the dimension, which richDocument() appends at the end.
void TestProjectJson::derivedDimensionBounds()
{
    QString error;
    const std::optional<DocumentState> state = loadChanged(
        set("annotations/@dimension/bounds",
            QJsonObject{{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}),
        &error);
    QVERIFY2(state, qPrintable(error));
    QCOMPARE(state->annotations.last().bounds, m_state.annotations.last().bounds);
    QCOMPARE(state->annotations.last().bounds,
             dimensionHitPath(state->annotations.last()).boundingRect());
}

void TestProjectJson::colorSpaceFromDescription()
{
    // The base PNG declares its own colour space; the description decides.
    QImage tagged = picture({64, 48}, 1);
    tagged.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    QByteArray png;
    {
        // The block ends the buffer's life before the bytes are used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(tagged.save(&buffer, "PNG"));
    }
    // Makes sure the PNG really carries a profile. Without one, the checks for no colour space
    // below would pass whatever the reader did.
    QVERIFY(QImage::fromData(png, "PNG").colorSpace().isValid());
    // Puts in the tagged PNG whatever the member held, and renews the digest so that the reader
    // gets as far as decoding it.
    const Mutation withTaggedPng = replaceMember(
        "raster/original.png", [png](QByteArray) { return png; },
        QStringLiteral("baseImage/sha256"));

    QString error;
    // "unknown" and, further down, an absent key both remove the profile that the PNG brought
    // along.
    std::optional<DocumentState> state
        = loadChanged(both(withTaggedPng, set("baseImage/colorSpace", "unknown")), &error);
    QVERIFY2(state, qPrintable(error));
    QVERIFY(!state->baseImage.colorSpace().isValid());
    QCOMPARE(state->baseImage.format(), QImage::Format_ARGB32);
    state = loadChanged(both(withTaggedPng, removeKey("baseImage/colorSpace")), &error);
    QVERIFY2(state, qPrintable(error));
    QVERIFY(!state->baseImage.colorSpace().isValid());
    // The picture is tagged as sRGB although its PNG says Adobe RGB.
    state = loadChanged(both(withTaggedPng, set("baseImage/colorSpace", "sRGB")), &error);
    QVERIFY2(state, qPrintable(error));
    QCOMPARE(state->baseImage.colorSpace(), QColorSpace(QColorSpace::SRgb));
}

void TestProjectJson::earlierImagesCountAgainstBudget()
{
    // Beside the 64 x 48 canvas and its 16 x 12 background, three pictures
    // of 4096 x 4096 (64 MiB each once decoded) fit the shared 256 MiB; the
    // fourth does not, because the three before it were decoded and charged.
    QImage flat(4096, 4096, QImage::Format_ARGB32);
    // A flat colour keeps the PNG small on disk; the budget counts the decoded pixels.
    flat.fill(QColor(10, 200, 30, 128));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(flat.save(&buffer, "PNG"));
    }
    ProjectFiles files = m_good;
    // A copy, which has to be put back into the description after each change.
    QJsonArray annotations = files.description[u"annotations"].toArray();
    // Four pictures of 67,108,864 bytes come to exactly 256 MiB. What takes the sum past it is the
    // small ones: 12,288 bytes for the canvas, 768 for the background and 80 for the 5 x 4 image
    // object.
    for (int n = 0; n < 4; ++n) {
        QJsonObject copy = annotations[11].toObject();
        // Ids must be unique, and the copied object would otherwise repeat "image".
        copy[u"id"] = QStringLiteral("big%1").arg(n);
        // The size before the append is the position the copy is about to get, so the members are
        // numbered 14 to 17.
        const QString member = QStringLiteral("raster/objects/%1.png").arg(annotations.size());
        copy[u"image"] = QJsonObject{{"path", member},
                                     {"width", 4096},
                                     {"height", 4096},
                                     {"sha256", digest(png)}};
        ZipMember zipMember;
        zipMember.name = member.toLatin1();
        zipMember.data = png;
        files.members << zipMember;
        annotations.append(copy);
    }
    files.description[u"annotations"] = annotations;
    QString error;
    QVERIFY(!load(files, &error));
    QCOMPARE(error, kObjectBudget);

    // Three of them are read.
    annotations.removeLast();
    files.description[u"annotations"] = annotations;
    // The member goes together with its annotation, or the load would fail over an unassigned
    // picture instead of showing that three fit.
    files.members.removeLast();
    const std::optional<DocumentState> state = load(files, &error);
    QVERIFY2(state, qPrintable(error));
    QCOMPARE(state->annotations.last().image.size(), QSize(4096, 4096));
}

GLIMMORA_TEST_MAIN(TestProjectJson)

#include "tst_projectjson.moc"
