// The screen video road of the capture service: from the region chosen in
// the selection overlay through the recording panel's options, the prepared
// file, the countdown and the running recording to the video outcome.

#include "platform/linux/linuxcaptureservice.h"
#include "platform/linux/linuxcaptureservice_p.h"

#include "capture/selectiongeometry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

namespace glimmora {

namespace detail {

// Gives the folder for recordings, or an empty string when none can be had. A given
// moviesDirectory replaces the system lookup; if either yields nothing, the application data
// location is tried. A base of /srv/films gives /srv/films/Glimmora.
QString videoFolder(const std::optional<QString>& moviesDirectory)
{
    QString base = moviesDirectory ? *moviesDirectory : QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        return {};
    const QString folder = QDir(base).filePath(QStringLiteral("Glimmora"));
    // Noted before mkpath, since afterwards the folder exists in both cases and a new one could no
    // longer be told from an old one.
    const bool existed = QFileInfo(folder).isDir();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return {};
    // Only a folder created here is narrowed to its owner. One that was there before keeps the
    // permissions it has.
    if (!existed)
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

// The time goes down to the second; the first eight hex digits of a random UUID keep two
// recordings of the same second apart.
QString videoFileName(const QDateTime& localTime)
{
    return QStringLiteral("Glimmora-%1-%2.mp4")
        .arg(localTime.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")),
             QUuid::createUuid().toString(QUuid::Id128).left(8));
}

} // namespace detail

// Joins panel, overlay and recorder. Pause, resume, restart and discard go from the panel straight
// to the recorder, while requests that depend on the phase of the capture pass through this
// service first.
void LinuxCaptureService::connectRecording()
{
    // The panel gets its way onto the layer shell as a callback. It is set before the check for a
    // recorder, so the panel has it even when the connections below are not made.
    if (m_videoPanel) {
        m_videoPanel->presenter = [this](QWidget* widget, QScreen* screen, const QRect& rect, bool keyboardFocus) {
            return m_layerShell.presentAt(widget, screen, rect, keyboardFocus);
        };
    }
    // Without a recorder the overlay's video signal stays unconnected too, so a chosen region
    // starts nothing.
    if (!m_recordingService)
        return;
    VideoRecordingService* recorder = m_recordingService.get();
    // Connected before the first report is asked for, so that an answer
    // given at once is not missed.
    connect(recorder, &VideoRecordingService::capabilitiesChanged, this,
            &LinuxCaptureService::recordingCapabilitiesChanged);
    connect(&m_overlay, &CaptureSelectionOverlay::selectedVideoRegion, this,
            &LinuxCaptureService::videoRegionSelected);
    connect(recorder, &VideoRecordingService::prepared, this, &LinuxCaptureService::recordingPrepared);
    connect(recorder, &VideoRecordingService::recordingStarted, this, &LinuxCaptureService::recordingStarted);
    connect(recorder, &VideoRecordingService::stateChanged, this, &LinuxCaptureService::recordingStateChanged);
    if (m_videoPanel) {
        VideoCapturePanel* panel = m_videoPanel.get();
        connect(panel, &VideoCapturePanel::prepareRequested, this, &LinuxCaptureService::videoPrepareRequested);
        connect(panel, &VideoCapturePanel::countdownFinished, this, &LinuxCaptureService::videoCountdownFinished);
        connect(panel, &VideoCapturePanel::pauseRequested, recorder, &VideoRecordingService::pause);
        connect(recorder, &VideoRecordingService::elapsedTimeConfirmed, panel,
                &VideoCapturePanel::synchronizeElapsedTime);
        connect(panel, &VideoCapturePanel::resumeRequested, recorder, &VideoRecordingService::resume);
        connect(panel, &VideoCapturePanel::restartRequested, recorder, &VideoRecordingService::restart);
        connect(recorder, &VideoRecordingService::restartPrepared, panel, &VideoCapturePanel::beginRestartCountdown);
        connect(panel, &VideoCapturePanel::discardRequested, recorder, &VideoRecordingService::cancel);
        // A failing panel stops the recording itself and then asks again:
        // only a recording that still runs is stopped.
        connect(panel, &VideoCapturePanel::stopRequested, this, [this] { stopActiveRecording(); });
        // The phase is checked because m_currentRequestId is shared with the rest of the service:
        // a late cancel from the panel must not end a request that is not in the video phase.
        connect(panel, &VideoCapturePanel::cancelRequested, this, [this] {
            if (m_phase == Phase::Video)
                cancel(m_currentRequestId);
        });
        connect(panel, &VideoCapturePanel::presentationFailed, this, &LinuxCaptureService::videoPresentationFailed);
    }
    connect(recorder, &VideoRecordingService::completed, this, &LinuxCaptureService::recordingCompleted);
    recorder->refreshCapabilities();
}

void LinuxCaptureService::videoRegionSelected(const QRectF& region)
{
    if (m_phase != Phase::Selecting || m_fromGamingMode || !m_recordingService)
        return;
    if (!m_recordingService->capabilities().available)
        return; // the overlay already shows why
    // QRect::right() is left + width - 1, so right < left means no width at all: from left 10, a
    // width of 1 gives right 10 and passes, a width of 0 gives 9 and fails. The region itself must
    // also be finite, have a positive size and lie wholly inside the workspace.
    const QRect pixels = logicalToPixelRect(region, m_kdeWorkspace, m_frozenImage.size());
    if (pixels.right() < pixels.left() || pixels.bottom() < pixels.top() || !finiteRect(region)
        || !(region.width() > 0 && region.height() > 0) || !QRectF(m_kdeWorkspace).contains(region)) {
        fail(CaptureErrorCode::InvalidRequest, tr("Der Videobereich ist ungültig."));
        return;
    }
    stopPreview();
    endScrollProbe();
    // Kept beyond this call, because videoCountdownFinished needs the region again to ask for the
    // origin.
    m_videoRegion = region;
    // Set before verifyLayout, because presentVideoPanel does nothing in any other phase, even if
    // the callback runs at once.
    m_phase = Phase::Video;
    verifyLayout([this, region, pixels] { presentVideoPanel(region, pixels); });
}

// Runs as the callback of the layout check. The phase is tested again, as the request may have
// ended in between.
void LinuxCaptureService::presentVideoPanel(const QRectF& region, const QRect& pixels)
{
    if (m_phase != Phase::Video)
        return;
    // copy() makes a picture of its own from the chosen part, so the whole frozen image can be
    // released right after. The order matters: once it is emptied there is nothing left to cut
    // from.
    const QImage shown = m_frozenImage.copy(pixels);
    m_frozenImage = QImage();
    if (!m_videoPanel) {
        fail(CaptureErrorCode::Unsupported, tr("Die Videoaufnahme ist in dieser Sitzung nicht verfügbar."));
        return;
    }
    m_videoPanel->setCapabilities(m_recordingService->capabilities());
    m_videoPanel->finish();
    m_videoPanel->showForRegion(region, pixels.size(), shown);
}

// Takes the options by value to fill in the output path, which is chosen here and not by the
// panel. Each request gets a fresh file name. The recorder answers through recordingPrepared,
// which starts the countdown.
void LinuxCaptureService::videoPrepareRequested(VideoRecordingOptions options)
{
    if (m_phase != Phase::Video)
        return;
    const QString folder = detail::videoFolder(m_moviesDirectory);
    if (folder.isEmpty()) {
        fail(CaptureErrorCode::IoError, tr("Der Videoordner konnte nicht angelegt werden."));
        return;
    }
    options.outputPath = QDir(folder).filePath(detail::videoFileName(QDateTime::currentDateTime()));
    m_recordingService->prepare(options);
}

// The countdown begins only when the recorder is ready. An answer that comes after the video phase
// has ended is dropped.
void LinuxCaptureService::recordingPrepared()
{
    if (m_phase == Phase::Video && m_videoPanel)
        m_videoPanel->beginCountdown();
}

void LinuxCaptureService::videoCountdownFinished()
{
    if (m_phase != Phase::Video)
        return;
    // The origin is asked for the region kept since the selection, before the recorder is told to
    // start.
    requestOrigin(QString(), m_videoRegion);
    m_recordingService->start();
}

// The panel learns of the start from the recorder's own report and not from the end of the
// countdown.
void LinuxCaptureService::recordingStarted()
{
    if (m_phase == Phase::Video && m_videoPanel)
        m_videoPanel->confirmRecordingStarted();
}

// Passes on only stopping and pausing. The start has its own signal, handled in recordingStarted,
// and other states change nothing here.
void LinuxCaptureService::recordingStateChanged(VideoRecordingState state)
{
    if (m_phase != Phase::Video || !m_videoPanel)
        return;
    if (state == VideoRecordingState::Stopping)
        m_videoPanel->confirmStopping();
    else if (state == VideoRecordingState::Paused)
        m_videoPanel->confirmPaused();
}

// What a failing panel means depends on the recorder. A running or paused recording is stopped, a
// stop under way is left alone, and in any other state, such as before the start, the whole
// request fails with the panel's message.
void LinuxCaptureService::videoPresentationFailed(const QString& message)
{
    if (m_phase != Phase::Video)
        return;
    switch (recordingState()) {
    case VideoRecordingState::Recording:
    case VideoRecordingState::Paused:
        m_recordingService->stop();
        return;
    case VideoRecordingState::Stopping:
        return;
    default:
        fail(CaptureErrorCode::Failed, message);
    }
}

} // namespace glimmora
