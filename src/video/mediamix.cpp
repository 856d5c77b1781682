/*
 * Turns an edited track list into one FFmpeg command by growing a MixGraph step by step.
 * buildPictureMix registers the recording as input 0, reduces the tracks to their canonical form,
 * then has the screen picture, the webcam picture and the sound add their inputs and filter chains
 * to the same graph. Each step returns pad names that the final "-map" options refer to. A picture
 * that one untouched clip covers completely skips the graph and is stream-copied. An empty
 * specifier or list means that a file was missing, and it is passed up until the whole command is
 * empty.
 */
#include "video/mediamix.h"

#include "video/mediainput.h"
#include "video/videoexportoptions.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

QString secondsText(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 3);
}

QString gainText(double gain)
{
    return QString::number(gain, 'f', 6);
}

// Twelve significant digits keep fractional rates close enough not to drift: 30000/1001 becomes
// 29.97002997, while 30 stays "30".
QString rateText(double rate)
{
    return QString::number(rate, 'g', 12);
}

// The time half a frame before frame `frame` starts, in seconds.
QString frameBoundaryText(qint64 frame, double rate)
{
    // Frame 30 at 30 fps gives 29.5 / 30 = 0.983333. Frame 0 gives a negative time, so a window
    // starting there includes t = 0.
    return QString::number((double(frame) - 0.5) / rate, 'f', 6);
}

// Whether `next` plays on from `previous` without a jump, both on the timeline and in the source.
// Gain is deliberately not compared: sound() uses this to glide between two gains at a cut.
bool continues(const MediaClip& previous, const MediaClip& next)
{
    return previous.endMs() == next.startMs && previous.path == next.path && previous.stream == next.stream
        && next.inMs == previous.outMs;
}

struct PictureStream {
    // Either a plain input stream ("0:v:1") or a bracketed filter pad ("[mix7]"); "-map" takes
    // both.
    QString specifier; // empty: cannot be built
    bool copied = false;
};

