// The composed preview: the request recorded on each display, the one
// background job at a time with its result handler, and the synchronous
// full-size composition.

#include "video/editor/videopreviewcomposer.h"

#include "document/background.h"
#include "video/editor/playerframescale_p.h"
#include "video/editor/presentationgeometry.h"
#include "video/editor/videoplaybackengine_p.h"
#include "video/mediatracks.h"
#include "video/videocomposition.h"
#include "video/videogeometry.h"
#include "video/videotimeline.h"

#include <QFutureWatcher>
#include <QVideoFrame>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace glimmora {

namespace {

// Pixel bounds for the pictures a job makes. The first two are passed to the composition itself,
// while the thumbnail is scaled down from the finished preview and so costs no further
// composition.
constexpr QSize previewLimit(1200, 800);
constexpr QSize zoomFrameLimit(320, 210);
constexpr QSize thumbnailLimit(960, 640);

// Everything one background composition needs, gathered by start() and moved into the pool. The
// worker reads only this struct, so requests recorded meanwhile cannot change a composition
// halfway through.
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
    // Timeline position and matching time in the original screen recording. A negative sourceMs
    // means there is no such recording time, and start() then leaves the cursor track empty.
    qint64 timeMs = -1;
    qint64 sourceMs = -1;
    VideoCursorTrack cursor;
    QList<VideoOverlay> overlays;
    bool makeThumbnail = false;
    bool zoomPage = false;
    // The screen frame goes from its planes straight to the preview's size
    // rather than being converted whole (no full-size picture results).
    bool scaledConversion = false;
    // An earlier zoom frame whose key matches this job, or null when composePicture() has to
    // render one.
    QImage reuse;
    VideoPresentation zoomSource;
};

// A composed preview and the pictures the job converted from player frames.
struct PreviewOutcome {
    // A null image in here marks a failed composition, which the result handler turns down.
    VideoPreviewResult result;
    QImage screen;
    QImage webcam;
};

VideoPreviewResult composePicture(const PreviewJob& job);
void addThumbnail(const PreviewJob& job, VideoPreviewResult& result);

// Runs on the pool thread. It tries the scaled route first when the job asks for it, and falls
// back to converting the whole screen frame if any step of that route yields nothing.
PreviewOutcome composePreview(PreviewJob job)
{
    PreviewOutcome outcome;
    // The webcam is converted ahead of the branch because both routes draw it. The copy in outcome
    // goes back to the playback engine.
    if (job.webcam.isNull() && job.webcamFrame.isValid())
        outcome.webcam = job.webcam = playerFramePicture(job.webcamFrame, QSize(-1, -1), job.webcamColors);
    if (job.scaledConversion && job.screen.isNull() && job.screenFrame.isValid()) {
        VideoPreviewSource source;
        // Works out which part of the frame the presentation shows at this time and how large it
        // has to be, so that only that much is converted.
        if (videoPreviewSource(job.displaySize, job.presentation, job.timeMs, job.cursor, job.sourceMs, previewLimit,
                               &source)) {
            const QImage scaled
                = playerFrameScaledPicture(job.screenFrame, job.displaySize, source.zoom, source.size, job.screenColors);
            if (!scaled.isNull()) {
                // There is no full-size screen picture on this route, so the geometry is taken
                // from the display size. outcome.screen stays null, which means the engine gets no
                // converted screen picture from this job.
                outcome.result = presentationGeometry(job.displaySize, job.presentation, job.timeMs, job.cursor,
                                                      job.sourceMs);
                outcome.result.image = renderVideoCompositionFromScaled(
                    scaled, job.displaySize, job.webcam, job.hasWebcam, job.overlays, job.presentation, job.timeMs,
                    job.cursor, job.sourceMs, previewLimit, nullptr);
                addThumbnail(job, outcome.result);
                return outcome;
            }
        }
    }
    if (job.screen.isNull() && job.screenFrame.isValid())
        outcome.screen = job.screen = playerFramePicture(job.screenFrame, job.displaySize, job.screenColors);
    // The pictures are all that is needed from here on, so the job lets go of the player's frames
    // before the longer work of composing.
    job.screenFrame = QVideoFrame();
    job.webcamFrame = QVideoFrame();
    // Without a screen picture the result keeps its null image and the canvas stays as it was.
    if (!job.screen.isNull())
        outcome.result = composePicture(job);
    return outcome;
}

