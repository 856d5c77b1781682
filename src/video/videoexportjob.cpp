/*
 * Carries an export from its raw inputs to a file at the target, driven by signals on the owning
 * thread. Both start methods run prepareExport, which fills the members that later steps read, and
 * then choose a path: FFmpeg alone for simple edits, composition for the rest. In the plain path
 * one QProcess runs twice, first as the encoder and then as ffprobe, and finishProcess uses
 * m_verifying to tell which of them ended. A result that passes is copied to the target by publish
 * in small steps. m_running guards the slots: once stop clears it, late output, exits and timers
 * can no longer change the outcome.
 */
#include "video/videoexportjob.h"

#include "app/runtimetools.h"
#include "document/background.h"
#include "video/mediaprobe.h"
#include "video/mediatracks.h"
#include "video/plainexport.h"
#include "video/videooverlays.h"
#include "video/videopresentation.h"
#include "app/childprocess.h"
#include "app/leftovers.h"
#include "video/videolog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>

namespace glimmora {

namespace {

// Limit on silence, not on the whole encode: readOutput restarts the watchdog with each piece of
// progress output, so a long export may run for hours.
constexpr int encodeSilenceMs = 120000;
// Limit on the whole ffprobe run; output that arrives during the check does not extend it.
constexpr int checkLimitMs = 30000;
constexpr qsizetype probeOutputLimit = 1048576;
// Counted in characters of the decoded text; the oldest text is dropped first.
constexpr int errorTailLimit = 8000;
constexpr qint64 publishChunk = 4194304;
constexpr int maximumSegments = 128;
// 24 hours in milliseconds, for the source as well as for a timeline built from tracks.
constexpr qint64 maximumDurationMs = 86400000;

// Range check for the probed values that later arithmetic relies on. The finite test comes first
// because NaN would pass both frame rate comparisons, and the lower bound of 1 keeps the division
// by fps in judgeVideo defined.
bool usableMedia(const VideoMediaInfo& media)
{
    const QSize& size = media.displaySize;
    if (media.durationMs < 1 || media.durationMs > maximumDurationMs || !std::isfinite(media.fps)
        || media.fps < 1.0 || media.fps > 240.0)
        return false;
    // The pixel limit is stricter than the two side limits together: 16384 x 3906 is 63995904
    // pixels and passes, 16384 x 3907 is 64012288 and is refused.
    if (size.width() < 0 || size.height() < 0 || size.width() > 16384 || size.height() > 16384
        || qint64(size.width()) * size.height() > 64000000)
        return false;
    // A negative index means there is no webcam stream, so the webcam fields are then left
    // unchecked.
    if (media.webcamStreamIndex >= 0) {
        const QSize& webcam = media.webcamSize;
        if (!media.hasEditableWebcam() || webcam.width() > 16384 || webcam.height() > 16384
            || qint64(webcam.width()) * webcam.height() > 64000000 || !std::isfinite(media.webcamFps)
            || media.webcamFps < 1.0 || media.webcamFps > 240.0)
            return false;
    }
    return true;
}

// Decides whether the edit goes beyond what startPlain is given: it receives segments and
// overlays, but no presentation or cursor. One matching overlay is enough to send the whole export
// through composition.
bool needsComposition(const QList<VideoOverlay>& overlays, const VideoPresentation& presentation,
                      const VideoCursorTrack& cursor, const VideoMediaInfo& media)
{
    for (const VideoOverlay& overlay : overlays) {
        const Annotation& a = overlay.annotation;
        // Written as a negated equality so that a NaN rotation also counts as rotated.
        if (a.canvasOverlay || !(a.rotationDegrees == 0.0) || a.kind == AnnotationKind::Blur
            || a.kind == AnnotationKind::BlurSmooth || a.kind == AnnotationKind::Spotlight
            || (a.kind == AnnotationKind::Highlight && !a.points.isEmpty()))
            return true;
    }
    return presentation.background.enabled || !presentation.zooms.isEmpty() || !cursor.samples.isEmpty()
        || !cursor.inputEvents.isEmpty() || (media.hasEditableWebcam() && presentation.webcam.visible);
}

// Resolves symbolic links and relative parts, so that two spellings of one file compare equal. Qt
// returns an empty string for a file that does not exist, so callers must test for empty before
// comparing.
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

VideoExportJob::VideoExportJob(QObject* parent)
    : QObject(parent)
    , m_progressLines("out_time_us=", [this](qint64 value) {
        // The value is in microseconds: divided by 1000 it is milliseconds, times 100 and divided
        // by the duration it is percent, hence the single division by 10. For a 10000 ms export,
        // 5000000 gives 500000 / 10000 = 50. The cap at 98 leaves room for the check and the copy;
        // publish sends 100 after the commit.
        if (m_running)
            Q_EMIT progress(int(std::clamp<qint64>((value / 10) / std::max<qint64>(1, m_durationMs), 0, 98)));
    })
{
    m_watchdog.setSingleShot(true);
    endWithProgram(m_process);
    // Every export the job refuses or gives up on (bad options, a tool that
    // fails or stalls) ends in failed().
    connect(this, &VideoExportJob::failed, this,
            [](const QString& message) { qCWarning(videoLog) << "video export gave up:" << message; });
    connect(&m_watchdog, &QTimer::timeout, this, &VideoExportJob::timedOut);
    connect(&m_process, &QProcess::errorOccurred, this, &VideoExportJob::processError);
    connect(&m_process, &QProcess::readyReadStandardError, this, &VideoExportJob::readError);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &VideoExportJob::readOutput);
    connect(&m_process, &QProcess::finished, this, &VideoExportJob::finishProcess);
}

VideoExportJob::~VideoExportJob()
{
    m_watchdog.stop();
    // The flag must be raised before the wait below, so that the worker is asked to end before
    // this thread blocks on it.
    if (m_cancelFlag)
        m_cancelFlag->store(true);
    if (m_thread) {
        // Cuts the signals in both forms before waiting, so that the end of the thread cannot call
        // into an object that is being destroyed.
        m_thread->disconnect(this);
        disconnect(m_thread.get(), nullptr, this, nullptr);
        // Destroying a QThread that is still running aborts the program, so the reset has to
        // follow this wait.
        m_thread->wait();
        m_thread.reset();
    }
    // Without this, the finished signal raised inside waitForFinished would run finishProcess
    // during destruction.
    m_process.disconnect(this);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
    // Dropping a QSaveFile without a commit discards what was written and leaves an existing
    // target as it was.
    m_saveFile.reset();
    m_sourceFile.reset();
}

// Returns true when the caller must not go on. A running export is refused silently, because a
// failed signal here would look like the end of that export.
bool VideoExportJob::refuseBusy()
{
    if (m_running)
        return true;
    // After stop, m_running is already false while the killed process or the worker thread may
    // still be alive. Both must be gone before the process and the private folder can be used
    // again.
    if (!m_thread && m_process.state() == QProcess::NotRunning)
        return false;
    // A cancelled or failed export is still stopping its workers; say so
    // instead of ignoring the request.
    Q_EMIT failed(tr("Der vorherige Export wird noch beendet. Bitte gleich noch einmal versuchen."));
    return true;
}

bool VideoExportJob::start(const QString& source, const QString& target, const QList<VideoSegment>& segments,
                           const VideoMediaInfo& mediaInfo, const QList<VideoOverlay>& overlays,
                           const VideoPresentation& presentation, const VideoCursorTrack& cursor,
                           const VideoExportOptions& exportOptions, const QList<MediaTrack>& tracks)
{
    if (refuseBusy())
        return false;
    if (!validVideoExportOptions(exportOptions)) {
        Q_EMIT failed(tr("Die Exportoptionen sind ungültig."));
        return false;
    }
    // Filled by prepareExport with the size of the picture including its background; the output
    // size is derived from it afterwards.
    QSize canvas(-1, -1);
    if (!prepareExport(source, target, segments, mediaInfo, overlays, presentation, cursor, std::nullopt,
                       tracks, &canvas))
        return false;
    m_options = exportOptions;
    if (!tracks.isEmpty()) {
        // With tracks, the sound comes from the clips and not from the recording, so an enabled
        // audio track with at least one clip is needed. judgeVideo later compares the result with
        // m_withAudio, so a wrong value here would reject a good file.
        const bool sound = std::any_of(tracks.cbegin(), tracks.cend(), [](const MediaTrack& track) {
            return track.kind == MediaTrackKind::Audio && track.enabled && !track.clips.isEmpty();
        });
        m_withAudio = m_options.audio && sound;
    } else {
        m_withAudio = m_options.audio && m_media.hasAudio;
    }
    m_outputSize = videoExportSize(canvas, m_options);
    const QString absoluteSource = QFileInfo(source).absoluteFilePath();
    // Tracks need composition even when no overlay or effect asks for it, since startPlain has no
    // parameter for them.
    if (!tracks.isEmpty() || needsComposition(overlays, presentation, cursor, m_media)) {
        startComposed(absoluteSource, segments, overlays, presentation, cursor, tracks);
        return true;
    }
    return startPlain(absoluteSource, segments, overlays, canvas);
}

bool VideoExportJob::startGif(const QString& source, const QString& target, const QList<VideoSegment>& segments,
                              const VideoMediaInfo& mediaInfo, const QList<VideoOverlay>& overlays,
                              const VideoPresentation& presentation, const VideoCursorTrack& cursor,
                              const VideoGifOptions& gif, const QList<MediaTrack>& tracks)
{
    if (refuseBusy())
        return false;
    QSize canvas(-1, -1);
    // The GIF options are validated in there, because their range is measured on the cut timeline,
    // whose length is known only after the segments have been added up.
    if (!prepareExport(source, target, segments, mediaInfo, overlays, presentation, cursor, gif, tracks, &canvas))
        return false;
    m_outputSize = videoGifSize(canvas, gif.longEdge);
    m_withAudio = false;
    startComposed(QFileInfo(source).absoluteFilePath(), segments, overlays, presentation, cursor, tracks);
    return true;
}

// Checks the inputs from cheap to costly and stores the state of the run at the very end. A
// refusal emits failed once and returns false; m_running is still false at that point, so fail()
// would do nothing here.
bool VideoExportJob::prepareExport(const QString& source, const QString& target,
                                   const QList<VideoSegment>& segments, const VideoMediaInfo& mediaInfo,
                                   const QList<VideoOverlay>& overlays, const VideoPresentation& presentation,
                                   const VideoCursorTrack& cursor, const std::optional<VideoGifOptions>& gif,
                                   const QList<MediaTrack>& tracks, QSize* canvas)
{
    const QString invalidTarget = tr("Exportziel oder Video ist ungültig. Das Original kann nicht überschrieben "
                                     "werden; FFmpeg und ffprobe werden benötigt.");
    const QString invalidCuts = tr("Die Schnittbereiche sind ungültig.");
    const auto refuse = [this](const QString& message) {
        Q_EMIT failed(message);
        return false;
    };

    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists() || !sourceInfo.isFile())
        return refuse(invalidTarget);
    if (target.trimmed().isEmpty() || segments.isEmpty() || segments.size() > maximumSegments)
        return refuse(invalidTarget);
    const QFileInfo targetInfo(target);
    if (!QFileInfo(targetInfo.absolutePath()).isDir())
        return refuse(invalidTarget);
    if (!usableMedia(mediaInfo))
        return refuse(invalidTarget);
    const QString targetCanonical = canonical(target);
    // A target that does not exist yet has an empty canonical path and cannot be the source. For
    // an existing target this also catches a symbolic link that leads to the source.
    if (!targetCanonical.isEmpty() && targetCanonical == canonical(source))
        return refuse(invalidTarget);
    if (findRuntimeTool(QStringLiteral("ffmpeg")).isEmpty() || findRuntimeTool(QStringLiteral("ffprobe")).isEmpty())
        return refuse(invalidTarget);

