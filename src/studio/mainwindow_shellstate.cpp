// The editor window's visible state kept in step with what it holds: title
// and modified mark, status line, canvas header, the enabled, visible and
// text state of every document command, the busy lock and the input filter
// of a capture that leaves the window on screen. Every operation recomputes
// its whole output, so any handler may call it again.

#include "app/editortheme.h"
#include "archive/capturearchive.h"
#include "capture/captureservice.h"
#include "document/background.h"
#include "canvas/backgroundpanel.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "video/editor/videoeditor.h"
#include "app/settingskeys.h"
#include "document/document.h"
#include "studio/capturecontroller.h"
#include "studio/documentsession.h"
#include "studio/propertiesdock.h"
#include "studio/quicktools.h"
#include "studio/quitcoordinator.h"
#include "studio/videosession.h"
#include "studio/windowmode.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUndoStack>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Lists the input that eventFilter() swallows during a capture that leaves the window on screen.
// Key events are missing because the filter treats them before it asks here; whatever falls to the
// default, such as painting or timers, must go through.
bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TabletMove:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
        return true;
    default:
        return false;
    }
}

} // namespace

// The id begins with "yyyyMMddTHHmmsszzz".
QDateTime archiveEntryTime(const QString& id)
{
    // Eighteen characters are eight for the date, the T at index 8 and nine for the time down to
    // milliseconds: "142530250" after the T reads as 14:25:30.250. Whatever follows in the id is
    // ignored.
    const QString stamp = id.left(18);
    // The length is tested first, so at(8) stays in range for an empty or short id. Callers get an
    // invalid time and have to test for it.
    if (stamp.size() != 18 || stamp.at(8) != u'T')
        return {};
    const QDate date = QDate::fromString(stamp.left(8), u"yyyyMMdd"_s);
    const QTime time = QTime::fromString(stamp.mid(9), u"HHmmsszzz"_s);
    // Catches stamps of the right shape with impossible values, such as a month 13 or an hour 25.
    if (!date.isValid() || !time.isValid())
        return {};
    // The stamp counts as UTC, so callers convert it to local time before they show it.
    return QDateTime(date, time, Qt::UTC);
}

// The dot's colour tells saved from not saved. The theme is read at each call, so after a theme
// change the colour follows with the next refresh.
void setArchiveStatus(QLabel* label, bool saved, const QString& text)
{
    // Callers pass on what findChild() returned, which may be null.
    if (!label)
        return;
    if (text.isEmpty()) {
        label->clear();
        return;
    }
    const bool dark = currentEditorTheme() == EditorTheme::Dark;
    const QString dot = saved ? (dark ? u"#69d58c"_s : u"#197b41"_s) : (dark ? u"#a5a9ae"_s : u"#6f7378"_s);
    label->setTextFormat(Qt::RichText);
    // The label renders rich text, so the text is escaped. Both arguments go into one arg() call,
    // which keeps a "%1" inside the text from being replaced in turn.
    label->setText(u"<span style='color:%1'>●</span>&nbsp;%2"_s.arg(dot, text.toHtmlEscaped()));
    // The accessible name is the bare text without dot and markup, and it is set only when it
    // differs, as this runs at every refresh.
    if (label->accessibleName() != text)
        label->setAccessibleName(text);
}

bool MainWindow::isBusy() const
{
    return m_busy;
}

bool MainWindow::hasImage() const
{
    return !m_document->state().baseImage.isNull();
}

const DocumentState& MainWindow::documentState() const
{
    return m_document->state();
}

// Gives the view its own current zoom mode and factor again, so the zoom the user chose is kept
// and no fitting mode is forced.
void MainWindow::fitImage()
{
    m_editorView->setZoomPreference(m_editorView->zoomMode(), m_editorView->zoomFactor());
}

