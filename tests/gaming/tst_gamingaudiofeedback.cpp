// The replay cues: the file check, the built-in announcements, the queue
// with its limit, turns, watchdog and shutdown, and one real playback into a
// private PulseAudio whose sink monitor must carry the announcement.

#include "gaming/gamingaudiofeedback.h"
#include "gaming/gamingaudiofeedback_p.h"
#include "support/pulseaudioserver.h"
#include "support/testsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Returns an empty path when writing fails. The content is just the letter x, so a row that
// expects such a file to be usable also shows that the check does not decode the sound.
QString writeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'x')) != size)
        return {};
    return path;
}

// Seconds of audio in `path`, -1 when ffprobe cannot read it.
double duration(const QString& path)
{
    QProcess probe;
    // The output format leaves one key=value pair on a line, which is what the searches below look
    // for.
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration:stream=channels,sample_rate",
                                            "-of", "default=nw=1", path});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        return -1;
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    // A file that is not mono at 44100 Hz also gives -1, so the caller's range check covers the
    // format too.
    if (!out.contains(QLatin1String("channels=1")) || !out.contains(QLatin1String("sample_rate=44100")))
        return -1;
    // Without a duration in the output the captured text is empty and converts to 0, which the
    // caller's lower bound refuses.
    return QRegularExpression(QStringLiteral("duration=([0-9.]+)")).match(out).captured(1).toDouble();
}

} // namespace