    // Upper bound for the segments: the recording's length without tracks, the end of the timeline
    // with them, which may be longer than the recording.
    qint64 limit = mediaInfo.durationMs;
    if (!tracks.isEmpty()) {
        if (!validMediaTracks(tracks))
            return refuse(invalidCuts);
        // With tracks the cuts live in the clips, so exactly one segment is accepted. It must
        // start at 0 and reach at least to the end of the tracks.
        const VideoSegment& only = segments.first();
        if (segments.size() != 1 || only.startMs != 0 || only.endMs < 1 || only.endMs > maximumDurationMs
            || only.endMs < mediaDuration(tracks))
            return refuse(invalidCuts);
        for (const MediaTrack& track : tracks) {
            for (const MediaClip& clip : track.clips) {
                // A clip with a path reads its own file, which the export must not replace. A clip
                // without one reads the recording and must end within it.
                if (!clip.path.isEmpty()) {
                    if (!targetCanonical.isEmpty() && canonical(clip.path) == targetCanonical)
                        return refuse(tr("Eine Quelldatei kann nicht überschrieben werden."));
                } else if (clip.outMs > mediaInfo.durationMs) {
                    return refuse(invalidCuts);
                }
            }
        }
        limit = only.endMs;
    }

    // Starting from 0 also rejects a negative first start. Segments must be in order and may touch
    // but not overlap: 0-1000 and 1000-2500 pass with a total of 2500, while a second start of 999
    // is refused.
    qint64 previousEnd = 0;
    qint64 total = 0;
    for (const VideoSegment& segment : segments) {
        if (segment.startMs < previousEnd || segment.endMs > limit || segment.endMs - segment.startMs < 1)
            return refuse(invalidCuts);
        previousEnd = segment.endMs;
        total += segment.endMs - segment.startMs;
    }

