// Opening a recording (probe under a watchdog, sidecar on the pool),
// turning a probed recording into a fresh project, closing it again, and
// the project-change reaction with the recording-source check boxes.

#include "app/runtimetools.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videooverlaytrack.h"
#include "video/editor/videotoolspanel.h"
#include "video/editor/videozoomtrack.h"
#include "video/mediaprobe.h"
#include "video/mediatracks.h"
#include "video/videocursortrack.h"
#include "video/videopresentation.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QStatusBar>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace glimmora {

namespace {

const QString kSystemAudioHandler = QStringLiteral("Glimmora System Audio");
const QString kMicrophoneHandler = QStringLiteral("Glimmora Microphone");

// Only a real JSON boolean counts; a missing key or a string such as "false" yields the fallback.
bool optionOr(const QJsonObject& options, const QString& key, bool fallback)
{
    const QJsonValue value = options.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

// Tells the recorder's own audio streams by an exact match of the handler name. Any other stream
// gets an empty key, which callers take to mean that no recording option and no source check box
// belongs to it.
QString sourceKey(const VideoAudioStream& stream)
{
    if (stream.handlerName == kSystemAudioHandler)
        return QStringLiteral("systemAudio");
    if (stream.handlerName == kMicrophoneHandler)
        return QStringLiteral("microphone");
    return {};
}

// Builds a track with a single clip that spans the recording. The clip id is derived from the
// track id, such as "video-0:0", so it is the same each time the same kind of track is built.
MediaTrack wholeRecordingTrack(const QString& id, const QString& name, MediaTrackKind kind, bool enabled,
                               int stream, qint64 durationMs)
{
    MediaClip clip;
    clip.id = id + QStringLiteral(":0");
    clip.stream = stream;
    clip.outMs = durationMs;
    return MediaTrack{id, name, kind, enabled, {clip}};
}

} // namespace

// Handed out by reference so that the limit can be changed; openVideo() reads it for each probe.
int& videoProbeTimeoutMs()
{
    static int timeout = 30000;
    return timeout;
}

// Lays out the untouched project: the picture, one track per audio stream, then the webcam if it
// is editable. finishValidatedLoad() looks tracks up again as "video-0" and "audio-" plus the
// ordinal, so the ids must change in both places together.
QList<MediaTrack> recordingTracks(const VideoMediaInfo& info)
{
    QList<MediaTrack> tracks;
    tracks.append(wholeRecordingTrack(QStringLiteral("video-0"), VideoEditor::tr("Video"), MediaTrackKind::Video,
                                      true, 0, info.durationMs));
    for (const VideoAudioStream& stream : info.audioStreams) {
        const QString key = sourceKey(stream);
        // Streams from elsewhere are always on. The recorder's own follow the option stored with
        // the recording and are on if it is missing.
        const bool enabled = key.isEmpty() || optionOr(info.recordingOptions, key, true);
        tracks.append(wholeRecordingTrack(QStringLiteral("audio-%1").arg(stream.ordinal), stream.name,
                                          MediaTrackKind::Audio, enabled, stream.ordinal, info.durationMs));
    }
    // A silent recording still gets an audio track, without clips.
    if (info.audioStreams.isEmpty())
        tracks.append(MediaTrack{QStringLiteral("audio-0"), VideoEditor::tr("Audio"), MediaTrackKind::Audio, true, {}});
    if (info.hasEditableWebcam()) {
        tracks.append(wholeRecordingTrack(webcamTrackId, VideoEditor::tr("Webcam"), MediaTrackKind::Video,
                                          optionOr(info.recordingOptions, QStringLiteral("webcam"), true),
                                          info.webcamVideoOrdinal, info.durationMs));
    }
    return tracks;
}

// Runs on a pool thread, so it works only on its arguments and touches no editor state. The caller
// must keep the cancel flag alive until it returns.
CursorLoad readCursorSidecar(const QString& path, const VideoMediaInfo& info, const std::atomic<bool>* cancel)
{
    CursorLoad load;
    readTrack(path, info.displaySize, info.durationMs, &load.track, &load.cursorVisible, nullptr, &load.error,
              cancel);
    return load;
}

// --- opening -------------------------------------------------------------------

bool VideoEditor::openVideo(const QString& path)
{
    // Both calls come before the undo stack is looked at, so an edit that either of them still
    // adds counts as unsaved work.
    m_canvasView->commitPendingText();
    m_toolsPanel->finishGesture();
    if (m_loading || m_exportDialogOpen || exportRunning())
        return false;
    // Loading clears the undo stack, so a project without edits since then is replaced without a
    // question.
    if (!m_timeline.undoStack->isClean()) {
        const auto answer = QMessageBox::question(
            this, tr("Anderes Video öffnen"), tr("Die aktuellen Schnitte sind noch nicht exportiert. Schnitte verwerfen?"),
            QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Discard)
            return false;
    }
    const QFileInfo file(path);
    // ffmpeg is not run here, but a missing one is reported at this point rather than after the
    // load.
    if (!file.exists() || !file.isFile() || !file.isReadable() || findRuntimeTool(QStringLiteral("ffprobe")).isEmpty()
        || findRuntimeTool(QStringLiteral("ffmpeg")).isEmpty()) {
        showError(tr("Die Videodatei ist nicht lesbar oder FFmpeg/ffprobe fehlt."), Load);
        return false;
    }

    pause();
    // A sidecar read of an earlier load has no use any more.
    cancelSidecarJob();
    // Makes late answers from an earlier sidecar read or from a running file import recognisable
    // as stale.
    ++m_loadGeneration;
    m_playback->dropQueuedSteps();
    // m_videoPath keeps naming the old file until the new one is accepted, so a failed load leaves
    // the open project as it was.
    m_pendingPath = file.absoluteFilePath();
    m_probeOutput.clear();
    // A message left from an earlier load would make finishLoad() reject the new probe.
    m_loadError.clear();
    setLoading(true);
    updateControls();
    Q_EMIT editingBusyChanged(true);

    m_probeTimer.start(videoProbeTimeoutMs());
    m_probeProcess.start(findRuntimeTool(QStringLiteral("ffprobe")), videoProbeArguments(m_pendingPath));
    return true;
}

// Second stage of opening: judges the probe's answer, then goes on to finishValidatedLoad()
// directly or by way of the sidecar read. When the load was cancelled the flag is already down,
// and the end of the killed process is ignored here.
void VideoEditor::finishLoad(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (!m_loading)
        return;
    m_probeTimer.stop();
    setLoading(false);
    // Fetches what arrived after the last read, without which the JSON could be cut short.
    m_probeOutput += m_probeProcess.readAllStandardOutput();

    VideoMediaInfo info;
    QString parseError;
    bool success = false;
    // Only a file whose container passed the probe's list reaches the
    // player: GStreamer would follow whatever a playlist names.
    if (exitCode == 0 && exitStatus == QProcess::NormalExit && m_loadError.isEmpty())
        success = parseVideoProbe(m_probeOutput, &info, &parseError) && probedContainerAllowed(m_probeOutput);
    if (!success) {
        // The most specific reason wins: an error noted during the load, then the parser's, then a
        // general text. The last one also covers a container that is not allowed.
        const QString message = !m_loadError.isEmpty() ? m_loadError
            : !parseError.isEmpty()                  ? parseError
                                                     : tr("Die Datei konnte nicht als Video gelesen werden.");
        showError(message, Load);
        if (videoOpen())
            m_canvasView->refreshPreview();
        updateControls();
        Q_EMIT editingBusyChanged(false);
        return;
    }

    // Loading goes on, so the flag that was lowered for the failure path is raised again.
    setLoading(true);
    // The sidecar's name is the full file name with a suffix: "a.mp4" has "a.mp4.cursor.json".
    // Without one the cursor track is empty and its visibility defaults to true.
    if (!QFileInfo::exists(m_pendingPath + QStringLiteral(".cursor.json"))) {
        finishValidatedLoad(info, VideoCursorTrack(), true, QString());
        return;
    }
    // Owned by the job as well, so the flag stays valid after cancelSidecarJob() has dropped the
    // editor's share.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_sidecarCancel = cancel;
    auto* watcher = new QFutureWatcher<CursorLoad>(this);
    const QString path = m_pendingPath;
    const qint64 generation = m_loadGeneration;
    // Connected before setFuture() so that a job that ends quickly is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path, generation, info] {
        CursorLoad result = watcher->result();
        watcher->deleteLater();
        // A stale result must leave m_sidecarCancel alone, as it may already belong to a newer
        // load.
        if (!m_loading || generation != m_loadGeneration || path != m_pendingPath)
            return;
        m_sidecarCancel.reset();
        finishValidatedLoad(info, std::move(result.track), result.cursorVisible, result.error);
    });
    // Everything is captured by value, because the job may still run after the editor has moved on
    // to another file.
    QFuture<CursorLoad> job = QtConcurrent::run(QThreadPool::globalInstance(), [path, info, cancel] {
        return readCursorSidecar(path, info, cancel.get());
    });
    m_sidecarFuture = QFuture<void>(job);
    watcher->setFuture(job);
}

