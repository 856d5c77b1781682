/*
 * Checks how an audio row turns a media file into waveform peaks, from the choice of bucket count
 * and time limit to the result or error text it shows. The helpers in detail are called directly.
 * Most other tests put a shell script in FFmpeg's place, start a row with setMedia and wait for
 * peaksReady or analysisFailed. The replay script gets its output, log and exit code through
 * WAVEFORM_ variables, which must be set before setMedia starts it. The temporary folder and its
 * source file are shared by the tests, while each builds its own row. The last groups run the real
 * FFmpeg and check that a row's death ends its process.
 */
#include "support/testsession.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videoaudiotrack_p.h"
#include "waveformfixtures.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Two complete blocks: -6.0206 dB at 0 s is a peak of 10^(-6.0206/20) = 0.5, and 0 dB at 0.5 s is
// a peak of 1.0. The second block names its samples before its peak, so a reader that relies on
// one fixed order fails here.
const QByteArray kBlocks = "frame:0    pts:0       pts_time:0\n"
                           "lavfi.astats.Overall.Peak_level=-6.020600\n"
                           "lavfi.astats.Overall.Number_of_samples=1024.000000\n"
                           "frame:1    pts:24000   pts_time:0.5\n"
                           "lavfi.astats.Overall.Number_of_samples=1024.000000\n"
                           "lavfi.astats.Overall.Peak_level=0.000000\n";

// Builds a single block from raw text, so that a test can also pass values that are no valid
// number. The time is in seconds, the peak in dB.
QByteArray block(const QByteArray& pts, const QByteArray& peak, const QByteArray& samples)
{
    return "frame:0 pts:0 pts_time:" + pts + "\nlavfi.astats.Overall.Peak_level=" + peak
        + "\nlavfi.astats.Overall.Number_of_samples=" + samples + "\n";
}

// The stand-in prints what the row would read from FFmpeg.
const QByteArray kReplay = "cat \"$WAVEFORM_OUT\"\ncat \"$WAVEFORM_ERR\" >&2\nexit \"$WAVEFORM_CODE\"\n";

// Signal 0 delivers nothing and only asks whether the process exists. A killed child still exists
// until its parent has collected it, so callers poll this instead of asking once. The id must be
// positive, as kill() takes 0 and negative numbers for groups of processes.
bool processGone(qint64 pid) { return ::kill(pid_t(pid), 0) != 0; }

// An FFmpeg that only sleeps, and tells its process id once it runs.
bool sleepingFfmpeg(ToolFolder& tools)
{
    // exec keeps the process id of the shell, so the id written by echo is that of the sleep
    // itself. Without exec, killing the noted process would leave the sleep running as its child.
    return tools.ffmpeg("echo $$ > '" + QFile::encodeName(tools.file(QStringLiteral("pid"))) + "'\nexec sleep 30\n");
}

// Returns -1 if no id arrives in time. The shell creates the file empty before echo fills it, so
// the wait is for content and not just for the file to exist.
qint64 sleepingPid(const ToolFolder& tools)
{
    QFile file(tools.file(QStringLiteral("pid")));
    if (!QTest::qWaitFor([&] { return file.size() > 0; }, kProcessWaitMs) || !file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().trimmed().toLongLong();
}

} // namespace

// The analysis half of the audio row: buckets, limits, the reading of
// FFmpeg's output, the reuse of results and FFmpeg itself.
class TestWaveformAnalysis : public QObject {
    Q_OBJECT

    QTemporaryDir media;
    QString source; // any readable file for the stand-ins

    QString path(const QString& name) const { return media.filePath(name); }

private Q_SLOTS:
    // The folder must exist before any path is built in it. The replay script never looks at its
    // arguments, so the content of the source file does not matter, only that it can be read.
    void initTestCase()
    {
        QVERIFY(media.isValid());
        source = path(QStringLiteral("source.bin"));
        QVERIFY(writeFile(source, "not really audio"));
    }

    // A bucket covers 20 ms and a started one counts in full: 20 ms need one, 21 ms need two. The
    // count is capped at 16384, which 327661 ms just reach; an hour would otherwise need 180000.
    void bucketCounts_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qsizetype>("buckets");
        QTest::newRow("10 ms") << qint64(10) << qsizetype(1);
        QTest::newRow("20 ms") << qint64(20) << qsizetype(1);
        QTest::newRow("21 ms") << qint64(21) << qsizetype(2);
        QTest::newRow("1 s") << qint64(1000) << qsizetype(50);
        QTest::newRow("327660 ms") << qint64(327'660) << qsizetype(16'383);
        QTest::newRow("one more") << qint64(327'661) << qsizetype(16'384);
        QTest::newRow("one hour") << qint64(3'600'000) << qsizetype(16'384);
    }

