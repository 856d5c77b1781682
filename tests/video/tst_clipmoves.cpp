/*
 * Checks how the timeline moves and removes clips when recorded and imported media share the
 * tracks. Each table row gives a starting arrangement, an edit and the expected arrangement as one
 * line of text made by summary(). The test functions open a recording, commit the row's tracks if
 * there are some, apply the edit and compare text, length and undo stack. An empty expected text
 * means that the edit must leave no trace.
 */
#include "support/testsession.h"
#include "video/mediatracks.h"
#include "video/videotimeline.h"
#include "videofixtures.h"

#include <QApplication>
#include <QStringList>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

// Needed so that these list types can be table columns and be fetched again with QFETCH. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<glimmora::MediaTrack>)
Q_DECLARE_METATYPE(QList<glimmora::VideoSegment>)

namespace {

// "track: clip start/in-out, ..." per track; generated ids show as "new".
QString summary(const QList<MediaTrack>& tracks)
{
    // Generated ids differ from run to run and cannot be compared, so an id of 36 characters, the
    // length of a UUID without braces, is replaced. Ids written in the tables must therefore have
    // another length.
    auto label = [](const QString& id) { return id.size() == 36 ? QStringLiteral("new") : id; };
    QStringList rows;
    for (const MediaTrack& t : tracks) {
        QStringList clips;
        for (const MediaClip& c : t.clips)
            clips.append(QStringLiteral("%1@%2/%3-%4").arg(label(c.id)).arg(c.startMs).arg(c.inMs).arg(c.outMs));
        // A generated track still shows its name, which lets a row tell a new video track from a
        // new audio track.
        const QString name = t.id.size() == 36 ? QStringLiteral("new ") + t.name : t.id;
        rows.append(name + QStringLiteral(": ") + clips.join(QStringLiteral(", ")));
    }
    return rows.join(QStringLiteral(" | "));
}

// The music track has clips at 0 to 1000, 1000 to 3000 (m) and 5000 to 9000. With m lifted out,
// the free room is 1000 to 5000 and everything from 9000 on, so m, 2000 long, can start at 1000 to
// 3000 or from 9000.
QList<MediaTrack> importedRow()
{
    return {
        track("video-0", MediaTrackKind::Video, {clip("v", 0, 0, 9000)}),
        track("music", MediaTrackKind::Audio,
              {imported("i0", 0, 1000), imported("m", 1000, 2000), imported("i2", 5000, 4000)}),
    };
}

} // namespace

