/*
 * Builds the ffprobe command for a media file and reads its JSON answer into a VideoMediaInfo.
 * parseVideoProbe walks the streams once: the first video stream is the screen picture, a later
 * one with the webcam's handler name is the webcam, and audio streams are listed in order. Values
 * that are missing or can't be read become zero or empty in the small helpers, so the range checks
 * at the end of the parse reject them. probedContainerAllowed reads the same output separately and
 * looks only at the container's name.
 */
#include "video/mediaprobe.h"

#include "video/mediainput.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>

#include <cmath>
#include <optional>

namespace glimmora {

namespace {

constexpr qint64 maximumDurationMs = 86400000;
constexpr int maximumSide = 16384;
constexpr int maximumTracks = 64;

const QString optionsPrefix = QStringLiteral("Glimmora recording options ");
// Counts the whole comment, prefix included.
constexpr int maximumCommentLength = 512;

// The texts of the free functions below, in the context the catalogue
// keeps them in; a class of its own lets the catalogue tools see that.
struct ProbeText {
    Q_DECLARE_TR_FUNCTIONS(QObject)
};

// Reads a number that ffprobe writes as a JSON string. Missing or unreadable text gives 0, but
// "inf" and "nan" do parse, so callers check for finite values themselves.
double seconds(const QJsonValue& value)
{
    bool ok = false;
    const double parsed = value.toString().toDouble(&ok);
    return ok ? parsed : 0.0;
}

// Milliseconds of a duration in seconds; 0 unless it is finite, positive and
// within a day.
qint64 durationMilliseconds(const QJsonValue& value)
{
    const double s = seconds(value);
    if (!std::isfinite(s) || s <= 0.0 || s > 86400.0)
        return 0;
    // Rounds to the nearest millisecond: 1.2346 s becomes 1235. Less than half a millisecond
    // becomes 0 and counts as no duration.
    return qint64(s * 1000.0 + 0.5);
}

// Reads a fraction such as "30000/1001" (about 29.97). "0/0", which ffprobe gives for an unknown
// rate, has no positive denominator and yields nothing. The range is left to the caller.
std::optional<double> frameRate(const QJsonValue& value)
{
    const QStringList parts = value.toString().split(u'/', Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return std::nullopt;
    const double denominator = parts.at(1).toDouble();
    if (!(denominator > 0.0))
        return std::nullopt;
    return parts.at(0).toDouble() / denominator;
}

QString handlerName(const QJsonObject& stream)
{
    return stream.value(QLatin1String("tags")).toObject().value(QLatin1String("handler_name")).toString();
}

// The size as shown, after rotation. A rotation in the side data takes precedence over the older
// "rotate" tag.
QSize videoDisplaySize(const QJsonObject& stream)
{
    int width = stream.value(QLatin1String("width")).toInt();
    int height = stream.value(QLatin1String("height")).toInt();
    QJsonValue rotation = stream.value(QLatin1String("tags")).toObject().value(QLatin1String("rotate"));
    const QJsonArray sideData = stream.value(QLatin1String("side_data_list")).toArray();
    for (const QJsonValue& element : sideData) {
        const QJsonObject entry = element.toObject();
        if (entry.contains(QLatin1String("rotation"))) {
            rotation = entry.value(QLatin1String("rotation"));
            break;
        }
    }
    // The tag is a string and the side data a number; the variant converts both.
    const QVariant variant = rotation.toVariant();
    bool ok = false;
    double degrees = variant.toDouble(&ok);
    if (!ok)
        degrees = 0.0;
    // The remainder by 180 is 90 or -90 for a quarter turn either way (270 gives -90) and 0 for
    // 180, so only quarter turns swap the sides. The one degree of slack allows for inexact
    // angles.
    if (std::isfinite(degrees) && std::abs(std::remainder(degrees, 180.0)) > 89.0)
        std::swap(width, height);
    return {width, height};
}

// The options stored in the file's comment tag, or an empty object. They are accepted only as a
// whole: exactly the six known keys, each a boolean.
QJsonObject recordingOptions(const QJsonObject& format)
{
    const QString comment = format.value(QLatin1String("tags")).toObject().value(QLatin1String("comment")).toString();
    if (!comment.startsWith(optionsPrefix) || comment.size() > maximumCommentLength)
        return {};
    const QJsonObject object = QJsonDocument::fromJson(comment.mid(optionsPrefix.size()).toUtf8()).object();
    // With the size fixed at six and each key checked below, no unknown key can slip in.
    if (object.size() != 6)
        return {};
    for (const char* key : {"cursor", "webcam", "systemAudio", "microphone", "clickHighlight", "shortcutOverlay"}) {
        if (!object.value(QLatin1String(key)).isBool())
            return {};
    }
    return object;
}

// A name to show for the stream. Unmarked streams are numbered from their position among the audio
// streams: the first is "Audio", the second "Audio 2".
QString audioStreamName(const QString& handler, int ordinal)
{
    if (handler == QLatin1String("Glimmora System Audio"))
        return ProbeText::tr("Systemton");
    if (handler == QLatin1String("Glimmora Microphone"))
        return ProbeText::tr("Mikrofon");
    if (ordinal == 0)
        return ProbeText::tr("Audio");
    return ProbeText::tr("Audio %1").arg(ordinal + 1);
}

} // namespace

QStringList videoProbeArguments(const QString& path)
{
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error")};
    // The input restrictions have to stand before the path they apply to.
    arguments << mediaInputOptions()
              << QStringLiteral("-show_entries")
              << QStringLiteral("format=format_name,duration:format_tags=comment:stream=index,codec_type,width,"
                                "height,avg_frame_rate,r_frame_rate,start_time,duration,color_space,color_range,pix_fmt:"
                                "stream_tags=handler_name,"
                                "rotate:stream_side_data=rotation")
              << QStringLiteral("-of") << QStringLiteral("json") << path;
    return arguments;
}

// Output that is no valid JSON leaves the name empty, which matches no container and gives false.
bool probedContainerAllowed(const QByteArray& output)
{
    const QJsonObject format = QJsonDocument::fromJson(output).object().value(QLatin1String("format")).toObject();
    return mediaInputFormatAllowed(format.value(QLatin1String("format_name")).toString());
}

// Writes `info` only on success and `error` only on failure, so the caller's old info survives a
// rejected file.
bool parseVideoProbe(const QByteArray& output, VideoMediaInfo* info, QString* error)
{
    const QString unsupported = ProbeText::tr("Die Datei enthält kein unterstütztes Video (maximal 24 Stunden, 1–240 Bilder/s).");
    const QString badWebcam = ProbeText::tr("Die markierte Webcamspur ist ungültig oder nicht eindeutig.");

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(output, &parseError);
    // Broken JSON is treated as an empty object. No picture is found then, and the last check
    // reports the file as unsupported.
    const QJsonObject root = parseError.error == QJsonParseError::NoError ? document.object() : QJsonObject();

    VideoMediaInfo result;
    const QJsonObject format = root.value(QLatin1String("format")).toObject();
    result.recordingOptions = recordingOptions(format);
    result.durationMs = durationMilliseconds(format.value(QLatin1String("duration")));

    int videoOrdinal = 0;
    bool havePicture = false;
    bool webcamInvalid = false;
    const QJsonArray streams = root.value(QLatin1String("streams")).toArray();
    for (const QJsonValue& element : streams) {
        const QJsonObject stream = element.toObject();
        const QString type = stream.value(QLatin1String("codec_type")).toString();
        if (type == QLatin1String("audio")) {
            result.hasAudio = true;
            VideoAudioStream audio;
            audio.ordinal = int(result.audioStreams.size());
            audio.handlerName = handlerName(stream);
            audio.name = audioStreamName(audio.handlerName, audio.ordinal);
            result.audioStreams.append(audio);
            continue;
        }
        if (type != QLatin1String("video"))
            continue;
        // Counts video streams alone, as FFmpeg's "v:N" does, while "index" below counts streams
        // of all types.
        const int ordinal = videoOrdinal++;
        const QSize size = videoDisplaySize(stream);
        const std::optional<double> rate = frameRate(stream.value(QLatin1String("avg_frame_rate")));
        const VideoColorEncoding colors = videoColorEncoding(stream.value(QLatin1String("color_space")).toString(),
                                                             stream.value(QLatin1String("color_range")).toString(),
                                                             stream.value(QLatin1String("pix_fmt")).toString());
        if (handlerName(stream) == QLatin1String("Glimmora Webcam")) {
            const int index = stream.value(QLatin1String("index")).toInt(-1);
            const qint64 duration = durationMilliseconds(stream.value(QLatin1String("duration")));
            const double start = seconds(stream.value(QLatin1String("start_time")));
            // The webcam can't be the first video stream, can't appear twice and has to start
            // within a millisecond of zero. The pixel limit is tighter than the side limits: 16384
            // × 16384 would be about 268 million.
            const bool invalid = ordinal == 0 || result.webcamStreamIndex >= 0 || index <= 0
                || size.width() <= 0 || size.width() > maximumSide || size.height() < 1
                || size.height() > maximumSide || qint64(size.width()) * size.height() > 64000000
                || !rate || !std::isfinite(*rate) || *rate < 1.0 || *rate > 240.0 || duration == 0
                || !std::isfinite(start) || std::abs(start) > 0.001;
            if (invalid) {
                // A bad webcam stream fails the whole file below; it isn't skipped as if the
                // recording had none.
                webcamInvalid = true;
            } else {
                result.webcamStreamIndex = index;
                result.webcamVideoOrdinal = ordinal;
                result.webcamSize = size;
                result.webcamFps = *rate;
                result.webcamDurationMs = duration;
                result.webcamColors = colors;
            }
        }
        if (!havePicture) {
            havePicture = true;
            result.displaySize = size;
            result.screenColors = colors;
            // The picture's own duration replaces the container's, which may be longer because of
            // other streams. One above a day turns into 0 here and is rejected at the end.
            if (seconds(stream.value(QLatin1String("duration"))) > 0.0)
                result.durationMs = durationMilliseconds(stream.value(QLatin1String("duration")));
            if (rate)
                result.fps = *rate;
        }
    }

    const bool webcamAccepted = result.webcamStreamIndex >= 0;
    // The webcam may end at most one screen frame early, rounded up to a millisecond. At 30 fps
    // that is 34 ms, so a screen of 10000 ms accepts a webcam of 9966 ms but not 9965. The frame
    // rate is checked first to keep the division valid; a bad rate is reported as unsupported
    // below.
    if (webcamInvalid
        || (webcamAccepted
            && std::isfinite(result.fps) && result.fps >= 1.0
            && result.webcamDurationMs + qint64(std::ceil(1000.0 / result.fps)) < result.durationMs)) {
        *error = badWebcam;
        return false;
    }
    // The 1 stands for the screen picture.
    if (result.audioStreams.size() + 1 + (webcamAccepted ? 1 : 0) > maximumTracks) {
        *error = ProbeText::tr("Dieses Video enthält mehr als 64 Medienspuren.");
        return false;
    }
    const QSize& size = result.displaySize;
    // Runs after the loop because duration and frame rate may come from the container, the stream
    // or the defaults of VideoMediaInfo.
    if (!havePicture || size.width() < 1 || size.width() > maximumSide || size.height() < 1
        || size.height() > maximumSide || result.durationMs < 1 || result.durationMs > maximumDurationMs
        || !std::isfinite(result.fps) || result.fps < 1.0 || result.fps > 240.0) {
        *error = unsupported;
        return false;
    }
    *info = result;
    return true;
}

} // namespace glimmora
