/*
 * Reads the cursor recording stored beside a video as a JSON sidecar and checks cursor tracks in
 * general. readTrack goes from cheap to costly: file checks, root fields, each sample and event,
 * VideoCursorTrack::valid over the whole result, and last a hash of the video itself. The first
 * failed check refuses the whole sidecar with one shared message. A missing sidecar counts as
 * success and yields a default track.
 */
#include "video/videocursortrack.h"

#include "app/filehash.h"
#include "app/nosymlinks.h"
#include "video/videojsonsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmora {

namespace {

constexpr qint64 maxSidecarBytes = 33'554'432; // 32 MiB
constexpr qint64 maxDurationMs = 86'400'000;
constexpr int maxSide = 16384;
// Bounds the area separately from the sides: 16384 x 3906 passes, while 16384 x 4000 (65,536,000
// pixels) is refused although both sides are allowed.
constexpr qint64 maxPixels = 64'000'000;
constexpr qsizetype maxSidecarSamples = 216'000;
// valid() also accepts tracks longer than a sidecar may be; readTrack applies the smaller sample
// limit before it converts anything.
constexpr qsizetype maxTrackSamples = 4'000'000;
constexpr qsizetype maxEvents = 100'000;
constexpr double maxCoordinate = 65536.0;
constexpr int maxCursorPictureSide = 512;
constexpr int modifierMask = 0x1E000000; // Shift, Control, Alt, Meta
constexpr int maxKeyCode = 0x01FFFFFF;
constexpr qint64 durationToleranceMs = 200;

bool sizeValid(QSize size)
{
    return size.width() >= 1 && size.height() >= 1 && size.width() <= maxSide
        && size.height() <= maxSide && qint64(size.width()) * size.height() <= maxPixels;
}

bool finiteWithin(double value, double magnitude)
{
    return std::isfinite(value) && std::abs(value) <= magnitude;
}

// Only keys that cannot be part of typed text are kept: a sidecar that
// records plain typing would reveal what the user wrote.
bool shortcutKey(int key, int modifiers)
{
    const bool control = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const bool meta = modifiers & Qt::MetaModifier;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return true;
    if (key >= 0x20 && key <= 0x7E)
        return control || meta;
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return control || alt || meta;
    default:
        return false;
    }
}

// Equal size plus presence of each name means the key sets are identical, provided the list holds
// no name twice. An unknown extra key is therefore refused as well as a missing one.
bool hasExactKeys(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    if (object.size() != qsizetype(keys.size()))
        return false;
    return std::all_of(keys.begin(), keys.end(),
                       [&](const char* key) { return object.contains(QLatin1String(key)); });
}

// Fills `sample` from one JSON object and reports whether it may follow a sample at `previousMs`.
// Fields may already be written when it returns false, so the caller has to discard the sample
// then.
bool readSample(const QJsonValue& value, qint64 durationMs, qint64 videoDurationMs, QSize size,
                qint64 previousMs, VideoCursorSample* sample)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    if (!hasExactKeys(object, {"timeMs", "x", "y", "visible"}))
        return false;
    const QJsonValue time = object.value(QLatin1String("timeMs"));
    const QJsonValue x = object.value(QLatin1String("x"));
    const QJsonValue y = object.value(QLatin1String("y"));
    const QJsonValue visible = object.value(QLatin1String("visible"));
    if (!videojson::integer(time, 0, durationMs - 1) || !x.isDouble() || !y.isDouble()
        || !visible.isBool())
        return false;
    sample->timeMs = qint64(time.toDouble());
    sample->x = x.toDouble();
    sample->y = y.toDouble();
    sample->visible = visible.toBool();
    // Times must rise strictly, so two samples never share a millisecond. A sample exactly at the
    // video's end is still accepted, a later one is not.
    if (sample->timeMs <= previousMs || (videoDurationMs > 0 && sample->timeMs > videoDurationMs)
        || !std::isfinite(sample->x) || !std::isfinite(sample->y))
        return false;
    // A hidden cursor may lie outside the picture; valid() still limits how far.
    if (sample->visible
        && !(sample->x >= 0 && sample->x < size.width() && sample->y >= 0
             && sample->y < size.height()))
        return false;
    return true;
}

