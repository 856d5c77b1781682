/*
 * Reads a saved project object back into the timeline and refuses it as a whole when one part
 * breaks a rule. restoreJson checks the size, the version and the match with the opened recording
 * first, then reads the segments, whose summed length bounds the overlays and the presentation.
 * The helpers before it turn the track list of a version 3 project into MediaTrack values. Results
 * gather in locals and reach the members only through the final install, so a refused project
 * leaves the current edit and its undo steps as they were.
 */
#include "video/mediatracks.h"
#include "video/videojsonsupport.h"
#include "video/videooverlays.h"
#include "video/videopresentation.h"
#include "video/videotimeline.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonValue>
#include <QSet>

#include <cmath>

namespace glimmora {

using namespace videojson;

namespace {

// The segment limits are repeated in videotimeline.cpp, where admissible applies them to each
// commit. Keep the values equal, or a project that could be saved may not open again.
constexpr qsizetype maxSourceSegments = 128;
constexpr qsizetype maxTrackSegments = 2049;

// Rejects unknown keys but does not notice missing ones, so callers check the required keys
// themselves.
bool onlyKeys(const QJsonObject& object, std::initializer_list<QLatin1StringView> keys)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (std::find(keys.begin(), keys.end(), it.key()) == keys.end())
            return false;
    }
    return true;
}

// Fills `clip` field by field after the type checks. A value that is no object turns into an empty
// one and fails at the missing path. Ranges are not judged here; tracksFromJson does that for the
// whole list through validMediaTracks.
bool clipFromJson(const QJsonValue& value, MediaClip* clip)
{
    const QJsonObject object = value.toObject();
    const QJsonValue path = object.value(QStringLiteral("path"));
    const QJsonValue gain = object.value(QStringLiteral("gain"));
    // The display name is optional: a missing key is accepted and gives an empty name, while a
    // present key with another type refuses the clip.
    const auto displayName = object.constFind(QStringLiteral("displayName"));
    if (!path.isString() || !gain.isDouble()
        || (displayName != object.constEnd() && !displayName->isString()))
        return false;
    if (!onlyKeys(object, {QLatin1StringView("id"), QLatin1StringView("path"),
                           QLatin1StringView("stream"), QLatin1StringView("startMs"),
                           QLatin1StringView("inMs"), QLatin1StringView("outMs"),
                           QLatin1StringView("gain"), QLatin1StringView("displayName")}))
        return false;
    clip->id = object.value(QStringLiteral("id")).toString();
    clip->path = path.toString();
    // A bad number becomes -1, which validMediaTracks refuses.
    clip->stream = int(whole(object.value(QStringLiteral("stream"))));
    clip->startMs = whole(object.value(QStringLiteral("startMs")));
    clip->inMs = whole(object.value(QStringLiteral("inMs")));
    clip->outMs = whole(object.value(QStringLiteral("outMs")));
    clip->gain = gain.toDouble();
    clip->displayName = displayName != object.constEnd() ? displayName->toString() : QString();
    return true;
}

