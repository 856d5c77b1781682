/*
 * Tests the logic behind the timeline rows on plain data, without building a row widget. Timelines
 * come from the shared fixtures, the functions run on them directly, and the results are compared
 * as numbers, sets or short texts. The clip drag is driven as a row would drive it: begin()
 * collects what moves and where it may go, then update() turns pointer positions into a shift in
 * the drag's preview. The bar drag, the effect lanes and the time texts are tables whose rows each
 * isolate one rule, so a failing row name says which rule changed.
 */
#include "rowfixtures.h"
#include "support/testsession.h"
#include "video/editor/mediaclipdrag.h"
#include "video/editor/timelinehelpers.h"
#include "video/editor/timelinetext.h"

#include <QApplication>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Builds a set because the previews hold their clip ids as one: neither order nor repetition
// matters in a comparison.
QSet<QString> ids(std::initializer_list<const char*> names)
{
    QSet<QString> set;
    for (const char* name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

// Writes each clip as id@start:in-out, so one comparison covers order, position and trimming. A
// clip "a" at 2000 that plays 0 to 1000 of its source reads a@2000:0-1000.
QStringList previewLayout(const QList<MediaClip>& clips)
{
    QStringList layout;
    for (const MediaClip& c : clips)
        layout << QStringLiteral("%1@%2:%3-%4").arg(c.id).arg(c.startMs).arg(c.inMs).arg(c.outMs);
    return layout;
}

} // namespace

// The pieces every timeline row shares: time and kind texts, the clip-move
// drag, the move preview, effect lanes, snap points and colours.
class TestRowFoundations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void timeText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<bool>("withMilliseconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << false << "00:00";
        // A time below zero is shown as zero, not with a minus sign.
        QTest::newRow("negative") << qint64(-5) << true << "00:00.000";
        QTest::newRow("minute and a half second") << qint64(61'500) << true << "01:01.500";
        // Nothing is rounded up: one millisecond short of the hour still reads 59:59 and shows no
        // hour field.
        QTest::newRow("just under an hour") << qint64(3'599'999) << true << "59:59.999";
        QTest::newRow("one hour") << qint64(3'600'000) << false << "1:00:00";
        // 3'723'004 ms is 3'600'000 for the hour, 120'000 for two minutes, 3'000 for three seconds
        // and 4 left over. Minutes and seconds are padded to two digits and milliseconds to three,
        // but the hour is not.
        QTest::newRow("hours with milliseconds") << qint64(3'723'004) << true << "1:02:03.004";
        QTest::newRow("ten hours unpadded") << qint64(36'000'000) << false << "10:00:00";
    }

    void timeText()
    {
        QFETCH(qint64, ms);
        QFETCH(bool, withMilliseconds);
        QFETCH(QString, text);
        QCOMPARE(videoTimeText(ms, withMilliseconds), text);
    }

    void kindLabels_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("label");
        // The place in this array is the numeric value of the kind, so the order has to follow the
        // enum; a kind inserted in the middle shifts all labels after it. The texts are the German
        // ones because this test loads no English catalogue.
        const char* labels[] = {"Pfeil",  "Linie",       "Rechteck", "Ellipse", "Text",          "Marker",
                                "Schwärzung", "Verpixelung", "Schritt", "Blur",  "Blur (smooth)", "Bild",
                                "Spotlight", "Einblendung"};
        // The texts hold an umlaut, hence fromUtf8 and not fromLatin1. A new kind needs both an
        // entry in the array and a higher bound here.
        for (int kind = 0; kind < 14; ++kind)
            QTest::addRow("kind %d", kind) << kind << QString::fromUtf8(labels[kind]);
        // A value outside the enum gets the general text, the same as the last kind in the table,
        // and not an empty string.
        QTest::newRow("unknown kind") << 99 << "Einblendung";
    }

    void kindLabels()
    {
        QFETCH(int, kind);
        QFETCH(QString, label);
        QCOMPARE(videoAnnotationLabel(AnnotationKind(kind)), label);
    }

    // A 1000 px row over 9680 ms is 10 ms per pixel: 13 px are 130 ms,
    // which at 30 fps is 4 frames, 133 ms. Less than the start-drag distance
    // is still a click.
    void dragRoundsToFrames()
    {
        VideoTimeline timeline;
        openRecording(timeline, 9680, 30.0, false);
        detail::MediaClipDrag drag;
        QVERIFY(drag.begin(timeline, timeline.mediaTracks().at(0).clips.at(0), 100));
        QVERIFY(drag.snapDeltas.isEmpty()); // everything moves along: nothing to snap to

        const int start = QApplication::startDragDistance();
        // One pixel short of the distance: update() reports no change, and neither the moved flag
        // nor the shift may be touched.
        QVERIFY(!drag.update(timeline, 1000, 100 + start - 1, false));
        QVERIFY(!drag.moved);
        QCOMPARE(drag.preview.deltaMs, qint64(0));

        // The start distance is a platform setting. Were it above 13 px, the next step would still
        // count as a click and fail for the wrong reason.
        QVERIFY(start <= 13);
        QVERIFY(drag.update(timeline, 1000, 113, false));
        QVERIFY(drag.moved);
        QCOMPARE(drag.preview.deltaMs, qint64(133));
        QVERIFY(!drag.update(timeline, 1000, 113, false)); // unchanged: nothing to republish
        // The distance only guards the start of a drag. Once moved is set, 3 px are enough: 30 ms
        // is 0.9 frames, rounded to one frame of 33 ms, so the user can bring a clip back close to
        // where it was.
        QVERIFY(drag.update(timeline, 1000, 103, false)); // back within the distance: still a drag
        QCOMPARE(drag.preview.deltaMs, qint64(33));
    }

    // Looks at what begin() gathers before the pointer moves: the clips that go along, the anchor,
    // the permitted range and the shifts that would bring edges together.
    void dragMovingSets()
    {
        VideoTimeline timeline;
        dragProject(timeline);
        // The clips are picked by place: track 0 holds the recording's cuts A and B, track 2 the
        // imported clip I.
        const QList<MediaTrack> tracks = timeline.mediaTracks();

        // A cut of the recording moves everything recorded after it, on every
        // track, switched-off ones included.
        detail::MediaClipDrag recording;
        QVERIFY(recording.begin(timeline, tracks.at(0).clips.at(1), 400));
        QCOMPARE(recording.clipId, QStringLiteral("B"));
        QCOMPARE(recording.preview.clipIds, ids({"B", "C", "F"}));
        // The anchor is the start of the pressed cut. C runs across it, which is why C is among
        // the moving clips and still leaves a head behind.
        QCOMPARE(recording.preview.anchorMs, qint64(4000));
        QVERIFY(recording.deltaRange.has_value());
        // The range is in shifts, not in times: B may not go left at all and at most 100 ms right.
        // dragSnapping() builds on this limit.
        QCOMPARE(*recording.deltaRange, std::make_pair(qint64(0), qint64(100)));
        // Edges of enabled tracks only: the staying A, the head of C that
        // stays at 4000, E, I and J; nothing of the switched-off track.
        const QList<qint64> expected{-9680, -5680, -5590, -5180, -4580, -4000, -3680, 0,
                                     90,    120,   220,   500,   1100,  2000,  5800,  5900};
        // Each entry is a shift, the fixed edge minus a moving edge. With B starting at 4000,
        // -4000 leads to time zero and 90 to I's start at 4090. The list is ascending and holds no
        // value twice.
        QCOMPARE(recording.snapDeltas, expected);

        detail::MediaClipDrag importedDrag;
        QVERIFY(importedDrag.begin(timeline, tracks.at(2).clips.at(0), 400));
        QCOMPARE(importedDrag.preview.clipIds, ids({"I"}));
        // An imported clip moves alone and has no single range, since it can pass its neighbours;
        // the model is asked for its limits during the drag, as dragImportedClampedByModel()
        // shows.
        QVERIFY(!importedDrag.deltaRange.has_value());

        // A clip the project does not hold starts nothing and changes nothing.
        QVERIFY(!recording.begin(timeline, importedAt(QStringLiteral("ghost"), 0, 10), 5));
        // The drag started on B has to survive the refused begin(): id and press position are
        // still the earlier ones, not "ghost" and 5.
        QCOMPARE(recording.clipId, QStringLiteral("B"));
        QCOMPARE(recording.pressX, 400.0);
    }

    // 11 px at 10 ms per pixel: raw 110 ms, 3 frames, 100 ms (the most B may
    // move). The nearest snap, 120 ms, is out of range and skipped; 90 ms
    // (B's start on I's start) is taken. The switched-off track's 110 ms
    // does not count. Alt keeps the frame-rounded, clamped delta.
    void dragSnapping_data()
    {
        QTest::addColumn<bool>("noSnap");
        QTest::addColumn<qint64>("delta");
        QTest::newRow("snapping") << false << qint64(90);
        QTest::newRow("alt") << true << qint64(100);
    }

    void dragSnapping()
    {
        QFETCH(bool, noSnap);
        QFETCH(qint64, delta);
        VideoTimeline timeline;
        dragProject(timeline);
        detail::MediaClipDrag drag;
        QVERIFY(drag.begin(timeline, timeline.mediaTracks().at(0).clips.at(1), 400));
        // The two rows differ only in the last argument, so any difference in the result comes
        // from snapping and not from rounding or the range.
        QVERIFY(drag.update(timeline, 1000, 411, noSnap));
        QCOMPARE(drag.preview.deltaMs, delta);
    }

    void dragImportedClampedByModel()
    {
        VideoTimeline timeline;
        dragProject(timeline);
        detail::MediaClipDrag drag;
        QVERIFY(drag.begin(timeline, timeline.mediaTracks().at(2).clips.at(0), 400));
        // 5600 ms to the right would put I over J; the model places it
        // right after J instead, and the drag shows what the model allows.
        QVERIFY(drag.update(timeline, 1000, 960, true));
        QCOMPARE(drag.preview.deltaMs, qint64(9900 - 4090));
        // The model is asked with the raw 5600 ms, which is exactly 168 frames at 30 fps, so frame
        // rounding cannot blur the comparison.
        QCOMPARE(drag.preview.deltaMs, timeline.clampMediaClipDelta(QStringLiteral("I"), 5600));
    }

    // The braces hold the moving ids, the anchor and the shift, in this order. The result lists
    // all clips of the track, the unmoved ones too, sorted by their new start.
    void movePreview()
    {
        const QList<MediaClip> clips{importedAt(QStringLiteral("a"), 0, 1000),
                                     importedAt(QStringLiteral("b"), 1500, 2500),
                                     importedAt(QStringLiteral("c"), 3000, 3500)};
        // An empty result means there is nothing to preview, either because the shift is zero or
        // because none of the ids is on this track. A caller must not read it as a track without
        // clips.
        QVERIFY(detail::movedClipPreview(clips, {ids({"a"}), 0, 0}).isEmpty());
        QVERIFY(detail::movedClipPreview(clips, {ids({"zz"}), 0, 500}).isEmpty());

        // An imported clip moved by +2000 passes its neighbours.
        QCOMPARE(previewLayout(detail::movedClipPreview(clips, {ids({"a"}), 0, 2000})),
                 QStringList({"b@1500:0-1000", "a@2000:0-1000", "c@3000:0-500"}));

        // A ripple anchored at 10000 splits the clip running 8000 to 14000:
        // the head stays, the rest moves; both keep the id.
        const QList<MediaClip> sound{clip(QStringLiteral("s"), 8000, 500, 6500)};
        // The anchor lies 2000 ms into the clip, so the head plays 500 to 2500 and the tail takes
        // over at 2500. Only the tail's start shifts, from 10000 to 10300; no source time is lost
        // or played twice.
        QCOMPARE(previewLayout(detail::movedClipPreview(sound, {ids({"s"}), 10000, 300})),
                 QStringList({"s@8000:500-2500", "s@10300:2500-6500"}));

        // A clip that ends right at the anchor stays.
        const QList<MediaClip> touching{clip(QStringLiteral("t"), 8000, 0, 2000), clip(QStringLiteral("u"), 10000, 0, 500)};
        QCOMPARE(previewLayout(detail::movedClipPreview(touching, {ids({"t", "u"}), 10000, 700})),
                 QStringList({"t@8000:0-2000", "u@10700:0-500"}));

        // Clips that end up with the same start keep their earlier order.
        QCOMPARE(previewLayout(detail::movedClipPreview(clips, {ids({"c"}), 3000, -1500})),
                 QStringList({"a@0:0-1000", "b@1500:0-1000", "c@1500:0-500"}));
        QCOMPARE(previewLayout(detail::movedClipPreview(clips, {ids({"b"}), 1500, 1500})),
                 QStringList({"a@0:0-1000", "b@3000:0-1000", "c@3000:0-500"}));
    }

    // Changes one field at a time, so each has to count in the comparison, while the order in
    // which ids were added must not.
    void previewEquality()
    {
        const detail::MediaClipMovePreview preview{ids({"a", "b"}), 100, 20};
        QVERIFY(preview == detail::MediaClipMovePreview({ids({"b", "a"}), 100, 20}));
        QVERIFY(!(preview == detail::MediaClipMovePreview({ids({"a"}), 100, 20})));
        QVERIFY(!(preview == detail::MediaClipMovePreview({ids({"a", "b"}), 101, 20})));
        QVERIFY(!(preview == detail::MediaClipMovePreview({ids({"a", "b"}), 100, 21})));
        QVERIFY(detail::MediaClipMovePreview() == detail::MediaClipMovePreview({{}, 0, 0}));
    }

    // Each row gives effects, the lanes saved in the project and the lanes expected. Saved lanes
    // come first; what they cannot place goes into the first lane with room, or into a new one.
    void effectLanes_data()
    {
        QTest::addColumn<bool>("zooms");
        QTest::addColumn<QStringList>("effects"); // id:in:out
        QTest::addColumn<QList<QStringList>>("stored");
        QTest::addColumn<QList<QStringList>>("lanes");
        // b overlaps a and needs a second lane. c begins at 1000, exactly where a ends, which is
        // no overlap, so it returns to the first.
        QTest::newRow("touching ranges share a lane")
            << false << QStringList{"a:0:1000", "b:500:1500", "c:1000:2000"} << QList<QStringList>{}
            << QList<QStringList>{{"a", "c"}, {"b"}};
        QTest::newRow("stored lanes are kept")
            << true << QStringList{"a:0:1000", "b:500:1500"} << QList<QStringList>{{"b"}, {"a"}}
            << QList<QStringList>{{"b"}, {"a"}};
        // The emptied lane stays in the list, so the lanes below it do not move up when an effect
        // is deleted.
        QTest::newRow("deleted ids leave an empty lane")
            << false << QStringList{"a:0:1000"} << QList<QStringList>{{"gone"}, {"a"}}
            << QList<QStringList>{{}, {"a"}};
        // a keeps the first lane and b, overlapping it, loses its place. c is settled in its own
        // lane before b is fitted in, so b follows c although it starts earlier: a lane is not
        // sorted by time.
        QTest::newRow("an overlap in its stored lane falls to first fit")
            << false << QStringList{"a:0:1000", "b:500:1500", "c:2000:2500"}
            << QList<QStringList>{{"a", "b"}, {"c"}} << QList<QStringList>{{"a"}, {"c", "b"}};
        QTest::newRow("a new lane when nothing fits")
            << true << QStringList{"a:0:1000", "b:0:1000"} << QList<QStringList>{{"a"}}
            << QList<QStringList>{{"a"}, {"b"}};
        QTest::newRow("nothing at all") << false << QStringList{} << QList<QStringList>{} << QList<QStringList>{};
    }

    void effectLanes()
    {
        QFETCH(bool, zooms);
        QFETCH(QStringList, effects);
        QFETCH(QList<QStringList>, stored);
        QFETCH(QList<QStringList>, lanes);
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        for (const QString& effect : std::as_const(effects)) {
            const QStringList parts = effect.split(u':');
            if (zooms)
                timeline.presentation.zooms.append(zoom(parts.at(0), parts.at(1).toLongLong(), parts.at(2).toLongLong()));
            else
                timeline.overlays.append(rectangleOverlay(parts.at(0), parts.at(1).toLongLong(), parts.at(2).toLongLong()));
        }
        // Lanes are set only for the kind under test; the last check then shows that the other
        // kind has none and that zooms and overlays are not mixed.
        QList<QList<QString>> storedLanes(stored.cbegin(), stored.cend());
        (zooms ? timeline.presentation.zoomLanes : timeline.presentation.overlayLanes) = storedLanes;
        const QList<QList<QString>> expected(lanes.cbegin(), lanes.cend());
        QCOMPARE(arrangedEffectLanes(timeline, zooms), expected);
        QCOMPARE(arrangedEffectLanes(timeline, !zooms), QList<QList<QString>>());
    }

    // The arguments after the playhead name what is being dragged: a zoom, an overlay and a
    // segment index. Their own edges are left out, or a bar would snap to where it already is.
    // Empty ids and -1 leave nothing out.
    void snapPoints()
    {
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        timeline.segments = {{0, 4000}, {5000, 7000}};
        timeline.presentation.zooms = {zoom(QStringLiteral("z1"), 100, 900), zoom(QStringLiteral("z2"), 1000, 1200)};
        timeline.overlays = {rectangleOverlay(QStringLiteral("o1"), 300, 800),
                             rectangleOverlay(QStringLiteral("o2"), 1500, 5000)};
        // The segments keep 4000 and 2000 ms, so the cut timeline is 6000 long and the second one
        // runs from 4000 to 6000 there, not from 5000 to 7000. Playhead, both ends, segments,
        // zooms and overlays follow in this order, and repeated values stay in.
        QCOMPARE(detail::timelineSnapPoints(timeline, 2500, QString(), QString(), -1),
                 QList<qint64>({2500, 0, 6000, 0, 4000, 4000, 6000, 100, 900, 1000, 1200, 300, 800, 1500, 5000}));
        QCOMPARE(detail::timelineSnapPoints(timeline, 2500, QStringLiteral("z1"), QStringLiteral("o2"), 1),
                 QList<qint64>({2500, 0, 6000, 0, 4000, 1000, 1200, 300, 800}));
        // After the playhead and the two ends, place 3 is the first segment edge. With segment 0
        // left out, that is already the second segment's start.
        QCOMPARE(detail::timelineSnapPoints(timeline, 2500, QString(), QString(), 0).mid(3, 2),
                 QList<qint64>({4000, 6000}));
    }

    // A bar of 1000 to 2000 ms unless a row says otherwise, in a room of 0 to
    // 10000 ms, frames of 33 ms, snapping strictly within 80 ms.
    void draggedRowTimes_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<qint64>("in");
        QTest::addColumn<qint64>("out");
        QTest::addColumn<qint64>("delta");
        QTest::addColumn<qint64>("lower");
        QTest::addColumn<qint64>("upper");
        QTest::addColumn<QList<qint64>>("points");
        QTest::addColumn<bool>("snap");
        QTest::addColumn<qint64>("expectedIn");
        QTest::addColumn<qint64>("expectedOut");
        // The parts are passed through the table as int and cast back in the test function.
        const int start = int(detail::RowDragPart::Start);
        const int end = int(detail::RowDragPart::End);
        const int whole = int(detail::RowDragPart::Whole);
        // Fixes the types and the order of the eleven values, so a bare 1000 in a row below
        // becomes the qint64 its column expects.
        const auto row = [](const char* name, int part, qint64 in, qint64 out, qint64 delta, qint64 lower,
                            qint64 upper, QList<qint64> points, bool snap, qint64 expectedIn, qint64 expectedOut) {
            QTest::newRow(name) << part << in << out << delta << lower << upper << points << snap << expectedIn
                                << expectedOut;
        };
        row("start moves", start, 1000, 2000, 100, 0, 10000, {}, true, 1100, 2000);
        row("start stops at the lower limit", start, 1000, 2000, -2000, 0, 10000, {}, true, 0, 2000);
        // The latest start is 2000 - 33 = 1967, which leaves a bar of one frame.
        row("start stops one frame before the end", start, 1000, 2000, 5000, 0, 10000, {}, true, 1967, 2000);
        // At 20 ms the bar is already below the 33 ms minimum, so its present length becomes the
        // limit. Otherwise the start would have to jump back to 987.
        row("a bar shorter than a frame gets no shorter", start, 1000, 1020, 50, 0, 10000, {}, true, 1000, 1020);
        row("end stops at the upper limit", end, 1000, 2000, 20000, 0, 10000, {}, true, 1000, 10000);
        row("end stops one frame after the start", end, 1000, 2000, -5000, 0, 10000, {}, true, 1000, 1033);
        // The limit for a whole bar applies to its start, 10000 - 1000 = 9000, so that stopping at
        // the edge does not shorten it.
        row("whole bar keeps its length at the upper limit", whole, 1000, 2000, 9000, 0, 10000, {}, true, 9000,
            10000);
        row("whole bar stops at the lower limit", whole, 1000, 2000, -5000, 0, 10000, {}, true, 0, 1000);
        row("a bar as long as its room sits in it", whole, 1000, 2000, 700, 0, 1000, {}, true, 0, 1000);
        row("start snaps to a point", start, 1000, 2000, 450, 0, 10000, {1500}, true, 1500, 2000);
        // The start lands on 1420, exactly 80 ms from the point, and the comparison is strict.
        row("no snap at the tolerance itself", start, 1000, 2000, 420, 0, 10000, {1500}, true, 1420, 2000);
        row("snapping off", start, 1000, 2000, 450, 0, 10000, {1500}, false, 1450, 2000);
        // The end lands on 2500, 50 ms from the first point and 30 ms from the second; the
        // distance decides, not the order in the list.
        row("the nearer of two points", end, 1000, 2000, 500, 0, 10000, {2450, 2530}, true, 1000, 2530);
        // Either edge of a whole bar can snap. Here the end at 2460 is 40 ms from the point, and
        // the start follows by the same 40 ms.
        row("whole bar: its end snaps", whole, 1000, 2000, 460, 0, 10000, {2500}, true, 1500, 2500);
        row("whole bar: its start snaps", whole, 1000, 2000, 460, 0, 10000, {1530}, true, 1530, 2530);
        row("a point past the upper limit is not taken", end, 1000, 2000, 8950, 0, 10000, {10040}, true, 1000,
            10000);
        // The end lands on 1040, just 30 ms from the point, but 1010 is below the earliest end of
        // 1033. The point is dropped, and the end stays at 1040.
        row("a point inside the minimum length is not taken", end, 1000, 2000, -960, 0, 10000, {1010}, true, 1000,
            1040);
        // The end at 9960 is 70 ms from the point, but taking it would put the end at 10030, past
        // the limit of 10000.
        row("whole bar: a point that would push it out is not taken", whole, 1000, 2000, 7960, 0, 10000, {10030},
            true, 8960, 9960);
        // Limits that cross: the bar keeps its times.
        row("crossed: start of a bar wholly before the lower limit", start, -300, -100, 500, 0, 10000, {0}, true,
            -300, -100);
        row("crossed: end of a bar wholly past the upper limit", end, 10100, 10200, -500, 0, 10000, {10000}, true,
            10100, 10200);
        row("crossed: whole bar longer than its room", whole, 500, 12000, -300, 0, 10000, {0}, true, 500, 12000);
        // The latest start would be 1800 - 1000 = 800, before the earliest of 1500. No position
        // fits, so the drag changes nothing.
        row("crossed: limits that cross each other", whole, 1000, 2000, 100, 1500, 1800, {}, true, 1000, 2000);
        // Unlike the crossed cases, 1500 to 1967 is a usable range here, so the start is pulled
        // into it even with a shift of zero.
        row("a start before its lower limit comes into range", start, 1000, 2000, 0, 1500, 10000, {}, true, 1500, 2000);
        row("a bar turned over stays as it is", start, 2000, 1000, -500, 0, 10000, {}, true, 2000, 1000);
        row("a bar turned over stays as it is, whole", whole, 2000, 1000, 500, 0, 10000, {}, true, 2000, 1000);
    }

    void draggedRowTimes()
    {
        QFETCH(int, part);
        QFETCH(qint64, in);
        QFETCH(qint64, out);
        QFETCH(qint64, delta);
        QFETCH(qint64, lower);
        QFETCH(qint64, upper);
        QFETCH(QList<qint64>, points);
        QFETCH(bool, snap);
        QFETCH(qint64, expectedIn);
        QFETCH(qint64, expectedOut);
        const detail::RowDragTimes times =
            detail::draggedRowTimes(detail::RowDragPart(part), {in, out}, delta, lower, upper, 33, points, 80.0, snap);
        QCOMPARE(times.inMs, expectedIn);
        QCOMPARE(times.outMs, expectedOut);
        // The rows with a bar turned over expect its end before its start, so the order is checked
        // only where the expected times have it.
        if (expectedIn <= expectedOut)
            QVERIFY(times.inMs <= times.outMs);
    }

    void colours()
    {
        QPalette light = lightPalette();
        const VideoTimelineColors l = detail::videoTimelineColors(light);
        QCOMPARE(l.laneBackground, light.color(QPalette::Base));
        QCOMPARE(l.text, light.color(QPalette::Text));
        QCOMPARE(l.clipBackground, light.color(QPalette::AlternateBase));
        // A light highlight (lightness above 0.55) is darkened for the playhead.
        QCOMPARE(l.playhead, light.color(QPalette::Highlight).darker(170));
        QCOMPARE(l.overlayBorder, detail::videoTimelineBlend(light.color(QPalette::Text),
                                                             light.color(QPalette::Highlight), 0.45));
        QCOMPARE(l.selectionAccent, QColor(0xfe, 0xa4, 0x2e));
        // This highlight has a lightness of about 0.43, (0xb0 + 0x2a) / 2 out of 255, and is
        // therefore used for the playhead unchanged.
        light.setColor(QPalette::Highlight, QColor(0x2a, 0x6f, 0xb0));
        QCOMPARE(detail::videoTimelineColors(light).playhead, QColor(0x2a, 0x6f, 0xb0));

        // On a dark palette only the lane background follows the palette.
        QPalette dark = darkPalette();
        // Taken before the palette is altered, as the reference that shows the text colour does
        // not turn red below.
        const VideoTimelineColors d = detail::videoTimelineColors(dark);
        dark.setColor(QPalette::Text, Qt::red);
        dark.setColor(QPalette::Highlight, Qt::green);
        dark.setColor(QPalette::Base, Qt::blue);
        const VideoTimelineColors d2 = detail::videoTimelineColors(dark);
        QCOMPARE(d2.laneBackground, QColor(Qt::blue));
        QCOMPARE(d2.playhead, QColor(0xf1, 0xf5, 0xfc));
        QCOMPARE(d2.overlayFade, QColor(170, 152, 225, 60));
        QCOMPARE(d2.text, d.text);
        QCOMPARE(detail::videoTimelineBackground(dark), QColor(0x11, 0x16, 0x1e));
        QCOMPARE(detail::videoTimelineBackground(lightPalette()), QColor(0xef, 0xf0, 0xf1));

        // Halfway between the two is 100, 50, 25. The result is opaque: the first colour's alpha
        // of 10 is not carried over.
        QCOMPARE(detail::videoTimelineBlend(QColor(0, 0, 0, 10), QColor(200, 100, 50), 0.5),
                 QColor::fromRgbF(100 / 255.0f, 50 / 255.0f, 25 / 255.0f));
    }
};

GLIMMORA_TEST_MAIN(TestRowFoundations)
#include "tst_rowfoundations.moc"
