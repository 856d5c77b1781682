// The connections the editor window's constructor makes, and the small
// reactions that belong to the constructor itself. Every connection uses the
// window (or a named button or service) as context, so it ends with it.

#include "app/desktopintegration.h"
#include "app/pinnedimagewindow.h"
#include "app/productinfo.h"
#include "archive/capturearchive.h"
#include "capture/captureservice.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "video/editor/videoeditor.h"
#include "app/settingskeys.h"
#include "document/document.h"
#include "studio/archivehandoff.h"
#include "studio/capturecontroller.h"
#include "studio/propertiesdock.h"
#include "studio/quicktools.h"
#include "studio/quitcoordinator.h"
#include "studio/replaceguard.h"
#include "studio/windowmode.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

// The address travels as the action's data and is read back when the action fires, so the lambda
// needs only the action itself. The window is the action's parent and thus deletes it; the caller
// gets the pointer merely for further use.
QAction* MainWindow::addWebsiteAction(const QString& text, const QString& objectName, const QString& page)
{
    auto* action = new QAction(text, this);
    action->setObjectName(objectName);
    action->setData(productWebsite(page));
    m_helpMenu->addAction(action);
    connect(action, &QAction::triggered, this, [this, action] {
        if (!QDesktopServices::openUrl(action->data().toUrl()))
            statusBar()->showMessage(tr("Die Webseite konnte nicht geöffnet werden."), 6000);
    });
    return action;
}

void MainWindow::connectCommands()
{
    connect(m_checkForUpdatesAction, &QAction::triggered, this, &MainWindow::showUpdateDialog);
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
    connect(m_quit->quitAction(), &QAction::triggered, this, &MainWindow::requestQuit);
    // Undo, redo and zoom pass through methods that pick the stack or canvas when the command
    // fires. Binding a stack here would fix the choice before the user has entered or left video
    // mode.
    connect(m_undoAction, &QAction::triggered, this, [this] { undoOrRedo(false); });
    connect(m_redoAction, &QAction::triggered, this, [this] { undoOrRedo(true); });
    connect(m_testCardAction, &QAction::triggered, this, &MainWindow::showTestCard);
    connect(m_capture->cancelCaptureAction(), &QAction::triggered, this, &MainWindow::cancelCapture);
    // The busy test sits inside the lambda because the lock may come and go after this connection
    // is made. A null rectangle is what removes the crop.
    connect(m_removeCropAction, &QAction::triggered, this, [this] {
        if (!m_busy)
            m_document->setCrop(QRect());
    });
    connect(m_fitAction, &QAction::triggered, this, [this] {
        if (!m_busy)
            activeCanvas()->fitDocument();
    });
    connect(m_actualSizeAction, &QAction::triggered, this, [this] {
        if (!m_busy)
            activeCanvas()->actualSize();
    });
    connect(m_zoomInAction, &QAction::triggered, this, [this] { zoomStep(true); });
    connect(m_zoomOutAction, &QAction::triggered, this, [this] { zoomStep(false); });
    connect(m_refreshCapabilitiesAction, &QAction::triggered, &m_captureService,
            &CaptureService::refreshCapabilities);

    QToolButton* insertion = m_imageInsertionButton;
    QAction* insertAction = m_insertImageAction;
    // QAction::changed reports a change of text or icon as well as of the enabled state. The state
    // is therefore copied each time, and setting an unchanged value does nothing.
    connect(insertAction, &QAction::changed, insertion,
            [insertion, insertAction] { insertion->setEnabled(insertAction->isEnabled()); });

    connect(m_captureErrorTimer, &QTimer::timeout, this, &MainWindow::dismissEditorError);
    connect(m_properties.get(), &PropertiesDock::hideDuringCaptureToggled, this, &MainWindow::hideDuringCaptureToggled);
    connect(m_document->undoStack(), &QUndoStack::cleanChanged, this, &MainWindow::refreshDocument);
}

void MainWindow::connectServices()
{
    if (m_desktopIntegration) {
        connect(m_desktopIntegration, &DesktopIntegration::windowPinningFailed, this,
                &MainWindow::reportPinningFailure);
        // With desktop integration the quick tools hear of the clipboard through it alone.
        // Connecting Qt's signal as well would report one write twice.
        m_desktopIntegration->observeQuickToolClipboard(this, [this] { quickToolClipboardChanged(); });
    } else {
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &MainWindow::quickToolClipboardChanged);
    }
    // Made in both cases and without the fingerprint test, so a repeated announcement still
    // refreshes the document's state.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &MainWindow::refreshDocument);

    // The id must match the current request, so a late signal from an earlier capture changes
    // nothing. The editor also stays as it is when the window was not hidden for the capture or
    // when quitting has been requested.
    connect(&m_captureService, &CaptureService::confirmingClipboardSelection, this, [this](const QString& id) {
        if (id == m_capture->requestId() && m_capture->windowHidden() && !m_quit->requested())
            keepCaptureEditorInBackground();
    });

    m_recoveryTimer->setObjectName(u"recoveryTimer"_s);
    m_recoveryTimer->setInterval(30000);
    m_recoveryTimer->start();
}

