// The editor's playback on its own: the segment clock, seeking, which
// frames are shown, the filmstrip pictures, scrubbing against a player that
// never delivers, the webcam frame buffer and the plan of how an edit plays.

#include "support/testsession.h"
#include "video/editor/playbackfixtures.h"
#include "video/editor/playerseekgate_p.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videoplaybackengine_p.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videofilmstrip.h"
#include "video/mediamix.h"
#include "video/mediatracks.h"
#include "video/videofixtures.h"
#include "video/videotimeline.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSignalSpy>
#include <QVideoSink>

#include <algorithm>
#include <cmath>

using namespace glimmora;
using namespace glimmora::test;
using Span = glimmora::DirectPlaybackSpan;

Q_DECLARE_METATYPE(QList<Span>)
Q_DECLARE_METATYPE(QList<VideoSegment>)

namespace {

QList<VideoSegment> segments(std::initializer_list<std::pair<qint64, qint64>> ranges)
{
    QList<VideoSegment> list;
    for (const auto& [start, end] : ranges)
        list.append(VideoSegment{start, end});
    return list;
}

MediaTrack audioTrack(const QString& id, const QList<MediaClip>& clips, bool enabled = true)
{
    return track(id, MediaTrackKind::Audio, clips, enabled);
}

MediaTrack videoTrack(const QString& id, const QList<MediaClip>& clips, bool enabled = true)
{
    return track(id, MediaTrackKind::Video, clips, enabled);
}

VideoMediaInfo recordingInfo(qint64 durationMs, bool webcam)
{
    VideoMediaInfo info;
    info.durationMs = durationMs;
    info.displaySize = QSize(64, 48);
    if (webcam) {
        info.webcamStreamIndex = 1;
        info.webcamVideoOrdinal = 1;
        info.webcamSize = QSize(32, 24);
        info.webcamDurationMs = durationMs;
    }
    return info;
}

QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class VideoPlaybackTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_plain;  // 1 s, 64 x 48, MPEG-4 part 2 without B-frames
    QString m_webcam; // the same with a 32 x 24 webcam stream
    qint64 m_webcamBytes = 0;
    QString m_long;   // 6 s, 320 x 240, with B-frames, made by the first test that needs it

    const QString& longRecording()
    {
        if (m_long.isEmpty())
            m_long = makeColourRecording(m_dir.filePath(QStringLiteral("long.mp4")), 6);
        return m_long;
    }

