/*
 * Checks the free functions that work on a list of media tracks: the validity rule, the total
 * duration, the mapping from timeline time to recorded source time, the webcam lookup and the JSON
 * writer. Nearly all cases start from one small valid list and change little, so a failure points
 * at a single rule. Validity runs as a Qt Test table, where the _data slot supplies the rows and
 * the slot of the same name runs once per row. The slots share no state, so their order does not
 * matter.
 */
#include "support/testsession.h"
#include "video/mediatracks.h"
#include "videofixtures.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <limits>

using namespace glimmora;
using namespace glimmora::test;

// Table cells travel from addColumn() to QFETCH as typed values through Qt's meta-type system,
// which has to know the list type. The macro has to stand at global scope.
Q_DECLARE_METATYPE(QList<glimmora::MediaTrack>)

namespace {

// The numbers after a clip id are timeline start, source in and source out in milliseconds. v2
// covers 1000 to 2000 on the timeline but plays source 5000 to 6000, so mixing up the two clocks
// shows. The expected numbers further down depend on these times.
QList<MediaTrack> baseTracks()
{
    return {
        track(QStringLiteral("video-0"), MediaTrackKind::Video,
              {clip(QStringLiteral("v1"), 0, 0, 1000), clip(QStringLiteral("v2"), 1000, 5000, 6000)}),
        track(QStringLiteral("audio-0"), MediaTrackKind::Audio,
              {clip(QStringLiteral("a1"), 0, 0, 2000, QString(), 1)}),
    };
}

} // namespace

