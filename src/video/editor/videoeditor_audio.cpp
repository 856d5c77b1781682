// How the preview plays an edited project: straight from the recording
// (direct spans, one of its audio streams) where it can, else from a
// picture mix and a sound mix that FFmpeg renders after each change; the
// preview audio player, the output device and the clip volume field.

#include "app/runtimetools.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_playback_p.h"
#include "video/editor/videoeditorlog.h"
#include "video/framepipeline.h"
#include "video/mediamix.h"
#include "video/mediatracks.h"
#include "app/childprocess.h"
#include "app/settingskeys.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QDoubleSpinBox>
#include <QFile>
#include <QMediaMetaData>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <limits>

namespace glimmora {

namespace {

// Decides after an edit which media the preview plays, has FFmpeg render what the recording alone
// cannot give, and keeps a second player for the sound in step with the main one. refreshMediaMix
// compares the plan with what is loaded or underway and replaces just the picture or the sound
// that differs. A mix runs from requestPreviewMix through runPreviewMix to finishPreviewMix, which
// installs its file. The serial in PreviewMix ties these asynchronous steps together:
// cancelPreviewMix raises it, so a late timer or process result no longer counts and must not
// touch the current mix.
const QString kWebcamTrack = QStringLiteral("webcam");

// The end on the timeline, exclusive. A clip placed at 2000 that shows source 5000 to 8000 ends at
// 2000 + 8000 - 5000 = 5000.
qint64 clipEnd(const MediaClip& clip)
{
    return clip.startMs + clip.outMs - clip.inMs;
}

// Half-open, so at the seam of two abutting clips just the later one covers t.
bool covers(const MediaClip& clip, qint64 t)
{
    return clip.startMs <= t && t < clipEnd(clip);
}

QList<MediaTrack> tracksOfKind(const QList<MediaTrack>& tracks, MediaTrackKind kind)
{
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
    // The spans are gathered in a local list and stored at the very end, so an early return from
    // an edited project leaves the plan asking for a picture mix, without spans.
    DirectPlaybackPlan plan;
    if (!edited)
        return plan;
    plan.pictureMixNeeded = true;

    // Cutting the timeline at the start and end of the enabled clips means no clip begins or ends
    // inside a piece; looking at a piece's first millisecond then describes the whole of it.
    QList<qint64> boundaries{0, lengthMs};
    for (const MediaTrack& track : tracks) {
        if (!track.enabled)
            continue;
        for (const MediaClip& clip : track.clips) {
            if (track.kind == MediaTrackKind::Video) {
                // The main player can show just the recording's own pictures: a video clip from
                // another file, or from a stream other than the one expected for its track, forces
                // a mix.
                const int expected = track.id == kWebcamTrack ? info.webcamVideoOrdinal : 0;
                if (!clip.path.isEmpty() || clip.stream != expected)
                    return plan;
            }
            boundaries << clip.startMs << clipEnd(clip);
        }
    }
    std::sort(boundaries.begin(), boundaries.end());
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
    if (boundaries.size() < 2)
        return plan;

    QList<VideoEditor::DirectPlaybackSpan> spans;
    for (qsizetype k = 0; k + 1 < boundaries.size(); ++k) {
        const qint64 w = boundaries.at(k);
        const qint64 length = boundaries.at(k + 1) - w;
        const qint64 screen = recordedScreenTime(tracks, w);
        std::optional<qint64> camera;
        for (const MediaTrack& track : tracks) {
            if (!track.enabled || track.id != kWebcamTrack)
                continue;
            for (const MediaClip& clip : track.clips) {
                // Timeline time turned into source time: for a clip at 2000 with inMs 5000, w =
                // 2500 gives 2500 + 5000 - 2000 = 5500.
                if (covers(clip, w))
                    camera = w + clip.inMs - clip.startMs;
            }
        }
        qint64 source = 0;
        if (screen >= 0) {
            // Screen and webcam are read at one shared source position, so a direct span exists
            // only where both ask for the same one.
            if (camera && *camera != screen)
                return plan; // the webcam would need its own timing
            source = screen;
        } else if (camera) {
            source = *camera;
        } else {
            // Nothing is visible in this piece, but the player still needs a stretch of recording
            // to run through. The clamp keeps that stretch inside the file: with a duration of
            // 10000, w = 9000 and length 3000 it starts at 7000.
            source = std::clamp<qint64>(w, 0, std::max<qint64>(info.durationMs - length, 0));
            bool found = false;
            for (const MediaTrack& track : tracks) {
                if (found || !track.enabled || track.kind != MediaTrackKind::Audio)
                    continue;
                for (const MediaClip& clip : track.clips) {
                    // If a recorded sound clip covers the gap, its source time is taken instead,
                    // so the player runs through the matching part of the recording. The first
                    // such clip in track order wins.
                    if (clip.path.isEmpty() && covers(clip, w)) {
                        source = w + clip.inMs - clip.startMs;
                        found = true;
                        break;
                    }
                }
            }
        }
        // A piece that runs past the recording's end cannot be played directly. This also catches
        // a gap longer than the whole recording, where the clamp above could only give 0.
        if (source + length > info.durationMs)
            return plan;
        // Pieces that continue in the source join into one span, sparing the player a jump. A clip
        // merely split at 2000 stays one span; with 2000 to 5000 of the source removed, the spans
        // are {0, 0, 2000} and {2000, 5000, ...}.
        if (!spans.isEmpty() && spans.last().sourceEndMs == source)
            spans.last().sourceEndMs += length;
        else
            spans.append({w, source, source + length});
    }
    plan.spans = spans;
    plan.pictureMixNeeded = spans.isEmpty();
    return plan;
}

// Gives the recording's audio stream that the main player can play as it is, or -1 when there is
// no such stream: several sound tracks, for instance, need mixing.
int directAudioStream(const QList<MediaTrack>& soundTracks, bool edited, qint64 lengthMs,
                      const QList<VideoEditor::DirectPlaybackSpan>& spans)
{
    if (soundTracks.size() != 1 || soundTracks.first().clips.isEmpty())
        return -1;
    const MediaTrack& track = soundTracks.first();
    const MediaClip& c = track.clips.first();
    if (!edited)
        return c.stream;
    // The clip must be the recording's sound from start to end at unchanged volume; a trim, a move
    // or a gain has to be rendered.
    const bool whole = track.clips.size() == 1 && c.path.isEmpty() && c.startMs == 0 && c.inMs == 0
        && c.outMs == lengthMs && c.gain == 1.0;
    // The main player's sound jumps along with its picture. If the picture was cut but the sound
    // left whole, a span such as {2000, 5000, 8000} would play sound from 5000 where the timeline
    // wants 2000.
    const bool unshifted = std::all_of(spans.cbegin(), spans.cend(), [](const VideoEditor::DirectPlaybackSpan& span) {
        return span.sourceStartMs == span.timelineMs;
    });
    return whole && unshifted ? c.stream : -1;
}

// Keeps the last `limit` bytes, where FFmpeg's final messages are: with a limit of 4800, 4700
// bytes plus a chunk of 300 lose the oldest 200.
void appendErrorTail(QByteArray& tail, const QByteArray& chunk, qsizetype limit)
{
    tail += chunk;
    if (tail.size() > limit)
        tail.remove(0, tail.size() - limit);
}

// Arguments without a graph count as success, as there is nothing to move. On false the arguments
// are unchanged, but the caller must not start FFmpeg with them.
bool moveFilterGraphToScript(QStringList& arguments, const QString& scriptPath)
{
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

// Returns whether the playback setup changed. Returns false while loading or without a video,
// leaving everything as it was.
bool VideoEditor::refreshMediaMix()
{
    if (loading || !videoOpen())
        return false;
    const QList<MediaTrack> tracks = timeline.mediaTracks();
    const qint64 d = timeline.durationMs();
    const bool edited = timeline.editedTracks.has_value();

    const DirectPlaybackPlan plan = directPlaybackPlan(tracks, edited, d, mediaInfo);
    const QList<MediaTrack> content = mediaMixContent(tracks);
    const QList<MediaTrack> soundTracks = tracksOfKind(content, MediaTrackKind::Audio);

    QList<MediaTrack> pictureTracks;
    bool pictureChanged = false;
    if (plan.pictureMixNeeded) {
        pictureTracks = mediaMixContent(tracksOfKind(tracks, MediaTrackKind::Video));
        // A picture mix longer than the cut still serves: one of 8000 ms is kept when the cut
        // shrinks to 6000 and rendered again when it grows to 9000. A cancelled mix has length -1
        // and so never passes.
        pictureChanged = pictureTracks == pictureMix.tracks ? pictureMix.lengthMs < d : true;
    } else {
        pictureChanged = playbackPath != videoPath;
    }

    int audioStream = -1;
    bool requestSound = false;
    bool soundChanged = false;
    // The recording's sound can come from the main player only while that player has the recording
    // loaded, not a picture mix.
    if (!plan.pictureMixNeeded && soundTracks.size() == 1)
        audioStream = directAudioStream(soundTracks, edited, d, plan.spans);
    if (audioStream >= 0) {
        // A length of 0 or more marks a sound mix in use or requested; it has to go once the sound
        // comes from the recording or there is none.
        soundChanged = soundMix.lengthMs >= 0;
    } else if (!soundTracks.isEmpty()) {
        requestSound = true;
        // Unlike the picture, the sound mix must match the cut's length exactly.
        soundChanged = soundTracks != soundMix.tracks || soundMix.lengthMs != d;
    } else {
        soundChanged = soundMix.lengthMs >= 0;
    }

    const QList<MediaTrack> followed = edited ? tracks : QList<MediaTrack>();
    // Compared before the assignments below overwrite the previous tracks and audio stream.
    const bool result = followed == playbackInfo.tracks
        ? soundChanged || pictureChanged || playbackAudioTrack != audioStream
        : true;

    directPlaybackSpans = plan.spans;
    playbackInfo.tracks = followed;
    playbackAudioTrack = audioStream;
    playbackInfo.hasAudio = !soundTracks.isEmpty();

    if (soundChanged) {
        // The player lets go of the mix file before cancelPreviewMix gives up the directory it
        // lies in.
        stopPreviewAudio();
        cancelPreviewMix(soundMix);
        if (requestSound)
            requestPreviewMix(false, soundTracks, d);
        else if (noticeKind == PreviewAudio)
            dismissErrorNotice();
    }
    // The player and the sink are emptied first, so no frame of the old cut stays on show and the
    // old mix file is closed before its directory goes. The cleared playbackPath also makes a
    // later switch back to the recording count as a change.
    if (pictureChanged) {
        playbackPath.clear();
        seekPending = false;
        playbackTimer.stop();
        player->stop();
        player->setSource(QUrl());
        videoSink->setVideoFrame(QVideoFrame());
        resetWebcamPlayback();
        hasDisplayedFrame = false;
        frameStartUs = -1;
        frameEndUs = -1;
        cancelPreviewMix(pictureMix);
        if (plan.pictureMixNeeded) {
            playButton->setText(tr("Vorbereiten …"));
            statusBar()->showMessage(tr("Medienspuren werden für die Wiedergabe vorbereitet …"));
            requestPreviewMix(true, pictureTracks, d);
        } else {
            installPlaybackSource(videoPath, -1);
            if (noticeKind == PictureMix)
                dismissErrorNotice();
        }
    }
    // Runs even when neither source changed, because the chosen audio stream may have.
    configurePreviewAudio();
    return result;
}

// --- rendering a mix ---------------------------------------------------------------------

void VideoEditor::requestPreviewMix(bool picture, QList<MediaTrack> tracks, qint64 lengthMs)
{
    PreviewMix& mix = picture ? pictureMix : soundMix;
    // Stored at once rather than when the run starts, so a further refreshMediaMix with the same
    // content finds the request and does not make another.
    mix.tracks = std::move(tracks);
    mix.lengthMs = lengthMs;
    const quint64 serial = mix.serial;
    // Changes in quick succession start one run.
    QTimer::singleShot(120, Qt::PreciseTimer, this, [this, picture, serial] { runPreviewMix(picture, serial); });
}

void VideoEditor::runPreviewMix(bool picture, quint64 serial)
{
    PreviewMix& mix = picture ? pictureMix : soundMix;
    // Of two edits 50 ms apart, the second has cancelled the first request and raised the serial,
    // so the first timer ends here and one FFmpeg starts.
    if (serial != mix.serial)
        return;
    const NoticeKind kind = picture ? PictureMix : PreviewAudio;
    // A fresh directory for each run keeps this output apart from that of a killed FFmpeg that may
    // still be writing.
    mix.directory = std::make_shared<QTemporaryDir>();
    const QString output = mix.directory->filePath(QStringLiteral("preview.mkv"));

    QStringList arguments;
    if (picture) {
        arguments = buildPictureMix(videoPath, mix.tracks, mediaInfo, mix.lengthMs, output, false);
    } else {
        MixGraph graph;
        graph.arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                           QStringLiteral("-y"), QStringLiteral("-filter_complex_threads"), QStringLiteral("2")};
        if (graph.sound(videoPath, mix.tracks, mix.lengthMs)) {
            arguments = graph.arguments;
            arguments << QStringLiteral("-filter_complex") << graph.filters.join(u';') << QStringLiteral("-map")
                      << QStringLiteral("[audio]") << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le")
                      << QStringLiteral("-f") << QStringLiteral("matroska") << output;
        }
    }
    // Empty arguments mean that no graph could be built from the tracks.
    if (arguments.isEmpty() || !mix.directory->isValid()) {
        const QString message =
            tr("Die Medienspuren konnten nicht vorbereitet werden. Bitte Quelldateien und Speicherplatz prüfen.");
        setErrorNotice(message, kind);
        Q_EMIT operationFailed(message);
        return;
    }
    if (!moveFilterGraphToScript(arguments, output + QStringLiteral(".filters"))) {
        showError(tr("Das temporäre Verzeichnis für die Medienspuren ist nicht beschreibbar."), kind);
        return;
    }

    auto* process = new QProcess(this);
    endWithProgram(*process);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    mix.process = process;
    mix.errorTail.clear();
    connect(process, &QProcess::readyReadStandardError, this, [this, process, picture] {
        PreviewMix& current = picture ? pictureMix : soundMix;
        const QByteArray chunk = process->readAllStandardError();
        // finishPreviewMix shows up to 1200 characters, and a UTF-8 character takes up to four
        // bytes.
        if (current.process == process)
            appendErrorTail(current.errorTail, chunk, 4 * 1200);
    });
    // Read and dropped, so that output does not pile up in the process's buffer.
    connect(process, &QProcess::readyReadStandardOutput, this, [process] { process->readAllStandardOutput(); });
    connect(process, &QProcess::errorOccurred, this, [this, process, picture](QProcess::ProcessError error) {
        PreviewMix& current = picture ? pictureMix : soundMix;
        // A process that fails to start emits no finished signal, so it is dealt with here. Other
        // errors, such as a crash, reach the finished handler.
        if (error != QProcess::FailedToStart || current.process != process)
            return;
        current.process = nullptr;
        process->deleteLater();
        showError(tr("FFmpeg konnte für die Medienspuren nicht gestartet werden."), picture ? PictureMix : PreviewAudio);
    });
    connect(process, &QProcess::finished, this, [this, process, picture, serial](int code, QProcess::ExitStatus status) {
        PreviewMix& current = picture ? pictureMix : soundMix;
        const QString output = process->property("output").toString();
        QFile::remove(output + QStringLiteral(".filters"));
        process->deleteLater();
        // The script file and the process are disposed of even for an outdated run; the mix itself
        // then belongs to a newer request and stays untouched.
        if (serial != current.serial)
            return;
        current.process = nullptr;
        finishPreviewMix(picture, serial, code, status);
    });
    // Set before the start, since the finished handler reads the path from this property.
    process->setProperty("output", output);
    process->start(findRuntimeTool(QStringLiteral("ffmpeg")), arguments, QIODevice::ReadWrite);
}

void VideoEditor::finishPreviewMix(bool picture, quint64 serial, int exitCode, QProcess::ExitStatus exitStatus)
{
    PreviewMix& mix = picture ? pictureMix : soundMix;
    if (serial != mix.serial || !mix.directory)
        return;
    const QString output = mix.directory->filePath(QStringLiteral("preview.mkv"));
    const NoticeKind kind = picture ? PictureMix : PreviewAudio;
    if (exitCode != 0 || exitStatus != QProcess::NormalExit) {
        // The incomplete file goes, but the mix's tracks and length stay, so refreshMediaMix does
        // not start the same failing run again while the content is unchanged.
        QFile::remove(output);
        const QString tail = QString::fromLocal8Bit(mix.errorTail).right(1200).trimmed();
        showError(tr("Die Medienspuren konnten nicht verarbeitet werden: %1").arg(tail), kind);
        return;
    }
    if (picture) {
        // The player reads this file from the mix's directory, which therefore has to live until
        // the source is unloaded.
        installPlaybackSource(output, mix.lengthMs);
        if (noticeKind == PictureMix)
            dismissErrorNotice();
    } else {
        installPreviewAudio(output);
    }
}

// Ends a request at whatever stage it is: waiting for its timer, rendering or finished. Players
// must have unloaded the file before this.
void VideoEditor::cancelPreviewMix(PreviewMix& mix)
{
    ++mix.serial;
    mix.tracks.clear();
    mix.lengthMs = -1;
    mix.errorTail.clear();
    std::shared_ptr<QTemporaryDir> directory = std::move(mix.directory);
    mix.directory.reset();
    if (QProcess* process = mix.process.data()) {
        mix.process = nullptr;
        // Cuts the editor's handlers first, so the kill below is not reported as a failed mix.
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            // The killed FFmpeg keeps its directory until it has exited.
            process->setParent(QCoreApplication::instance());
            // The lambda's copy of the shared pointer holds the directory. With the process as
            // context and the application as parent, this cleanup works even if the editor is
            // destroyed first.
            connect(process, &QProcess::finished, process, [process, directory] { process->deleteLater(); });
            process->kill();
        } else {
            process->deleteLater();
        }
    }
}

// --- the preview audio player ----------------------------------------------------------------

void VideoEditor::installPreviewAudio(const QString& path)
{
    // Made for the first sound mix and reused for later ones, so the handlers are connected once.
    if (!previewAudio) {
        previewAudio = new QMediaPlayer(this);
        previewAudio->setObjectName(QStringLiteral("videoPreviewAudio"));
        // syncPreviewAudio does nothing until the player can seek, so the position is set again as
        // soon as it can.
        connect(previewAudio, &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
            if (seekable)
                syncPreviewAudio(true);
        });
        connect(previewAudio, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status != QMediaPlayer::LoadedMedia)
                return;
            syncPreviewAudio(true);
            if (noticeKind == PreviewAudio)
                dismissErrorNotice();
        });
        connect(previewAudio, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
            // Emptying the source or dropping the mix may still bring an error from the old file,
            // which is of no interest then.
            if (error == QMediaPlayer::NoError || soundMix.lengthMs < 0 || previewAudio->source().isEmpty())
                return;
            const QString message = tr("Die Vorschau konnte nicht abgespielt werden: %1").arg(text);
            setErrorNotice(message, PreviewAudio);
            Q_EMIT operationFailed(message);
        });
    }
    previewAudio->setAudioOutput(audioOutput);
    previewAudio->setSource(QUrl::fromLocalFile(path));
}

