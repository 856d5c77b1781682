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

QAction* MainWindow::addWebsiteAction(const QString& text, const QString& objectName, const QString& page)
{
    auto* action = new QAction(text, this);
    action->setObjectName(objectName);
    action->setData(productWebsite(page));
    d->helpMenu->addAction(action);
    connect(action, &QAction::triggered, this, [this, action] {
        if (!QDesktopServices::openUrl(action->data().toUrl()))
            statusBar()->showMessage(tr("Die Webseite konnte nicht geöffnet werden."), 6000);
    });
    return action;
}

void MainWindow::connectCommands()
{
    connect(d->checkForUpdatesAction, &QAction::triggered, this, &MainWindow::showUpdateDialog);
    connect(d->aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
    connect(d->quitApplicationAction, &QAction::triggered, this, &MainWindow::requestQuit);
    connect(d->undoAction, &QAction::triggered, this, [this] { undoOrRedo(false); });
    connect(d->redoAction, &QAction::triggered, this, [this] { undoOrRedo(true); });
    connect(d->testCardAction, &QAction::triggered, this, &MainWindow::showTestCard);
    connect(d->cancelCaptureAction, &QAction::triggered, this, &MainWindow::cancelCapture);
    connect(d->removeCropAction, &QAction::triggered, this, [this] {
        if (!d->busy)
            d->document.setCrop(QRect());
    });
    connect(d->fitAction, &QAction::triggered, this, [this] {
        if (!d->busy)
            activeCanvas()->fitDocument();
    });
    connect(d->actualSizeAction, &QAction::triggered, this, [this] {
        if (!d->busy)
            activeCanvas()->actualSize();
    });
    connect(d->zoomInAction, &QAction::triggered, this, [this] { zoomStep(true); });
    connect(d->zoomOutAction, &QAction::triggered, this, [this] { zoomStep(false); });
    connect(d->refreshCapabilitiesAction, &QAction::triggered, &d->captureService,
            &CaptureService::refreshCapabilities);

    QToolButton* insertion = d->imageInsertionButton;
    QAction* insertAction = d->insertImageAction;
    connect(insertAction, &QAction::changed, insertion,
            [insertion, insertAction] { insertion->setEnabled(insertAction->isEnabled()); });

    connect(d->captureErrorTimer, &QTimer::timeout, this, &MainWindow::dismissEditorError);
    connect(&d->properties, &PropertiesDock::hideDuringCaptureToggled, this, &MainWindow::hideDuringCaptureToggled);
    connect(d->document.undoStack(), &QUndoStack::cleanChanged, this, &MainWindow::refreshDocument);
}

void MainWindow::connectServices()
{
    if (d->desktopIntegration) {
        connect(d->desktopIntegration, &DesktopIntegration::windowPinningFailed, this,
                &MainWindow::reportPinningFailure);
        d->desktopIntegration->observeQuickToolClipboard(this, [this] { quickToolClipboardChanged(); });
    } else {
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &MainWindow::quickToolClipboardChanged);
    }
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &MainWindow::refreshDocument);

    connect(&d->captureService, &CaptureService::confirmingClipboardSelection, this, [this](const QString& id) {
        if (id == d->capture.requestId() && d->capture.windowHidden() && !d->quit.requested())
            keepCaptureEditorInBackground();
    });

    d->recoveryTimer->setObjectName(u"recoveryTimer"_s);
    d->recoveryTimer->setInterval(30000);
    d->recoveryTimer->start();
}

void MainWindow::connectArchive()
{
    connect(d->archive, &CaptureArchive::idleChanged, this, &MainWindow::archiveBecameIdle);
}

bool MainWindow::recordingPermission() const
{
    return d->capture.recordingAllowed();
}

void MainWindow::quickToolClipboardChanged()
{
    // A compositor announces the selection again whenever the keyboard focus
    // moves (the selection surfaces take it); an announcement of what the
    // clipboard already held is no other program's write.
    if (!d->desktopIntegration && !d->quickTools.clipboardSeen(clipboardFingerprint()))
        return;
    const CaptureTarget target = d->capture.request().target;
    const bool quickCapture = !d->capture.requestId().isEmpty()
        && (target == CaptureTarget::Measure || target == CaptureTarget::DirectOcr);
    d->quickTools.clipboardChanged(quickCapture);
}

QString clipboardFingerprint()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return QString();
    QString fingerprint = data->formats().join(u'\n');
    if (data->hasText())
        fingerprint += u'\n' + data->text();
    if (data->hasImage())
        fingerprint += u"\nimage "_s + QString::number(qvariant_cast<QImage>(data->imageData()).cacheKey());
    return fingerprint;
}

EditorView* MainWindow::activeCanvas() const
{
    // The embedded video editor's canvas takes over in video mode once the
    // window has one.
    if (d->mode.videoMode() && d->videoEditor)
        return d->videoEditor->canvasView;
    return d->editorView;
}

QUndoStack* MainWindow::activeUndoStack() const
{
    // A video's edits, its overlays included, are steps of its timeline.
    if (d->mode.videoMode() && d->videoEditor)
        return d->videoEditor->timeline.undoStack;
    return d->document.undoStack();
}

void MainWindow::undoOrRedo(bool redo)
{
    if (d->busy)
        return;
    QUndoStack* stack = activeUndoStack();
    if (redo)
        stack->redo();
    else
        stack->undo();
    refreshDocument();
}

void MainWindow::zoomStep(bool zoomIn)
{
    if (d->busy)
        return;
    EditorView* canvas = activeCanvas();
    canvas->leaveActualSize();
    const double scale = canvas->transform().m11();
    if (zoomIn && scale < 16.0)
        canvas->scale(1.25, 1.25);
    else if (!zoomIn && scale > 0.03)
        canvas->scale(0.8, 0.8);
    canvas->publishZoomPreference(u"custom"_s);
}

void MainWindow::hideDuringCaptureToggled(bool on)
{
    if (d->busy) {
        d->properties.revertHideDuringCapture(booleanPreference(keys::hideDuringCapture.name, true));
        return;
    }
    QSettings().setValue(keys::hideDuringCapture.name, on);
}

void MainWindow::reportPinningFailure(QWidget* window, const QString& message)
{
    if (auto* pinned = qobject_cast<PinnedImageWindow*>(window)) {
        pinned->setWindowTitle(QCoreApplication::translate("glimmora::PinnedImageWindow",
                                                           "Vordergrund konnte nicht bestätigt werden")
                               + u" · Glimmora"_s);
        pinned->setToolTip(message);
    }
    statusBar()->showMessage(message, 6000);
}

void MainWindow::archiveBecameIdle(bool idle)
{
    if (!idle)
        return;
    if (d->archiveHandOff.removalPending()) {
        finishRemoveCurrentImage();
        return;
    }
    if (const std::function<void()> continuation = d->replaceGuard.archiveIdle()) {
        setBusy(false);
        continuation();
        return;
    }
    if (d->archiveHandOff.deferredCloseDue()) {
        setBusy(false);
        close();
    }
}

} // namespace glimmora
