#include "video/framepipeline.h"

#include "video/frameplanes_p.h"
#include "video/framerender_p.h"
#include "video/mediamix.h"
#include "video/mediatracks.h"
#include "video/plainexport.h"
#include "video/workerprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSysInfo>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <deque>

namespace glimmora {

namespace {

constexpr qsizetype progressLineLimit = 65536;

// The texts of the free functions below, in the context the catalogue
// keeps them in; a class of its own lets the catalogue tools see that.
struct PipelineText {
    Q_DECLARE_TR_FUNCTIONS(QObject)
};

QString nine(double value)
{
    return QString::number(value, 'f', 9);
}

ComposedResult cancelledOr(const ExportCancelFlag& cancel, const QString& message)
{
    if (cancel->load())
        return {QString(), true};
    return {message, false};
}

// The failure of a step that names a child: its message and the child's
// standard-error tail, or a plain cancel.
ComposedResult childFailure(const ExportCancelFlag& cancel, const char* text, const WorkerProcess& child)
{
    return cancelledOr(cancel, PipelineText::tr(text) + QLatin1Char('\n') + child.errorTail());
}

QStringList protocolWhitelist()
{
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file,pipe")};
}

// The layout of the frames the encoder is fed: the composition's own 32-bit
// ARGB, so no frame needs converting.
const char* rawFrameFormat()
{
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "bgra" : "argb";
}

// The same frames read without their alpha channel, as the GIF's
// intermediate file keeps them.
const char* opaqueFrameFormat()
{
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "bgr0" : "0rgb";
}

// The share of a GIF's progress that its composition takes; the last pass
// over the intermediate file takes the rest up to 97.
constexpr int gifComposedShare = 80;

// The child that makes a GIF's palette from the composed frames as they
// come, beside the encoder of the intermediate file: the same palette as
// from that file, without reading it back.
QStringList gifPaletteArguments(QSize size, int fps, const QString& palette)
{
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                          QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                          QStringLiteral("-pixel_format"), QLatin1String(opaqueFrameFormat()),
                          QStringLiteral("-video_size"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                          QStringLiteral("-framerate"), QString::number(fps)};
    arguments << protocolWhitelist() << QStringLiteral("-i") << QStringLiteral("pipe:0") << QStringLiteral("-vf")
              << QStringLiteral("palettegen") << QStringLiteral("-frames:v") << QStringLiteral("1")
              << QStringLiteral("-c:v") << QStringLiteral("png") << QStringLiteral("-update") << QStringLiteral("1")
              << QStringLiteral("-f") << QStringLiteral("image2") << palette;
    return arguments;
}


} // namespace

bool writeFilterGraph(const QString& path, const QString& graph)
{
    QFile file(path);
    const QByteArray bytes = graph.toUtf8();
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.flush();
}

QList<FrameRange> exportFrameRanges(const QList<VideoSegment>& segments, double fps,
                                    const std::optional<VideoGifOptions>& gif)
{
    QList<FrameRange> ranges;
    qint64 timeline = 0;
    qint64 output = 0;
    for (const VideoSegment& segment : segments) {
        const qint64 first = videoFrameAt(segment.startMs, fps);
        const qint64 last = videoFrameAt(segment.endMs, fps);
        const qint64 count = std::max<qint64>(1, last - first);
        const qint64 length = segment.endMs - segment.startMs;
        if (!gif) {
            ranges.append({first, count, output, count, segment.startMs, timeline});
            output += count;
        } else {
            const qint64 gs = gif->startMs;
            const qint64 ge = gif->endMs;
            const qint64 rate = gif->fps;
            const qint64 a = ((std::clamp(timeline, gs, ge) - gs) * rate + 999) / 1000;
            const qint64 b = ((std::clamp(timeline + length, gs, ge) - gs) * rate + 999) / 1000;
            if (a < b) {
                FrameRange range{first, count, a, b - a, segment.startMs, timeline};
                const qint64 f0 = gifSourceFrame(range, *gif, a, fps);
                const qint64 f1 = gifSourceFrame(range, *gif, b - 1, fps);
                range.sourceFirst = f0;
                range.sourceCount = f1 - f0 + 1;
                ranges.append(range);
            }
        }
        timeline += length;
    }
    return ranges;
}

qint64 gifSourceFrame(const FrameRange& range, const VideoGifOptions& gif, qint64 gifFrame, double fps)
{
    // The exact time, not one rounded to the millisecond: at 15 of 30
    // frames/s frame 1 starts at 66.67 ms, and 66 ms is still source frame 1
    // rather than 2. The small allowance takes up the rounding of a time
    // that falls on a frame's start.
    const double timelineMs = double(gif.startMs) + double(gifFrame) * 1000.0 / std::max(gif.fps, 1);
    const double sourceMs = timelineMs + double(range.sourceStartMs - range.timelineStartMs);
    const qint64 frame = qint64(std::floor(sourceMs * fps / 1000.0 + 1e-6));
    return std::clamp(frame, range.sourceFirst, range.sourceFirst + range.sourceCount - 1);
}

int gifFinalDelay(const VideoGifOptions& gif)
{
    const qint64 span = gif.endMs - gif.startMs;
    const qint64 frames = (span * gif.fps + 999) / 1000;
    const double lastStart = double(frames - 1) * 100.0 / gif.fps;
    return int(std::max<qint64>(1, (span + 5) / 10 - std::llround(lastStart)));
}

QStringList frameDecoderArguments(const QString& source, const QString& stream, const FrameRange& range,
                                  double fps, QSize size, bool clonePastEnd)
{
    const QString rate = nine(fps);
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                          QStringLiteral("-threads"), QStringLiteral("2")};
    // Seek the input to the range's first frame. Without exact seeking the
    // decoder starts at the key frame before it and hands the earlier frames
    // on with negative times, so the rate filter picks the same frame for
    // every output slot as when it read the file from its start.
    if (range.sourceFirst > 0) {
        // Rounded up to the microsecond, so a key frame at the range's first
        // frame is found rather than the one before it.
        const double seek = std::ceil(double(range.sourceFirst) / fps * 1e6) / 1e6;
        arguments << QStringLiteral("-noaccurate_seek") << QStringLiteral("-ss") << QString::number(seek, 'f', 6);
    }
    arguments << mediaInputOptions() << QStringLiteral("-i") << source;
    QString filter = QStringLiteral("fps=fps=%1:start_time=0:round=near").arg(rate);
    if (clonePastEnd)
        filter += QStringLiteral(",tpad=stop_mode=clone:stop_duration=%1").arg(nine(1.0 / fps));
    filter += QStringLiteral(",trim=start_frame=0:end_frame=%1,setpts=PTS-STARTPTS,scale=%2:%3")
                  .arg(range.sourceCount)
                  .arg(size.width())
                  .arg(size.height());
    // The filters hand over exactly the range's frames; the output keeps
    // every one of them as it comes. FFmpeg 7's default for the raw output
    // otherwise drops frames it takes for duplicates once the times were
    // moved to start at zero (101 of 120 frames of a plain recording).
    arguments << QStringLiteral("-map") << QStringLiteral("0:") + stream << QStringLiteral("-an")
              << QStringLiteral("-vf") << filter << QStringLiteral("-frames:v") << QString::number(range.sourceCount)
              << QStringLiteral("-fps_mode") << QStringLiteral("passthrough") << QStringLiteral("-threads") << QStringLiteral("1") << QStringLiteral("-f")
              << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
              << QStringLiteral("pipe:1");
    return arguments;
}

