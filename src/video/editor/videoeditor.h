#pragma once

#include "document/document.h"
#include "canvas/canvaspresentation.h"
#include "canvas/editorview.h"
#include "video/videoexportjob.h"
#include "video/videoexportoptions.h"
#include "video/videoproject.h"
#include "video/videotimeline.h"
#include "video/editor/mediaclipdrag.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QSet>
#include <QTransform>
#include <QFuture>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVideoFrame>

#include <atomic>
#include <memory>

class QAction;
class QAudioOutput;
class QCheckBox;
class QDockWidget;
class QDoubleSpinBox;
class QLabel;
class QMediaDevices;
class QMediaPlayer;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QVideoSink;

namespace glimmora {

class PlayerSeekGate;
class VideoAudioTrack;
class VideoFilmstrip;
class VideoOverlayTrack;
class VideoToolsPanel;
class VideoZoomTrack;
class WheelSafeSlider;
struct VideoEditorInternals;

// The video editor: owns the open recording's project, the composed
// preview canvas, the timeline rows, the sidebar and the tools panel, the
// probe and the export job. The main window embeds exactly one.
//
// Busy: loading, the export dialog open, an export running or the host
// busy. Ready: a video is open and neither loading nor exporting.
class VideoEditor : public QMainWindow {
    Q_OBJECT

public:
    enum NoticeKind : int {
        None = 0,
        Load = 1,
        ProjectRestore = 2,
        CursorData = 3,
        Playback = 4,
        Webcam = 5,
        PictureMix = 6,
        PreviewAudio = 7,
        MediaImport = 8,
        Export = 9,
        Archive = 10,
    };

    explicit VideoEditor(QWidget* parent = nullptr);
    ~VideoEditor() override;

    // --- what the rest of the program calls -------------------------------
    bool openVideo(const QString& path);
    // Gives up an open that is still being probed or read: the video that
    // was open before stays. False when nothing was loading.
    bool cancelLoad();
    void clearVideo();
    void applyRecordingWaveformVisibility();
    void seek(qint64 timelineMs);
    bool canDeleteSelectedContent() const;
    bool deleteSelectedContent();
    void finishPresentationGesture();
    void endTimelineGesture();
    bool canRemoveSelectedClips() const;
    void setErrorNotice(const QString& text, NoticeKind kind);
    void showError(const QString& text, NoticeKind kind);
    void dismissErrorNotice();
    void applyPreferences();
    void updateControls();
    void setEmbedded(bool embedded);
    void showVideoToolSection(int section);
    void setAnnotationTool(EditorView::Tool tool);
    void setHostBusy(bool busy);

    bool busy() const;
    bool ready() const;
    bool videoOpen() const { return !videoPath.isEmpty(); }
    bool exportRunning() const;

    // --- state the main window reads ---------------------------------------
    VideoTimeline timeline;
    Document canvasDocument;
    VideoExportJob exportJob;
    EditorView* canvasView = nullptr;
    VideoToolsPanel* toolsPanel = nullptr;
    QPointer<QWidget> sidebar;
    QMediaPlayer* player = nullptr;
    NoticeKind noticeKind = None;
    bool loading = false;
    bool exportDialogOpen = false;
    QString videoPath;
    // Folders the program keeps its own data in (the archive among them):
    // no export dialog starts there. Empty: the application data location.
    QStringList privateFolders;
    qint64 playheadMs = 0;
    int currentSection = -1;
    VideoMediaInfo mediaInfo;

