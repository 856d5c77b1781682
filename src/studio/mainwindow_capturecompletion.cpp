// What a finished capture turns into: a new image document, a finished image
// or a colour or measurement on the clipboard, a direct text recognition or a
// recorded video; or the report of its failure or cancellation while the
// previous document stays.

#include "app/desktopintegration.h"
#include "app/settingskeys.h"
#include "archive/capturearchive.h"
#include "capture/captureservice.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "ocr/ocrservice.h"
#include "video/editor/videoeditor.h"
#include "studio/archivehandoff.h"
#include "studio/capturecontroller.h"
#include "studio/documentsession.h"
#include "studio/quicktools.h"
#include "studio/quitcoordinator.h"
#include "studio/videosession.h"

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QSettings>
#include <QTimer>
#include <QUuid>

#include <cmath>
#include <utility>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Routes the outcome of one capture request to the handler for its target. captureCompleted drops
// outcomes whose request is not accepted, brings the window back, and sorts out cancellation and
// failure before a handler sees the result. Images and videos are filed in the archive first, if
// that is switched on, and offered to the editor afterwards, so the entry exists even when the
// open document stays. Handlers that write the clipboard announce this to m_quickTools and stop
// the automatic clipboard timer before they copy.
DocumentState capturedState(const QImage& image)
{
    DocumentState state;
    state.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    state.baseImage = image;
    return state;
}

// A plain cast would cut off the fraction; this takes 49.6 to 50 and 2.5 to 3.
int roundHalfAway(double value)
{
    return int(std::lround(value));
}

} // namespace

// Any format other than rgb and hsl gives the hexadecimal form, so an unknown setting still yields
// usable text. Transparency is dropped in all three.
QString colorText(const QColor& picked, const QString& format)
{
    const QColor color = picked.toRgb();
    if (format == "rgb"_L1)
        return u"rgb(%1, %2, %3)"_s.arg(color.red()).arg(color.green()).arg(color.blue());
    if (format == "hsl"_L1) {
        const QColor hsl = color.toHsl();
        const double hue = hsl.hslHueF();
        // Qt gives greys a hue of -1, which becomes 0 here. The remainder keeps the result below
        // 360: a hue of 0.999 is 359.64 degrees, rounds to 360 and ends as 0.
        const int degrees = hue < 0 ? 0 : roundHalfAway(hue * 360.0) % 360;
        return u"hsl(%1, %2%, %3%)"_s.arg(degrees)
            .arg(roundHalfAway(hsl.hslSaturationF() * 100.0))
            .arg(roundHalfAway(hsl.lightnessF() * 100.0));
    }
    return color.name(QColor::HexRgb).toUpper();
}