    void bucketCounts()
    {
        QFETCH(qint64, duration);
        QFETCH(qsizetype, buckets);
        QCOMPARE(detail::waveformBucketCount(duration), buckets);
    }

    // The limit is a tenth of the duration, held between 30 s and 600 s. Four minutes would give
    // 24 s and are raised to 30 s, ten minutes give 60 s, and a day would give 8640 s and is cut
    // to 600 s. Five and 100 minutes sit exactly on the two bounds.
    void limits_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("limit");
        QTest::newRow("4 minutes") << qint64(240'000) << 30'000;
        QTest::newRow("5 minutes") << qint64(300'000) << 30'000;
        QTest::newRow("10 minutes") << qint64(600'000) << 60'000;
        QTest::newRow("one hour") << qint64(3'600'000) << 360'000;
        QTest::newRow("100 minutes") << qint64(6'000'000) << 600'000;
        QTest::newRow("a day") << qint64(86'400'000) << 600'000;
    }

    void limits()
    {
        QFETCH(qint64, duration);
        QFETCH(int, limit);
        QCOMPARE(detail::waveformAnalysisLimitMs(duration), limit);
    }

    // The file comes after the input whitelists, as for every media input.
    void arguments()
    {
        // Stream 2 and 61234 ms should come back as the map 0:a:2 and a length of 61.234 seconds.
        const QStringList arguments = detail::waveformAnalysisArguments(QStringLiteral("/m/a.mkv"), 2, 61'234);
        const qsizetype input = arguments.indexOf(QStringLiteral("-i"));
        QVERIFY(input > 0);
        QCOMPARE(arguments.at(input + 1), QStringLiteral("/m/a.mkv"));
        // FFmpeg applies options to the next file named after them, so the checks go by position
        // and not just by presence. The info level matters as well: astats logs its closing
        // summary at that level, and the row takes its verdict on silence from there.
        QCOMPARE(arguments.mid(0, 7), QStringList({"-hide_banner", "-loglevel", "info", "-nostats", "-nostdin",
                                                  "-threads", "1"}));
        QCOMPARE(arguments.mid(7, 2), QStringList({"-protocol_whitelist", "file,pipe"}));
        QCOMPARE(arguments.at(9), QStringLiteral("-format_whitelist"));
        // Seven general options, then two whitelists with one value each, put -i at index 11 and
        // the path at 12. Whitelists placed after the input would no longer apply to it.
        QCOMPARE(input, qsizetype(11));
        QCOMPARE(arguments.mid(13, 7), QStringList({"-map", "0:a:2", "-vn", "-sn", "-dn", "-t", "61.234"}));
        QCOMPARE(arguments.at(20), QStringLiteral("-af"));
        // The instance name source_peak marks the log lines that decide on silence; reading_data
        // shows that lines of another astats are ignored.
        QVERIFY(arguments.at(21).startsWith(QStringLiteral("astats@source_peak=metadata=0:reset=0:")));
        // The block values go to standard output, apart from the log on standard error. The colon
        // in pipe:1 is escaped because a plain colon separates filter options.
        QVERIFY(arguments.at(21).endsWith(QStringLiteral("ametadata=mode=print:file='pipe\\:1'")));
        // The null format discards the audio itself, so nothing but the printed values reaches
        // standard output.
        QCOMPARE(arguments.mid(22), QStringList({"-f", "null", "-"}));
    }

    // What FFmpeg prints, and what the row makes of it, over 1000 ms (50
    // buckets of 20 ms; a block of 1024 samples at 48 kHz is 21.3 ms).
    void reading_data()
    {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");
        QTest::addColumn<float>("start"); // peak of 0 .. 20 ms
        QTest::addColumn<float>("middle"); // peak of 500 .. 510 ms
        QTest::addColumn<bool>("silent");
        const QString invalid = QStringLiteral("Die Antwort der Audioanalyse ist ungültig.");
        const QString unusable = QStringLiteral("Die Audiospur konnte nicht ausgewertet werden.");
        const QByteArray silentLog = "[astats@source_peak @ 0x55d0] Peak level dB: -inf\n";
        const QByteArray loudLog = "[astats@source_peak @ 0x55d0] Peak level dB: -17.7\n";

        // The first block lies in the first 20 ms and gives 0.5, the second begins at 500 ms and
        // gives 1.0.
        QTest::newRow("two blocks, lines in either order")
            << kBlocks << loudLog << 0 << QString() << 0.5f << 1.0f << false;
        // Two sources agree here: the block gives a peak of 0, and the log line of the named
        // instance sets the silent flag.
        QTest::newRow("-inf is silence") << block("0", "-inf", "1024") << silentLog << 0 << QString() << 0.0f << 0.0f
                                         << true;
        // 100 dB would be a factor of 100000, yet the value is accepted and drawn as 1.0. Just
        // above it, 100.5 dB, the whole answer is refused instead of cut.
        QTest::newRow("100 dB is full scale") << block("0", "100", "1024") << QByteArray() << 0 << QString() << 1.0f
                                              << 0.0f << false;
        QTest::newRow("100.5 dB") << block("0", "100.5", "1024") << QByteArray() << 0 << invalid << 0.0f << 0.0f
                                  << false;
        QTest::newRow("not a number") << block("0", "nan", "1024") << QByteArray() << 0 << invalid << 0.0f << 0.0f
                                      << false;
        // A block must hold at least one sample, and 2048 are already too many, while the 1024 of
        // the other rows pass.
        QTest::newRow("0 samples") << block("0", "-3", "0") << QByteArray() << 0 << invalid << 0.0f << 0.0f
                                   << false;
        QTest::newRow("2048 samples") << block("0", "-3", "2048") << QByteArray() << 0 << invalid << 0.0f << 0.0f
                                      << false;
        // 86402 s is two seconds past a full day and makes the answer invalid. A time that is
        // merely past the end of the source, such as 2.0 s below, is no error.
        QTest::newRow("time out of range") << block("86402", "-3", "1024") << QByteArray() << 0 << invalid << 0.0f
                                           << 0.0f << false;
        QTest::newRow("no time") << QByteArray("frame:0 pts:0\n") << QByteArray() << 0 << invalid << 0.0f << 0.0f
                                 << false;
        // One overlong line spoils the answer even though two good blocks came before it.
        QTest::newRow("a 5000-byte line") << kBlocks + QByteArray(5000, 'x') + '\n' << QByteArray() << 0 << invalid
                                          << 0.0f << 0.0f << false;
        // Without a line break the length must still be noticed, so the reader cannot wait for the
        // line to end before it checks. The message is the one for invalid output, not the one for
        // output that was cut short.
        QTest::newRow("an overlong unfinished line")
            << kBlocks + QByteArray(5000, 'x') << QByteArray() << 0 << invalid << 0.0f << 0.0f << false;
        // Exit code 0 is not enough: a last line without its line break means that the output is
        // incomplete, and the two good blocks before it are dropped.
        QTest::newRow("ends within a line") << kBlocks + "frame:2 pts:0 pts_" << loudLog << 0 << unusable << 0.0f
                                            << 0.0f << false;
        QTest::newRow("no block at all") << QByteArray("[info] nothing\n") << QByteArray() << 0 << unusable << 0.0f
                                         << 0.0f << false;
        // The blocks are complete, but a nonzero exit code discards them.
        QTest::newRow("FFmpeg failed") << kBlocks << QByteArray() << 1 << unusable << 0.0f << 0.0f << false;
        // The block lies at 2 s, beyond the 1000 ms asked for. It leaves every bucket at 0 but
        // still counts as an answer; otherwise this row would fail like the one without any block.
        QTest::newRow("a block after the end is counted, not drawn")
            << block("2.0", "0", "1024") << QByteArray() << 0 << QString() << 0.0f << 0.0f << false;
        QTest::newRow("other lines are skipped")
            << QByteArray("lavfi.astats.Overall.RMS_level=-3\n") + block("0.5", "0", "1024") << QByteArray() << 0
            << QString() << 0.0f << 1.0f << false;
        // The log holds two verdicts, first -inf and then -17.7 dB. The later one wins, so the
        // source is not silent although its only block is.
        QTest::newRow("the last source line counts")
            << block("0", "-inf", "1024") << silentLog + loudLog << 0 << QString() << 0.0f << 0.0f << false;
        // The peaks are all 0 here too, yet the row is not called silent: that flag comes from the
        // log of the named instance and not from the buckets.
        QTest::newRow("only the named instance counts")
            << block("0", "-inf", "1024") << QByteArray("[Parsed_astats_3 @ 0x1] Peak level dB: -inf\n") << 0
            << QString() << 0.0f << 0.0f << false;
    }

    void reading()
    {
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, code);
        QFETCH(QString, error);
        QFETCH(float, start);
        QFETCH(float, middle);
        QFETCH(bool, silent);
        ToolFolder tools;
        QVERIFY(tools.ffmpeg(kReplay));
        QVERIFY(writeFile(tools.file(QStringLiteral("out")), out));
        QVERIFY(writeFile(tools.file(QStringLiteral("err")), err));
        // The script inherits these variables when it starts. They stay set after the test, so
        // every test that lets a replay run to its end sets its own first.
        qputenv("WAVEFORM_OUT", QFile::encodeName(tools.file(QStringLiteral("out"))));
        qputenv("WAVEFORM_ERR", QFile::encodeName(tools.file(QStringLiteral("err"))));
        qputenv("WAVEFORM_CODE", QByteArray::number(code));

        VideoAudioTrack row(nullptr);
        QCOMPARE(analysisOutcome(row, source, 1000), error);
        QVERIFY(!row.isAnalysing());
        // A failed analysis leaves nothing half done: no peaks, no silent flag, and the same
        // message as error text and tooltip.
        if (!error.isEmpty()) {
            QCOMPARE(row.errorText(), error);
            QCOMPARE(row.toolTip(), error);
            QVERIFY(row.peaks().isEmpty());
            QVERIFY(!row.sourceSilent());
            return;
        }
        // 1000 ms in buckets of 20 ms.
        QCOMPARE(row.peaks().size(), qsizetype(50));
        // QCOMPARE allows floats a small relative difference, so the peak converted from dB need
        // not be exactly 0.5.
        QCOMPARE(row.sourcePeak(0, 20), start);
        QCOMPARE(row.sourcePeak(500, 510), middle);
        // No block in the table touches this stretch, so its buckets keep their initial 0.
        QCOMPARE(row.sourcePeak(100, 400), 0.0f);
        QCOMPARE(row.sourceSilent(), silent);
        QCOMPARE(row.toolTip(), QStringLiteral("Audio"));
        QVERIFY(row.errorText().isEmpty());
    }

    void peakRanges()
    {
        ToolFolder tools;
        QVERIFY(tools.ffmpeg(kReplay));
        QVERIFY(writeFile(tools.file(QStringLiteral("out")), kBlocks));
        qputenv("WAVEFORM_OUT", QFile::encodeName(tools.file(QStringLiteral("out"))));
        // Reading /dev/null gives the script an empty log.
        qputenv("WAVEFORM_ERR", "/dev/null");
        qputenv("WAVEFORM_CODE", "0");
        VideoAudioTrack row(nullptr);
        QSignalSpy ready(&row, &VideoAudioTrack::peaksReady);
        row.setMedia(source, 1000, true, 0);
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, kProcessWaitMs);
        // The first block reaches into the second bucket (20 to 40 ms).
        QCOMPARE(row.sourcePeak(25, 26), 0.5f);
        // The first block ends at 21.3 ms, so it fills the buckets 0 to 20 and 20 to 40 ms but not
        // the one from 40 to 60 ms.
        QCOMPARE(row.sourcePeak(45, 46), 0.0f);
        // Ranges wholly outside the source read as 0, and the end is exclusive: 1000 is already
        // outside a source of 1000 ms.
        QCOMPARE(row.sourcePeak(-500, -1), 0.0f);
        QCOMPARE(row.sourcePeak(1000, 2000), 0.0f);
        // The range is cut to 0 .. 600 ms, which holds both blocks, and the louder one counts.
        QCOMPARE(row.sourcePeak(-500, 600), 1.0f);
        QCOMPARE(row.sourcePeak(510, 505), 1.0f); // a backwards range reads its first bucket
    }

    void unusableSources()
    {
        ToolFolder tools;
        QVERIFY(tools.ffmpeg(kReplay));
        VideoAudioTrack row(nullptr);
        QSignalSpy failed(&row, &VideoAudioTrack::analysisFailed);
        const QString unavailable = QStringLiteral("Die Audioquelle ist nicht verfügbar.");
        const QString missing = path(QStringLiteral("later.wav"));
        // A missing file, a length of 0, one millisecond more than a day, and a folder in place of
        // a file.
        for (const auto& [file, length] : {std::make_pair(missing, qint64(1000)), std::make_pair(source, qint64(0)),
                                           std::make_pair(source, qint64(86'400'001)),
                                           std::make_pair(media.path(), qint64(1000))}) {
            row.setMedia(file, length, true, 0);
            // There is no wait here: these failures are reported from within setMedia, before any
            // process starts.
            QCOMPARE(failed.last().at(0).toString(), unavailable);
        }
        // Such a failure keeps no source, so the file is tried once it is there.
        QVERIFY(writeFile(missing, "now it is"));
        // Path, length and stream are the same as in the first failed call, so only a forgotten
        // failure lets this one start.
        row.setMedia(missing, 1000, true, 0);
        QVERIFY(row.isAnalysing());
        // Ends the running replay before the tools are hidden for the next step.
        row.clear();

        tools.hideEverything();
        row.setMedia(source, 1000, true, 0);
        // The source itself is usable, so the message now names the missing program. This too is
        // reported at once.
        QCOMPARE(failed.last().at(0).toString(), QStringLiteral("FFmpeg ist für die Audiospur nicht verfügbar."));
    }

    void startFailure()
    {
        ToolFolder tools;
        const QString program = tools.file(QStringLiteral("ffmpeg"));
        // The literal is split because a hex escape takes in all hex digits that follow, and the E
        // of ELF is one. The file looks like a program but holds nothing that can be run.
        QVERIFY(writeFile(program, QByteArray("\x7f" "ELF not a program")));
        // With the execute bit the file is found as FFmpeg, so the failure comes from starting it
        // and not from the search.
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        VideoAudioTrack row(nullptr);
        QSignalSpy failed(&row, &VideoAudioTrack::analysisFailed);
        row.setMedia(source, 1000, true, 0);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kProcessWaitMs);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Die Audioanalyse konnte nicht gestartet werden."));
        QVERIFY(!row.isAnalysing());
    }