// Builds the screen or the webcam picture. Clips are laid over a black base one after the other,
// each overlay's output becoming the base of the next, unless the source stream can be copied as
// it is.
PictureStream buildPictureStream(MixGraph& graph, const QString& source, bool webcam,
                                 const QList<MediaTrack>& tracks, const VideoMediaInfo& media,
                                 qint64 durationMs)
{
    const int ordinal = webcam ? media.webcamVideoOrdinal : 0;
    const auto matches = [webcam](const MediaTrack& track) {
        return track.kind == MediaTrackKind::Video && (track.id == webcamTrackId) == webcam
            && (webcam || track.enabled);
    };

    const auto first = std::find_if(tracks.cbegin(), tracks.cend(), [&](const MediaTrack& track) {
        return matches(track) && !track.clips.isEmpty();
    });
    // The first track is drawn last and so lies on top. When its single clip is the whole
    // recording from 0 to the end, nothing beneath it can show and the stream is copied without
    // encoding. Input 0 is the recording because buildPictureMix registers it first.
    if (first != tracks.cend() && first->clips.size() == 1) {
        const MediaClip& only = first->clips.first();
        const bool whole = only.path.isEmpty() && only.stream == ordinal && only.startMs == 0 && only.inMs == 0
            && only.outMs == durationMs && durationMs == media.durationMs
            && (!webcam || durationMs == media.webcamDurationMs);
        if (whole)
            return {QStringLiteral("0:v:%1").arg(ordinal), true};
    }

    const QSize size = webcam ? media.webcamSize : media.displaySize;
    const double rate = webcam ? media.webcamFps : media.fps;
    const QString rateString = rateText(rate);
    QString base = graph.nextLabel();
    // The black base fixes size, rate and length, and shows wherever no clip lies.
    graph.filters.append(QStringLiteral("color=c=black:s=%1x%2:r=%3:d=%4,format=yuv444p[%5]")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(rateString, secondsText(durationMs), base));
    // Backwards, so that tracks earlier in the list are overlaid later and cover the others.
    for (auto track = tracks.crbegin(); track != tracks.crend(); ++track) {
        if (!matches(*track))
            continue;
        for (const MediaClip& clip : track->clips) {
            const QString specifier =
                graph.input(clip.path.isEmpty() ? source : clip.path, MediaTrackKind::Video, clip.stream);
            if (specifier.isEmpty())
                return {};
            const QString layer = graph.nextLabel();
            // Start and end are both rounded to the output's frame grid. Clips that meet at one
            // time therefore share one boundary frame, without a gap or an overlap.
            const qint64 s = videoFrameAt(clip.startMs, rate);
            const qint64 e = videoFrameAt(clip.endMs(), rate);
            // A clip that rounds to no frame at all is left out.
            if (e <= s)
                continue;
            const qint64 f = videoFrameAt(clip.inMs, rate);
            // The trim length comes from the timeline frames, not from outMs, so the layer fills
            // its window exactly: with s = 30, e = 90 and f = 15 it takes source frames 15 to 74
            // and moves them to 30. The shift can be given in frames because the fps filter leaves
            // a time base of one frame. Other picture sizes are scaled to fit and centred on
            // black.
            graph.filters.append(
                QStringLiteral("[%1]fps=%2:start_time=0:round=near,trim=start_frame=%3:end_frame=%4,"
                               "setpts=PTS-STARTPTS+%5,scale=%6:%7:force_original_aspect_ratio=decrease,"
                               "pad=%6:%7:(ow-iw)/2:(oh-ih)/2,setsar=1,format=yuv444p[%8]")
                    .arg(specifier, rateString)
                    .arg(f)
                    .arg(f + e - s)
                    .arg(s)
                    .arg(size.width())
                    .arg(size.height())
                    .arg(layer));
            // The window is given in time, half a frame before each
            // boundary: the overlay evaluates it on frames of both inputs,
            // and the layer's own frame count restarts at zero after a cut.
            const QString next = graph.nextLabel();
            graph.filters.append(QStringLiteral("[%1][%2]overlay=x=0:y=0:eof_action=pass:repeatlast=0:"
                                                "format=yuv444:enable='gte(t,%3)*lt(t,%4)'[%5]")
                                     .arg(base, layer, frameBoundaryText(s, rate), frameBoundaryText(e, rate), next));
            base = next;
        }
    }
    return {QLatin1Char('[') + base + QLatin1Char(']'), false};
}

// `index` counts the output's video streams, so it has to follow the order of the "-map" options.
// Pictures that went through the graph are stored losslessly as FFV1, with a key frame at least
// every 12 frames.
void appendCodec(QStringList& arguments, int index, bool copied)
{
    const QString suffix = QStringLiteral(":v:%1").arg(index);
    arguments << QStringLiteral("-c") + suffix << (copied ? QStringLiteral("copy") : QStringLiteral("ffv1"));
    if (!copied) {
        arguments << QStringLiteral("-threads") + suffix << QStringLiteral("2") << QStringLiteral("-g") + suffix
                  << QStringLiteral("12") << QStringLiteral("-pix_fmt") + suffix << QStringLiteral("yuv444p");
    }
}

} // namespace

QString MixGraph::nextLabel()
{
    return QStringLiteral("mix%1").arg(++labelCounter);
}

QString MixGraph::input(const QString& path, MediaTrackKind kind, int stream)
{
    auto found = inputs.constFind(path);
    int index = 0;
    if (found != inputs.cend()) {
        index = *found;
    } else {
        if (!QFileInfo(path).isFile())
            return {};
        // The number of files so far is the index FFmpeg gives the next "-i", so inputs and
        // arguments must grow together.
        index = int(inputs.size());
        inputs.insert(path, index);
        // FFmpeg applies input options only to the next "-i", so they are repeated for each file.
        arguments << mediaInputOptions() << QStringLiteral("-threads") << QStringLiteral("2") << QStringLiteral("-i") << path;
    }
    return QStringLiteral("%1:%2:%3")
        .arg(index)
        .arg(kind == MediaTrackKind::Video ? QLatin1Char('v') : QLatin1Char('a'))
        .arg(stream);
}