    // Actions the main window takes over.
    QAction* openAction = nullptr;
    QAction* undoAction = nullptr;
    QAction* redoAction = nullptr;
    QAction* splitAction = nullptr;
    QAction* removeAction = nullptr;
    QAction* exportAction = nullptr;
    QAction* captureFrameAction = nullptr;
    QAction* saveToArchiveAction = nullptr;

Q_SIGNALS:
    void videoOpened(const QString& path);
    void operationFailed(const QString& message);
    void errorNoticeCleared(const QString& message);
    void exported(const QString& path);
    void gifExported(const QString& path);
    void editingBusyChanged(bool busy);
    void propertiesChanged();
    void videoToolSectionChanged(int section);
    void editorStateChanged();
    void projectChanged();
    void thumbnailReady();
    void presentationPreviewStarted();
    void presentationPreviewDisplayed();
    void presentationPreviewFrameDisplayed(qint64 timelineMs, qint64 sourceMs);
    void frameCaptured(const QImage& image);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend struct VideoEditorInternals;

    // construction
    void buildToolbar();
    void buildWorkspace();
    void buildTimelinePane();
    void buildSidebar();
    // Hands the canvas what it asks of the composed frame.
    void installCanvasPresentation();
    class CanvasAdapter;
    std::unique_ptr<CanvasPresentation> m_canvasPresentation;
    void connectEverything();
    QVBoxLayout* addSection(const QString& name, const QString& title);
    QDoubleSpinBox* makeTimeField(const QString& name);

    // export (videoeditor_export.cpp)
public:
    bool chooseExport(bool offerGif);
protected:
    void closeEvent(QCloseEvent* event) override;
private:

    // commands
    void openCommand();
    void splitCommand();
    void removeCommand();
    void jumpToBoundary(bool next);
    void stepFrame(bool forward);
    void togglePlayback();
    void pause();
    // --- playback: segment clock, thumbnails, scrubbing, webcam picture, preview audio
    friend struct VideoPlaybackProbe;
public:
    struct DirectPlaybackSpan;
    struct WebcamFrame;
    struct PreviewMix;
private:
    void connectPlayback();
    void releasePlayback();
    void emptyPlayback();
    void installPlaybackSource(const QString& path, qint64 durationMs);
    int playbackPieceCount() const;
    qint64 pieceTimelineStart(int piece) const;
    qint64 pieceSourceStart(int piece) const;
    qint64 pieceSourceEnd(int piece) const;
    int playbackSegmentAt(qint64 timelineMs) const;
    qint64 playbackSourceTime(qint64 timelineMs, int segment) const;
    qint64 playbackTimelineTime(int segment, qint64 sourceMs) const;
    void movePlayer(qint64 sourceMs);
    void updatePlayback();
    void playerStatusChanged(int status);
    void playerStateChanged(bool playing);
    void playerErrorOccurred(int error, const QString& text);
    void restartPlayingClock(qint64 sourceMs);
    qint64 playedSourceMs() const;
    bool playerStreamEndedEarly() const;
    bool failIfStreamEndedEarly();
    bool reloadFailedSource();
    void acceptVideoFrame(const QVideoFrame& frame);
    bool frameContains(qint64 sourceMs) const;
    bool currentFrameReady() const;
    void refreshCaptureCommand();
    void updateRowPlayheads();
    void nextThumbnail();
    void stopThumbnails();
    void finishThumbnail(int exitCode, QProcess::ExitStatus exitStatus);
    void setScrubbing(bool active);
    void queueScrubSeek();
    void advanceScrubSeek();
    void issueScrubSeek(qint64 sourceMs, int deadlineMs);
    void scrubDeadlineExpired();
    void recoverScrubPair();
    void cancelScrubSeeking(bool resetRowPress);
    bool webcamUsable() const;
    int webcamCapacity() const;
    void startWebcamPlayback();
    void resetWebcamPlayback();
    void configureWebcamTrack();
    void synchronizeWebcam(qint64 sourceMs, bool force);
    void acceptWebcamFrame(const QVideoFrame& frame, quint64 generation, const QString& path);
    bool webcamFrameOfOtherTrack(const QVideoFrame& frame);
    void reloadWebcamPlayer(const QString& message);
    void webcamTimedOut();
    void failWebcam(const QString& message);
    const WebcamFrame* webcamFrameAt(qint64 sourceMs) const;
    QImage webcamImageAt(qint64 sourceMs) const;
    qint64 webcamSourceTime() const;
    bool previewHasWebcam(qint64 timelineMs) const;
    void requestPreviewMix(bool picture, QList<MediaTrack> tracks, qint64 lengthMs);
    void runPreviewMix(bool picture, quint64 serial);
    void finishPreviewMix(bool picture, quint64 serial, int exitCode, QProcess::ExitStatus exitStatus);
    void cancelPreviewMix(PreviewMix& mix);
    void installPreviewAudio(const QString& path);
    void stopPreviewAudio();
    void configurePreviewAudio();
    void syncPreviewAudio(bool force);
    void playWithFreshAudio(QMediaPlayer* target);
    void applyAudioOutputPreference();
    void setClipGain(double percent);