ProgressLineReader::ProgressLineReader(QByteArray lineKey, std::function<void(qint64)> sink)
    : m_key(std::move(lineKey))
    , m_report(std::move(sink))
{
}

void ProgressLineReader::feed(const QByteArray& chunk)
{
    m_buffer += chunk;
    qsizetype newline = 0;
    while ((newline = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(newline);
        m_buffer.remove(0, newline + 1);
        if (!line.startsWith(m_key))
            continue;
        bool ok = false;
        const qint64 value = line.mid(m_key.size()).trimmed().toLongLong(&ok);
        m_report(ok ? value : 0);
    }
    if (m_buffer.size() > progressLineLimit)
        m_buffer.clear();
}

ComposedResult prepareMixedSource(const QString& ffmpeg, const QString& source, const QString& output,
                                  const QList<MediaTrack>& tracks, const VideoMediaInfo& media,
                                  qint64 durationMs, const ExportCancelFlag& cancel,
                                  const ExportProgress& progress)
{
    QStringList arguments = buildPictureMix(source, tracks, media, durationMs, output, true);
    const qsizetype graphAt = arguments.indexOf(QStringLiteral("-filter_complex"));
    if (arguments.isEmpty() || graphAt < 0 || graphAt + 1 >= arguments.size())
        return cancelledOr(cancel, PipelineText::tr("Die Medienspuren konnten nicht vorbereitet werden. Bitte Quelldateien und "
                                      "Speicherplatz prüfen."));
    const QString script = output + QStringLiteral(".filters");
    if (!writeFilterGraph(script, arguments.at(graphAt + 1)))
        return cancelledOr(cancel, PipelineText::tr("Das temporäre Verzeichnis für die Medienspuren ist nicht beschreibbar."));
    arguments[graphAt] = QStringLiteral("-filter_complex_script");
    arguments[graphAt + 1] = script;
    arguments.insert(0, QStringLiteral("pipe:1"));
    arguments.insert(0, QStringLiteral("-progress"));

    const qint64 total = durationMs * 1000;
    ProgressLineReader reader("out_time_us=", [&](qint64 value) {
        if (total > 0)
            progress(int(40 * std::clamp<qint64>(value, 0, total) / total));
    });
    WorkerProcess mix(cancel);
    if (!mix.start(ffmpeg, arguments) || !mix.finish([&](const QByteArray& chunk) { reader.feed(chunk); }))
        return {PipelineText::tr("Die Medienspuren konnten nicht verarbeitet werden: %1").arg(mix.errorTail().trimmed()),
                cancel->load()};
    return {QString(), cancel->load()};
}

ComposedResult encodeGif(const QString& ffmpeg, const QString& input, const QString& palette, const QString& output,
                         const VideoGifOptions& gif, const ExportCancelFlag& cancel, const ExportProgress& progress)
{
    const qint64 frames = ((gif.endMs - gif.startMs) * gif.fps + 999) / 1000;
    int highest = gifComposedShare;
    ProgressLineReader reader("frame=", [&](qint64 frame) {
        if (frames <= 0)
            return;
        const int value = int(gifComposedShare
                              + (97 - gifComposedShare) * std::clamp<qint64>(frame, 0, frames) / frames);
        highest = std::max(highest, value);
        progress(highest);
    });

    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                          QStringLiteral("-y")};
    arguments << protocolWhitelist() << QStringLiteral("-i") << input << protocolWhitelist() << QStringLiteral("-i")
              << palette << QStringLiteral("-filter_complex_threads") << QStringLiteral("2")
              << QStringLiteral("-filter_complex") << QStringLiteral("[0:v][1:v]paletteuse=dither=sierra2_4a")
              << QStringLiteral("-an") << QStringLiteral("-c:v") << QStringLiteral("gif") << QStringLiteral("-fps_mode")
              << QStringLiteral("passthrough") << QStringLiteral("-loop")
              << (gif.loop ? QStringLiteral("0") : QStringLiteral("-1")) << QStringLiteral("-final_delay")
              << QString::number(gifFinalDelay(gif)) << QStringLiteral("-progress") << QStringLiteral("pipe:1")
              << QStringLiteral("-f") << QStringLiteral("gif") << output;
    WorkerProcess pass(cancel);
    if (!pass.start(ffmpeg, arguments) || !pass.finish([&](const QByteArray& chunk) { reader.feed(chunk); }))
        return childFailure(cancel, QT_TRANSLATE_NOOP("QObject", "Das GIF konnte nicht kodiert werden."), pass);
    progress(97);
    return {};
}

