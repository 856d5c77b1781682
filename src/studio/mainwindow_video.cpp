// The embedded video editor inside the main window: its page beside the
// image canvas, its sidebar, the switch into and out of video mode, the
// restore of a video's archived edits when it opens, and captured frames
// that become image entries of the archive.

#include "archive/capturearchive.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "studio/mainwindow_video_p.h"
#include "video/editor/videoeditor.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QLayout>
#include <QMediaPlayer>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>
#include <QUuid>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

QEvent::Type videoEditorRequestEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

VideoEditor* ensureVideoEditor(MainWindow& window)
{
    QEvent request(videoEditorRequestEvent());
    QCoreApplication::sendEvent(&window, &request);
    return mainWindowPrivate(window).videoEditor;
}

void MainWindow::buildVideoEditor()
{
    // Made once, on first use.
    if (d->videoEditor)
        return;
    if (!d->centralStack) {
        // The image canvas and the video editor share the central area as
        // two pages of one stack.
        QWidget* central = d->editorView->parentWidget();
        auto* stack = new QStackedWidget(central);
        stack->setObjectName(u"centralStack"_s);
        delete central->layout()->replaceWidget(d->editorView, stack);
        stack->addWidget(d->editorView);
        d->centralStack = stack;
        d->editorCanvasPage = d->editorView;
    }

    auto* editor = new VideoEditor(d->centralStack);
    editor->setObjectName(u"embeddedVideoEditor"_s);
    editor->setEmbedded(true);
    editor->privateFolders = {d->dataDirectory.isEmpty()
                                  ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                  : d->dataDirectory};
    if (d->archive)
        editor->privateFolders << d->archive->root();
    // The page after the image canvas, before the archive view.
    d->centralStack->insertWidget(d->centralStack->indexOf(d->editorCanvasPage) + 1, editor);
    d->videoEditor = editor;
    d->videoEditors.append(editor);

    auto* mediaSidebar = findChild<QWidget*>(u"mediaSidebar"_s);
    if (!d->videoSidebar && mediaSidebar && qobject_cast<QBoxLayout*>(mediaSidebar->layout())) {
        // First in the studio's sidebar, taking turns with the properties.
        editor->sidebar->setParent(mediaSidebar);
        static_cast<QBoxLayout*>(mediaSidebar->layout())->insertWidget(0, editor->sidebar, 1);
        editor->sidebar->hide();
        d->videoSidebar = editor->sidebar;
    } else if (!d->videoSidebar) {
        auto* dock = new QDockWidget(tr("Videoeigenschaften"), this);
        dock->setObjectName(u"videoSidebarDock"_s);
        dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
        dock->setTitleBarWidget(new QWidget(dock));
        dock->setWidget(editor->sidebar);
        addDockWidget(Qt::RightDockWidgetArea, dock);
        dock->hide();
        d->videoSidebar = editor->sidebar;
    }

    // The window's own commands stand in for these: the clip commands show
    // only in video mode, and Save exports the video in video mode, so the
    // editor's export shortcut would make Ctrl+S ambiguous.
    for (QAction* action : {editor->splitAction, editor->removeAction})
        action->setVisible(false);
    editor->exportAction->setShortcuts({});
    editor->captureFrameAction->setVisible(d->archive != nullptr);

    connect(editor, &VideoEditor::videoOpened, this, &MainWindow::videoOpenedInEditor);
    connect(editor, &VideoEditor::operationFailed, this, [this, editor](const QString& message) {
        // A load that failed after it started ends the open here.
        if (d->videoSession.opening() && !editor->loading)
            d->videoSession.openingEnded();
        statusBar()->showMessage(message, 6000);
    });
    connect(editor, &VideoEditor::errorNoticeCleared, this, [this](const QString& message) {
        if (statusBar()->currentMessage() == message)
            statusBar()->clearMessage();
    });
    connect(editor, &VideoEditor::exported, this, [this](const QString& path) {
        statusBar()->showMessage(tr("Video gespeichert: %1").arg(path), 15000);
    });
    connect(editor, &VideoEditor::gifExported, this, [this](const QString& path) {
        statusBar()->showMessage(tr("GIF gespeichert: %1").arg(path), 15000);
    });
    // Loading, the export dialog and a running export make the whole window
    // busy, so nothing replaces the video under them.
    connect(editor, &VideoEditor::editingBusyChanged, this, &MainWindow::setBusy);
    connect(editor, &VideoEditor::propertiesChanged, this, &MainWindow::refreshProperties);
    EditorView* canvas = editor->canvasView;
    connect(canvas, &EditorView::stepResized, this, &MainWindow::rememberStepResize);
    connect(canvas, &EditorView::colorPicked, this, [this](const QColor& color) {
        if (d->mode.videoMode() && !d->busy)
            chooseStyleColor(color);
    });
    connect(canvas, &EditorView::toolChanged, this, [this](EditorView::Tool tool) {
        if (!d->mode.videoMode())
            return;
        d->mode.setCurrentTool(int(tool));
        for (QAction* action : findChildren<QAction*>()) {
            const QVariant value = action->property("editorTool");
            if (value.isValid())
                action->setChecked(value.toInt() == int(tool));
        }
        refreshProperties();
    });
    connect(editor, &VideoEditor::videoToolSectionChanged, this, [this](int section) {
        d->mode.setVideoToolSection(section);
        refreshVideoToolActions();
        refreshProperties();
        updateSidebarVisibility();
    });
    buildVideoToolActions();
    // The video's commands, title and save state follow its edits.
    connect(editor, &VideoEditor::editorStateChanged, this, [this] {
        if (d->mode.videoMode())
            refreshDocument();
    });
    connect(this, &MainWindow::busyChanged, editor, &VideoEditor::setHostBusy);
    if (d->busy)
        editor->setHostBusy(true);
    if (d->archive)
        connect(editor, &VideoEditor::frameCaptured, this, &MainWindow::archiveVideoFrame);
    connectVideoArchiveHandOff();
}

