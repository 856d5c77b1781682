// The composed preview canvas: what the view asks of it, the composer made
// and wired to the canvas and the tools panel, and the presentation drags.

#include "video/editor/videoeditor.h"

#include "document/background.h"
#include "video/editor/presentationgeometry.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videopreviewcomposer.h"
#include "video/editor/videotoolspanel.h"
#include "video/videogeometry.h"

#include <QStackedWidget>

namespace glimmora {

// --- the canvas's presentation -----------------------------------------------

// What the canvas asks of the composed frame it shows. The parts that reach
// the tools panel are asked only once the editor is built.
class VideoEditor::CanvasAdapter final : public CanvasPresentation
{
public:
    explicit CanvasAdapter(VideoEditor& editor) : m_editor(editor) {}

    // Hands the view the composer's display result for this state; stills that leave the editor go
    // through renderCanvas() instead.
    QImage render(const DocumentState& state) override { return m_editor.displayCanvas(state); }

    // Settles the editor before it decides anything: typed text, an open panel gesture and
    // playback are finished first. A refused call therefore still commits the text and pauses.
    QImage currentFrame() override
    {
        // The text has to reach the canvas document here, because the document's state is read for
        // the picture at the end.
        m_editor.m_canvasView->commitPendingText();
        if (m_editor.m_toolsPanel)
            m_editor.m_toolsPanel->finishGesture();
        m_editor.pause();
        // Refusal is a null image: while loading, exporting or in the export dialog, without a
        // video, or while the playhead's frame is not ready.
        if (m_editor.m_loading || m_editor.m_exportDialogOpen || m_editor.exportRunning() || !m_editor.videoOpen()
            || !m_editor.m_playback->currentFrameReady())
            return QImage();
        return m_editor.renderCanvas(m_editor.m_canvasDocument.state());
    }

    // Computed afresh from the timeline, unlike transform(), size() and canvasRect(), which report
    // what the composer last laid out. Pending text and panel changes are settled first so that
    // they are included.
    InteractionGeometry interactionGeometry() override
    {
        m_editor.m_canvasView->commitPendingText();
        m_editor.m_toolsPanel->finishGesture();
        m_editor.pause();
        // One time value feeds both the presentation and the screen-time lookup, so zoom and
        // cursor describe the same moment.
        const qint64 t = m_editor.compositionTime();
        const VideoTimeline& timeline = m_editor.m_timeline;
        const VideoPreviewResult geometry = presentationGeometry(
            m_editor.m_mediaInfo.displaySize, timeline.presentation, t, timeline.cursorTrack,
            timeline.originalScreenTime(t));
        InteractionGeometry result;
        result.transform = geometry.transform;
        // An unset QSize is -1 by -1; clamping turns that into an empty canvas instead of a
        // rectangle of negative size.
        result.canvas = QRectF(0, 0, std::max(0, geometry.canvasSize.width()), std::max(0, geometry.canvasSize.height()));
        return result;
    }

    // The span is half-open: an overlay from 1000 to 2000 ms shows at 1000 and is gone at 2000, so
    // two overlays that meet there never show together.
    bool annotationVisible(const QString& id) const override
    {
        const qint64 playhead = m_editor.m_playback->playheadMs();
        for (const VideoOverlay& overlay : m_editor.m_timeline.overlays) {
            if (overlay.annotation.id == id)
                return playhead >= overlay.inMs && playhead < overlay.outMs;
        }
        // An annotation without an overlay in the timeline has no time limits and stays visible.
        return true;
    }

    // These three share the displayed geometry, so they agree with each other. canvasRect() gives
    // the video's rectangle, not the whole canvas that size() measures.
    QTransform transform() const override { return m_editor.displayedGeometry().transform; }
    QSize size() const override { return m_editor.displayedGeometry().canvasSize; }
    QRectF canvasRect() const override { return m_editor.displayedGeometry().videoRect; }

    // The movable element is the webcam picture; an empty rectangle means there is none to grab at
    // this moment.
    QRectF elementRect() const override { return m_editor.webcamCanvasRectNow(); }
    bool elementHasPriority() const override { return m_editor.webcamEditableNow(); }