namespace {

// Where the sound input is read from: a second before the first range (the
// ranges come in the source's order), so that a late range does not have
// all the sound before it decoded first. The second lets the decoder settle
// (an AAC frame overlaps the one before it) before the first kept sample.
double soundSeekSeconds(const QList<FrameRange>& ranges, double fps)
{
    return std::max(0.0, double(ranges.first().sourceFirst) / fps - 1.0);
}

// The sound of every kept segment, cut at the frame boundaries of its
// picture and padded with silence to exactly that length, from an input
// read from `seekSeconds` on (FFmpeg counts a sought input's time from the
// point sought).
QString soundGraph(const QList<FrameRange>& ranges, double fps, double seekSeconds)
{
    QStringList chains;
    QString join;
    for (qsizetype k = 0; k < ranges.size(); ++k) {
        const FrameRange& range = ranges.at(k);
        const QString length = nine(double(range.sourceCount) / fps);
        chains << QStringLiteral("[1:a:0]atrim=start=%1:duration=%2,asetpts=PTS-STARTPTS,apad=whole_dur=%2,"
                                 "atrim=duration=%2[a%3]")
                      .arg(nine(std::max(0.0, double(range.sourceFirst) / fps - seekSeconds)), length)
                      .arg(k);
        join += QStringLiteral("[a%1]").arg(k);
    }
    chains << join + QStringLiteral("concat=n=%1:v=0:a=1[aout]").arg(ranges.size());
    return chains.join(u';');
}

} // namespace

