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
#include "studio/archivehandoff.h"
#include "studio/propertiesdock.h"
#include "studio/videosession.h"
#include "studio/windowmode.h"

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
    VideoEditorRequest request;
    QCoreApplication::sendEvent(&window, &request);
    return request.editor;
}

void MainWindow::buildVideoEditor()
{
    // Made once, on first use.
    if (m_videoEditor)
        return;
    if (!m_centralStack) {
        // The image canvas and the video editor share the central area as
        // two pages of one stack.
        QWidget* central = m_editorView->parentWidget();
        auto* stack = new QStackedWidget(central);
        stack->setObjectName(u"centralStack"_s);
        delete central->layout()->replaceWidget(m_editorView, stack);
        stack->addWidget(m_editorView);
        m_centralStack = stack;
        m_editorCanvasPage = m_editorView;
    }

    auto* editor = new VideoEditor(m_centralStack);
    editor->setObjectName(u"embeddedVideoEditor"_s);
    editor->setEmbedded(true);
    QStringList privateFolders{m_dataDirectory.isEmpty()
                                   ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                   : m_dataDirectory};
    if (m_archive)
        privateFolders << m_archive->root();
    editor->setPrivateFolders(privateFolders);
    // The page after the image canvas, before the archive view.
    m_centralStack->insertWidget(m_centralStack->indexOf(m_editorCanvasPage) + 1, editor);
    m_videoEditor = editor;
    m_videoEditors.append(editor);

    auto* mediaSidebar = findChild<QWidget*>(u"mediaSidebar"_s);
    if (!m_videoSidebar && mediaSidebar && qobject_cast<QBoxLayout*>(mediaSidebar->layout())) {
        // First in the studio's sidebar, taking turns with the properties.
        editor->sidebar()->setParent(mediaSidebar);
        static_cast<QBoxLayout*>(mediaSidebar->layout())->insertWidget(0, editor->sidebar(), 1);
        editor->sidebar()->hide();
        m_videoSidebar = editor->sidebar();
    } else if (!m_videoSidebar) {
        auto* dock = new QDockWidget(tr("Videoeigenschaften"), this);
        dock->setObjectName(u"videoSidebarDock"_s);
        dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
        dock->setTitleBarWidget(new QWidget(dock));
        dock->setWidget(editor->sidebar());
        addDockWidget(Qt::RightDockWidgetArea, dock);
        dock->hide();
        m_videoSidebar = editor->sidebar();
    }

    // The window's own commands stand in for these: the clip commands show
    // only in video mode, and Save exports the video in video mode, so the
    // editor's export shortcut would make Ctrl+S ambiguous.
    for (QAction* action : {editor->splitAction(), editor->removeAction()})
        action->setVisible(false);
    editor->exportAction()->setShortcuts({});
    editor->captureFrameAction()->setVisible(m_archive != nullptr);

    connect(editor, &VideoEditor::videoOpened, this, &MainWindow::videoOpenedInEditor);
    connect(editor, &VideoEditor::operationFailed, this, [this, editor](const QString& message) {
        // A load that failed after it started ends the open here.
        if (m_videoSession->opening() && !editor->loading())
            m_videoSession->openingEnded();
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
    EditorView* canvas = editor->canvasView();
    connect(canvas, &EditorView::stepResized, this, &MainWindow::rememberStepResize);
    connect(canvas, &EditorView::colorPicked, this, [this](const QColor& color) {
        if (m_mode->videoMode() && !m_busy)
            chooseStyleColor(color);
    });
    connect(canvas, &EditorView::toolChanged, this, [this](EditorView::Tool tool) {
        if (!m_mode->videoMode())
            return;
        m_mode->setCurrentTool(int(tool));
        for (QAction* action : findChildren<QAction*>()) {
            const QVariant value = action->property("editorTool");
            if (value.isValid())
                action->setChecked(value.toInt() == int(tool));
        }
        refreshProperties();
    });
    connect(editor, &VideoEditor::videoToolSectionChanged, this, [this](int section) {
        m_mode->setVideoToolSection(section);
        refreshVideoToolActions();
        refreshProperties();
        updateSidebarVisibility();
    });
    buildVideoToolActions();
    // The video's commands, title and save state follow its edits.
    connect(editor, &VideoEditor::editorStateChanged, this, [this] {
        if (m_mode->videoMode())
            refreshDocument();
    });
    connect(this, &MainWindow::busyChanged, editor, &VideoEditor::setHostBusy);
    if (m_busy)
        editor->setHostBusy(true);
    if (m_archive)
        connect(editor, &VideoEditor::frameCaptured, this, &MainWindow::archiveVideoFrame);
    connectVideoArchiveHandOff();
}

void MainWindow::setVideoMode(bool on)
{
    // Leaving video mode needs no video editor; it may not be made yet.
    if (!m_centralStack || (on && !m_videoEditor))
        return;
    // Either way the archive view gives way to the page asked for.
    if (m_mode->archiveMode())
        setArchiveMode(false);
    m_mode->setVideoMode(on);
    if (!m_mode->archiveMode())
        m_centralStack->setCurrentWidget(on ? static_cast<QWidget*>(m_videoEditor) : m_editorCanvasPage);
    if (on)
        setBackgroundEditing(false);
    else if (m_videoEditor && m_videoEditor->playback().player())
        m_videoEditor->playback().player()->pause();
    m_backgroundAction->setVisible(!on);
    if (m_videoEditor) {
        m_videoEditor->splitAction()->setVisible(on);
        m_videoEditor->removeAction()->setVisible(on);
    }
    m_properties->setAutomaticCopyShown(!on);

    // Crop and dimension rest in video mode; the tighter spacing makes room
    // for the video tools at the end of the strip.
    m_toolsToolbar->setStyleSheet(on ? u"QToolBar { spacing: 2px; padding-top: 6px; padding-bottom: 6px; }"
                                        u"QToolButton { min-height: 24px; padding-top: 3px; padding-bottom: 3px; }"_s
                                      : QString());
    for (QAction* action : m_toolsToolbar->actions()) {
        if (action->property("imageOnly").toBool())
            action->setVisible(!on);
    }
    if (on) {
        m_videoEditor->setAnnotationTool(EditorView::Tool::select);
        m_mode->setCurrentTool(0);
    }
    if (m_videoSidebar) {
        if (auto* dock = qobject_cast<QDockWidget*>(m_videoSidebar->parentWidget()))
            dock->setVisible(on && !m_mode->archiveMode());
    }
    updateSidebarWidth();
    updateSidebarVisibility();
    refreshDocument();
    refreshProperties();
}

void MainWindow::videoOpenedInEditor(const QString& path)
{
    VideoEditor* editor = m_videoEditor;
    const VideoSession::Recording recording = m_videoSession->pendingRecording();
    const bool fresh = recording.is(path);
    if (fresh)
        m_videoSession->opened(recording.application, recording.website);
    else
        m_videoSession->opened(QString(), QString());
    if (editor->noticeKind() == VideoEditor::Archive)
        editor->dismissErrorNotice();

    QString entryId;
    if (fresh)
        entryId = recording.entryId;
    else if (m_archive)
        entryId = m_archive->entryIdForPath(path);

    if (m_archive && !entryId.isEmpty()) {
        if (!m_archive->videoPath(entryId).isEmpty())
            m_videoSession->foundInArchive();
        QString message;
        const QJsonObject project = fresh ? QJsonObject() : m_archive->videoProject(entryId, &message);
        if (!message.isEmpty()) {
            statusBar()->showMessage(message, 15000);
        } else if (project.isEmpty()) {
            m_videoSession->linked(entryId);
        } else if (editor->timeline().restoreJson(project, &message)) {
            if (editor->noticeKind() == VideoEditor::ProjectRestore)
                editor->dismissErrorNotice();
            editor->applyRecordingWaveformVisibility();
            m_videoSession->linked(entryId);
        } else {
            // Unlinked, so later edits never overwrite the stored project.
            editor->showError(tr("Die gespeicherten Videoschnitte konnten nicht geladen werden: %1").arg(message),
                              VideoEditor::ProjectRestore);
        }
    }

    m_videoSession->openingEnded();
    setVideoMode(true);

    if (fresh) {
        m_videoSession->takePendingRecording();
        if (m_archive && !m_videoSession->archiveEntryId().isEmpty())
            archiveCurrentVideo();
    }
    rememberFile(path);
}

void MainWindow::archiveVideoFrame(const QImage& frame)
{
    if (!m_archive || frame.isNull() || !m_mode->videoMode() || m_busy || m_mode->archiveMode())
        return;
    QString application;
    QString website;
    for (const CaptureArchiveEntry& entry : m_archive->entries()) {
        if (entry.id == m_videoSession->archiveEntryId() && entry.kind == CaptureArchiveEntry::Video) {
            application = entry.application;
            website = entry.website;
            break;
        }
    }
    DocumentState state;
    state.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    state.baseImage = frame;
    const QString id = m_archive->createEntry(state, 0, application, website);
    if (!id.isEmpty())
        m_archiveHandOff->frameFiled(id);
    statusBar()->showMessage(tr("Frame wird als neue Bildaufnahme im Archiv gespeichert …"));
}

} // namespace glimmora
