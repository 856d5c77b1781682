/*
 * Converts embedded pictures to PNG bytes and back under a byte budget. Both directions check
 * sizes before the expensive work and pass the picture through argbPixels, so that only plain
 * 32-bit pixels remain. A failed conversion gives an empty result, never a partial one.
 */
#include "document/embeddedimage.h"

#include "document/imagelimits.h"
#include "document/limitedbuffer.h"
#include "document/pngchunks.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QSize>

#include <algorithm>
#include <cstring>

namespace glimmora {

namespace {

// The text is a literal marked with QT_TRANSLATE_NOOP. Its context there must be "QObject" as
// well, or the translation is not found.
void setError(QString* error, const char* text)
{
    if (error)
        *error = QCoreApplication::translate("QObject", text);
}

// A Format_ARGB32 copy of the pixels alone (ratio 1, no colour space or
// text); null when memory runs out.
QImage argbPixels(const QImage& image)
{
    // When the format already matches, this only shares the source with its metadata. The pixels
    // are therefore copied into a fresh image, which has none.
    const QImage converted = image.convertToFormat(QImage::Format_ARGB32);
    if (converted.isNull())
        return {};
    QImage copy(converted.size(), QImage::Format_ARGB32);
    if (copy.isNull())
        return {};
    // Copies row by row, because the source's rows may be padded to a longer stride than the new
    // image's.
    const size_t rowBytes = size_t(converted.width()) * 4;
    for (int y = 0; y < converted.height(); ++y)
        std::memcpy(copy.scanLine(y), converted.constScanLine(y), rowBytes);
    copy.setDevicePixelRatio(1.0);
    return copy;
}

} // namespace

QByteArray annotationImagePng(const QImage& image, qint64 budget, QString* error)
{
    if (error)
        error->clear();
    // The sides alone are not enough: 32768 by 2000 respects the side limit but has 65,536,000
    // pixels and is refused.
    if (image.isNull() || image.width() > kImageSideLimit || image.height() > kImageSideLimit
        || qint64(image.width()) * qint64(image.height()) > kImagePixelLimit
        || image.sizeInBytes() > imageMemoryBudget || budget <= 0) {
        setError(error, QT_TRANSLATE_NOOP("QObject", "Das eingefügte Bild ist leer oder "
                                                     "überschreitet das Speicherbudget."));
        return {};
    }
    const QImage pixels = argbPixels(image);
    if (pixels.isNull())
        return {};

    QByteArray png;
    LimitedBuffer buffer(&png, budget);
    QImageWriter writer;
    if (buffer.open(QIODevice::WriteOnly)) {
        writer.setDevice(&buffer);
        writer.setFormat("PNG");
        // The array is handed out only after a complete write; whatever a failed write left in it
        // is dropped.
        if (writer.write(pixels))
            return png;
    }
    setError(error, QT_TRANSLATE_NOOP("QObject", "Das eingefügte Bild kann nicht innerhalb des "
                                                 "Speicherbudgets eingebettet werden."));
    return {};
}

// The checks go from cheap to costly: byte size, chunk screening, header size, then decoding.
// Every refusal from here on gives the same message.
QImage annotationImageFromPng(const QByteArray& png, qint64 budget, QString* error)
{
    if (error)
        error->clear();
    auto refuse = [error] {
        setError(error, QT_TRANSLATE_NOOP("QObject", "Das eingebettete Bild ist beschädigt oder "
                                                     "überschreitet das Speicherbudget."));
        return QImage();
    };
    if (png.isEmpty() || png.size() > imageMemoryBudget || budget <= 0)
        return refuse();
    // Our writer stores pixels only; text chunks would be inflated in full
    // before the size is even known.
    const QByteArray screened = screenPng(png, PngTextChunks::Refuse);
    if (screened.isEmpty())
        return refuse();

    QBuffer buffer;
    buffer.setData(screened);
    if (!buffer.open(QIODevice::ReadOnly))
        return refuse();
    QImageReader reader(&buffer, "PNG");
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);

    // An unreadable header gives an invalid size, which withinImageLimits refuses. Four bytes per
    // pixel are charged whatever the stored depth: 8000 by 8000 costs 256,000,000 bytes and just
    // fits imageMemoryBudget.
    const QSize size = reader.size();
    if (!withinImageLimits(size)
        || 4 * qint64(size.width()) * qint64(size.height()) > std::min(budget, imageMemoryBudget))
        return refuse();

    const QImage decoded = reader.read();
    // The header check does not settle the decoded size: a 16-bit PNG may decode to eight bytes
    // per pixel and exceed the budget after all.
    if (decoded.isNull() || decoded.size() != size || decoded.sizeInBytes() > budget)
        return refuse();
    QImage pixels = argbPixels(decoded);
    if (pixels.isNull())
        return refuse();
    return pixels;
}

} // namespace glimmora