    // The range refers to the time after the cuts: with segments that add up to 2500 ms, an end of
    // 2501 is refused even if the recording is longer.
    if (gif && (gif->startMs < 0 || gif->startMs >= gif->endMs || gif->endMs > total || gif->longEdge < 1
                || gif->longEdge > 16384 || gif->fps < 1 || gif->fps > 30))
        return refuse(tr("Der GIF-Zeitbereich oder die GIF-Exportoptionen sind ungültig."));

    QString error;
    if (!validateVideoOverlays(overlays, total, &error))
        return refuse(error);
    // Cursor data counts as present with samples or input events. Its positions belong to a
    // certain picture size, so that size must equal the video's. This test sets no message itself,
    // hence the fallback text below.
    const bool cursorPresent = !cursor.samples.isEmpty() || !cursor.inputEvents.isEmpty();
    if (!validateVideoPresentation(presentation, total, &error)
        || (cursorPresent && (!cursor.valid() || cursor.sourceSize != mediaInfo.displaySize)))
        return refuse(error.isEmpty() ? tr("Die Cursordaten passen nicht zum Video.") : error);

    error.clear();
    // Media within the limits can still fail here, because the background can change the size of
    // the canvas.
    const QSize layout = backgroundLayout(mediaInfo.displaySize, presentation.background, &error).canvasSize;
    if (layout.width() < 1 || layout.width() > 16384 || layout.height() < 1 || layout.height() > 16384)
        return refuse(error.isEmpty() ? tr("Das Videoformat überschreitet die unterstützte Größe.") : error);
    *canvas = layout;

