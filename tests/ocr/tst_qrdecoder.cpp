/*
 * Checks the QR decoder from two sides: whole images go through decodeQrText, while assembling the
 * texts and reading marked content are called directly. The images come from the test encoder,
 * drawn onto a larger canvas where position, number or size matters, and from the qrencode program
 * for large versions. Qt Test calls a test slot once for each row that its _data partner adds, and
 * the rows carry the expected result. A refused payload, a null image and an image without a code
 * all give the same empty list, so some tests first make sure that their input exists.
 */
#include "ocr/qrdecoder.h"
#include "ocr/qrdecoder_p.h"

#include "qrtestencoder.h"
#include "support/testsession.h"

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace glimmora;
using glimmora::test::encodeQr;
using glimmora::test::encodeQrText;
using glimmora::test::QrSegment;
using glimmora::test::QrStyle;

// Test data columns keep their values as QVariant, which needs a metatype for each column type.
// The macro specializes a Qt template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<glimmora::test::QrSegment>)
Q_DECLARE_METATYPE(glimmora::test::QrStyle)
Q_DECLARE_METATYPE(QList<glimmora::detail::QrPayload>)

namespace {

struct Placed {
    QImage code;
    QPoint at;
};

// Later codes are painted over earlier ones, so callers must choose positions that do not overlap.
// The image is null when Qt cannot allocate the size.
QImage canvas(QSize size, const QList<Placed>& codes, QColor ground = Qt::white,
              QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    if (image.isNull())
        return image;
    // A new QImage has undefined pixels; without the fill, noise would surround the codes.
    image.fill(ground);
    QPainter painter(&image);
    for (const Placed& placed : codes)
        painter.drawImage(placed.at, placed.code);
    return image;
}

QImage codeFor(int index, const QrStyle& style = {})
{
    return encodeQrText("Code " + QByteArray::number(index), style);
}

// `count` version-1 codes "Code 0" ... on a grid, optionally one more that is
// light on dark. The codes are shifted a little each, as codes on a real
// screen would be: a perfectly regular lattice of equal codes defeats the
// locator's finder-pattern grouping.
QImage grid(int count, bool withLightCode)
{
    QrStyle small;
    small.moduleSize = 3;
    const int gap = 30;
    const int cell = codeFor(0, small).width() + gap;
    // The remainders keep each shift at 0 to 29 pixels, below the gap of 30, so a shifted code
    // stays inside its cell. Code 1 goes to column 1, row 0, shifted by 37 % 30 = 7 across and 53
    // % 30 = 23 down.
    auto at = [&](int i) { return QPoint(i % 6 * cell + i * 37 % gap, i / 6 * cell + i * 53 % gap); };
    const int columns = 6;
    const int cellCount = count + (withLightCode ? 1 : 0);
    // Rounds up to whole rows: 33 cells give (33 + 5) / 6 = 6 rows, the last one holding three
    // codes.
    const int rows = (cellCount + columns - 1) / columns;
    QList<Placed> codes;
    for (int i = 0; i < count; ++i)
        codes.append({codeFor(i, small), at(i)});
    if (withLightCode) {
        QrStyle light = small;
        light.inverted = true;
        codes.append({encodeQrText("Light", light), at(count)});
    }
    return canvas(QSize(columns * cell, rows * cell), codes);
}

// Empty when the program is not on the search path; largeVersions() then skips its rows.
QString qrencodeProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("qrencode"));
}

} // namespace

class TestQrDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void payloadRules_data();
    void payloadRules();
    void imageForms_data();
    void imageForms();
    void largeVersions_data();
    void largeVersions();
    void orderingAndDuplicates();
    void payloadCap_data();
    void payloadCap();
    void sizeLimits_data();
    void sizeLimits();
    void assembly_data();
    void assembly();
    void markedContent_data();
    void markedContent();
};

