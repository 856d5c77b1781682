/*
 * Checks the ffmpeg arguments, filter graphs and frame arithmetic behind video export, mostly by
 * comparing built values without running a tool. Small builders make recordings, overlays and
 * expected filter chains, and the _data slots supply rows that the slot of the same name fetches
 * and compares. Graph tests go through one helper that builds the command and draws overlay layers
 * into a temporary directory shared by the class. The frame tests map timeline segments to source
 * and GIF frames, and the last test runs ffmpeg to compare a seeking decoder with a full decode.
 */
#include "exportfixtures.h"

#include "support/testsession.h"
#include "video/framepipeline.h"
#include "video/plainexport.h"

#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace glimmora;

// addColumn and QFETCH move values by meta type, so these types are declared ahead of the tests.
// The macro has to stand outside any namespace, hence the qualified names.
Q_DECLARE_METATYPE(QList<glimmora::VideoSegment>)
Q_DECLARE_METATYPE(QList<glimmora::FrameRange>)
Q_DECLARE_METATYPE(std::optional<glimmora::VideoGifOptions>)

namespace {

// The recording has sound even in the silent tests; there the withAudio argument of plain() leaves
// it out. The rate of 30 returns as the -framerate of the still layers in plainOverlays.
VideoMediaInfo media(qint64 durationMs, QSize size = QSize(320, 240))
{
    VideoMediaInfo info;
    info.durationMs = durationMs;
    info.fps = 30.0;
    info.displaySize = size;
    info.hasAudio = true;
    return info;
}

// The id comes from the start time, so overlays that start together share it, as objects 0 and 4
// of plainOverlays do. Layer files and graph labels are told apart by list index instead.
VideoOverlay overlay(AnnotationKind kind, QRectF bounds, qint64 in, qint64 out, qint64 fadeIn = 0, qint64 fadeOut = 0)
{
    VideoOverlay o;
    o.annotation.id = QStringLiteral("o%1").arg(in);
    o.annotation.kind = kind;
    o.annotation.bounds = bounds;
    o.inMs = in;
    o.outMs = out;
    o.fadeInMs = fadeIn;
    o.fadeOutMs = fadeOut;
    return o;
}

// The end is exclusive: 500 to 1500 at 10 frames/s gives ten frames, at 500, 600 and so on up to
// 1400 ms.
VideoGifOptions gifRange(qint64 start, qint64 end, int fps)
{
    VideoGifOptions gif;
    gif.startMs = start;
    gif.endMs = end;
    gif.fps = fps;
    return gif;
}

// The expected picture chain of one segment. setpts restarts its clock at zero, which concat
// needs, and pad rounds odd sides up, so 321x241 becomes 322x242. Times are passed as text because
// the graph is compared character by character.
QString picture(int input, const QString& start, const QString& end, int index)
{
    return QStringLiteral("[%1:v:0]trim=start=%2:end=%3,setpts=PTS-STARTPTS,pad=ceil(iw/2)*2:ceil(ih/2)*2[v%4]")
        .arg(input)
        .arg(start, end)
        .arg(index);
}

// The expected sound chain of one segment. apad fills a track that ends early with silence and the
// second atrim cuts a longer one, so the sound lasts exactly the given length and later segments
// stay in step with the picture. The length stands twice in the pattern, and arg() replaces both.
QString sound(int input, const QString& start, const QString& end, const QString& length, int index)
{
    return QStringLiteral("[%1:a:0]atrim=start=%2:end=%3,asetpts=PTS-STARTPTS,apad=whole_dur=%4,atrim=duration=%4[a%5]")
        .arg(input)
        .arg(start, end, length)
        .arg(index);
}

} // namespace

class ExportGraphsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Builds the command for a fixed path that is only compared as text. Layers land in the shared
    // directory as overlay-N.png and stay there for later slots, so another test that draws an
    // overlay at index 1 could upset the check in plainOverlays that no such file exists.
    PlainExportCommand plain(const QList<VideoSegment>& segments, const VideoMediaInfo& info,
                             const QList<VideoOverlay>& overlays = {}, bool withAudio = true,
                             QSize output = QSize(320, 240))
    {
        QString error;
        const auto command = buildPlainExport(QStringLiteral("/videos/rec.mp4"), segments, info, overlays,
                                              info.displaySize, output, withAudio, dir.path(), &error);
        // On failure the reason is logged and an empty command returned, so the caller's
        // comparisons fail instead of reading an empty optional.
        if (!command)
            qWarning() << error;
        return command.value_or(PlainExportCommand{});
    }