    // Created after the last check, so that a refused export leaves no folder behind. It sits in
    // the target's folder, and an older one is removed first.
    m_tempDir.reset();
    m_tempDir = std::make_unique<RecordedTemporaryDir>(
        QDir(targetInfo.absolutePath()).filePath(QStringLiteral(".glimmora-video-XXXXXX")));
    if (!m_tempDir->isValid()) {
        m_tempDir.reset();
        return refuse(tr("Im Zielordner kann keine Exportdatei angelegt werden."));
    }
    m_encodedPath = m_tempDir->filePath(gif ? QStringLiteral("encoded.gif") : QStringLiteral("encoded.mp4"));
    m_targetPath = targetInfo.absoluteFilePath();
    m_gifOptions = gif;
    // Length of the expected output, not of the source. The progress percentage and judgeVideo
    // both measure against it.
    m_durationMs = gif ? gif->endMs - gif->startMs : total;
    m_media = mediaInfo;
    m_segmentCount = int(segments.size());
    return true;
}

// Must run before the process starts, because the slots ignore events while m_running is false.
// Clearing the readers keeps a partial line or old error text from leaking into the next run.
void VideoExportJob::beginRun()
{
    m_running = true;
    m_verifying = false;
    m_publishing = false;
    m_probeOutput.clear();
    m_errorOutput.clear();
    m_progressLines.clear();
}