// The route for a whole screen picture. Unlike the scaled route it can also make the zoom page's
// frame, since that is rendered from the same full-size screen.
VideoPreviewResult composePicture(const PreviewJob& job)
{
    VideoPreviewResult result
        = presentationGeometry(job.screen.size(), job.presentation, job.timeMs, job.cursor, job.sourceMs);
    result.image = renderVideoComposition(job.screen, job.webcam, job.hasWebcam, job.overlays, job.presentation,
                                          job.timeMs, job.cursor, job.sourceMs, previewLimit, nullptr);
    addThumbnail(job, result);
    // The zoom frame uses zoomSource rather than the preview's own presentation and a smaller
    // limit, so it is a second composition unless reuse already holds it.
    if (job.zoomPage && !result.image.isNull()) {
        result.zoomFrame = !job.reuse.isNull()
            ? job.reuse
            : renderVideoComposition(job.screen, job.webcam, job.hasWebcam, job.overlays, job.zoomSource, job.timeMs,
                                     job.cursor, job.sourceMs, zoomFrameLimit, nullptr);
    }
    return result;
}

void addThumbnail(const PreviewJob& job, VideoPreviewResult& result)
{
    if (job.makeThumbnail && !result.image.isNull()) {
        // Taking the smaller of image and limit on each side means the thumbnail is never
        // enlarged. A 1200x300 preview gives a 960x300 box and, with its aspect ratio kept, a
        // 960x240 thumbnail; a 600x400 preview stays 600x400.
        const QSize box(std::min(result.image.width(), thumbnailLimit.width()),
                        std::min(result.image.height(), thumbnailLimit.height()));
        result.thumbnail = result.image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
}

} // namespace

VideoPreviewComposer::VideoPreviewComposer(const VideoTimeline& timeline, const Document& canvasDocument,
                                           VideoPlaybackEngine& playback, QObject* parent)
    : QObject(parent)
    , m_timeline(timeline)
    , m_canvasDocument(canvasDocument)
    , m_playback(playback)
{
    m_presentationTimer.setSingleShot(true);
    m_presentationTimer.setObjectName(QStringLiteral("videoPresentationTimer"));
    m_presentationTimer.setInterval(16);
    // One thread, in line with m_previewRunning: jobs never overlap, so their results arrive in
    // the order they were started.
    m_previewPool.setMaxThreadCount(1);
    connect(&m_presentationTimer, &QTimer::timeout, this, [this] { start(); });
}

VideoPreviewComposer::~VideoPreviewComposer()
{
    // A timeout must not start another job during destruction. The watchers are children of this
    // object, so the loop below reaches them too.
    m_presentationTimer.stop();
    // No job's end may reach a composer being taken apart.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
}

// Both queries are optional. Until they are set, there is no pending presentation and the zoom
// page counts as hidden.
void VideoPreviewComposer::setViewQueries(std::function<const VideoPresentation*()> pendingPresentation,
                                          std::function<bool()> zoomPageShown)
{
    m_pendingPresentation = std::move(pendingPresentation);
    m_zoomPageShown = std::move(zoomPageShown);
}

const VideoPresentation* VideoPreviewComposer::pendingPresentation() const
{
    // Null means that no presentation edit is under way and the timeline's own presentation
    // applies.
    return m_pendingPresentation ? m_pendingPresentation() : nullptr;
}

bool VideoPreviewComposer::zoomPageShown() const
{
    return m_zoomPageShown && m_zoomPageShown();
}

