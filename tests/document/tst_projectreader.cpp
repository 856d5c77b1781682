// The container half of reading: member rules, size and ratio budgets, and
// documents that come back field by field.

#include "document/projectreader.h"
#include "document/projectreader_p.h"
#include "document/projectwriter.h"
#include "support/testsession.h"
#include "tst_projectfixtures.h"
#include "support/pngfixtures.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QFutureSynchronizer>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QtConcurrent>
#include <QtTest>

#include <archive.h>
#include <archive_entry.h>

#include <functional>
#include <memory>

using namespace glimmora;
using namespace projecttest;

namespace {

using MemberChange = std::function<void(QList<ZipMember>&)>;

// The tests compare whole messages, so a wording change in the reader has to be repeated here.
// This one covers a directory, a missing file, an empty path and a FIFO alike.
const QString kUnreadable = QStringLiteral("Die Projektdatei kann nicht gelesen werden.");
const QString kFileSize
    = QStringLiteral("Die Projektdatei überschreitet die zulässige Archivgröße oder ist leer.");
const QString kNotZip = QStringLiteral("Die Datei ist kein lesbares ZIP-Projektarchiv.");
const QString kProhibited = QStringLiteral(
    "Das Projekt enthält unzulässige, doppelte, verlinkte oder verschlüsselte ZIP-Einträge.");
const QString kDataBudget = QStringLiteral(
    "Das Projekt überschreitet das Datenbudget oder das zulässige ZIP-Entpackverhältnis.");
const QString kBeyondDeclared = QStringLiteral(
    "Ein ZIP-Eintrag überschreitet seine deklarierte Größe oder das Datenbudget.");
const QString kDamagedEntry = QStringLiteral("Ein ZIP-Eintrag ist beschädigt oder unvollständig.");
const QString kDamagedArchive
    = QStringLiteral("Das Projektarchiv ist beschädigt oder unvollständig.");
const QString kEmptyBackground = QStringLiteral("Das eingebettete Hintergrundbild ist leer.");

// The default mode 0100600 is a regular file with owner read and write. Size, checksum and flags
// keep the defaults of ZipMember until a test overrides them to make a header disagree with its
// data.
ZipMember member(const char* name, const QByteArray& data, quint32 mode = 0100600)
{
    ZipMember m;
    m.name = name;
    m.data = data;
    m.mode = mode;
    return m;
}

// Returns the first member with exactly this name, or nullptr. The pointer leads into the list and
// is void once the list grows or shrinks. Callers dereference it unchecked, so they may ask just
// for names the saved rich document contains.
ZipMember* find(QList<ZipMember>& members, const char* name)
{
    for (ZipMember& m : members) {
        if (m.name == name)
            return &m;
    }
    return nullptr;
}

// A failing QCOMPARE returns from this helper alone, not from the test that called it. A caller
// with more to do afterwards has to ask QTest::currentTestFailed(). A field added to Annotation is
// not covered by the round trip until it gets a line here.
void compareAnnotation(const Annotation& actual, const Annotation& expected)
{
    QCOMPARE(actual.id, expected.id);
    QCOMPARE(actual.kind, expected.kind);
    QCOMPARE(actual.canvasOverlay, expected.canvasOverlay);
    QCOMPARE(actual.curvedArrow, expected.curvedArrow);
    QCOMPARE(actual.arrowHeadStyle, expected.arrowHeadStyle);
    QCOMPARE(actual.doubleHeaded, expected.doubleHeaded);
    QCOMPARE(actual.bounds, expected.bounds);
    QCOMPARE(actual.points, expected.points);
    // Colours are compared by their 8-bit RGBA value, since QColor equality also looks at how the
    // colour was specified, which the reader need not reproduce.
    QCOMPARE(actual.stroke.rgba(), expected.stroke.rgba());
    QCOMPARE(actual.fill.rgba(), expected.fill.rgba());
    QCOMPARE(actual.strokeWidth, expected.strokeWidth);
    QCOMPARE(actual.opacity, expected.opacity);
    QCOMPARE(actual.rotationDegrees, expected.rotationDegrees);
    QCOMPARE(actual.image.isNull(), expected.image.isNull());
    // Whether there is an image has been compared just before, so a missing one on either side has
    // already ended the helper. The reader delivers ARGB32 whatever format the original had, hence
    // the conversion of the expected side.
    if (!expected.image.isNull()) {
        QCOMPARE(actual.image.format(), QImage::Format_ARGB32);
        QCOMPARE(actual.image, expected.image.convertToFormat(QImage::Format_ARGB32));
    }
    QCOMPARE(actual.text, expected.text);
    QCOMPARE(actual.fontFamily, expected.fontFamily);
    QCOMPARE(actual.fontSize, expected.fontSize);
    QCOMPARE(actual.textAlignment, expected.textAlignment);
    QCOMPARE(actual.lineHeight, expected.lineHeight);
    QCOMPARE(actual.bold, expected.bold);
    QCOMPARE(actual.italic, expected.italic);
    QCOMPARE(actual.underline, expected.underline);
    QCOMPARE(actual.strikeOut, expected.strikeOut);
    QCOMPARE(actual.blockSize, expected.blockSize);
    QCOMPARE(actual.sequenceValue, expected.sequenceValue);
    QCOMPARE(actual.stepAppearance, expected.stepAppearance);
    QCOMPARE(actual.shapeAppearance, expected.shapeAppearance);
    QCOMPARE(actual.dimensionVertical, expected.dimensionVertical);
    QCOMPARE(actual.dimensionStyle, expected.dimensionStyle);
    QCOMPARE(actual.dimensionShortWitnessLines, expected.dimensionShortWitnessLines);
    QCOMPARE(actual.dimensionLabelBackgroundEnabled, expected.dimensionLabelBackgroundEnabled);
    QCOMPARE(actual.dimensionLabelBackgroundColor.rgba(),
             expected.dimensionLabelBackgroundColor.rgba());
    QCOMPARE(actual.dimensionLabelFraction, expected.dimensionLabelFraction);
    QCOMPARE(actual.dimensionInput, expected.dimensionInput);
}

// Compares what the reader promises rather than bare equality: pictures come back as ARGB32 at a
// device pixel ratio of 1, so the expected side is brought to that form first.
void compareDocument(const DocumentState& actual, const DocumentState& expected)
{
    QCOMPARE(actual.id, expected.id);
    QCOMPARE(actual.baseImage.format(), QImage::Format_ARGB32);
    QCOMPARE(actual.baseImage.devicePixelRatio(), 1.0);
    // For the colour space the demand is that both sides have a valid one or neither has. The
    // loaded one is then copied to the expected picture, so that the comparison below judges
    // format, size and pixels without failing over a differently built profile.
    QCOMPARE(actual.baseImage.colorSpace().isValid(), expected.baseImage.colorSpace().isValid());
    QImage expectedBase = expected.baseImage.convertToFormat(QImage::Format_ARGB32);
    expectedBase.setColorSpace(actual.baseImage.colorSpace());
    QCOMPARE(actual.baseImage, expectedBase);
    QCOMPARE(actual.crop, expected.crop);
    QCOMPARE(actual.dimensionReference, expected.dimensionReference);
    QCOMPARE(actual.unitsPerPixel, expected.unitsPerPixel);
    QCOMPARE(actual.dimensionFormat, expected.dimensionFormat);
    // A copy, because its image is converted back to the expected format before the whole style is
    // compared with operator==. The ARGB32 check has to come before that conversion, which would
    // hide a wrong format.
    BackgroundStyle background = actual.background;
    QCOMPARE(background.image.isNull(), expected.background.image.isNull());
    if (!background.image.isNull()) {
        QCOMPARE(background.image.format(), QImage::Format_ARGB32);
        background.image = background.image.convertToFormat(expected.background.image.format());
    }
    QVERIFY(background == expected.background);
    // The sizes must agree before the loop, which indexes both lists by the expected count.
    QCOMPARE(actual.annotations.size(), expected.annotations.size());
    for (qsizetype n = 0; n < expected.annotations.size(); ++n)
        compareAnnotation(actual.annotations[n], expected.annotations[n]);
}

} // namespace

