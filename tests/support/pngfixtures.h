#pragma once

// PNG chunks built by hand, for pictures that carry what our writer never
// writes: text chunks (also compressed ones that inflate enormously) and
// colour profiles.

#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <zlib.h>

namespace glimmora::test {

inline QByteArray pngChunk(const char type[4], const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk.append(type, 4);
    chunk.append(data);
    const uLong crc = ::crc32(::crc32(0L, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.constData() + 4),
                              uInt(chunk.size() - 4));
    QByteArray tail(4, '\0');
    qToBigEndian<quint32>(quint32(crc), tail.data());
    return chunk + tail;
}

// zlib data of `size` zero bytes: about a kilobyte per megabyte.
inline QByteArray zlibZeros(qint64 size)
{
    static QHash<qint64, QByteArray> made;
    if (const auto found = made.constFind(size); found != made.constEnd())
        return *found;
    z_stream stream{};
    deflateInit(&stream, 9);
    QByteArray out;
    QByteArray zeros(1 << 20, '\0');
    char buffer[65536];
    for (qint64 left = size; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0) {
            const qint64 piece = std::min<qint64>(left, zeros.size());
            stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
            stream.avail_in = uInt(piece);
            left -= piece;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        deflate(&stream, left > 0 ? Z_NO_FLUSH : Z_FINISH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        if (left == 0 && stream.avail_in == 0)
            break;
    }
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = deflate(&stream, Z_FINISH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    deflateEnd(&stream);
    made.insert(size, out);
    return out;
}

// `count` "zTXt" chunks whose texts inflate to almost 8 MB each, the most
// that libpng inflates of one chunk: 16 of them are 124 KB of PNG and
// 126 MB of text, which Qt's reader inflates in full for a mere size query.
inline QByteArray compressedTextChunks(int count)
{
    const QByteArray chunk = pngChunk("zTXt", QByteArray("Comment\0\0", 9) + zlibZeros(7900000));
    return chunk.repeated(count);
}

inline QByteArray profileChunk(const QByteArray& zlibProfile)
{
    return pngChunk("iCCP", QByteArray("ICC\0\0", 5) + zlibProfile);
}

inline QByteArray encodedPng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    writer.write(image);
    return bytes;
}

// `png` with `chunk` placed right after its header chunk.
inline QByteArray withChunk(const QByteArray& png, const QByteArray& chunk)
{
    constexpr qsizetype afterHeader = 8 + 12 + 13;
    return png.left(afterHeader) + chunk + png.mid(afterHeader);
}

} // namespace glimmora::test
