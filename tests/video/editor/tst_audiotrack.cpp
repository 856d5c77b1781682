/*
 * Drives an audio row of the editor through its public interface, without decoding anything
 * itself: media files are generated first, and the tests then hand the row a track, the
 * recording's path and its length, and watch its child analysers and its signals. Peaks arrive
 * asynchronously, so tests that need them wait for peaksReady or for isAnalysing() to end. The
 * gesture tests send synthetic mouse and key events and read the answer as requests, since the row
 * asks for a move, a selection or an import by signal. Nearly all positions come from one fixed
 * scale, so the expected milliseconds depend on the row width and the timeline length staying as
 * they are.
 */
#include "rowfixtures.h"
#include "support/testsession.h"
#include "video/editor/mediaclipdrag.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videoaudiotrack_p.h"
#include "waveformfixtures.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

// envelope_data() has a column of QList<MediaClip>, and Qt Test passes column values through Qt's
// meta-type system, which has to know the element type.
Q_DECLARE_METATYPE(glimmora::MediaClip)

namespace {

// 9680 ms at 10 ms per pixel take 968 px, which leaves 16 px on either side of the time axis.
// Changing the width or the 9680 ms in a test breaks xAt().
constexpr int kRowWidth = 1000; // 10 ms per pixel over 9680 ms

// The inverse of the row's timeFor() under that scale: 4000 ms gives 16 + 400 = 416. It holds no
// clamping, so a time past the end gives an x right of the axis.
double xAt(qint64 t) { return 16.0 + double(t) / 10.0; }

// The analysers are themselves VideoAudioTrack widgets, children of the row and told apart by
// object name. Searching direct children keeps whatever an analyser may own out of the count.
QList<VideoAudioTrack*> analysers(const VideoAudioTrack& row)
{
    return row.findChildren<VideoAudioTrack*>(QStringLiteral("audioPeakDecoder"), Qt::FindDirectChildrenOnly);
}

// Puts the path before the times, unlike clip(), which takes it after them. The range in..out lies
// in the file, while start lies on the timeline.
MediaClip fileClip(const QString& id, const QString& path, qint64 start, qint64 in, qint64 out, int stream = 0)
{
    return clip(id, start, in, out, path, stream);
}

} // namespace

// The audio row: its analysers per file and stream, silence, the clip
// envelope, and its gestures.
class TestAudioTrack : public QObject {
    Q_OBJECT

