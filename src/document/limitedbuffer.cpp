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
    const QImage converted = image.convertToFormat(QImage::Format_RGBA8888);
    if (converted.isNull())
        return {};
    QImage copy(converted.size(), QImage::Format_RGBA8888);
    if (copy.isNull())
        return {};
    const size_t rowBytes = size_t(converted.width()) * 4;
    for (int y = 0; y < converted.height(); ++y)
        std::memcpy(copy.scanLine(y), converted.constScanLine(y), rowBytes);
    // A new image starts at ratio 1 with its default resolution; Qt keeps a
    // resolution of 0 from being stored, so that default is as neutral as a
    // copy can be.
    copy.setDevicePixelRatio(1.0);
    return copy;
}

} // namespace glimmora
