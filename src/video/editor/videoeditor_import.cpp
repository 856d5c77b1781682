// Placing a further video or audio file on a media track: the file is asked
// for, its streams are probed with ffprobe under a watchdog, and one clip per
// usable stream goes onto the tracks as one undoable step.

#include "video/editor/videoeditor.h"

#include "app/runtimetools.h"
#include "video/editor/videoeditor_p.h"
#include "video/mediainput.h"
#include "video/mediatracks.h"
#include "app/childprocess.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <cmath>

namespace glimmora {

namespace {

// One day, 24 * 60 * 60 * 1000 ms: the latest point at which an imported clip may end.
constexpr qint64 kDayMs = 86'400'000;
// Limits both the streams taken from one file and the tracks a project may grow to through an
// import.
constexpr int kMaxTracks = 64;

// Free functions have no tr(), so the editor's translation context is named by hand.
QString importText(const char* text)
{
    return QCoreApplication::translate("glimmora::VideoEditor", text);
}

// ffprobe writes times into its JSON as strings such as "12.5". A missing or unreadable value
// becomes 0.0, while "nan" and "inf" do convert, which is why the parser below tests for them.
double seconds(const QJsonValue& value)
{
    return value.toString().toDouble();
}

// Rounds to the nearest millisecond by adding a half and cutting off: 0.0416 s gives 41.6 + 0.5 =
// 42.1, so 42. This holds only for values that are not negative, which the parser makes sure of
// before it calls.
qint64 roundedMs(double secondsValue)
{
    return qint64(secondsValue * 1000.0 + 0.5);
}

// The ranges are half open: a clip ending at 1000 and one starting at 1000 touch without
// overlapping.
bool overlaps(const MediaClip& a, const MediaClip& b)
{
    return a.startMs < b.endMs() && b.startMs < a.endMs();
}

bool fits(const MediaTrack& track, const MediaClip& clip)
{
    for (const MediaClip& other : track.clips) {
        if (overlaps(clip, other))
            return false;
    }
    return true;
}

// Keeps the clips ordered by start, provided they were so before. It does not look for overlaps,
// so callers ask fits() first.
void insertSorted(MediaTrack& track, MediaClip clip)
{
    qsizetype at = 0;
    while (at < track.clips.size() && track.clips.at(at).startMs < clip.startMs)
        ++at;
    track.clips.insert(at, std::move(clip));
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

// Handed out by reference so that the limit can be changed; each import reads it when it starts
// its watchdog.
int& mediaImportProbeTimeoutMs()
{
    static int timeout = 15000;
    return timeout;
}

// Empty unless someone sets it, and then importTrackFile() opens the normal file dialog.
std::function<QString(QWidget*, const QString&)>& mediaImportFileChooser()
{
    static std::function<QString(QWidget*, const QString&)> chooser;
    return chooser;
}

// Sorts the streams into audio and video with times relative to the start of the container. The
// result carries either an error or streams, never both; both lists can also be empty without an
// error, for instance when the file holds only subtitles, so callers must check the list they
// need.
MediaImportProbe parseMediaImportProbe(const QJsonObject& root)
{
    MediaImportProbe probe;
    const QJsonArray streams = root.value(QLatin1String("streams")).toArray();
    if (streams.isEmpty()) {
        probe.error = importText("Die Datei enthält keine lesbare Spur dieses Typs.");
        return probe;
    }
    const QJsonObject format = root.value(QLatin1String("format")).toObject();
    const double formatStart = seconds(format.value(QLatin1String("start_time")));
    const double formatDuration = seconds(format.value(QLatin1String("duration")));
    int audioNumber = 0;
    int videoNumber = 0;
    for (const QJsonValue& value : streams) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QLatin1String("codec_type")).toString();
        const bool audio = type == QLatin1String("audio");
        if (!audio && type != QLatin1String("video"))
            continue;
        // The number counts within its own type and is taken before cover pictures are skipped, so
        // it still matches the stream's position in the file. With a cover picture as the first
        // video stream, the real video after it gets 1, not 0.
        const int number = audio ? audioNumber++ : videoNumber++;
        if (stream.value(QLatin1String("disposition")).toObject().value(QLatin1String("attached_pic")).toInt() != 0)
            continue;
        // A stream starting at 1.5 s in a container starting at 1.4 s is 0.1 s late and keeps that
        // delay. One that starts before the container is set to 0.
        double start = seconds(stream.value(QLatin1String("start_time"))) - formatStart;
        if (std::isnan(start) || start < 0.0)
            start = 0.0;
        double duration = seconds(stream.value(QLatin1String("duration")));
        // Where a stream states no duration of its own, the container's is used less the delay: 10
        // s with a start of 0.5 s leaves 9.5 s.
        if ((!std::isfinite(duration) || !(duration > 0.0)) && std::isfinite(start))
            duration = formatDuration - start;
        // One stream with an impossible time rejects the whole file, so what was collected from
        // earlier streams is dropped too. 86400 s is the same day as kDayMs.
        if (!std::isfinite(start) || !std::isfinite(duration) || !(duration > 0.0) || start + duration > 86400.0) {
            probe.error = importText("Die Laufzeit der Mediendatei ist ungültig.");
            probe.audio.clear();
            probe.video.clear();
            return probe;
        }
        (audio ? probe.audio : probe.video).append(MediaImportStream{number, roundedMs(start), roundedMs(duration)});
    }
    return probe;
}

// Puts the first picked stream on the target track and each further one on the first enabled audio
// track with room, adding a track if there is none. Returns an empty string on success. A refusal
// can come after some clips were already inserted into the list, so pass a copy and throw it away
// on error.
QString placeImportedStreams(QList<MediaTrack>& tracks, const QString& trackId, const QString& path, qint64 timeMs,
                             bool audioTarget, const QList<MediaImportStream>& picked)
{
    const QString refused = importText("Die Datei passt an dieser Position nicht in die Spur.");
    if (timeMs < 0 || timeMs > kDayMs || picked.isEmpty() || picked.size() > kMaxTracks)
        return refused;
    qsizetype target = -1;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        if (tracks.at(i).id == trackId)
            target = i;
    }
    if (target < 0 || !tracks.at(target).enabled || (audioTarget && picked.size() != 1))
        return refused;
    const QString name = QFileInfo(path).fileName();
    for (qsizetype n = 0; n < picked.size(); ++n) {
        const MediaImportStream& stream = picked.at(n);
        // The limits are tested by subtraction, after the duration is known to be within a day, so
        // that huge values cannot overflow a sum. At 86,399,000 ms a clip of 2,000 ms with no
        // delay is refused, because the latest allowed start is 86,398,000.
        if (stream.stream < 0 || stream.stream > 127 || stream.startMs < 0 || stream.durationMs < 1
            || stream.durationMs > kDayMs || stream.startMs > kDayMs - stream.durationMs
            || timeMs > kDayMs - stream.startMs - stream.durationMs)
            return refused;
        MediaClip clip;
        clip.id = newId();
        clip.path = path;
        clip.stream = stream.stream;
        // The stream's delay goes into both the timeline start and the source start, which keeps
        // sound and picture of one file in step. At 5000 with a delay of 100 and a duration of
        // 2000, the clip starts at 5100 and plays the source from 100 to 2100.
        clip.startMs = timeMs + stream.startMs;
        clip.inMs = stream.startMs;
        clip.outMs = stream.startMs + stream.durationMs;
        clip.gain = 1.0;
        clip.displayName = name;
        // The first stream must fit on the track that was asked for; it is not moved elsewhere.
        if (n == 0) {
            if (!fits(tracks.at(target), clip))
                return refused;
            insertSorted(tracks[target], std::move(clip));
            continue;
        }
        qsizetype chosen = -1;
        // Clips placed in earlier rounds count as taken, so two audio streams that overlap in time
        // end up on different tracks.
        for (qsizetype i = 0; i < tracks.size() && chosen < 0; ++i) {
            const MediaTrack& track = tracks.at(i);
            if (track.kind == MediaTrackKind::Audio && track.enabled && fits(track, clip))
                chosen = i;
        }
        if (chosen < 0) {
            if (tracks.size() >= kMaxTracks)
                return refused;
            tracks.append(MediaTrack{newId(), QCoreApplication::translate("glimmora::VideoTimeline", "Audio"),
                                     MediaTrackKind::Audio, true, {}});
            chosen = tracks.size() - 1;
        }
        insertSorted(tracks[chosen], std::move(clip));
    }
    return QString();
}

