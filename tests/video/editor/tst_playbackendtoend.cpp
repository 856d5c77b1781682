// The editor window plays real recordings made like the recorder's (H.264
// with B-frames) through GStreamer into a private PulseAudio null sink: cut
// ranges are neither seen nor heard, sound mixes play, the webcam stays in
// step, and the output device follows the preference.

#include "support/pulseaudioserver.h"
#include "support/schedulingwatch.h"
#include "support/sinkrecording.h"
#include "support/testsession.h"
#include "video/editor/playbackfixtures.h"
#include "video/editor/videoplaybackengine_p.h"
#include "video/videotimeline.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace glimmora;
using namespace glimmora::test;

namespace {

constexpr int kRate = 16000;

// GStreamer's own stop of a player (its demuxer, or a video surface that
// could not start while the GUI thread was held up), as the editor says it.
// It comes now and then on loaded cores; the editor loads the source anew on
// the next play, and the user presses play again.
const QString kPlatformStop
    = QStringLiteral("Die Vorschau konnte nicht abgespielt werden: Internal data stream error.");

// Whether the editor's one failure so far is that stop.
bool onlyThePlatformStop(const QSignalSpy& failures)
{
    return failures.size() == 1 && failures.first().first().toString() == kPlatformStop;
}

// Records the null sink's monitor as 16 kHz mono 16-bit samples.
class SinkRecorder {
public:
    explicit SinkRecorder(const PulseAudioServer& server)
    {
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("--server=") + server.serverAddress(),
                         QStringLiteral("--device=") + PulseAudioServer::monitorName(), QStringLiteral("--raw"),
                         QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(kRate),
                         QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    }
    bool started() { return m_process.waitForStarted(5000); }
    QList<qint16> stop()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
        const QByteArray bytes = m_process.readAllStandardOutput();
        QList<qint16> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.constData(), size_t(samples.size()) * 2);
        return samples;
    }

private:
    QProcess m_process;
};

// The strength of one frequency in a window (Goertzel).
double power(const qint16* samples, int count, double frequency)
{
    const double k = 2.0 * std::cos(2.0 * M_PI * frequency / kRate);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < count; ++i) {
        const double s0 = samples[i] / 32768.0 + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

struct ToneWindows {
    int windows = 0;  // 100 ms windows with sound
    QMap<int, int> dominant; // frequency -> windows where it dominates
    QString sequence; // one letter per window: '.' silence, 'a' the first frequency, 'b' the second
};

ToneWindows toneWindows(const QList<qint16>& samples, const QList<int>& frequencies)
{
    ToneWindows result;
    const int window = kRate / 10;
    for (qsizetype at = 0; at + window <= samples.size(); at += window) {
        double total = 0;
        for (int i = 0; i < window; ++i)
            total += double(samples.at(at + i)) * samples.at(at + i);
        if (std::sqrt(total / window) < 300) { // silence
            result.sequence += u'.';
            continue;
        }
        ++result.windows;
        int best = 0;
        double bestPower = 0;
        for (int frequency : frequencies) {
            const double p = power(samples.constData() + at, window, frequency);
            if (p > bestPower) {
                bestPower = p;
                best = frequency;
            }
        }
        result.dominant[best] += 1;
        result.sequence += QChar(char16_t(u'a' + frequencies.indexOf(best)));
    }
    return result;
}

// What one window of the sink holds: '+' the tones expected and no other,
// 'x' one of the unheard tones, '.' neither. A skip in the sound (a starved
// sink, samples the server dropped) spreads the expected tone into its
// neighbours, as much below it as above: a tone heard beside it stands far
// above the spread at the same distance on the other side.
char toneVerdict(const QList<qint16>& window, const QList<int>& heard, const QList<int>& unheard)
{
    const int size = int(window.size());
    const double off = power(window.constData(), size, 1234);
    bool fits = size > 0 && !heard.isEmpty();
    for (int frequency : heard)
        fits = fits && power(window.constData(), size, frequency) > 50 * off + 1;
    bool wrong = false;
    for (int frequency : unheard) {
        const double strongest = heard.isEmpty() ? 0 : power(window.constData(), size, heard.first());
        const double other = power(window.constData(), size, frequency);
        const int mirror = heard.isEmpty() ? 0 : 2 * heard.first() - frequency;
        const double spread = mirror > 0 ? power(window.constData(), size, mirror) : 0;
        fits = fits && other * 100 < strongest;
        wrong = wrong || (other > 50 * off + 1 && other * 100 >= strongest && other > 100 * spread);
    }
    return fits ? '+' : wrong ? 'x' : '.';
}

// 100 ms of the sink playing 440 Hz as loud as the editor plays it, with
// `second` Hz beside it at a quarter of that, as the recordings' microphone
// is (none at 0). Each skip is the sample where the 440 Hz jumps ahead and
// by how many samples.
QList<qint16> sinkWindow(int second, const QList<QPair<int, int>>& skips)
{
    QList<qint16> window;
    qint64 shift = 0;
    qsizetype next = 0;
    for (int i = 0; i < kRate / 10; ++i) {
        while (next < skips.size() && i >= skips.at(next).first)
            shift += skips.at(next++).second;
        const double t = double(i + shift) / kRate;
        double value = 0.4 * std::sin(2.0 * M_PI * 440 * t);
        if (second > 0)
            value += 0.1 * std::sin(2.0 * M_PI * second * double(i) / kRate);
        window.append(qint16(value * 32767));
    }
    return window;
}

bool pactl(const PulseAudioServer& server, const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + server.serverAddress()} + arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

} // namespace

Q_DECLARE_METATYPE(glimmora::test::VideoSampleDamage)

class PlaybackEndToEndTest : public QObject {
    Q_OBJECT

    PulseAudioServer m_server;
    QTemporaryDir m_dir;

    bool playing(const VideoEditor& editor)
    {
        return editor.playback().player()->playbackState() == QMediaPlayer::PlayingState;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (PulseAudioServer::installedExecutable().isEmpty())
            QSKIP("pulseaudio is not installed");
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        // Before anything asks Qt for audio, so it talks to this server.
        m_server.exportAddress();
        QSettings().remove(QStringLiteral("preferences/audioOutputDevice"));
        // Each move of the sound mix while it plays, for a run that hears
        // nothing to tell why.
        QLoggingCategory::setFilterRules(QStringLiteral("glimmora.video.editor.debug=true"));
    }