// Abandons a load at either stage, the probe or the sidecar read, and keeps the project that was
// open before. Returns false if nothing was loading.
bool VideoEditor::cancelLoad()
{
    if (!m_loading)
        return false;
    // Whatever of this load still reports is stale from here on.
    ++m_loadGeneration;
    m_playback->dropQueuedSteps();
    // Lowered before the process is killed: waitForFinished() can deliver the finished signal
    // right here, and finishLoad() must then find nothing to do.
    setLoading(false);
    cancelSidecarJob();
    m_probeTimer.stop();
    if (m_probeProcess.state() != QProcess::NotRunning) {
        m_probeProcess.kill();
        m_probeProcess.waitForFinished(1000);
    }
    m_pendingPath.clear();
    m_probeOutput.clear();
    m_loadError.clear();
    updateControls();
    Q_EMIT editingBusyChanged(false);
    return true;
}

// Only asks the job to stop and does not wait for it. Harmless when no job is running, as the
// pointer is then empty.
void VideoEditor::cancelSidecarJob()
{
    if (m_sidecarCancel)
        m_sidecarCancel->store(true);
    m_sidecarCancel.reset();
}

// Last stage of opening, which replaces the project. Everything that can reject the file is
// checked before the first member changes; after that the old project is gone. m_pendingPath must
// name the file, and an empty cursorError means the cursor track can be used.
void VideoEditor::finishValidatedLoad(const VideoMediaInfo& info, VideoCursorTrack cursor, bool cursorVisible,
                                      const QString& cursorError)
{
    const QList<MediaTrack> tracks = recordingTracks(info);
    // Accepts 1 ms to one day and 1 to 240 frames per second. The tracks built from the probe must
    // also be valid and exactly as long as the recording.
    const bool acceptable = info.durationMs >= 1 && info.durationMs <= 86'400'000 && std::isfinite(info.fps)
        && info.fps >= 1.0 && info.fps <= 240.0 && validMediaTracks(tracks) && mediaDuration(tracks) == info.durationMs;
    if (!acceptable) {
        // The old project stays, and so does the file it belongs to: a new
        // path over an old project would export the old cuts from it.
        setLoading(false);
        showError(tr("Die Datei konnte nicht als Video gelesen werden."), Load);
        if (videoOpen())
            m_canvasView->refreshPreview();
        updateControls();
        Q_EMIT editingBusyChanged(false);
        return;
    }

    dismissErrorNotice();
    m_playback->resetSeeking();
    stopThumbnails();
    setLoading(true);
    m_playback->empty();
    m_mainFilmstrip->clearThumbnails();
    // -1 stands for no lane waiting for an overlay.
    m_overlayInsertLane = -1;

    m_videoPath = m_pendingPath;
    m_mediaInfo = info;
    m_playback->setRecording(m_videoPath, m_mediaInfo);

    m_recordingSourceTracks.clear();
    // Remembers which track belongs to which recorded source, so that the check boxes can switch
    // it later. Streams of unknown origin are left out and get no box.
    for (const VideoAudioStream& stream : info.audioStreams) {
        const QString key = sourceKey(stream);
        if (!key.isEmpty())
            m_recordingSourceTracks.insert(key, QStringLiteral("audio-%1").arg(stream.ordinal));
    }
    // An event with a button is a click, one with button 0 a key press. This has to be read before
    // the cursor track is moved into the timeline below.
    m_hasClickEvents = m_hasKeyEvents = false;
    if (cursorError.isEmpty()) {
        for (const VideoInputEvent& event : cursor.inputEvents) {
            if (event.button != 0)
                m_hasClickEvents = true;
            else
                m_hasKeyEvents = true;
        }
    }

    m_mainAudioRow->setMedia(m_videoPath, info.durationMs, info.hasAudio, 0);
    updateAudioTrackVisibility();
    m_playback->rewind();
    m_clipThumbnails.clear();
    m_pendingClipThumbnails.clear();
    invalidatePresentationPreview(false);

    // The project is written directly rather than through undoable commands, so changed() has to
    // be sent by hand once all of it is in place.
    m_timeline.recordingTracks = tracks;
    m_timeline.editedTracks.reset();
    m_timeline.sourceDurationMs = info.durationMs;
    m_timeline.fps = info.fps;
    m_timeline.segments = {VideoSegment{0, info.durationMs}};
    m_timeline.overlays.clear();
    m_timeline.presentation = VideoPresentation();
    m_timeline.cursorTrack = VideoCursorTrack();
    m_timeline.undoStack->clear();
    Q_EMIT m_timeline.changed();

    applyRecordingWaveformVisibility();
    m_toolsPanel->setMedia(info.displaySize);
    m_toolsPanel->setWebcamSize(info.webcamSize);

    // The default webcam style depends on both picture sizes; the option stored with the recording
    // overrides only its visibility.
    if (info.hasEditableWebcam()) {
        VideoPresentation presentation = m_timeline.presentation;
        presentation.webcam = defaultVideoWebcamStyle(info.displaySize, info.webcamSize);
        presentation.webcam.visible = optionOr(info.recordingOptions, QStringLiteral("webcam"), presentation.webcam.visible);
        m_timeline.setPresentation(std::move(presentation), QString());
        // Setting the presentation may leave an undo step; clearing it keeps the fresh project
        // clean, so undo cannot reach behind the load.
        m_timeline.undoStack->clear();
    }

    // A broken sidecar does not fail the load: the recording opens with an empty cursor track and
    // a notice.
    if (!cursorError.isEmpty()) {
        setErrorNotice(cursorError, CursorData);
        Q_EMIT operationFailed(cursorError);
    } else {
        const bool empty = cursor.samples.isEmpty() && cursor.inputEvents.isEmpty();
        // A sample may lie exactly at the end, an input event may not: in a recording of 10,000 ms
        // a sample at 10,000 fits and an event at 10,000 does not. If either list fails, the whole
        // cursor track is left out, though the visibility options below still apply.
        const bool fits = cursor.valid() && (cursor.samples.isEmpty() || cursor.samples.last().timeMs <= info.durationMs)
            && (cursor.inputEvents.isEmpty() || cursor.inputEvents.last().timeMs < info.durationMs);
        if (empty || fits) {
            m_timeline.cursorTrack = std::move(cursor);
            Q_EMIT m_timeline.changed();
        }
        VideoPresentation presentation = m_timeline.presentation;
        // The option stored with the recording goes before the visibility found in the sidecar.
        presentation.cursorVisible = optionOr(info.recordingOptions, QStringLiteral("cursor"), cursorVisible);
        presentation.clicksVisible = optionOr(info.recordingOptions, QStringLiteral("clickHighlight"), true);
        presentation.shortcutsVisible = optionOr(info.recordingOptions, QStringLiteral("shortcutOverlay"), true);
        m_timeline.setPresentation(std::move(presentation), QString());
        m_timeline.undoStack->clear();
    }

    // Starts with the first clip of the main picture selected. Without one, value(0) gives an
    // empty id instead of failing.
    m_selectedClipIds.clear();
    for (const MediaTrack& track : m_timeline.mediaTracks()) {
        if (track.id == QLatin1String("video-0") && !track.clips.isEmpty())
            m_selectedClipIds.append(track.clips.first().id);
    }
    m_selectionAnchorId = m_currentClipId = m_selectedClipIds.value(0);
    if (!m_timeline.segments.isEmpty())
        m_mainFilmstrip->selectSegment(0);
    refreshMediaSelection();
    m_mainAudioRow->setPlayhead(0);

    QImage standIn(info.displaySize, QImage::Format_ARGB32);
    standIn.fill(QColor(QStringLiteral("#101218")));
    m_playback->setStandInPicture(standIn);
    QImage blank(info.displaySize, QImage::Format_RGB32);
    blank.fill(Qt::black);
    m_playback->setBlankFrame(blank);
    mirrorAnnotations();
    m_canvasView->fitDocument();

    // Lowered before the signals at the end, so whoever reacts to videoOpened finds calls such as
    // setRecordingSource() accepted.
    setLoading(false);
    m_playback->refreshMediaMix();

    setWindowTitle(tr("%1[*] · Glimmora Videoeditor").arg(QFileInfo(m_videoPath).fileName()));
    const double fps = info.fps;
    // Whole rates are shown without decimals, others with two: 30 stays "30", while 29.97 is shown
    // as "29.97".
    const bool whole = std::abs(fps - std::round(fps)) < 1e-9;
    m_sourceDetailsLabel->setText(tr("%1 × %2 px · %3 Bilder/s · %4 · Original bleibt erhalten")
                                    .arg(info.displaySize.width())
                                    .arg(info.displaySize.height())
                                    .arg(QString::number(fps, 'f', whole ? 0 : 2))
                                    .arg(info.hasAudio ? tr("mit Ton") : tr("ohne Ton")));
    updateControls();
    statusBar()->clearMessage();
    if (m_timelineScroll && m_timelineContents && m_trackZoomSlider && !m_timelineGesturePending) {
        arrangeTracks();
        applyTimelinePaneHeight();
        syncPinnedFilmstrip();
    }

    Q_EMIT editingBusyChanged(false);
    Q_EMIT videoOpened(m_videoPath);
}

