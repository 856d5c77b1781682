// Where the file commands, the recovery timer and the document's change
// signal meet the document lifecycle, and the reaction to every change of the
// document that the other commands rely on.

#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "document/document.h"
#include "studio/documentsession.h"
#include "studio/propertiesdock.h"
#include "studio/quicktools.h"
#include "studio/quitcoordinator.h"
#include "studio/videosession.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QTimer>

namespace glimmora {

void MainWindow::connectDocumentLifecycle()
{
    connect(m_document.get(), &Document::changed, this, &MainWindow::documentChanged);
    connect(m_session.get(), &DocumentSession::changed, this, &MainWindow::refreshDocument);
    connect(m_videoSession.get(), &VideoSession::changed, this, &MainWindow::refreshDocument);
    connect(m_recoveryTimer, &QTimer::timeout, this, &MainWindow::recoverPeriodically);

    connect(m_openAction, &QAction::triggered, this, [this] { openFileDialog(false); });
    connect(m_openProjectAction, &QAction::triggered, this, [this] { openFileDialog(true); });
    connect(m_saveProjectAction, &QAction::triggered, this, [this] { chooseSave({}); });
    connect(m_saveProjectAsAction, &QAction::triggered, this, &MainWindow::chooseSaveAs);
    connect(m_exportMediaAction, &QAction::triggered, this, &MainWindow::chooseExport);
    connect(m_pasteImageAction, &QAction::triggered, this, &MainWindow::pasteImage);
    connect(m_insertClipboardImageAction, &QAction::triggered, this,
            [this] { insertImage(QGuiApplication::clipboard()->image(QClipboard::Clipboard)); });
    connect(m_insertImageFileAction, &QAction::triggered, this, &MainWindow::chooseInsertImage);
    connect(m_removeCurrentImageAction, &QAction::triggered, this, &MainWindow::removeCurrentImage);
}

void MainWindow::documentChanged()
{
    // Whatever the clipboard was given for the previous state is outdated.
    m_quickTools->documentChanged();
    cancelOcr();
    if (m_automaticClipboardTimer && m_properties->copiesAutomatically() && !m_quit->closing())
        m_automaticClipboardTimer->start();
    // The new revision refreshes the window through the session's signal.
    m_session->edited();
    // Undo, redo and edits made anywhere but the dock change what it shows.
    refreshProperties();
    archiveCurrentDocument();
}

} // namespace glimmora
