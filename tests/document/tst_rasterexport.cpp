/*
 * Calls exportRaster with small documents and checks what lands on disk. The input comes from
 * halfTransparent(), sometimes with its id cleared so that rendering itself must fail, and each
 * test writes into a temporary directory of its own. Successful exports are compared with a file
 * signature, with the picture from renderDocument, or with a JPEG encoded in the test. Refused
 * exports are judged by the returned message and by what is, or is not, left at the target path.
 */
#include "document/limitedbuffer.h"
#include "document/rasterexport.h"
#include "document/render.h"
#include "support/testfiles.h"
#include "support/testsession.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

using namespace glimmora;

namespace {

// Both texts are compared verbatim with the message the exporter returns, so a rewording there has
// to be repeated here.
const QString kFormatRefused = QStringLiteral("Für den Rasterexport werden PNG und JPEG unterstützt.");
const QString kJpegBackground = QStringLiteral("Der JPEG-Hintergrund muss vollständig deckend sein.");

// Left half opaque red, right half fully transparent, with a blue redaction.
DocumentState halfTransparent()
{
    QImage base(40, 20, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the painter below covers only the left half, so the
    // fill is what makes the right half transparent.
    base.fill(Qt::transparent);
    {
        QPainter painter(&base);
        painter.fillRect(0, 0, 20, 20, Qt::red);
    }
    Annotation redaction;
    redaction.id = QStringLiteral("r");
    redaction.kind = AnnotationKind::Redaction;
    // Covers pixels 2 to 7 both ways, inside the red half. A probe at (4, 4) therefore reads blue,
    // while (30, 10) stays transparent.
    redaction.bounds = QRectF(2, 2, 6, 6);
    redaction.fill = Qt::blue;
    DocumentState state;
    state.id = QStringLiteral("doc");
    state.baseImage = base;
    state.annotations = {redaction};
    return state;
}

// A file that is missing or cannot be read gives an empty array, which fails the signature and
// content checks made on it.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage decoded(const QString& path)
{
    QImageReader reader(path);
    // The decoder is picked by the bytes in the file, so the path's suffix has no part in the
    // result.
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

} // namespace

class TestRasterExport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs each private slot as a test; one ending in _data only supplies rows to the slot
    // of the same name without that ending.
    void formats_data();
    void formats();
    void jpegBackgroundRefusedBeforeRendering_data();
    void jpegBackgroundRefusedBeforeRendering();
    void pngKeepsAlpha();
    void jpegFillsTransparency();
    void failuresKeepTheOldFile();
    void unopenableTarget();
};

void TestRasterExport::formats_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("signature"); // empty: refused

    // The hex escape ends before the P, which is not a hex digit, so this is four bytes.
    const QByteArray png("\x89PNG");
    const QByteArray jpeg("\xff\xd8\xff");
    for (const char* word : {"PNG", "png", "Png", "pNg"})
        QTest::newRow(word) << QByteArray(word) << png;
    for (const char* word : {"jpg", "JPG", "jpeg", "JPEG", "JpEg"})
        QTest::newRow(word) << QByteArray(word) << jpeg;
    // Near misses such as a shortened word or a leading space show that the whole word has to
    // match, ignoring only case.
    for (const char* word : {"webp", "", "gif", "pn", "jpe", " png"})
        QTest::newRow(*word ? word : "empty") << QByteArray(word) << QByteArray();
}

void TestRasterExport::formats()
{
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, signature);
    QTemporaryDir dir;
    // The path has no suffix, so only the format argument can decide the encoding.
    const QString path = dir.filePath(QStringLiteral("out"));
    // Starts non-empty so that the success branch proves the exporter clears an old message.
    QString error = QStringLiteral("stale");
    const bool ok = exportRaster(path, halfTransparent(), format, Qt::white, &error);
    QCOMPARE(ok, !signature.isEmpty());
    if (ok) {
        QVERIFY(error.isEmpty());
        QVERIFY(readAll(path).startsWith(signature));
    } else {
        QCOMPARE(error, kFormatRefused);
        QVERIFY(!QFile::exists(path));
    }
}

// An unusable background is refused before anything is rendered: the
// message is the background's even for a document that cannot render.
void TestRasterExport::jpegBackgroundRefusedBeforeRendering_data()
{
    QTest::addColumn<QColor>("background");
    // One level below opaque is the tightest case that must be refused.
    QTest::newRow("alpha 254") << QColor(255, 255, 255, 254);
    QTest::newRow("transparent") << QColor(Qt::transparent);
    // An invalid QColor still reports alpha 255, so checking alpha alone would let it through.
    QTest::newRow("invalid") << QColor();
}