    // Narrows a hit to the webcam's shape. For every shape but the circle the answer is true even
    // for a point outside rect, so this does not replace a rectangle test.
    bool elementContains(QPointF point, const QRectF& rect) const override
    {
        // A change still pending in the panel wins over the timeline, so the hit shape follows an
        // edit that is not yet committed.
        const VideoPresentation& presentation = m_editor.m_toolsPanel->hasPendingPresentation()
            ? *m_editor.m_toolsPanel->pendingPresentation()
            : m_editor.m_timeline.presentation;
        if (presentation.webcam.shape != VideoWebcamShape::Circle)
            return true;
        // Written as a negation so that NaN is refused along with zero and negative sizes, before
        // the divisions below.
        if (!(rect.width() > 0.0) || !(rect.height() > 0.0))
            return false;
        // Scales the rectangle to the range -1 to 1. In a 100 by 100 rectangle at the origin,
        // (100, 50) gives dx 1, dy 0 and still counts; the corner (100, 100) gives 1 + 1 = 2 and
        // misses.
        const double dx = (point.x() - rect.center().x()) * 2.0 / rect.width();
        const double dy = (point.y() - rect.center().y()) * 2.0 / rect.height();
        return dx * dx + dy * dy <= 1.0;
    }

    // Starts a background drag in the panel, which then receives each step through
    // applyBackground() or the abort through dragCancelled().
    BackgroundStyle background() override
    {
        m_editor.pause();
        return m_editor.m_toolsPanel->beginBackgroundMovement();
    }

    void applyBackground(const BackgroundStyle& style, bool finished) override
    {
        m_editor.m_toolsPanel->previewBackgroundMovement(style, finished);
    }