void VideoEditor::stopPreviewAudio()
{
    if (!previewAudio)
        return;
    previewAudio->stop();
    previewAudio->setSource(QUrl());
    previewAudio->setAudioOutput(nullptr);
}

// Gives the main player the output only when it plays the recording's sound itself. With a sound
// mix the stream is -1, and the output is left to the preview audio player, so the two never sound
// together.
void VideoEditor::configurePreviewAudio()
{
    player->setAudioOutput(playbackAudioTrack >= 0 ? audioOutput : nullptr);
    if (playbackAudioTrack < player->audioTracks().size())
        player->setActiveAudioTrack(playbackAudioTrack);
}

// Brings the sound player to the main player's state and playhead. `force` seeks whatever the
// distance, as after loading.
void VideoEditor::syncPreviewAudio(bool force)
{
    if (!previewAudio || soundMix.lengthMs < 0 || previewAudio->source().isEmpty() || !previewAudio->isSeekable())
        return;
    const bool mainPlaying = player->playbackState() == QMediaPlayer::PlayingState;
    const bool audioPlaying = previewAudio->playbackState() == QMediaPlayer::PlayingState;
    if (!mainPlaying && audioPlaying)
        previewAudio->pause();
    // The sound mix is in timeline time: the playhead is its position.
    const qint64 at = previewAudio->position();
    // While both play, small drift is tolerated, because each seek interrupts the sound. When
    // paused or about to start, more than 100 ms is corrected at once.
    const bool follow = mainPlaying && audioPlaying && !force;
    const qint64 since = previewAudioSoughtClock.isValid() ? previewAudioSoughtClock.elapsed()
                                                           : std::numeric_limits<qint64>::max();
    if (follow ? soundMixFollowDue(at, playheadMs, previewAudioSoughtMs, since)
               : force || std::abs(at - playheadMs) > 100) {
        if (follow)
            qCDebug(videoEditorLog, "sound mix at %lld ms moved to the playhead at %lld ms", at, playheadMs);
        // The playhead may lie beyond the end of the mix, so the target is limited to its
        // duration.
        previewAudioSoughtMs = std::min(playheadMs, previewAudio->duration());
        previewAudioSoughtClock.start();
        previewAudio->setPosition(previewAudioSoughtMs);
    }
    if (mainPlaying && !audioPlaying && playheadMs < timeline.durationMs()) {
        qCDebug(videoEditorLog, "sound mix starts at %lld ms", previewAudio->position());
        // A start counts like a seek: soundMixFollowDue then gives the player time to get going
        // before it is moved.
        previewAudioSoughtMs = previewAudio->position();
        previewAudioSoughtClock.start();
        playWithFreshAudio(previewAudio);
    }
}