// --- requests -----------------------------------------------------------------

QImage VideoPreviewComposer::display(const DocumentState& state)
{
    // A slot of pictureComposed may ask for the display again. It gets the new picture straight
    // away, without recording another request or sending the geometry signals from inside the
    // handler.
    if (m_handingOut)
        return m_canvasImage;
    const QSize display = m_playback.mediaInfo().displaySize;
    // With no open video or usable size there is nothing to show, so the old picture and its
    // geometry are dropped together.
    if (!m_playback.videoOpen() || state.baseImage.isNull() || display.width() < 0 || display.height() < 0) {
        m_canvasImage = QImage();
        m_displayedGeometry = Geometry();
        return QImage();
    }
    // An edit still in progress is previewed in place of the stored presentation, but its picture
    // never counts as stable below.
    const VideoPresentation* previewed = pendingPresentation();
    const bool pending = previewed != nullptr;
    const VideoPresentation& presentation = pending ? *previewed : m_timeline.presentation;
    const qint64 t = m_playback.compositionTime();
    const qint64 src = m_timeline.originalScreenTime(t);
    // The Webcam page turns canvas drags into placements with these.
    Q_EMIT canvasGeometryChanged(backgroundLayout(display, presentation.background).canvasSize,
                                 videoWebcamCanvasRect(display, presentation, t, m_timeline.cursorTrack, src));

    // Before the first composition a single black pixel stands in for the picture, while the
    // geometry already describes the real canvas.
    if (m_canvasImage.isNull()) {
        const VideoPreviewResult geometry
            = presentationGeometry(display, presentation, t, m_timeline.cursorTrack, src);
        m_displayedGeometry = {geometry.canvasSize, geometry.transform, geometry.videoRect};
        m_canvasImage = QImage(1, 1, QImage::Format_RGB32);
        m_canvasImage.fill(Qt::black);
    }

    const bool scrubbing = m_playback.scrubbing();
    const bool scrubActive = m_playback.scrubActive();
    // During a scrub the engine can count the frame as stale although a paired scrub frame is
    // there. Such a frame may be composed.
    const bool scrubShown = scrubbing && m_playback.scrubFramePaired();
    // No request is recorded for a frame that does not belong to the current position. The last
    // picture stays up until the right frame arrives.
    if ((m_playback.frameStale() && !scrubShown) || m_playback.loading() || m_playback.playbackPath().isEmpty())
        return m_canvasImage;

    const bool playing = m_playback.isPlaying();
    const PlayerPicture screen = m_playback.screenPicture(t, state.baseImage);
    const bool webcamNeeded = m_playback.previewHasWebcam(t) && presentation.webcam.visible;
    PlayerPicture webcam = webcamNeeded ? m_playback.webcamPicture(m_playback.webcamSourceTime()) : PlayerPicture();
    // The webcam player runs on a clock of its own: while playing, its
    // nearest picture stands in rather than the preview waiting for one that
    // may never arrive in time. Such a picture is never taken as exact.
    bool webcamStandIn = false;
    if (webcamNeeded && webcam.isNull() && playing && !scrubbing && !scrubActive) {
        webcam = m_playback.playingWebcamPicture(m_playback.webcamSourceTime());
        webcamStandIn = !webcam.isNull();
    }
    // Better to keep the last picture than to compose one with the webcam missing, which would
    // make it flicker.
    if (webcamNeeded && webcam.isNull())
        return m_canvasImage;

    // The zoom frame at hand already fits these inputs, so the page gets it now instead of waiting
    // for a job. Every part of the key has to match, since each one changes the pixels.
    if (zoomPageShown() && !m_zoomFrame.isNull() && m_zoomFrameKey.screenKey == screen.key
        && m_zoomFrameKey.webcamKey == webcam.key && m_zoomFrameKey.timeMs == t && m_zoomFrameKey.sourceMs == src
        && m_zoomFrameKey.presentation == zoomSourcePresentation(presentation)
        && sameAnnotations(m_zoomFrameKey.annotations, state.annotations))
        Q_EMIT zoomFrameChanged(m_zoomFrame, m_zoomFrameKey.timeMs);

    const bool stable = m_playback.hasFrame() && !scrubbing && !scrubActive && !pending && !webcamStandIn
        && sameAnnotations(state.annotations, m_canvasDocument.state().annotations);
    // Leaves out the webcam picture and the stable flag, which are weighed separately below.
    const bool sameFrame = m_requestScreen.key == screen.key && m_requestTimeMs == t && m_requestSourceMs == src
        && m_requestPresentation == presentation && sameAnnotations(m_requestState.annotations, state.annotations);
    // While playing, the webcam player runs a frame or two behind: the
    // webcam picture of a main frame that is already being composed (with a
    // stand-in) mostly arrives just before the next main frame does.
    // Composing the same main frame again for it would double the work and
    // hold up that next frame, so it waits for the next frame instead.
    const bool webcamCatchUp = sameFrame && playing && !scrubbing && !scrubActive && !pending && !m_previewPending;
    // While a request for the same main frame is still waiting, a newer webcam picture does
    // replace the older one in it, because nothing has been composed for it yet.
    const bool changed = !sameFrame
        || (!webcamCatchUp && (m_requestWebcam.key != webcam.key || m_requestStable != stable));
    // A new request overwrites one that has not started, so only the latest is ever composed. The
    // raised generation tells the result handler that a running job has been overtaken.
    if (changed) {
        m_requestState = state;
        m_requestScreen = screen;
        m_requestWebcam = webcam;
        m_requestPresentation = presentation;
        ++m_previewGeneration;
        m_previewPending = true;
        m_requestTimeMs = t;
        m_requestSourceMs = src;
        m_requestStable = stable;
    }
    // Also a request held back while the frame was stale goes out now.
    if (m_previewPending && !m_previewRunning && !m_presentationTimer.isActive())
        m_presentationTimer.start(scrubbing || scrubActive || playing ? 0 : 16);
    // This is the last accepted picture or the placeholder. The one just requested arrives later
    // through pictureComposed.
    return m_canvasImage;
}