    // The editor on the 1 s recording, its first frame shown, with only the
    // test's frames reaching it from now on and no preview job running or
    // waiting.
    bool openWithoutPlayerFrames(VideoEditor& editor)
    {
        editor.resize(800, 600);
        editor.show();
        return openAndWait(editor, m_plain) && cutOffPlayerFrames(editor);
    }

private Q_SLOTS:
    // A seek made while the player's picture of the previous one is still
    // on its way is held; the newest held seek goes out once it arrived,
    // and the ones in between never reach the player.
    void aSeekWaitsForThePictureOfTheLastOne()
    {
        QTemporaryDir dir;
        const QString path = makeColourRecording(dir.filePath(QStringLiteral("gate.mp4")), 4);
        QVERIFY(!path.isEmpty());
        QMediaPlayer player;
        QVideoSink sink;
        player.setVideoOutput(&sink);
        PlayerSeekGate gate;
        gate.attach(&player, &sink);
        QList<qint64> frames;
        connect(&sink, &QVideoSink::videoFrameChanged, this, [&frames](const QVideoFrame& frame) {
            if (frame.isValid())
                frames.append(frame.startTime());
        });
        player.setSource(QUrl::fromLocalFile(path));
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), QMediaPlayer::LoadedMedia, kLoadWaitMs);
        player.pause();
        QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), kLoadWaitMs);
        const qint64 lead = frames.first(); // the first frame is the file's first
        frames.clear();

        gate.seek(1000);
        gate.seek(2000);
        gate.seek(3001);
        QVERIFY(gate.awaitingFrame());
        QCOMPARE(gate.heldSeekMs(), qint64(3001));
        QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty() && frames.last() - lead >= 3'000'000, 10000);
        QTRY_VERIFY(!gate.awaitingFrame());
        QCOMPARE(gate.heldSeekMs(), qint64(-1));
        for (const qint64 start : std::as_const(frames))
            QVERIFY2(start - lead < 2'000'000 || start - lead >= 3'000'000, qPrintable(QString::number(start)));
        QCOMPARE(player.error(), QMediaPlayer::NoError);

        // A picture that never comes holds a seek for at most a second; a
        // seek whose own picture never comes is made again a few times, well
        // after that (a loaded pipeline can drop one), then no more.
        using Gate = PlayerSeekGate;
        QMediaPlayer silent;
        Gate stuck;
        stuck.attach(&silent, nullptr);
        stuck.seek(500);
        stuck.seek(700);
        QCOMPARE(stuck.heldSeekMs(), qint64(700));
        QTRY_COMPARE_WITH_TIMEOUT(stuck.heldSeekMs(), qint64(-1), 3 * Gate::kFrameWaitMs);
        QCOMPARE(stuck.seeksMade(), 2); // the held seek went out, not the first one again
        QTRY_VERIFY_WITH_TIMEOUT(!stuck.awaitingFrame(), 3 * Gate::kFrameWaitMs);
        QCOMPARE(stuck.seeksMade(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(stuck.seeksMade(), 2 + Gate::kSeekRetries,
                                  (Gate::kSeekRetries + 1) * Gate::kRetryWaitMs);
        QTest::qWait(Gate::kRetryWaitMs + 300);
        QCOMPARE(stuck.seeksMade(), 2 + Gate::kSeekRetries);

        // A reset gate asks nothing again; the picture of a pause is asked
        // for only where the caller says where it is.
        stuck.seek(900);
        stuck.reset();
        QVERIFY(!stuck.awaitingFrame());
        stuck.expectFrame();
        QTest::qWait(Gate::kRetryWaitMs + 300);
        QCOMPARE(stuck.seeksMade(), 3 + Gate::kSeekRetries);
        QVERIFY(!stuck.awaitingFrame());
        stuck.expectFrame(0);
        QTRY_COMPARE_WITH_TIMEOUT(stuck.seeksMade(), 4 + Gate::kSeekRetries, 2 * Gate::kRetryWaitMs);
    }

    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_plain = makeRecording(m_dir.filePath(QStringLiteral("plain.mp4")), RecordingRecipe{{QString()}});
        m_webcam = makeRecording(m_dir.filePath(QStringLiteral("webcam.mp4")), RecordingRecipe{{}, 1});
        QVERIFY(!m_plain.isEmpty() && !m_webcam.isEmpty());
        m_webcamBytes = QFileInfo(m_webcam).size();
    }

    // --- the segment clock ---------------------------------------------------------

    void segmentClock_data()
    {
        QTest::addColumn<QList<Span>>("spans");
        QTest::addColumn<qint64>("timelineMs");
        QTest::addColumn<int>("piece");
        QTest::addColumn<qint64>("sourceMs");

        // Kept segments 1000-2000, 3000-3500, 3500-4000: timeline starts 0, 1000, 1500.
        const QList<Span> none;
        QTest::newRow("start") << none << qint64(0) << 0 << qint64(1000);
        QTest::newRow("inside first") << none << qint64(400) << 0 << qint64(1400);
        QTest::newRow("end of first is the second") << none << qint64(1000) << 1 << qint64(3000);
        QTest::newRow("inside second") << none << qint64(1250) << 1 << qint64(3250);
        QTest::newRow("third") << none << qint64(1700) << 2 << qint64(3700);
        QTest::newRow("timeline end") << none << qint64(2000) << 2 << qint64(4000);
        QTest::newRow("before the start") << none << qint64(-30) << 0 << qint64(1000);

        // Spans: timeline 200 .. 700 plays 0 .. 500, 700 .. 900 plays 2000 .. 2200.
        const QList<Span> spans{{200, 0, 500}, {700, 2000, 2200}};
        QTest::newRow("span before the first") << spans << qint64(50) << 0 << qint64(0);
        QTest::newRow("span inside") << spans << qint64(450) << 0 << qint64(250);
        QTest::newRow("span boundary") << spans << qint64(700) << 1 << qint64(2000);
        QTest::newRow("span past the end") << spans << qint64(5000) << 1 << qint64(2200);
    }

    void segmentClock()
    {
        QFETCH(QList<Span>, spans);
        QFETCH(qint64, timelineMs);
        QFETCH(int, piece);
        QFETCH(qint64, sourceMs);

        VideoTimeline timeline;
        timeline.segments = segments({{1000, 2000}, {3000, 3500}, {3500, 4000}});
        const VideoPlaybackClock clock(timeline, spans);
        const int found = clock.pieceAt(timelineMs);
        QCOMPARE(found, piece);
        QCOMPARE(clock.sourceTime(timelineMs, found), sourceMs);
    }

    void timelineTimeClampsIntoThePiece()
    {
        VideoTimeline timeline;
        timeline.segments = segments({{1000, 2000}, {3000, 3500}, {3500, 4000}});
        const QList<Span> none;
        const VideoPlaybackClock bySegments(timeline, none);
        QCOMPARE(bySegments.timelineTime(1, 2500), qint64(1000)); // before the piece: its start
        QCOMPARE(bySegments.timelineTime(1, 3250), qint64(1250));
        QCOMPARE(bySegments.timelineTime(1, 9999), qint64(1500)); // after it: its end
        QCOMPARE(bySegments.timelineTime(7, 3700), qint64(1700)); // never past the last segment
        const QList<Span> spans{{200, 0, 500}, {700, 2000, 2200}};
        const VideoPlaybackClock bySpans(timeline, spans);
        QCOMPARE(bySpans.timelineTime(1, 2100), qint64(800));
        QCOMPARE(bySpans.timelineTime(0, 600), qint64(700));
    }

    void seekClampsAndKeepsPendingSeeks()
    {
        VideoTimeline timeline;
        VideoPlaybackEngine engine(timeline);
        engine.seek(500); // no segments: nothing happens
        QCOMPARE(engine.playheadMs(), qint64(0));

        timeline.segments = segments({{0, 1000}, {2000, 3000}});
        engine.seek(-50);
        QCOMPARE(engine.playheadMs(), qint64(0));
        engine.seek(999999);
        QCOMPARE(engine.playheadMs(), qint64(2000));
        // At the very end the source time is one frame before the end.
        QCOMPARE(engine.playheadSourceMs(), qint64(3000 - 33));
        engine.seek(1500);
        QCOMPARE(engine.playbackSegment(), 1);
        QCOMPARE(engine.playheadSourceMs(), qint64(2500));
        QCOMPARE(engine.playerSeeks(), qint64(0)); // no source: kept for later
    }

    void arrivalTolerance_data()
    {
        QTest::addColumn<qint64>("distance");
        QTest::addColumn<bool>("arrived");
        QTest::newRow("120 ms") << qint64(120) << true;
        QTest::newRow("121 ms") << qint64(121) << false;
    }

    void arrivalTolerance()
    {
        QFETCH(qint64, distance);
        QFETCH(bool, arrived);
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_plain));
        QVERIFY(waitFirstFrame(editor));
        QCOMPARE(editor.timeline().frameDurationMs(), qint64(33));
        const qint64 position = editor.playback().player()->position();
        awaitSeekArrival(editor.playback(), position + distance);
        editor.playback().followPlayer();
        QCOMPARE(!editor.playback().awaitingSeekArrival(), arrived);
    }

    void coversRule_data()
    {
        QTest::addColumn<qint64>("startUs");
        QTest::addColumn<qint64>("endUs");
        QTest::addColumn<qint64>("sourceMs");
        QTest::addColumn<bool>("covers");
        QTest::newRow("inside") << qint64(400000) << qint64(433333) << qint64(410) << true;
        QTest::newRow("starts at (s + 1) ms") << qint64(411000) << qint64(444333) << qint64(410) << true;
        QTest::newRow("starts after (s + 1) ms") << qint64(411001) << qint64(444333) << qint64(410) << false;
        QTest::newRow("ends exactly at s") << qint64(376667) << qint64(410000) << qint64(410) << false;
        QTest::newRow("ends just after s") << qint64(376667) << qint64(410001) << qint64(410) << true;
        QTest::newRow("no start") << qint64(-1) << qint64(10000) << qint64(0) << false;
    }

    void coversRule()
    {
        QFETCH(qint64, startUs);
        QFETCH(qint64, endUs);
        QFETCH(qint64, sourceMs);
        QFETCH(bool, covers);
        VideoEditor editor;
        setDisplayedFrame(editor.playback(), startUs, endUs);
        QCOMPARE(editor.playback().frameContains(sourceMs), covers);
    }

    // A paused editor waiting for the playhead's frame takes only a frame
    // that covers it; a frame without an end lasts one timeline frame.
    void acceptedFrames()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_plain));
        QVERIFY(waitFirstFrame(editor));
        QCOMPARE(editor.playback().frameOffsetUs(), qint64(0)); // no B-frames: nothing to take off
        // Keep the player's own frames out of the way.
        QObject::disconnect(editor.playback().videoSink(), nullptr, &editor.playback(), nullptr);
        const QSize size(64, 48);

        awaitSourceFrame(editor.playback(), 500);
        editor.playback().acceptVideoFrame(syntheticFrame(size, 400000, 500000, Qt::green)); // ends at 500 ms: not it
        QVERIFY(editor.playback().frameStartUs() != 400000);
        editor.playback().acceptVideoFrame(syntheticFrame(size, 501000, 501000, Qt::blue)); // no end of its own
        QCOMPARE(editor.playback().frameStartUs(), qint64(501000));
        QCOMPARE(editor.playback().frameEndUs(), qint64(501000 + 33000));
        QVERIFY(!editor.playback().frameStale());
        QCOMPARE(editor.playback().displayedFrameImage().pixelColor(10, 10), QColor(Qt::blue));
        QCOMPARE(editor.playback().displayedFrameImage().size(), size);

        // Paused after a seek, a late frame from before the seek never
        // replaces the frame of the new position.
        editor.seek(800);
        QVERIFY(editor.playback().frameStale());
        editor.playback().acceptVideoFrame(syntheticFrame(size, 533000, 566000, Qt::red));
        QCOMPARE(editor.playback().frameStartUs(), qint64(501000));
        editor.playback().acceptVideoFrame(syntheticFrame(size, 800000, 833333, Qt::yellow));
        QCOMPARE(editor.playback().frameStartUs(), qint64(800000));
        QVERIFY(editor.findChild<QAction*>(QStringLiteral("videoCaptureFrame"))->isEnabled());
    }

    // After a player error the frames it still hands over (decoded before
    // the error, ahead of where the editor stopped) leave the canvas alone.
    void aFailedPlayerFrameIsNotShown()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_plain));
        QVERIFY(waitFirstFrame(editor));
        QObject::disconnect(editor.playback().videoSink(), nullptr, &editor.playback(), nullptr);
        const QSize size(64, 48);
        awaitSourceFrame(editor.playback(), 500);
        editor.playback().acceptVideoFrame(syntheticFrame(size, 501000, 534000, Qt::blue));
        QCOMPARE(editor.playback().frameStartUs(), qint64(501000));

        Q_EMIT editor.playback().player()->errorOccurred(QMediaPlayer::ResourceError,
                                                  QStringLiteral("Internal data stream error."));
        // Even one that would suit the playhead.
        editor.playback().acceptVideoFrame(syntheticFrame(size, 500500, 533000, Qt::red));
        QCOMPARE(editor.playback().frameStartUs(), qint64(501000));
        QCOMPARE(editor.playback().displayedFrameImage().pixelColor(10, 10), QColor(Qt::blue));
        QCOMPARE(editor.noticeKind(), VideoEditor::Playback);
    }

    // A player's error while playing stops on the frame shown: the playhead
    // followed the player's position, which runs ahead of the pictures with
    // the sound the player has read, and goes back to that frame. Paused, the
    // playhead stays where it was put (the frame may still be on its way).
    void aPlayerErrorStopsThePlayheadOnTheFrameShown_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<qint64>("playheadMs");
        QTest::addColumn<qint64>("stopsAtMs");
        QTest::newRow("playing, the position ahead of the frame") << true << qint64(640) << qint64(500);
        QTest::newRow("playing, inside the frame's time") << true << qint64(520) << qint64(500);
        QTest::newRow("paused, the playhead away from the frame") << false << qint64(640) << qint64(640);
    }
    void aPlayerErrorStopsThePlayheadOnTheFrameShown()
    {
        QFETCH(bool, playing);
        QFETCH(qint64, playheadMs);
        QFETCH(qint64, stopsAtMs);
        VideoEditor editor;
        QVERIFY(openWithoutPlayerFrames(editor));
        QMediaPlayer* player = editor.playback().player();
        if (playing) {
            editor.togglePlayback();
            QTRY_COMPARE(player->playbackState(), QMediaPlayer::PlayingState);
        }
        // No event between these: the player's position cannot move the
        // playhead meanwhile.
        setDisplayedFrame(editor.playback(), 500000, 533333);
        placePlayhead(editor.playback(), playheadMs);
        QSignalSpy moved(&editor.playback(), &VideoPlaybackEngine::playheadMoved);
        Q_EMIT player->errorOccurred(QMediaPlayer::ResourceError, QStringLiteral("Internal data stream error."));
        QCOMPARE(editor.playback().playheadMs(), stopsAtMs);
        QCOMPARE(editor.noticeKind(), VideoEditor::Playback);
        QTRY_VERIFY(player->playbackState() != QMediaPlayer::PlayingState);
        QCOMPARE(editor.playback().playheadMs(), stopsAtMs);
        if (stopsAtMs != playheadMs)
            QVERIFY(!moved.isEmpty());
    }

    // While playing, the frame that reaches the end of a piece sends the
    // cut's seek at once, before the player's position passes the end (and
    // a frame of the cut range is decoded); other frames, a piece that
    // runs on without a gap and the last piece send none.
    void cutSeekGoesOutWithThePieceLastFrame_data()
    {
        QTest::addColumn<QList<VideoSegment>>("kept");
        QTest::addColumn<qint64>("frameStartUs");
        QTest::addColumn<qint64>("frameEndUs");
        QTest::addColumn<qint64>("seekTo"); // -1: no seek
        const QList<VideoSegment> oneCut = segments({{0, 3000}, {4000, 6000}});
        QTest::newRow("the last frame") << oneCut << qint64(2966667) << qint64(3000000) << qint64(4001);
        QTest::newRow("the frame before it") << oneCut << qint64(2933333) << qint64(2966667) << qint64(-1);
        QTest::newRow("a frame reaching past an end between frames")
            << segments({{0, 2990}, {4000, 6000}}) << qint64(2966667) << qint64(3000000) << qint64(4001);
        QTest::newRow("the next piece runs on") << segments({{0, 3000}, {3000, 3500}, {4000, 6000}})
                                               << qint64(2966667) << qint64(3000000) << qint64(-1);
        QTest::newRow("the last piece") << segments({{0, 3000}}) << qint64(2966667) << qint64(3000000)
                                        << qint64(-1);
    }

    void cutSeekGoesOutWithThePieceLastFrame()
    {
        QFETCH(QList<VideoSegment>, kept);
        QFETCH(qint64, frameStartUs);
        QFETCH(qint64, frameEndUs);
        QFETCH(qint64, seekTo);
        QVERIFY(!longRecording().isEmpty());
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_long));
        QVERIFY(waitFirstFrame(editor));
        QVERIFY(editor.timeline().commit(kept, {}, editor.timeline().presentation, QStringLiteral("cuts")));
        QCOMPARE(editor.timeline().segments, kept);
        editor.seek(0);
        QTRY_VERIFY_WITH_TIMEOUT(!editor.playback().frameStale(), 10000);
        // Only the test's frames reach the editor; the player plays on, far
        // from the end of the first piece.
        QObject::disconnect(editor.playback().videoSink(), nullptr, &editor.playback(), nullptr);
        editor.togglePlayback();
        QTRY_COMPARE_WITH_TIMEOUT(editor.playback().player()->playbackState(), QMediaPlayer::PlayingState, 10000);
        const qint64 seeks = editor.playback().playerSeeks();
        const qint64 offset = editor.playback().frameOffsetUs();
        editor.playback().acceptVideoFrame(syntheticFrame(editor.mediaInfo().displaySize, frameStartUs + offset,
                                                  frameEndUs + offset));
        QCOMPARE(editor.playback().frameStartUs(), frameStartUs);
        QVERIFY(editor.playback().player()->position() < 2500);
        QCoreApplication::processEvents();
        if (seekTo < 0) {
            QCOMPARE(editor.playback().playerSeeks(), seeks);
            QCOMPARE(editor.playback().playbackSegment(), 0);
        } else {
            QCOMPARE(editor.playback().playerSeeks(), seeks + 1);
            QCOMPARE(editor.playback().lastPlayerSeekMs(), seekTo);
            QCOMPARE(editor.playback().playbackSegment(), 1);
            const qint64 cut = kept.first().endMs - kept.first().startMs;
            const qint64 playheadMs = editor.playback().playheadMs();
            QVERIFY2(playheadMs >= cut && playheadMs <= cut + 33, qPrintable(QString::number(playheadMs)));
            // The player's position, still before the cut, sends no second seek.
            editor.playback().followPlayer();
            QCOMPARE(editor.playback().playerSeeks(), seeks + 1);
        }
        editor.togglePlayback();
    }

    // While the gate awaits a picture (of a pause, or the seek before), a
    // seek it holds asked again for the same position is no new seek; the
    // held one goes out and brings its frame.
    void aHeldSeekIsAskedOnce()
    {
        QVERIFY(!longRecording().isEmpty());
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_long));
        QVERIFY(waitFirstFrame(editor));
        editor.playback().seekGate()->expectFrame();
        const qint64 seeks = editor.playback().playerSeeks();
        editor.seek(3000);
        QCOMPARE(editor.playback().playerSeeks(), seeks + 1);
        QCOMPARE(editor.playback().seekGate()->heldSeekMs(), qint64(3001));
        editor.seek(3000);
        QCOMPARE(editor.playback().playerSeeks(), seeks + 1);
        // Another position replaces the held one and counts.
        editor.seek(3500);
        QCOMPARE(editor.playback().playerSeeks(), seeks + 2);
        QCOMPARE(editor.playback().seekGate()->heldSeekMs(), qint64(3501));
        QTRY_VERIFY_WITH_TIMEOUT(!editor.playback().frameStale() && editor.playback().frameContains(3500), 10000);
        QCOMPARE(editor.playback().playerSeeks(), seeks + 2);
    }

    // While playing, every row shows the playhead to the pixel (the rows
    // repaint when it reaches another one, not on every position report);
    // once paused they show exactly where it stopped.
    void rowsFollowThePlayheadToThePixel()
    {
        QVERIFY(!longRecording().isEmpty());
        VideoEditor editor;
        editor.resize(900, 700);
        editor.show();
        QVERIFY(openAndWait(editor, m_long));
        QVERIFY(waitFirstFrame(editor));
        auto* strip = editor.findChild<VideoFilmstrip*>();
        auto* sound = editor.findChild<VideoAudioTrack*>();
        QVERIFY(strip && sound);
        const auto pixel = [&] { return std::lround(strip->xFor(editor.playback().playheadMs())); };

        editor.togglePlayback();
        QTRY_COMPARE_WITH_TIMEOUT(editor.playback().player()->playbackState(), QMediaPlayer::PlayingState, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(editor.playback().playheadMs() > 1000, 10000);
        QCOMPARE(std::lround(strip->xFor(strip->playhead())), pixel());
        QCOMPARE(sound->playhead(), strip->playhead());

        editor.togglePlayback();
        QTRY_VERIFY(editor.playback().player()->playbackState() != QMediaPlayer::PlayingState);
        QVERIFY(editor.playback().playheadMs() > 1000);
        QCOMPARE(strip->playhead(), editor.playback().playheadMs());
        QCOMPARE(sound->playhead(), editor.playback().playheadMs());
    }

    // --- filmstrip pictures -------------------------------------------------------

    // A decoded frame is not converted when it arrives: the preview's job
    // converts it off the GUI thread and the editor keeps that picture; a
    // synchronous user converts a frame no job has reached yet, once.
    void framesAreConvertedByThePreviewJob()
    {
        VideoEditor editor;
        QVERIFY(openWithoutPlayerFrames(editor));
        const QSize size = editor.mediaInfo().displaySize;

        QSignalSpy shown(&editor, &VideoEditor::presentationPreviewFrameDisplayed);
        awaitSourceFrame(editor.playback(), 500);
        editor.playback().acceptVideoFrame(syntheticFrame(size, 501000, 534000, Qt::blue));
        QCOMPARE(editor.playback().frameStartUs(), qint64(501000));
        QVERIFY(editor.playback().frameConversionPending());
        QVERIFY(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 10000));
        QVERIFY(!editor.playback().frameConversionPending()); // the job's picture is kept
        QCOMPARE(editor.preview().image().pixelColor(size.width() / 2, size.height() / 2),
                 QColor(Qt::blue));
        QCOMPARE(editor.playback().displayedFrameImage().pixelColor(1, 1), QColor(Qt::blue));
        QCOMPARE(editor.playback().displayedFrameImage().size(), size);

        // A frame asked for before any job converts it is converted then.
        awaitSourceFrame(editor.playback(), 600);
        editor.playback().acceptVideoFrame(syntheticFrame(size, 601000, 634000, Qt::green));
        QVERIFY(editor.playback().frameConversionPending());
        QCOMPARE(editor.playback().displayedFrameImage().pixelColor(1, 1), QColor(Qt::green));
        QVERIFY(!editor.playback().frameConversionPending());
    }

    // A seek leaves the composition asked for the frame before it behind:
    // it is never composed (its picture could only be turned down or shown
    // over the new frame's); the frame the seek brings is.
    void aSeekDropsTheCompositionOfTheFrameBefore()
    {
        VideoEditor editor;
        QVERIFY(openWithoutPlayerFrames(editor));
        const QSize size = editor.mediaInfo().displaySize;
        QSignalSpy started(&editor, &VideoEditor::presentationPreviewStarted);
        QSignalSpy shown(&editor, &VideoEditor::presentationPreviewFrameDisplayed);

        awaitSourceFrame(editor.playback(), 500);
        editor.playback().acceptVideoFrame(syntheticFrame(size, 501000, 534000, Qt::blue));
        QVERIFY(editor.preview().pending());
        editor.seek(800);
        QVERIFY(editor.playback().frameStale());
        // The composition would start within a few event loop passes.
        QVERIFY(!QTest::qWaitFor([&] { return !started.isEmpty(); }, 300));

        editor.playback().acceptVideoFrame(syntheticFrame(size, 800000, 833333, Qt::yellow));
        QVERIFY(!editor.playback().frameStale());
        QVERIFY(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 10000));
        QCOMPARE(started.size(), 1);
        QCOMPARE(editor.preview().image().pixelColor(size.width() / 2, size.height() / 2),
                 QColor(Qt::yellow));
    }

    void thumbnailTimes_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QList<qint64>>("times");
        QList<qint64> tenSeconds;
        for (int i = 0; i < 16; ++i)
            tenSeconds.append(625 * i);
        tenSeconds.append(9999);
        QTest::newRow("10 s") << qint64(10000) << tenSeconds;
        QTest::newRow("1 ms") << qint64(1) << QList<qint64>(17, 0);
    }

    void thumbnailTimes()
    {
        QFETCH(qint64, duration);
        QFETCH(QList<qint64>, times);
        QList<qint64> computed;
        for (int i = 0; i < thumbnailCount; ++i)
            computed.append(thumbnailTimeMs(duration, i));
        QCOMPARE(computed, times);
    }

    // The real run: the exact command of each picture, one at a time, every
    // failure skipped; a new load in the middle starts over at picture 0.
    void thumbnailCommandsAndRestart()
    {
        ToolFolder tools;
        const QString log = m_dir.filePath(QStringLiteral("thumbnails.log"));
        QFile::remove(log);
        // Each run appends its arguments (one per line, then a separator)
        // in one write, so that a run stopped by the next load leaves no
        // half record, and fails after a moment.
        QVERIFY(tools.ffmpeg(QByteArray("printf '%s\\n' \"$@\" -- >> '") + log.toUtf8() + "'; sleep 0.2; exit 1\n"));
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_plain));
        QVERIFY(QTest::qWaitFor([&] { return filmstripPicturesTaken(editor) >= 3; }, kProcessWaitMs));

        const QString other = m_dir.filePath(QStringLiteral("other.mp4"));
        QVERIFY(QFile::copy(m_plain, other) || QFile::exists(other));
        QVERIFY(openAndWait(editor, other));
        QVERIFY(QTest::qWaitFor([&] { return filmstripPicturesTaken(editor) >= thumbnailCount; }, kProcessWaitMs));

        QList<QStringList> runs;
        QStringList current;
        for (const QString& line : readLines(log)) {
            if (line == QLatin1String("--")) {
                if (current.contains(QStringLiteral("-frames:v")))
                    runs.append(current);
                current.clear();
            } else {
                current.append(line);
            }
        }
        QVERIFY(runs.size() >= 3 + thumbnailCount);
        const QStringList first = runs.first();
        QCOMPARE(first.size(), 22);
        QCOMPARE(first, thumbnailArguments(m_plain, 0, 0,
                                           first.last())); // the output lies in the run's own directory
        QCOMPARE(first.mid(0, 12),
                 (QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-ss", "0.000", "-threads", "1",
                              "-protocol_whitelist", "file,pipe", "-i"}));
        QCOMPARE(first.at(18), QStringLiteral("scale=1280:720:force_original_aspect_ratio=decrease"));
        QVERIFY(first.last().endsWith(QStringLiteral("/0.jpg")));
        QCOMPARE(runs.at(1).at(6), QStringLiteral("0.062")); // 1 s / 16
        QCOMPARE(runs.at(1).at(18),
                 QStringLiteral("scale=160:90:force_original_aspect_ratio=decrease,pad=160:90:(ow-iw)/2:(oh-ih)/2"));

        // After the second load the pictures start over for the new file.
        qsizetype firstOther = -1;
        for (qsizetype i = 0; i < runs.size(); ++i) {
            if (runs.at(i).at(12) == other) {
                firstOther = i;
                break;
            }
        }
        QVERIFY(firstOther >= 3);
        QCOMPARE(runs.at(firstOther).at(6), QStringLiteral("0.000"));
        QCOMPARE(runs.size() - firstOther, qsizetype(thumbnailCount));
        for (qsizetype i = firstOther; i < runs.size(); ++i)
            QCOMPARE(runs.at(i).at(12), other);
    }

    void realThumbnailsReachTheRow()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_plain));
        // Seventeen FFmpeg runs one after another: on a busy machine each
        // can take seconds to start.
        QVERIFY(QTest::qWaitFor([&] { return filmstripPicturesTaken(editor) >= thumbnailCount; },
                                thumbnailCount * 5000));
        QVERIFY(filmstripPicturesKept(editor)); // complete, its directory kept until the next load
        editor.clearVideo();
        QVERIFY(!filmstripPicturesKept(editor));
    }

    // --- scrubbing against a player that never delivers ----------------------------

    void scrubbingKeepsOneSeekInFlight()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_plain));
        QVERIFY(waitFirstFrame(editor));
        QVERIFY(QTest::qWaitFor([&] { return editor.playback().player()->mediaStatus() != QMediaPlayer::LoadingMedia; },
                                kLoadWaitMs));
        // The seam: the player's frames go elsewhere, so none reaches the
        // editor, and the player is silent towards it. A loaded machine can
        // stall the GUI thread past the video sink's limit, and the real
        // player then reports a stream error that rightly ends scrubbing;
        // this test is about the seek sequence, not about that error.
        QVideoSink elsewhere;
        editor.playback().player()->setVideoOutput(&elsewhere);
        QObject::disconnect(editor.playback().videoSink(), nullptr, &editor.playback(), nullptr);
        QObject::disconnect(editor.playback().player(), nullptr, &editor.playback(), nullptr);
        QSignalSpy failures(&editor, &VideoEditor::operationFailed);
        holdScrubDeadline(editor.playback());

        scrubMainRow(editor, true);
        QVERIFY(editor.playback().scrubActive());
        const qint64 before = editor.playback().playerSeeks();
        editor.seek(300);
        QTRY_VERIFY(editor.playback().scrubAwaitingFrame());
        QCOMPARE(editor.playback().playerSeeks(), before + 1);
        QCOMPARE(editor.playback().lastPlayerSeekMs(), qint64(301));

        // Many positions while that seek is in flight only move the playhead.
        for (qint64 t : {350, 420, 480, 530})
            editor.seek(t);
        QTest::qWait(20);
        QCOMPARE(editor.playback().playerSeeks(), before + 1);

        // Its frame arrives: exactly one new seek, to the newest playhead.
        QVERIFY(editor.playback().scrubAwaitingFrame());
        editor.playback().acceptVideoFrame(syntheticFrame(QSize(64, 48), 300000, 333333));
        QVERIFY(editor.playback().scrubFramePaired());
        QTRY_COMPARE(editor.playback().playerSeeks(), before + 2);
        QCOMPARE(editor.playback().lastPlayerSeekMs(), qint64(531));
        QTest::qWait(20);
        QCOMPARE(editor.playback().playerSeeks(), before + 2);

        // That one never delivers: its deadline retries at the exact time...
        QVERIFY(editor.playback().scrubAwaitingFrame());
        expireScrubDeadline(editor.playback());
        QTRY_COMPARE(editor.playback().playerSeeks(), before + 3);
        QCOMPARE(editor.playback().lastPlayerSeekMs(), qint64(530));
        QCOMPARE(editor.playback().scrubRetries(), 1);
        QVERIFY(failures.isEmpty());

        // ... and the second miss ends scrubbing with the notice.
        expireScrubDeadline(editor.playback());
        QVERIFY(!editor.playback().scrubActive());
        QCOMPARE(editor.noticeKind(), VideoEditor::Playback);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.first().first().toString(),
                 QStringLiteral("Die Videovorschau hat kein passendes Bild geliefert. Wähle die Position erneut."));
        QVERIFY(!editor.findChild<QAction*>(QStringLiteral("videoCaptureFrame"))->isEnabled());
    }

    void releaseEndsWithOneExactSeek()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_plain));
        QVERIFY(waitFirstFrame(editor));
        QTRY_VERIFY(editor.playback().player()->mediaStatus() != QMediaPlayer::LoadingMedia);
        scrubMainRow(editor, true);
        editor.seek(600);
        // The real player pairs the frame of 600 ms.
        QTRY_VERIFY_WITH_TIMEOUT(editor.playback().scrubFramePaired() && editor.playback().frameContains(600), 10000);
        const qint64 seeks = editor.playback().playerSeeks();
        scrubMainRow(editor, false);
        // The player already is at the target: the sequence finishes without
        // another seek and the thumbnails go on.
        QTRY_VERIFY(!editor.playback().scrubActive());
        QCOMPARE(editor.playback().playerSeeks(), seeks);
        QVERIFY(!editor.playback().frameStale());
    }

    // --- the sound mix beside the picture ------------------------------------------------

    // While both play, the mix is moved to the playhead only for a slip of
    // more than a second, once its sink has played on from where it was
    // put: a sink that has not started yet, or whose report lags behind
    // what it was given, would be flushed again before it sounds, over and
    // over.
    void soundMixFollow_data()
    {
        QTest::addColumn<qint64>("mix");
        QTest::addColumn<qint64>("playhead");
        QTest::addColumn<qint64>("sought");
        QTest::addColumn<qint64>("since");
        QTest::addColumn<bool>("due");
        QTest::newRow("in step, the sink's latency behind") << 1000LL << 1250LL << 0LL << 5000LL << false;
        QTest::newRow("a starting sink's report behind") << 128LL << 534LL << 0LL << 534LL << false;
        QTest::newRow("sink not started yet") << 0LL << 1200LL << 0LL << 1200LL << false;
        QTest::newRow("sink slow to start on a busy machine") << 0LL << 2400LL << 0LL << 2400LL << false;
        QTest::newRow("stood still for 3 s") << 0LL << 3000LL << 0LL << 3000LL << true;
        QTest::newRow("played on, slipped behind") << 1500LL << 2700LL << 0LL << 2700LL << true;
        QTest::newRow("slipped just after a move") << 1300LL << 2500LL << 1200LL << 1300LL << false;
        QTest::newRow("ahead of the playhead") << 5000LL << 1000LL << 0LL << 2000LL << true;
    }

    void soundMixFollow()
    {
        QFETCH(qint64, mix);
        QFETCH(qint64, playhead);
        QFETCH(qint64, sought);
        QFETCH(qint64, since);
        QFETCH(bool, due);
        QCOMPARE(soundMixFollowDue(mix, playhead, sought, since), due);
    }

    // --- the webcam buffer ------------------------------------------------------------

    void webcamCapacity_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("frames");
        QTest::newRow("1280 x 720") << QSize(1280, 720) << 4;
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << 4;
        QTest::newRow("3840 x 2160") << QSize(3840, 2160) << 1;
        QTest::newRow("8192 x 8192") << QSize(8192, 8192) << 1;
        QTest::newRow("32 x 24") << QSize(32, 24) << 4;
    }

    void webcamCapacity()
    {
        QFETCH(QSize, size);
        QFETCH(int, frames);
        QCOMPARE(webcamBufferCapacity(size), frames);
    }

    void webcamBuffer()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_webcam));
        QVERIFY(editor.playback().webcamPlayer());
        QTRY_VERIFY_WITH_TIMEOUT(!editor.playback().webcamSourcePath().isEmpty()
                                     && editor.playback().webcamPlayer()->activeVideoTrack()
                                         == editor.playback().webcamSourceTrack(),
                                 kLoadWaitMs);
        QVERIFY(waitFirstFrame(editor));
        QObject::disconnect(editor.playback().videoSink(), nullptr, &editor.playback(), nullptr);
        QObject::disconnect(editor.playback().webcamSink(), nullptr, &editor.playback(), nullptr);
        setWebcamFrameOffset(editor.playback(), 0);
        QList<VideoPlaybackEngine::WebcamFrame>& frames = bufferedWebcamFrames(editor.playback());
        frames.clear();
        const QSize webcam(32, 24);
        const auto feed = [&](qint64 startMs, QColor colour = Qt::red) {
            editor.playback().acceptWebcamFrame(syntheticFrame(webcam, startMs * 1000, startMs * 1000 + 33333, colour));
        };
        const auto starts = [&] {
            QList<qint64> list;
            for (const auto& frame : std::as_const(frames))
                list.append(frame.startUs / 1000);
            return list;
        };

        // Paused with the main frame at 0 ms: the frame farthest from it goes.
        setDisplayedFrame(editor.playback(), 0, 33333);
        setFrameStale(editor.playback(), false);
        for (qint64 t : {0, 33, 66, 100, 133})
            feed(t);
        QCOMPARE(starts(), (QList<qint64>{0, 33, 66, 100}));
        // The same start again replaces that frame and does not grow the buffer.
        feed(33, Qt::blue);
        QCOMPARE(starts(), (QList<qint64>{0, 33, 66, 100}));
        QCOMPARE(editor.playback().webcamImageAt(40).pixelColor(1, 1), QColor(Qt::blue));
        // With the main frame at 500 ms the oldest is the farthest.
        setDisplayedFrame(editor.playback(), 500000, 533333);
        feed(500);
        QCOMPARE(starts(), (QList<qint64>{33, 66, 100, 500}));

        // A rotated 24 x 32 frame is the probed 32 x 24 webcam; other sizes are not.
        editor.playback().acceptWebcamFrame(syntheticFrame(QSize(24, 32), 600000, 633333, Qt::green,
                                                        QVideoFrame::Rotation90));
        QVERIFY(starts().contains(600));
        editor.playback().acceptWebcamFrame(syntheticFrame(QSize(24, 32), 700000, 733333));
        QVERIFY(!starts().contains(700));

        // Playing, the oldest always goes.
        frames.clear();
        editor.playback().player()->play();
        QTRY_COMPARE(editor.playback().player()->playbackState(), QMediaPlayer::PlayingState);
        for (qint64 t : {900, 933, 966, 800, 866})
            feed(t);
        QCOMPARE(starts(), (QList<qint64>{866, 900, 933, 966}));
        editor.playback().player()->pause();
    }

    void webcamFrameLookup_data()
    {
        QTest::addColumn<qint64>("webcamDurationMs");
        QTest::addColumn<qint64>("sourceMs");
        QTest::addColumn<qint64>("foundStart"); // -1: none
        // The buffer holds frames 28 (933 ms) and 27 (900 ms) of a 1 s recording.
        QTest::newRow("inside a frame") << qint64(1000) << qint64(910) << qint64(900);
        QTest::newRow("not buffered") << qint64(1000) << qint64(500) << qint64(-1);
        QTest::newRow("last frame, full webcam") << qint64(1000) << qint64(990) << qint64(-1);
        QTest::newRow("last frame, webcam one frame short") << qint64(967) << qint64(990) << qint64(933);
        QTest::newRow("past the end, webcam one frame short") << qint64(967) << qint64(5000) << qint64(933);
    }

    void webcamFrameLookup()
    {
        QFETCH(qint64, webcamDurationMs);
        QFETCH(qint64, sourceMs);
        QFETCH(qint64, foundStart);
        VideoTimeline timeline;
        VideoPlaybackEngine engine(timeline);
        setPlaybackMedia(engine, recordingInfo(1000, true), webcamDurationMs);
        bufferedWebcamFrames(engine) = {{QVideoFrame(), 900000, 933333, {}}, {QVideoFrame(), 933333, 966666, {}}};
        qint64 start = -1;
        const bool found = bufferedWebcamFrameAt(engine, sourceMs, &start);
        QCOMPARE(found ? start / 1000 : qint64(-1), foundStart);
    }

    void noWebcamNoPlayer()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_plain));
        QVERIFY(waitFirstFrame(editor));
        QVERIFY(!editor.playback().webcamPlayer());
        QVERIFY(!editor.playback().previewHasWebcam(0));
        // Nor a copy of a webcam stream.
        QVERIFY(!editor.playback().webcamCopyProcess());
        QVERIFY(editor.playback().webcamSourcePath().isEmpty());
    }

    // The webcam player plays a copy of the recording's webcam stream
    // alone, made when the recording is opened; the main player, and so
    // the export, keep the recording. The copy goes when the recording is
    // closed, and when the editor goes.
    void theWebcamPlaysACopyOfItsStream_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("closed") << true;
        QTest::newRow("editor gone") << false;
    }

    void theWebcamPlaysACopyOfItsStream()
    {
        QFETCH(bool, closed);
        QString copy;
        {
            VideoEditor editor;
            QVERIFY(openAndWait(editor, m_webcam));
            QTRY_VERIFY_WITH_TIMEOUT(!editor.playback().webcamSourcePath().isEmpty(), kLoadWaitMs);
            copy = editor.playback().webcamSourcePath();
            QVERIFY(copy != m_webcam);
            QVERIFY(QFileInfo(copy).size() > 0);
            QVERIFY(!editor.playback().webcamCopyProcess());
            QCOMPARE(editor.playback().webcamSourceTrack(), 0);
            QCOMPARE(editor.playback().webcamPlayer()->source(), QUrl::fromLocalFile(copy));
            QCOMPARE(editor.videoPath(), QFileInfo(m_webcam).absoluteFilePath());
            QCOMPARE(editor.playback().playbackPath(), editor.videoPath());
            QCOMPARE(editor.playback().player()->source(), QUrl::fromLocalFile(editor.videoPath()));
            QCOMPARE(QFileInfo(m_webcam).size(), m_webcamBytes);

            // The webcam stream alone, at the webcam's size.
            const QJsonArray streams
                = QJsonDocument::fromJson(probeJson(copy)).object().value(QLatin1String("streams")).toArray();
            QCOMPARE(streams.size(), qsizetype(1));
            QCOMPARE(streams.first().toObject().value(QLatin1String("codec_type")).toString(), QStringLiteral("video"));
            QCOMPARE(QSize(streams.first().toObject().value(QLatin1String("width")).toInt(),
                           streams.first().toObject().value(QLatin1String("height")).toInt()),
                     editor.mediaInfo().webcamSize);

            // Its frames make the preview's webcam picture.
            QVERIFY(waitFirstFrame(editor));
            QTRY_VERIFY_WITH_TIMEOUT(editor.playback().currentFrameReady(), kLoadWaitMs);
            QCOMPARE(editor.playback().webcamImageAt(editor.playback().webcamSourceTime()).size(),
                     editor.mediaInfo().webcamSize);
            if (closed) {
                editor.clearVideo();
                QVERIFY(!QFileInfo::exists(copy));
                QVERIFY(!editor.playback().webcamPlayer());
            }
        }
        QVERIFY(!QFileInfo::exists(copy));
        QCOMPARE(QFileInfo(m_webcam).size(), m_webcamBytes);
    }

    // Where no copy can be made (here: no temporary folder), the webcam
    // player plays the recording itself, on its webcam track.
    void aWebcamThatCannotBeCopiedPlaysTheRecording()
    {
        VideoEditor editor;
        const QByteArray temporary = qgetenv("TMPDIR");
        const auto restore = qScopeGuard([&] {
            if (temporary.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", temporary);
        });
        // A file where the folder should be: nothing can be made in it.
        qputenv("TMPDIR", QFile::encodeName(m_plain));
        QVERIFY(openAndWait(editor, m_webcam));
        QTRY_VERIFY_WITH_TIMEOUT(!editor.playback().webcamSourcePath().isEmpty(), kLoadWaitMs);
        QCOMPARE(editor.playback().webcamSourcePath(), editor.videoPath());
        QCOMPARE(editor.playback().webcamSourceTrack(), editor.mediaInfo().webcamVideoOrdinal);
        QCOMPARE(editor.playback().webcamPlayer()->source(), QUrl::fromLocalFile(editor.videoPath()));
        QVERIFY(!editor.playback().webcamCopyProcess());
        // (A paused player on the whole recording may keep to the screen's
        // stream until it plays: which frames it shows is not asked here.)
        QTRY_COMPARE_WITH_TIMEOUT(editor.playback().webcamPlayer()->activeVideoTrack(),
                                  editor.mediaInfo().webcamVideoOrdinal, kLoadWaitMs);
    }

    // An edit that plays from a picture mix gives the webcam player a copy
    // of the mix's webcam stream, which goes with the mix; back on the
    // recording, the recording's copy made at opening plays again.
    void aPictureMixHasAWebcamCopyOfItsOwn()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_webcam));
        QTRY_VERIFY_WITH_TIMEOUT(!editor.playback().webcamSourcePath().isEmpty(), kLoadWaitMs);
        const QString recordingCopy = editor.playback().webcamSourcePath();

        // The webcam's picture from a little later than the screen's needs
        // timing of its own.
        QList<MediaTrack> tracks = editor.timeline().mediaTracks();
        const auto webcam = std::find_if(tracks.begin(), tracks.end(),
                                         [](const MediaTrack& track) { return track.id == webcamTrackId; });
        QVERIFY(webcam != tracks.end() && webcam->clips.size() == 1);
        webcam->clips.first().inMs = 200;
        QVERIFY(editor.timeline().commitMedia(tracks, QStringLiteral("webcam later")));
        QTRY_VERIFY_WITH_TIMEOUT(editor.playback().playbackPath() != editor.videoPath()
                                     && !editor.playback().playbackPath().isEmpty()
                                     && !editor.playback().webcamSourcePath().isEmpty(),
                                 kLoadWaitMs);
        const QString mixCopy = editor.playback().webcamSourcePath();
        QVERIFY(mixCopy != recordingCopy && mixCopy != editor.playback().playbackPath());
        QCOMPARE(editor.playback().webcamSourceTrack(), 0);
        QVERIFY(QFileInfo(mixCopy).size() > 0);
        QVERIFY(QFileInfo::exists(recordingCopy));
        QTRY_VERIFY_WITH_TIMEOUT(editor.playback().currentFrameReady(), kLoadWaitMs);
        QCOMPARE(editor.playback().webcamImageAt(editor.playback().webcamSourceTime()).size(),
                 editor.mediaInfo().webcamSize);

        editor.timeline().undoStack->undo();
        QTRY_VERIFY_WITH_TIMEOUT(editor.playback().playbackPath() == editor.videoPath()
                                     && editor.playback().webcamSourcePath() == recordingCopy,
                                 kLoadWaitMs);
        QVERIFY(!QFileInfo::exists(mixCopy));
        QTRY_VERIFY_WITH_TIMEOUT(editor.playback().currentFrameReady(), kLoadWaitMs);
    }

    // --- how an edit plays --------------------------------------------------------------

    void playbackPlan_data()
    {
        QTest::addColumn<QList<MediaTrack>>("tracks");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("webcam");
        QTest::addColumn<QList<Span>>("spans");
        QTest::addColumn<bool>("pictureMix");
        QTest::addColumn<int>("audioStream");

        const qint64 d = 10000;
        const MediaTrack screen = videoTrack("video-0", {clip("v", 0, 0, d)});
        const MediaTrack system = audioTrack("audio-0", {clip("a", 0, 0, d)});
        const MediaTrack microphone = audioTrack("audio-1", {clip("m", 0, 0, d, QString(), 1)});
        const MediaTrack camera = videoTrack("webcam", {clip("w", 0, 0, d, QString(), 1)});

        QTest::newRow("recording as it is") << QList<MediaTrack>{screen, system} << false << false << QList<Span>{}
                                            << false << 0;
        QTest::newRow("second audio stream alone")
            << QList<MediaTrack>{screen, audioTrack("audio-0", {}), microphone} << false << false << QList<Span>{}
            << false << 1;
        QTest::newRow("two audio streams: sound mix")
            << QList<MediaTrack>{screen, system, microphone} << false << false << QList<Span>{} << false << -1;
        QTest::newRow("edited, untouched") << QList<MediaTrack>{screen, system} << true << false
                                           << QList<Span>{{0, 0, d}} << false << 0;
        QTest::newRow("screen moved later: spans with a source offset")
            << QList<MediaTrack>{videoTrack("video-0", {clip("v", 2000, 0, 8000)}), system} << true << false
            << QList<Span>{{0, 0, 2000}, {2000, 0, 8000}} << false << -1;
        QTest::newRow("gain changed: sound mix, picture direct")
            << QList<MediaTrack>{screen, [&] {
                   MediaTrack t = system;
                   t.clips[0].gain = 2.5;
                   return t;
               }()}
            << true << false << QList<Span>{{0, 0, d}} << false << -1;
        QTest::newRow("imported video: picture mix")
            << QList<MediaTrack>{screen, videoTrack("video-1", {imported("clip", 0, 3000)}), system} << true << false
            << QList<Span>{} << true << -1;
        QTest::newRow("webcam in step") << QList<MediaTrack>{screen, camera, system} << true << true
                                        << QList<Span>{{0, 0, d}} << false << 0;
        QTest::newRow("webcam shifted: picture mix")
            << QList<MediaTrack>{screen, videoTrack("webcam", {clip("w", 500, 0, 9500, QString(), 1)}), system}
            << true << true << QList<Span>{} << true << -1;
        QTest::newRow("switched-off webcam shifted: direct")
            << QList<MediaTrack>{screen, videoTrack("webcam", {clip("w", 500, 0, 9500, QString(), 1)}, false), system}
            << true << true << QList<Span>{{0, 0, d}} << false << 0;
        QTest::newRow("a gap longer than the recording: picture mix")
            << QList<MediaTrack>{screen, audioTrack("a2", {imported("s", 0, 25000)})} << true << false
            << QList<Span>{} << true << -1;
    }

    void playbackPlan()
    {
        QFETCH(QList<MediaTrack>, tracks);
        QFETCH(bool, edited);
        QFETCH(bool, webcam);
        QFETCH(QList<Span>, spans);
        QFETCH(bool, pictureMix);
        QFETCH(int, audioStream);
        const VideoMediaInfo info = recordingInfo(10000, webcam);
        const qint64 length = std::max<qint64>(mediaDuration(tracks), 10000);
        const DirectPlaybackPlan plan = directPlaybackPlan(tracks, edited, length, info);
        QCOMPARE(plan.spans, spans);
        QCOMPARE(plan.pictureMixNeeded, pictureMix);
        QList<MediaTrack> sound;
        for (const MediaTrack& t : mediaMixContent(tracks)) {
            if (t.kind == MediaTrackKind::Audio)
                sound.append(t);
        }
        const int stream = plan.pictureMixNeeded ? -1 : directAudioStream(sound, edited, length, plan.spans);
        QCOMPARE(stream, audioStream);
    }

    // Edits in quick succession start one FFmpeg run; an edit while it runs
    // kills it and starts anew; a failing run reports the end of its errors.
    void mixRunsAreDebouncedAndReplaced()
    {
        const QString two = makeRecording(m_dir.filePath(QStringLiteral("two.mp4")),
                                          RecordingRecipe{{QString(), QString()}});
        QVERIFY(!two.isEmpty());
        ToolFolder tools;
        const QString log = m_dir.filePath(QStringLiteral("mix.log"));
        QFile::remove(log);
        // A mix run logs itself and runs until killed; pictures fail at once.
        QVERIFY(tools.ffmpeg(QByteArray("case \"$*\" in *preview.mkv*) echo mix >> '") + log.toUtf8()
                             + "'; exec sleep 60;; esac; exit 1\n"));
        VideoEditor editor;
        QVERIFY(openAndWait(editor, two));
        QCOMPARE(editor.playback().playbackAudioTrack(), -1);
        QTRY_VERIFY(editor.playback().mixProcess(false) && readLines(log).size() == 1);
        QPointer<QProcess> first = editor.playback().mixProcess(false);
        QTRY_COMPARE(first->state(), QProcess::Running);

        const auto setGain = [&](double gain) {
            QList<MediaTrack> tracks = editor.timeline().mediaTracks();
            for (MediaTrack& t : tracks) {
                if (t.kind == MediaTrackKind::Audio)
                    t.clips.first().gain = gain;
            }
            QVERIFY(editor.timeline().commitMedia(tracks, QStringLiteral("gain")));
        };
        setGain(0.5);
        setGain(0.7);
        // The running mix was killed at the first of the two edits.
        QTRY_VERIFY(!first || first->state() == QProcess::NotRunning);
        QTRY_VERIFY(editor.playback().mixProcess(false) && readLines(log).size() == 2);
        QTest::qWait(300);
        QCOMPARE(readLines(log).size(), 2);
        QCOMPARE(editor.playback().mixLength(false), qint64(1000));

        // A run that fails shows the tail of what it wrote.
        QVERIFY(tools.ffmpeg(QByteArray("head -c 3000 /dev/zero | tr '\\0' x >&2; echo ' the reason' >&2; exit 3\n")));
        QSignalSpy failed(&editor, &VideoEditor::operationFailed);
        setGain(0.9);
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), kProcessWaitMs);
        const QString message = failed.last().first().toString();
        QVERIFY(message.startsWith(QStringLiteral("Die Medienspuren konnten nicht verarbeitet werden: ")));
        QVERIFY(message.endsWith(QStringLiteral("x the reason")));
        QCOMPARE(message.size(), qsizetype(QStringLiteral("Die Medienspuren konnten nicht verarbeitet werden: ").size() + 1200 - 1));
        QCOMPARE(editor.noticeKind(), VideoEditor::PreviewAudio);
    }

    void errorTailKeepsTheEnd()
    {
        QByteArray tail;
        for (int i = 0; i < 500; ++i)
            appendErrorTail(tail, QByteArray::number(i) + ' ', 1200);
        QCOMPARE(tail.size(), 1200);
        QVERIFY(tail.endsWith("498 499 "));
    }

    void filterGraphGoesToAScript()
    {
        QStringList arguments{"-v", "error", "-filter_complex", "[0:a]anull[audio]", "-map", "[audio]", "out.mkv"};
        const QString script = m_dir.filePath(QStringLiteral("preview.mkv.filters"));
        QVERIFY(moveFilterGraphToScript(arguments, script));
        QCOMPARE(arguments, (QStringList{"-v", "error", "-filter_complex_script", script, "-map", "[audio]", "out.mkv"}));
        QFile file(script);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[0:a]anull[audio]"));

        QStringList unwritable{"-filter_complex", "x"};
        QVERIFY(!moveFilterGraphToScript(unwritable, QStringLiteral("/nonexistent/dir/preview.mkv.filters")));
        QCOMPARE(unwritable.first(), QStringLiteral("-filter_complex"));
    }
};

GLIMMORA_PLAIN_TEST_MAIN(VideoPlaybackTest)
#include "tst_videoplayback.moc"
