#include "ocr/qrdecoder.h"
#include "ocr/qrdecoder_p.h"

#include <QPainter>
#include <QStringDecoder>

#include <algorithm>
#include <exception>
#include <thread>

// The library's text accessors change type with this switch; we only read raw
// data, but the headers must agree with how the library was built.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#if __has_include(<ZXing/Version.h>)
#include <ZXing/Version.h>
#else
#include <ZXing/ZXVersion.h>
#endif

namespace glimmora {
namespace detail {
namespace {

constexpr int maxImageSide = 16384;
constexpr qint64 maxImageArea = 32'000'000;
constexpr int maxPayloads = 32;
constexpr qsizetype maxPayloadBytes = 8895;
constexpr qsizetype maxJoinedLength = 65536;
constexpr int maxLocatorRounds = 8;

class BitReader
{
public:
    explicit BitReader(const QByteArray& bytes) : m_bytes(bytes) {}

    qsizetype remaining() const { return qsizetype(m_bytes.size()) * 8 - m_position; }

    // Callers check remaining() first.
    int take(int count)
    {
        int value = 0;
        for (int i = 0; i < count; ++i, ++m_position) {
            const auto byte = static_cast<unsigned char>(m_bytes.at(m_position / 8));
            value = (value << 1) | ((byte >> (7 - m_position % 8)) & 1);
        }
        return value;
    }

