// Measures what one undoable edit of a large video project costs against
// one serialisation of the same project. Every commit writes the whole
// project to check its 4 MiB limit, so an edit should cost little more
// than that one serialisation (goal: at most 1.5 times).
//
//   bench_timeline_edit [edits]     prints the figures (default 1000 edits)
//
// The project: 128 segments (the pieces of a 128-clip picture track),
// 128 overlays (the most a project may hold), 24 of them pictures, and
// 8 media tracks with 576 clips.

#include "video/videotimeline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdio>
#include <functional>
#include <vector>

using namespace glimmora;

namespace {

// Builds one large VideoTimeline, times its serialisation, then runs eight kinds of edit in turn
// and prints the mean times and their ratios. projectTracks and projectOverlays make the content;
// main commits it, checks the segment count and clears the undo stack before the timing starts. An
// edit that added an undo step is undone outside its own timing and the stack is cleared, so the
// next edit meets the same project. The edits in main rely on the clip counts, track order and ids
// built here, so both must change together.
constexpr int kPictureClips = 128;
constexpr int kOtherClips = 64;
constexpr int kOverlays = 128;
constexpr int kPictures = 24;

// The source range comes as a start and a length: in 1500 with length 1000 gives outMs 2500. The
// clips of video-0 and of the recorded tracks pass an empty path and are told apart by their
// stream number, 0 to 3.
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

MediaTrack makeTrack(const QString& id, MediaTrackKind kind)
{
    MediaTrack t;
    t.id = id;
    t.name = id;
    t.kind = kind;
    t.enabled = true;
    return t;
}

// The order matters to main, which finds the media tracks by index: video-0 is at 0, the recorded
// tracks at 1 to 3 and the media tracks at 4 to 7. The clips add up to 128 + 7 * 64 = 576.
QList<MediaTrack> projectTracks()
{
    QList<MediaTrack> tracks;
    MediaTrack picture = makeTrack(QStringLiteral("video-0"), MediaTrackKind::Video);
    // Neighbours touch on the timeline but skip 500 ms of the source: clip 1 takes 1500 to 2500,
    // clip 2 takes 3000 to 4000. No two form one continuous piece, and the last ends at 191500,
    // within the 200000 ms source.
    for (int i = 0; i < kPictureClips; ++i)
        picture.clips.append(makeClip(QStringLiteral("video-0:%1").arg(i), i * 1000, i * 1500, 1000, {}, 0));
    tracks.append(picture);
    const QList<QPair<QString, MediaTrackKind>> recorded{{QStringLiteral("audio-0"), MediaTrackKind::Audio},
                                                         {QStringLiteral("audio-1"), MediaTrackKind::Audio},
                                                         {QStringLiteral("webcam"), MediaTrackKind::Video}};
    int stream = 1;
    for (const auto& [id, kind] : recorded) {
        MediaTrack t = makeTrack(id, kind);
        // 64 clips of 2000 ms without gaps cover the same 128 s as the picture track.
        for (int i = 0; i < kOtherClips; ++i)
            t.clips.append(makeClip(QStringLiteral("%1:%2").arg(id).arg(i), i * 2000, i * 2000, 2000, {}, stream));
        tracks.append(t);
        ++stream;
    }
    for (int n = 0; n < 4; ++n) {
        const bool video = n < 2;
        MediaTrack t = makeTrack(QStringLiteral("media-%1").arg(n), video ? MediaTrackKind::Video : MediaTrackKind::Audio);
        // Each clip fills only the first 1000 ms of its 2000 ms step, so a free second follows it.
        for (int i = 0; i < kOtherClips; ++i)
            t.clips.append(makeClip(QStringLiteral("media-%1-%2").arg(n).arg(i), i * 2000, 0, 1000,
                                    QStringLiteral("/home/user/Videos/insert-%1.mp4").arg(n), 0));
        tracks.append(t);
    }
    return tracks;
}

// The seed fixes the random numbers, so repeated runs draw the same images, while each overlay
// gets its own.
QImage picture(int seed)
{
    QImage image(160, 120, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be filled before the half-transparent ellipses
    // are blended onto it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(seed);
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), 180, 230, 220));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(random.bounded(160), random.bounded(120)), 10 + random.bounded(30),
                            10 + random.bounded(20));
    }
    return image;
}

