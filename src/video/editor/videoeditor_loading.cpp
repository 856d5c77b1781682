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
#include <QMediaPlayer>
#include <QMessageBox>
#include <QStatusBar>
#include <QThreadPool>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace glimmora {

namespace {

const QString kSystemAudioHandler = QStringLiteral("Glimmora System Audio");
const QString kMicrophoneHandler = QStringLiteral("Glimmora Microphone");

bool optionOr(const QJsonObject& options, const QString& key, bool fallback)
{
    const QJsonValue value = options.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

QString sourceKey(const VideoAudioStream& stream)
{
    if (stream.handlerName == kSystemAudioHandler)
        return QStringLiteral("systemAudio");
    if (stream.handlerName == kMicrophoneHandler)
        return QStringLiteral("microphone");
    return {};
}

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

int& VideoEditorInternals::probeTimeoutMs()
{
    static int timeout = 30000;
    return timeout;
}

QList<MediaTrack> recordingTracks(const VideoMediaInfo& info)
{
    QList<MediaTrack> tracks;
    tracks.append(wholeRecordingTrack(QStringLiteral("video-0"), VideoEditor::tr("Video"), MediaTrackKind::Video,
                                      true, 0, info.durationMs));
    for (const VideoAudioStream& stream : info.audioStreams) {
        const QString key = sourceKey(stream);
        const bool enabled = key.isEmpty() || optionOr(info.recordingOptions, key, true);
        tracks.append(wholeRecordingTrack(QStringLiteral("audio-%1").arg(stream.ordinal), stream.name,
                                          MediaTrackKind::Audio, enabled, stream.ordinal, info.durationMs));
    }
    if (info.audioStreams.isEmpty())
        tracks.append(MediaTrack{QStringLiteral("audio-0"), VideoEditor::tr("Audio"), MediaTrackKind::Audio, true, {}});
    if (info.hasEditableWebcam()) {
        tracks.append(wholeRecordingTrack(QStringLiteral("webcam"), VideoEditor::tr("Webcam"), MediaTrackKind::Video,
                                          optionOr(info.recordingOptions, QStringLiteral("webcam"), true),
                                          info.webcamVideoOrdinal, info.durationMs));
    }
    return tracks;
}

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
    canvasView->commitPendingText();
    toolsPanel->finishGesture();
    if (loading || exportDialogOpen || exportRunning())
        return false;
    if (!timeline.undoStack->isClean()) {
        const auto answer = QMessageBox::question(
            this, tr("Anderes Video öffnen"), tr("Die aktuellen Schnitte sind noch nicht exportiert. Schnitte verwerfen?"),
            QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Discard)
            return false;
    }
    const QFileInfo file(path);
    if (!file.exists() || !file.isFile() || !file.isReadable() || findRuntimeTool(QStringLiteral("ffprobe")).isEmpty()
        || findRuntimeTool(QStringLiteral("ffmpeg")).isEmpty()) {
        showError(tr("Die Videodatei ist nicht lesbar oder FFmpeg/ffprobe fehlt."), Load);
        return false;
    }

    pause();
    // A sidecar read of an earlier load has no use any more.
    cancelSidecarJob();
    ++loadGeneration;
    pendingPath = file.absoluteFilePath();
    probeOutput.clear();
    loadError.clear();
    loading = true;
    updateControls();
    Q_EMIT editingBusyChanged(true);

    probeTimer.start(VideoEditorInternals::probeTimeoutMs());
    probeProcess.start(findRuntimeTool(QStringLiteral("ffprobe")), videoProbeArguments(pendingPath));
    return true;
}

void VideoEditor::finishLoad(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (!loading)
        return;
    probeTimer.stop();
    loading = false;
    probeOutput += probeProcess.readAllStandardOutput();

    VideoMediaInfo info;
    QString parseError;
    bool success = false;
    // Only a file whose container passed the probe's list reaches the
    // player: GStreamer would follow whatever a playlist names.
    if (exitCode == 0 && exitStatus == QProcess::NormalExit && loadError.isEmpty())
        success = parseVideoProbe(probeOutput, &info, &parseError) && probedContainerAllowed(probeOutput);
    if (!success) {
        const QString message = !loadError.isEmpty() ? loadError
            : !parseError.isEmpty()                  ? parseError
                                                     : tr("Die Datei konnte nicht als Video gelesen werden.");
        showError(message, Load);
        if (videoOpen())
            canvasView->refreshPreview();
        updateControls();
        Q_EMIT editingBusyChanged(false);
        return;
    }

    loading = true;
    if (!QFileInfo::exists(pendingPath + QStringLiteral(".cursor.json"))) {
        finishValidatedLoad(info, VideoCursorTrack(), true, QString());
        return;
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    sidecarCancel = cancel;
    auto* watcher = new QFutureWatcher<CursorLoad>(this);
    const QString path = pendingPath;
    const qint64 generation = loadGeneration;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path, generation, info] {
        CursorLoad result = watcher->result();
        watcher->deleteLater();
        if (!loading || generation != loadGeneration || path != pendingPath)
            return;
        sidecarCancel.reset();
        finishValidatedLoad(info, std::move(result.track), result.cursorVisible, result.error);
    });
    QFuture<CursorLoad> job = QtConcurrent::run(QThreadPool::globalInstance(), [path, info, cancel] {
        return readCursorSidecar(path, info, cancel.get());
    });
    sidecarFuture = QFuture<void>(job);
    watcher->setFuture(job);
}