// Merges the live annotations with the timeline's overlays: content comes from the annotation,
// timing from the stored overlay with the same id. Stored overlays whose annotation is gone from
// the state are left out, and the order follows the annotations.
QList<VideoOverlay> VideoPreviewComposer::composedOverlays(const DocumentState& state, qint64 inMs, qint64 outMs) const
{
    QList<VideoOverlay> overlays;
    overlays.reserve(state.annotations.size());
    for (const Annotation& a : state.annotations) {
        const VideoOverlay* stored = nullptr;
        for (const VideoOverlay& overlay : m_timeline.overlays) {
            if (overlay.annotation.id == a.id) {
                stored = &overlay;
                break;
            }
        }
        // An annotation not yet in the timeline gets the caller's time span. start() passes a
        // single millisecond, for example 5000 to 5001, which is just enough to cover the composed
        // moment.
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

void VideoPreviewComposer::start()
{
    // Returning here keeps m_previewPending set, so the request is not lost: the running job's
    // handler or the next display() starts the timer again.
    if (m_previewRunning || !m_previewPending || !m_playback.videoOpen() || m_playback.loading())
        return;
    // A request made before a seek is for a frame the seek left behind: its
    // picture would be turned down, or, finishing after the new frame came
    // while playing, put the old picture over it, and composing it delays
    // the new frame's (past a cut: the first frame after it). The new frame
    // makes its own request.
    if (m_playback.frameStale() && !(m_playback.scrubbing() && m_playback.scrubFramePaired()))
        return;
    m_previewRunning = true;
    // Cleared before the job is launched, so that a request recorded while it runs sets the flag
    // again and is picked up when it ends.
    m_previewPending = false;

    const VideoMediaInfo& media = m_playback.mediaInfo();
    PreviewJob job;
    job.screen = m_requestScreen.image;
    job.screenFrame = m_requestScreen.frame;
    job.webcam = m_requestWebcam.image;
    job.webcamFrame = m_requestWebcam.frame;
    job.displaySize = media.displaySize;
    job.screenColors = media.screenColors;
    job.webcamColors = media.webcamColors;
    job.presentation = m_requestPresentation;
    job.timeMs = m_requestTimeMs;
    job.sourceMs = m_requestSourceMs;
    const DocumentState state = m_requestState;
    const bool stable = m_requestStable;
    job.hasWebcam = m_playback.previewHasWebcam(job.timeMs);
    const bool scrubPaired = m_playback.scrubbing() && m_playback.scrubFramePaired();
    const quint64 scrubSerial = m_playback.scrubGeneration();
    // The two counters answer different questions. The serial changes only in invalidate() and
    // says whether the result is still usable at all; the generation also rises with each recorded
    // request and says whether the result is the newest.
    const qint64 serial = m_previewSerial;
    const qint64 generation = m_previewGeneration;
    // One thumbnail per serial is enough, so later jobs skip the smooth scaling.
    job.makeThumbnail = stable && m_previewSerial != m_thumbnailSerial;
    // The zoom frame is rendered from the full-size screen picture, which is why an open zoom page
    // also rules out the scaled conversion below.
    job.zoomPage = zoomPageShown();
    job.zoomSource = zoomSourcePresentation(job.presentation);
    // Speed counts while the picture moves; a paused frame is converted
    // whole, so that captures and colour picks find it ready.
    job.scaledConversion
        = !job.zoomPage && (m_playback.isPlaying() || m_playback.scrubbing() || m_playback.scrubActive());
    const qint64 screenKey = m_requestScreen.key;
    const qint64 webcamKey = m_requestWebcam.key;
    // The key holds the derived zoom source, not the whole presentation. An edit that leaves the
    // zoom source unchanged therefore reuses the frame.
    if (!m_zoomFrame.isNull() && m_zoomFrameKey.screenKey == screenKey && m_zoomFrameKey.webcamKey == webcamKey
        && m_zoomFrameKey.timeMs == job.timeMs && m_zoomFrameKey.sourceMs == job.sourceMs
        && m_zoomFrameKey.presentation == job.zoomSource
        && sameAnnotations(m_zoomFrameKey.annotations, state.annotations))
        job.reuse = m_zoomFrame;
    if (job.sourceMs >= 0)
        job.cursor = m_timeline.cursorTrack;
    job.overlays = composedOverlays(state, job.timeMs, job.timeMs + 1);

    auto* watcher = new QFutureWatcher<PreviewOutcome>(this);
    watcher->setObjectName(QStringLiteral("videoPresentationPreview"));
    // Copies for the handler, taken before the job is moved into the pool. The members may
    // describe a newer request by the time it runs.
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
                // Handed over before the result is judged, so a conversion is not wasted when the
                // picture itself is turned down. Pictures that were not converted are null here.
                m_playback.keepConvertedPictures(screenKey, outcome.screen, webcamKey, outcome.webcam);
                m_previewRunning = false;
                // Compares against the request as it is now: a seek or a newer request at another
                // time makes this false.
                const bool sameTime = !m_playback.frameStale() && m_requestTimeMs == t && m_requestSourceMs == src;
                const bool latest = m_previewGeneration == generation;
                const bool playing = m_playback.isPlaying();

                bool accept = false;
                // Conditions that hold in every mode: no invalidate() since the start, the same
                // scrub frame if the job was made for one, a picture that was really composed, and
                // a video that is still open.
                if (m_previewSerial == serial && !(scrubPaired && m_playback.scrubGeneration() != scrubSerial)
                    && !result.image.isNull() && m_playback.videoOpen()) {
                    // The order of the cases matters. A paired scrub picture is welcome even
                    // though the frame counts as stale, then stale frames are refused, then
                    // playback takes whatever comes. When paused the time must match, and an
                    // overtaken picture is shown only while the current request is unstable, so
                    // that an edit in progress keeps moving.
                    if (scrubPaired && m_playback.scrubbing())
                        accept = true;
                    else if (m_playback.frameStale())
                        accept = false;
                    else if (playing)
                        accept = true;
                    else if (!sameTime)
                        accept = false;
                    else
                        accept = !m_requestStable || latest;
                }

                if (accept) {
                    m_canvasImage = result.image;
                    m_canvasComposed = true;
                    // Exact needs both the job and the present request to be stable; invalidate()
                    // relies on it when it takes the canvas as a fallback thumbnail.
                    m_canvasExact = stable && latest && sameTime && m_requestStable;
                    // Records what the canvas now shows. invalidate() and canRetainDisplayed()
                    // compare these fields with the timeline and the player, so they must change
                    // together with the picture.
                    m_displayedTimeMs = t;
                    m_displayedSourceMs = src;
                    m_displayedPlaybackPath = m_playback.playbackPath();
                    m_displayedPresentation = presentation;
                    m_displayedOverlays = overlays;
                    m_displayedWebcam = hasWebcam && presentation.webcam.visible;
                    m_displayedGeometry = {result.canvasSize, result.transform, result.videoRect};

                    // While the picture moves, any new zoom frame is good enough. At rest it must
                    // match the current request in every input, or the page would settle on an
                    // outdated frame.
                    const bool keepZoom = !result.zoomFrame.isNull()
                        && (playing || (scrubPaired && m_playback.scrubbing())
                            || (sameTime && m_requestScreen.key == screenKey && m_requestWebcam.key == webcamKey
                                && zoomSourcePresentation(m_requestPresentation) == zoomSource
                                && sameAnnotations(m_requestState.annotations, state.annotations)));
                    if (keepZoom) {
                        m_zoomFrame = result.zoomFrame;
                        m_zoomFrameKey = {screenKey, webcamKey, t, src, zoomSource, state.annotations};
                        if (zoomPageShown())
                            Q_EMIT zoomFrameChanged(m_zoomFrame, t);
                    }

                    // The flag covers pictureComposed only. By the time pictureDisplayed goes out,
                    // display() records requests normally again.
                    m_handingOut = true;
                    Q_EMIT pictureComposed(t, src, playing && stable);
                    m_handingOut = false;
                    Q_EMIT pictureDisplayed(t, src);

                    // An edit may have begun since the job started, so the pending presentation is
                    // checked again before the picture is stored as the project's thumbnail.
                    if (stable && sameTime && latest && m_requestStable && !pendingPresentation()
                        && m_thumbnailSerial != serial && !result.thumbnail.isNull()) {
                        m_thumbnailImage = result.thumbnail;
                        m_fallbackThumbnail = QImage();
                        m_thumbnailSerial = serial;
                        Q_EMIT thumbnailReady();
                    }
                }

                // display() does not start the timer while a job runs, so a request made meanwhile
                // is started from here, whether or not this result was accepted.
                if (m_previewPending && !m_presentationTimer.isActive()) {
                    const bool scrubbingNow = m_playback.scrubbing() || m_playback.scrubActive();
                    m_presentationTimer.start(scrubbingNow || m_playback.isPlaying() ? 0 : 16);
                }
            });
    // The future is set only after finished is connected, so even a job that ends at once reaches
    // the handler.
    watcher->setFuture(QtConcurrent::run(&m_previewPool, [job = std::move(job)]() mutable {
        return composePreview(std::move(job));
    }));
    Q_EMIT started();
}