    bool take(int count, int* value)
    {
        if (remaining() < count)
            return false;
        *value = take(count);
        return true;
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_position = 0;
};

// 0 for versions 1-9, 1 for 10-26, 2 for 27-40, -1 when the amount of data
// fits no version. The data capacity grows strictly with the version, so the
// amount of error-corrected data tells the range without the symbol size.
int versionRange(qsizetype dataCodewords, char ecLevel)
{
    struct Capacity {
        char level;
        int version9;
        int version26;
        int version40;
    };
    static constexpr Capacity capacities[] = {
        {'L', 232, 1370, 2956},
        {'M', 182, 1062, 2334},
        {'Q', 132, 754, 1666},
        {'H', 100, 596, 1276},
    };
    for (const Capacity& capacity : capacities) {
        if (capacity.level != ecLevel)
            continue;
        if (dataCodewords <= 0 || dataCodewords > capacity.version40)
            return -1;
        if (dataCodewords <= capacity.version9)
            return 0;
        return dataCodewords <= capacity.version26 ? 1 : 2;
    }
    return -1;
}

bool appendDigits(QByteArray& payload, int value, int digits)
{
    char text[3];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = char('0' + value % 10);
        value /= 10;
    }
    if (value != 0)
        return false;
    payload.append(text, digits);
    return true;
}

bool readNumeric(BitReader& bits, int count, QByteArray& payload)
{
    for (; count >= 3; count -= 3) {
        int value = 0;
        if (!bits.take(10, &value) || !appendDigits(payload, value, 3))
            return false;
    }
    if (count > 0) {
        const int width = count == 2 ? 7 : 4;
        int value = 0;
        if (!bits.take(width, &value) || !appendDigits(payload, value, count))
            return false;
    }
    return true;
}

bool readAlphanumeric(BitReader& bits, int count, QByteArray& payload)
{
    static constexpr char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    for (; count >= 2; count -= 2) {
        int value = 0;
        if (!bits.take(11, &value) || value >= 45 * 45)
            return false;
        payload.append(alphabet[value / 45]);
        payload.append(alphabet[value % 45]);
    }
    if (count == 1) {
        int value = 0;
        if (!bits.take(6, &value) || value >= 45)
            return false;
        payload.append(alphabet[value]);
    }
    return true;
}

bool readBytes(BitReader& bits, int count, QByteArray& payload)
{
    if (bits.remaining() < qsizetype(count) * 8)
        return false;
    for (int i = 0; i < count; ++i)
        payload.append(char(bits.take(8)));
    return true;
}

bool readKanji(BitReader& bits, int count, QByteArray& payload)
{
    if (bits.remaining() < qsizetype(count) * 13)
        return false;
    for (int i = 0; i < count; ++i) {
        const int value = bits.take(13);
        const int packed = ((value / 0xC0) << 8) | (value % 0xC0);
        const int shiftJis = packed + 0x8140 <= 0x9FFC ? packed + 0x8140 : packed + 0xC140;
        payload.append(char(shiftJis >> 8));
        payload.append(char(shiftJis & 0xFF));
    }
    return true;
}

bool readEci(BitReader& bits, int* eci)
{
    int first = 0;
    if (!bits.take(8, &first))
        return false;
    int rest = 0;
    if ((first & 0x80) == 0) {
        *eci = first;
    } else if ((first & 0xC0) == 0x80) {
        if (!bits.take(8, &rest))
            return false;
        *eci = ((first & 0x3F) << 8) | rest;
    } else if ((first & 0xE0) == 0xC0) {
        if (!bits.take(16, &rest))
            return false;
        *eci = ((first & 0x1F) << 16) | rest;
    } else {
        return false;
    }
    return true;
}

// White stands in for transparency, and the pixels are taken one for one:
// a high-density capture must not be scaled down to its logical size. The
// result is grey when the picture is, opaque 32-bit RGB otherwise.
QImage opaqueOverWhite(const QImage& image)
{
    QImage source = image;
    source.setDevicePixelRatio(1);
    if (source.format() == QImage::Format_Grayscale8)
        return source;
    if (!source.hasAlphaChannel())
        return source.convertToFormat(QImage::Format_RGB32);
    QImage colour(source.size(), QImage::Format_RGB32);
    if (colour.isNull())
        return {};
    colour.fill(Qt::white);
    QPainter painter(&colour);
    painter.drawImage(QPoint(0, 0), source);
    return colour;
}

// Integer luma weights, several times faster than the general conversion,
// which matters on every capture that holds no code; `flip` 0xff gives the
// negative. Blocks of a fixed length let the compiler use vector
// instructions at the project's optimisation level.
void lumaRow(const QRgb* __restrict in, uchar* __restrict out, int width, uchar flip)
{
    const auto luma = [flip](QRgb pixel) {
        return uchar(flip ^ ((306 * qRed(pixel) + 601 * qGreen(pixel) + 117 * qBlue(pixel) + 512) >> 10));
    };
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        for (int i = 0; i < 16; ++i)
            out[x + i] = luma(in[x + i]);
    }
    for (; x < width; ++x)
        out[x] = luma(in[x]);
}

// The grey picture the search reads, or its negative, from what
// opaqueOverWhite gave; null when memory runs out.
QImage greyOf(const QImage& opaque, bool negative)
{
    if (opaque.format() == QImage::Format_Grayscale8) {
        if (!negative)
            return opaque;
        QImage inverted = opaque.copy();
        inverted.invertPixels();
        return inverted;
    }
    QImage grey(opaque.size(), QImage::Format_Grayscale8);
    if (opaque.isNull() || grey.isNull())
        return {};
    const uchar flip = negative ? 0xff : 0;
    const int width = opaque.width();
    for (int y = 0; y < opaque.height(); ++y)
        lumaRow(reinterpret_cast<const QRgb*>(opaque.constScanLine(y)), grey.scanLine(y), width, flip);
    return grey;
}

// Takes the payload of one located symbol when its text is accepted.
void examine(const ZXing::Result& result, QSize imageSize, QList<QrPayload>& payloads)
{
    if (!result.isValid() || result.format() != ZXing::BarcodeFormat::QRCode)
        return;
#if ZXING_VERSION_MAJOR >= 2
    // Version 2 hands out no codewords, only the content with its channel
    // interpretations marked.
    const ZXing::ByteArray marked = result.bytesECI();
    const std::optional<QrData> data =
        qrDataFromMarkedContent(QByteArray(reinterpret_cast<const char*>(marked.data()), qsizetype(marked.size())));
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The error-corrected data codewords; the library's own text forms hide
    // the segment modes and the channel interpretation we judge by.
    const ZXing::ByteArray& raw = result.rawBytes();
#pragma GCC diagnostic pop
    const std::string level = result.ecLevel();
    if (level.size() != 1)
        return;
    const QByteArray codewords(reinterpret_cast<const char*>(raw.data()), qsizetype(raw.size()));
    const std::optional<QrData> data = parseQrDataCodewords(codewords, level.front());
#endif
    if (!data)
        return;
    const std::optional<QString> text = qrPayloadText(*data);
    if (!text || text->isEmpty())
        return;
    const ZXing::Position& corners = result.position();
    int x = corners[0].x;
    int y = corners[0].y;
    for (int corner = 1; corner < 4; ++corner) {
        x = std::min(x, corners[corner].x);
        y = std::min(y, corners[corner].y);
    }
    payloads.append({std::min(x, imageSize.width()), std::min(y, imageSize.height()), *text});
}

// One pass of the locator over the grey image; appends what it accepts.
// The library misses codes when many stand close together, so every code
// found is painted over with the light colour and the rest is searched
// again, a bounded number of rounds. True when the image was painted on.
bool scanPass(QImage& grey, QList<QrPayload>& payloads)
{
    bool painted = false;
    for (int round = 0; round < maxLocatorRounds; ++round) {
        const int room = maxPayloads - int(payloads.size());
        if (room <= 0)
            return painted;
#if ZXING_VERSION_MAJOR >= 2
        ZXing::ReaderOptions hints;
#else
        ZXing::DecodeHints hints;
#endif
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        hints.setMaxNumberOfSymbols(uint8_t(room));
        const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                    int(grey.bytesPerLine()));
        ZXing::Results results;
        try {
            results = ZXing::ReadBarcodes(view, hints);
        } catch (const std::exception&) {
            return painted; // out of memory inside the library: nothing more is found
        }
        if (results.empty())
            return painted;

        const auto examined = std::min<std::size_t>(results.size(), std::size_t(room));
        for (std::size_t i = 0; i < examined; ++i)
            examine(results[i], grey.size(), payloads);
        if (round + 1 == maxLocatorRounds)
            return painted;

        QPainter painter(&grey);
        if (!painter.isActive())
            return painted;
        painted = true;
        // The pen covers the outermost modules the corner points run through.
        painter.setPen(QPen(Qt::white, 4));
        painter.setBrush(Qt::white);
        for (const ZXing::Result& result : results) {
            QPolygon outline;
            for (const ZXing::PointI& corner : result.position())
                outline << QPoint(corner.x, corner.y);
            painter.drawPolygon(outline);
        }
    }
    return painted;
}

} // namespace

