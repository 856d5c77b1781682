// The editor's side of playback: the engine made and wired to the window,
// the transport's commands, what the engine's reports change in the rows,
// the transport and the notice line, and scrubbing from the main row.

#include "video/editor/videoeditor.h"

#include "video/editor/timelinetext.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videooverlaytrack.h"
#include "video/editor/videoplaybackengine.h"
#include "video/editor/videotoolspanel.h"
#include "video/editor/videozoomtrack.h"
#include "app/childprocess.h"
#include "app/slider.h"

#include <QAction>
#include <QAudioOutput>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

#include <cmath>

namespace glimmora {

namespace {

// Creates the playback engine, connects its signals to the window and passes the window's commands
// on to it. Commands go down through togglePlayback, pause, seek and setScrubbing; reports come
// back as signals that move the playheads, change the transport's texts and raise or clear
// notices. The engine holds the position, and the methods here read it from there when they need
// it. connectPlayback has to run before the rest, once the widgets it connects exist. It also sets
// up the process that takes the main row's pictures, which starts when a source is installed and
// is prompted again after a scrub.
VideoEditor::NoticeKind noticeOf(VideoPlaybackEngine::Problem problem)
{
    switch (problem) {
    case VideoPlaybackEngine::Problem::Playback:
        return VideoEditor::Playback;
    case VideoPlaybackEngine::Problem::Webcam:
        return VideoEditor::Webcam;
    case VideoPlaybackEngine::Problem::PictureMix:
        return VideoEditor::PictureMix;
    case VideoPlaybackEngine::Problem::PreviewAudio:
        return VideoEditor::PreviewAudio;
    }
    // Reached only by a value outside the listed cases. The switch has no default, so a compiler
    // can warn when a new problem lacks its case.
    return VideoEditor::Playback;
}

} // namespace

// --- wiring ------------------------------------------------------------------------

void VideoEditor::connectPlayback()
{
    m_playback = std::make_unique<VideoPlaybackEngine>(m_timeline, this);
    VideoPlaybackEngine* engine = m_playback.get();
    // Passing a function and not a value lets the engine see the state at the moment it asks.
    engine->setExportBusyCheck([this] { return m_exportDialogOpen || exportRunning(); });

    QAudioOutput* output = engine->audioOutput();
    // A slider value of 70 becomes a volume of 0.7. Only later changes arrive this way; connecting
    // does not apply the slider's present value.
    connect(m_volumeSlider, &QSlider::valueChanged, output, [output](int value) { output->setVolume(value / 100.0f); });
    connect(m_muteButton, &QPushButton::toggled, this, [this, output](bool muted) {
        // The output is switched first because refreshAppearance picks the icon from its muted
        // state.
        output->setMuted(muted);
        const QString tip = muted ? tr("Ton der Videovorschau einschalten") : tr("Vorschau stummschalten");
        m_muteButton->setToolTip(tip);
        m_muteButton->setAccessibleName(tip);
        refreshAppearance();
    });

    connect(engine, &VideoPlaybackEngine::pictureAboutToMove, this, [this] {
        if (m_canvasView)
            m_canvasView->cancelColorPick();
    });
    connect(engine, &VideoPlaybackEngine::seekFinished, this, [this] {
        // A finished seek moves the rows directly, without the pixel comparison that
        // followPlayhead makes.
        updateRowPlayheads();
        if (m_canvasView && m_canvasView->inVideoMode() && videoOpen())
            m_canvasView->refreshPreview();
        updateControls();
    });
    connect(engine, &VideoPlaybackEngine::playheadFollowed, this, [this] { followPlayhead(); });
    connect(engine, &VideoPlaybackEngine::playheadMoved, this, [this] { updateRowPlayheads(); });
    connect(engine, &VideoPlaybackEngine::playingChanged, this, [this](bool playing) { playingChanged(playing); });
    connect(engine, &VideoPlaybackEngine::stateChanged, this, [this] { updateControls(); });
    connect(engine, &VideoPlaybackEngine::pictureChanged, this, [this] { m_canvasView->refreshPreview(); });
    connect(engine, &VideoPlaybackEngine::captureChanged, this, [this] { refreshCaptureCommand(); });
    connect(engine, &VideoPlaybackEngine::sourceInstalled, this, [this] { playbackSourceInstalled(); });
    connect(engine, &VideoPlaybackEngine::sourcePreparing, this, [this] {
        m_playButton->setText(tr("Vorbereiten …"));
        statusBar()->showMessage(tr("Medienspuren werden für die Wiedergabe vorbereitet …"));
    });
    connect(engine, &VideoPlaybackEngine::failed, this, &VideoEditor::playbackFailed);
    connect(engine, &VideoPlaybackEngine::recovered, this, &VideoEditor::playbackRecovered);
    connect(engine, &VideoPlaybackEngine::scrubAbandoned, this, [this] {
        if (m_mainFilmstrip)
            m_mainFilmstrip->abandonScrub();
    });
    connect(engine, &VideoPlaybackEngine::scrubEnded, this, [this] { nextThumbnail(); });

    m_thumbnailProcess.setProcessChannelMode(QProcess::SeparateChannels);
    endWithProgram(m_thumbnailProcess);
    m_thumbnailTimer.setSingleShot(true);
    connect(&m_thumbnailProcess, &QProcess::finished, this, &VideoEditor::finishThumbnail);
    // The error output is read and dropped so that it does not pile up in the process's buffer.
    connect(&m_thumbnailProcess, &QProcess::readyReadStandardError, this,
            [this] { m_thumbnailProcess.readAllStandardError(); });
    // Killing a run that takes too long still ends in the finished signal, so finishThumbnail sees
    // it as well. The state check covers a timer that fires when nothing is running.
    connect(&m_thumbnailTimer, &QTimer::timeout, this, [this] {
        if (m_thumbnailProcess.state() != QProcess::NotRunning)
            m_thumbnailProcess.kill();
    });

    connect(m_mainFilmstrip, &VideoFilmstrip::scrubbingChanged, this, [this](bool active) { setScrubbing(active); });
    connect(m_clipGainBox, &QDoubleSpinBox::valueChanged, this, [this](double value) { setClipGain(value); });
}

// --- the transport ------------------------------------------------------------------

void VideoEditor::togglePlayback()
{
    // Open canvas and panel edits are completed before the check below, so they are finished even
    // when playback is then refused.
    if (m_canvasView) {
        m_canvasView->cancelColorPick();
        m_canvasView->finishPresentationDrag();
        m_canvasView->commitPendingText();
    }
    if (m_toolsPanel)
        m_toolsPanel->finishGesture();
    if (m_playback->playbackPath().isEmpty() || m_loading || m_exportDialogOpen || exportRunning() || m_hostBusy)
        return;
    m_playback->togglePlayback();
}

void VideoEditor::pause()
{
    // Selection and deletion call this as a first step, so a missing engine is simply passed over.
    if (m_playback)
        m_playback->pause();
}

void VideoEditor::seek(qint64 timelineMs)
{
    m_playback->seek(timelineMs);
}

qint64 VideoEditor::compositionTime() const
{
    return m_playback->compositionTime();
}

void VideoEditor::setScrubbing(bool active)
{
    if (active) {
        // A refused start changes nothing, neither in the engine nor in the selection.
        if (m_loading || m_exportDialogOpen || exportRunning() || !videoOpen())
            return;
        // The open gesture and playback are brought to an end before the engine enters scrubbing.
        finishPresentationGesture();
        pause();
        m_playback->setScrubbing(true);
        m_canvasView->selectAnnotation(QString());
        updateControls();
        return;
    }
    // The end is passed on without the checks made at the start, so a scrub can still finish if a
    // load or an export has begun in the meantime.
    m_playback->setScrubbing(false);
    updateControls();
}

// --- what the engine's reports change ------------------------------------------------

void VideoEditor::updateRowPlayheads()
{
    const qint64 playheadMs = m_playback->playheadMs();
    m_mainFilmstrip->setPlayhead(playheadMs);
    m_mainAudioRow->setPlayhead(playheadMs);
    for (auto it = m_mediaRows.cbegin(); it != m_mediaRows.cend(); ++it) {
        // The main row was set above and is skipped if the map lists it too. The casts sort the
        // others by class, and a row of neither class is passed over.
        if (it.value() == m_mainFilmstrip)
            continue;
        if (auto* filmstrip = qobject_cast<VideoFilmstrip*>(it.value()))
            filmstrip->setPlayhead(playheadMs);
        else if (auto* audio = qobject_cast<VideoAudioTrack*>(it.value()))
            audio->setPlayhead(playheadMs);
    }
    m_overlayTrack->setPlayhead(playheadMs);
    m_zoomTrack->setPlayhead(playheadMs);
}

void VideoEditor::followPlayhead()
{
    const qint64 playheadMs = m_playback->playheadMs();
    m_toolsPanel->setPosition(playheadMs);
    // The player's position is read far more often than the playhead moves
    // a pixel along the rows: they repaint when it does (and when playing
    // stops).
    const VideoFilmstrip* row = m_mainFilmstrip;
    // row->playhead() is the position the row was last given. At 0.05 pixels per millisecond from
    // x = 0, moving from 1000 to 1009 stays on pixel 50 and repaints nothing, while 1012 rounds to
    // 51.
    if (std::lround(row->xFor(row->playhead())) != std::lround(row->xFor(playheadMs)))
        updateRowPlayheads();
    // The text can change while the rows stay on the same pixel, so it is written outside that
    // test.
    m_timeLabel->setText(videoTimeText(playheadMs, true) + QStringLiteral(" / ")
                       + videoTimeText(m_timeline.durationMs(), true));
}

void VideoEditor::playingChanged(bool playing)
{
    if (playing) {
        m_canvasView->cancelColorPick();
        m_canvasView->setPresentationElementHoverEnabled(false);
    } else {
        // When playback stops, hovering comes back only if the host is not busy.
        m_canvasView->setPresentationElementHoverEnabled(!m_hostBusy);
    }
    m_playButton->setText(playing ? tr("Pause") : tr("Abspielen"));
    const QString tip = playing ? tr("Videovorschau pausieren (Leertaste)") : tr("Videovorschau abspielen (Leertaste)");
    m_playButton->setToolTip(tip);
    m_playButton->setAccessibleName(tip);
    // Swaps the play and pause icon, which refreshAppearance chooses from the engine's state.
    refreshAppearance();
}

void VideoEditor::playbackSourceInstalled()
{
    // Replaces the text set while the source was being prepared.
    m_playButton->setText(tr("Abspielen"));
    // The folder marks that the pictures have been started, so installing another source while it
    // is kept does not take them again. Once it is released, the next install begins anew at
    // picture 0.
    if (!m_thumbnailDir) {
        m_mainFilmstrip->clearThumbnails();
        m_thumbnailIndex = 0;
        m_thumbnailDir = std::make_unique<QTemporaryDir>();
        // If no folder could be made, the row stays without pictures, and the object kept here
        // prevents another attempt on the next install.
        if (m_thumbnailDir->isValid())
            nextThumbnail();
    }
    updateControls();
    // Comes after updateControls, which puts up a message of its own while loading; this clears
    // that one as well as the preparing message.
    statusBar()->clearMessage();
    Q_EMIT editorStateChanged();
}

void VideoEditor::playbackFailed(VideoPlaybackEngine::Problem problem, const QString& message)
{
    showError(message, noticeOf(problem));
}

void VideoEditor::playbackRecovered(VideoPlaybackEngine::Problem problem)
{
    // Only a notice of the same kind is taken down. One that has since replaced it with another
    // kind stays, although the engine has recovered.
    if (m_noticeKind == noticeOf(problem))
        dismissErrorNotice();
}

void VideoEditor::refreshCaptureCommand()
{
    // captureChanged calls this on its own, outside updateControls, so it tests the full set of
    // conditions itself and does not rely on the editor having been found ready.
    m_captureFrameAction->setEnabled(!m_loading && !m_exportDialogOpen && !exportRunning() && videoOpen()
                                   && m_playback->currentFrameReady());
}

} // namespace glimmora