    // loading and closing
    void finishLoad(int exitCode, QProcess::ExitStatus exitStatus);
    void finishValidatedLoad(const VideoMediaInfo& info, VideoCursorTrack cursor, bool cursorVisible,
                             const QString& cursorError);
    void cancelSidecarJob();
    void projectChangedSlot();
    void refreshRecordingSources();
    void setRecordingSource(const QString& key, bool checked);
    void updateClipFields();
    void commitClipFields();
    void commitOverlayFields();
    void refreshOverlayFields();
    void clearMediaSelection();
    void refreshMediaSelection();
    void mirrorAnnotations();
    void updateAudioTrackVisibility();
    // timeline pane: track arrangement, clip moves, clip selection, layout
    struct RowActionTarget;
    void arrangeTracks();
    void rowAction(const RowActionTarget& target, int step);
    void updateExtraPlayheads();
    void bindMediaRow(QWidget* row, const QString& trackId);
    void showClipMovePreview(const detail::MediaClipMovePreview& preview);
    void commitClipMove(const QString& clipId, qint64 delta);
    void selectSegmentClip(int index);
    void selectMediaClip(const QString& clipId, Qt::KeyboardModifiers modifiers, qint64 timeMs);
    void updateTrackButtons();
    void queueFilmstripLayout();
    void updateFilmstripWidth();
    void applyTimelinePaneHeight();
    void syncPinnedFilmstrip();
    void changeTimelineZoom(int steps, QPointF position);
    void toggleAudioTrack(bool checked);
    void storeTimelineHeight();
    void lockTimelineHandle();
    void connectTimelinePane();
    friend struct TimelinePaneInternals;
    bool refreshMediaMix();

    // appearance
    void refreshAppearance();
    QSize canvasSize() const;

    // --- composed preview canvas, overlays on it, hover button, frame
    // capture, media import, clip pictures and the export source ----------
public:
    QImage renderCanvas(const DocumentState& state) const;
    qint64 compositionTime() const;
    qint64 editorCaptureSourceTime() const;
    bool editorCaptureReady() const;
    bool prepareEditorCapture();
    QImage thumbnail() const;
    void refreshPlaybackHover();
    void captureCurrentFrame();
    VideoExportSource exportSource() const;
    void importTrackFile(const QString& trackId, qint64 timeMs);
    void fetchTrackThumbnail(VideoFilmstrip* row, const MediaClip& clip);
    void selectOverlay(const QString& id, bool seek);
    void updateOverlayTiming(const QString& id, qint64 inMs, qint64 outMs);
    // The overlay an annotation new on the canvas becomes.
    VideoOverlay newOverlay(const Annotation& annotation) const;
    bool plainVideoAt(QPoint viewportPos) const;

private:
    QImage displayCanvas(const DocumentState& state);
    QImage previewScreenImage(const DocumentState& state, qint64 t) const;
    // A picture for the composed preview: an image, or a player frame still
    // to be converted (by the preview job, off the GUI thread). `key` stays
    // the same for one frame whether converted or not.
    struct PreviewPicture {
        QImage image;
        QVideoFrame frame;
        qint64 key = 0;
    };
    PreviewPicture previewScreen(const DocumentState& state, qint64 t) const;
    PreviewPicture previewWebcam(qint64 sourceMs) const;
    PreviewPicture previewPlayingWebcam(qint64 sourceMs) const;
    PreviewPicture webcamPicture(const WebcamFrame* found) const;
    const QImage& displayedFrameImage() const;
    void keepConvertedPictures(qint64 screenKey, const QImage& screen, qint64 webcamKey, const QImage& webcam);
    void startPresentationPreview();
    void invalidatePresentationPreview(bool keepCanvas);
    bool canRetainDisplayedFrame(bool mixChanged) const;
    void resetDisplayedGeometry();
    QList<VideoOverlay> composedOverlays(const DocumentState& state, qint64 inMs, qint64 outMs) const;
    void commitAnnotations();
    QRectF webcamCanvasRectNow() const;
    bool webcamEditableNow() const;