bool VideoEditor::cancelLoad()
{
    if (!loading)
        return false;
    // Whatever of this load still reports is stale from here on.
    ++loadGeneration;
    loading = false;
    cancelSidecarJob();
    probeTimer.stop();
    if (probeProcess.state() != QProcess::NotRunning) {
        probeProcess.kill();
        probeProcess.waitForFinished(1000);
    }
    pendingPath.clear();
    probeOutput.clear();
    loadError.clear();
    updateControls();
    Q_EMIT editingBusyChanged(false);
    return true;
}

void VideoEditor::cancelSidecarJob()
{
    if (sidecarCancel)
        sidecarCancel->store(true);
    sidecarCancel.reset();
}

void VideoEditor::finishValidatedLoad(const VideoMediaInfo& info, VideoCursorTrack cursor, bool cursorVisible,
                                      const QString& cursorError)
{
    const QList<MediaTrack> tracks = recordingTracks(info);
    const bool acceptable = info.durationMs >= 1 && info.durationMs <= 86'400'000 && std::isfinite(info.fps)
        && info.fps >= 1.0 && info.fps <= 240.0 && validMediaTracks(tracks) && mediaDuration(tracks) == info.durationMs;
    if (!acceptable) {
        // The old project stays, and so does the file it belongs to: a new
        // path over an old project would export the old cuts from it.
        loading = false;
        showError(tr("Die Datei konnte nicht als Video gelesen werden."), Load);
        if (videoOpen())
            canvasView->refreshPreview();
        updateControls();
        Q_EMIT editingBusyChanged(false);
        return;
    }

    dismissErrorNotice();
    cancelScrubSeeking(true);
    seekedWhilePaused = false;
    stopThumbnails();
    loading = true;
    emptyPlayback();
    mainFilmstrip->clearThumbnails();
    overlayInsertLane = -1;

    videoPath = pendingPath;
    mediaInfo = info;
    playbackInfo = mediaInfo;

    recordingSourceTracks.clear();
    for (const VideoAudioStream& stream : info.audioStreams) {
        const QString key = sourceKey(stream);
        if (!key.isEmpty())
            recordingSourceTracks.insert(key, QStringLiteral("audio-%1").arg(stream.ordinal));
    }
    hasClickEvents = hasKeyEvents = false;
    if (cursorError.isEmpty()) {
        for (const VideoInputEvent& event : cursor.inputEvents) {
            if (event.button != 0)
                hasClickEvents = true;
            else
                hasKeyEvents = true;
        }
    }

    mainAudioRow->setMedia(videoPath, info.durationMs, info.hasAudio, 0);
    updateAudioTrackVisibility();
    playheadMs = 0;
    clipThumbnails.clear();
    pendingClipThumbnails.clear();
    invalidatePresentationPreview(false);
    playheadSourceMs = 0;
    playbackSegment = 0;

    timeline.recordingTracks = tracks;
    timeline.editedTracks.reset();
    timeline.sourceDurationMs = info.durationMs;
    timeline.fps = info.fps;
    timeline.segments = {VideoSegment{0, info.durationMs}};
    timeline.overlays.clear();
    timeline.presentation = VideoPresentation();
    timeline.cursorTrack = VideoCursorTrack();
    timeline.undoStack->clear();
    Q_EMIT timeline.changed();

    applyRecordingWaveformVisibility();
    toolsPanel->setMedia(info.displaySize);
    toolsPanel->setWebcamSize(info.webcamSize);

    if (info.hasEditableWebcam()) {
        VideoPresentation presentation = timeline.presentation;
        presentation.webcam = defaultVideoWebcamStyle(info.displaySize, info.webcamSize);
        presentation.webcam.visible = optionOr(info.recordingOptions, QStringLiteral("webcam"), presentation.webcam.visible);
        timeline.setPresentation(std::move(presentation), QString());
        timeline.undoStack->clear();
    }

    if (!cursorError.isEmpty()) {
        setErrorNotice(cursorError, CursorData);
        Q_EMIT operationFailed(cursorError);
    } else {
        const bool empty = cursor.samples.isEmpty() && cursor.inputEvents.isEmpty();
        const bool fits = cursor.valid() && (cursor.samples.isEmpty() || cursor.samples.last().timeMs <= info.durationMs)
            && (cursor.inputEvents.isEmpty() || cursor.inputEvents.last().timeMs < info.durationMs);
        if (empty || fits) {
            timeline.cursorTrack = std::move(cursor);
            Q_EMIT timeline.changed();
        }
        VideoPresentation presentation = timeline.presentation;
        presentation.cursorVisible = optionOr(info.recordingOptions, QStringLiteral("cursor"), cursorVisible);
        presentation.clicksVisible = optionOr(info.recordingOptions, QStringLiteral("clickHighlight"), true);
        presentation.shortcutsVisible = optionOr(info.recordingOptions, QStringLiteral("shortcutOverlay"), true);
        timeline.setPresentation(std::move(presentation), QString());
        timeline.undoStack->clear();
    }

    selectedClipIds.clear();
    for (const MediaTrack& track : timeline.mediaTracks()) {
        if (track.id == QLatin1String("video-0") && !track.clips.isEmpty())
            selectedClipIds.append(track.clips.first().id);
    }
    selectionAnchorId = currentClipId = selectedClipIds.value(0);
    if (!timeline.segments.isEmpty())
        mainFilmstrip->selectSegment(0);
    refreshMediaSelection();
    mainAudioRow->setPlayhead(0);

    frameImage = QImage(info.displaySize, QImage::Format_ARGB32);
    frameImage.fill(QColor(QStringLiteral("#101218")));
    blankFrame = QImage(info.displaySize, QImage::Format_RGB32);
    blankFrame.fill(Qt::black);
    mirrorAnnotations();
    canvasView->fitDocument();

    loading = false;
    refreshMediaMix();

    setWindowTitle(tr("%1[*] · Glimmora Videoeditor").arg(QFileInfo(videoPath).fileName()));
    const double fps = info.fps;
    const bool whole = std::abs(fps - std::round(fps)) < 1e-9;
    sourceDetailsLabel->setText(tr("%1 × %2 px · %3 Bilder/s · %4 · Original bleibt erhalten")
                                    .arg(info.displaySize.width())
                                    .arg(info.displaySize.height())
                                    .arg(QString::number(fps, 'f', whole ? 0 : 2))
                                    .arg(info.hasAudio ? tr("mit Ton") : tr("ohne Ton")));
    updateControls();
    statusBar()->clearMessage();
    if (timelineScroll && timelineContents && trackZoomSlider && !timelineGesturePending) {
        arrangeTracks();
        applyTimelinePaneHeight();
        syncPinnedFilmstrip();
    }

    Q_EMIT editingBusyChanged(false);
    Q_EMIT videoOpened(videoPath);
}

