// The composed preview canvas: what the view asks of it, the request recorded on
// each display, the one background job at a time with its result handler,
// the synchronous full-size composition and the presentation drags.

#include "video/editor/videoeditor.h"

#include "canvas/canvaspresentation.h"
#include "document/background.h"
#include "video/editor/playerframescale_p.h"
#include "video/editor/presentationgeometry.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videoeditor_playback_p.h"
#include "video/editor/videotoolspanel.h"
#include "video/mediatracks.h"
#include "video/videocomposition.h"
#include "video/videogeometry.h"

#include <QFutureWatcher>
#include <QMediaPlayer>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVideoFrame>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace glimmora {

namespace {

constexpr QSize kPreviewLimit(1200, 800);
constexpr QSize kZoomFrameLimit(320, 210);
constexpr QSize kThumbnailLimit(960, 640);

struct PreviewJob {
    QImage screen;
    QImage webcam;
    // Player frames still to be converted, in place of screen or webcam.
    QVideoFrame screenFrame;
    QVideoFrame webcamFrame;
    QSize displaySize{-1, -1};
    VideoColorEncoding screenColors;
    VideoColorEncoding webcamColors;
    bool hasWebcam = false;
    VideoPresentation presentation;
    qint64 timeMs = -1;
    qint64 sourceMs = -1;
    VideoCursorTrack cursor;
    QList<VideoOverlay> overlays;
    bool makeThumbnail = false;
    bool zoomPage = false;
    // The screen frame goes from its planes straight to the preview's size
    // rather than being converted whole (no full-size picture results).
    bool scaledConversion = false;
    QImage reuse;
    VideoPresentation zoomSource;
};

// A composed preview and the pictures the job converted from player frames.
struct PreviewOutcome {
    VideoPreviewResult result;
    QImage screen;
    QImage webcam;
};

VideoPreviewResult composePicture(const PreviewJob& job);
void addThumbnail(const PreviewJob& job, VideoPreviewResult& result);

PreviewOutcome composePreview(PreviewJob job)
{
    PreviewOutcome outcome;
    if (job.webcam.isNull() && job.webcamFrame.isValid())
        outcome.webcam = job.webcam = playerFramePicture(job.webcamFrame, QSize(-1, -1), job.webcamColors);
    if (job.scaledConversion && job.screen.isNull() && job.screenFrame.isValid()) {
        VideoPreviewSource source;
        if (videoPreviewSource(job.displaySize, job.presentation, job.timeMs, job.cursor, job.sourceMs, kPreviewLimit,
                               &source)) {
            const QImage scaled
                = playerFrameScaledPicture(job.screenFrame, job.displaySize, source.zoom, source.size, job.screenColors);
            if (!scaled.isNull()) {
                outcome.result = presentationGeometry(job.displaySize, job.presentation, job.timeMs, job.cursor,
                                                      job.sourceMs);
                outcome.result.image = renderVideoCompositionFromScaled(
                    scaled, job.displaySize, job.webcam, job.hasWebcam, job.overlays, job.presentation, job.timeMs,
                    job.cursor, job.sourceMs, kPreviewLimit, nullptr);
                addThumbnail(job, outcome.result);
                return outcome;
            }
        }
    }
    if (job.screen.isNull() && job.screenFrame.isValid())
        outcome.screen = job.screen = playerFramePicture(job.screenFrame, job.displaySize, job.screenColors);
    job.screenFrame = QVideoFrame();
    job.webcamFrame = QVideoFrame();
    if (!job.screen.isNull())
        outcome.result = composePicture(job);
    return outcome;
}

VideoPreviewResult composePicture(const PreviewJob& job)
{
    VideoPreviewResult result
        = presentationGeometry(job.screen.size(), job.presentation, job.timeMs, job.cursor, job.sourceMs);
    result.image = renderVideoComposition(job.screen, job.webcam, job.hasWebcam, job.overlays, job.presentation,
                                          job.timeMs, job.cursor, job.sourceMs, kPreviewLimit, nullptr);
    addThumbnail(job, result);
    if (job.zoomPage && !result.image.isNull()) {
        result.zoomFrame = !job.reuse.isNull()
            ? job.reuse
            : renderVideoComposition(job.screen, job.webcam, job.hasWebcam, job.overlays, job.zoomSource, job.timeMs,
                                     job.cursor, job.sourceMs, kZoomFrameLimit, nullptr);
    }
    return result;
}

void addThumbnail(const PreviewJob& job, VideoPreviewResult& result)
{
    if (job.makeThumbnail && !result.image.isNull()) {
        const QSize box(std::min(result.image.width(), kThumbnailLimit.width()),
                        std::min(result.image.height(), kThumbnailLimit.height()));
        result.thumbnail = result.image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
}

} // namespace

// --- the canvas's presentation -----------------------------------------------

// What the canvas asks of the composed frame it shows. The parts that reach
// the tools panel are asked only once the editor is built.
class VideoEditor::CanvasAdapter final : public CanvasPresentation
{
public:
    explicit CanvasAdapter(VideoEditor& editor) : m_editor(editor) {}

