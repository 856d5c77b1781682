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
#include <QDockWidget>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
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

#include <cmath>

namespace glimmora {

namespace {

// Assembles the editor window from its parts and then routes the signals between them. The
// constructor makes the actions, the canvas and the timeline pane first, because the connections
// use pointers that the build steps set. The split, remove and jump commands check busy(), pause
// playback and then change m_timeline or seek; changes come back through the signals of the
// timeline and its undo stack. m_currentSection records the open sidebar page, and
// m_sectionSwitching keeps a page switch from triggering itself. setHostBusy() adds a lock from
// outside on top of loading and exporting.
QAction* makeAction(QObject* parent, const QString& text, const char* name)
{
    auto* action = new QAction(text, parent);
    if (name)
        action->setObjectName(QLatin1String(name));
    return action;
}

} // namespace

// The order of the build steps matters: buildTimelinePane() puts actions from buildToolbar() on
// its buttons and hangs its pane into the splitter from buildWorkspace().
VideoEditor::VideoEditor(QWidget* parent)
    : QMainWindow(parent)
    , m_timeline(this)
    , m_canvasDocument(this)
    , m_exportJob(this)
{
    // What the editor refuses or gives up on (a file it cannot read, a
    // helper that fails) ends in operationFailed().
    connect(this, &VideoEditor::operationFailed, this,
            [](const QString& message) { qCWarning(videoEditorLog) << "video editor gave up:" << message; });
    m_probeProcess.setProcessChannelMode(QProcess::SeparateChannels);
    m_probeTimer.setSingleShot(true);
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(6000);

    setObjectName(QStringLiteral("videoEditor"));
    setWindowTitle(tr("Glimmora · Videoeditor"));
    resize(1120, 780);
    setMinimumSize(740, 540);

    buildToolbar();
    buildWorkspace();
    buildTimelinePane();
    buildSidebar();
    connectEverything();

    connectPlayback();
    connectPreview();

    refreshOverlayFields();
    applyPreferences();
    updateControls();
    refreshAppearance();
    // The filters come last, so events cannot reach a half-built editor through them. The one on
    // qApp sees the events of the whole application, which is why the destructor takes it off
    // before anything is dismantled.
    qApp->installEventFilter(this);
    m_timelineScroll->viewport()->installEventFilter(this);
    m_timelineContents->installEventFilter(this);
}

// Works from the outside in: first the inputs (handle, playback, filters, signals), then the
// running helpers, then the widgets, so each step meets objects that still exist.
VideoEditor::~VideoEditor()
{
    // The resize handle must not store a height from a half-destroyed editor.
    if (auto* handle = qobject_cast<VideoTimelineHandle*>(m_editorSplitter->handle(1))) {
        handle->heightChanged = nullptr;
        handle->setLocked(true);
    }
    m_playback->release();
    stopThumbnails();
    // The application object may already be gone when the editor is destroyed, and qApp would then
    // be null.
    if (QCoreApplication::instance())
        qApp->removeEventFilter(this);
    if (m_timelineScroll)
        m_timelineScroll->viewport()->removeEventFilter(this);
    if (m_timelineContents)
        m_timelineContents->removeEventFilter(this);

    // No signal of this editor or of anything it owns may reach it while it
    // is taken apart; the sidebar may live in the main window by now.
    disconnect(this, nullptr, this, nullptr);
    // findChildren() also descends into children of children, but it cannot find a sidebar that
    // was moved under another window, so that one is walked separately below.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
    if (m_sidebar && !isAncestorOf(m_sidebar)) {
        m_sidebar->disconnect(this);
        for (QObject* child : m_sidebar->findChildren<QObject*>())
            child->disconnect(this);
    }
    m_timeline.disconnect(this);
    m_canvasDocument.disconnect(this);
    m_exportJob.disconnect(this);
    m_probeProcess.disconnect(this);

    m_noticeTimer.stop();
    // Set directly instead of through setLoading(), which would call into the playback released
    // above.
    m_loading = false;
    m_probeTimer.stop();
    cancelSidecarJob();
    if (m_probeProcess.state() != QProcess::NotRunning) {
        // The signals are cut by now, so finishLoad() does not run for this kill. The wait is
        // limited to one second to keep closing from hanging.
        m_probeProcess.kill();
        m_probeProcess.waitForFinished(1000);
    }
    stopThumbnails();

    // The canvas works on canvasDocument and the rows on the timeline,
    // both members: the widgets go first.
    delete takeCentralWidget();
    delete m_sidebar.data();
    // A sidecar read still on the pool holds only its own copies and the
    // shared cancel flag; wait for it so nothing outlives the program.
    if (m_sidecarFuture.isRunning())
        m_sidecarFuture.waitForFinished();
}

void VideoEditor::setLoading(bool on)
{
    m_loading = on;
    // Keeps the playback's own flag in step with m_loading. Without a playback object the editor's
    // flag changes alone.
    if (m_playback)
        m_playback->setLoading(on);
}

bool VideoEditor::exportRunning() const
{
    return m_exportJob.isRunning();
}

bool VideoEditor::busy() const
{
    // One of the four conditions is enough to block editing. ready() leaves m_hostBusy out, so
    // with a video open and nothing but the host lock set, busy() and ready() are both true.
    return m_loading || m_exportDialogOpen || exportRunning() || m_hostBusy;
}

bool VideoEditor::ready() const
{
    return videoOpen() && !m_loading && !m_exportDialogOpen && !exportRunning();
}

// Makes more actions than the bar shows: split, remove, capture and archive get their buttons
// later in buildTimelinePane(), so they must exist before it runs.
void VideoEditor::buildToolbar()
{
    m_toolbar = addToolBar(tr("Videoschnitt"));
    m_toolbar->setObjectName(QStringLiteral("Videoschnitt"));
    m_toolbar->setMovable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    m_openAction = makeAction(this, tr("Video öffnen"), "videoOpen");
    m_openAction->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    m_openAction->setToolTip(tr("Eine Videodatei zur Vorschau und Bearbeitung öffnen"));
    m_toolbar->addAction(m_openAction);
    m_toolbar->addSeparator();

    // Made by the undo stack, the undo and redo actions follow it by themselves: they are enabled
    // while there is a step to take, and their text gains the name of that step.
    m_undoAction = m_timeline.undoStack->createUndoAction(this, tr("Rückgängig"));
    m_undoAction->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    m_undoAction->setShortcut(QKeySequence::Undo);
    m_undoAction->setToolTip(tr("Letzte Schnitt- oder Einblendungsänderung rückgängig machen"));
    m_redoAction = m_timeline.undoStack->createRedoAction(this, tr("Wiederholen"));
    m_redoAction->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    m_redoAction->setShortcut(QKeySequence::Redo);
    m_redoAction->setToolTip(tr("Rückgängig gemachte Schnitt- oder Einblendungsänderung wiederholen"));
    m_toolbar->addAction(m_undoAction);
    m_toolbar->addAction(m_redoAction);
    m_toolbar->addSeparator();

    m_splitAction = makeAction(this, tr("✂ Teilen"), "videoSplit");
    decorateAction(m_splitAction, ActionIcon::SplitClip);
    m_splitAction->setShortcut(QKeySequence(Qt::Key_S));
    m_splitAction->setProperty("toolHelp", tr("Am Abspielkopf teilen"));
    // The split action is not on the tool bar, so it is added to the window itself; a shortcut
    // works through a widget that holds the action.
    addAction(m_splitAction);

    m_removeAction = makeAction(this, tr("Ausgewählte Abschnitte entfernen"), "videoRemove");
    decorateAction(m_removeAction, ActionIcon::Delete);
    m_removeAction->setProperty("toolHelp", tr("Markierte Video- und Audioabschnitte löschen (Entf)"));

    m_exportAction = makeAction(this, tr("Video exportieren …"), "videoExport");
    m_exportAction->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    m_exportAction->setShortcuts({QKeySequence(QKeySequence::Save), QKeySequence(QStringLiteral("Ctrl+Shift+E"))});
    m_exportAction->setToolTip(tr("Den Schnitt als MP4 oder einen Ausschnitt als animiertes GIF exportieren."));
    m_toolbar->addAction(m_exportAction);

    m_captureFrameAction = makeAction(this, tr("Frame als Aufnahme speichern"), "videoCaptureFrame");
    m_captureFrameAction->setToolTip(
        tr("Aktuellen Frame mit sichtbaren Einblendungen als neue Bildaufnahme im Archiv speichern"));
    m_saveToArchiveAction = makeAction(this, tr("Video im Archiv speichern"), "videoSaveToArchive");
    m_saveToArchiveAction->setToolTip(
        tr("Video mit Schnitten und Einblendungen im Archiv speichern. Das Original bleibt erhalten."));
    // Starts hidden and disabled. Its button in the transport bar follows the visible state
    // through the changed() signal of the action.
    m_saveToArchiveAction->setVisible(false);
    m_saveToArchiveAction->setEnabled(false);
}

void VideoEditor::buildWorkspace()
{
    m_workspace = new QWidget(this);
    m_workspace->setObjectName(QStringLiteral("videoWorkspace"));
    auto* layout = new QVBoxLayout(m_workspace);
    layout->setContentsMargins(14, 10, 14, 12);
    layout->setSpacing(10);

    m_noticeLabel = new QLabel(m_workspace);
    m_noticeLabel->setObjectName(QStringLiteral("videoNotice"));
    // As plain text, a message with an angle bracket in it is shown as it is and not read as
    // markup.
    m_noticeLabel->setTextFormat(Qt::PlainText);
    m_noticeLabel->setWordWrap(true);
    m_noticeLabel->hide();
    layout->addWidget(m_noticeLabel, 0);

    m_editorSplitter = new VideoEditorSplitter(Qt::Vertical, m_workspace);
    m_editorSplitter->setObjectName(QStringLiteral("videoEditorSplitter"));
    // With collapsing off, a drag of the handle stops at the minimum heights, 140 pixels for the
    // canvas, instead of folding a part away.
    m_editorSplitter->setChildrenCollapsible(false);
    m_editorSplitter->setHandleWidth(12);
    m_editorSplitter->setOpaqueResize(true);
    layout->addWidget(m_editorSplitter, 1);

    m_canvasView = new EditorView(m_canvasDocument, m_editorSplitter);
    m_canvasView->setObjectName(QStringLiteral("videoAnnotationView"));
    m_canvasView->setWheelZoomEnabled(false);
    m_canvasView->setMinimumHeight(140);
    m_canvasView->viewport()->setMouseTracking(true);
    installCanvasPresentation();
    m_playbackHover = createPlaybackHoverOverlay(m_canvasView->viewport());
    m_editorSplitter->addWidget(m_canvasView);
}

void VideoEditor::buildTimelinePane()
{
    m_timelinePane = new QWidget(m_editorSplitter);
    m_timelinePane->setObjectName(QStringLiteral("videoTimelinePane"));
    auto* paneLayout = new QVBoxLayout(m_timelinePane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(10);

    m_transportBar = new QWidget(m_timelinePane);
    m_transportBar->setObjectName(QStringLiteral("videoTransport"));
    m_transportBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* bar = new QHBoxLayout(m_transportBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);

    const auto iconButton = [this](const char* name, const QString& tip) {
        auto* button = new QPushButton(m_transportBar);
        button->setObjectName(QLatin1String(name));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        return button;
    };
    const auto boundaryButton = [&](bool next) {
        // The button outlives this function, so its click handler copies next. The outer lambda
        // may use references, because it is called within this function alone.
        QPushButton* button = next ? iconButton("videoNextBoundary", tr("Nächste Schnittgrenze (Strg: Videoende)"))
                                   : iconButton("videoPreviousBoundary",
                                                tr("Vorherige Schnittgrenze (Strg: Videoanfang)"));
        connect(button, &QPushButton::clicked, this, [this, next] { jumpToBoundary(next); });
        return button;
    };
    const auto actionButton = [this](QAction* action, const QString& name) {
        auto* button = new QToolButton(m_transportBar);
        button->setObjectName(name);
        // The button takes icon, tool tip, enabled state and click from the action. The accessible
        // name is copied once, so a later change of the action's text does not reach it.
        button->setDefaultAction(action);
        button->setAccessibleName(action->text());
        return button;
    };

    bar->addWidget(boundaryButton(false));
    QPushButton* previous = iconButton("videoPrevious", tr("Ein Bild zurück (Pfeiltaste links)"));
    connect(previous, &QPushButton::clicked, this, [this] { stepFrame(false); });
    bar->addWidget(previous);
    m_playButton = new QPushButton(tr("Abspielen"), m_transportBar);
    m_playButton->setObjectName(QStringLiteral("videoPlay"));
    m_playButton->setToolTip(tr("Videovorschau abspielen (Leertaste)"));
    connect(m_playButton, &QPushButton::clicked, this, [this] { togglePlayback(); });
    bar->addWidget(m_playButton);
    QPushButton* next = iconButton("videoNext", tr("Ein Bild vor (Pfeiltaste rechts)"));
    connect(next, &QPushButton::clicked, this, [this] { stepFrame(true); });
    bar->addWidget(next);
    bar->addWidget(boundaryButton(true));
    bar->addWidget(actionButton(m_captureFrameAction, QStringLiteral("videoCaptureFrameButton")));
    bar->addWidget(actionButton(m_splitAction, m_splitAction->objectName() + QStringLiteral("Button")));
    bar->addWidget(actionButton(m_removeAction, m_removeAction->objectName() + QStringLiteral("Button")));
    QToolButton* archiveButton = actionButton(m_saveToArchiveAction, QStringLiteral("videoSaveToArchiveButton"));
    archiveButton->setVisible(false);
    // A tool button does not take over the visibility of its default action, so each change of the
    // action is passed on by hand.
    connect(m_saveToArchiveAction, &QAction::changed, archiveButton,
            [this, archiveButton] { archiveButton->setVisible(m_saveToArchiveAction->isVisible()); });
    bar->addWidget(archiveButton);
    m_timeLabel = new QLabel(QStringLiteral("00:00.000 / 00:00.000"), m_transportBar);
    m_timeLabel->setObjectName(QStringLiteral("videoTime"));
    m_timeLabel->setMinimumWidth(185);
    bar->addWidget(m_timeLabel);
    bar->addStretch(1);
    m_muteButton = new QPushButton(m_transportBar);
    m_muteButton->setObjectName(QStringLiteral("videoMute"));
    m_muteButton->setCheckable(true);
    m_muteButton->setToolTip(tr("Vorschau stummschalten"));
    m_muteButton->setAccessibleName(tr("Vorschau stummschalten"));
    bar->addWidget(m_muteButton);
    m_volumeSlider = new WheelSafeSlider(Qt::Horizontal, m_transportBar);
    m_volumeSlider->setRange(0, 100);
    m_volumeSlider->setValue(80);
    m_volumeSlider->setMaximumWidth(110);
    m_volumeSlider->setToolTip(tr("Vorschaulautstärke"));
    bar->addWidget(m_volumeSlider);
    m_audioTrackToggle = new QToolButton(m_transportBar);
    m_audioTrackToggle->setObjectName(QStringLiteral("videoAudioTrackToggle"));
    m_audioTrackToggle->setCheckable(true);
    m_audioTrackToggle->setFixedSize(36, 36);
    m_audioTrackToggle->setIconSize(QSize(19, 19));
    bar->addWidget(m_audioTrackToggle);
    paneLayout->addWidget(m_transportBar);

    m_timelineScroll = new QScrollArea(m_timelinePane);
    m_timelineScroll->setObjectName(QStringLiteral("videoFilmstripScroll"));
    // The contents keep a size of their own instead of being fitted to the view, so a long
    // timeline can be scrolled.
    m_timelineScroll->setWidgetResizable(false);
    m_timelineScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_timelineContents = new QWidget;
    m_timelineContents->setObjectName(QStringLiteral("videoTimelineContents"));
    m_timelineContents->setAttribute(Qt::WA_StyledBackground, true);
    auto* rows = new QVBoxLayout(m_timelineContents);
    rows->setContentsMargins(12, 0, 0, 0);
    rows->setSpacing(4);
    m_mainFilmstrip = new VideoFilmstrip(&m_timeline, m_timelineContents);
    m_mainAudioRow = new VideoAudioTrack(&m_timeline, m_timelineContents);
    m_zoomTrack = new VideoZoomTrack(&m_timeline, m_timelineContents);
    m_zoomTrack->hide();
    m_overlayTrack = new VideoOverlayTrack(&m_timeline, m_timelineContents);
    m_overlayTrack->hide();
    // The casts give the list one element type, which the loop needs. The order here is the order
    // of the rows from top to bottom.
    for (QWidget* row : {static_cast<QWidget*>(m_mainFilmstrip), static_cast<QWidget*>(m_mainAudioRow),
                         static_cast<QWidget*>(m_zoomTrack), static_cast<QWidget*>(m_overlayTrack)})
        rows->addWidget(row);
    m_timelineScroll->setWidget(m_timelineContents);
    m_mediaRows.insert(QStringLiteral("video-0"), m_mainFilmstrip);
    m_mainFilmstrip->setProperty("mediaTrackId", QStringLiteral("video-0"));
    // Leaves room for the whole filmstrip, a horizontal scroll bar below it and the frame at top
    // and bottom: a strip of 60 pixels, a bar of 14 and a frame of 1 would give 76.
    m_timelineScroll->setMinimumHeight(m_mainFilmstrip->height()
                                     + style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                                     + 2 * m_timelineScroll->frameWidth());
    paneLayout->addWidget(m_timelineScroll, 1);

    m_editorSplitter->addWidget(m_timelinePane);
    // Extra window height goes to the canvas, as the timeline pane has a stretch of 0 and keeps
    // its height.
    m_editorSplitter->setStretchFactor(0, 1);
    m_editorSplitter->setStretchFactor(1, 0);
    // Handle 1 lies in front of the second widget, so it is the one between canvas and pane, and
    // it exists now that both have been added.
    if (QSplitterHandle* handle = m_editorSplitter->handle(1)) {
        handle->setObjectName(QStringLiteral("videoTimelineResizeHandle"));
        handle->setAccessibleName(tr("Höhe des Zeitstrahls ändern"));
        handle->setToolTip(tr("Obere Kante ziehen, um den Zeitstrahlbereich zu vergrößern oder zu "
                              "verkleinern. Auch mit den Pfeiltasten bedienbar."));
    }

    // Works wherever the focus is within the window, unless the focused widget claims the key for
    // itself, as a text field does when one types a space.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    space->setContext(Qt::WindowShortcut);
    connect(space, &QShortcut::activated, this, [this] { togglePlayback(); });
}

void VideoEditor::connectEverything()
{
    connect(m_openAction, &QAction::triggered, this, [this] { openCommand(); });
    connect(m_splitAction, &QAction::triggered, this, [this] { splitCommand(); });
    connect(m_removeAction, &QAction::triggered, this, [this] { removeCommand(); });
    connect(m_exportAction, &QAction::triggered, this, [this] { chooseExport(true); });
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] { dismissErrorNotice(); });

