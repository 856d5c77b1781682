// A user's road through the composed video canvas in the real main window:
// a webcam recording with its cursor sidecar, styled with a background and a
// zoom, a rectangle drawn on the canvas, the frame captured into the
// archive, and an audio file placed into a track for the export.

#include "archive/capturearchive.h"
#include "document/projectreader.h"
#include "editorfixture.h"

#include "studio/mainwindow_video_p.h"
#include "support/testsession.h"
#include "video/editor/editorfixtures.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoplaybackengine_p.h"
#include "video/videocomposition.h"
#include "video/videotimeline.h"

#include <QAction>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>
#include <QUndoStack>
#include <QUrl>

using namespace glimmora;
using namespace glimmora::test;

namespace {


// Set as the solid canvas background and later looked for in pixels grabbed from the viewport, so
// both sides of the check use one value.
constexpr QColor kBackground(0x20, 0x60, 0xd0);
// Each cursor sample and the one click carry this position, so the cursor's expected place doesn't
// depend on the time that is composed.
const QPointF kCursorAt(120, 90); // recording pixels

// Writes one frame of the stream chosen by `map` to `png` and reads it back. A failed run or an
// unreadable picture gives a null image, which the caller has to check for.
QImage decodedFrame(const QString& video, const QString& map, const QString& png)
{
    if (!makeMedia({QStringLiteral("-ss"), QStringLiteral("1.25"), QStringLiteral("-i"), video, QStringLiteral("-map"),
                    map, QStringLiteral("-frames:v"), QStringLiteral("1"), png}))
        return {};
    return QImage(png).convertToFormat(QImage::Format_ARGB32);
}

// Describes the cursor for the finished recording. The digest covers the file's bytes, so the
// video must not be written again after this call. Returns false when the video can't be opened or
// nothing is written.
bool writeSidecar(const QString& video, qint64 durationMs)
{
    QFile media(video);
    if (!media.open(QIODevice::ReadOnly))
        return false;
    const QByteArray digest = QCryptographicHash::hash(media.readAll(), QCryptographicHash::Sha256).toHex();
    QJsonArray samples;
    // The end is exclusive: a duration of 6000 ms gives 12 samples, from 0 to 5500 ms. A duration
    // of 0 leaves the list empty.
    for (qint64 t = 0; t < durationMs; t += 500)
        samples.append(QJsonObject{{"timeMs", double(t)}, {"x", kCursorAt.x()}, {"y", kCursorAt.y()}, {"visible", true}});
    // Width and height repeat the size of the recording's first video stream, since the positions
    // are in its pixels. The click at 1200 ms comes 50 ms before the frame the test seeks to.
    const QJsonObject root{{"version", 2},
                           {"sourceWidth", 320},
                           {"sourceHeight", 240},
                           {"durationMs", double(durationMs)},
                           {"sourceSha256", QString::fromLatin1(digest)},
                           {"defaultVisible", true},
                           {"samples", samples},
                           {"inputEvents", QJsonArray{QJsonObject{{"timeMs", 1200.0}, {"button", 1.0},
                                                                  {"x", kCursorAt.x()}, {"y", kCursorAt.y()}}}}};
    // The suffix is added to the whole file name, extension included:
    // `webcam-recording.mp4.cursor.json`.
    QFile file(video + QStringLiteral(".cursor.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(root).toJson()) > 0;
}

// Compares channel by channel with the limit included, and ignores alpha. For the background's
// blue of 0xd0 (208), the default tolerance accepts 184 to 232.
bool near(QRgb a, QColor b, int tolerance = 24)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
        && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// Plants the decoded pictures as the players' at `startUs` and waits until
// the canvas shows their composition at the playhead. A composition the
// canvas cannot make yet (no webcam picture) leaves the one before on
// screen, still marked exact: only its time tells it apart. The real webcam
// player keeps running beside the planted picture, and a change of its
// track empties its buffer; the picture is planted again then.
bool showPlanted(VideoEditor& editor, const QImage& screen, const QImage& webcam, qint64 startUs)
{
    VideoPlaybackEngine& playback = editor.playback();
    const auto plant = [&] {
        // Both pictures are put in place before the refresh, so the composition it asks for can
        // find them. The screen frame lasts 33,333 µs, one frame at 30 per second: 1,250,000 to
        // 1,283,333.
        showWebcamPicture(playback, webcam);
        showPlayerFrame(playback, screen, startUs, startUs + 33'333);
        editor.canvasView()->refreshPreview();
    };
    plant();
    const bool shown = QTest::qWaitFor(
        [&] {
            // This runs on each poll of the wait, so a buffer emptied in the meantime is refilled
            // instead of running into the timeout.
            if (bufferedWebcamFrames(playback).isEmpty())
                plant();
            const VideoPreviewComposer& preview = editor.preview();
            // Nothing may be running or queued, and the displayed time, the composition time and
            // the playhead must all agree. Otherwise an older picture, or one about to be
            // replaced, would pass.
            return !preview.running() && !preview.pending() && preview.exact() && preview.displayedWebcam()
                && preview.displayedTimeMs() == editor.compositionTime()
                && editor.compositionTime() == playback.playheadMs();
        },
        20000);
    if (!shown)
        qWarning() << "the planted frame at" << startUs / 1000 << "ms is not shown: composed at"
                   << editor.preview().displayedTimeMs() << "ms, composition time" << editor.compositionTime()
                   << "ms, playhead" << playback.playheadMs() << "ms, webcam frames"
                   << bufferedWebcamFrames(playback).size();
    return shown;
}

} // namespace

// Qt Test runs `initTestCase` first and skips the journey if it fails, so the slot below can rely
// on the recording, its sidecar and the tone being there.
class VideoCanvasJourneyTest : public QObject {
    Q_OBJECT

private:
    // Holds the media, the sidecar, the archive and the decoded pictures, and is deleted together
    // with the test object.
    QTemporaryDir m_dir;
    QString m_video;
    QString m_tone;
    FakeCaptureService m_service;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_video = m_dir.filePath(QStringLiteral("webcam-recording.mp4"));
        // Two endless generated pictures become the two video streams of one file, and `-t 6` ends
        // them. The second stream is smaller and carries the handler name; the probe below
        // confirms that the editor finds an editable webcam.
        QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=320x240:rate=30"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), QStringLiteral("testsrc2=size=160x120:rate=30"), QStringLiteral("-map"),
                           QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"), QStringLiteral("-t"),
                           QStringLiteral("6"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                           QStringLiteral("-metadata:s:v:1"), QStringLiteral("handler_name=Glimmora Webcam"), m_video}));
        m_tone = m_dir.filePath(QStringLiteral("voice-over.wav"));
        QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=330:sample_rate=8000:duration=1"), m_tone}));
        // The duration for the sidecar comes from the editor's own reading of the file. This load
        // happens before the sidecar exists; the journey's window opens the video again once it is
        // there.
        VideoEditor probe;
        QVERIFY(openAndWait(probe, m_video));
        QVERIFY(probe.mediaInfo().hasEditableWebcam());
        QVERIFY(writeSidecar(m_video, probe.mediaInfo().durationMs));
    }