    QImage render(const DocumentState& state) override { return m_editor.displayCanvas(state); }

    QImage currentFrame() override
    {
        m_editor.canvasView->commitPendingText();
        if (m_editor.toolsPanel)
            m_editor.toolsPanel->finishGesture();
        m_editor.pause();
        if (m_editor.loading || m_editor.exportDialogOpen || m_editor.exportRunning() || !m_editor.videoOpen()
            || !m_editor.currentFrameReady())
            return QImage();
        return m_editor.renderCanvas(m_editor.canvasDocument.state());
    }

    InteractionGeometry interactionGeometry() override
    {
        m_editor.canvasView->commitPendingText();
        m_editor.toolsPanel->finishGesture();
        m_editor.pause();
        const qint64 t = m_editor.compositionTime();
        const VideoPreviewResult geometry
            = presentationGeometry(m_editor.mediaInfo.displaySize, m_editor.timeline.presentation, t,
                                   m_editor.timeline.cursorTrack, m_editor.timeline.originalScreenTime(t));
        InteractionGeometry result;
        result.transform = geometry.transform;
        result.canvas = QRectF(0, 0, std::max(0, geometry.canvasSize.width()), std::max(0, geometry.canvasSize.height()));
        return result;
    }

    bool annotationVisible(const QString& id) const override
    {
        for (const VideoOverlay& overlay : m_editor.timeline.overlays) {
            if (overlay.annotation.id == id)
                return m_editor.playheadMs >= overlay.inMs && m_editor.playheadMs < overlay.outMs;
        }
        return true;
    }

    QTransform transform() const override { return m_editor.displayedGeometry.transform; }
    QSize size() const override { return m_editor.displayedGeometry.canvasSize; }
    QRectF canvasRect() const override { return m_editor.displayedGeometry.videoRect; }

    QRectF elementRect() const override { return m_editor.webcamCanvasRectNow(); }
    bool elementHasPriority() const override { return m_editor.webcamEditableNow(); }

    bool elementContains(QPointF point, const QRectF& rect) const override
    {
        const VideoPresentation& presentation = m_editor.toolsPanel->hasPendingPresentation()
            ? *m_editor.toolsPanel->pendingPresentation()
            : m_editor.timeline.presentation;
        if (presentation.webcam.shape != VideoWebcamShape::Circle)
            return true;
        if (!(rect.width() > 0.0) || !(rect.height() > 0.0))
            return false;
        const double dx = (point.x() - rect.center().x()) * 2.0 / rect.width();
        const double dy = (point.y() - rect.center().y()) * 2.0 / rect.height();
        return dx * dx + dy * dy <= 1.0;
    }

    BackgroundStyle background() override
    {
        m_editor.pause();
        return m_editor.toolsPanel->beginBackgroundMovement();
    }

    void applyBackground(const BackgroundStyle& style, bool finished) override
    {
        m_editor.toolsPanel->previewBackgroundMovement(style, finished);
    }

