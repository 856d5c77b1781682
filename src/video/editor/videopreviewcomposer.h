#pragma once

// The composed preview apart from the widgets that show it: from the
// playback's frames (screen and webcam pictures, or decoded frames still to
// be converted) and the project (presentation, background, cursor, zoom,
// overlays) it composes the canvas picture, one background job at a time,
// and hands each accepted picture out by signal for the canvas to show. It
// also composes the full-size picture of a capture at once.

#include "document/document.h"
#include "video/editor/videoplaybackengine.h"
#include "video/videoproject.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QThreadPool>
#include <QTimer>
#include <QTransform>

#include <functional>

namespace glimmora {

class VideoTimeline;

class VideoPreviewComposer : public QObject {
    Q_OBJECT

public:
    // Where the composed canvas shows the recording.
    struct Geometry {
        QSize canvasSize{-1, -1};
        QTransform transform;
        QRectF videoRect;
    };

    // Composes `playback`'s frames with `timeline`'s project and the
    // annotations of `canvasDocument`; all three outlive the composer.
    VideoPreviewComposer(const VideoTimeline& timeline, const Document& canvasDocument, VideoPlaybackEngine& playback,
                         QObject* parent = nullptr);
    ~VideoPreviewComposer() override;

    // What the view beside the canvas shows, asked as requests are made and
    // jobs start and end: a presentation previewed in place of the project's
    // (null: none), and whether the zoom page is open (it shows the zoom's
    // source frame).
    void setViewQueries(std::function<const VideoPresentation*()> pendingPresentation,
                        std::function<bool()> zoomPageShown);

    // The picture the canvas shows for `state` now: the last one composed.
    // Records what the canvas should show and starts a job where that
    // changed.
    QImage display(const DocumentState& state);
    // Forgets what was composed and asked for; with `keepCanvas` the picture
    // on screen stays until the next one replaces it.
    void invalidate(bool keepCanvas);
    // The canvas could not show the picture handed out (a colour pick holds
    // it): it is not the playhead's.
    void markNotShown();
    // Whether the picture on screen may stand in until the changed project
    // is composed: only while it still shows what the project now shows.
    bool canRetainDisplayed(bool mixChanged, bool clipCommitRunning) const;
    // The full-size composition of `state` at the time the canvas shows.
    QImage composeNow(const DocumentState& state) const;
    // The archive's picture: the newest exact composition, a stand-in while
    // the project changes, else a black placeholder.
    QImage thumbnail() const;

    const QImage& image() const { return m_canvasImage; }
    bool composed() const { return m_canvasComposed; }
    // The picture on screen is the playhead's, composed from the request
    // made last.
    bool exact() const { return m_canvasExact; }
    qint64 displayedTimeMs() const { return m_displayedTimeMs; }
    bool displayedWebcam() const { return m_displayedWebcam; }
    const Geometry& geometry() const { return m_displayedGeometry; }
    bool running() const { return m_previewRunning; }
    bool pending() const { return m_previewPending; }
    qint64 serial() const { return m_previewSerial; }

Q_SIGNALS:
    // A job started.
    void started();
    // The canvas's size and the webcam's place on it for the presentation
    // composed now.
    void canvasGeometryChanged(QSize canvasSize, const QRectF& webcamRect);
    // The zoom's source frame for the zoom page (null: none).
    void zoomFrameChanged(const QImage& frame, qint64 timelineMs);
    // A composed picture is handed out: the canvas shows it now (asking
    // display() for it) or marks it not shown. `playingStable`: it follows a
    // playing player with no gesture under way.
    void pictureComposed(qint64 timelineMs, qint64 sourceMs, bool playingStable);
    // That picture was handed out.
    void pictureDisplayed(qint64 timelineMs, qint64 sourceMs);
    void thumbnailReady();

private:
    struct ZoomFrameKey {
        qint64 screenKey = 0;
        qint64 webcamKey = 0;
        qint64 timeMs = -1;
        qint64 sourceMs = -1;
        VideoPresentation presentation;
        QList<Annotation> annotations;
    };

    void start();
    const VideoPresentation* pendingPresentation() const;
    bool zoomPageShown() const;
    QList<VideoOverlay> composedOverlays(const DocumentState& state, qint64 inMs, qint64 outMs) const;

    const VideoTimeline& m_timeline;
    const Document& m_canvasDocument;
    VideoPlaybackEngine& m_playback;
    std::function<const VideoPresentation*()> m_pendingPresentation;
    std::function<bool()> m_zoomPageShown;

    QImage m_canvasImage;
    bool m_canvasComposed = false;
    bool m_canvasExact = false;
    qint64 m_displayedTimeMs = -1;
    qint64 m_displayedSourceMs = -1;
    QString m_displayedPlaybackPath;
    VideoPresentation m_displayedPresentation;
    QList<VideoOverlay> m_displayedOverlays;
    bool m_displayedWebcam = false;
    Geometry m_displayedGeometry;
    // The preview job's own thread, outside Qt's global pool: from there
    // Qt spreads the job's large scalings and conversions over that pool.
    QThreadPool m_previewPool;
    QTimer m_presentationTimer;
    qint64 m_previewSerial = 0;
    qint64 m_previewGeneration = 0;
    bool m_previewRunning = false;
    bool m_previewPending = false;
    // A picture is being handed out: the canvas asks for it while it shows it.
    bool m_handingOut = false;
    DocumentState m_requestState;
    PlayerPicture m_requestScreen;
    PlayerPicture m_requestWebcam;
    VideoPresentation m_requestPresentation;
    qint64 m_requestTimeMs = -1;
    qint64 m_requestSourceMs = -1;
    bool m_requestStable = false;
    QImage m_zoomFrame;
    ZoomFrameKey m_zoomFrameKey;
    QImage m_thumbnailImage;
    qint64 m_thumbnailSerial = -1;
    QImage m_fallbackThumbnail;

    // Hook of the composer's tests (videopreviewcomposer_p.h).
    friend void moveRequestTime(VideoPreviewComposer& composer, qint64 timelineMs);
};

} // namespace glimmora