    // rows and window parts
    QToolBar* toolbar = nullptr;
    QWidget* workspace = nullptr;
    QLabel* noticeLabel = nullptr;
    // The notice as it was given; the label shows it breakable anywhere.
    QString noticeText;
    QSplitter* editorSplitter = nullptr;
    QWidget* timelinePane = nullptr;
    QWidget* transportBar = nullptr;
    QScrollArea* timelineScroll = nullptr;
    QWidget* timelineContents = nullptr;
    VideoFilmstrip* mainFilmstrip = nullptr;
    VideoAudioTrack* mainAudioRow = nullptr;
    VideoZoomTrack* zoomTrack = nullptr;
    VideoOverlayTrack* overlayTrack = nullptr;
    QHash<QString, QWidget*> mediaRows;
    // timeline pane: rows, gutter, cut markers, selection and pane state
    class CutMarkers* cutMarkerRow = nullptr;
    class TrackGutter* trackGutter = nullptr;
    QHash<QString, QWidget*> gutterSlots;
    QStringList laneSignature;
    QPointer<QWidget> pinnedRow;
    bool arranging = false;
    bool audioRowShown = false;
    QString selectionAnchorId;
    QString currentClipId;
    QDockWidget* dock = nullptr;
    QPushButton* playButton = nullptr;
    QPushButton* muteButton = nullptr;
    WheelSafeSlider* volumeSlider = nullptr;
    QToolButton* audioTrackToggle = nullptr;
    QLabel* timeLabel = nullptr;

    // sidebar
    QWidget* propertiesPage = nullptr;
    QLabel* sourceDetailsLabel = nullptr;
    QWidget* sourcesGroup = nullptr;
    QWidget* clipGroup = nullptr;
    QWidget* audioClipGroup = nullptr;
    QWidget* overlayControls = nullptr;
    QWidget* trackZoomGroup = nullptr;
    QDoubleSpinBox* clipInField = nullptr;
    QDoubleSpinBox* clipOutField = nullptr;
    QDoubleSpinBox* clipGainBox = nullptr;
    QDoubleSpinBox* overlayInField = nullptr;
    QDoubleSpinBox* overlayOutField = nullptr;
    QDoubleSpinBox* overlayFadeInField = nullptr;
    QDoubleSpinBox* overlayFadeOutField = nullptr;
    WheelSafeSlider* trackZoomSlider = nullptr;
    QProgressBar* exportProgress = nullptr;
    QPushButton* cancelExportButton = nullptr;
    QHash<QString, QCheckBox*> sourceBoxes;