// QTest::addColumn accepts just types declared as metatypes. The macro specialises a Qt template
// and therefore stands outside the unnamed namespace.
Q_DECLARE_METATYPE(MemberChange)
Q_DECLARE_METATYPE(projecttest::ZipMember)

class TestProjectReader : public QObject {
    Q_OBJECT

private:
    // Every file the tests write goes into this directory, which is removed together with the test
    // object.
    QTemporaryDir m_dir;
    // Filled by initTestCase() and then left unchanged. Tests that alter members work on a copy of
    // the list, so one test cannot disturb the next. Several rely on the order: index 0 is the
    // description, index 1 the base picture.
    DocumentState m_rich;
    QList<ZipMember> m_members; // of the saved rich document, in file order
    int m_count = 0;

    // Gives a path with a new number on each call and creates nothing, so tests and data rows
    // never meet each other's files.
    QString fresh(const QString& suffix = QStringLiteral(".glimmora"))
    {
        return m_dir.filePath(QStringLiteral("file%1%2").arg(++m_count).arg(suffix));
    }

    // Goes through a real file because loadProject() takes a path. If the write fails, nothing is
    // returned and the error text stays as the caller passed it.
    std::optional<DocumentState> loadBytes(const QByteArray& bytes, QString* error)
    {
        const QString path = fresh();
        if (!writeAll(path, bytes))
            return std::nullopt;
        return loadProject(path, error);
    }

private Q_SLOTS:
    // Qt Test calls these slots by name: initTestCase() runs before the others, and a slot ending
    // in _data fills the rows for the slot named like it without that ending.
    void initTestCase();
    void roundTrip();
    void memberOrderAndExtension();
    void memberRules_data();
    void memberRules();
    void entryRules_data();
    void entryRules();
    void encryptedByLibarchive();
    void fileSizes();
    void notZip_data();
    void notZip();
    void declaredSizes();
    void ratioBomb();
    void ratioBoundary();
    void dataAgainstDeclaredSize_data();
    void dataAgainstDeclaredSize();
    void emptyBackgroundMember();
    void withoutErrorText();
    void parallelLoads();
    void openedThroughALink();
    void swappedForAFifo();
    void renderWorkBounds_data();
    void renderWorkBounds();
    void fuzzSeedsOpen();
    void fuzzRegressions();
};

// Saves the rich document once, as the file that several tests open directly and as the member
// list the others take apart. If a check fails here, Qt Test runs none of the remaining tests. The
// count of four backs the fixed indices used further down.
void TestProjectReader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_rich = richDocument();
    const QString path = m_dir.filePath(QStringLiteral("rich.glimmora"));
    QString error;
    QVERIFY2(saveProject(path, m_rich, &error), qPrintable(error));
    m_members = membersOf(readAll(path));
    QCOMPARE(m_members.size(), 4);
}

void TestProjectReader::roundTrip()
{
    // The old text must be gone after a successful load, so that callers can reuse one string for
    // several calls.
    QString error = QStringLiteral("stale");
    const std::optional<DocumentState> loaded
        = loadProject(m_dir.filePath(QStringLiteral("rich.glimmora")), &error);
    QVERIFY2(loaded, qPrintable(error));
    QVERIFY(error.isEmpty());
    compareDocument(*loaded, m_rich);
    // A failed comparison inside compareDocument() has left just that helper. Without this return
    // the test would go on to save a document already known to be wrong.
    if (QTest::currentTestFailed())
        return;

    // A second generation is the same file again.
    const QString again = fresh();
    // Equal bytes show two things at once: reading lost nothing that the writer stores, and the
    // writer puts nothing into the file that varies from one save to the next, such as a time.
    QVERIFY2(saveProject(again, *loaded, &error), qPrintable(error));
    QCOMPARE(readAll(again), readAll(m_dir.filePath(QStringLiteral("rich.glimmora"))));

    // Without colour space, background, crop or scale.
    DocumentState plain;
    plain.id = QStringLiteral("plain");
    plain.baseImage = picture({3, 2}, 5);
    Annotation a = object(AnnotationKind::Rectangle, QStringLiteral("r"));
    plain.annotations << a;
    const QString path = fresh();
    QVERIFY2(saveProject(path, plain, &error), qPrintable(error));
    const std::optional<DocumentState> plainLoaded = loadProject(path, &error);
    QVERIFY2(plainLoaded, qPrintable(error));
    compareDocument(*plainLoaded, plain);
    // compareDocument() has matched these with the saved document already. Here they are held
    // against fixed values, so that absent settings come back as a null crop, a default background
    // and a scale of 0.
    QVERIFY(plainLoaded->crop.isNull());
    QVERIFY(plainLoaded->background == BackgroundStyle());
    QCOMPARE(plainLoaded->unitsPerPixel, 0.0);
}

