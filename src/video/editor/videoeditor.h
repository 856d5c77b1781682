#pragma once

#include "document/document.h"
#include "editor/canvas/editorview.h"
#include "video/videoexportjob.h"
#include "video/videoexportoptions.h"
#include "video/videoproject.h"
#include "video/videotimeline.h"

#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QFuture>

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

signals:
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
    void installCanvasHooks();
    void connectEverything();
    QVBoxLayout* addSection(const QString& name, const QString& title);
    QDoubleSpinBox* makeTimeField(const QString& name);

    // export (videoeditor_export.cpp)
public:
    bool chooseExport(bool offerGif);
    VideoExportSource exportSource() const; // shared with the composed canvas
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
    void selectOverlay(const QString& id);
    void mirrorAnnotations();
    void updateAudioTrackVisibility();
    void refreshMediaMix();

    // appearance
    void refreshAppearance();
    QSize canvasSize() const;

    // rows and window parts
    QToolBar* toolbar = nullptr;
    QWidget* workspace = nullptr;
    QLabel* noticeLabel = nullptr;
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

    // state
    VideoMediaInfo playbackInfo;
    QString playbackPath;
    QHash<QString, QString> recordingSourceTracks;
    bool hasClickEvents = false;
    bool hasKeyEvents = false;
    QImage frameImage;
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
    bool annotationMirrorGuard = false;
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