void MainWindow::captureCompleted(const QString& requestId, const CaptureOutcome& outcome)
{
    // An outcome that does not belong to the current request is ignored here, before the window or
    // the document is touched.
    if (!m_capture->finished(requestId))
        return;
    const CaptureTarget target = m_capture->request().target;

    // These two leave early because quickCaptureCompleted restores the window and ends the capture
    // interface itself.
    if (target == CaptureTarget::Measure || target == CaptureTarget::DirectOcr) {
        quickCaptureCompleted(target, outcome);
        return;
    }

    const bool captured = outcome.status == CaptureStatus::Captured;
    const bool colour = target == CaptureTarget::ColorPick && captured && outcome.color.isValid();
    // This decides about the window only. If it was not hidden for the capture, the editor is
    // shown, and takeCapturedImage still copies the image because it looks at the destination
    // alone.
    const bool toClipboard = outcome.destination == CaptureDestination::Clipboard && captured
        && !outcome.image.isNull() && m_capture->windowHidden();
    CaptureWindowRestore mode = CaptureWindowRestore::ShowEditor;
    // The order carries the meaning: a requested quit wins over everything, even a cancelled
    // capture. A picked colour stays in the background only if it also meets the clipboard
    // conditions, otherwise the window returns to how it was before.
    if (m_quit->requested())
        mode = CaptureWindowRestore::ShowEditor;
    else if (outcome.status == CaptureStatus::Cancelled)
        mode = CaptureWindowRestore::ShowIfShownBefore;
    else if (colour && toClipboard)
        mode = CaptureWindowRestore::KeepInBackground;
    else if (colour)
        mode = CaptureWindowRestore::ShowIfShownBefore;
    else if (toClipboard)
        mode = CaptureWindowRestore::KeepInBackground;
    // The window comes back before anything is reported, so that messages and the question about
    // replacing the document have a window to appear in.
    restoreCaptureWindow(mode);
    endCaptureInterface();

    // Handled before the check for a usable result; a cancelled capture would otherwise be
    // reported as a failure.
    if (outcome.status == CaptureStatus::Cancelled) {
        statusBar()->showMessage(target == CaptureTarget::ColorPick
                                     ? tr("Farbauswahl abgebrochen.")
                                     : tr("Aufnahme abgebrochen. Das bisherige Bild bleibt erhalten."));
        eventLog(QJsonObject{{u"event"_s, u"capture-cancelled"_s}});
        return;
    }
    // A capture that claims success but brings nothing counts as failed. A colour pick needs a
    // valid colour, other targets an image or a video path.
    const bool usable = target == CaptureTarget::ColorPick ? outcome.color.isValid()
                                                           : !outcome.image.isNull() || !outcome.videoPath.isEmpty();
    if (!captured || !usable) {
        showCaptureFailure(target, outcome);
        return;
    }
    if (!outcome.videoPath.isEmpty()) {
        takeRecordedVideo(outcome);
        return;
    }
    if (target == CaptureTarget::ColorPick) {
        copyPickedColor(outcome.color);
        return;
    }
    takeCapturedImage(outcome);
}

void MainWindow::quickCaptureCompleted(CaptureTarget target, const CaptureOutcome& outcome)
{
    restoreCaptureWindow(CaptureWindowRestore::ShowIfShownBefore);
    endCaptureInterface();
    // Someone else wrote the clipboard while the selection was open: the
    // result would overwrite theirs.
    if (!m_quickTools->quickCaptureCurrent() || outcome.status == CaptureStatus::Cancelled)
        return;
    if (outcome.status == CaptureStatus::Failed) {
        notifyQuickTool(outcome.message.isEmpty() ? tr("Auswahl fehlgeschlagen.") : outcome.message);
        return;
    }
    if (target == CaptureTarget::Measure) {
        // A selection without width or height has no measurement to offer, so the clipboard keeps
        // its content.
        if (outcome.measuredSize.width() <= 0 || outcome.measuredSize.height() <= 0) {
            notifyQuickTool(tr("Die Auswahl konnte nicht ausgewertet werden."));
            return;
        }
        const QString text = tr("%1 × %2 px").arg(outcome.measuredSize.width()).arg(outcome.measuredSize.height());
        m_quickTools->clipboardWritten(m_session->revision());
        // A pending timeout could otherwise put something else on the clipboard after the
        // measurement.
        if (m_automaticClipboardTimer)
            m_automaticClipboardTimer->stop();
        copyQuickToolText(text);
        notifyQuickTool(tr("Maße %1 in die Zwischenablage kopiert.").arg(text));
        return;
    }
    if (outcome.image.isNull()) {
        notifyQuickTool(tr("Die Auswahl konnte nicht ausgewertet werden."));
        return;
    }
    // The result is not available here: the request id is handed to the recognition service so
    // that its answer can be matched, and the refresh shows the started recognition.
    const QString requestId = m_quickTools->regionRecognitionStarted(m_session->revision());
    refreshDocument();
    m_ocrService->recognize(requestId, outcome.image);
}