void MainWindow::setVideoMode(bool on)
{
    // Leaving video mode needs no video editor; it may not be made yet.
    if (!d->centralStack || (on && !d->videoEditor))
        return;
    // Either way the archive view gives way to the page asked for.
    if (d->mode.archiveMode())
        setArchiveMode(false);
    d->mode.setVideoMode(on);
    if (!d->mode.archiveMode())
        d->centralStack->setCurrentWidget(on ? static_cast<QWidget*>(d->videoEditor) : d->editorCanvasPage);
    if (on)
        setBackgroundEditing(false);
    else if (d->videoEditor && d->videoEditor->player)
        d->videoEditor->player->pause();
    d->backgroundAction->setVisible(!on);
    if (d->videoEditor) {
        d->videoEditor->splitAction->setVisible(on);
        d->videoEditor->removeAction->setVisible(on);
    }
    d->properties.setAutomaticCopyShown(!on);

    // Crop and dimension rest in video mode; the tighter spacing makes room
    // for the video tools at the end of the strip.
    d->toolsToolbar->setStyleSheet(on ? u"QToolBar { spacing: 2px; padding-top: 6px; padding-bottom: 6px; }"
                                        u"QToolButton { min-height: 24px; padding-top: 3px; padding-bottom: 3px; }"_s
                                      : QString());
    for (QAction* action : d->toolsToolbar->actions()) {
        if (action->property("imageOnly").toBool())
            action->setVisible(!on);
    }
    if (on) {
        d->videoEditor->setAnnotationTool(EditorView::Tool::select);
        d->mode.setCurrentTool(0);
    }
    if (d->videoSidebar) {
        if (auto* dock = qobject_cast<QDockWidget*>(d->videoSidebar->parentWidget()))
            dock->setVisible(on && !d->mode.archiveMode());
    }
    updateSidebarWidth();
    updateSidebarVisibility();
    refreshDocument();
    refreshProperties();
}

void MainWindow::videoOpenedInEditor(const QString& path)
{
    VideoEditor* editor = d->videoEditor;
    const VideoSession::Recording recording = d->videoSession.pendingRecording();
    const bool fresh = recording.is(path);
    if (fresh)
        d->videoSession.opened(recording.application, recording.website);
    else
        d->videoSession.opened(QString(), QString());
    if (editor->noticeKind == VideoEditor::Archive)
        editor->dismissErrorNotice();

    QString entryId;
    if (fresh)
        entryId = recording.entryId;
    else if (d->archive)
        entryId = d->archive->entryIdForPath(path);

    if (d->archive && !entryId.isEmpty()) {
        if (!d->archive->videoPath(entryId).isEmpty())
            d->videoSession.foundInArchive();
        QString message;
        const QJsonObject project = fresh ? QJsonObject() : d->archive->videoProject(entryId, &message);
        if (!message.isEmpty()) {
            statusBar()->showMessage(message, 15000);
        } else if (project.isEmpty()) {
            d->videoSession.linked(entryId);
        } else if (editor->timeline.restoreJson(project, &message)) {
            if (editor->noticeKind == VideoEditor::ProjectRestore)
                editor->dismissErrorNotice();
            editor->applyRecordingWaveformVisibility();
            d->videoSession.linked(entryId);
        } else {
            // Unlinked, so later edits never overwrite the stored project.
            editor->showError(tr("Die gespeicherten Videoschnitte konnten nicht geladen werden: %1").arg(message),
                              VideoEditor::ProjectRestore);
        }
    }

    d->videoSession.openingEnded();
    setVideoMode(true);

    if (fresh) {
        d->videoSession.takePendingRecording();
        if (d->archive && !d->videoSession.archiveEntryId().isEmpty())
            archiveCurrentVideo();
    }
    rememberFile(path);
}

void MainWindow::archiveVideoFrame(const QImage& frame)
{
    if (!d->archive || frame.isNull() || !d->mode.videoMode() || d->busy || d->mode.archiveMode())
        return;
    QString application;
    QString website;
    for (const CaptureArchiveEntry& entry : d->archive->entries()) {
        if (entry.id == d->videoSession.archiveEntryId() && entry.kind == CaptureArchiveEntry::Video) {
            application = entry.application;
            website = entry.website;
            break;
        }
    }
    DocumentState state;
    state.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    state.baseImage = frame;
    const QString id = d->archive->createEntry(state, 0, application, website);
    if (!id.isEmpty())
        d->archiveHandOff.frameFiled(id);
    statusBar()->showMessage(tr("Frame wird als neue Bildaufnahme im Archiv gespeichert …"));
}

} // namespace glimmora