void MainWindow::connectArchive()
{
    connect(m_archive, &CaptureArchive::idleChanged, this, &MainWindow::archiveBecameIdle);
}

bool MainWindow::recordingPermission() const
{
    return m_capture->recordingAllowed();
}

void MainWindow::quickToolClipboardChanged()
{
    // A compositor announces the selection again whenever the keyboard focus
    // moves (the selection surfaces take it); an announcement of what the
    // clipboard already held is no other program's write.
    if (!m_desktopIntegration && !m_quickTools->clipboardSeen(clipboardFingerprint()))
        return;
    const CaptureTarget target = m_capture->request().target;
    // The target says nothing on its own: without a request id no capture counts as running,
    // whatever target the request holds.
    const bool quickCapture = !m_capture->requestId().isEmpty()
        && (target == CaptureTarget::Measure || target == CaptureTarget::DirectOcr);
    m_quickTools->clipboardChanged(quickCapture);
}

// Builds a text to compare clipboard contents by: the formats, then the text, then a key for the
// image. For one format "text/plain" holding "abc" the result is "text/plain", a line break and
// "abc". Without clipboard data it is a null string.
QString clipboardFingerprint()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return QString();
    QString fingerprint = data->formats().join(u'\n');
    if (data->hasText())
        fingerprint += u'\n' + data->text();
    // The cache key identifies the image data without reading its pixels, which keeps the
    // comparison cheap even for large images.
    if (data->hasImage())
        fingerprint += u"\nimage "_s + QString::number(qvariant_cast<QImage>(data->imageData()).cacheKey());
    return fingerprint;
}

EditorView* MainWindow::activeCanvas() const
{
    // The embedded video editor's canvas takes over in video mode once the
    // window has one.
    if (m_mode->videoMode() && m_videoEditor)
        return m_videoEditor->canvasView();
    return m_editorView;
}

// Uses the same condition as activeCanvas(), so undo and zoom act on the same editor. Change both
// together.
QUndoStack* MainWindow::activeUndoStack() const
{
    // A video's edits, its overlays included, are steps of its timeline.
    if (m_mode->videoMode() && m_videoEditor)
        return m_videoEditor->timeline().undoStack;
    return m_document->undoStack();
}

void MainWindow::undoOrRedo(bool redo)
{
    if (m_busy)
        return;
    QUndoStack* stack = activeUndoStack();
    if (redo)
        stack->redo();
    else
        stack->undo();
    // The stack's cleanChanged signal comes only when the clean state flips, so most steps would
    // leave the window stale without this call.
    refreshDocument();
}

// Zooms by fixed factors that cancel out, since 1.25 × 0.8 = 1. The limit is tested before the
// step, so a scale of 15 still grows to 18.75, and the next step in does nothing.
void MainWindow::zoomStep(bool zoomIn)
{
    if (m_busy)
        return;
    EditorView* canvas = activeCanvas();
    canvas->leaveActualSize();
    // Read after leaveActualSize(), so the limits are tested against the transform that call
    // leaves behind. The horizontal factor is enough because both axes are scaled alike.
    const double scale = canvas->transform().m11();
    if (zoomIn && scale < 16.0)
        canvas->scale(1.25, 1.25);
    else if (!zoomIn && scale > 0.03)
        canvas->scale(0.8, 0.8);
    canvas->publishZoomPreference(u"custom"_s);
}

void MainWindow::hideDuringCaptureToggled(bool on)
{
    if (m_busy) {
        // The switch has already moved on screen, so a refusal must put it back to the stored
        // value. The dock does this without announcing it, which keeps this slot from being
        // entered again.
        m_properties->revertHideDuringCapture(booleanPreference(keys::hideDuringCapture.name, true));
        return;
    }
    QSettings().setValue(keys::hideDuringCapture.name, on);
}

void MainWindow::reportPinningFailure(QWidget* window, const QString& message)
{
    // The cast gives null for any other kind of window and for a null pointer; the status bar then
    // carries the message alone.
    if (auto* pinned = qobject_cast<PinnedImageWindow*>(window)) {
        pinned->setWindowTitle(QCoreApplication::translate("glimmora::PinnedImageWindow",
                                                           "Vordergrund konnte nicht bestätigt werden")
                               + u" · Glimmora"_s);
        pinned->setToolTip(message);
    }
    statusBar()->showMessage(message, 6000);
}

// Runs at most one piece of waiting work each time the archive falls idle: a pending removal
// first, then a guarded replacement, then a deferred close. Each of the first two returns, so a
// close cannot overtake them.
void MainWindow::archiveBecameIdle(bool idle)
{
    if (!idle)
        return;
    if (m_archiveHandOff->removalPending()) {
        finishRemoveCurrentImage();
        return;
    }
    if (const std::function<void()> continuation = m_replaceGuard->archiveIdle()) {
        // The lock goes before the continuation runs, because handlers such as undoOrRedo() do
        // nothing while the window is busy.
        setBusy(false);
        continuation();
        return;
    }
    if (m_archiveHandOff->deferredCloseDue()) {
        setBusy(false);
        close();
    }
}

} // namespace glimmora
