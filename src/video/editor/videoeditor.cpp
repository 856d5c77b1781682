// How the video editor window is put together: its members in order, the
// tool bar, the transport bar, the timeline pane, the canvas, the
// connections, the tool-bar and transport commands, the embedded form, the
// sidebar page switch, the host lock and the teardown.

#include "video/editor/videoeditor.h"

#include "app/actionicon.h"
#include "app/slider.h"
#include "document/background.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videoeditor_timeline_p.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videooverlaytrack.h"
#include "video/editor/videotoolspanel.h"
#include "video/editor/videozoomtrack.h"
#include "video/mediatracks.h"
#include "app/childprocess.h"
#include "video/editor/videoeditorlog.h"

#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
#include <QAudioOutput>
#include <QDockWidget>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoSink>

#include <cmath>

namespace glimmora {

namespace {

QAction* makeAction(QObject* parent, const QString& text, const char* name)
{
    auto* action = new QAction(text, parent);
    if (name)
        action->setObjectName(QLatin1String(name));
    return action;
}

} // namespace

VideoEditor::VideoEditor(QWidget* parent)
    : QMainWindow(parent)
    , timeline(this)
    , canvasDocument(this)
    , exportJob(this)
{
    // What the editor refuses or gives up on (a file it cannot read, a
    // helper that fails) ends in operationFailed().
    connect(this, &VideoEditor::operationFailed, this,
            [](const QString& message) { qCWarning(videoEditorLog) << "video editor gave up:" << message; });
    probeProcess.setProcessChannelMode(QProcess::SeparateChannels);
    probeTimer.setSingleShot(true);
    noticeTimer.setSingleShot(true);
    noticeTimer.setInterval(6000);
    presentationTimer.setSingleShot(true);
    presentationTimer.setObjectName(QStringLiteral("videoPresentationTimer"));
    presentationTimer.setInterval(16);
    previewPool.setMaxThreadCount(1);

    setObjectName(QStringLiteral("videoEditor"));
    setWindowTitle(tr("Glimmora · Videoeditor"));
    resize(1120, 780);
    setMinimumSize(740, 540);

    buildToolbar();
    buildWorkspace();
    buildTimelinePane();
    buildSidebar();
    connectEverything();

    player = new QMediaPlayer(this);
    audioOutput = new QAudioOutput(this);
    audioOutput->setVolume(0.8f);
    player->setAudioOutput(audioOutput);
    connect(volumeSlider, &QSlider::valueChanged, audioOutput, [this](int value) { audioOutput->setVolume(value / 100.0f); });
    connect(muteButton, &QPushButton::toggled, this, [this](bool muted) {
        audioOutput->setMuted(muted);
        const QString tip = muted ? tr("Ton der Videovorschau einschalten") : tr("Vorschau stummschalten");
        muteButton->setToolTip(tip);
        muteButton->setAccessibleName(tip);
        refreshAppearance();
    });
    mediaDevices = new QMediaDevices(this);
    videoSink = new QVideoSink(this);
    player->setVideoOutput(videoSink);
    connectPlayback();

    refreshOverlayFields();
    applyPreferences();
    updateControls();
    refreshAppearance();
    qApp->installEventFilter(this);
    timelineScroll->viewport()->installEventFilter(this);
    timelineContents->installEventFilter(this);
}

VideoEditor::~VideoEditor()
{
    // The resize handle must not store a height from a half-destroyed editor.
    if (auto* handle = qobject_cast<VideoTimelineHandle*>(editorSplitter->handle(1))) {
        handle->heightChanged = nullptr;
        handle->setLocked(true);
    }
    releasePlayback();
    if (QCoreApplication::instance())
        qApp->removeEventFilter(this);
    if (timelineScroll)
        timelineScroll->viewport()->removeEventFilter(this);
    if (timelineContents)
        timelineContents->removeEventFilter(this);

    // No signal of this editor or of anything it owns may reach it while it
    // is taken apart; the sidebar may live in the main window by now.
    disconnect(this, nullptr, this, nullptr);
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
    if (sidebar && !isAncestorOf(sidebar)) {
        sidebar->disconnect(this);
        for (QObject* child : sidebar->findChildren<QObject*>())
            child->disconnect(this);
    }
    timeline.disconnect(this);
    canvasDocument.disconnect(this);
    exportJob.disconnect(this);
    probeProcess.disconnect(this);

    presentationTimer.stop();
    noticeTimer.stop();
    loading = false;
    probeTimer.stop();
    cancelSidecarJob();
    if (probeProcess.state() != QProcess::NotRunning) {
        probeProcess.kill();
        probeProcess.waitForFinished(1000);
    }
    stopThumbnails();
    resetWebcamPlayback();
    if (player)
        player->stop();

    // The canvas works on canvasDocument and the rows on the timeline,
    // both members: the widgets go first.
    delete takeCentralWidget();
    delete sidebar.data();
    // A sidecar read still on the pool holds only its own copies and the
    // shared cancel flag; wait for it so nothing outlives the program.
    if (sidecarFuture.isRunning())
        sidecarFuture.waitForFinished();
}

bool VideoEditor::exportRunning() const
{
    return exportJob.isRunning();
}

bool VideoEditor::busy() const
{
    return loading || exportDialogOpen || exportRunning() || hostBusy;
}

bool VideoEditor::ready() const
{
    return videoOpen() && !loading && !exportDialogOpen && !exportRunning();
}

void VideoEditor::buildToolbar()
{
    toolbar = addToolBar(tr("Videoschnitt"));
    toolbar->setObjectName(QStringLiteral("Videoschnitt"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    openAction = makeAction(this, tr("Video öffnen"), "videoOpen");
    openAction->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    openAction->setToolTip(tr("Eine Videodatei zur Vorschau und Bearbeitung öffnen"));
    toolbar->addAction(openAction);
    toolbar->addSeparator();

    undoAction = timeline.undoStack->createUndoAction(this, tr("Rückgängig"));
    undoAction->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    undoAction->setShortcut(QKeySequence::Undo);
    undoAction->setToolTip(tr("Letzte Schnitt- oder Einblendungsänderung rückgängig machen"));
    redoAction = timeline.undoStack->createRedoAction(this, tr("Wiederholen"));
    redoAction->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    redoAction->setShortcut(QKeySequence::Redo);
    redoAction->setToolTip(tr("Rückgängig gemachte Schnitt- oder Einblendungsänderung wiederholen"));
    toolbar->addAction(undoAction);
    toolbar->addAction(redoAction);
    toolbar->addSeparator();

    splitAction = makeAction(this, tr("✂ Teilen"), "videoSplit");
    decorateAction(splitAction, ActionIcon::SplitClip);
    splitAction->setShortcut(QKeySequence(Qt::Key_S));
    splitAction->setProperty("toolHelp", tr("Am Abspielkopf teilen"));
    addAction(splitAction);

    removeAction = makeAction(this, tr("Ausgewählte Abschnitte entfernen"), "videoRemove");
    decorateAction(removeAction, ActionIcon::Delete);
    removeAction->setProperty("toolHelp", tr("Markierte Video- und Audioabschnitte löschen (Entf)"));

    exportAction = makeAction(this, tr("Video exportieren …"), "videoExport");
    exportAction->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    exportAction->setShortcuts({QKeySequence(QKeySequence::Save), QKeySequence(QStringLiteral("Ctrl+Shift+E"))});
    exportAction->setToolTip(tr("Den Schnitt als MP4 oder einen Ausschnitt als animiertes GIF exportieren."));
    toolbar->addAction(exportAction);

    captureFrameAction = makeAction(this, tr("Frame als Aufnahme speichern"), "videoCaptureFrame");
    captureFrameAction->setToolTip(
        tr("Aktuellen Frame mit sichtbaren Einblendungen als neue Bildaufnahme im Archiv speichern"));
    saveToArchiveAction = makeAction(this, tr("Video im Archiv speichern"), "videoSaveToArchive");
    saveToArchiveAction->setToolTip(
        tr("Video mit Schnitten und Einblendungen im Archiv speichern. Das Original bleibt erhalten."));
    saveToArchiveAction->setVisible(false);
    saveToArchiveAction->setEnabled(false);
}

void VideoEditor::buildWorkspace()
{
    workspace = new QWidget(this);
    workspace->setObjectName(QStringLiteral("videoWorkspace"));
    auto* layout = new QVBoxLayout(workspace);
    layout->setContentsMargins(14, 10, 14, 12);
    layout->setSpacing(10);

    noticeLabel = new QLabel(workspace);
    noticeLabel->setObjectName(QStringLiteral("videoNotice"));
    noticeLabel->setTextFormat(Qt::PlainText);
    noticeLabel->setWordWrap(true);
    noticeLabel->hide();
    layout->addWidget(noticeLabel, 0);

    editorSplitter = new VideoEditorSplitter(Qt::Vertical, workspace);
    editorSplitter->setObjectName(QStringLiteral("videoEditorSplitter"));
    editorSplitter->setChildrenCollapsible(false);
    editorSplitter->setHandleWidth(12);
    editorSplitter->setOpaqueResize(true);
    layout->addWidget(editorSplitter, 1);

    canvasView = new EditorView(canvasDocument, editorSplitter);
    canvasView->setObjectName(QStringLiteral("videoAnnotationView"));
    canvasView->setWheelZoomEnabled(false);
    canvasView->setMinimumHeight(140);
    canvasView->viewport()->setMouseTracking(true);
    installCanvasPresentation();
    playbackHover = createPlaybackHoverOverlay(canvasView->viewport());
    editorSplitter->addWidget(canvasView);
}

void VideoEditor::buildTimelinePane()
{
    timelinePane = new QWidget(editorSplitter);
    timelinePane->setObjectName(QStringLiteral("videoTimelinePane"));
    auto* paneLayout = new QVBoxLayout(timelinePane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(10);

    transportBar = new QWidget(timelinePane);
    transportBar->setObjectName(QStringLiteral("videoTransport"));
    transportBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* bar = new QHBoxLayout(transportBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);

    const auto iconButton = [this](const char* name, const QString& tip) {
        auto* button = new QPushButton(transportBar);
        button->setObjectName(QLatin1String(name));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        return button;
    };
    const auto boundaryButton = [&](bool next) {
        QPushButton* button = next ? iconButton("videoNextBoundary", tr("Nächste Schnittgrenze (Strg: Videoende)"))
                                   : iconButton("videoPreviousBoundary",
                                                tr("Vorherige Schnittgrenze (Strg: Videoanfang)"));
        connect(button, &QPushButton::clicked, this, [this, next] { jumpToBoundary(next); });
        return button;
    };
    const auto actionButton = [this](QAction* action, const QString& name) {
        auto* button = new QToolButton(transportBar);
        button->setObjectName(name);
        button->setDefaultAction(action);
        button->setAccessibleName(action->text());
        return button;
    };

    bar->addWidget(boundaryButton(false));
    QPushButton* previous = iconButton("videoPrevious", tr("Ein Bild zurück (Pfeiltaste links)"));
    connect(previous, &QPushButton::clicked, this, [this] { stepFrame(false); });
    bar->addWidget(previous);
    playButton = new QPushButton(tr("Abspielen"), transportBar);
    playButton->setObjectName(QStringLiteral("videoPlay"));
    playButton->setToolTip(tr("Videovorschau abspielen (Leertaste)"));
    connect(playButton, &QPushButton::clicked, this, [this] { togglePlayback(); });
    bar->addWidget(playButton);
    QPushButton* next = iconButton("videoNext", tr("Ein Bild vor (Pfeiltaste rechts)"));
    connect(next, &QPushButton::clicked, this, [this] { stepFrame(true); });
    bar->addWidget(next);
    bar->addWidget(boundaryButton(true));
    bar->addWidget(actionButton(captureFrameAction, QStringLiteral("videoCaptureFrameButton")));
    bar->addWidget(actionButton(splitAction, splitAction->objectName() + QStringLiteral("Button")));
    bar->addWidget(actionButton(removeAction, removeAction->objectName() + QStringLiteral("Button")));
    QToolButton* archiveButton = actionButton(saveToArchiveAction, QStringLiteral("videoSaveToArchiveButton"));
    archiveButton->setVisible(false);
    connect(saveToArchiveAction, &QAction::changed, archiveButton,
            [this, archiveButton] { archiveButton->setVisible(saveToArchiveAction->isVisible()); });
    bar->addWidget(archiveButton);
    timeLabel = new QLabel(QStringLiteral("00:00.000 / 00:00.000"), transportBar);
    timeLabel->setObjectName(QStringLiteral("videoTime"));
    timeLabel->setMinimumWidth(185);
    bar->addWidget(timeLabel);
    bar->addStretch(1);
    muteButton = new QPushButton(transportBar);
    muteButton->setObjectName(QStringLiteral("videoMute"));
    muteButton->setCheckable(true);
    muteButton->setToolTip(tr("Vorschau stummschalten"));
    muteButton->setAccessibleName(tr("Vorschau stummschalten"));
    bar->addWidget(muteButton);
    volumeSlider = new WheelSafeSlider(Qt::Horizontal, transportBar);
    volumeSlider->setRange(0, 100);
    volumeSlider->setValue(80);
    volumeSlider->setMaximumWidth(110);
    volumeSlider->setToolTip(tr("Vorschaulautstärke"));
    bar->addWidget(volumeSlider);
    audioTrackToggle = new QToolButton(transportBar);
    audioTrackToggle->setObjectName(QStringLiteral("videoAudioTrackToggle"));
    audioTrackToggle->setCheckable(true);
    audioTrackToggle->setFixedSize(36, 36);
    audioTrackToggle->setIconSize(QSize(19, 19));
    bar->addWidget(audioTrackToggle);
    paneLayout->addWidget(transportBar);

    timelineScroll = new QScrollArea(timelinePane);
    timelineScroll->setObjectName(QStringLiteral("videoFilmstripScroll"));
    timelineScroll->setWidgetResizable(false);
    timelineScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    timelineContents = new QWidget;
    timelineContents->setObjectName(QStringLiteral("videoTimelineContents"));
    timelineContents->setAttribute(Qt::WA_StyledBackground, true);
    auto* rows = new QVBoxLayout(timelineContents);
    rows->setContentsMargins(12, 0, 0, 0);
    rows->setSpacing(4);
    mainFilmstrip = new VideoFilmstrip(&timeline, timelineContents);
    mainAudioRow = new VideoAudioTrack(&timeline, timelineContents);
    zoomTrack = new VideoZoomTrack(&timeline, timelineContents);
    zoomTrack->hide();
    overlayTrack = new VideoOverlayTrack(&timeline, timelineContents);
    overlayTrack->hide();
    for (QWidget* row : {static_cast<QWidget*>(mainFilmstrip), static_cast<QWidget*>(mainAudioRow),
                         static_cast<QWidget*>(zoomTrack), static_cast<QWidget*>(overlayTrack)})
        rows->addWidget(row);
    timelineScroll->setWidget(timelineContents);
    mediaRows.insert(QStringLiteral("video-0"), mainFilmstrip);
    mainFilmstrip->setProperty("mediaTrackId", QStringLiteral("video-0"));
    timelineScroll->setMinimumHeight(mainFilmstrip->height()
                                     + style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                                     + 2 * timelineScroll->frameWidth());
    paneLayout->addWidget(timelineScroll, 1);

    editorSplitter->addWidget(timelinePane);
    editorSplitter->setStretchFactor(0, 1);
    editorSplitter->setStretchFactor(1, 0);
    if (QSplitterHandle* handle = editorSplitter->handle(1)) {
        handle->setObjectName(QStringLiteral("videoTimelineResizeHandle"));
        handle->setAccessibleName(tr("Höhe des Zeitstrahls ändern"));
        handle->setToolTip(tr("Obere Kante ziehen, um den Zeitstrahlbereich zu vergrößern oder zu "
                              "verkleinern. Auch mit den Pfeiltasten bedienbar."));
    }

    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    space->setContext(Qt::WindowShortcut);
    connect(space, &QShortcut::activated, this, [this] { togglePlayback(); });
}

void VideoEditor::connectEverything()
{
    connect(openAction, &QAction::triggered, this, [this] { openCommand(); });
    connect(splitAction, &QAction::triggered, this, [this] { splitCommand(); });
    connect(removeAction, &QAction::triggered, this, [this] { removeCommand(); });
    connect(exportAction, &QAction::triggered, this, [this] { chooseExport(true); });
    connect(&noticeTimer, &QTimer::timeout, this, [this] { dismissErrorNotice(); });

    endWithProgram(probeProcess);
    connect(&probeProcess, &QProcess::readyReadStandardOutput, this, [this] {
        probeOutput += probeProcess.readAllStandardOutput();
        if (probeOutput.size() > kProbeOutputLimit) {
            loadError = tr("Die Video-Prüfantwort ist zu groß.");
            probeProcess.kill();
        }
    });
    connect(&probeProcess, &QProcess::readyReadStandardError, this,
            [this] { probeProcess.readAllStandardError(); });
    connect(&probeProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || !loading)
            return;
        loading = false;
        probeTimer.stop();
        showError(tr("ffprobe konnte nicht gestartet werden."), Load);
        updateControls();
        Q_EMIT editingBusyChanged(false);
    });
    connect(&probeProcess, &QProcess::finished, this, &VideoEditor::finishLoad);
    connect(&probeTimer, &QTimer::timeout, this, [this] {
        if (!loading)
            return;
        loadError = tr("Die Videoprüfung hat zu lange gedauert.");
        probeProcess.kill();
    });

    connect(&timeline, &VideoTimeline::changed, this, [this] { projectChangedSlot(); });
    connect(timeline.undoStack, &QUndoStack::indexChanged, this, [this] {
        updateControls();
        Q_EMIT editorStateChanged();
    });
    connect(timeline.undoStack, &QUndoStack::cleanChanged, this, [this](bool clean) {
        setWindowModified(!clean);
        Q_EMIT editorStateChanged();
    });

    for (auto it = sourceBoxes.cbegin(); it != sourceBoxes.cend(); ++it) {
        const QString key = it.key();
        connect(it.value(), &QCheckBox::toggled, this, [this, key](bool on) { setRecordingSource(key, on); });
    }

    connect(canvasView, &EditorView::presentationElementSelected, this, [this] {
        pause();
        pendingCanvasClick = false;
        showVideoToolSection(VideoToolsPanel::Webcam);
        if (toolsPanel->pageStack()->count() > 3)
            toolsPanel->showPage(3);
        toolsPanel->beginWebcamDrag();
    });
    connect(canvasView, &EditorView::presentationElementRectChanged, toolsPanel,
            &VideoToolsPanel::previewWebcamRect);
    connect(canvasView, &EditorView::presentationElementCancelled, toolsPanel,
            &VideoToolsPanel::cancelWebcamPreview);
    connect(toolsPanel, &VideoToolsPanel::webcamSelectionChanged, this, [this] {
        canvasView->viewport()->update();
        canvasView->cancelColorPick();
    });
    connect(toolsPanel, &VideoToolsPanel::webcamCenterRequested, this, [this](bool horizontal) {
        canvasView->commitPendingText();
        toolsPanel->finishGesture();
        pause();
        canvasView->selectAnnotation(QString());
        if (toolsPanel->pageStack()->count() > 3)
            toolsPanel->showPage(3);
        canvasView->centerSelection(horizontal);
    });
    connect(toolsPanel, &VideoToolsPanel::zoomSelectionChanged, zoomTrack, &VideoZoomTrack::setSelectedId);
    connect(toolsPanel, &VideoToolsPanel::seekRequested, this, [this](qint64 ms) {
        pause();
        seek(ms);
    });
    connect(toolsPanel, &VideoToolsPanel::previewChanged, this, [this] {
        if (!player)
            return;
        canvasView->cancelColorPick();
        if (toolsPanel->hasPendingPresentation())
            pause();
        canvasView->refreshPreview();
    });
    connect(toolsPanel, &VideoToolsPanel::zoomPreviewRequested, this, [this] {
        if (toolsPanel->pageStack()->currentIndex() == VideoToolsPanel::Zoom)
            canvasView->refreshPreview();
    });
    connect(toolsPanel, &VideoToolsPanel::sectionChanged, this, [this](VideoToolsPanel::Section section) {
        if (!sectionSwitching)
            showVideoToolSection(section);
    });
    connect(canvasView, &EditorView::toolChanged, this, [this](EditorView::Tool tool) {
        currentTool = tool;
        pause();
        if (!sectionSwitching)
            showVideoToolSection(-1);
        refreshPlaybackHover();
    });
    connect(canvasView, &EditorView::selectionChanged, this, [this](const QString& id) {
        selectedOverlayId = id;
        overlayTrack->setSelectedId(id);
        overlayTrack->update();
        if (!id.isEmpty() && currentSection >= 0) {
            toolsPanel->selectZoom(QString());
            showVideoToolSection(-1);
        } else {
            refreshOverlayFields();
            refreshPlaybackHover();
        }
        Q_EMIT propertiesChanged();
    });

    connect(mainFilmstrip, &VideoFilmstrip::selectedSegmentChanged, this, [this] {
        updateClipFields();
        updateControls();
        Q_EMIT propertiesChanged();
        Q_EMIT editorStateChanged();
    });
    connectTimelinePane();
    connect(overlayTrack, &VideoOverlayTrack::overlaySelected, this,
            [this](const QString& id) { selectOverlay(id, false); });
    connect(overlayTrack, &VideoOverlayTrack::timingRequested, this, &VideoEditor::updateOverlayTiming);
    connect(&canvasDocument, &Document::changed, this, &VideoEditor::commitAnnotations);
    connect(&presentationTimer, &QTimer::timeout, this, &VideoEditor::startPresentationPreview);
    connect(captureFrameAction, &QAction::triggered, this, &VideoEditor::captureCurrentFrame);
    connect(overlayTrack, &VideoOverlayTrack::emptyLanePressed, this, [this](int lane, qint64) {
        if (!busy())
            overlayInsertLane = lane;
    });
    connect(overlayTrack, &VideoOverlayTrack::removeRequested, this,
            [this](const QString& id) { timeline.removeOverlay(id); });

    connect(&exportJob, &VideoExportJob::progress, exportProgress, &QProgressBar::setValue);
    connect(cancelExportButton, &QPushButton::clicked, &exportJob, &VideoExportJob::cancel);
    connect(&exportJob, &VideoExportJob::failed, this, [this](const QString& message) {
        exportingGif = false;
        closeAfterExport = false;
        setErrorNotice(message, Export);
        Q_EMIT operationFailed(message);
        updateControls();
        Q_EMIT editingBusyChanged(false);
    });
    connect(&exportJob, &VideoExportJob::cancelled, this, [this] {
        exportingGif = false;
        closeAfterExport = false;
        updateControls();
        Q_EMIT editingBusyChanged(false);
        statusBar()->showMessage(tr("Export abgebrochen; vorhandene Dateien bleiben erhalten."), 6000);
    });
    connect(&exportJob, &VideoExportJob::completed, this, [this](const QString& path) {
        if (noticeKind == Export)
            dismissErrorNotice();
        if (std::exchange(exportingGif, false)) {
            updateControls();
            Q_EMIT editingBusyChanged(false);
            closeAfterExport = false;
            statusBar()->showMessage(tr("GIF gespeichert: %1").arg(path), 15000);
            Q_EMIT gifExported(path);
            return;
        }
        timeline.undoStack->setClean();
        updateControls();
        Q_EMIT editingBusyChanged(false);
        Q_EMIT exported(path);
        statusBar()->showMessage(tr("Video gespeichert: %1").arg(path), 15000);
        if (std::exchange(closeAfterExport, false))
            close();
    });
}

// --- commands ----------------------------------------------------------------

void VideoEditor::openCommand()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("Video öffnen"), QString(),
                                                      tr("Videos (*.mp4 *.mkv *.webm *.mov *.avi);;Alle Dateien (*)"));
    if (!file.isEmpty())
        openVideo(file);
}