    // Cut 2-4 s out of a 6 s recording and play it through: seconds 2 and
    // 3 are never shown, never heard, and playback stops at 4 s.
    void playsTheEditAcrossACut()
    {
        const QString path = makeColourRecording(m_dir.filePath(QStringLiteral("cut.mp4")), 6, 2, 4);
        QVERIFY(!path.isEmpty());
        VideoEditor editor;
        editor.resize(1000, 760);
        QVERIFY(showWithFirstFrame(editor, path));
        // The recorder's B-frames: GStreamer reports every frame two frames
        // late, Qt's FFmpeg back end on time; either way the first frame is
        // the one at 0.
        const qint64 lead = editor.playback().frameOffsetUs();
        QVERIFY2(lead == 0 || lead == 66666, qPrintable(QString::number(lead)));
        QCOMPARE(editor.playback().frameStartUs(), qint64(0));
        QCOMPARE(shownSecond(editor), 0);

        // A paused seek into the file shows the frame of that time.
        editor.seek(2500);
        QTRY_VERIFY_WITH_TIMEOUT(!editor.playback().frameStale(), 10000);
        QCOMPARE(shownSecond(editor), 2);
        QVERIFY(editor.playback().frameContains(2500));

        QVERIFY(editor.timeline().commit({VideoSegment{0, 2000}, VideoSegment{4000, 6000}}, editor.timeline().overlays,
                                       editor.timeline().presentation, QStringLiteral("Schnitt")));
        QCOMPARE(editor.timeline().durationMs(), qint64(4000));
        editor.seek(0);
        QTRY_VERIFY_WITH_TIMEOUT(!editor.playback().frameStale() && shownSecond(editor) == 0, 10000);
        QCOMPARE(editor.playback().playbackAudioTrack(), 0); // one stream: the main player sounds

        QSet<int> seconds;
        QList<int> order;
        QVideoSink* sink = editor.playback().videoSink();
        const QMetaObject::Connection watch = connect(sink, &QVideoSink::videoFrameChanged, this, [&] {
            const int second = shownSecond(editor);
            seconds.insert(second);
            if (order.isEmpty() || order.last() != second)
                order.append(second);
        });
        const auto unwatch = qScopeGuard([&] { disconnect(watch); });
        QSignalSpy failures(&editor, &VideoEditor::operationFailed);
        qint64 seeksBefore = 0;
        std::optional<SinkRecorder> recorder;
        // About the recording's clock: the time since its recorder started.
        QElapsedTimer recording;
        std::optional<SchedulingWatch> held;
        QList<qint16> samples;
        // GStreamer itself now and then stops the player on loaded cores:
        // the user plays the edit again from its start. Any other failure
        // fails the test.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) {
                qWarning("the platform's player stopped at %lld ms; playing the edit again",
                         editor.playback().playheadMs());
                failures.clear();
                editor.seek(0);
                QTRY_VERIFY_WITH_TIMEOUT(!editor.playback().frameStale() && shownSecond(editor) == 0, 10000);
                seconds.clear();
                order.clear();
            }
            seeksBefore = editor.playback().playerSeeks();
            held.reset();
            recorder.emplace(m_server);
            QVERIFY(recorder->started());
            recording.start();
            held.emplace([&recording] { return recording.elapsed(); }, QList<qint64>{m_server.processId()});
            QTest::qWait(300);
            editor.findChild<QPushButton*>(QStringLiteral("videoPlay"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(playing(editor), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!playing(editor), 15000);
            QTest::qWait(300);
            held->stop();
            samples = recorder->stop();
            if (editor.playback().playheadMs() == 4000 || !onlyThePlatformStop(failures))
                break;
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.value(0).value(0).toString()));
        QCOMPARE(editor.playback().playheadMs(), qint64(4000));
        // One seek for the cut; at most one more to show the last frame at the end.
        const qint64 seeks = editor.playback().playerSeeks() - seeksBefore;
        QVERIFY2(seeks >= 1 && seeks <= 2, qPrintable(QString::number(seeks)));
        QVERIFY2(!seconds.contains(2) && !seconds.contains(3), qPrintable(QStringLiteral("shown: %1").arg(
                                                                   [&] {
                                                                       QStringList s;
                                                                       for (int i : order)
                                                                           s << QString::number(i);
                                                                       return s.join(u',');
                                                                   }())));
        QVERIFY(seconds.contains(0) && seconds.contains(1) && seconds.contains(4) && seconds.contains(5));

        const ToneWindows tones = toneWindows(samples, {440, 880});
        qInfo("windows with sound: %d, 440 Hz: %d, 880 Hz: %d: %s", tones.windows, tones.dominant.value(440),
              tones.dominant.value(880), qPrintable(tones.sequence));
        // The cut range is never heard: the seek over it goes out with the
        // kept part's last frame, so at most a window of it reaches the sink.
        // More only where the machine held the editor's or the sound
        // server's threads up (ready, but without a processor) about then,
        // so that the seek went out late: on five loaded cores 200 ms of it.
        // How much of the kept 4 s reaches the sink depends on the machine:
        // a loaded one makes GStreamer's audio sink skip the first second or
        // two after each start (a bare QMediaPlayer loses as much), so only
        // that some of it is heard is checked.
        if (tones.dominant.value(880) > 1) {
            const qint64 firstMs = tones.sequence.indexOf(u'b') * 100;
            const qint64 lastMs = tones.sequence.lastIndexOf(u'b') * 100 + 100;
            QVERIFY2(held->heldUpWithin(firstMs - 1500, lastMs + 500, 0), qPrintable(tones.sequence));
            qInfo("the cut heard for %d windows, while the machine held the threads up", tones.dominant.value(880));
        }
        QVERIFY2(tones.dominant.value(440) >= 1 && tones.dominant.value(440) <= 45, qPrintable(tones.sequence));

