// The waveform analysis of the audio row: FFmpeg measures the peak level of
// every block of 1024 samples (at 48 kHz) and prints it while it runs; the row
// folds the blocks into at most 16384 time buckets and reads the overall
// peak of the stream from FFmpeg's log to tell digital silence.

#include "video/editor/videoaudiotrack.h"
#include "video/editor/videoaudiotrack_p.h"

#include "app/runtimetools.h"
#include "video/mediainput.h"
#include "app/childprocess.h"

#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace glimmora {

namespace {

// Turns one audio stream of a file into a list of linear peaks, 0 to 1, that the row can draw.
// setMedia() checks the source and starts FFmpeg; readAnalysis() cuts its standard output into
// lines, takeLine() parses them into the m_frame fields, and addFramePeak() folds each finished
// block into m_pendingPeaks. finishAnalysis() moves these to m_peaks once the run has proved
// complete, and sourcePeak() answers from there. The callbacks carry the generation and process
// they were made for, and cancelAnalysis() raises m_generation, so output of an abandoned run
// changes nothing.
constexpr qint64 kMaxSourceMs = 86'400'000;
constexpr qsizetype kMaxBuckets = 16384;
constexpr qint64 kReadChunk = 65536;
constexpr qsizetype kMaxLine = 4096;
constexpr qsizetype kErrorTail = 2000;
// Counts the time since the last output, not the run time: each chunk that readAnalysis() reads
// starts the 30 seconds again.
constexpr int kIdleLimitMs = 30000;
constexpr double kBlockRate = 48000.0;
constexpr int kPipeBytes = 1 << 20;

const QByteArrayView kFramePrefix("frame:");
const QByteArrayView kPtsKey("pts_time:");
const QByteArrayView kPeakPrefix("lavfi.astats.Overall.Peak_level=");
const QByteArrayView kSamplesPrefix("lavfi.astats.Overall.Number_of_samples=");
const QByteArrayView kSourcePeakPrefix("[astats@source_peak @ ");
const QByteArrayView kSourcePeakKey("] Peak level dB: ");
const QByteArrayView kSilentEnd("] Peak level dB: -inf");

QByteArrayView trimmed(QByteArrayView text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && space(text.at(begin)))
        ++begin;
    while (end > begin && space(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

// A whole-text number that is finite; none otherwise.
std::optional<double> finiteNumber(QByteArrayView text)
{
    text = trimmed(text);
    double value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // from_chars() stops at the first foreign character and accepts nan and inf, so the result
    // needs all three checks: 0.256 passes, while 0.256x, an empty text and inf are refused.
    if (error != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void keepTail(QByteArray& tail, const QByteArray& more)
{
    tail += more;
    if (tail.size() > kErrorTail)
        tail.remove(0, tail.size() - kErrorTail);
}

} // namespace

namespace detail {

qsizetype waveformBucketCount(qint64 durationMs)
{
    if (durationMs <= 20)
        return 1;
    // Rounds up, so 21 ms gives (21 + 19) / 20 = 2 buckets. 327660 ms gives 16383 and one
    // millisecond more would give 16384, so the branches meet without a jump.
    if (durationMs <= 327660)
        return qsizetype((durationMs + 19) / 20);
    return kMaxBuckets;
}

int waveformAnalysisLimitMs(qint64 durationMs)
{
    // The branches meet at 30 seconds, as 300000 / 10 = 30000. An hour of audio gets 360000 ms,
    // and from 6000000 ms on the cap of ten minutes holds.
    if (durationMs < 300000)
        return 30000;
    return int(std::min<qint64>(durationMs / 10, 600000));
}

QStringList waveformAnalysisArguments(const QString& canonicalPath, int stream, qint64 durationMs)
{
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("info"),
                          QStringLiteral("-nostats"),     QStringLiteral("-nostdin"),  QStringLiteral("-threads"),
                          QStringLiteral("1")};
    // The same input options as every media input of the mixes and exports:
    // a file posing as audio cannot make FFmpeg open other files or URLs.
    arguments << mediaInputOptions();
    // The first astats sees the samples before resampling and keeps one running peak for the whole
    // stream; finishAnalysis() finds its summary in the log by the name source_peak, which also
    // needs the info log level above. The second starts afresh with each block (reset=1), and
    // ametadata prints its values to standard output. With p=0 the last block is not padded, so it
    // can hold fewer than 1024 samples.
    arguments << QStringLiteral("-i") << canonicalPath << QStringLiteral("-map")
              << QStringLiteral("0:a:%1").arg(stream) << QStringLiteral("-vn") << QStringLiteral("-sn")
              << QStringLiteral("-dn") << QStringLiteral("-t")
              << QString::number(double(durationMs) / 1000.0, 'f', 3) << QStringLiteral("-af")
              << QStringLiteral(
                     "astats@source_peak=metadata=0:reset=0:measure_perchannel=none:measure_overall=Peak_level,"
                     "aresample=48000,asetnsamples=n=1024:p=0,astats=metadata=1:reset=1:measure_perchannel=none:"
                     "measure_overall=Peak_level+Number_of_samples,ametadata=mode=print:file='pipe\\:1'")
              << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
    return arguments;
}

} // namespace detail

void VideoAudioTrack::setMedia(const QString& path, qint64 durationMs, bool enabled, int stream)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!enabled) {
        clear();
        return;
    }
    const bool sameSource = !m_sourcePath.isEmpty() && m_sourcePath == canonical && m_sourceStream == stream
        && m_mediaDurationMs == durationMs && sourceUnchanged();
    // A recorded error counts as an answer too, so repeated calls for an unchanged source do not
    // start a failing analysis again.
    if (sameSource && (isAnalysing() || !m_peaks.isEmpty() || !m_errorText.isEmpty()))
        return;

    clear();
    show();
    const QFileInfo info(canonical);
    if (durationMs < 1 || durationMs > kMaxSourceMs || canonical.isEmpty() || !info.isFile() || !info.isReadable()) {
        failAnalysis(tr("Die Audioquelle ist nicht verfügbar."));
        return;
    }
    // Stored before FFmpeg is looked for, so that a missing tool is remembered as the error of
    // this source and the next call can return early.
    m_sourceStream = stream;
    m_sourcePath = canonical;
    m_mediaDurationMs = durationMs;
    m_sourceSize = info.size();
    m_sourceModified = info.lastModified();

    const QString program = findRuntimeTool(QStringLiteral("ffmpeg"));
    if (program.isEmpty()) {
        failAnalysis(tr("FFmpeg ist für die Audiospur nicht verfügbar."));
        return;
    }
    m_pendingPeaks.resize(detail::waveformBucketCount(durationMs));
    m_pendingPeaks.fill(0.0f);

    auto* process = new QProcess(this);
    m_analysisProcess = process;
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // FFmpeg prints a few lines for every block, some 23 MB an hour: a wider
    // pipe lets it write on while the row is busy instead of waiting for it.
    endWithProgram(*process, SIGKILL, [] { ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeBytes); });
    const quint64 generation = m_generation;
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process, generation] { readAnalysis(process, generation); });
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process, generation] { readErrors(process, generation); });
    connect(process, &QProcess::errorOccurred, this, [this, process, generation](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && generation == m_generation && process == m_analysisProcess)
            failAnalysis(tr("Die Audioanalyse konnte nicht gestartet werden."));
    });
    connect(process, &QProcess::finished, this,
            [this, process, generation](int exitCode, QProcess::ExitStatus status) {
                finishAnalysis(process, generation, exitCode, status);
            });
    process->start(program, detail::waveformAnalysisArguments(canonical, stream, durationMs));
    // A start failure may already have ended the analysis.
    if (process != m_analysisProcess)
        return;
    m_idleTimer.start(kIdleLimitMs);
    m_limitTimer.start(detail::waveformAnalysisLimitMs(durationMs));
    setToolTip(tr("Audiospur wird geladen …"));
    update();
}