// Runs in two halves: this call asks for the file and starts ffprobe, and the finished handler
// places the clips later. The track id, not a pointer, is carried across, since the tracks may
// change in between.
void VideoEditor::importTrackFile(const QString& trackId, qint64 timeMs)
{
    if (m_hostBusy || m_loading || m_exportDialogOpen || exportRunning() || m_videoPath.isEmpty())
        return;
    const QList<MediaTrack> tracks = m_timeline.mediaTracks();
    const MediaTrack* track = nullptr;
    for (const MediaTrack& candidate : tracks) {
        if (candidate.id == trackId)
            track = &candidate;
    }
    if (!track)
        return;
    const bool audioTarget = track->kind == MediaTrackKind::Audio;
    const QString caption = audioTarget ? tr("Audiodatei einfügen") : tr("Videodatei einfügen");
    const auto& chooser = mediaImportFileChooser();
    const QString chosen = chooser ? chooser(this, caption) : QFileDialog::getOpenFileName(this, caption);
    if (chosen.isEmpty())
        return;
    // On an empty timeline the first file goes to the very start, wherever the request pointed.
    if (mediaDuration(tracks) == 0 && m_timeline.durationMs() <= 1)
        timeMs = 0;
    const QFileInfo info(chosen);
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        showError(tr("Die Mediendatei ist nicht lesbar."), MediaImport);
        return;
    }
    const QString path = info.absoluteFilePath();

    auto* process = new QProcess(this);
    endWithProgram(*process);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // A child of the process, so it goes away together with it.
    auto* watchdog = new QTimer(process);
    watchdog->setSingleShot(true);
    // The answer is read as it comes and capped like the open probe's; the
    // error channel is drained so a chatty ffprobe never blocks.
    auto output = std::make_shared<QByteArray>();
    // Shared pointers, because the handlers outlive this call and two of them work on the same
    // buffer and flag.
    auto tooLarge = std::make_shared<bool>(false);
    // A timeout needs no handling of its own: the kill leads to the finished handler, which
    // reports an abnormal exit as an unreadable file.
    connect(watchdog, &QTimer::timeout, process, &QProcess::kill);
    connect(process, &QProcess::readyReadStandardOutput, this, [process, output, tooLarge] {
        *output += process->readAllStandardOutput();
        if (output->size() > kProbeOutputLimit && !*tooLarge) {
            *tooLarge = true;
            output->clear();
            process->kill();
        }
        if (*tooLarge)
            output->clear();
    });
    connect(process, &QProcess::readyReadStandardError, this, [process] { process->readAllStandardError(); });
    // The path alone would not tell a file that was closed and opened again from the one the
    // import began on; the generation does.
    const QString startPath = m_videoPath;
    const qint64 generation = m_loadGeneration;
    connect(process, &QProcess::errorOccurred, this, [this, process, startPath, generation](QProcess::ProcessError error) {
        // After a failed start no finished signal follows, so the process is released here. Other
        // errors are left to the finished handler.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        if (m_videoPath == startPath && m_loadGeneration == generation)
            showError(tr("ffprobe konnte nicht gestartet werden."), MediaImport);
    });
    connect(process, &QProcess::finished, this,
            [this, process, startPath, generation, trackId, path, timeMs, audioTarget, output,
             tooLarge](int exitCode, QProcess::ExitStatus status) {
                if (!*tooLarge)
                    *output += process->readAllStandardOutput();
                process->deleteLater();
                // The event loop ran while ffprobe worked, so the conditions checked at the start
                // are checked again, and a stale answer is dropped silently.
                if (m_videoPath != startPath || m_loadGeneration != generation || m_hostBusy || m_loading
                    || m_exportDialogOpen
                    || exportRunning())
                    return;
                const QString unreadable = tr("Die Datei enthält keine lesbare Spur dieses Typs.");
                if (*tooLarge || exitCode != 0 || status != QProcess::NormalExit) {
                    showError(unreadable, MediaImport);
                    return;
                }
                const MediaImportProbe probe = parseMediaImportProbe(QJsonDocument::fromJson(*output).object());
                if (!probe.error.isEmpty()) {
                    showError(probe.error, MediaImport);
                    return;
                }
                const QList<MediaImportStream>& wanted = audioTarget ? probe.audio : probe.video;
                if (wanted.isEmpty()) {
                    showError(unreadable, MediaImport);
                    return;
                }
                // A video track takes the first video stream along with all audio streams; an
                // audio track takes just the first audio stream.
                QList<MediaImportStream> picked{wanted.first()};
                if (!audioTarget)
                    picked += probe.audio;
                const QString refused = tr("Die Datei passt an dieser Position nicht in die Spur.");
                const QFileInfo still(path);
                if (!still.isFile() || !still.isReadable()) {
                    showError(refused, MediaImport);
                    return;
                }
                // A fresh copy, so edits made during the probe are kept. A refused placement
                // spoils only this copy.
                QList<MediaTrack> tracks = m_timeline.mediaTracks();
                const QString error = placeImportedStreams(tracks, trackId, path, timeMs, audioTarget, picked);
                if (!error.isEmpty()) {
                    showError(error, MediaImport);
                    return;
                }
                if (!m_timeline.commitMedia(tracks, QCoreApplication::translate("glimmora::VideoTimeline",
                                                                                 "Mediendatei einfügen"))) {
                    showError(refused, MediaImport);
                    return;
                }
                if (!audioTarget && !probe.audio.isEmpty()) {
                    m_audioTrackVisible = true;
                    updateAudioTrackVisibility();
                }
                // Clears only a notice left by an earlier import; notices of other kinds stay.
                if (m_noticeKind == MediaImport)
                    dismissErrorNotice();
            });

    // The containers the export reads, and no playlist that names others.
    const QStringList arguments = QStringList{QStringLiteral("-v"), QStringLiteral("error")} + mediaInputOptions()
        + QStringList{QStringLiteral("-show_entries"),
                                QStringLiteral("stream=codec_type,start_time,duration:stream_disposition=attached_pic:"
                                               "format=start_time,duration"),
                                QStringLiteral("-of"),
                      QStringLiteral("json"),
                      path};
    const QString program = findRuntimeTool(QStringLiteral("ffprobe"));
    // Started after the handlers are connected, since a failed start can be reported from within
    // this call.
    process->start(program, arguments, QIODevice::ReadWrite);
    watchdog->start(mediaImportProbeTimeoutMs());
}

} // namespace glimmora
