// The composed preview canvas of the video editor: which job results are
// shown, the geometry between recording and canvas, overlays edited on the
// canvas and committed as project edits, Delete, the hover button, the
// capture questions and what concealing overlays hide.

#include "document/background.h"
#include "support/secretpattern.h"
#include "support/testsession.h"
#include "video/editor/editorfixtures.h"
#include "video/editor/playbackfixtures.h"
#include "video/editor/presentationgeometry.h"
#include "video/editor/videoplaybackengine_p.h"
#include "video/editor/videopreviewcomposer_p.h"
#include "video/editor/videooverlaytrack.h"
#include "video/editor/videotoolspanel.h"
#include "video/editor/videozoomtrack.h"
#include "video/videocomposition.h"
#include "video/videotimeline.h"

#include <QAction>
#include <QMediaPlayer>
#include <QUndoStack>

#include <cmath>
#include <limits>

using namespace glimmora;
using namespace glimmora::test;

namespace {


// An upper limit for slow machines. The waits return as soon as their condition holds, so a larger
// value costs time only when a test fails.
constexpr int kComposeWaitMs = 20000;

// One colour over the whole picture lets a test recognise which frame was composed from a single
// pixel.
QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The stroke and its width are set here so that tests do not depend on the defaults. The bounds
// are in recording coordinates.
Annotation rectangle(const QString& id, QRectF bounds)
{
    Annotation a;
    a.id = id;
    a.kind = AnnotationKind::Rectangle;
    a.bounds = bounds;
    a.stroke = Qt::yellow;
    a.strokeWidth = 2.0;
    return a;
}

// The same fade is used at both ends. The default of 0 shows the overlay at full strength over its
// whole range, so the moment at which a test looks does not change the picture.
VideoOverlay overlay(const Annotation& a, qint64 inMs, qint64 outMs, qint64 fade = 0)
{
    return VideoOverlay{a, inMs, outMs, fade, fade};
}

// Waits until no job runs or waits and the last one was shown.
bool settled(VideoEditor& editor)
{
    return QTest::qWaitFor(
        [&] {
            // composed() is needed as well: before the first job nothing runs and nothing waits
            // either, and an editor that has shown no picture would pass for settled.
            return !editor.preview().running() && !editor.preview().pending()
                && editor.preview().composed();
        },
        kComposeWaitMs);
}

// Plays `clock` on the editor's player (its state steers the preview) with
// the players' pictures cut off, so that the frames a test feeds are the
// only pictures; false when the media back end does not play here. (Where
// `clock` is the source the editor plays, the player's own frames would
// reach the editor: Qt's FFmpeg back end hands over the first ones at once.)
bool playFedFrames(VideoEditor& editor, const QString& clock)
{
    QObject::disconnect(editor.playback().videoSink(), nullptr, &editor.playback(), nullptr);
    editor.playback().player()->setSource(QUrl::fromLocalFile(clock));
    editor.playback().player()->play();
    if (!QTest::qWaitFor([&] { return editor.playback().isPlaying(); }, 30000))
        return false;
    // A webcam player exists only for some recordings, hence the check. Its output is taken away
    // after playback has begun, so its own pictures do not mix with the buffered ones a test
    // supplies.
    if (QMediaPlayer* camera = editor.playback().webcamPlayer())
        camera->setVideoOutput(nullptr);
    return true;
}

// Shows `frame` as the player's frame at the playhead (an uncut timeline)
// and composes it, once the player's own first picture is in: still on its
// way after the load (Qt's FFmpeg back end takes longer than GStreamer), it
// would replace the test's.
bool composeFrame(VideoEditor& editor, const QImage& frame)
{
    if (!waitFirstFrame(editor))
        return false;
    // At the very end the playhead equals the duration, where no frame lies any more. One
    // millisecond less keeps the frame inside the timeline: 12000 of 12000 ms becomes 11999, or
    // 11'999'000 µs.
    const qint64 startUs = std::min(editor.playback().playheadMs(), editor.timeline().durationMs() - 1) * 1000;
    // The frame lasts 33'333 µs, about one frame at 30 per second, the rate of the generated
    // recordings.
    showPlayerFrame(editor.playback(), frame, startUs, startUs + 33'333);
    editor.canvasView()->refreshPreview();
    return settled(editor) && editor.preview().exact();
}

// Luminance correlation between `output` and `pattern` over `area` of the
// recording, mapped through the editor's composed geometry.
double correlation(const QImage& output, const QImage& pattern, QRect area, const QTransform& toCanvas,
                   QSize canvasSize)
{
    // The thumbnail and the full-size picture can differ in size from the canvas, so positions are
    // scaled to the pixels of the output. For a canvas 120 wide and a picture 60 wide the factor
    // is 0.5.
    const double sx = double(output.width()) / canvasSize.width();
    const double sy = double(output.height()) / canvasSize.height();
    // Two steps lead from the recording to the output: the composed transform, which includes zoom
    // and background, and then the scale of this particular picture.
    const auto place = [&](QPointF recording) {
        const QPointF mapped = toCanvas.map(recording);
        return QPointF(mapped.x() * sx, mapped.y() * sy);
    };
    return glimmora::test::patternCorrelation(output, pattern, area, place, [](QRgb p) { return double(qGray(p)); },
                                              50);
}

// index() counts the steps that are applied, so the last one done is at index - 1. With none
// applied the text is empty, which also avoids asking for position -1.
QString lastUndoText(const VideoEditor& editor)
{
    const QUndoStack* stack = editor.timeline().undoStack;
    return stack->index() > 0 ? stack->text(stack->index() - 1) : QString();
}

// What happens to the preview between the start of a job and its result. resultHandler() applies
// one of these while the job is still running.
enum class ResultChange {
    None,
    Invalidated,
    ScrubGenerationChanged,
    StillScrubbing,
    TimesMoved,
    FrameStale,
    NewerUnstableRequest,
    NewerStableRequest,
};

} // namespace

// Lets resultHandler_data() use the enumeration as a column type.
Q_DECLARE_METATYPE(ResultChange)

class ComposedCanvasTest : public QObject {
    Q_OBJECT

private:
    // The directory and the generated media in it are removed together with the test object, after
    // the last test.
    QTemporaryDir m_dir;
    QString m_video;
    QString m_long;
    QString m_webcam;
    QString m_longWebcam;