namespace {

// The encoder child, fed from a thread of its own so that writing a frame
// overlaps with reading and rendering the next ones. Holds at most two
// frames waiting.
class FrameEncoder {
public:
    explicit FrameEncoder(ExportCancelFlag flag)
        : m_cancel(std::move(flag))
    {
    }

    ~FrameEncoder()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_abort = true;
            m_changed.wakeAll();
        }
        if (m_thread)
            m_thread->wait();
    }

    bool start(const QString& program, const QStringList& arguments)
    {
        m_thread.reset(QThread::create([this, program, arguments] { run(program, arguments); }));
        m_thread->start(QThread::InheritPriority);
        QMutexLocker lock(&m_mutex);
        while (!m_started)
            m_changed.wait(&m_mutex);
        return m_startedOk;
    }

    bool push(const QByteArray& frame)
    {
        QMutexLocker lock(&m_mutex);
        while (m_queue.size() >= 2 && !m_failed && !m_ended && !m_cancel->load())
            m_changed.wait(&m_mutex, 50);
        if (m_failed || m_ended || m_cancel->load())
            return false;
        m_queue.append(frame);
        m_changed.wakeAll();
        return true;
    }

    bool finish()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_closing = true;
            m_changed.wakeAll();
        }
        m_thread->wait();
        QMutexLocker lock(&m_mutex);
        return m_finishedOk && !m_cancel->load();
    }

    QString errorTail() const
    {
        QMutexLocker lock(&m_mutex);
        return m_tail;
    }

private:
    void run(const QString& program, const QStringList& arguments)
    {
        WorkerProcess encoder(m_cancel);
        const bool ok = encoder.start(program, arguments);
        {
            QMutexLocker lock(&m_mutex);
            m_started = true;
            m_startedOk = ok;
            m_tail = encoder.errorTail();
            m_changed.wakeAll();
        }
        if (!ok)
            return;
        bool writeFailed = false;
        for (;;) {
            QByteArray frame;
            {
                QMutexLocker lock(&m_mutex);
                while (m_queue.isEmpty() && !m_closing && !m_abort && !m_cancel->load())
                    m_changed.wait(&m_mutex, 50);
                if (m_abort || m_cancel->load() || m_queue.isEmpty())
                    break;
                frame = m_queue.takeFirst();
                m_changed.wakeAll();
            }
            if (!encoder.writeAll(frame)) {
                writeFailed = true;
                break;
            }
        }
        bool ok2 = false;
        if (!writeFailed && !m_cancel->load()) {
            QMutexLocker lock(&m_mutex);
            const bool close = m_closing && !m_abort;
            lock.unlock();
            if (close) {
                encoder.closeInput();
                ok2 = encoder.finish();
            }
        }
        QMutexLocker lock(&m_mutex);
        m_failed = writeFailed;
        m_ended = true;
        m_finishedOk = ok2;
        m_tail = encoder.errorTail();
        m_changed.wakeAll();
    }

    ExportCancelFlag m_cancel;
    std::unique_ptr<QThread> m_thread;
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    QList<QByteArray> m_queue;
    QString m_tail;
    bool m_started = false;
    bool m_startedOk = false;
    bool m_closing = false;
    bool m_abort = false;
    bool m_failed = false;
    bool m_ended = false;
    bool m_finishedOk = false;
};

} // namespace

