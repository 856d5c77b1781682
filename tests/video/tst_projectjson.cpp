/*
 * Checks the JSON form of a VideoTimeline: what toJson writes, and what restoreJson accepts,
 * refuses or upgrades. Two helpers each build a project, one with plain source segments (version
 * 2) and one with edited tracks (version 3). The tests feed these, or altered copies, to a second
 * timeline. That timeline needs a recording of matching length open first, because the project is
 * compared with it. An accepted project replaces the state, sends one change signal and empties
 * the undo stack; a refused one leaves the timeline as it was.
 */
#include "support/testsession.h"
#include "video/mediatracks.h"
#include "video/videooverlays.h"
#include "video/videotimeline.h"
#include "videofixtures.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Refusals are compared with the full text, so a new wording in restoreJson breaks the rows below.
// Just the two rows about faulty overlays expect a different message.
const QString kGeneral = QStringLiteral("Ungültiger oder nicht zur Videodatei passender Schnittstand.");

// A project with source segments, an overlay and a zoom (version 2).
QJsonObject sourceProject()
{
    VideoTimeline timeline;
    openRecording(timeline, 10000);
    timeline.split(4000);
    VideoPresentation p;
    p.zooms = {zoom("z", 100, 900)};
    p.cursorEffects.clickScale = 2;
    // The commit drops the source between 4000 and 6000, so the edited length is 8000 ms. The
    // overlay ends at 1000 and the zoom at 900; the rejection rows rely on both ends when they
    // shorten the segments.
    timeline.commit({{0, 4000}, {6000, 10000}}, {rectangleOverlay("o", 0, 1000)}, p, "edit");
    return timeline.toJson();
}

// A project with edited tracks (version 3): two picture clips with the
// source between them cut out, a sound track, and an imported clip.
QList<MediaTrack> editedTracks()
{
    // The numbers of a clip are timeline start, source in and source out. So v2 starts at 5000,
    // plays 6000 to 10000 of the recording and ends at 9000 on the timeline, level with a1.
    return {
        track("video-0", MediaTrackKind::Video, {clip("v1", 0, 0, 5000), clip("v2", 5000, 6000, 10000)}),
        track("audio-0", MediaTrackKind::Audio, {clip("a1", 0, 0, 9000, {}, 1)}),
        track("music", MediaTrackKind::Audio, {imported("song", 1000, 3000)}),
    };
}

QJsonObject trackProject()
{
    VideoTimeline timeline;
    openRecording(timeline, 10000);
    QList<MediaTrack> tracks = editedTracks();
    // Name and gain are set so that the round trip shows they are stored. roundTrip repeats both
    // edits in its expected list, so the two places must be changed together.
    tracks[2].clips[0].displayName = QStringLiteral("Lied");
    tracks[2].clips[0].gain = 0.5;
    timeline.commitMedia(tracks, "Mediendatei einfügen");
    timeline.setOverlays({imageOverlay("picture", 0, 9000, solidImage(10, 10, Qt::green))});
    return timeline.toJson();
}

// Takes the object by value, so the edit works on a copy and one base project can serve many rows.
QJsonObject edited(QJsonObject object, const std::function<void(QJsonObject&)>& edit)
{
    edit(object);
    return object;
}

// Reads one clip out through three levels, edits it and writes it back from the inside out. Qt's
// JSON containers hand out copies, so without the replace and insert calls the edit would be lost.
// Both indices must exist, because replace does not append.
void editClip(QJsonObject& project, int trackIndex, int clipIndex,
              const std::function<void(QJsonObject&)>& edit)
{
    QJsonArray tracks = project.value("mediaTracks").toArray();
    QJsonObject t = tracks.at(trackIndex).toObject();
    QJsonArray clips = t.value("clips").toArray();
    QJsonObject c = clips.at(clipIndex).toObject();
    edit(c);
    clips.replace(clipIndex, c);
    t.insert("clips", clips);
    tracks.replace(trackIndex, t);
    project.insert("mediaTracks", tracks);
}

} // namespace