bool MixGraph::sound(const QString& source, const QList<MediaTrack>& tracks, qint64 durationMs)
{
    for (const MediaTrack& track : tracks) {
        if (track.kind != MediaTrackKind::Audio || !track.enabled || track.clips.isEmpty())
            continue;
        const qsizetype count = track.clips.size();
        for (qsizetype i = 0; i < count; ++i) {
            const MediaClip& clip = track.clips.at(i);
            const QString specifier =
                input(clip.path.isEmpty() ? source : clip.path, MediaTrackKind::Audio, clip.stream);
            if (specifier.isEmpty())
                return false;
            const qint64 length = clip.outMs - clip.inMs;
            const QString trimmed = nextLabel();
            // apad followed by the second atrim makes the piece exactly `length` long even where
            // the source ends early. The fade-out below counts samples from that length.
            filters.append(QStringLiteral("[%1]atrim=start=%2:end=%3,asetpts=PTS-STARTPTS,aresample=48000,"
                                          "aformat=sample_fmts=fltp:channel_layouts=stereo,apad,"
                                          "atrim=duration=%4[%5]")
                               .arg(specifier, secondsText(clip.inMs), secondsText(clip.outMs),
                                    secondsText(length), trimmed));
            const QString gained = nextLabel();
            // 48 samples per millisecond at 48 kHz. The ramp is 480 samples (10 ms) but at most
            // half the clip, so fade-in and fade-out never overlap: a clip of 8 ms has 384 samples
            // and ramps of 192.
            const qint64 total = length * 48;
            const qint64 ramp = std::min<qint64>(length * 24, 480);
            // At a seamless cut this clip starts from the previous gain and the previous one skips
            // its fade-out, so the sound doesn't dip. Elsewhere it fades in from silence and out
            // to silence, which avoids clicks.
            const double startGain = i > 0 && continues(track.clips.at(i - 1), clip) ? track.clips.at(i - 1).gain : 0.0;
            const int keep = i + 1 < count && continues(clip, track.clips.at(i + 1)) ? 1 : 0;
            // The first factor runs from the start gain to the clip's gain, the second from 1 to 0
            // over the last ramp, or stays 1 when `keep` is 1. For 1000 ms at gain 0.8 from
            // silence, sample 240 gets 0.4, and so does sample 47760. The lower bound of 1 avoids
            // a division by zero for an empty clip.
            const QString factor = QStringLiteral("(%1+(%2-%1)*min(n/%3,1))*(1-(1-%4)*max(0,(n-%5)/%3))")
                                       .arg(gainText(startGain), gainText(clip.gain))
                                       .arg(std::max<qint64>(ramp, 1))
                                       .arg(keep)
                                       .arg(total - ramp);
            // The quotes keep the commas of the expression from ending the filter. The delay is
            // given in samples, which places the clip exactly.
            filters.append(QStringLiteral("[%1]aeval=exprs='val(0)*%2|val(1)*%2',adelay=%3S:all=1[%4]")
                               .arg(trimmed, factor)
                               .arg(clip.startMs * 48)
                               .arg(gained));
            mixInputs.append(QLatin1Char('[') + gained + QLatin1Char(']'));
        }
    }
    // Silence of the full length gives amix an input even without clips and keeps the mix from
    // ending before `durationMs`; the last atrim cuts off what runs past it. normalize=0 keeps
    // amix from lowering the level as inputs are added.
    const QString silence = nextLabel();
    filters.append(QStringLiteral("anullsrc=r=48000:cl=stereo,atrim=duration=%1[%2]")
                       .arg(secondsText(durationMs), silence));
    mixInputs.append(QLatin1Char('[') + silence + QLatin1Char(']'));
    filters.append(mixInputs.join(QString())
                   + QStringLiteral("amix=inputs=%1:duration=longest:normalize=0,atrim=duration=%2[audio]")
                         .arg(mixInputs.size())
                         .arg(secondsText(durationMs)));
    return true;
}

