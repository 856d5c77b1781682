#include "document/limitedbuffer.h"

#include <cstring>

namespace glimmora {

qint64 LimitedBuffer::writeData(const char* data, qint64 length)
{
    if (length < 0 || m_cap - length < pos())
        return -1;
    return QBuffer::writeData(data, length);
}

QImage pixelsOnly(const QImage& image)
{
    if (image.isNull())
        return {};
    if (image.colorCount() > 0 || image.format() == QImage::Format_RGBA8888) {
        // Palette pictures need their colour table for the conversion, and
        // a picture already in the target format converts to itself.
        const QImage converted = image.convertToFormat(QImage::Format_RGBA8888);
        if (converted.isNull())
            return {};
        QImage copy(converted.size(), QImage::Format_RGBA8888);
        if (copy.isNull())
            return {};
        const size_t rowBytes = size_t(converted.width()) * 4;
        for (int y = 0; y < converted.height(); ++y)
            std::memcpy(copy.scanLine(y), converted.constScanLine(y), rowBytes);
        return copy;
    }
    // A bare view of the pixels carries none of the picture's metadata, so
    // converting it gives the fresh copy in a single pass.
    const QImage view(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                      image.format());
    return view.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace glimmora