    void dragCancelled() override { m_editor.toolsPanel->cancelBackgroundMovement(); }

private:
    VideoEditor& m_editor;
};

void VideoEditor::installCanvasPresentation()
{
    m_canvasPresentation = std::make_unique<CanvasAdapter>(*this);
    canvasView->setPresentation(m_canvasPresentation.get());
}

bool VideoEditor::webcamEditableNow() const
{
    const QSize webcam = toolsPanel->webcamSize();
    return currentSection == VideoToolsPanel::Webcam && webcam.width() >= 0 && webcam.height() >= 0
        && toolsPanel->pageStack()->currentIndex() == VideoToolsPanel::Webcam;
}

QRectF VideoEditor::webcamCanvasRectNow() const
{
    const VideoPresentation& presentation = toolsPanel && toolsPanel->hasPendingPresentation()
        ? *toolsPanel->pendingPresentation()
        : timeline.presentation;
    const qint64 t = compositionTime();
    if (!canvasComposed || !displayedWebcam || !mediaInfo.hasEditableWebcam() || !previewHasWebcam(t)
        || !presentation.webcam.visible || presentation.webcam.fullscreen)
        return QRectF(0, 0, 0, 0);
    return videoWebcamCanvasRect(mediaInfo.displaySize, presentation, t, timeline.cursorTrack,
                                 timeline.originalScreenTime(t));
}

// --- requests -----------------------------------------------------------------

void VideoEditor::resetDisplayedGeometry()
{
    displayedGeometry = CanvasGeometry();
}

QImage VideoEditor::displayCanvas(const DocumentState& state)
{
    if (canvasDisplaying)
        return canvasImage;
    const QSize display = mediaInfo.displaySize;
    if (!videoOpen() || state.baseImage.isNull() || display.width() < 0 || display.height() < 0) {
        canvasImage = QImage();
        resetDisplayedGeometry();
        return QImage();
    }
    const bool pending = toolsPanel && toolsPanel->hasPendingPresentation();
    const VideoPresentation& presentation = pending ? *toolsPanel->pendingPresentation() : timeline.presentation;
    const qint64 t = compositionTime();
    const qint64 src = timeline.originalScreenTime(t);
    // The Webcam page turns canvas drags into placements with these.
    if (toolsPanel)
        toolsPanel->setCanvasGeometry(backgroundLayout(display, presentation.background).canvasSize,
                                      videoWebcamCanvasRect(display, presentation, t, timeline.cursorTrack, src));

    if (canvasImage.isNull()) {
        const VideoPreviewResult geometry
            = presentationGeometry(display, presentation, t, timeline.cursorTrack, src);
        displayedGeometry = {geometry.canvasSize, geometry.transform, geometry.videoRect};
        canvasImage = QImage(1, 1, QImage::Format_RGB32);
        canvasImage.fill(Qt::black);
    }

    const bool scrubShown = scrubbing && scrubFramePaired;
    if ((frameStale && !scrubShown) || loading || playbackPath.isEmpty())
        return canvasImage;

    const bool playing = player && player->playbackState() == QMediaPlayer::PlayingState;
    const PreviewPicture screen = previewScreen(state, t);
    const bool webcamNeeded = previewHasWebcam(t) && presentation.webcam.visible;
    PreviewPicture webcam = webcamNeeded ? previewWebcam(webcamSourceTime()) : PreviewPicture();
    const auto missing = [](const PreviewPicture& picture) { return picture.image.isNull() && !picture.frame.isValid(); };
    // The webcam player runs on a clock of its own: while playing, its
    // nearest picture stands in rather than the preview waiting for one that
    // may never arrive in time. Such a picture is never taken as exact.
    bool webcamStandIn = false;
    if (webcamNeeded && missing(webcam) && playing && !scrubbing && !scrubActive) {
        webcam = previewPlayingWebcam(webcamSourceTime());
        webcamStandIn = !missing(webcam);
    }
    if (webcamNeeded && missing(webcam))
        return canvasImage;

    if (toolsPanel && toolsPanel->pageStack()->currentIndex() == VideoToolsPanel::Zoom && !zoomFrame.isNull()
        && zoomFrameKey.screenKey == screen.key && zoomFrameKey.webcamKey == webcam.key
        && zoomFrameKey.timeMs == t && zoomFrameKey.sourceMs == src
        && zoomFrameKey.presentation == zoomSourcePresentation(presentation)
        && sameAnnotations(zoomFrameKey.annotations, state.annotations))
        toolsPanel->setZoomPreviewFrame(zoomFrame, zoomFrameKey.timeMs);

    const bool stable = hasDisplayedFrame && !scrubbing && !scrubActive && !pending && !webcamStandIn
        && sameAnnotations(state.annotations, canvasDocument.state().annotations);
    const bool sameFrame = requestScreen.key == screen.key && requestTimeMs == t && requestSourceMs == src
        && requestPresentation == presentation && sameAnnotations(requestState.annotations, state.annotations);
    // While playing, the webcam player runs a frame or two behind: the
    // webcam picture of a main frame that is already being composed (with a
    // stand-in) mostly arrives just before the next main frame does.
    // Composing the same main frame again for it would double the work and
    // hold up that next frame, so it waits for the next frame instead.
    const bool webcamCatchUp = sameFrame && playing && !scrubbing && !scrubActive && !pending && !previewPending;
    const bool changed = !sameFrame
        || (!webcamCatchUp && (requestWebcam.key != webcam.key || requestStable != stable));
    if (changed) {
        requestState = state;
        requestScreen = screen;
        requestWebcam = webcam;
        requestPresentation = presentation;
        ++previewGeneration;
        previewPending = true;
        requestTimeMs = t;
        requestSourceMs = src;
        requestStable = stable;
    }
    // Also a request held back while the frame was stale goes out now.
    if (previewPending && !previewRunning && !presentationTimer.isActive())
        presentationTimer.start(scrubbing || scrubActive || playing ? 0 : 16);
    return canvasImage;
}

QList<VideoOverlay> VideoEditor::composedOverlays(const DocumentState& state, qint64 inMs, qint64 outMs) const
{
    QList<VideoOverlay> overlays;
    overlays.reserve(state.annotations.size());
    for (const Annotation& a : state.annotations) {
        const VideoOverlay* stored = nullptr;
        for (const VideoOverlay& overlay : timeline.overlays) {
            if (overlay.annotation.id == a.id) {
                stored = &overlay;
                break;
            }
        }
        if (!stored) {
            overlays.append(VideoOverlay{a, inMs, outMs, 0, 0});
            continue;
        }
        VideoOverlay overlay = *stored;
        overlay.annotation = a;
        // The canvas shows redactions opaque; what is composed is what the
        // project stores.
        if (a.kind == AnnotationKind::Redaction && stored->annotation.kind == AnnotationKind::Redaction) {
            overlay.annotation.opacity = stored->annotation.opacity;
            overlay.annotation.fill.setAlpha(stored->annotation.fill.alpha());
        }
        overlays.append(std::move(overlay));
    }
    return overlays;
}

void VideoEditor::startPresentationPreview()
{
    if (previewRunning || !previewPending || !videoOpen() || loading)
        return;
    // A request made before a seek is for a frame the seek left behind: its
    // picture would be turned down, or, finishing after the new frame came
    // while playing, put the old picture over it, and composing it delays
    // the new frame's (past a cut: the first frame after it). The new frame
    // makes its own request.
    if (frameStale && !(scrubbing && scrubFramePaired))
        return;
    previewRunning = true;
    previewPending = false;

    PreviewJob job;
    job.screen = requestScreen.image;
    job.screenFrame = requestScreen.frame;
    job.webcam = requestWebcam.image;
    job.webcamFrame = requestWebcam.frame;
    job.displaySize = mediaInfo.displaySize;
    job.screenColors = mediaInfo.screenColors;
    job.webcamColors = mediaInfo.webcamColors;
    job.presentation = requestPresentation;
    job.timeMs = requestTimeMs;
    job.sourceMs = requestSourceMs;
    const DocumentState state = requestState;
    const bool stable = requestStable;
    job.hasWebcam = previewHasWebcam(job.timeMs);
    const bool scrubPaired = scrubbing && scrubFramePaired;
    const quint64 scrubSerial = scrubGeneration;
    const qint64 serial = previewSerial;
    const qint64 generation = previewGeneration;
    job.makeThumbnail = stable && previewSerial != thumbnailSerial;
    job.zoomPage = toolsPanel && toolsPanel->pageStack()->currentIndex() == VideoToolsPanel::Zoom;
    job.zoomSource = zoomSourcePresentation(job.presentation);
    // Speed counts while the picture moves; a paused frame is converted
    // whole, so that captures and colour picks find it ready.
    job.scaledConversion = !job.zoomPage
        && ((player && player->playbackState() == QMediaPlayer::PlayingState) || scrubbing || scrubActive);
    const qint64 screenKey = requestScreen.key;
    const qint64 webcamKey = requestWebcam.key;
    if (!zoomFrame.isNull() && zoomFrameKey.screenKey == screenKey && zoomFrameKey.webcamKey == webcamKey
        && zoomFrameKey.timeMs == job.timeMs && zoomFrameKey.sourceMs == job.sourceMs
        && zoomFrameKey.presentation == job.zoomSource && sameAnnotations(zoomFrameKey.annotations, state.annotations))
        job.reuse = zoomFrame;
    if (job.sourceMs >= 0)
        job.cursor = timeline.cursorTrack;
    job.overlays = composedOverlays(state, job.timeMs, job.timeMs + 1);

    auto* watcher = new QFutureWatcher<PreviewOutcome>(this);
    watcher->setObjectName(QStringLiteral("videoPresentationPreview"));
    const qint64 t = job.timeMs;
    const qint64 src = job.sourceMs;
    const VideoPresentation presentation = job.presentation;
    const QList<VideoOverlay> overlays = job.overlays;
    const bool hasWebcam = job.hasWebcam;
    const VideoPresentation zoomSource = job.zoomSource;
    connect(watcher, &QFutureWatcher<PreviewOutcome>::finished, this,
            [=, this] {
                const PreviewOutcome outcome = watcher->result();
                const VideoPreviewResult& result = outcome.result;
                watcher->deleteLater();
                keepConvertedPictures(screenKey, outcome.screen, webcamKey, outcome.webcam);
                previewRunning = false;
                const bool sameTime = !frameStale && requestTimeMs == t && requestSourceMs == src;
                const bool latest = previewGeneration == generation;
                const bool playing = player && player->playbackState() == QMediaPlayer::PlayingState;

                bool accept = false;
                if (previewSerial == serial && !(scrubPaired && scrubGeneration != scrubSerial)
                    && !result.image.isNull() && videoOpen()) {
                    if (scrubPaired && scrubbing)
                        accept = true;
                    else if (frameStale)
                        accept = false;
                    else if (playing)
                        accept = true;
                    else if (!sameTime)
                        accept = false;
                    else
                        accept = !requestStable || latest;
                }

                if (accept) {
                    canvasImage = result.image;
                    canvasComposed = true;
                    canvasExact = stable && latest && sameTime && requestStable;
                    displayedTimeMs = t;
                    displayedSourceMs = src;
                    displayedPlaybackPath = playbackPath;
                    displayedPresentation = presentation;
                    displayedOverlays = overlays;
                    displayedWebcam = hasWebcam && presentation.webcam.visible;
                    displayedGeometry = {result.canvasSize, result.transform, result.videoRect};

                    const bool keepZoom = !result.zoomFrame.isNull()
                        && (playing || (scrubPaired && scrubbing)
                            || (sameTime && requestScreen.key == screenKey
                                && requestWebcam.key == webcamKey
                                && zoomSourcePresentation(requestPresentation) == zoomSource
                                && sameAnnotations(requestState.annotations, state.annotations)));
                    if (keepZoom) {
                        zoomFrame = result.zoomFrame;
                        zoomFrameKey = {screenKey, webcamKey, t, src, zoomSource, state.annotations};
                        if (toolsPanel && toolsPanel->pageStack()->currentIndex() == VideoToolsPanel::Zoom)
                            toolsPanel->setZoomPreviewFrame(zoomFrame, t);
                    }

                    canvasDisplaying = true;
                    if (!canvasView->inVideoMode() || canvasView->colorPickActive()) {
                        canvasDisplaying = false;
                        canvasExact = false;
                        displayedTimeMs = -1;
                    } else {
                        canvasView->display(canvasDocument.state());
                        canvasDisplaying = false;
                        // A failed player's last frame is no success.
                        if ((noticeKind == Playback || noticeKind == Webcam) && (canvasExact || (playing && stable))
                            && currentFrameReady() && !playbackSourceFailed)
                            dismissErrorNotice();
                    }
                    refreshPlaybackHover();
                    Q_EMIT presentationPreviewDisplayed();
                    Q_EMIT presentationPreviewFrameDisplayed(t, src);

                    if (stable && sameTime && latest && requestStable
                        && !(toolsPanel && toolsPanel->hasPendingPresentation()) && thumbnailSerial != serial
                        && !result.thumbnail.isNull()) {
                        thumbnailImage = result.thumbnail;
                        fallbackThumbnail = QImage();
                        thumbnailSerial = serial;
                        Q_EMIT thumbnailReady();
                    }
                }

                if (previewPending && !presentationTimer.isActive()) {
                    const bool nowPlaying = player && player->playbackState() == QMediaPlayer::PlayingState;
                    presentationTimer.start(scrubbing || scrubActive || nowPlaying ? 0 : 16);
                }
            });
    watcher->setFuture(QtConcurrent::run(&previewPool, [job = std::move(job)]() mutable {
        return composePreview(std::move(job));
    }));
    Q_EMIT presentationPreviewStarted();
}

void VideoEditor::invalidatePresentationPreview(bool keepCanvas)
{
    canvasView->cancelColorPick();
    fallbackThumbnail = QImage();
    if (keepCanvas && canvasExact && playheadMs == displayedTimeMs && !playbackPath.isEmpty()
        && playbackPath == displayedPlaybackPath && timeline.originalScreenTime(playheadMs) == displayedSourceMs
        && displayedOverlays == timeline.overlays)
        fallbackThumbnail = canvasImage;

    ++previewSerial;
    ++previewGeneration;
    previewPending = false;
    presentationTimer.stop();

    requestState = DocumentState();
    requestScreen = PreviewPicture();
    requestWebcam = PreviewPicture();
    requestStable = false;
    requestTimeMs = -1;
    requestSourceMs = -1;
    thumbnailImage = QImage();

    if (!keepCanvas) {
        canvasImage = QImage();
        displayedOverlays.clear();
        displayedSourceMs = -1;
        displayedPlaybackPath.clear();
        resetDisplayedGeometry();
        canvasComposed = false;
    }
    canvasExact = false;
    displayedTimeMs = -1;

    zoomFrame = QImage();
    zoomFrameKey = ZoomFrameKey();
    if (toolsPanel)
        toolsPanel->setZoomPreviewFrame(QImage(), -1);
}

// Whether the picture on screen may stand in until the changed project is
// composed: only while it still shows what the project now shows.
bool VideoEditor::canRetainDisplayedFrame(bool mixChanged) const
{
    const bool clipCommitMatches = clipCommitRunning && displayedTimeMs == playheadMs
        && displayedPlaybackPath == playbackPath && displayedSourceMs == timeline.originalScreenTime(playheadMs)
        && displayedOverlays == timeline.overlays;
    if (!mixChanged && !clipCommitMatches)
        return false;
    if (canvasImage.isNull() || !(displayedPresentation == timeline.presentation))
        return false;
    const qint64 t = std::clamp<qint64>(playheadMs, 0, std::max<qint64>(0, timeline.durationMs() - 1));
    const qint64 s = timeline.originalScreenTime(t);
    if (s < 0) {
        bool covered = false;
        for (const MediaTrack& track : timeline.mediaTracks()) {
            if (track.kind != MediaTrackKind::Video || !track.enabled || track.id == QLatin1String("webcam"))
                continue;
            for (const MediaClip& clip : track.clips)
                covered = covered || (clip.startMs <= t && t < clip.endMs());
        }
        if (!covered)
            return mixChanged;
    }
    if ((timeline.presentation.webcam.visible && previewHasWebcam(t)) != displayedWebcam)
        return mixChanged;
    const auto pixelAltering = [](const QList<VideoOverlay>& overlays) {
        QList<VideoOverlay> kept;
        for (const VideoOverlay& overlay : overlays) {
            const AnnotationKind kind = overlay.annotation.kind;
            if (kind == AnnotationKind::Redaction || kind == AnnotationKind::Pixelate || kind == AnnotationKind::Blur
                || kind == AnnotationKind::BlurSmooth)
                kept.append(overlay);
        }
        return kept;
    };
    const QList<VideoOverlay> shown = pixelAltering(displayedOverlays);
    const QList<VideoOverlay> now = pixelAltering(timeline.overlays);
    if (!(shown == now))
        return false;
    if (shown.isEmpty())
        return true;
    if (t != displayedTimeMs || playbackPath.isEmpty())
        return mixChanged;
    if (displayedPlaybackPath != playbackPath)
        return false;
    if (displayedSourceMs != s)
        return mixChanged;
    return true;
}

// --- synchronous composition --------------------------------------------------------

QImage VideoEditor::renderCanvas(const DocumentState& state) const
{
    if (state.baseImage.isNull())
        return QImage();
    const qint64 t = compositionTime();
    const QImage screen = previewScreenImage(state, t);
    const QList<VideoOverlay> overlays
        = composedOverlays(state, playheadMs, std::max(playheadMs + 1, timeline.durationMs()));
    const qint64 src = timeline.originalScreenTime(t);
    const VideoCursorTrack cursor = src >= 0 ? timeline.cursorTrack : VideoCursorTrack();
    const bool hasWebcam = previewHasWebcam(t);
    const QImage webcam = webcamImageAt(webcamSourceTime());
    return renderVideoComposition(screen, webcam, hasWebcam, overlays, timeline.presentation, t, cursor, src,
                                  QSize(-1, -1), nullptr);
}

void VideoEditor::finishPresentationGesture()
{
    if (canvasView && canvasView->finishDimensionInput(true))
        canvasView->finishTextEdit(true);
    canvasView->finishPresentationDrag();
    if (toolsPanel)
        toolsPanel->finishGesture();
}

} // namespace glimmora
