// Opening recordings in the video editor: the real ffprobe on files made
// with FFmpeg, stand-in probes that fail in every way, files that only
// pretend to be videos and name other files and addresses, the cursor
// sidecar read on the pool, and closing in the middle of it.

#include "support/testsession.h"
#include "video/editor/editorfixtures.h"
#include "video/editor/videoplaybackengine_p.h"
#include "video/videocursortrack.h"
#include "video/videotimeline.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHostAddress>
#include <QLabel>
#include <QMediaPlayer>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Handler names given to the audio streams of tagged recordings; the expected tracks show them as
// Systemton and Mikrofon instead of the plain Audio.
const QString kSystem = QStringLiteral("Glimmora System Audio");
const QString kMicrophone = QStringLiteral("Glimmora Microphone");

// The options text with only the microphone value left open, written as a bare JSON boolean.
// options(false) yields "microphone":false, which makes the microphone track start disabled.
QString options(bool microphone)
{
    return QStringLiteral("Glimmora recording options {\"cursor\":true,\"webcam\":true,\"systemAudio\":true,"
                          "\"microphone\":%1,\"clickHighlight\":true,\"shortcutOverlay\":true}")
        .arg(microphone ? QStringLiteral("true") : QStringLiteral("false"));
}

struct TrackSummary {
    QString id;
    QString name;
    bool enabled;
    int clips;
};

} // namespace

// Lets a recipe travel through the QTest data columns and QFETCH, which store their values as
// QVariant.
Q_DECLARE_METATYPE(RecordingRecipe)

class VideoEditorLoadingTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_plain;

    // Gives an empty string when the recording could not be made, so callers check it before use.
    QString recording(const QString& name, const RecordingRecipe& recipe)
    {
        return makeRecording(m_dir.filePath(name), recipe);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The default recipe: a picture without audio. Several tests share this file, so those
        // that need another name or a sidecar beside it work on a copy.
        m_plain = recording(QStringLiteral("plain.mp4"), {});
        QVERIFY(!m_plain.isEmpty());
    }

    // Each expected entry is put together the same way as in the test: id, name, enabled as 0 or
    // 1, and number of clips. An empty list means that opening has to fail.
    void tracksFromTheProbe_data()
    {
        QTest::addColumn<RecordingRecipe>("recipe");
        QTest::addColumn<QStringList>("expected"); // id|name|enabled|clips

        // Without an audio stream there is still an audio track, only with no clips on it.
        QTest::newRow("no audio") << RecordingRecipe{}
                                  << QStringList{"video-0|Video|1|1", "audio-0|Audio|1|0"};
        QTest::newRow("one untagged") << RecordingRecipe{{QString()}}
                                      << QStringList{"video-0|Video|1|1", "audio-0|Audio|1|1"};
        // Untagged streams are told apart by number, starting with the second.
        QTest::newRow("two untagged") << RecordingRecipe{{QString(), QString()}}
                                      << QStringList{"video-0|Video|1|1", "audio-0|Audio|1|1", "audio-1|Audio 2|1|1"};
        // The track keeps its clip although it is off; disabling changes the flag and not the
        // content. The -1 stands for no webcam stream.
        QTest::newRow("tagged, microphone off")
            << RecordingRecipe{{kSystem, kMicrophone}, -1, options(false)}
            << QStringList{"video-0|Video|1|1", "audio-0|Systemton|1|1", "audio-1|Mikrofon|0|1"};
        // "no" is a string and not a boolean, so it does not switch the microphone off: the track
        // stays at 1 where options(false) gives 0.
        QTest::newRow("microphone option not boolean")
            << RecordingRecipe{{kSystem, kMicrophone}, -1,
                             QStringLiteral("Glimmora recording options {\"cursor\":true,\"webcam\":true,"
                                            "\"systemAudio\":true,\"microphone\":\"no\",\"clickHighlight\":true,"
                                            "\"shortcutOverlay\":true}")}
            << QStringList{"video-0|Video|1|1", "audio-0|Systemton|1|1", "audio-1|Mikrofon|1|1"};
        // A webcam on the second picture stream gets a track of its own after the audio track,
        // instead of counting as another video track.
        QTest::newRow("webcam second") << RecordingRecipe{{}, 1}
                                       << QStringList{"video-0|Video|1|1", "audio-0|Audio|1|0", "webcam|Webcam|1|1"};
        // The probe refuses a webcam marked on the first picture stream.
        QTest::newRow("webcam first") << RecordingRecipe{{}, 0} << QStringList{};
    }

    void tracksFromTheProbe()
    {
        QFETCH(RecordingRecipe, recipe);
        QFETCH(QStringList, expected);
        // The row's name becomes the file name, so each recipe has its own file: "no audio" is
        // written to no_audio.mp4.
        const QString path = recording(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".mp4", recipe);
        QVERIFY(!path.isEmpty());

        VideoEditor editor;
        QSignalSpy busy(&editor, &VideoEditor::editingBusyChanged);
        QSignalSpy failed(&editor, &VideoEditor::operationFailed);
        // The refused case ends here; the checks further down assume an open project.
        if (expected.isEmpty()) {
            QVERIFY(!openAndWait(editor, path));
            QCOMPARE(editor.noticeKind(), VideoEditor::Load);
            QCOMPARE(failed.first().first().toString(),
                     QStringLiteral("Die markierte Webcamspur ist ungültig oder nicht eindeutig."));
            // No project was open before, so a refusal leaves the path empty.
            QVERIFY(editor.videoPath().isEmpty());
            return;
        }
        QVERIFY(openAndWait(editor, path));
        // One signal when loading starts and one when it ends.
        QCOMPARE(busy.count(), 2);
        QStringList actual;
        for (const MediaTrack& track : editor.timeline().recordingTracks)
            actual << QStringLiteral("%1|%2|%3|%4").arg(track.id, track.name).arg(int(track.enabled)).arg(track.clips.size());
        QCOMPARE(actual, expected);

        // A fresh project: one segment over the whole recording, no undo
        // steps, the picture's first clip selected.
        QCOMPARE(editor.timeline().segments.size(), 1);
        // The expected end is taken from the timeline, because the encoded length need not be a
        // round number.
        QCOMPARE(editor.timeline().segments.first().endMs, editor.timeline().sourceDurationMs);
        QCOMPARE(editor.timeline().undoStack->count(), 0);
        // A clip's id is its track's id, a colon and a number from 0.
        QCOMPARE(editor.selectedClipIds(), QStringList{QStringLiteral("video-0:0")});
        QCOMPARE(editor.videoPath(), QFileInfo(path).absoluteFilePath());
        // The [*] is Qt's placeholder for the modified mark; windowTitle() returns it as it was
        // set.
        QCOMPARE(editor.windowTitle(), QFileInfo(path).fileName() + QStringLiteral("[*] · Glimmora Videoeditor"));
        // Only an editable webcam gets its placement.
        QCOMPARE(editor.timeline().presentation.webcam.visible, true);
        // The webcam counts as visible by default even without a webcam track, so the border width
        // is what tells the cases apart: 3 for a webcam on stream 1, otherwise 0.
        QCOMPARE(editor.timeline().presentation.webcam.borderWidth, recipe.webcamOrdinal == 1 ? 3 : 0);
    }

    void sourceDetailsFollowTheProbe()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_plain));
        QCOMPARE(shownSourceDetails(editor),
                 QStringLiteral("Original: 64 × 48 px · 30 Bilder/s\nMP4: 64 × 48 px"));
        QCOMPARE(editor.timeline().fps, 30.0);
    }

    void probeFailuresKeepTheOpenProject_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QString>("message");
        const QString unreadable = QStringLiteral("Die Datei konnte nicht als Video gelesen werden.");
        QTest::newRow("exit 1") << QByteArray("exit 1\n") << true << unreadable;
        // The shell kills itself, so the probe ends by a signal instead of an exit code; both give
        // the same message.
        QTest::newRow("crash") << QByteArray("kill -SEGV $$\n") << true << unreadable;
        // With exec the sleep takes the place of the shell, so stopping the process ends the sleep
        // too and leaves no child behind.
        QTest::newRow("hang") << QByteArray("exec sleep 30\n") << true
                              << QStringLiteral("Die Videoprüfung hat zu lange gedauert.");
        QTest::newRow("1 MiB + 1") << QByteArray("cat \"$0.big\"\n") << true
                                   << QStringLiteral("Die Video-Prüfantwort ist zu groß.");
        QTest::newRow("not startable") << QByteArray() << true << QStringLiteral("ffprobe konnte nicht gestartet werden.");
        // Valid JSON, but without streams or a duration, so it passes the parser and fails on
        // content.
        QTest::newRow("refused JSON") << QByteArray("echo '{\"format\":{}}'\n") << true
                                      << QStringLiteral("Die Datei enthält kein unterstütztes Video (maximal 24 "
                                                        "Stunden, 1–240 Bilder/s).");
        QTest::newRow("vanishing duration") << QByteArray("cat \"$0.json\"\n") << true
                                            << QStringLiteral("Die Datei enthält kein unterstütztes Video (maximal "
                                                              "24 Stunden, 1–240 Bilder/s).");
    }

    // Every failing probe leaves the recording that is open as it was: its
    // path, its cuts and its undo history; the notice says why.
    void probeFailuresKeepTheOpenProject()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, executable);
        QFETCH(QString, message);

        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_plain));
        // One cut gives the open project something to lose: a changed segment list and one undo
        // step, both compared at the end.
        QVERIFY(editor.timeline().split(500));
        editor.timeline().undoStack->setClean(); // no question about the cuts
        const QList<VideoSegment> cuts = editor.timeline().segments;

        const QByteArray answer = probeJson(m_plain);
        // The answer must carry a duration, as the edit below is meant to replace a value that was
        // really there.
        QVERIFY(answer.contains("\"duration\""));
        ProbeStubs stubs;
        const QString stub = stubs.file(QStringLiteral("ffprobe"));
        if (body.isEmpty()) {
            // An interpreter that does not exist: the child never starts.
            QFile file(stub);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file exists and is executable, but the system cannot run it without its
            // interpreter. That makes starting fail, which has its own message apart from a probe
            // that runs and exits with 1.
            file.write("#!/nonexistent/interpreter\n");
            file.close();
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        } else {
            QVERIFY(stubs.ffprobe(body, executable));
        }
        {
            // The block closes the file at its end, so its contents are on disk before the probe
            // prints them.
            QFile big(stub + QStringLiteral(".big"));
            QVERIFY(big.open(QIODevice::WriteOnly));
            big.write(answer);
            // Spaces after the JSON leave it valid, so the size alone can cause the refusal. An
            // answer of 2000 bytes is followed by 1046577 spaces, which makes 1048577 bytes, one
            // more than 1 MiB.
            big.write(QByteArray(kProbeOutputLimit + 1 - answer.size(), ' '));
        }
        {
            // A duration that rounds to 0 ms.
            QJsonObject root = QJsonDocument::fromJson(answer).object();
            QJsonObject format = root.value(QStringLiteral("format")).toObject();
            // 0.0004 s is 0.4 ms, which rounds to 0.
            format.insert(QStringLiteral("duration"), QStringLiteral("0.0004"));
            root.insert(QStringLiteral("format"), format);
            QJsonArray streams = root.value(QStringLiteral("streams")).toArray();
            // The streams get the same duration as the format, so no usable length is left in
            // either place. Each object is a copy and has to be assigned back through the
            // reference; the array is inserted into the root again for the same reason.
            for (QJsonValueRef stream : streams) {
                QJsonObject object = stream.toObject();
                object.insert(QStringLiteral("duration"), QStringLiteral("0.0004"));
                stream = object;
            }
            root.insert(QStringLiteral("streams"), streams);
            QFile json(stub + QStringLiteral(".json"));
            QVERIFY(json.open(QIODevice::WriteOnly));
            json.write(QJsonDocument(root).toJson());
        }
        // Only the hanging probe needs the watchdog to bite soon.
        const int watchdog = std::exchange(videoProbeTimeoutMs(),
                                           body.contains("sleep") ? 300 : videoProbeTimeoutMs());
        // The timeout is shared by the whole process. The guard puts the old value back even when
        // a check returns early, otherwise the 300 ms would also apply to the tests that follow.
        const auto restore = qScopeGuard([watchdog] { videoProbeTimeoutMs() = watchdog; });

        const QString other = m_dir.filePath(QStringLiteral("other.mp4"));
        QFile::copy(m_plain, other);
        QSignalSpy opened(&editor, &VideoEditor::videoOpened);
        QSignalSpy busy(&editor, &VideoEditor::editingBusyChanged);
        QSignalSpy failed(&editor, &VideoEditor::operationFailed);
        // True only means that the probe was set going; the failure arrives later through the
        // signals.
        QVERIFY(editor.openVideo(other));
        // The second busy signal marks the end of the attempt, so the results can be read after
        // it.
        QVERIFY(QTest::qWaitFor([&] { return busy.size() == 2; }, kLoadWaitMs));
        QCOMPARE(busy.at(1).first().toBool(), false);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), message);
        QCOMPARE(editor.noticeKind(), VideoEditor::Load);
        QVERIFY(opened.isEmpty());
        QVERIFY(!editor.loading());
        QCOMPARE(editor.videoPath(), QFileInfo(m_plain).absoluteFilePath());
        // The cuts are compared as a whole, so a project rebuilt with a single segment would be
        // noticed.
        QCOMPARE(editor.timeline().segments, cuts);
        QCOMPARE(editor.timeline().undoStack->count(), 1);
    }

    // A probe result no project can be made of never replaces the open
    // one, nor does it announce the new file over the old cuts.
    void unusableProbeResultKeepsTheOpenProject()
    {
        // The result is handed straight to the step after the probe. No probe runs, so there is no
        // busy signal for a start, only the one that ends loading.
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_plain));
        QVERIFY(editor.timeline().split(500));
        const QList<VideoSegment> cuts = editor.timeline().segments;
        QSignalSpy opened(&editor, &VideoEditor::videoOpened);
        QSignalSpy busy(&editor, &VideoEditor::editingBusyChanged);
        VideoMediaInfo info = editor.mediaInfo();
        // Everything else comes from a recording that did open; the zero length alone makes the
        // result unusable.
        info.durationMs = 0;
        applyProbedRecording(editor, m_dir.filePath(QStringLiteral("other.mp4")), info);
        QVERIFY(opened.isEmpty());
        QCOMPARE(busy.size(), 1);
        QCOMPARE(busy.first().first().toBool(), false);
        QCOMPARE(editor.noticeKind(), VideoEditor::Load);
        QVERIFY(!editor.loading());
        QCOMPARE(editor.videoPath(), QFileInfo(m_plain).absoluteFilePath());
        QCOMPARE(editor.timeline().segments, cuts);
        QCOMPARE(editor.timeline().undoStack->count(), 1);
    }

    // The other side of the limit: the padded answer is exactly kProbeOutputLimit bytes long and
    // must still be accepted without a notice. Together with the "1 MiB + 1" row this pins the
    // limit to the byte.
    void exactlyOneMebibyteIsRead()
    {
        const QByteArray answer = probeJson(m_plain);
        ProbeStubs stubs;
        const QString stub = stubs.file(QStringLiteral("ffprobe"));
        QFile big(stub + QStringLiteral(".big"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(answer);
        big.write(QByteArray(kProbeOutputLimit - answer.size(), ' '));
        // Closed by hand, because the probe reads the file while this object is still in scope and
        // buffered bytes would be missing.
        big.close();
        QVERIFY(stubs.ffprobe("cat \"$0.big\"\n"));
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_plain));
        QCOMPARE(editor.noticeKind(), VideoEditor::None);
    }

    void refusedBeforeTheProbe()
    {
        VideoEditor editor;
        QSignalSpy busy(&editor, &VideoEditor::editingBusyChanged);
        // A missing file is refused at once, with a notice but without ever becoming busy.
        QVERIFY(!editor.openVideo(m_dir.filePath(QStringLiteral("missing.mp4"))));
        QCOMPARE(editor.noticeKind(), VideoEditor::Load);
        QVERIFY(busy.isEmpty());

        // While a probe runs a second open is refused without a word.
        ProbeStubs stubs;
        // A probe that does not finish keeps the editor loading for the next checks.
        QVERIFY(stubs.ffprobe("exec sleep 30\n"));
        QVERIFY(editor.openVideo(m_plain));
        // The notice is cleared first, so that one raised by the second open would be seen.
        editor.dismissErrorNotice();
        QVERIFY(!editor.openVideo(m_plain));
        QCOMPARE(editor.noticeKind(), VideoEditor::None);
        // Closing ends the probe; its late finish changes nothing.
        editor.clearVideo();
        QVERIFY(!editor.loading());
        // Gives the event loop time to deliver the finish of the ended probe.
        QTest::qWait(50);
        // Only the start of the probe was signalled; neither clearing nor the late finish adds
        // another.
        QCOMPARE(busy.size(), 1);
        QVERIFY(editor.videoPath().isEmpty());
    }

    // Opens the same recording twice, first without a sidecar and then with one of an unknown
    // version. A missing sidecar is normal and stays silent; a rejected one raises a notice, but
    // the recording opens all the same.
    void sidecarAbsentOrRejected()
    {
        const QString path = m_dir.filePath(QStringLiteral("sidecar.mp4"));
        QVERIFY(QFile::copy(m_plain, path));
        {
            VideoEditor editor;
            QVERIFY(openAndWait(editor, path));
            // The size of a default QSize, so no cursor data was taken in.
            QCOMPARE(editor.timeline().cursorTrack.sourceSize, QSize(-1, -1));
            QVERIFY(editor.timeline().presentation.cursorVisible);
            QCOMPARE(editor.noticeKind(), VideoEditor::None);
        }
        QFile sidecar(path + QStringLiteral(".cursor.json"));
        QVERIFY(sidecar.open(QIODevice::WriteOnly));
        // Well-formed JSON, refused for its version or for the fields it lacks.
        sidecar.write("{\"version\": 7}");
        sidecar.close();
        VideoEditor editor;
        QSignalSpy failed(&editor, &VideoEditor::operationFailed);
        QVERIFY(openAndWait(editor, path));
        QCOMPARE(editor.noticeKind(), VideoEditor::CursorData);
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed.first().first().toString().contains(QStringLiteral("Cursordaten")));
        // Nothing of a rejected sidecar reaches the timeline.
        QVERIFY(editor.timeline().cursorTrack.samples.isEmpty());
    }

    // The sidecar job hashes the whole recording; its cancel flag reaches
    // the hash, and a raised flag rejects what would have been accepted.
    void sidecarReadStopsOnCancel()
    {
        const QString path = m_dir.filePath(QStringLiteral("hashed.mp4"));
        QVERIFY(QFile::copy(m_plain, path));
        VideoEditor probe;
        QVERIFY(openAndWait(probe, path));
        // The sidecar has to agree with the recording, so its length is taken from what the probe
        // reported instead of being written in by hand.
        const VideoMediaInfo info = probe.mediaInfo();
        QFile sidecar(path + QStringLiteral(".cursor.json"));
        QVERIFY(sidecar.open(QIODevice::WriteOnly));
        // A sidecar that fits: size, duration and hash all belong to this file. The cursor is
        // hidden by default here, unlike the usual visible state, so the value read below must
        // have come from the file.
        sidecar.write("{\"version\":1,\"sourceWidth\":64,\"sourceHeight\":48,\"durationMs\":"
                      + QByteArray::number(info.durationMs) + ",\"sourceSha256\":\"" + sourceHash(path)
                      + "\",\"defaultVisible\":false,\"samples\":[{\"timeMs\":0,\"x\":1,\"y\":1,"
                        "\"visible\":true}]}");
        sidecar.close();
        std::atomic<bool> cancel{false};
        // The first read, with the flag down, proves that the sidecar is acceptable. Without it
        // the refusal below could have some other cause.
        const CursorLoad read = readCursorSidecar(path, info, &cancel);
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QCOMPARE(read.track.samples.size(), 1);
        QVERIFY(!read.cursorVisible);
        cancel = true;
        // The same arguments as before; only the flag has changed. The result carries an error and
        // no samples, not a partly filled track.
        const CursorLoad stopped = readCursorSidecar(path, info, &cancel);
        QVERIFY(!stopped.error.isEmpty());
        QVERIFY(stopped.track.samples.isEmpty());
    }

    // A file from someone else, named like a video, that is a playlist,
    // manifest, concatenation script or session description naming a
    // local piece and an address: it does not open, and neither the probe
    // nor the player reaches that address.
    void namedFilesAndAddressesAreNotFollowed_data()
    {
        // PORT in the content is a marker that the test replaces with the port it listens on. The
        // piece names a local file to create beside the script; it is empty where the content
        // names only an address.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("piece");
        // The first segment is local and exists, so a reader that followed the list would get
        // through it and go on to the address.
        QTest::newRow("HLS playlist") << QByteArray("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                                    "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.0,\nseg0.ts\n#EXTINF:1.0,\n"
                                                    "http://127.0.0.1:PORT/seg1.ts\n#EXT-X-ENDLIST\n")
                                      << QStringLiteral("seg0.ts");
        QTest::newRow("DASH manifest")
            << QByteArray("<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
                          "mediaPresentationDuration=\"PT2S\" minBufferTime=\"PT1S\" "
                          "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\">\n<Period>\n"
                          "<AdaptationSet mimeType=\"video/mp4\">\n<Representation id=\"1\" bandwidth=\"100000\" "
                          "width=\"64\" height=\"48\">\n<BaseURL>http://127.0.0.1:PORT/seg1.mp4</BaseURL>\n"
                          "</Representation>\n</AdaptationSet>\n</Period>\n</MPD>\n")
            << QString();
        QTest::newRow("ffconcat script") << QByteArray("ffconcat version 1.0\nfile seg0.mp4\n"
                                                       "file http://127.0.0.1:PORT/seg1.mp4\n")
                                         << QStringLiteral("seg0.mp4");
        // This names no file at all: a reader would open the given port and wait for a stream
        // there, which is why the test also listens for datagrams.
        QTest::newRow("SDP") << QByteArray("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=clip\r\nc=IN IP4 127.0.0.1\r\n"
                                           "t=0 0\r\nm=video PORT RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n")
                             << QString();
    }
    void namedFilesAndAddressesAreNotFollowed()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, piece);
        QTcpServer server;
        // No port is given, so the system picks a free one, which the content and the datagram
        // sockets then use.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int contacts = 0;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time and every connection counted.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++contacts;
                socket->deleteLater();
            }
        });
        // Streams of a session description arrive as datagrams, with their
        // control reports on the next port.
        QUdpSocket media, control;
        // TCP and UDP number their ports separately, so the same number can be bound for both.
        QVERIFY(media.bind(QHostAddress::LocalHost, server.serverPort()));
        control.bind(QHostAddress::LocalHost, server.serverPort() + 1);
        const auto countDatagrams = [&contacts](QUdpSocket& socket) {
            // The datagrams have to be taken out as well as counted: Qt does not emit readyRead
            // again while earlier ones are left unread.
            while (socket.hasPendingDatagrams()) {
                socket.receiveDatagram();
                ++contacts;
            }
        };
        connect(&media, &QUdpSocket::readyRead, this, [&] { countDatagrams(media); });
        connect(&control, &QUdpSocket::readyRead, this, [&] { countDatagrams(control); });

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (!piece.isEmpty()) {
            // The container follows the piece's ending, seg0.ts as mpegts and seg0.mp4 as mp4, so
            // the local piece is real media and not the reason for the refusal.
            const QString format = piece.endsWith(QStringLiteral(".ts")) ? QStringLiteral("mpegts")
                                                                          : QStringLiteral("mp4");
            QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc=size=64x48:rate=30"), QStringLiteral("-t"), QStringLiteral("1"),
                               QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-f"), format,
                               folder.filePath(piece)}));
        }
        // It lies in the same folder as the piece, so the relative name in the script would
        // resolve.
        const QString path = folder.filePath(QStringLiteral("clip.mp4"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(content).replace("PORT", QByteArray::number(server.serverPort())));
        file.close();

        VideoEditor editor;
        editor.show();
        QSignalSpy failed(&editor, &VideoEditor::operationFailed);
        QVERIFY(!openAndWait(editor, path));
        QVERIFY(editor.videoPath().isEmpty());
        QCOMPARE(failed.size(), 1);
        QVERIFY(editor.playback().playbackPath().isEmpty());
        // The player must not have been given the file either, since it would open the script with
        // a reader of its own.
        QVERIFY(editor.playback().player()->source().isEmpty());
        // Nothing has to happen here: a player that got the file would
        // reach the address within a second.
        QTest::qWait(2500);
        QCOMPARE(contacts, 0);
    }

    // Closing while the sidecar is read drops its result.
    void closingStopsTheSidecarRead()
    {
        // The recording is made so large that hashing it cannot finish before the editor is
        // cleared, which puts the close reliably in the middle of the job.
        const QString path = m_dir.filePath(QStringLiteral("huge.mp4"));
        {
            QFile huge(path);
            QVERIFY(huge.open(QIODevice::WriteOnly));
            // 64 shifted left by 30 is 64 GiB.
            QVERIFY(huge.resize(qint64(64) << 30)); // sparse: no disk space used
        }
        QFile sidecar(path + QStringLiteral(".cursor.json"));
        QVERIFY(sidecar.open(QIODevice::WriteOnly));
        // The hash has the length of a SHA-256 in hex, so the sidecar is well formed and only
        // reading the whole recording could show that it does not match.
        sidecar.write("{\"version\":1,\"sourceWidth\":64,\"sourceHeight\":48,\"durationMs\":1000,\"sourceSha256\":\""
                      + QByteArray(64, 'a') + "\",\"defaultVisible\":true,\"samples\":[{\"timeMs\":0,\"x\":1,\"y\":1,\"visible\":true}]}");
        sidecar.close();
        const QByteArray probed = probeJson(m_plain);
        ProbeStubs stubs;
        QFile answer(stubs.file(QStringLiteral("ffprobe.json")));
        QVERIFY(answer.open(QIODevice::WriteOnly));
        answer.write(probed);
        answer.close();
        QVERIFY(stubs.ffprobe("cat \"$0.json\"\n"));

        VideoEditor editor;
        QSignalSpy opened(&editor, &VideoEditor::videoOpened);
        QVERIFY(editor.openVideo(path));
        QFuture<void>& job = cursorSidecarJob(editor);
        // Clearing before the job has started would test something else, so the test waits for the
        // start first.
        QVERIFY(QTest::qWaitFor([&] { return job.isStarted(); }, kLoadWaitMs));
        editor.clearVideo();
        // Returns soon only if the job notices the cancellation; otherwise it would hash all 64
        // GiB. The job must also be done before the file is removed.
        job.waitForFinished();
        // The job's end may still be queued for the editor; this lets it arrive before the checks
        // that nothing was opened.
        QTest::qWait(50);
        QVERIFY(opened.isEmpty());
        QVERIFY(!editor.loading());
        QVERIFY(editor.videoPath().isEmpty());
        QFile::remove(path);
    }
};

GLIMMORA_TEST_MAIN(VideoEditorLoadingTest)
#include "tst_videoeditorloading.moc"
