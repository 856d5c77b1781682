#pragma once

#include "document/document.h"
#include "canvas/canvaspresentation.h"
#include "canvas/editorview.h"
#include "video/videoexportjob.h"
#include "video/videoexportoptions.h"
#include "video/videoproject.h"
#include "video/videotimeline.h"
#include "video/editor/mediaclipdrag.h"
#include "video/editor/videoplaybackengine.h"
#include "video/editor/videopreviewcomposer.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <memory>

class QAction;
class QCheckBox;
class QDockWidget;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace glimmora {

class CutMarkers;
class TrackGutter;
class VideoAudioTrack;
class VideoFilmstrip;
class VideoOverlayTrack;
class VideoToolsPanel;
class VideoZoomTrack;
class WheelSafeSlider;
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
    // Plays from the playhead, or pauses: the transport's play button.
    void togglePlayback();
    bool canDeleteSelectedContent() const;
    bool deleteSelectedContent();
    void finishPresentationGesture();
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
    // The export dialog, then an export of the cut (or, where offered, of a
    // GIF); false when none started.
    bool chooseExport(bool offerGif);
    // Asks for a media file and places its streams on the track `trackId`
    // at `timeMs`.
    void importTrackFile(const QString& trackId, qint64 timeMs);
    void fetchTrackThumbnail(VideoFilmstrip* row, const MediaClip& clip);
    void captureCurrentFrame();

    bool busy() const;
    bool ready() const;
    bool videoOpen() const { return !m_videoPath.isEmpty(); }
    bool exportRunning() const;

    // --- the composed canvas, its capture and what export reads ------------
    QImage renderCanvas(const DocumentState& state) const;
    qint64 compositionTime() const;
    bool editorCaptureReady() const;
    bool prepareEditorCapture();
    QImage thumbnail() const;
    VideoExportSource exportSource() const;
    // The overlay an annotation new on the canvas becomes.
    VideoOverlay newOverlay(const Annotation& annotation) const;
    // Whether a press at `viewportPos` of the canvas hits plain video (and
    // so plays or pauses).
    bool plainVideoAt(QPoint viewportPos) const;
    // Whether the webcam picture can be placed on the canvas now, and where
    // it is there (empty: nowhere).
    bool webcamEditableNow() const;
    QRectF webcamCanvasRectNow() const;

    // --- the parts and the state the main window reads -----------------------
    // The open recording's project.
    VideoTimeline& timeline() { return m_timeline; }
    const VideoTimeline& timeline() const { return m_timeline; }
    // The canvas's document: the project's overlays as annotations.
    Document& canvasDocument() { return m_canvasDocument; }
    const Document& canvasDocument() const { return m_canvasDocument; }
    const VideoExportJob& exportJob() const { return m_exportJob; }
    // The preview's playback: the players, the playhead and scrubbing.
    VideoPlaybackEngine& playback() { return *m_playback; }
    const VideoPlaybackEngine& playback() const { return *m_playback; }
    // The composed preview the canvas shows.
    VideoPreviewComposer& preview() { return *m_composer; }
    const VideoPreviewComposer& preview() const { return *m_composer; }
    EditorView* canvasView() const { return m_canvasView; }
    VideoToolsPanel* toolsPanel() const { return m_toolsPanel; }
    // The properties sidebar; the main window may take it into its own.
    QWidget* sidebar() const { return m_sidebar; }
    NoticeKind noticeKind() const { return m_noticeKind; }
    bool loading() const { return m_loading; }
    bool exportDialogOpen() const { return m_exportDialogOpen; }
    const QString& videoPath() const { return m_videoPath; }
    const VideoMediaInfo& mediaInfo() const { return m_mediaInfo; }
    // The tools section the sidebar shows; -1: the properties page.
    int currentSection() const { return m_currentSection; }
    // Folders the program keeps its own data in (the archive among them):
    // no export dialog starts there. Empty: the application data location.
    const QStringList& privateFolders() const { return m_privateFolders; }
    void setPrivateFolders(const QStringList& folders) { m_privateFolders = folders; }
    // The media clips selected on the rows; the one a Shift press extends
    // from, and the one pressed last that is still selected.
    const QStringList& selectedClipIds() const { return m_selectedClipIds; }
    const QString& selectionAnchorId() const { return m_selectionAnchorId; }
    const QString& currentClipId() const { return m_currentClipId; }
    const QString& selectedOverlayId() const { return m_selectedOverlayId; }
    // Whether the rows show the audio tracks' waveforms.
    bool audioTrackVisible() const { return m_audioTrackVisible; }
    // The timeline pane's height the preferences keep; 0: none.
    int preferredTimelineHeight() const { return m_preferredTimelineHeight; }

