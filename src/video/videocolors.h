#pragma once

#include <QString>

namespace glimmora {

// How a video stream's YUV samples turn into RGB: the colour matrix and
// whether the samples use the full 0..255 range or the studio range
// (16..235 luma, 16..240 chroma).
enum class VideoColorMatrix { Bt601, Bt709, Fcc, Smpte240m, Bt2020 };

struct VideoColorEncoding {
    VideoColorMatrix matrix = VideoColorMatrix::Bt601;
    bool fullRange = false;

    bool operator==(const VideoColorEncoding&) const = default;
};

// The encoding FFmpeg decodes a stream with, from ffprobe's "color_space",
// "color_range" and "pix_fmt": the tagged matrix, BT.601 for an untagged
// stream whatever its size; the full range when tagged so or for the JPEG
// pixel formats.
VideoColorEncoding videoColorEncoding(const QString& colorSpace, const QString& colorRange,
                                      const QString& pixelFormat);

// The conversion to RGB in integer steps of 1/256:
//   c = luma * (Y - lumaOffset)
//   R = (c + redV * (V - 128) + 128) >> 8
//   G = (c - greenU * (U - 128) - greenV * (V - 128) + 128) >> 8
//   B = (c + blueU * (U - 128) + 128) >> 8
struct YuvToRgbSteps {
    int luma = 298;
    int lumaOffset = 16;
    int redV = 409;
    int greenU = 100;
    int greenV = 208;
    int blueU = 516;
};

YuvToRgbSteps yuvToRgbSteps(const VideoColorEncoding& encoding);

} // namespace glimmora