ComposedResult composeVideo(const QString& ffmpeg, const QString& source, const QString& output,
                            const QString& intermediate, const QList<VideoSegment>& segments,
                            const VideoMediaInfo& media, const QSize& outputSize,
                            const QList<VideoOverlay>& overlays, const VideoPresentation& presentation,
                            const VideoCursorTrack& cursor, const VideoExportOptions& options,
                            const std::optional<VideoGifOptions>& gif, const ExportCancelFlag& cancel,
                            const ExportProgress& progress)
{
    const QList<FrameRange> ranges = exportFrameRanges(segments, media.fps, gif);
    if (ranges.isEmpty())
        return {PipelineText::tr("Der Exportbereich enthält keine Videobilder."), cancel->load()};
    const qint64 total = ranges.last().outputFirst + ranges.last().outputCount;
    const QString rate = nine(media.fps);
    const bool composeWebcam = webcamStreamUsable(media) && presentation.webcam.visible;
    const bool editableWebcam = media.hasEditableWebcam();
    const QSize size = media.displaySize;
    const QSize webcamSize = media.webcamSize;

    const QSize renderSize = outputSize;
    QStringList encoderArguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                                 QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                                 QStringLiteral("-pixel_format"),
                                 gif ? QLatin1String(rawFrameFormat()) : QLatin1String("yuv420p"),
                                 QStringLiteral("-video_size"),
                                 QStringLiteral("%1x%2").arg(renderSize.width()).arg(renderSize.height()),
                                 QStringLiteral("-framerate"), gif ? QString::number(gif->fps) : rate};
    encoderArguments << protocolWhitelist() << QStringLiteral("-i") << QStringLiteral("pipe:0");
    // The sound is cut from the source by the encoder itself while the
    // frames arrive, so no second pass over the finished picture is needed.
    const bool withSound = !gif && media.hasAudio;
    if (withSound) {
        const QString script = output + QStringLiteral(".filters");
        const double seek = soundSeekSeconds(ranges, media.fps);
        if (!writeFilterGraph(script, soundGraph(ranges, media.fps, seek)))
            return cancelledOr(cancel, PipelineText::tr("Der Videoton konnte nicht abgeschlossen werden.") + QLatin1Char('\n'));
        if (seek > 0.0)
            encoderArguments << QStringLiteral("-ss") << nine(seek);
        encoderArguments << mediaInputOptions() << QStringLiteral("-i") << source
                         << QStringLiteral("-filter_complex_threads") << QStringLiteral("2")
                         << QStringLiteral("-filter_complex_script") << script << QStringLiteral("-map")
                         << QStringLiteral("0:v:0") << QStringLiteral("-map") << QStringLiteral("[aout]")
                         << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
                         << QStringLiteral("192k");
    } else {
        encoderArguments << QStringLiteral("-an");
    }
    if (gif) {
        encoderArguments << QStringLiteral("-c:v") << QStringLiteral("ffv1") << QStringLiteral("-threads")
                         << QStringLiteral("2") << QStringLiteral("-pix_fmt") << QStringLiteral("bgr0")
                         << QStringLiteral("-f") << QStringLiteral("matroska") << intermediate;
    } else {
        encoderArguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-threads")
                         << QStringLiteral("2") << QStringLiteral("-preset") << QStringLiteral("veryfast")
                         << QStringLiteral("-crf") << QString::number(videoExportCrf(options))
                         << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-map_metadata")
                         << QStringLiteral("-1") << QStringLiteral("-movflags") << QStringLiteral("+faststart")
                         << QStringLiteral("-f") << QStringLiteral("mp4") << output;
    }
    FrameEncoder encoder(cancel);
    if (!encoder.start(ffmpeg, encoderArguments))
        return cancelledOr(cancel, PipelineText::tr("Der Videoencoder konnte nicht gestartet werden.") + QLatin1Char('\n')
                                       + encoder.errorTail());
    const QString palette = gif ? QFileInfo(intermediate).dir().filePath(QStringLiteral("palette.png")) : QString();
    std::unique_ptr<FrameEncoder> paletteMaker;
    const auto paletteFailure = [&] {
        return cancelledOr(cancel, PipelineText::tr("Die GIF-Farbpalette konnte nicht erstellt werden.")
                                       + QLatin1Char('\n') + paletteMaker->errorTail());
    };
    if (gif) {
        paletteMaker = std::make_unique<FrameEncoder>(cancel);
        if (!paletteMaker->start(ffmpeg, gifPaletteArguments(renderSize, gif->fps, palette)))
            return paletteFailure();
    }

    const qsizetype frameBytes = planarFrameBytes(size);
    const qsizetype webcamBytes = composeWebcam ? planarFrameBytes(webcamSize) : 0;
    // The decoders hand over studio-range samples (FFmpeg brings full-range
    // pictures down to it for yuv420p) in the stream's own matrix.
    const auto decoded = [](VideoColorEncoding colors) {
        colors.fullRange = false;
        return colors;
    };
    FrameScene scene;
    scene.size = size;
    scene.webcamSize = composeWebcam ? webcamSize : QSize();
    scene.colors = {decoded(media.screenColors), decoded(media.webcamColors)};
    scene.overlays = overlays;
    scene.presentation = presentation;
    scene.cursor = cursor;
    scene.outputSize = renderSize;
    scene.planarOutput = !gif;
    // Frames with nothing over the screen picture skip the composition. Its
    // plan is made while the first decoder starts up.
    std::unique_ptr<PlacedScreenFrames> placed;
    bool planned = false;
    BufferRing frames;
    BufferRing webcamFrames;
    QByteArray frameBuffer;
    QByteArray webcamBuffer;
    qint64 written = 0;
    int lastReported = -1;
    QElapsedTimer sinceReport;
    sinceReport.start();
    const int frameShare = gif ? gifComposedShare : 85;

    // The encoded frames' buffers; before the pool, whose end waits for the
    // render jobs that use them.
    BufferRing encodedFrames;
    // Frames are rendered on a few pool threads while this thread reads the
    // next ones and the encoder thread writes the finished ones, in order.
    QThreadPool renderers;
    renderers.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    std::deque<QFuture<RenderedFrame>> pending;
    const qsizetype maximumPending = renderers.maxThreadCount() + 1;
    // The frames rendering, those waiting for the encoder and the one in
    // its pipe.
    encodedFrames.setLimit(maximumPending + 4);
    const auto deliverOldest = [&]() -> std::optional<ComposedResult> {
        QFuture<RenderedFrame> future = std::move(pending.front());
        pending.pop_front();
        future.waitForFinished();
        const RenderedFrame rendered = future.result();
        if (rendered.outOfMemory)
            return ComposedResult{PipelineText::tr("Nicht genügend Speicher für den Videoexport."), false};
        if (rendered.bytes.isEmpty() && !rendered.outOfMemory)
            return ComposedResult{rendered.error.isEmpty() ? PipelineText::tr("Das Videobild konnte nicht zusammengesetzt werden.")
                                                           : rendered.error,
                                  cancel->load()};
        if (!encoder.push(rendered.bytes))
            return cancelledOr(cancel, PipelineText::tr("Das Videobild konnte nicht kodiert werden.") + QLatin1Char('\n')
                                           + encoder.errorTail());
        if (paletteMaker && !paletteMaker->push(rendered.bytes))
            return paletteFailure();
        ++written;
        const int percent = int(frameShare * written / total);
        if (percent != lastReported || sinceReport.elapsed() > 999) {
            progress(percent);
            lastReported = percent;
            sinceReport.restart();
        }
        return std::nullopt;
    };

    for (const FrameRange& range : ranges) {
        WorkerProcess decoder(cancel);
        if (!decoder.start(ffmpeg, frameDecoderArguments(source, QStringLiteral("v:0"), range, media.fps, size, false)))
            return childFailure(cancel, QT_TRANSLATE_NOOP("QObject", "Die Videobilder konnten nicht dekodiert werden."),
                                decoder);
        std::unique_ptr<WorkerProcess> webcamDecoder;
        if (composeWebcam) {
            webcamDecoder = std::make_unique<WorkerProcess>(cancel);
            if (!webcamDecoder->start(ffmpeg, frameDecoderArguments(source, QString::number(media.webcamStreamIndex),
                                                                    range, media.fps, webcamSize, true)))
                return childFailure(cancel,
                                    QT_TRANSLATE_NOOP("QObject", "Die Webcambilder konnten nicht dekodiert werden."),
                                    *webcamDecoder);
        }
        if (!planned) {
            placed = PlacedScreenFrames::plan(scene);
            planned = true;
        }

        qint64 lastDecoded = range.sourceFirst - 1;
        for (qint64 i = 0; i < range.outputCount; ++i) {
            const qint64 k = range.outputFirst + i;
            qint64 timelineMs = 0;
            qint64 sourceFrame = 0;
            if (gif) {
                timelineMs = gif->startMs + k * 1000 / gif->fps;
                sourceFrame = gifSourceFrame(range, *gif, k, media.fps);
            } else {
                timelineMs = qint64(std::llround(double(k) * 1000.0 / media.fps));
                sourceFrame = range.sourceFirst + i;
            }
            // Frames passed over are dropped; a frame needed again (a GIF
            // faster than the source) is used again as it is.
            while (lastDecoded < sourceFrame) {
                frameBuffer = frames.take(frameBytes);
                if (!decoder.readExactly(&frameBuffer, frameBytes))
                    return childFailure(
                        cancel, QT_TRANSLATE_NOOP("QObject", "Die Videoquelle lieferte nicht alle erwarteten Bilder."),
                        decoder);
                frames.keep(frameBuffer);
                if (webcamDecoder) {
                    webcamBuffer = webcamFrames.take(webcamBytes);
                    if (!webcamDecoder->readExactly(&webcamBuffer, webcamBytes))
                        return childFailure(
                            cancel,
                            QT_TRANSLATE_NOOP("QObject", "Die Webcamspur lieferte nicht alle erwarteten Bilder."),
                            *webcamDecoder);
                    webcamFrames.keep(webcamBuffer);
                }
                ++lastDecoded;
            }

            const qint64 sourceMs =
                std::min(qint64(std::llround(double(sourceFrame) * 1000.0 / media.fps)), media.durationMs - 1);
            const qint64 screenMs = media.tracks.isEmpty() ? sourceMs : recordedScreenTime(media.tracks, sourceMs);
            FrameJob job;
            job.screen = frameBuffer;
            job.webcam = webcamBuffer;
            job.cameraShown = editableWebcam && hasCameraPicture(media.tracks, sourceMs);
            job.timelineMs = timelineMs;
            job.screenMs = screenMs;
            pending.push_back(QtConcurrent::run(&renderers, [&, job]() {
                return renderFrame(job, scene, placed.get(), encodedFrames);
            }));
            if (qsizetype(pending.size()) >= maximumPending) {
                if (const auto failure = deliverOldest())
                    return *failure;
            }
        }
        if (!decoder.finish())
            return childFailure(cancel, QT_TRANSLATE_NOOP("QObject", "Die Videodekodierung ist fehlgeschlagen."),
                                decoder);
        if (webcamDecoder && !webcamDecoder->finish())
            return childFailure(cancel, QT_TRANSLATE_NOOP("QObject", "Die Webcamdekodierung ist fehlgeschlagen."),
                                *webcamDecoder);
    }
    while (!pending.empty()) {
        if (const auto failure = deliverOldest())
            return *failure;
    }

    if (!encoder.finish())
        return cancelledOr(cancel, PipelineText::tr("Der Videoencoder konnte nicht abgeschlossen werden.") + QLatin1Char('\n')
                                       + encoder.errorTail());

    if (paletteMaker && !paletteMaker->finish())
        return paletteFailure();
    if (gif)
        return encodeGif(ffmpeg, intermediate, palette, output, *gif, cancel, progress);
    if (withSound)
        progress(96);
    return {QString(), cancel->load()};
}

} // namespace glimmora
