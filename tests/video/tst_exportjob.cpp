#include "exportfixtures.h"

#include "support/stubexecutable.h"
#include "support/testsession.h"
#include "video/mediamix.h"
#include "video/videoexportjob.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace glimmora;

namespace {

const QString invalidTarget = QStringLiteral("Exportziel oder Video ist ungültig. Das Original kann nicht überschrieben "
                                             "werden; FFmpeg und ffprobe werden benötigt.");
const QString invalidCuts = QStringLiteral("Die Schnittbereiche sind ungültig.");
const QString invalidGif = QStringLiteral("Der GIF-Zeitbereich oder die GIF-Exportoptionen sind ungültig.");

// One export request; rows of the refusal table change one thing each.
struct Request {
    QString source;
    QString target;
    QList<VideoSegment> segments;
    VideoMediaInfo media;
    QList<VideoOverlay> overlays;
    VideoPresentation presentation;
    VideoCursorTrack cursor;
    VideoExportOptions options;
    QList<MediaTrack> tracks;
    std::optional<VideoGifOptions> gif;

    bool startOn(VideoExportJob& job) const
    {
        if (gif)
            return job.startGif(source, target, segments, media, overlays, presentation, cursor, *gif, tracks);
        return job.start(source, target, segments, media, overlays, presentation, cursor, options, tracks);
    }
};

QStringList workFolders(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".glimmora-video-*")}, QDir::Dirs | QDir::Hidden);
}

MediaClip recordingClip(qint64 start, qint64 in, qint64 out, const QString& path = QString())
{
    static int serial = 0;
    MediaClip clip;
    clip.id = QStringLiteral("clip-%1").arg(++serial);
    clip.path = path;
    clip.startMs = start;
    clip.inMs = in;
    clip.outMs = out;
    return clip;
}

MediaTrack mediaTrack(const QString& id, MediaTrackKind kind, const QList<MediaClip>& clips)
{
    return MediaTrack{id, id, kind, true, clips};
}

// Sets or clears the immutable flag, which keeps even root from replacing
// the file; false where the file system or the process cannot.
bool setImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

struct Outcome {
    QString completed;
    QString failed;
    bool cancelled = false;
    QList<int> progress;
    int endings = 0;
};

// Runs the job to its one final signal.
Outcome runToEnd(VideoExportJob& job, const Request& request, int timeoutMs = 60000)
{
    Outcome outcome;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto end = [&] {
        ++outcome.endings;
        loop.quit();
    };
    QList<QMetaObject::Connection> connections{
        QObject::connect(&job, &VideoExportJob::progress, [&](int p) { outcome.progress.append(p); }),
        QObject::connect(&job, &VideoExportJob::completed, [&](const QString& path) { outcome.completed = path; end(); }),
        QObject::connect(&job, &VideoExportJob::failed, [&](const QString& message) { outcome.failed = message; end(); }),
        QObject::connect(&job, &VideoExportJob::cancelled, [&] { outcome.cancelled = true; end(); })};
    if (request.startOn(job)) {
        limit.start(timeoutMs);
        loop.exec();
    }
    // Anything arriving late would be a second final signal.
    QTest::qWait(50);
    for (const auto& connection : connections)
        QObject::disconnect(connection);
    return outcome;
}

} // namespace

Q_DECLARE_METATYPE(std::function<void(Request&)>)

class ExportJobTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString recording; // 2 s with sound
    QString longRecording; // 5 s with sound
    QString tone;       // 2 s of sound only
    VideoMediaInfo recordingMedia;
    VideoMediaInfo longMedia;
    QByteArray originalPath;

    Request request(const QString& name) const
    {
        Request r;
        r.source = recording;
        r.target = dir.filePath(name);
        r.segments = {{0, 2000}};
        r.media = recordingMedia;
        return r;
    }

    static void checkVideo(const QString& path, QSize size, qint64 durationMs, bool sound)
    {
        VideoMediaInfo info;
        QString error;
        QVERIFY2(test::probe(path, &info, &error), qPrintable(error));
        QCOMPARE(info.displaySize, size);
        QCOMPARE(info.hasAudio, sound);
        QVERIFY2(qAbs(info.durationMs - durationMs) <= 100, qPrintable(QString::number(info.durationMs)));
    }

    // One frame of an exported file, for checking pixels.
    static QImage frameAt(const QString& path, double seconds)
    {
        const QString png = path + QStringLiteral(".frame.png");
        if (!test::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-ss", QString::number(seconds), "-i", path,
                                                      "-frames:v", "1", png}))
            return {};
        return QImage(png);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        recording = dir.filePath(QStringLiteral("recording.mp4"));
        longRecording = dir.filePath(QStringLiteral("long.mp4"));
        tone = dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(test::makeRecording(recording, 2));
        QVERIFY(test::makeRecording(longRecording, 5));
        QVERIFY(test::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                         "sine=frequency=880:sample_rate=48000:duration=2", tone}));
        QString error;
        QVERIFY2(test::probe(recording, &recordingMedia, &error), qPrintable(error));
        QVERIFY2(test::probe(longRecording, &longMedia, &error), qPrintable(error));
        originalPath = qgetenv("PATH");
    }

    void cleanup()
    {
        qputenv("PATH", originalPath);
    }

    void refusals_data()
    {
        QTest::addColumn<std::function<void(Request&)>>("change");
        QTest::addColumn<QString>("message");

        using Change = std::function<void(Request&)>;
        const QString options = QStringLiteral("Die Exportoptionen sind ungültig.");
        QTest::newRow("quality 5") << Change([](Request& r) { r.options.quality = 5; }) << options;
        QTest::newRow("half a size") << Change([](Request& r) { r.options.size = QSize(-1, 720); }) << options;
        QTest::newRow("129 segments") << Change([](Request& r) {
            r.segments.clear();
            for (int i = 0; i < 129; ++i)
                r.segments.append({i * 10, i * 10 + 5});
        }) << invalidTarget;
        QTest::newRow("no segments") << Change([](Request& r) { r.segments.clear(); }) << invalidTarget;
        QTest::newRow("blank target") << Change([](Request& r) { r.target = QStringLiteral("  "); }) << invalidTarget;
        QTest::newRow("missing folder") << Change([](Request& r) { r.target = r.target + QStringLiteral(".d/out.mp4"); })
                                        << invalidTarget;
        QTest::newRow("missing source") << Change([](Request& r) { r.source += QStringLiteral(".gone"); })
                                        << invalidTarget;
        QTest::newRow("target is the recording") << Change([](Request& r) { r.target = r.source; }) << invalidTarget;
        QTest::newRow("target links to the recording") << Change([](Request& r) {
            QFile::link(r.source, r.target);
        }) << invalidTarget;
        QTest::newRow("unusable media") << Change([](Request& r) { r.media.fps = 0.0; }) << invalidTarget;
        QTest::newRow("no ffprobe") << Change([](Request& r) {
            const QString tools = QFileInfo(r.target).absolutePath() + QStringLiteral("/tools-only-ffmpeg");
            QDir().mkpath(tools);
            QFile::link(findRuntimeTool(QStringLiteral("ffmpeg")), tools + QStringLiteral("/ffmpeg"));
            qputenv("PATH", QFile::encodeName(tools));
        }) << invalidTarget;
        QTest::newRow("overlapping segments") << Change([](Request& r) { r.segments = {{0, 1000}, {900, 2000}}; })
                                              << invalidCuts;
        QTest::newRow("empty segment") << Change([](Request& r) { r.segments = {{0, 0}}; }) << invalidCuts;
        QTest::newRow("beyond the recording") << Change([](Request& r) { r.segments = {{0, 2001}}; }) << invalidCuts;
        QTest::newRow("tracks with two segments") << Change([](Request& r) {
            r.tracks = {mediaTrack("video-0", MediaTrackKind::Video, {recordingClip(0, 0, 1000)})};
            r.segments = {{0, 500}, {500, 1000}};
        }) << invalidCuts;
        QTest::newRow("recording clip beyond the recording") << Change([](Request& r) {
            r.tracks = {mediaTrack("video-0", MediaTrackKind::Video, {recordingClip(0, 0, 2500)})};
            r.segments = {{0, 2500}};
        }) << invalidCuts;
        QTest::newRow("imported clip is the target") << Change([](Request& r) {
            QFile::copy(r.source, r.target);
            r.tracks = {mediaTrack("video-0", MediaTrackKind::Video, {recordingClip(0, 0, 2000)}),
                        mediaTrack("audio-1", MediaTrackKind::Audio, {recordingClip(0, 0, 1000, r.target)})};
        }) << QStringLiteral("Eine Quelldatei kann nicht überschrieben werden.");
        QTest::newRow("gif past the end") << Change([](Request& r) { r.gif = VideoGifOptions{0, 2001, 640, 15, true}; })
                                          << invalidGif;
        QTest::newRow("gif empty range") << Change([](Request& r) { r.gif = VideoGifOptions{500, 500, 640, 15, true}; })
                                         << invalidGif;
        QTest::newRow("gif edge 0") << Change([](Request& r) { r.gif = VideoGifOptions{0, 1000, 0, 15, true}; })
                                    << invalidGif;
        QTest::newRow("gif 31 fps") << Change([](Request& r) { r.gif = VideoGifOptions{0, 1000, 640, 31, true}; })
                                    << invalidGif;
        QTest::newRow("cursor of another size") << Change([](Request& r) {
            r.cursor.sourceSize = QSize(1920, 1080);
            VideoCursorSample sample;
            sample.timeMs = 10;
            sample.x = 5;
            sample.y = 5;
            r.cursor.samples = {sample};
        }) << QStringLiteral("Die Cursordaten passen nicht zum Video.");
    }

    void refusals()
    {
        QFETCH(std::function<void(Request&)>, change);
        QFETCH(QString, message);
        QTemporaryDir targetDir(dir.filePath(QStringLiteral("refusal-XXXXXX")));
        Request r = request(QStringLiteral("x"));
        r.target = targetDir.filePath(QStringLiteral("out.mp4"));
        change(r);

        VideoExportJob job;
        QSignalSpy failed(&job, &VideoExportJob::failed);
        QSignalSpy progress(&job, &VideoExportJob::progress);
        QVERIFY(!r.startOn(job));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), message);
        QVERIFY(progress.isEmpty());
        QVERIFY(workFolders(targetDir.path()).isEmpty());
    }

    // An imported clip may be named like the target as long as the target
    // does not exist yet.
    void importedClipWithNewTarget()
    {
        Request r = request(QStringLiteral("fresh.mp4"));
        r.tracks = {mediaTrack("video-0", MediaTrackKind::Video, {recordingClip(0, 0, 2000)}),
                    mediaTrack("audio-1", MediaTrackKind::Audio, {recordingClip(0, 0, 1000, r.target)})};
        VideoExportJob job;
        QSignalSpy cancelled(&job, &VideoExportJob::cancelled);
        QVERIFY(r.startOn(job));
        job.cancel();
        QCOMPARE(cancelled.size(), 1);
    }

    void progressLines_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QList<int>>("progress");
        QTest::newRow("half") << QByteArray("out_time_us=5000000\\n") << QList<int>{0, 50};
        QTest::newRow("past the end") << QByteArray("out_time_us=20000000\\n") << QList<int>{0, 98};
        QTest::newRow("negative") << QByteArray("out_time_us=-5\\n") << QList<int>{0, 0};
        QTest::newRow("other keys") << QByteArray("frame=20\\nprogress=continue\\nout_time_us=1000000\\n")
                                    << QList<int>{0, 10};
    }

    // FFmpeg's progress lines, from a stand-in FFmpeg that writes them and
    // produces no file (so the check then fails).
    void progressLines()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QList<int>, progress);
        const QString tools = dir.filePath(QStringLiteral("stub-tools"));
        QVERIFY(!test::writeStubExecutable(tools, QStringLiteral("ffmpeg"), "printf \"" + lines + "\"\nexit 0\n").isEmpty());
        QFile::link(findRuntimeTool(QStringLiteral("ffprobe")), tools + QStringLiteral("/ffprobe"));
        qputenv("PATH", QFile::encodeName(tools) + ":" + originalPath);

        Request r = request(QStringLiteral("progress.mp4"));
        r.media.durationMs = 10000;
        r.media.hasAudio = false;
        r.segments = {{0, 10000}};
        VideoExportJob job;
        const Outcome outcome = runToEnd(job, r);
        QCOMPARE(outcome.progress, progress);
        QVERIFY(outcome.failed.startsWith(QStringLiteral("Der Videoexport ist fehlgeschlagen.\n")));
        QCOMPARE(outcome.endings, 1);
        QVERIFY(workFolders(dir.path()).isEmpty());
    }

    // The check of the encoded file, with stand-ins: an FFmpeg that writes
    // nothing and an ffprobe that answers `answer`. A file that passes the
    // check then fails only because there is nothing to publish.
    void check_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");

        const auto probe = [](const char* duration, const char* size, bool sound) -> QByteArray {
            QByteArray streams = QByteArray("{\"index\":0,\"codec_type\":\"video\",") + size
                + ",\"avg_frame_rate\":\"30/1\",\"duration\":\"" + duration + "\"}";
            if (sound)
                streams += ",{\"index\":1,\"codec_type\":\"audio\"}";
            return QByteArray("{\"streams\":[") + streams + "],\"format\":{\"duration\":\"" + duration + "\"}}";
        };
        const QString passed = QStringLiteral("Die geprüfte Videodatei kann nicht am Ziel gespeichert werden.");
        const QString refused = QStringLiteral("Die exportierte Datei hat die Video-/Tonprüfung nicht bestanden. ");
        const char* size = "\"width\":320,\"height\":240";
        QTest::newRow("exact") << probe("3.000", size, false) << passed;
        QTest::newRow("166 ms longer") << probe("3.166", size, false) << passed;
        QTest::newRow("267 ms shorter") << probe("2.733", size, false) << passed;
        QTest::newRow("300 ms longer") << probe("3.300", size, false) << refused;
        QTest::newRow("unexpected sound") << probe("3.000", size, true) << refused;
        QTest::newRow("other size") << probe("3.000", "\"width\":160,\"height\":120", false) << refused;
        QTest::newRow("no video") << QByteArray("{}")
                                  << refused + QStringLiteral("Die Datei enthält kein unterstütztes Video (maximal 24 "
                                                              "Stunden, 1–240 Bilder/s).");
    }

    void check()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        const QString tools = dir.filePath(QStringLiteral("check-tools"));
        QFile reply(dir.filePath(QStringLiteral("probe-answer.json")));
        QVERIFY(reply.open(QIODevice::WriteOnly | QIODevice::Truncate));
        reply.write(answer);
        reply.close();
        QVERIFY(!test::writeStubExecutable(tools, QStringLiteral("ffmpeg"), "exit 0\n").isEmpty());
        QVERIFY(!test::writeStubExecutable(tools, QStringLiteral("ffprobe"),
                                           "cat '" + QFile::encodeName(reply.fileName()) + "'\n")
                     .isEmpty());
        qputenv("PATH", QFile::encodeName(tools) + ":" + originalPath);

        Request r = request(QStringLiteral("checked.mp4"));
        r.media.durationMs = 10000;
        r.media.hasAudio = false;
        r.segments = {{0, 1000}, {2000, 3000}, {4000, 5000}};
        VideoExportJob job;
        const Outcome outcome = runToEnd(job, r);
        QCOMPARE(outcome.failed, message);
        QCOMPARE(outcome.endings, 1);
        QVERIFY(!QFile::exists(r.target));
        QVERIFY(workFolders(dir.path()).isEmpty());
    }

    void checkAnswerTooLong()
    {
        const QString tools = dir.filePath(QStringLiteral("flood-tools"));
        QVERIFY(!test::writeStubExecutable(tools, QStringLiteral("ffmpeg"), "exit 0\n").isEmpty());
        QVERIFY(!test::writeStubExecutable(tools, QStringLiteral("ffprobe"),
                                           "head -c 2097152 /dev/zero | tr '\\0' ' '\nsleep 10\n")
                     .isEmpty());
        qputenv("PATH", QFile::encodeName(tools) + ":" + originalPath);
        Request r = request(QStringLiteral("flood.mp4"));
        VideoExportJob job;
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = runToEnd(job, r);
        QCOMPARE(outcome.failed, QStringLiteral("Ungültige Video-Prüfantwort."));
        // The flood is cut off, not waited out.
        QVERIFY(clock.elapsed() < 5000);
        QTRY_VERIFY_WITH_TIMEOUT(workFolders(dir.path()).isEmpty(), 3000);
    }

    void cancelDuringCheck()
    {
        const QString tools = dir.filePath(QStringLiteral("slow-tools"));
        QVERIFY(!test::writeStubExecutable(tools, QStringLiteral("ffmpeg"), "exit 0\n").isEmpty());
        QVERIFY(!test::writeStubExecutable(tools, QStringLiteral("ffprobe"), "exec sleep 10\n").isEmpty());
        qputenv("PATH", QFile::encodeName(tools) + ":" + originalPath);
        Request r = request(QStringLiteral("slow.mp4"));
        VideoExportJob job;
        QSignalSpy cancelled(&job, &VideoExportJob::cancelled);
        QSignalSpy failed(&job, &VideoExportJob::failed);
        QVERIFY(r.startOn(job));
        // Wait until the stand-in FFmpeg is done and the check runs.
        QTest::qWait(300);
        job.cancel();
        QCOMPARE(cancelled.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(workFolders(dir.path()).isEmpty(), 3000);
        QTest::qWait(50);
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(failed.isEmpty());
    }

    void plainTwoSegmentsWithSound()
    {
        Request r = request(QStringLiteral("plain.mp4"));
        r.segments = {{0, 600}, {1200, 2000}};
        r.overlays = {[] {
            VideoOverlay overlay;
            overlay.annotation.id = QStringLiteral("box");
            overlay.annotation.kind = AnnotationKind::Rectangle;
            overlay.annotation.bounds = QRectF(20, 20, 100, 80);
            overlay.inMs = 0;
            overlay.outMs = 1400;
            return overlay;
        }()};
        r.options.size = QSize(160, 120);
        VideoExportJob job;
        const Outcome outcome = runToEnd(job, r);
        QVERIFY2(outcome.failed.isEmpty(), qPrintable(outcome.failed));
        QCOMPARE(outcome.completed, r.target);
        QCOMPARE(outcome.endings, 1);
        QCOMPARE(outcome.progress.first(), 0);
        QCOMPARE(outcome.progress.last(), 100);
        QVERIFY(std::is_sorted(outcome.progress.cbegin(), outcome.progress.cend()));
        checkVideo(r.target, QSize(160, 120), 1400, true);
        QVERIFY(workFolders(dir.path()).isEmpty());
    }

    void composedWithBackground()
    {
        Request r = request(QStringLiteral("composed.mp4"));
        r.segments = {{0, 500}, {1000, 1500}};
        r.presentation.background.enabled = true;
        r.presentation.background.padding = 40;
        VideoExportJob job;
        const Outcome outcome = runToEnd(job, r);
        QVERIFY2(outcome.failed.isEmpty(), qPrintable(outcome.failed));
        QCOMPARE(outcome.endings, 1);
        QCOMPARE(outcome.progress.last(), 100);
        VideoMediaInfo info;
        QString error;
        QVERIFY2(test::probe(r.target, &info, &error), qPrintable(error));
        QVERIFY(info.displaySize.width() > 320 && info.displaySize.height() > 240);
        QVERIFY(info.hasAudio);
        QVERIFY(qAbs(info.durationMs - 1000) <= 100);

        // The picture sits on the background: the corner is not the
        // recording's picture, the centre is.
        const QImage frame = frameAt(r.target, 0.2);
        QVERIFY(!frame.isNull());
        frame.save(QStringLiteral("/tmp/glimmora-export-composed.png"));
        const QImage source = frameAt(recording, 0.2);
        const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
        const QColor sourceCentre = source.pixelColor(source.width() / 2, source.height() / 2);
        QVERIFY(qAbs(centre.red() - sourceCentre.red()) < 40 && qAbs(centre.green() - sourceCentre.green()) < 40);
        QVERIFY(workFolders(dir.path()).isEmpty());
    }

    void gifRange()
    {
        Request r = request(QStringLiteral("range.gif"));
        r.segments = {{0, 800}, {1200, 2000}};
        r.gif = VideoGifOptions{400, 1400, 200, 10, true};
        VideoExportJob job;
        const Outcome outcome = runToEnd(job, r);
        QVERIFY2(outcome.failed.isEmpty(), qPrintable(outcome.failed));
        QCOMPARE(outcome.completed, r.target);
        QCOMPARE(outcome.progress.last(), 100);
        QByteArray output;
        QVERIFY(test::runTool(QStringLiteral("ffprobe"), {"-v", "error", "-count_packets", "-show_entries",
                                                          "stream=width,height,nb_read_packets", "-of", "json", r.target},
                              &output));
        const QJsonObject stream = QJsonDocument::fromJson(output).object()["streams"].toArray().first().toObject();
        QCOMPARE(stream["width"].toInt(), 200);
        QCOMPARE(stream["height"].toInt(), 150);
        QCOMPARE(stream["nb_read_packets"].toString(), QStringLiteral("10"));
    }

    // Media tracks go through the mix file: the recording's picture with an
    // imported tone instead of its own sound.
    void mediaTrackExport()
    {
        Request r = request(QStringLiteral("tracks.mp4"));
        r.tracks = {mediaTrack("video-0", MediaTrackKind::Video, {recordingClip(0, 0, 2000)}),
                    mediaTrack("audio-1", MediaTrackKind::Audio, {recordingClip(500, 0, 1500, tone)})};
        VideoExportJob job;
        const Outcome outcome = runToEnd(job, r);
        QVERIFY2(outcome.failed.isEmpty(), qPrintable(outcome.failed));
        QCOMPARE(outcome.endings, 1);
        QVERIFY(std::is_sorted(outcome.progress.cbegin(), outcome.progress.cend()));
        checkVideo(r.target, QSize(320, 240), 2000, true);
    }

    void cancelMidEncode_data()
    {
        QTest::addColumn<bool>("composed");
        QTest::newRow("plain") << false;
        QTest::newRow("composed") << true;
    }

    void cancelMidEncode()
    {
        QFETCH(bool, composed);
        Request r = request(QStringLiteral("cancelled.mp4"));
        r.source = longRecording;
        r.media = longMedia;
        r.segments = {{0, 5000}};
        r.presentation.background.enabled = composed;
        QFile::remove(r.target);

        VideoExportJob job;
        QSignalSpy cancelled(&job, &VideoExportJob::cancelled);
        QSignalSpy failed(&job, &VideoExportJob::failed);
        QSignalSpy completed(&job, &VideoExportJob::completed);
        QSignalSpy progress(&job, &VideoExportJob::progress);
        QVERIFY(r.startOn(job));
        QTest::qWait(30);
        QVERIFY(completed.isEmpty() && failed.isEmpty());
        job.cancel();
        QCOMPARE(cancelled.size(), 1);
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(workFolders(dir.path()).isEmpty(), 5000);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(100);
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(failed.isEmpty());
        QVERIFY(completed.isEmpty());
        QVERIFY(!QFile::exists(r.target));
    }

    // While a cancelled export still winds down, a new one is refused with
    // a message instead of silently; a running export refuses silently.
    void busyRefusals()
    {
        Request r = request(QStringLiteral("busy.mp4"));
        r.presentation.background.enabled = true;
        VideoExportJob job;
        QSignalSpy failed(&job, &VideoExportJob::failed);
        QVERIFY(r.startOn(job));
        QVERIFY(!r.startOn(job));
        QVERIFY(failed.isEmpty());
        job.cancel();
        QVERIFY(!r.startOn(job));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(),
                 QStringLiteral("Der vorherige Export wird noch beendet. Bitte gleich noch einmal versuchen."));
        QTRY_VERIFY_WITH_TIMEOUT(workFolders(dir.path()).isEmpty(), 5000);
        // Once it has ended the job takes the next export.
        r.presentation.background.enabled = false;
        const Outcome outcome = runToEnd(job, r);
        QVERIFY2(outcome.failed.isEmpty(), qPrintable(outcome.failed));
        QCOMPARE(outcome.completed, r.target);
    }

    void targetKeptWhenCommitFails()
    {
        QTemporaryDir targetDir(dir.filePath(QStringLiteral("locked-XXXXXX")));
        const QString target = targetDir.filePath(QStringLiteral("old.mp4"));
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous export");
        old.close();
        Request r = request(QStringLiteral("x"));
        r.target = target;

        // Root ignores permissions, so the file is made immutable there.
        const bool immutable = ::geteuid() == 0;
        QVERIFY(immutable ? setImmutable(target, true) : QFile::setPermissions(target, QFile::ReadOwner));
        VideoExportJob job;
        const Outcome outcome = runToEnd(job, r);
        QVERIFY(immutable ? setImmutable(target, false)
                          : QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(outcome.failed, QStringLiteral("Die geprüfte Videodatei kann nicht am Ziel gespeichert werden."));
        QVERIFY(workFolders(targetDir.path()).isEmpty());
        QCOMPARE(outcome.endings, 1);
        QVERIFY(outcome.completed.isEmpty());
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("previous export"));
        const QStringList leftovers =
            QDir(targetDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(leftovers, QStringList{QStringLiteral("old.mp4")});
    }

    void destroyWhileEncoding()
    {
        Request r = request(QStringLiteral("destroyed.mp4"));
        r.source = longRecording;
        r.media = longMedia;
        r.segments = {{0, 5000}};
        int signalCount = 0;
        auto job = std::make_unique<VideoExportJob>();
        connect(job.get(), &VideoExportJob::completed, [&] { ++signalCount; });
        connect(job.get(), &VideoExportJob::failed, [&] { ++signalCount; });
        connect(job.get(), &VideoExportJob::cancelled, [&] { ++signalCount; });
        QVERIFY(r.startOn(*job));
        QTest::qWait(30);
        QElapsedTimer clock;
        clock.start();
        job.reset();
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(50);
        QCOMPARE(signalCount, 0);
        QVERIFY(workFolders(dir.path()).isEmpty());
        QVERIFY(!QFile::exists(r.target));
    }
};

GLIMMORA_TEST_MAIN(ExportJobTest)
#include "tst_exportjob.moc"
