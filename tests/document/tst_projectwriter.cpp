/*
 * Checks that saving a document writes the expected ZIP archive, and that a refused or failed save
 * leaves the disk as it was. The successful cases build a DocumentState, pass it through
 * saveProject() to a file in a shared temporary directory, read that file back as ZIP entries and
 * compare names, order, JSON keys, digests and pixels. Entry 0 is taken to be the JSON description
 * and entry 1 the base picture, and minimalDocument() pins that order for the other tests. The
 * failure cases call saveProject() directly and compare the German message and what is left at the
 * target path. The tests need POSIX, since they use resource limits, signals and FIFOs.
 */
#include "document/projectwriter.h"
#include "support/testsession.h"
#include "tst_projectfixtures.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace glimmora;
using namespace projecttest;

namespace {

// Compared word for word in failureAfterOpenKeepsOldFile(), so a change to the writer's wording
// has to be made here as well.
const QString kNotCompletelyWritten = QStringLiteral(
    "Das Projektarchiv konnte nicht vollständig geschrieben werden. Die bisherige Datei bleibt "
    "erhalten.");

// Sorted the same way as keyList(), so comparing the two results is a comparison of key sets: a
// missing key fails, and so does an unexpected extra one.
QStringList sortedKeys(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// The names are read as Latin-1 and may be given in any order, because the sort at the end brings
// them into line with sortedKeys().
QStringList keyList(std::initializer_list<const char*> names)
{
    QStringList keys;
    for (const char* name : names)
        keys << QString::fromLatin1(name);
    keys.sort();
    return keys;
}

// The smallest document these tests save: an id and a 12 by 8 picture, with the rest left at its
// defaults. The id is required, as refusesBeforeTouchingDisk_data() gets a refusal just by
// clearing it.
DocumentState plainDocument()
{
    DocumentState state;
    state.id = QStringLiteral("plain");
    state.baseImage = picture({12, 8}, 7);
    return state;
}

// The chunk types of a PNG, in file order.
QList<QByteArray> pngChunks(const QByteArray& png)
{
    QList<QByteArray> chunks;
    // The PNG signature takes the first 8 bytes, so the first chunk starts here.
    qsizetype at = 8;
    // Eight bytes must remain for the length and the type to be readable. A length that points
    // past the end moves the position beyond the size and ends the loop.
    while (at + 8 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        chunks << png.mid(at + 4, 4);
        // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, and the
        // length counts the data alone. An IHDR chunk with 13 data bytes at offset 8 therefore
        // puts the next chunk at 8 + 12 + 13 = 33.
        at += 12 + qsizetype(length);
    }
    return chunks;
}

} // namespace

// Q_OBJECT in a .cpp file is why the matching .moc file is included at the end. The test functions
// share no document state, only the directory below.
class TestProjectWriter : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so files written by one test function are still there for
    // the next. Tests that check for a missing or untouched file therefore use a file name of
    // their own.
    QTemporaryDir m_dir;

    QString pathOf(const QString& name) const { return m_dir.filePath(name); }

    // Saves and returns the central directory of the file written.
    QList<ZipEntry> saved(const DocumentState& state, const QString& name = QStringLiteral("p"))
    {
        // A QVERIFY here would not compile, because it returns without a value. A failed save is
        // logged instead and gives an empty list, which the caller's size or content checks then
        // catch.
        QString error;
        const bool ok = saveProject(pathOf(name), state, &error);
        if (!ok)
            qWarning() << error;
        return ok ? zipEntries(readAll(pathOf(name))) : QList<ZipEntry>();
    }

    // Relies on the description being the first entry. An empty list or unparsable JSON gives an
    // empty object.
    QJsonObject description(const QList<ZipEntry>& entries)
    {
        return entries.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(entries[0].data).object();
    }

private Q_SLOTS:
    // Qt Test runs these slots in the order of declaration. A slot ending in _data is not a test
    // itself: it supplies the rows for the slot of the same name.
    void minimalDocument();
    void richDocumentMembers();
    void richDocumentDescription();
    void backgroundOnlyWhenNotDefault();
    void objectMemberOrder();
    void conditionalAnnotationKeys_data();
    void conditionalAnnotationKeys();
    void plainDimension();
    void colorSpaceWord();
    void refusesBeforeTouchingDisk_data();
    void refusesBeforeTouchingDisk();
    void descriptionOverEightMebibytes();
    void ownerOnlyPermissions();
    void failureAfterOpenKeepsOldFile();
    void unopenableTarget();
    void specialFileTarget_data();
    void specialFileTarget();
};

