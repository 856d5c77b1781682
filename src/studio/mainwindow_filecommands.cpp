// Where the file commands, the recovery timer and the document's change
// signal meet the document lifecycle, and the reaction to every change of the
// document that the other commands rely on.

#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QTimer>

namespace glimmora {

void MainWindow::connectDocumentLifecycle()
{
    connect(&d->document, &Document::changed, this, &MainWindow::documentChanged);
    connect(&d->session, &DocumentSession::changed, this, &MainWindow::refreshDocument);
    connect(&d->videoSession, &VideoSession::changed, this, &MainWindow::refreshDocument);
    connect(d->recoveryTimer, &QTimer::timeout, this, &MainWindow::recoverPeriodically);

    connect(d->openAction, &QAction::triggered, this, [this] { openFileDialog(false); });
    connect(d->openProjectAction, &QAction::triggered, this, [this] { openFileDialog(true); });
    connect(d->saveProjectAction, &QAction::triggered, this, [this] { chooseSave({}); });
    connect(d->saveProjectAsAction, &QAction::triggered, this, &MainWindow::chooseSaveAs);
    connect(d->exportMediaAction, &QAction::triggered, this, &MainWindow::chooseExport);
    connect(d->pasteImageAction, &QAction::triggered, this, &MainWindow::pasteImage);
    connect(d->insertClipboardImageAction, &QAction::triggered, this,
            [this] { insertImage(QGuiApplication::clipboard()->image(QClipboard::Clipboard)); });
    connect(d->insertImageFileAction, &QAction::triggered, this, &MainWindow::chooseInsertImage);
    connect(d->removeCurrentImageAction, &QAction::triggered, this, &MainWindow::removeCurrentImage);
}

void MainWindow::documentChanged()
{
    // Whatever the clipboard was given for the previous state is outdated.
    d->quickTools.documentChanged();
    cancelOcr();
    if (d->automaticClipboardTimer && d->properties.copiesAutomatically() && !d->quit.closing())
        d->automaticClipboardTimer->start();
    // The new revision refreshes the window through the session's signal.
    d->session.edited();
    // Undo, redo and edits made anywhere but the dock change what it shows.
    refreshProperties();
    archiveCurrentDocument();
}

} // namespace glimmora