    // media
    QAudioOutput* audioOutput = nullptr;
    QVideoSink* videoSink = nullptr;
    QMediaDevices* mediaDevices = nullptr;
    // --- playback: segment clock, thumbnails, scrubbing, webcam picture, preview audio
public:
    // One piece of the edited timeline that plays straight from the
    // playback source; its length is the same on both axes.
    struct DirectPlaybackSpan {
        qint64 timelineMs = 0;
        qint64 sourceStartMs = 0;
        qint64 sourceEndMs = 0;
        friend bool operator==(const DirectPlaybackSpan&, const DirectPlaybackSpan&) = default;
    };
    struct WebcamFrame {
        QVideoFrame frame;
        qint64 startUs = -1;
        qint64 endUs = -1;
        QImage image; // converted on first use
        qint64 serial = 0; // names the frame for the preview's requests
    };
    // One kind of rendered mix (picture or sound) and its newest run.
    struct PreviewMix {
        QList<MediaTrack> tracks;
        qint64 lengthMs = -1;
        quint64 serial = 0;
        std::shared_ptr<QTemporaryDir> directory;
        QPointer<QProcess> process;
        QByteArray errorTail; // the end of FFmpeg's error output, read as it arrives
    };
private:
    QTimer playbackTimer;
    QList<DirectPlaybackSpan> directPlaybackSpans;
    qint64 playheadSourceMs = 0;
    int playbackSegment = 0;
    bool seekPending = false;
    bool awaitingSeekArrival = false;
    bool seekedWhilePaused = false;
    QVideoFrame displayedFrame;
    bool hasDisplayedFrame = false;
    qint64 frameStartUs = -1;
    qint64 frameEndUs = -1;
    bool frameStale = false;
    int playbackAudioTrack = -1;
    // GStreamer reports the frames of files with B-frames a constant
    // amount late; the first frame of each installed source tells how much.
    qint64 playerFrameOffsetUs = 0;
    bool playerOffsetKnown = false;
    qint64 playerSeeks = 0;
    qint64 lastPlayerSeekMs = -1;
    // A player error ends GStreamer's pipeline for good; the next play or
    // seek loads the source anew (with the length it was installed with).
    bool playbackSourceFailed = false;
    bool playAfterReload = false;
    qint64 playbackSourceLengthMs = -1;
    // How far the player has played by the clock, in source time: its last
    // frame's time, or where it last began playing or was moved (-1: none
    // since the source was installed), plus the time it has played since
    // (playingClock runs while it plays). A stream that ends well short of
    // that, and of the piece being played, has lost the rest of its data.
    QElapsedTimer playingClock;
    qint64 playingClockSourceMs = -1;
    // Seeks of the main and the webcam player, one in flight each.
    PlayerSeekGate* mainSeekGate = nullptr;
    PlayerSeekGate* webcamSeekGate = nullptr;
    QProcess thumbnailProcess;
    QTimer thumbnailTimer;
    std::unique_ptr<QTemporaryDir> thumbnailDir;
    int thumbnailIndex = 0;
    bool scrubbing = false;
    bool scrubActive = false;
    bool scrubAwaitingFrame = false;
    bool scrubFramePaired = false;
    bool scrubFinalSeek = false;
    quint64 scrubGeneration = 0;
    qint64 scrubTargetSourceMs = 0;
    qint64 scrubTargetTimelineMs = 0;
    int scrubTargetSegment = -1;
    qint64 scrubPairedTimelineMs = 0;
    int scrubRetries = 0;
    qint64 webcamWaitMs = -1;
    quint64 webcamWaitGeneration = 0;
    int webcamWaitAttempts = 0;
    QTimer scrubSeekTimer;
    QTimer scrubFrameDeadline;
    QTimer scrubPairDeadline;
    QMediaPlayer* webcamPlayer = nullptr;
    QVideoSink* webcamSink = nullptr;
    // How often the webcam player was made anew for the source.
    int webcamReloads = 0;
    bool webcamReloadPending = false;
    // Frames of the screen's size in a row from the webcam player.
    int webcamScreenFrames = 0;
    mutable QList<WebcamFrame> webcamFrames;
    quint64 webcamGeneration = 0;
    qint64 webcamRequestedMs = -1;
    bool webcamFailed = false;
    QTimer webcamTimeout;
    qint64 webcamFrameOffsetUs = 0;
    bool webcamOffsetKnown = false;
    PreviewMix pictureMix;
    PreviewMix soundMix;
    QMediaPlayer* previewAudio = nullptr;
    // Where the sound mix was last put or started from, and since when.
    qint64 previewAudioSoughtMs = -1;
    QElapsedTimer previewAudioSoughtClock;