// Keeps the picture on the canvas but gives up the claim that it belongs to a certain time. The
// time of -1 then fails the comparison with a real playhead.
void VideoPreviewComposer::markNotShown()
{
    m_canvasExact = false;
    m_displayedTimeMs = -1;
}

// Makes earlier requests and results void after a change. A running job is not stopped:
// m_previewRunning stays set until its handler has run, and the raised serial makes that handler
// turn the picture down.
void VideoPreviewComposer::invalidate(bool keepCanvas)
{
    const qint64 playheadMs = m_playback.playheadMs();
    const QString& playbackPath = m_playback.playbackPath();
    m_fallbackThumbnail = QImage();
    // Has to come before the resets below, which clear the fields it reads. The canvas serves as a
    // thumbnail only if it was exact and still agrees with the playhead, playback path, source
    // time and overlays.
    if (keepCanvas && m_canvasExact && playheadMs == m_displayedTimeMs && !playbackPath.isEmpty()
        && playbackPath == m_displayedPlaybackPath && m_timeline.originalScreenTime(playheadMs) == m_displayedSourceMs
        && m_displayedOverlays == m_timeline.overlays)
        m_fallbackThumbnail = m_canvasImage;

    ++m_previewSerial;
    ++m_previewGeneration;
    m_previewPending = false;
    m_presentationTimer.stop();

    // With the request time back at -1, the next display() sees a different frame and records a
    // fresh request.
    m_requestState = DocumentState();
    m_requestScreen = PlayerPicture();
    m_requestWebcam = PlayerPicture();
    m_requestStable = false;
    m_requestTimeMs = -1;
    m_requestSourceMs = -1;
    m_thumbnailImage = QImage();

    // A kept canvas also keeps the record of what it shows, which canRetainDisplayed() needs.
    if (!keepCanvas) {
        m_canvasImage = QImage();
        m_displayedOverlays.clear();
        m_displayedSourceMs = -1;
        m_displayedPlaybackPath.clear();
        m_displayedGeometry = Geometry();
        m_canvasComposed = false;
    }
    m_canvasExact = false;
    m_displayedTimeMs = -1;

    m_zoomFrame = QImage();
    m_zoomFrameKey = ZoomFrameKey();
}

