/*
 * Checks the ffmpeg argument lists that buildPictureMix makes from a track list, and the reduced
 * track list that mediaMixContent makes from it. No ffmpeg runs: expected options and filter
 * chains are spelled out as strings, so a changed label, rounding or option order fails a
 * comparison. The helpers in the anonymous namespace make clips, tracks and media infos for the
 * input side, and option blocks and gain chains for the expected side. Qt Test calls initTestCase
 * before the other slots, which rely on the files it creates in the shared temporary directory.
 */
#include "support/testsession.h"
#include "video/mediamix.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace glimmora;

namespace {

// Goes into the expected arguments as it stands, so the names and their order must match what
// buildPictureMix passes to -format_whitelist; a format added there has to be added here too.
const QString formats = QStringLiteral("mov,matroska,webm,avi,wav,mp3,flac,ogg,aac,aiff,asf,mpeg,mpegts,flv,ac3,eac3,amr,opus");

// Times are in milliseconds: start is the place on the timeline, in and out bound the piece of the
// source, so clip(2000, 500, 1500) plays from 2 s to 3 s and gets the id c2000-500. An empty path
// stands for the recording itself, which the mix reads as input 0.
MediaClip clip(qint64 start, qint64 in, qint64 out, const QString& path = QString(), double gain = 1.0,
               int stream = 0)
{
    MediaClip c;
    c.id = QStringLiteral("c%1-%2").arg(start).arg(in);
    c.displayName = QStringLiteral("Clip");
    c.path = path;
    c.stream = stream;
    c.startMs = start;
    c.inMs = in;
    c.outMs = out;
    c.gain = gain;
    return c;
}

// Fills MediaTrack by position, so the order here has to follow the order of its fields. The name
// is never empty, which lets canonicalContent see it being dropped.
MediaTrack track(const QString& id, MediaTrackKind kind, const QList<MediaClip>& clips, bool enabled = true)
{
    return MediaTrack{id, id + QStringLiteral(" name"), kind, enabled, clips};
}

// The webcam fields keep their defaults, which the mix takes as a recording without a webcam; a
// test that needs one sets them itself. Size and rate come back in the black background chain as
// s=320x240 and r=30.
VideoMediaInfo media(qint64 durationMs)
{
    VideoMediaInfo info;
    info.durationMs = durationMs;
    info.fps = 30.0;
    info.displaySize = QSize(320, 240);
    info.hasAudio = true;
    return info;
}

// ffmpeg applies input options to the next -i only, so the whitelists and the thread count have to
// stand before the path.
QStringList inputBlock(const QString& path)
{
    return {"-protocol_whitelist", "file,pipe", "-format_whitelist", formats, "-threads", "2", "-i", path};
}

// indexOf compares whole list elements, so -filter_complex_threads is not taken for the option.
// The list must hold a graph: without a match the index is -1, and adding 1 selects the first
// argument.
QString graphOf(const QStringList& arguments)
{
    return arguments.value(arguments.indexOf(QStringLiteral("-filter_complex")) + 1);
}

// The first factor climbs from g0 to g over ramp samples and then stays; the second falls from 1
// to keep, starting at sample tail. With g0 0, g 1, ramp 480, keep 0 and tail 479520, sample 240
// is scaled by 0.5 and sample 479760 by 0.5 again. A keep of 1 turns the fade out off, since the
// second factor is then 1 throughout. The delay comes after aeval, so n counts the clip's own
// samples and not those of the timeline.
QString gainChain(const QString& from, const QString& g0, const QString& g, qint64 ramp, int keep, qint64 tail,
                  qint64 delay, const QString& to)
{
    // The first arg call fills %1 and %2 together; each later call fills the lowest number left,
    // so ramp, keep and tail must follow in this order.
    const QString factor = QStringLiteral("(%1+(%2-%1)*min(n/%3,1))*(1-(1-%4)*max(0,(n-%5)/%3))")
                               .arg(g0, g)
                               .arg(ramp)
                               .arg(keep)
                               .arg(tail);
    // Stereo has two channel expressions, both with the same factor. The S after the delay makes
    // adelay count samples instead of milliseconds.
    return QStringLiteral("[%1]aeval=exprs='val(0)*%2|val(1)*%2',adelay=%3S:all=1[%4]")
        .arg(from, factor)
        .arg(delay)
        .arg(to);
}

} // namespace

class MediaMixTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The paths are set once in initTestCase and only read afterwards. No file is created at
    // output, as the tests only look at the arguments.
    QString source;
    QString music;
    QString output;

    // An empty file will do, because the mix is planned from the track list and the media info;
    // the file only has to exist. QFile closes it when the function returns.
    QString touch(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        source = touch(QStringLiteral("recording.mp4"));
        // Comma and quote have a meaning in filter graph syntax, so a path that leaked into the
        // graph would change how it is parsed.
        music = touch(QStringLiteral("music, 'quoted'.wav"));
        output = dir.filePath(QStringLiteral("tracks.mkv"));
    }

    // The recording's own picture and sound over their whole length: the
    // picture is copied, the sound goes through one trim and gain chain.
    void wholeRecordingGolden()
    {
        const QList<MediaTrack> tracks{track("video-0", MediaTrackKind::Video, {clip(0, 0, 10000)}),
                                       track("audio-0", MediaTrackKind::Audio, {clip(0, 0, 10000)})};
        // The last argument asks for sound: with true the graph ends in [audio], with false
        // pictureChains expects no such label.
        const QStringList arguments = buildPictureMix(source, tracks, media(10000), 10000, output, true);

        // Resampling to 48000 fixes 48 samples per millisecond, which the gain numbers build on:
        // 10 s are 480000 samples and the 10 ms ramp is 480. apad followed by atrim gives the clip
        // its exact length even if the source ends early. The silent input of full length keeps
        // the mix from ending with the last clip.
        const QString graph =
            "[0:a:0]atrim=start=0.000:end=10.000,asetpts=PTS-STARTPTS,aresample=48000,"
            "aformat=sample_fmts=fltp:channel_layouts=stereo,apad,atrim=duration=10.000[mix1];"
            + gainChain("mix1", "0.000000", "1.000000", 480, 0, 480000 - 480, 0, "mix2")
            + ";anullsrc=r=48000:cl=stereo,atrim=duration=10.000[mix3];"
              "[mix2][mix3]amix=inputs=2:duration=longest:normalize=0,atrim=duration=10.000[audio]";
        QStringList expected{"-v", "error", "-nostdin", "-y", "-filter_complex_threads", "2"};
        expected << inputBlock(source)
                 << QStringList{"-filter_complex", graph, "-map", "0:v:0", "-map", "[audio]", "-c:a", "pcm_f32le",
                                "-c:v:0", "copy", "-t", "10.000", "-f", "matroska", output};
        QCOMPARE(arguments, expected);
    }

    // An imported file is only ever an input argument, whatever its name;
    // two clips of it share one input.
    void sharedInputAndContinuedGain()
    {
        // Clip 1 goes on where clip 0 stops, on the timeline and in the source alike. Clips 2 and
        // 3 each stand apart, with lengths of 10 ms and 0 ms.
        const QList<MediaTrack> tracks{
            track("video-0", MediaTrackKind::Video, {clip(0, 0, 4000)}),
            track("music", MediaTrackKind::Audio, {clip(0, 1000, 2000, music, 0.5), clip(1000, 2000, 3000, music, 2.0),
                                                   clip(3000, 0, 10, music, 1.0), clip(3500, 0, 0, music, 1.0)})};
        const QStringList arguments = buildPictureMix(source, tracks, media(4000), 4000, output, true);
        QCOMPARE(arguments.count(music), 1);
        QCOMPARE(arguments.value(arguments.indexOf(music) - 1), QStringLiteral("-i"));
        const QString graph = graphOf(arguments);
        // The graph names its inputs by number, as in [1:a:0], so no path needs escaping there.
        QVERIFY(!graph.contains(music));
        QVERIFY(!graph.contains(QStringLiteral("quoted")));

        const QStringList chains = graph.split(u';');
        // The picture ends at 4 s while the recording lasts 4 s: copied.
        QCOMPARE(arguments.value(arguments.indexOf(QStringLiteral("-c:v:0")) + 1), QStringLiteral("copy"));
        // Clip 1 continues the source of clip 0: no fade out, and clip 1
        // starts from clip 0's gain instead of silence.
        QVERIFY(chains.contains(gainChain("mix1", "0.000000", "0.500000", 480, 1, 48000 - 480, 0, "mix2")));
        // Clip 1 fades out, with keep 0, because the next clip starts only at 3 s. Its start at 1
        // s becomes a delay of 1000 * 48 = 48000 samples.
        QVERIFY(chains.contains(gainChain("mix3", "0.500000", "2.000000", 480, 0, 48000 - 480, 48000, "mix4")));
        QVERIFY(chains.first().startsWith(QStringLiteral("[1:a:0]atrim=start=1.000:end=2.000")));
        // Each sound clip adds two chains, the trim and then the gain, so index 2 is the trim of
        // clip 1.
        QVERIFY(chains.at(2).startsWith(QStringLiteral("[1:a:0]atrim=start=2.000:end=3.000")));
        // A 10 ms clip ramps over half its samples; an empty one over 1.
        QVERIFY(chains.contains(gainChain("mix5", "0.000000", "1.000000", 240, 0, 480 - 240, 3000 * 48, "mix6")));
        // With no samples at all, the ramp is still 1, which keeps the division in the gain
        // formula away from zero.
        QVERIFY(chains.contains(gainChain("mix7", "0.000000", "1.000000", 1, 0, 0, 3500 * 48, "mix8")));
        // Four clips and the silence make five inputs. normalize=0 keeps amix from scaling each
        // input down by their number, so the clip gains hold.
        QCOMPARE(chains.last(), QStringLiteral("[mix2][mix4][mix6][mix8][mix9]amix=inputs=5:duration=longest:"
                                               "normalize=0,atrim=duration=4.000[audio]"));
    }

    void silenceWithoutSoundTracks()
    {
        // Without a sound clip the silence is the only amix input, so the output still gets a
        // sound stream of full length.
        const QList<MediaTrack> tracks{track("video-0", MediaTrackKind::Video, {clip(0, 0, 3000)})};
        const QStringList chains = graphOf(buildPictureMix(source, tracks, media(3000), 3000, output, true)).split(u';');
        QCOMPARE(chains, (QStringList{"anullsrc=r=48000:cl=stereo,atrim=duration=3.000[mix1]",
                                      "[mix1]amix=inputs=1:duration=longest:normalize=0,atrim=duration=3.000[audio]"}));
    }

    // Pictures that are not the whole recording are drawn onto black, later
    // tracks below earlier ones; a clip shorter than a frame draws nothing
    // but still takes its label and registers its file.
    void pictureChains()
    {
        const QString clipFile = touch(QStringLiteral("insert.mkv"));
        const QString shortFile = touch(QStringLiteral("short.mkv"));
        // The lower track video-1 is handled first: short.mkv becomes input 1 and takes the label
        // mix2, although 10 ms at 30 fps is 0.3 of a frame and rounds to none. That is why
        // insert.mkv is input 2 and the labels below jump from mix1 to mix3.
        const QList<MediaTrack> tracks{
            track("video-0", MediaTrackKind::Video, {clip(0, 0, 2000), clip(2000, 500, 1500, clipFile)}),
            track("video-1", MediaTrackKind::Video, {clip(100, 0, 10, shortFile)})};
        const QStringList arguments = buildPictureMix(source, tracks, media(3000), 3000, output, false);
        QCOMPARE(arguments.count(shortFile), 1);
        const QStringList chains = graphOf(arguments).split(u';');
        // Times are turned into whole frames at 30 fps: 500 to 1500 ms of the insert are frames 15
        // to 45, placed from frame 60 on. Each overlay window lies half a frame early, (60 - 0.5)
        // / 30 = 1.983333, so no frame time falls right on an edge where rounding could decide.
        const QStringList expected{
            "color=c=black:s=320x240:r=30:d=3.000,format=yuv444p[mix1]",
            "[0:v:0]fps=30:start_time=0:round=near,trim=start_frame=0:end_frame=60,setpts=PTS-STARTPTS+0,"
            "scale=320:240:force_original_aspect_ratio=decrease,pad=320:240:(ow-iw)/2:(oh-ih)/2,setsar=1,"
            "format=yuv444p[mix3]",
            "[mix1][mix3]overlay=x=0:y=0:eof_action=pass:repeatlast=0:format=yuv444:enable='gte(t,-0.016667)*lt(t,1.983333)'[mix4]",
            "[2:v:0]fps=30:start_time=0:round=near,trim=start_frame=15:end_frame=45,setpts=PTS-STARTPTS+60,"
            "scale=320:240:force_original_aspect_ratio=decrease,pad=320:240:(ow-iw)/2:(oh-ih)/2,setsar=1,"
            "format=yuv444p[mix5]",
            "[mix4][mix5]overlay=x=0:y=0:eof_action=pass:repeatlast=0:format=yuv444:enable='gte(t,1.983333)*lt(t,2.983333)'[mix6]"};
        QCOMPARE(chains, expected);
        QCOMPARE(arguments.value(arguments.indexOf(QStringLiteral("-map")) + 1), QStringLiteral("[mix6]"));
        // Takes four option pairs. A drawn picture cannot be copied, so it is encoded with the
        // lossless ffv1, in the same yuv444p the graph works in.
        QCOMPARE(arguments.mid(arguments.indexOf(QStringLiteral("-c:v:0")), 8),
                 (QStringList{"-c:v:0", "ffv1", "-threads:v:0", "2", "-g:v:0", "12", "-pix_fmt:v:0", "yuv444p"}));
        QVERIFY(!arguments.contains(QStringLiteral("[audio]")));
    }

    void webcamWithoutTrackIsBlack()
    {
        // The webcam differs from the screen in size and rate, so a mix-up of the two would show
        // in the black chain.
        VideoMediaInfo info = media(2000);
        info.webcamStreamIndex = 1;
        info.webcamVideoOrdinal = 1;
        info.webcamSize = QSize(160, 120);
        info.webcamFps = 25.0;
        info.webcamDurationMs = 2000;
        const QList<MediaTrack> tracks{track("video-0", MediaTrackKind::Video, {clip(0, 0, 2000)})};
        const QStringList arguments = buildPictureMix(source, tracks, info, 2000, output, false);
        QCOMPARE(graphOf(arguments), QStringLiteral("color=c=black:s=160x120:r=25:d=2.000,format=yuv444p[mix1]"));
        const qsizetype firstMap = arguments.indexOf(QStringLiteral("-map"));
        // The order of the maps sets the output streams: screen first, webcam second. The screen
        // is copied and takes no label, which leaves mix1 to the webcam.
        QCOMPARE(arguments.mid(firstMap, 4), (QStringList{"-map", "0:v:0", "-map", "[mix1]"}));
        QCOMPARE(arguments.value(arguments.indexOf(QStringLiteral("-c:v:1")) + 1), QStringLiteral("ffv1"));

        // With the recording's webcam over its whole length it is copied.
        const QList<MediaTrack> withCamera{tracks.first(),
                                           track("webcam", MediaTrackKind::Video, {clip(0, 0, 2000, {}, 1.0, 1)}, false)};
        const QStringList copied = buildPictureMix(source, withCamera, info, 2000, output, false);
        QCOMPARE(copied.mid(copied.indexOf(QStringLiteral("-map")), 4), (QStringList{"-map", "0:v:0", "-map", "0:v:1"}));
        QCOMPARE(copied.value(copied.indexOf(QStringLiteral("-c:v:1")) + 1), QStringLiteral("copy"));
    }

    void missingFiles_data()
    {
        QTest::addColumn<bool>("missingSource");
        QTest::addColumn<QString>("clipPath");
        QTest::addColumn<int>("kind");
        QTest::newRow("source gone") << true << QString() << int(MediaTrackKind::Audio);
        QTest::newRow("sound clip gone") << false << QStringLiteral("/nonexistent/a.wav") << int(MediaTrackKind::Audio);
        QTest::newRow("picture clip gone") << false << QStringLiteral("/nonexistent/b.mkv") << int(MediaTrackKind::Video);
        // The path exists here but is no regular file, so a check for mere existence would not be
        // enough.
        QTest::newRow("clip is a folder") << false << QStringLiteral("/tmp") << int(MediaTrackKind::Video);
    }

    void missingFiles()
    {
        QFETCH(bool, missingSource);
        QFETCH(QString, clipPath);
        QFETCH(int, kind);
        // The missing file sits where the mix needs it: a piece of the
        // picture track, or a sound clip.
        const bool picture = MediaTrackKind(kind) == MediaTrackKind::Video;
        // Both forms of the picture track fill the whole second, so only the missing file sets the
        // rows apart.
        QList<MediaTrack> tracks{track("video-0", MediaTrackKind::Video,
                                       picture ? QList<MediaClip>{clip(0, 0, 500), clip(500, 0, 500, clipPath)}
                                               : QList<MediaClip>{clip(0, 0, 1000)})};
        // In the row with the missing source clipPath is empty, so this clip reads from the
        // recording as well.
        if (!picture)
            tracks.append(track("extra", MediaTrackKind::Audio, {clip(0, 0, 1000, clipPath)}));
        const QString from = missingSource ? dir.filePath(QStringLiteral("gone.mp4")) : source;
        // One missing file gives an empty list instead of a mix with a gap, so an empty list is
        // how a caller sees the failure.
        QVERIFY(buildPictureMix(from, tracks, media(1000), 1000, output, true).isEmpty());
    }

    void canonicalContent()
    {
        const QList<MediaTrack> tracks{
            track("video-0", MediaTrackKind::Video, {clip(0, 0, 1000), clip(1000, 1000, 2500)}),
            track("muted", MediaTrackKind::Audio, {clip(0, 0, 1000)}, false),
            track("webcam", MediaTrackKind::Video, {clip(0, 0, 1000, {}, 1.0, 1)}, false),
            track("empty", MediaTrackKind::Audio, {}),
            track("music", MediaTrackKind::Audio, {clip(0, 0, 500, music, 1.0), clip(500, 500, 900, music, 0.8)})};
        const QList<MediaTrack> canonical = mediaMixContent(tracks);
        // The muted and the empty sound track drop out; the picture, webcam and music tracks stay
        // in their order.
        QCOMPARE(canonical.size(), 3);

        // Two pieces of one running source with one gain become one clip.
        QCOMPARE(canonical.at(0).id, QString());
        QCOMPARE(canonical.at(0).name, QString());
        QCOMPARE(canonical.at(0).clips.size(), 1);
        // The second piece starts at 1000 on the timeline and in the source, just where the first
        // ends, so the merged clip runs from 0 to 2500.
        QCOMPARE(canonical.at(0).clips.first().outMs, qint64(2500));
        QCOMPARE(canonical.at(0).clips.first().id, QString());
        QCOMPARE(canonical.at(0).clips.first().displayName, QString());
        // A disabled webcam track stays, switched on.
        QCOMPARE(canonical.at(1).id, QStringLiteral("webcam"));
        QVERIFY(canonical.at(1).enabled);
        // Different gains keep the pieces apart.
        QCOMPARE(canonical.at(2).clips.size(), 2);

        // Names and ids never force a new mix.
        QList<MediaTrack> renamed = tracks;
        renamed[0].name = QStringLiteral("other");
        renamed[4].clips[0].id = QStringLiteral("other");
        renamed[4].clips[0].displayName = QStringLiteral("other");
        QCOMPARE(mediaMixContent(renamed), canonical);
    }
};

// The Q_OBJECT class is declared in a .cpp, so its moc file has to be included here, after the
// class.
GLIMMORA_TEST_MAIN(MediaMixTest)
#include "tst_mediamix.moc"