        // Play at the end starts again from the beginning.
        editor.findChild<QPushButton*>(QStringLiteral("videoPlay"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(playing(editor), 10000);
        QVERIFY(editor.playback().playheadMs() < 1000);
        editor.togglePlayback();
        QTRY_VERIFY(!playing(editor));

        // The canvas shows the player's picture: timeline 2.5 s is source 4.5 s.
        editor.seek(2500);
        QTRY_VERIFY_WITH_TIMEOUT(!editor.playback().frameStale() && shownSecond(editor) == 4, 10000);
        // The canvas composes that frame on the pool and shows it shortly after.
        const auto canvasSecond = [&editor] {
            const QImage shot = editor.canvasView()->viewport()->grab().toImage();
            return colourIndex(shot.pixelColor(shot.width() / 2, shot.height() / 2));
        };
        QTRY_COMPARE_WITH_TIMEOUT(canvasSecond(), 4, 30000);
        editor.canvasView()->viewport()->grab().toImage().save(m_dir.filePath(QStringLiteral("canvas.png")));
    }

    // Two recorded streams: the sound comes from a rendered mix of both.
    void twoStreamsPlayTheirSoundMix()
    {
        const QString path = makeColourRecording(m_dir.filePath(QStringLiteral("two.mp4")), 3, -1, -1, false,
                                                 QSize(320, 240), true);
        QVERIFY(!path.isEmpty());
        VideoEditor editor;
        editor.show();
        QVERIFY(openAndWait(editor, path));
        QCOMPARE(editor.playback().playbackAudioTrack(), -1);
        QTRY_VERIFY_WITH_TIMEOUT(editor.playback().previewAudio()
                                     && editor.playback().previewAudio()->mediaStatus() == QMediaPlayer::LoadedMedia,
                                 30000);
        const QString mix = editor.playback().previewAudio()->source().toLocalFile();
        QCOMPARE(QFileInfo(mix).fileName(), QStringLiteral("preview.mkv"));
        QVERIFY(QFileInfo::exists(mix));
        QVERIFY(!QFileInfo::exists(mix + QStringLiteral(".filters"))); // the script goes with the run
        QCOMPARE(editor.playback().previewAudio()->objectName(), QStringLiteral("videoPreviewAudio"));
        QVERIFY(waitFirstFrame(editor));

        // The preview audio follows the playhead within 100 ms.
        QMediaPlayer* audio = editor.playback().previewAudio();
        QTRY_VERIFY(audio->isSeekable());
        audio->setPosition(1000);
        QTRY_COMPARE(audio->position(), qint64(1000));
        placePlayhead(editor.playback(), 1090);
        editor.playback().syncPreviewAudio(false);
        QCOMPARE(audio->position(), qint64(1000));
        placePlayhead(editor.playback(), 1101);
        editor.playback().syncPreviewAudio(false);
        QTRY_COMPARE(audio->position(), qint64(1101));

        // The mix holds both streams: 440 Hz and 660 Hz together all along.
        QProcess decode;
        decode.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), mix, QStringLiteral("-ac"),
                      QStringLiteral("1"), QStringLiteral("-ar"), QString::number(kRate), QStringLiteral("-f"),
                      QStringLiteral("s16le"), QStringLiteral("-")});
        QVERIFY(decode.waitForFinished(30000));
        const QByteArray bytes = decode.readAllStandardOutput();
        QList<qint16> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.constData(), size_t(samples.size()) * 2);
        QVERIFY(samples.size() >= 3 * kRate - kRate / 10);
        const int window = kRate / 10;
        int both = 0, windows = 0;
        for (qsizetype at = 0; at + window <= samples.size(); at += window, ++windows) {
            const double a = power(samples.constData() + at, window, 440);
            const double b = power(samples.constData() + at, window, 660);
            const double off = power(samples.constData() + at, window, 1234);
            both += a > 50 * off && b > 50 * off ? 1 : 0;
        }
        QVERIFY2(both >= windows - 1, qPrintable(QStringLiteral("%1 of %2").arg(both).arg(windows)));

        // Playing, the preview audio plays along with the playhead.
        editor.seek(0);
        SinkRecorder recorder(m_server);
        QVERIFY(recorder.started());
        editor.findChild<QPushButton*>(QStringLiteral("videoPlay"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(playing(editor), 10000);
        QTRY_COMPARE(audio->playbackState(), QMediaPlayer::PlayingState);
        // Once its sink has started (on a busy machine a second or more
        // after the press), the mix moves on with the playhead: it stays as
        // far behind as it was when it started, what its sink takes to play
        // what it was given (a few hundred milliseconds). On a busy machine
        // its position can stand still for up to two seconds and then catch
        // up on its own, which a move would only start over, and its sink
        // can then hold more than it did at the start: it must have been in
        // step along the way, and be back by the end within the second the
        // editor lets it fall behind before it moves it.
        const qint64 start = audio->position();
        int checks = 0, inStep = 0;
        qint64 startedBehind = 0;
        QList<qint64> lags;
        QStringList behind;
        while (playing(editor) && editor.playback().playheadMs() < 2500) {
            QTest::qWait(100);
            const qint64 lag = editor.playback().playheadMs() - audio->position();
            if (checks == 0 && audio->position() <= start)
                continue;
            if (checks++ == 0)
                startedBehind = lag;
            behind.append(QString::number(lag));
            lags.append(lag);
            inStep += std::abs(lag - startedBehind) <= 400 ? 1 : 0;
        }
        qInfo("the mix behind the playhead (ms): %s", qPrintable(behind.join(u' ')));
        const auto withinASecond = [](qint64 lag) { return std::abs(lag) <= 1000; };
        const bool backInStep = lags.size() >= 2 && (withinASecond(lags.last()) || withinASecond(lags.at(lags.size() - 2)));
        QTRY_VERIFY_WITH_TIMEOUT(!playing(editor), 15000);
        QCOMPARE(editor.playback().playheadMs(), qint64(3000));
        QTRY_VERIFY(audio->playbackState() != QMediaPlayer::PlayingState);
        QVERIFY2(inStep >= 3 && backInStep, qPrintable(behind.join(u' ')));
        const ToneWindows heard = toneWindows(recorder.stop(), {440, 660});
        qInfo("heard from the sink: %s", qPrintable(heard.sequence)); // timing on a loaded machine varies
    }

    // What the null sink plays once play is pressed on an editor that has
    // rested on its first frame for a while, as a user's does: the tone of
    // the playing range soon after the press and for as long as it plays; with the
    // microphone of a two-stream recording unticked only the system sound
    // (440 Hz, never the microphone's 660 Hz); with the clip at 0 % nothing.
    void theSinkPlaysTheEdit_data()
    {
        QTest::addColumn<bool>("twoStreams");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<int>>("heard");
        QTest::addColumn<QList<int>>("unheard");
        QTest::newRow("one stream") << false << QString() << QList<int>{440} << QList<int>{660};
        QTest::newRow("two streams") << true << QString() << QList<int>{440, 660} << QList<int>{};
        QTest::newRow("microphone unticked") << true << QStringLiteral("microphone") << QList<int>{440}
                                             << QList<int>{660};
        QTest::newRow("clip at 0 %") << false << QStringLiteral("gain") << QList<int>{} << QList<int>{440, 660};
    }
    void theSinkPlaysTheEdit()
    {
        QFETCH(bool, twoStreams);
        QFETCH(QString, change);
        QFETCH(QList<int>, heard);
        QFETCH(QList<int>, unheard);
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            QSKIP("FFmpeg is not installed");
        const QString path = makeColourRecording(
            m_dir.filePath(QStringLiteral("heard-%1-%2.mp4").arg(twoStreams).arg(change)), 10, -1, -1, false,
            QSize(320, 240), twoStreams);
        QVERIFY(!path.isEmpty());
        VideoEditor editor;
        QVERIFY(showWithFirstFrame(editor, path));
        const auto soundReady = [&editor] {
            if (editor.playback().playbackAudioTrack() >= 0)
                return true;
            QMediaPlayer* mix = editor.playback().previewAudio();
            return mix && mix->isSeekable()
                && (mix->mediaStatus() == QMediaPlayer::LoadedMedia || mix->mediaStatus() == QMediaPlayer::BufferedMedia);
        };
        if (change == u"microphone") {
            auto* box = editor.findChild<QCheckBox*>(QStringLiteral("videoRecordedSource_microphone"));
            QVERIFY(box && box->isChecked() && box->text() == QStringLiteral("Mikrofon"));
            box->click();
            QVERIFY(!box->isChecked());
        } else if (change == u"gain") {
            QList<MediaTrack> tracks = editor.timeline().mediaTracks();
            bool set = false;
            for (MediaTrack& track : tracks) {
                if (track.kind == MediaTrackKind::Audio && !track.clips.isEmpty() && !set) {
                    track.clips.first().gain = 0.0;
                    set = true;
                }
            }
            QVERIFY(set);
            QVERIFY(editor.timeline().commitMedia(tracks, QStringLiteral("Clip-Lautstärke ändern")));
        }
        // A run on a machine so starved that over a quarter of its windows
        // are the machine's says little of the editor: it is measured again,
        // from the start, at most twice; the last run's verdict stands.
        constexpr int attempts = 3;
        auto* play = editor.findChild<QPushButton*>(QStringLiteral("videoPlay"));
        QVERIFY(play);
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            if (attempt > 1) {
                play->click();
                QTRY_VERIFY_WITH_TIMEOUT(!playing(editor), 10000);
                editor.seek(0);
                QTRY_VERIFY_WITH_TIMEOUT(editor.playback().frameContains(0) && !editor.playback().frameStale(), 20000);
            }
            QTRY_VERIFY_WITH_TIMEOUT(soundReady(), 30000);
            // The user looks at the paused picture before pressing play: long
            // enough for a stale audio sink to hold the sound back past the end
            // of what is checked below.
            QTest::qWait(8000);

            SinkRecording sink;
            QVERIFY(sink.start(m_server.serverAddress(), PulseAudioServer::monitorName(),
                               m_dir.filePath(QStringLiteral("sink.raw"))));
            // When the editor's and the sound server's threads could not run: a
            // starved machine's sink runs dry then, which is no fault of the
            // editor's.
            SchedulingWatch held([&sink] { return sink.elapsed(); }, {m_server.processId()});
            QTest::qWait(1500);
            const qint64 pressed = sink.elapsed();
            play->click();
            QTRY_VERIFY_WITH_TIMEOUT(playing(editor), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!playing(editor) || editor.playback().playheadMs() >= 7000, 20000);
            QVERIFY(playing(editor));
            const qint64 heardUntil = sink.elapsed();
            if (QMediaPlayer* mix = editor.playback().previewAudio())
                qInfo("sound mix at the end: state %d, status %d, at %lld ms, error \"%s\"", int(mix->playbackState()),
                      int(mix->mediaStatus()), mix->position(), qPrintable(mix->errorString()));
            QTest::qWait(500);
            held.stop();
            QVERIFY(sink.finish());

            // Soon after the press the edit sounds (or, at 0 %, stays silent).
            const int quiet = sink.peak(200, pressed);
            QVERIFY2(quiet < 100, qPrintable(QString::number(quiet)));
            if (heard.isEmpty()) {
                const int loudest = sink.peak(pressed, heardUntil + 500);
                QVERIFY2(loudest < 100, qPrintable(QStringLiteral("peak %1 while playing at 0 %").arg(loudest)));
                return;
            }
            qint64 onset = pressed;
            while (onset < heardUntil && sink.peak(onset, onset + 10) <= 1000)
                onset += 10;
            qInfo("sound %lld ms after play", onset - pressed);
            // From then on every 100 ms window holds the expected tones ('+')
            // and never another one ('x'). A window that misses them while the
            // process was held up ('s') is the machine's: the sink's buffer of
            // about 200 ms ran dry.
            QString sequence;
            int good = 0, count = 0, excused = 0;
            for (qint64 at = onset + 100; at + 100 <= heardUntil; at += 100, ++count) {
                const QList<std::int16_t> samples = sink.samples(at, at + 100);
                const char verdict = toneVerdict(QList<qint16>(samples.cbegin(), samples.cend()), heard, unheard);
                const bool fits = verdict == '+';
                const bool wrong = verdict == 'x';
                const bool machine = !fits && !wrong && held.heldUpWithin(at, at + 100, 400);
                good += fits ? 1 : 0;
                excused += machine ? 1 : 0;
                sequence += fits ? u'+' : wrong ? u'x' : machine ? u's' : u'.';
            }
            qInfo("windows after the sound began: %s (held up for %lld ms in all)", qPrintable(sequence),
                  held.heldUpMs());
            QVERIFY2(!sequence.contains(u'x'), qPrintable(sequence));
            if (excused * 4 > count && attempt < attempts) {
                qInfo("run %d: %d of %d windows were the machine's; measured again", attempt, excused, count);
                continue;
            }
            // 190-290 ms on a quiet machine, over a second on a loaded one; a
            // stale sink held it back for as long as the editor had rested, 8 s.
            QVERIFY2(onset - pressed < 3000, qPrintable(QStringLiteral("sound %1 ms after play").arg(onset - pressed)));
            // A gap the editor makes while it can run (a stalled or moved mix)
            // misses for longer than a dropped block.
            qsizetype longestMiss = 0;
            for (qsizetype at = 0, run = 0; at < sequence.size(); ++at) {
                run = sequence.at(at) == u'.' ? run + 1 : 0;
                longestMiss = std::max(longestMiss, run);
            }
            QVERIFY2(count >= 20 && good >= 10 && good * 10 >= (count - excused) * 9 && longestMiss <= 3,
                     qPrintable(sequence));
            return;
        }
    }

    // A recorded source unticked straight after a pause, while the player
    // is still pausing: the editor stays paused, its players stand still
    // and the sink stays quiet for as long as it rests; play then goes on
    // from the playhead.
    void anUntickRightAfterAPauseStaysPaused_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("microphone") << QStringLiteral("microphone");
        QTest::newRow("system sound") << QStringLiteral("systemAudio");
    }
    void anUntickRightAfterAPauseStaysPaused()
    {
        QFETCH(QString, source);
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            QSKIP("FFmpeg is not installed");
        const QString path = makeColourRecording(m_dir.filePath(QStringLiteral("untick-%1.mp4").arg(source)), 10, -1,
                                                 -1, false, QSize(320, 240), true);
        QVERIFY(!path.isEmpty());
        VideoEditor editor;
        QVERIFY(showWithFirstFrame(editor, path));
        QTRY_VERIFY_WITH_TIMEOUT(editor.playback().previewAudio() && editor.playback().previewAudio()->isSeekable()
                                     && editor.playback().previewAudio()->mediaStatus() == QMediaPlayer::LoadedMedia,
                                 30000);
        auto* box = editor.findChild<QCheckBox*>(QStringLiteral("videoRecordedSource_") + source);
        QVERIFY(box && box->isChecked());
        QMediaPlayer* player = editor.playback().player();

        SinkRecording sink;
        QVERIFY(sink.start(m_server.serverAddress(), PulseAudioServer::monitorName(),
                           m_dir.filePath(QStringLiteral("untick.raw"))));
        auto* play = editor.findChild<QPushButton*>(QStringLiteral("videoPlay"));
        // GStreamer can stop the main player by itself, which the editor says
        // and handles; the user then plays again, at most three times in all.
        QSignalSpy failures(&editor, &VideoEditor::operationFailed);
        for (int attempt = 1;; ++attempt) {
            play->click();
            const bool half = QTest::qWaitFor(
                [&] { return (playing(editor) && editor.playback().playheadMs() >= 500) || !failures.isEmpty(); },
                10000);
            if (half && failures.isEmpty())
                break;
            QVERIFY2(attempt < 3 && onlyThePlatformStop(failures),
                     qPrintable(failures.isEmpty() ? QStringLiteral("the playhead stayed at %1 ms, playing: %2")
                                                         .arg(editor.playback().playheadMs())
                                                         .arg(playing(editor))
                                                   : failures.first().first().toString()));
            failures.clear();
            QTRY_VERIFY_WITH_TIMEOUT(!playing(editor), 10000);
            editor.seek(0);
        }
        play->click();
        box->click();
        QVERIFY(!box->isChecked());
        QVERIFY(!playing(editor));
        QVERIFY(editor.playback().playbackAudioTrack() >= 0); // the main player sounds from now on
        const qint64 paused = sink.elapsed();
        const qint64 playhead = editor.playback().playheadMs();

        // The user looks at the paused picture, longer than the sink held
        // back the sound of a player that went on playing.
        QTest::qWait(1000);
        const qint64 settledAt = player->position();
        QTest::qWait(9000);
        const qint64 restedAt = player->position();
        QVERIFY(sink.finish());
        qInfo("paused at %lld ms; the player at %lld ms, %lld ms after the rest; state %d", playhead, settledAt,
              restedAt, int(player->playbackState()));

        // What the sink still had when pause was pressed has played two
        // seconds later, a starved sound server's included; a player that
        // went on was heard some eight seconds on.
        const int loudest = sink.peak(paused + 2000, sink.elapsed());
        QVERIFY2(loudest < 100, qPrintable(QStringLiteral("peak %1 while paused").arg(loudest)));
        const QString moved = QStringLiteral("the player moved from %1 to %2 ms while paused");
        QVERIFY2(std::abs(restedAt - settledAt) <= 100, qPrintable(moved.arg(settledAt).arg(restedAt)));
        QVERIFY(player->playbackState() != QMediaPlayer::PlayingState);
        QCOMPARE(editor.playback().playheadMs(), playhead);
        if (QMediaPlayer* mix = editor.playback().previewAudio())
            QVERIFY(mix->playbackState() != QMediaPlayer::PlayingState);

        play->click();
        QTRY_VERIFY_WITH_TIMEOUT(playing(editor) && editor.playback().playheadMs() >= playhead + 500, 10000);
        editor.togglePlayback();
        QTRY_VERIFY_WITH_TIMEOUT(!playing(editor), 10000);
    }

    // How a window of the sink is read: a second tone is one, however the
    // first is broken up; a skip in the first is no second tone.
    void toneWindowsTellASkipFromASecondTone_data()
    {
        QTest::addColumn<QList<qint16>>("window");
        QTest::addColumn<char>("verdict");
        QTest::newRow("the tone alone") << sinkWindow(0, {}) << '+';
        QTest::newRow("the microphone beside it") << sinkWindow(660, {}) << 'x';
        QTest::newRow("the microphone beside a skipping tone")
            << sinkWindow(660, {{430, 97}, {778, 500}}) << 'x';
        // A run of jumps as a starved sink makes them: it spreads the tone
        // to within 20 dB at 660 Hz.
        QTest::newRow("the tone skipping") << sinkWindow(0, {{430, 97}, {778, 500}, {968, 30}, {1335, 400}}) << '.';
    }
    void toneWindowsTellASkipFromASecondTone()
    {
        QFETCH(QList<qint16>, window);
        QFETCH(char, verdict);
        QCOMPARE(toneVerdict(window, {440}, {660}), verdict);
    }

    // The webcam stream plays on its own player in step with the main picture.
    void webcamFramesMatchTheMainFrame()
    {
        const QString path = makeColourRecording(m_dir.filePath(QStringLiteral("webcam.mp4")), 4, -1, -1, true);
        QVERIFY(!path.isEmpty());
        VideoEditor editor;
        editor.show();
        QVERIFY(openAndWait(editor, path));
        QVERIFY(editor.playback().webcamPlayer());
        QCOMPARE(editor.playback().webcamPlayer()->objectName(), QStringLiteral("videoWebcamPlayer"));
        QVERIFY(waitFirstFrame(editor));
        // Two players seeking one file must never end either's stream.
        QSignalSpy failures(&editor, &VideoEditor::operationFailed);
        const auto failed = [&failures] {
            return failures.isEmpty() ? QString() : failures.first().first().toString();
        };

        // Paused on a seek: the webcam frame of the same second arrives.
        editor.seek(2500);
        QTRY_VERIFY_WITH_TIMEOUT(!editor.playback().frameStale() && shownSecond(editor) == 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!editor.playback().webcamImageAt(editor.playback().frameStartUs() / 1000).isNull(),
                                 10000);
        {
            const QImage image = editor.playback().webcamImageAt(editor.playback().frameStartUs() / 1000);
            QCOMPARE(image.size(), QSize(160, 120));
            QCOMPARE(colourIndex(image.pixelColor(80, 60)), 2);
        }

        // Seeks in quick succession, as the frame and cut buttons make them:
        // both players end on the last one.
        for (const qint64 t : {700, 1700, 3200, 1500})
            editor.seek(t);
        QTRY_VERIFY_WITH_TIMEOUT(!editor.playback().frameStale() && shownSecond(editor) == 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!editor.playback().webcamImageAt(editor.playback().frameStartUs() / 1000).isNull(),
                                 10000);
        QCOMPARE(colourIndex(
                     editor.playback().webcamImageAt(editor.playback().frameStartUs() / 1000).pixelColor(80, 60)),
                 1);
        QVERIFY2(failures.isEmpty(), qPrintable(failed()));

        // Playing: whenever a webcam frame is there for the main frame, it
        // shows the same second.
        editor.seek(0);
        QTRY_VERIFY_WITH_TIMEOUT(!editor.playback().frameStale(), 10000);
        QVERIFY2(failures.isEmpty(), qPrintable(failed()));
        // Checked whenever either picture changes, as the canvas composes
        // them: the webcam picture the editor pairs with each of the last
        // four main frames (the webcam stream keeps one to four frames in
        // step), once it has one.
        int frames = 0, matched = 0, mismatched = 0;
        QList<std::pair<qint64, int>> recent; // main frame start (ms), its second
        QSet<qint64> paired;
        const auto check = [&] {
            for (const auto& [source, second] : std::as_const(recent)) {
                if (paired.contains(source))
                    continue;
                const QImage image = editor.playback().webcamImageAt(source);
                if (image.isNull())
                    continue;
                paired.insert(source);
                if (colourIndex(image.pixelColor(80, 60)) == second)
                    ++matched;
                else
                    ++mismatched;
            }
        };
        QVideoSink* sink = editor.playback().videoSink();
        const QMetaObject::Connection watch = connect(sink, &QVideoSink::videoFrameChanged, this, [&] {
            ++frames;
            recent.append({editor.playback().frameStartUs() / 1000, shownSecond(editor)});
            if (recent.size() > 4)
                recent.removeFirst();
            check();
        });
        const QMetaObject::Connection watchWebcam =
            connect(editor.playback().webcamSink(), &QVideoSink::videoFrameChanged, this, [&] { check(); });
        const auto unwatch = qScopeGuard([&] {
            disconnect(watch);
            disconnect(watchWebcam);
        });
        // GStreamer's demuxer now and then stops the main player a moment
        // after playing began from here when many players run at once (seen
        // with ten of these tests side by side, never with one): the user
        // plays on. Any other failure fails the test.
        for (int attempt = 0; attempt < 3; ++attempt) {
            editor.togglePlayback();
            QTRY_VERIFY_WITH_TIMEOUT(playing(editor), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!playing(editor), 15000);
            if (editor.playback().playheadMs() == editor.timeline().durationMs() || !onlyThePlatformStop(failures))
                break;
            qWarning("the platform's player stopped at %lld ms; playing on", editor.playback().playheadMs());
            failures.clear();
            // The frames of the player that stopped are shown no more; the
            // editor pairs the webcam with what the new one shows.
            recent.clear();
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failed()));
        QCOMPARE(editor.playback().playheadMs(), editor.timeline().durationMs());
        qInfo("main frames %d, webcam matched %d, mismatched %d", frames, matched, mismatched);
        // Never a webcam picture of another time; while playing the webcam
        // player runs behind the main one, so a main frame finds its webcam
        // frame a little later, and not every one of them does.
        QCOMPARE(mismatched, 0);
        QVERIFY(matched >= 5);
    }

    // Whether the webcam player hands over the screen's frames once playing
    // has begun, as Qt's GStreamer back end now and then has it, whichever
    // video track the player is set to.
    void playingComposesTheWebcamRecording_data()
    {
        QTest::addColumn<bool>("misplaced");
        QTest::addColumn<int>("seconds");
        QTest::newRow("as loaded") << false << 3;
        // The webcam player made anew starts up while the recording plays,
        // and the preview waits for its pictures: on a loaded machine for up
        // to 3.7 s. It then may stay a frame behind the main one, and plays
        // for as long as the wait for a webcam picture may last.
        QTest::newRow("the webcam player showing the screen") << true << 10;
    }

    // Played through, a recording with a webcam shows a stream of composed
    // frames on the canvas, not the one it had when playing began, each with
    // its screen and its webcam picture, also where the webcam player shows
    // the screen for a while.
    void playingComposesTheWebcamRecording()
    {
        QFETCH(bool, misplaced);
        QFETCH(int, seconds);
        const QString path = makeColourRecording(
            m_dir.filePath(QStringLiteral("composed-%1.mp4").arg(seconds)), seconds, -1, -1, true);
        QVERIFY(!path.isEmpty());
        VideoEditor editor;
        QVERIFY(showWithFirstFrame(editor, path));
        const QSize screenSize = editor.mediaInfo().displaySize;
        const QSize webcamSize = editor.mediaInfo().webcamSize;
        QVERIFY(screenSize != webcamSize);
        const QPointer<QMediaPlayer> firstWebcamPlayer = editor.playback().webcamPlayer();
        QVERIFY(firstWebcamPlayer);
        QSignalSpy failures(&editor, &VideoEditor::operationFailed);
        // What reached the editor while playing; the rest is said when it
        // fails. The watchers go before what they write to, and before the
        // editor, which still signals while it goes.
        QSet<qint64> times;
        int whilePlaying = 0;
        int shown = 0;
        int screenFrames = 0;
        int webcamFrames = 0;
        int started = 0;
        QVideoFrame lastScreen;
        QVideoFrame lastWebcam;
        QObject watching;
        QElapsedTimer sinceShown;
        qint64 longestWait = 0;
        connect(&editor, &VideoEditor::presentationPreviewFrameDisplayed, &watching, [&](qint64 timelineMs, qint64) {
            ++shown;
            if (!playing(editor))
                return;
            ++whilePlaying;
            times.insert(timelineMs);
            if (sinceShown.isValid())
                longestWait = std::max(longestWait, sinceShown.elapsed());
            sinceShown.start();
        });
        connect(editor.playback().videoSink(), &QVideoSink::videoFrameChanged, &watching, [&] { ++screenFrames; });
        connect(&editor, &VideoEditor::presentationPreviewStarted, &watching, [&] {
            ++started;
            lastScreen = editor.playback().displayedFrame();
        });
        connect(editor.playback().webcamSink(), &QVideoSink::videoFrameChanged, &watching,
                [&](const QVideoFrame& frame) {
                    ++webcamFrames;
                    lastWebcam = frame;
                });
        editor.togglePlayback();
        QTRY_VERIFY_WITH_TIMEOUT(playing(editor), 10000);
        QElapsedTimer played;
        played.start();
        if (misplaced) {
            // Two seconds' worth of the screen's frames, in a row, from the
            // webcam player as it plays.
            QTRY_VERIFY_WITH_TIMEOUT(firstWebcamPlayer->playbackState() == QMediaPlayer::PlayingState, 10000);
            const double fps = std::max(editor.mediaInfo().webcamFps, 10.0);
            // A player that shows the screen goes on doing so: on busy cores
            // the editor may still be setting the webcam player up when the
            // first two seconds come, so they come again until it is made anew.
            for (int batch = 0; firstWebcamPlayer && batch < 20; ++batch) {
                for (int i = 0; i < 2 * qRound(fps); ++i) {
                    QVideoFrame screen(QVideoFrameFormat(screenSize, QVideoFrameFormat::Format_BGRX8888));
                    screen.setStartTime(qint64(i * 1e6 / fps));
                    screen.setEndTime(qint64((i + 1) * 1e6 / fps));
                    editor.playback().acceptWebcamFrame(screen);
                }
                QTest::qWaitFor([&] { return firstWebcamPlayer.isNull(); }, 500);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(!playing(editor), 60000);
        // A stop of GStreamer's own before the end: the user plays on from
        // the playhead, with a source loaded anew (and so a new webcam
        // player).
        bool playedOn = false;
        for (int replay = 0; replay < 3 && editor.playback().playheadMs() < editor.timeline().durationMs()
             && onlyThePlatformStop(failures);
             ++replay) {
            qWarning("the platform's player stopped at %lld ms; playing on", editor.playback().playheadMs());
            failures.clear();
            playedOn = true;
            sinceShown.invalidate();
            editor.togglePlayback();
            QTRY_VERIFY_WITH_TIMEOUT(playing(editor), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!playing(editor), 60000);
        }
        qInfo("composed frames shown while playing: %d, at %lld times (%d in all), at most %lld ms apart; played "
              "%lld ms to %lld of %lld ms",
              whilePlaying, qint64(times.size()), shown, longestWait, played.elapsed(), editor.playback().playheadMs(),
              editor.timeline().durationMs());
        QMediaPlayer* webcam = editor.playback().webcamPlayer();
        qInfo("frames from the players: %d screen, %d webcam (%lld buffered, webcam player at %lld ms, track %d, "
              "status %d); %d preview jobs started",
              screenFrames, webcamFrames, qint64(editor.playback().webcamFrames().size()),
              webcam ? webcam->position() : -1,
              webcam ? webcam->activeVideoTrack() : -2, webcam ? int(webcam->mediaStatus()) : -1, started);
        qInfo("last webcam frame %dx%d at %lld us, webcam size %dx%d, track %d, generation %llu, stale %d",
              lastWebcam.size().width(), lastWebcam.size().height(), lastWebcam.startTime(),
              editor.mediaInfo().webcamSize.width(), editor.mediaInfo().webcamSize.height(),
              editor.playback().playbackInfo().webcamVideoOrdinal, qulonglong(editor.playback().webcamGeneration()),
              int(editor.playback().frameStale()));
        QVERIFY2(failures.isEmpty(), failures.isEmpty() ? "" : qPrintable(failures.first().first().toString()));
        // 30 frames a second; a loaded two-core machine composes far fewer,
        // but a frozen preview shows one or none.
        QVERIFY(times.size() >= 10);
        // The last one is near the end, where playback stopped.
        QVERIFY(*std::max_element(times.cbegin(), times.cend()) >= editor.timeline().durationMs() - 1000);
        // Of the right streams, by a new webcam player where the first one
        // showed the screen (and after a source loaded anew).
        QCOMPARE(firstWebcamPlayer.isNull(), misplaced || playedOn);
        QCOMPARE(lastScreen.size(), screenSize);
        QVERIFY(!bufferedWebcamFrames(editor.playback()).isEmpty());
        for (const VideoPlaybackEngine::WebcamFrame& buffered : std::as_const(bufferedWebcamFrames(editor.playback())))
            QCOMPARE(buffered.frame.size(), webcamSize);
    }

    // A webcam player that fails (Qt's GStreamer back end now and then ends
    // its pipeline with an internal data stream error) is made anew, twice
    // for one source; the third failure is the webcam preview's, and the
    // editor says so.
    void aFailingWebcamPlayerIsMadeAnew()
    {
        const QString path = makeColourRecording(m_dir.filePath(QStringLiteral("webcamfails.mp4")), 3, -1, -1, true);
        QVERIFY(!path.isEmpty());
        VideoEditor editor;
        QVERIFY(showWithFirstFrame(editor, path));
        QSignalSpy failures(&editor, &VideoEditor::operationFailed);
        const QString error = QStringLiteral("Internal data stream error.");
        for (int reload = 0; reload < 2; ++reload) {
            QPointer<QMediaPlayer> failing = editor.playback().webcamPlayer();
            QVERIFY(failing);
            Q_EMIT failing->errorOccurred(QMediaPlayer::ResourceError, error);
            QTRY_VERIFY_WITH_TIMEOUT(failing.isNull() && editor.playback().webcamPlayer(), 10000);
            QVERIFY2(failures.isEmpty(), qPrintable(failures.value(0).value(0).toString()));
        }
        Q_EMIT editor.playback().webcamPlayer()->errorOccurred(QMediaPlayer::ResourceError, error);
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 10000);
        QCOMPARE(failures.first().first().toString(),
                 QStringLiteral("Die Webcamspur konnte nicht als Vorschau abgespielt werden: ") + error);
        QCOMPARE(editor.noticeKind(), VideoEditor::Webcam);
    }

    // While playing, the preview shows the newest webcam picture up to the
    // main picture's time, so a webcam player a frame behind the main one
    // keeps the webcam; one with nothing within half a second of it fails
    // once the wait for a picture runs out.
    void aWebcamPlayerBehindTheMainOne_data()
    {
        QTest::addColumn<qint64>("behindMs");
        QTest::addColumn<bool>("fails");
        QTest::newRow("a frame behind") << qint64(34) << false;
        QTest::newRow("nothing within half a second") << qint64(800) << true;
    }

    void aWebcamPlayerBehindTheMainOne()
    {
        QFETCH(qint64, behindMs);
        QFETCH(bool, fails);
        const QString path = makeColourRecording(m_dir.filePath(QStringLiteral("webcambehind.mp4")), 4, -1, -1, true);
        QVERIFY(!path.isEmpty());
        VideoEditor editor;
        QVERIFY(showWithFirstFrame(editor, path));
        QSignalSpy failures(&editor, &VideoEditor::operationFailed);
        editor.togglePlayback();
        QTRY_VERIFY_WITH_TIMEOUT(playing(editor) && !editor.playback().webcamFrames().isEmpty(), 60000);
        // From here to the verdict no event is handled: the players add no
        // frame in between.
        VideoPlaybackEngine& playback = editor.playback();
        const qint64 nowUs = playback.webcamSourceTime() * 1000;
        VideoPlaybackEngine::WebcamFrame behind = playback.webcamFrames().first();
        behind.startUs = nowUs - behindMs * 1000 - 33333;
        behind.endUs = nowUs - behindMs * 1000;
        bufferedWebcamFrames(playback) = {behind};
        QVERIFY(playing(editor));
        expireWebcamWait(playback);
        if (fails) {
            QCOMPARE(failures.size(), 1);
            QCOMPARE(failures.first().first().toString(),
                     QStringLiteral("Die Webcamspur liefert kein passendes Vorschaubild. Das Video kann erneut "
                                    "geöffnet oder die Webcam ausgeblendet werden."));
        } else {
            QVERIFY2(failures.isEmpty(), qPrintable(failures.value(0).value(0).toString()));
        }
    }

    // A recording damaged in the two ways of damageVideoSample(): at 5.67 s,
    // and where the data breaks off at 3.33 s, well before the end, as Qt's
    // FFmpeg back end plays on with the sound it has read ahead (about a
    // second) before it ends the stream.
    void aFailingPlayerStopsAndLoadsTheSourceAgain_data()
    {
        QTest::addColumn<VideoSampleDamage>("damage");
        QTest::addColumn<int>("sample");
        QTest::newRow("a sample the demuxer refuses") << VideoSampleDamage::Refused << 170;
        QTest::newRow("data that breaks off") << VideoSampleDamage::BrokenOff << 100;
    }

    // Where the player fails at the damage (GStreamer with an error for a
    // refused sample, either back end ending the stream where the data
    // breaks off), the editor stops on the frame it has and says so; a later
    // play loads the source again, and past the broken spot the edit plays
    // to its end. Where the player reads past it (Qt's FFmpeg back end hides
    // a refused sample), the edit plays to its end without a word.
    void aFailingPlayerStopsAndLoadsTheSourceAgain()
    {
        QFETCH(VideoSampleDamage, damage);
        QFETCH(int, sample);
        const qint64 damagedMs = sample * 1000 / 30;
        const QString path = makeColourRecording(m_dir.filePath(QStringLiteral("failing.mp4")), 8);
        QVERIFY(!path.isEmpty());
        QVERIFY(damageVideoSample(path, sample, damage));
        VideoEditor editor;
        QVERIFY(showWithFirstFrame(editor, path));
        QMediaPlayer* player = editor.playback().player();
        auto* play = editor.findChild<QPushButton*>(QStringLiteral("videoPlay"));
        QSignalSpy failures(&editor, &VideoEditor::operationFailed);
        QSignalSpy sources(player, &QMediaPlayer::sourceChanged);
        const auto failed = [&] { return failures.isEmpty() ? QString() : failures.last().first().toString(); };

        // The back end the program chooses where Qt has GStreamer's, as the
        // tests' environment names it (see glimmora_test_cases).
        const bool gstreamer = qEnvironmentVariable("QT_MEDIA_BACKEND") == QLatin1String("gstreamer");
        if (damage == VideoSampleDamage::Refused && !gstreamer) {
            play->click();
            QTRY_VERIFY_WITH_TIMEOUT(playing(editor), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!playing(editor), 20000);
            QVERIFY2(failures.isEmpty(), qPrintable(failed()));
            QCOMPARE(editor.playback().playheadMs(), qint64(8000));
            QCOMPARE(shownSecond(editor), 7);
            return;
        }

        play->click();
        QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), 20000);
        QVERIFY2(failed().startsWith(QStringLiteral("Die Vorschau konnte nicht abgespielt werden: ")),
                 qPrintable(failed()));
        QCOMPARE(editor.noticeKind(), VideoEditor::Playback);
        QTRY_VERIFY(!playing(editor));
        QCOMPARE(play->text(), QStringLiteral("Abspielen"));
        // The player still holds frames decoded before the error; none of
        // them moves the picture or the playhead, and the stream's end is
        // not taken for the end of the edit.
        const qint64 stoppedAt = editor.playback().playheadMs();
        const int second = shownSecond(editor);
        // A refused sample stops the picture before it; where the data breaks
        // off the players still show the two frames after the missing one.
        const qint64 stopsBeforeMs = damagedMs + (damage == VideoSampleDamage::BrokenOff ? 200 : 1);
        QVERIFY2(stoppedAt < stopsBeforeMs, qPrintable(QString::number(stoppedAt)));
        QVERIFY(second >= 0 && second <= damagedMs / 1000);
        QTest::qWait(1500);
        QCOMPARE(editor.playback().playheadMs(), stoppedAt);
        QCOMPARE(shownSecond(editor), second);
        QVERIFY(!playing(editor));
        // GStreamer reports the failure more than once; the editor says it once.
        QCOMPARE(failures.count(), 1);

        // Play loads the source again and goes on from the playhead; the
        // broken spot fails again (GStreamer reports each error twice) and
        // stops again, without a loop of reloads.
        const qsizetype loadsBefore = sources.count();
        const qsizetype failedBefore = failures.count();
        play->click();
        QTRY_VERIFY_WITH_TIMEOUT(sources.count() >= loadsBefore + 2, 30000);
        QCOMPARE(player->source(), QUrl::fromLocalFile(path));
        QTRY_VERIFY_WITH_TIMEOUT(failures.count() > failedBefore, 20000);
        QTRY_VERIFY(!playing(editor));
        QVERIFY2(editor.playback().playheadMs() >= stoppedAt - 100 && editor.playback().playheadMs() < stopsBeforeMs,
                 qPrintable(QString::number(editor.playback().playheadMs())));
        QTest::qWait(500);
        QCOMPARE(sources.count(), loadsBefore + 2);

        // Past the broken spot: a seek shows its frame, and play reaches the end.
        editor.seek(6500);
        QTRY_VERIFY_WITH_TIMEOUT(!editor.playback().frameStale() && shownSecond(editor) == 6, 15000);
        play->click();
        QTRY_VERIFY_WITH_TIMEOUT(playing(editor), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!playing(editor), 15000);
        QCOMPARE(editor.playback().playheadMs(), qint64(8000));
        QCOMPARE(shownSecond(editor), 7);
    }

    // An error reported while the player plays a file that is fine: play again
    // loads the source anew and goes on from the playhead, not from the start.
    void aPlayAfterAPlayerErrorGoesOnFromThePlayhead()
    {
        // Long enough that the error comes well before the end even when a
        // starved test sees the first second late.
        constexpr int seconds = 8;
        constexpr qint64 endMs = seconds * 1000;
        const QString path = makeColourRecording(m_dir.filePath(QStringLiteral("recover.mp4")), seconds);
        QVERIFY(!path.isEmpty());
        VideoEditor editor;
        QVERIFY(showWithFirstFrame(editor, path));
        QMediaPlayer* player = editor.playback().player();
        auto* play = editor.findChild<QPushButton*>(QStringLiteral("videoPlay"));
        QSignalSpy sources(player, &QMediaPlayer::sourceChanged);
        play->click();
        // The picture, not only the playhead, is past the first second (on
        // busy cores the shown frame comes a moment after the playhead).
        QTRY_VERIFY_WITH_TIMEOUT(editor.playback().playheadMs() >= 1200 && shownSecond(editor) >= 1, 15000);
        QVERIFY(playing(editor));
        Q_EMIT player->errorOccurred(QMediaPlayer::ResourceError, QStringLiteral("Internal data stream error."));
        QTRY_VERIFY(!playing(editor));
        QCOMPARE(editor.noticeKind(), VideoEditor::Playback);
        const qint64 stoppedAt = editor.playback().playheadMs();
        const int second = shownSecond(editor);
        QVERIFY(second >= 1);

        QList<int> shown;
        QVideoSink* sink = editor.playback().videoSink();
        const QMetaObject::Connection watch = connect(sink, &QVideoSink::videoFrameChanged, this, [&] {
            if (shown.isEmpty() || shown.last() != shownSecond(editor))
                shown.append(shownSecond(editor));
        });
        const auto unwatch = qScopeGuard([&] { disconnect(watch); });
        QSignalSpy failures(&editor, &VideoEditor::operationFailed);
        // Each play is seen as it starts, so that one that starts and ends
        // between two looks on busy cores still counts.
        bool played = false;
        const QMetaObject::Connection started =
            connect(player, &QMediaPlayer::playbackStateChanged, this, [&](QMediaPlayer::PlaybackState state) {
                played = played || state == QMediaPlayer::PlayingState;
            });
        const auto unwatchStarts = qScopeGuard([&] { disconnect(started); });
        play->click();
        QTRY_VERIFY_WITH_TIMEOUT(sources.count() >= 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(played, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!playing(editor), 15000);
        // On loaded cores GStreamer itself now and then stops a player with
        // the same error: the play stops with its failure said, on the frame
        // shown (the same one, where the new player failed before it showed
        // a later one), and the next one again goes on from the playhead.
        for (qint64 before = stoppedAt, retries = 0; editor.playback().playheadMs() < endMs && retries < 3; ++retries) {
            const qint64 at = editor.playback().playheadMs();
            QCOMPARE(failures.count(), int(retries) + 1);
            QVERIFY2(at >= before, qPrintable(QStringLiteral("%1 ms after %2 ms").arg(at).arg(before)));
            before = at;
            played = false;
            play->click();
            QTRY_VERIFY_WITH_TIMEOUT(played, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!playing(editor), 15000);
        }
        QVERIFY2(stoppedAt < endMs, qPrintable(QStringLiteral("the first play stopped at %1 ms").arg(stoppedAt)));
        QCOMPARE(editor.playback().playheadMs(), endMs);
        // The new player's first frame (second 0) never reached the canvas.
        QVERIFY2(!shown.isEmpty() && *std::min_element(shown.cbegin(), shown.cend()) >= second,
                 qPrintable([&] {
                     QStringList s;
                     for (int i : shown)
                         s << QString::number(i);
                     return s.join(u',');
                 }()));
        QVERIFY(shown.contains(3));
    }

    // The output device follows the saved one; one that is gone means the default.
    void outputDeviceFollowsThePreference()
    {
        QVERIFY(pactl(m_server, {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                 QStringLiteral("sink_name=glimmora_other")}));
        const auto listed = [] {
            for (const QAudioDevice& device : QMediaDevices::audioOutputs()) {
                if (device.id() == "glimmora_other")
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), 10000);
        VideoEditor editor;
        QSettings settings;
        settings.setValue(QStringLiteral("preferences/audioOutputDevice"), QByteArray("glimmora_other"));
        editor.applyPreferences();
        QCOMPARE(editor.playback().audioOutput()->device().id(), QByteArray("glimmora_other"));
        settings.setValue(QStringLiteral("preferences/audioOutputDevice"), PulseAudioServer::sinkName().toUtf8());
        editor.applyPreferences();
        QCOMPARE(editor.playback().audioOutput()->device().id(), PulseAudioServer::sinkName().toUtf8());

        // Back on the other sink, a saved device that is gone means the default.
        settings.setValue(QStringLiteral("preferences/audioOutputDevice"), QByteArray("glimmora_other"));
        editor.applyPreferences();
        settings.setValue(QStringLiteral("preferences/audioOutputDevice"), QByteArray("gone-device"));
        editor.applyPreferences();
        QCOMPARE(editor.playback().audioOutput()->device().id(), QMediaDevices::defaultAudioOutput().id());
        QVERIFY(editor.playback().audioOutput()->device().id() != QByteArray("glimmora_other"));
        settings.remove(QStringLiteral("preferences/audioOutputDevice"));
    }
};

GLIMMORA_PLAIN_TEST_MAIN(PlaybackEndToEndTest)
#include "tst_playbackendtoend.moc"