void TestProjectReader::memberOrderAndExtension()
{
    // Reversed, the description comes last, so the reader has to keep the pictures until it learns
    // what they are for. The unusual suffix shows that the content decides and not the file name.
    QList<ZipMember> reversed = m_members;
    std::reverse(reversed.begin(), reversed.end());
    reversed[1].deflate = true; // members may be compressed too
    const QString path = fresh(QStringLiteral(".brimlet"));
    QVERIFY(writeAll(path, zip(reversed)));
    QString error;
    const std::optional<DocumentState> loaded = loadProject(path, &error);
    QVERIFY2(loaded, qPrintable(error));
    compareDocument(*loaded, m_rich);
}

// Each row carries a function that changes a copy of the rich document's members, plus the message
// expected for the result. An empty message means that the project must still open.
void TestProjectReader::memberRules_data()
{
    QTest::addColumn<MemberChange>("change");
    QTest::addColumn<QString>("message");

    // The returned function outlives this call and therefore captures by value. For the name that
    // copies just the pointer, so callers have to pass string literals.
    const auto add = [](const char* name, quint32 mode = 0100600, QByteArray data = "x") {
        return [=](QList<ZipMember>& members) { members << member(name, data, mode); };
    };
    // Changes the name and nothing else. The old name must exist, as the result of find() is used
    // unchecked.
    const auto rename = [](const char* from, const char* to) {
        return [=](QList<ZipMember>& members) { find(members, from)->name = to; };
    };

    QTest::newRow("unknown name") << MemberChange(add("notes.txt")) << kProhibited;
    QTest::newRow("upper-case folder")
        << MemberChange(rename("raster/original.png", "RASTER/original.png")) << kProhibited;
    QTest::newRow("capitalised description")
        << MemberChange(rename("document.json", "Document.json")) << kProhibited;
    QTest::newRow("absolute path")
        << MemberChange(rename("document.json", "/document.json")) << kProhibited;
    QTest::newRow("dot path")
        << MemberChange(rename("raster/original.png", "./raster/original.png")) << kProhibited;
    QTest::newRow("directory entry")
        << MemberChange([](QList<ZipMember>& m) { m.prepend(member("raster/", "", 040700)); })
        << kProhibited;
    // Object pictures are numbered from one to four digits without a leading zero and end in .png.
    // These three rows step just outside that form; the row "largest object" in entryRules_data()
    // holds its upper end, 9999.
    QTest::newRow("object with leading zero") << MemberChange(add("raster/objects/01.png"))
                                              << kProhibited;
    QTest::newRow("object with five digits") << MemberChange(add("raster/objects/10000.png"))
                                             << kProhibited;
    QTest::newRow("object of another type") << MemberChange(add("raster/objects/1.jpg"))
                                            << kProhibited;
    // Mode 0120777 marks a symbolic link, whose data is the target path. The link stands before
    // the real description, so the reader meets it first under a name that is otherwise allowed.
    QTest::newRow("symbolic link named document.json")
        << MemberChange([](QList<ZipMember>& m) {
               m.prepend(member("document.json", "raster/original.png", 0120777));
           })
        << kProhibited;
    QTest::newRow("symbolic link as object")
        << MemberChange(add("raster/objects/3.png", 0120777, "/etc/passwd")) << kProhibited;
    // The copy goes to the end, far from its original, whereas the next row puts a copy of the
    // base picture directly behind it. A check that compared neighbours alone would miss this one.
    QTest::newRow("duplicate member")
        << MemberChange([](QList<ZipMember>& m) { m << m.first(); }) << kProhibited;
    QTest::newRow("duplicate picture")
        << MemberChange([](QList<ZipMember>& m) { m.insert(2, m[1]); }) << kProhibited;
    // The content of a preview is never looked at, yet its name still counts as seen, so a second
    // one is refused like any other duplicate.
    QTest::newRow("second preview")
        << MemberChange([](QList<ZipMember>& m) {
               m << member("preview.png", "a") << member("preview.png", "b");
           })
        << kProhibited;
    // Bit 0 of a ZIP entry's flags says that its data is encrypted. The data here stays plain, so
    // the refusal rests on the flag alone.
    QTest::newRow("encrypted entry")
        << MemberChange([](QList<ZipMember>& m) { find(m, "raster/original.png")->flags = 1; })
        << kProhibited;
    // A missing member breaks no rule for a single entry and shows just when the archive has been
    // read to its end. That is why this row and the next expect the message for a damaged archive.
    QTest::newRow("no description")
        << MemberChange([](QList<ZipMember>& m) { m.removeFirst(); }) << kDamagedArchive;
    QTest::newRow("no base picture")
        << MemberChange([](QList<ZipMember>& m) { m.removeAt(1); }) << kDamagedArchive;
    const QString unexpectedChunks = QStringLiteral(
        "Ein Bild des Projekts enthält Textblöcke oder ein übergroßes Farbprofil, die Glimmora nicht "
        "schreibt. Das Projekt wird nicht geöffnet.");
    // The description names each changed picture by its new digest, so only
    // the chunks themselves stand in the way.
    const auto addChunk = [](const char* name, QByteArray chunk) {
        // Treats every member whose name starts with the given text, so "raster/objects/" reaches
        // all object pictures at once. The description is changed in a local copy and stored after
        // the loop.
        return [=](QList<ZipMember>& m) {
            QByteArray description = find(m, "document.json")->data;
            for (ZipMember& png : m) {
                if (!png.name.startsWith(name))
                    continue;
                // The old digest has to be taken before the picture changes, as it is the text to
                // look for in the description. Both digests are 64 hex digits, so the replacement
                // leaves the length of the description as it was.
                const QByteArray before = QCryptographicHash::hash(png.data, QCryptographicHash::Sha256).toHex();
                png.data = test::withChunk(png.data, chunk);
                description.replace(before, QCryptographicHash::hash(png.data, QCryptographicHash::Sha256).toHex());
            }
            find(m, "document.json")->data = description;
        };
    };
    QTest::newRow("compressed text in the base picture")
        << MemberChange(addChunk("raster/original.png", test::compressedTextChunks(16)))
        << unexpectedChunks;
    // The length is given because a NUL byte separates keyword and text in a tEXt chunk: five
    // letters, the NUL and one "x" make 7. Without it, QByteArray would stop after "Title".
    QTest::newRow("text in an object picture")
        << MemberChange(addChunk("raster/objects/", test::pngChunk("tEXt", QByteArray("Title\0x", 7))))
        << unexpectedChunks;
    // 64LL << 20 is 67,108,864, so the profile is small in the file but would unpack to 64 MiB.
    QTest::newRow("oversized colour profile in the background")
        << MemberChange(addChunk("raster/background.png", test::profileChunk(test::zlibZeros(64LL << 20))))
        << unexpectedChunks;
    QTest::newRow("preview is skipped") << MemberChange(add("preview.png", 0100600, "any bytes"))
                                        << QString();
    // 0100755 is still a regular file. The type bits of the mode decide about an entry, while the
    // permission bits may be anything.
    QTest::newRow("other permission bits") << MemberChange([](QList<ZipMember>& m) {
        for (ZipMember& each : m)
            each.mode = 0100755;
    }) << QString();
}

