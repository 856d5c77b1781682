// Media placed into the tracks of an open recording: the import probe's
// answer, where the clips go, the probe's failures, the clip pictures made
// by FFmpeg, and what the editor hands to export.

#include "support/testsession.h"
#include "video/editor/editorfixtures.h"
#include "video/editor/videofilmstrip.h"
#include "video/videotimeline.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUndoStack>

#include <sys/stat.h>

using namespace glimmora;
using namespace glimmora::test;

namespace {


// Builds one entry of the "streams" list in an ffprobe answer. Times are passed as text because
// ffprobe prints them as strings in its JSON. A null start or duration leaves the key out
// altogether, which is a different case from "0".
QJsonObject stream(const char* type, const char* start, const char* duration, int attached = 0)
{
    QJsonObject s{{QStringLiteral("codec_type"), QLatin1String(type)},
                  {QStringLiteral("disposition"), QJsonObject{{QStringLiteral("attached_pic"), attached}}}};
    if (start)
        s.insert(QStringLiteral("start_time"), QLatin1String(start));
    if (duration)
        s.insert(QStringLiteral("duration"), QLatin1String(duration));
    return s;
}

// Wraps the streams in a full answer with its "format" part. By default the format starts at 0 and
// lasts 8 s, so a row names these values only when the result depends on them.
QJsonObject answer(const QJsonArray& streams, const char* start = "0.000000", const char* duration = "8.000000")
{
    return {{QStringLiteral("streams"), streams},
            {QStringLiteral("format"),
             QJsonObject{{QStringLiteral("start_time"), QLatin1String(start)},
                         {QStringLiteral("duration"), QLatin1String(duration)}}}};
}

// Turns a stream list into one line for comparing: stream 1 starting at 0 ms and lasting 8000 ms
// becomes "1@0+8000", with a blank between entries. An empty list gives an empty text, which
// equals the QString() used in the tables.
QString streamsText(const QList<MediaImportStream>& streams)
{
    QStringList parts;
    for (const MediaImportStream& s : streams)
        parts << QStringLiteral("%1@%2+%3").arg(s.stream).arg(s.startMs).arg(s.durationMs);
    return parts.join(QLatin1Char(' '));
}

// The id also serves as the name, so a track that placement adds by itself can be told apart by
// its own name.
MediaTrack track(const QString& id, MediaTrackKind kind, QList<MediaClip> clips = {}, bool enabled = true)
{
    return MediaTrack{id, id, kind, enabled, std::move(clips)};
}

// The length goes into the out point and the in point keeps its default, so a caller that needs
// another in point sets it afterwards. The path differs from the file that placement() imports.
MediaClip clip(const QString& id, qint64 start, qint64 length)
{
    MediaClip c;
    c.id = id;
    c.path = QStringLiteral("/media/other.wav");
    c.startMs = start;
    c.outMs = length;
    return c;
}

// Runs an import into `trackId` at `timeMs` of `file` and waits for its end:
// the error shown, or an empty text once the project took the clips.
QString importOutcome(VideoEditor& editor, const QString& trackId, qint64 timeMs, const QString& file)
{
    // Answers the file question without opening a dialog. The hook is global, so it is emptied
    // again below before any return.
    mediaImportFileChooser() = [file](QWidget*, const QString&) { return file; };
    // Both spies must exist before the import starts, or an end reported from within
    // importTrackFile() itself would be missed.
    QSignalSpy failed(&editor, &VideoEditor::operationFailed);
    QSignalSpy changed(&editor.timeline(), &VideoTimeline::changed);
    editor.importTrackFile(trackId, timeMs);
    // Either signal ends the wait. Since any change of the timeline counts as success, callers
    // have to finish their own commits before they call this.
    const bool ended = QTest::qWaitFor([&] { return !failed.isEmpty() || !changed.isEmpty(); }, kProcessWaitMs);
    mediaImportFileChooser() = nullptr;
    // This text equals neither success nor one of the expected messages, so a timeout shows up by
    // name in the caller's comparison.
    if (!ended)
        return QStringLiteral("no end");
    return failed.isEmpty() ? QString() : failed.first().first().toString();
}

} // namespace

