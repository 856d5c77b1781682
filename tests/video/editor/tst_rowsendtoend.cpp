/*
 * Drives two audio rows with a real recording, from ffmpeg through ffprobe and the timeline model
 * to painted pixels. initTestCase leaves the file path and the probed stream data for the test,
 * which builds one audio track per stream and waits for both rows' peaks. It then checks the
 * pictures and the silence verdict, drags the tone clip, applies the requested move to the
 * timeline and hands the changed tracks back to the rows. Later steps depend on the earlier ones.
 */
#include "rowfixtures.h"
#include "support/testsession.h"
#include "video/editor/timelinehelpers.h"
#include "video/editor/videoaudiotrack.h"
#include "video/mediaprobe.h"
#include "waveformfixtures.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// The axis keeps 16 px free on either side: 432 - 32 = 400.
constexpr int kRowWidth = 432; // 400 px of time axis

// Columns of the row's waveform between two times: how many of them the
// highlight colour reaches at `above` pixels over the centre line.
int drawnColumns(const QImage& image, const VideoAudioTrack& row, qint64 length, qint64 from, qint64 to, int above,
                 const QColor& highlight)
{
    int count = 0;
    // Both sides of the centre line must be lit, so a column counts only when the waveform reaches
    // that height up and down. With a length of 4000 ms, 100 to 1900 ms runs from x 26 up to but
    // not including 206, which is 180 columns.
    const int mid = row.height() / 2;
    for (int x = int(16 + from * 400 / length); x < int(16 + to * 400 / length); ++x) {
        if (near(image.pixelColor(x, mid - above), highlight, 12) && near(image.pixelColor(x, mid + above), highlight, 12))
            ++count;
    }
    return count;
}

} // namespace