void TestProjectWriter::minimalDocument()
{
    const QList<ZipEntry> entries = saved(plainDocument());
    // A failed QCOMPARE returns from the function, so checking the size first keeps the indexing
    // below within the list.
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].name, QByteArray("document.json"));
    QCOMPARE(entries[1].name, QByteArray("raster/original.png"));
    for (const ZipEntry& e : entries) {
        QCOMPARE(e.method, quint16(0));          // stored
        QCOMPARE(e.flags & 0x0001, 0);           // not encrypted
        QCOMPARE(e.mode, quint32(0100600));      // regular file, owner only
        QCOMPARE(e.compressedSize, e.size);
        QCOMPARE(qsizetype(e.size), e.data.size());
    }
    // Compact JSON, nothing after the end of the archive.
    QVERIFY(!entries[0].data.contains(' '));
    QVERIFY(!entries[0].data.contains('\n'));
    // The end record of a ZIP archive is 22 bytes long when it carries no comment. Finding its
    // signature exactly 22 bytes from the end shows that neither a comment nor stray bytes follow.
    QCOMPARE(readAll(pathOf(QStringLiteral("p"))).right(22).left(4), QByteArray("PK\x05\x06"));

    const QJsonObject json = description(entries);
    // The set is exact, so this also shows that crop, dimensionScale and background are left out
    // of a plain document.
    QCOMPARE(sortedKeys(json),
             keyList({"format", "version", "id", "canvas", "baseImage", "annotations"}));
    QCOMPARE(json[u"format"].toString(), u"glimmora");
    // toVariant() gives LongLong only for a number held as an integer; a version written as a
    // string would show another type.
    QCOMPARE(json[u"version"].toVariant().typeId(), QMetaType::LongLong);
    QCOMPARE(json[u"version"].toInteger(), 1);
    QCOMPARE(json[u"id"].toString(), u"plain");
    // The canvas takes its size from the 12 by 8 base picture. Comparing whole objects also
    // rejects additional keys.
    QCOMPARE(json[u"canvas"].toObject(),
             (QJsonObject{{"width", 12}, {"height", 8}, {"background", "#00000000"}}));
    QCOMPARE(json[u"annotations"].toArray(), QJsonArray());
    const QJsonObject base = json[u"baseImage"].toObject();
    QCOMPARE(base[u"path"].toString(), u"raster/original.png");
    // The digest is recomputed from the entry's bytes as read back, so it covers the encoded PNG
    // and not the decoded pixels.
    QCOMPARE(base[u"sha256"].toString(),
             QString::fromLatin1(
                 QCryptographicHash::hash(entries[1].data, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(base[u"colorSpace"].toString(), u"unknown");
}

void TestProjectWriter::richDocumentMembers()
{
    const DocumentState state = richDocument();
    const QList<ZipEntry> entries = saved(state);
    // Description, base picture, background picture and one image object. The 11 in the last name
    // is that object's index in the annotation list.
    QCOMPARE(entries.size(), 4);
    QCOMPARE(entries[2].name, QByteArray("raster/background.png"));
    QCOMPARE(entries[3].name, QByteArray("raster/objects/11.png"));

    // Pixels only: no colour space, text or gamma chunks; the pixels stay.
    for (const ZipEntry& e : entries.mid(1)) {
        const QList<QByteArray> chunks = pngChunks(e.data);
        for (const char* forbidden : {"iCCP", "sRGB", "gAMA", "cHRM", "tEXt", "zTXt", "iTXt"})
            QVERIFY2(!chunks.contains(forbidden), forbidden);
    }
    QImage base = QImage::fromData(entries[1].data, "PNG");
    QVERIFY(!base.colorSpace().isValid());
    // The stored PNG carries no colour space, so the expected copy has its own removed.
    // setColorSpace() only changes the tag and does not convert pixel values.
    QImage expected = state.baseImage;
    expected.setColorSpace(QColorSpace());
    // QImage equality also compares the format, and the PNG reader picks its own, so the decoded
    // picture is converted before comparing.
    QCOMPARE(base.convertToFormat(QImage::Format_ARGB32), expected);
    QCOMPARE(QImage::fromData(entries[3].data, "PNG").convertToFormat(QImage::Format_ARGB32),
             state.annotations[11].image);
}

void TestProjectWriter::richDocumentDescription()
{
    const DocumentState state = richDocument();
    const QList<ZipEntry> entries = saved(state);
    const QJsonObject json = description(entries);
    QCOMPARE(sortedKeys(json), keyList({"format", "version", "id", "canvas", "baseImage",
                                        "annotations", "crop", "dimensionScale", "background"}));
    QCOMPARE(json[u"baseImage"][u"colorSpace"].toString(), u"sRGB");
    QCOMPARE(json[u"crop"].toObject(),
             (QJsonObject{{"x", 2}, {"y", 3}, {"width", 50}, {"height", 40}}));
    QCOMPARE(json[u"dimensionScale"].toObject(),
             (QJsonObject{{"reference", "dimension"},
                          {"unitsPerPixel", state.unitsPerPixel},
                          {"format", "2,4 m"}}));

    const QJsonObject background = json[u"background"].toObject();
    const QString backgroundDigest = QString::fromLatin1(
        QCryptographicHash::hash(entries[2].data, QCryptographicHash::Sha256).toHex());
    // The picture's digest comes from archive entry 2. The negative offsetY checks that the sign
    // survives.
    QCOMPARE(background,
             (QJsonObject{{"enabled", true},
                          {"kind", "image"},
                          {"color", "#12345678"},
                          {"color2", "#abcdefff"},
                          {"color3", "#01020304"},
                          {"padding", 20},
                          {"inset", 3},
                          {"shadow", 50},
                          {"radius", 8},
                          {"alignment", 33},
                          {"offsetX", 5},
                          {"offsetY", -7},
                          {"aspectWidth", 16},
                          {"aspectHeight", 9},
                          {"image", QJsonObject{{"path", "raster/background.png"},
                                                {"width", 16},
                                                {"height", 12},
                                                {"sha256", backgroundDigest}}}}));

    const QJsonArray annotations = json[u"annotations"].toArray();
    // The indexes used from here on are positions in the list built by richDocument(), up to 13.
    // Reordering that fixture means changing them, along with the 11 in the object's file name.
    QCOMPARE(annotations.size(), state.annotations.size());
    const QJsonObject arrow = annotations[0].toObject();
    QCOMPARE(arrow[u"kind"].toString(), u"arrow");
    QCOMPARE(arrow[u"bounds"].toObject(),
             (QJsonObject{{"x", 4}, {"y", 5}, {"width", 20}, {"height", 12}}));
    QCOMPARE(arrow[u"style"].toObject(), (QJsonObject{{"stroke", "#0a141e28"},
                                                      {"fill", "#00000000"},
                                                      {"strokeWidth", 4.75},
                                                      {"opacity", 0.8}}));
    // The first two points span the bounds: 4 + 20 = 24 and 5 + 12 = 17. The third, at y 30.25,
    // lies below them, so the bounds are not expected to grow around it, and its fraction must be
    // kept.
    QCOMPARE(arrow[u"points"].toArray(),
             (QJsonArray{QJsonObject{{"x", 4}, {"y", 5}}, QJsonObject{{"x", 24}, {"y", 17}},
                         QJsonObject{{"x", 10}, {"y", 30.25}}}));
    QCOMPARE(arrow[u"curvedArrow"], QJsonValue(true));
    QCOMPARE(arrow[u"doubleHeaded"], QJsonValue(true));
    QCOMPARE(arrow[u"arrowHeadStyle"].toString(), u"stealth");
    QCOMPARE(arrow[u"rotationDegrees"].toDouble(), 12.5);

    const QJsonObject text = annotations[4].toObject();
    QCOMPARE(text[u"text"].toString(), state.annotations[4].text);
    QCOMPARE(text[u"fontFamily"].toString(), u"DejaVu Serif");
    QCOMPARE(text[u"fontSize"].toDouble(), 17.5);
    QCOMPARE(text[u"lineHeight"].toDouble(), 150.0);
    QCOMPARE(text[u"textAlignment"].toString(), u"center");
    for (const char* flag : {"bold", "italic", "underline", "strikeOut"})
        QCOMPARE(text[QLatin1StringView(flag)], QJsonValue(true));

    const QJsonObject image = annotations[11].toObject();
    QCOMPARE(image[u"image"].toObject(),
             (QJsonObject{{"path", "raster/objects/11.png"},
                          {"width", 5},
                          {"height", 4},
                          {"sha256", QString::fromLatin1(QCryptographicHash::hash(
                                                             entries[3].data,
                                                             QCryptographicHash::Sha256)
                                                             .toHex())}}));
    QCOMPARE(annotations[8][u"stepAppearance"].toString(), u"raised");
    QCOMPARE(annotations[8][u"sequenceValue"].toInteger(), 7);
    QCOMPARE(annotations[2][u"shapeAppearance"].toString(), u"fill");
    QCOMPARE(annotations[2][u"canvasOverlay"], QJsonValue(true));
    QCOMPARE(annotations[7][u"blockSize"].toInteger(), 8);
    // "vertical" is written here although it is false, unlike flags such as canvasOverlay, which
    // are left out. plainDimension() shows which of these keys disappear at their defaults.
    QCOMPARE(annotations[13][u"dimension"].toObject(),
             (QJsonObject{{"vertical", false},
                          {"labelFraction", 0.25},
                          {"input", "2,4 m"},
                          {"style", "mechanical"},
                          {"shortWitnessLines", true},
                          {"labelBackgroundEnabled", true},
                          {"labelBackgroundColor", "#fff000c8"}}));
}

void TestProjectWriter::backgroundOnlyWhenNotDefault()
{
    DocumentState state = plainDocument();
    QVERIFY(!description(saved(state)).contains(u"background"));

    // Switching the background on is enough to make it differ from the default, and then the full
    // set of settings is written. Only "image" is missing, since the kind is a gradient.
    state.background.enabled = true;
    const QJsonObject written = description(saved(state))[u"background"].toObject();
    QCOMPARE(sortedKeys(written),
             keyList({"enabled", "kind", "color", "color2", "color3", "padding", "inset",
                      "shadow", "radius", "alignment", "offsetX", "offsetY", "aspectWidth",
                      "aspectHeight"}));
    QCOMPARE(written[u"kind"].toString(), u"gradient");
    QCOMPARE(written[u"color"].toString(), u"#667eeaff");
    QCOMPARE(written[u"alignment"].toInteger(), 132);
    // Automatic aspect ratio is written as 0, 0; a fixed one as it is.
    QCOMPARE(written[u"aspectWidth"].toInteger(), 0);
    QCOMPARE(written[u"aspectHeight"].toInteger(), 0);

    // A disabled background with a fixed 16 to 9 ratio still differs from the default, so it must
    // be written, with "enabled" as false, or the ratio would be lost.
    state.background.enabled = false;
    state.background.aspectWidth = 16;
    state.background.aspectHeight = 9;
    const QJsonObject fixed = description(saved(state))[u"background"].toObject();
    QCOMPARE(fixed[u"aspectWidth"].toInteger(), 16);
    QCOMPARE(fixed[u"aspectHeight"].toInteger(), 9);
    QCOMPARE(fixed[u"enabled"], QJsonValue(false));
}

void TestProjectWriter::objectMemberOrder()
{
    DocumentState state = plainDocument();
    // Eleven pictures are the fewest that reach a two-digit index, which is what tells sorting by
    // name from sorting by number. "10.png" comes after "1.png" because '.' sorts before '0', and
    // before "2.png" because '1' sorts before '2'.
    for (int n = 0; n < 11; ++n) {
        Annotation a = object(AnnotationKind::Image, QStringLiteral("image%1").arg(n));
        a.image = picture({2, 2}, quint32(n));
        state.annotations << a;
    }
    QList<QByteArray> names;
    const QList<ZipEntry> entries = saved(state);
    for (const ZipEntry& e : entries.mid(2))
        names << e.name;
    QCOMPARE(names, (QList<QByteArray>{"raster/objects/0.png", "raster/objects/1.png",
                                       "raster/objects/10.png", "raster/objects/2.png",
                                       "raster/objects/3.png", "raster/objects/4.png",
                                       "raster/objects/5.png", "raster/objects/6.png",
                                       "raster/objects/7.png", "raster/objects/8.png",
                                       "raster/objects/9.png"}));
    // Equal pictures are stored once each: nothing is shared.
    state.annotations[1].image = state.annotations[0].image;
    // Two fixed entries plus eleven pictures, although two of the pictures are now identical.
    QCOMPARE(saved(state).size(), 13);

    // The member is named after the position in the whole list.
    DocumentState mixed = plainDocument();
    // Seven rectangles take indexes 0 to 6, so the only picture is number 7. Numbering the
    // pictures alone would have given 0.
    for (int n = 0; n < 7; ++n)
        mixed.annotations << object(AnnotationKind::Rectangle, QStringLiteral("r%1").arg(n));
    Annotation image = object(AnnotationKind::Image, QStringLiteral("image"));
    image.image = picture({3, 3}, 9);
    mixed.annotations << image;
    const QList<ZipEntry> mixedEntries = saved(mixed);
    QCOMPARE(mixedEntries.size(), 3);
    QCOMPARE(mixedEntries[2].name, QByteArray("raster/objects/7.png"));
    QCOMPARE(description(mixedEntries)[u"annotations"][7][u"image"][u"path"].toString(),
             u"raster/objects/7.png");
}

void TestProjectWriter::conditionalAnnotationKeys_data()
{
    QTest::addColumn<Annotation>("annotation");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // Keys that are written only under some condition. A row names the ones it expects and
    // without() turns the rest into its absent list, so a new conditional key added here is
    // checked against every row.
    const QStringList optional{"sequenceValue", "canvasOverlay", "curvedArrow",
                               "arrowHeadStyle", "doubleHeaded", "stepAppearance",
                               "shapeAppearance", "rotationDegrees", "points", "image",
                               "dimension"};
    const auto without = [&optional](QStringList present) {
        QStringList absent = optional;
        for (const QString& key : present)
            absent.removeAll(key);
        return absent;
    };

    Annotation step = object(AnnotationKind::Step, QStringLiteral("s"));
    // A step writes its number even when it is 1. The rectangle rows below expect the key only
    // once the number differs from 1.
    QTest::newRow("step with number 1") << step << QStringList{"sequenceValue"}
                                        << without({"sequenceValue"});
    Annotation rectangle = object(AnnotationKind::Rectangle, QStringLiteral("r"));
    QTest::newRow("rectangle with number 1") << rectangle << QStringList() << without({});
    // Streaming into a row copies the value, so changing the rectangle now does not alter the row
    // before.
    rectangle.sequenceValue = 3;
    QTest::newRow("rectangle with number 3") << rectangle << QStringList{"sequenceValue"}
                                             << without({"sequenceValue"});
    Annotation line = object(AnnotationKind::Line, QStringLiteral("l"));
    line.points = {{0, 0}, {5, 5}};
    QTest::newRow("line, defaults") << line << QStringList{"points"} << without({"points"});
}

void TestProjectWriter::conditionalAnnotationKeys()
{
    QFETCH(Annotation, annotation);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    DocumentState state = plainDocument();
    state.annotations << annotation;
    const QJsonObject json = description(saved(state))[u"annotations"][0].toObject();
    // An empty object would pass all the checks for absent keys, so a failed save has to be caught
    // first.
    QVERIFY(!json.isEmpty());
    // The keys every kind has.
    for (const char* key : {"id", "kind", "bounds", "style", "text", "fontFamily", "fontSize",
                            "lineHeight", "bold", "italic", "underline", "strikeOut",
                            "textAlignment", "blockSize"})
        QVERIFY2(json.contains(QLatin1StringView(key)), key);
    for (const QString& key : present)
        QVERIFY2(json.contains(key), qPrintable(key));
    for (const QString& key : absent)
        QVERIFY2(!json.contains(key), qPrintable(key));
    // False flags are left out, never written as false.
    QCOMPARE(json[u"bold"], QJsonValue(false)); // except the four font flags
    QVERIFY(!QJsonDocument(json).toJson().contains("\"canvasOverlay\":false"));
    QCOMPARE(json[u"textAlignment"].toString(), u"left");
}

void TestProjectWriter::plainDimension()
{
    DocumentState state = plainDocument();
    Annotation d = object(AnnotationKind::Dimension, QStringLiteral("d"));
    d.points = {{1, 6}, {11, 6}, {1, 2}};
    d.dimensionInput = QStringLiteral("5 cm");
    // Appending copies the annotation, so both calls must come before it for their results to
    // reach the saved document.
    prepareDimension(d, state);
    QVERIFY(calibrateDimension(state, d));
    state.annotations << d;
    const QJsonObject dimension
        = description(saved(state))[u"annotations"][0][u"dimension"].toObject();
    // At default settings, style, shortWitnessLines and the two label background keys, all present
    // in the rich document, are left out.
    QCOMPARE(sortedKeys(dimension), keyList({"vertical", "labelFraction", "input"}));
    QCOMPARE(dimension[u"labelFraction"].toDouble(), 0.5);
}

void TestProjectWriter::colorSpaceWord()
{
    DocumentState state = plainDocument();
    // Only sRGB gets a word of its own here: Display P3 is reported as "unknown". In both cases
    // the PNG must come back untagged, although Qt's PNG writer would embed the colour space of a
    // tagged image.
    state.baseImage.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QList<ZipEntry> entries = saved(state);
    QCOMPARE(description(entries)[u"baseImage"][u"colorSpace"].toString(), u"unknown");
    QVERIFY(!QImage::fromData(entries[1].data, "PNG").colorSpace().isValid());
    state.baseImage.setColorSpace(QColorSpace(QColorSpace::SRgb));
    entries = saved(state);
    QCOMPARE(description(entries)[u"baseImage"][u"colorSpace"].toString(), u"sRGB");
    QVERIFY(!QImage::fromData(entries[1].data, "PNG").colorSpace().isValid());
}

void TestProjectWriter::refusesBeforeTouchingDisk_data()
{
    QTest::addColumn<DocumentState>("state");
    QTest::addColumn<QString>("message");

    DocumentState noId = plainDocument();
    noId.id.clear();
    QTest::newRow("invalid document") << noId << QStringLiteral("Ungültige Dokumentkennung.");

    DocumentState stray = plainDocument();
    stray.unitsPerPixel = 0.5; // a scale without any dimension object
    QTest::newRow("dimension scale") << stray
                                     << QStringLiteral("Der Maßstab der Bemaßung ist ungültig.");
}

void TestProjectWriter::refusesBeforeTouchingDisk()
{
    QFETCH(DocumentState, state);
    QFETCH(QString, message);
    const QString path = pathOf(QStringLiteral("refused"));
    // The old text shows that a refusal replaces the caller's message instead of leaving or
    // extending it.
    QString error = QStringLiteral("stale");
    QVERIFY(!saveProject(path, state, &error));
    QCOMPARE(error, message);
    // Both rows use this path, and no other test writes to it, so a file found here can only come
    // from a refused save.
    QVERIFY(!QFileInfo::exists(path));
}

void TestProjectWriter::descriptionOverEightMebibytes()
{
    DocumentState state = plainDocument();
    // An 'x' takes one byte in the JSON, which makes the size easy to predict. Ninety texts give
    // 9,000,000 bytes, above 8 * 1024 * 1024 = 8,388,608. Eighty give 8,000,000 and leave 388,608
    // bytes, about 4,857 per annotation, for keys and other values.
    const QString longText(100'000, u'x');
    for (int n = 0; n < 90; ++n) {
        Annotation a = object(AnnotationKind::Text, QStringLiteral("t%1").arg(n));
        a.text = longText;
        state.annotations << a;
    }
    const QString path = pathOf(QStringLiteral("large"));
    QString error;
    QVERIFY(!saveProject(path, state, &error));
    QCOMPARE(error, QStringLiteral("Die Projektdaten überschreiten das Speicherbudget."));
    QVERIFY(!QFileInfo::exists(path));

    state.annotations.resize(80); // about 8.0 MB: still within 8 MiB
    QVERIFY2(saveProject(path, state, &error), qPrintable(error));
}

void TestProjectWriter::ownerOnlyPermissions()
{
    const QString path = pathOf(QStringLiteral("private.glimmora"));
    QString error;
    QVERIFY2(saveProject(path, plainDocument(), &error), qPrintable(error));
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // QFile::permissions() also reports the rights of the current user as separate flags. Without
    // the mask these would make the comparison with the owner flags fail.
    const auto mask = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFile::permissions(path) & mask, ownerOnly);

    // Saving over a file that others could read narrows it too.
    QVERIFY(QFile::setPermissions(path, ownerOnly | QFileDevice::ReadGroup
                                            | QFileDevice::ReadOther));
    QVERIFY2(saveProject(path, richDocument(), &error), qPrintable(error));
    QCOMPARE(QFile::permissions(path) & mask, ownerOnly);
}

void TestProjectWriter::failureAfterOpenKeepsOldFile()
{
    const QString path = pathOf(QStringLiteral("kept.glimmora"));
    QVERIFY(writeAll(path, "old content"));
    DocumentState state = plainDocument();
    state.baseImage = picture({256, 256}, 11); // far beyond the file size limit below

    // A file size limit makes the disk "full" after the first few kilobytes.
    struct rlimit previous {};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &previous) == 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write fails with an error instead, so this has to happen before the limit is
    // lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Only the soft limit changes. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 4096;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    QString error;
    // The result is kept and checked later: a failing check returns at once and would leave the
    // limit, which applies to the whole process, in force for the following tests.
    const bool saved = saveProject(path, state, &error);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!saved);
    QCOMPARE(error, kNotCompletelyWritten);
    QCOMPARE(readAll(path), QByteArray("old content"));
    // No temporary file is left beside the target.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("kept*")}, QDir::Files),
             QStringList{QStringLiteral("kept.glimmora")});
}