// --- closing ---------------------------------------------------------------------

void VideoEditor::clearVideo()
{
    directPlaybackSpans.clear();
    playbackPath.clear();
    blankFrame = QImage();
    if (timelineGesturePending)
        endTimelineGesture();
    pendingCanvasClick = false;
    canvasPressHeld = false;
    showVideoToolSection(-1);

    cancelScrubSeeking(true);
    ++loadGeneration;
    seekedWhilePaused = false;
    cancelSidecarJob();
    loading = false;
    probeTimer.stop();
    if (probeProcess.state() != QProcess::NotRunning) {
        probeProcess.kill();
        probeProcess.waitForFinished(1000);
    }
    if (exportRunning())
        exportJob.cancel();

    stopThumbnails();
    emptyPlayback();

    videoPath.clear();
    pendingPath.clear();
    probeOutput.clear();
    loadError.clear();
    mediaInfo = VideoMediaInfo();
    playbackInfo = mediaInfo;
    recordingSourceTracks.clear();
    hasClickEvents = hasKeyEvents = false;
    frameImage = QImage();
    hasDisplayedFrame = false;
    frameStale = false;
    frameStartUs = frameEndUs = -1;
    invalidatePresentationPreview(false);
    // A changed file is pictured anew when it is opened again.
    clipThumbnails.clear();
    pendingClipThumbnails.clear();

    selectedOverlayId.clear();
    playheadMs = 0;
    overlayTrack->setSelectedId(QString());
    overlayTrack->update();
    mainFilmstrip->clearThumbnails();
    clearMediaSelection();
    mainAudioRow->clear();

    timeline.recordingTracks.clear();
    timeline.editedTracks.reset();
    timeline.sourceDurationMs = 0;
    timeline.fps = 30.0;
    timeline.segments.clear();
    timeline.overlays.clear();
    timeline.presentation = VideoPresentation();
    timeline.cursorTrack = VideoCursorTrack();
    timeline.undoStack->clear();
    Q_EMIT timeline.changed();

    toolsPanel->setMedia(QSize(-1, -1));
    toolsPanel->setWebcamSize(QSize(-1, -1));
    {
        const bool guard = std::exchange(mirroring, true);
        canvasDocument.clear();
        mirroring = guard;
    }
    sourceDetailsLabel->setText(tr("Video öffnen oder eine Aufnahme beenden."));
    setWindowTitle(tr("Glimmora · Videoeditor"));
    dismissErrorNotice();
    updateControls();
    Q_EMIT propertiesChanged();
    Q_EMIT editorStateChanged();
}

