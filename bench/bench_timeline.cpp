// Measures the timeline pane of the video editor on a project at the
// model's limits, restored from its JSON form, with the audio rows shown:
//
//  (a) the first track arrangement (every row, gutter slot and handle
//      built) against a pass that changes nothing (goal: at most 0.1 times);
//  (b) the GUI time of one pointer move of a drag of a recording clip, which
//      ripples over every track (previews on all rows, cut markers,
//      repaints), against one full repaint of the pane (goal: at most 1.5
//      times).
//
//   bench_timeline [moves]     prints the figures (default 200 moves)

#include "benchstats.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videoeditor_timeline_p.h"
#include "video/editor/videofilmstrip.h"
#include "video/videotimeline.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

using namespace glimmora;

namespace {

// projectTracks() makes the first half video and the second half audio, so index kTracks / 2 = 32
// is the first audio track.
constexpr int kTracks = 64;
constexpr int kClipsPerTrack = 16; // 1024 clips
constexpr qint64 kClipSpacing = 4000;
// 16 clips of 4000 ms give 64000 ms. The recording's duration, the segment and the probed media
// info all use this value, so they agree.
constexpr qint64 kLength = kClipsPerTrack * kClipSpacing;

// length is counted from in, not from the start of the timeline: start 500, in 0 and length 2000
// place source range 0 to 2000 at 500 ms.
MediaClip makeClip(const QString& id, qint64 start, qint64 in, qint64 length, const QString& path, int stream)
{
    MediaClip c;
    c.id = id;
    c.path = path;
    c.stream = stream;
    c.startMs = start;
    c.inMs = in;
    c.outMs = in + length;
    c.gain = 1.0;
    return c;
}

QList<MediaTrack> projectTracks()
{
    QList<MediaTrack> tracks;
    for (int t = 0; t < kTracks; ++t) {
        const bool audio = t >= kTracks / 2;
        MediaTrack track;
        // The first track of each half gets a fixed id, because main() finds its rows by "video-0"
        // and "audio-0". The others are numbered by index, which keeps the ids distinct.
        track.id = t == 0 ? QStringLiteral("video-0") : t == kTracks / 2 ? QStringLiteral("audio-0")
                                                                           : QStringLiteral("track-%1").arg(t);
        track.name = track.id;
        track.kind = audio ? MediaTrackKind::Audio : MediaTrackKind::Video;
        track.enabled = true;
        const bool recording = t == 0 || t == kTracks / 2;
        for (int i = 0; i < kClipsPerTrack; ++i) {
            const QString id = QStringLiteral("%1:%2").arg(track.id).arg(i);
            // Recording clips lie end to end with source time equal to timeline time, covering 0
            // to 64000 ms. Clips on the other tracks start 500 ms into each slot and last 2000 ms,
            // leaving 2000 ms gaps; the last one ends at 62500.
            track.clips.append(recording ? makeClip(id, i * kClipSpacing, i * kClipSpacing, kClipSpacing, {}, 0)
                                         : makeClip(id, i * kClipSpacing + 500, 0, 2000,
                                                    QStringLiteral("/home/user/Videos/insert-%1.mp4").arg(t), 0));
        }
        tracks.append(track);
    }
    return tracks;
}

VideoPresentation projectPresentation(const VideoPresentation& base)
{
    VideoPresentation presentation = base;
    // Each zoom lasts 400 ms of a 500 ms step, so neighbours do not overlap. The last runs from
    // 63500 to 63900 ms, inside the project.
    for (int i = 0; i < 128; ++i)
        presentation.zooms.append({QStringLiteral("zoom-%1").arg(i), i * 500, i * 500 + 400, 100, 1.5, {0.5, 0.5}, false});
    return presentation;
}

QList<VideoOverlay> projectOverlays()
{
    QList<VideoOverlay> overlays;
    for (int i = 0; i < 128; ++i) {
        VideoOverlay o;
        o.annotation.id = QStringLiteral("overlay-%1").arg(i);
        o.annotation.kind = AnnotationKind::Rectangle;
        o.annotation.bounds = QRectF(10, 10, 40, 20);
        // Overlays start every 480 ms but last 2000 ms, so four or five overlap through most of
        // the project. The last ends at 60960 + 2000 = 62960 ms.
        o.inMs = i * 480;
        o.outMs = o.inMs + 2000;
        overlays.append(o);
    }
    return overlays;
}

double msSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// An editor with the project open and shown.
std::unique_ptr<VideoEditor> openedEditor(const QJsonObject& project)
{
    auto editor = std::make_unique<VideoEditor>();
    editor->resize(1400, 900);
    editor->show();
    VideoMediaInfo info;
    info.durationMs = kLength;
    info.fps = 30.0;
    info.displaySize = QSize(64, 48);
    info.hasAudio = true;
    info.audioStreams = {VideoAudioStream{QStringLiteral("Audio"), 0, QString()}};
    applyProbedRecording(*editor, QStringLiteral("/nonexistent/recording.mp4"), info);
    QString error;
    // A refused project yields a null editor, which the callers have to check before using it.
    if (!editor->timeline().restoreJson(project, &error)) {
        std::fprintf(stderr, "the project was refused: %s\n", qPrintable(error));
        return nullptr;
    }
    // Handles the events queued by showing the editor and restoring the project, so that they do
    // not fall into a caller's timing.
    QApplication::processEvents();
    return editor;
}

} // namespace