// A screen recording as the recorder writes it (MP4: picture, a sound
// stream with two seconds of tone and then silence, and a second sound
// stream of digital silence), probed with ffprobe and shown in two audio
// track rows the way the editor lays them out and connects them.
class TestRowsEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir media;
    QString recording;
    VideoMediaInfo info;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(media.isValid());
        recording = media.filePath(QStringLiteral("recording.mp4"));
        // The order of the -map options decides the stream order: the tone becomes audio stream 0
        // and the silence stream 1. apad lengthens the two-second tone with silence to four.
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "color=c=0x203040:s=160x90:r=30:d=4", "-f", "lavfi", "-i",
                           "sine=f=330:sample_rate=48000:d=2,apad=whole_dur=4", "-f", "lavfi", "-i",
                           "anullsrc=r=48000:cl=stereo:d=4", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v",
                           "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
                           "-t", "4", recording}));
        QProcess probe;
        // findExecutable returns an empty string when ffprobe is not found; the process then fails
        // to start and the wait below reports it.
        probe.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")), videoProbeArguments(recording));
        QVERIFY(probe.waitForFinished(30000));
        QString error;
        QVERIFY2(parseVideoProbe(probe.readAllStandardOutput(), &info, &error), qPrintable(error));
        QCOMPARE(info.audioStreams.size(), qsizetype(2));
        // Encoding need not give exactly 4000 ms, so the test works with the probed length from
        // here on.
        QVERIFY(info.durationMs >= 3900 && info.durationMs <= 4200);
    }

    void waveformAndSilence()
    {
        const qint64 length = info.durationMs;
        VideoTimeline timeline;
        QList<MediaTrack> tracks{track(QStringLiteral("video-0"), MediaTrackKind::Video,
                                       {clip(QStringLiteral("video-0:0"), 0, 0, length)})};
        // The video track comes first, so stream 0 ends up at index 1 and stream 1 at index 2,
        // where the rows fetch them.
        for (const VideoAudioStream& stream : std::as_const(info.audioStreams)) {
            const QString id = QStringLiteral("audio-%1").arg(stream.ordinal);
            tracks.append(track(id, MediaTrackKind::Audio,
                                {clip(id + QStringLiteral(":0"), 0, 0, length, QString(), stream.ordinal)}));
        }
        setEditedTracks(timeline, tracks, length, info.fps);

        // Declared before the rows, so they are destroyed first and the pane does not try to
        // delete children that live on the stack.
        QWidget pane;
        pane.setPalette(darkPalette());
        VideoAudioTrack toneRow(&timeline, &pane);
        VideoAudioTrack silentRow(&timeline, &pane);
        silentRow.move(0, 64);
        for (VideoAudioTrack* row : {&toneRow, &silentRow})
            row->resize(kRowWidth, row->height());
        // What the editor connects: one row's move preview shows on the others.
        connect(&toneRow, &VideoAudioTrack::clipMovePreviewChanged, &silentRow, &VideoAudioTrack::setClipMovePreview);
        QSignalSpy toneReady(&toneRow, &VideoAudioTrack::peaksReady);
        QSignalSpy silentReady(&silentRow, &VideoAudioTrack::peaksReady);
        toneRow.setTrack(timeline.mediaTracks().at(1), recording, length);
        silentRow.setTrack(timeline.mediaTracks().at(2), recording, length);
        QCOMPARE(silentRow.findChildren<VideoAudioTrack*>(QStringLiteral("audioPeakDecoder")).size(), qsizetype(1));
        pane.resize(kRowWidth, 124);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTRY_VERIFY_WITH_TIMEOUT(!toneReady.isEmpty() && !silentReady.isEmpty(), kProcessWaitMs);
        QVERIFY(toneRow.errorText().isEmpty());

        const QColor highlight = toneRow.palette().color(QPalette::Highlight);
        const QImage tone = toneRow.grab().toImage();
        const QImage silent = silentRow.grab().toImage();
        keepPicture(tone, QStringLiteral("endtoend-tone-row"));
        keepPicture(silent, QStringLiteral("endtoend-silent-row"));
        // Waveform columns over the tone, a flat line after it.
        const int toneColumns = drawnColumns(tone, toneRow, length, 100, 1900, 4, highlight);
        QVERIFY2(toneColumns >= 175, qPrintable(QString::number(toneColumns)));
        // The check starts 300 ms after the tone's end, and at 1 px from the centre line even a
        // very low waveform would count.
        QCOMPARE(drawnColumns(tone, toneRow, length, 2300, length - 100, 1, highlight), 0);
        const QColor line = detail::videoTimelineColors(toneRow.palette()).gridLine;
        QVERIFY(near(tone.pixelColor(int(16 + 3000 * 400 / length), toneRow.height() / 2), line, 2));
        QCOMPARE(drawnColumns(silent, silentRow, length, 100, length - 100, 1, highlight), 0);

        // Only the stream of digital silence counts as silent.
        QCOMPARE(silentRow.confirmedSilentClips(), QStringList({"audio-1:0"}));
        // Two silent seconds are not enough: a clip that also holds tone is not reported.
        QVERIFY(toneRow.confirmedSilentClips().isEmpty());

        // A drag of the recorded sound moves the recording on every row.
        QSignalSpy moves(&toneRow, &VideoAudioTrack::clipMoveRequested);
        // The press lands at 1000 ms, x 116 for a length of 4000. The drag of 50 px is then worth
        // 500 ms, so the preview has to start beyond 400.
        const QPointF start(16 + 1000 * 400 / length, 30);
        press(&toneRow, start);
        drag(&toneRow, start + QPointF(50, 0));
        QCOMPARE(silentRow.previewClips().size(), qsizetype(1));
        QVERIFY(silentRow.previewClips().at(0).startMs > 400);
        release(&toneRow, start + QPointF(50, 0));
        QCOMPARE(moves.size(), 1);
        QVERIFY(silentRow.previewClips().isEmpty());

        // The editor applies it; the rows follow without analysing again.
        timeline.moveMediaClip(moves.at(0).at(0).toString(), moves.at(0).at(1).toLongLong());
        // The clip started at 0, so the requested delta is also its new start.
        const qint64 delta = moves.at(0).at(1).toLongLong();
        QCOMPARE(timeline.mediaTracks().at(1).clips.at(0).startMs, delta);
        toneRow.setTrack(timeline.mediaTracks().at(1), recording, length);
        silentRow.setTrack(timeline.mediaTracks().at(2), recording, length);
        // The source is unchanged, so setTrack must keep the finished analysis and the silence
        // result.
        QVERIFY(!toneRow.isAnalysing());
        QCOMPARE(silentRow.confirmedSilentClips(), QStringList({"audio-1:0"}));
        // The move changes the timeline's duration, and with it the time that the same 400 px
        // show; columns must divide by this value, not by length.
        const qint64 moved = timeline.durationMs();
        const QImage shifted = toneRow.grab().toImage();
        keepPicture(shifted, QStringLiteral("endtoend-tone-row-moved"));
        const auto columns = [&](qint64 from, qint64 to, int above) {
            int count = 0;
            const int mid = toneRow.height() / 2;
            for (int x = int(16 + from * 400 / moved); x < int(16 + to * 400 / moved); ++x)
                count += near(shifted.pixelColor(x, mid - above), highlight, 12) ? 1 : 0;
            return count;
        };
        // With a delta of 500 ms nothing may be drawn before 450, and tone must show between 600
        // and 2400.
        QCOMPARE(columns(0, delta - 50, 1), 0);
        QVERIFY(columns(delta + 100, delta + 1900, 4) > 0);
    }
};

GLIMMORA_TEST_MAIN(TestRowsEndToEnd)
#include "tst_rowsendtoend.moc"