// --- reacting to the project --------------------------------------------------------

void VideoEditor::projectChangedSlot()
{
    if (timelineGesturePending)
        endTimelineGesture();
    cancelScrubSeeking(true);
    pause();
    refreshMediaMix();
    invalidatePresentationPreview(canRetainDisplayedFrame(false));
    mirrorAnnotations();
    seek(std::clamp<qint64>(playheadMs, 0, timeline.durationMs()));
    updateClipFields();
    refreshOverlayFields();
    if (timelineScroll && timelineContents && trackZoomSlider && !timelineGesturePending) {
        arrangeTracks();
        applyTimelinePaneHeight();
        syncPinnedFilmstrip();
    }
    updateControls();
    Q_EMIT projectChanged();
    Q_EMIT editorStateChanged();
}

void VideoEditor::refreshRecordingSources()
{
    const QList<MediaTrack> tracks = timeline.mediaTracks();
    const auto trackFor = [&](const QString& key) -> const MediaTrack* {
        const QString id = recordingSourceTracks.value(key);
        if (id.isEmpty())
            return nullptr;
        for (const MediaTrack& track : tracks) {
            if (track.id == id)
                return &track;
        }
        return nullptr;
    };
    const VideoPresentation& presentation = timeline.presentation;
    const auto set = [this](const QString& key, bool available, bool on) {
        QCheckBox* box = sourceBoxes.value(key);
        const QSignalBlocker blocker(box);
        box->setVisible(available);
        box->setChecked(available && on);
    };
    set(QStringLiteral("cursor"), !timeline.cursorTrack.samples.isEmpty(), presentation.cursorVisible);
    set(QStringLiteral("clickHighlight"), hasClickEvents, presentation.clicksVisible);
    set(QStringLiteral("shortcutOverlay"), hasKeyEvents, presentation.shortcutsVisible);
    set(QStringLiteral("webcam"), mediaInfo.hasEditableWebcam(), presentation.webcam.visible);
    for (const QString& key : {QStringLiteral("systemAudio"), QStringLiteral("microphone")}) {
        const MediaTrack* track = trackFor(key);
        set(key, track != nullptr, track && track->enabled);
    }
}

void VideoEditor::setRecordingSource(const QString& key, bool checked)
{
    if (!videoOpen() || loading || exportDialogOpen || exportRunning() || hostBusy)
        return;
    pause();
    const QString trackId = recordingSourceTracks.value(key);
    if (!trackId.isEmpty()) {
        QList<MediaTrack> tracks = timeline.mediaTracks();
        for (MediaTrack& track : tracks) {
            if (track.id != trackId)
                continue;
            if (track.enabled == checked)
                return;
            track.enabled = checked;
            if (timeline.commitMedia(tracks, QCoreApplication::translate("glimmora::VideoTimeline", "Spur umschalten"))
                && checked) {
                audioTrackVisible = true;
                updateAudioTrackVisibility();
            }
            return;
        }
        return;
    }
    VideoPresentation presentation = timeline.presentation;
    if (key == QLatin1String("cursor"))
        presentation.cursorVisible = checked;
    else if (key == QLatin1String("webcam"))
        presentation.webcam.visible = checked;
    else if (key == QLatin1String("clickHighlight"))
        presentation.clicksVisible = checked;
    else if (key == QLatin1String("shortcutOverlay"))
        presentation.shortcutsVisible = checked;
    timeline.setPresentation(std::move(presentation), QString());
}

void VideoEditor::applyRecordingWaveformVisibility()
{
    applyPreferences();
    for (const MediaTrack& track : timeline.mediaTracks()) {
        for (const QString& id : std::as_const(recordingSourceTracks)) {
            if (track.enabled && track.id == id)
                audioTrackVisible = true;
        }
    }
    updateAudioTrackVisibility();
}

// --- selection and the canvas mirror ----------------------------------------------------

} // namespace glimmora