    QTemporaryDir media;
    QString tone;     // 2 s of sine
    QString silence;  // 2 s of digital silence
    QString recording; // stream 0 a tone, stream 1 silence

private Q_SLOTS:
    // The files are made once for all tests. In recording.mkv the order of the two -map options
    // fixes the stream numbers the tests rely on: the sine becomes stream 0 and the silence stream
    // 1.
    void initTestCase()
    {
        QVERIFY(media.isValid());
        tone = media.filePath(QStringLiteral("tone.wav"));
        silence = media.filePath(QStringLiteral("silence.wav"));
        recording = media.filePath(QStringLiteral("recording.mkv"));
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "sine=f=440:d=2", "-c:a", "pcm_s16le", tone}));
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono:d=2", "-c:a", "pcm_s16le", silence}));
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "sine=f=440:d=2", "-f", "lavfi", "-i",
                           "anullsrc=r=48000:cl=mono:d=2", "-map", "0:a", "-map", "1:a", "-c:a", "flac", recording}));
    }

    void analysersPerFileAndStream()
    {
        VideoTimeline timeline;
        openRecording(timeline, 2000, 30.0, false);
        VideoAudioTrack row(&timeline);
        QSignalSpy ready(&row, &VideoAudioTrack::peaksReady);

        // Two cuts of one file share one analyser over the longer reach.
        row.setTrack(track(QStringLiteral("a1"), MediaTrackKind::Audio,
                           {fileClip("x", tone, 0, 0, 800), fileClip("y", tone, 1000, 900, 1500)}),
                     recording, 2000);
        // The clips end at 800 and 1500 ms in the file, so the shared analyser has to reach to the
        // larger, 1500 ms. The row's own source path stays empty because no clip uses the
        // recording.
        QCOMPARE(analysers(row).size(), 1);
        // A QPointer becomes null when the widget is destroyed, which is how the test later sees
        // that the analyser is gone without touching freed memory.
        QPointer<VideoAudioTrack> shared = analysers(row).at(0);
        QVERIFY(shared->isHidden());
        QCOMPARE(shared->analysedDurationMs(), qint64(1500));
        QCOMPARE(shared->sourcePath(), QFileInfo(tone).canonicalFilePath());
        QVERIFY(row.sourcePath().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, kProcessWaitMs);

        // The same track again changes nothing: the result is kept.
        row.setTrack(row.track(), recording, 2000);
        // Comparing the pointer, not the count, shows that the analyser was not replaced by an
        // equal one. It is not analysing and still has peaks, so the file was not decoded a second
        // time.
        QCOMPARE(analysers(row), QList<VideoAudioTrack*>({shared.data()}));
        QVERIFY(!shared->isAnalysing());
        QVERIFY(!shared->peaks().isEmpty());

        // The recording's stream 0 is the row's own; its stream 1 gets an
        // analyser of the recording file; the tone's analyser goes at once.
        row.setTrack(track(QStringLiteral("a1"), MediaTrackKind::Audio,
                           {clip(QStringLiteral("r0"), 0, 0, 1000), clip(QStringLiteral("r1"), 1000, 0, 1000, QString(), 1)}),
                     recording, 2000);
        // Checked without returning to the event loop, so the analyser must be deleted directly:
        // after a deleteLater() the pointer would still be set here.
        QVERIFY(shared.isNull());
        QCOMPARE(analysers(row).size(), 1);
        VideoAudioTrack* second = analysers(row).at(0);
        QCOMPARE(second->sourcePath(), QFileInfo(recording).canonicalFilePath());
        QCOMPARE(second->sourceStream(), 1);
        // The clip ends at 1000 ms, yet the analyser covers 2000 ms: for the recording the length
        // passed to setTrack() counts, not the reach of the clips.
        QCOMPARE(second->analysedDurationMs(), qint64(2000));
        QCOMPARE(row.sourcePath(), QFileInfo(recording).canonicalFilePath());
        QCOMPARE(row.sourceStream(), 0);

        // With no clips left nothing refers to stream 1 any more, so its analyser must go as well.
        row.setTrack(track(QStringLiteral("a1"), MediaTrackKind::Audio, {}), recording, 2000);
        QVERIFY(analysers(row).isEmpty());
    }

    void confirmedSilence()
    {
        VideoTimeline timeline;
        openRecording(timeline, 2000, 30.0, false);
        VideoAudioTrack row(&timeline);
        QSignalSpy ready(&row, &VideoAudioTrack::peaksReady);
        row.setTrack(track(QStringLiteral("a1"), MediaTrackKind::Audio, {}), recording, 2000);
        // A track without clips gives an empty list too, so a caller cannot tell it from a track
        // whose silence is unconfirmed.
        QVERIFY(row.confirmedSilentClips().isEmpty());

        // The copy has a path of its own and therefore an analyser of its own. It can also be
        // changed below without touching silence.wav, which the later steps still need.
        const QString copy = media.filePath(QStringLiteral("silence-copy.wav"));
        QVERIFY(QFile::copy(silence, copy));
        row.setTrack(track(QStringLiteral("a1"), MediaTrackKind::Audio,
                           {fileClip("s1", silence, 0, 0, 900), fileClip("s2", copy, 1000, 0, 900),
                            clip(QStringLiteral("r1"), 1900, 0, 100, QString(), 1)}),
                     recording, 2000);
        QVERIFY(row.confirmedSilentClips().isEmpty()); // still analysing
        // One signal for each distinct source: silence.wav, its copy, and stream 1 of the
        // recording.
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 3, kProcessWaitMs);
        QCOMPARE(row.confirmedSilentClips(), QStringList({"s1", "s2", "r1"}));

        // A modified file is no longer known to be silent.
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        file.close();
        // No event loop runs between the change of the file time and this call, so the query
        // itself has to notice it. One doubtful clip empties the whole list: s1 and r1 are not
        // reported either.
        QVERIFY(row.confirmedSilentClips().isEmpty());

        // A clip with sound, or one whose analysis failed, spoils it.
        row.setTrack(track(QStringLiteral("a1"), MediaTrackKind::Audio,
                           {fileClip("s1", silence, 0, 0, 900), clip(QStringLiteral("r0"), 1000, 0, 900)}),
                     recording, 2000);
        // The clip r0 uses stream 0 of the recording, which the row analyses itself, so this waits
        // on the row's own state. Its peaks are then not empty, and the silent s1 is not reported
        // alone.
        QTRY_VERIFY_WITH_TIMEOUT(!row.isAnalysing(), kProcessWaitMs);
        QVERIFY(!row.peaks().isEmpty());
        QVERIFY(row.confirmedSilentClips().isEmpty());
        row.setTrack(track(QStringLiteral("a1"), MediaTrackKind::Audio,
                           {fileClip("s1", silence, 0, 0, 900), fileClip("bad", media.filePath("none.wav"), 1000, 0, 900)}),
                     recording, 2000);
        QVERIFY(row.confirmedSilentClips().isEmpty());
    }

    void envelope_data()
    {
        // The from and to columns are milliseconds counted from the start of the clip at index, as
        // the seam rows show: the second clip starts at 500 on the timeline but is asked for 1 to
        // 2.
        QTest::addColumn<QList<MediaClip>>("clips");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("level");
        const MediaClip whole = fileClip("w", "/m/a.wav", 0, 0, 1000);
        MediaClip loud = whole;
        loud.gain = 2.0;
        const MediaClip head = fileClip("h", "/m/a.wav", 0, 0, 500);
        const MediaClip tail = fileClip("t", "/m/a.wav", 500, 500, 1000);
        const MediaClip elsewhere = fileClip("e", "/m/a.wav", 500, 600, 1100);
        const MediaClip shortClip = fileClip("s", "/m/a.wav", 0, 0, 12);
        // The level of a pixel column is the highest gain within it. With a 10 ms ramp the gain is
        // 0.2 at 2 ms and 0.4 at 4 ms, so 0.4 is expected.
        QTest::newRow("rises over 10 ms") << QList<MediaClip>{whole} << 0 << 2.0 << 4.0 << 0.4;
        QTest::newRow("full gain inside") << QList<MediaClip>{loud} << 0 << 300.0 << 320.0 << 2.0;
        const MediaClip twenty = fileClip("20", "/m/a.wav", 0, 0, 20);
        // The 20 ms clip rises until 10 ms and falls from there. Both edges of the column, 5 and
        // 15 ms, have gain 0.5, and the peak of 1.0 lies between them, so looking at the edges
        // alone would draw it too low.
        QTest::newRow("a column holding the ramp's end") << QList<MediaClip>{twenty} << 0 << 5.0 << 15.0 << 1.0;
        // Here the higher gain is at the column's start: 995 ms is 5 ms before the end, which
        // gives 0.5, while 998 ms gives 0.2.
        QTest::newRow("falls at the end") << QList<MediaClip>{whole} << 0 << 995.0 << 998.0 << 0.5;
        // A 12 ms clip has no room for two 10 ms ramps, so each takes 6 ms, and at 3 ms the gain
        // is 3 / 6 = 0.5.
        QTest::newRow("a short clip ramps over half its length") << QList<MediaClip>{shortClip} << 0 << 3.0 << 3.0
                                                                 << 0.5;
        // head ends at 500 in the file and tail goes on from 500, so the sound is continuous and
        // neither side ramps. The clip elsewhere goes on from 600, so its rise stays: 2 ms of 10
        // give 0.2.
        QTest::newRow("no dip before a seamless cut") << QList<MediaClip>{head, tail} << 0 << 495.0 << 499.0 << 1.0;
        QTest::newRow("no dip after a seamless cut") << QList<MediaClip>{head, tail} << 1 << 1.0 << 2.0 << 1.0;
        QTest::newRow("a seam where the source jumps") << QList<MediaClip>{head, elsewhere} << 1 << 1.0 << 2.0
                                                       << 0.2;
    }

    void envelope()
    {
        QFETCH(QList<MediaClip>, clips);
        QFETCH(int, index);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, level);
        QCOMPARE(detail::waveformClipEnvelope(clips, index, from, to), level);
    }

    void playheadAndGeometry()
    {
        VideoTimeline timeline;
        openRecording(timeline, 9680, 30.0, false);
        VideoAudioTrack row(&timeline);
        row.resize(kRowWidth, row.height());
        // Playhead and timeFor() are both clamped to the range from 0 to the timeline's duration,
        // so x positions outside the axis still give valid times.
        row.setPlayhead(-5);
        QCOMPARE(row.playhead(), qint64(0));
        row.setPlayhead(20'000);
        QCOMPARE(row.playhead(), qint64(9680));
        QCOMPARE(row.timeFor(xAt(4000)), qint64(4000));
        QCOMPARE(row.timeFor(0), qint64(0));
        QCOMPARE(row.timeFor(5000), qint64(9680));

        // Without a timeline there is no duration to scale by. Times then come out as 0 and no
        // clip is found, and none of the calls may need the missing model.
        VideoAudioTrack loose(nullptr);
        loose.setPlayhead(500);
        QCOMPARE(loose.playhead(), qint64(0));
        QCOMPARE(loose.timeFor(300), qint64(0));
        QVERIFY(!loose.clipAt(300));
    }

    // Presses, drags and releases on an audio track, as requests.
    void gestures_data()
    {
        QTest::addColumn<double>("pressX");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QList<double>>("moves");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<int>("previews"); // clipMovePreviewChanged seen
        const double onI = xAt(1500);
        QTest::newRow("a click selects at the release, with the press time")
            << onI << 0 << QList<double>{4} << QStringList{"pressed I 1500"} << 0;
        QTest::newRow("ctrl selects at the press") << onI << int(Qt::ControlModifier) << QList<double>{}
                                                   << QStringList{"pressed I 1500"} << 0;
        QTest::newRow("a drag moves") << onI << 0 << QList<double>{30} << QStringList{"move I 300"} << 2;
        // The three preview changes are the move to +300 ms, the return, and the clearing at the
        // release. A drag that ends where it began sends no move request and does not count as a
        // click.
        QTest::newRow("dragged back: nothing") << onI << 0 << QList<double>{30, 0} << QStringList{} << 3;
        // 46 px to the left are 460 ms, which would put J at 3540. The expected -467 puts it at
        // 3533, which is 106 frames of a thirtieth of a second, so Alt turns off snapping to clips
        // but not the frame grid.
        QTest::newRow("alt drags without snapping") << xAt(4500) << int(Qt::AltModifier) << QList<double>{-46}
                                                    << QStringList{"move J -467"} << 2;
        // The same drag without Alt goes to 3500, where A and A2 meet on the video track. That
        // edge is 40 ms, or 4 px, from the dragged position.
        QTest::newRow("the drag snaps to another clip") << xAt(4500) << 0 << QList<double>{-46}
                                                        << QStringList{"move J -500"} << 2;
        QTest::newRow("an empty part asks for a file") << xAt(7000) << 0 << QList<double>{} << QStringList{"import 7000"}
                                                       << 0;
        QTest::newRow("left of the time axis: nothing") << 10.0 << 0 << QList<double>{} << QStringList{} << 0;
    }

    void gestures()
    {
        QFETCH(double, pressX);
        QFETCH(int, modifiers);
        QFETCH(QList<double>, moves);
        QFETCH(QStringList, requests);
        QFETCH(int, previews);
        VideoTimeline timeline;
        setEditedTracks(timeline,
                        {track(QStringLiteral("video-0"), MediaTrackKind::Video,
                               {clip(QStringLiteral("A"), 0, 0, 3500), clip(QStringLiteral("A2"), 3500, 3500, 9680)}),
                         track(QStringLiteral("a1"), MediaTrackKind::Audio,
                               {importedAt(QStringLiteral("I"), 1000, 2000), importedAt(QStringLiteral("J"), 4000, 5000)})},
                        9680);
        VideoAudioTrack row(&timeline);
        row.resize(kRowWidth, row.height());
        row.setTrack(timeline.mediaTracks().at(1), QString(), 9680);
        // All three kinds of request go into one list, so the comparison also fails on an extra
        // request or a wrong order.
        QStringList seen;
        connect(&row, &VideoAudioTrack::clipPressed, this, [&seen](const QString& id, Qt::KeyboardModifiers, qint64 t) {
            seen << QStringLiteral("pressed %1 %2").arg(id).arg(t);
        });
        connect(&row, &VideoAudioTrack::clipMoveRequested, this,
                [&seen](const QString& id, qint64 delta) { seen << QStringLiteral("move %1 %2").arg(id).arg(delta); });
        connect(&row, &VideoAudioTrack::importRequested, this,
                [&seen](qint64 t) { seen << QStringLiteral("import %1").arg(t); });
        QSignalSpy shown(&row, &VideoAudioTrack::clipMovePreviewChanged);

        const auto mods = Qt::KeyboardModifiers(modifiers);
        press(&row, QPointF(pressX, 30), mods);
        // The moves are offsets from the press position, not from the previous move, and the
        // release repeats the last one.
        for (const double move : std::as_const(moves))
            drag(&row, QPointF(pressX + move, 30), mods);
        release(&row, QPointF(pressX + (moves.isEmpty() ? 0 : moves.last()), 30), mods);
        QCOMPARE(seen, requests);
        QCOMPARE(shown.size(), previews);
        // After a gesture the last preview must be the default value, which is how listeners learn
        // to put the clips back.
        if (previews > 0)
            QCOMPARE(shown.last().at(0).value<detail::MediaClipMovePreview>(), detail::MediaClipMovePreview());
        QVERIFY(!row.isDraggingClip());
        QVERIFY(row.previewClips().isEmpty());
    }

    void escapeAndInterruptions_data()
    {
        QTest::addColumn<QString>("interruption");
        for (const char* name : {"escape", "ungrab", "deactivate", "disable", "resize", "model change", "no button"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void escapeAndInterruptions()
    {
        QFETCH(QString, interruption);
        VideoTimeline timeline;
        setEditedTracks(timeline,
                        {track(QStringLiteral("video-0"), MediaTrackKind::Video, {clip(QStringLiteral("A"), 0, 0, 9680)}),
                         track(QStringLiteral("a1"), MediaTrackKind::Audio, {importedAt(QStringLiteral("I"), 1000, 2000)})},
                        9680);
        VideoAudioTrack row(&timeline);
        row.resize(kRowWidth, row.height());
        row.setTrack(timeline.mediaTracks().at(1), QString(), 9680);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // The drag is brought to a visible state before the interruption: 30 px are 300 ms, so the
        // clip is previewed at 1300 instead of 1000.
        press(&row, QPointF(xAt(1500), 30));
        drag(&row, QPointF(xAt(1500) + 30, 30));
        QCOMPARE(row.previewClips().size(), 1);
        QCOMPARE(row.previewClips().at(0).startMs, qint64(1300));
        // The spies are created after the drag has begun, so the preview change counted below can
        // be nothing but the one that clears it.
        QSignalSpy shown(&row, &VideoAudioTrack::clipMovePreviewChanged);
        QSignalSpy moves(&row, &VideoAudioTrack::clipMoveRequested);
        QSignalSpy presses(&row, &VideoAudioTrack::clipPressed);

        if (interruption == QLatin1String("escape")) {
            sendKey(&row, Qt::Key_Escape);
        } else if (interruption == QLatin1String("ungrab") || interruption == QLatin1String("deactivate")) {
            QEvent event(interruption == QLatin1String("ungrab") ? QEvent::UngrabMouse : QEvent::WindowDeactivate);
            QApplication::sendEvent(&row, &event);
        } else if (interruption == QLatin1String("disable")) {
            row.setEnabled(false);
            row.setEnabled(true);
        } else if (interruption == QLatin1String("resize")) {
            row.resize(kRowWidth + 5, row.height());
            QApplication::processEvents();
        } else if (interruption == QLatin1String("model change")) {
            Q_EMIT timeline.changed();
        } else {
            // A move event without a pressed button means that the release never reached the row,
            // so the drag has to end there instead of following the pointer.
            hover(&row, QPointF(xAt(1500) + 40, 30));
        }
        QVERIFY(!row.isDraggingClip());
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).at(0).value<detail::MediaClipMovePreview>(), detail::MediaClipMovePreview());
        QVERIFY(row.previewClips().isEmpty());
        // The real release still comes after the interruption. It must neither finish the move nor
        // be taken for a click.
        release(&row, QPointF(xAt(1500) + 30, 30));
        QVERIFY(moves.isEmpty());
        QVERIFY(presses.isEmpty());
    }

    // Another row's preview moves this row's clips, each still drawn from
    // its own analyser.
    void foreignPreview()
    {
        VideoTimeline timeline;
        openRecording(timeline, 2000, 30.0, false);
        VideoAudioTrack row(&timeline);
        row.setTrack(track(QStringLiteral("a1"), MediaTrackKind::Audio,
                           {fileClip("x", tone, 0, 0, 500), fileClip("y", silence, 800, 0, 500)}),
                     recording, 2000);
        QSignalSpy shown(&row, &VideoAudioTrack::clipMovePreviewChanged);
        // The clip x is shifted by 1000 ms and so starts behind y at 800. The preview list is
        // ordered by start, which is why y comes first.
        row.setClipMovePreview({{QStringLiteral("x")}, 0, 1000});
        QCOMPARE(row.previewClips().size(), 2);
        QCOMPARE(row.previewClips().at(0).id, QStringLiteral("y"));
        QCOMPARE(row.previewClips().at(1).startMs, qint64(1000));
        row.setClipMovePreview({});
        QVERIFY(row.previewClips().isEmpty());
        // A preview set from outside is not announced again. Rows that pass previews on to one
        // another could otherwise keep triggering each other.
        QVERIFY(shown.isEmpty());
    }

    void waveformRowIgnoresClicks()
    {
        VideoTimeline timeline;
        openRecording(timeline, 9680, 30.0, false);
        VideoAudioTrack row(&timeline);
        row.resize(kRowWidth, row.height());
        QSignalSpy imports(&row, &VideoAudioTrack::importRequested);
        QSignalSpy presses(&row, &VideoAudioTrack::clipPressed);
        // No setTrack() call has been made, so the row shows the plain waveform and has no clips
        // to select or import between.
        press(&row, QPointF(xAt(1000), 30));
        release(&row, QPointF(xAt(1000), 30));
        QVERIFY(imports.isEmpty());
        QVERIFY(presses.isEmpty());

        // An empty track row asks for a file from x = 16 on.
        row.setTrack(track(QStringLiteral("a1"), MediaTrackKind::Audio, {}), QString(), 9680);
        // x = 16 is the first pixel of the time axis and gives time 0. The request is counted
        // before any release, so it is sent at the press.
        press(&row, QPointF(16, 30));
        QCOMPARE(imports.size(), 1);
        QCOMPARE(imports.at(0).at(0).toLongLong(), qint64(0));
    }

    void hoverTexts()
    {
        VideoTimeline timeline;
        setEditedTracks(timeline,
                        {track(QStringLiteral("video-0"), MediaTrackKind::Video, {clip(QStringLiteral("A"), 0, 0, 9680)}),
                         track(QStringLiteral("a1"), MediaTrackKind::Audio,
                               {fileClip("gone", media.filePath("missing.wav"), 1000, 0, 1000)})},
                        9680);
        VideoAudioTrack row(&timeline);
        row.resize(kRowWidth, row.height());
        row.setTrack(timeline.mediaTracks().at(1), QString(), 9680);
        hover(&row, QPointF(xAt(1500), 30));
        // The text depends on what is under the pointer: the clip reaches from 1000 to 2000 ms, so
        // the hint about dragging appears at 1500 and not at 3000. The missing file of a clip is
        // not mentioned here.
        QCOMPARE(row.toolTip(), QStringLiteral("Audio · 00:01.500\nAudioabschnitt zum Verschieben ziehen."));
        hover(&row, QPointF(xAt(3000), 30));
        QCOMPARE(row.toolTip(), QStringLiteral("Audio · 00:03.000"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&row, &leave);
        QCOMPARE(row.toolTip(), QStringLiteral("Audio"));

        // The row's own failure shows with every hover text.
        row.setMedia(media.filePath("missing.wav"), 1000, true, 0);
        hover(&row, QPointF(xAt(3000), 30));
        QCOMPARE(row.toolTip(), QStringLiteral("Audio · 00:03.000\nDie Audioquelle ist nicht verfügbar."));
        QApplication::sendEvent(&row, &leave);
        QCOMPARE(row.toolTip(), QStringLiteral("Die Audioquelle ist nicht verfügbar."));
    }
};

// The class with Q_OBJECT is defined in this source file, so the output of moc has to be included
// after the class definition.
GLIMMORA_TEST_MAIN(TestAudioTrack)
#include "tst_audiotrack.moc"
