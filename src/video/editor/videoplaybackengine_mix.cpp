// How the preview plays an edited project: straight from the recording
// (direct spans, one of its audio streams) where it can, else from a
// picture mix and a sound mix that FFmpeg renders after each change; the
// preview audio player and the output device.

#include "video/editor/videoplaybackengine.h"

#include "app/childprocess.h"
#include "app/runtimetools.h"
#include "app/settingskeys.h"
#include "video/editor/videoeditorlog.h"
#include "video/editor/videoplaybackengine_p.h"
#include "video/framepipeline.h"
#include "video/mediamix.h"
#include "video/mediatracks.h"
#include "video/videotimeline.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QFile>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <limits>

namespace glimmora {

namespace {

// A clip plays its source at normal speed, so its timeline length is the source range. With
// startMs 2000, inMs 500 and outMs 1500 it ends at 3000. The end is exclusive.
qint64 clipEnd(const MediaClip& clip)
{
    return clip.startMs + clip.outMs - clip.inMs;
}

// Half open: where one clip ends at 3000 and the next starts at 3000, time 3000 belongs to the
// second.
bool covers(const MediaClip& clip, qint64 t)
{
    return clip.startMs <= t && t < clipEnd(clip);
}

QList<MediaTrack> tracksOfKind(const QList<MediaTrack>& tracks, MediaTrackKind kind)
{
    // Keeps the order of the tracks, and disabled ones stay in the result.
    QList<MediaTrack> result;
    for (const MediaTrack& track : tracks) {
        if (track.kind == kind)
            result.append(track);
    }
    return result;
}

} // namespace

// --- the plan ---------------------------------------------------------------------------

DirectPlaybackPlan directPlaybackPlan(const QList<MediaTrack>& tracks, bool edited, qint64 lengthMs,
                                      const VideoMediaInfo& info)
{
    // The timeline is cut at each clip edge, every piece is mapped to one time in the recording,
    // and pieces that join up become one span. A piece that one player position can't show ends
    // the attempt.
    DirectPlaybackPlan plan;
    if (!edited)
        return plan;
    // Set before the checks, so that each early return below asks for a mix and carries no spans.
    plan.pictureMixNeeded = true;

    // No clip of an enabled track starts or ends between two neighbouring boundaries, so looking
    // at the start of a piece is enough to know the whole piece.
    QList<qint64> boundaries{0, lengthMs};
    for (const MediaTrack& track : tracks) {
        if (!track.enabled)
            continue;
        for (const MediaClip& clip : track.clips) {
            if (track.kind == MediaTrackKind::Video) {
                // Direct playback needs picture clips from the recording itself (an empty path),
                // from video stream 0 or, on the webcam track, from the webcam's own stream. Sound
                // clips aren't held to this here; directAudioStream judges them.
                const int expected = track.id == webcamTrackId ? info.webcamVideoOrdinal : 0;
                if (!clip.path.isEmpty() || clip.stream != expected)
                    return plan;
            }
            boundaries << clip.startMs << clipEnd(clip);
        }
    }
    std::sort(boundaries.begin(), boundaries.end());
    // Clips that touch give the same boundary twice, which would make a piece of length zero.
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
    // A timeline of length 0 without clips leaves the single boundary 0 and so no piece to play.
    if (boundaries.size() < 2)
        return plan;

    QList<DirectPlaybackSpan> spans;
    for (qsizetype k = 0; k + 1 < boundaries.size(); ++k) {
        const qint64 w = boundaries.at(k);
        const qint64 length = boundaries.at(k + 1) - w;
        const qint64 screen = recordedScreenTime(tracks, w);
        std::optional<qint64> camera;
        for (const MediaTrack& track : tracks) {
            if (!track.enabled || track.id != webcamTrackId)
                continue;
            // The source time of the webcam at w. If clips overlap, the last one that covers w
            // counts.
            for (const MediaClip& clip : track.clips) {
                if (covers(clip, w))
                    camera = w + clip.inMs - clip.startMs;
            }
        }
        qint64 source = 0;
        // A negative time means no screen picture here. Screen and webcam can share the player
        // where both want the same source time: screen 4000 with camera 4000 passes, camera 4200
        // needs a mix.
        if (screen >= 0) {
            if (camera && *camera != screen)
                return plan; // the webcam would need its own timing
            source = screen;
        } else if (camera) {
            source = *camera;
        } else {
            // Nothing to see in this piece, but the player still needs a place to run. Its own
            // timeline time is used, moved back so that the piece fits: in a recording of 10000
            // ms, a piece of 3000 ms at 8000 runs from 7000.
            source = std::clamp<qint64>(w, 0, std::max<qint64>(info.durationMs - length, 0));
            bool found = false;
            for (const MediaTrack& track : tracks) {
                if (found || !track.enabled || track.kind != MediaTrackKind::Audio)
                    continue;
                for (const MediaClip& clip : track.clips) {
                    // A sound clip of the recording at this place decides instead, so the player
                    // runs over the very sound that belongs there. The first enabled audio track
                    // with such a clip wins.
                    if (clip.path.isEmpty() && covers(clip, w)) {
                        source = w + clip.inMs - clip.startMs;
                        found = true;
                        break;
                    }
                }
            }
        }
        // The player can't run past the end of the recording, so a piece that would do so needs a
        // mix.
        if (source + length > info.durationMs)
            return plan;
        // Pieces follow each other without gaps on the timeline, so comparing source times is
        // enough. Pieces 0 to 2000 and 2000 to 5000, both at their own time, become one span; if
        // the second starts at source 4000, it gets a span of its own.
        if (!spans.isEmpty() && spans.last().sourceEndMs == source)
            spans.last().sourceEndMs += length;
        else
            spans.append({w, source, source + length});
    }
    plan.spans = spans;
    plan.pictureMixNeeded = spans.isEmpty();
    return plan;
}

int directAudioStream(const QList<MediaTrack>& soundTracks, bool edited, qint64 lengthMs,
                      const QList<DirectPlaybackSpan>& spans)
{
    // Returns the stream of the recording that the main player can sound as it is, or -1 where it
    // can't. Two tracks would have to be mixed, so exactly one is required.
    if (soundTracks.size() != 1 || soundTracks.first().clips.isEmpty())
        return -1;
    const MediaTrack& track = soundTracks.first();
    const MediaClip& c = track.clips.first();
    if (!edited)
        return c.stream;
    // Any trim, move, foreign file or change of volume rules the stream out. The gain is compared
    // exactly: 1.0 means untouched.
    const bool whole = track.clips.size() == 1 && c.path.isEmpty() && c.startMs == 0 && c.inMs == 0
        && c.outMs == lengthMs && c.gain == 1.0;
    // A jump in the picture rules it out too: a span at timeline 2000 that plays source 4000 sends
    // the sound to a mix. An empty list of spans passes.
    const bool unshifted = std::all_of(spans.cbegin(), spans.cend(), [](const DirectPlaybackSpan& span) {
        return span.sourceStartMs == span.timelineMs;
    });
    return whole && unshifted ? c.stream : -1;
}

void appendErrorTail(QByteArray& tail, const QByteArray& chunk, qsizetype limit)
{
    // Keeps the newest bytes, since the end of the output tells why a run failed. With a limit of
    // 10, a tail of 8 and a chunk of 5, the first 3 bytes go.
    tail += chunk;
    if (tail.size() > limit)
        tail.remove(0, tail.size() - limit);
}

bool moveFilterGraphToScript(QStringList& arguments, const QString& scriptPath)
{
    // Arguments without a graph are fine as they are and count as success. On false the list is
    // unchanged, because the file is written before either argument is replaced.
    const qsizetype at = arguments.indexOf(QStringLiteral("-filter_complex"));
    if (at < 0)
        return true;
    if (at + 1 >= arguments.size() || !writeFilterGraph(scriptPath, arguments.at(at + 1)))
        return false;
    // FFmpeg 5.1 reads a graph from a file only through this option.
    arguments[at] = QStringLiteral("-filter_complex_script");
    arguments[at + 1] = scriptPath;
    return true;
}

// Compares what the timeline needs now with what the players and mixes hold, and restarts just the
// part that differs. Returns whether the tracks, a source or the audio stream changed.
bool VideoPlaybackEngine::refreshMediaMix()
{
    if (m_loading || !videoOpen())
        return false;
    const QList<MediaTrack> tracks = m_timeline.mediaTracks();
    const qint64 d = m_timeline.durationMs();
    const bool edited = m_timeline.editedTracks.has_value();

    const DirectPlaybackPlan plan = directPlaybackPlan(tracks, edited, d, m_mediaInfo);
    const QList<MediaTrack> content = mediaMixContent(tracks);
    const QList<MediaTrack> soundTracks = tracksOfKind(content, MediaTrackKind::Audio);

    QList<MediaTrack> pictureTracks;
    bool pictureChanged = false;
    if (plan.pictureMixNeeded) {
        pictureTracks = mediaMixContent(tracksOfKind(tracks, MediaTrackKind::Video));
        // A picture mix longer than the timeline still serves: one of 10000 ms is kept at a length
        // of 8000 and rendered anew at 12000. A cancelled mix has length -1, so it counts as too
        // short even when both track lists are empty.
        pictureChanged = pictureTracks == m_pictureMix.tracks ? m_pictureMix.lengthMs < d : true;
    } else {
        // While a mix is being prepared the path is empty, so going back to the recording is a
        // change in that state too.
        pictureChanged = m_playbackPath != m_videoPath;
    }

    int audioStream = -1;
    bool requestSound = false;
    bool soundChanged = false;
    // The recording's own sound is at hand just while the main player plays the recording, so a
    // picture mix brings a sound mix with it.
    if (!plan.pictureMixNeeded && soundTracks.size() == 1)
        audioStream = directAudioStream(soundTracks, edited, d, plan.spans);
    if (audioStream >= 0) {
        // A length of 0 or more means a sound mix was requested or is playing, and it would sound
        // on top of the direct stream.
        soundChanged = m_soundMix.lengthMs >= 0;
    } else if (!soundTracks.isEmpty()) {
        requestSound = true;
        // Unlike the picture mix, the sound mix must match the length exactly.
        soundChanged = soundTracks != m_soundMix.tracks || m_soundMix.lengthMs != d;
    } else {
        soundChanged = m_soundMix.lengthMs >= 0;
    }

    const QList<MediaTrack> followed = edited ? tracks : QList<MediaTrack>();
    // Must be worked out before the members below are overwritten, as it compares against their
    // old values. Changed tracks give true even if both players can go on as they are.
    const bool result = followed == m_playbackInfo.tracks
        ? soundChanged || pictureChanged || m_playbackAudioTrack != audioStream
        : true;

    m_directPlaybackSpans = plan.spans;
    m_playbackInfo.tracks = followed;
    m_playbackAudioTrack = audioStream;
    m_playbackInfo.hasAudio = !soundTracks.isEmpty();

    if (soundChanged) {
        // The player lets go of its file before cancelPreviewMix gives up the directory that holds
        // it.
        stopPreviewAudio();
        cancelPreviewMix(m_soundMix);
        if (requestSound)
            requestPreviewMix(false, soundTracks, d);
        else
            Q_EMIT recovered(Problem::PreviewAudio);
    }
    if (pictureChanged) {
        // The main player is emptied before the old mix is cancelled, for the same reason as the
        // audio player above. The frame state is reset with it, so no time or picture of the old
        // source is taken for the new one.
        m_playbackPath.clear();
        m_seekPending = false;
        m_playbackTimer.stop();
        m_player->stop();
        m_player->setSource(QUrl());
        m_videoSink->setVideoFrame(QVideoFrame());
        resetWebcamPlayback();
        m_hasDisplayedFrame = false;
        m_frameStartUs = -1;
        m_frameEndUs = -1;
        cancelPreviewMix(m_pictureMix);
        if (plan.pictureMixNeeded) {
            Q_EMIT sourcePreparing();
            requestPreviewMix(true, pictureTracks, d);
        } else {
            // The recording goes in with -1 for the length, where a finished mix passes its own
            // length (see finishPreviewMix).
            installPlaybackSource(m_videoPath, -1);
            Q_EMIT recovered(Problem::PictureMix);
        }
    }
    // Comes last because the routing reads the audio stream chosen above and the main player's
    // present state.
    configurePreviewAudio();
    return result;
}

// --- rendering a mix ---------------------------------------------------------------------

void VideoPlaybackEngine::requestPreviewMix(bool picture, QList<MediaTrack> tracks, qint64 lengthMs)
{
    // Tracks and length are noted at once, not when the run starts, so refreshMediaMix sees an
    // unchanged edit as already in hand. The caller has cancelled the mix before, which gave it a
    // new serial.
    PreviewMix& mix = picture ? m_pictureMix : m_soundMix;
    mix.tracks = std::move(tracks);
    mix.lengthMs = lengthMs;
    const quint64 serial = mix.serial;
    // Changes in quick succession start one run.
    QTimer::singleShot(120, Qt::PreciseTimer, this, [this, picture, serial] { runPreviewMix(picture, serial); });
}

void VideoPlaybackEngine::runPreviewMix(bool picture, quint64 serial)
{
    PreviewMix& mix = picture ? m_pictureMix : m_soundMix;
    // A later change has raised the serial within the 120 ms, and its own timer will do the work.
    if (serial != mix.serial)
        return;
    const Problem problem = picture ? Problem::PictureMix : Problem::PreviewAudio;
    mix.directory = std::make_shared<QTemporaryDir>();
    const QString output = mix.directory->filePath(QStringLiteral("preview.mkv"));

    QStringList arguments;
    if (picture) {
        arguments = buildPictureMix(m_videoPath, mix.tracks, m_mediaInfo, mix.lengthMs, output, false);
    } else {
        // With the log level at error, the error stream carries little but the reason of a
        // failure, which the message to the user quotes. If the graph can't be built, the
        // arguments stay empty and the check below reports it.
        MixGraph graph;
        graph.arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                           QStringLiteral("-y"), QStringLiteral("-filter_complex_threads"), QStringLiteral("2")};
        if (graph.sound(m_videoPath, mix.tracks, mix.lengthMs)) {
            arguments = graph.arguments;
            arguments << QStringLiteral("-filter_complex") << graph.filters.join(u';') << QStringLiteral("-map")
                      << QStringLiteral("[audio]") << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le")
                      << QStringLiteral("-f") << QStringLiteral("matroska") << output;
        }
    }
    if (arguments.isEmpty() || !mix.directory->isValid()) {
        Q_EMIT failed(problem,
                      tr("Die Medienspuren konnten nicht vorbereitet werden. Bitte Quelldateien und Speicherplatz "
                         "prüfen."));
        return;
    }
    // Complex edits make long graphs, and the length of a command line is limited by the system.
    if (!moveFilterGraphToScript(arguments, output + QStringLiteral(".filters"))) {
        Q_EMIT failed(problem, tr("Das temporäre Verzeichnis für die Medienspuren ist nicht beschreibbar."));
        return;
    }