void TestQrDecoder::payloadRules_data()
{
    QTest::addColumn<QList<QrSegment>>("segments");
    QTest::addColumn<QStringList>("expected");

    const QByteArray utf8 = QStringLiteral("Grüße aus Köln 🙂").toUtf8();
    QTest::newRow("utf-8 without eci") << QList<QrSegment>{QrSegment::bytes(utf8)}
                                       << QStringList{QStringLiteral("Grüße aus Köln 🙂")};
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue it. The bytes are then read
    // one by one as Latin-1: 0xC3 is Ã and 0x28 is the bracket.
    QTest::newRow("invalid utf-8 without eci is latin-1")
        << QList<QrSegment>{QrSegment::bytes("\xC3\x28")} << QStringList{QStringLiteral("\u00C3(")};
    // The literal is in two parts because a, b and c are hex digits, which would otherwise be read
    // as part of the \xBF escape.
    QTest::newRow("byte order mark dropped")
        << QList<QrSegment>{QrSegment::bytes("\xEF\xBB\xBF" "abc")} << QStringList{QStringLiteral("abc")};
    // A sequence that is merely cut off does not cause the fallback to Latin-1, which would have
    // given "abcÃ".
    QTest::newRow("unfinished sequence at the end left out")
        << QList<QrSegment>{QrSegment::bytes("abc\xC3")} << QStringList{QStringLiteral("abc")};
    QTest::newRow("only a byte order mark") << QList<QrSegment>{QrSegment::bytes("\xEF\xBB\xBF")}
                                            << QStringList{};
    QTest::newRow("eci 3 latin-1")
        << QList<QrSegment>{QrSegment::eciDesignator(3), QrSegment::bytes("caf\xE9")}
        << QStringList{QStringLiteral("café")};
    QTest::newRow("eci 1 latin-1")
        << QList<QrSegment>{QrSegment::eciDesignator(1), QrSegment::bytes("\xC3\x28")}
        << QStringList{QStringLiteral("\u00C3(")};
    QTest::newRow("eci 26 utf-8")
        << QList<QrSegment>{QrSegment::eciDesignator(26), QrSegment::bytes(utf8)}
        << QStringList{QStringLiteral("Grüße aus Köln 🙂")};
    // The same bytes as in the undeclared case above, but a declared UTF-8 leaves no fallback: the
    // payload is refused.
    QTest::newRow("eci 26 invalid utf-8")
        << QList<QrSegment>{QrSegment::eciDesignator(26), QrSegment::bytes("\xC3\x28")} << QStringList{};
    QTest::newRow("eci 27 ascii")
        << QList<QrSegment>{QrSegment::eciDesignator(27), QrSegment::bytes("plain text")}
        << QStringList{QStringLiteral("plain text")};
    QTest::newRow("eci 27 with a high byte")
        << QList<QrSegment>{QrSegment::eciDesignator(27), QrSegment::bytes("caf\xE9")} << QStringList{};
    // The bytes are plain ASCII and would decode under any fallback, so only the designator can
    // cause the refusal.
    QTest::newRow("eci 4 not supported")
        << QList<QrSegment>{QrSegment::eciDesignator(4), QrSegment::bytes("abc")} << QStringList{};
    QTest::newRow("eci 20 shift jis not supported")
        << QList<QrSegment>{QrSegment::eciDesignator(20), QrSegment::bytes("abc")} << QStringList{};
    QTest::newRow("kanji") << QList<QrSegment>{QrSegment::kanji("\x93\x5F\xE4\xAA")} << QStringList{};
    // One kanji segment refuses the whole symbol; the readable part before it is not given as a
    // partial text.
    QTest::newRow("kanji beside bytes")
        << QList<QrSegment>{QrSegment::bytes("Preis: "), QrSegment::kanji("\x93\x5F")} << QStringList{};
    QTest::newRow("numeric and bytes")
        << QList<QrSegment>{QrSegment::numeric("0123456789"), QrSegment::bytes(" Stück")}
        << QStringList{QStringLiteral("0123456789 Stück")};
    // Tab, carriage return and line feed pass unchanged. The control characters in the rows that
    // follow refuse the whole payload instead of being stripped from it.
    QTest::newRow("tabs and line breaks kept")
        << QList<QrSegment>{QrSegment::bytes("a\tb\r\nc\nd")} << QStringList{QStringLiteral("a\tb\r\nc\nd")};
    QTest::newRow("form feed") << QList<QrSegment>{QrSegment::bytes("a\fb")} << QStringList{};
    QTest::newRow("escape") << QList<QrSegment>{QrSegment::bytes("a\x1B[31mb")} << QStringList{};
    // The explicit length keeps the bytes after the NUL, where a plain literal would end at "a".
    QTest::newRow("nul") << QList<QrSegment>{QrSegment::bytes(QByteArray("a\0b", 3))} << QStringList{};
    // C2 85 is valid UTF-8 for U+0085, so it is the control character that is refused, not the
    // encoding. The space also ends the hex escape before the b.
    QTest::newRow("c1 control") << QList<QrSegment>{QrSegment::bytes("a\xC2\x85 b")} << QStringList{};
    QTest::newRow("empty payload") << QList<QrSegment>{QrSegment::bytes({})} << QStringList{};
}