void MainWindow::takeCapturedImage(const CaptureOutcome& outcome)
{
    const QImage image = outcome.image;
    eventLog(QJsonObject{{u"event"_s, u"capture-success"_s}, {u"width"_s, image.width()},
                         {u"height"_s, image.height()}});
    QString entryId;
    // The entry starts at revision 0 from a state with an id of its own, before it is known
    // whether the editor will take the image. The id stays empty if automatic archiving is off or
    // the archive refuses.
    if (m_archive && booleanPreference(keys::autoArchiveImages.name, keys::autoArchiveImages.fallback))
        entryId = m_archive->createEntry(capturedState(image), 0, outcome.application, outcome.website);

    if (outcome.destination == CaptureDestination::Clipboard) {
        // Lets archiveFailed recognise this entry later and report its failure as that of a
        // clipboard capture.
        if (!entryId.isEmpty())
            m_archiveHandOff->clipboardCaptureFiled(entryId);
        m_quickTools->clipboardWritten(m_session->revision());
        if (m_automaticClipboardTimer)
            m_automaticClipboardTimer->stop();
        copyQuickToolImage(image);
        notifyQuickTool(tr("Fertiges Bild in die Zwischenablage kopiert."));
        return;
    }

    // The question about replacing the document may be answered after the window has gone; the
    // pointer is then null and the callback does nothing. The other values are copied because the
    // outcome is only a reference.
    const QPointer<MainWindow> window(this);
    const QString message = outcome.message;
    const QString application = outcome.application;
    const QString website = outcome.website;
    confirmReplace(
        [window, image, entryId, message, application, website] {
            if (!window)
                return;
            // If the image is not taken, the session is not linked to the entry. An entry filed
            // above is left in the archive.
            if (!window->setImage(image, true))
                return;
            window->m_archiveHandOff->captureTaken(entryId, message);
            CaptureArchive* archive = window->m_archive;
            const bool filed = archive && !entryId.isEmpty();
            // Linking has to follow setImage, which brings in the new document, and precede
            // archiveCurrentDocument, which returns at once without an entry id.
            window->m_session->adopted(entryId, application, website,
                                       filed ? archive->projectPath(entryId) : QString());
            if (filed) {
                // The entry was made from a separate state. This write replaces its content with
                // that of the document now open, under the session's revision, so that its
                // confirmation counts.
                window->archiveCurrentDocument();
                window->refreshDocument();
            }
            const QString taken = tr("Aufnahme übernommen.");
            window->statusBar()->showMessage(message.isEmpty() ? taken : taken + u' ' + message);
        },
        false, {});
}

void MainWindow::showCaptureFailure(CaptureTarget target, const CaptureOutcome& outcome)
{
    statusBar()->showMessage(outcome.message, 6000);
    // This source keeps archiveSaved from dismissing the label, since that function clears only
    // errors marked as coming from the archive.
    m_captureErrorLabel->setProperty("errorSource", u"capture"_s);
    QString text;
    if (target == CaptureTarget::ColorPick) {
        text = tr("Farbauswahl fehlgeschlagen: %1")
                   .arg(outcome.message.isEmpty() ? tr("Keine gültige Farbe empfangen.") : outcome.message);
    } else {
        text = tr("Aufnahme fehlgeschlagen: %1\nDas bisherige Bild bleibt erhalten. Du kannst die Aufnahme erneut "
                  "starten.")
                   .arg(outcome.message.isEmpty() ? tr("Kein gültiges Bild empfangen.") : outcome.message);
    }
    m_captureErrorLabel->setText(text);
    m_captureErrorLabel->show();
    m_captureErrorTimer->start();
    eventLog(QJsonObject{{u"event"_s, u"capture-failed"_s}, {u"code"_s, int(outcome.error)}});
}

void MainWindow::copyPickedColor(const QColor& color)
{
    m_quickTools->clipboardWritten(m_session->revision());
    if (m_automaticClipboardTimer)
        m_automaticClipboardTimer->stop();
    // Without a stored preference the colour is copied in hexadecimal form.
    const QString text = colorText(color, QSettings().value(keys::colorFormat.name, u"hex"_s).toString());
    // Like the other quick tools: by the time the colour is known the
    // selection that had the keyboard has gone, and a Wayland compositor
    // takes the application clipboard only from a window with the keyboard.
    copyQuickToolText(text);
    notifyQuickTool(tr("Farbe %1 in die Zwischenablage kopiert.").arg(text));
    eventLog(QJsonObject{{u"event"_s, u"color-picked"_s}});
}