QStringList buildPictureMix(const QString& source, const QList<MediaTrack>& tracks,
                            const VideoMediaInfo& media, qint64 durationMs, const QString& output,
                            bool withAudio)
{
    MixGraph graph;
    graph.arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                       QStringLiteral("-y"), QStringLiteral("-filter_complex_threads"), QStringLiteral("2")};
    // Must come before any other input: the copied pictures name the recording as input 0.
    if (graph.input(source, MediaTrackKind::Video, 0).isEmpty())
        return {};
    const QList<MediaTrack> canonical = mediaMixContent(tracks);
    const bool webcam = webcamStreamUsable(media);
    const PictureStream main = buildPictureStream(graph, source, false, canonical, media, durationMs);
    PictureStream camera;
    if (webcam)
        camera = buildPictureStream(graph, source, true, canonical, media, durationMs);
    if (main.specifier.isEmpty() || (webcam && camera.specifier.isEmpty()))
        return {};
    if (withAudio && !graph.sound(source, canonical, durationMs))
        return {};

    // Taken only now, since the steps above may still have added inputs.
    QStringList arguments = graph.arguments;
    if (!graph.filters.isEmpty())
        arguments << QStringLiteral("-filter_complex") << graph.filters.join(u';');
    arguments << QStringLiteral("-map") << main.specifier;
    if (webcam)
        arguments << QStringLiteral("-map") << camera.specifier;
    if (withAudio)
        arguments << QStringLiteral("-map") << QStringLiteral("[audio]") << QStringLiteral("-c:a")
                  << QStringLiteral("pcm_f32le");
    // The screen was mapped first and is video stream 0 of the output; the webcam is stream 1.
    appendCodec(arguments, 0, main.copied);
    if (webcam)
        appendCodec(arguments, 1, camera.copied);
    arguments << QStringLiteral("-t") << secondsText(durationMs) << QStringLiteral("-f")
              << QStringLiteral("matroska") << output;
    return arguments;
}

QList<MediaTrack> mediaMixContent(QList<MediaTrack> tracks)
{
    // A disabled webcam track stays, while other disabled tracks are dropped as if they weren't
    // there.
    tracks.removeIf([](const MediaTrack& track) {
        return track.clips.isEmpty() || (!track.enabled && track.id != webcamTrackId);
    });
    for (MediaTrack& track : tracks) {
        track.enabled = true;
        track.name.clear();
        // The webcam's id is kept because buildPictureStream tells the two pictures apart by it.
        if (track.id != webcamTrackId)
            track.id.clear();
        QList<MediaClip> merged;
        merged.reserve(track.clips.size());
        for (MediaClip clip : std::as_const(track.clips)) {
            clip.id.clear();
            clip.displayName.clear();
            if (!merged.isEmpty()) {
                MediaClip& previous = merged.last();
                // Joins pieces that were cut but not otherwise changed: 0–4000 and 4000–9000 of
                // one stream become 0–9000. A recording that was only split is thus a single clip
                // again and can be copied. Unlike continues(), the gain must match too.
                if (previous.endMs() == clip.startMs && previous.outMs == clip.inMs
                    && previous.stream == clip.stream && previous.path == clip.path
                    && previous.gain == clip.gain) {
                    previous.outMs = clip.outMs;
                    continue;
                }
            }
            merged.append(clip);
        }
        track.clips = merged;
    }
    return tracks;
}

} // namespace glimmora