// --- closing ---------------------------------------------------------------------

void VideoEditor::clearVideo()
{
    // Closing undoes the load in a fixed order: playback and open gestures end first, then running
    // jobs, then the project data, and the widgets and signals come last.
    m_playback->detachSource();
    if (m_timelineGesturePending)
        endTimelineGesture();
    m_pendingCanvasClick = false;
    m_canvasPressHeld = false;
    showVideoToolSection(-1);

    m_playback->resetSeeking();
    // Besides a load, this also makes the answer of a running file import stale.
    ++m_loadGeneration;
    m_playback->dropQueuedSteps();
    cancelSidecarJob();
    // Lowered before the probe is killed, for the same reason as in cancelLoad().
    setLoading(false);
    m_probeTimer.stop();
    if (m_probeProcess.state() != QProcess::NotRunning) {
        m_probeProcess.kill();
        m_probeProcess.waitForFinished(1000);
    }
    if (exportRunning())
        m_exportJob.cancel();

    stopThumbnails();
    m_playback->empty();

    m_videoPath.clear();
    m_pendingPath.clear();
    m_probeOutput.clear();
    m_loadError.clear();
    m_mediaInfo = VideoMediaInfo();
    m_playback->setRecording(m_videoPath, m_mediaInfo);
    m_recordingSourceTracks.clear();
    m_hasClickEvents = m_hasKeyEvents = false;
    m_playback->forgetFrame();
    invalidatePresentationPreview(false);
    // A changed file is pictured anew when it is opened again.
    m_clipThumbnails.clear();
    m_pendingClipThumbnails.clear();

    m_selectedOverlayId.clear();
    m_playback->rewind();
    m_overlayTrack->setSelectedId(QString());
    m_overlayTrack->update();
    m_mainFilmstrip->clearThumbnails();
    clearMediaSelection();
    m_mainAudioRow->clear();

    m_timeline.recordingTracks.clear();
    m_timeline.editedTracks.reset();
    m_timeline.sourceDurationMs = 0;
    m_timeline.fps = 30.0;
    m_timeline.segments.clear();
    m_timeline.overlays.clear();
    m_timeline.presentation = VideoPresentation();
    m_timeline.cursorTrack = VideoCursorTrack();
    m_timeline.undoStack->clear();
    Q_EMIT m_timeline.changed();

    // A size of -1 by -1 is what Qt calls invalid; here it says that there is no picture.
    m_toolsPanel->setMedia(QSize(-1, -1));
    m_toolsPanel->setWebcamSize(QSize(-1, -1));
    {
        // The earlier value is put back instead of false, so a clear inside an outer mirroring
        // pass does not lower that pass's guard.
        const bool guard = std::exchange(m_mirroring, true);
        m_canvasDocument.clear();
        m_mirroring = guard;
    }
    m_sourceDetailsLabel->setText(tr("Video öffnen oder eine Aufnahme beenden."));
    setWindowTitle(tr("Glimmora · Videoeditor"));
    dismissErrorNotice();
    updateControls();
    Q_EMIT propertiesChanged();
    Q_EMIT editorStateChanged();
}