bool VideoExportJob::startPlain(const QString& source, const QList<VideoSegment>& segments,
                                const QList<VideoOverlay>& overlays, QSize canvas)
{
    QString error;
    const std::optional<PlainExportCommand> command = buildPlainExport(
        source, segments, m_media, overlays, canvas, m_outputSize, m_withAudio, m_tempDir->path(), &error);
    // Undoes the folder made by prepareExport. fail() cannot be used before beginRun, as it
    // returns at once while nothing is running.
    const auto refuse = [this](const QString& message) {
        m_tempDir.reset();
        Q_EMIT failed(message);
        return false;
    };
    if (!command)
        return refuse(error);
    // The graph grows with the segments and objects; FFmpeg reads it from a
    // file of the private folder rather than from one huge argument.
    QFile script(m_tempDir->filePath(QStringLiteral("export.filters")));
    const QByteArray graph = command->graph.toUtf8();
    // A short write is treated as an error, since a truncated graph would describe a different
    // picture or none at all. The flush brings up errors that buffering would otherwise hide.
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate) || script.write(graph) != graph.size()
        || !script.flush())
        return refuse(tr("Das Videoobjekt konnte nicht vorbereitet werden."));
    script.close();

    // Error level keeps stderr down to text worth showing in a failure message, while -progress
    // pipe:1 further down sends the progress lines to stdout for readOutput.
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                          QStringLiteral("-nostdin"), QStringLiteral("-y")};
    arguments << command->inputs;
    arguments << QStringLiteral("-filter_complex_threads") << QStringLiteral("2")
              << QStringLiteral("-filter_complex_script") << script.fileName() << QStringLiteral("-map")
              << command->picture;
    if (m_withAudio)
        arguments << QStringLiteral("-map") << QStringLiteral("[aout]") << QStringLiteral("-c:a")
                  << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("192k");
    arguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-threads")
              << QStringLiteral("2") << QStringLiteral("-preset") << QStringLiteral("veryfast")
              << QStringLiteral("-crf") << QString::number(videoExportCrf(m_options)) << QStringLiteral("-pix_fmt")
              << QStringLiteral("yuv420p") << QStringLiteral("-map_metadata") << QStringLiteral("-1")
              << QStringLiteral("-movflags") << QStringLiteral("+faststart") << QStringLiteral("-progress")
              << QStringLiteral("pipe:1") << QStringLiteral("-f") << QStringLiteral("mp4") << m_encodedPath;

    beginRun();
    m_watchdog.start(encodeSilenceMs);
    m_process.start(findRuntimeTool(QStringLiteral("ffmpeg")), arguments, QIODevice::ReadWrite);
    Q_EMIT progress(0);
    return true;
}

void VideoExportJob::readOutput()
{
    // Read before the guard, so that output of a stopped process is drained and thrown away.
    const QByteArray chunk = m_process.readAllStandardOutput();
    if (!m_running)
        return;
    // The same pipe carries two kinds of data: ffprobe's answer is collected whole and bounded,
    // FFmpeg's progress is parsed at once and also proves that the encoder is alive.
    if (m_verifying) {
        m_probeOutput += chunk;
        if (m_probeOutput.size() > probeOutputLimit)
            fail(tr("Ungültige Video-Prüfantwort."));
        return;
    }
    m_watchdog.start(encodeSilenceMs);
    m_progressLines.feed(chunk);
}

void VideoExportJob::readError()
{
    m_errorOutput += QString::fromUtf8(m_process.readAllStandardError());
    if (m_errorOutput.size() > errorTailLimit)
        m_errorOutput = m_errorOutput.right(errorTailLimit);
}

void VideoExportJob::processError(QProcess::ProcessError error)
{
    // Other errors are left alone on purpose: a crash is also reported by finished and handled
    // there, whereas a program that failed to start never sends finished.
    if (error == QProcess::FailedToStart && m_running)
        fail(tr("FFmpeg/ffprobe konnte nicht gestartet werden."));
}

void VideoExportJob::timedOut()
{
    if (m_running)
        fail(tr("Die Videoverarbeitung antwortet nicht mehr."));
}