// Decides whether the picture on the canvas may stay up although the timeline has changed. Where
// the checks cannot vouch for the picture, several of them return mixChanged, so a mix change is
// judged more leniently than a clip commit.
bool VideoPreviewComposer::canRetainDisplayed(bool mixChanged, bool clipCommitRunning) const
{
    const qint64 playheadMs = m_playback.playheadMs();
    const QString& playbackPath = m_playback.playbackPath();
    const bool clipCommitMatches = clipCommitRunning && m_displayedTimeMs == playheadMs
        && m_displayedPlaybackPath == playbackPath && m_displayedSourceMs == m_timeline.originalScreenTime(playheadMs)
        && m_displayedOverlays == m_timeline.overlays;
    if (!mixChanged && !clipCommitMatches)
        return false;
    // A different presentation changes the look of the whole canvas, so neither reason for keeping
    // the picture outweighs it.
    if (m_canvasImage.isNull() || !(m_displayedPresentation == m_timeline.presentation))
        return false;
    // Keeps the time inside the timeline. A duration of 5000 allows at most 4999, and an empty
    // timeline gives 0.
    const qint64 t = std::clamp<qint64>(playheadMs, 0, std::max<qint64>(0, m_timeline.durationMs() - 1));
    const qint64 s = m_timeline.originalScreenTime(t);
    // No original screen recording at this time. Another enabled video track may still supply the
    // picture; a clip counts from its start up to, but not including, its end.
    if (s < 0) {
        bool covered = false;
        for (const MediaTrack& track : m_timeline.mediaTracks()) {
            if (track.kind != MediaTrackKind::Video || !track.enabled || track.id == webcamTrackId)
                continue;
            for (const MediaClip& clip : track.clips)
                covered = covered || (clip.startMs <= t && t < clip.endMs());
        }
        if (!covered)
            return mixChanged;
    }
    // The webcam would now appear or vanish compared with the displayed picture.
    if ((m_timeline.presentation.webcam.visible && m_playback.previewHasWebcam(t)) != m_displayedWebcam)
        return mixChanged;
    // Picks the overlays that hide or alter the pixels beneath them. Any difference among these
    // forbids keeping the picture, as it could show something that is now meant to be covered.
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
    const QList<VideoOverlay> shown = pixelAltering(m_displayedOverlays);
    const QList<VideoOverlay> now = pixelAltering(m_timeline.overlays);
    if (!(shown == now))
        return false;
    if (shown.isEmpty())
        return true;
    // Such overlays are on the timeline, so the picture has to belong to this very moment,
    // playback path and source time before it counts as matching.
    if (t != m_displayedTimeMs || playbackPath.isEmpty())
        return mixChanged;
    if (m_displayedPlaybackPath != playbackPath)
        return false;
    if (m_displayedSourceMs != s)
        return mixChanged;
    return true;
}

