#pragma once

#include "video/videoproject.h"

#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <cmath>

namespace glimmora {

// What an MP4 export should produce.
struct VideoExportOptions {
    QSize size{-1, -1}; // the box the picture must fit; (-1, -1): the canvas as it is
    int quality = 3;    // 0 smallest file .. 4 best picture
    bool audio = true;  // keep the sound when the source has some
};

// What an animated GIF export should produce.
struct VideoGifOptions {
    qint64 startMs = 0; // timeline range, end exclusive
    qint64 endMs = 0;
    int longEdge = 640; // never enlarged
    int fps = 15;
    bool loop = true;
};

// Everything an export reads of the opened video.
struct VideoExportSource {
    QString path;
    VideoMediaInfo media;
    QList<VideoSegment> segments;
    QList<MediaTrack> tracks; // empty: picture and sound leave unchanged
};

// True for a quality step 0..4 and a size that is (-1, -1) or has both
// sides from 2 to 16384.
bool validVideoExportOptions(const VideoExportOptions& options);

// The size of the encoded MP4 picture for a composed canvas: even sides,
// fitted into the options' box without ever enlarging; (-1, -1) for invalid
// options or canvas.
QSize videoExportSize(QSize canvas, const VideoExportOptions& options);

// The x264 constant rate factor of the options' quality step.
int videoExportCrf(const VideoExportOptions& options);

// The GIF picture size for a canvas: the long edge limited to `longEdge`,
// never enlarged, sides at least 1; (-1, -1) for an invalid canvas or edge.
QSize videoGifSize(QSize canvas, int longEdge);

// The frame shown at `ms` of a stream at `fps` frames per second, rounded to
// the nearest frame.
inline qint64 videoFrameAt(qint64 ms, double fps)
{
    return qint64(std::llround(double(ms) * fps / 1000.0));
}

// Whether the recording names a webcam stream that an export can read.
inline bool webcamStreamUsable(const VideoMediaInfo& media)
{
    return media.webcamStreamIndex >= 0 && media.webcamVideoOrdinal >= 1 && media.webcamSize.width() >= 0
        && media.webcamSize.height() >= 0;
}

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::VideoGifOptions)