bool VideoAudioTrack::readAnalysis(QProcess* process, quint64 generation)
{
    // False means that failAnalysis() has already run and the caller must stop. A call for an
    // abandoned run reads nothing and counts as true.
    if (generation != m_generation || process != m_analysisProcess)
        return true;
    while (process->bytesAvailable() > 0) {
        const QByteArray chunk = process->read(kReadChunk);
        if (chunk.isEmpty())
            break;
        m_idleTimer.start(kIdleLimitMs);
        m_outputBuffer += chunk;
        qsizetype consumed = 0;
        bool valid = true;
        // Complete lines are taken by offset and removed in one go afterwards. If the buffer holds
        // ab, a line break and cd, the line ab is taken, consumed becomes 3, and cd waits for the
        // next chunk.
        for (qsizetype end = m_outputBuffer.indexOf('\n', consumed); end >= 0 && valid;
             end = m_outputBuffer.indexOf('\n', consumed)) {
            valid = takeLine(QByteArrayView(m_outputBuffer).sliced(consumed, end - consumed));
            consumed = end + 1;
        }
        m_outputBuffer.remove(0, consumed);
        // A rest this long without a line break is no valid output; the limit also keeps the
        // buffer from growing without end.
        if (!valid || m_outputBuffer.size() > kMaxLine) {
            failAnalysis(tr("Die Antwort der Audioanalyse ist ungültig."));
            return false;
        }
    }
    return true;
}