void MainWindow::takeRecordedVideo(const CaptureOutcome& outcome)
{
    // The session notes the path first, so that the recording can still be named below if the
    // archive refuses it or the editor does not open it.
    m_videoSession->recordingArrived(outcome.videoPath, outcome.application, outcome.website);
    const bool autoArchive =
        m_archive && booleanPreference(keys::autoArchiveVideos.name, keys::autoArchiveVideos.fallback);
    if (autoArchive) {
        // Marks a failure during addVideo as that of a recording, so that archiveFailed leaves the
        // notice of the open video alone.
        m_archiveHandOff->addingVideo(ArchiveHandOff::VideoAdd::Recording);
        // The video has not been opened yet, so there is no thumbnail, no duration and no project
        // to give; the entry starts empty at revision 0. An empty id from a refusal is passed on
        // and makes the report below say so.
        m_videoSession->recordingFiled(m_archive->addVideo(outcome.videoPath, QImage(), 0, QJsonObject(), 0,
                                                            QString(), outcome.application, outcome.website));
        m_archiveHandOff->videoAddReturned();
    }
    // A recording that a quit stopped is filed, not opened: the window is
    // on its way out, and setting up the editor's players for it could hold
    // the end of a session back for seconds on a busy machine.
    const bool open = !m_busy && !m_quit->requested();
    if (open)
        buildVideoEditor();
    // The editor is tested again because building it may not have produced one.
    if (open && m_videoEditor) {
        // Set before the file is opened, so that signals sent while it loads start no archive
        // write. If the editor declines at once, the state is taken back.
        m_videoSession->openingStarted();
        if (!openVideoInEditor(outcome.videoPath))
            m_videoSession->openingEnded();
    }
    // Still opening means the editor accepted the file. Otherwise the recording is taken from the
    // session, and the message depends on two facts: filed, refused by the archive, or not meant
    // for it. The last two name the path, as the user has to find the file there.
    if (m_videoSession->opening()) {
        statusBar()->showMessage(tr("Video aufgenommen; der Filmstreifen-Editor wird geöffnet …"));
    } else {
        // Only a video the archive accepted is reported as filed there.
        const VideoSession::Recording given = m_videoSession->takePendingRecording();
        const bool filed = !given.entryId.isEmpty();
        const QString path = given.path;
        if (filed) {
            statusBar()->showMessage(
                tr("Video aufgenommen und zur Archivspeicherung vorgemerkt. Das bisherige Video bleibt geöffnet."));
        } else if (autoArchive) {
            statusBar()->showMessage(tr("Video aufgenommen: %1. Es konnte nicht im Archiv abgelegt werden. Das "
                                        "bisherige Video bleibt geöffnet.")
                                         .arg(path));
        } else {
            statusBar()->showMessage(tr("Video aufgenommen: %1. Das bisherige Video bleibt geöffnet.").arg(path));
        }
    }
    eventLog(QJsonObject{{u"event"_s, u"video-capture-success"_s}});
}

// True means that the editor accepted the path, not that the video is ready; takeRecordedVideo
// leaves the opening state set in that case.
bool MainWindow::openVideoInEditor(const QString& path)
{
    // The embedded editor asks its own questions and probes the file; a
    // busy window opens nothing, and the editor is made on first use.
    if (m_busy || path.isEmpty())
        return false;
    buildVideoEditor();
    return m_videoEditor && m_videoEditor->openVideo(path);
}

// The image counterpart of the removal handler in connectVideoArchiveHandOff. The image is not
// cleared here: the session learns that its entry has gone and whether an image is still open.
void MainWindow::archiveEntryRemoved(const QString& id)
{
    // Only the archive reports a removed entry.
    if (id.isEmpty() || id != m_session->archiveEntryId() || !m_archive)
        return;
    m_session->entryRemoved(id, m_archive->projectPath(id), hasImage());
    refreshDocument();
}

} // namespace glimmora