void TestProjectReader::memberRules()
{
    QFETCH(MemberChange, change);
    QFETCH(QString, message);
    // The change works on a copy; the shared list is the starting point of every row.
    QList<ZipMember> members = m_members;
    change(members);
    QString error;
    const std::optional<DocumentState> loaded = loadBytes(zip(members), &error);
    if (message.isEmpty()) {
        QVERIFY2(loaded, qPrintable(error));
    } else {
        QVERIFY(!loaded);
        QCOMPARE(error, message);
    }
}

void TestProjectReader::entryRules_data()
{
    // Entries the ZIP reader never produces itself, such as hard links, are
    // refused all the same.
    QTest::addColumn<QString>("name");
    // The columns describe one libarchive entry each, and all but the last are handed to its
    // setters in entryRules(). The type travels as an int because QTest columns have no need to
    // know libarchive's own type.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("hardlink");
    QTest::addColumn<QString>("symlink");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("sized");
    QTest::addColumn<bool>("accepted");

    const QString doc = QStringLiteral("document.json");
    QTest::newRow("plain") << doc << int(AE_IFREG) << QString() << QString() << false << true
                           << true;
    QTest::newRow("hard link") << doc << int(AE_IFREG) << QStringLiteral("raster/original.png")
                               << QString() << false << true << false;
    QTest::newRow("symbolic link") << doc << int(AE_IFLNK) << QString()
                                   << QStringLiteral("raster/original.png") << false << true
                                   << false;
    QTest::newRow("directory") << doc << int(AE_IFDIR) << QString() << QString() << false << true
                               << false;
    QTest::newRow("fifo") << doc << int(AE_IFIFO) << QString() << QString() << false << true
                          << false;
    QTest::newRow("encrypted") << doc << int(AE_IFREG) << QString() << QString() << true << true
                               << false;
    // The one row without a size. The reader judges members by their declared size before it
    // unpacks them, so an entry that declares none is refused.
    QTest::newRow("size not declared") << doc << int(AE_IFREG) << QString() << QString() << false
                                       << false << false;
    // The name itself is allowed and is refused solely because entryRules() lists it as already
    // seen.
    QTest::newRow("seen before") << QStringLiteral("raster/original.png") << int(AE_IFREG)
                                 << QString() << QString() << false << true << false;
    QTest::newRow("largest object") << QStringLiteral("raster/objects/9999.png") << int(AE_IFREG)
                                    << QString() << QString() << false << true << true;
}

// Calls detail::projectMemberName() directly with an entry built by hand, which gives an answer
// for a single entry without any archive around it. An accepted entry must return its name
// unchanged.
void TestProjectReader::entryRules()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QString, hardlink);
    QFETCH(QString, symlink);
    QFETCH(bool, encrypted);
    QFETCH(bool, sized);
    QFETCH(bool, accepted);
    // The entry is freed by the smart pointer, also when a failing QCOMPARE leaves the function
    // early.
    const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                              archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), unsigned(type));
    // The link setters are skipped for empty values, so that a plain entry has no link target at
    // all instead of an empty one. In the same way a size that is not set differs from a size of
    // 0.
    if (!hardlink.isEmpty())
        archive_entry_set_hardlink_utf8(entry.get(), hardlink.toUtf8().constData());
    if (!symlink.isEmpty())
        archive_entry_set_symlink_utf8(entry.get(), symlink.toUtf8().constData());
    archive_entry_set_is_data_encrypted(entry.get(), encrypted);
    if (sized)
        archive_entry_set_size(entry.get(), 10);
    const QSet<QString> seen{QStringLiteral("raster/original.png")};
    const std::optional<QString> result = detail::projectMemberName(entry.get(), seen);
    QCOMPARE(result.has_value(), accepted);
    if (accepted)
        QCOMPARE(*result, name);
}

// Lets libarchive itself write an encrypted archive, in addition to the row in memberRules_data()
// that sets the flag by hand. Names, types and contents are those of the valid project, so
// encryption is all that stands in the way.
void TestProjectReader::encryptedByLibarchive()
{
    // Declared before the writer and so destroyed after it. The write callback appends to this
    // array and must still find it when the writer is released.
    QByteArray bytes;
    const std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                         archive_write_free);
    QCOMPARE(archive_write_set_format_zip(writer.get()), ARCHIVE_OK);
    QCOMPARE(archive_write_set_options(writer.get(), "zip:encryption=zipcrypt"), ARCHIVE_OK);
    QCOMPARE(archive_write_set_passphrase(writer.get(), "secret"), ARCHIVE_OK);
    // A block size of 0 passes the output on as it comes, without gathering it into blocks or
    // padding the last one.
    QCOMPARE(archive_write_set_bytes_per_block(writer.get(), 0), ARCHIVE_OK);
    // libarchive takes the returned number as the count of bytes consumed, so the callback reports
    // the full length. The client pointer is the byte array given to archive_write_open().
    const auto append = [](archive*, void* client, const void* data, size_t length) -> la_ssize_t {
        static_cast<QByteArray*>(client)->append(static_cast<const char*>(data), qsizetype(length));
        return la_ssize_t(length);
    };
    QCOMPARE(archive_write_open(writer.get(), &bytes, nullptr, append, nullptr), ARCHIVE_OK);
    for (const ZipMember& m : m_members) {
        const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(
            archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), m.name.constData());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0600);
        archive_entry_set_size(entry.get(), m.data.size());
        QCOMPARE(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK);
        QCOMPARE(archive_write_data(writer.get(), m.data.constData(), size_t(m.data.size())),
                 la_ssize_t(m.data.size()));
    }
    // Closing writes the central directory. The bytes are a complete ZIP file just after this
    // call, so it has to come before the load.
    QCOMPARE(archive_write_close(writer.get()), ARCHIVE_OK);
    QString error;
    QVERIFY(!loadBytes(bytes, &error));
    QCOMPARE(error, kProhibited);
}