void VideoEditor::splitCommand()
{
    if (busy() || !canvasView->commitPendingText())
        return;
    pause();
    if (timeline.split(playheadMs)) {
        setAnnotationTool(EditorView::Tool::select);
        canvasView->selectAnnotation(QString());
    } else {
        statusBar()->showMessage(tr("Zum Teilen eine Position innerhalb des Clips wählen."), 5000);
    }
}

void VideoEditor::removeCommand()
{
    if (busy() || selectedClipIds.isEmpty() || !videoOpen())
        return;
    pause();
    timeline.removeMediaClips(selectedClipIds);
}

void VideoEditor::jumpToBoundary(bool next)
{
    if (!videoOpen() || busy())
        return;
    pause();
    const qint64 length = timeline.durationMs();
    qint64 target = next ? length : 0;
    if (!(QGuiApplication::keyboardModifiers() & Qt::ControlModifier)) {
        for (const MediaTrack& track : timeline.mediaTracks()) {
            if (!track.enabled)
                continue;
            for (const MediaClip& clip : track.clips) {
                for (const qint64 boundary : {clip.startMs, clip.startMs + (clip.outMs - clip.inMs)}) {
                    if (next && boundary > playheadMs && boundary < length)
                        target = std::min(target, boundary);
                    if (!next && boundary < playheadMs && boundary > 0)
                        target = std::max(target, boundary);
                }
            }
        }
    }
    seek(target);
}