bool VideoAudioTrack::takeLine(QByteArrayView raw)
{
    const QByteArrayView line = trimmed(raw);
    if (line.size() > kMaxLine)
        return false;
    if (line.startsWith(kFramePrefix)) {
        const qsizetype key = line.indexOf(kPtsKey);
        if (key < 0)
            return false;
        const std::optional<double> pts = finiteNumber(line.sliced(key + kPtsKey.size()));
        if (!pts || *pts < -86400.0 || *pts > 86401.0)
            return false;
        // A frame line opens a new block: frame:12 pts:12288 pts_time:0.256 gives 0.256 here. Peak
        // and count go back to -1, meaning not yet known, so nothing from the block before can mix
        // in.
        m_framePts = *pts;
        m_framePeak = -1;
        m_frameSamples = -1;
        return true;
    }
    if (line.startsWith(kPeakPrefix)) {
        const QByteArrayView level = line.sliced(kPeakPrefix.size());
        // finiteNumber() refuses infinities, so silence is handled first. It becomes 0, which is a
        // valid peak, unlike -1.
        if (level == QByteArrayView("-inf")) {
            m_framePeak = 0;
        } else {
            const std::optional<double> db = finiteNumber(level);
            if (!db || *db > 100.0)
                return false;
            // Decibels become a linear factor: -20 dB gives 0.1, -6 dB about 0.5, and levels above
            // 0 dB are cut to 1.
            m_framePeak = std::min(1.0, std::pow(10.0, *db / 20.0));
        }
        addFramePeak();
        return true;
    }
    if (line.startsWith(kSamplesPrefix)) {
        const std::optional<double> samples = finiteNumber(line.sliced(kSamplesPrefix.size()));
        if (!samples || *samples <= 0 || *samples > 1024)
            return false;
        m_frameSamples = *samples;
        addFramePeak();
        return true;
    }
    return true;
}

void VideoAudioTrack::addFramePeak()
{
    // Called after the peak and after the sample count, so the two may arrive in either order; the
    // call that finds both known stores the block.
    if (m_framePts < 0 || m_framePeak < 0 || m_frameSamples <= 0 || m_pendingPeaks.isEmpty())
        return;
    const qsizetype n = m_pendingPeaks.size();
    const double length = double(m_mediaDurationMs);
    const double start = m_framePts * 1000.0;
    const double end = start + m_frameSamples * 1000.0 / kBlockRate;
    if (start < length && end > 0) {
        // A block at 0.256 s with 1024 samples covers 256 to 277.33 ms. In a source of 10000 ms
        // with 500 buckets that is 12.8 to 13.87, so buckets 12 and 13 are raised. The ceil()
        // minus 1 keeps a block that ends exactly on a boundary out of the next bucket.
        const qsizetype first = std::min<qsizetype>(qsizetype(std::floor(std::max(start, 0.0) * n / length)), n - 1);
        qsizetype last = std::min<qsizetype>(qsizetype(std::ceil(std::min(end, length) * n / length)) - 1, n - 1);
        last = std::max(last, first);
        const float peak = float(m_framePeak);
        float* buckets = m_pendingPeaks.data();
        for (qsizetype i = first; i <= last; ++i)
            buckets[i] = std::max(buckets[i], peak);
    }
    // Blocks beyond the expected length count as well, since the number tells whether FFmpeg
    // delivered anything. Clearing both values keeps a block from being added twice.
    ++m_framesRead;
    m_framePeak = -1;
    m_frameSamples = -1;
}

void VideoAudioTrack::readErrors(QProcess* process, quint64 generation)
{
    if (generation != m_generation || process != m_analysisProcess)
        return;
    keepTail(m_errorTail, process->readAllStandardError());
}