void TestRasterExport::jpegBackgroundRefusedBeforeRendering()
{
    QFETCH(QColor, background);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.jpg"));
    DocumentState broken = halfTransparent();
    // Without an id the document cannot be rendered. Getting the background message anyway shows
    // which check comes first.
    broken.id.clear();
    QString error;
    QVERIFY(!exportRaster(path, broken, "jpeg", background, &error));
    QCOMPARE(error, kJpegBackground);
    QVERIFY(!exportRaster(path, halfTransparent(), "JPG", background, &error));
    QCOMPARE(error, kJpegBackground);
    QVERIFY(!QFile::exists(path));
    // The colour means nothing to a PNG.
    QVERIFY(exportRaster(path, halfTransparent(), "png", background, &error));
}

void TestRasterExport::pngKeepsAlpha()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.png"));
    const DocumentState state = halfTransparent();
    // Green would show up in the comparison below if the PNG path blended the background in. The
    // null pointer shows that a caller may do without the message.
    QVERIFY(exportRaster(path, state, "PNG", Qt::green, nullptr));
    const QByteArray bytes = readAll(path);
    // Chunk names stand uncompressed in a PNG, so a byte search is enough to rule out text and a
    // colour profile.
    QVERIFY(!bytes.contains("tEXt") && !bytes.contains("iCCP"));
    // Image equality also depends on the format, so the decoded picture is brought to the one the
    // renderer returns.
    const QImage image = decoded(path).convertToFormat(QImage::Format_ARGB32);
    const QImage rendered = renderDocument(state);
    QCOMPARE(image.size(), rendered.size());
    QCOMPARE(image, rendered);
    QCOMPARE(qAlpha(image.pixel(30, 10)), 0);
    QCOMPARE(image.pixel(4, 4), qRgb(0, 0, 255));
}

void TestRasterExport::jpegFillsTransparency()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.jpg"));
    const QColor background(20, 200, 60);
    const DocumentState state = halfTransparent();
    QVERIFY(exportRaster(path, state, "jpeg", background, nullptr));

    // The file is the opaque composition encoded at quality 95.
    QImage opaque(state.baseImage.size(), QImage::Format_RGB32);
    opaque.fill(background);
    {
        QPainter painter(&opaque);
        painter.drawImage(0, 0, pixelsOnly(renderDocument(state)));
    }
    QByteArray expected;
    QBuffer buffer(&expected);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(95);
    QVERIFY(writer.write(opaque));
    // Equal bytes need the same pixels, the same quality and no added metadata, which makes this
    // stricter than comparing decoded colours.
    QCOMPARE(readAll(path), expected);

    const QImage image = decoded(path);
    // JPEG is lossy, hence the tolerance. The probe lies 12 pixels right of the red edge at x =
    // 20, away from its artefacts.
    const QColor right = image.pixelColor(32, 10);
    QVERIFY(std::abs(right.red() - 20) < 8 && std::abs(right.green() - 200) < 8
            && std::abs(right.blue() - 60) < 8);
}

void TestRasterExport::failuresKeepTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.png"));
    const QByteArray old("old contents");
    QVERIFY(test::writeFile(path, old));

    QString error;
    DocumentState broken = halfTransparent();
    // The three refusals have different causes: a document that cannot render, an unknown format
    // and a translucent JPEG background.
    broken.id.clear();
    QVERIFY(!exportRaster(path, broken, "png", Qt::white, &error));
    QCOMPARE(error, QStringLiteral("Ungültige Dokumentkennung."));
    QVERIFY(!exportRaster(path, halfTransparent(), "tiff", Qt::white, &error));
    QVERIFY(!exportRaster(path, halfTransparent(), "jpg", QColor(0, 0, 0, 10), &error));
    QCOMPARE(readAll(path), old);
    // Hidden files are listed too, so a temporary file left behind by a failed export would be
    // noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.png"});

    // The same path then accepts a good export, so the refusals above were not caused by the
    // target itself.
    QVERIFY(exportRaster(path, halfTransparent(), "png", Qt::white, &error));
    QVERIFY(readAll(path).startsWith("\x89PNG"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.png"});
}

void TestRasterExport::unopenableTarget()
{
    QTemporaryDir dir;
    // The parent of the target is a plain file, so nothing can be created
    // there (whatever the user's rights).
    const QString blocker = dir.filePath(QStringLiteral("file"));
    QVERIFY(test::writeFile(blocker, "x"));
    QString error;
    QVERIFY(!exportRaster(blocker + QStringLiteral("/out.png"), halfTransparent(), "png",
                          Qt::white, &error));
    const QString prefix = QStringLiteral("Die Exportdatei kann nicht geöffnet werden: ");
    // The size check demands some reason after the fixed prefix.
    QVERIFY2(error.startsWith(prefix) && error.size() > prefix.size(), qPrintable(error));
    QCOMPARE(readAll(blocker), QByteArray("x"));
}

GLIMMORA_TEST_MAIN(TestRasterExport)
#include "tst_rasterexport.moc"
