#pragma once

#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace glimmora::test {

// The largest difference of two colours in one of their channels.
inline int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// How far a picture lies from the one expected of the same size: the mean
// over all pixels of the largest channel difference, how many pixels differ
// by more than `farAbove` in some channel, and whether every pixel of
// `picture` is opaque.
struct PictureDifference {
    double mean = 0;
    int far = 0;
    int pixels = 0;
    bool opaque = true;
};

inline PictureDifference pictureDifference(const QImage& picture, const QImage& expected, int farAbove)
{
    PictureDifference difference;
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb a = picture.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            difference.opaque = difference.opaque && qAlpha(a) == 255;
            const int d = channelDistance(a, b);
            sum += d;
            difference.far += d > farAbove ? 1 : 0;
        }
    }
    difference.pixels = picture.width() * picture.height();
    difference.mean = difference.pixels > 0 ? sum / difference.pixels : 0.0;
    return difference;
}

} // namespace glimmora::test