void VideoExportJob::startCheck()
{
    // Set before the process starts, so that its output goes to m_probeOutput and its exit is
    // taken as the end of the check.
    m_verifying = true;
    m_probeOutput.clear();
    m_watchdog.start(checkLimitMs);
    QStringList arguments;
    if (m_gifOptions) {
        // The demuxer would otherwise replace very short frame delays with its default, and the
        // measured duration would be off. Ignoring the loop setting makes the file play once, and
        // counting packets supplies the frame count that judgeGif compares.
        arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-protocol_whitelist"),
                     QStringLiteral("file,pipe"), QStringLiteral("-min_delay"), QStringLiteral("0"),
                     QStringLiteral("-ignore_loop"), QStringLiteral("1"), QStringLiteral("-count_packets"),
                     QStringLiteral("-show_entries"),
                     QStringLiteral("format=format_name,duration:stream=codec_name,codec_type,width,height,"
                                    "nb_read_packets"),
                     QStringLiteral("-of"), QStringLiteral("json"), m_encodedPath};
    } else {
        arguments = videoProbeArguments(m_encodedPath);
    }
    m_process.start(findRuntimeTool(QStringLiteral("ffprobe")), arguments, QIODevice::ReadWrite);
}

// Runs for the encoder and again for ffprobe. An exit that arrives after stop merely finishes the
// cleanup that stop had to postpone.
void VideoExportJob::finishProcess(int exitCode, QProcess::ExitStatus status)
{
    if (!m_running) {
        // A worker thread that still exists may be using the folder, so it stays in that case.
        if (!m_thread)
            removeTempDir();
        return;
    }
    m_watchdog.stop();
    const QString rest = QString::fromUtf8(m_process.readAllStandardError());
    m_errorOutput += rest;
    if (exitCode != 0 || status == QProcess::CrashExit) {
        fail(tr("Der Videoexport ist fehlgeschlagen.\n%1").arg(m_errorOutput.right(2000)));
        return;
    }
    // The encoder ended well: the same QProcess is started again for the check, and this slot is
    // called once more when that ends.
    if (!m_verifying) {
        startCheck();
        return;
    }
    // Adds what readOutput has not taken yet; the size limit therefore has to be tested again.
    m_probeOutput += m_process.readAllStandardOutput();
    if (m_probeOutput.size() > probeOutputLimit) {
        fail(tr("Ungültige Video-Prüfantwort."));
        return;
    }
    if (m_gifOptions) {
        if (!judgeGif()) {
            fail(tr("Die exportierte Datei hat die GIF-Prüfung nicht bestanden."));
            return;
        }
    } else {
        QString problem;
        if (!judgeVideo(&problem)) {
            fail(tr("Die exportierte Datei hat die Video-/Tonprüfung nicht bestanden. %1").arg(problem));
            return;
        }
    }

    m_publishing = true;
    m_sourceFile = std::make_unique<QFile>(m_encodedPath);
    m_saveFile = std::make_unique<QSaveFile>(m_targetPath);
    // Rules out writing straight into the target when no temporary file can be made there. An
    // interrupted copy would then have destroyed the old file.
    m_saveFile->setDirectWriteFallback(false);
    if (!m_sourceFile->open(QIODevice::ReadOnly) || !m_saveFile->open(QIODevice::WriteOnly)) {
        fail(tr("Die geprüfte Videodatei kann nicht am Ziel gespeichert werden."));
        return;
    }
    publish();
}

// Compares the probe's answer with the request. Broken JSON needs no test of its own: it gives an
// empty object, whose format name does not match.
bool VideoExportJob::judgeGif() const
{
    const QJsonObject root = QJsonDocument::fromJson(m_probeOutput).object();
    const QJsonObject format = root.value(QLatin1String("format")).toObject();
    const QJsonArray streams = root.value(QLatin1String("streams")).toArray();
    if (format.value(QLatin1String("format_name")).toString() != QLatin1String("gif") || streams.size() != 1)
        return false;
    bool ok = false;
    // ffprobe writes the duration and the packet count as JSON strings, so both are converted from
    // text; width and height are plain numbers.
    const double seconds = format.value(QLatin1String("duration")).toString().toDouble(&ok);
    const qint64 range = m_gifOptions->endMs - m_gifOptions->startMs;
    if (!ok || !std::isfinite(seconds) || seconds <= 0.0 || std::abs(seconds * 1000.0 - double(range)) > 20.0)
        return false;
    const QJsonObject stream = streams.first().toObject();
    const qint64 packets = stream.value(QLatin1String("nb_read_packets")).toString().toLongLong(&ok);
    // Expected frames are range times fps / 1000, rounded up by adding 999: 2500 ms at 15 fps
    // gives 37500 + 999 = 38499, so 38 frames. An exact 1000 ms at 10 fps stays at 10.
    if (!ok || packets != (range * m_gifOptions->fps + 999) / 1000)
        return false;
    return stream.value(QLatin1String("codec_type")).toString() == QLatin1String("video")
        && stream.value(QLatin1String("codec_name")).toString() == QLatin1String("gif")
        && stream.value(QLatin1String("width")).toInt() == m_outputSize.width()
        && stream.value(QLatin1String("height")).toInt() == m_outputSize.height();
}