// Reads either a mouse or a key event. Order, position, modifier bits and the choice of key are
// not checked here but in valid(), which readTrack runs afterwards.
bool readEvent(const QJsonValue& value, qint64 durationMs, VideoInputEvent* event)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    const QJsonValue time = object.value(QLatin1String("timeMs"));
    if (!videojson::integer(time, 0, durationMs - 1))
        return false;
    event->timeMs = qint64(time.toDouble());
    // The presence of "button" picks the form, and the exact key check then refuses an object that
    // mixes both forms.
    if (object.contains(QLatin1String("button"))) {
        if (!hasExactKeys(object, {"timeMs", "button", "x", "y"}))
            return false;
        const QJsonValue button = object.value(QLatin1String("button"));
        const QJsonValue x = object.value(QLatin1String("x"));
        const QJsonValue y = object.value(QLatin1String("y"));
        // The range lets 3 through; valid() refuses it, as it knows only 1, 2 and 4.
        if (!videojson::integer(button, 1, 4) || !x.isDouble() || !y.isDouble())
            return false;
        event->button = int(button.toDouble());
        event->position = QPointF(x.toDouble(), y.toDouble());
        event->key = Qt::Key_unknown;
        event->modifiers = 0;
        return true;
    }
    if (!hasExactKeys(object, {"timeMs", "key", "modifiers"}))
        return false;
    const QJsonValue key = object.value(QLatin1String("key"));
    const QJsonValue modifiers = object.value(QLatin1String("modifiers"));
    if (!videojson::integer(key, 0, maxKeyCode)
        || !videojson::integer(modifiers, 0, modifierMask))
        return false;
    // Button 0 is what marks a key event for valid().
    event->button = 0;
    event->position = QPointF(0, 0);
    event->key = int(key.toDouble());
    event->modifiers = int(modifiers.toDouble());
    return true;
}

} // namespace

namespace {

bool reject(QString* error)
{
    failure(error);
    return false;
}

} // namespace