    auto* process = new QProcess(this);
    endWithProgram(*process);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    mix.process = process;
    mix.errorTail.clear();
    // The output is read even if this process is no longer the current one, but then it is
    // dropped.
    connect(process, &QProcess::readyReadStandardError, this, [this, process, picture] {
        PreviewMix& current = picture ? m_pictureMix : m_soundMix;
        const QByteArray chunk = process->readAllStandardError();
        // The message shows 1200 characters, and one UTF-8 character takes up to 4 bytes, so 4800
        // bytes are enough.
        if (current.process == process)
            appendErrorTail(current.errorTail, chunk, 4 * 1200);
    });
    // Reading and discarding keeps the output from piling up in the process object.
    connect(process, &QProcess::readyReadStandardOutput, this, [process] { process->readAllStandardOutput(); });
    connect(process, &QProcess::errorOccurred, this, [this, process, picture](QProcess::ProcessError error) {
        PreviewMix& current = picture ? m_pictureMix : m_soundMix;
        // QProcess emits no finished signal when the start fails, so that case is handled here. A
        // crash does reach finished and is reported there.
        if (error != QProcess::FailedToStart || current.process != process)
            return;
        current.process = nullptr;
        process->deleteLater();
        Q_EMIT failed(picture ? Problem::PictureMix : Problem::PreviewAudio,
                      tr("FFmpeg konnte für die Medienspuren nicht gestartet werden."));
    });
    connect(process, &QProcess::finished, this,
            [this, process, picture, serial](int code, QProcess::ExitStatus status) {
                PreviewMix& current = picture ? m_pictureMix : m_soundMix;
                const QString output = process->property("output").toString();
                // Tidying up comes before the serial check, so that an outdated run also leaves no
                // graph file and no process object.
                QFile::remove(output + QStringLiteral(".filters"));
                process->deleteLater();
                if (serial != current.serial)
                    return;
                current.process = nullptr;
                finishPreviewMix(picture, serial, code, status);
            });
    // The finished handler reads this property, so it is set before the start.
    process->setProperty("output", output);
    process->start(findRuntimeTool(QStringLiteral("ffmpeg")), arguments, QIODevice::ReadWrite);
}

