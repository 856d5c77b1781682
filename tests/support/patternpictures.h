#pragma once

// The pictures tests draw and look for: the pattern of pattern windows
// (four opaque quadrants), a fine picture that shows any shift, and a
// picture that tells where its memory went.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <atomic>
#include <memory>

class QThread;

namespace glimmora::test {

// The pattern of pattern windows: four opaque quadrants, red top left,
// green top right, blue bottom left, yellow bottom right.
QRgb patternColor(int x, int y, const QSize& size);
// The whole pattern of `size` as a picture.
QImage patternPicture(const QSize& size);

// Whether a pixel of a recorded, compressed frame shows the colour `b`.
inline bool nearRecordedColour(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 40 && qAbs(qGreen(a) - qGreen(b)) < 40 && qAbs(qBlue(a) - qBlue(b)) < 40;
}

// Where the whole pattern of `size` is shown in `image`, pixel for pixel;
// an invalid rectangle when it is not there.
QRect findPattern(const QImage& image, const QSize& size);
// Pixels of `image` inside `rect` that differ from the pattern of the
// rectangle's size; all of them when `rect` is not wholly inside `image`.
qint64 patternMismatches(const QImage& image, const QRect& rect);
// Pixels of `image` that differ from the part of the pattern of `size` that
// starts at `origin` (a capture of part of a pattern window).
qint64 partMismatches(const QImage& image, const QPoint& origin, const QSize& size);

// The pixels of a recorded frame near each of the pattern's four colours
// (red, green, blue, yellow): their bounds and how many there are.
struct PatternQuadrants {
    QRect bounds[4];
    qint64 counts[4] = {};
};
// The quadrants of the pattern of `size` in `frame`, allowing for a video
// encoder (each channel within 47 of the colour).
PatternQuadrants patternQuadrants(const QImage& frame, const QSize& size);

// A picture of opaque pseudo-random pixels, the same for the same `seed`
// (not 0): cheap to make at any size, and no two stretches alike.
QImage noisePicture(int width, int height, quint32 seed);

// A picture of `size` whose every pixel differs from its neighbours, so that
// a copy shows any shift, and whose PNG takes a moment to write when it is
// large; opaque in any `format`.
QImage finePattern(const QSize& size, QImage::Format format = QImage::Format_RGB32);

// The thread a watched picture's memory went on; null while a copy holds it.
using ReleaseThread = std::shared_ptr<std::atomic<QThread*>>;
// An opaque black Format_ARGB32 picture of `size` whose memory, when the
// last copy lets go of it, records the thread in `releasedOn`.
QImage watchedPicture(const QSize& size, const ReleaseThread& releasedOn);

} // namespace glimmora::test
