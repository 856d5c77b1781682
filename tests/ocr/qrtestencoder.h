/*
 * Turns a list of segments into a QR module matrix and, on request, into an image. encodeQrModules
 * writes the segments into one bit stream, picks the smallest version that holds it, pads it and
 * appends the error correction. It then draws the fixed patterns before the data, because the data
 * path finds its way by skipping the modules already marked as function modules. encodeQr paints
 * that matrix in the chosen style, and an empty matrix becomes a null image.
 */
#pragma once

// A small QR encoder for test fixtures that ready-made tools cannot make:
// declared character sets (ECI), Kanji segments, arbitrary bytes, mirrored
// symbols. Error correction level L, versions 1 to 5 (one block), mask 0.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace glimmora::test {

// One run of data in a single mode. Eci uses the number and leaves data empty; the other modes use
// data and ignore eci. The enum values are internal, as the encoder writes the mode indicators
// itself.
struct QrSegment {
    enum Mode { Bytes, Kanji, Eci, Numeric };
    Mode mode = Bytes;
    QByteArray data; // raw bytes, Shift JIS pairs for Kanji, digits for Numeric
    int eci = 0;

    static QrSegment bytes(const QByteArray& data) { return {Bytes, data, 0}; }
    static QrSegment kanji(const QByteArray& shiftJis) { return {Kanji, shiftJis, 0}; }
    static QrSegment eciDesignator(int value) { return {Eci, {}, value}; }
    static QrSegment numeric(const QByteArray& digits) { return {Numeric, digits, 0}; }
};

struct QrStyle {
    int moduleSize = 4;
    bool mirrored = false;    // transposed, as seen from the back of the sheet
    bool inverted = false;    // light modules on a dark ground
    bool transparent = false; // light modules and the quiet zone fully transparent
};

namespace qrdetail {

// Multiplies in GF(256), taking the bits of y from the top: z is doubled, reduced by 0x11D when it
// leaves eight bits, then x is added by XOR. Both factors must lie in 0 to 255. Example: 0x80
// times 2 doubles to 0x100, which reduces to 0x1D.
inline int gfMultiply(int x, int y)
{
    int z = 0;
    for (int i = 7; i >= 0; --i) {
        z = (z << 1) ^ ((z >> 7) * 0x11D);
        z ^= ((y >> i) & 1) * x;
    }
    return z;
}

// Returns the Reed-Solomon remainder of data, `degree` codewords long. The divisor is the product
// of (x + 2^i) for i below degree, highest power first, with its leading 1 left out. For degree 2
// it grows from [0, 1] over [1, 1] to [3, 2], that is x^2 + 3x + 2.
inline std::vector<int> errorCorrection(const std::vector<int>& data, int degree)
{
    std::vector<int> divisor(degree, 0);
    divisor[degree - 1] = 1;
    int root = 1;
    for (int i = 0; i < degree; ++i) {
        for (int j = 0; j < degree; ++j) {
            divisor[j] = gfMultiply(divisor[j], root);
            if (j + 1 < degree)
                divisor[j] ^= divisor[j + 1];
        }
        root = gfMultiply(root, 0x02);
    }
    std::vector<int> result(degree, 0);
    // Polynomial long division with result as a shift register: the front value joined with the
    // next byte says how often the divisor goes in, and the implied leading 1 cancels the front
    // itself.
    for (int byte : data) {
        const int factor = byte ^ result[0];
        result.erase(result.begin());
        result.push_back(0);
        for (int i = 0; i < degree; ++i)
            result[i] ^= gfMultiply(divisor[i], factor);
    }
    return result;
}

struct Symbol {
    int size = 0;
    std::vector<std::vector<bool>> dark;
    // Marks the modules of fixed patterns and format bits; data placement steps over them and the
    // mask leaves them alone.
    std::vector<std::vector<bool>> function;

    void set(int x, int y, bool value)
    {
        dark[y][x] = value;
        function[y][x] = true;
    }
};

} // namespace qrdetail