// The checks go from the file size to the format: an empty file gets the message about its size,
// not the one about ZIP, and the limit of 512 MiB is tried from both sides.
void TestProjectReader::fileSizes()
{
    QString error;
    QVERIFY(!loadBytes(QByteArray(), &error));
    QCOMPARE(error, kFileSize);

    // Sparse files: the size is refused before anything is read.
    const QString huge = fresh();
    {
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // This is 536,870,913 bytes, one more than allowed. Resizing makes the file that long
        // without writing the data.
        QVERIFY(file.resize(512LL * 1024 * 1024 + 1));
    }
    QVERIFY(!loadProject(huge, &error));
    QCOMPARE(error, kFileSize);
    {
        QFile file(huge);
        // Exactly 536,870,912 bytes pass the size check, which shows in the different message: the
        // file is now read and found to be no archive.
        QVERIFY(file.resize(512LL * 1024 * 1024));
    }
    QVERIFY(!loadProject(huge, &error));
    QCOMPARE(error, kNotZip); // within the limit, but no archive
    QFile::remove(huge);

    // A directory, a missing file and an empty path all end in the same message, before size or
    // format matter.
    QVERIFY(!loadProject(m_dir.path(), &error));
    QCOMPARE(error, kUnreadable);
    QVERIFY(!loadProject(m_dir.filePath(QStringLiteral("missing.glimmora")), &error));
    QCOMPARE(error, kUnreadable);
    QVERIFY(!loadProject(QString(), &error));
    QCOMPARE(error, kUnreadable);
}

void TestProjectReader::notZip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("PNG") << m_members[1].data << kNotZip;
    QTest::newRow("text") << QByteArray("{\"format\":\"glimmora\"}") << kNotZip;
    // An outer compression layer is not unwrapped.
    QTest::newRow("zlib around a ZIP") << qCompress(zip(m_members)) << kNotZip;
    // A gzip file is a short header in front of raw deflate data, so these ten bytes make the
    // compressed archive recognisable as gzip.
    QByteArray gzip = rawDeflate(zip(m_members));
    gzip.prepend(QByteArray::fromHex("1f8b0800000000000003"));
    QTest::newRow("gzip around a ZIP") << gzip << kNotZip;
    // Without its central directory the local headers are read on, and the
    // member cut short is damaged.
    QTest::newRow("cut in half") << zip(m_members).left(zip(m_members).size() / 2)
                                 << kDamagedEntry;
}

void TestProjectReader::notZip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QString error;
    QVERIFY(!loadBytes(bytes, &error));
    QCOMPARE(error, message);
}