void TestQrDecoder::payloadRules()
{
    QFETCH(QList<QrSegment>, segments);
    QFETCH(QStringList, expected);
    const QImage code = encodeQr(segments);
    // Without this check a failed encoding would pass the rows that expect nothing, since a null
    // image decodes to an empty list.
    QVERIFY(!code.isNull());
    QCOMPARE(decodeQrText(code), expected);
}

void TestQrDecoder::imageForms_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QStringList>("expected");

    const QStringList hello{QStringLiteral("Hallo Welt")};
    QTest::newRow("no code") << canvas(QSize(300, 200), {}) << QStringList{};
    QTest::newRow("dark on light") << encodeQrText("Hallo Welt") << hello;

    QrStyle style;
    style.inverted = true;
    QTest::newRow("light on dark") << encodeQrText("Hallo Welt", style) << hello;

    // Starting again from the defaults keeps each row to a single deviation.
    style = {};
    style.transparent = true;
    QTest::newRow("transparent ground") << encodeQrText("Hallo Welt", style) << hello;

    style = {};
    style.mirrored = true;
    QTest::newRow("mirrored") << encodeQrText("Hallo Welt", style) << hello;

    const QImage upright = encodeQrText("Hallo Welt");
    // Twice the width leaves room at any angle, as the diagonal of a square is only about 1.41
    // times its side.
    QImage rotated = canvas(QSize(2, 2) * upright.width(), {});
    {
        QPainter painter(&rotated);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Moving the origin to the middle makes the code turn about its own centre; it is then
        // drawn from minus half its size. The painter's scope ends before the image is handed to
        // the row.
        painter.translate(rotated.width() / 2.0, rotated.height() / 2.0);
        painter.rotate(30);
        painter.drawImage(-upright.width() / 2, -upright.height() / 2, upright);
    }
    QTest::newRow("rotated") << rotated << hello;

    QImage highDensity = encodeQrText("Hallo Welt");
    // Qt now reports half the logical size for the same pixels; the result must not depend on
    // that.
    highDensity.setDevicePixelRatio(2);
    QTest::newRow("device pixel ratio 2") << highDensity << hello;

    QTest::newRow("grey input") << encodeQrText("Hallo Welt").convertToFormat(QImage::Format_Grayscale8)
                                << hello;
    // Threshold dithering picks the closest colour for each pixel, so no dither pattern is mixed
    // into the modules.
    QTest::newRow("indexed input")
        << encodeQrText("Hallo Welt").convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither) << hello;
    QTest::newRow("null image") << QImage() << QStringList{};
}

void TestQrDecoder::imageForms()
{
    QFETCH(QImage, image);
    QFETCH(QStringList, expected);
    QCOMPARE(decodeQrText(image), expected);
}

void TestQrDecoder::largeVersions_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QByteArray>("text");

    const QByteArray mixed = "HELLO WORLD 0123456789012345678901234567890 and Grüße in bytes";
    QTest::newRow("version 9") << "9" << "H" << mixed;
    QTest::newRow("version 10") << "10" << "L" << mixed;
    QTest::newRow("version 26") << "26" << "Q" << mixed;
    QTest::newRow("version 27") << "27" << "M" << mixed;
    // 2900 bytes plus the two of "ä" make 2902, close to the 2953 that version 40 holds at level
    // L. The two-byte character at the end shows a lost or damaged last byte.
    QTest::newRow("version 40 full of bytes") << "40" << "L" << QByteArray(2900, 'x').append("\xC3\xA4");
}