void VideoPlaybackEngine::finishPreviewMix(bool picture, quint64 serial, int exitCode, QProcess::ExitStatus exitStatus)
{
    PreviewMix& mix = picture ? m_pictureMix : m_soundMix;
    if (serial != mix.serial || !mix.directory)
        return;
    const QString output = mix.directory->filePath(QStringLiteral("preview.mkv"));
    // The tracks and length stay in the mix after a failure, so the same edit doesn't start
    // another run from refreshMediaMix; a change does.
    if (exitCode != 0 || exitStatus != QProcess::NormalExit) {
        QFile::remove(output);
        const QString tail = QString::fromLocal8Bit(mix.errorTail).right(1200).trimmed();
        Q_EMIT failed(picture ? Problem::PictureMix : Problem::PreviewAudio,
                      tr("Die Medienspuren konnten nicht verarbeitet werden: %1").arg(tail));
        return;
    }
    if (picture) {
        installPlaybackSource(output, mix.lengthMs);
        // The picture counts as recovered once its source is installed. For the sound, this waits
        // until the audio player has loaded the file.
        Q_EMIT recovered(Problem::PictureMix);
    } else {
        installPreviewAudio(output);
    }
}

void VideoPlaybackEngine::cancelPreviewMix(PreviewMix& mix)
{
    dropWebcamCopy(mix.webcam);
    // The new serial makes a waiting timer and late results of the old run return without effect.
    // A length of -1 marks the mix as absent for refreshMediaMix and syncPreviewAudio.
    ++mix.serial;
    mix.tracks.clear();
    mix.lengthMs = -1;
    mix.errorTail.clear();
    // The directory leaves the mix here but lives on in this pointer until letGoOfProcess decides
    // how long it is needed.
    std::shared_ptr<QTemporaryDir> directory = std::move(mix.directory);
    mix.directory.reset();
    QProcess* process = mix.process.data();
    mix.process = nullptr;
    letGoOfProcess(*this, process, std::move(directory));
}