void TestProjectReader::declaredSizes()
{
    // A description that declares more than 8 MiB is refused before its data.
    // The comment makes the file large enough for 8 MiB by the ratio rule.
    const QByteArray padding(40'000, 'p');
    // With the 40,000 bytes of comment, the ratio rule allows at least 200 * 40,000 + 1,048,576 =
    // 9,048,576 bytes. That is above the 8,388,609 declared here, so the separate limit for the
    // description is what refuses the file.
    QList<ZipMember> members = m_members;
    // Changes the header alone; the data stays as small as before. The refusal therefore has to
    // come from the declaration.
    members[0].declaredSize = 8 * 1024 * 1024 + 1;
    QString error;
    QVERIFY(!loadBytes(zip(members, padding), &error));
    QCOMPARE(error, kDataBudget);

    // Exactly 8 MiB passes the declaration; the data then falls short.
    members[0].declaredSize = 8 * 1024 * 1024;
    QVERIFY(!loadBytes(zip(members, padding), &error));
    QCOMPARE(error, kDamagedEntry);

    // Any other member may declare up to 256 MiB, but never beyond the
    // ratio budget of this small file.
    members = m_members;
    members[1].declaredSize = 256 * 1024 * 1024 + 1;
    QVERIFY(!loadBytes(zip(members), &error));
    QCOMPARE(error, kDataBudget);
    // 16 MiB is far below the limit for one member. By the ratio rule it would take an archive of
    // at least (16,777,216 - 1,048,576) / 200, rounded up 78,644 bytes, to allow it.
    members[1].declaredSize = 16 * 1024 * 1024;
    QVERIFY(!loadBytes(zip(members), &error));
    QCOMPARE(error, kDataBudget);
}

void TestProjectReader::ratioBomb()
{
    // The budget covers the unpacked size of all members together, so the unchanged ones have to
    // be counted as well.
    qint64 others = 0;
    for (const ZipMember& m : m_members)
        others += m.data.size();
    // Repeats the reader's rule of 200 times the file size plus 1 MiB. If the rule changes there,
    // this has to follow, or the checks on the fixtures below lose their meaning.
    const auto ratioBudget = [](const QByteArray& file) {
        return 200 * qint64(file.size()) + 1024 * 1024;
    };

    // 8 MiB of zeros deflate to a few kilobytes: far beyond 200 times.
    QList<ZipMember> members = m_members;
    ZipMember bomb = member("preview.png", QByteArray(8 * 1024 * 1024, '\0'));
    bomb.deflate = true;
    members << bomb;
    QByteArray bytes = zip(members);
    // Makes sure that the fixture really breaks the rule before the reader is asked. For 8 MiB
    // that holds while the archive has fewer than 36,701 bytes, even without counting the other
    // members.
    QVERIFY(others + bomb.data.size() > ratioBudget(bytes));
    QString error;
    QVERIFY(!loadBytes(bytes, &error));
    QCOMPARE(error, kDataBudget);

    // Spread over two members, each within the budget alone.
    members = m_members;
    for (const char* name : {"preview.png", "raster/objects/3.png"}) {
        ZipMember half = member(name, QByteArray(3 * 1024 * 1024, '\0'));
        half.deflate = true;
        members << half;
    }
    bytes = zip(members);
    // Together these two lines prove the point of the case: with one half the file would pass,
    // with both it does not. A reader that checked members one by one would let it through.
    QVERIFY(others + 3 * 1024 * 1024 < ratioBudget(bytes));
    QVERIFY(others + 6 * 1024 * 1024 > ratioBudget(bytes));
    QVERIFY(!loadBytes(bytes, &error));
    QCOMPARE(error, kDataBudget);
}

void TestProjectReader::ratioBoundary()
{
    // A zeros preview sized so that all member data is exactly 200 times
    // the file size plus 1 MiB; the archive comment pads the file. One byte
    // less of file, and the same data is 200 bytes too much.
    qint64 others = 0;
    for (const ZipMember& m : m_members)
        others += m.data.size();
    const int padding = 3000;
    // A first guess that the loop corrects. The file size depends on the preview and the wanted
    // preview on the file size, so the two have to be brought into agreement step by step.
    qint64 previewSize = 2 * 1024 * 1024;
    QByteArray bytes;
    for (int round = 0; round < 10; ++round) {
        ZipMember preview = member("preview.png", QByteArray(previewSize, '\0'));
        preview.deflate = true;
        QList<ZipMember> members = m_members;
        members << preview;
        bytes = zip(members, QByteArray(padding, 'c'));
        // The preview size that would use up the budget of the archive just built. Zeros deflate
        // about a thousandfold and each byte of file allows 200 bytes of data, so each correction
        // is roughly a fifth of the one before and ten rounds are plenty.
        const qint64 wanted = 200 * qint64(bytes.size()) + 1024 * 1024 - others;
        if (wanted == previewSize)
            break;
        previewSize = wanted;
    }
    // Fails if the loop ran out of rounds, because the archive would then belong to an earlier
    // preview size than the one stored last.
    QCOMPARE(others + previewSize, 200 * qint64(bytes.size()) + 1024 * 1024);

    QString error;
    QVERIFY2(loadBytes(bytes, &error), qPrintable(error));

    // Drop one comment byte (and fix its length field).
    QByteArray shorter = bytes.left(bytes.size() - 1);
    // The comment ends the file, and the two bytes before it hold its length in little-endian
    // order. With 2999 bytes of comment left, that field starts 3001 bytes before the end. Left at
    // 3000, it would claim more than the file has, and the test would no longer be about the
    // ratio.
    qToLittleEndian(quint16(padding - 1), shorter.data() + shorter.size() - (padding - 1) - 2);
    QVERIFY(!loadBytes(shorter, &error));
    QCOMPARE(error, kDataBudget);
}

// The extra member is always a preview. Its content means nothing to the reader, so every refusal
// here comes from the comparison of the data with the header.
void TestProjectReader::dataAgainstDeclaredSize_data()
{
    QTest::addColumn<ZipMember>("extra");
    QTest::addColumn<QString>("message");

    // Declares 1000 bytes but inflates to 1,048,576. The declaration passes every budget, so the
    // excess can be noticed just while unpacking.
    ZipMember inflating = member("preview.png", QByteArray(1024 * 1024, '\0'));
    inflating.deflate = true;
    inflating.declaredSize = 1000;
    QTest::newRow("inflates beyond its size") << inflating << kBeyondDeclared;

    // The same for data that is not compressed: 204,800 bytes stand behind a declared size of 100.
    ZipMember stored = member("preview.png", QByteArray(200 * 1024, 's'));
    stored.declaredSize = 100;
    QTest::newRow("stored beyond its size") << stored << kBeyondDeclared;

    // Five bytes where ten are declared. Too little data counts as damage, whereas too much has a
    // message of its own.
    ZipMember shortStored = member("preview.png", "12345");
    shortStored.declaredSize = 10;
    QTest::newRow("ends early") << shortStored << kDamagedEntry;

    ZipMember shortDeflated = member("preview.png", QByteArray(1000, 'z'));
    shortDeflated.deflate = true;
    shortDeflated.declaredSize = 5000;
    QTest::newRow("inflates short of its size") << shortDeflated << kDamagedEntry;

    // The length is right and the checksum is not, so a reader that compared sizes alone would
    // accept it.
    ZipMember badCrc = member("preview.png", "checked");
    badCrc.crc = 1;
    QTest::newRow("wrong checksum") << badCrc << kDamagedEntry;

    // Well-formed in spite of the variable's name: the size and checksum fit the deflated data.
    // The row is the counterpart to the refusals and shows that an extra preview does no harm by
    // itself.
    ZipMember garbage = member("preview.png", QByteArray(100, 'g'));
    garbage.deflate = true;
    QTest::newRow("valid") << garbage << QString();
}

void TestProjectReader::dataAgainstDeclaredSize()
{
    QFETCH(ZipMember, extra);
    QFETCH(QString, message);
    QList<ZipMember> members = m_members;
    members << extra;
    QString error;
    const std::optional<DocumentState> loaded = loadBytes(zip(members), &error);
    if (message.isEmpty()) {
        QVERIFY2(loaded, qPrintable(error));
    } else {
        QVERIFY(!loaded);
        QCOMPARE(error, message);
    }
}

void TestProjectReader::emptyBackgroundMember()
{
    QList<ZipMember> members = m_members;
    // The description still refers to the picture by its former digest. The message asked for is
    // the one about an empty background, so emptiness has to be noticed before the digest is
    // compared.
    find(members, "raster/background.png")->data.clear();
    QString error;
    QVERIFY(!loadBytes(zip(members), &error));
    QCOMPARE(error, kEmptyBackground);
}

// A null error pointer is allowed on every way out tried here: a file that is missing, a
// prohibited member, a description without content, and success.
void TestProjectReader::withoutErrorText()
{
    QVERIFY(!loadProject(m_dir.filePath(QStringLiteral("missing")), nullptr));
    QList<ZipMember> members = m_members;
    members << member("notes.txt", "x");
    const QString path = fresh();
    QVERIFY(writeAll(path, zip(members)));
    QVERIFY(!loadProject(path, nullptr));
    members = m_members;
    members[0].data = "{}";
    QVERIFY(writeAll(path, zip(members)));
    QVERIFY(!loadProject(path, nullptr));
    QVERIFY(loadProject(m_dir.filePath(QStringLiteral("rich.glimmora")), nullptr));
}

void TestProjectReader::parallelLoads()
{
    const QString path = m_dir.filePath(QStringLiteral("rich.glimmora"));
    QList<QFuture<bool>> jobs;
    for (int n = 0; n < 8; ++n) {
        // The path is captured by value, so a job still running when a failed check leaves the
        // test keeps a valid copy. The job returns a bool because the QtTest macros belong in the
        // test function itself. 14 is the number of annotations in the rich document.
        jobs << QtConcurrent::run([path] {
            QString error;
            const std::optional<DocumentState> state = loadProject(path, &error);
            return state && state->annotations.size() == 14 && error.isEmpty();
        });
    }
    // result() waits for the job to finish, so the loop needs no synchronisation of its own.
    for (QFuture<bool>& job : jobs)
        QVERIFY(job.result());
}

void TestProjectReader::openedThroughALink()
{
    const QString link = fresh();
    // QFile::link() makes a symbolic link here. Links are refused as members inside the archive,
    // but the project file itself may be reached through one.
    QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("rich.glimmora")), link));
    QString error;
    QVERIFY2(loadProject(link, &error), qPrintable(error));
}

