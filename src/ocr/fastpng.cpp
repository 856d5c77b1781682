#include "ocr/fastpng.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace glimmora::detail {
namespace {

void appendBigEndian(QByteArray& out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void appendChunk(QByteArray& out, const char type[4], const QByteArray& data)
{
    appendBigEndian(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    const auto* covered = reinterpret_cast<const Bytef*>(out.constData() + start);
    appendBigEndian(out, quint32(crc32(0, covered, uInt(out.size() - start))));
}

class Deflater
{
public:
    Deflater() { m_ready = deflateInit(&m_stream, Z_BEST_SPEED) == Z_OK; }
    ~Deflater()
    {
        if (m_ready)
            deflateEnd(&m_stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool ready() const { return m_ready; }

    // Compresses `size` bytes into `out`; false on a library failure or when
    // `out` grows past `limit`.
    bool add(const unsigned char* data, std::size_t size, bool last, QByteArray& out, qsizetype limit)
    {
        m_stream.next_in = const_cast<Bytef*>(data);
        m_stream.avail_in = uInt(size);
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        unsigned char buffer[64 * 1024];
        for (;;) {
            m_stream.next_out = buffer;
            m_stream.avail_out = sizeof buffer;
            const int status = deflate(&m_stream, flush);
            if (status == Z_STREAM_ERROR)
                return false;
            out.append(reinterpret_cast<const char*>(buffer), qsizetype(sizeof buffer - m_stream.avail_out));
            if (out.size() > limit)
                return false;
            if (last ? status == Z_STREAM_END : m_stream.avail_in == 0 && m_stream.avail_out != 0)
                return true;
        }
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

// The "up" filter of one row. Blocks of a fixed length let the compiler
// use vector instructions at the project's optimisation level.
void upFilter(const uchar* __restrict current, const uchar* __restrict above, uchar* __restrict out,
              std::size_t size)
{
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        for (std::size_t k = 0; k < 32; ++k)
            out[i + k] = uchar(current[i + k] - above[i + k]);
    }
    for (; i < size; ++i)
        out[i] = uchar(current[i] - above[i]);
}

} // namespace

QByteArray encodeFastPng(const QImage& image, qsizetype maxBytes)
{
    if (image.isNull())
        return {};
    QImage pixels;
    int colourType = 2;
    int channels = 3;
    if (image.format() == QImage::Format_Grayscale8) {
        pixels = image;
        colourType = 0;
        channels = 1;
    } else if (image.hasAlphaChannel()) {
        pixels = image.convertToFormat(QImage::Format_RGBA8888);
        colourType = 6;
        channels = 4;
    } else {
        pixels = image.convertToFormat(QImage::Format_RGB888);
    }
    if (pixels.isNull())
        return {};

    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    QByteArray header;
    appendBigEndian(header, quint32(pixels.width()));
    appendBigEndian(header, quint32(pixels.height()));
    header.append(char(8));          // bits per channel
    header.append(char(colourType));
    header.append(3, char(0));       // deflate, adaptive filtering, no interlace
    appendChunk(png, "IHDR", header);

    Deflater deflater;
    if (!deflater.ready())
        return {};
    // Every row uses the "up" filter: cheap, and it turns the flat areas and
    // repeated lines of screen content into runs of zeros.
    const std::size_t rowBytes = std::size_t(pixels.width()) * channels;
    std::vector<unsigned char> row(rowBytes + 1);
    row[0] = 2;
    QByteArray compressed;
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* current = pixels.constScanLine(y);
        if (y == 0)
            std::memcpy(row.data() + 1, current, rowBytes);
        else
            upFilter(current, pixels.constScanLine(y - 1), row.data() + 1, rowBytes);
        if (!deflater.add(row.data(), row.size(), y + 1 == pixels.height(), compressed, maxBytes))
            return {};
    }
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    if (png.size() > maxBytes)
        return {};
    return png;
}

} // namespace glimmora::detail