QList<VideoOverlay> projectOverlays()
{
    QList<VideoOverlay> overlays;
    for (int i = 0; i < kOverlays; ++i) {
        VideoOverlay o;
        Annotation& a = o.annotation;
        a.id = QStringLiteral("overlay-%1").arg(i);
        a.bounds = QRectF(20 + i, 30 + i, 200, 80);
        // Overlays 0 to 23 are images. The rest rotate by remainder: 24 is text, 25 an arrow, 26 a
        // rectangle, 27 text again.
        if (i < kPictures) {
            a.kind = AnnotationKind::Image;
            a.image = picture(i);
        } else if (i % 3 == 0) {
            a.kind = AnnotationKind::Text;
            a.text = QStringLiteral("Schritt %1: Einstellungen öffnen und speichern").arg(i);
        } else if (i % 3 == 1) {
            a.kind = AnnotationKind::Arrow;
            a.points = {QPointF(10, 10), QPointF(120 + i, 80)};
        } else {
            a.kind = AnnotationKind::Rectangle;
            a.shapeAppearance = ShapeAppearance::OutlineAndFill;
        }
        // Starts are 900 ms apart and each overlay lasts 3000 ms, so up to four overlap. The last
        // runs from 114300 to 117300, inside the 128 s of picture clips.
        o.inMs = i * 900;
        o.outMs = o.inMs + 3000;
        o.fadeInMs = 200;
        o.fadeOutMs = 200;
        overlays.append(o);
    }
    return overlays;
}