class TestProjectJson : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pins the number of top-level keys: six in version 2, and a seventh, mediaTracks, in version
    // 3. The reader refuses unknown keys, so a key added to the writer must be added there too.
    void writer()
    {
        const QJsonObject v2 = sourceProject();
        QCOMPARE(v2.size(), 6);
        QCOMPARE(v2.value("version").toInt(), 2);
        QCOMPARE(v2.value("segments").toArray(), (QJsonArray{QJsonArray{0, 4000}, QJsonArray{6000, 10000}}));
        QCOMPARE(v2.value("fps").toDouble(), 30.0);
        QCOMPARE(v2.value("sourceDurationMs").toInteger(), 10000);

        const QJsonObject v3 = trackProject();
        QCOMPARE(v3.size(), 7);
        QCOMPARE(v3.value("version").toInt(), 3);
        QCOMPARE(v3.value("mediaTracks").toArray().size(), 3);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QJsonObject>("project");
        QTest::newRow("source segments") << sourceProject();
        QTest::newRow("edited tracks") << trackProject();
    }

    // The target already holds another overlay, so equal JSON at the end proves that the project
    // replaced the state and was not merged into it. The spy is created after that setOverlays
    // call and therefore counts the restore alone.
    void roundTrip()
    {
        QFETCH(QJsonObject, project);
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        timeline.setOverlays({rectangleOverlay("before", 0, 10)}); // an undo step to drop
        QSignalSpy changes(&timeline, &VideoTimeline::changed);
        // A message left from an earlier refusal goes with the success.
        QString error = QStringLiteral("earlier refusal");
        QVERIFY(timeline.restoreJson(project, &error));
        QVERIFY(error.isEmpty());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(timeline.undoStack->count(), 0);
        QCOMPARE(timeline.toJson(), project);
        // Whether the optional holds a value is what separates the two kinds of project, so a
        // version 2 project must leave it empty and not filled with derived tracks.
        QCOMPARE(timeline.editedTracks.has_value(), project.value("version").toInt() == 3);
        if (timeline.editedTracks) {
            QList<MediaTrack> expected = editedTracks();
            expected[2].clips[0].displayName = QStringLiteral("Lied");
            expected[2].clips[0].gain = 0.5;
            QCOMPARE(*timeline.editedTracks, expected);
            QCOMPARE(timeline.overlays.at(0).annotation.image.pixelColor(3, 3), QColor(Qt::green));
        }
        // The recording itself is not part of the project.
        QCOMPARE(timeline.recordingTracks.size(), 3);
        QCOMPARE(timeline.sourceDurationMs, 10000);
    }

    void versionOneUpgrades()
    {
        QJsonObject v1 = sourceProject();
        // Version 1 is modelled as the version 2 object without its presentation, which leaves
        // five keys.
        v1.remove("presentation");
        v1.insert("version", 1);
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        // A value other than the default shows that a project without a presentation resets it and
        // does not keep what the timeline had.
        timeline.presentation.cursorScale = 3;
        QVERIFY(timeline.restoreJson(v1));
        QVERIFY(timeline.presentation == VideoPresentation());
        const QJsonObject written = timeline.toJson();
        QCOMPARE(written.size(), 6);
        QCOMPARE(written.value("version").toInt(), 2);
    }

    void rejections_data()
    {
        QTest::addColumn<QJsonObject>("project");
        QTest::addColumn<QString>("message"); // empty: accepted

        const QJsonObject v2 = sourceProject();
        const QJsonObject v3 = trackProject();

        QTest::newRow("v2 with an extra key") << edited(v2, [](QJsonObject& o) { o.insert("note", 1); }) << kGeneral;
        QTest::newRow("v3 without tracks") << edited(v3, [](QJsonObject& o) { o.remove("mediaTracks"); }) << kGeneral;
        // Relabelling is not enough: without mediaTracks the six keys do not make a version 3
        // project.
        QTest::newRow("v2 labelled 3") << edited(v2, [](QJsonObject& o) { o.insert("version", 3); }) << kGeneral;
        QTest::newRow("version 4") << edited(v2, [](QJsonObject& o) { o.insert("version", 4); }) << kGeneral;
        QTest::newRow("version as text") << edited(v2, [](QJsonObject& o) { o.insert("version", "2"); }) << kGeneral;
        QTest::newRow("another recording")
            << edited(v2, [](QJsonObject& o) { o.insert("sourceDurationMs", 10001); }) << kGeneral;
        // The frame rate is compared with a tolerance. A difference of 0.0005 from 30 passes,
        // while 0.002 in the next row does not.
        QTest::newRow("fps 29.9995") << edited(v2, [](QJsonObject& o) { o.insert("fps", 29.9995); }) << QString();
        QTest::newRow("fps 29.998") << edited(v2, [](QJsonObject& o) { o.insert("fps", 29.998); }) << kGeneral;
        QTest::newRow("fps as text") << edited(v2, [](QJsonObject& o) { o.insert("fps", "30"); }) << kGeneral;
        QTest::newRow("segment end with fraction") << edited(v2, [](QJsonObject& o) {
            o.insert("segments", QJsonArray{QJsonArray{0, 1000.5}});
        }) << kGeneral;
        QTest::newRow("segment of three numbers") << edited(v2, [](QJsonObject& o) {
            o.insert("segments", QJsonArray{QJsonArray{0, 1000, 2000}});
        }) << kGeneral;
        QTest::newRow("no segments") << edited(v2, [](QJsonObject& o) { o.insert("segments", QJsonArray()); }) << kGeneral;
        QTest::newRow("segment after the source") << edited(v2, [](QJsonObject& o) {
            o.insert("segments", QJsonArray{QJsonArray{0, 10001}});
        }) << kGeneral;
        // One millisecond is enough to fail: the second segment starts at 4999, before the first
        // ends at 5000.
        QTest::newRow("overlapping segments") << edited(v2, [](QJsonObject& o) {
            o.insert("segments", QJsonArray{QJsonArray{0, 5000}, QJsonArray{4999, 9000}});
        }) << kGeneral;
        // The segments lie apart, end at 128 * 20 + 10 = 2570 and add up to 1290 ms. They stay
        // inside the source and still cover the overlay that ends at 1000, which leaves the count
        // as the reason for the refusal.
        QTest::newRow("129 segments") << edited(v2, [](QJsonObject& o) {
            QJsonArray segments;
            for (int i = 0; i < 129; ++i)
                segments.append(QJsonArray{i * 20, i * 20 + 10});
            o.insert("segments", segments);
        }) << kGeneral;
        // In version 2 a segment is a range of the recording, so a hole is simply material that
        // was cut out. In version 3 it is a range of the timeline and must join the next one, so
        // the same list is refused in the row that follows.
        QTest::newRow("v2 segments with a gap") << edited(v2, [](QJsonObject& o) {
            o.insert("segments", QJsonArray{QJsonArray{0, 5000}, QJsonArray{6000, 9000}});
        }) << QString();
        QTest::newRow("v3 segments with a gap") << edited(v3, [](QJsonObject& o) {
            o.insert("segments", QJsonArray{QJsonArray{0, 5000}, QJsonArray{6000, 9000}});
        }) << kGeneral;
        QTest::newRow("clip stream 2.5") << edited(v3, [](QJsonObject& o) {
            editClip(o, 1, 0, [](QJsonObject& c) { c.insert("stream", 2.5); });
        }) << kGeneral;
        QTest::newRow("clip stream 128") << edited(v3, [](QJsonObject& o) {
            editClip(o, 1, 0, [](QJsonObject& c) { c.insert("stream", 128); });
        }) << kGeneral;
        // The name is optional but typed: a number is refused here, while a missing name passes in
        // the next row.
        QTest::newRow("clip name as number") << edited(v3, [](QJsonObject& o) {
            editClip(o, 2, 0, [](QJsonObject& c) { c.insert("displayName", 7); });
        }) << kGeneral;
        QTest::newRow("clip without name") << edited(v3, [](QJsonObject& o) {
            editClip(o, 2, 0, [](QJsonObject& c) { c.remove("displayName"); });
        }) << QString();
        QTest::newRow("clip gain as text") << edited(v3, [](QJsonObject& o) {
            editClip(o, 2, 0, [](QJsonObject& c) { c.insert("gain", "1"); });
        }) << kGeneral;
        QTest::newRow("clip with an unknown key") << edited(v3, [](QJsonObject& o) {
            editClip(o, 2, 0, [](QJsonObject& c) { c.insert("volume", 1); });
        }) << kGeneral;
        // In and out move together, so the clip keeps its 9000 ms and its end on the timeline.
        // What breaks the rule is the source end of 11000 in a recording of 10000 ms.
        QTest::newRow("recording clip beyond the source") << edited(v3, [](QJsonObject& o) {
            editClip(o, 1, 0, [](QJsonObject& c) {
                c.insert("inMs", 2000);
                c.insert("outMs", 11000);
            });
        }) << kGeneral;
        // The song lasts 3000 ms, so a start of 8000 puts its end at 11000, past the last segment.
        QTest::newRow("clips end after the segments") << edited(v3, [](QJsonObject& o) {
            editClip(o, 2, 0, [](QJsonObject& c) { c.insert("startMs", 8000); });
        }) << kGeneral;
        QTest::newRow("track kind unknown") << edited(v3, [](QJsonObject& o) {
            QJsonArray tracks = o.value("mediaTracks").toArray();
            QJsonObject t = tracks.at(1).toObject();
            t.insert("kind", "sound");
            tracks.replace(1, t);
            o.insert("mediaTracks", tracks);
        }) << kGeneral;
        QTest::newRow("no picture track") << edited(v3, [](QJsonObject& o) {
            QJsonArray tracks = o.value("mediaTracks").toArray();
            tracks.removeAt(0);
            o.insert("mediaTracks", tracks);
        }) << kGeneral;
        QTest::newRow("overlay message passes through") << edited(v2, [](QJsonObject& o) {
            o.insert("overlays", QJsonArray{5});
        }) << QStringLiteral("Ungültiges Videoobjekt.");
        // The edited length falls to 500 ms while the overlay still ends at 1000.
        QTest::newRow("overlay past the segments") << edited(v2, [](QJsonObject& o) {
            o.insert("segments", QJsonArray{QJsonArray{0, 500}});
        }) << QStringLiteral("Ungültige Zeiten oder doppelte Videoobjekt-Kennungen.");
        QTest::newRow("presentation broken") << edited(v2, [](QJsonObject& o) {
            QJsonObject p = o.value("presentation").toObject();
            p.insert("cursorScale", 50);
            o.insert("presentation", p);
        }) << kGeneral;
        // A length of 850 cuts into the zoom that ends at 900. The overlays are emptied because
        // the one ending at 1000 would not fit either and has a message of its own.
        QTest::newRow("presentation zoom past the segments") << edited(v2, [](QJsonObject& o) {
            o.insert("segments", QJsonArray{QJsonArray{0, 850}});
            o.insert("overlays", QJsonArray());
        }) << kGeneral;
        // The renamed key keeps the count at six, so this row fails if the reader counts keys
        // without looking at their names.
        QTest::newRow("presentation missing") << edited(v2, [](QJsonObject& o) {
            o.remove("presentation");
            o.insert("presentations", QJsonObject());
        }) << kGeneral;

        // Segments of a project with edited tracks are the pieces of
        // "video-0"; any other tiling is a state no edit can make.
        QTest::newRow("v3 segments not at the clip cuts") << edited(v3, [](QJsonObject& o) {
            o.insert("segments", QJsonArray{QJsonArray{0, 3000}, QJsonArray{3000, 9000}});
        }) << kGeneral;
        QTest::newRow("v3 one segment over two clips") << edited(v3, [](QJsonObject& o) {
            o.insert("segments", QJsonArray{QJsonArray{0, 9000}});
        }) << kGeneral;
        // Time behind the last clip may form a segment of its own: the clips end at 9000, and 9000
        // to 12000 is accepted as a trailing gap.
        QTest::newRow("v3 longer than the clips") << edited(v3, [](QJsonObject& o) {
            o.insert("segments", QJsonArray{QJsonArray{0, 5000}, QJsonArray{5000, 9000}, QJsonArray{9000, 12000}});
        }) << QString();
    }

    void rejections()
    {
        QFETCH(QJsonObject, project);
        QFETCH(QString, message);
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        // Gives the timeline content and one undo step of its own, so that a refusal which touched
        // either of them would show below.
        QVERIFY(timeline.setOverlays({rectangleOverlay("mine", 0, 10)}));
        const QJsonObject before = timeline.toJson();
        QSignalSpy changes(&timeline, &VideoTimeline::changed);
        QString error;
        const bool ok = timeline.restoreJson(project, &error);
        QCOMPARE(error, message);
        QCOMPARE(ok, message.isEmpty());
        if (!ok) {
            QCOMPARE(timeline.toJson(), before);
            QCOMPARE(timeline.undoStack->count(), 1);
            QCOMPARE(changes.count(), 0);
            QVERIFY(!timeline.restoreJson(project)); // no text wanted, none needed
        }
    }

    void storedSizeVersusRebuiltSize()
    {
        // The stored form may be terse (colour names, no optional keys); the
        // state it gives must still be writable within 4 MiB, or no later
        // edit could ever be committed.
        VideoTimeline source;
        openRecording(source, 10000);
        QJsonObject project = source.toJson();
        QJsonArray overlays;
        const QJsonObject written = videoOverlaysToJson({rectangleOverlay("x", 0, 100)}).at(0).toObject();
        QJsonObject annotation = written.value("annotation").toObject();
        // The reader has to supply these optional values itself, and writing the state again puts
        // them back into all 43 overlays. That growth is what carries the rebuilt form over the
        // limit.
        for (const char* key : {"canvasOverlay", "curvedArrow", "rotationDegrees", "lineHeight", "bold",
                                "italic", "underline", "strikeOut"})
            annotation.remove(QLatin1StringView(key));
        annotation.insert("stroke", "red");
        annotation.insert("fill", "blue");
        // The first 42 texts come to 42 * 99,000 = 4,158,000 bytes. The 43rd stays empty for now
        // and takes up the remaining room once the size is known.
        for (int i = 0; i < 43; ++i) {
            QJsonObject a = annotation;
            a.insert("id", QStringLiteral("t%1").arg(i));
            a.insert("text", i < 42 ? QString(99'000, u'x') : QString());
            QJsonObject e = written;
            e.insert("annotation", a);
            overlays.append(e);
        }
        project.insert("overlays", overlays);
        const qsizetype stored = QJsonDocument(project).toJson(QJsonDocument::Compact).size();
        // Fill the stored form to just under 4 MiB.
        QJsonObject padded = overlays.at(42).toObject();
        QJsonObject a = padded.value("annotation").toObject();
        // Each x takes one byte in compact JSON, so the stored form ends 100 bytes below
        // 4,194,304. The check that follows keeps this text at 100,000 characters or fewer.
        a.insert("text", QString(4'194'304 - 100 - stored, u'x'));
        QVERIFY(a.value("text").toString().size() <= 100'000);
        padded.insert("annotation", a);
        overlays.replace(42, padded);
        project.insert("overlays", overlays);
        QVERIFY(QJsonDocument(project).toJson(QJsonDocument::Compact).size() <= 4'194'304);

        VideoTimeline timeline;
        openRecording(timeline, 10000);
        QString error;
        QVERIFY(!timeline.restoreJson(project, &error));
        QCOMPARE(error, kGeneral);
        QCOMPARE(timeline.overlays.size(), 0);

        // The same overlays with a little less text fit either way.
        a.insert("text", QStringLiteral("kurz"));
        padded.insert("annotation", a);
        overlays.replace(42, padded);
        project.insert("overlays", overlays);
        QVERIFY2(timeline.restoreJson(project, &error), qPrintable(error));
        QCOMPARE(timeline.overlays.at(0).annotation.stroke, QColor(Qt::red));
    }

    // With no recording open there is nothing a project could match, so even a well-formed one is
    // refused.
    void emptyTimelineRefuses()
    {
        VideoTimeline timeline;
        QString error;
        QVERIFY(!timeline.restoreJson(sourceProject(), &error));
        QCOMPARE(error, kGeneral);
        QVERIFY(!timeline.restoreJson(QJsonObject(), &error));
    }
};

// The moc file has to be included after the class, because a class with Q_OBJECT is declared in
// this source file and not in a header.
GLIMMORA_TEST_MAIN(TestProjectJson)
#include "tst_projectjson.moc"
