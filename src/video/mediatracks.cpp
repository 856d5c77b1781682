#include "video/mediatracks.h"

#include <QDir>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

constexpr qsizetype kMaxTracks = 64;
constexpr qsizetype kMaxClips = 1024;
constexpr qsizetype kMaxIdLength = 128;
constexpr qsizetype kMaxTrackName = 256;
constexpr qsizetype kMaxDisplayName = 255;
constexpr int kMaxStream = 127;
constexpr qint64 kMaxTimeMs = 86'400'000;
constexpr double kMaxGain = 4.0;

const QString kPictureTrack = QStringLiteral("video-0");
const QString kWebcamTrack = QStringLiteral("webcam");

bool validId(const QString& id) { return !id.isEmpty() && id.size() <= kMaxIdLength; }

bool validClip(const MediaClip& clip, qint64 previousEnd)
{
    if (!validId(clip.id) || clip.stream < 0 || clip.stream > kMaxStream)
        return false;
    if (clip.inMs < 0 || clip.inMs >= clip.outMs || clip.outMs > kMaxTimeMs)
        return false;
    if (clip.startMs < previousEnd || clip.startMs > kMaxTimeMs - (clip.outMs - clip.inMs))
        return false;
    if (!std::isfinite(clip.gain) || clip.gain < 0 || clip.gain > kMaxGain)
        return false;
    if (clip.displayName.size() > kMaxDisplayName || clip.displayName.contains(u'/')
        || clip.displayName.contains(QChar(u'\0')))
        return false;
    if (!clip.path.isEmpty()
        && (QDir::isRelativePath(clip.path) || clip.path.contains(QChar(u'\0'))))
        return false;
    return true;
}

bool covers(const MediaClip& clip, qint64 t) { return clip.startMs <= t && t < clip.endMs(); }

} // namespace

bool validMediaTracks(const QList<MediaTrack>& tracks)
{
    if (tracks.isEmpty() || tracks.size() > kMaxTracks)
        return false;
    QSet<QString> ids;
    qsizetype clipCount = 0;
    bool pictureTrack = false;
    for (const MediaTrack& track : tracks) {
        if (!validId(track.id) || track.name.size() > kMaxTrackName || ids.contains(track.id))
            return false;
        ids.insert(track.id);
        if (track.id == kPictureTrack) {
            if (track.kind != MediaTrackKind::Video)
                return false;
            pictureTrack = true;
        }
        qint64 previousEnd = 0;
        for (const MediaClip& clip : track.clips) {
            if (++clipCount > kMaxClips || !validClip(clip, previousEnd) || ids.contains(clip.id))
                return false;
            ids.insert(clip.id);
            previousEnd = clip.endMs();
        }
    }
    return pictureTrack;
}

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
        if (!track.enabled || track.kind != MediaTrackKind::Video || track.id == kWebcamTrack)
            continue;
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
        if (!track.enabled || track.id != kWebcamTrack)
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
    if (!moved.isRecording())
        return clip.id == moved.id ? clip.startMs : -1;
    if (!clip.isRecording() || clip.endMs() <= moved.startMs)
        return -1;
    return std::max(clip.startMs, moved.startMs);
}

} // namespace glimmora
