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

#include <cmath>

using namespace glimmora;
using namespace glimmora::test;

namespace {
// Bounds that only catch a clean-up or a join that never comes.
constexpr int hangGuardMs = 10000;
}

// Whole exports with the real FFmpeg and ffprobe, from small recordings
// made here: the plain and composed paths, GIF, media tracks, cancel,
// destruction and a protected target.
class ExportRunsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString recording;     // 2 s with sound
    QString longRecording; // 5 s with sound
    QString tone;          // 2 s of sound only
    VideoMediaInfo recordingMedia;
    VideoMediaInfo longMedia;

    Request request(const QString& name) const
    {
        return Request::firstTwoSeconds(recording, dir.filePath(name), recordingMedia);
    }

    static void checkVideo(const QString& path, QSize size, qint64 durationMs, bool sound)
    {
        VideoMediaInfo info;
        QString error;
        QVERIFY2(probe(path, &info, &error), qPrintable(error));
        QCOMPARE(info.displaySize, size);
        QCOMPARE(info.hasAudio, sound);
        QVERIFY2(qAbs(info.durationMs - durationMs) <= 100, qPrintable(QString::number(info.durationMs)));
    }

    // One frame of an exported file, for checking pixels.
    static QImage frameAt(const QString& path, double seconds)
    {
        const QString png = path + QStringLiteral(".frame.png");
        if (!runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-ss", QString::number(seconds), "-i", path,
                                                "-frames:v", "1", png}))
            return {};
        return QImage(png);
    }

    // The longer inputs are made by the functions that use them: each
    // function usually runs as a program of its own.
    void needLongRecording()
    {
        if (!longRecording.isEmpty())
            return;
        const QString path = dir.filePath(QStringLiteral("long.mp4"));
        QVERIFY(makeRecording(path, 5));
        QString error;
        QVERIFY2(probe(path, &longMedia, &error), qPrintable(error));
        longRecording = path;
    }

    void needTone()
    {
        if (!tone.isEmpty())
            return;
        const QString path = dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                   "sine=frequency=880:sample_rate=48000:duration=2", path}));
        tone = path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        recording = dir.filePath(QStringLiteral("recording.mp4"));
        QVERIFY(makeRecording(recording, 2));
        QString error;
        QVERIFY2(probe(recording, &recordingMedia, &error), qPrintable(error));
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

    // A segment far into the file is read through a seeking input: the
    // export starts exactly at the cut, not a frame before or after.
    void plainLateSegmentStartsAtItsCut()
    {
        needLongRecording();
        if (QTest::currentTestFailed())
            return;
        Request r = request(QStringLiteral("late.mp4"));
        r.source = longRecording;
        r.media = longMedia;
        r.segments = {{3000, 4000}};
        r.options.audio = false;
        VideoExportJob job;
        const Outcome outcome = runToEnd(job, r);
        QVERIFY2(outcome.failed.isEmpty(), qPrintable(outcome.failed));
        checkVideo(r.target, QSize(320, 240), 1000, false);
        const QImage first = frameAt(r.target, 0.0);
        const auto difference = [&first](const QImage& other) {
            qint64 sum = 0;
            for (int y = 0; y < first.height(); y += 4)
                for (int x = 0; x < first.width(); x += 4)
                    sum += qAbs(qGray(first.pixel(x, y)) - qGray(other.pixel(x, y)));
            return sum;
        };
        const qint64 atCut = difference(frameAt(longRecording, 3.0));
        QVERIFY(atCut < difference(frameAt(longRecording, 3.0 - 1.0 / 30)));
        QVERIFY(atCut < difference(frameAt(longRecording, 3.0 + 1.0 / 30)));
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
        QVERIFY2(probe(r.target, &info, &error), qPrintable(error));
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

    // The sound of a composed export is the sound of its cuts, in order and
    // in time: a source silent up to a step, then loud; the export is silent
    // for as long as its cuts before the step last, then loud. A late cut
    // reads the sound from shortly before it.
    void composedSoundFollowsCuts_data()
    {
        QTest::addColumn<int>("sourceSeconds");
        QTest::addColumn<int>("stepSeconds");
        QTest::addColumn<QList<VideoSegment>>("segments");
        QTest::addColumn<double>("stepInExport");
        QTest::newRow("a silent cut, then a loud one") << 2 << 1 << QList<VideoSegment>{{100, 700}, {1300, 1900}}
                                                     << 0.6;
        QTest::newRow("a late part across the step") << 5 << 4 << QList<VideoSegment>{{3500, 4500}} << 0.5;
        QTest::newRow("two late cuts, silent, then loud")
            << 5 << 3 << QList<VideoSegment>{{2200, 2800}, {3400, 4000}} << 0.6;
    }

    void composedSoundFollowsCuts()
    {
        QFETCH(int, sourceSeconds);
        QFETCH(int, stepSeconds);
        QFETCH(QList<VideoSegment>, segments);
        QFETCH(double, stepInExport);
        const QString stepped = dir.filePath(QStringLiteral("stepped-%1-%2.mp4").arg(sourceSeconds).arg(stepSeconds));
        QVERIFY(runTool(QStringLiteral("ffmpeg"),
                        {"-v", "error", "-y", "-f", "lavfi", "-i",
                         QStringLiteral("testsrc2=size=320x240:rate=30:duration=%1").arg(sourceSeconds), "-f", "lavfi",
                         "-i",
                         QStringLiteral("aevalsrc=if(gte(t\\,%1)\\,0.5*sin(2*PI*440*t)\\,0):s=48000:d=%2")
                             .arg(stepSeconds)
                             .arg(sourceSeconds),
                         "-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac",
                         stepped}));
        Request r = request(QStringLiteral("composed-sound.mp4"));
        r.source = stepped;
        QString error;
        QVERIFY2(probe(stepped, &r.media, &error), qPrintable(error));
        r.segments = segments;
        r.presentation.background.enabled = true;
        VideoExportJob job;
        const Outcome outcome = runToEnd(job, r);
        QVERIFY2(outcome.failed.isEmpty(), qPrintable(outcome.failed));

        QByteArray samples;
        QVERIFY(runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", r.target, "-map", "0:a:0", "-ac", "1", "-ar",
                                                   "48000", "-f", "s16le", "-"},
                        &samples));
        const auto* pcm = reinterpret_cast<const qint16*>(samples.constData());
        const qsizetype count = samples.size() / 2;
        qint64 lengthMs = 0;
        for (const VideoSegment& segment : segments)
            lengthMs += segment.endMs - segment.startMs;
        QVERIFY2(count > lengthMs * 48 * 9 / 10, qPrintable(QString::number(count)));
        const auto level = [&](double from, double to) {
            double sum = 0.0;
            const qsizetype first = qsizetype(from * 48000);
            const qsizetype last = std::min(count, qsizetype(to * 48000));
            for (qsizetype i = first; i < last; ++i)
                sum += double(pcm[i]) * pcm[i];
            return std::sqrt(sum / double(std::max<qsizetype>(1, last - first)));
        };
        // Each side is looked at up to 20 ms from the step.
        const double quiet = level(0.05, stepInExport - 0.02);
        const double loud = level(stepInExport + 0.02, double(lengthMs) / 1000.0 - 0.05);
        QVERIFY2(quiet < 100.0 && loud > 5000.0, qPrintable(QStringLiteral("%1 %2").arg(quiet).arg(loud)));
    }

    // The recording's separate webcam stream is decoded beside the screen
    // and placed by the presentation.
    void composedWithWebcam()
    {
        const QString withCamera = dir.filePath(QStringLiteral("camera.mp4"));
        QVERIFY(runTool(QStringLiteral("ffmpeg"),
                        {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=2", "-f",
                         "lavfi", "-i", "color=c=0x00ff00:size=160x120:rate=30:duration=2", "-map", "0", "-map", "1",
                         "-metadata:s:v:1", "handler_name=Glimmora Webcam", "-c:v", "libx264", "-preset", "ultrafast",
                         "-bf", "0", "-pix_fmt", "yuv420p", withCamera}));
        Request r = request(QStringLiteral("webcam.mp4"));
        r.source = withCamera;
        QString error;
        QVERIFY2(probe(withCamera, &r.media, &error), qPrintable(error));
        QVERIFY(r.media.hasEditableWebcam());
        r.segments = {{500, 1500}};
        r.presentation.webcam.bounds = QRectF(0.5, 0.5, 0.5, 0.5);
        r.presentation.webcam.borderWidth = 0;
        VideoExportJob job;
        const Outcome outcome = runToEnd(job, r);
        QVERIFY2(outcome.failed.isEmpty(), qPrintable(outcome.failed));
        checkVideo(r.target, QSize(320, 240), 1000, false);
        const QImage frame = frameAt(r.target, 0.5);
        frame.save(QStringLiteral("/tmp/glimmora-export-webcam.png"));
        // The camera's green fills the lower right quarter.
        const QColor camera = frame.pixelColor(240, 180);
        QVERIFY2(camera.green() > 200 && camera.red() < 60 && camera.blue() < 60, qPrintable(camera.name()));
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
        QVERIFY(runTool(QStringLiteral("ffprobe"), {"-v", "error", "-count_packets", "-show_entries",
                                                          "stream=width,height,nb_read_packets", "-of", "json", r.target},
                              &output));
        const QJsonObject stream = QJsonDocument::fromJson(output).object()["streams"].toArray().first().toObject();
        QCOMPARE(stream["width"].toInt(), 200);
        QCOMPARE(stream["height"].toInt(), 150);
        QCOMPARE(stream["nb_read_packets"].toString(), QStringLiteral("10"));
    }

    // Every GIF frame shows the source frame on show at its exact time,
    // across a cut and from a key frame interval's middle: the source's
    // frames carry their number in eight stripes (bit i bright in stripe i).
    void gifFramesShowTheFrameOfTheirTime_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("startMs");
        QTest::addColumn<qint64>("endMs");
        // 15 of 30 frames/s puts every GIF frame on a source frame's start.
        QTest::newRow("15 fps on frame starts") << 15 << qint64(300) << qint64(2000);
        // 12 of 30 puts every second one halfway into a source frame.
        QTest::newRow("12 fps between frame starts") << 12 << qint64(250) << qint64(2100);
    }

    void gifFramesShowTheFrameOfTheirTime()
    {
        QFETCH(int, rate);
        QFETCH(qint64, startMs);
        QFETCH(qint64, endMs);
        const QString numbered = dir.filePath(QStringLiteral("numbered.mp4"));
        if (!QFile::exists(numbered)) {
            QVERIFY(runTool(QStringLiteral("ffmpeg"),
                            {"-v", "error", "-y", "-f", "lavfi", "-i",
                             "color=c=black:size=320x240:rate=30:duration=3,format=gray,"
                             "geq=lum='if(bitand(N,pow(2,floor(X/40))),235,16)',format=yuv420p",
                             "-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "20", numbered}));
        }
        Request r = request(QStringLiteral("numbered-%1.gif").arg(rate));
        r.source = numbered;
        QString error;
        QVERIFY2(probe(numbered, &r.media, &error), qPrintable(error));
        // The timeline is source 0-1 s, then source 1.5-3 s.
        r.segments = {{0, 1000}, {1500, 3000}};
        r.gif = VideoGifOptions{startMs, endMs, 320, rate, true};
        VideoExportJob job;
        const Outcome outcome = runToEnd(job, r);
        QVERIFY2(outcome.failed.isEmpty(), qPrintable(outcome.failed));

        QList<int> expected;
        const qint64 frames = ((endMs - startMs) * rate + 999) / 1000;
        for (qint64 k = 0; k < frames; ++k) {
            // The time in thousandths of a GIF frame: exact, no rounding.
            const qint64 timeline = startMs * rate + k * 1000;
            const qint64 source = timeline + (timeline < 1000 * rate ? 0 : 500 * rate);
            expected << int(source * 30 / (1000 * rate));
        }
        QByteArray pixels;
        QVERIFY(runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", r.target, "-fps_mode", "passthrough", "-f",
                                                   "rawvideo", "-pix_fmt", "gray", "pipe:1"},
                        &pixels));
        const qsizetype frameBytes = 320 * 240;
        QList<int> shown;
        for (qsizetype at = 0; at + frameBytes <= pixels.size(); at += frameBytes) {
            int number = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if (uchar(pixels.at(at + 120 * 320 + bit * 40 + 20)) > 128)
                    number |= 1 << bit;
            }
            shown << number;
        }
        QCOMPARE(shown, expected);
    }

    // Media tracks go through the mix file: the recording's picture with an
    // imported tone instead of its own sound.
    void mediaTrackExport()
    {
        needTone();
        if (QTest::currentTestFailed())
            return;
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

    // A picture track whose second clip comes from later in the recording
    // shows that clip to its end, not its first frame and then black.
    void mediaTrackCutShowsLaterClip()
    {
        needLongRecording();
        if (QTest::currentTestFailed())
            return;
        Request r = request(QStringLiteral("track-cut.mp4"));
        r.source = longRecording;
        r.media = longMedia;
        r.segments = {{0, 3000}};
        r.options.audio = false;
        r.tracks = {mediaTrack("video-0", MediaTrackKind::Video,
                               {recordingClip(0, 0, 1000), recordingClip(1000, 3000, 5000)})};
        VideoExportJob job;
        const Outcome outcome = runToEnd(job, r);
        QVERIFY2(outcome.failed.isEmpty(), qPrintable(outcome.failed));
        checkVideo(r.target, QSize(320, 240), 3000, false);

        const auto difference = [](const QImage& a, const QImage& b) {
            qint64 sum = 0;
            for (int y = 0; y < a.height(); y += 4)
                for (int x = 0; x < a.width(); x += 4)
                    sum += qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
            return sum;
        };
        QImage black(320, 240, QImage::Format_RGB32);
        black.fill(Qt::black);
        // Export time, and the recording's time it must show.
        const QList<std::pair<double, double>> moments{{0.5, 0.5}, {1.1, 3.1}, {2.0, 4.0}, {2.8, 4.8}};
        for (const auto& [at, shown] : moments) {
            const QImage exported = frameAt(r.target, at);
            QVERIFY(!exported.isNull());
            const qint64 expected = difference(exported, frameAt(longRecording, shown));
            QVERIFY2(expected < difference(exported, black) / 4, qPrintable(QStringLiteral("black at %1 s").arg(at)));
            if (at != shown)
                QVERIFY2(expected < difference(exported, frameAt(longRecording, at)),
                         qPrintable(QStringLiteral("uncut picture at %1 s").arg(at)));
        }
    }

    void cancelMidEncode_data()
    {
        QTest::addColumn<bool>("composed");
        QTest::addColumn<bool>("gif");
        QTest::newRow("plain") << false << false;
        QTest::newRow("composed") << true << false;
        // The GIF's palette is made by a child of its own beside the encoder.
        QTest::newRow("gif") << false << true;
    }

    void cancelMidEncode()
    {
        QFETCH(bool, composed);
        QFETCH(bool, gif);
        needLongRecording();
        if (QTest::currentTestFailed())
            return;
        Request r = request(gif ? QStringLiteral("cancelled.gif") : QStringLiteral("cancelled.mp4"));
        r.source = longRecording;
        r.media = longMedia;
        r.segments = {{0, 5000}};
        r.presentation.background.enabled = composed;
        if (gif)
            r.gif = VideoGifOptions{0, 5000, 320, 15, true};
        QFile::remove(r.target);

        VideoExportJob job;
        QSignalSpy cancelled(&job, &VideoExportJob::cancelled);
        QSignalSpy failed(&job, &VideoExportJob::failed);
        QSignalSpy completed(&job, &VideoExportJob::completed);
        QSignalSpy progress(&job, &VideoExportJob::progress);
        QVERIFY(r.startOn(job));
        if (gif) {
            // Cancelled as soon as composed frames go to the encoder and
            // to the palette's child.
            connect(&job, &VideoExportJob::progress, &job, [&job](int percent) {
                if (percent > 0)
                    job.cancel();
            });
            QTRY_COMPARE_WITH_TIMEOUT(cancelled.size(), 1, hangGuardMs);
        } else {
            QTest::qWait(30);
            QVERIFY(completed.isEmpty() && failed.isEmpty());
            job.cancel();
        }
        QCOMPARE(cancelled.size(), 1);
        // A cancel kills the encoder rather than waiting for it; the bound
        // only catches a clean-up that never comes, so it leaves room for a
        // loaded machine. That the encode was cut short shows in the missing
        // target and the absent completion below.
        QTRY_VERIFY_WITH_TIMEOUT(workFolders(dir.path()).isEmpty(), hangGuardMs);
        QTest::qWait(100);
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(failed.isEmpty());
        QVERIFY(completed.isEmpty());
        QVERIFY(!QFile::exists(r.target));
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
        needLongRecording();
        if (QTest::currentTestFailed())
            return;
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
        // Destruction kills the encoder and joins the composing thread; the
        // bound only catches a join that never returns.
        QElapsedTimer clock;
        clock.start();
        job.reset();
        QVERIFY2(clock.elapsed() < hangGuardMs, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(50);
        QCOMPARE(signalCount, 0);
        QVERIFY(workFolders(dir.path()).isEmpty());
        QVERIFY(!QFile::exists(r.target));
    }
};

GLIMMORA_TEST_MAIN(ExportRunsTest)
#include "tst_exportruns.moc"