std::optional<QrData> parseQrDataCodewords(const QByteArray& dataCodewords, char ecLevel)
{
    const int range = versionRange(dataCodewords.size(), ecLevel);
    if (range < 0)
        return {};
    static constexpr int numericCountBits[] = {10, 12, 14};
    static constexpr int alphanumericCountBits[] = {9, 11, 13};
    static constexpr int byteCountBits[] = {8, 16, 16};
    static constexpr int kanjiCountBits[] = {8, 10, 12};

    QrData data;
    BitReader bits(dataCodewords);
    while (bits.remaining() >= 4) {
        const int mode = bits.take(4);
        int count = 0;
        bool ok = true;
        switch (mode) {
        case 0x1:
            ok = bits.take(numericCountBits[range], &count)
                && data.payload.size() + count <= maxPayloadBytes
                && readNumeric(bits, count, data.payload);
            break;
        case 0x2:
            ok = bits.take(alphanumericCountBits[range], &count)
                && data.payload.size() + count <= maxPayloadBytes
                && readAlphanumeric(bits, count, data.payload);
            break;
        case 0x4:
            ok = bits.take(byteCountBits[range], &count)
                && data.payload.size() + count <= maxPayloadBytes
                && readBytes(bits, count, data.payload);
            break;
        case 0x8:
            ok = bits.take(kanjiCountBits[range], &count)
                && data.payload.size() + 2 * qsizetype(count) <= maxPayloadBytes
                && readKanji(bits, count, data.payload);
            data.kanji = true;
            break;
        case 0x7:
            ok = readEci(bits, &data.eci);
            break;
        default:
            // The terminator, and modes that carry no text of their own
            // (structured append, FNC1), end the data.
            return data;
        }
        if (!ok)
            return {};
    }
    return data;
}

std::optional<QrData> qrDataFromMarkedContent(const QByteArray& symbol)
{
    // The symbology identifier leads: "]Q" and a modifier, even where the
    // channel interpretations are marked in what follows.
    if (symbol.size() < 3 || symbol.at(0) != ']' || symbol.at(1) != 'Q' || symbol.at(2) < '0' || symbol.at(2) > '9')
        return {};
    const bool marked = (symbol.at(2) - '0') % 2 == 0 && symbol.at(2) != '0';
    const QByteArray content = symbol.mid(3);
    QrData data;
    if (!marked) {
        data.payload = content;
    } else {
        // "\dddddd" opens a channel interpretation, "\\" is one backslash.
        for (qsizetype i = 0; i < content.size(); ++i) {
            if (content.at(i) != '\\') {
                data.payload.append(content.at(i));
                continue;
            }
            if (i + 1 < content.size() && content.at(i + 1) == '\\') {
                data.payload.append('\\');
                ++i;
                continue;
            }
            if (i + 6 >= content.size())
                return {};
            bool ok = false;
            const int eci = content.mid(i + 1, 6).toInt(&ok);
            if (!ok || eci < 0)
                return {};
            // As in the codewords, the last interpretation given counts.
            data.eci = eci;
            i += 6;
        }
    }
    if (data.payload.size() > maxPayloadBytes)
        return {};
    return data;
}