// Whether the encoded MP4 is what was asked for; `problem` receives the
// probe's message when the probe itself refused the file.
bool VideoExportJob::judgeVideo(QString* problem) const
{
    VideoMediaInfo probed;
    if (!parseVideoProbe(m_probeOutput, &probed, problem))
        return false;
    // Allows one source frame per segment plus two more, as cuts fall on frame boundaries, and a
    // fixed 100 ms. Three segments at 30 fps give 5 x 1000 / 30, rounded to 167, so 267 ms in all.
    const qint64 tolerance = qint64(std::llround((m_segmentCount + 2) * 1000.0 / m_media.fps)) + 100;
    return probed.hasAudio == m_withAudio && std::abs(probed.durationMs - m_durationMs) <= tolerance
        && probed.displaySize == m_outputSize;
}

// Copies one chunk per pass of the event loop, so that a large file does not freeze the owning
// thread. A 10 MiB file takes three passes of 4, 4 and 2 MiB, and the third also commits.
void VideoExportJob::publish()
{
    // A pass queued before a cancel or failure still arrives, when both files are already gone;
    // this guard must come before they are touched.
    if (!m_running || !m_publishing)
        return;
    const QByteArray chunk = m_sourceFile->read(publishChunk);
    if (m_sourceFile->error() != QFileDevice::NoError || m_saveFile->write(chunk) != chunk.size()) {
        fail(tr("Beim Speichern des Videos ist ein Schreibfehler aufgetreten."));
        return;
    }
    if (m_sourceFile->atEnd()) {
        // Until this succeeds the target keeps its old content, or stays absent.
        if (!m_saveFile->commit()) {
            fail(tr("Das Video konnte nicht sicher gespeichert werden."));
            return;
        }
        // Everything is released and the flags are cleared before the signals, so that a listener
        // of completed finds the job idle and may start the next export.
        m_saveFile.reset();
        m_sourceFile.reset();
        m_tempDir.reset();
        m_running = false;
        m_publishing = false;
        Q_EMIT progress(100);
        Q_EMIT completed(m_targetPath);
        return;
    }
    QTimer::singleShot(0, this, &VideoExportJob::publish);
}

// Shared by fail and cancel, which add their own final signal. It does not wait: the process is
// killed and the worker asked to end, and both may outlive this call.
void VideoExportJob::stop()
{
    // Cleared first, so that signals caused by the kill below are not taken for a new failure.
    m_running = false;
    if (m_cancelFlag)
        m_cancelFlag->store(true);
    m_watchdog.stop();
    if (m_process.state() != QProcess::NotRunning)
        m_process.kill();
    m_saveFile.reset();
    m_sourceFile.reset();
    // With a worker or process still alive the folder is kept, since either may have files open in
    // it; finishProcess removes it after a killed process has ended.
    if (!m_thread && m_process.state() == QProcess::NotRunning)
        removeTempDir();
}

void VideoExportJob::removeTempDir()
{
    m_tempDir.reset();
}

void VideoExportJob::fail(const QString& message)
{
    // Keeps the final signal single: several causes, such as a timeout and an exit, can follow
    // each other, and the first one wins.
    if (!m_running)
        return;
    stop();
    Q_EMIT failed(message);
}

void VideoExportJob::cancel()
{
    // Has no effect after the final signal, so a cancel that comes too late does not contradict
    // completed or failed.
    if (!m_running)
        return;
    stop();
    Q_EMIT cancelled();
}

} // namespace glimmora

#include "moc_videoexportjob.cpp"
