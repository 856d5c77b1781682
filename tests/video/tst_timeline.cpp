/*
 * Checks the editing rules of VideoTimeline: how times are rounded and mapped, which states a
 * commit accepts, and what split, trim and the overlay, presentation and track edits leave behind.
 * The timeline has two modes. Without edited tracks, segments are ranges of the recording and the
 * tracks are derived from them; with edited tracks, commitMedia derives the segments, now timeline
 * ranges, from the clips of "video-0". An accepted edit adds one undo step and one change signal,
 * a refused one neither. Several tests assign fields directly to set up a state, which bypasses
 * the undo stack.
 */
#include "support/testsession.h"
#include "video/mediatracks.h"
#include "video/videotimeline.h"
#include "videofixtures.h"

#include <QApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

// Test data columns keep their values through Qt's metatype system; commitRules_data uses this
// list type as a column.
Q_DECLARE_METATYPE(QList<glimmora::VideoSegment>)

namespace {

// With a gap of 0 the segments touch, as timeline ranges do; a larger gap gives separate source
// ranges. For example, 128 segments of 100 ms with a gap of 10 end at 127 * 110 + 100 = 14,070.
QList<VideoSegment> evenSegments(int count, qint64 length, qint64 gap = 0)
{
    QList<VideoSegment> result;
    qint64 start = 0;
    for (int i = 0; i < count; ++i) {
        result.append({start, start + length});
        start += length + gap;
    }
    return result;
}

// Gives the size in bytes of the compact UTF-8 text, the measure that the 4 MiB limit is tested
// against.
qsizetype compactSize(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).size();
}

// Builds one whole-length clip for each of three tracks, with picture, sound and webcam taken from
// streams 0, 1 and 2. Passing the result to a commit switches the timeline to edited tracks.
QList<MediaTrack> recordingAsEdited(qint64 duration)
{
    return {
        track(QStringLiteral("video-0"), MediaTrackKind::Video, {clip(QStringLiteral("v"), 0, 0, duration)}),
        track(QStringLiteral("audio-0"), MediaTrackKind::Audio, {clip(QStringLiteral("a"), 0, 0, duration, {}, 1)}),
        track(QStringLiteral("webcam"), MediaTrackKind::Video, {clip(QStringLiteral("w"), 0, 0, duration, {}, 2)}),
    };
}

} // namespace