    void timeLimits_data()
    {
        QTest::addColumn<QString>("timer");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("message");
        // The short source tests the fixed 30 s of the idle timer; the ten minutes of the next row
        // give an overall limit of 60 s, a tenth of the duration.
        QTest::newRow("silent FFmpeg") << "waveformIdleTimer" << qint64(1000) << 30'000
                                       << "Die Audioanalyse antwortet nicht mehr.";
        QTest::newRow("overall limit") << "waveformLimitTimer" << qint64(600'000) << 60'000
                                       << "Die Audioanalyse hat zu lange gedauert.";
    }

    // Each limit ends the analysis and kills FFmpeg at once.
    void timeLimits()
    {
        QFETCH(QString, timer);
        QFETCH(qint64, duration);
        QFETCH(int, interval);
        QFETCH(QString, message);
        ToolFolder tools;
        QVERIFY(sleepingFfmpeg(tools));
        VideoAudioTrack row(nullptr);
        QSignalSpy failed(&row, &VideoAudioTrack::analysisFailed);
        row.setMedia(source, duration, true, 0);
        // The timers are found by object name, so renaming them in the row breaks this test.
        auto* limit = row.findChild<QTimer*>(timer);
        QVERIFY(limit && limit->isActive());
        QCOMPARE(limit->interval(), interval);
        // The id has to be known before the timer is shortened. If the limit struck first, the
        // script could be killed before it wrote the id.
        const qint64 pid = sleepingPid(tools);
        QVERIFY(pid > 0);

        // Replaces the real interval, checked above, by 1 ms, so the timeout path runs without a
        // wait of 30 or 60 s.
        limit->start(1);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kProcessWaitMs);
        QCOMPARE(failed.at(0).at(0).toString(), message);
        QVERIFY(!row.isAnalysing());
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), kProcessWaitMs);
    }

    // The same file, stream and length keep what they have: a running
    // analysis, a result or a failure. Anything else starts afresh.
    void reuse()
    {
        ToolFolder tools;
        // The sleep keeps the first analysis running for as long as the calls below need it.
        QVERIFY(tools.ffmpeg("exec sleep 30\n"));
        VideoAudioTrack row(nullptr);
        row.setMedia(source, 1000, true, 0);
        // The process is a child of the row, so its address tells whether a call kept the analysis
        // or began another.
        QProcess* running = row.findChild<QProcess*>();
        QVERIFY(running);
        QCOMPARE(row.toolTip(), QStringLiteral("Audiospur wird geladen …"));
        row.setMedia(source, 1000, true, 0);
        QCOMPARE(row.findChild<QProcess*>(), running);
        // Only the stream number differs, and that is enough to replace the running process.
        row.setMedia(source, 1000, true, 1);
        QVERIFY(row.findChild<QProcess*>() != running);
        // Forgets the source as well, so the next call with the same values starts the replay
        // instead of keeping an old state.
        row.clear();
        QVERIFY(row.sourcePath().isEmpty());

        QVERIFY(tools.ffmpeg(kReplay));
        QVERIFY(writeFile(tools.file(QStringLiteral("out")), kBlocks));
        qputenv("WAVEFORM_OUT", QFile::encodeName(tools.file(QStringLiteral("out"))));
        qputenv("WAVEFORM_ERR", "/dev/null");
        qputenv("WAVEFORM_CODE", "0");
        QSignalSpy ready(&row, &VideoAudioTrack::peaksReady);
        row.setMedia(source, 1000, true, 0);
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, kProcessWaitMs);
        // Nothing needs to be awaited: a kept result never starts an analysis, so isAnalysing() is
        // false straight after the call.
        row.setMedia(source, 1000, true, 0);
        QVERIFY(!row.isAnalysing());
        QVERIFY(!row.peaks().isEmpty());

        // Another length, or the same file touched, is analysed again.
        row.setMedia(source, 900, true, 0);
        QVERIFY(row.isAnalysing());
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 2, kProcessWaitMs);
        QFile file(source);
        // A file must be open before its times can be set. ReadWrite leaves the content as it is,
        // so the size stays the same and only the time can give the change away.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // A full hour back differs for certain, however coarsely the file system stores times.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(!row.sourceUnchanged());
        row.setMedia(source, 900, true, 0);
        QVERIFY(row.isAnalysing());
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 3, kProcessWaitMs);

        // A failure is not retried for the unchanged file.
        qputenv("WAVEFORM_CODE", "1");
        QSignalSpy failed(&row, &VideoAudioTrack::analysisFailed);
        // A new length is needed to get past the kept result, so that the exit code of 1 can take
        // effect.
        row.setMedia(source, 800, true, 0);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kProcessWaitMs);
        row.setMedia(source, 800, true, 0);
        QVERIFY(!row.isAnalysing());
        QCOMPARE(row.errorText(), QStringLiteral("Die Audiospur konnte nicht ausgewertet werden."));

        // Switching the row off empties and hides it.
        row.show();
        // The row was shown just before because a window that was never shown already counts as
        // hidden, which would make the check below worthless.
        row.setMedia(source, 800, false, 0);
        QVERIFY(row.isHidden());
        QVERIFY(row.errorText().isEmpty());
        QVERIFY(row.sourcePath().isEmpty());
    }

    void fileReplacedWhileAnalysing()
    {
        ToolFolder tools;
        const QString started = tools.file(QStringLiteral("started"));
        const QString go = tools.file(QStringLiteral("go"));
        // The script reports that it runs, then holds back its output until the file go exists. It
        // prints good blocks and exits with 0, so nothing but the replaced source can make the
        // analysis fail.
        QVERIFY(tools.ffmpeg("touch '" + QFile::encodeName(started) + "'\nwhile [ ! -e '" + QFile::encodeName(go)
                             + "' ]; do sleep 0.05; done\ncat \"$WAVEFORM_OUT\"\nexit 0\n"));
        QVERIFY(writeFile(tools.file(QStringLiteral("out")), kBlocks));
        qputenv("WAVEFORM_OUT", QFile::encodeName(tools.file(QStringLiteral("out"))));
        // Uses a file of its own, so the shared source stays as the other tests expect it.
        const QString replaced = path(QStringLiteral("replaced.bin"));
        QVERIFY(writeFile(replaced, "first version"));

        VideoAudioTrack row(nullptr);
        QSignalSpy failed(&row, &VideoAudioTrack::analysisFailed);
        QSignalSpy ready(&row, &VideoAudioTrack::peaksReady);
        row.setMedia(replaced, 1000, true, 0);
        // The script runs by now, so the replacement falls between the start and the end of the
        // analysis.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), kProcessWaitMs);
        QVERIFY(writeFile(replaced + QStringLiteral(".new"), "the second, longer version"));
        // QFile::rename does not overwrite an existing file, so the old one has to go first. The
        // new one has 26 bytes instead of 13 and differs even if both were written at the same
        // moment.
        QVERIFY(QFile::remove(replaced));
        QVERIFY(QFile::rename(replaced + QStringLiteral(".new"), replaced));
        QVERIFY(writeFile(go, "now"));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kProcessWaitMs);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Die Audioquelle wurde während der Analyse geändert."));
        QVERIFY(ready.isEmpty());
        QVERIFY(row.peaks().isEmpty());
    }

    // The real FFmpeg: a tone has peaks and is not silent, digital silence
    // is, and so is nothing else: a tone at -90 dB counts as sound (its
    // blocks, resampled, are too quiet to draw).
    void realFfmpeg_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<float>("lowest"); // of the peak over the whole second
        QTest::addColumn<float>("highest");
        // FFmpeg's sine source has an amplitude of 1/8, so the peak should be near 0.125; the
        // bounds leave room for resampling.
        QTest::newRow("sine") << "sine=f=440:d=1:sample_rate=44100" << false << 0.11f << 0.14f;
        QTest::newRow("anullsrc") << "anullsrc=r=44100:cl=stereo:d=1" << true << 0.0f << 0.0f;
        // 0.125 lowered by 90 dB is about 0.000004. That is far below the upper bound, but it is
        // not digital silence.
        QTest::newRow("-90 dB sine") << "sine=f=440:d=1,volume=-90dB" << false << 0.0f << 0.0001f;
    }

    void realFfmpeg()
    {
        QFETCH(QString, source);
        QFETCH(bool, silent);
        QFETCH(float, lowest);
        QFETCH(float, highest);
        // The path is absolute, so the leading dash of the last tag cannot be taken for an option.
        const QString file = path(QStringLiteral("%1.wav").arg(QTest::currentDataTag()));
        // Float samples keep the quiet tone. In 16 bits it would reach only about 0.13 of one step
        // and could round away to real silence.
        QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                           QStringLiteral("-c:a"), QStringLiteral("pcm_f32le"), file}));
        VideoAudioTrack row(nullptr);
        QCOMPARE(analysisOutcome(row, file, 1000), QString());
        QCOMPARE(row.sourceSilent(), silent);
        const float peak = row.sourcePeak(0, 1000);
        QVERIFY2(peak >= lowest && peak <= highest, qPrintable(QString::number(peak)));
        QVERIFY(row.sourceUnchanged());
    }

    // A file that only claims to be audio cannot make FFmpeg read another
    // file: the input whitelists refuse the concatenation script.
    void craftedFileOpensNothingElse()
    {
        // Real audio in the same folder as the script: if FFmpeg followed the script, it would
        // find this file and deliver peaks. The refusal can therefore not come from a missing
        // file.
        const QString secret = path(QStringLiteral("secret.wav"));
        QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=f=440:d=1"), secret}));
        const QString crafted = path(QStringLiteral("crafted.mp3"));
        // FFmpeg recognises such a script by its first line, whatever the file is called, so the
        // mp3 ending does not keep it from being tried as one.
        QVERIFY(writeFile(crafted, "ffconcat version 1.0\nfile 'secret.wav'\n"));
        VideoAudioTrack row(nullptr);
        QCOMPARE(analysisOutcome(row, crafted, 1000), QStringLiteral("Die Audiospur konnte nicht ausgewertet werden."));
        QVERIFY(row.peaks().isEmpty());
    }

    // Destroying a row mid-analysis kills its FFmpeg.
    void destroyedRowKillsFfmpeg()
    {
        ToolFolder tools;
        QVERIFY(sleepingFfmpeg(tools));
        // Created on the heap so that the test decides when the row dies.
        auto* row = new VideoAudioTrack(nullptr);
        row->setMedia(source, 1000, true, 0);
        // As with the time limits, the id must be read while the process still runs.
        const qint64 pid = sleepingPid(tools);
        QVERIFY(pid > 0);
        delete row;
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), kProcessWaitMs);
    }
};

// Q_OBJECT in a source file needs the generated moc file included after the class, hence the
// include below.
GLIMMORA_TEST_MAIN(TestWaveformAnalysis)
#include "tst_waveformanalysis.moc"