// Runs from top to bottom with later parts overriding earlier ones, so the order matters: the
// archive mode block near the end switches off actions that the parts above have just enabled.
void MainWindow::refreshDocument()
{
    const DocumentState& state = m_document->state();
    const bool image = !state.baseImage.isNull();
    // A busy window is still usable while a capture leaves it on screen: its controls keep their
    // normal look, and eventFilter() holds back the input instead.
    const bool usable = !m_busy || m_capture->onScreen();
    const DocumentSession& session = *m_session;
    const bool dirty = session.unsavedChanges() || !m_document->undoStack()->isClean();
    // True only with an archive present, so the branches below that test it may use m_archive
    // without a check of their own.
    const bool inArchive = m_archive && !session.archiveEntryId().isEmpty();

    // Share.
    const bool shareUsable = usable && !m_mode->archiveMode() && !m_shareDialog && hasShareableMedia();
    // An existing share window disables all share commands; its destroyed handler clears
    // m_shareDialog and refreshes, which brings them back.
    m_shareAction->setEnabled(shareUsable);
    for (QAction* action : m_shareMenu->actions())
        action->setEnabled(shareUsable);

    // Status line.
    if (!image) {
        m_documentInfoLabel->setText(tr("Kein Bild"));
    } else {
        QSize size = state.baseImage.size();
        // The crop's edges are inclusive: left 10 and right 109 make 100 pixels. A crop whose
        // right or bottom edge lies before its left or top counts as none, and the whole image is
        // measured.
        if (state.crop.right() >= state.crop.left() && state.crop.bottom() >= state.crop.top())
            size = QSize(state.crop.right() - state.crop.left() + 1, state.crop.bottom() - state.crop.top() + 1);
        // The background is laid out around the cropped size, so it has to come after the crop.
        // The label shows the resulting canvas, not the bare image.
        size = backgroundLayout(size, state.background).canvasSize;
        m_documentInfoLabel->setText(tr("%1 × %2 Pixel · %3 Objekte")
                                          .arg(size.width())
                                          .arg(size.height())
                                          .arg(state.annotations.size()));
    }

    for (QAction* action : std::as_const(m_imageActions))
        action->setEnabled(image && usable);
    m_backgroundAction->setEnabled(image && usable && !m_mode->videoMode() && !m_mode->archiveMode());
    if (m_backgroundPanel)
        m_backgroundPanel->setEnabled(image && usable);

    // Archive commands of the image.
    const bool fileByHand = m_archive && image && !m_mode->videoMode() && !m_mode->archiveMode()
        && !booleanPreference(keys::autoArchiveImages.name, true);
    // Filing by hand is offered only when automatic archiving is switched off; a preference that
    // was never set counts as on.
    m_session->updateSaveToArchive(fileByHand, usable && m_archive && !m_archive->isBusy());
    // One action serves two cases, deleting the archive entry or merely dropping the image from
    // the editor, so its text and help must follow the document each time.
    if (inArchive) {
        m_removeCurrentImageAction->setText(tr("Aktuelle Aufnahme löschen"));
        m_removeCurrentImageAction->setProperty(
            "toolHelp", tr("Aktuelle Aufnahme einschließlich Bearbeitungen aus dem Archiv löschen. Andere Dateien "
                           "bleiben erhalten."));
    } else {
        m_removeCurrentImageAction->setText(tr("Aktuelles Bild verwerfen"));
        m_removeCurrentImageAction->setProperty(
            "toolHelp", tr("Aktuelles Bild ohne Rückfrage aus dem Editor entfernen. Gespeicherte Dateien bleiben "
                           "erhalten."));
    }

    // Text recognition.
    const bool recognising = m_quickTools->recognising();
    m_quickTools->updateRecognizeText(image && usable);

    m_pinImageAction->setEnabled(image && usable && !m_mode->videoMode() && !m_mode->archiveMode());

    m_capture->updateCancel(m_busy, recognising);

    // Modified mark and title.
    setWindowModified(dirty);
    QString name = session.projectPath().isEmpty() ? tr("Unbenannt") : QFileInfo(session.projectPath()).fileName();
    // An entry the archive does not know has no project path; that matches
    // no document, not one that was never saved.
    if (inArchive && !session.projectPath().isEmpty()
        && m_archive->projectPath(session.archiveEntryId()) == session.projectPath())
        name = tr("Aufnahme im Archiv");
    // Qt replaces "[*]" with the modified mark or removes it, depending on setWindowModified()
    // above.
    setWindowTitle(name + u"[*] – Glimmora"_s);

    // Canvas header.
    if (auto* title = findChild<QLabel*>(u"imageTitle"_s)) {
        auto* archiveStatus = findChild<QLabel*>(u"imageArchiveStatus"_s);
        if (archiveStatus)
            archiveStatus->setVisible(image);
        QString heading = name;
        if (!image) {
            heading = tr("Dein nächster Screenshot");
        } else if (inArchive) {
            // The time comes from the entry's id. If the id holds no valid stamp, the heading
            // stays the same name as in the title.
            const QDateTime taken = archiveEntryTime(session.archiveEntryId());
            if (taken.isValid())
                heading = tr("Aufnahme %1").arg(taken.toLocalTime().toString(u"dd.MM. · HH:mm"_s));
        }
        title->setText(heading);

        // Current means that the archive holds the very revision being edited. With revision 7 and
        // archived revision 5 the label reads as being saved while the archive is busy, otherwise
        // as unsaved changes. A failed save is tested before this, so it shows even when the
        // revisions match.
        const bool current = session.archivedRevision() == session.revision();
        if (!inArchive)
            setArchiveStatus(archiveStatus, false, image ? tr("Nicht im Archiv") : QString());
        else if (!image)
            setArchiveStatus(archiveStatus, current && !session.archiveSaveFailed(), QString());
        else if (session.archiveSaveFailed())
            setArchiveStatus(archiveStatus, false, tr("Archivspeicherung fehlgeschlagen"));
        else if (current)
            setArchiveStatus(archiveStatus, true, tr("Im Archiv"));
        else if (m_archive->isBusy())
            setArchiveStatus(archiveStatus, false, tr("Wird gespeichert …"));
        else
            setArchiveStatus(archiveStatus, false, tr("Änderungen ungespeichert"));

        // In video mode the label is left alone, since it does not speak for the image then.
        if (auto* saveStatus = findChild<QLabel*>(u"saveStatus"_s); saveStatus && !m_mode->videoMode()) {
            // A name left over from another use would be read out by assistive tools instead of
            // the text set below.
            if (!saveStatus->accessibleName().isEmpty())
                saveStatus->setAccessibleName(QString());
            // Saved means kept in a file: its project, the picture it was
            // opened from unchanged, or its current archive entry.
            const bool kept = !session.projectPath().isEmpty() || !session.sourceFile().isEmpty()
                || (inArchive && current && !session.archiveSaveFailed());
            // Unsaved changes win over a kept file: an edited document with a project path still
            // reads as unsaved.
            saveStatus->setText(!image ? QString()
                                    : dirty ? tr("Ungespeichert")
                                    : kept  ? tr("✓ Gespeichert")
                                            : tr("Noch nicht gespeichert"));
        }
        // The placeholder and the canvas are switched as opposites, so exactly one of them is
        // meant to be seen.
        if (auto* empty = findChild<QWidget*>(u"editorEmptyState"_s))
            empty->setVisible(!image);
        m_editorView->setVisible(image);
    }

    // Undo and redo.
    const bool locked = m_busy && !m_capture->onScreen();
    // The active stack is asked, so the two commands follow whichever editor is in front.
    // setBusy() sets them by the same rule.
    m_undoAction->setEnabled(!locked && activeUndoStack()->canUndo());
    m_redoAction->setEnabled(!locked && activeUndoStack()->canRedo());

    // Media commands: of the video in video mode, else of an image.
    refreshMediaCommands();

    // Tags. The tags go into the help unchanged; the tool tip built from it
    // shows them as written.
    {
        // In video mode the tags are those of the open video's entry, not of the image document
        // behind it.
        const QString& id = m_mode->videoMode() ? m_videoSession->archiveEntryId() : session.archiveEntryId();
        m_editCaptureTagsAction->setVisible(!m_mode->archiveMode());
        m_editCaptureTagsAction->setEnabled(m_archive && !id.isEmpty() && usable && !m_archive->isBusy());
        QStringList tags;
        if (m_archive && !id.isEmpty()) {
            // The list is held in a local so that it outlives the loop over its entries.
            const QList<CaptureArchiveEntry> entries = m_archive->entries();
            for (const CaptureArchiveEntry& entry : entries) {
                if (entry.id == id)
                    tags = entry.tags;
            }
        }
        m_editCaptureTagsAction->setProperty(
            "toolHelp", tags.isEmpty() ? tr("Bestehende Tags wählen oder neue erstellen (Strg+Umschalt+T)")
                                       : tr("Tags: %1 — bearbeiten mit Strg+Umschalt+T").arg(tags.join(u", "_s)));
    }

    // Must stay below the parts that enable these actions. It only disables; after leaving archive
    // mode the next refresh sets them again from the document.
    if (m_mode->archiveMode()) {
        for (QAction* action : std::as_const(m_imageActions))
            action->setEnabled(false);
        for (QAction* action :
             {m_undoAction, m_redoAction, m_quickTools->recognizeTextAction(), m_removeCurrentImageAction})
            action->setEnabled(false);
    }

    // Clipboard and insertion.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // The clipboard may offer no data at all, hence the null test.
    const bool clipboardImage = mime && mime->hasImage();
    // Pasting needs no open document, while the insert commands below need an image or an open
    // video to insert into.
    m_pasteImageAction->setEnabled(usable && clipboardImage);
    // In video mode an inserted image becomes an overlay of the open video.
    const bool insertTarget = m_mode->videoMode() ? m_videoEditor && m_videoEditor->videoOpen() : image;
    const bool canInsert = usable && !m_mode->archiveMode() && insertTarget;
    m_insertImageAction->setEnabled(canInsert);
    m_insertImageFileAction->setEnabled(canInsert);
    m_insertClipboardImageAction->setEnabled(canInsert && clipboardImage);

    refreshArrowControls(nullptr);
    refreshLayerActions();
    refreshVideoToolActions();
    refreshVideoArchiveAction();
}