void VideoAudioTrack::finishAnalysis(QProcess* process, quint64 generation, int exitCode,
                                     QProcess::ExitStatus status)
{
    if (generation != m_generation || process != m_analysisProcess)
        return;
    // Takes the output that is still unread. This must happen while m_analysisProcess is set, or
    // readAnalysis() would treat the run as abandoned.
    if (!readAnalysis(process, generation))
        return;
    m_idleTimer.stop();
    m_limitTimer.stop();
    // Cleared first, so that a failAnalysis() below finds no process to kill. deleteLater() waits
    // for the event loop, so the error output can still be read further down.
    m_analysisProcess = nullptr;
    process->deleteLater();

    if (!sourceUnchanged()) {
        failAnalysis(tr("Die Audioquelle wurde während der Analyse geändert."));
        return;
    }
    // Text left in the buffer is a line without its end, a sign that the output was cut off, so an
    // exit code of 0 alone is not enough.
    if (status != QProcess::NormalExit || exitCode != 0 || m_framesRead <= 0
        || !m_outputBuffer.trimmed().isEmpty()) {
        failAnalysis(tr("Die Audiospur konnte nicht ausgewertet werden."));
        return;
    }
    m_peaks = std::move(m_pendingPeaks);
    m_pendingPeaks = QList<float>();
    keepTail(m_errorTail, process->readAllStandardError());
    m_sourceSilent = false;
    const QList<QByteArray> lines = m_errorTail.split('\n');
    // Searches from the end, so the newest summary decides. Without such a line the source counts
    // as not silent.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QByteArrayView line = trimmed(*it);
        if (line.startsWith(kSourcePeakPrefix) && line.contains(kSourcePeakKey)) {
            m_sourceSilent = line.endsWith(kSilentEnd);
            break;
        }
    }
    m_errorText.clear();
    setToolTip(tr("Audio"));
    update();
    Q_EMIT peaksReady();
}

void VideoAudioTrack::cancelAnalysis()
{
    ++m_generation;
    m_idleTimer.stop();
    m_limitTimer.stop();
    QProcess* process = m_analysisProcess;
    if (!process)
        return;
    m_analysisProcess = nullptr;
    // Its late signals reach nobody, and it frees itself once it has stopped,
    // even after the row is gone.
    process->disconnect(this);
    process->setParent(nullptr);
    // A process that is not running sends no further finished(), so it has to be released here.
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::errorOccurred, process, [process] {
        if (process->state() == QProcess::NotRunning)
            process->deleteLater();
    });
    process->kill();
}

// Keeps the path, size and time of the source, by which setMedia() recognises one that has failed.
// The signal comes last, when listeners can already see the final state.
void VideoAudioTrack::failAnalysis(const QString& message)
{
    cancelAnalysis();
    m_pendingPeaks.clear();
    m_peaks.clear();
    m_sourceSilent = false;
    m_outputBuffer.clear();
    m_errorText = message;
    setToolTip(message);
    update();
    Q_EMIT analysisFailed(message);
}

void VideoAudioTrack::clear()
{
    cancelClipDrag();
    cancelAnalysis();
    // With the path empty, setMedia() cannot take the next source for the same one, so the stream
    // number may stay as it is.
    m_sourcePath.clear();
    m_mediaDurationMs = 0;
    m_sourceSize = -1;
    m_sourceModified = QDateTime();
    m_peaks.clear();
    m_pendingPeaks.clear();
    m_errorText.clear();
    m_outputBuffer.clear();
    m_errorTail.clear();
    m_sourceSilent = false;
    m_framePts = m_framePeak = m_frameSamples = -1;
    m_framesRead = 0;
    m_playheadMs = 0;
    hide();
    update();
}

bool VideoAudioTrack::sourceUnchanged() const
{
    if (m_sourcePath.isEmpty())
        return false;
    const QFileInfo info(m_sourcePath);
    return info.isFile() && info.canonicalFilePath() == m_sourcePath && info.size() == m_sourceSize
        && info.lastModified() == m_sourceModified;
}

// Gives the highest peak between startMs and endMs, the end not included: with 10000 ms in 500
// buckets, 250 to 290 ms reads buckets 12 to 14. A span outside the source gives 0.
float VideoAudioTrack::sourcePeak(qint64 startMs, qint64 endMs) const
{
    const qint64 length = m_mediaDurationMs;
    if (m_peaks.isEmpty() || length <= 0 || std::max<qint64>(startMs, 0) >= length || endMs <= 0)
        return 0.0f;
    const qsizetype n = m_peaks.size();
    const qsizetype first =
        std::min<qsizetype>(qsizetype(std::floor(double(std::max<qint64>(startMs, 0)) * n / double(length))), n - 1);
    // An empty or reversed span is read as one millisecond, so 250 to 250 still gives bucket 12.
    const qint64 stop = std::min(std::max(startMs + 1, endMs), length);
    qsizetype last = std::min<qsizetype>(qsizetype(std::ceil(double(stop) * n / double(length))) - 1, n - 1);
    last = std::max(last, first);
    float peak = 0.0f;
    for (qsizetype i = first; i <= last; ++i)
        peak = std::max(peak, m_peaks.at(i));
    return peak;
}

} // namespace glimmora