void letGoOfProcess(QObject& owner, QProcess* process, std::shared_ptr<QTemporaryDir> directory)
{
    // Without a process, this reference to the directory simply ends with the call.
    if (!process)
        return;
    // From here on no handler of the owner runs for this process, so killing it isn't reported as
    // a failed mix.
    process->disconnect(&owner);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // The killed FFmpeg keeps its directory until it has exited.
    process->setParent(QCoreApplication::instance());
    // The process itself is the context, so this works even after the owner is gone. The captured
    // pointer is what keeps the directory alive.
    QObject::connect(process, &QProcess::finished, process, [process, directory] { process->deleteLater(); });
    process->kill();
}

// --- the preview audio player ----------------------------------------------------------------

void VideoPlaybackEngine::installPreviewAudio(const QString& path)
{
    // One player serves all sound mixes; it is made at the first one, and later calls just change
    // its source.
    if (!m_previewAudio) {
        m_previewAudio = new QMediaPlayer(this);
        m_previewAudio->setObjectName(QStringLiteral("videoPreviewAudio"));
        // syncPreviewAudio does nothing while the player can't seek, so it is called again as soon
        // as seeking works.
        connect(m_previewAudio, &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
            if (seekable)
                syncPreviewAudio(true);
        });
        connect(m_previewAudio, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status != QMediaPlayer::LoadedMedia)
                return;
            syncPreviewAudio(true);
            Q_EMIT recovered(Problem::PreviewAudio);
        });
        connect(m_previewAudio, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error error, const QString& text) {
                    // Errors that arrive while no mix is wanted or the source has been emptied
                    // have no meaning for the user.
                    if (error == QMediaPlayer::NoError || m_soundMix.lengthMs < 0 || m_previewAudio->source().isEmpty())
                        return;
                    Q_EMIT failed(Problem::PreviewAudio,
                                  tr("Die Vorschau konnte nicht abgespielt werden: %1").arg(text));
                });
    }
    // stopPreviewAudio took the output away, so it is given back with each new file.
    m_previewAudio->setAudioOutput(m_audioOutput);
    m_previewAudio->setSource(QUrl::fromLocalFile(path));
}