// Goes through nanoseconds because whole milliseconds would be too coarse for a single edit or
// undo.
double msSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform name when the application object is made, so this has to come first;
    // no display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // atoi gives 0 for text that is no number, which max turns into one edit. The later division
    // by edits therefore never meets zero.
    const int edits = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;

    VideoTimeline timeline;
    timeline.sourceDurationMs = 200'000;
    timeline.fps = 30.0;
    timeline.segments = {{0, kPictureClips * 1000}};
    // The fields above were assigned directly, so the change is announced by hand before the first
    // commit.
    Q_EMIT timeline.changed();
    bool built = timeline.commitMedia(projectTracks(), QStringLiteral("build"));
    // The && skips the remaining steps once one has failed, and the check below then ends the
    // program.
    built = built && timeline.setOverlays(projectOverlays());
    VideoPresentation presentation = timeline.presentation;
    presentation.background.enabled = true;
    presentation.zooms = {{QStringLiteral("z1"), 1000, 4000, 300, 2.0, {0.3, 0.4}, false},
                          {QStringLiteral("z2"), 9000, 15000, 300, 1.5, {0.5, 0.5}, true}};
    built = built && timeline.setPresentation(presentation);
    timeline.undoStack->clear();
    // One segment was set above, so 128 shows that the commit cut it up by the picture clips.
    // Without this check a smaller project could be timed unnoticed.
    if (!built || timeline.segments.size() != 128) {
        std::fprintf(stderr, "could not build the project (%lld segments)\n", qlonglong(timeline.segments.size()));
        return 1;
    }
    const QByteArray compact = QJsonDocument(timeline.toJson()).toJson(QJsonDocument::Compact);

    // One serialisation: the object and its compact text, as a commit makes them.
    constexpr int kSerialisations = 200;
    QElapsedTimer timer;
    // Adding up the sizes uses each result, so the compiler has no reason to drop the timed work;
    // the exit code reads the sum at the end.
    qsizetype sink = 0;
    timer.start();
    for (int i = 0; i < kSerialisations; ++i)
        sink += QJsonDocument(timeline.toJson()).toJson(QJsonDocument::Compact).size();
    const double serialiseMs = msSince(timer) / kSerialisations;
    // Times the object without its text, so the difference from serialiseMs is the cost of writing
    // the JSON text.
    timer.restart();
    for (int i = 0; i < kSerialisations; ++i)
        sink += timeline.toJson().size();
    const double objectMs = msSince(timer) / kSerialisations;

    // The mixed edits, each undone again so the project keeps its size.
    const std::vector<std::pair<const char*, std::function<void(int)>>> kinds{
        {"move an overlay", [&](int i) {
             const VideoOverlay& current = timeline.overlays.at(i % kOverlays);
             VideoOverlay moved = current;
             // Only the start shifts while outMs stays: overlay 0 goes from 0-3000 to 100-3000.
             moved.inMs += 100;
             timeline.updateOverlay(current.annotation.id, moved);
         }},
        {"cursor size", [&](int i) {
             VideoPresentation p = timeline.presentation;
             // Runs through 1.01 to 1.50 in steps of 0.01 and starts over after 50 rounds.
             p.cursorScale = 1.0 + 0.01 * (1 + i % 50);
             timeline.setPresentation(p);
         }},
        {"split", [&](int i) { timeline.split((i % kPictureClips) * 1000 + 500); }},
        {"move an imported clip", [&](int i) {
             timeline.moveMediaClip(QStringLiteral("media-%1-%2").arg(i % 4).arg(i % kOtherClips), 300);
         }},
        {"switch a track", [&](int i) {
             // Works on a copy and commits the whole list. editedTracks must be set here, and
             // index 4 + i % 4 reaches only the media tracks.
             QList<MediaTrack> tracks = *timeline.editedTracks;
             tracks[4 + i % 4].enabled = !tracks[4 + i % 4].enabled;
             timeline.commitMedia(tracks, QStringLiteral("Spur umschalten"));
         }},
        {"trim", [&](int i) {
             const int index = i % kPictureClips;
             // Copied by value, so the numbers do not depend on the list that trim changes. A 1000
             // ms segment is cut to 800 ms.
             const VideoSegment s = timeline.segments.at(index);
             timeline.trim(index, s.startMs, s.endMs - 200);
         }},
        {"remove an imported clip", [&](int i) {
             timeline.removeMediaClips({QStringLiteral("media-%1-%2").arg(i % 4).arg(i % kOtherClips)});
         }},
        {"overlay lanes", [&](int i) {
             // Passes the overlays unchanged, so only the lane list, with a single overlay in it,
             // differs.
             timeline.setOverlays(timeline.overlays, QString(),
                                  QList<QList<QString>>{{QStringLiteral("overlay-%1").arg(i % kOverlays)}});
         }},
    };
    std::vector<double> kindMs(kinds.size(), 0.0);
    std::vector<int> kindCount(kinds.size(), 0);
    double editMs = 0;
    double undoMs = 0;
    int committed = 0;
    for (int i = 0; i < edits; ++i) {
        const std::size_t kind = std::size_t(i) % kinds.size();
        const int steps = timeline.undoStack->count();
        timer.restart();
        // The kinds take turns and the argument counts the rounds: edit 17 is kind 1 in round 2, a
        // cursor scale of 1.03.
        kinds[kind].second(i / int(kinds.size()));
        const double ms = msSince(timer);
        editMs += ms;
        kindMs[kind] += ms;
        ++kindCount[kind];
        // An edit that added no step still counts in the edit times, but there is nothing to undo
        // and it stays out of the undo mean.
        if (timeline.undoStack->count() == steps)
            continue;
        ++committed;
        timer.restart();
        // Without the undo the project would drift, for example by one more segment after each
        // split.
        timeline.undoStack->undo();
        undoMs += msSince(timer);
        timeline.undoStack->clear(); // keep the redo history from piling up
    }

    const double meanEdit = editMs / edits;
    std::printf("project: %lld segments, %lld overlays (%d pictures), %lld tracks, %lld bytes of JSON\n",
                qlonglong(timeline.segments.size()), qlonglong(timeline.overlays.size()), kPictures,
                qlonglong(timeline.mediaTracks().size()), qlonglong(compact.size()));
    std::printf("one toJson (object only):             %8.3f ms\n", objectMs);
    std::printf("one serialisation (toJson + compact):  %8.3f ms\n", serialiseMs);
    std::printf("edits: %d, committed %d\n", edits, committed);
    // With fewer than eight edits some kinds never run; max then divides by 1 and prints 0.000.
    for (std::size_t k = 0; k < kinds.size(); ++k)
        std::printf("  %-24s %8.3f ms\n", kinds[k].first, kindMs[k] / std::max(1, kindCount[k]));
    std::printf("mean per edit:                         %8.3f ms\n", meanEdit);
    std::printf("mean per undo:                         %8.1f us\n", 1000 * undoMs / std::max(1, committed));
    std::printf("edit / serialisation:                  %8.2f  (goal <= 1.5)\n", meanEdit / serialiseMs);
    std::printf("edit / toJson object:                  %8.2f\n", meanEdit / objectMs);
    // A missed goal shows only in the printed ratio and does not change the exit code.
    return sink > 0 ? 0 : 1;
}
