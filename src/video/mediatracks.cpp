/*
 * Checks, measures and serialises the clips on a project's tracks, and answers what a given
 * timeline moment shows. The functions keep no state and work only on the list or clips passed in.
 * Rules on order, ranges and ids are enforced by validMediaTracks alone; the others rely on them
 * without checking again. For a clip move, findMediaMoveAnchor locates the dragged clip and
 * movingClipStart then tells for another clip whether, and from where, it goes along.
 */
#include "video/mediatracks.h"

#include <QDir>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

constexpr qsizetype maxTracks = 64;
constexpr qsizetype maxClips = 1024;
constexpr qsizetype maxIdLength = 128;
constexpr qsizetype maxTrackName = 256;
constexpr qsizetype maxDisplayName = 255;
constexpr int maxStream = 127;
constexpr qint64 maxTimeMs = 86'400'000;
constexpr double maxGain = 4.0;

const QString pictureTrackId = QStringLiteral("video-0");

bool validId(const QString& id) { return !id.isEmpty() && id.size() <= maxIdLength; }

// The order of the checks matters: once outMs is known to lie above inMs and within 24 hours, the
// length is between 1 and maxTimeMs, so the subtraction in the start check cannot overflow.
bool validClip(const MediaClip& clip, qint64 previousEnd)
{
    if (!validId(clip.id) || clip.stream < 0 || clip.stream > maxStream)
        return false;
    if (clip.inMs < 0 || clip.inMs >= clip.outMs || clip.outMs > maxTimeMs)
        return false;
    // A clip may begin exactly where the previous one ended. With a length of 1,000 ms the latest
    // start is 86,399,000.
    if (clip.startMs < previousEnd || clip.startMs > maxTimeMs - (clip.outMs - clip.inMs))
        return false;
    // NaN compares false with any number, so without isfinite it would slip through both range
    // checks.
    if (!std::isfinite(clip.gain) || clip.gain < 0 || clip.gain > maxGain)
        return false;
    if (clip.displayName.size() > maxDisplayName || clip.displayName.contains(u'/')
        || clip.displayName.contains(QChar(u'\0')))
        return false;
    // An empty path is accepted here; a path that is set must be absolute, so that it does not
    // depend on the working directory.
    if (!clip.path.isEmpty()
        && (QDir::isRelativePath(clip.path) || clip.path.contains(QChar(u'\0'))))
        return false;
    return true;
}

// The end is exclusive: where one clip ends at 5,000 and the next starts there, t = 5,000 belongs
// to the second alone.
bool covers(const MediaClip& clip, qint64 t) { return clip.startMs <= t && t < clip.endMs(); }

} // namespace

bool validMediaTracks(const QList<MediaTrack>& tracks)
{
    if (tracks.isEmpty() || tracks.size() > maxTracks)
        return false;
    // Tracks and clips share one set, so a clip may not reuse a track's id either.
    QSet<QString> ids;
    qsizetype clipCount = 0;
    bool pictureTrack = false;
    for (const MediaTrack& track : tracks) {
        if (!validId(track.id) || track.name.size() > maxTrackName || ids.contains(track.id))
            return false;
        ids.insert(track.id);
        if (track.id == pictureTrackId) {
            if (track.kind != MediaTrackKind::Video)
                return false;
            pictureTrack = true;
        }
        // Starts again at 0 for each track: clips may overlap across tracks but not within one,
        // and none may start before 0.
        qint64 previousEnd = 0;
        for (const MediaClip& clip : track.clips) {
            if (++clipCount > maxClips || !validClip(clip, previousEnd) || ids.contains(clip.id))
                return false;
            ids.insert(clip.id);
            previousEnd = clip.endMs();
        }
    }
    return pictureTrack;
}

// Disabled tracks count too, so switching a track off does not shorten the result.
qint64 mediaDuration(const QList<MediaTrack>& tracks)
{
    qint64 duration = 0;
    for (const MediaTrack& track : tracks) {
        for (const MediaClip& clip : track.clips)
            duration = std::max(duration, clip.endMs());
    }
    return duration;
}

qint64 recordedScreenTime(const QList<MediaTrack>& tracks, qint64 t)
{
    for (const MediaTrack& track : tracks) {
        if (!track.enabled || track.kind != MediaTrackKind::Video || track.id == webcamTrackId)
            continue;
        // The first covering clip settles the answer, so imported material hides a recording on a
        // later track. A recorded screen clip with startMs 2,000 and inMs 500 gives 1,500 for t =
        // 3,000.
        for (const MediaClip& clip : track.clips) {
            if (!covers(clip, t))
                continue;
            if (clip.isRecording() && clip.stream == 0)
                return t - clip.startMs + clip.inMs;
            return -1;
        }
    }
    return -1;
}

bool hasCameraPicture(const QList<MediaTrack>& tracks, qint64 t)
{
    if (tracks.isEmpty())
        return true;
    for (const MediaTrack& track : tracks) {
        if (!track.enabled || track.id != webcamTrackId)
            continue;
        for (const MediaClip& clip : track.clips) {
            if (covers(clip, t))
                return true;
        }
    }
    return false;
}

QJsonArray mediaTracksToJson(const QList<MediaTrack>& tracks)
{
    QJsonArray array;
    for (const MediaTrack& track : tracks) {
        QJsonArray clips;
        for (const MediaClip& clip : track.clips) {
            QJsonObject object{
                {QStringLiteral("id"), clip.id},
                {QStringLiteral("path"), clip.path},
                {QStringLiteral("stream"), clip.stream},
                {QStringLiteral("startMs"), clip.startMs},
                {QStringLiteral("inMs"), clip.inMs},
                {QStringLiteral("outMs"), clip.outMs},
                {QStringLiteral("gain"), clip.gain},
            };
            // The key is left out when there is no name, so a reader has to accept clips without
            // it.
            if (!clip.displayName.isEmpty())
                object.insert(QStringLiteral("displayName"), clip.displayName);
            clips.append(object);
        }
        array.append(QJsonObject{
            {QStringLiteral("id"), track.id},
            {QStringLiteral("name"), track.name},
            {QStringLiteral("kind"), track.kind == MediaTrackKind::Video ? QStringLiteral("video")
                                                                         : QStringLiteral("audio")},
            {QStringLiteral("enabled"), track.enabled},
            {QStringLiteral("clips"), clips},
        });
    }
    return array;
}

std::optional<MediaMoveAnchor> findMediaMoveAnchor(const QList<MediaTrack>& tracks, const QString& id)
{
    for (qsizetype t = 0; t < tracks.size(); ++t) {
        const QList<MediaClip>& clips = tracks.at(t).clips;
        for (qsizetype c = 0; c < clips.size(); ++c) {
            if (clips.at(c).id == id)
                return MediaMoveAnchor{t, c};
        }
    }
    return std::nullopt;
}

qint64 movingClipStart(const MediaClip& clip, const MediaClip& moved)
{
    // With an imported clip dragged, only the clip with the same id moves.
    if (!moved.isRecording())
        return clip.id == moved.id ? clip.startMs : -1;
    // With the moved clip at 4,000, a recording clip from 1,000 to 6,000 gives 4,000, which tells
    // the caller to split it there; one starting at 5,000 gives 5,000 and moves whole; one ending
    // at 4,000 stays.
    if (!clip.isRecording() || clip.endMs() <= moved.startMs)
        return -1;
    return std::max(clip.startMs, moved.startMs);
}

} // namespace glimmora