// Character counts are wider from version 10 and from version 27 on; codes
// from an independent encoder prove the ranges, the multi-block layout and
// mixed numeric, alphanumeric and byte segments.
void TestQrDecoder::largeVersions()
{
    QFETCH(QString, version);
    QFETCH(QString, level);
    QFETCH(QByteArray, text);
    const QString program = qrencodeProgram();
    if (program.isEmpty())
        QSKIP("qrencode is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("input.txt"));
    QFile file(input);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing flushes the text to disk before the other process reads it.
    file.close();
    const QString png = dir.filePath(QStringLiteral("code.png"));
    QProcess qrencode;
    qrencode.start(program, {QStringLiteral("-v"), version, QStringLiteral("-l"), level, QStringLiteral("-s"),
                             QStringLiteral("3"), QStringLiteral("-r"), input, QStringLiteral("-o"), png});
    // False when the program fails to start or needs more than ten seconds, so the exit code below
    // belongs to a finished run.
    QVERIFY(qrencode.waitForFinished(10000));
    QCOMPARE(qrencode.exitCode(), 0);
    QCOMPARE(decodeQrText(QImage(png)), QStringList{QString::fromUtf8(text)});
}

void TestQrDecoder::orderingAndDuplicates()
{
    // Two codes share a top row: left before right. A code further right
    // but higher up comes before one further left and lower down.
    const QImage image = canvas(QSize(900, 500), {
        {encodeQrText("lower left"), QPoint(10, 300)},
        {encodeQrText("top right"), QPoint(600, 40)},
        {encodeQrText("top left"), QPoint(40, 40)},
        {encodeQrText("higher right"), QPoint(700, 280)},
        {encodeQrText("top left"), QPoint(320, 300)},
    });
    image.save(QStringLiteral("/tmp/glimmora-qr-ordering.png"));
    // "top left" occurs twice and is given once, at its first place in reading order, so five
    // codes give four texts. The parentheses keep the commas of the list from splitting the
    // macro's arguments.
    QCOMPARE(decodeQrText(image), (QStringList{QStringLiteral("top left"), QStringLiteral("top right"),
                                               QStringLiteral("higher right"), QStringLiteral("lower left")}));
}

void TestQrDecoder::payloadCap_data()
{
    QTest::addColumn<int>("darkCodes");
    QTest::addColumn<bool>("lightCode");
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<bool>("lightFound");

    QTest::newRow("33 codes give 32") << 33 << false << 32 << false;
    // The dark codes alone reach the cap of 32, so the light one is missing although it is in the
    // image.
    QTest::newRow("32 dark codes skip the inverted pass") << 32 << true << 32 << false;
    QTest::newRow("31 dark codes leave room for a light one") << 31 << true << 32 << true;
}

void TestQrDecoder::payloadCap()
{
    QFETCH(int, darkCodes);
    QFETCH(bool, lightCode);
    QFETCH(int, expectedCount);
    QFETCH(bool, lightFound);
    const QStringList texts = decodeQrText(grid(darkCodes, lightCode));
    QCOMPARE(texts.size(), expectedCount);
    QCOMPARE(texts.contains(QStringLiteral("Light")), lightFound);
    // A right count alone could hide a misread code, so each text must also be one that was drawn.
    for (const QString& text : texts)
        QVERIFY2(text == QLatin1String("Light") || text.startsWith(QLatin1String("Code ")), qPrintable(text));
}

void TestQrDecoder::sizeLimits_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("decoded");

    // The first three rows have about 1.6 million pixels, so the side length alone decides. The
    // last two keep both sides within 16384, so there the pixel count decides.
    QTest::newRow("16384 wide") << QSize(16384, 100) << true;
    QTest::newRow("16385 wide") << QSize(16385, 100) << false;
    QTest::newRow("16385 high") << QSize(100, 16385) << false;
    QTest::newRow("31,997,952 px") << QSize(16384, 1953) << true;
    QTest::newRow("32,001,649 px") << QSize(5657, 5657) << false;
}

void TestQrDecoder::sizeLimits()
{
    QFETCH(QSize, size);
    QFETCH(bool, decoded);
    QrStyle small;
    small.moduleSize = 3;
    // Grey needs one byte per pixel, about 32 MB for the largest rows instead of 128 MB in RGB32.
    const QImage image = canvas(size, {{encodeQrText("Grenze", small), QPoint(0, 0)}}, Qt::white,
                                QImage::Format_Grayscale8);
    // A null canvas would give an empty list and pass the rows that expect no text.
    QVERIFY(!image.isNull());
    QCOMPARE(decodeQrText(image), decoded ? QStringList{QStringLiteral("Grenze")} : QStringList{});
}

