// Times one composed 1920 x 1080 video frame (background, an active zoom, a
// cursor with a click ring, a circular webcam with border and five video
// objects, one of them a blur) against a plain QPainter::drawImage of the
// same recorded frame into a new 1920 x 1080 frame, as the composition makes
// one, in the same run and on one thread; then
// the same frame built up one step at a time, with what each step adds.
// Each line tells how many of its calls were served from the background
// layers kept between frames; "MISSED" marks a layer painted again.
// Goal: a composed frame costs at most ten plain copies. A last row does
// the same for the editor's preview size (at most 1200 x 800).

#include "document/background.h"
#include "document/background_p.h"
#include "document/concealfilters.h"
#include "video/videocomposition.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace glimmora;

namespace {

constexpr QSize kSize(1920, 1080);
constexpr int kFrames = 60;

QImage screenFrame()
{
    QImage image(kSize, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    painter.fillRect(0, 0, kSize.width(), 40, QColor(40, 44, 52));
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    QRandomGenerator random(42);
    for (int y = 80; y < kSize.height() - 20; y += 24) {
        QString line;
        for (int w = 0; w < 12; ++w)
            line += QStringLiteral("Wort%1 ").arg(random.bounded(10000));
        painter.drawText(40, y, line);
    }
    return image;
}

QImage cameraFrame()
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor(180, 110, 70));
    QPainter painter(&image);
    painter.setBrush(QColor(240, 210, 170));
    painter.drawEllipse(220, 100, 200, 260);
    return image;
}

VideoOverlay overlay(const QString& id, AnnotationKind kind, QRectF bounds)
{
    VideoOverlay o;
    o.annotation.id = id;
    o.annotation.kind = kind;
    o.annotation.bounds = bounds;
    o.inMs = 0;
    o.outMs = 100000;
    return o;
}

QList<VideoOverlay> objects()
{
    QList<VideoOverlay> list;
    list.append(
        overlay(QStringLiteral("box"), AnnotationKind::Rectangle, QRectF(200, 200, 500, 200)));
    VideoOverlay arrow
        = overlay(QStringLiteral("arrow"), AnnotationKind::Arrow, QRectF(900, 300, 300, 200));
    arrow.annotation.points = {QPointF(1200, 300), QPointF(900, 500)};
    list.append(arrow);
    VideoOverlay text
        = overlay(QStringLiteral("text"), AnnotationKind::Text, QRectF(300, 600, 600, 80));
    text.annotation.text = QStringLiteral("Hier klicken");
    list.append(text);
    VideoOverlay redaction = overlay(QStringLiteral("redaction"), AnnotationKind::Redaction,
                                     QRectF(1000, 700, 400, 60));
    redaction.annotation.fill = Qt::black;
    list.append(redaction);
    list.append(overlay(QStringLiteral("blur"), AnnotationKind::Blur, QRectF(200, 800, 600, 120)));
    return list;
}

VideoPresentation presentation(int webcamSpace)
{
    VideoPresentation p;
    p.background.enabled = true;
    p.background.padding = 64;
    VideoZoom zoom;
    zoom.id = QStringLiteral("zoom");
    zoom.inMs = 0;
    zoom.outMs = 100000;
    zoom.transitionMs = 500;
    zoom.scale = 1.5;
    zoom.followCursor = true;
    p.zooms = {zoom};
    p.webcam.shape = VideoWebcamShape::Circle;
    p.webcam.borderWidth = 3;
    p.webcam.boundsSpace = webcamSpace;
    return p;
}

VideoCursorTrack cursorTrack()
{
    VideoCursorTrack track;
    track.sourceSize = kSize;
    // A cursor sample every 16 ms and a press every 600 ms: one click ring
    // is growing in nearly every frame.
    for (int i = 0; i < 1000; ++i) {
        VideoCursorSample sample;
        sample.timeMs = i * 16;
        sample.x = 800 + i * 0.5;
        sample.y = 500 + i * 0.25;
        track.samples.append(sample);
        if (i % 37 == 0) {
            VideoInputEvent click;
            click.timeMs = sample.timeMs;
            click.button = 1;
            click.position = QPointF(sample.x, sample.y);
            track.inputEvents.append(click);
        }
    }
    return track;
}