// --- reacting to the project --------------------------------------------------------

void VideoEditor::projectChangedSlot()
{
    // A gesture still open is ended first; otherwise the row layout further down would be skipped.
    if (m_timelineGesturePending)
        endTimelineGesture();
    m_playback->cancelScrubbing(true);
    pause();
    m_playback->refreshMediaMix();
    invalidatePresentationPreview(canRetainDisplayedFrame(false));
    mirrorAnnotations();
    // A cut can shorten the project past the playhead: at 8000 in a project now 5000 long, it goes
    // to 5000.
    seek(std::clamp<qint64>(m_playback->playheadMs(), 0, m_timeline.durationMs()));
    updateClipFields();
    refreshOverlayFields();
    if (m_timelineScroll && m_timelineContents && m_trackZoomSlider && !m_timelineGesturePending) {
        arrangeTracks();
        applyTimelinePaneHeight();
        syncPinnedFilmstrip();
    }
    updateControls();
    Q_EMIT projectChanged();
    Q_EMIT editorStateChanged();
}

// Shows the project's state in the source boxes. A box is visible only if the recording holds that
// source, and the audio boxes follow their tracks' enabled state, so they disappear once the track
// is gone.
void VideoEditor::refreshRecordingSources()
{
    const QList<MediaTrack> tracks = m_timeline.mediaTracks();
    const auto trackFor = [&](const QString& key) -> const MediaTrack* {
        const QString id = m_recordingSourceTracks.value(key);
        if (id.isEmpty())
            return nullptr;
        for (const MediaTrack& track : tracks) {
            if (track.id == id)
                return &track;
        }
        return nullptr;
    };
    const VideoPresentation& presentation = m_timeline.presentation;
    const auto set = [this](const QString& key, bool available, bool on) {
        QCheckBox* box = m_sourceBoxes.value(key);
        // Without the blocker, setChecked() would signal a change as if the user had clicked the
        // box.
        const QSignalBlocker blocker(box);
        box->setVisible(available);
        box->setChecked(available && on);
    };
    set(QStringLiteral("cursor"), !m_timeline.cursorTrack.samples.isEmpty(), presentation.cursorVisible);
    set(QStringLiteral("clickHighlight"), m_hasClickEvents, presentation.clicksVisible);
    set(QStringLiteral("shortcutOverlay"), m_hasKeyEvents, presentation.shortcutsVisible);
    set(QStringLiteral("webcam"), m_mediaInfo.hasEditableWebcam(), presentation.webcam.visible);
    for (const QString& key : {QStringLiteral("systemAudio"), QStringLiteral("microphone")}) {
        const MediaTrack* track = trackFor(key);
        set(key, track != nullptr, track && track->enabled);
    }
}