void VideoPlaybackEngine::stopPreviewAudio()
{
    if (!m_previewAudio)
        return;
    m_previewAudio->stop();
    m_previewAudio->setSource(QUrl());
    // Without the output, the idle player holds no sound device beside the main player.
    m_previewAudio->setAudioOutput(nullptr);
}

// Qt 6.4's GStreamer player rebuilds its pipeline for another audio output
// or audio stream and then puts back the state it found there. A pause
// still under way counts as playing: the pipeline plays on, its sound held
// back by the sink for as long as the pipeline has existed, while the
// player says paused (and ignores another pause). So a paused player is
// left as it is; its next start sets both.
void VideoPlaybackEngine::configurePreviewAudio()
{
    if (m_player->playbackState() != QMediaPlayer::PausedState)
        routeMainPlayerSound();
}

// The main player sounds the edit's stream itself, or nothing where a sound
// mix plays it. The stream is set only where it differs: setting it
// rebuilds the pipeline.
void VideoPlaybackEngine::routeMainPlayerSound()
{
    m_player->setAudioOutput(m_playbackAudioTrack >= 0 ? m_audioOutput : nullptr);
    // Stream -1 passes the size check and turns the sound off. Stream 1 is set once the player
    // knows at least two audio tracks; before that the call has no effect on the stream.
    if (m_playbackAudioTrack < m_player->audioTracks().size() && m_player->activeAudioTrack() != m_playbackAudioTrack)
        m_player->setActiveAudioTrack(m_playbackAudioTrack);
}