// Which kept background layers served the calls between two counts: one
// painted layer per kind is the first frame of a new shape; more is a miss.
std::string keptLayers(const BackgroundLayerUse& before, const BackgroundLayerUse& after)
{
    const std::pair<const char*, KeptLayerUse BackgroundLayerUse::*> kinds[] = {
        {"backdrop", &BackgroundLayerUse::grounds},
        {"shadow", &BackgroundLayerUse::shadows},
        {"spread shadow", &BackgroundLayerUse::canvasShadows},
        {"corners", &BackgroundLayerUse::corners}};
    std::string text;
    for (const auto& [name, member] : kinds) {
        const qint64 served = (after.*member).served - (before.*member).served;
        const qint64 painted = (after.*member).painted - (before.*member).painted;
        if (served + painted == 0)
            continue;
        text += text.empty() ? "kept layers: " : ", ";
        text += std::string(name) + " " + std::to_string(served) + "/" + std::to_string(served + painted)
            + " kept";
        if (painted > 1)
            text += " (MISSED)";
    }
    return text.empty() ? "no background" : text;
}

// Median milliseconds per call over `runs` calls, after a few untimed ones
// that fill the caches and let the allocator settle.
double median(int runs, const std::function<void()>& work)
{
    for (int i = 0; i < 5; ++i)
        work();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

// Memory-bound frame work slows down several times on a busy machine while
// every kept layer is still served, so the load is printed with the times.
void printLoad()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average while measuring: %s\n",
                    load.readLine().split(' ').mid(0, 3).join(' ').constData());
}

