#pragma once

#include "document/documentstate.h"
#include "video/mediatracks.h"
#include "video/videooverlays.h"
#include "video/videopresentation.h"
#include "video/videoproject.h"

#include <QList>
#include <QString>

namespace glimmora {

// What one share sends: a finished image document, or an edited video with
// everything needed to render it. A plain value that the share dialog takes
// over, so later edits in the editor do not change what is shared. A
// non-empty `videoPath` makes it a video. It has no comparison: its
// identity for sharing is its fingerprint.
struct ShareContent
{
    DocumentState document;          // empty for a video
    QString videoPath;               // absolute path of the source video
    VideoMediaInfo mediaInfo;
    QList<VideoSegment> segments;    // the kept ranges
    QList<VideoOverlay> overlays;
    VideoPresentation presentation;
    VideoCursorTrack cursorTrack;
    QList<MediaTrack> mediaTracks;   // may be empty

    bool isVideo() const { return !videoPath.isEmpty(); }
};

} // namespace glimmora
