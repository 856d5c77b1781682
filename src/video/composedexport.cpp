/*
 * Runs a composed video export on a worker thread. startComposed copies the project into a
 * snapshot, and runComposed first mixes extra tracks into one file, if there are any, then
 * composes the video. The thread leaves its outcome in a shared result, which composedFinished
 * reads in the job's thread before it fails, cleans up or goes on to startCheck. The cancel flag
 * also identifies the run: calls carrying another run's flag are ignored.
 */
#include "video/videoexportjob.h"

#include "app/leftovers.h"
#include "app/runtimetools.h"
#include "video/framepipeline.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <exception>

namespace glimmora {

namespace {

// Two minutes without a progress report; every accepted report starts the time anew.
constexpr int encodeSilenceMs = 120000;

// Everything the export thread works on, copied when the export starts so
// that the project can be edited meanwhile.
struct ComposedSnapshot {
    QString source;
    QList<VideoSegment> segments;
    QList<VideoOverlay> overlays;
    VideoPresentation presentation;
    VideoCursorTrack cursor;
    QList<MediaTrack> tracks;
    // Shared with the job, which can thus cancel while the thread works.
    ExportCancelFlag cancel;
    // Written by the thread and read by the job only after the thread has finished, so it needs no
    // lock.
    std::shared_ptr<ComposedResult> result;
    QString ffmpeg;
    QString encodedPath;
    QString intermediatePath;
    QString tracksPath;
    VideoMediaInfo media;
    QSize outputSize;
    VideoExportOptions options;
    std::optional<VideoGifOptions> gif;
    bool withAudio = false;
};

// Takes the snapshot by value because it redirects the source and media data to the mixed file.
void runComposed(ComposedSnapshot snapshot, const std::function<void(int)>& forward)
{
    ComposedResult& result = *snapshot.result;
    try {
        int base = 0;
        if (!snapshot.tracks.isEmpty()) {
            // Needs at least one segment when there are tracks; a first segment from 2000 to 7000
            // gives 5000 ms.
            const qint64 length = snapshot.segments.first().endMs - snapshot.segments.first().startMs;
            result = prepareMixedSource(snapshot.ffmpeg, snapshot.source, snapshot.tracksPath, snapshot.tracks,
                                        snapshot.media, length, snapshot.cancel, forward);
            // The outcome is already in the shared result, so returning is enough to report a
            // cancelled or failed mix.
            if (result.cancelled || !result.message.isEmpty())
                return;
            // From here on the mixed file is the source, so the media data must describe that file
            // and no longer the recording.
            snapshot.source = snapshot.tracksPath;
            base = 40;
            VideoMediaInfo& media = snapshot.media;
            media.durationMs = length;
            media.tracks = snapshot.tracks;
            if (media.webcamStreamIndex >= 0 && media.webcamVideoOrdinal >= 1 && media.webcamSize.width() >= 0
                && media.webcamSize.height() >= 0) {
                // The mix file carries the webcam as its second picture.
                media.webcamStreamIndex = 1;
                media.webcamVideoOrdinal = 1;
                media.webcamDurationMs = length;
            }
        }
        snapshot.media.hasAudio = snapshot.withAudio;
        // Mixing takes the first 40 percent and composing the rest: 50 percent composed reports 40
        // + 60 * 50 / 100 = 70. Without tracks the base is 0 and the number passes unchanged.
        const auto scaled = [&forward, base](int percent) { forward(base + (100 - base) * percent / 100); };
        result = composeVideo(snapshot.ffmpeg, snapshot.source, snapshot.encodedPath, snapshot.intermediatePath,
                              snapshot.segments, snapshot.media, snapshot.outputSize, snapshot.overlays,
                              snapshot.presentation, snapshot.cursor, snapshot.options, snapshot.gif,
                              snapshot.cancel, scaled);
    } catch (...) {
        // An exception leaving the thread function would end the program, so it becomes an error
        // message. The flag is passed along so that a cancelled run still counts as cancelled.
        result = {QCoreApplication::translate("glimmora::VideoExportJob",
                                              "Das Videobild konnte nicht verarbeitet werden (Speicher- oder "
                                              "Laufzeitfehler)."),
                  snapshot.cancel->load()};
    }
}

} // namespace

void VideoExportJob::startComposed(const QString& source, const QList<VideoSegment>& segments,
                                   const QList<VideoOverlay>& overlays, const VideoPresentation& presentation,
                                   const VideoCursorTrack& cursor, const QList<MediaTrack>& tracks)
{
    beginRun();
    // A new flag for each run; queued calls of an earlier run still hold the old one and so fail
    // the comparison.
    m_cancelFlag = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<ComposedResult>();

    ComposedSnapshot snapshot;
    snapshot.source = source;
    snapshot.segments = segments;
    snapshot.overlays = overlays;
    snapshot.presentation = presentation;
    snapshot.cursor = cursor;
    snapshot.tracks = tracks;
    snapshot.cancel = m_cancelFlag;
    snapshot.result = result;
    snapshot.ffmpeg = findRuntimeTool(QStringLiteral("ffmpeg"));
    snapshot.encodedPath = m_encodedPath;
    // Only a GIF goes through an intermediate file; the MP4 encoder writes
    // the result with its sound directly.
    if (m_gifOptions)
        snapshot.intermediatePath = m_tempDir->filePath(QStringLiteral("composed-gif.mkv"));
    snapshot.tracksPath = m_tempDir->filePath(QStringLiteral("tracks.mkv"));
    // The members are copied because the thread must not read them while the job goes on.
    snapshot.media = m_media;
    snapshot.outputSize = m_outputSize;
    snapshot.options = m_options;
    snapshot.gif = m_gifOptions;
    snapshot.withAudio = m_withAudio;

    // Progress travels to the job by queued calls that carry the run's own
    // flag, so reports of an ended or superseded run are dropped.
    const QPointer<VideoExportJob> job(this);
    const ExportCancelFlag flag = m_cancelFlag;
    auto forward = [job, flag](int percent) {
        QMetaObject::invokeMethod(
            job.data(), [job, flag, percent]() {
                if (job)
                    job->composedProgress(flag, percent);
            },
            Qt::QueuedConnection);
    };

    m_thread.reset();
    // Mutable, so that the snapshot can be moved on into runComposed; the thread calls this just
    // once.
    m_thread.reset(QThread::create([snapshot = std::move(snapshot), forward]() mutable {
        runComposed(std::move(snapshot), forward);
    }));
    // Connected before the start so that a quick end is not missed, and queued so that
    // composedFinished runs in the job's thread.
    connect(m_thread.get(), &QThread::finished, this,
            [this, result, flag]() { composedFinished(result, flag); }, Qt::QueuedConnection);
    // Also covers the time before the first progress report.
    m_watchdog.start(encodeSilenceMs);
    m_thread->start(QThread::InheritPriority);
    Q_EMIT progress(0);
}

void VideoExportJob::composedProgress(const std::shared_ptr<std::atomic<bool>>& flag, int percent)
{
    // Reports still queued after a cancel neither show progress nor prolong the watchdog.
    if (!m_running || m_cancelFlag != flag || flag->load())
        return;
    m_watchdog.start(encodeSilenceMs);
    Q_EMIT progress(percent);
}

void VideoExportJob::composedFinished(const std::shared_ptr<ComposedResult>& result,
                                      const std::shared_ptr<std::atomic<bool>>& flag)
{
    if (m_thread) {
        // QThread emits finished shortly before the thread has really ended, so it must be waited
        // for before the object goes.
        m_thread->wait();
        m_thread.reset();
    }
    // Another run has taken over or none is current, so the state is left alone.
    if (m_cancelFlag != flag)
        return;
    // Progress calls of this run that are still queued no longer match from here on.
    m_cancelFlag.reset();
    if (!m_running || result->cancelled || flag->load()) {
        // The temporary directory stays while a process is still running, as its files may be in
        // use.
        if (m_process.state() == QProcess::NotRunning)
            removeTempDir();
        return;
    }
    if (!result->message.isEmpty()) {
        fail(result->message);
        return;
    }
    startCheck();
}

} // namespace glimmora