class TestClipMoves : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void moves_data()
    {
        QTest::addColumn<QList<MediaTrack>>("tracks"); // empty: the opened recording, not edited
        QTest::addColumn<QString>("clipId");
        QTest::addColumn<qint64>("delta");
        QTest::addColumn<qint64>("allowed");
        QTest::addColumn<QString>("after"); // empty: nothing committed
        QTest::addColumn<qint64>("duration");

        // The wanted start is 1000 + 3500 = 4500. The closest permitted starts are 3000 (1500
        // away) and 9000 (4500 away), so m goes to 3000 and the delta shrinks to 2000.
        QTest::newRow("imported into the nearer gap")
            << importedRow() << "m" << qint64(3500) << qint64(2000)
            << "video-0: v@0/0-9000 | music: i0@0/0-1000, m@3000/0-2000, i2@5000/0-4000" << qint64(10000);
        // 1000 + 9000 = 10000 lies behind the end of i2 at 9000, so the whole delta is allowed.
        // The clip then ends at 12000 and the timeline grows with it.
        QTest::newRow("imported past the last clip")
            << importedRow() << "m" << qint64(9000) << qint64(9000)
            << "video-0: v@0/0-9000 | music: i0@0/0-1000, i2@5000/0-4000, m@10000/0-2000" << qint64(12000);
        // 600 would overlap i0, and the nearest permitted start is where m already is.
        QTest::newRow("imported earlier, blocked")
            << importedRow() << "m" << qint64(-400) << qint64(0) << QString() << qint64(10000);
        {
            // Desired start 3000 is 1000 ms from both gaps ([1000, 2000] and
            // [4000, 5000]): the one nearer the current start wins.
            QList<MediaTrack> tie{
                track("video-0", MediaTrackKind::Video, {clip("v", 0, 0, 9000)}),
                track("music", MediaTrackKind::Audio,
                      {imported("a", 0, 1000), imported("m", 1000, 1000), imported("b", 3000, 1000),
                       imported("c", 6000, 1000)}),
            };
            QTest::newRow("imported tie") << tie << "m" << qint64(2000) << qint64(1000)
                                          << "video-0: v@0/0-9000 | music: a@0/0-1000, m@2000/0-1000, "
                                             "b@3000/0-1000, c@6000/0-1000"
                                          << qint64(10000);
        }
        QTest::newRow("first recording clip earlier")
            << QList<MediaTrack>() << "video-0:0" << qint64(-500) << qint64(0) << QString() << qint64(10000);
        // The recorded sound and webcam move along with the recorded picture, and the length grows
        // by the same 500.
        QTest::newRow("first recording clip later")
            << QList<MediaTrack>() << "video-0:0" << qint64(500) << qint64(500)
            << "video-0: video-0:0@500/0-10000 | audio-0: audio-0:0@500/0-10000 | webcam: webcam:0@500/0-10000"
            << qint64(10500);
        {
            // The picture itself has free room, but its sound ends at 5000 and meets the imported
            // clip at 6000. That leaves 1000 of the wanted 3000 for both.
            QList<MediaTrack> blocked{
                track("video-0", MediaTrackKind::Video, {clip("v", 0, 0, 5000)}),
                track("audio-0", MediaTrackKind::Audio, {clip("a", 0, 0, 5000), imported("i", 6000, 1000)}),
            };
            QTest::newRow("recording stops at imported media")
                << blocked << "v" << qint64(3000) << qint64(1000)
                << "video-0: v@1000/0-5000 | audio-0: a@1000/0-5000, i@6000/0-1000" << qint64(10000);
            // The clip already starts at 0, so there is no room to the left.
            QTest::newRow("imported media stays when recording moves")
                << blocked << "a" << qint64(-50) << qint64(0) << QString() << qint64(10000);
        }
        {
            // One sound clip runs under both picture clips. Moving r2 by 1000 cuts the sound at
            // 5000; the first part keeps its id and place, the second gets a new id and follows r2
            // to 6000.
            QList<MediaTrack> across{
                track("video-0", MediaTrackKind::Video, {clip("r1", 0, 0, 5000), clip("r2", 5000, 5000, 10000)}),
                track("audio-0", MediaTrackKind::Audio, {clip("a", 0, 0, 10000, {}, 1)}),
            };
            QTest::newRow("sound cut at the moved clip")
                << across << "r2" << qint64(1000) << qint64(1000)
                << "video-0: r1@0/0-5000, r2@6000/5000-10000 | audio-0: a@0/0-5000, new@6000/5000-10000"
                << qint64(11000);
            // r1 ends exactly where r2 starts, so r2 cannot go left at all.
            QTest::newRow("no way back across the cut")
                << across << "r2" << qint64(-1000) << qint64(0) << QString() << qint64(10000);
        }
        QTest::newRow("unknown clip") << importedRow() << "nothing" << qint64(100) << qint64(0) << QString()
                                      << qint64(10000);
        QTest::newRow("zero delta") << importedRow() << "m" << qint64(0) << qint64(0) << QString()
                                    << qint64(10000);
        {
            // A timeline longer than its content keeps its length.
            QList<MediaTrack> shortClips{track("video-0", MediaTrackKind::Video, {clip("v", 0, 0, 3000)})};
            QTest::newRow("short content keeps the length")
                << shortClips << "v" << qint64(1000) << qint64(1000) << "video-0: v@1000/0-3000" << qint64(10000);
        }
        // The limit applies to the clip's end: 86,400,000 - 1000 = 86,399,000 is the last
        // permitted start.
        QTest::newRow("not past 24 hours")
            << QList<MediaTrack>{track("video-0", MediaTrackKind::Video, {imported("f", 0, 1000)})} << "f"
            << qint64(90'000'000) << qint64(86'399'000) << "video-0: f@86399000/0-1000" << qint64(86'400'000);
    }

    void moves()
    {
        QFETCH(QList<MediaTrack>, tracks);
        QFETCH(QString, clipId);
        QFETCH(qint64, delta);
        QFETCH(qint64, allowed);
        QFETCH(QString, after);
        QFETCH(qint64, duration);

        VideoTimeline timeline;
        openRecording(timeline, 10000);
        if (!tracks.isEmpty())
            QVERIFY(timeline.commitMedia(tracks, "Spur hinzufügen"));
        // Taken after the set-up commit, so that only the move itself is counted below.
        const int steps = timeline.undoStack->count();
        const QString before = summary(timeline.mediaTracks());

        QCOMPARE(timeline.clampMediaClipDelta(clipId, delta), allowed);
        // Gets the wanted delta, not the clamped one, so the move has to apply the same limit by
        // itself.
        timeline.moveMediaClip(clipId, delta);
        if (after.isEmpty()) {
            QCOMPARE(timeline.undoStack->count(), steps);
            QCOMPARE(summary(timeline.mediaTracks()), before);
        } else {
            // Exactly one new step, even where the move carried or cut clips on other tracks.
            QCOMPARE(timeline.undoStack->count(), steps + 1);
            QCOMPARE(timeline.undoStack->undoText(), QStringLiteral("Abschnitt verschieben"));
            QCOMPARE(summary(timeline.mediaTracks()), after);
            QVERIFY(timeline.editedTracks.has_value());
        }
        QCOMPARE(timeline.durationMs(), duration);
        QVERIFY(validMediaTracks(timeline.mediaTracks()));
    }

    void removals_data()
    {
        QTest::addColumn<QList<MediaTrack>>("tracks"); // empty: the opened recording, not edited
        QTest::addColumn<QList<VideoSegment>>("segments");
        QTest::addColumn<qint64>("overlayEnd"); // 0: no overlay
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("after"); // empty: refused
        QTest::addColumn<qint64>("duration");

        // The segments adjoin, so each clip starts on the timeline where it starts in the source.
        // Clip ids contain that position and keep it after a ripple: video-0:15000 later sits at
        // 10000.
        const QList<VideoSegment> three{{0, 10000}, {10000, 15000}, {15000, 20000}};
        const QString rippled = "video-0: video-0:0@0/0-10000, video-0:15000@10000/15000-20000 | "
                                "audio-0: audio-0:0@0/0-10000, audio-0:15000@10000/15000-20000 | "
                                "webcam: webcam:0@0/0-10000, webcam:15000@10000/15000-20000";
        QTest::newRow("recorded picture closes the gap everywhere")
            << QList<MediaTrack>() << three << qint64(0) << QStringList{"video-0:10000"} << rippled
            << qint64(15000);
        // The clips end at 15000 after the removal, but the overlay reaches 18000 and the longer
        // of the two counts.
        QTest::newRow("an overlay keeps the length")
            << QList<MediaTrack>() << three << qint64(18000) << QStringList{"video-0:10000"} << rippled
            << qint64(18000);
        // Only the picture closes gaps. Without audio-0:10000 the sound is silent from 10000 to
        // 15000 and nothing else moves.
        QTest::newRow("sound alone leaves a gap")
            << QList<MediaTrack>() << three << qint64(0) << QStringList{"audio-0:10000"}
            << "video-0: video-0:0@0/0-10000, video-0:10000@10000/10000-15000, video-0:15000@15000/15000-20000 | "
               "audio-0: audio-0:0@0/0-10000, audio-0:15000@15000/15000-20000 | "
               "webcam: webcam:0@0/0-10000, webcam:10000@10000/10000-15000, webcam:15000@15000/15000-20000"
            << qint64(20000);
        // The first id exists, yet it is not removed either: the list is taken as a whole or
        // refused.
        QTest::newRow("one unknown id changes nothing")
            << QList<MediaTrack>() << three << qint64(0) << QStringList{"video-0:10000", "video-0:99"}
            << QString() << qint64(20000);
        QTest::newRow("no ids") << QList<MediaTrack>() << three << qint64(0) << QStringList() << QString()
                                << qint64(20000);
        {
            QList<MediaTrack> withImported{
                track("video-0", MediaTrackKind::Video, {clip("v", 0, 0, 9000)}),
                track("music", MediaTrackKind::Audio, {imported("i1", 0, 1000), imported("i2", 2000, 1000)}),
            };
            QTest::newRow("imported clip leaves a gap")
                << withImported << QList<VideoSegment>() << qint64(0) << QStringList{"i1"}
                << "video-0: v@0/0-9000 | music: i2@2000/0-1000" << qint64(9000);
        }
        {
            // Deleting r1 pulls r2 onto the imported clips that sat beside
            // it; they move to new rows directly above their own tracks.
            QList<MediaTrack> crowded{
                track("video-0", MediaTrackKind::Video,
                      {clip("r1", 0, 0, 4000), imported("pv", 4000, 1000), clip("r2", 5000, 5000, 9000)}),
                track("audio-0", MediaTrackKind::Audio,
                      {clip("a1", 0, 0, 4000, {}, 1), imported("pa", 4000, 1000), clip("a2", 5000, 5000, 9000, {}, 1)}),
            };
            // r2 moves from 5000 to 1000 and then covers 1000 to 5000, which overlaps pv at 4000
            // to 5000. The sound track has the same collision with pa.
            QTest::newRow("colliding imports get their own rows")
                << crowded << QList<VideoSegment>() << qint64(0) << QStringList{"r1"}
                << "new Video: pv@4000/0-1000 | video-0: r2@1000/5000-9000 | "
                   "new Audio: pa@4000/0-1000 | audio-0: a2@1000/5000-9000"
                << qint64(5000);
        }
        {
            QList<MediaTrack> partial{
                track("video-0", MediaTrackKind::Video, {clip("p1", 0, 0, 3000), clip("p2", 3000, 3000, 9000)}),
                track("audio-0", MediaTrackKind::Audio, {clip("long", 0, 0, 9000, {}, 1)}),
            };
            // The sound ran to 9000 under both picture clips; with p2 gone the picture ends at
            // 3000 and so does the sound.
            QTest::newRow("sound beyond the kept picture is cut off")
                << partial << QList<VideoSegment>() << qint64(0) << QStringList{"p2"}
                << "video-0: p1@0/0-3000 | audio-0: long@0/0-3000" << qint64(3000);
            QList<MediaTrack> middle{
                track("video-0", MediaTrackKind::Video,
                      {clip("p1", 0, 0, 3000), clip("p2", 3000, 3000, 5000), clip("p3", 5000, 5000, 9000)}),
                track("audio-0", MediaTrackKind::Audio, {clip("long", 0, 0, 9000, {}, 1)}),
            };
            // The 2000 ms of p2 are cut out of the sound as well. Its rest, source 5000 to 9000,
            // joins at 3000 under a new id, which gives 9000 - 2000 = 7000.
            QTest::newRow("removed from the middle of a sound clip")
                << middle << QList<VideoSegment>() << qint64(0) << QStringList{"p2"}
                << "video-0: p1@0/0-3000, p3@3000/5000-9000 | audio-0: long@0/0-3000, new@3000/5000-9000"
                << qint64(7000);
        }
    }

    void removals()
    {
        QFETCH(QList<MediaTrack>, tracks);
        QFETCH(QList<VideoSegment>, segments);
        QFETCH(qint64, overlayEnd);
        QFETCH(QStringList, ids);
        QFETCH(QString, after);
        QFETCH(qint64, duration);

        VideoTimeline timeline;
        // The rows without tracks use segments up to 20000 and need a recording of that length.
        openRecording(timeline, tracks.isEmpty() ? 20000 : 10000);
        if (!segments.isEmpty())
            timeline.segments = segments;
        if (overlayEnd > 0)
            QVERIFY(timeline.setOverlays({rectangleOverlay("o", 0, overlayEnd)}));
        if (!tracks.isEmpty()) {
            // With 0 as the last argument the length follows the content, and the track lists in
            // this table all end at 9000. The moves test commits without it and keeps 10000.
            QVERIFY(timeline.commitMedia(tracks, "Spur hinzufügen", 0));
            QCOMPARE(timeline.durationMs(), 9000);
        }
        const int steps = timeline.undoStack->count();
        const QString before = summary(timeline.mediaTracks());

        QCOMPARE(timeline.removeMediaClips(ids), !after.isEmpty());
        if (after.isEmpty()) {
            QCOMPARE(timeline.undoStack->count(), steps);
            QCOMPARE(summary(timeline.mediaTracks()), before);
        } else {
            QCOMPARE(timeline.undoStack->undoText(), QStringLiteral("Markierte Abschnitte entfernen"));
            QCOMPARE(summary(timeline.mediaTracks()), after);
            QCOMPARE(timeline.durationMs(), duration);
            // A single undo must bring back everything, including clips that were cut, shifted or
            // put on new tracks.
            timeline.undoStack->undo();
            QCOMPARE(summary(timeline.mediaTracks()), before);
        }
    }
};

GLIMMORA_TEST_MAIN(TestClipMoves)
#include "tst_clipmoves.moc"