// The flag is no counter: a single call with false ends the busy state however many calls with
// true came before. Even so the window stays busy while the capture interface is active.
void MainWindow::setBusy(bool requested)
{
    // Kept so that busyChanged goes out only on a real change, although the controls are
    // recomputed at every call.
    const bool previous = m_busy;
    m_busy = requested || m_capture->interfaceActive();

    // The two are exact opposites: busy without a capture on screen is locked, every other
    // combination is usable.
    const bool usable = !m_busy || m_capture->onScreen();
    const bool locked = m_busy && !m_capture->onScreen();
    m_editorView->setEnabled(usable);
    m_properties->setInputEnabled(usable);
    // Some of these widgets may not exist, so each is tested. The casts give the list one common
    // element type.
    for (QWidget* widget : {static_cast<QWidget*>(m_captureDelayCombo), static_cast<QWidget*>(m_captureTargetCombo),
                            m_archiveView, m_archiveViewPanel, m_archiveStrip}) {
        if (widget)
            widget->setEnabled(usable);
    }
    for (QAction* action : std::as_const(m_idleActions))
        action->setEnabled(usable);
    if (m_backgroundPanel) {
        // The panel is locked separately from being enabled: during a capture with the window on
        // screen it stays enabled, yet takes no input.
        m_backgroundPanel->setInputLocked(m_busy);
        m_backgroundPanel->setEnabled(!locked && hasImage());
    }

    m_undoAction->setEnabled(!locked && activeUndoStack()->canUndo());
    m_redoAction->setEnabled(!locked && activeUndoStack()->canRedo());
    m_capture->updateCancel(m_busy, m_quickTools->recognising());

    // The capture button follows the busy state too: a report of the
    // capture service that came while busy, say while a file loaded at the
    // start, is applied now.
    if (m_busy != previous && m_captureTargetCombo)
        updateCapabilities(m_captureService.capabilities());
    refreshDocument();
    refreshArchiveStorage();
    // Sent after the refreshes, so that listeners find the controls already in step with the new
    // state.
    if (m_busy != previous)
        Q_EMIT busyChanged(m_busy);
    // A quit that had to wait for the work gets its next check as soon as the window is idle.
    if (!m_busy)
        m_quit->scheduleCheck();
}

