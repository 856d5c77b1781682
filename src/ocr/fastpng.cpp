#include "ocr/fastpng.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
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

// Raw deflate (no zlib header or checksum): the bands of one picture are
// compressed apart and joined into one stream.
class Deflater
{
public:
    Deflater() { m_ready = deflateInit2(&m_stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater()
    {
        if (m_ready)
            deflateEnd(&m_stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool ready() const { return m_ready; }

    // Compresses `size` bytes into `out`, ending with `flush`; false on a
    // library failure or when `out` grows past `limit`.
    bool add(const unsigned char* data, std::size_t size, int flush, QByteArray& out, qsizetype limit)
    {
        m_stream.next_in = const_cast<Bytef*>(data);
        m_stream.avail_in = uInt(size);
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
            if (flush == Z_FINISH ? status == Z_STREAM_END : m_stream.avail_in == 0 && m_stream.avail_out != 0)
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

// Deflating is most of the encoder's time, so a large picture is cut into
// bands of rows deflated on several cores. Every band but the last ends with
// a sync flush, which closes its blocks on a byte boundary without marking
// the last one final; joined, the bands are one valid stream and lose only
// the matches that would have reached back across a band's start. The cut
// depends on the picture alone, so the bytes do not change with the machine.
constexpr std::size_t minBandBytes = 1536 * 1024;
constexpr int maxBands = 4;

struct Band {
    int firstRow = 0;
    int endRow = 0;
    QByteArray deflated;
    uLong adler = 0;   // of the filtered rows the band holds
    z_off_t bytes = 0; // their length
    bool ok = false;
};

// Filters and deflates the rows of `band`; the last band finishes the stream.
void deflateBand(const QImage& pixels, std::size_t rowBytes, bool last, qsizetype limit, Band& band)
{
    try {
        Deflater deflater;
        if (!deflater.ready())
            return;
        // Every row uses the "up" filter: cheap, and it turns the flat areas
        // and repeated lines of screen content into runs of zeros.
        std::vector<unsigned char> row(rowBytes + 1);
        row[0] = 2;
        band.adler = adler32(0, Z_NULL, 0);
        for (int y = band.firstRow; y < band.endRow; ++y) {
            const uchar* current = pixels.constScanLine(y);
            if (y == 0)
                std::memcpy(row.data() + 1, current, rowBytes);
            else
                upFilter(current, pixels.constScanLine(y - 1), row.data() + 1, rowBytes);
            band.adler = adler32(band.adler, row.data(), uInt(row.size()));
            const int flush = y + 1 < band.endRow ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
            if (!deflater.add(row.data(), row.size(), flush, band.deflated, limit))
                return;
        }
        band.bytes = z_off_t(row.size()) * (band.endRow - band.firstRow);
        band.ok = true;
    } catch (const std::exception&) {
        band.ok = false; // out of memory: the whole encoding gives up
    }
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

    const std::size_t rowBytes = std::size_t(pixels.width()) * channels;
    const std::size_t rawBytes = (rowBytes + 1) * std::size_t(pixels.height());
    const int bandCount = int(std::clamp<std::size_t>(rawBytes / minBandBytes, 1,
                                                      std::min<std::size_t>(maxBands, pixels.height())));
    std::vector<Band> bands(bandCount);
    for (int i = 0; i < bandCount; ++i) {
        bands[i].firstRow = int(qint64(pixels.height()) * i / bandCount);
        bands[i].endRow = int(qint64(pixels.height()) * (i + 1) / bandCount);
    }
    const auto run = [&](int i) { deflateBand(pixels, rowBytes, i + 1 == bandCount, maxBytes, bands[i]); };
    std::vector<QFuture<void>> others;
    // A band the pool has not started yet is taken over by the waiting
    // thread, so this never waits for a pool that is full.
    const auto waitForOthers = [&others] {
        for (QFuture<void>& other : others)
            other.waitForFinished();
    };
    try {
        others.reserve(bandCount - 1);
        for (int i = 1; i < bandCount; ++i)
            others.push_back(QtConcurrent::run(run, i));
    } catch (const std::exception&) {
        waitForOthers(); // they use the bands and pixels of this frame
        return {};
    }
    run(0);
    waitForOthers();

    // The zlib wrapper of the joined stream: the header deflate writes at
    // the fastest level, and the checksum of all filtered rows.
    QByteArray compressed("\x78\x01", 2);
    uLong adler = adler32(0, Z_NULL, 0);
    for (const Band& band : bands) {
        if (!band.ok || compressed.size() + band.deflated.size() > maxBytes)
            return {};
        compressed.append(band.deflated);
        adler = adler32_combine(adler, band.adler, band.bytes);
    }
    appendBigEndian(compressed, quint32(adler));
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    if (png.size() > maxBytes)
        return {};
    return png;
}

} // namespace glimmora::detail