    void dragCancelled() override { m_editor.m_toolsPanel->cancelBackgroundMovement(); }

private:
    VideoEditor& m_editor;
};

void VideoEditor::installCanvasPresentation()
{
    m_canvasPresentation = std::make_unique<CanvasAdapter>(*this);
    // The view gets a bare pointer while the editor keeps ownership, so the adapter has to live as
    // long as the view may ask it.
    m_canvasView->setPresentation(m_canvasPresentation.get());
}

// Section and visible page must both be the webcam's. A size of zero passes; only a negative one,
// as in an unset QSize, is refused.
bool VideoEditor::webcamEditableNow() const
{
    const QSize webcam = m_toolsPanel->webcamSize();
    return m_currentSection == VideoToolsPanel::Webcam && webcam.width() >= 0 && webcam.height() >= 0
        && m_toolsPanel->pageStack()->currentIndex() == VideoToolsPanel::Webcam;
}

QRectF VideoEditor::webcamCanvasRectNow() const
{
    const VideoPresentation& presentation = m_toolsPanel && m_toolsPanel->hasPendingPresentation()
        ? *m_toolsPanel->pendingPresentation()
        : m_timeline.presentation;
    const qint64 t = compositionTime();
    // Any missing condition gives the empty rectangle, which callers read as no webcam. A
    // fullscreen webcam counts as missing too, since it has no separate rectangle to move.
    if (!m_composer || !m_composer->composed() || !m_composer->displayedWebcam() || !m_mediaInfo.hasEditableWebcam()
        || !m_playback->previewHasWebcam(t)
        || !presentation.webcam.visible || presentation.webcam.fullscreen)
        return QRectF(0, 0, 0, 0);
    return videoWebcamCanvasRect(m_mediaInfo.displaySize, presentation, t, m_timeline.cursorTrack,
                                 m_timeline.originalScreenTime(t));
}

// --- the composer ------------------------------------------------------------

void VideoEditor::connectPreview()
{
    // Playback is dereferenced here, so it must exist before this call. The tools panel need not:
    // every lambda below tests for it when it runs.
    m_composer = std::make_unique<VideoPreviewComposer>(m_timeline, m_canvasDocument, *m_playback, this);
    VideoPreviewComposer* composer = m_composer.get();
    composer->setViewQueries(
        [this]() -> const VideoPresentation* {
            if (!m_toolsPanel || !m_toolsPanel->hasPendingPresentation())
                return nullptr;
            // Points at the panel's own pending value, not a copy, so it must not be kept beyond
            // the pending change. Null means the timeline's presentation applies.
            return &*m_toolsPanel->pendingPresentation();
        },
        [this] { return m_toolsPanel && m_toolsPanel->pageStack()->currentIndex() == VideoToolsPanel::Zoom; });
    connect(composer, &VideoPreviewComposer::started, this, &VideoEditor::presentationPreviewStarted);
    connect(composer, &VideoPreviewComposer::canvasGeometryChanged, this,
            [this](QSize canvasSize, const QRectF& webcamRect) {
                if (m_toolsPanel)
                    m_toolsPanel->setCanvasGeometry(canvasSize, webcamRect);
            });
    connect(composer, &VideoPreviewComposer::zoomFrameChanged, this, [this](const QImage& frame, qint64 timelineMs) {
        if (m_toolsPanel)
            m_toolsPanel->setZoomPreviewFrame(frame, timelineMs);
    });
    // A picture is either refused and reported back as not shown, or displayed. Only after display
    // may a playback or webcam notice be dismissed; other kinds of notice stay.
    connect(composer, &VideoPreviewComposer::pictureComposed, this, [this](qint64, qint64, bool playingStable) {
        if (!m_canvasView->inVideoMode() || m_canvasView->colorPickActive()) {
            m_composer->markNotShown();
            return;
        }
        m_canvasView->display(m_canvasDocument.state());
        // A failed player's last frame is no success.
        if ((m_noticeKind == Playback || m_noticeKind == Webcam) && (m_composer->exact() || playingStable)
            && m_playback->currentFrameReady() && !m_playback->sourceFailed())
            dismissErrorNotice();
    });
    // The hover button is refreshed before the signals go out, because its place and visibility
    // depend on the geometry and time just displayed.
    connect(composer, &VideoPreviewComposer::pictureDisplayed, this, [this](qint64 timelineMs, qint64 sourceMs) {
        refreshPlaybackHover();
        Q_EMIT presentationPreviewDisplayed();
        Q_EMIT presentationPreviewFrameDisplayed(timelineMs, sourceMs);
    });
    connect(composer, &VideoPreviewComposer::thumbnailReady, this, &VideoEditor::thumbnailReady);
}

QImage VideoEditor::displayCanvas(const DocumentState& state)
{
    return m_composer ? m_composer->display(state) : QImage();
}

const VideoPreviewComposer::Geometry& VideoEditor::displayedGeometry() const
{
    // The function returns a reference, so without a composer it needs an object that outlives the
    // call.
    static const VideoPreviewComposer::Geometry none;
    return m_composer ? m_composer->geometry() : none;
}

void VideoEditor::invalidatePresentationPreview(bool keepCanvas)
{
    // An active colour pick makes the pictureComposed handler refuse pictures, so it is ended
    // before new ones are requested.
    m_canvasView->cancelColorPick();
    m_composer->invalidate(keepCanvas);
    // A null image with time -1 clears the zoom preview, which would otherwise keep showing the
    // outdated frame.
    if (m_toolsPanel)
        m_toolsPanel->setZoomPreviewFrame(QImage(), -1);
}

bool VideoEditor::canRetainDisplayedFrame(bool mixChanged) const
{
    return m_composer->canRetainDisplayed(mixChanged, m_clipCommitRunning);
}

QImage VideoEditor::renderCanvas(const DocumentState& state) const
{
    // Composes for the given state at once; frame capture uses this because displayCanvas()
    // answers from what the composer has for display.
    return m_composer->composeNow(state);
}

void VideoEditor::finishPresentationGesture()
{
    // Text editing is finished only if the dimension input could be. A failure does not stop the
    // drag and panel gesture below from being finished, unlike in captureCurrentFrame().
    if (m_canvasView && m_canvasView->finishDimensionInput(true))
        m_canvasView->finishTextEdit(true);
    m_canvasView->finishPresentationDrag();
    if (m_toolsPanel)
        m_toolsPanel->finishGesture();
}

} // namespace glimmora