    // The editor on a 12 s recording, paused at `playheadMs`, its frame
    // composed.
    bool openLong(VideoEditor& editor, const QImage& frame = QImage())
    {
        // The frame is composed here, so a caller starts with a settled and exact preview. Without
        // a frame of its own it gets dark cyan, which the tests tell apart from the colours they
        // feed later.
        if (!openAndWait(editor, m_long))
            return false;
        return composeFrame(editor, frame.isNull() ? solid(editor.mediaInfo().displaySize, Qt::darkCyan) : frame);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_video = makeRecording(m_dir.filePath(QStringLiteral("clip.mp4")), {});
        QVERIFY(!m_video.isEmpty());
        m_long = m_dir.filePath(QStringLiteral("long.mp4"));
        // 12 s at 30 frames per second are 360 frames, and the last one starts at about 11967 ms.
        // The capture and overlay timing tests expect exactly that number.
        QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=96x64:rate=30"), QStringLiteral("-t"), QStringLiteral("12"),
                           QStringLiteral("-c:v"), QStringLiteral("mpeg4"), m_long}));
        RecordingRecipe webcam;
        webcam.webcamOrdinal = 1;
        m_webcam = makeRecording(m_dir.filePath(QStringLiteral("webcam.mp4")), webcam);
        QVERIFY(!m_webcam.isEmpty());
        m_longWebcam = m_dir.filePath(QStringLiteral("longwebcam.mp4"));
        // Two video streams in one file, screen first and webcam second. The handler name on the
        // second stream marks it as the webcam, and playingComposesNewestFrames() checks that the
        // editor accepts it as an editable one.
        QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=64x48:rate=30"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), QStringLiteral("testsrc2=size=32x24:rate=30"), QStringLiteral("-map"),
                           QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"), QStringLiteral("-t"),
                           QStringLiteral("12"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                           QStringLiteral("-metadata:s:v:1"), QStringLiteral("handler_name=Glimmora Webcam"),
                           m_longWebcam}));
    }

    // --- what the canvas shows ----------------------------------------------

    void blackPlaceholderAtOnce()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_video));
        // Nothing has been composed yet, so display() returns a single black pixel to be stretched
        // over the canvas. It must not be the raw frame, which would show what concealing overlays
        // hide.
        const QImage first = editor.preview().display(editor.canvasDocument().state());
        QCOMPARE(first.size(), QSize(1, 1));
        QCOMPARE(first.pixel(0, 0), qRgb(0, 0, 0));
        // The geometry is already the final one.
        QCOMPARE(editor.canvasView()->presentation()->size(), QSize(64, 48));
        QCOMPARE(editor.canvasView()->presentation()->canvasRect(), QRectF(0, 0, 64, 48));

        // Composing replaces the placeholder with a picture of the full canvas size, and the
        // geometry reported before stays valid for it.
        QVERIFY(composeFrame(editor, solid(QSize(64, 48), Qt::red)));
        const QImage composed = editor.preview().image();
        QCOMPARE(composed.size(), QSize(64, 48));
        QCOMPARE(QColor(composed.pixel(30, 20)), QColor(Qt::red));
    }

    void resultHandler_data()
    {
        // scrubPaired decides whether a scrub frame is paired before the job starts. The rows for
        // moved times show why it matters: the same change of time is accepted while scrubbing and
        // refused when paused.
        QTest::addColumn<ResultChange>("change");
        QTest::addColumn<bool>("scrubPaired");
        QTest::addColumn<bool>("shown");
        QTest::newRow("current request") << ResultChange::None << false << true;
        QTest::newRow("serial bumped by an invalidation") << ResultChange::Invalidated << false << false;
        QTest::newRow("scrub generation changed") << ResultChange::ScrubGenerationChanged << true << false;
        QTest::newRow("still scrubbing, times moved") << ResultChange::StillScrubbing << true << true;
        QTest::newRow("paused with moved times") << ResultChange::TimesMoved << false << false;
        QTest::newRow("frame went stale") << ResultChange::FrameStale << false << false;
        QTest::newRow("unstable request, newer one waits") << ResultChange::NewerUnstableRequest << false << true;
        QTest::newRow("stable request, newer one waits") << ResultChange::NewerStableRequest << false << false;
    }

    void resultHandler()
    {
        QFETCH(ResultChange, change);
        QFETCH(bool, scrubPaired);
        QFETCH(bool, shown);

        // The preview already shows a dark cyan picture, so the blue frame fed below proves by its
        // colour that the new result was taken.
        VideoEditor editor;
        QVERIFY(openLong(editor));
        if (scrubPaired) {
            pairScrubFrame(editor.playback(), 0);
        }

        QSignalSpy started(&editor, &VideoEditor::presentationPreviewStarted);
        QSignalSpy displayed(&editor, &VideoEditor::presentationPreviewFrameDisplayed);
        DocumentState state = editor.canvasDocument().state();
        // The draft exists in the state handed to display() but not in the project, as during an
        // edit in progress. This makes the request an unstable one.
        if (change == ResultChange::NewerUnstableRequest)
            state.annotations.append(rectangle(QStringLiteral("draft"), QRectF(4, 4, 10, 10)));
        // A new frame makes a new request.
        showPlayerFrame(editor.playback(), solid(editor.mediaInfo().displaySize, Qt::blue), 0, 33'333);
        editor.preview().display(state);
        // The change must come while the job runs. Applied earlier it would become part of the
        // request, and applied later the result would already have been handled.
        QVERIFY(QTest::qWaitFor([&] { return !started.isEmpty(); }, kComposeWaitMs));
        QVERIFY(editor.preview().running());

        switch (change) {
        case ResultChange::None:
            break;
        case ResultChange::Invalidated:
            editor.preview().invalidate(true);
            break;
        case ResultChange::ScrubGenerationChanged:
            endScrubPairing(editor.playback());
            break;
        case ResultChange::StillScrubbing:
            // The request's time is moved without touching the scrub pairing, so the result no
            // longer matches the time but still belongs to the current scrub.
            moveRequestTime(editor.preview(), 777);
            break;
        case ResultChange::TimesMoved:
            moveRequestTime(editor.preview(), 777);
            break;
        case ResultChange::FrameStale:
            setFrameStale(editor.playback(), true);
            break;
        case ResultChange::NewerUnstableRequest: {
            // The newer draft differs by a shift of 3 px and has to wait for the running job. The
            // result is shown all the same, since otherwise a steady drag would never show an
            // intermediate picture.
            DocumentState newer = state;
            newer.annotations.first().bounds.translate(3, 0);
            editor.preview().display(newer);
            break;
        }
        case ResultChange::NewerStableRequest:
            // The project's presentation is changed directly, without an undo step, so that the
            // next request differs while its state remains the one of the document.
            editor.timeline().presentation.cursorScale = 1.5;
            editor.preview().display(editor.canvasDocument().state());
            break;
        }
        QVERIFY(QTest::qWaitFor([&] { return !editor.preview().running(); }, kComposeWaitMs));
        // The number of displayed frames is compared at the moment no job runs, so a refused
        // result has to leave the spy without its entry.
        QCOMPARE(displayed.size() == 1, shown);
        if (shown)
            QCOMPARE(QColor(editor.preview().image().pixel(40, 30)), QColor(Qt::blue));
    }

    // While playing, a result for an older frame is shown.
    void playingShowsOlderResults()
    {
        VideoEditor editor;
        QVERIFY(openLong(editor));
        if (!playFedFrames(editor, m_long))
            QSKIP("the media backend does not play here");
        // The spies are made after playback has started, so jobs from opening the recording are
        // not among the counted ones.
        QSignalSpy started(&editor, &VideoEditor::presentationPreviewStarted);
        QSignalSpy displayed(&editor, &VideoEditor::presentationPreviewFrameDisplayed);
        showPlayerFrame(editor.playback(), solid(editor.mediaInfo().displaySize, Qt::green), 0, 33'333);
        editor.preview().display(editor.canvasDocument().state());
        QVERIFY(QTest::qWaitFor([&] { return !started.isEmpty(); }, kComposeWaitMs));
        // The job was started for the frame at 0, and the request now stands at 900 ms. When
        // paused, the same situation makes resultHandler() expect a refusal.
        moveRequestTime(editor.preview(), 900);
        QVERIFY(QTest::qWaitFor([&] { return !editor.preview().running(); }, kComposeWaitMs));
        editor.playback().player()->stop();
        QCOMPARE(displayed.size(), 1);
        // The picture is shown to keep playback moving, but it is not the one for the current
        // time, so it must not count as exact.
        QVERIFY(!editor.preview().exact());
    }

    // Qt Test finds this table by its name, for the test playingComposesNewestFrames() further
    // down. Renaming one of the two without the other loses the rows.
    void playingComposesNewestFrames_data()
    {
        QTest::addColumn<bool>("webcam");
        QTest::newRow("screen only") << false;
        QTest::newRow("webcam player lagging behind") << true;
    }

    // While playing, a webcam picture far from the main picture's time
    // stands in for nothing: the preview waits for a nearer one.
    void playingWaitsForAFarWebcamPicture()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_longWebcam));
        if (!playFedFrames(editor, m_long))
            QSKIP("the media backend does not play here");
        // Jobs left from opening and starting playback must be over before the spy is created, or
        // they would be counted as jobs of this test.
        QVERIFY(previewIdle(editor, kComposeWaitMs));
        QSignalSpy started(&editor, &VideoEditor::presentationPreviewStarted);
        // The only webcam picture covers 1.0 to 1.033 s while the main frame is at 3.0 s. At a
        // distance of two seconds it may not stand in, and with no nearer one no job can start.
        bufferedWebcamFrames(editor.playback()) = {VideoPlaybackEngine::WebcamFrame{
            QVideoFrame(), 1'000'000, 1'033'333, solid(editor.mediaInfo().webcamSize, Qt::green), 0}};
        showPlayerFrame(editor.playback(), solid(editor.mediaInfo().displaySize, Qt::blue), 3'000'000, 3'033'333);
        editor.preview().display(editor.canvasDocument().state());
        // Running the event loop for a moment gives a wrongly started job the chance to show up.
        // Without the wait the count of 0 would prove little.
        QTest::qWait(50);
        editor.playback().player()->stop();
        QCOMPARE(started.size(), 0);
    }

    // While playing, the webcam picture that arrives for the main frame
    // already composed with a stand-in waits for the next main frame; once
    // paused, the frame is composed again with it.
    void playingWebcamCatchUpWaitsForTheNextFrame()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_longWebcam));
        const QSize webcamSize = editor.mediaInfo().webcamSize;
        if (!playFedFrames(editor, m_long))
            QSKIP("the media backend does not play here");
        QVERIFY(previewIdle(editor, kComposeWaitMs));
        // The picture is supplied as a finished image, so the video frame in the structure stays
        // empty. Start and end are in microseconds, as for the main frames.
        const auto webcamFrame = [&](qint64 startUs, QColor colour) {
            return VideoPlaybackEngine::WebcamFrame{QVideoFrame(), startUs, startUs + 33'333, solid(webcamSize, colour),
                                                    0};
        };
        QSignalSpy started(&editor, &VideoEditor::presentationPreviewStarted);

        // The webcam's newest picture is two frames behind: it stands in.
        bufferedWebcamFrames(editor.playback()) = {webcamFrame(2'933'334, Qt::red)};
        showPlayerFrame(editor.playback(), solid(editor.mediaInfo().displaySize, Qt::blue), 3'000'000, 3'033'333);
        editor.preview().display(editor.canvasDocument().state());
        QVERIFY(previewIdle(editor, kComposeWaitMs));
        QCOMPARE(started.size(), 1);

        // Its own picture arrives: no second job for the same frame.
        bufferedWebcamFrames(editor.playback()).append(webcamFrame(3'000'000, Qt::green));
        // The request now has the matching webcam picture, but the main frame is the same.
        // Composing it again during playback would use up time that the next frame needs, so the
        // count stays at 1.
        editor.preview().display(editor.canvasDocument().state());
        QVERIFY(previewIdle(editor, kComposeWaitMs));
        QCOMPARE(started.size(), 1);

        // The next main frame is composed.
        bufferedWebcamFrames(editor.playback()).append(webcamFrame(3'033'333, Qt::yellow));
        // Main frame and webcam picture both start at 3'033'333, so this is a new main frame with
        // its own picture and gives the second job.
        showPlayerFrame(editor.playback(), solid(editor.mediaInfo().displaySize, Qt::cyan), 3'033'333, 3'066'666);
        editor.preview().display(editor.canvasDocument().state());
        QVERIFY(previewIdle(editor, kComposeWaitMs));
        QCOMPARE(started.size(), 2);

        // Paused on a frame composed with a stand-in: composed again.
        showPlayerFrame(editor.playback(), solid(editor.mediaInfo().displaySize, Qt::blue), 3'100'000, 3'133'333);
        editor.preview().display(editor.canvasDocument().state());
        QVERIFY(previewIdle(editor, kComposeWaitMs));
        QCOMPARE(started.size(), 3);
        bufferedWebcamFrames(editor.playback()).append(webcamFrame(3'100'000, Qt::magenta));
        editor.playback().player()->pause();
        // Pausing is asynchronous. The state has to be reached before display() is called, because
        // the decision to compose the same frame again depends on it.
        QVERIFY(QTest::qWaitFor(
            [&] { return editor.playback().player()->playbackState() == QMediaPlayer::PausedState; }, 5000));
        editor.preview().display(editor.canvasDocument().state());
        QVERIFY(previewIdle(editor, kComposeWaitMs));
        QCOMPARE(started.size(), 4);
        editor.playback().player()->stop();
    }

    // While playing, each new frame arrives while a job runs: every finished
    // job is shown, the next job takes the newest frame, and a webcam player
    // whose pictures lag behind the main picture does not stop the preview.
    void playingComposesNewestFrames()
    {
        QFETCH(bool, webcam);
        VideoEditor editor;
        QVERIFY(openAndWait(editor, webcam ? m_longWebcam : m_long));
        QCOMPARE(editor.mediaInfo().hasEditableWebcam(), webcam);
        const QSize display = editor.mediaInfo().displaySize;
        const QSize webcamSize = editor.mediaInfo().webcamSize;
        if (!playFedFrames(editor, m_long))
            QSKIP("the media backend does not play here");

        constexpr int kFrames = 12;
        constexpr qint64 kFirstMs = 1000;
        constexpr qint64 kFrameUs = 33'333;
        // Twelve frames divide the colour circle into steps of 30 degrees, so the colour of a
        // picture tells which frame it was made from.
        const auto colour = [](int i) { return QColor::fromHsv(i * 360 / kFrames, 255, 255); };
        int fed = 0;
        const auto feed = [&] {
            // Frame times are counted from 1 s in steps of 33'333 µs: the frame numbered 3 starts
            // at 1'099'999.
            const qint64 startUs = kFirstMs * 1000 + fed * kFrameUs;
            if (webcam) {
                // The webcam player's newest picture is three frames behind.
                bufferedWebcamFrames(editor.playback())
                    = {VideoPlaybackEngine::WebcamFrame{QVideoFrame(), startUs - 3 * kFrameUs, startUs - 2 * kFrameUs,
                                                solid(webcamSize, colour(fed)), 0}};
            }
            showPlayerFrame(editor.playback(), solid(display, colour(fed)), startUs, startUs + kFrameUs);
            editor.preview().display(editor.canvasDocument().state());
            ++fed;
        };
        QList<qint64> shownTimes;
        // Feeding from the started signal makes the next frame arrive while the job is running.
        // The first frame has to be fed by hand below, and from then on the chain carries itself
        // until all frames are in.
        connect(&editor, &VideoEditor::presentationPreviewStarted, this, [&] {
            if (fed < kFrames)
                feed();
        });
        connect(&editor, &VideoEditor::presentationPreviewFrameDisplayed, this,
                [&](qint64 timelineMs, qint64) { shownTimes.append(timelineMs); });
        // Created before the first feed() so that the first job is counted too.
        QSignalSpy started(&editor, &VideoEditor::presentationPreviewStarted);
        feed();
        // That no job runs is not enough, because between two jobs one may be waiting. All frames
        // must be fed and none may be pending.
        QVERIFY(QTest::qWaitFor(
            [&] { return fed == kFrames && !editor.preview().running() && !editor.preview().pending(); },
            kComposeWaitMs));
        // The state is read before the player is stopped. If composing took so long that the 12 s
        // clip ran out, the rules for a paused preview would apply and the counts below would mean
        // nothing.
        const bool stillPlaying = editor.playback().player()->playbackState() == QMediaPlayer::PlayingState;
        editor.playback().player()->stop();
        QVERIFY(stillPlaying);

        // One job per frame, each started while the one before ran, and
        // each shown, in order, the last one with the newest frame.
        QCOMPARE(started.size(), kFrames);
        QCOMPARE(shownTimes.size(), kFrames);
        // Times are reported in whole milliseconds, rounded down: for i = 11 this is 1000 +
        // 366'663 / 1000 = 1366.
        for (int i = 0; i < kFrames; ++i)
            QCOMPARE(shownTimes.at(i), kFirstMs + i * kFrameUs / 1000);
        const QImage last = editor.preview().image();
        // The names are compared because two QColor objects are unequal when one was made from HSV
        // and the other from RGB, even for the same colour.
        QCOMPARE(QColor(last.pixel(last.width() / 2, last.height() / 2)).name(), colour(kFrames - 1).name());
        // The last frame's composition is exact, unless a stand-in webcam
        // picture is in it.
        QCOMPARE(editor.preview().exact(), !webcam);
    }

    // Dragging an overlay on the paused canvas shows the drag positions but
    // takes one thumbnail, after the drop, and one undo step.
    void overlayDragGivesOneThumbnail()
    {
        VideoEditor editor;
        // The drag goes through the viewport's hit testing, so the editor needs a real size and an
        // exposed window.
        editor.resize(900, 700);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QVERIFY(openLong(editor));
        QVERIFY(editor.timeline().setOverlays(
            {overlay(rectangle(QStringLiteral("box"), QRectF(20, 20, 30, 20)), 0, 6000)}, QStringLiteral("setup")));
        QVERIFY(settled(editor));
        // A composition still outstanding from the setup would add its own thumbnail to the count,
        // so the test begins from an exact preview.
        QTRY_VERIFY_WITH_TIMEOUT(editor.preview().exact(), kComposeWaitMs);

        QSignalSpy thumbnails(&editor, &VideoEditor::thumbnailReady);
        QSignalSpy displayed(&editor, &VideoEditor::presentationPreviewFrameDisplayed);
        const int undoBefore = editor.timeline().undoStack->count();
        QWidget* viewport = editor.canvasView()->viewport();
        // A point of the recording is first mapped into the canvas, with the transform of the
        // composed preview, and then into viewport pixels, where mouse events are expected.
        const auto at = [&](QPointF recording) {
            return editor.canvasView()->mapFromScene(editor.preview().geometry().transform.map(recording));
        };
        // The box covers 20 to 50 by 20 to 40, so this is its centre. Pressing there takes hold of
        // the object and not of an edge.
        const QPoint start = at(QPointF(35, 30));
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 6; ++step) {
            // The event is built by hand so that it reports the left button as held. Without that
            // the canvas would see a mere hover.
            QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(step * 6, step * 3)),
                             viewport->mapToGlobal(QPointF(start + QPoint(step * 6, step * 3))), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
            // Leaves time for compositions between the moves, so that intermediate positions are
            // really displayed and could produce a thumbnail if the rule were broken.
            QTest::qWait(40);
        }
        QVERIFY(thumbnails.isEmpty());
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + QPoint(36, 18));
        QVERIFY(settled(editor));
        QTRY_COMPARE_WITH_TIMEOUT(thumbnails.size(), 1, kComposeWaitMs);
        // A second thumbnail could come late. The first one is waited for, then this pause shows
        // that none follows.
        QTest::qWait(200);
        QCOMPARE(thumbnails.size(), 1);
        QVERIFY(displayed.size() >= 2);
        QCOMPARE(editor.timeline().undoStack->count(), undoBefore + 1);
        QCOMPARE(lastUndoText(editor), QStringLiteral("Videoobjekt bearbeiten"));
        // The box began at 20. How far 36 viewport pixels carry it depends on the scale of the
        // view, so the test asks for a clear shift and not for an exact value.
        QVERIFY(editor.timeline().overlays.first().annotation.bounds.left() > 25);
        // The edit is a step of the project. A second entry on the canvas document's own stack
        // would make one drag need two undos.
        QCOMPARE(editor.canvasDocument().undoStack()->count(), 0);
        QVERIFY(!editor.thumbnail().isNull());
        QCOMPARE(editor.thumbnail().size(), editor.preview().image().size());
    }

    // --- file-local helpers ---------------------------------------------------

    void geometryWithZoom()
    {
        VideoPresentation presentation;
        presentation.background.enabled = true;
        presentation.background.padding = 40;
        presentation.background.aspectWidth = -1;
        presentation.background.aspectHeight = -1;
        VideoZoom zoom;
        zoom.id = QStringLiteral("z");
        zoom.inMs = 0;
        zoom.outMs = 10000;
        zoom.transitionMs = 100;
        // Scale 2 around the centre shows half the width and height: 500 x 250 of 1000 x 500,
        // starting at 250, 125. The time 5000 lies far from both 100 ms transitions, so the zoom
        // is at full strength.
        zoom.scale = 2.0;
        zoom.center = QPointF(0.5, 0.5);
        presentation.zooms = {zoom};
        const QSize display(1000, 500);
        const BackgroundLayout layout = backgroundLayout(display, presentation.background);
        const VideoPreviewResult r = presentationGeometry(display, presentation, 5000, VideoCursorTrack(), 5000);
        QCOMPARE(r.canvasSize, layout.canvasSize);
        QCOMPARE(r.videoRect, QRectF(250, 125, 500, 250));
        // The zoomed part, and not the whole recording, fills the image rectangle: its two
        // opposite corners must land on the corners of the layout.
        QCOMPARE(r.transform.map(QPointF(250, 125)), QPointF(layout.imageRect.topLeft()));
        // The far corner is taken as left + width and top + height. For an integer QRect, right()
        // and bottom() would lie one pixel short of it.
        QCOMPARE(r.transform.map(QPointF(750, 375)),
                 QPointF(layout.imageRect.left() + layout.imageRect.width(),
                         layout.imageRect.top() + layout.imageRect.height()));
        // This function computes positions and nothing else, so the canvas can use its result
        // before a picture exists.
        QVERIFY(r.image.isNull() && r.thumbnail.isNull() && r.zoomFrame.isNull());

        // Outside the zoom the whole recording fills the image rectangle.
        const VideoPreviewResult plain = presentationGeometry(display, presentation, 11000, VideoCursorTrack(), 11000);
        QCOMPARE(plain.videoRect, QRectF(0, 0, 1000, 500));
        QCOMPARE(plain.transform.map(QPointF(0, 0)), QPointF(layout.imageRect.topLeft()));

        // An invalid display size: no zoom rectangle, identity transform.
        const VideoPreviewResult none = presentationGeometry(QSize(0, 0), presentation, 0, VideoCursorTrack(), 0);
        QVERIFY(none.transform.isIdentity());
    }

    void sameAnnotationsCompares_data()
    {
        QTest::addColumn<QList<Annotation>>("a");
        QTest::addColumn<QList<Annotation>>("b");
        QTest::addColumn<bool>("same");
        // The lists in a row are built separately from this base, so they share no data and have
        // to be compared field by field. Putting one list into both columns would defeat the NaN
        // rows.
        const Annotation base = rectangle(QStringLiteral("a"), QRectF(1, 2, 3, 4));
        // NaN is unequal to itself, so two separate lists with the same NaN count as different.
        // The cost of that is one more composition, not a stale picture.
        Annotation nan = base;
        nan.opacity = std::numeric_limits<double>::quiet_NaN();
        Annotation nanPoint = base;
        nanPoint.points = {QPointF(std::numeric_limits<double>::quiet_NaN(), 0)};
        // The typed dimension and the place of its label differ here, and the lists still count as
        // the same. Code that depends on these two fields cannot rely on this comparison.
        Annotation dimension = base;
        dimension.dimensionInput = QStringLiteral("12 mm");
        dimension.dimensionLabelFraction = 0.2;
        Annotation rotated = base;
        rotated.rotationDegrees = 1.0;
        Annotation image = base;
        image.image = solid(QSize(2, 2), Qt::red);
        QTest::newRow("equal copies") << QList<Annotation>{base} << QList<Annotation>{base} << true;
        QTest::newRow("NaN opacity on both") << QList<Annotation>{nan} << QList<Annotation>{nan} << false;
        QTest::newRow("NaN point on both") << QList<Annotation>{nanPoint} << QList<Annotation>{nanPoint} << false;
        QTest::newRow("count differs") << QList<Annotation>{base} << QList<Annotation>{base, base} << false;
        QTest::newRow("dimension fields ignored") << QList<Annotation>{base} << QList<Annotation>{dimension} << true;
        QTest::newRow("rotation differs") << QList<Annotation>{base} << QList<Annotation>{rotated} << false;
        QTest::newRow("embedded image differs") << QList<Annotation>{base} << QList<Annotation>{image} << false;
    }

    void sameAnnotationsCompares()
    {
        QFETCH(QList<Annotation>, a);
        QFETCH(QList<Annotation>, b);
        QFETCH(bool, same);
        QCOMPARE(sameAnnotations(a, b), same);
        // A list shares its data with itself, NaN or not.
        QVERIFY(sameAnnotations(a, a));
    }

    void zoomSourceDropsCanvasWebcam_data()
    {
        QTest::addColumn<int>("space");
        QTest::addColumn<bool>("visible");
        QTest::newRow("recording space keeps the webcam") << 0 << true;
        QTest::newRow("canvas space drops it") << 1 << false;
    }

    void zoomSourceDropsCanvasWebcam()
    {
        // The picture a zoom enlarges is composed from the recording alone: zooms and background
        // are removed, and the background returns to its defaults, padding included. The cursor
        // scale is kept, as it belongs to the recording's content.
        QFETCH(int, space);
        QFETCH(bool, visible);
        VideoPresentation p;
        p.background.enabled = true;
        p.background.padding = 10;
        p.zooms = {VideoZoom{QStringLiteral("z"), 0, 1000, 100, 2.0, QPointF(0.5, 0.5), false}};
        // A webcam with bounds in canvas space is hidden in this picture, whereas one in recording
        // space stays and is enlarged with the rest.
        p.webcam.boundsSpace = space;
        p.cursorScale = 2.0;
        const VideoPresentation z = zoomSourcePresentation(p);
        QVERIFY(z.zooms.isEmpty());
        QVERIFY(!z.background.enabled);
        QCOMPARE(z.background.padding, BackgroundStyle().padding);
        QCOMPARE(z.webcam.visible, visible);
        QCOMPARE(z.cursorScale, 2.0);
    }

    // --- capture questions -------------------------------------------------------

    void captureSourceTime_data()
    {
        QTest::addColumn<QList<VideoSegment>>("segments");
        QTest::addColumn<qint64>("playhead");
        QTest::addColumn<qint64>("source");
        // Inside the timeline the source time follows from the pieces. At the very end no frame
        // starts, so the last one is taken: 12000 minus one frame of 33 ms gives 11967.
        QTest::newRow("middle") << QList<VideoSegment>{{0, 12000}} << qint64(5000) << qint64(5000);
        QTest::newRow("very end, one frame earlier") << QList<VideoSegment>{{0, 12000}} << qint64(12000)
                                                     << qint64(11967);
        // The pieces are 5000 and 6000 ms long, so 11000 is the end of this timeline. It belongs
        // to 12000 in the source, and one frame earlier is again 11967.
        QTest::newRow("end of a cut timeline") << QList<VideoSegment>{{0, 5000}, {6000, 12000}} << qint64(11000)
                                               << qint64(11967);
        // The last piece is 20 ms long, shorter than a frame. Going back to 11967 would show
        // material that was cut away, so the time stops at the start of the piece, 11980.
        QTest::newRow("not before the last piece")
            << QList<VideoSegment>{{0, 5000}, {11980, 12000}} << qint64(5020) << qint64(11980);
        // 5500 is 500 ms past the first piece, so it falls 500 ms into the second: 6000 + 500 =
        // 6500.
        QTest::newRow("second piece") << QList<VideoSegment>{{0, 5000}, {6000, 12000}} << qint64(5500)
                                      << qint64(6500);
    }

    void captureSourceTime()
    {
        QFETCH(QList<VideoSegment>, segments);
        QFETCH(qint64, playhead);
        QFETCH(qint64, source);
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_long));
        // A row whose pieces match the freshly opened timeline needs no commit. The others are set
        // through the model, with an undo step like a cut by the user.
        if (segments != editor.timeline().segments)
            QVERIFY(editor.timeline().commit(segments, {}, editor.timeline().presentation, QStringLiteral("cut")));
        editor.seek(playhead);
        // Makes sure that the seek reached its target, the very end included, before the capture
        // time is judged.
        QCOMPARE(editor.playback().playheadMs(), playhead);
        QCOMPARE(editor.playback().captureSourceTime(), source);
    }

    void captureReadiness()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_long));
        // The recording is open, but no picture has been composed, and a capture must not fall
        // back on the placeholder.
        QVERIFY(!editor.editorCaptureReady());
        QVERIFY(!editor.captureFrameAction()->isEnabled());
        QVERIFY(composeFrame(editor, solid(editor.mediaInfo().displaySize, Qt::darkGreen)));
        // The action follows editorCaptureReady() when the controls are updated, so the update is
        // requested before the action is looked at.
        editor.updateControls();
        QVERIFY(editor.editorCaptureReady());
        QVERIFY(editor.captureFrameAction()->isEnabled());

        // A pending job makes it false although the picture is right.
        editor.timeline().presentation.cursorScale = 1.25;
        editor.preview().display(editor.canvasDocument().state());
        QVERIFY(!editor.editorCaptureReady());
        QVERIFY(settled(editor));
        QVERIFY(editor.editorCaptureReady());

        // Without a stable preview of this serial the thumbnail is a black
        // picture of the canvas's shape within 160 x 100.
        editor.preview().invalidate(false);
        const QImage placeholder = editor.thumbnail();
        // The canvas has the shape of the 96 x 64 recording. Height is the tighter limit: 100 / 64
        // = 1.5625, and 96 x 1.5625 = 150.
        QCOMPARE(placeholder.size(), QSize(150, 100));
        QCOMPARE(placeholder.pixel(10, 10), qRgb(0, 0, 0));
    }

    // The play button shows over plain video and over overlays that are not
    // shown at that time, and hides within 6 px of a visible overlay's
    // rotated bounds.
    void hoverButton_data()
    {
        QTest::addColumn<QPointF>("recordingPoint");
        QTest::addColumn<qint64>("outMs");
        QTest::addColumn<bool>("visible");
        // The box is centred on 48, 32 and turned by 45 degrees, so it reaches about 14.14 from
        // its centre: 33.9 to 62.1 across and 17.9 to 46.1 down. The point 10, 50 is well outside.
        QTest::newRow("plain video") << QPointF(10, 50) << qint64(6000) << true;
        QTest::newRow("on a visible overlay") << QPointF(48, 32) << qint64(6000) << false;
        QTest::newRow("on an overlay not shown now") << QPointF(48, 32) << qint64(1) << true;
        // This point is about 3.9 away from the rotated bounds on both axes, but 8 away from the
        // unrotated box, which begins at 38 and ends at 42. The row therefore fails if the
        // rotation is ignored.
        QTest::newRow("beside the rotated corner") << QPointF(30, 50) << qint64(6000) << false;
    }

    void hoverButton()
    {
        QFETCH(QPointF, recordingPoint);
        QFETCH(qint64, outMs);
        QFETCH(bool, visible);
        VideoEditor editor;
        editor.resize(900, 700);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QVERIFY(openLong(editor));
        Annotation box = rectangle(QStringLiteral("box"), QRectF(38, 22, 20, 20));
        box.rotationDegrees = 45.0;
        QVERIFY(editor.timeline().setOverlays({overlay(box, 0, outMs)}, QStringLiteral("setup")));
        // An overlay that ends at 1 ms is long over at 2000, and the others are looked at from
        // time 0, where they are visible.
        editor.seek(outMs == 1 ? 2000 : 0);
        QVERIFY(composeFrame(editor, solid(editor.mediaInfo().displaySize, Qt::gray)));
        const QPoint pos
            = editor.canvasView()->mapFromScene(editor.preview().geometry().transform.map(recordingPoint));
        // The decision and the button are checked separately, so a failure shows whether the hit
        // test or the hover handling is wrong.
        QCOMPARE(editor.plainVideoAt(pos), visible);
        hoverCanvas(editor, pos);
        QWidget* hover = playbackHoverButton(editor);
        QVERIFY(hover);
        QCOMPARE(hover->isVisible(), visible);
        if (visible) {
            QCOMPARE(hover->accessibleName(), QStringLiteral("Abspielen"));
            QCOMPARE(hover->size(), QSize(56, 56));
        }
        QCOMPARE(hover->objectName(), QStringLiteral("videoPlaybackHover"));
    }

    // --- overlays on the canvas ---------------------------------------------------

    void newOverlayTiming_data()
    {
        QTest::addColumn<qint64>("playhead");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("inMs");
        QTest::addColumn<qint64>("outMs");
        QTest::addColumn<qint64>("fade");
        // The overlay starts at the playhead and is cut off by the end of the recording. The image
        // row shows the uncut length: 2000 to 5000 ms.
        QTest::newRow("rectangle near the end") << qint64(10000) << int(AnnotationKind::Rectangle) << qint64(10000)
                                               << qint64(12000) << qint64(250);
        // At the end no frame is left, so the overlay moves back to the last one and lasts 33 ms.
        // The fade is stored as 250 ms although it is longer than the overlay itself.
        QTest::newRow("rectangle at the end") << qint64(12000) << int(AnnotationKind::Rectangle) << qint64(11967)
                                             << qint64(12000) << qint64(250);
        QTest::newRow("image in the middle") << qint64(2000) << int(AnnotationKind::Image) << qint64(2000)
                                            << qint64(5000) << qint64(0);
    }

    void newOverlayTiming()
    {
        QFETCH(qint64, playhead);
        QFETCH(int, kind);
        QFETCH(qint64, inMs);
        QFETCH(qint64, outMs);
        QFETCH(qint64, fade);
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_long));
        editor.seek(playhead);
        Annotation a = rectangle(QStringLiteral("new"), QRectF(5, 5, 20, 10));
        a.kind = AnnotationKind(kind);
        if (a.kind == AnnotationKind::Image)
            a.image = solid(QSize(8, 8), Qt::magenta);
        const int undoBefore = editor.timeline().undoStack->count();
        // Adding to the canvas document commits to the project within the call: the overlay is
        // checked right after it, without an event loop in between.
        QVERIFY(editor.canvasDocument().addAnnotation(a));
        QCOMPARE(editor.timeline().overlays.size(), 1);
        const VideoOverlay& made = editor.timeline().overlays.first();
        QCOMPARE(made.inMs, inMs);
        QCOMPARE(made.outMs, outMs);
        QCOMPARE(made.fadeInMs, fade);
        QCOMPARE(made.fadeOutMs, fade);
        QCOMPARE(editor.timeline().undoStack->count(), undoBefore + 1);
        QCOMPARE(lastUndoText(editor), QStringLiteral("Videoobjekt bearbeiten"));
        // The completion selects it and mirrors the project back.
        QTRY_COMPARE(editor.selectedOverlayId(), QStringLiteral("new"));
        QCOMPARE(editor.canvasDocument().undoStack()->count(), 0);
        // For the row that starts at 12000 this means the playhead has moved: the overlay ends
        // there, and the new object would not be visible at its own end.
        QVERIFY(editor.playback().playheadMs() >= made.inMs && editor.playback().playheadMs() < made.outMs);
    }

    // A redaction drawn translucent keeps its stored alpha, while the canvas
    // copy is opaque.
    void redactionKeepsStoredAlpha()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_long));
        Annotation redaction = rectangle(QStringLiteral("r"), QRectF(10, 10, 30, 20));
        redaction.kind = AnnotationKind::Redaction;
        // Translucency is stored in two places here, in the fill's alpha and in the opacity. The
        // canvas has to override both, or the covered part would shine through.
        redaction.fill = QColor(0, 0, 0, 128);
        redaction.opacity = 0.75;
        QVERIFY(editor.timeline().setOverlays({overlay(redaction, 0, 5000)}, QStringLiteral("setup")));
        const Annotation& canvas = editor.canvasDocument().state().annotations.first();
        QCOMPARE(canvas.fill.alpha(), 255);
        QCOMPARE(canvas.opacity, 1.0);
        // The edit starts from the opaque canvas copy, as a drag would, so the values 255 and 1.0
        // travel back with it.
        Annotation moved = canvas;
        moved.bounds.translate(5, 0);
        QVERIFY(editor.canvasDocument().updateAnnotation(moved.id, moved));
        const Annotation& stored = editor.timeline().overlays.first().annotation;
        // The geometry is taken over, 10 + 5 = 15, while alpha and opacity keep the values of the
        // project. Writing the canvas values back would change the user's object by merely moving
        // it.
        QCOMPARE(stored.bounds.left(), 15.0);
        QCOMPARE(stored.fill.alpha(), 128);
        QCOMPARE(stored.opacity, 0.75);
    }

    // A list the project refuses (more than 128 objects) is put back on the
    // canvas, unselected.
    void refusedCommitRestoresCanvas()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_long));
        QList<VideoOverlay> full;
        // The 128 objects fill the project to its limit. The remainder keeps their x below 60,
        // inside the 96 px wide recording.
        for (int i = 0; i < 128; ++i)
            full.append(overlay(rectangle(QStringLiteral("o%1").arg(i), QRectF(i % 60, 5, 4, 4)), 0, 5000));
        QVERIFY(editor.timeline().setOverlays(full, QStringLiteral("setup")));
        QCOMPARE(editor.canvasDocument().state().annotations.size(), 128);
        const int undoBefore = editor.timeline().undoStack->count();
        // The canvas document itself accepts the 129th object, hence true. The refusal comes from
        // the project, which is why the two can differ for a moment.
        QVERIFY(editor.canvasDocument().addAnnotation(rectangle(QStringLiteral("extra"), QRectF(1, 1, 5, 5))));
        QCOMPARE(editor.timeline().overlays.size(), 128);
        // The canvas is put back in a later step, so the count is waited for. No undo step may
        // remain, since nothing in the project has changed.
        QTRY_COMPARE(editor.canvasDocument().state().annotations.size(), 128);
        QCOMPARE(editor.timeline().undoStack->count(), undoBefore);
        QVERIFY(editor.selectedOverlayId() != QStringLiteral("extra"));
    }

    void laneInsertion_data()
    {
        QTest::addColumn<int>("lane");
        QTest::addColumn<bool>("placed");
        // The new object starts at 6000. Lane 2 is free, and in lane 0 the object first lasts from
        // 0 to 12000 and overlaps it. The value -1 stands for no chosen lane.
        QTest::newRow("empty lane") << 2 << true;
        QTest::newRow("occupied lane") << 0 << false;
        QTest::newRow("no lane pressed") << -1 << false;
    }

    void laneInsertion()
    {
        QFETCH(int, lane);
        QFETCH(bool, placed);
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_long));
        VideoOverlay first = overlay(rectangle(QStringLiteral("first"), QRectF(5, 5, 10, 10)), 0, 12000);
        VideoOverlay second = overlay(rectangle(QStringLiteral("second"), QRectF(30, 5, 10, 10)), 0, 3000);
        // The lanes are passed explicitly so that an empty third one exists. The size check below
        // confirms that the project keeps it instead of dropping it.
        QVERIFY(editor.timeline().setOverlays({first, second}, QStringLiteral("setup"),
                                            QList<QList<QString>>{{QStringLiteral("first")},
                                                                  {QStringLiteral("second")},
                                                                  {}}));
        QCOMPARE(editor.timeline().presentation.overlayLanes.size(), 3);
        editor.seek(6000);
        // Emitting the track's signal stands for a press on the empty part of a lane, without
        // depending on where the track draws it.
        Q_EMIT editor.findChild<VideoOverlayTrack*>()->emptyLanePressed(lane, 0);
        QVERIFY(editor.canvasDocument().addAnnotation(rectangle(QStringLiteral("new"), QRectF(50, 30, 10, 10))));
        // The chosen lane applies to one insertion. It must be forgotten even if the object could
        // not be placed there, or a later object would land in it unexpectedly.
        QCOMPARE(pendingOverlayLane(editor), -1);
        const QList<QList<QString>> lanes = editor.timeline().presentation.overlayLanes;
        bool inLane = false;
        // The list of lanes may have become shorter, so its size is checked before lane 2 is read.
        if (lanes.size() > 2)
            inLane = lanes.at(2).contains(QStringLiteral("new"));
        QCOMPARE(inLane, placed);
    }

    void deletePriority()
    {
        VideoEditor editor;
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QVERIFY(openAndWait(editor, m_long));
        VideoPresentation presentation = editor.timeline().presentation;
        presentation.zooms = {VideoZoom{QStringLiteral("zoom"), 0, 4000, 200, 2.0, QPointF(0.5, 0.5), false}};
        QVERIFY(editor.timeline().setPresentation(presentation, QStringLiteral("zoom")));
        QVERIFY(editor.timeline().setOverlays({overlay(rectangle(QStringLiteral("a"), QRectF(5, 5, 10, 10)), 0, 5000),
                                             overlay(rectangle(QStringLiteral("b"), QRectF(40, 5, 10, 10)), 0, 5000)},
                                            QStringLiteral("setup")));
        editor.canvasView()->setFocus();
        // Canvas object, overlay, zoom and clips are all selected at once, so that the order in
        // which Delete takes them becomes visible. The clips are already selected after opening.
        editor.canvasView()->selectAnnotation(QStringLiteral("a"));
        setSelectedOverlay(editor, QStringLiteral("b"));
        editor.findChild<VideoZoomTrack*>()->setSelectedId(QStringLiteral("zoom"));
        const QStringList& clips = editor.selectedClipIds();
        QVERIFY(!clips.isEmpty());

        // The canvas selection goes first.
        QVERIFY(editor.canDeleteSelectedContent());
        // The object a goes because it is selected on the canvas, while b, selected as an overlay,
        // and the zoom stay. Each call deletes one kind of content and makes one undo step.
        QVERIFY(editor.deleteSelectedContent());
        QCOMPARE(editor.timeline().overlays.size(), 1);
        QCOMPARE(editor.timeline().overlays.first().annotation.id, QStringLiteral("b"));
        QCOMPARE(lastUndoText(editor), QStringLiteral("Videoobjekt bearbeiten"));
        // Then the zoom, before the overlay.
        editor.canvasView()->selectAnnotation(QString());
        // The selection may have changed with the deletion before, so b is selected again. Zoom
        // and overlay then compete, and the zoom has to go first.
        setSelectedOverlay(editor, QStringLiteral("b"));
        QVERIFY(editor.deleteSelectedContent());
        QVERIFY(editor.timeline().presentation.zooms.isEmpty());
        QCOMPARE(lastUndoText(editor), QStringLiteral("Zoom entfernen"));
        QCOMPARE(editor.timeline().overlays.size(), 1);
        // Then the overlay, before the clips.
        editor.findChild<VideoZoomTrack*>()->setSelectedId(QString());
        QVERIFY(editor.deleteSelectedContent());
        QVERIFY(editor.timeline().overlays.isEmpty());
        QCOMPARE(lastUndoText(editor), QStringLiteral("Videoobjekt entfernen"));
        // A held press finds nothing to delete.
        setSelectedOverlay(editor, QString());
        // While the button is down a gesture may be in progress. Deleting then would remove
        // content from under it, so the question has to be answered with no until the release.
        QTest::mousePress(editor.canvasView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!editor.canDeleteSelectedContent());
        QTest::mouseRelease(editor.canvasView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    }

    // --- privacy ---------------------------------------------------------------------

    // What concealing overlays cover stays hidden in the composed preview,
    // the full-size composition, the captured frame and the thumbnail,
    // zoomed or not, including a redaction stored translucent.
    void concealedInEveryPicture_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("fillAlpha");
        QTest::addColumn<bool>("zoomed");
        // The translucent rows use alpha 128. If the stored alpha were used for drawing, the
        // pattern would show through and raise the correlation.
        QTest::newRow("redaction") << int(AnnotationKind::Redaction) << 255 << false;
        QTest::newRow("redaction stored translucent") << int(AnnotationKind::Redaction) << 128 << false;
        QTest::newRow("redaction stored translucent, zoomed") << int(AnnotationKind::Redaction) << 128 << true;
        QTest::newRow("pixelate, zoomed") << int(AnnotationKind::Pixelate) << 255 << true;
        QTest::newRow("blur") << int(AnnotationKind::Blur) << 255 << false;
    }

    void concealedInEveryPicture()
    {
        QFETCH(int, kind);
        QFETCH(int, fillAlpha);
        QFETCH(bool, zoomed);
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_long));
        // Every picture below must come from the secret frame.
        QVERIFY(cutOffPlayerFrames(editor));
        const QSize display = editor.mediaInfo().displaySize;
        const QImage secret = secretPattern(display);
        // The covered area is the middle half of the 96 x 64 recording in each direction. At a
        // zoom of 1.6 the visible part is 60 x 40, from 18, 12 to 78, 52, so it stays fully in
        // view.
        const QRect hidden(24, 16, 48, 32);
        VideoPresentation presentation = editor.timeline().presentation;
        // Padding makes the canvas larger than the recording, so the test also notices when a
        // concealing overlay is placed without regard to the background.
        presentation.background.enabled = true;
        presentation.background.padding = 12;
        if (zoomed)
            presentation.zooms = {VideoZoom{QStringLiteral("z"), 0, 12000, 100, 1.6, QPointF(0.5, 0.5), false}};
        QVERIFY(editor.timeline().setPresentation(presentation, QStringLiteral("look")));
        Annotation concealer = rectangle(QStringLiteral("c"), QRectF(hidden));
        concealer.kind = AnnotationKind(kind);
        concealer.fill = QColor(0, 0, 0, fillAlpha);
        concealer.blockSize = 12;
        QVERIFY(editor.timeline().setOverlays({overlay(concealer, 0, 12000)}, QStringLiteral("hide")));
        // 3000 ms is far past the 100 ms transition, so the pictures are taken at the full zoom.
        editor.seek(zoomed ? 3000 : 0);
        QVERIFY(composeFrame(editor, secret));
        QTRY_VERIFY_WITH_TIMEOUT(!editor.thumbnail().isNull(), kComposeWaitMs);

        // Stored for the control at the end as well: removing overlays changes neither the zoom
        // nor the background, so the mapping still holds there.
        const QTransform toCanvas = editor.preview().geometry().transform;
        const QSize canvas = editor.canvasView()->presentation()->size();
        // A margin of 4 px on each side leaves 40 x 24 px. Scaling mixes pixels along the border,
        // and the uncovered pattern beside it would otherwise enter the measurement.
        const QRect inside = hidden.adjusted(4, 4, -4, -4);
        QSignalSpy captured(&editor, &VideoEditor::frameCaptured);
        editor.captureCurrentFrame();
        // The signal comes during the call, so its picture can be read at once.
        QCOMPARE(captured.size(), 1);
        const QImage frame = captured.first().first().value<QImage>();
        // These pictures take different ways to the user, and each could leak on its own, so they
        // are measured one by one under a name that appears in the failure message.
        const QList<QPair<QString, QImage>> pictures{
            {QStringLiteral("preview"), editor.preview().image()},
            {QStringLiteral("full size"), editor.renderCanvas(editor.canvasDocument().state())},
            {QStringLiteral("captured frame"), frame},
            {QStringLiteral("thumbnail"), editor.thumbnail()},
            {QStringLiteral("colour pick snapshot"), editor.canvasView()->presentation()->currentFrame()},
        };
        for (const auto& [name, picture] : pictures) {
            QVERIFY2(!picture.isNull(), qPrintable(name));
            const double r = correlation(picture, secret, inside, toCanvas, canvas);
            // The absolute value is used because an inverted pattern would be just as readable,
            // and it gives a strongly negative correlation.
            QVERIFY2(std::abs(r) < 0.3, qPrintable(QStringLiteral("%1: correlation %2").arg(name).arg(r)));
        }
        // The captured frame must be the same picture as the full-size composition, so what is
        // checked for one holds for the other.
        QCOMPARE(frame, editor.renderCanvas(editor.canvasDocument().state()));

        // The probe sees the pattern where nothing covers it.
        QVERIFY(editor.timeline().setOverlays({}, QStringLiteral("show")));
        QVERIFY(composeFrame(editor, secret));
        // Without this control the test would also pass if the mapping pointed at the wrong place.
        // Uncovered, the same area has to correlate above 0.6, twice the limit used for the hidden
        // case.
        QVERIFY(correlation(editor.preview().image(), secret, inside, toCanvas, canvas) > 0.6);
    }
};

GLIMMORA_TEST_MAIN(ComposedCanvasTest)
#include "tst_composedcanvas.moc"