// The module matrix (true = dark) of a symbol holding `segments`, or an empty
// matrix when they do not fit version 5-L.
inline std::vector<std::vector<bool>> encodeQrModules(const QList<QrSegment>& segments)
{
    using namespace qrdetail;
    // Codewords per version from 1 to 5, data here and error correction below; the two tables must
    // stay in step.
    static constexpr int dataCapacity[] = {19, 34, 55, 80, 108};
    static constexpr int eccLength[] = {7, 10, 15, 20, 26};

    std::vector<bool> bits;
    auto append = [&bits](int value, int count) {
        for (int i = count - 1; i >= 0; --i)
            bits.push_back((value >> i) & 1);
    };
    for (const QrSegment& segment : segments) {
        switch (segment.mode) {
        case QrSegment::Eci:
            append(0x7, 4);
            // The one-byte form of the designator, which covers 0 to 127; UTF-8, for example, is
            // 26.
            append(segment.eci, 8);
            break;
        case QrSegment::Bytes:
            append(0x4, 4);
            // Eight count bits are right for versions 1 to 9. A longer run cannot slip through
            // with a cut-off count, as 256 bytes already exceed the 864 bits of version 5.
            append(int(segment.data.size()), 8);
            for (char byte : segment.data)
                append(static_cast<unsigned char>(byte), 8);
            break;
        case QrSegment::Kanji:
            append(0x8, 4);
            append(int(segment.data.size() / 2), 8);
            // An odd last byte is left out here and in the count above, so the two agree.
            for (qsizetype i = 0; i + 1 < segment.data.size(); i += 2) {
                const int shiftJis = (static_cast<unsigned char>(segment.data[i]) << 8)
                    | static_cast<unsigned char>(segment.data[i + 1]);
                // Closes the gap between the two Shift JIS ranges, then packs the pair into 13
                // bits. Example: 0x889F gives offset 0x075F, and 7 * 0xC0 + 0x5F = 0x59F.
                const int offset = shiftJis <= 0x9FFC ? shiftJis - 0x8140 : shiftJis - 0xC140;
                append((offset >> 8) * 0xC0 + (offset & 0xFF), 13);
            }
            break;
        case QrSegment::Numeric: {
            append(0x1, 4);
            append(int(segment.data.size()), 10);
            const QByteArray& digits = segment.data;
            for (qsizetype i = 0; i < digits.size(); i += 3) {
                const QByteArray group = digits.mid(i, 3);
                // The width follows the group's length, not its value, so leading zeros survive:
                // "12345" becomes 123 in ten bits and 45 in seven, and "007" still takes ten.
                append(group.toInt(), group.size() == 3 ? 10 : group.size() == 2 ? 7 : 4);
            }
            break;
        }
        }
    }

    int version = 1;
    // The version test must come first, as it keeps the index inside the table. 17 bytes need 4 +
    // 8 + 136 = 148 bits and fit the 152 of version 1; 18 bytes need 156 and move to version 2.
    while (version <= 5 && int(bits.size()) > dataCapacity[version - 1] * 8)
        ++version;
    if (version > 5)
        return {};
    const int capacityBits = dataCapacity[version - 1] * 8;
    // The terminator is cut short when fewer than four bits are left and vanishes when the symbol
    // is exactly full.
    append(0, std::min(4, capacityBits - int(bits.size())));
    while (bits.size() % 8)
        bits.push_back(false);
    std::vector<int> codewords;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        int value = 0;
        for (int j = 0; j < 8; ++j)
            value = (value << 1) | bits[i + j];
        codewords.push_back(value);
    }
    for (int pad = 0; int(codewords.size()) < dataCapacity[version - 1]; ++pad)
        codewords.push_back(pad % 2 ? 0x11 : 0xEC);
    // With a single block there is nothing to interleave, so the correction codewords simply
    // follow the data.
    const std::vector<int> ecc = errorCorrection(codewords, eccLength[version - 1]);
    codewords.insert(codewords.end(), ecc.begin(), ecc.end());

    Symbol symbol;
    symbol.size = 17 + 4 * version;
    const int size = symbol.size;
    symbol.dark.assign(size, std::vector<bool>(size, false));
    symbol.function.assign(size, std::vector<bool>(size, false));
    // The timing lines run across the whole symbol first; the finders drawn afterwards overwrite
    // their ends, so this order matters.
    for (int i = 0; i < size; ++i) {
        symbol.set(6, i, i % 2 == 0);
        symbol.set(i, 6, i % 2 == 0);
    }
    auto finder = [&](int cx, int cy) {
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                const int x = cx + dx, y = cy + dy;
                if (x < 0 || y < 0 || x >= size || y >= size)
                    continue;
                // Distance in rings from the centre: ring 2 is the light gap inside the finder,
                // ring 4 the light separator around it. Parts of ring 4 fall outside the symbol
                // and are skipped.
                const int distance = std::max(std::abs(dx), std::abs(dy));
                symbol.set(x, y, distance != 2 && distance != 4);
            }
        }
    };
    finder(3, 3);
    finder(size - 4, 3);
    finder(3, size - 4);
    if (version >= 2) {
        const int centre = size - 7;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                symbol.set(centre + dx, centre + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
    }

    // Format information: level L (01), mask 0.
    const int format = (1 << 3) | 0;
    int remainder = format;
    // Ten check bits by binary division: format 8 leaves remainder 0x3D6, and 0x23D6 XOR 0x5412
    // gives 0x77C4.
    for (int i = 0; i < 10; ++i)
        remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
    const int formatBits = ((format << 10) | remainder) ^ 0x5412;
    auto bit = [formatBits](int i) { return ((formatBits >> i) & 1) != 0; };
    for (int i = 0; i <= 5; ++i)
        symbol.set(8, i, bit(i));
    // These three are set singly because the first copy has to step over row 6 and column 6, which
    // belong to the timing lines.
    symbol.set(8, 7, bit(6));
    symbol.set(8, 8, bit(7));
    symbol.set(7, 8, bit(8));
    for (int i = 9; i < 15; ++i)
        symbol.set(14 - i, 8, bit(i));
    for (int i = 0; i < 8; ++i)
        symbol.set(size - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i)
        symbol.set(8, size - 15 + i, bit(i));
    // A fixed dark module just above the lower part of the second copy; it carries no data.
    symbol.set(8, size - 8, true);

    std::size_t index = 0;
    for (int right = size - 1; right >= 1; right -= 2) {
        // Column 6 is the vertical timing line, so the remaining column pairs shift one to the
        // left.
        if (right == 6)
            right = 5;
        for (int vertical = 0; vertical < size; ++vertical) {
            for (int j = 0; j < 2; ++j) {
                const int x = right - j;
                // The direction flips with each pair, starting upward at the right edge: for size
                // 21, right = 20 goes up and 18 goes down.
                const bool upward = ((right + 1) & 2) == 0;
                const int y = upward ? size - 1 - vertical : vertical;
                if (symbol.function[y][x])
                    continue;
                bool value = false;
                // Versions 2 to 5 have a few modules more than codeword bits; these count as 0 but
                // are masked like the rest.
                if (index < codewords.size() * 8)
                    value = (codewords[index >> 3] >> (7 - (index & 7))) & 1;
                ++index;
                // Mask 0 inverts the modules where x + y is even.
                symbol.dark[y][x] = value != ((x + y) % 2 == 0);
            }
        }
    }
    return symbol.dark;
}