std::optional<QString> qrPayloadText(const QrData& data)
{
    const QByteArray& payload = data.payload;
    if (payload.isEmpty() || payload.size() > maxPayloadBytes || data.kanji)
        return {};

    QString text;
    switch (data.eci) {
    case 0: {
        // Codes without a declared character set are mostly UTF-8 in
        // practice, Latin-1 by the standard.
        QStringDecoder decoder(QStringDecoder::Utf8);
        text = decoder.decode(payload);
        if (decoder.hasError())
            text = QString::fromLatin1(payload);
        break;
    }
    case 1:
    case 3:
        text = QString::fromLatin1(payload);
        break;
    case 26: {
        QStringDecoder decoder(QStringDecoder::Utf8);
        text = decoder.decode(payload);
        if (decoder.hasError())
            return {};
        break;
    }
    case 27: {
        for (const char byte : payload) {
            if (static_cast<unsigned char>(byte) >= 0x80)
                return {};
        }
        QStringDecoder decoder(QStringDecoder::Utf8);
        text = decoder.decode(payload);
        break;
    }
    default:
        return {};
    }

    for (const QChar unit : std::as_const(text)) {
        if (unit.category() == QChar::Other_Control && unit != u'\t' && unit != u'\n' && unit != u'\r')
            return {};
    }
    return text;
}

QList<QString> assembleQrTexts(QList<QrPayload> payloads)
{
    std::stable_sort(payloads.begin(), payloads.end(), [](const QrPayload& a, const QrPayload& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    QList<QString> texts;
    qsizetype total = 0;
    for (const QrPayload& payload : std::as_const(payloads)) {
        if (texts.contains(payload.text))
            continue;
        total += payload.text.size() + (texts.isEmpty() ? 0 : 1);
        if (total > maxJoinedLength)
            break;
        texts.append(payload.text);
    }
    return texts;
}

} // namespace detail

QList<QString> decodeQrText(const QImage& image)
{
    using namespace detail;
    if (image.isNull() || image.width() > maxImageSide || image.height() > maxImageSide
        || qint64(image.width()) * image.height() > maxImageArea)
        return {};
    const QImage opaque = opaqueOverWhite(image);
    if (opaque.isNull())
        return {};

    // Light codes on dark ground only show up in the negative. It is made
    // and searched on a thread of its own while the positive is: most
    // pictures hold no code, and then the two searches are independent.
    // Where the positive search found or painted over something, the
    // negative one runs again afterwards on the painted picture with the
    // room left, as it always would.
    QList<QrPayload> negativePayloads;
    bool negativeDone = false;
    std::thread negativeSearch;
    try {
        negativeSearch = std::thread([&opaque, &negativePayloads, &negativeDone] {
            try {
                QImage negative = greyOf(opaque, true);
                if (negative.isNull())
                    return; // searched again below
                scanPass(negative, negativePayloads);
                negativeDone = true;
            } catch (const std::exception&) {
                // Out of memory: the negative is searched again below.
            }
        });
    } catch (const std::exception&) {
        // No thread to be had: the negative is searched below.
    }

    QList<QrPayload> payloads;
    bool painted = false;
    QImage grey;
    try {
        grey = greyOf(opaque, false);
        if (!grey.isNull())
            painted = scanPass(grey, payloads);
    } catch (...) {
        if (negativeSearch.joinable())
            negativeSearch.join();
        throw;
    }
    if (negativeSearch.joinable())
        negativeSearch.join();
    if (grey.isNull())
        return {};
    if (payloads.size() >= maxPayloads)
        return assembleQrTexts(std::move(payloads));
    if (!painted && payloads.isEmpty() && negativeDone)
        return assembleQrTexts(std::move(negativePayloads));

    negativePayloads.clear();
    grey.invertPixels();
    if (grey.isNull())
        return {};
    scanPass(grey, payloads);
    return assembleQrTexts(std::move(payloads));
}

} // namespace glimmora
