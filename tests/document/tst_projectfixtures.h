/*
 * Builds ZIP archives byte by byte in memory, takes finished ones apart and fills a document with
 * repeatable content. zip() turns a list of ZipMember into an archive through crc32(),
 * rawDeflate(), put16() and put32(); zipEntries() goes the other way through get16() and get32(),
 * and membersOf() turns its entries back into input for zip(). A test can therefore save
 * richDocument(), split the file with readAll() and membersOf(), change one member, then pack and
 * write it again. Nothing is kept between calls, and picture() gives the same pixels for the same
 * size and seed.
 */
#pragma once

// Fixtures shared by the project file tests: a ZIP builder that writes any
// header the tests need (wrong sizes, flags, types, names), a parser of the
// central directory for checking what the writer produced, and a document
// that uses every kind of object and every optional field.

#include "document/dimension.h"
#include "document/documentstate.h"

#include <QByteArray>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QRandomGenerator>
#include <QString>
#include <QtEndian>

#include <optional>

namespace projecttest {

using namespace glimmora;

// The CRC-32 that ZIP headers carry, worked out bit by bit without a table. Empty data gives 0,
// because the start value is inverted at the end.
inline quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        // 0u - (crc & 1u) is all ones when the lowest bit is set and 0 otherwise, so the
        // polynomial is mixed in only when a 1 is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Raw deflate data: qCompress gives a length prefix, a zlib header and an
// Adler-32 trailer around it.
inline QByteArray rawDeflate(const QByteArray& data)
{
    const QByteArray zlib = qCompress(data, 9);
    // The 4-byte length and the 2-byte zlib header make the 6 bytes skipped in front; with the
    // 4-byte trailer that is 10 bytes less in all.
    return zlib.mid(6, zlib.size() - 10);
}

// The headers follow from the data unless an optional is set. With declaredSize = 1 and ten bytes
// of data, both headers say 1 while all ten bytes are still written.
struct ZipMember {
    QByteArray name;
    QByteArray data;
    bool deflate = false;
    std::optional<quint32> declaredSize; // the uncompressed size in the headers
    std::optional<quint32> crc;
    quint16 flags = 0;
    quint32 mode = 0100600; // Unix type and permission bits
};

inline void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

inline void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// A ZIP with exactly these members and headers, in this order.
inline QByteArray zip(const QList<ZipMember>& members, const QByteArray& comment = {})
{
    QByteArray out;
    QByteArray central;
    for (const ZipMember& m : members) {
        const QByteArray stored = m.deflate ? rawDeflate(m.data) : m.data;
        const quint32 crc = m.crc.value_or(crc32(m.data));
        const quint32 size = m.declaredSize.value_or(quint32(m.data.size()));
        const quint16 method = m.deflate ? 8 : 0;
        // The central entry has to point at the start of this local header, so the offset is taken
        // before anything is appended.
        const quint32 offset = quint32(out.size());

        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, m.flags);
        put16(out, method);
        put16(out, 0);
        // The date field: 0x21 is (1 << 5) | 1, the first day of the first month of 1980. A plain
        // 0 would name month 0 and day 0.
        put16(out, 0x21);
        put32(out, crc);
        // The compressed size is the real one even when declaredSize is not, so the members after
        // this one stay where the headers say.
        put32(out, quint32(stored.size()));
        put32(out, size);
        put16(out, quint16(m.name.size()));
        put16(out, 0);
        out += m.name;
        out += stored;

        put32(central, 0x02014b50);
        put16(central, (3 << 8) | 20); // made by Unix
        put16(central, 20);
        put16(central, m.flags);
        put16(central, method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, quint32(stored.size()));
        put32(central, size);
        put16(central, quint16(m.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // Unix mode bits sit in the upper half of the external attributes: 0100600 is 0x8180 and
        // becomes 0x81800000.
        put32(central, m.mode << 16);
        put32(central, offset);
        central += m.name;
    }
    // Taken before the directory is appended, since the end record must give where it starts.
    const quint32 directory = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(members.size()));
    put16(out, quint16(members.size()));
    put32(out, quint32(central.size()));
    put32(out, directory);
    put16(out, quint16(comment.size()));
    out += comment;
    return out;
}

// One entry of a central directory, with its local data when stored.
struct ZipEntry {
    QByteArray name;
    quint16 method = 0;
    quint16 flags = 0;
    quint16 madeBy = 0;
    quint32 mode = 0;
    quint32 compressedSize = 0;
    quint32 size = 0;
    QByteArray data;
};

// Neither this nor get32() checks the range: the caller must leave 2 or 4 bytes after the
// position. Unaligned positions are fine.
inline quint16 get16(const QByteArray& in, qsizetype at)
{
    return qFromLittleEndian<quint16>(in.constData() + at);
}

inline quint32 get32(const QByteArray& in, qsizetype at)
{
    return qFromLittleEndian<quint32>(in.constData() + at);
}

// The entries of a ZIP without comment, as its central directory lists them.
inline QList<ZipEntry> zipEntries(const QByteArray& file)
{
    QList<ZipEntry> entries;
    // 22 bytes is the end record without a comment. A shorter file, or one with a comment behind
    // the record, gives an empty list.
    const qsizetype end = file.size() - 22;
    if (end < 0 || get32(file, end) != 0x06054b50)
        return entries;
    const int count = get16(file, end + 10);
    qsizetype at = get32(file, end + 16);
    for (int i = 0; i < count; ++i) {
        // A wrong signature also discards the entries read so far, so a caller gets the whole
        // directory or nothing.
        if (get32(file, at) != 0x02014b50)
            return {};
        ZipEntry e;
        e.madeBy = get16(file, at + 4);
        e.flags = get16(file, at + 8);
        e.method = get16(file, at + 10);
        e.compressedSize = get32(file, at + 20);
        e.size = get32(file, at + 24);
        const int nameLength = get16(file, at + 28);
        const int extraLength = get16(file, at + 30);
        const int commentLength = get16(file, at + 32);
        e.mode = get32(file, at + 38) >> 16;
        const qsizetype local = get32(file, at + 42);
        e.name = file.mid(at + 46, nameLength);
        // The data starts after the local header's own name and extra field, whose lengths may
        // differ from those in the directory.
        const qsizetype data
            = local + 30 + get16(file, local + 26) + get16(file, local + 28);
        e.data = file.mid(data, e.compressedSize);
        entries << e;
        at += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

// Carries over name and data alone; flags, checksum, mode and method fall back to the defaults of
// ZipMember. That suits stored entries, as a deflated one would be packed again as its compressed
// bytes.
inline QList<ZipMember> membersOf(const QByteArray& file)
{
    QList<ZipMember> members;
    for (const ZipEntry& e : zipEntries(file))
        {
        ZipMember member;
        member.name = e.name;
        member.data = e.data;
        members << member;
    }
    return members;
}

// A file that cannot be opened reads the same as an empty one.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file is closed on return, so the path can be opened again at once.
inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// Smooth shapes with some noise: compresses like a screenshot, not like a
// flat colour, and every pixel differs from its neighbours.
inline QImage picture(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int noise = int(random.bounded(8));
            // Alpha runs from 128 to 255, so no pixel is fully transparent. Pixel (1, 0) with
            // noise 0 gets red 7, green 0, blue 3 and alpha 128.
            line[x] = qRgba((x * 7 + noise) & 0xff, (y * 5 + noise) & 0xff,
                            ((x + y) * 3) & 0xff, 128 + ((x * y) & 0x7f));
        }
    }
    return image;
}

inline Annotation object(AnnotationKind kind, const QString& id, QRectF bounds = {4, 5, 20, 12})
{
    Annotation a;
    a.id = id;
    a.kind = kind;
    a.bounds = bounds;
    return a;
}

// A document that uses every kind of object and, somewhere, every field
// that a project file can hold.
inline DocumentState richDocument()
{
    DocumentState state;
    state.id = QStringLiteral("rich-document");
    state.baseImage = picture({64, 48}, 1);
    state.baseImage.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // Lies inside the 64 x 48 picture with room to spare: it ends at 52 and 43.
    state.crop = QRect(2, 3, 50, 40);

    BackgroundStyle& bg = state.background;
    bg.enabled = true;
    bg.kind = BackgroundKind::Image;
    bg.color = QColor(0x12, 0x34, 0x56, 0x78);
    bg.color2 = QColor(0xab, 0xcd, 0xef);
    bg.color3 = QColor(1, 2, 3, 4);
    bg.image = picture({16, 12}, 2);
    bg.padding = 20;
    bg.inset = 3;
    bg.shadow = 50;
    bg.radius = 8;
    bg.alignment = Qt::AlignLeft | Qt::AlignTop;
    bg.offsetX = 5;
    bg.offsetY = -7;
    bg.aspectWidth = 16;
    bg.aspectHeight = 9;

    // The order is part of the fixture. The rectangle is at position 2, the image at 11 (its
    // member is "raster/objects/11.png") and the dimension last, at 13; tests use these positions,
    // so new objects cannot simply go in between.
    QList<Annotation>& list = state.annotations;

    Annotation arrow = object(AnnotationKind::Arrow, QStringLiteral("arrow"));
    arrow.points = {{4, 5}, {24, 17}, {10, 30.25}};
    arrow.curvedArrow = true;
    arrow.arrowHeadStyle = ArrowHeadStyle::Stealth;
    arrow.doubleHeaded = true;
    arrow.rotationDegrees = 12.5;
    arrow.stroke = QColor(10, 20, 30, 40);
    arrow.strokeWidth = 4.75;
    arrow.opacity = 0.8;
    list << arrow;

    Annotation line = object(AnnotationKind::Line, QStringLiteral("line"));
    line.points = {{1, 1}, {30.5, 2}};
    line.arrowHeadStyle = ArrowHeadStyle::Block; // stored on any kind
    list << line;

    Annotation rectangle = object(AnnotationKind::Rectangle, QStringLiteral("rectangle"));
    rectangle.shapeAppearance = ShapeAppearance::Fill;
    rectangle.fill = QColor(200, 100, 50, 25);
    rectangle.sequenceValue = 3;
    rectangle.points = {{0, 0}, {3, 4}};
    rectangle.canvasOverlay = true;
    list << rectangle;

    Annotation ellipse = object(AnnotationKind::Ellipse, QStringLiteral("ellipse"));
    ellipse.shapeAppearance = ShapeAppearance::OutlineAndFill;
    list << ellipse;

    Annotation text = object(AnnotationKind::Text, QStringLiteral("text"), {3, 4, 40, 20});
    // The quote is escaped in the JSON text and brackets follow it, so saving and loading this
    // also exercises brackets that are text and not structure.
    text.text = QStringLiteral("Grüße\n„zitiert“ {[\"]}");
    text.fontFamily = QStringLiteral("DejaVu Serif");
    text.fontSize = 17.5;
    text.textAlignment = Qt::AlignHCenter;
    text.lineHeight = 150;
    text.bold = text.italic = text.underline = text.strikeOut = true;
    list << text;

    list << object(AnnotationKind::Highlight, QStringLiteral("highlight"));

    Annotation redaction = object(AnnotationKind::Redaction, QStringLiteral("redaction"));
    redaction.fill = Qt::black;
    list << redaction;

    Annotation pixelate = object(AnnotationKind::Pixelate, QStringLiteral("pixelate"));
    pixelate.blockSize = 8;
    list << pixelate;

    Annotation step = object(AnnotationKind::Step, QStringLiteral("step"));
    step.sequenceValue = 7;
    step.stepAppearance = StepAppearance::Raised;
    list << step;

    list << object(AnnotationKind::Blur, QStringLiteral("blur"));
    list << object(AnnotationKind::BlurSmooth, QStringLiteral("blur-smooth"));

    Annotation image = object(AnnotationKind::Image, QStringLiteral("image"));
    image.image = picture({5, 4}, 3);
    image.rotationDegrees = 90;
    list << image;

    list << object(AnnotationKind::Spotlight, QStringLiteral("spotlight"));

    Annotation dimension = object(AnnotationKind::Dimension, QStringLiteral("dimension"));
    // The measured line runs from x = 10 to x = 58, so 48 pixels stand for 2.4 m and the scale is
    // 0.05 m per pixel.
    dimension.points = {{10, 40}, {58, 40}, {10, 30}};
    dimension.dimensionInput = QStringLiteral("2,4 m");
    dimension.dimensionStyle = 1;
    dimension.dimensionShortWitnessLines = true;
    dimension.dimensionLabelBackgroundEnabled = true;
    dimension.dimensionLabelBackgroundColor = QColor(255, 240, 0, 200);
    dimension.dimensionLabelFraction = 0.25;
    prepareDimension(dimension, state);
    calibrateDimension(state, dimension);
    list << dimension;

    return state;
}

} // namespace projecttest

// These let the types travel in a QVariant and so in test data columns. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(glimmora::Annotation)
Q_DECLARE_METATYPE(glimmora::DocumentState)