    endWithProgram(m_probeProcess);
    connect(&m_probeProcess, &QProcess::readyReadStandardOutput, this, [this] {
        m_probeOutput += m_probeProcess.readAllStandardOutput();
        // Checked after each read, so a flood of output ends the probe early. kill() leads to
        // finished() and so to finishLoad(), which is why m_loadError is set first.
        if (m_probeOutput.size() > kProbeOutputLimit) {
            m_loadError = tr("Die Video-Prüfantwort ist zu groß.");
            m_probeProcess.kill();
        }
    });
    // Read and dropped, so the unused error output does not pile up in the process object.
    connect(&m_probeProcess, &QProcess::readyReadStandardError, this,
            [this] { m_probeProcess.readAllStandardError(); });
    connect(&m_probeProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A process that could not start sends no finished(), so finishLoad() will not run and the
        // loading has to be ended here. Other errors are passed over.
        if (error != QProcess::FailedToStart || !m_loading)
            return;
        // The flag falls before the controls are refreshed and before listeners hear that the
        // editor is free, so busy() already reflects it when they ask.
        setLoading(false);
        m_probeTimer.stop();
        showError(tr("ffprobe konnte nicht gestartet werden."), Load);
        updateControls();
        Q_EMIT editingBusyChanged(false);
    });
    connect(&m_probeProcess, &QProcess::finished, this, &VideoEditor::finishLoad);
    connect(&m_probeTimer, &QTimer::timeout, this, [this] {
        if (!m_loading)
            return;
        m_loadError = tr("Die Videoprüfung hat zu lange gedauert.");
        m_probeProcess.kill();
    });

    connect(&m_timeline, &VideoTimeline::changed, this, [this] { projectChangedSlot(); });
    // indexChanged() covers undo, redo and new steps alike, so one handler follows each move
    // through the history.
    connect(m_timeline.undoStack, &QUndoStack::indexChanged, this, [this] {
        updateControls();
        Q_EMIT editorStateChanged();
    });
    connect(m_timeline.undoStack, &QUndoStack::cleanChanged, this, [this](bool clean) {
        setWindowModified(!clean);
        Q_EMIT editorStateChanged();
    });

    // Connects the boxes that exist at this point. The key is copied into the handler, because the
    // iterator is gone by the time a box is toggled.
    for (auto it = m_sourceBoxes.cbegin(); it != m_sourceBoxes.cend(); ++it) {
        const QString key = it.key();
        connect(it.value(), &QCheckBox::toggled, this, [this, key](bool on) { setRecordingSource(key, on); });
    }

    connect(m_canvasView, &EditorView::presentationElementSelected, this, [this] {
        pause();
        m_pendingCanvasClick = false;
        showVideoToolSection(VideoToolsPanel::Webcam);
        if (m_toolsPanel->pageStack()->count() > 3)
            m_toolsPanel->showPage(3);
        // Comes last, because showVideoToolSection() finishes the panel's running gesture and
        // would end a drag begun before it.
        m_toolsPanel->beginWebcamDrag();
    });
    connect(m_canvasView, &EditorView::presentationElementRectChanged, m_toolsPanel,
            &VideoToolsPanel::previewWebcamRect);
    connect(m_canvasView, &EditorView::presentationElementCancelled, m_toolsPanel,
            &VideoToolsPanel::cancelWebcamPreview);
    connect(m_toolsPanel, &VideoToolsPanel::webcamSelectionChanged, this, [this] {
        m_canvasView->viewport()->update();
        m_canvasView->cancelColorPick();
    });
    connect(m_toolsPanel, &VideoToolsPanel::webcamCenterRequested, this, [this](bool horizontal) {
        // Open text and a running gesture are settled before the selection changes, and the
        // annotation selection is emptied before centerSelection() is called.
        m_canvasView->commitPendingText();
        m_toolsPanel->finishGesture();
        pause();
        m_canvasView->selectAnnotation(QString());
        if (m_toolsPanel->pageStack()->count() > 3)
            m_toolsPanel->showPage(3);
        m_canvasView->centerSelection(horizontal);
    });
    connect(m_toolsPanel, &VideoToolsPanel::zoomSelectionChanged, m_zoomTrack, &VideoZoomTrack::setSelectedId);
    connect(m_toolsPanel, &VideoToolsPanel::seekRequested, this, [this](qint64 ms) {
        pause();
        seek(ms);
    });
    connect(m_toolsPanel, &VideoToolsPanel::previewChanged, this, [this] {
        if (!m_playback)
            return;
        m_canvasView->cancelColorPick();
        // A change still pending in the panel is shown on a still picture, so playback stops
        // before the preview is redrawn.
        if (m_toolsPanel->hasPendingPresentation())
            pause();
        m_canvasView->refreshPreview();
    });
    connect(m_toolsPanel, &VideoToolsPanel::zoomPreviewRequested, this, [this] {
        if (m_toolsPanel->pageStack()->currentIndex() == VideoToolsPanel::Zoom)
            m_canvasView->refreshPreview();
    });
    connect(m_toolsPanel, &VideoToolsPanel::sectionChanged, this, [this](VideoToolsPanel::Section section) {
        // showVideoToolSection() switches the panel's page itself; while the flag is set, the
        // signal that comes back from the panel is ignored.
        if (!m_sectionSwitching)
            showVideoToolSection(section);
    });
    connect(m_canvasView, &EditorView::toolChanged, this, [this](EditorView::Tool tool) {
        m_currentTool = tool;
        pause();
        // A tool picked by the user closes the open page. The select tool that is set during a
        // page switch must not do so, or the switch would undo itself.
        if (!m_sectionSwitching)
            showVideoToolSection(-1);
        refreshPlaybackHover();
    });
    connect(m_canvasView, &EditorView::selectionChanged, this, [this](const QString& id) {
        m_selectedOverlayId = id;
        m_overlayTrack->setSelectedId(id);
        m_overlayTrack->update();
        // Choosing an annotation while a page is open closes the page. showVideoToolSection(-1)
        // also refreshes the overlay fields and the hover, so the other branch has to do both by
        // itself.
        if (!id.isEmpty() && m_currentSection >= 0) {
            m_toolsPanel->selectZoom(QString());
            showVideoToolSection(-1);
        } else {
            refreshOverlayFields();
            refreshPlaybackHover();
        }
        Q_EMIT propertiesChanged();
    });

    connect(m_mainFilmstrip, &VideoFilmstrip::selectedSegmentChanged, this, [this] {
        updateClipFields();
        updateControls();
        Q_EMIT propertiesChanged();
        Q_EMIT editorStateChanged();
    });
    connectTimelinePane();
    connect(m_overlayTrack, &VideoOverlayTrack::overlaySelected, this,
            [this](const QString& id) { selectOverlay(id, false); });
    connect(m_overlayTrack, &VideoOverlayTrack::timingRequested, this, &VideoEditor::updateOverlayTiming);
    connect(&m_canvasDocument, &Document::changed, this, &VideoEditor::commitAnnotations);
    connect(m_captureFrameAction, &QAction::triggered, this, &VideoEditor::captureCurrentFrame);
    connect(m_overlayTrack, &VideoOverlayTrack::emptyLanePressed, this, [this](int lane, qint64) {
        if (!busy())
            m_overlayInsertLane = lane;
    });
    connect(m_overlayTrack, &VideoOverlayTrack::removeRequested, this,
            [this](const QString& id) { m_timeline.removeOverlay(id); });

    connect(&m_exportJob, &VideoExportJob::progress, m_exportProgress, &QProgressBar::setValue);
    connect(m_cancelExportButton, &QPushButton::clicked, &m_exportJob, &VideoExportJob::cancel);
    connect(&m_exportJob, &VideoExportJob::failed, this, [this](const QString& message) {
        // Both flags are dropped, here and on cancelling, so an export that did not succeed cannot
        // close the window and the next one is not taken for a GIF.
        m_exportingGif = false;
        m_closeAfterExport = false;
        setErrorNotice(message, Export);
        Q_EMIT operationFailed(message);
        updateControls();
        Q_EMIT editingBusyChanged(false);
    });
    connect(&m_exportJob, &VideoExportJob::cancelled, this, [this] {
        m_exportingGif = false;
        m_closeAfterExport = false;
        updateControls();
        Q_EMIT editingBusyChanged(false);
        statusBar()->showMessage(tr("Export abgebrochen; vorhandene Dateien bleiben erhalten."), 6000);
    });
    connect(&m_exportJob, &VideoExportJob::completed, this, [this](const QString& path) {
        if (m_noticeKind == Export)
            dismissErrorNotice();
        // std::exchange() reads the flag and clears it in one step. A GIF neither marks the undo
        // stack as saved nor closes the window, so unsaved cuts stay marked as unsaved.
        if (std::exchange(m_exportingGif, false)) {
            updateControls();
            Q_EMIT editingBusyChanged(false);
            m_closeAfterExport = false;
            statusBar()->showMessage(tr("GIF gespeichert: %1").arg(path), 15000);
            Q_EMIT gifExported(path);
            return;
        }
        // If there were unsaved steps, this fires cleanChanged(), which takes the modified mark
        // off the window before close() is called.
        m_timeline.undoStack->setClean();
        updateControls();
        Q_EMIT editingBusyChanged(false);
        Q_EMIT exported(path);
        statusBar()->showMessage(tr("Video gespeichert: %1").arg(path), 15000);
        // Closing waits until the listeners have had their signals. The flag is cleared first, so
        // a close that is refused is not repeated after the next export.
        if (std::exchange(m_closeAfterExport, false))
            close();
    });
}

