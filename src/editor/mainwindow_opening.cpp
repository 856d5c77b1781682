// How an image becomes the editor's document, and the unsaved-changes guard
// that runs before the document is replaced or the window closes.

#include "archive/capturearchive.h"
#include "editor/canvas/editorview.h"
#include "editor/mainwindow.h"
#include "editor/mainwindow_p.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>
#include <QUuid>

namespace glimmora {

bool MainWindow::replaceConfirmationOpen() const
{
    return d->modalDialogOpen;
}

// Runs at most one callback before it returns: onContinue once nothing stands in the way,
// otherwise onCancel if one was given. When it has to wait for the archive it calls neither and
// leaves the decision to the stored continuation.
void MainWindow::confirmReplace(std::function<void()> onContinue, bool archiveFirst, std::function<void()> onCancel)
{
    const auto cancel = [&onCancel] {
        if (onCancel)
            onCancel();
    };
    // Settled before the dirty check, so that the check sees the document with these edits in it.
    if (!settlePendingEdits()) {
        cancel();
        return;
    }

    // The flag covers an image that setImage() was told is unsaved, even while the undo stack is
    // clean.
    const bool dirty = d->unsavedChanges || !d->document.undoStack()->isClean();
    // The repeated call passes false for archiveFirst, so it waits again only for an archived
    // entry with changes.
    if (d->archive && d->archive->isBusy() && (archiveFirst || (!d->archiveEntryId.isEmpty() && dirty))) {
        // The edits of the current entry are still being written: wait for
        // the archive, then ask again.
        d->pendingContinuation = [this, onContinue, onCancel] { confirmReplace(onContinue, false, onCancel); };
        d->modalDialogOpen = true;
        setBusy(true);
        statusBar()->showMessage(tr("Die bisherigen Bearbeitungen werden im Archiv gespeichert …"));
        return;
    }

    if (!dirty) {
        onContinue();
        return;
    }
    // The earlier value is put back instead of false, so a dialog that was already open further
    // out keeps its mark.
    const bool wasOpen = std::exchange(d->modalDialogOpen, true);
    QMessageBox question(QMessageBox::Question, tr("Änderungen speichern?"),
                         tr("Das aktuelle Bild enthält ungesicherte Änderungen. Möchtest du es als bearbeitbares "
                            "Projekt speichern?"),
                         QMessageBox::Discard | QMessageBox::Cancel, this);
    question.setDefaultButton(QMessageBox::Cancel);
    const int answer = question.exec();
    d->modalDialogOpen = wasOpen;
    if (answer == QMessageBox::Discard)
        onContinue();
    else
        cancel();
}

bool MainWindow::setImage(const QImage& image, bool unsaved)
{
    if (image.isNull())
        return false;
    // Emptied before the reset, so that code running during it cannot match the new document with
    // the old entry. A refused reset puts the id back.
    const QString previousEntry = std::exchange(d->archiveEntryId, QString());
    DocumentState state;
    state.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    state.baseImage = image;
    if (!d->document.reset(state)) {
        d->archiveEntryId = previousEntry;
        return false;
    }
    // Forgotten only after the reset succeeded; a failed one leaves the old document with its path
    // and origin.
    d->projectPath.clear();
    d->captureApplication.clear();
    d->captureWebsite.clear();
    d->archiveSaveFailed = false;
    d->archivedRevision = -1;
    d->unsavedChanges = unsaved;
    fitImage();
    refreshDocument();
    return true;
}

void MainWindow::dismissEditorError()
{
    d->captureErrorTimer->stop();
    d->captureErrorLabel->hide();
    d->captureErrorLabel->clear();
    // An invalid QVariant removes a dynamic property altogether.
    for (const char* property : {"errorSource", "archiveErrorId", "archiveErrorRevision"})
        d->captureErrorLabel->setProperty(property, QVariant());
}

} // namespace glimmora