// Applies a source box to the project. Keys found in m_recordingSourceTracks switch an audio track
// on or off; the others set a visibility flag in the presentation.
void VideoEditor::setRecordingSource(const QString& key, bool checked)
{
    if (!videoOpen() || m_loading || m_exportDialogOpen || exportRunning() || m_hostBusy)
        return;
    pause();
    const QString trackId = m_recordingSourceTracks.value(key);
    if (!trackId.isEmpty()) {
        QList<MediaTrack> tracks = m_timeline.mediaTracks();
        for (MediaTrack& track : tracks) {
            if (track.id != trackId)
                continue;
            // No change, so no undo step is made.
            if (track.enabled == checked)
                return;
            track.enabled = checked;
            if (m_timeline.commitMedia(tracks,
                                       QCoreApplication::translate("glimmora::VideoTimeline", "Spur umschalten"))
                && checked) {
                m_audioTrackVisible = true;
                updateAudioTrackVisibility();
            }
            return;
        }
        // The source's track no longer exists, and an audio key has no counterpart in the
        // presentation.
        return;
    }
    VideoPresentation presentation = m_timeline.presentation;
    if (key == QLatin1String("cursor"))
        presentation.cursorVisible = checked;
    else if (key == QLatin1String("webcam"))
        presentation.webcam.visible = checked;
    else if (key == QLatin1String("clickHighlight"))
        presentation.clicksVisible = checked;
    else if (key == QLatin1String("shortcutOverlay"))
        presentation.shortcutsVisible = checked;
    m_timeline.setPresentation(std::move(presentation), QString());
}

// The preferences come first and the loop can then only raise the flag: one enabled track from the
// recorder is enough to show the audio row.
void VideoEditor::applyRecordingWaveformVisibility()
{
    applyPreferences();
    for (const MediaTrack& track : m_timeline.mediaTracks()) {
        for (const QString& id : std::as_const(m_recordingSourceTracks)) {
            if (track.enabled && track.id == id)
                m_audioTrackVisible = true;
        }
    }
    updateAudioTrackVisibility();
}

// --- selection and the canvas mirror ----------------------------------------------------

} // namespace glimmora
