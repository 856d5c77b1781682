#pragma once

#include "video/videoproject.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace glimmora {

// The rules every track list of a project keeps: 1 to 64 tracks, unique
// track and clip ids, at most 1024 clips, clips in order within 24 hours,
// sane gains, names and paths, and a picture track "video-0".
bool validMediaTracks(const QList<MediaTrack>& tracks);

// The largest clip end over all tracks; 0 without clips.
qint64 mediaDuration(const QList<MediaTrack>& tracks);

// The moment of the recording's screen picture shown at timeline time `t`,
// or -1 where the first enabled picture track covering it shows other
// material or nothing covers it.
qint64 recordedScreenTime(const QList<MediaTrack>& tracks, qint64 t);

// Whether the webcam picture is shown at `t`; always for a list without
// track information.
bool hasCameraPicture(const QList<MediaTrack>& tracks, qint64 t);

// Where a clip sits in a track list: its track's index and its own.
struct MediaMoveAnchor {
    qsizetype track = -1;
    qsizetype clip = -1;
};

// The first clip with `id`, in track order and then clip order.
std::optional<MediaMoveAnchor> findMediaMoveAnchor(const QList<MediaTrack>& tracks, const QString& id);

// The timeline time from which `clip` moves along with `moved`, or -1 when it
// stays. An imported clip moves alone; recording material moves together from
// the moved clip's start on, on every track. The clip moves of the model and
// the timeline rows' drags share this one rule.
qint64 movingClipStart(const MediaClip& clip, const MediaClip& moved);

// The media-tracks array of the project JSON.
QJsonArray mediaTracksToJson(const QList<MediaTrack>& tracks);

} // namespace glimmora