// --- commands ----------------------------------------------------------------

void VideoEditor::openCommand()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("Video öffnen"), QString(),
                                                      tr("Videos (*.mp4 *.mkv *.webm *.mov *.avi);;Alle Dateien (*)"));
    // A cancelled dialog returns an empty string, which leaves the current video alone.
    if (!file.isEmpty())
        openVideo(file);
}

void VideoEditor::splitCommand()
{
    // busy() is asked first, so a locked editor does not touch an open text field. If the text
    // cannot be committed, the split does not take place.
    if (busy() || !m_canvasView->commitPendingText())
        return;
    pause();
    if (m_timeline.split(m_playback->playheadMs())) {
        setAnnotationTool(EditorView::Tool::select);
        m_canvasView->selectAnnotation(QString());
    } else {
        statusBar()->showMessage(tr("Zum Teilen eine Position innerhalb des Clips wählen."), 5000);
    }
}

void VideoEditor::removeCommand()
{
    if (busy() || m_selectedClipIds.isEmpty() || !videoOpen())
        return;
    pause();
    m_timeline.removeMediaClips(m_selectedClipIds);
}

void VideoEditor::jumpToBoundary(bool next)
{
    if (!videoOpen() || busy())
        return;
    pause();
    const qint64 length = m_timeline.durationMs();
    // The end or the start of the timeline is the fallback. With Ctrl held the search below is
    // skipped, so the fallback stays the target.
    qint64 target = next ? length : 0;
    if (!(QGuiApplication::keyboardModifiers() & Qt::ControlModifier)) {
        for (const MediaTrack& track : m_timeline.mediaTracks()) {
            if (!track.enabled)
                continue;
            for (const MediaClip& clip : track.clips) {
                // A clip has two boundaries on the timeline: with start 1000, in 2000 and out 5000
                // they are 1000 and 1000 + 3000 = 4000.
                for (const qint64 boundary : {clip.startMs, clip.startMs + (clip.outMs - clip.inMs)}) {
                    // The comparison is strict, so a playhead already on a boundary moves on. With
                    // clips from 0 to 4000 and 4000 to 9000, next leads from 1000 to 4000 and from
                    // 4000 to 9000, and back from 4000 leads to 0.
                    if (next && boundary > m_playback->playheadMs() && boundary < length)
                        target = std::min(target, boundary);
                    if (!next && boundary < m_playback->playheadMs() && boundary > 0)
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
    // The length of a frame in whole milliseconds: 30 fps gives 33.3, rounded to 33, and 25 fps
    // gives 40. The lower limit of 1 keeps the playhead moving at very high rates.
    const qint64 step = std::max<qint64>(1, std::llround(1000.0 / m_timeline.fps));
    seek(forward ? m_playback->playheadMs() + step : m_playback->playheadMs() - step);
}

bool VideoEditor::canRemoveSelectedClips() const
{
    // ready() does not look at the host lock, so it is checked separately here.
    return ready() && !m_hostBusy && !m_selectedClipIds.isEmpty();
}

// --- embedded form, sidebar page, host lock --------------------------------------

void VideoEditor::setEmbedded(bool on)
{
    // Embedding cannot be undone: a call with false changes nothing.
    if (!on)
        return;
    m_embedded = true;
    // Turns the window into an ordinary child widget. Changing the flags also hides it, so whoever
    // embeds the editor has to show it again.
    setWindowFlags(Qt::Widget);
    setMinimumSize(0, 0);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setIconSize(QSize(20, 20));
    // Buttons with icons alone show no text that assistive tools could read, so the name is taken
    // from the action.
    for (QToolButton* button : m_toolbar->findChildren<QToolButton*>()) {
        if (button->defaultAction())
            button->setAccessibleName(button->defaultAction()->text());
    }
    m_toolbar->hide();
    statusBar()->hide();
    m_dock->hide();
    // The dock has to let go of the sidebar first. It then stays a hidden child of the editor
    // until it is placed elsewhere, and the destructor deals with both cases.
    if (m_sidebar && m_dock->widget() == m_sidebar) {
        m_dock->setWidget(nullptr);
        m_sidebar->setParent(this);
        m_sidebar->hide();
    }
    // The same keys in the surrounding window would be ambiguous with these, and Qt would then
    // trigger neither action. Split keeps its S, and Space still plays.
    for (QAction* action : {m_undoAction, m_redoAction, m_exportAction, m_removeAction})
        action->setShortcuts({});
}

void VideoEditor::showVideoToolSection(int section)
{
    // -1 stands for no open page, 0 to 3 for the pages. A call that comes from within a running
    // switch ends here.
    if (section < -1 || section > 3 || m_sectionSwitching)
        return;
    const int old = m_currentSection;
    if (section == -1) {
        // Closing a page needs no check of busy(), since this branch changes neither the selection
        // nor the playback.
        m_currentSection = -1;
    } else {
        if (busy())
            return;
        // The calls below change page, tool and selection, and their signals lead back to this
        // method; the flag makes the handlers hold still until the switch is done. Open text and
        // gestures are settled before the selections are emptied.
        m_sectionSwitching = true;
        m_currentSection = section;
        m_canvasView->commitPendingText();
        m_toolsPanel->finishGesture();
        pause();
        clearMediaSelection();
        m_canvasView->setTool(EditorView::Tool::select);
        m_canvasView->selectAnnotation(QString());
        if (section < m_toolsPanel->pageStack()->count())
            m_toolsPanel->showPage(section);
    }
    m_sectionSwitching = false;
    refreshOverlayFields();
    refreshPlaybackHover();
    // Asking again for the page that is already open sends no signal.
    if (m_currentSection != old)
        Q_EMIT videoToolSectionChanged(section);
}

void VideoEditor::setAnnotationTool(EditorView::Tool tool)
{
    pause();
    clearMediaSelection();
    m_toolsPanel->selectZoom(QString());
    showVideoToolSection(-1);
    // A request for the crop tool is answered with select. The page is closed beforehand, so the
    // toolChanged handler finds no page left to close and no second section signal is sent.
    m_canvasView->setTool(tool == EditorView::Tool::crop ? EditorView::Tool::select : tool);
}

// The lock is a flag, not a counter: one call with false lifts it, however many calls with true
// came before.
void VideoEditor::setHostBusy(bool on)
{
    if (on) {
        // A drag on the canvas is finished before the flag is set, so busy() does not yet report
        // this lock while the drag ends. A repeated lock skips the step.
        if (!m_hostBusy)
            m_canvasView->finishPresentationDrag();
        m_hostBusy = true;
        m_toolsPanel->setInputLocked(true);
        m_canvasView->setPresentationElementHoverEnabled(false);
        m_pendingCanvasClick = false;
        // Sent directly, the event reaches the row at once, as if the system had taken the mouse
        // away from it. A gesture still pending afterwards is ended by hand.
        if (m_timelineGestureTarget) {
            QEvent ungrab(QEvent::UngrabMouse);
            QCoreApplication::sendEvent(m_timelineGestureTarget, &ungrab);
        }
        if (m_timelineGesturePending)
            endTimelineGesture();
        // A scrub in progress is broken off, and the seek then goes to the place where the
        // playhead stands.
        if (m_playback->scrubActive() || m_playback->scrubbing()) {
            m_playback->cancelScrubbing(true);
            seek(m_playback->playheadMs());
        }
    } else {
        m_hostBusy = false;
        m_toolsPanel->setInputLocked(false);
        // Hovering stays off during playback, so lifting the lock brings it back for a paused
        // preview alone.
        m_canvasView->setPresentationElementHoverEnabled(!m_playback->isPlaying());
    }
    updateControls();
}

} // namespace glimmora

#include "moc_videoeditor.cpp"