void VideoPlaybackEngine::syncPreviewAudio(bool force)
{
    // Brings the sound mix to the state and position of the main player. With force the position
    // is set even without drift, which a newly loaded file needs.
    if (!m_previewAudio || m_soundMix.lengthMs < 0 || m_previewAudio->source().isEmpty()
        || !m_previewAudio->isSeekable())
        return;
    const bool mainPlaying = isPlaying();
    const bool audioPlaying = m_previewAudio->playbackState() == QMediaPlayer::PlayingState;
    if (!mainPlaying && audioPlaying)
        m_previewAudio->pause();
    // The sound mix is in timeline time: the playhead is its position.
    const qint64 at = m_previewAudio->position();
    // While both run, small drift is left alone, since each seek can be heard; soundMixFollowDue
    // decides. Otherwise more than 100 ms of difference is enough to seek.
    const bool follow = mainPlaying && audioPlaying && !force;
    // Before the first seek the time counts as endless, so no waiting period applies.
    const qint64 since = m_previewAudioSoughtClock.isValid() ? m_previewAudioSoughtClock.elapsed()
                                                             : std::numeric_limits<qint64>::max();
    if (follow ? soundMixFollowDue(at, m_playheadMs, m_previewAudioSoughtMs, since)
               : force || std::abs(at - m_playheadMs) > 100) {
        if (follow)
            qCDebug(videoEditorLog, "sound mix at %lld ms moved to the playhead at %lld ms", at, m_playheadMs);
        // The mix may be shorter than the playhead's position, so the target stops at its end.
        m_previewAudioSoughtMs = std::min(m_playheadMs, m_previewAudio->duration());
        m_previewAudioSoughtClock.start();
        m_previewAudio->setPosition(m_previewAudioSoughtMs);
    }
    // At the end of the timeline nothing is left to play, so the sound isn't started again.
    if (mainPlaying && !audioPlaying && m_playheadMs < m_timeline.durationMs()) {
        qCDebug(videoEditorLog, "sound mix starts at %lld ms", m_previewAudio->position());
        // A start is noted like a seek, which gives the player the same time to get going before
        // soundMixFollowDue asks for a correction.
        m_previewAudioSoughtMs = m_previewAudio->position();
        m_previewAudioSoughtClock.start();
        playWithFreshAudio(m_previewAudio);
    }
}

