// The file work behind the document commands, without a window: which files
// are videos and projects, the raster limits on crafted files, what the load
// job makes of a file, the suffix completion and the placement of an
// inserted image.

#include "documentfixture.h"
#include "support/testsession.h"

#include "document/projectwriter.h"
#include "studio/documentfiles_p.h"

#include <QBuffer>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {


// A JPEG whose EXIF block says "rotate 90° clockwise to show": stored
// wide with red left and blue right, it must come out tall, red on top.
QByteArray rotatedJpeg()
{
    // Red fills x 0 to 19 and blue x 20 to 39. Turned 90° clockwise the left edge becomes the top,
    // so the shown picture is 20 x 40 with red in rows 0 to 19 and blue in rows 20 to 39, which is
    // what rasterLimits samples.
    QImage stored(40, 20, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    // The temporary painter is destroyed at the end of this statement, so the painting is finished
    // before the image is saved.
    QPainter(&stored).fillRect(0, 0, 20, 20, Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    stored.save(&buffer, "JPEG", 95);
    // The explicit length 6 keeps both zero bytes, since a plain C string would end at the first
    // one. The TIFF offsets count from "4d4d", behind these six bytes. The whole block is 6 + 8 +
    // 2 + 12 + 4 = 32 bytes.
    const QByteArray exif = QByteArray("Exif\0\0", 6)
        + QByteArray::fromHex("4d4d002a00000008" // big-endian TIFF, first IFD at 8
                              "0001"             // one entry
                              "011200030000000100060000" // orientation (SHORT) = 6
                              "00000000");       // no next IFD
    QByteArray segment = QByteArray::fromHex("ffe1");
    // A JPEG segment length counts its own two bytes but not the marker, so 32 bytes of EXIF give
    // 34, stored as 00 22. The conversion to big-endian comes first because the next line copies
    // the raw bytes of the number.
    const quint16 length = qToBigEndian(quint16(exif.size() + 2));
    segment.append(reinterpret_cast<const char*>(&length), 2);
    segment.append(exif);
    // The first two bytes are the start-of-image marker, which has to stay in front. The EXIF
    // segment goes directly behind it, and the rest of the encoded file follows unchanged.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

} // namespace

// Checks the file helpers one by one. The tables in the _data slots feed the slot of the same
// name, once per row. Files go into one shared temporary folder under names that do not collide,
// or into a folder of the slot's own where a name has to be exact.
class DocumentFilesTest : public QObject
{
    Q_OBJECT

private:
    // Shared by the slots and removed with the test object, so a name used by one slot or row is
    // still taken in the next.
    QTemporaryDir m_dir;
    int m_count = 0;

    // Only hands out a name, file1 first, and creates nothing. The "missing" row depends on that,
    // and the rows that call mkfifo need a name that is not taken yet.
    QString fresh() { return m_dir.filePath(u"file%1"_s.arg(++m_count)); }

    // Takes a name inside the shared folder or an absolute path, as fresh() plus a suffix gives,
    // and returns the path written. A failed write ends the whole run, because QVERIFY returns
    // without a value and cannot be used in a function that returns a string.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir::isAbsolutePath(name) ? name : m_dir.filePath(name);
        if (!writeFile(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private Q_SLOTS:
    // The limit is process-wide and counts in units of 1024 x 1024 bytes. At 4 bytes a pixel,
    // 64,000,000 pixels take 256,000,000 bytes, about 244 units, so Qt's own limit does not refuse
    // the largest picture before the limits under test are reached.
    void initTestCase()
    {
        // As the program itself allows: a 64,000,000-pixel picture fits.
        QImageReader::setAllocationLimit(256);
    }

    void suffixes_data()
    {
        // Expected answers of the three suffix checks for one name. A name that counts as an own
        // project also counts as a project, but not the other way round: the earlier suffix is a
        // project only.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("project");
        QTest::addColumn<bool>("ownProject");
        QTest::newRow("upper-case video") << u"Clip.MP4"_s << true << false << false;
        for (const char* suffix : {"mkv", "webm", "mov", "avi", "m4v"})
            QTest::newRow(suffix) << u"a/b.%1"_s.arg(QLatin1String(suffix)) << true << false << false;
        // Only the suffix of the last path part counts, so a folder called mp4 does not make a
        // video, and neither does a file called mp4 without a dot.
        QTest::newRow("video word in a folder") << u"mp4/picture.png"_s << false << false << false;
        QTest::newRow("no suffix") << u"mp4"_s << false << false << false;
        QTest::newRow("project") << u"x.glimmora"_s << false << true << true;
        QTest::newRow("upper-case project") << u"X.GLIMMORA"_s << false << true << true;
        QTest::newRow("earlier project") << u"x.brimlet"_s << false << true << false;
        QTest::newRow("earlier project, mixed case") << u"x.BrimLet"_s << false << true << false;
        QTest::newRow("picture") << u"x.png"_s << false << false << false;
    }
    void suffixes()
    {
        QFETCH(QString, name);
        QFETCH(bool, video);
        QFETCH(bool, project);
        QFETCH(bool, ownProject);
        QCOMPARE(isVideoFile(name), video);
        QCOMPARE(isProjectFile(name), project);
        QCOMPARE(isCurrentProjectFile(name), ownProject);
    }

    // Crafted files against the raster limits, each with the message the
    // user gets and, for the ones that load, the size that arrives.
    void rasterLimits_data()
    {
        // The kind picks how rasterLimits makes the file. The size goes into the PNG header for
        // "png" and "header" and is the size expected from a file that loads; a refused row never
        // compares it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("message");
        // 32768 x 1953 is 63,995,904 pixels and loads; one row more makes 64,028,672 and is
        // refused, although each side is still allowed. The two rows hold the pixel limit between
        // them.
        QTest::newRow("32768 x 1953 loads") << u"png"_s << QSize(32768, 1953) << QString();
        QTest::newRow("32768 x 1954 is too many pixels") << u"header"_s << QSize(32768, 1954) << tooLarge;
        // Only 32,769 pixels in all, so it is the length of the side that refuses this row and the
        // next, not the pixel count.
        QTest::newRow("32769 x 1 is too wide") << u"header"_s << QSize(32769, 1) << tooLarge;
        QTest::newRow("1 x 32769 is too high") << u"header"_s << QSize(1, 32769) << tooLarge;
        // The size passes the limits and the failure comes only when the pixels are read, hence
        // the other message.
        QTest::newRow("valid header, no pixels") << u"header"_s << QSize(64, 64) << unreadable;
        QTest::newRow("300 MB file") << u"sparse"_s << QSize(100, 100) << tooLarge;
        // From here on the files are small or no regular files at all. The same message covers
        // whatever is refused before decoding, not just pictures that are too big.
        QTest::newRow("small GIF") << u"gif"_s << QSize() << tooLarge;
        QTest::newRow("small BMP") << u"bmp"_s << QSize() << tooLarge;
        QTest::newRow("FIFO") << u"fifo"_s << QSize() << tooLarge;
        QTest::newRow("device") << u"device"_s << QSize() << tooLarge;
        QTest::newRow("directory") << u"directory"_s << QSize() << tooLarge;
        QTest::newRow("missing") << u"missing"_s << QSize() << tooLarge;
        QTest::newRow("JPEG turned upright") << u"jpeg"_s << QSize(20, 40) << QString();
    }
    // Builds the file its row asks for, reads it on another thread and compares message, size and,
    // for the JPEG, orientation. An empty message stands for a picture that must load.
    void rasterLimits()
    {
        QFETCH(QString, kind);
        QFETCH(QSize, size);
        QFETCH(QString, message);

        // The "missing" kind matches none of the branches below, so its path stays a name without
        // a file.
        QString path = fresh();
        if (kind == u"png"_s || kind == u"header"_s) {
            path = file(path + u".png"_s, greyPng(quint32(size.width()), quint32(size.height()), kind == u"png"_s));
        } else if (kind == u"sparse"_s) {
            path = file(path + u".png"_s, greyPng(100, 100, true));
            QFile sparse(path);
            // The file starts with a complete 100 x 100 picture and is only stretched to
            // 300,000,000 bytes, so nothing but the length of the file can be the reason for the
            // refusal.
            QVERIFY(sparse.resize(300LL * 1000 * 1000));
        } else if (kind == u"gif"_s) {
            // The name claims PNG while the content is a GIF: a picture of another format must not
            // get in through its suffix. The BMP below checks the same.
            path = file(path + u".png"_s, tinyGif());
        } else if (kind == u"bmp"_s) {
            QImage bmp(4, 4, QImage::Format_RGB32);
            bmp.fill(Qt::green);
            path += u".png"_s;
            // The format is named because QImage would otherwise choose it from the .png suffix
            // and write a real PNG.
            QVERIFY(bmp.save(path, "BMP"));
        } else if (kind == u"fifo"_s) {
            path += u".png"_s;
            // Nobody ever writes to this FIFO, so an ordinary blocking open for reading would wait
            // forever. That is why the read below runs on a thread of its own.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"device"_s) {
            // Reading this device never reaches an end, so a reader that collects the whole
            // content first would not come back.
            path = u"/dev/zero"_s;
        } else if (kind == u"directory"_s) {
            path = m_dir.path();
        } else if (kind == u"jpeg"_s) {
            path = file(path + u".jpg"_s, rotatedJpeg());
        }

        // The job may block only its own thread; a refusal must come back.
        QFuture<QPair<QImage, QString>> job = QtConcurrent::run([path] {
            QString error;
            QImage image = readRasterImage(path, &error);
            return qMakePair(image, error);
        });
        // Waits with the event loop running and gives up after 60 s. Asking for the result
        // straight away would block this thread for as long as the job hangs.
        QVERIFY(QTest::qWaitFor([&job] { return job.isFinished(); }, 60000));
        const auto [image, error] = job.result();
        QCOMPARE(error, message);
        // Picture and message exclude each other: a refused file gives a null image with a
        // message, a loaded one an image and no message.
        QCOMPARE(image.isNull(), !message.isEmpty());
        if (image.isNull())
            return;
        QCOMPARE(image.size(), size);
        QCOMPARE(image.devicePixelRatio(), 1.0);
        if (kind == u"jpeg"_s) {
            // JPEG is lossy, so the colours are checked against thresholds instead of exact
            // values. Rows 5 and 35 lie well away from the seam at row 20, where red and blue may
            // bleed into each other.
            QVERIFY(qRed(image.pixel(10, 5)) > 200 && qBlue(image.pixel(10, 5)) < 60);
            QVERIFY(qBlue(image.pixel(10, 35)) > 200 && qRed(image.pixel(10, 35)) < 60);
        }
    }

    // A FIFO swapped in under a picture's name after the name was looked at
    // is still refused: the type of what is opened decides.
    void linkToFifoIsRefused()
    {
        const QString fifo = m_dir.filePath(u"pipe"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString link = m_dir.filePath(u"looks-like.png"_s);
        QVERIFY(QFile::link(fifo, link));
        QString error;
        // Called directly on the test's thread, so a reader that opened the link and waited for a
        // writer would hang here. The suffix of the link says PNG, yet the FIFO behind it decides.
        QVERIFY(readRasterImage(link, &error).isNull());
        QCOMPARE(error, tooLarge);
    }

    void loadJob_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("writtenAsProject");
        QTest::addColumn<QString>("message");
        QTest::newRow("picture becomes a fresh document") << u"picture.png"_s << false << QString();
        QTest::newRow("upper-case project") << u"Projekt.GLIMMORA"_s << true << QString();
        QTest::newRow("earlier project") << u"old.brimlet"_s << true << QString();
        // The suffix picks the reader, not the content: project bytes under a .png name go to the
        // picture reader, which refuses them.
        QTest::newRow("a project named like a picture is read as one") << u"project.png"_s << true << tooLarge;
    }
    // Writes the same state as a project or as a plain PNG and loads it back. A project must
    // return its identity and annotations, a picture only its pixels in a document with default
    // settings.
    void loadJob()
    {
        QFETCH(QString, name);
        QFETCH(bool, writtenAsProject);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(name);
        DocumentState saved;
        saved.id = u"saved-id"_s;
        saved.baseImage = quadrantPicture();
        Annotation arrow;
        arrow.id = u"a"_s;
        arrow.kind = AnnotationKind::Arrow;
        arrow.points = {QPointF(10, 10), QPointF(100, 80)};
        arrow.bounds = QRectF(10, 10, 90, 70);
        saved.annotations << arrow;
        QString error;
        if (writtenAsProject)
            QVERIFY2(saveProject(path, saved, &error), qPrintable(error));
        else
            QVERIFY(saved.baseImage.save(path, "PNG"));

        const LoadResult result = loadDocumentFile(path);
        QCOMPARE(result.error, message);
        // The result holds either a document or a message, never both and never neither.
        QCOMPARE(bool(result.document), message.isEmpty());
        if (!result.document)
            return;
        const DocumentState& loaded = *result.document;
        if (writtenAsProject) {
            QCOMPARE(loaded.id, saved.id);
            QCOMPARE(loaded.annotations.size(), 1);
        } else {
            // A picture gets a new id. QUuid also parses the form with braces, so the next line
            // has to rule that form out separately.
            QVERIFY(!QUuid::fromString(loaded.id).isNull());
            QVERIFY(!loaded.id.startsWith(u'{'));
            QVERIFY(loaded.annotations.isEmpty());
            QVERIFY(loaded.crop.isNull());
            QVERIFY(loaded.background == BackgroundStyle());
        }
        // Comparing two QImages takes the pixel format into account, and a reader may deliver
        // another format than was saved, so the loaded image is converted first.
        QCOMPARE(loaded.baseImage.convertToFormat(QImage::Format_ARGB32), saved.baseImage);
    }

    void saveSuffixes_data()
    {
        // The first suffix in the list is the one that gets appended; the others are merely
        // accepted. An empty result means that nothing is to be saved.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("suffixes");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("answer"); // to the replace question; 0: none expected
        QTest::addColumn<QString>("result");
        const QStringList project{u".glimmora"_s};
        const QStringList jpeg{u".jpg"_s, u".jpeg"_s};
        const QStringList png{u".png"_s};
        QTest::newRow("nothing typed") << QString() << project << false << 0 << QString();
        QTest::newRow("suffix appended") << u"plan"_s << project << false << 0 << u"plan.glimmora"_s;
        // The file exists and still no question is expected, because the typed name is used as it
        // is. Only a name changed by completion is asked about, as the two last rows show.
        QTest::newRow("upper-case suffix kept, no question")
            << u"PLAN.GLIMMORA"_s << project << true << 0 << u"PLAN.GLIMMORA"_s;
        QTest::newRow("second JPEG suffix kept") << u"shot.jpeg"_s << jpeg << false << 0 << u"shot.jpeg"_s;
        // A suffix that is not in the list counts as part of the name, so it is kept and .png is
        // added behind it instead of replacing it.
        QTest::newRow("JPEG name with the PNG filter") << u"shot.jpg"_s << png << false << 0 << u"shot.jpg.png"_s;
        QTest::newRow("completed name exists, replace") << u"plan"_s << project << true << int(QMessageBox::Yes)
                                                        << u"plan.glimmora"_s;
        QTest::newRow("completed name exists, keep") << u"plan"_s << project << true << int(QMessageBox::No)
                                                     << QString();
    }
    void saveSuffixes()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, suffixes);
        QFETCH(bool, exists);
        QFETCH(int, answer);
        QFETCH(QString, result);
        QTemporaryDir dir;
        // An empty name has to stay empty, since filePath would turn it into the path of the
        // folder.
        const QString path = typed.isEmpty() ? QString() : dir.filePath(typed);
        // Puts the old file where the save would end up: "plan" gives plan.glimmora, while
        // PLAN.GLIMMORA already carries the suffix and is created as typed.
        if (exists)
            QVERIFY(writeFile(path.endsWith(suffixes.first(), Qt::CaseInsensitive) ? path : path + suffixes.first(),
                               "old"));
        QString question;
        // Has to be arranged before the call, because saveSuffix cannot return until its question
        // is answered.
        if (answer)
            answerNextMessageBox(QMessageBox::StandardButton(answer), &question);
        QCOMPARE(saveSuffix(nullptr, path, suffixes), result.isEmpty() ? QString() : dir.filePath(result));
        // The question shows the completed name without its folder, so the user sees which file
        // would really be replaced.
        if (answer)
            QCOMPARE(question, u"Die Datei %1 existiert bereits. Möchtest du sie ersetzen?"_s.arg(typed + suffixes.first()));
        else
            QVERIFY(!QApplication::activeModalWidget());
    }

    void insertionGeometry_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<QRectF>("bounds");
        // The picture gets at most 80 % of the visible width: 4000 is scaled by 0.2 to 800, which
        // takes 1000 down to 200. Centred, that leaves (1000 - 800) / 2 = 100 on the left and (800
        // - 200) / 2 = 300 above.
        QTest::newRow("wide picture into a screenshot")
            << QSize(4000, 1000) << QRectF(0, 0, 1000, 800) << QRectF(100, 300, 800, 200);
        QTest::newRow("small picture is never enlarged")
            << QSize(100, 100) << QRectF(0, 0, 1000, 800) << QRectF(450, 350, 100, 100);
        // QRect counts both corner points in, so this crop is 400 x 400 at (200, 100). The picture
        // becomes 320 x 80, and its position starts from the crop's corner: 200 + 40 = 240 and 100
        // + 160 = 260.
        QTest::newRow("centred in the crop")
            << QSize(4000, 1000) << QRectF(QRect(QPoint(200, 100), QPoint(599, 499))) << QRectF(240, 260, 320, 80);
        // A width of zero is enough to make the area empty, and the answer is then an empty
        // rectangle.
        QTest::newRow("no visible area") << QSize(10, 10) << QRectF(5, 5, 0, 20) << QRectF();
    }
    void insertionGeometry()
    {
        QFETCH(QSize, image);
        QFETCH(QRectF, visible);
        QFETCH(QRectF, bounds);
        QCOMPARE(insertionBounds(image, visible), bounds);
    }

    void pathsInsideATree()
    {
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.filePath(u"archive"_s)).absoluteFilePath();
        QVERIFY(QDir().mkpath(root + u"/entry.video"_s));
        // canonicalFilePath resolves links and is empty for a path that does not exist, so the
        // folder has to be created before this line.
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        QVERIFY(QFile::link(root, dir.filePath(u"shortcut"_s)));
        QVERIFY(QFile::link(dir.filePath(u"outside.glimmora"_s), root + u"/planted.glimmora"_s));

        QVERIFY(insideTree(root, canonicalRoot));
        // A save asks about files that are not there yet, so a missing file, and further down even
        // missing folders, must be placed by the part of the path that exists.
        QVERIFY(insideTree(root + u"/new.glimmora"_s, canonicalRoot));
        QVERIFY(insideTree(root + u"/entry.video/x.glimmora"_s, canonicalRoot));
        QVERIFY(insideTree(root + u"/missing/deeper/x.glimmora"_s, canonicalRoot));
        QVERIFY(insideTree(dir.filePath(u"shortcut/new.glimmora"_s), canonicalRoot));
        // The path begins with the same characters as the root but names a sibling folder, so a
        // plain prefix comparison would wrongly accept it.
        QVERIFY(!insideTree(dir.filePath(u"archive-other/x.glimmora"_s), canonicalRoot));
        QVERIFY(!insideTree(dir.filePath(u"outside.glimmora"_s), canonicalRoot));

        QVERIFY(sameFile(root + u"/entry.video/../new.glimmora"_s, root + u"/new.glimmora"_s));
        // Two documents without a file both have an empty path; they must not count as sharing
        // one.
        QVERIFY(!sameFile(QString(), QString()));
        const QString real = root + u"/real.glimmora"_s;
        QVERIFY(writeFile(real, "x"));
        QVERIFY(sameFile(dir.filePath(u"shortcut/real.glimmora"_s), real));
    }
};

GLIMMORA_TEST_MAIN(DocumentFilesTest)
#include "tst_documentfiles.moc"