// Builds the list in a local and moves it to `tracks` only at the end, so the output is untouched
// on failure. The order matters: types and counts first, then validMediaTracks on the finished
// list, then the check against the recording's length.
bool tracksFromJson(const QJsonValue& value, qint64 sourceDurationMs, QList<MediaTrack>* tracks)
{
    if (!value.isArray())
        return false;
    QList<MediaTrack> result;
    for (const QJsonValue& element : value.toArray()) {
        const QJsonObject object = element.toObject();
        const QJsonValue kind = object.value(QStringLiteral("kind"));
        const QJsonValue enabled = object.value(QStringLiteral("enabled"));
        const QJsonValue clips = object.value(QStringLiteral("clips"));
        const QJsonValue name = object.value(QStringLiteral("name"));
        const QString kindName = kind.toString();
        if (!kind.isString()
            || (kindName != QLatin1StringView("video") && kindName != QLatin1StringView("audio"))
            || !enabled.isBool() || !clips.isArray() || !name.isString())
            return false;
        if (!onlyKeys(object, {QLatin1StringView("id"), QLatin1StringView("name"),
                               QLatin1StringView("kind"), QLatin1StringView("enabled"),
                               QLatin1StringView("clips")}))
            return false;
        MediaTrack track;
        track.id = object.value(QStringLiteral("id")).toString();
        track.name = name.toString();
        track.kind = kindName == QLatin1StringView("video") ? MediaTrackKind::Video
                                                            : MediaTrackKind::Audio;
        track.enabled = enabled.toBool();
        const QJsonArray clipArray = clips.toArray();
        // validMediaTracks caps the clip count; refuse early before copying.
        if (clipArray.size() > 1024)
            return false;
        for (const QJsonValue& clipValue : clipArray) {
            MediaClip clip;
            if (!clipFromJson(clipValue, &clip))
                return false;
            track.clips.append(clip);
        }
        result.append(track);
        // Checked after the append, so 64 tracks pass and the 65th refuses the project before its
        // successors are read.
        if (result.size() > 64)
            return false;
    }
    if (!validMediaTracks(result))
        return false;
    // Only clips of the recording can be held against sourceDurationMs. With a recording of 9000
    // ms, such a clip with outMs 9001 is refused; clips of other media have no known length here.
    for (const MediaTrack& track : std::as_const(result)) {
        for (const MediaClip& clip : track.clips) {
            if (clip.isRecording() && clip.outMs > sourceDurationMs)
                return false;
        }
    }
    *tracks = std::move(result);
    return true;
}

// JSON numbers are doubles, so 1500.0 counts as whole and 1500.5 does not. The finite test is
// needed because floor leaves infinity unchanged and the comparison alone would accept it.
bool integral(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double v = value.toDouble();
    return std::isfinite(v) && std::floor(v) == v;
}

} // namespace