void VideoEditor::stepFrame(bool forward)
{
    pause();
    const qint64 step = std::max<qint64>(1, std::llround(1000.0 / timeline.fps));
    seek(forward ? playheadMs + step : playheadMs - step);
}

bool VideoEditor::canRemoveSelectedClips() const
{
    return ready() && !hostBusy && !selectedClipIds.isEmpty();
}

// --- embedded form, sidebar page, host lock --------------------------------------

void VideoEditor::setEmbedded(bool on)
{
    if (!on)
        return;
    embedded = true;
    setWindowFlags(Qt::Widget);
    setMinimumSize(0, 0);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar->setIconSize(QSize(20, 20));
    for (QToolButton* button : toolbar->findChildren<QToolButton*>()) {
        if (button->defaultAction())
            button->setAccessibleName(button->defaultAction()->text());
    }
    toolbar->hide();
    statusBar()->hide();
    dock->hide();
    if (sidebar && dock->widget() == sidebar) {
        dock->setWidget(nullptr);
        sidebar->setParent(this);
        sidebar->hide();
    }
    for (QAction* action : {undoAction, redoAction, exportAction, removeAction})
        action->setShortcuts({});
}

void VideoEditor::showVideoToolSection(int section)
{
    if (section < -1 || section > 3 || sectionSwitching)
        return;
    const int old = currentSection;
    if (section == -1) {
        currentSection = -1;
    } else {
        if (busy())
            return;
        sectionSwitching = true;
        currentSection = section;
        canvasView->commitPendingText();
        toolsPanel->finishGesture();
        pause();
        clearMediaSelection();
        canvasView->setTool(EditorView::Tool::select);
        canvasView->selectAnnotation(QString());
        if (section < toolsPanel->pageStack()->count())
            toolsPanel->showPage(section);
    }
    sectionSwitching = false;
    refreshOverlayFields();
    refreshPlaybackHover();
    if (currentSection != old)
        Q_EMIT videoToolSectionChanged(section);
}

void VideoEditor::setAnnotationTool(EditorView::Tool tool)
{
    pause();
    clearMediaSelection();
    toolsPanel->selectZoom(QString());
    showVideoToolSection(-1);
    canvasView->setTool(tool == EditorView::Tool::crop ? EditorView::Tool::select : tool);
}

void VideoEditor::setHostBusy(bool on)
{
    if (on) {
        if (!hostBusy)
            canvasView->finishPresentationDrag();
        hostBusy = true;
        toolsPanel->setInputLocked(true);
        canvasView->setPresentationElementHoverEnabled(false);
        pendingCanvasClick = false;
        if (timelineGestureTarget) {
            QEvent ungrab(QEvent::UngrabMouse);
            QCoreApplication::sendEvent(timelineGestureTarget, &ungrab);
        }
        if (timelineGesturePending)
            endTimelineGesture();
        if (scrubActive || scrubbing) {
            cancelScrubSeeking(true);
            seek(playheadMs);
        }
    } else {
        hostBusy = false;
        toolsPanel->setInputLocked(false);
        canvasView->setPresentationElementHoverEnabled(player->playbackState() != QMediaPlayer::PlayingState);
    }
    updateControls();
}

} // namespace glimmora