// The file is replaced by a FIFO again and again while it is opened: the
// reader never waits on one, it refuses the FIFO with its message.
void TestProjectReader::swappedForAFifo()
{
    // Three names take part: the path that is loaded, and two parking places for the regular file
    // and the FIFO while the other one holds the path.
    const QString path = fresh();
    const QString regular = path + QStringLiteral(".regular");
    const QString fifo = path + QStringLiteral(".fifo");
    QVERIFY(QFile::copy(m_dir.filePath(QStringLiteral("rich.glimmora")), path));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // The names are encoded before the threads start, and both threads then merely read them.
    const QByteArray native = QFile::encodeName(path);
    const QByteArray regularName = QFile::encodeName(regular);
    const QByteArray fifoName = QFile::encodeName(fifo);

    std::atomic_bool done{false};
    std::atomic_int opened{0};
    std::atomic_int wrongMessages{0};
    // Between two renames the path does not exist for a moment. A load that hits this gap reports
    // the same message as one that meets the FIFO, so the loader can treat any other text as
    // wrong. Each round ends with the regular file back in place.
    std::thread swapper([&] {
        while (!done.load()) {
            ::rename(native.constData(), regularName.constData());
            ::rename(fifoName.constData(), native.constData());
            std::this_thread::yield();
            ::rename(native.constData(), fifoName.constData());
            ::rename(regularName.constData(), native.constData());
            // The regular file stays in place as long as the FIFO did, so
            // that some loads find it.
            std::this_thread::yield();
        }
    });
    std::atomic_bool loadsDone{false};
    std::thread loader([&] {
        // Until one load found the regular file, so the race was really run
        // both ways; a busy machine may schedule the two threads unevenly.
        for (int i = 0; i < 1000 || (opened.load() == 0 && i < 10000); ++i) {
            QString error;
            if (loadProject(path, &error))
                ++opened;
            else if (error != kUnreadable)
                ++wrongMessages;
        }
        loadsDone.store(true);
    });
    // A thousand loads take well under a second. Should one wait on the
    // FIFO, it is let go by opening the write end, and the test fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!loadsDone.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Recorded before the rescue below, which lets a waiting load finish and would hide that it
    // ever waited.
    const bool waited = !loadsDone.load();
    // The swapper is stopped first, so the names no longer move while the loop below tries to
    // reach the FIFO.
    done.store(true);
    swapper.join();
    while (!loadsDone.load()) {
        for (const QByteArray& name : {native, fifoName}) {
            // With O_NONBLOCK, opening a FIFO for writing fails at once if nobody reads; if a load
            // waits there, it succeeds and lets that load go on. The regular file is opened
            // without O_TRUNC and keeps its content.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Both threads are joined before the first check. A failing check returns at once, and
    // destroying a std::thread that is still joinable ends the whole program.
    loader.join();
    QVERIFY2(!waited, "a load waited on the FIFO");
    QCOMPARE(wrongMessages.load(), 0);
    // Without one successful load the test would have shown nothing about the regular file being
    // found between the swaps.
    QVERIFY(opened.load() > 0);
}

void TestProjectReader::renderWorkBounds_data()
{
    QTest::addColumn<DocumentState>("document");
    QTest::addColumn<bool>("opens");

    // A 40 x 30 canvas, so that a full-canvas object covers 1,200 pixels.
    const QRectF canvas(0, 0, 40, 30);
    // Wraps the objects in an otherwise plain document, so that they alone decide whether it
    // opens.
    const auto document = [](const QList<Annotation>& objects) {
        DocumentState state;
        state.id = QStringLiteral("work");
        state.baseImage = picture({40, 30}, 9);
        state.annotations = objects;
        return state;
    };
    // The running number keeps the ids of the objects distinct: o0, o1 and so on.
    const auto many = [](int count, AnnotationKind kind, QRectF bounds, const QString& prefix = QStringLiteral("o")) {
        QList<Annotation> objects;
        for (int i = 0; i < count; ++i)
            objects << object(kind, prefix + QString::number(i), bounds);
        return objects;
    };
    // The points run along the canvas row by row and start over after 1,200, so all lie inside it.
    // Point 1245, for example, is at x = 1245 % 40 = 5 and y = 31 % 30 = 1.
    const auto line = [](const QString& id, int points) {
        Annotation a = object(AnnotationKind::Line, id);
        for (int i = 0; i < points; ++i)
            a.points << QPointF(i % 40, (i / 40) % 30);
        return a;
    };
    const auto text = [](const QString& id, int characters) {
        Annotation a = object(AnnotationKind::Text, id);
        a.text = QString(characters, u'w');
        return a;
    };

    // Blurs may cover eight canvases in total, here 8 * 1,200 = 9,600 pixels. The ninth brings the
    // sum to 10,800.
    QTest::newRow("8 full-canvas blurs") << document(many(8, AnnotationKind::Blur, canvas)) << true;
    QTest::newRow("9 full-canvas blurs") << document(many(9, AnnotationKind::Blur, canvas)) << false;
    // Of each blur, the columns from 30 to 40 lie on the canvas, which makes 10 * 30 = 300 pixels.
    // 32 of them give 9,600, exactly the limit. Counted with its full width of 4000, a single one
    // would be far beyond it.
    QTest::newRow("blurs mostly beside the canvas count their part on it")
        << document(many(32, AnnotationKind::BlurSmooth, QRectF(30, 0, 4000, 30))) << true;
    // Nine of three quarters of the canvas fit; turned by 45 degrees each
    // covers the whole canvas.
    QTest::newRow("9 pixelations of three quarters")
        << document(many(9, AnnotationKind::Pixelate, QRectF(5, 0, 30, 30))) << true;
    // Upright, nine squares of 900 pixels give 8,100 and fit. Turned by 45 degrees, a square of 30
    // has a bounding box about 42.4 wide and high around (20, 15), which covers the canvas of 40 x
    // 30. Nine of those count 10,800.
    QTest::newRow("9 turned pixelations of three quarters") << document([&] {
        QList<Annotation> objects = many(9, AnnotationKind::Pixelate, QRectF(5, 0, 30, 30));
        for (Annotation& a : objects)
            a.rotationDegrees = 45;
        return objects;
    }()) << false;
    // Objects that are cheaper to draw than a blur have a wider limit of 256 canvases, or 307,200
    // pixels here.
    QTest::newRow("256 full-canvas rectangles") << document(many(256, AnnotationKind::Rectangle, canvas)) << true;
    QTest::newRow("257 full-canvas rectangles") << document(many(257, AnnotationKind::Rectangle, canvas)) << false;
    // Each spotlight is 2 x 2 pixels, but it darkens everything around it, so it counts as a whole
    // canvas and not by its bounds.
    QTest::newRow("257 small spotlights darken 257 canvases")
        << document(many(257, AnnotationKind::Spotlight, QRectF(1, 1, 2, 2))) << false;
    // The points of all lines are added up: 60,000 and 40,000 reach the limit exactly, and one
    // point more in the second line exceeds it.
    QTest::newRow("100,000 points") << document({line("a", 60000), line("b", 40000)}) << true;
    QTest::newRow("100,001 points") << document({line("a", 60000), line("b", 40001)}) << false;
    // The characters are added up over the text objects in the same way. The next row keeps these
    // five and adds a sixth with a single character.
    QTest::newRow("500,000 characters")
        << document({text("a", 100000), text("b", 100000), text("c", 100000), text("d", 100000),
                     text("e", 100000)})
        << true;
    QTest::newRow("500,001 characters")
        << document({text("a", 100000), text("b", 100000), text("c", 100000), text("d", 100000),
                     text("e", 100000), text("f", 1)})
        << false;
}

// What a document asks its every preview, thumbnail and export to draw is
// bounded when it is opened, far above what a real document asks.
void TestProjectReader::renderWorkBounds()
{
    QFETCH(DocumentState, document);
    QFETCH(bool, opens);
    const QString path = fresh();
    QString error;
    // Saving must succeed for the rows that are refused as well. The bound applies on opening, so
    // the writer can supply the files for both outcomes.
    QVERIFY2(saveProject(path, document, &error), qPrintable(error));
    const std::optional<DocumentState> loaded = loadProject(path, &error);
    QCOMPARE(loaded.has_value(), opens);
    if (!opens)
        QCOMPARE(error, QStringLiteral("Das Projekt enthält mehr Bildobjekte, Punkte oder Text, als sich in "
                                       "vertretbarer Zeit zeichnen lässt. Es wird nicht geöffnet."));
}

void TestProjectReader::fuzzSeedsOpen()
{
    // The fuzzer starts from these; a seed that no longer opens would keep
    // it away from everything behind the container checks.
    const QString root = qEnvironmentVariable("GLIMMORA_SOURCE_DIR");
    QVERIFY2(!root.isEmpty(), "run through ctest, which sets GLIMMORA_SOURCE_DIR");
    const QDir dir(root + QStringLiteral("/fuzz/seeds"));
    const QStringList seeds = dir.entryList({QStringLiteral("*.glimmora")}, QDir::Files);
    // An empty or misplaced folder would otherwise pass, since the loop below would have nothing
    // to check.
    QVERIFY(seeds.size() >= 4);
    for (const QString& name : seeds) {
        QString error;
        QVERIFY2(loadProject(dir.filePath(name), &error), qPrintable(name + u": " + error));
    }
}

void TestProjectReader::fuzzRegressions()
{
    // Inputs the fuzzer once found troublesome, each with the message it
    // must give now (an empty one: the file opens).
    const QString root = qEnvironmentVariable("GLIMMORA_SOURCE_DIR");
    QVERIFY2(!root.isEmpty(), "run through ctest, which sets GLIMMORA_SOURCE_DIR");
    const QDir dir(root + QStringLiteral("/fuzz/regressions"));
    const QStringList inputs = dir.entryList({QStringLiteral("*.glimmora")}, QDir::Files);
    if (inputs.isEmpty())
        QSKIP("no fuzz findings recorded");
    for (const QString& name : inputs) {
        // The expected message stands next to the input under the same name: completeBaseName()
        // drops the last suffix alone, so a.b.glimmora belongs to a.b.expected. An input without
        // that file fails the test.
        QFile expectedFile(dir.filePath(QFileInfo(name).completeBaseName()
                                        + QStringLiteral(".expected")));
        QVERIFY2(expectedFile.open(QIODevice::ReadOnly), qPrintable(name));
        // Trimmed, so a line break at the end of the file does not matter. A file that is empty
        // after that means the project has to open, and the error text must then be empty too.
        const QString expected = QString::fromUtf8(expectedFile.readAll()).trimmed();
        QString error;
        const std::optional<DocumentState> state = loadProject(dir.filePath(name), &error);
        QVERIFY2(state.has_value() == expected.isEmpty(), qPrintable(name));
        QCOMPARE(error, expected);
    }
}

// The moc output is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
GLIMMORA_TEST_MAIN(TestProjectReader)

#include "tst_projectreader.moc"
