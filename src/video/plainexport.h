#pragma once

#include "video/mediainput.h"
#include "video/videoproject.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace glimmora {

// The work of an MP4 export that FFmpeg's own filters can do in one run:
// the kept segments cut and joined, simple video objects drawn as still
// layers with fades, pixelation, scaling. Files appear only as input
// arguments; the graph names them by input index.
struct PlainExportCommand {
    QStringList inputs; // the recording's input blocks, then one per drawn layer
    QString graph;      // the filter chains joined with ";"
    QString picture;    // the pad that carries the finished picture, bracketed
};

// Builds the command and writes the layer pictures ("overlay-<index>.png")
// into `folder`. Segments far apart read the recording through inputs of
// their own that seek close to the segment, so a late segment is not decoded
// from the file's start. Null with a message when a video object cannot be
// rendered or saved.
std::optional<PlainExportCommand> buildPlainExport(const QString& source, const QList<VideoSegment>& segments,
                                                   const VideoMediaInfo& media,
                                                   const QList<VideoOverlay>& overlays, QSize canvas,
                                                   QSize outputSize, bool withAudio, const QString& folder,
                                                   QString* error);

} // namespace glimmora
