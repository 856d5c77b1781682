/*
 * Checks the ffprobe arguments from videoProbeArguments and how parseVideoProbe turns the JSON
 * answer into a VideoMediaInfo. Small builders make one stream object each, probeJson adds the
 * container part, and data tables pair such answers with the fields or the message they must lead
 * to. Success fills the info and leaves the error text alone, while a refusal sets the error and
 * leaves the info alone. Only realRecording runs the tools, which ties the hand-made JSON to what
 * they really write.
 */
#include "exportfixtures.h"

#include "support/testsession.h"
#include "video/mediaprobe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace glimmora;

namespace {

// The three messages are compared in full, so a change of wording in the parser has to be made
// here as well. Which one appears matters too: a faulty webcam stream must not be reported as an
// unsupported video.
const QString unsupported = QStringLiteral("Die Datei enthält kein unterstütztes Video (maximal 24 Stunden, 1–240 Bilder/s).");
const QString badWebcam = QStringLiteral("Die markierte Webcamspur ist ungültig oder nicht eindeutig.");
const QString tooManyTracks = QStringLiteral("Dieses Video enthält mehr als 64 Medienspuren.");

// Both rate fields get the same value, so the rows do not depend on which one the parser prefers.
// An undefined duration leaves the field out, which is a different case from the text N/A that
// ffprobe can report.
QJsonObject video(int index, int width, int height, const QString& rate = QStringLiteral("30/1"),
                  const QJsonValue& duration = QStringLiteral("5.000000"), const QString& handler = QString())
{
    QJsonObject stream{{"index", index}, {"codec_type", "video"}, {"width", width}, {"height", height},
                       {"avg_frame_rate", rate}, {"r_frame_rate", rate}, {"start_time", "0.000000"}};
    if (!duration.isUndefined())
        stream.insert("duration", duration);
    if (!handler.isEmpty())
        stream.insert("tags", QJsonObject{{"handler_name", handler}});
    return stream;
}

// The title in handler_name is what marks a stream as the webcam; without it a second video stream
// is ignored. The insert of start_time replaces the zero that video() has set.
QJsonObject webcam(int index, const QString& duration = QStringLiteral("5.000000"),
                   const QString& start = QStringLiteral("0.000000"), const QString& rate = QStringLiteral("30/1"))
{
    QJsonObject stream = video(index, 640, 480, rate, duration, QStringLiteral("Glimmora Webcam"));
    stream.insert("start_time", start);
    return stream;
}

// Sound streams carry the rate 0/0, which must not be judged by the rules for video rates.
QJsonObject audio(int index, const QString& handler = QString())
{
    QJsonObject stream{{"index", index}, {"codec_type", "audio"}, {"avg_frame_rate", "0/0"}};
    if (!handler.isEmpty())
        stream.insert("tags", QJsonObject{{"handler_name", handler}});
    return stream;
}

// Only a null comment leaves the tags out; an empty but non-null one would be written. The
// container duration is a text like the one in the streams, and it counts when the video stream
// has no usable duration.
QByteArray probeJson(const QJsonArray& streams, const QJsonValue& formatDuration = QStringLiteral("5.000000"),
                     const QString& comment = QString())
{
    QJsonObject format{{"duration", formatDuration}};
    if (!comment.isNull())
        format.insert("tags", QJsonObject{{"comment", comment}});
    return QJsonDocument(QJsonObject{{"streams", streams}, {"format", format}}).toJson();
}

// Takes the stream by value, so the caller's object stays as it was. An undefined argument leaves
// its kind of rotation out. The rotation sits in the second side data entry, so the parser has to
// look past one that has none. Setting the rotate tag replaces the whole tags object, including a
// title.
QJsonObject rotated(QJsonObject stream, const QJsonValue& tag, const QJsonValue& sideData)
{
    if (!tag.isUndefined())
        stream.insert("tags", QJsonObject{{"rotate", tag}});
    if (!sideData.isUndefined())
        stream.insert("side_data_list", QJsonArray{QJsonObject{{"side_data_type", "Display Matrix"}},
                                                   QJsonObject{{"rotation", sideData}}});
    return stream;
}

// firstIndex goes on from the streams already in the list, so that stream indexes stay unique.
QJsonArray audioStreams(int count, int firstIndex)
{
    QJsonArray streams;
    for (int i = 0; i < count; ++i)
        streams.append(audio(firstIndex + i));
    return streams;
}

// Adds the elements one by one, because appending the array itself would nest it as a single
// value.
QJsonArray concat(QJsonArray a, const QJsonArray& b)
{
    for (const QJsonValue& value : b)
        a.append(value);
    return a;
}

// The parser wants the fixed prefix followed by an object of exactly these booleans. The rows in
// recordingOptions_data change this text by search and replace, so they rely on its spelling and
// on its single closing brace.
const QString sixOptions = QStringLiteral(
    "Glimmora recording options {\"cursor\":true,\"webcam\":false,\"systemAudio\":true,\"microphone\":false,"
    "\"clickHighlight\":true,\"shortcutOverlay\":false}");

} // namespace

class MediaProbeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void arguments()
    {
        const QStringList args = videoProbeArguments(QStringLiteral("/tmp/a b,c.mp4"));
        // The path stays one argument of its own, last, without any prefix,
        // and only local files and pipes may be opened.
        QCOMPARE(args.last(), QStringLiteral("/tmp/a b,c.mp4"));
        // ffprobe takes the value from the argument right after the option, so the two are checked
        // as neighbours.
        const qsizetype whitelist = args.indexOf(QStringLiteral("-protocol_whitelist"));
        QVERIFY(whitelist >= 0);
        QCOMPARE(args.value(whitelist + 1), QStringLiteral("file,pipe"));
        QCOMPARE(args.value(args.indexOf(QStringLiteral("-of")) + 1), QStringLiteral("json"));
    }

    // The colours of the screen and of the webcam stream as FFmpeg reads
    // them: the tagged matrix, BT.601 for any other tag or none (at every
    // size), full range when tagged so or for a JPEG pixel format.
    void colourEncodings_data()
    {
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("pixelFormat");
        QTest::addColumn<int>("matrix");
        QTest::addColumn<bool>("full");
        const int bt601 = int(VideoColorMatrix::Bt601);
        QTest::newRow("untagged") << QString() << QString() << QStringLiteral("yuv420p") << bt601 << false;
        QTest::newRow("unknown") << QStringLiteral("unknown") << QStringLiteral("unknown")
                                 << QStringLiteral("yuv420p") << bt601 << false;
        QTest::newRow("BT.709") << QStringLiteral("bt709") << QStringLiteral("tv") << QStringLiteral("yuv420p")
                                << int(VideoColorMatrix::Bt709) << false;
        QTest::newRow("BT.470 BG") << QStringLiteral("bt470bg") << QStringLiteral("tv") << QStringLiteral("yuv420p")
                                   << bt601 << false;
        QTest::newRow("SMPTE 170M") << QStringLiteral("smpte170m") << QString() << QStringLiteral("yuv420p") << bt601
                                    << false;
        QTest::newRow("BT.2020") << QStringLiteral("bt2020nc") << QStringLiteral("tv")
                                 << QStringLiteral("yuv420p10le") << int(VideoColorMatrix::Bt2020) << false;
        QTest::newRow("FCC") << QStringLiteral("fcc") << QString() << QStringLiteral("yuv420p")
                             << int(VideoColorMatrix::Fcc) << false;
        QTest::newRow("SMPTE 240M") << QStringLiteral("smpte240m") << QString() << QStringLiteral("yuv420p")
                                    << int(VideoColorMatrix::Smpte240m) << false;
        QTest::newRow("full range tag") << QString() << QStringLiteral("pc") << QStringLiteral("yuv420p") << bt601
                                        << true;
        QTest::newRow("JPEG pixel format") << QString() << QString() << QStringLiteral("yuvj420p") << bt601 << true;
    }

    void colourEncodings()
    {
        QFETCH(QString, space);
        QFETCH(QString, range);
        QFETCH(QString, pixelFormat);
        QFETCH(int, matrix);
        QFETCH(bool, full);
        // Works on a copy and leaves empty tags out, so that an empty column means a missing field
        // and not an empty text.
        const auto tagged = [&](QJsonObject stream) {
            if (!space.isEmpty())
                stream.insert("color_space", space);
            if (!range.isEmpty())
                stream.insert("color_range", range);
            stream.insert("pix_fmt", pixelFormat);
            return stream;
        };
        // Screen and webcam each keep their own.
        QJsonObject plainWebcam = webcam(1);
        plainWebcam.insert("pix_fmt", "yuv420p");
        // The webcam has no colour tags here, so its expected default value is the same BT.601
        // with limited range as in the untagged row.
        const QByteArray json = probeJson({tagged(video(0, 1920, 1080)), plainWebcam});
        VideoMediaInfo info;
        QString error;
        QVERIFY2(parseVideoProbe(json, &info, &error), qPrintable(error));
        QCOMPARE(int(info.screenColors.matrix), matrix);
        QCOMPARE(info.screenColors.fullRange, full);
        QCOMPARE(info.webcamColors, VideoColorEncoding());

        // Now the webcam has the tags and the screen has none. The same info is used again, so a
        // matrix left over from the first parse, such as BT.709, would fail the check of the
        // screen.
        const QByteArray swapped = probeJson({video(0, 1920, 1080), tagged(webcam(1))});
        QVERIFY2(parseVideoProbe(swapped, &info, &error), qPrintable(error));
        QCOMPARE(info.screenColors, VideoColorEncoding());
        QCOMPARE(int(info.webcamColors.matrix), matrix);
        QCOMPARE(info.webcamColors.fullRange, full);
    }

    void accepted_data()
    {
        // The last column counts video streams only; -1 means that there is no webcam.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<double>("fps");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("webcamOrdinal");

        QTest::newRow("plain") << probeJson({video(0, 320, 240)}) << qint64(5000) << 30.0 << QSize(320, 240) << -1;
        QTest::newRow("ntsc rate") << probeJson({video(0, 320, 240, "30000/1001")}) << qint64(5000)
                                   << 30000.0 / 1001.0 << QSize(320, 240) << -1;
        // An unknown rate, given as 0/0 or as empty text, does not refuse the video but leaves it
        // at 30.
        QTest::newRow("rate 0/0 keeps 30") << probeJson({video(0, 320, 240, "0/0")}) << qint64(5000) << 30.0
                                           << QSize(320, 240) << -1;
        QTest::newRow("rate missing") << probeJson({video(0, 320, 240, "")}) << qint64(5000) << 30.0
                                      << QSize(320, 240) << -1;
        // The stream's 4.2 s win over the container's 9 s and give 4200 ms. In the next two rows
        // the stream has no usable value, so the container's 7.25 s count.
        QTest::newRow("stream duration wins") << probeJson({video(0, 320, 240, "30/1", "4.2")}, "9.0") << qint64(4200)
                                              << 30.0 << QSize(320, 240) << -1;
        QTest::newRow("stream duration N/A") << probeJson({video(0, 320, 240, "30/1", "N/A")}, "7.25") << qint64(7250)
                                             << 30.0 << QSize(320, 240) << -1;
        QTest::newRow("stream duration missing") << probeJson({video(0, 320, 240, "30/1", QJsonValue::Undefined)}, "7.25")
                                                 << qint64(7250) << 30.0 << QSize(320, 240) << -1;
        // The upper limits belong to the accepted range: 86400 s make exactly 24 hours, and 240
        // fps is still fine. refused_data goes just past both.
        QTest::newRow("a whole day") << probeJson({video(0, 320, 240, "30/1", QJsonValue::Undefined)}, "86400")
                                     << qint64(86400000) << 30.0 << QSize(320, 240) << -1;
        QTest::newRow("240 fps") << probeJson({video(0, 320, 240, "240/1")}) << qint64(5000) << 240.0
                                 << QSize(320, 240) << -1;
        // A quarter turn swaps width and height, so 1920x1080 is shown as 1080x1920.
        QTest::newRow("rotate tag 90") << probeJson({rotated(video(0, 1920, 1080), "90", QJsonValue::Undefined)})
                                       << qint64(5000) << 30.0 << QSize(1080, 1920) << -1;
        // When both are present the side data decides: the tag 0 alone would have kept 1920x1080.
        QTest::newRow("side data -90 over tag 0") << probeJson({rotated(video(0, 1920, 1080), "0", -90)})
                                                  << qint64(5000) << 30.0 << QSize(1080, 1920) << -1;
        QTest::newRow("rotation 180") << probeJson({rotated(video(0, 1920, 1080), "180", QJsonValue::Undefined)})
                                      << qint64(5000) << 30.0 << QSize(1920, 1080) << -1;
        // 450 degrees are one full turn plus 90, so the sides swap as for 90.
        QTest::newRow("rotation 450") << probeJson({rotated(video(0, 1920, 1080), QJsonValue::Undefined, 450)})
                                      << qint64(5000) << 30.0 << QSize(1080, 1920) << -1;
        QTest::newRow("data and subtitle streams")
            << probeJson({QJsonObject{{"index", 0}, {"codec_type", "data"}}, video(1, 320, 240),
                          QJsonObject{{"index", 2}, {"codec_type", "subtitle"}}})
            << qint64(5000) << 30.0 << QSize(320, 240) << -1;
        // The second stream has a rate with a zero denominator, yet it has no webcam title, so its
        // values are not checked at all.
        QTest::newRow("later untitled video ignored") << probeJson({video(0, 320, 240), video(1, 64, 64, "1/0")})
                                                      << qint64(5000) << 30.0 << QSize(320, 240) << -1;
        // The webcam is stream 2 of the file but video stream 1, as the sound between them does
        // not count.
        QTest::newRow("webcam") << probeJson({video(0, 320, 240), audio(1), webcam(2)}) << qint64(5000) << 30.0
                                << QSize(320, 240) << 1;
        // 4.967 s is 33 ms short of the screen's 5 s, just under the 33.3 ms that one frame lasts
        // at 30 fps.
        QTest::newRow("webcam ending within a frame") << probeJson({video(0, 320, 240), webcam(1, "4.967")})
                                                      << qint64(5000) << 30.0 << QSize(320, 240) << 1;
        // With the screen this makes 64 tracks, the most allowed. In the next row the webcam uses
        // one of them, which leaves room for 62 sound streams.
        QTest::newRow("63 audio streams") << probeJson(concat({video(0, 320, 240)}, audioStreams(63, 1)))
                                          << qint64(5000) << 30.0 << QSize(320, 240) << -1;
        QTest::newRow("62 audio streams and a webcam")
            << probeJson(concat({video(0, 320, 240), webcam(1)}, audioStreams(62, 2))) << qint64(5000) << 30.0
            << QSize(320, 240) << 1;
    }

    void accepted()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, durationMs);
        QFETCH(double, fps);
        QFETCH(QSize, size);
        QFETCH(int, webcamOrdinal);

        VideoMediaInfo info;
        // The leftover track has to be gone after the parse, which shows that a success replaces
        // the old contents instead of adding to them.
        info.tracks.append(MediaTrack{});
        QString error = QStringLiteral("untouched");
        QVERIFY(parseVideoProbe(json, &info, &error));
        QCOMPARE(error, QStringLiteral("untouched"));
        QCOMPARE(info.durationMs, durationMs);
        QCOMPARE(info.fps, fps);
        QCOMPARE(info.displaySize, size);
        QCOMPARE(info.webcamVideoOrdinal, webcamOrdinal);
        // Ordinal 0 is the screen, so a webcam can only have a number above 0.
        QCOMPARE(info.hasEditableWebcam(), webcamOrdinal > 0);
        QVERIFY(info.tracks.isEmpty());
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");

        // Text that is no JSON, and JSON whose top level is no object, lead to the same message as
        // a file without video.
        QTest::newRow("not json") << QByteArray("garbage{") << unsupported;
        QTest::newRow("array document") << QByteArray("[]") << unsupported;
        QTest::newRow("no streams") << probeJson({}) << unsupported;
        QTest::newRow("audio only") << probeJson({audio(0)}) << unsupported;
        // 90000 s are 25 hours. The container row uses 86400.001 s, so a single millisecond too
        // many is enough to refuse.
        QTest::newRow("stream beyond a day") << probeJson({video(0, 320, 240, "30/1", "90000")}) << unsupported;
        QTest::newRow("container beyond a day")
            << probeJson({video(0, 320, 240, "30/1", QJsonValue::Undefined)}, "86400.001") << unsupported;
        // 481/2 is 240.5 and 1/2 is 0.5, so fractions just outside 1 to 240 are refused and not
        // rounded into the range. A rate that is known but out of range gets no fallback to 30,
        // unlike 0/0.
        QTest::newRow("240.5 fps") << probeJson({video(0, 320, 240, "481/2")}) << unsupported;
        QTest::newRow("0.5 fps") << probeJson({video(0, 320, 240, "1/2")}) << unsupported;
        QTest::newRow("zero width") << probeJson({video(0, 0, 240)}) << unsupported;
        QTest::newRow("too wide") << probeJson({video(0, 16385, 240)}) << unsupported;
        // The only video stream bears the webcam title, so no screen is left for it to belong to.
        // The message names the webcam and not the unsupported video.
        QTest::newRow("webcam first") << probeJson({webcam(0)}) << badWebcam;
        QTest::newRow("two webcams") << probeJson({video(0, 320, 240), webcam(1), webcam(2)}) << badWebcam;
        // A start of 2 ms is already too late, while the end has about a frame of room: 4.9 s is
        // 100 ms short and refused, 4.967 s is accepted.
        QTest::newRow("webcam starts late") << probeJson({video(0, 320, 240), webcam(1, "5.0", "0.002")}) << badWebcam;
        QTest::newRow("webcam ends early") << probeJson({video(0, 320, 240), webcam(1, "4.9")}) << badWebcam;
        QTest::newRow("webcam without rate") << probeJson({video(0, 320, 240), webcam(1, "5.0", "0", "0/0")})
                                             << badWebcam;
        QTest::newRow("webcam without duration") << probeJson({video(0, 320, 240), webcam(1, "N/A")}) << badWebcam;
        // Both rows come to 65 tracks: 64 sound streams with the screen, or 63 with screen and
        // webcam.
        QTest::newRow("64 audio streams") << probeJson(concat({video(0, 320, 240)}, audioStreams(64, 1)))
                                          << tooManyTracks;
        QTest::newRow("63 audio streams and a webcam")
            << probeJson(concat({video(0, 320, 240), webcam(1)}, audioStreams(63, 2))) << tooManyTracks;
    }

    void refused()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);

        VideoMediaInfo info;
        // Values that no row could produce, so that a partly filled result would show after a
        // refusal.
        info.durationMs = 1234;
        info.displaySize = QSize(7, 9);
        QString error;
        QVERIFY(!parseVideoProbe(json, &info, &error));
        QCOMPARE(error, message);
        QCOMPARE(info.durationMs, qint64(1234));
        QCOMPARE(info.displaySize, QSize(7, 9));
    }

    void recordingOptions_data()
    {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<bool>("kept");

        QTest::newRow("six booleans") << sixOptions << true;
        QTest::newRow("no comment") << QString() << false;
        QTest::newRow("other comment") << QStringLiteral("made with something") << false;
        // The prefix is compared with its case, and the object must have exactly the six members,
        // each a real boolean: a seventh member or a 1 in place of true drops all options.
        QTest::newRow("prefix in other case") << QString(sixOptions).replace("Glimmora", "glimmora") << false;
        QTest::newRow("seventh member") << QString(sixOptions).replace("}", ",\"extra\":true}") << false;
        QTest::newRow("number for a flag") << QString(sixOptions).replace("\"cursor\":true", "\"cursor\":1") << false;
        // Cutting off the last character takes away the closing brace.
        QTest::newRow("broken json") << QString(sixOptions).chopped(1) << false;
        QString padded = sixOptions;
        // Spaces after the opening brace make the text longer without changing the JSON. The
        // number of spaces brings it to exactly 512 characters, the longest that is kept, and the
        // next row adds one more. The base text has to stay shorter than 512 for this to work.
        padded.insert(padded.indexOf(u'{') + 1, QString(512 - sixOptions.size(), u' '));
        QTest::newRow("512 characters") << padded << true;
        QTest::newRow("513 characters") << QString(padded).insert(padded.indexOf(u'{') + 1, u' ') << false;
    }

    void recordingOptions()
    {
        QFETCH(QString, comment);
        QFETCH(bool, kept);

        VideoMediaInfo info;
        QString error;
        // The parse succeeds in every row: a comment that is not understood costs the options, not
        // the video.
        QVERIFY(parseVideoProbe(probeJson({video(0, 320, 240)}, "5.0", comment), &info, &error));
        if (kept) {
            const QJsonObject expected =
                QJsonDocument::fromJson(comment.mid(comment.indexOf(u'{')).toUtf8()).object();
            // The expected object is read from the same text, starting at its first brace, so the
            // stored options must hold the values and not only the right number of members.
            QCOMPARE(info.recordingOptions, expected);
        } else {
            QVERIFY(info.recordingOptions.isEmpty());
        }
    }

    void audioNames_data()
    {
        QTest::addColumn<QStringList>("handlers");
        QTest::addColumn<QStringList>("names");

        // A sound stream without a known title is named after its place among all sound streams,
        // and the first place has no number. An untitled stream after the system sound is
        // therefore Audio 2, though it is the only untitled one.
        QTest::newRow("untitled pair") << QStringList{"", ""} << QStringList{"Audio", "Audio 2"};
        QTest::newRow("system sound then untitled")
            << QStringList{"Glimmora System Audio", "SoundHandler"} << QStringList{"Systemton", "Audio 2"};
        QTest::newRow("microphone second")
            << QStringList{"SoundHandler", "Glimmora Microphone"} << QStringList{"Audio", "Mikrofon"};
        QTest::newRow("titles are case-sensitive") << QStringList{"glimmora microphone"} << QStringList{"Audio"};
    }

    void audioNames()
    {
        QFETCH(QStringList, handlers);
        QFETCH(QStringList, names);

        QJsonArray streams{video(0, 320, 240)};
        // The video takes index 0, so the sound streams start at index 1, while the ordinals
        // checked below start at 0.
        for (qsizetype i = 0; i < handlers.size(); ++i)
            streams.append(audio(int(i) + 1, handlers.at(i)));
        VideoMediaInfo info;
        QString error;
        QVERIFY(parseVideoProbe(probeJson(streams), &info, &error));
        QVERIFY(info.hasAudio);
        QCOMPARE(info.audioStreams.size(), handlers.size());
        for (qsizetype i = 0; i < handlers.size(); ++i) {
            QCOMPARE(info.audioStreams.at(i).name, names.at(i));
            QCOMPARE(info.audioStreams.at(i).ordinal, int(i));
            // The raw title is kept beside the shown name, even when it is not a known one.
            QCOMPARE(info.audioStreams.at(i).handlerName, handlers.at(i));
        }
    }

    // A file the recorder could have written, read back through the real
    // ffprobe: webcam stream, titled sound and the stored options.
    void realRecording()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("recording.mp4"));
        // The order of the maps makes the webcam stream 1 and the sound stream 2. The titles are
        // written as handler_name per stream and the options as the comment of the container, the
        // places that the JSON builders above imitate. The option -bf 0 turns B-frames off, so
        // frames are stored in the order they are shown.
        QVERIFY(test::runTool(
            QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=1", "-f", "lavfi", "-i",
             "testsrc=size=160x120:rate=30:duration=1", "-f", "lavfi", "-i", "sine=duration=1", "-map", "0", "-map",
             "1", "-map", "2", "-metadata:s:v:1", "handler_name=Glimmora Webcam", "-metadata:s:a:0",
             "handler_name=Glimmora Microphone", "-metadata", "comment=" + sixOptions, "-c:v", "libx264", "-preset",
             "ultrafast", "-bf", "0", "-c:a", "aac", path}));
        VideoMediaInfo info;
        QString error;
        // The probe's error text goes into the failure message, so a refused file says why.
        QVERIFY2(test::probe(path, &info, &error), qPrintable(error));
        QCOMPARE(info.displaySize, QSize(320, 240));
        QCOMPARE(info.fps, 30.0);
        QCOMPARE(info.durationMs, qint64(1000));
        QCOMPARE(info.webcamStreamIndex, 1);
        QCOMPARE(info.webcamVideoOrdinal, 1);
        QCOMPARE(info.webcamSize, QSize(160, 120));
        QVERIFY(info.hasAudio);
        QCOMPARE(info.audioStreams.size(), 1);
        QCOMPARE(info.audioStreams.first().name, QStringLiteral("Mikrofon"));
        // This flag is true in sixOptions; with the count of six below it shows that the text came
        // through the container with its quotes and braces intact.
        QCOMPARE(info.recordingOptions.value("clickHighlight").toBool(), true);
        QCOMPARE(info.recordingOptions.size(), 6);
    }
};

GLIMMORA_TEST_MAIN(MediaProbeTest)
#include "tst_mediaprobe.moc"