void TestProjectWriter::unopenableTarget()
{
    // The parent directories do not exist, so the target cannot be opened.
    const QString path = pathOf(QStringLiteral("missing/dir/p.glimmora"));
    QString error;
    QVERIFY(!saveProject(path, plainDocument(), &error));
    // The reason after the colon comes from the system and varies, so only the prefix is compared.
    // The prefix has 44 characters, and a size above 45 asks for at least two more, so the reason
    // cannot be empty.
    QVERIFY2(error.startsWith(QStringLiteral("Das Projektziel kann nicht geöffnet werden: "))
                 && error.size() > 45,
             qPrintable(error));
}

void TestProjectWriter::specialFileTarget_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("FIFO") << false;
    QTest::newRow("link to a FIFO") << true;
}

// A special file in the target's place is refused and stays as it was;
// the project is never moved over it.
void TestProjectWriter::specialFileTarget()
{
    QFETCH(bool, throughLink);
    // The flag becomes 0 or 1 in the name, giving each row its own FIFO; mkfifo() fails if the
    // name is already taken.
    const QString fifo = pathOf(QStringLiteral("fifo-%1.glimmora").arg(throughLink));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QString path = fifo;
    if (throughLink) {
        path = pathOf(QStringLiteral("link-to-fifo.glimmora"));
        QVERIFY(QFile::link(fifo, path));
    }
    QString error;
    QVERIFY(!saveProject(path, plainDocument(), &error));
    QCOMPARE(error, QStringLiteral("Das Projektziel ist keine gewöhnliche Datei und wird nicht ersetzt."));
    struct stat info {};
    // stat() follows links, so both rows look at the FIFO itself. The isSymLink() check below
    // looks at the path, and shows that the link was not replaced by a file either.
    QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    QCOMPARE(QFileInfo(path).isSymLink(), throughLink);
}

GLIMMORA_TEST_MAIN(TestProjectWriter)

#include "tst_projectwriter.moc"