    // probe and sidecar
    QProcess probeProcess;
    QTimer probeTimer;
    QByteArray probeOutput;
    QString loadError;
    QString pendingPath;
    qint64 loadGeneration = 0;
    std::shared_ptr<std::atomic<bool>> sidecarCancel;
    QFuture<void> sidecarFuture;

    QTimer noticeTimer;
    QTimer presentationTimer;

    // --- composed preview canvas -----------------------------------------
    struct CanvasGeometry {
        QSize canvasSize{-1, -1};
        QTransform transform;
        QRectF videoRect;
    };
    struct ZoomFrameKey {
        qint64 screenKey = 0;
        qint64 webcamKey = 0;
        qint64 timeMs = -1;
        qint64 sourceMs = -1;
        VideoPresentation presentation;
        QList<Annotation> annotations;
    };
    QImage canvasImage;
    bool canvasComposed = false;
    bool canvasExact = false;
    qint64 displayedTimeMs = -1;
    qint64 displayedSourceMs = -1;
    QString displayedPlaybackPath;
    VideoPresentation displayedPresentation;
    QList<VideoOverlay> displayedOverlays;
    bool displayedWebcam = false;
    CanvasGeometry displayedGeometry;
    // The preview job's own thread, outside Qt's global pool: from there
    // Qt spreads the job's large scalings and conversions over that pool.
    QThreadPool previewPool;
    qint64 previewSerial = 0;
    qint64 previewGeneration = 0;
    bool previewRunning = false;
    bool previewPending = false;
    bool canvasDisplaying = false;
    DocumentState requestState;
    PreviewPicture requestScreen;
    PreviewPicture requestWebcam;
    VideoPresentation requestPresentation;
    qint64 requestTimeMs = -1;
    qint64 requestSourceMs = -1;
    bool requestStable = false;
    QImage zoomFrame;
    ZoomFrameKey zoomFrameKey;
    QImage thumbnailImage;
    qint64 thumbnailSerial = -1;
    QImage fallbackThumbnail;

    // overlays on the canvas
    bool mirrorSuspended = false;
    bool mirroring = false;

    // hover button
    QWidget* playbackHover = nullptr;

    // clip pictures
    QHash<QString, QImage> clipThumbnails;
    QSet<QString> pendingClipThumbnails;


    // state
    VideoMediaInfo playbackInfo;
    QString playbackPath;
    QHash<QString, QString> recordingSourceTracks;
    bool hasClickEvents = false;
    bool hasKeyEvents = false;
    // The displayed frame's picture; made from displayedFrame only where it
    // is needed, so that the GUI thread does not convert every frame.
    mutable QImage frameImage;
    mutable bool frameImagePending = false;
    mutable qint64 convertedFrameKey = 0;
    qint64 frameSerial = 0;
    qint64 webcamFrameSerial = 0;
    QImage blankFrame;
    bool hostBusy = false;
    bool embedded = false;
    bool sectionSwitching = false;
    EditorView::Tool currentTool = EditorView::Tool::select;
    QStringList selectedClipIds;
    QString selectedOverlayId;
    int overlayInsertLane = -1;
    bool fieldsRefreshing = false;
    bool clipCommitRunning = false;
    bool exportingGif = false;
    bool closeAfterExport = false;
    bool audioTrackVisible = false;
    int preferredTimelineHeight = 0;
    bool timelineLayoutQueued = false;

    // pointer gestures
    bool pointerInCanvas = false;
    QPoint hoverPos;
    bool pendingCanvasClick = false;
    bool canvasPressHeld = false;
    bool pressWasPlaying = false;
    QPoint pressPos;
    qint64 pressGeneration = 0;
    bool timelineGesturePending = false;
    QPointer<QWidget> timelineGestureTarget;
};

} // namespace glimmora