// Whether a playing mix should be moved to the playhead. A gap up to 1000 ms is left alone. With
// the mix at 4000 and the playhead at 5500 it depends on the last seek: if that went to 4000, the
// mix has not advanced yet and gets 3000 ms; if it went to 3000, the mix is running and 2000 ms
// suffice. The wait keeps slow seeks from being repeated endlessly.
bool soundMixFollowDue(qint64 mixMs, qint64 playheadMs, qint64 soughtMs, qint64 sinceSoughtMs)
{
    if (std::abs(mixMs - playheadMs) <= 1000)
        return false;
    if (mixMs <= soughtMs)
        return sinceSoughtMs >= 3000;
    return sinceSoughtMs >= 2000;
}

// Qt's GStreamer player keeps the audio sink of a pipeline that waited
// paused (as the editor's always do, showing a frame): once it plays, the
// sound is queued behind as much silence as the pipeline has existed
// (PulseAudio shows seconds of buffer latency), so nothing is heard for
// that long. A sink made afresh for each start sounds at once.
void VideoEditor::playWithFreshAudio(QMediaPlayer* target)
{
    if (QAudioOutput* output = target->audioOutput()) {
        target->setAudioOutput(nullptr);
        target->setAudioOutput(output);
    }
    target->play();
}

void VideoEditor::applyAudioOutputPreference()
{
    if (!audioOutput)
        return;
    const QByteArray id = QSettings().value(keys::audioOutputDevice).toByteArray();
    // The default device stands in when no device is chosen or the chosen one is not connected.
    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!id.isEmpty()) {
        for (const QAudioDevice& output : QMediaDevices::audioOutputs()) {
            if (output.id() == id) {
                device = output;
                break;
            }
        }
    }
    // An unchanged device is not set again, leaving running sound alone.
    if (audioOutput->device().id() != device.id())
        audioOutput->setDevice(device);
}

