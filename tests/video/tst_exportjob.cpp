/*
 * Drives an export job through starting, progress, the check of the encoded file, cancelling and
 * reuse, and compares the signals it emits with the expected ones. A recording made once by
 * initTestCase is the basis of the requests; a test changes its own copy and hands it to startOn
 * or runToEnd. Shell scripts named ffmpeg and ffprobe are put on PATH to fake answers, and since
 * PATH belongs to the whole process, cleanup restores it after each row. Several tests also look
 * for work folders beside the target, because a refused, failed or cancelled export must leave
 * none behind.
 */
#include "exportjobfixtures.h"

#include "support/stubexecutable.h"
#include "support/testsession.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace glimmora;
using namespace glimmora::test;

// QTest keeps table cells as metatypes, so a column of functions needs this type declared.
Q_DECLARE_METATYPE(std::function<void(glimmora::test::Request&)>)

// The export job's checks and its life cycle, with the real tools where
// they matter and stand-ins where an answer must be chosen.
class ExportJobTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString recording; // 2 s with sound
    // Filled by probing the real file; tests overwrite fields in their request's copy, not here.
    VideoMediaInfo recordingMedia;
    // PATH as it was before any test put its own tools in front.
    QByteArray originalPath;

    Request request(const QString& name) const
    {
        return Request::firstTwoSeconds(recording, dir.filePath(name), recordingMedia);
    }