    void drawCaptureAndImport()
    {
        // Declared before the window, so it is destroyed after it: the window keeps working with
        // this archive through the pointer.
        CaptureArchive archive(m_dir.filePath(QStringLiteral("archive")));
        auto window = makeWindow(m_service, &archive);
        window->resize(1400, 950);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        VideoEditor* editor = ensureVideoEditor(*window);
        QVERIFY(editor);
        // The spy has to exist before the load starts, or an early signal would be missed.
        QSignalSpy opened(editor, &VideoEditor::videoOpened);
        window->loadImage(m_video, false);
        QVERIFY(QTest::qWaitFor([&] { return !opened.isEmpty() && !editor->loading(); }, kLoadWaitMs));
        // Samples on the timeline show that the sidecar was found and accepted along with the
        // video.
        QVERIFY(!editor->timeline().cursorTrack.samples.isEmpty());

        // Background, a zoom over the whole time and a round bordered webcam.
        VideoPresentation look = editor->timeline().presentation;
        look.background.enabled = true;
        look.background.kind = BackgroundKind::Solid;
        look.background.color = kBackground;
        look.background.padding = 40;
        // Without a shadow the margin keeps the plain background colour that the pixel checks
        // below expect.
        look.background.shadow = 0;
        // The zoom runs from 0 to the end of the timeline, so it covers both moments examined.
        // Points of the recording must therefore go through the preview's transform to be found on
        // the canvas.
        look.zooms = {VideoZoom{QStringLiteral("zoom"), 0, editor->timeline().durationMs(), 300, 1.25,
                                QPointF(0.5, 0.5), false}};
        look.webcam.visible = true;
        look.webcam.shape = VideoWebcamShape::Circle;
        look.webcam.borderWidth = 4;
        // The centre is at 0.70 + 0.13 = 0.83 across and 0.62 + 0.17 = 0.79 down, which is why the
        // later check expects it beyond 0.6 and 0.55 of the canvas.
        look.webcam.bounds = QRectF(0.70, 0.62, 0.26, 0.34);
        look.cursorScale = 2.0;
        QVERIFY(editor->timeline().setPresentation(look, QStringLiteral("look")));

        // The player's frames at 1.25 s, decoded from the recording itself.
        const QImage screen = decodedFrame(m_video, QStringLiteral("0:v:0"), m_dir.filePath(QStringLiteral("s.png")));
        const QImage webcam = decodedFrame(m_video, QStringLiteral("0:v:1"), m_dir.filePath(QStringLiteral("w.png")));
        QVERIFY(!screen.isNull() && !webcam.isNull());
        // The webcam player gets its source once the copy of the webcam
        // stream is made, and its load empties the webcam frames: the
        // planted picture must come after it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QMediaPlayer* player = editor->playback().webcamPlayer();
                const QString& source = editor->playback().webcamSourcePath();
                return player && !source.isEmpty() && player->source() == QUrl::fromLocalFile(source)
                    && (player->mediaStatus() == QMediaPlayer::LoadedMedia
                        || player->mediaStatus() == QMediaPlayer::BufferedMedia);
            },
            kLoadWaitMs));
        editor->seek(1250);
        QVERIFY(showPlanted(*editor, screen, webcam, 1'250'000));

        // Draw a rectangle on the canvas.
        editor->setAnnotationTool(EditorView::Tool::rectangle);
        QWidget* viewport = editor->canvasView()->viewport();
        // Goes from recording pixels to the canvas through the preview's current transform, then
        // to viewport pixels, so the drag hits the same picture content at any window size.
        const auto at = [&](QPointF recording) {
            return editor->canvasView()->mapFromScene(editor->preview().geometry().transform.map(recording));
        };
        // Counted after the styling, so only the drawing is measured. The undo stack counts from
        // 0, so the old count is also the index of the new command.
        const int undoBefore = editor->timeline().undoStack->count();
        const QPoint from = at(QPointF(60, 60));
        const QPoint to = at(QPointF(150, 120));
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 5; ++step) {
            // Dividing a `QPoint` rounds to whole pixels: a distance of 91 gives 18 for the first
            // step. The fifth step lands exactly on `to`.
            const QPointF p = from + (to - from) * step / 5.0;
            QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        QTRY_COMPARE(editor->timeline().overlays.size(), 1);
        QCOMPARE(editor->timeline().undoStack->count(), undoBefore + 1);
        QCOMPARE(editor->timeline().undoStack->text(undoBefore), QStringLiteral("Videoobjekt bearbeiten"));
        const VideoOverlay drawn = editor->timeline().overlays.first();
        // The object starts at the playhead and lasts 3000 ms, so it ends at 4250. With a fade-in
        // of 250 ms it is fully visible from 1250 + 250 = 1500, where the playhead is expected
        // next.
        QCOMPARE(drawn.inMs, 1250);
        QCOMPARE(drawn.outMs, 4250);
        QCOMPARE(drawn.fadeInMs, 250);
        QCOMPARE(drawn.annotation.kind, AnnotationKind::Rectangle);

        // The selection moved the playhead into the visible part; the player
        // shows that frame.
        QTRY_COMPARE(editor->playback().playheadMs(), 1500);
        QCOMPARE(editor->selectedOverlayId(), drawn.annotation.id);
        editor->setAnnotationTool(EditorView::Tool::select);
        // An empty id clears the selection before the viewport is grabbed.
        editor->canvasView()->selectAnnotation(QString());
        // The pictures decoded at 1.25 s are planted again at the new playhead, given in
        // microseconds. The checks that follow don't depend on which frame of the recording is
        // shown.
        QVERIFY(showPlanted(*editor, screen, webcam, editor->playback().playheadMs() * 1000));

        // Look at the viewport.
        const QImage grab = viewport->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(grab.save(m_dir.filePath(QStringLiteral("journey-viewport.png"))));
        // This copy outlives the temporary directory, and the test doesn't depend on whether it
        // could be saved.
        grab.save(QDir::temp().filePath(QStringLiteral("glimmora-video-canvas-journey.png")));
        const QTransform toCanvas = editor->preview().geometry().transform;
        const auto viewportAt = [&](QPointF canvas) { return editor->canvasView()->mapFromScene(canvas); };
        const QSize canvasSize = editor->canvasView()->presentation()->size();
        // A point 8 pixels inside the corner lies within the padding of 40, so only background can
        // be there.
        QVERIFY(near(grab.pixel(viewportAt(QPointF(8, 8))), kBackground));
        QVERIFY(near(grab.pixel(viewportAt(QPointF(canvasSize.width() - 8, canvasSize.height() / 2.0))), kBackground));
        const QRectF webcamRect = editor->canvasView()->presentation()->elementRect();
        QVERIFY(!webcamRect.isEmpty());
        QVERIFY(webcamRect.center().x() > canvasSize.width() * 0.6 && webcamRect.center().y() > canvasSize.height() * 0.55);
        // Negated, the wider tolerance is the stricter one: at least one channel must differ from
        // the background by more than 40.
        QVERIFY(!near(grab.pixel(viewportAt(webcamRect.center())), kBackground, 40));
        // The rectangle's outline runs along its top edge.
        const Annotation& box = editor->timeline().overlays.first().annotation;
        const QPoint edge
            = viewportAt(toCanvas.map(QPointF(box.bounds.center().x() + 10, box.bounds.top() + box.strokeWidth / 3)));
        QVERIFY2(near(grab.pixel(edge), box.stroke, 60),
                 qPrintable(QStringLiteral("the outline at %1,%2 is #%3, composed at %4 ms")
                                .arg(edge.x()).arg(edge.y()).arg(grab.pixel(edge) & 0xffffff, 6, 16, QLatin1Char('0'))
                                .arg(editor->preview().displayedTimeMs())));
        // The cursor: what the composition changes when the cursor is drawn
        // lies at the sidecar's position.
        const qint64 t = editor->compositionTime();
        // The cursor track is looked up in the recording's time, while the composition itself runs
        // on the timeline's.
        const qint64 src = editor->timeline().originalScreenTime(t);
        const QList<VideoOverlay> none;
        // The two renderings differ only in the cursor track and its time, so each differing pixel
        // comes from the cursor.
        const QImage withCursor = renderVideoComposition(screen, webcam, true, none, editor->timeline().presentation, t,
                                                         editor->timeline().cursorTrack, src, QSize(-1, -1), nullptr);
        const QImage without = renderVideoComposition(screen, webcam, true, none, editor->timeline().presentation, t,
                                                      VideoCursorTrack(), -1, QSize(-1, -1), nullptr);
        QRect changed;
        for (int y = 0; y < withCursor.height(); ++y) {
            for (int x = 0; x < withCursor.width(); ++x) {
                // Grows one rectangle around the differing pixels: (10, 20) and (14, 25) together
                // give 5 x 6.
                if (withCursor.pixel(x, y) != without.pixel(x, y))
                    changed |= QRect(x, y, 1, 1);
            }
        }
        const QPointF cursor = toCanvas.map(kCursorAt);
        QVERIFY(!changed.isEmpty());
        // The margin of 30 pixels allows for a pointer drawn beside its position, so this proves
        // closeness and not an exact place.
        QVERIFY2(changed.adjusted(-30, -30, 30, 30).contains(cursor.toPoint()),
                 qPrintable(QStringLiteral("cursor changes %1,%2 %3x%4, sidecar at %5,%6")
                                .arg(changed.x()).arg(changed.y()).arg(changed.width()).arg(changed.height())
                                .arg(cursor.x()).arg(cursor.y())));

        // Capture the frame: a new archived picture equal to the full-size
        // composition. The real players keep running beside the planted
        // pictures: a webcam player that a busy machine made fail is made
        // anew quietly, and its frames are gone until the new one shows the
        // playhead's; the capture waits for it, as the button does.
        QVERIFY(QTest::qWaitFor([&] { return editor->captureFrameAction()->isEnabled(); }, kLoadWaitMs));
        // Rendered before the trigger, from the state the capture is about to store.
        const QImage expected = editor->renderCanvas(editor->canvasDocument().state());
        QSignalSpy saved(&archive, &CaptureArchive::saved);
        editor->captureFrameAction()->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !saved.isEmpty(); }, kLoadWaitMs));
        const QString entryId = saved.first().first().toString();
        QString projectFile;
        for (const CaptureArchiveEntry& entry : archive.entries()) {
            if (entry.id == entryId)
                projectFile = entry.path;
        }
        QVERIFY(!projectFile.isEmpty());
        const std::optional<DocumentState> stored = loadProject(projectFile);
        QVERIFY(stored);
        // Both sides are converted to one format, so the comparison is about pixels and not about
        // how the project stores them.
        QCOMPARE(stored->baseImage.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
        expected.save(m_dir.filePath(QStringLiteral("journey-frame.png")));
        expected.save(QDir::temp().filePath(QStringLiteral("glimmora-video-canvas-frame.png")));

        // An audio file placed at 5 s on an audio track.
        QList<MediaTrack> tracks = editor->timeline().mediaTracks();
        tracks.append(MediaTrack{QStringLiteral("voice"), QStringLiteral("Sprecher"), MediaTrackKind::Audio, true, {}});
        QVERIFY(editor->timeline().commitMedia(tracks, QStringLiteral("track")));
        // Replaces the file dialog, which would otherwise wait for a user. The hook is shared and
        // the lambda holds `this`, so it is reset as soon as the import call returns.
        mediaImportFileChooser() = [this](QWidget*, const QString&) { return m_tone; };
        // Created after the track was committed, so only the change made by the import can end the
        // wait.
        QSignalSpy changedSpy(&editor->timeline(), &VideoTimeline::changed);
        editor->importTrackFile(QStringLiteral("voice"), 5000);
        mediaImportFileChooser() = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return !changedSpy.isEmpty(); }, kProcessWaitMs));
        const MediaClip* voice = nullptr;
        // `voice` points into this list, which therefore has to stay alive and unchanged until the
        // last use.
        const QList<MediaTrack> now = editor->timeline().mediaTracks();
        for (const MediaTrack& track : now) {
            if (track.id == QLatin1String("voice") && !track.clips.isEmpty())
                voice = &track.clips.first();
        }
        QVERIFY(voice);
        QCOMPARE(voice->startMs, 5000);
        // The export must see the original recording and the same tracks as the timeline,
        // including the new clip.
        const VideoExportSource source = editor->exportSource();
        QCOMPARE(source.path, m_video);
        QCOMPARE(source.tracks, now);
    }
};

GLIMMORA_TEST_MAIN(VideoCanvasJourneyTest)
#include "tst_videocanvasjourney.moc"