    // Actions the main window takes over.
    QAction* openAction() const { return m_openAction; }
    QAction* undoAction() const { return m_undoAction; }
    QAction* redoAction() const { return m_redoAction; }
    QAction* splitAction() const { return m_splitAction; }
    QAction* removeAction() const { return m_removeAction; }
    QAction* exportAction() const { return m_exportAction; }
    QAction* captureFrameAction() const { return m_captureFrameAction; }
    QAction* saveToArchiveAction() const { return m_saveToArchiveAction; }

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
    void closeEvent(QCloseEvent* event) override;

private:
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

    // commands
    void openCommand();
    void splitCommand();
    void removeCommand();
    void jumpToBoundary(bool next);
    void stepFrame(bool forward);
    void pause();

    // playback: the engine's wiring, what its reports change in the window,
    // the filmstrip pictures and the clip volume
    void connectPlayback();
    void setScrubbing(bool active);
    void followPlayhead();
    void playingChanged(bool playing);
    void playbackSourceInstalled();
    void playbackFailed(VideoPlaybackEngine::Problem problem, const QString& message);
    void playbackRecovered(VideoPlaybackEngine::Problem problem);
    void refreshCaptureCommand();
    void updateRowPlayheads();
    void nextThumbnail();
    void stopThumbnails();
    void finishThumbnail(int exitCode, QProcess::ExitStatus exitStatus);
    void setClipGain(double percent);

    // the composed canvas: the composer's wiring, what the canvas asks of
    // it, the overlays on it and the hover button
    void connectPreview();
    QImage displayCanvas(const DocumentState& state);
    const VideoPreviewComposer::Geometry& displayedGeometry() const;
    void invalidatePresentationPreview(bool keepCanvas);
    bool canRetainDisplayedFrame(bool mixChanged) const;
    void commitAnnotations();
    void selectOverlay(const QString& id, bool seek);
    void updateOverlayTiming(const QString& id, qint64 inMs, qint64 outMs);
    void refreshPlaybackHover();

    // loading and closing
    void setLoading(bool loading);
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
    void endTimelineGesture();

    // appearance
    void refreshAppearance();
    QSize canvasSize() const;

    // Hooks of the editor's tests (videoeditor_p.h, videoeditor_timeline_p.h).
    friend void applyProbedRecording(VideoEditor& editor, const QString& path, const VideoMediaInfo& info);
    friend QFuture<void>& cursorSidecarJob(VideoEditor& editor);
    friend int filmstripPicturesTaken(const VideoEditor& editor);
    friend bool filmstripPicturesKept(const VideoEditor& editor);
    friend const QProcess& filmstripPictureProcess(const VideoEditor& editor);
    friend const QHash<QString, QImage>& clipPictures(const VideoEditor& editor);
    friend const QSet<QString>& clipPicturesUnderway(const VideoEditor& editor);
    friend void setSelectedOverlay(VideoEditor& editor, const QString& id);
    friend int pendingOverlayLane(const VideoEditor& editor);
    friend void setEditorLoading(VideoEditor& editor, bool loading);
    friend void setExportDialogShown(VideoEditor& editor, bool open);
    friend void setHostBusyFlag(VideoEditor& editor, bool busy);
    friend void hideAudioTracksFromSelection(VideoEditor& editor);
    friend void arrangeTimelineRows(VideoEditor& editor);
    friend void layOutTimelineRows(VideoEditor& editor);
    friend bool timelineLayoutQueued(const VideoEditor& editor);
    friend void clearClipSelection(VideoEditor& editor);
    friend QWidget* pinnedTimelineRow(const VideoEditor& editor);
    friend const QHash<QString, QWidget*>& timelineRows(const VideoEditor& editor);
    friend const QHash<QString, QWidget*>& timelineGutterSlots(const VideoEditor& editor);

    // the project, the canvas's document and the export
    VideoTimeline m_timeline;
    Document m_canvasDocument;
    VideoExportJob m_exportJob;
    NoticeKind m_noticeKind = None;
    bool m_loading = false;
    bool m_exportDialogOpen = false;
    QString m_videoPath;
    VideoMediaInfo m_mediaInfo;
    QStringList m_privateFolders;
    int m_currentSection = -1;

    // actions the main window takes over
    QAction* m_openAction = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
    QAction* m_splitAction = nullptr;
    QAction* m_removeAction = nullptr;
    QAction* m_exportAction = nullptr;
    QAction* m_captureFrameAction = nullptr;
    QAction* m_saveToArchiveAction = nullptr;