// Does three jobs in turn: the first sizing, tool tips of disabled controls, and the input lock
// during a capture on screen. Whatever none of them consumes goes on to QMainWindow.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Shown for the first time with its first size, the window keeps within
    // the free area of the screen it opens on, which need not be the one
    // that size came from. A size restored or chosen since is left alone.
    if (watched == this && event->type() == QEvent::Show && !m_fittedToScreen) {
        // Set before any test, so only the very first show can resize the window, whether or not
        // it had to.
        m_fittedToScreen = true;
        QScreen* screen = this->screen();
        if (screen && size() == m_firstSize && !isMaximized() && !isFullScreen()) {
            const QRect free = screen->availableGeometry();
            // Each side is bounded on its own: 1600 × 1000 in a free area of 1366 × 728 becomes
            // 1366 × 728, while 1200 × 900 becomes 1200 × 728.
            if (!free.isEmpty() && (width() > free.width() || height() > free.height()))
                resize(size().boundedTo(free.size()));
        }
    }
    // A disabled control takes no mouse moves, so Qt asks the control's
    // parent for the tool tip, and the reason a disabled control carries in
    // its tool tip would never show. The parent answers for it here.
    if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const auto* help = static_cast<QHelpEvent*>(event);
        // Dialogs are windows of their own and keep Qt's handling.
        if (widget->window() == this) {
            // Starts at the innermost child under the pointer and climbs towards the watched
            // widget, which is left out because Qt handles its own tool tip.
            for (QWidget* child = widget->childAt(help->pos()); child && child != widget;
                 child = child->parentWidget()) {
                if (child->toolTip().isEmpty())
                    continue;
                // The nearest control with a tool tip decides. If it is enabled, the search ends
                // and the event takes its usual way.
                if (child->isEnabled())
                    break;
                QToolTip::showText(help->globalPos(), child->toolTip(), child);
                return true;
            }
        }
    }
    // Below this point only the lock of a capture that leaves the window on screen is handled; in
    // every other busy state setBusy() has disabled the controls themselves.
    if (!(m_busy && m_capture->onScreen()))
        return QMainWindow::eventFilter(watched, event);

    bool inside = false;
    // Walks up the parents from the watched object, the window itself included. Objects that do
    // not belong to this window keep their events.
    for (QObject* object = watched; object; object = object->parent()) {
        if (object == this) {
            inside = true;
            break;
        }
    }
    // The cancel action must still receive its own shortcut, or the capture could not be ended by
    // it.
    if (!inside || watched == m_capture->cancelCaptureAction())
        return QMainWindow::eventFilter(watched, event);
    // The tool button that shows the cancel action is spared too, so it can be clicked while its
    // neighbours are locked.
    if (auto* button = qobject_cast<QToolButton*>(watched);
        button && button->defaultAction() == m_capture->cancelCaptureAction())
        return QMainWindow::eventFilter(watched, event);

    const QEvent::Type type = event->type();
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary press instead of
    // running a shortcut. That press comes back through this filter, where Escape cancels the
    // capture and any other key is dropped.
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) {
        event->accept();
        if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            cancelCapture();
        return true;
    }
    if (isInputEvent(type)) {
        // Accepted as well as filtered, so that the event counts as handled and is not offered to
        // a parent widget.
        event->accept();
        return true;
    }
    // Painting, layout and timer events still pass, so the window keeps drawing itself while its
    // input is locked.
    return QMainWindow::eventFilter(watched, event);
}

} // namespace glimmora