int main(int argc, char** argv)
{
    // The platform and the configuration directory are set before QApplication exists, so that the
    // settings written below land in the temporary profile instead of the user's own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", profile.path().toUtf8());
    QApplication app(argc, argv);
    // Has to come before the next line, because a default-constructed QSettings takes its format
    // from here.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings().setValue(QStringLiteral("preferences/videoAudioTrackVisible"), true);
    // Text that is not a number becomes 0 and is raised to 1, so perMove has at least one entry to
    // average.
    const int moves = argc > 1 ? std::max(1, atoi(argv[1])) : 200;

    // The project, as JSON: built once on a model that accepts it.
    QJsonObject project;
    {
        VideoTimeline model;
        model.sourceDurationMs = kLength;
        model.fps = 30.0;
        // Indexes 0 and 32, the two recording tracks. The full set of 64 is committed separately
        // below.
        model.recordingTracks = {projectTracks().first(), projectTracks().at(kTracks / 2)};
        model.segments = {{0, kLength}};
        bool built = model.commitMedia(projectTracks(), QStringLiteral("build"));
        // The && chain stops at the first refusal, so later steps are not tried on a model that
        // rejected an earlier one.
        built = built && model.setOverlays(projectOverlays());
        built = built && model.setPresentation(projectPresentation(model.presentation));
        if (!built) {
            std::fprintf(stderr, "could not build the project\n");
            return 1;
        }
        project = model.toJson();
    }

    // (a) The first arrangement of a fresh editor against a pass that
    // changes nothing.
    std::vector<double> first;
    std::vector<double> unchanged;
    for (int run = 0; run < 5; ++run) {
        auto editor = openedEditor(project);
        if (!editor)
            return 1;
        VideoEditor probe;
        QElapsedTimer timer;
        // Forget the rows built while the project was installed: a second
        // editor, whose timeline takes the same state without announcing it,
        // arranges for the first time.
        probe.resize(1400, 900);
        probe.show();
        applyProbedRecording(probe, QStringLiteral("/nonexistent/recording.mp4"), VideoMediaInfo(editor->mediaInfo()));
        probe.timeline().recordingTracks = editor->timeline().recordingTracks;
        probe.timeline().editedTracks = editor->timeline().editedTracks;
        probe.timeline().segments = editor->timeline().segments;
        probe.timeline().overlays = editor->timeline().overlays;
        probe.timeline().presentation = editor->timeline().presentation;
        timer.start();
        // No events are processed between copying the state into the probe and this call, so the
        // rows for that state are built inside the timing.
        arrangeTimelineRows(probe);
        first.push_back(msSince(timer));
        for (int pass = 0; pass < 5; ++pass) {
            // Restarted for each pass, so a sample holds one arrangement. Five runs give 5 first
            // samples and 25 unchanged ones.
            timer.restart();
            arrangeTimelineRows(probe);
            unchanged.push_back(msSince(timer));
        }
    }
    {
        auto editor = openedEditor(project);
        if (!editor)
            return 1;
        std::printf("project: %lld tracks, %lld rows, %lld gutter slots, %lld zooms, %lld overlays\n",
                    qlonglong(editor->timeline().mediaTracks().size()),
                    qlonglong(timelineRows(*editor).size()),
                    qlonglong(timelineGutterSlots(*editor).size()),
                    qlonglong(editor->timeline().presentation.zooms.size()),
                    qlonglong(editor->timeline().overlays.size()));
    }
    bench::report("first arrangement", first);
    bench::report("unchanged arrangement", unchanged);
    // Medians keep a single disturbed run from deciding the ratio.
    std::printf("unchanged / first: %.3f (goal <= 0.1)\n", bench::median(unchanged) / bench::median(first));

    // (b) Pointer moves of a recording-clip drag on the recording's audio row.
    auto editor = openedEditor(project);
    if (!editor)
        return 1;
    QApplication::processEvents();
    // The cast gives null both when the row is missing and when it is of another type; the check
    // below covers both.
    auto* row = qobject_cast<VideoAudioTrack*>(timelineRows(*editor).value(QStringLiteral("audio-0")));
    QWidget* contents = editor->findChild<QWidget*>(QStringLiteral("videoTimelineContents"));
    if (!row) {
        std::fprintf(stderr, "no audio row\n");
        return 1;
    }
    std::vector<double> repaints;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        contents->repaint();
        repaints.push_back(msSince(timer));
    }
    // Pixels per millisecond, leaving out 16 pixels at each end of the row. A row 1032 wide gives
    // 1000 / 64000 = 0.015625.
    const double perMs = double(row->width() - 32) / double(kLength);
    // Presses at 9000 ms, which is 1000 ms into the third recording clip (8000 to 12000) and so
    // clear of its edges. In a row 1032 wide that is x = 16 + 140.6.
    const QPointF pressAt(16 + perMs * (2 * kClipSpacing + 1000), row->height() / 2.0);
    QMouseEvent pressEvent(QEvent::MouseButtonPress, pressAt, row->mapToGlobal(pressAt), Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier);
    QApplication::sendEvent(row, &pressEvent);
    std::vector<double> perMove;
    for (int i = 1; i <= moves; ++i) {
        // The first move is already 14 pixels from the press and each later one goes 2 further, so
        // every event carries a new position. Move 200 is 412 pixels away.
        const QPointF at = pressAt + QPointF(12 + i * 2, 0);
        QElapsedTimer timer;
        timer.start();
        // A move event names no button of its own; the held left button in the next argument marks
        // it as part of a drag.
        QMouseEvent move(QEvent::MouseMove, at, row->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &move);
        // Kept inside the timing so that repaints and other work queued by the move count towards
        // its cost.
        QApplication::processEvents();
        perMove.push_back(msSince(timer));
    }
    const auto* mainRow = qobject_cast<VideoFilmstrip*>(timelineRows(*editor).value(QStringLiteral("video-0")));
    // Read before the release, while the drag is still under way. The drag is on audio-0 and the
    // preview is looked up on video-0, so it shows whether the move reached another track.
    const bool previewed = !mainRow->clipMovePreview().clipIds.isEmpty();
    // Released at the press position, so the pointer's net movement is zero.
    QMouseEvent releaseEvent(QEvent::MouseButtonRelease, pressAt, row->mapToGlobal(pressAt), Qt::LeftButton,
                             Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(row, &releaseEvent);
    double mean = 0;
    for (const double value : perMove)
        mean += value;
    mean /= double(perMove.size());
    bench::report("full pane repaint", repaints);
    std::printf("%-26s mean   %7.2f ms over %d moves (preview on all rows: %s)\n", "drag move", mean, moves,
                previewed ? "yes" : "no");
    // Sets the mean move against the median repaint, so slow moves weigh in: a 3 ms mean over a 2
    // ms median prints 1.50.
    std::printf("move / repaint: %.2f (goal <= 1.5)\n", mean / bench::median(repaints));
    return 0;
}