class TestTimeline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The duration is 1000 / fps rounded to the nearest millisecond: 60 gives 16.67 and so 17, 24
    // gives 41.67 and so 42. At 2500 the result of 0.4 would round to 0, so 1 ms is the least
    // value.
    void frameDuration_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<qint64>("frame");
        QTest::newRow("30") << 30.0 << qint64(33);
        QTest::newRow("60") << 60.0 << qint64(17);
        QTest::newRow("24") << 24.0 << qint64(42);
        QTest::newRow("2500") << 2500.0 << qint64(1);
        QTest::newRow("0.5") << 0.5 << qint64(2000);
    }

    void frameDuration()
    {
        QFETCH(double, fps);
        QFETCH(qint64, frame);
        VideoTimeline timeline;
        timeline.fps = fps;
        QCOMPARE(timeline.frameDurationMs(), frame);
    }

    // At 30 fps, 1016 ms is frame 30.48 and goes to frame 30 at 1000 ms, while 1017 is frame 30.51
    // and goes to frame 31 at 1033. The upper bound is the source length of 10000, or 24 hours
    // (86,400,000 ms) once tracks are edited.
    void snap_data()
    {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<bool>("engaged");
        QTest::addColumn<qint64>("snapped");
        QTest::newRow("1000") << qint64(1000) << false << qint64(1000);
        QTest::newRow("1016") << qint64(1016) << false << qint64(1000);
        QTest::newRow("1017") << qint64(1017) << false << qint64(1033);
        QTest::newRow("negative") << qint64(-40) << false << qint64(0);
        QTest::newRow("beyond the source") << qint64(20000) << false << qint64(10000);
        QTest::newRow("beyond the source, edited") << qint64(20000) << true << qint64(20000);
        QTest::newRow("beyond 24 h, edited") << qint64(90'000'000) << true << qint64(86'400'000);
    }

    void snap()
    {
        QFETCH(qint64, time);
        QFETCH(bool, engaged);
        QFETCH(qint64, snapped);
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        if (engaged)
            timeline.editedTracks = recordingAsEdited(10000);
        QCOMPARE(timeline.snap(time), snapped);
    }

    void positions()
    {
        VideoTimeline timeline;
        // With no segments there is no valid index, so -1 comes back, and the source position
        // falls back to 0.
        QCOMPARE(timeline.segmentAt(0), -1);
        QCOMPARE(timeline.sourcePosition(10), 0);
        openRecording(timeline, 30000);
        timeline.segments = {{0, 5000}, {10000, 15000}, {20000, 25000}};
        QCOMPARE(timeline.durationMs(), 15000);
        // Positions outside the timeline are clamped to the first or last segment. A boundary
        // belongs to the segment that starts there, so 5000 is already in segment 1; the very end
        // at 15000 has no successor and stays in segment 2.
        QCOMPARE(timeline.segmentAt(-5), 0);
        QCOMPARE(timeline.segmentAt(4999), 0);
        QCOMPARE(timeline.segmentAt(5000), 1);
        QCOMPARE(timeline.segmentAt(15000), 2);
        QCOMPARE(timeline.segmentAt(99999), 2);
        // The first segment takes up 5000 ms, so 6000 lies 1000 ms into the second one, which
        // starts at 10000 in the source: 11000.
        QCOMPARE(timeline.sourcePosition(6000), 11000);
        QCOMPARE(timeline.sourcePosition(15000), 25000);
        QCOMPARE(timeline.originalScreenTime(6000), 11000);

        // With edited tracks the picture clip decides instead of the segments. At 1500 it has
        // played for 500 ms from 7000, which gives 7500; at 500 it has not started, and -1 reports
        // that no recorded picture is shown.
        timeline.editedTracks = QList<MediaTrack>{
            track(QStringLiteral("video-0"), MediaTrackKind::Video,
                  {clip(QStringLiteral("v"), 1000, 7000, 8000)})};
        QCOMPARE(timeline.originalScreenTime(1500), 7500);
        QCOMPARE(timeline.originalScreenTime(500), -1);
    }

    void commitRules_data()
    {
        QTest::addColumn<QList<VideoSegment>>("segments");
        QTest::addColumn<bool>("engaged");
        QTest::addColumn<bool>("accepted");

        // The recording is 1,000,000 ms long.
        QTest::newRow("unchanged") << QList<VideoSegment>{{0, 1'000'000}} << false << false;
        QTest::newRow("no segments") << QList<VideoSegment>() << false << false;
        // Source segments are limited to 128 and segments over edited tracks to 2049. Both limits
        // are tested at the last accepted count and at one more.
        QTest::newRow("128 source segments") << evenSegments(128, 100, 10) << false << true;
        QTest::newRow("129 source segments") << evenSegments(129, 100, 10) << false << false;
        QTest::newRow("2049 track segments") << evenSegments(2049, 100) << true << true;
        QTest::newRow("2050 track segments") << evenSegments(2050, 100) << true << false;
        QTest::newRow("touching") << QList<VideoSegment>{{0, 100}, {100, 200}} << false << true;
        QTest::newRow("overlapping") << QList<VideoSegment>{{0, 100}, {99, 200}} << false << false;
        QTest::newRow("empty segment") << QList<VideoSegment>{{100, 100}} << false << false;
        QTest::newRow("negative start") << QList<VideoSegment>{{-1, 100}} << false << false;
        // These are the segments of the first row again, but this time the commit brings tracks
        // along, and that alone makes it a change.
        QTest::newRow("ends with the source") << QList<VideoSegment>{{0, 1'000'000}} << true << true;
        QTest::newRow("ends after the source")
            << QList<VideoSegment>{{0, 1'000'001}} << false << false;
        QTest::newRow("edited: ends after the source")
            << QList<VideoSegment>{{0, 2'000'000}} << true << true;
        QTest::newRow("edited: ends after 24 h")
            << QList<VideoSegment>{{0, 86'400'001}} << true << false;
    }

    // The tracks passed here are just 1000 ms long, yet rows with far longer segments are
    // accepted. So commitState does not match segments against clips; that is left to its callers,
    // such as commitMedia, which derives the segments itself.
    void commitRules()
    {
        QFETCH(QList<VideoSegment>, segments);
        QFETCH(bool, engaged);
        QFETCH(bool, accepted);
        VideoTimeline timeline;
        openRecording(timeline, 1'000'000);
        QSignalSpy changes(&timeline, &VideoTimeline::changed);
        std::optional<QList<MediaTrack>> tracks;
        if (engaged)
            tracks = recordingAsEdited(1000);
        QCOMPARE(timeline.commitState(segments, timeline.overlays, timeline.presentation, tracks,
                                      QStringLiteral("Probe")),
                 accepted);
        // The undo step and the signal must come together or not at all, or listeners and history
        // would disagree about the state.
        QCOMPARE(timeline.undoStack->count(), accepted ? 1 : 0);
        QCOMPARE(changes.count(), accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(timeline.segments, segments);
            QCOMPARE(timeline.editedTracks.has_value(), engaged);
        } else {
            QCOMPARE(timeline.segments, (QList<VideoSegment>{{0, 1'000'000}}));
        }
    }

    void commitChecksOverlaysAndPresentation()
    {
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        const QList<VideoSegment> shorter{{0, 4000}};
        // The overlay fits the old length, not the new one.
        QVERIFY(timeline.setOverlays({rectangleOverlay("o", 0, 5000)}));
        QVERIFY(!timeline.commit(shorter, timeline.overlays, timeline.presentation, "cut"));
        QVERIFY(!timeline.setOverlays({rectangleOverlay("o", 0, 10001)}));

        VideoPresentation zoomed;
        zoomed.zooms = {zoom("z", 0, 5000)};
        QVERIFY(timeline.setPresentation(zoomed));
        // The overlays are left out here, so the zoom that ends at 5000 is the one thing that does
        // not fit into 4000 ms.
        QVERIFY(!timeline.commit(shorter, {}, zoomed, "cut"));
        VideoPresentation odd;
        odd.cursorScale = 0.1;
        QVERIFY(!timeline.setPresentation(odd));

        // A change of the lanes alone is a change.
        VideoPresentation laned = timeline.presentation;
        laned.zoomLanes = {{QStringLiteral("z")}};
        const int steps = timeline.undoStack->count();
        QVERIFY(timeline.setPresentation(laned));
        QCOMPARE(timeline.undoStack->count(), steps + 1);
        // Setting the same lanes again changes nothing and must not leave an undo step without
        // effect.
        QVERIFY(!timeline.setPresentation(laned));
    }

    // Finds the size limit to the byte. The 42 long texts take 4,158,000 bytes, so what remains is
    // less than 100,000 and fits into the text of the last overlay, which is still empty when the
    // size is measured.
    void fourMebibyteProject()
    {
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        QList<VideoOverlay> overlays;
        for (int i = 0; i < 42; ++i) {
            overlays.append(rectangleOverlay(QStringLiteral("t%1").arg(i), 0, 1000));
            overlays.last().annotation.text = QString(99'000, u'x');
        }
        overlays.append(rectangleOverlay(QStringLiteral("last"), 0, 1000));
        QVERIFY(timeline.setOverlays(overlays));
        const qsizetype size = compactSize(timeline.toJson());
        const qsizetype room = 4'194'304 - size;
        QVERIFY(room > 0 && room < 100'000);

        // Each y adds exactly one byte, so room + 1 characters overshoot by one. Taking one away
        // lands on 4,194,304, which is still accepted.
        overlays.last().annotation.text = QString(room + 1, u'y');
        QVERIFY(!timeline.setOverlays(overlays));
        QCOMPARE(timeline.undoStack->count(), 1);

        overlays.last().annotation.text.chop(1);
        QVERIFY(timeline.setOverlays(overlays));
        QCOMPARE(compactSize(timeline.toJson()), qsizetype(4'194'304));
    }

    void undoRestoresEveryPart()
    {
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        QSignalSpy changes(&timeline, &VideoTimeline::changed);
        const VideoTimelineState start{timeline.segments, timeline.overlays, timeline.presentation,
                                       timeline.editedTracks};

        QVERIFY(timeline.setOverlays({rectangleOverlay("o", 0, 500)}));
        VideoPresentation p = timeline.presentation;
        p.cursorScale = 2;
        QVERIFY(timeline.setPresentation(p));
        // The last argument is the least length of the new timeline. With 0 it may shrink to the
        // clips, so 10000 becomes 8000; other tests leave the argument out and keep the old
        // length.
        QVERIFY(timeline.commitMedia(recordingAsEdited(8000), "Spur hinzufügen", 0));
        QCOMPARE(changes.count(), 3);
        QVERIFY(timeline.editedTracks.has_value());
        QCOMPARE(timeline.segments, (QList<VideoSegment>{{0, 8000}}));
        QCOMPARE(timeline.undoStack->undoText(), QStringLiteral("Spur hinzufügen"));

        // Each undo and each redo sends one signal of its own, which is why the count goes from 3
        // to 6 and then to 9.
        timeline.undoStack->undo();
        QCOMPARE(changes.count(), 4);
        QVERIFY(!timeline.editedTracks.has_value());
        QCOMPARE(timeline.segments, start.segments);
        QCOMPARE(timeline.presentation.cursorScale, 2.0);

        timeline.undoStack->undo();
        timeline.undoStack->undo();
        QCOMPARE(changes.count(), 6);
        QVERIFY(timeline.overlays.isEmpty());
        QVERIFY(timeline.presentation == start.presentation);
        QCOMPARE(timeline.undoStack->undoText(), QString());

        timeline.undoStack->redo();
        timeline.undoStack->redo();
        timeline.undoStack->redo();
        QCOMPARE(changes.count(), 9);
        QVERIFY(timeline.editedTracks.has_value());
        QCOMPARE(timeline.overlays.size(), 1);
        QCOMPARE(timeline.presentation.cursorScale, 2.0);
        QCOMPARE(timeline.segments, (QList<VideoSegment>{{0, 8000}}));
    }

    void splitSourceSegments()
    {
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        QVERIFY(!timeline.split(10)); // snaps to 0: no room before the cut
        // At 30 fps, 9990 snaps to 10000, the end of the segment, so nothing would be left after
        // the cut.
        QVERIFY(!timeline.split(9990));
        QVERIFY(timeline.split(5000));
        QCOMPARE(timeline.segments, (QList<VideoSegment>{{0, 5000}, {5000, 10000}}));
        QCOMPARE(timeline.undoStack->count(), 1);
        QCOMPARE(timeline.undoStack->undoText(), QStringLiteral("Clip teilen"));

        // The split point is in source time.
        timeline.segments = {{2000, 4000}, {6000, 9000}};
        // The argument counts along the timeline, while the cut is stored in source time. The
        // first segment covers 2000 ms, so 3000 lies 1000 ms into the second one and the cut falls
        // at 6000 + 1000 = 7000.
        QVERIFY(timeline.split(3000));
        QCOMPARE(timeline.segments, (QList<VideoSegment>{{2000, 4000}, {6000, 7000}, {7000, 9000}}));

        timeline.segments = evenSegments(128, 50, 10);
        timeline.sourceDurationMs = 100000;
        QVERIFY(!timeline.split(25));
    }

    void splitTracks()
    {
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        QList<MediaTrack> tracks = recordingAsEdited(10000);
        // The song starts at 6000, after the split point, so it has to come through the split
        // whole.
        tracks.append(track(QStringLiteral("music"), MediaTrackKind::Audio,
                            {imported(QStringLiteral("song"), 6000, 3000)}));
        QVERIFY(timeline.commitMedia(tracks, "Mediendatei einfügen"));
        QVERIFY(timeline.split(5000));
        QCOMPARE(timeline.undoStack->count(), 2);
        // One split cuts every track that has a clip at that point, within a single undo step, so
        // picture, sound and webcam stay aligned. The first half ends where the second begins,
        // both on the timeline and in the source.
        for (const QString& id : {QStringLiteral("video-0"), QStringLiteral("audio-0"), QStringLiteral("webcam")}) {
            const MediaTrack* t = findTrack(*timeline.editedTracks, id);
            QVERIFY(t);
            QCOMPARE(t->clips.size(), 2);
            QCOMPARE(t->clips.at(0).outMs, 5000);
            QCOMPARE(t->clips.at(1).startMs, 5000);
            QCOMPARE(t->clips.at(1).inMs, 5000);
            // The second half needs an id of its own, as clips are addressed by id. 36 characters
            // is the length of a UUID written without braces.
            QCOMPARE(t->clips.at(1).id.size(), 36);
        }
        QCOMPARE(findTrack(*timeline.editedTracks, "music")->clips.size(), 1);
        QCOMPARE(timeline.segments, (QList<VideoSegment>{{0, 5000}, {5000, 10000}}));

        // A gap on every track: nothing to split.
        QVERIFY(timeline.commitMedia({track("video-0", MediaTrackKind::Video,
                                            {clip("v1", 0, 0, 1000), clip("v2", 3000, 3000, 4000)})},
                                     "Clip-Lautstärke ändern", 4000));
        QVERIFY(!timeline.split(2000));
    }

    void trimRipplesOverlaysAndZooms()
    {
        VideoTimeline timeline;
        openRecording(timeline, 30000);
        timeline.segments = {{0, 5000}, {10000, 15000}, {20000, 25000}};
        // P is where segment 1 starts on the timeline, after the 5000 ms of segment 0. Overlays
        // and zooms are placed in timeline time, while trim takes source time for these segments.
        const qint64 P = 5000;
        timeline.overlays = {rectangleOverlay("inside", P + 500, P + 1500),
                             rectangleOverlay("across", P + 1000, P + 5000),
                             rectangleOverlay("before", 1000, P)};
        timeline.presentation.zooms = {zoom("z-inside", P + 100, P + 200), zoom("z-after", P + 3000, P + 4000)};

        // Moving the head from 10000 to 12000 removes the timeline range from 5000 to 7000. What
        // lies wholly inside is dropped, what reaches beyond is shortened and moved up, and later
        // items move by 2000: "across" goes from 6000-10000 to 5000-8000, and "z-after" from 8000
        // to 6000.
        timeline.trim(1, 12000, 15000);
        QCOMPARE(timeline.undoStack->undoText(), QStringLiteral("Clip kürzen"));
        QCOMPARE(timeline.segments.at(1), (VideoSegment{12000, 15000}));
        QCOMPARE(timeline.overlays.size(), 2);
        QCOMPARE(timeline.overlays.at(0).annotation.id, QStringLiteral("across"));
        QCOMPARE(timeline.overlays.at(0).inMs, P);
        QCOMPARE(timeline.overlays.at(0).outMs, P + 3000);
        QCOMPARE(timeline.overlays.at(1).outMs, P);
        QCOMPARE(timeline.presentation.zooms.size(), 1);
        QCOMPARE(timeline.presentation.zooms.at(0).inMs, P + 1000);
        // Brings segment 1 back to 10000-15000, the state that the next part starts from.
        timeline.undoStack->undo();

        // Pulling the tail outwards inserts time at the old tail Q.
        const qint64 Q = 10000;
        timeline.overlays = {rectangleOverlay("ends at Q", 9000, Q),
                             rectangleOverlay("across Q", 9500, 11000),
                             rectangleOverlay("from Q", Q, 11000)};
        // The tail grows by 1000 ms. An overlay that ends at Q keeps its end, one that spans Q
        // gets 1000 ms longer, and one that starts at Q moves as a whole.
        timeline.trim(1, 10000, 16000);
        QCOMPARE(timeline.segments.at(1), (VideoSegment{10000, 16000}));
        QCOMPARE(timeline.overlays.at(0).outMs, Q);
        QCOMPARE(timeline.overlays.at(1).outMs, 12000);
        QCOMPARE(timeline.overlays.at(1).inMs, 9500);
        QCOMPARE(timeline.overlays.at(2).inMs, Q + 1000);
        QCOMPARE(timeline.overlays.at(2).outMs, 12000);

        // Clamped to the neighbours; below one frame nothing happens.
        const int steps = timeline.undoStack->count();
        // The 10 ms left here are less than the 33 ms of a frame, and the next two calls name
        // segments that do not exist. All three return without an undo step.
        timeline.trim(1, 15990, 16000);
        timeline.trim(7, 0, 100);
        timeline.trim(-1, 0, 100);
        QCOMPARE(timeline.undoStack->count(), steps);
        // The range is cut down to the free source between the neighbours, from the end of segment
        // 0 at 5000 to the start of segment 2 at 20000, so segments cannot overlap.
        timeline.trim(1, 0, 99999);
        QCOMPARE(timeline.segments.at(1), (VideoSegment{5000, 20000}));
    }

    void trimTrackClip()
    {
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        QVERIFY(timeline.commitMedia({track("video-0", MediaTrackKind::Video,
                                            {clip("v1", 0, 0, 4000), clip("v2", 4000, 6000, 9000)})},
                                     "Spur hinzufügen"));
        // The clips end at 7000, but the timeline keeps its 10000 ms, so the rest becomes a third
        // segment without a clip.
        QCOMPARE(timeline.segments, (QList<VideoSegment>{{0, 4000}, {4000, 7000}, {7000, 10000}}));
        // With edited tracks, trim takes timeline times, and nothing after the cut moves up. The
        // freed second stays as a gap, which becomes a segment of its own and makes v2 segment 2
        // from here on.
        timeline.trim(1, 5000, 7000); // the head of v2 one second later
        // This refers to a clip inside the timeline's own list, so it is taken after the trim and
        // read before the next edit.
        const MediaClip& v2 = timeline.editedTracks->at(0).clips.at(1);
        QCOMPARE(v2.startMs, 5000);
        QCOMPARE(v2.inMs, 7000);
        QCOMPARE(v2.outMs, 9000);
        QCOMPARE(timeline.segments, (QList<VideoSegment>{{0, 4000}, {4000, 5000}, {5000, 7000}, {7000, 10000}}));

        // Not beyond the recording's end.
        const int steps = timeline.undoStack->count();
        // A tail at 8500 would need the source up to 9000 + 1500 = 10500, beyond the 10000 ms that
        // were recorded. The trim is dropped as a whole and not shortened to fit.
        timeline.trim(2, 5000, 8500);
        QCOMPARE(timeline.undoStack->count(), steps);
        // A segment that is a gap has no clip to trim.
        timeline.trim(1, 4000, 5000);
        QCOMPARE(timeline.undoStack->count(), steps);
    }

    void overlayEdits()
    {
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        QVERIFY(timeline.setOverlays({rectangleOverlay("a", 0, 100), rectangleOverlay("b", 0, 100)},
                                     QString(), QList<QList<QString>>{{"a"}, {"b"}}));
        QCOMPARE(timeline.undoStack->undoText(), QStringLiteral("Videoobjekte bearbeiten"));
        QCOMPARE(timeline.presentation.overlayLanes, (QList<QList<QString>>{{"a"}, {"b"}}));

        QVERIFY(timeline.updateOverlay("b", rectangleOverlay("other", 50, 150)));
        QCOMPARE(timeline.undoStack->undoText(), QStringLiteral("Videoobjekt bearbeiten"));
        // The overlay keeps the id it was looked up by, whatever id the replacement carries, so
        // lanes that name "b" stay valid.
        QCOMPARE(timeline.overlays.at(1).annotation.id, QStringLiteral("b"));
        QCOMPARE(timeline.overlays.at(1).inMs, 50);
        QVERIFY(!timeline.updateOverlay("missing", rectangleOverlay("x", 0, 10)));

        QVERIFY(timeline.removeOverlay("a"));
        QCOMPARE(timeline.undoStack->undoText(), QStringLiteral("Videoobjekt entfernen"));
        QCOMPARE(timeline.overlays.size(), 1);
        // Removing an overlay does not tidy the lanes, so readers of overlayLanes must cope with
        // ids that no longer exist.
        QCOMPARE(timeline.presentation.overlayLanes.at(0), QList<QString>{"a"});
        QVERIFY(!timeline.removeOverlay("a"));
        QVERIFY(timeline.setOverlays({}, QStringLiteral("Alle löschen")));
        QCOMPARE(timeline.undoStack->undoText(), QStringLiteral("Alle löschen"));
        QVERIFY(!timeline.removeOverlay("b"));
    }

    void presentationFollowsWebcamTrack()
    {
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        VideoPresentation p = timeline.presentation;
        p.webcam.visible = false;
        QVERIFY(timeline.setPresentation(p));
        QCOMPARE(timeline.undoStack->undoText(), QStringLiteral("Videodarstellung bearbeiten"));
        // As long as no tracks are edited, the derived webcam track takes its enabled flag from
        // the presentation.
        QVERIFY(!findTrack(timeline.mediaTracks(), "webcam")->enabled);

        QVERIFY(timeline.commitMedia(recordingAsEdited(10000), "Spur umschalten"));
        // With edited tracks the flag is held in two places that are kept equal. Committing tracks
        // copies it from the webcam track into the presentation; setPresentation below writes it
        // the other way, and undo takes both back together.
        QVERIFY(timeline.presentation.webcam.visible); // the track is enabled
        p.webcam.visible = false;
        QVERIFY(timeline.setPresentation(p, QStringLiteral("Webcam ausblenden")));
        QVERIFY(!findTrack(*timeline.editedTracks, "webcam")->enabled);
        timeline.undoStack->undo();
        QVERIFY(findTrack(*timeline.editedTracks, "webcam")->enabled);
        QVERIFY(timeline.presentation.webcam.visible);
    }

    // Each segment yields one clip per recorded track. Its id is the track id plus the source
    // start, so the second segment gives "video-0:8000", placed at 5000, where the first one ends.
    // A recorded track without clips stays empty.
    void derivedTracks()
    {
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        timeline.recordingTracks.append(track("audio-1", MediaTrackKind::Audio, {}));
        timeline.segments = {{0, 5000}, {8000, 10000}};
        const QList<MediaTrack> tracks = timeline.mediaTracks();
        const MediaTrack* picture = findTrack(tracks, "video-0");
        QCOMPARE(picture->clips.size(), 2);
        QCOMPARE(picture->clips.at(0), clip("video-0:0", 0, 0, 5000));
        QCOMPARE(picture->clips.at(1), clip("video-0:8000", 5000, 8000, 10000));
        QCOMPARE(findTrack(tracks, "audio-0")->clips.at(1).stream, 1);
        QCOMPARE(findTrack(tracks, "audio-0")->clips.at(1).id, QStringLiteral("audio-0:8000"));
        QVERIFY(findTrack(tracks, "audio-1")->clips.isEmpty());
        QVERIFY(validMediaTracks(tracks));
    }

    void commitMediaKeepsLateOverlays()
    {
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        QVERIFY(timeline.setOverlays({rectangleOverlay("late", 5000, 6000)}));
        // Without a track named "video-0" there is nothing to derive segments from, so the commit
        // is refused.
        QVERIFY(!timeline.commitMedia({track("audio-0", MediaTrackKind::Audio, {})}, "ohne Bild"));
        // The clip runs from 1000 to 4000 and the least length asked for is 4000, but the overlay
        // ends at 6000. The timeline is extended to 6000 so that the overlay still fits, with gap
        // segments before and after the clip.
        QVERIFY(timeline.commitMedia({track("video-0", MediaTrackKind::Video, {clip("v", 1000, 0, 3000)})},
                                     "Spur hinzufügen", 4000));
        QCOMPARE(timeline.durationMs(), 6000);
        QCOMPARE(timeline.segments, (QList<VideoSegment>{{0, 1000}, {1000, 4000}, {4000, 6000}}));
        QCOMPARE(timeline.overlays.at(0).outMs, 6000);
    }

    void removeTrack()
    {
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        QList<MediaTrack> tracks = recordingAsEdited(10000);
        tracks[0].clips.clear();
        tracks.append(track("extra", MediaTrackKind::Video, {imported("film", 0, 2000)}));
        QVERIFY(timeline.commitMedia(tracks, "Spur hinzufügen"));

        // Sound only when every clip is named, in order.
        QVERIFY(!timeline.removeMediaTrack("audio-0", {}));
        QVERIFY(!timeline.removeMediaTrack("audio-0", {"a", "a"}));
        // The webcam track cannot be removed even when its clip is named correctly.
        QVERIFY(!timeline.removeMediaTrack("webcam", {"w"}));
        QVERIFY(!timeline.removeMediaTrack("nothing", {}));
        QVERIFY(timeline.removeMediaTrack("audio-0", {"a"}));
        QCOMPARE(timeline.undoStack->undoText(), QStringLiteral("Spur entfernen"));
        QVERIFY(!findTrack(*timeline.editedTracks, "audio-0"));

        // The empty picture track hands its id to the user's video track.
        QVERIFY(timeline.removeMediaTrack("video-0", {}));
        const MediaTrack* heir = findTrack(*timeline.editedTracks, "video-0");
        QVERIFY(heir);
        QCOMPARE(heir->clips.at(0).id, QStringLiteral("film"));
        QVERIFY(!findTrack(*timeline.editedTracks, "extra"));

        // With only the webcam and sound left there is no heir.
        VideoTimeline other;
        openRecording(other, 10000);
        QList<MediaTrack> bare = recordingAsEdited(10000);
        bare[0].clips.clear();
        QVERIFY(other.commitMedia(bare, "Spur hinzufügen"));
        // The webcam track is a video track too but does not qualify as heir, so the removal is
        // refused and the undo stack keeps just the commit.
        QVERIFY(!other.removeMediaTrack("video-0", {}));
        QCOMPARE(other.undoStack->count(), 1);
    }
};

GLIMMORA_TEST_MAIN(TestTimeline)
#include "tst_timeline.moc"