void TestQrDecoder::assembly_data()
{
    using detail::QrPayload;
    QTest::addColumn<QList<QrPayload>>("payloads");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("none") << QList<QrPayload>{} << QStringList{};
    // The second number is the row and sorts first, the first number is the column: "a" at column
    // 900 of row 0 comes before "b" at column 10 of row 10.
    QTest::newRow("by row, then column")
        << QList<QrPayload>{{50, 10, "c"}, {0, 20, "d"}, {10, 10, "b"}, {900, 0, "a"}}
        << QStringList{"a", "b", "c", "d"};
    QTest::newRow("repeated text once, case matters")
        << QList<QrPayload>{{0, 0, "Link"}, {0, 5, "link"}, {0, 9, "Link"}} << QStringList{"Link", "link"};

    const QString half(32767, QLatin1Char('a'));
    // 32767 + 1 for the separator + 32768 = 65536, which still fits.
    QTest::newRow("exactly 65,536 with separator")
        << QList<QrPayload>{{0, 0, half}, {0, 1, half + 'b'}} << QStringList{half, half + 'b'};
    // The second text is one character longer, making 65537. Assembly stops there, so "short" is
    // left out although it would fit after the first text.
    QTest::newRow("cut at the first that does not fit, even before a shorter one")
        << QList<QrPayload>{{0, 0, half}, {0, 1, half + "bc"}, {0, 2, "short"}} << QStringList{half};
    QTest::newRow("repeats do not count toward the limit")
        << QList<QrPayload>{{0, 0, half}, {0, 1, half}, {0, 2, half + 'b'}} << QStringList{half, half + 'b'};
    QTest::newRow("a single text over the limit")
        << QList<QrPayload>{{0, 0, QString(65537, QLatin1Char('x'))}, {0, 1, "after"}} << QStringList{};
}

void TestQrDecoder::assembly()
{
    QFETCH(QList<detail::QrPayload>, payloads);
    QFETCH(QStringList, expected);
    QCOMPARE(detail::assembleQrTexts(payloads), expected);
}

// What a reader that hands out no codewords gives: content with its channel
// interpretations marked in line.
void TestQrDecoder::markedContent_data()
{
    QTest::addColumn<QByteArray>("symbol");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("eci");

    // After ]Q1 a backslash is ordinary content, so even \000026 stays in the payload as text.
    // After ]Q2 the same characters are a designator.
    QTest::newRow("no interpretations marked, backslashes as they are")
        << QByteArray("]Q1a\\b\\000026") << true << QByteArray("a\\b\\000026") << 0;
    QTest::newRow("marked, none given") << QByteArray("]Q2plain") << true << QByteArray("plain") << 0;
    QTest::newRow("UTF-8 declared") << QByteArray("]Q2\\000026Gr\xc3\xb6\xc3\x9f" "e") << true
                                    << QByteArray("Gr\xc3\xb6\xc3\x9f" "e") << 26;
    // The six digits end before the C, so the designator is 3 and the content begins with the
    // drive letter.
    QTest::newRow("doubled backslash is one") << QByteArray("]Q2\\000003C:\\\\temp") << true
                                              << QByteArray("C:\\temp") << 3;
    // Both designators are taken out and the pieces joined, but only one number is kept, here 26
    // for the earlier "ab" as well.
    QTest::newRow("the last interpretation counts") << QByteArray("]Q2\\000003ab\\000026cd") << true
                                                    << QByteArray("abcd") << 26;
    QTest::newRow("cut-off designator") << QByteArray("]Q2ab\\0000") << false << QByteArray() << 0;
    QTest::newRow("designator of no number") << QByteArray("]Q2\\00x026ab") << false << QByteArray() << 0;
    QTest::newRow("no symbology identifier") << QByteArray("plain") << false << QByteArray() << 0;
    // Identifier and content are well formed, so only the length can make this invalid.
    QTest::newRow("overlong") << QByteArray("]Q1") + QByteArray(8896, 'x') << false << QByteArray() << 0;
}

void TestQrDecoder::markedContent()
{
    QFETCH(QByteArray, symbol);
    QFETCH(bool, valid);
    QFETCH(QByteArray, payload);
    QFETCH(int, eci);
    const std::optional<detail::QrData> data = detail::qrDataFromMarkedContent(symbol);
    QCOMPARE(data.has_value(), valid);
    // An invalid symbol yields no data to look into; the payload and number in such rows are only
    // placeholders.
    if (!valid)
        return;
    QCOMPARE(data->payload, payload);
    QCOMPARE(data->eci, eci);
    QVERIFY(!data->kanji);
}

GLIMMORA_TEST_MAIN(TestQrDecoder)

#include "tst_qrdecoder.moc"