// --- synchronous composition --------------------------------------------------------

QImage VideoPreviewComposer::composeNow(const DocumentState& state) const
{
    // Composes on the calling thread from the stored presentation, ignoring any pending edit. It
    // neither uses nor changes the recorded request.
    if (state.baseImage.isNull())
        return QImage();
    const qint64 playheadMs = m_playback.playheadMs();
    const qint64 t = m_playback.compositionTime();
    const QImage screen = m_playback.screenImage(t, state.baseImage);
    // Annotations not yet stored run from the playhead to the end of the timeline. With the
    // playhead and duration both at 5000 the span is 5000 to 5001, so it is never empty.
    const QList<VideoOverlay> overlays
        = composedOverlays(state, playheadMs, std::max(playheadMs + 1, m_timeline.durationMs()));
    const qint64 src = m_timeline.originalScreenTime(t);
    const VideoCursorTrack cursor = src >= 0 ? m_timeline.cursorTrack : VideoCursorTrack();
    const bool hasWebcam = m_playback.previewHasWebcam(t);
    const QImage webcam = m_playback.webcamImageAt(m_playback.webcamSourceTime());
    // The invalid size stands for no limit, in contrast to the bounded previews above.
    return renderVideoComposition(screen, webcam, hasWebcam, overlays, m_timeline.presentation, t, cursor, src,
                                  QSize(-1, -1), nullptr);
}