private Q_SLOTS:
    void plainSegments_data()
    {
        QTest::addColumn<QList<VideoSegment>>("segments");
        QTest::addColumn<bool>("withAudio");
        QTest::addColumn<QString>("graph");

        // A segment that ends with the recording gets 1 ms extra, 5.001 s, so that the last frame
        // is not cut off. The sound is still held to 5.000 s.
        QTest::newRow("whole recording")
            << QList<VideoSegment>{{0, 5000}} << true
            << QStringList{picture(0, "0.000000000", "5.001000000", 0),
                           sound(0, "0.000000000", "5.001000000", "5.000000000", 0),
                           "[v0][a0]concat=n=1:v=1:a=1[composition0][aout]"}
                   .join(u';');
        // Both cuts move half a millisecond earlier, 1000 ms to 0.9995 s. trim keeps a frame at
        // its start and drops one at its end, so the frame at 1000 ms falls into the segment that
        // begins there, even if its timestamp is rounded slightly down.
        QTest::newRow("inner second")
            << QList<VideoSegment>{{1000, 2000}} << true
            << QStringList{picture(0, "0.999500000", "1.999500000", 0),
                           sound(0, "0.999500000", "1.999500000", "1.000000000", 0),
                           "[v0][a0]concat=n=1:v=1:a=1[composition0][aout]"}
                   .join(u';');
        // concat takes its pads segment by segment, picture before sound, so the labels must
        // alternate.
        QTest::newRow("two segments with sound")
            << QList<VideoSegment>{{0, 1000}, {2000, 3000}} << true
            << QStringList{picture(0, "0.000000000", "0.999500000", 0),
                           sound(0, "0.000000000", "0.999500000", "1.000000000", 0),
                           picture(0, "1.999500000", "2.999500000", 1),
                           sound(0, "1.999500000", "2.999500000", "1.000000000", 1),
                           "[v0][a0][v1][a1]concat=n=2:v=1:a=1[composition0][aout]"}
                   .join(u';');
        // Without sound, concat has a=0, takes no sound pads and has no [aout] output.
        QTest::newRow("two segments silent")
            << QList<VideoSegment>{{0, 1000}, {2000, 3000}} << false
            << QStringList{picture(0, "0.000000000", "0.999500000", 0), picture(0, "1.999500000", "2.999500000", 1),
                           "[v0][v1]concat=n=2:v=1:a=0[composition0]"}
                   .join(u';');
        // A late segment reads through an input that seeks to it, with the
        // trim moved by the same amount.
        QTest::newRow("late segment seeks")
            << QList<VideoSegment>{{500, 1500}, {50000, 55000}} << false
            << QStringList{picture(0, "0.499500000", "1.499500000", 0), picture(1, "-0.000500000", "4.999500000", 1),
                           "[v0][v1]concat=n=2:v=1:a=0[composition0]"}
                   .join(u';');
    }

    void plainSegments()
    {
        QFETCH(QList<VideoSegment>, segments);
        QFETCH(bool, withAudio);
        QFETCH(QString, graph);
        // The last segment of the first two rows ends with the recording.
        const qint64 duration = segments.last().endMs == 5000 ? 5000 : 60000;
        const PlainExportCommand command = plain(segments, media(duration), {}, withAudio);
        // The whole graph is compared, so the order of the chains counts as well as their content.
        QCOMPARE(command.graph, graph);
        QCOMPARE(command.picture, QStringLiteral("[composition0]"));
    }

    void plainInputs()
    {
        const PlainExportCommand command = plain({{500, 1500}, {3000, 4000}, {50000, 55000}}, media(60000));
        // Segments close together share one input; a far one seeks. Every
        // input is limited to local files and media containers.
        QCOMPARE(command.inputs.count(QStringLiteral("/videos/rec.mp4")), 2);
        QCOMPARE(command.inputs.count(QStringLiteral("-protocol_whitelist")), 2);
        QCOMPARE(command.inputs.count(QStringLiteral("-format_whitelist")), 2);
        // Seeking to 50 s moves the trim of the late segment from 49.9995 to -0.0005 s.
        const qsizetype seek = command.inputs.indexOf(QStringLiteral("-ss"));
        // An accurate seek would drop frames before 50 s, including one that the half-millisecond
        // margin is meant to keep. With it switched off, trim alone makes the cut.
        QCOMPARE(command.inputs.value(seek - 1), QStringLiteral("-noaccurate_seek"));
        QCOMPARE(command.inputs.value(seek + 1), QStringLiteral("50.000"));
        // ffmpeg applies -ss to the input that follows it; placed after -i it would belong to the
        // next file.
        QCOMPARE(command.inputs.indexOf(QStringLiteral("-i"), seek), seek + 2);
        // The second segment still reads input 0, with its times counted from the start of the
        // recording.
        QVERIFY(command.graph.contains(picture(0, "2.999500000", "3.999500000", 1)));
    }

    void plainOverlays()
    {
        // On the 320x240 picture, objects 1 and 3 lie wholly outside. The others cover a drawn
        // shape with both fades, a pixelated patch and a shape with a fade out alone.
        const QList<VideoOverlay> overlays{
            overlay(AnnotationKind::Rectangle, QRectF(40, 30, 100, 60), 0, 1000, 800, 800),
            overlay(AnnotationKind::Rectangle, QRectF(1000, 1000, 50, 50), 100, 900),
            overlay(AnnotationKind::Pixelate, QRectF(10.5, 20.25, 50, 40), 200, 800),
            overlay(AnnotationKind::Pixelate, QRectF(400, 300, 20, 20), 300, 700),
            overlay(AnnotationKind::Ellipse, QRectF(200, 100, 40, 40), 0, 2000, 0, 250)};
        const PlainExportCommand command = plain({{0, 2000}}, media(2000), overlays, false);
        const QStringList chains = command.graph.split(u';');

        // Object 0: fades of 800 ms each over 1000 ms shrink to 500 ms.
        QVERIFY(chains.contains("[1:v:0]format=rgba,fade=t=in:st=0.000000000:d=0.500000000:alpha=1,"
                                "fade=t=out:st=0.500000000:d=0.500000000:alpha=1[layer0]"));
        // The position depends on how far the drawn outline reaches, so x and y are captured and
        // checked with a tolerance. The rest is exact: shortest=1 ends the endlessly looped still
        // with the picture, and the time window excludes its end.
        const QRegularExpression step0(
            "^\\[composition0\\]\\[layer0\\]overlay=x=(\\d+):y=(\\d+):format=auto:shortest=1:"
            "enable='gte\\(t,0.000000000\\)\\*lt\\(t,1.000000000\\)'\\[composition1\\]$");
        const auto match = step0.match(chains.filter(QStringLiteral("[layer0]overlay")).value(0));
        QVERIFY(match.hasMatch());
        // The layer is cut to the drawn pixels around the rectangle.
        QVERIFY(qAbs(match.captured(1).toInt() - 40) <= 4);
        QVERIFY(qAbs(match.captured(2).toInt() - 30) <= 4);
        const QImage layer(dir.filePath(QStringLiteral("overlay-0.png")));
        QVERIFY(!layer.isNull());
        QVERIFY(qAbs(layer.width() - 100) <= 8);
        QVERIFY(qAbs(layer.height() - 60) <= 8);

        // Object 1 is invisible and object 3 lies outside the picture: no
        // input, no chain, no composition label of their own.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("overlay-1.png"))));
        QVERIFY(!command.graph.contains(QStringLiteral("layer1")));
        QVERIFY(!command.graph.contains(QStringLiteral("layer3")));

        // Object 2 pixelates a patch of the current picture.
        QVERIFY(chains.contains("[composition1]split=2[background2][patch2]"));
        // The patch is widened to whole pixels: x from 10.5 to 60.5 becomes 10 to 61, 51 wide, and
        // y from 20.25 to 60.25 becomes 20 to 61, 41 high.
        QVERIFY(chains.contains("[patch2]format=rgba,crop=w=51:h=41:x=10:y=20:exact=1,pixelize=w=12:h=12:mode=avg,"
                                "format=rgba,colorchannelmixer=aa=1.000000000[layer2]"));
        // The output label is the object's index plus one, so skipping object 1 makes the labels
        // jump from composition1 to composition3.
        QVERIFY(chains.contains("[background2][layer2]overlay=x=10:y=20:format=auto:shortest=1:"
                                "enable='gte(t,0.200000000)*lt(t,0.800000000)'[composition3]"));

        // Object 4 takes the next input number and keeps its own index.
        QVERIFY(chains.contains("[2:v:0]format=rgba,fade=t=out:st=1.750000000:d=0.250000000:alpha=1[layer4]"));
        QVERIFY(chains.last().startsWith(QStringLiteral("[composition3][layer4]overlay=")));
        QVERIFY(chains.last().endsWith(QStringLiteral("[composition5]")));
        QCOMPARE(command.picture, QStringLiteral("[composition5]"));
        // The last eight arguments are the complete input of object 4. A still image has to be
        // looped at the recording's rate to supply a frame for as long as the picture runs.
        QCOMPARE(command.inputs.mid(command.inputs.size() - 8),
                 (QStringList{"-protocol_whitelist", "file,pipe", "-loop", "1", "-framerate", "30.000000000", "-i",
                              dir.filePath(QStringLiteral("overlay-4.png"))}));
    }

    void plainScale_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("output");
        QTest::addColumn<QString>("chain");
        QTest::newRow("even canvas kept") << QSize(320, 240) << QSize(320, 240) << QString();
        // The padding in the segment chain already gives 322x242, so a scale step would add
        // nothing.
        QTest::newRow("odd canvas raised, no scale") << QSize(321, 241) << QSize(322, 242) << QString();
        QTest::newRow("smaller output")
            << QSize(320, 240) << QSize(160, 120) << QStringLiteral("[composition0]scale=160:120:flags=lanczos[exportSized]");
    }

    void plainScale()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, output);
        QFETCH(QString, chain);
        // With no overlays and no sound, concat is the last chain unless a scale step follows it.
        const PlainExportCommand command = plain({{0, 1000}}, media(1000, size), {}, false, output);
        const QString last = command.graph.split(u';').last();
        if (chain.isEmpty()) {
            QVERIFY(!command.graph.contains(QStringLiteral("scale=")));
            QCOMPARE(command.picture, QStringLiteral("[composition0]"));
        } else {
            QCOMPARE(last, chain);
            QCOMPARE(command.picture, QStringLiteral("[exportSized]"));
        }
    }

    void frameRanges_data()
    {
        QTest::addColumn<QList<VideoSegment>>("segments");
        QTest::addColumn<std::optional<VideoGifOptions>>("gif");
        // Read from the rows, the numbers are first source frame, source frame count, first output
        // frame, output frame count, and the segment's start in the source and on the timeline,
        // both in ms.
        QTest::addColumn<QList<FrameRange>>("ranges");

        QTest::newRow("two mp4 segments") << QList<VideoSegment>{{0, 1000}, {2000, 3000}}
                                          << std::optional<VideoGifOptions>()
                                          << QList<FrameRange>{{0, 30, 0, 30, 0, 0}, {60, 30, 30, 30, 2000, 1000}};
        // 10 ms is less than the 33.3 ms of one frame, yet the segment still yields one: frame 3,
        // at 100 ms.
        QTest::newRow("a segment under one frame") << QList<VideoSegment>{{100, 110}} << std::optional<VideoGifOptions>()
                                                   << QList<FrameRange>{{3, 1, 0, 1, 100, 0}};
        // The ten GIF frames run from 500 to 1400 ms, which is source frames 15 to 42. That makes
        // 28 to decode, with nothing read past the last one used.
        QTest::newRow("gif inside one segment")
            << QList<VideoSegment>{{0, 3000}} << std::optional<VideoGifOptions>(gifRange(500, 1500, 10))
            << QList<FrameRange>{{15, 28, 0, 10, 0, 0}};
        // 1200 to 1700 ms gives frames 36 to 51, 16 in all. The two start times remain those of
        // the segment, not of the GIF range.
        QTest::newRow("gif skips a segment before its range")
            << QList<VideoSegment>{{0, 1000}, {1000, 3000}} << std::optional<VideoGifOptions>(gifRange(1200, 1800, 10))
            << QList<FrameRange>{{36, 16, 0, 6, 1000, 1000}};
        // GIF frames fall at 800 and 1000 ms. The second lies exactly on the cut and belongs to
        // the segment starting there, so it shows source frame 60, at 2000 ms.
        QTest::newRow("gif over a cut")
            << QList<VideoSegment>{{0, 1000}, {2000, 3000}} << std::optional<VideoGifOptions>(gifRange(800, 1200, 5))
            << QList<FrameRange>{{24, 1, 0, 1, 0, 0}, {60, 1, 1, 1, 2000, 1000}};
        // An empty GIF range gives an empty list, not a range of zero frames.
        QTest::newRow("gif meets nothing")
            << QList<VideoSegment>{{0, 1000}} << std::optional<VideoGifOptions>(gifRange(1000, 1000, 10))
            << QList<FrameRange>{};
    }

    void frameRanges()
    {
        QFETCH(QList<VideoSegment>, segments);
        QFETCH(std::optional<VideoGifOptions>, gif);
        QFETCH(QList<FrameRange>, ranges);
        QCOMPARE(exportFrameRanges(segments, 30.0, gif), ranges);
    }

    // Each GIF frame shows the source frame on show at its exact time,
    // within its range.
    void gifSourceFrames_data()
    {
        // QTest checks a value's type against its column, so the rows cast plain numbers to
        // qint64.
        QTest::addColumn<FrameRange>("range");
        QTest::addColumn<VideoGifOptions>("gif");
        QTest::addColumn<qint64>("gifFrame");
        QTest::addColumn<qint64>("frame");
        QTest::addColumn<double>("fps");
        const FrameRange late{36, 16, 0, 6, 1000, 1000};
        // Time 0 would be source frame 0, but decoding starts at 36, so 36 is used.
        QTest::newRow("before the range clamps") << late << gifRange(0, 600, 10) << qint64(0) << qint64(36) << 30.0;
        QTest::newRow("inside") << late << gifRange(1200, 1800, 10) << qint64(3) << qint64(45) << 30.0;
        // Frame 38 is at 5000 ms, far past the range, whose last frame is 36 + 16 - 1 = 51.
        QTest::newRow("after the range clamps") << late << gifRange(1200, 1800, 10) << qint64(38) << qint64(51) << 30.0;
        // 15 of 30 frames/s: frame k is at 66.67 k ms, every second source
        // frame, never the one before it.
        const FrameRange half{600, 150, 0, 75, 20000, 20000};
        QTest::newRow("15 of 30, first") << half << gifRange(20000, 25000, 15) << qint64(0) << qint64(600) << 30.0;
        QTest::newRow("15 of 30, second") << half << gifRange(20000, 25000, 15) << qint64(1) << qint64(602) << 30.0;
        // Frame 37 is 2466.67 ms in, so the source time is 22466.67 ms and the frame 674. Cut to
        // whole milliseconds, 22466 ms would give 673.98 and round down to 673.
        QTest::newRow("15 of 30, 38th") << half << gifRange(20000, 25000, 15) << qint64(37) << qint64(674) << 30.0;
        QTest::newRow("15 of 30, last") << half << gifRange(20000, 25000, 15) << qint64(74) << qint64(748) << 30.0;
        // 10 of 25 frames/s: 100 ms steps over 40 ms frames.
        const FrameRange pal{0, 50, 0, 20, 0, 0};
        // 300 ms at 25 frames/s is 7.5, rounded down because frame 7 is still on show.
        QTest::newRow("10 of 25") << pal << gifRange(0, 2000, 10) << qint64(3) << qint64(7) << 25.0;
        // A segment later on the timeline than in the source.
        const FrameRange moved{90, 30, 10, 10, 3000, 1000};
        // GIF frame 13 counts from the start of the GIF, not of the range. Its 1300 ms on the
        // timeline is 300 ms into the segment, so 3300 ms in the source, which is frame 99.
        QTest::newRow("moved segment") << moved << gifRange(0, 2000, 10) << qint64(13) << qint64(99) << 30.0;
    }

    void gifSourceFrames()
    {
        QFETCH(FrameRange, range);
        QFETCH(VideoGifOptions, gif);
        QFETCH(qint64, gifFrame);
        QFETCH(qint64, frame);
        QFETCH(double, fps);
        QCOMPARE(gifSourceFrame(range, gif, gifFrame, fps), frame);
    }

    // GIF delays are in hundredths of a second: at 10 frames/s a frame lasts 10, at 15 about 6.67,
    // for which 7 is expected. A range of 1 ms is a tenth of a unit and is raised to 1.
    void finalDelay_data()
    {
        QTest::addColumn<VideoGifOptions>("gif");
        QTest::addColumn<int>("delay");
        QTest::newRow("one second at 10") << gifRange(500, 1500, 10) << 10;
        QTest::newRow("two seconds at 15") << gifRange(0, 2000, 15) << 7;
        QTest::newRow("never below 1") << gifRange(0, 1, 30) << 1;
    }

    void finalDelay()
    {
        QFETCH(VideoGifOptions, gif);
        QFETCH(int, delay);
        QCOMPARE(gifFinalDelay(gif), delay);
    }

    void progressLines_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QList<qint64>>("values");
        QTest::newRow("whole lines") << QByteArrayList{"frame=3\nout_time_us=5000000\nprogress=continue\n"}
                                     << QList<qint64>{5000000};
        // A value can arrive in pieces, so nothing is reported until the newline comes.
        QTest::newRow("split line") << QByteArrayList{"out_time", "_us=12", "34\n"} << QList<qint64>{1234};
        QTest::newRow("malformed counts as 0") << QByteArrayList{"out_time_us=N/A\nout_time_us=-5\n"}
                                               << QList<qint64>{0, -5};
        // The unfinished line is given up once it grows too long. Its newline then ends it without
        // a report, and the next line is read normally.
        QTest::newRow("unfinished giant line dropped")
            << QByteArrayList{"out_time_us=7" + QByteArray(70000, '0'), "\nout_time_us=9\n"} << QList<qint64>{9};
    }

    void progressLines()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QList<qint64>, values);
        QList<qint64> seen;
        // One reader takes all the chunks of a row in order, since it carries the unfinished line
        // from one feed to the next.
        ProgressLineReader reader("out_time_us=", [&seen](qint64 value) { seen.append(value); });
        for (const QByteArray& chunk : chunks)
            reader.feed(chunk);
        QCOMPARE(seen, values);
    }

    // A decoder that seeks to a late range hands over exactly the frames a
    // decoder reading from the file's start would.
    void seekingDecoderMatchesFullDecode()
    {
        const QString recording = dir.filePath(QStringLiteral("recording.mp4"));
        QVERIFY(test::makeRecording(recording, 4, 30, false));
        // Frame 75 at 30 frames/s is at 2500 ms, late enough for the decoder to seek.
        const FrameRange range{75, 10, 0, 10, 2500, 0};
        const QStringList seeking = frameDecoderArguments(recording, QStringLiteral("v:0"), range, 30.0,
                                                          QSize(320, 240), false);
        QVERIFY(seeking.indexOf(QStringLiteral("-ss")) >= 0);
        QVERIFY(seeking.indexOf(QStringLiteral("-ss")) < seeking.indexOf(QStringLiteral("-i")));
        QCOMPARE(seeking.value(seeking.indexOf(QStringLiteral("-i")) - 4), QStringLiteral("-protocol_whitelist"));

        // The reference decodes from the start, puts the frames on an even 30 frames/s grid from
        // time zero and then picks 75 to 84 by number. Without a seek, its numbering cannot shift.
        const QStringList full{"-v", "error", "-nostdin", "-i", recording, "-map", "0:v:0", "-an", "-vf",
                               "fps=fps=30.000000000:start_time=0:round=near,trim=start_frame=75:end_frame=85,"
                               "setpts=PTS-STARTPTS,scale=320:240",
                               "-frames:v", "10", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", "pipe:1"};
        QByteArray seeked;
        QByteArray reference;
        QVERIFY(test::runTool(QStringLiteral("ffmpeg"), seeking, &seeked));
        QVERIFY(test::runTool(QStringLiteral("ffmpeg"), full, &reference));
        // A yuv420p frame takes one and a half bytes per pixel. Checking for ten full frames first
        // means that two empty outputs cannot pass as equal.
        QCOMPARE(reference.size(), qsizetype(320 * 240 * 3 / 2 * 10));
        QVERIFY(seeked == reference);

        const FrameRange first{0, 5, 0, 5, 0, 0};
        // A range at the very start has nothing to skip, so no seek is added.
        QVERIFY(!frameDecoderArguments(recording, QStringLiteral("v:0"), first, 30.0, QSize(320, 240), false)
                     .contains(QStringLiteral("-ss")));
    }
};

GLIMMORA_TEST_MAIN(ExportGraphsTest)
#include "tst_exportgraphs.moc"