// The symbol as an image with a quiet zone of four modules, or a null image
// when the segments do not fit.
inline QImage encodeQr(const QList<QrSegment>& segments, const QrStyle& style = {})
{
    std::vector<std::vector<bool>> modules = encodeQrModules(segments);
    if (modules.empty())
        return {};
    const int count = int(modules.size());
    if (style.mirrored) {
        // Visits just the part above the diagonal; going over the whole matrix would swap each
        // pair twice and undo the mirroring.
        for (int y = 0; y < count; ++y)
            for (int x = y + 1; x < count; ++x) {
                const bool swap = modules[y][x];
                modules[y][x] = modules[x][y];
                modules[x][y] = swap;
            }
    }
    const int side = (count + 8) * style.moduleSize;
    QImage image(side, side, QImage::Format_ARGB32);
    const QColor darkColour = style.inverted ? Qt::white : Qt::black;
    // Transparent wins over inverted for the light modules, so both together give white modules on
    // a transparent ground.
    const QColor lightColour = style.transparent ? QColor(Qt::transparent)
                                                 : (style.inverted ? QColor(Qt::black) : QColor(Qt::white));
    // A new QImage holds undefined pixels; this fill also makes the quiet zone, as the loop paints
    // dark modules alone.
    image.fill(lightColour);
    QPainter painter(&image);
    for (int y = 0; y < count; ++y)
        for (int x = 0; x < count; ++x)
            if (modules[y][x])
                painter.fillRect((x + 4) * style.moduleSize, (y + 4) * style.moduleSize, style.moduleSize,
                                 style.moduleSize, darkColour);
    return image;
}

// Writes a plain byte segment without an ECI, so the symbol does not declare its character set.
inline QImage encodeQrText(const QByteArray& utf8, const QrStyle& style = {})
{
    return encodeQr({QrSegment::bytes(utf8)}, style);
}

} // namespace glimmora::test