// On failure returns false with a message in `error`, if given. Versions 1 to 3 are read, but an
// accepted version 1 project is later written as version 2 or 3, because projectJson knows only
// those.
bool VideoTimeline::restoreJson(const QJsonObject& project, QString* error)
{
    auto refuse = [error] {
        if (error)
            *error = QCoreApplication::translate("QObject", "Ungültiger oder nicht zur Videodatei "
                                                            "passender Schnittstand.");
        return false;
    };

    // Comes first so that an oversized project is turned away before its arrays are walked.
    if (compactSize(project) > jsonBudgetBytes)
        return refuse();

    const QJsonValue versionValue = project.value(QStringLiteral("version"));
    int version = 0;
    std::optional<QList<MediaTrack>> tracks;
    if (versionValue.isDouble() && versionValue.toDouble() == 1.0) {
        version = 1;
        // Five keys are version, sourceDurationMs, fps, segments and overlays. Each of them is
        // checked by type below, so an exact count also rules out unknown keys. Version 2 adds
        // presentation and version 3 also mediaTracks, hence 6 and 7; a new top-level key needs a
        // new count.
        if (project.size() != 5)
            return refuse();
    } else if (versionValue.isDouble() && versionValue.toDouble() == 3.0) {
        version = 3;
        QList<MediaTrack> read;
        if (!tracksFromJson(project.value(QStringLiteral("mediaTracks")), sourceDurationMs, &read)
            || project.size() != 7)
            return refuse();
        tracks = std::move(read);
    } else {
        version = 2;
        if (!versionValue.isDouble() || versionValue.toDouble() != 2.0 || project.size() != 6)
            return refuse();
    }

    const QJsonValue source = project.value(QStringLiteral("sourceDurationMs"));
    // The duration must match exactly, since source positions in the project refer to this
    // recording.
    if (!source.isDouble() || source.toDouble() != double(sourceDurationMs))
        return refuse();
    const QJsonValue fpsValue = project.value(QStringLiteral("fps"));
    // The rate may differ by up to 0.001, so 29.9705 still fits a recording of 29.97. Writing the
    // test as a negated `<=` also refuses when the difference is NaN.
    if (!fpsValue.isDouble() || !std::isfinite(fpsValue.toDouble())
        || !(std::abs(fpsValue.toDouble() - fps) <= 0.001))
        return refuse();
    const QJsonValue segmentsValue = project.value(QStringLiteral("segments"));
    const QJsonValue overlaysValue = project.value(QStringLiteral("overlays"));
    if (!segmentsValue.isArray() || !overlaysValue.isArray())
        return refuse();

    const QJsonArray segmentArray = segmentsValue.toArray();
    const qsizetype maxSegments = version == 3 ? maxTrackSegments : maxSourceSegments;
    if (segmentArray.isEmpty() || segmentArray.size() > maxSegments)
        return refuse();
    QList<VideoSegment> newSegments;
    newSegments.reserve(segmentArray.size());
    // `previousEnd` enforces ascending segments without overlap, and starting at 0 it also refuses
    // negative starts. `length` sums the kept time: [0, 4000] and [5000, 9000] give 8000.
    qint64 previousEnd = 0;
    qint64 length = 0;
    for (const QJsonValue& element : segmentArray) {
        const QJsonArray pair = element.toArray();
        if (!element.isArray() || pair.size() != 2 || !integral(pair.at(0)) || !integral(pair.at(1)))
            return refuse();
        const double a = pair.at(0).toDouble();
        const double b = pair.at(1).toDouble();
        const double limit = version == 3 ? double(maxTimeMs) : double(sourceDurationMs);
        // Version 2 may leave gaps between segments, because they are ranges of the source. In
        // version 3 each one must start where the last ended, so the pair [0, 4000], [5000, 9000]
        // is refused there. The bounds are compared as doubles before the casts below, as
        // converting a double outside the range of qint64 is undefined.
        if (a < double(previousEnd) || b > limit || !(a < b)
            || (version == 3 && a != double(previousEnd)))
            return refuse();
        const VideoSegment segment{qint64(a), qint64(b)};
        newSegments.append(segment);
        length += segment.endMs - segment.startMs;
        previousEnd = segment.endMs;
    }
    // The timeline may outlast its clips, for instance for a late overlay, but no clip may reach
    // past its end.
    if (tracks && mediaDuration(*tracks) > length)
        return refuse();

    QList<VideoOverlay> newOverlays;
    QString overlayError;
    // The overlay reader's own message is passed on here, in place of the general one used
    // elsewhere.
    if (!videoOverlaysFromJson(overlaysValue.toArray(), length, &newOverlays, &overlayError)) {
        if (error)
            *error = overlayError;
        return false;
    }

    // A version 1 project has no presentation and keeps this default one.
    VideoPresentation newPresentation;
    if (version >= 2) {
        const QJsonValue presentationValue = project.value(QStringLiteral("presentation"));
        QString ignored;
        if (!presentationValue.isObject()
            || !videoPresentationFromJson(presentationValue.toObject(), length, &newPresentation,
                                          &ignored))
            return refuse();
    }

    VideoTimelineState restored{std::move(newSegments), std::move(newOverlays),
                                std::move(newPresentation), std::move(tracks)};
    // A stored project must describe a state the edits could have made:
    // with edited tracks the segments are exactly the pieces of "video-0",
    // and the rebuilt state keeps every rule of a commit (its re-encoded
    // pictures included in the 4 MiB).
    if (restored.editedTracks
        && restored.segments != segmentsForTracks(*restored.editedTracks, length))
        return refuse();
    if (!admissible(restored))
        return refuse();

    // The old commands hold states of the former project, so undoing one would bring that back.
    // Clearing before install means that receivers of `changed` already find an empty stack.
    undoStack->clear();
    if (error)
        error->clear();
    install(restored);
    return true;
}

} // namespace glimmora