int run()
{
    printLoad();
    const QImage screen = screenFrame();
    const QImage camera = cameraFrame();
    const QList<VideoOverlay> overlays = objects();
    const VideoCursorTrack track = cursorTrack();

    // The reference reads what the composition reads and writes a new frame
    // as it does: copying one frame into one kept target over and over
    // measures the processor's cache, whose size differs between machines.
    const double copy = median(kFrames * 4, [&] {
        QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&target);
        painter.drawImage(0, 0, screen);
    });
    std::printf("plain drawImage of the recorded frame into a new 1920x1080 frame: %.3f ms\n", copy);

    const auto composed = [&](const char* name, const VideoPresentation& framing) {
        QString error;
        qint64 time = 1000;
        bool failed = false;
        const BackgroundLayerUse before = backgroundLayerUse();
        const double frame = median(kFrames, [&] {
            const QImage out = renderVideoComposition(screen, camera, true, overlays, framing, time,
                                                      track, time + 20, QSize(-1, -1), &error);
            failed = failed || out.isNull();
            time += 33;
        });
        if (failed) {
            std::printf("%s: composition failed: %s\n", name, qPrintable(error));
            return false;
        }
        std::printf("%s: %.3f ms, %.1f frames/s, %.1f x the plain copy; %s\n", name, frame,
                    1000.0 / frame, frame / copy,
                    keptLayers(before, backgroundLayerUse()).c_str());
        return true;
    };
    if (!composed("composed frame, source-space webcam", presentation(0))
        || !composed("composed frame, canvas-space webcam", presentation(1)))
        return 1;

    // The editor's live preview composes into at most 1200 x 800; its
    // reference is a plain drawImage of a frame of that output size.
    double previewCopy = 0;
    {
        constexpr QSize kPreviewBound(1200, 800);
        QString error;
        const QImage sample = renderVideoComposition(screen, camera, true, overlays, presentation(0), 1000, track,
                                                     1020, kPreviewBound, &error);
        if (sample.isNull()) {
            std::printf("preview-size composition failed: %s\n", qPrintable(error));
            return 1;
        }
        // A pass over sixteen separate frames of that size (54 MB at
        // 1200 x 707): drawing one small frame again and again measures the
        // processor's cache, and its figure swung by half between runs.
        const QImage scaled = screen.scaled(sample.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        std::vector<QImage> frames;
        for (int i = 0; i < 16; ++i)
            frames.push_back(scaled.copy());
        size_t next = 0;
        const double plain = median(kFrames * 4, [&] {
            QImage target(sample.size(), QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&target);
            painter.drawImage(0, 0, frames[next++ % frames.size()]);
        });
        qint64 time = 1000;
        const BackgroundLayerUse before = backgroundLayerUse();
        const double frame = median(kFrames, [&] {
            renderVideoComposition(screen, camera, true, overlays, presentation(0), time, track, time + 20,
                                   kPreviewBound, nullptr);
            time += 33;
        });
        previewCopy = plain;
        std::printf("preview-size composed frame (%dx%d within 1200x800): %.3f ms, %.1f x a plain drawImage of "
                    "that size (%.3f ms; goal 10 x); %s\n",
                    sample.width(), sample.height(), frame, frame / plain, plain,
                    keptLayers(before, backgroundLayerUse()).c_str());

        // While playing, the editor samples the player's planes straight to
        // the preview's size (timed by bench_preview) and composes from
        // there: the same frames, their pictures made beforehand.
        std::vector<std::pair<qint64, QImage>> pictures;
        for (int i = 0; i < kFrames; ++i) {
            const qint64 at = 1000 + 33 * i;
            VideoPreviewSource source;
            if (!videoPreviewSource(screen.size(), presentation(0), at, track, at + 20, kPreviewBound, &source)) {
                std::printf("no preview-size source at %lld ms\n", at);
                return 1;
            }
            pictures.emplace_back(at, screen.copy(source.zoom.toAlignedRect())
                                          .scaled(source.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                          .convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
        size_t picture = 0;
        const BackgroundLayerUse fromScaledBefore = backgroundLayerUse();
        const double fromScaled = median(kFrames, [&] {
            const auto& [at, scaledPicture] = pictures[picture++ % pictures.size()];
            renderVideoCompositionFromScaled(scaledPicture, screen.size(), camera, true, overlays, presentation(0),
                                             at, track, at + 20, kPreviewBound, nullptr);
        });
        std::printf("preview-size composed frame from the picture at preview size, as while playing: %.3f ms, "
                    "%.1f x that drawImage (goal 10 x); %s\n",
                    fromScaled, fromScaled / plain, keptLayers(fromScaledBefore, backgroundLayerUse()).c_str());
    }

    // The steps one by one: each line adds one thing to the frame before.
    struct Frame {
        VideoPresentation presentation;
        bool cursor = false;
        bool webcam = false;
        QList<VideoOverlay> overlays;
    };
    const std::vector<std::pair<const char*, std::function<void(Frame&)>>> steps{
        {"recorded screen only", [](Frame&) {}},
        {"+ cursor and click", [](Frame& f) { f.cursor = true; }},
        {"+ circular webcam", [](Frame& f) { f.webcam = true; }},
        {"+ five objects", [&overlays](Frame& f) { f.overlays = overlays; }},
        {"+ zoom", [](Frame& f) { f.presentation.zooms = presentation(0).zooms; }},
        {"+ background", [](Frame& f) { f.presentation.background.enabled = true; }},
        {"with a blurred backdrop instead",
         [](Frame& f) { f.presentation.background.kind = BackgroundKind::Blurred; }},
    };
    // Each table at full size and at the preview's size, against the plain
    // copy of that size.
    const auto stepTable = [&](QSize maxSize, double reference) {
        Frame step;
        step.presentation = presentation(0);
        step.presentation.zooms.clear();
        step.presentation.background.enabled = false;
        double previous = 0;
        for (const auto& [name, add] : steps) {
            add(step);
            QString error;
            qint64 time = 1000;
            bool failed = false;
            const BackgroundLayerUse before = backgroundLayerUse();
            const double frame = median(kFrames, [&] {
                const QImage out = renderVideoComposition(
                    screen, camera, step.webcam, step.overlays, step.presentation, time, track,
                    step.cursor ? time + 20 : -1, maxSize, &error);
                failed = failed || out.isNull();
                time += 33;
            });
            if (failed) {
                std::printf("%s: composition failed: %s\n", name, qPrintable(error));
                return false;
            }
            std::printf("  %-32s %7.3f ms  %5.1f x  (step %+.3f ms)  %s\n", name, frame, frame / reference,
                        frame - previous, keptLayers(before, backgroundLayerUse()).c_str());
            previous = frame;
        }
        return true;
    };
    if (!stepTable(QSize(-1, -1), copy))
        return 1;
    std::printf("the same within 1200x800, against the plain drawImage of the preview's size:\n");
    if (!stepTable(QSize(1200, 800), previewCopy))
        return 1;

    // What bounds it: the styled background alone, composed once per frame.
    VideoPresentation bare = presentation(0);
    bare.background.enabled = false;
    if (!composed("the same without background", bare))
        return 1;
    const QImage premultiplied = screen.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const BackgroundStyle style = presentation(0).background;
    const BackgroundLayerUse alone = backgroundLayerUse();
    const double background = median(kFrames, [&] { composeBackground(premultiplied, style); });
    std::printf("composeBackground of one frame alone: %.3f ms, %.1f x the plain copy; %s\n",
                background, background / copy, keptLayers(alone, backgroundLayerUse()).c_str());
    QImage blurred = premultiplied.convertToFormat(QImage::Format_ARGB32);
    const double blur = median(kFrames, [&] {
        blurImageRegion(blurred, overlays.last().annotation.bounds.toAlignedRect(), QSize(12, 12),
                        true);
    });
    std::printf("concealing blur of the 600x120 object alone: %.3f ms, %.1f x the plain copy\n",
                blur, blur / copy);
    return 0;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Qt spreads large conversions and scalings over its global thread pool,
    // except when called from a thread of that pool, as the preview job is.
    // Running there measures everything on one thread.
    int result = 1;
    QThreadPool::globalInstance()->start([&result] { result = run(); });
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