class TestMediaTracks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Nested blocks edit their own copy of the base list, so changes do not leak into other rows.
    // A row stores the list as it is at that moment, which lets a block record t, edit it further
    // and record it again.
    void validMediaTracks_data()
    {
        QTest::addColumn<QList<MediaTrack>>("tracks");
        QTest::addColumn<bool>("valid");

        QTest::newRow("base") << baseTracks() << true;
        {
            QList<MediaTrack> t = baseTracks();
            t.removeFirst();
            QTest::newRow("no video-0") << t << false;
        }
        {
            QList<MediaTrack> t = baseTracks();
            t[0].kind = MediaTrackKind::Audio;
            QTest::newRow("video-0 is audio") << t << false;
        }
        {
            // Clip ids and track ids share one set of names, and that set spans the whole list.
            QList<MediaTrack> t = baseTracks();
            t[1].clips[0].id = QStringLiteral("audio-0");
            QTest::newRow("clip id equals a track id") << t << false;
        }
        {
            QList<MediaTrack> t = baseTracks();
            t[1].clips[0].id = QStringLiteral("v1");
            QTest::newRow("clip id repeated across tracks") << t << false;
        }
        QTest::newRow("empty list") << QList<MediaTrack>() << false;
        {
            QList<MediaTrack> t = baseTracks();
            while (t.size() < 64)
                t.append(track(QStringLiteral("extra-%1").arg(t.size()), MediaTrackKind::Audio, {}));
            QTest::newRow("64 tracks") << t << true;
            t.append(track(QStringLiteral("one-too-many"), MediaTrackKind::Audio, {}));
            QTest::newRow("65 tracks") << t << false;
        }
        {
            QList<MediaTrack> t = baseTracks(); // three clips already
            // 3 + 1021 = 1024 clips. The new ones last 10 ms and start every 10 ms from 2000,
            // where a1 ends, so they touch without overlapping and end at 12210. The extra clip at
            // 20000 is clear of them too, which leaves the count as the only broken rule.
            for (int i = 0; i < 1021; ++i)
                t[1].clips.append(clip(QStringLiteral("c%1").arg(i), 2000 + i * 10, 0, 10));
            QTest::newRow("1024 clips") << t << true;
            t[1].clips.append(clip(QStringLiteral("c-last"), 20000, 0, 10));
            QTest::newRow("1025 clips") << t << false;
        }
        // Changes a1, which is alone on its track, so moving it cannot cause an overlap that would
        // hide the rule under test.
        auto withClip = [](auto change) {
            QList<MediaTrack> t = baseTracks();
            change(t[1].clips[0]);
            return t;
        };
        QTest::newRow("gain 4") << withClip([](MediaClip& c) { c.gain = 4.0; }) << true;
        QTest::newRow("gain 4.000001") << withClip([](MediaClip& c) { c.gain = 4.000001; }) << false;
        // Comparisons such as gain < 0 or gain > 4 are both false for NaN, so a check written that
        // way would accept it.
        QTest::newRow("gain NaN")
            << withClip([](MediaClip& c) { c.gain = std::numeric_limits<double>::quiet_NaN(); })
            << false;
        QTest::newRow("gain negative") << withClip([](MediaClip& c) { c.gain = -0.1; }) << false;
        QTest::newRow("display name with slash")
            << withClip([](MediaClip& c) { c.displayName = QStringLiteral("a/b"); }) << false;
        QTest::newRow("display name 255")
            << withClip([](MediaClip& c) { c.displayName = QString(255, u'n'); }) << true;
        QTest::newRow("display name 256")
            << withClip([](MediaClip& c) { c.displayName = QString(256, u'n'); }) << false;
        QTest::newRow("relative path")
            << withClip([](MediaClip& c) { c.path = QStringLiteral("media/clip.mp4"); }) << false;
        QTest::newRow("absolute path")
            << withClip([](MediaClip& c) { c.path = QStringLiteral("/media/clip.mp4"); }) << true;
        QTest::newRow("path with NUL")
            << withClip([](MediaClip& c) { c.path = QStringLiteral("/media/a") + QChar(u'\0'); })
            << false;
        QTest::newRow("stream 127") << withClip([](MediaClip& c) { c.stream = 127; }) << true;
        QTest::newRow("stream 128") << withClip([](MediaClip& c) { c.stream = 128; }) << false;
        QTest::newRow("empty in..out") << withClip([](MediaClip& c) { c.outMs = c.inMs; }) << false;
        // a1 lasts 2000 ms, so this start makes it end at 86,400,001, one millisecond past the
        // limit; the next row ends exactly on it.
        QTest::newRow("ends after 24 h")
            << withClip([](MediaClip& c) { c.startMs = 86'400'000 - 1999; }) << false;
        QTest::newRow("ends at 24 h")
            << withClip([](MediaClip& c) { c.startMs = 86'400'000 - 2000; }) << true;
        QTest::newRow("clip id of 129")
            << withClip([](MediaClip& c) { c.id = QString(129, u'i'); }) << false;
        {
            QList<MediaTrack> t = baseTracks();
            t[1].name = QString(257, u'n');
            QTest::newRow("track name 257") << t << false;
        }
        {
            QList<MediaTrack> t = baseTracks();
            t[1].clips = {clip(QStringLiteral("x1"), 0, 0, 1000), clip(QStringLiteral("x2"), 1000, 0, 1000)};
            QTest::newRow("touching clips") << t << true;
            // x1 ends at 1000 and the end is exclusive: a start at 1000 only touches it, a start
            // at 999 shares one millisecond.
            t[1].clips[1].startMs = 999;
            QTest::newRow("overlap by 1 ms") << t << false;
        }
        {
            QList<MediaTrack> t = baseTracks();
            t[1].clips = {clip(QStringLiteral("x1"), 0, 0, 1000)};
            t[0].clips = {clip(QStringLiteral("y1"), 0, 0, 1000)};
            QTest::newRow("same times on two tracks") << t << true;
        }
    }

    void validMediaTracks()
    {
        QFETCH(QList<MediaTrack>, tracks);
        QFETCH(bool, valid);
        // The namespace is required: inside the class the plain name would find this test slot
        // instead of the function.
        QCOMPARE(glimmora::validMediaTracks(tracks), valid);
    }

    // Duration is the latest clip end, here 1000 + (6000 - 5000) = 2000. Screen time adds the
    // offset within the clip to its source in point, so 1500 gives 5000 + (1500 - 1000) = 5500,
    // and -1 stands for no recorded picture.
    void durationAndScreenTime()
    {
        QList<MediaTrack> tracks = baseTracks();
        QCOMPARE(mediaDuration(tracks), 2000);
        QCOMPARE(mediaDuration({track(QStringLiteral("video-0"), MediaTrackKind::Video, {})}), 0);

        // Recording picture on stream 0: timeline time maps to source time.
        QCOMPARE(recordedScreenTime(tracks, 1500), 5500);
        QCOMPARE(recordedScreenTime(tracks, 2000), -1); // past every clip

        // An imported clip on the first enabled picture track decides even
        // when a later picture track has recording material there.
        QList<MediaTrack> layered{
            track(QStringLiteral("overlay"), MediaTrackKind::Video, {imported(QStringLiteral("i"), 0, 1000)}),
            track(QStringLiteral("video-0"), MediaTrackKind::Video, {clip(QStringLiteral("v"), 0, 0, 1000)}),
        };
        QCOMPARE(recordedScreenTime(layered, 500), -1);
        // A disabled track is passed over, so video-0 now decides, and its source time equals the
        // timeline time.
        layered[0].enabled = false;
        QCOMPARE(recordedScreenTime(layered, 500), 500);

        // The webcam is never the screen picture; another stream neither.
        QList<MediaTrack> camera{
            track(QStringLiteral("webcam"), MediaTrackKind::Video, {clip(QStringLiteral("w"), 0, 0, 1000, {}, 0)}),
            track(QStringLiteral("video-0"), MediaTrackKind::Video, {clip(QStringLiteral("v"), 0, 0, 1000, {}, 3)}),
        };
        QCOMPARE(recordedScreenTime(camera, 100), -1);
    }

    void cameraPicture()
    {
        // An empty track list answers yes at all of these times, even a negative one; once there
        // are tracks, the webcam clips decide.
        for (qint64 t : {qint64(-5), qint64(0), qint64(123456)})
            QVERIFY(hasCameraPicture({}, t));
        QList<MediaTrack> tracks = baseTracks();
        tracks.append(track(QStringLiteral("webcam"), MediaTrackKind::Video,
                            {clip(QStringLiteral("w"), 500, 0, 500, {}, 2)}));
        // The webcam clip covers 500 up to but not including 1000.
        QVERIFY(!hasCameraPicture(tracks, 499));
        QVERIFY(hasCameraPicture(tracks, 500));
        QVERIFY(!hasCameraPicture(tracks, 1000));
        tracks.last().enabled = false;
        QVERIFY(!hasCameraPicture(tracks, 700));
    }

    void tracksJson()
    {
        QList<MediaTrack> tracks = baseTracks();
        tracks[1].clips[0].displayName = QStringLiteral("Kommentar");
        const QJsonArray array = mediaTracksToJson(tracks);
        QCOMPARE(array.size(), 2);
        const QJsonObject audio = array.at(1).toObject();
        QCOMPARE(audio.value("kind").toString(), QStringLiteral("audio"));
        const QJsonObject named = audio.value("clips").toArray().at(0).toObject();
        // The display name is written only when it is set, which accounts for 8 keys here and 7 on
        // the unnamed clip.
        QCOMPARE(named.size(), 8);
        QCOMPARE(named.value("displayName").toString(), QStringLiteral("Kommentar"));
        const QJsonObject plain = array.at(0).toObject().value("clips").toArray().at(0).toObject();
        QCOMPARE(plain.size(), 7);
        QVERIFY(!plain.contains("displayName"));
    }
};

// The class with Q_OBJECT lives in this source file, so its moc output has to be included after
// it.
GLIMMORA_TEST_MAIN(TestMediaTracks)
#include "tst_mediatracks.moc"