    // rows and window parts
    EditorView* m_canvasView = nullptr;
    VideoToolsPanel* m_toolsPanel = nullptr;
    QPointer<QWidget> m_sidebar;
    QToolBar* m_toolbar = nullptr;
    QWidget* m_workspace = nullptr;
    QLabel* m_noticeLabel = nullptr;
    // The notice as it was given; the label shows it breakable anywhere.
    QString m_noticeText;
    QSplitter* m_editorSplitter = nullptr;
    QWidget* m_timelinePane = nullptr;
    QWidget* m_transportBar = nullptr;
    QScrollArea* m_timelineScroll = nullptr;
    QWidget* m_timelineContents = nullptr;
    VideoFilmstrip* m_mainFilmstrip = nullptr;
    VideoAudioTrack* m_mainAudioRow = nullptr;
    VideoZoomTrack* m_zoomTrack = nullptr;
    VideoOverlayTrack* m_overlayTrack = nullptr;
    QHash<QString, QWidget*> m_mediaRows;
    // timeline pane: rows, gutter, cut markers, selection and pane state
    CutMarkers* m_cutMarkerRow = nullptr;
    TrackGutter* m_trackGutter = nullptr;
    QHash<QString, QWidget*> m_gutterSlots;
    QStringList m_laneSignature;
    QPointer<QWidget> m_pinnedRow;
    bool m_arranging = false;
    bool m_audioRowShown = false;
    QString m_selectionAnchorId;
    QString m_currentClipId;
    QDockWidget* m_dock = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_muteButton = nullptr;
    WheelSafeSlider* m_volumeSlider = nullptr;
    QToolButton* m_audioTrackToggle = nullptr;
    QLabel* m_timeLabel = nullptr;

    // sidebar
    QWidget* m_propertiesPage = nullptr;
    QLabel* m_sourceDetailsLabel = nullptr;
    QWidget* m_sourcesGroup = nullptr;
    QWidget* m_clipGroup = nullptr;
    QWidget* m_audioClipGroup = nullptr;
    QWidget* m_overlayControls = nullptr;
    QWidget* m_trackZoomGroup = nullptr;
    QDoubleSpinBox* m_clipInField = nullptr;
    QDoubleSpinBox* m_clipOutField = nullptr;
    QDoubleSpinBox* m_clipGainBox = nullptr;
    QDoubleSpinBox* m_overlayInField = nullptr;
    QDoubleSpinBox* m_overlayOutField = nullptr;
    QDoubleSpinBox* m_overlayFadeInField = nullptr;
    QDoubleSpinBox* m_overlayFadeOutField = nullptr;
    WheelSafeSlider* m_trackZoomSlider = nullptr;
    QProgressBar* m_exportProgress = nullptr;
    QPushButton* m_cancelExportButton = nullptr;
    QHash<QString, QCheckBox*> m_sourceBoxes;

    // The preview's playback; made once the window's parts are built.
    std::unique_ptr<VideoPlaybackEngine> m_playback;
    QProcess m_thumbnailProcess;
    QTimer m_thumbnailTimer;
    std::unique_ptr<QTemporaryDir> m_thumbnailDir;
    int m_thumbnailIndex = 0;

    // probe and sidecar
    QProcess m_probeProcess;
    QTimer m_probeTimer;
    QByteArray m_probeOutput;
    QString m_loadError;
    QString m_pendingPath;
    qint64 m_loadGeneration = 0;
    std::shared_ptr<std::atomic<bool>> m_sidecarCancel;
    QFuture<void> m_sidecarFuture;

    QTimer m_noticeTimer;

    // The composed preview; made with the playback.
    std::unique_ptr<VideoPreviewComposer> m_composer;

    // overlays on the canvas
    bool m_mirrorSuspended = false;
    bool m_mirroring = false;

    // hover button
    QWidget* m_playbackHover = nullptr;

    // clip pictures
    QHash<QString, QImage> m_clipThumbnails;
    QSet<QString> m_pendingClipThumbnails;

    // state
    QHash<QString, QString> m_recordingSourceTracks;
    bool m_hasClickEvents = false;
    bool m_hasKeyEvents = false;
    bool m_hostBusy = false;
    bool m_embedded = false;
    bool m_sectionSwitching = false;
    EditorView::Tool m_currentTool = EditorView::Tool::select;
    QStringList m_selectedClipIds;
    QString m_selectedOverlayId;
    int m_overlayInsertLane = -1;
    bool m_fieldsRefreshing = false;
    bool m_clipCommitRunning = false;
    bool m_exportingGif = false;
    bool m_closeAfterExport = false;
    bool m_audioTrackVisible = false;
    int m_preferredTimelineHeight = 0;
    bool m_timelineLayoutQueued = false;

    // pointer gestures
    bool m_pointerInCanvas = false;
    QPoint m_hoverPos;
    bool m_pendingCanvasClick = false;
    bool m_canvasPressHeld = false;
    bool m_pressWasPlaying = false;
    QPoint m_pressPos;
    qint64 m_pressGeneration = 0;
    bool m_timelineGesturePending = false;
    QPointer<QWidget> m_timelineGestureTarget;
};

} // namespace glimmora
