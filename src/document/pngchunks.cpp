#include "document/pngchunks.h"

#include <QtEndian>

#include <cstring>

#include <zlib.h>

namespace glimmora {

namespace {

constexpr char signature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype signatureSize = 8;
// The largest colour profile in use is a few hundred kilobytes.
constexpr qint64 profileLimit = 4 * 1024 * 1024;

bool isTextChunk(const char* type)
{
    return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0
        || std::memcmp(type, "iTXt", 4) == 0;
}

// Inflates the zlib stream of a profile chunk into a scratch buffer only to
// learn its size; true when it ends within the limit.
bool profileWithinLimit(const char* data, quint32 length)
{
    const char* name = static_cast<const char*>(std::memchr(data, '\0', qMin<quint32>(length, 80)));
    if (!name)
        return false;
    const qsizetype start = name - data + 2; // the name's end and the method byte
    if (start > qsizetype(length) || data[start - 1] != 0)
        return false;

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + start));
    stream.avail_in = uInt(length - quint32(start));
    char scratch[65536];
    qint64 produced = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(scratch);
        stream.avail_out = sizeof scratch;
        status = inflate(&stream, Z_NO_FLUSH);
        produced += qint64(sizeof scratch - stream.avail_out);
        if (produced > profileLimit)
            break;
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break; // cut short
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END && produced <= profileLimit;
}

} // namespace

QByteArray screenPng(const QByteArray& data, PngTextChunks text)
{
    if (data.size() < signatureSize || std::memcmp(data.constData(), signature, signatureSize) != 0)
        return data;

    QByteArray kept;
    bool dropped = false;
    qsizetype position = signatureSize;
    while (true) {
        // Length, type, data and checksum.
        if (data.size() - position < 12)
            return {};
        const quint32 length = qFromBigEndian<quint32>(data.constData() + position);
        const char* type = data.constData() + position + 4;
        if (length > 0x7fffffffu || qint64(data.size() - position - 12) < qint64(length))
            return {};
        const qsizetype chunkSize = 12 + qsizetype(length);
        const bool end = std::memcmp(type, "IEND", 4) == 0;

        if (isTextChunk(type)) {
            if (text == PngTextChunks::Refuse)
                return {};
            if (!dropped) {
                kept = data.left(position);
                dropped = true;
            }
        } else {
            if (std::memcmp(type, "iCCP", 4) == 0 && !profileWithinLimit(type + 4, length))
                return {};
            if (dropped)
                kept.append(data.constData() + position, chunkSize);
        }
        position += chunkSize;
        if (end)
            break;
    }
    // Whatever follows the end chunk is not PNG data; decoders ignore it.
    return dropped ? kept : data;
}

} // namespace glimmora
