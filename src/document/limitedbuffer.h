#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QtGlobal>

namespace glimmora {

// An in-memory output device with a byte cap, for encoders that must stay
// within a budget: a write that would end beyond the cap fails at once, so
// the encoder stops at the first byte too many instead of filling an
// oversized buffer. Set up on the stack over the caller's byte array, opened
// write-only, used for one encoding.
class LimitedBuffer : public QBuffer {
public:
    LimitedBuffer(QByteArray* data, qint64 cap) : QBuffer(data), m_cap(cap) {}

protected:
    qint64 writeData(const char* data, qint64 length) override;

private:
    qint64 m_cap;
};

// A fresh Format_RGBA8888 copy that carries nothing but the pixels: device
// pixel ratio 1, no colour space, no text, and the resolution of a new image
// rather than the source's. Null when `image` is null or memory runs out.
QImage pixelsOnly(const QImage& image);

} // namespace glimmora