// The media files are made once and shared by all tests. Parsing, placement and the FFmpeg
// arguments are checked as plain function calls, while the other tests open a recording in a real
// VideoEditor and wait for its processes.
class MediaImportTest : public QObject {
    Q_OBJECT

private:
    // Holds the shared media as well as the copies and FIFOs of single tests, and is deleted with
    // the test object. Names left behind by one test are still there for the next.
    QTemporaryDir m_dir;
    // 12 s of picture without sound, long enough for an import at 5 s to lie well inside it.
    QString m_video;
    QString m_twoVoices;
    QString m_tone;
    // 2 s of picture without sound. It supplies the clip pictures and is also the file that has
    // nothing to offer an audio track.
    QString m_moving;

private Q_SLOTS:
    // Runs once before the other tests. If a file cannot be made, the failed check here keeps Qt
    // from running any of them.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_video = m_dir.filePath(QStringLiteral("long.mp4"));
        QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=96x64:rate=30"), QStringLiteral("-t"), QStringLiteral("12"),
                           QStringLiteral("-c:v"), QStringLiteral("mpeg4"), m_video}));
        RecordingRecipe voices;
        // One name for each sound stream; the "first off" and "second off" rows of
        // exportSourceTable() need two of them.
        voices.audioHandlers = {QStringLiteral("Glimmora System Audio"), QStringLiteral("Glimmora Microphone")};
        m_twoVoices = makeRecording(m_dir.filePath(QStringLiteral("voices.mp4")), voices);
        QVERIFY(!m_twoVoices.isEmpty());
        m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=440:sample_rate=8000:duration=2"), m_tone}));
        m_moving = m_dir.filePath(QStringLiteral("moving.mp4"));
        QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc2=size=64x48:rate=10"), QStringLiteral("-t"), QStringLiteral("2"),
                           QStringLiteral("-c:v"), QStringLiteral("mpeg4"), m_moving}));
    }

    // The limits are global and Qt calls this after each test and each data row, failed ones
    // included. Without it, the 400 ms and 300 ms set by single tests would apply to those that
    // follow.
    void cleanup() { mediaImportProbeTimeoutMs() = 15000; clipPictureTimeoutMs() = 15000; }

    // --- the probe's answer --------------------------------------------------------

    void probeAnswer_data()
    {
        // The "video" and "audio" columns hold the expected lists in the form made by
        // streamsText().
        QTest::addColumn<QJsonObject>("root");
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("error");
        // The cover is left out of the result but still uses up number 0, so the real picture is
        // video stream 1. Audio is counted separately and starts at 0 again.
        QTest::newRow("cover first counts for the numbers")
            << answer({stream("video", "0", "8", 1), stream("video", "0", "8"), stream("audio", "0", "8")})
            << QStringLiteral("1@0+8000") << QStringLiteral("0@0+8000") << QString();
        // The format ends at 10.5 s and the stream starts at 2 s, which leaves 10500 - 2000 = 8500
        // ms.
        QTest::newRow("missing duration takes the format's")
            << answer({stream("audio", "2.0", nullptr)}, "0", "10.5") << QString() << QStringLiteral("0@2000+8500")
            << QString();
        // With the format starting at 1.0 s, a stream at 1.5 s lies at 500 ms and one at 1.25 s at
        // 250 ms. The 4.0004 s come out as whole milliseconds, 4000.
        QTest::newRow("start offsets against the format start")
            << answer({stream("video", "1.5", "4"), stream("audio", "1.25", "4.0004")}, "1.0", "6")
            << QStringLiteral("0@500+4000") << QStringLiteral("0@250+4000") << QString();
        // The audio stream is third in the file but still number 0, as streams of other kinds do
        // not count towards its number.
        QTest::newRow("subtitles and data ignored")
            << answer({stream("subtitle", "0", "8"), stream("data", "0", "8"), stream("audio", "0", "3")})
            << QString() << QStringLiteral("0@0+3000") << QString();
        // The video is half a second over the 86400 s of a day. The audio stream would be fine
        // alone, yet both lists have to stay empty.
        QTest::newRow("longer than a day fails the whole import")
            << answer({stream("audio", "0", "3"), stream("video", "0", "86400.5")}) << QString() << QString()
            << QStringLiteral("Die Laufzeit der Mediendatei ist ungültig.");
        QTest::newRow("no stream at all")
            << answer({}) << QString() << QString() << QStringLiteral("Die Datei enthält keine lesbare Spur dieses Typs.");
        // The stream has no duration and the format's is 0, so nothing is left to derive one from.
        // The error is about the length, not about a missing stream.
        QTest::newRow("no length anywhere")
            << answer({stream("audio", "0", nullptr)}, "0", "0") << QString() << QString()
            << QStringLiteral("Die Laufzeit der Mediendatei ist ungültig.");
    }

    void probeAnswer()
    {
        QFETCH(QJsonObject, root);
        QFETCH(QString, video);
        QFETCH(QString, audio);
        QFETCH(QString, error);
        const MediaImportProbe probe = parseMediaImportProbe(root);
        QCOMPARE(probe.error, error);
        QCOMPARE(streamsText(probe.video), video);
        QCOMPARE(streamsText(probe.audio), audio);
    }

    // --- where the clips go ---------------------------------------------------------

    void placement_data()
    {
        // "picked" is the number of streams to place, and "trackCount" the number of tracks
        // afterwards. Rows that do not fit return before the count is read.
        QTest::addColumn<QList<MediaTrack>>("tracks");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("audioTarget");
        QTest::addColumn<int>("picked");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<int>("trackCount");
        // The rows below change the audio track by its position, so "a1" has to stay at index 2.
        const QList<MediaTrack> base{track(QStringLiteral("video-0"), MediaTrackKind::Video),
                                     track(QStringLiteral("v1"), MediaTrackKind::Video),
                                     track(QStringLiteral("a1"), MediaTrackKind::Audio)};
        QTest::newRow("audio onto a free audio track") << base << QStringLiteral("a1") << true << 1 << true << 3;
        QList<MediaTrack> occupied = base;
        // The clip covers 4000 to 7000 ms. The new one would lie from 5250 to 7250 ms and overlap
        // it.
        occupied[2].clips = {clip(QStringLiteral("c"), 4000, 3000)};
        QTest::newRow("audio onto a clip covering the time") << occupied << QStringLiteral("a1") << true << 1 << false
                                                             << 3;
        // The picture goes to "v1", the first sound to the free "a1", and the second sound needs a
        // track of its own: 3 tracks become 4.
        QTest::newRow("video with two sounds: one fits, a new Audio track for the other")
            << base << QStringLiteral("v1") << false << 3 << true << 4;
        // "a1" has no clips here, so only its switch can be the reason that the sound gets a new
        // track.
        QList<MediaTrack> off = base;
        off[2].enabled = false;
        QTest::newRow("switched-off audio track is passed over") << off << QStringLiteral("v1") << false << 2 << true
                                                                 << 4;
        // Starts from the occupied list so that "a1" is no way out, then fills up with video
        // tracks. At 64 no further track may be added, so the sound has nowhere to go.
        QList<MediaTrack> many = occupied;
        while (many.size() < 64)
            many.append(track(QStringLiteral("x%1").arg(many.size()), MediaTrackKind::Video));
        QTest::newRow("64 tracks and no free audio track") << many << QStringLiteral("v1") << false << 2 << false
                                                           << 64;
        // A chosen track that is switched off is refused, whereas a switched-off track that was
        // merely a candidate is passed over.
        QTest::newRow("switched-off target") << off << QStringLiteral("a1") << true << 1 << false << 3;
        // An audio target takes a single stream; the second one is not moved to a new track as it
        // would be for a video target.
        QTest::newRow("audio target with two streams") << base << QStringLiteral("a1") << true << 2 << false << 3;
        QTest::newRow("unknown target") << base << QStringLiteral("gone") << true << 1 << false << 3;
    }

    void placement()
    {
        QFETCH(QList<MediaTrack>, tracks);
        QFETCH(QString, target);
        QFETCH(bool, audioTarget);
        QFETCH(int, picked);
        QFETCH(bool, fits);
        QFETCH(int, trackCount);
        QList<MediaImportStream> streams;
        // Each stream begins 250 ms into its file, so that the checks below can tell the stream's
        // offset from the drop time.
        for (int i = 0; i < picked; ++i)
            streams.append(MediaImportStream{i, 250, 2000});
        // placeImportedStreams() changes the list it is given. The copy keeps the old list for the
        // size comparison further down.
        QList<MediaTrack> placed = tracks;
        const QString error
            = placeImportedStreams(placed, target, QStringLiteral("/media/new.mp4"), 5000, audioTarget, streams);
        QCOMPARE(error.isEmpty(), fits);
        if (!fits) {
            QCOMPARE(error, QStringLiteral("Die Datei passt an dieser Position nicht in die Spur."));
            return;
        }
        QCOMPARE(placed.size(), trackCount);
        const MediaTrack* targetTrack = nullptr;
        for (const MediaTrack& t : placed) {
            if (t.id == target)
                targetTrack = &t;
        }
        QVERIFY(targetTrack);
        // The target is empty beforehand in every row that fits, so one clip means that exactly
        // one stream landed there and the others went elsewhere.
        QCOMPARE(targetTrack->clips.size(), 1);
        const MediaClip& made = targetTrack->clips.first();
        // The drop time plus the stream's offset: 5000 + 250. The same offset is the in point, and
        // the out point is 250 + 2000 = 2250.
        QCOMPARE(made.startMs, 5250);
        QCOMPARE(made.inMs, 250);
        QCOMPARE(made.outMs, 2250);
        QCOMPARE(made.stream, 0);
        QCOMPARE(made.displayName, QStringLiteral("new.mp4"));
        QCOMPARE(made.gain, 1.0);
        // Only rows that needed another track get here. The new one is expected at the end of the
        // list and switched on.
        if (trackCount > tracks.size()) {
            QCOMPARE(placed.last().name, QStringLiteral("Audio"));
            QCOMPARE(placed.last().kind, MediaTrackKind::Audio);
            QVERIFY(placed.last().enabled);
        }
    }

    // --- the import with the real and with stand-in probes ----------------------

    // An audio file dropped at 5 s: one clip, one undo step, and the export
    // source carries the tracks.
    void importAudioFile()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_video));
        QList<MediaTrack> tracks = editor.timeline().mediaTracks();
        // The recording has no sound, so the test adds the audio track that the import is aimed
        // at.
        tracks.append(MediaTrack{QStringLiteral("music"), QStringLiteral("Musik"), MediaTrackKind::Audio, true, {}});
        QVERIFY(editor.timeline().commitMedia(tracks, QStringLiteral("track")));
        // An empty audio track alone gives the export nothing to mix, so no tracks are handed over
        // yet.
        QVERIFY(editor.exportSource().tracks.isEmpty());
        // Counted after the track was committed, so the one step added below belongs to the import
        // alone. The old count is also the index of that step, as undo texts are numbered from 0.
        const int undoBefore = editor.timeline().undoStack->count();
        QCOMPARE(importOutcome(editor, QStringLiteral("music"), 5000, m_tone), QString());
        QCOMPARE(editor.timeline().undoStack->count(), undoBefore + 1);
        QCOMPARE(editor.timeline().undoStack->text(undoBefore), QStringLiteral("Mediendatei einfügen"));
        const MediaClip* made = nullptr;
        for (const MediaTrack& t : editor.timeline().mediaTracks()) {
            if (t.id == QLatin1String("music") && !t.clips.isEmpty())
                made = &t.clips.first();
        }
        QVERIFY(made);
        QCOMPARE(made->startMs, 5000);
        QCOMPARE(made->path, QFileInfo(m_tone).absoluteFilePath());
        // The length comes from really probing the 2 s tone, hence the 30 ms of tolerance.
        QVERIFY(std::abs(made->outMs - made->inMs - 2000) <= 30);
        const VideoExportSource source = editor.exportSource();
        QCOMPARE(source.path, m_video);
        // Once tracks are handed over, the segments shrink to a single one over the whole
        // timeline.
        QCOMPARE(source.segments, (QList<VideoSegment>{{0, editor.timeline().durationMs()}}));
        QCOMPARE(source.tracks, editor.timeline().mediaTracks());
    }

    void importFailures_data()
    {
        // An empty "probe" keeps the real ffprobe, and an empty "file" means the tone, which is a
        // valid file. Each row therefore has one cause of failure.
        QTest::addColumn<QByteArray>("probe");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        const QString unreadable = QStringLiteral("Die Datei enthält keine lesbare Spur dieses Typs.");
        // With exec the shell becomes the sleep itself, so killing the process leaves no child
        // behind. It would run for 30 s against a limit of 400 ms.
        QTest::newRow("hanging probe is killed") << QByteArray("exec sleep 30\n") << QString() << unreadable;
        // Leading blanks are allowed in JSON, so this answer would be valid and name a 2 s sound.
        // Only its size, 2000000 bytes against 1048576, can make it fail.
        QTest::newRow("answer over 1 MiB")
            << QByteArray("head -c 2000000 /dev/zero | tr '\\0' ' '\n"
                          "printf '{\"streams\":[{\"codec_type\":\"audio\",\"duration\":\"2\"}]}'\n")
            << QString()
            << unreadable;
        QTest::newRow("failing probe") << QByteArray("echo broken >&2\nexit 1\n") << QString() << unreadable;
        QTest::newRow("a video file has no sound for an audio track")
            << QByteArray() << QStringLiteral("moving") << unreadable;
        QTest::newRow("missing file") << QByteArray() << QStringLiteral("missing")
                                      << QStringLiteral("Die Mediendatei ist nicht lesbar.");
        QTest::newRow("a FIFO is no media file") << QByteArray() << QStringLiteral("fifo")
                                                 << QStringLiteral("Die Mediendatei ist nicht lesbar.");
    }

    void importFailures()
    {
        QFETCH(QByteArray, probe);
        QFETCH(QString, file);
        QFETCH(QString, message);
        ProbeStubs stubs;
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_video));
        QList<MediaTrack> tracks = editor.timeline().mediaTracks();
        tracks.append(MediaTrack{QStringLiteral("music"), QStringLiteral("Musik"), MediaTrackKind::Audio, true, {}});
        QVERIFY(editor.timeline().commitMedia(tracks, QStringLiteral("track")));
        if (!probe.isEmpty())
            QVERIFY(stubs.ffprobe(probe));
        mediaImportProbeTimeoutMs() = 400;
        QString path = m_tone;
        if (file == QLatin1String("moving"))
            path = m_moving;
        else if (file == QLatin1String("missing"))
            path = m_dir.filePath(QStringLiteral("nothing.wav"));
        else if (file == QLatin1String("fifo")) {
            // Opening a FIFO for reading blocks until someone writes to it, and nobody does here.
            // The import has to refuse it instead of waiting.
            path = m_dir.filePath(QStringLiteral("pipe.wav"));
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        }
        // Taken after the music track was added: a failed import must leave the tracks exactly as
        // they were.
        const QList<MediaTrack> before = editor.timeline().mediaTracks();
        QCOMPARE(importOutcome(editor, QStringLiteral("music"), 1000, path), message);
        QCOMPARE(editor.timeline().mediaTracks(), before);
        QCOMPARE(editor.noticeKind(), VideoEditor::MediaImport);
        // The folder outlives this row, and mkfifo() fails on a name that already exists.
        if (file == QLatin1String("fifo"))
            QFile::remove(path);
    }

    // A result that arrives after another recording was opened is dropped.
    void importAfterReopenIsDropped()
    {
        ProbeStubs stubs;
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_video));
        // The answer itself is good, a 2 s sound. The second of delay lets the recording be closed
        // while the probe is still running.
        QVERIFY(stubs.ffprobe("sleep 1\nprintf '{\"streams\":[{\"codec_type\":\"audio\",\"duration\":\"2\"}]}'\n"));
        QList<MediaTrack> tracks = editor.timeline().mediaTracks();
        tracks.append(MediaTrack{QStringLiteral("music"), QStringLiteral("Musik"), MediaTrackKind::Audio, true, {}});
        QVERIFY(editor.timeline().commitMedia(tracks, QStringLiteral("track")));
        mediaImportFileChooser() = [this](QWidget*, const QString&) { return m_tone; };
        editor.importTrackFile(QStringLiteral("music"), 0);
        mediaImportFileChooser() = nullptr;
        editor.clearVideo();
        // Set up after closing, so it sees only what the late answer causes.
        QSignalSpy failed(&editor, &VideoEditor::operationFailed);
        // Nothing is supposed to happen, so there is no signal to wait for. 1800 ms covers the
        // probe's 1 s and leaves time for its answer to arrive.
        QTest::qWait(1800);
        QVERIFY(failed.isEmpty());
        QVERIFY(editor.timeline().mediaTracks().isEmpty());
    }

    // --- clip pictures ---------------------------------------------------------------

    void clipPicturesSharedPerFileAndStream()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_video));
        VideoFilmstrip row(&editor.timeline());
        MediaClip first = clip(QStringLiteral("one"), 0, 1000);
        first.path = m_moving;
        first.inMs = 250;
        // Same file and stream but another id and in point, 1500 instead of 250 ms. Neither may
        // lead to a second fetch.
        MediaClip second = first;
        second.id = QStringLiteral("two");
        second.inMs = 1500;
        editor.fetchTrackThumbnail(&row, first);
        editor.fetchTrackThumbnail(&row, second);
        QCOMPARE(clipPicturesUnderway(editor).size(), 1);
        // Pictures are stored under the path, a line break and the stream number, here 0.
        const QString key = m_moving + QStringLiteral("\n0");
        QTRY_VERIFY_WITH_TIMEOUT(clipPictures(editor).contains(key), kProcessWaitMs);
        const QImage picture = clipPictures(editor).value(key);
        QVERIFY(!picture.isNull());
        QVERIFY(picture.width() <= 160 && picture.height() <= 90);
        QVERIFY(clipPicturesUnderway(editor).isEmpty());
        // The picture is already stored, so asking again must not start FFmpeg.
        editor.fetchTrackThumbnail(&row, second);
        QVERIFY(clipPicturesUnderway(editor).isEmpty());
        QCOMPARE(clipPictures(editor).size(), 1);

        // Closing forgets them, so a changed file is pictured anew.
        editor.clearVideo();
        QVERIFY(clipPictures(editor).isEmpty());
    }

    void clipPictureLimitsAndFailures()
    {
        ToolFolder tools;
        QVERIFY(tools.ffmpeg("exec sleep 30\n"));
        // Ends the 30 s sleepers quickly; cleanup() restores the usual limit.
        clipPictureTimeoutMs() = 300;
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_video));
        VideoFilmstrip row(&editor.timeline());
        QStringList files;
        // Three copies give three paths and so three keys. With one file the shared picture would
        // hide the limit on fetches.
        for (int i = 0; i < 3; ++i) {
            files << m_dir.filePath(QStringLiteral("copy%1.mp4").arg(i));
            // QFile::copy() does not overwrite an existing file.
            QFile::remove(files.last());
            QVERIFY(QFile::copy(m_moving, files.last()));
        }
        const auto clipOf = [](const QString& path) {
            MediaClip c = clip(QStringLiteral("c"), 0, 1000);
            c.path = path;
            return c;
        };
        for (const QString& file : files)
            editor.fetchTrackThumbnail(&row, clipOf(file));
        // At most two fetches at a time; the third asks again later.
        QCOMPARE(clipPicturesUnderway(editor).size(), 2);
        QVERIFY(!clipPicturesUnderway(editor).contains(files.at(2) + QStringLiteral("\n0")));
        // The watchdog kills the hanging ones; they stay cached as no picture.
        QTRY_VERIFY_WITH_TIMEOUT(clipPicturesUnderway(editor).isEmpty(), kProcessWaitMs);
        QVERIFY(clipPictures(editor).contains(files.at(0) + QStringLiteral("\n0")));
        // The key is there with a null picture, which marks a failure already known. That is why
        // the next request for this file starts nothing.
        QVERIFY(clipPictures(editor).value(files.at(0) + QStringLiteral("\n0")).isNull());
        editor.fetchTrackThumbnail(&row, clipOf(files.at(0)));
        QVERIFY(clipPicturesUnderway(editor).isEmpty());
        // The third file was turned away earlier without being stored as failed, so asking again
        // now starts its fetch.
        editor.fetchTrackThumbnail(&row, clipOf(files.at(2)));
        QCOMPARE(clipPicturesUnderway(editor).size(), 1);

        // A FIFO never reaches FFmpeg.
        const QString fifo = m_dir.filePath(QStringLiteral("pipe.mp4"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // Only one fetch can be running at this point, so a slot is free and the limit is not what
        // keeps the FIFO out.
        editor.fetchTrackThumbnail(&row, clipOf(fifo));
        QVERIFY(!clipPicturesUnderway(editor).contains(fifo + QStringLiteral("\n0")));
        // The fallback is a real 1x1 picture, so a null result proves that the key is stored with
        // no picture and is not just missing.
        QVERIFY(clipPictures(editor).value(fifo + QStringLiteral("\n0"), QImage(1, 1, QImage::Format_RGB32))
                    .isNull());
        QFile::remove(fifo);
    }

    void clipPictureArguments()
    {
        MediaClip c = clip(QStringLiteral("c"), 0, 1000);
        c.inMs = 999;
        c.stream = 1;
        const QStringList arguments = clipThumbnailArguments(QStringLiteral("/media/in.mp4"), c);
        // Fixing the total as well makes an added or dropped argument show up, even one behind the
        // positions checked below.
        QCOMPARE(arguments.size(), 24);
        // The in point in seconds with three decimals: 999 ms must not be rounded up to a full
        // second.
        QCOMPARE(arguments.at(6), QStringLiteral("0.999"));
        QCOMPARE(arguments.at(10), QStringLiteral("/media/in.mp4"));
        // The second video stream of the first input, counted among video streams as in the
        // probe's numbering.
        QCOMPARE(arguments.at(12), QStringLiteral("0:v:1"));
        c.inMs = 0;
        QCOMPARE(clipThumbnailArguments(QStringLiteral("/media/in.mp4"), c).at(6), QStringLiteral("0.000"));
    }

    // --- export source ------------------------------------------------------------------

    void exportSourceTable_data()
    {
        // "change" names the edit made before exporting, and "carriesTracks" tells whether the
        // export gets the track list or only the timeline's segments.
        QTest::addColumn<bool>("twoVoices");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("carriesTracks");
        QTest::newRow("no sound") << false << QString() << false;
        QTest::newRow("no sound, cut") << false << QStringLiteral("cut") << false;
        QTest::newRow("two voices, both on") << true << QString() << true;
        // With only the first sound left on, no tracks are handed over. Switching off the first
        // instead does need them, as the next row shows.
        QTest::newRow("two voices, second off") << true << QStringLiteral("second off") << false;
        QTest::newRow("two voices, first off") << true << QStringLiteral("first off") << true;
        QTest::newRow("two voices, cut") << true << QStringLiteral("cut") << true;
    }

    void exportSourceTable()
    {
        QFETCH(bool, twoVoices);
        QFETCH(QString, change);
        QFETCH(bool, carriesTracks);
        VideoEditor editor;
        QVERIFY(editor.exportSource().path.isEmpty());
        const QString path = twoVoices ? m_twoVoices : m_video;
        QVERIFY(openAndWait(editor, path));
        if (change == QLatin1String("cut")) {
            // Keeps the first segment from 300 ms to the end of the source, so the timeline gets
            // 300 ms shorter.
            editor.timeline().trim(0, 300, editor.timeline().sourceDurationMs);
            QCOMPARE(editor.timeline().durationMs(), editor.timeline().sourceDurationMs - 300);
        } else if (!change.isEmpty()) {
            QList<MediaTrack> tracks = editor.timeline().mediaTracks();
            // Counts audio tracks only, so the video tracks in the list do not shift which voice
            // is the first or the second.
            int audio = 0;
            for (MediaTrack& t : tracks) {
                if (t.kind != MediaTrackKind::Audio)
                    continue;
                if ((audio == 0 && change == QLatin1String("first off"))
                    || (audio == 1 && change == QLatin1String("second off")))
                    t.enabled = false;
                ++audio;
            }
            QVERIFY(editor.timeline().commitMedia(tracks, QStringLiteral("switch")));
        }
        const VideoExportSource source = editor.exportSource();
        QCOMPARE(source.path, path);
        // This is the length of the opened file, which stays the same after a cut. The shorter
        // length shows only in the segments.
        QCOMPARE(source.media.durationMs, editor.mediaInfo().durationMs);
        if (carriesTracks) {
            QCOMPARE(source.tracks, editor.timeline().mediaTracks());
            // The segment runs over timeline time. After the cut it goes from 0 to the source
            // length minus 300 ms, not from 300 ms on.
            QCOMPARE(source.segments, (QList<VideoSegment>{{0, editor.timeline().durationMs()}}));
        } else {
            QVERIFY(source.tracks.isEmpty());
            // Without tracks the timeline's own segments are passed on, so a cut in a silent
            // recording still reaches the export.
            QCOMPARE(source.segments, editor.timeline().segments);
        }
    }
};

GLIMMORA_TEST_MAIN(MediaImportTest)
#include "tst_mediaimport.moc"