bool VideoCursorTrack::valid() const
{
    if (!sizeValid(sourceSize))
        return false;
    // A track needs at least one sample or one event, so an empty track is not valid.
    if (samples.size() > maxTrackSamples || inputEvents.size() > maxEvents
        || (samples.isEmpty() && inputEvents.isEmpty()))
        return false;

    // Starting at -1 lets the first sample sit at 0 although times must rise strictly.
    qint64 previous = -1;
    for (const VideoCursorSample& sample : samples) {
        if (sample.timeMs < 0 || sample.timeMs > maxDurationMs || sample.timeMs <= previous)
            return false;
        previous = sample.timeMs;
        if (!finiteWithin(sample.x, maxCoordinate) || !finiteWithin(sample.y, maxCoordinate))
            return false;
        // Only a sample that carries a picture is held to the size limit and to a hotspot inside
        // that picture.
        if (!sample.image.isNull()
            && (sample.image.width() > maxCursorPictureSide
                || sample.image.height() > maxCursorPictureSide
                || !sample.image.rect().contains(sample.hotspot)))
            return false;
    }

    // Events, unlike samples, may share a time, because only a step backwards is refused. Starting
    // at 0 also rules out negative times.
    previous = 0;
    for (const VideoInputEvent& event : inputEvents) {
        if (event.timeMs < previous || event.timeMs > maxDurationMs - 1)
            return false;
        previous = event.timeMs;
        switch (event.button) {
        case 0:
            // One key event that could be typed text makes the whole track invalid; it is not
            // skipped.
            if ((event.modifiers & ~modifierMask) != 0 || !shortcutKey(event.key, event.modifiers))
                return false;
            break;
        case 1:
        case 2:
        case 4: {
            const double x = event.position.x();
            const double y = event.position.y();
            // The right and bottom edges are exclusive: at a width of 1920, x = 1919.5 passes and
            // 1920 does not.
            if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0 || x > maxCoordinate
                || y > maxCoordinate || !(x < sourceSize.width()) || !(y < sourceSize.height()))
                return false;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

void failure(QString* error)
{
    if (error)
        *error = QCoreApplication::translate("QObject",
                                             "Die getrennten Cursordaten sind beschädigt "
                                             "oder gehören nicht zu diesem Video.");
}

// Returns the digest as lowercase hex, so a sidecar digest written in capitals does not match.
QByteArray sourceHash(const QString& path, const std::atomic<bool>* cancel)
{
    return fileSha256(path, cancel).toHex();
}

// The outputs are written only on success; after a failure `track`, `defaultVisible` and
// `sidecarBytes` keep their old values. `sidecarBytes` is optional and receives the file exactly
// as read. `error` must not be null and is left alone on success.
bool readTrack(const QString& videoPath, QSize videoSize, qint64 videoDurationMs,
               VideoCursorTrack* track, bool* defaultVisible, QByteArray* sidecarBytes,
               QString* error, const std::atomic<bool>* cancel)
{
    if (!track || !defaultVisible || !error)
        return reject(error);
    const QString path = videoPath + QStringLiteral(".cursor.json");
    const QFileInfo info(path);
    // Comes before the existence test because exists() follows links: a link to nothing would
    // otherwise pass for a missing sidecar.
    if (info.isSymLink())
        return reject(error);
    if (!info.exists()) {
        *track = VideoCursorTrack();
        *defaultVisible = true;
        if (sidecarBytes)
            sidecarBytes->clear();
        return true;
    }
    if (!info.isFile() || info.size() > maxSidecarBytes)
        return reject(error);

    QByteArray bytes;
    // The limit is passed again because the file can change after its size was queried.
    if (!readRegularFileNoFollow(path, maxSidecarBytes, &bytes))
        return reject(error);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return reject(error);
    const QJsonObject root = document.object();

    const QJsonValue version = root.value(QLatin1String("version"));
    if (!videojson::integer(version, 1, 2))
        return reject(error);
    const bool second = version.toDouble() == 2;
    const bool keys = second
        ? hasExactKeys(root,
                       {"version", "sourceWidth", "sourceHeight", "durationMs", "sourceSha256",
                        "defaultVisible", "samples", "inputEvents"})
        : hasExactKeys(root,
                       {"version", "sourceWidth", "sourceHeight", "durationMs", "sourceSha256",
                        "defaultVisible", "samples"});
    const QJsonValue width = root.value(QLatin1String("sourceWidth"));
    const QJsonValue height = root.value(QLatin1String("sourceHeight"));
    const QJsonValue duration = root.value(QLatin1String("durationMs"));
    const QJsonValue visible = root.value(QLatin1String("defaultVisible"));
    const QJsonValue samplesValue = root.value(QLatin1String("samples"));
    const QJsonValue digest = root.value(QLatin1String("sourceSha256"));
    if (!keys || !videojson::integer(width, 1, maxSide) || !videojson::integer(height, 1, maxSide)
        || !videojson::integer(duration, 1, maxDurationMs) || !visible.isBool()
        || !samplesValue.isArray() || !digest.isString())
        return reject(error);

    const QSize size(int(width.toDouble()), int(height.toDouble()));
    const qint64 durationMs = qint64(duration.toDouble());
    // A negative side in `videoSize` or a duration of 0 or less means unknown and skips that
    // comparison. Otherwise the size must match exactly, while the durations may differ by up to
    // 200 ms: 10100 against 10000 passes, 10201 does not.
    if ((videoSize.width() >= 0 && videoSize.height() >= 0 && videoSize != size)
        || qint64(size.width()) * size.height() > maxPixels
        || (videoDurationMs > 0 && std::abs(durationMs - videoDurationMs) > durationToleranceMs))
        return reject(error);
    const QByteArray sidecarDigest = digest.toString().toLatin1();
    if (sidecarDigest.size() != 64)
        return reject(error);

    const QJsonArray samples = samplesValue.toArray();
    // Version 1 has only samples and needs at least one. Version 2 may leave them empty but must
    // bring at least one event.
    if ((!second && samples.isEmpty()) || samples.size() > maxSidecarSamples)
        return reject(error);
    QJsonArray events;
    if (second) {
        const QJsonValue eventsValue = root.value(QLatin1String("inputEvents"));
        if (!eventsValue.isArray())
            return reject(error);
        events = eventsValue.toArray();
        if (events.isEmpty() || events.size() > maxEvents)
            return reject(error);
    }

    VideoCursorTrack result;
    result.sourceSize = size;
    result.samples.reserve(samples.size());
    qint64 previous = -1;
    for (const QJsonValue& value : samples) {
        VideoCursorSample sample;
        if (!readSample(value, durationMs, videoDurationMs, size, previous, &sample))
            return reject(error);
        previous = sample.timeMs;
        result.samples.append(sample);
    }
    result.inputEvents.reserve(events.size());
    for (const QJsonValue& value : events) {
        VideoInputEvent event;
        if (!readEvent(value, durationMs, &event))
            return reject(error);
        result.inputEvents.append(event);
    }
    // Catches what the single readers let through, such as events out of order. It also proves the
    // order that the binary search below depends on.
    if (!result.valid())
        return reject(error);

    // Hashing reads the whole video, so it comes after every cheap check.
    if (sidecarDigest != sourceHash(videoPath, cancel))
        return reject(error);

    // Within the duration tolerance, events may lie past the real end of the video. They are cut
    // off, including one exactly at the end: with 10000 ms of video, an event at 9999 stays and
    // one at 10000 goes. A sample at 10050 would already have refused the sidecar in readSample.
    if (videoDurationMs > 0) {
        const auto end
            = std::lower_bound(result.inputEvents.cbegin(), result.inputEvents.cend(),
                               videoDurationMs, [](const VideoInputEvent& event, qint64 time) {
                                   return event.timeMs < time;
                               });
        result.inputEvents.resize(end - result.inputEvents.cbegin());
    }

    *track = std::move(result);
    *defaultVisible = visible.toBool();
    if (sidecarBytes)
        *sidecarBytes = std::move(bytes);
    return true;
}

} // namespace glimmora