private Q_SLOTS:
    // A failed check here makes QTest skip the test functions, so they can rely on the recording
    // and its media info.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        recording = dir.filePath(QStringLiteral("recording.mp4"));
        QVERIFY(makeRecording(recording, 2));
        QString error;
        QVERIFY2(probe(recording, &recordingMedia, &error), qPrintable(error));
        originalPath = qgetenv("PATH");
    }

    void cleanup()
    {
        qputenv("PATH", originalPath);
    }

    // Each row spoils an otherwise valid request in one respect. The change is stored as a
    // function and runs only in refusals(), so it sees the target folder of its own row.
    void refusals_data()
    {
        QTest::addColumn<std::function<void(Request&)>>("change");
        QTest::addColumn<QString>("message");

        using Change = std::function<void(Request&)>;
        const QString options = QStringLiteral("Die Exportoptionen sind ungültig.");
        QTest::newRow("quality 5") << Change([](Request& r) { r.options.quality = 5; }) << options;
        QTest::newRow("half a size") << Change([](Request& r) { r.options.size = QSize(-1, 720); }) << options;
        // The last segment is 1280 to 1285 ms: all lie inside the 2 s recording and none overlap,
        // which leaves their number as the only reason to refuse.
        QTest::newRow("129 segments") << Change([](Request& r) {
            r.segments.clear();
            for (int i = 0; i < 129; ++i)
                r.segments.append({i * 10, i * 10 + 5});
        }) << invalidTarget;
        QTest::newRow("no segments") << Change([](Request& r) { r.segments.clear(); }) << invalidTarget;
        QTest::newRow("blank target") << Change([](Request& r) { r.target = QStringLiteral("  "); }) << invalidTarget;
        // Appending to the path gives "out.mp4.d/out.mp4", whose folder was never created.
        QTest::newRow("missing folder") << Change([](Request& r) { r.target = r.target + QStringLiteral(".d/out.mp4"); })
                                        << invalidTarget;
        QTest::newRow("missing source") << Change([](Request& r) { r.source += QStringLiteral(".gone"); })
                                        << invalidTarget;
        QTest::newRow("target is the recording") << Change([](Request& r) { r.target = r.source; }) << invalidTarget;
        // The target's path differs from the source's, but writing through the link would
        // overwrite the recording, so comparing the path strings is not enough to catch it.
        QTest::newRow("target links to the recording") << Change([](Request& r) {
            QFile::link(r.source, r.target);
        }) << invalidTarget;
        QTest::newRow("unusable media") << Change([](Request& r) { r.media.fps = 0.0; }) << invalidTarget;
        // PATH is replaced, not extended, by a folder that holds nothing but a link to ffmpeg. The
        // real ffmpeg has to be located before that, while the old PATH still applies.
        QTest::newRow("no ffprobe") << Change([](Request& r) {
            const QString tools = QFileInfo(r.target).absolutePath() + QStringLiteral("/tools-only-ffmpeg");
            QDir().mkpath(tools);
            QFile::link(findRuntimeTool(QStringLiteral("ffmpeg")), tools + QStringLiteral("/ffmpeg"));
            qputenv("PATH", QFile::encodeName(tools));
        }) << invalidTarget;
        QTest::newRow("overlapping segments") << Change([](Request& r) { r.segments = {{0, 1000}, {900, 2000}}; })
                                              << invalidCuts;
        QTest::newRow("empty segment") << Change([](Request& r) { r.segments = {{0, 0}}; }) << invalidCuts;
        // One millisecond past the end of the 2000 ms recording.
        QTest::newRow("beyond the recording") << Change([](Request& r) { r.segments = {{0, 2001}}; }) << invalidCuts;
        // The two segments touch without overlapping and lie within the clip, so neither is wrong
        // by itself; tracks are refused together with more than one segment.
        QTest::newRow("tracks with two segments") << Change([](Request& r) {
            r.tracks = {mediaTrack("video-0", MediaTrackKind::Video, {recordingClip(0, 0, 1000)})};
            r.segments = {{0, 500}, {500, 1000}};
        }) << invalidCuts;
        QTest::newRow("recording clip beyond the recording") << Change([](Request& r) {
            // A clip's numbers are its start on the timeline, then its start and end in the
            // source. This one reads 500 ms more than the recording has.
            r.tracks = {mediaTrack("video-0", MediaTrackKind::Video, {recordingClip(0, 0, 2500)})};
            r.segments = {{0, 2500}};
        }) << invalidCuts;
        // The copy makes the target exist as a real file that the audio clip reads.
        // importedClipWithNewTarget() covers the same request without that file, which is
        // accepted.
        QTest::newRow("imported clip is the target") << Change([](Request& r) {
            QFile::copy(r.source, r.target);
            r.tracks = {mediaTrack("video-0", MediaTrackKind::Video, {recordingClip(0, 0, 2000)}),
                        mediaTrack("audio-1", MediaTrackKind::Audio, {recordingClip(0, 0, 1000, r.target)})};
        }) << QStringLiteral("Eine Quelldatei kann nicht überschrieben werden.");
        // The range is measured on the export's timeline, which the single segment makes 2000 ms
        // long, so 2001 is one too many.
        QTest::newRow("gif past the end") << Change([](Request& r) { r.gif = VideoGifOptions{0, 2001, 640, 15, true}; })
                                          << invalidGif;
        QTest::newRow("gif empty range") << Change([](Request& r) { r.gif = VideoGifOptions{500, 500, 640, 15, true}; })
                                         << invalidGif;
        QTest::newRow("gif edge 0") << Change([](Request& r) { r.gif = VideoGifOptions{0, 1000, 0, 15, true}; })
                                    << invalidGif;
        QTest::newRow("gif 31 fps") << Change([](Request& r) { r.gif = VideoGifOptions{0, 1000, 640, 31, true}; })
                                    << invalidGif;
        // The sample's point and time fit the recording as well, so the stated source size is what
        // does not match.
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
        // A folder per row keeps the links, copies and tool folders made by one change away from
        // the next row, and lets the work folder check below see this row alone.
        QTemporaryDir targetDir(dir.filePath(QStringLiteral("refusal-XXXXXX")));
        Request r = request(QStringLiteral("x"));
        r.target = targetDir.filePath(QStringLiteral("out.mp4"));
        // Applied after the target is set, because several changes read r.target or create a file
        // there.
        change(r);

        VideoExportJob job;
        QSignalSpy failed(&job, &VideoExportJob::failed);
        QSignalSpy progress(&job, &VideoExportJob::progress);
        QVERIFY(!r.startOn(job));
        // No event loop has run since startOn, so the refusal has to be signalled before startOn
        // returns.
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
        // Being accepted is the point of this test; the cancel that follows merely saves encoding,
        // and it must report itself before cancel() returns.
        QVERIFY(r.startOn(job));
        job.cancel();
        QCOMPARE(cancelled.size(), 1);
    }

    void progressLines_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QList<int>>("progress");
        // The request lasts 10 s, so 5000000 µs is 50 percent. The 0 in front is reported before
        // any line is read. The doubled backslash leaves "\n" for the shell's printf to turn into
        // a line end.
        QTest::newRow("half") << QByteArray("out_time_us=5000000\\n") << QList<int>{0, 50};
        // 20 s of 10 s would be 200 percent; it is held at 98, as the file still has to be checked
        // and published.
        QTest::newRow("past the end") << QByteArray("out_time_us=20000000\\n") << QList<int>{0, 98};
        // A time below zero counts as 0 percent and is still reported, hence the second 0.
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
        QVERIFY(!writeStubExecutable(tools, QStringLiteral("ffmpeg"), "printf \"" + lines + "\"\nexit 0\n").isEmpty());
        // The rows share this folder, so from the second row on the link is already there and the
        // call changes nothing.
        QFile::link(findRuntimeTool(QStringLiteral("ffprobe")), tools + QStringLiteral("/ffprobe"));
        qputenv("PATH", QByteArray(QFile::encodeName(tools) + ":" + originalPath));

        Request r = request(QStringLiteral("progress.mp4"));
        r.media.durationMs = 10000;
        r.media.hasAudio = false;
        r.segments = {{0, 10000}};
        VideoExportJob job;
        const Outcome outcome = runToEnd(job, r);
        QCOMPARE(outcome.progress, progress);
        // Just the first line is compared; details follow after the line break.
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

        // Builds an answer in ffprobe's JSON form, with the same duration for the stream and the
        // container. Inside this function it hides the fixture's probe().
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
        // Together with the 300 ms row this puts the limit for a longer file somewhere between 166
        // and 300 ms.
        QTest::newRow("166 ms longer") << probe("3.166", size, false) << passed;
        QTest::newRow("267 ms shorter") << probe("2.733", size, false) << passed;
        QTest::newRow("300 ms longer") << probe("3.300", size, false) << refused;
        // The request has no sound, so an audio stream in the result is an error too.
        QTest::newRow("unexpected sound") << probe("3.000", size, true) << refused;
        QTest::newRow("other size") << probe("3.000", "\"width\":160,\"height\":120", false) << refused;
        // Valid JSON without streams: the reason given by the media reader is appended to the
        // general message.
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
        // Rows reuse this file, so a shorter answer must not keep the tail of a longer one.
        QVERIFY(reply.open(QIODevice::WriteOnly | QIODevice::Truncate));
        reply.write(answer);
        reply.close();
        QVERIFY(!writeStubExecutable(tools, QStringLiteral("ffmpeg"), "exit 0\n").isEmpty());
        // The answer goes through a file so that its double quotes need no escaping in the script.
        QVERIFY(!writeStubExecutable(tools, QStringLiteral("ffprobe"),
                                           "cat '" + QFile::encodeName(reply.fileName()) + "'\n")
                     .isEmpty());
        qputenv("PATH", QByteArray(QFile::encodeName(tools) + ":" + originalPath));

        Request r = request(QStringLiteral("checked.mp4"));
        r.media.durationMs = 10000;
        r.media.hasAudio = false;
        // Three cuts of 1 s make the expected length 3000 ms; the gaps between them do not count.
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
        QVERIFY(!writeStubExecutable(tools, QStringLiteral("ffmpeg"), "exit 0\n").isEmpty());
        // Writes 2 MiB of spaces and then stays alive for 10 s. A job that waited for the process
        // to end would miss the 5 s bound below.
        QVERIFY(!writeStubExecutable(tools, QStringLiteral("ffprobe"),
                                           "head -c 2097152 /dev/zero | tr '\\0' ' '\nsleep 10\n")
                     .isEmpty());
        qputenv("PATH", QByteArray(QFile::encodeName(tools) + ":" + originalPath));
        Request r = request(QStringLiteral("flood.mp4"));
        VideoExportJob job;
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = runToEnd(job, r);
        QCOMPARE(outcome.failed, QStringLiteral("Ungültige Video-Prüfantwort."));
        // The flood is cut off, not waited out.
        QVERIFY(clock.elapsed() < 5000);
        // The failure may be reported before the killed tools have ended, so the folder is given
        // time to go.
        QTRY_VERIFY_WITH_TIMEOUT(workFolders(dir.path()).isEmpty(), 30000);
    }

    void cancelDuringCheck()
    {
        const QString tools = dir.filePath(QStringLiteral("slow-tools"));
        QVERIFY(!writeStubExecutable(tools, QStringLiteral("ffmpeg"), "exit 0\n").isEmpty());
        // With exec the shell becomes the sleep, so killing the process leaves no child running
        // on.
        QVERIFY(!writeStubExecutable(tools, QStringLiteral("ffprobe"), "exec sleep 10\n").isEmpty());
        qputenv("PATH", QByteArray(QFile::encodeName(tools) + ":" + originalPath));
        Request r = request(QStringLiteral("slow.mp4"));
        VideoExportJob job;
        QSignalSpy cancelled(&job, &VideoExportJob::cancelled);
        QSignalSpy failed(&job, &VideoExportJob::failed);
        QVERIFY(r.startOn(job));
        // Wait until the stand-in FFmpeg is done and the check runs.
        QTest::qWait(300);
        job.cancel();
        QCOMPARE(cancelled.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(workFolders(dir.path()).isEmpty(), 30000);
        // Lets the end of the killed process arrive, which must not cause a second cancelled or a
        // failed signal.
        QTest::qWait(50);
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(failed.isEmpty());
    }

    // While a cancelled export still winds down, a new one is refused with
    // a message instead of silently; a running export refuses silently.
    void busyRefusals()
    {
        Request r = request(QStringLiteral("busy.mp4"));
        // A background sends the export through the composing path.
        r.presentation.background.enabled = true;
        VideoExportJob job;
        QSignalSpy failed(&job, &VideoExportJob::failed);
        QVERIFY(r.startOn(job));
        QVERIFY(!r.startOn(job));
        QVERIFY(failed.isEmpty());
        job.cancel();
        // Follows the cancel without returning to the event loop, so the old export cannot have
        // finished winding down.
        QVERIFY(!r.startOn(job));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(),
                 QStringLiteral("Der vorherige Export wird noch beendet. Bitte gleich noch einmal versuchen."));
        // The vanished work folder is the sign that the cancelled export is over; starting earlier
        // would be refused again.
        QTRY_VERIFY_WITH_TIMEOUT(workFolders(dir.path()).isEmpty(), 30000);
        // Once it has ended the job takes the next export.
        r.presentation.background.enabled = false;
        const Outcome outcome = runToEnd(job, r);
        QVERIFY2(outcome.failed.isEmpty(), qPrintable(outcome.failed));
        QCOMPARE(outcome.completed, r.target);
    }

};

GLIMMORA_TEST_MAIN(ExportJobTest)
#include "tst_exportjob.moc"