// Except for playsIntoTheSink, the tests that play cues replace the playback with an empty
// function. A cue then stays current until the test emits a signal of its player, the watchdog
// runs out or shutdown() is called.
class GamingAudioFeedbackTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    PulseAudioServer pulse;
    // Kept from initTestCase() so that playsIntoTheSink can say why the server did not start.
    QString pulseError;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // QSignalSpy keeps signal arguments as QVariant, and watchdogEndsAStuckCue reads a Cue
        // back out of one.
        qRegisterMetaType<GamingAudioFeedback::Cue>();
        // Before any cue makes a player: Qt 6.8 reaches PulseAudio once per
        // process, on its first audio output, and never looks again.
        if (!PulseAudioServer::installedExecutable().isEmpty() && pulse.start(&pulseError))
            pulse.exportAddress();
    }
    void init() { QSettings().clear(); }

    void usableFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("usable");
        QTest::newRow("empty path") << QString() << false;
        QTest::newRow("directory") << dir.path() << false;
        QTest::newRow("0 bytes") << writeFile(dir.filePath("empty.mp3"), 0) << false;
        // The limit is 2 * 1024 * 1024 = 2097152 bytes and still belongs to the allowed range:
        // this file is one byte over, the next one exactly on it.
        QTest::newRow("2 MiB + 1") << writeFile(dir.filePath("large.mp3"), 2097153) << false;
        // The mixed case here and in the next row shows that the extension is compared without
        // regard to case.
        QTest::newRow("2 MiB, Mp3") << writeFile(dir.filePath("limit.Mp3"), 2097152) << true;
        QTest::newRow("10 kB WAV") << writeFile(dir.filePath("cue.WAV"), 10240) << true;
        QTest::newRow("ogg") << writeFile(dir.filePath("cue.ogg"), 10240) << false;
        QTest::newRow("relative") << QStringLiteral("cue.WAV") << false;
        QTest::newRow("missing") << dir.filePath("missing.mp3") << false;
        // Needs the file written for the WAV row above. The result is not checked, because a
        // missing link makes its row fail anyway.
        QFile::link(dir.filePath("cue.WAV"), dir.filePath("link.wav"));
        QTest::newRow("link to a file") << dir.filePath("link.wav") << true;
    }
    void usableFiles()
    {
        QFETCH(QString, path);
        QFETCH(bool, usable);
        QCOMPARE(replaySoundFileIsUsable(path), usable);
    }

    void builtInAnnouncements_data()
    {
        QTest::addColumn<int>("cue");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("url");
        QTest::newRow("en started") << 0 << "en" << "qrc:/glimmora/audio/gaming/en/save-started.mp3";
        QTest::newRow("en completed") << 1 << "en" << "qrc:/glimmora/audio/gaming/en/save-completed.mp3";
        QTest::newRow("de started") << 0 << "de" << "qrc:/glimmora/audio/gaming/de/save-started.mp3";
        // A language without recordings and an empty language both end at the German ones.
        QTest::newRow("unknown falls back") << 1 << "fr" << "qrc:/glimmora/audio/gaming/de/save-completed.mp3";
        QTest::newRow("no language") << 0 << "" << "qrc:/glimmora/audio/gaming/de/save-started.mp3";
    }
    void builtInAnnouncements()
    {
        QFETCH(int, cue);
        QFETCH(QString, language);
        QFETCH(QString, url);
        const QUrl source = GamingAudioFeedback::sourceFor(GamingAudioFeedback::Cue(cue), language);
        QCOMPARE(source, QUrl(url));
        // Our own recording: mono, 44.1 kHz, about a second.
        QFile resource(QLatin1Char(':') + source.path());
        QVERIFY(resource.open(QIODevice::ReadOnly));
        // ffprobe is a separate process and cannot see Qt resources, so it gets a real file.
        const QString copy = dir.filePath(QStringLiteral("copy.mp3"));
        // QFile::copy() does not overwrite, and the previous data row left its copy in the shared
        // directory.
        QFile::remove(copy);
        QVERIFY(resource.copy(copy));
        const double seconds = duration(copy);
        QVERIFY2(seconds >= 0.9 && seconds <= 1.2, qPrintable(QString::number(seconds)));
    }

    void customSoundAndFallback()
    {
        GamingAudioFeedback feedback;
        // Nothing is really played, which is just as well for files that hold no sound.
        GamingAudioFeedbackProbe::setStartPlayback(feedback, [](QMediaPlayer*, const QUrl&) {});
        QSignalSpy started(&feedback, &GamingAudioFeedback::cueStarted);
        const QString wav = writeFile(dir.filePath("own.WAV"), 10240);
        // The blackbox gets a usable file and gaming one with a refused extension, so the two
        // calls below show both outcomes; their argument chooses between the two settings.
        QSettings().setValue("blackbox/soundCompleted", wav);
        QSettings().setValue("gaming/soundCompleted", writeFile(dir.filePath("own.ogg"), 10240));
        feedback.playSaveCompleted(true);
        QVERIFY(started.wait(2000));
        QCOMPARE(started.at(0).at(1).toUrl(), QUrl::fromLocalFile(wav));
        // Stands in for the end of the sound. Until the current cue ends, the second one would
        // stay in the queue.
        GamingAudioFeedbackProbe::player(feedback)->mediaStatusChanged(QMediaPlayer::EndOfMedia);
        feedback.playSaveCompleted(false);
        QVERIFY(started.wait(2000));
        // The refused file is replaced by the built-in announcement, German here because no
        // language is stored.
        QCOMPARE(started.at(1).at(1).toUrl(), QUrl("qrc:/glimmora/audio/gaming/de/save-completed.mp3"));
    }

    void queueLimitAndTurns()
    {
        GamingAudioFeedback feedback;
        GamingAudioFeedbackProbe::setStartPlayback(feedback, [](QMediaPlayer*, const QUrl&) {});
        QSignalSpy started(&feedback, &GamingAudioFeedback::cueStarted);
        QSignalSpy finished(&feedback, &GamingAudioFeedback::cueFinished);
        // One request more than the queue takes: 16 are kept and the seventeenth is dropped.
        for (int i = 0; i < 17; ++i)
            feedback.playSaveStarted(false);
        // Nothing starts inside the call that queued it.
        QVERIFY(started.isEmpty());
        QCOMPARE(GamingAudioFeedbackProbe::queued(feedback), 16);
        QVERIFY(started.wait(2000));
        // The cue that starts leaves the queue, so 16 become 15.
        QCOMPARE(GamingAudioFeedbackProbe::queued(feedback), 15);
        // Dropped although 15 are waiting: the cue being played counts towards the limit, and 15 +
        // 1 = 16.
        feedback.playSaveStarted(false);
        QCOMPARE(GamingAudioFeedbackProbe::queued(feedback), 15);

        // The first cue ends; a late signal of its player changes nothing,
        // and the next one starts on a later turn.
        const QPointer<QMediaPlayer> first = GamingAudioFeedbackProbe::player(feedback);
        first->mediaStatusChanged(QMediaPlayer::EndOfMedia);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        // Still one start: the next cue must not begin inside the signal that ended this one.
        QCOMPARE(started.size(), 1);
        if (first)
            first->mediaStatusChanged(QMediaPlayer::InvalidMedia);
        QCOMPARE(finished.size(), 1);
        QVERIFY(started.wait(2000));
        QCOMPARE(started.size(), 2);
        // The second cue has a player of its own, which is why a late signal of the first can be
        // told apart.
        QVERIFY(GamingAudioFeedbackProbe::player(feedback) != first);
        // An error ends a cue just as the end of the sound does, but cueFinished then carries
        // false.
        GamingAudioFeedbackProbe::player(feedback)->errorOccurred(QMediaPlayer::FormatError, {});
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished.at(1).at(1).toBool(), false);
    }

    void watchdogEndsAStuckCue()
    {
        GamingAudioFeedback feedback;
        GamingAudioFeedbackProbe::setTimeout(feedback, 200);
        // Playback that does nothing never reports an end, which leaves the watchdog as the one
        // thing that can finish the cue.
        GamingAudioFeedbackProbe::setStartPlayback(feedback, [](QMediaPlayer*, const QUrl&) {});
        QSignalSpy finished(&feedback, &GamingAudioFeedback::cueFinished);
        feedback.playSaveStarted(true);
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.at(0).at(0).value<GamingAudioFeedback::Cue>(), GamingAudioFeedback::SaveStarted);
        QCOMPARE(finished.at(0).at(1).toBool(), false);
    }

    void shutdownIsFinal()
    {
        GamingAudioFeedback feedback;
        GamingAudioFeedbackProbe::setStartPlayback(feedback, [](QMediaPlayer*, const QUrl&) {});
        QSignalSpy started(&feedback, &GamingAudioFeedback::cueStarted);
        QSignalSpy finished(&feedback, &GamingAudioFeedback::cueFinished);
        // Two requests, so that at shutdown one cue is playing and another is still waiting.
        feedback.playSaveStarted(false);
        feedback.playSaveCompleted(false);
        QVERIFY(started.wait(2000));
        // Both cues are dropped silently: the player goes at once, and cueFinished is emitted for
        // neither of them.
        feedback.shutdown();
        QVERIFY(!GamingAudioFeedbackProbe::player(feedback));
        feedback.playSaveCompleted(false);
        // Starts are made on a later turn, so the event loop has to run before their absence
        // proves anything.
        QTest::qWait(100);
        QCOMPARE(started.size(), 1);
        QVERIFY(finished.isEmpty());
    }

    void playsIntoTheSink()
    {
        if (PulseAudioServer::installedExecutable().isEmpty() || QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("PulseAudio or FFmpeg is not installed");
        // An installed server that did not start is a failure and not a reason to skip.
        QVERIFY2(pulse.isRunning(), qPrintable(pulseError));
        QProcess recorder;
        const QString recording = dir.filePath(QStringLiteral("sink.wav"));
        // Stopped by the test once the cue has played; the length is a bound.
        recorder.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "pulse", "-i", PulseAudioServer::monitorName(),
                                                  "-t", "60", "-ac", "1", recording});
        QVERIFY(recorder.waitForStarted(5000));
        // Played only once the recorder takes the monitor's sound in.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(recording).size() > 8192, 10000);

        // Here the real playback stays in place, so the built-in announcement goes through Qt
        // Multimedia to the private server.
        GamingAudioFeedback feedback;
        QSignalSpy finished(&feedback, &GamingAudioFeedback::cueFinished);
        feedback.playSaveStarted(false);
        QVERIFY(finished.wait(6000));
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        // A little more of the monitor (half a second), so that the cue's
        // end is in the file however late the sink played it, then 'q' ends
        // the recorder as a user at its terminal would.
        const qint64 atTheEnd = QFileInfo(recording).size();
        // Half a second is taken as 48000 bytes, which fits 16-bit mono at 48 kHz with its 96000
        // bytes a second. Running out of time is just noted, because the volume check below gives
        // the verdict.
        if (!QTest::qWaitFor([&] { return QFileInfo(recording).size() > atTheEnd + 48000; }, 20000))
            qInfo("the monitor gave less than half a second more; what it gave decides");
        // Ending this way lets ffmpeg finish the WAV header; a killed process could leave wrong
        // lengths in it.
        recorder.write("q");
        recorder.closeWriteChannel();
        QVERIFY(recorder.waitForFinished(30000));

        QProcess volume;
        // volumedetect writes its result to the log at info level, hence the higher verbosity and
        // the reading of standard error. The null output throws the sound itself away.
        volume.start(QStringLiteral("ffmpeg"), {"-v", "info", "-i", recording, "-af", "volumedetect", "-f", "null", "-"});
        QVERIFY(volume.waitForFinished(10000));
        const QString report = QString::fromUtf8(volume.readAllStandardError());
        const double peak = QRegularExpression(QStringLiteral("max_volume: (-?[0-9.]+) dB")).match(report).captured(1).toDouble();
        // Without a match the peak would convert to 0, which is above -30, so the text must be
        // looked for separately. A silent recording has a peak far below the bound.
        QVERIFY2(report.contains(QLatin1String("max_volume")) && peak > -30, qPrintable(report.right(400)));
    }
};

GLIMMORA_TEST_MAIN(GamingAudioFeedbackTest)
#include "tst_gamingaudiofeedback.moc"