bool soundMixFollowDue(qint64 mixMs, qint64 playheadMs, qint64 soughtMs, qint64 sinceSoughtMs)
{
    // Mix at 5000 and playhead at 6200 differ by more than 1000. If the last seek went to 4800,
    // the mix has moved on since and may be moved again after 2000 ms.
    if (std::abs(mixMs - playheadMs) <= 1000)
        return false;
    // The position hasn't passed the target yet, so the player may still be busy with that seek.
    // It gets 3000 ms, as another seek would make it start over.
    if (mixMs <= soughtMs)
        return sinceSoughtMs >= 3000;
    return sinceSoughtMs >= 2000;
}

// Qt's GStreamer player keeps the audio sink of a pipeline that waited
// paused (as the editor's always do, showing a frame): once it plays, the
// sound is queued behind as much silence as the pipeline has existed
// (PulseAudio shows seconds of buffer latency), so nothing is heard for
// that long. A sink made afresh for each start sounds at once.
void VideoPlaybackEngine::playWithFreshAudio(QMediaPlayer* target)
{
    // What the edit plays through the main player, put off while it was
    // paused (see configurePreviewAudio).
    if (target == m_player)
        routeMainPlayerSound();
    // The output object stays the same, with its device; taking it off and putting it back is what
    // renews the sink. This has to happen before play.
    if (QAudioOutput* output = target->audioOutput()) {
        target->setAudioOutput(nullptr);
        target->setAudioOutput(output);
    }
    target->play();
}

void VideoPlaybackEngine::applyAudioOutputPreference()
{
    if (!m_audioOutput)
        return;
    const QByteArray id = QSettings().value(keys::audioOutputDevice).toByteArray();
    // The system's default serves when no device is chosen and also when the chosen one isn't
    // connected.
    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!id.isEmpty()) {
        for (const QAudioDevice& output : QMediaDevices::audioOutputs()) {
            if (output.id() == id) {
                device = output;
                break;
            }
        }
    }
    // An unchanged device is left alone, so a repeated call doesn't disturb sound that is playing.
    if (m_audioOutput->device().id() != device.id())
        m_audioOutput->setDevice(device);
}

} // namespace glimmora
