// The end of the desktop session (or a terminal's interrupt) runs the
// ordinary quit, but no one is there to answer a question: open dialogs are
// dismissed, unsaved work goes into its recovery copy instead of being
// asked about, and that copy is kept so that the next start offers it.

#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "document/document.h"
#include "studio/documentsession.h"
#include "studio/quitcoordinator.h"

#include <QApplication>
#include <QDialog>
#include <QUndoStack>

namespace glimmora {

bool MainWindow::documentDirty() const
{
    return m_session->unsavedChanges() || !m_document->undoStack()->isClean();
}

void MainWindow::endSession()
{
    if (m_quit->closing())
        return;
    if (m_quit->endSession())
        m_quit->scheduleCheck();
    else
        requestQuit();
}

bool MainWindow::settleSessionEnd()
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // Dismissed as if the user had pressed Escape; the check comes back
        // once its event loop has returned.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        return true;
    }
    if (m_busy || m_session->recoveryWriting())
        return m_session->recoveryWriting();
    // Text still being typed belongs to the work that is kept.
    activeCanvas()->commitPendingText();
    if (documentDirty() && m_session->recoveredRevision() != m_session->revision() && m_quit->takeSessionRecovery())
        recoverPeriodically();
    return m_session->recoveryWriting();
}

} // namespace glimmora