// --- the clip volume field ---------------------------------------------------------------------

void VideoEditor::setClipGain(double percent)
{
    // fieldsRefreshing keeps values that the program writes into the field from coming back as
    // edits.
    if (fieldsRefreshing || hostBusy || loading || exportDialogOpen || exportRunning())
        return;
    const double gain = percent / 100.0;
    // The field's percent allows 0 to 400; 150 becomes a gain of 1.5. NaN and infinity are turned
    // away as well.
    if (!std::isfinite(gain) || gain < 0.0 || gain > 4.0)
        return;
    // With several clips selected, the volume applies to the last in the list, and only if it lies
    // on an audio track.
    const QString current = selectedClipIds.isEmpty() ? QString() : selectedClipIds.last();
    if (current.isEmpty())
        return;
    QList<MediaTrack> tracks = timeline.mediaTracks();
    for (MediaTrack& track : tracks) {
        if (track.kind != MediaTrackKind::Audio)
            continue;
        for (MediaClip& clip : track.clips) {
            if (clip.id != current)
                continue;
            // An equal value ends here, so no change is committed that alters nothing.
            if (clip.gain == gain)
                return;
            clip.gain = gain;
            // The complete track list is committed with the one gain replaced. In an edited
            // project a gain other than 1.0 makes directAudioStream refuse the recording's stream,
            // so the sound is then rendered.
            timeline.commitMedia(tracks, tr("Clip-Lautstärke ändern"));
            return;
        }
    }
}

} // namespace glimmora