// Returns the best picture at hand without composing: the thumbnail of the current serial, then
// the canvas kept by invalidate(), then a black picture in the canvas's proportions.
QImage VideoPreviewComposer::thumbnail() const
{
    const QSize display = m_playback.mediaInfo().displaySize;
    if (!m_playback.videoOpen() || display.width() < 0 || display.height() < 0)
        return QImage();
    if (m_thumbnailSerial == m_previewSerial && !m_thumbnailImage.isNull())
        return m_thumbnailImage;
    if (!m_fallbackThumbnail.isNull())
        return m_fallbackThumbnail;
    QSize size = backgroundLayout(display, m_timeline.presentation.background).canvasSize;
    // A 1920x1080 canvas becomes 160x90. A very flat one such as 10000x10 would come out as 160x0,
    // which the next check turns into a single pixel.
    size = size.scaled(160, 100, Qt::KeepAspectRatio);
    if (size.width() < 1 || size.height() < 1)
        size = QSize(1, 1);
    QImage placeholder(size, QImage::Format_RGB32);
    placeholder.fill(Qt::black);
    return placeholder;
}

// --- test hook ----------------------------------------------------------------------

void moveRequestTime(VideoPreviewComposer& composer, qint64 timelineMs)
{
    // Moves only the recorded time, with no new generation, so a running job's result then meets a
    // request for another time.
    composer.m_requestTimeMs = timelineMs;
}

} // namespace glimmora

#include "moc_videopreviewcomposer.cpp"
