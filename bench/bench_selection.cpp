// Selection surface painting speed: one 3840 x 2160 screen (scale 1) or
// 1920 x 1080 at scale 2, the frozen desktop at device resolution, and a
// pointer moving over it. Prints the time of one full repaint while hovering
// (crosshair, magnifier, hint line), while dragging a region (size label) and
// with a pending region (handles, confirmation panel), against a plain copy
// of the whole frozen image into the back buffer.
//
//   bench_selection [scale]   (scale 1 or 2, default 1)

#include "capture/captureselectionoverlay.h"
#include "capture/captureselectionsurface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace glimmora;

namespace {

// The number of passes in each timed loop. msPerFrame() divides by it, so a loop with another
// count would print a wrong mean.
constexpr int Frames = 120;

// Shows the surface at once, as a compositor that maps it right away.
struct ImmediatePresenter : CaptureSurfacePresenter
{
    QString present(QWidget* surface, QScreen* screen, bool) override
    {
        // winId() forces the native window to exist; without it windowHandle() could be null on
        // the next line. The screen is then set before the surface is shown.
        surface->winId();
        surface->windowHandle()->setScreen(screen);
        surface->show();
        return QString();
    }
    void focus(QWidget*) override {}
};

// Only the exact text "2" selects scale 2. A missing argument or other text gives 1.
int scaleArgument(int argc, char** argv)
{
    return argc > 1 && std::string(argv[1]) == "2" ? 2 : 1;
}

// Has to run before QApplication is constructed, which reads QT_QPA_PLATFORM. The logical size
// shrinks as the pixel ratio grows, so the device size stays 3840 x 2160: scale 2 gives 1920 x
// 1080 with dpr 2.
void selectScreen(int scale)
{
    char path[] = "/tmp/glimmora-bench-screens-XXXXXX";
    const int fd = ::mkstemp(path);
    const int width = 3840 / scale;
    const int height = 2160 / scale;
    const std::string json = "{\"screens\":[{\"name\":\"B\",\"x\":0,\"y\":0,\"width\":" + std::to_string(width)
        + ",\"height\":" + std::to_string(height) + ",\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":"
        + std::to_string(scale) + "}]}";
    // A short write counts as a failure too, since the platform plugin would then read incomplete
    // JSON.
    if (fd < 0 || ::write(fd, json.data(), json.size()) != ssize_t(json.size()))
        std::exit(1);
    ::close(fd);
    ::setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + path).c_str(), 1);
}

QImage desktop()
{
    QImage image(3840, 2160, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3840, 2160);
    gradient.setColorAt(0, QColor("#1d4e89"));
    gradient.setColorAt(1, QColor("#c0e0de"));
    painter.fillRect(image.rect(), gradient);
    // The moduli keep the rectangles inside the image: x is at most 3399 + 420 = 3819 and y at
    // most 1899 + 260 = 2159.
    for (int i = 0; i < 40; ++i)
        painter.fillRect(QRect((i * 397) % 3400, (i * 211) % 1900, 420, 260), QColor::fromHsv(i * 37 % 360, 60, 240));
    return image;
}

double msPerFrame(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6 / Frames;
}

} // namespace

int main(int argc, char** argv)
{
    const int scale = scaleArgument(argc, argv);
    selectScreen(scale);
    QApplication app(argc, argv);
    const QRect workspace = QGuiApplication::primaryScreen()->geometry();
    const QImage frozen = desktop();

    ImmediatePresenter presenter;
    CaptureSelectionOverlay overlay;
    overlay.setPresenter(&presenter);
    overlay.startRun(frozen, workspace, {}, SelectionMode::Region, QPointF(100, 100));
    QElapsedTimer wait;
    wait.start();
    // Events are pumped in slices of up to 10 ms until the overlay is ready or 3 s have passed.
    // The check below tells the two outcomes apart.
    while (!overlay.ready() && wait.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    CaptureSelectionSurface* surface = overlay.surfaces().value(0);
    if (!overlay.ready() || !surface) {
        std::fprintf(stderr, "the surface was not shown\n");
        return 1;
    }
    const double w = workspace.width();
    const double h = workspace.height();
    // Moves 7 pixels right and 5 down per frame, wrapping inside the middle of the screen. At
    // width 3840, frame 10 has x = 384 + 70 = 454.
    const auto point = [&](int i) {
        return QPointF(w * 0.1 + (i * 7) % int(w * 0.8), h * 0.2 + (i * 5) % int(h * 0.6));
    };

    // Same size and format as the frozen image, so neither scaling nor conversion enters the
    // reference time.
    QImage copyTarget(frozen.size(), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Frames; ++i) {
        QPainter painter(&copyTarget);
        painter.drawImage(0, 0, frozen);
    }
    const double copy = msPerFrame(clock);

    clock.restart();
    for (int i = 0; i < Frames; ++i) {
        overlay.hover(point(i));
        // repaint() paints before it returns, whereas update() calls would be merged, so each pass
        // times a paint of its own.
        surface->repaint();
    }
    const double hovering = msPerFrame(clock);

    overlay.press(QPointF(w * 0.1, h * 0.1));
    clock.restart();
    for (int i = 0; i < Frames; ++i) {
        // The added tenth keeps the pointer right of and below the press point, so the region
        // never collapses: frame 0 is at 0.2 w, 0.3 h against the press at 0.1 w, 0.1 h.
        overlay.hover(point(i) + QPointF(w * 0.1, h * 0.1));
        surface->repaint();
    }
    const double dragging = msPerFrame(clock);
    // Ends the drag outside the timed part and leaves the region that the next loop paints.
    overlay.release(QPointF(w * 0.6, h * 0.6));

    clock.restart();
    for (int i = 0; i < Frames; ++i) {
        overlay.repaintSurfaces();
        surface->repaint();
    }
    const double pending = msPerFrame(clock);

    std::printf("screen %dx%d at scale %d, frozen image 3840x2160, %d frames each\n", workspace.width(),
                workspace.height(), scale, Frames);
    std::printf("  copy of the frozen image  %7.2f ms\n", copy);
    std::printf("  hovering                  %7.2f ms per repaint\n", hovering);
    std::printf("  dragging a region         %7.2f ms per repaint\n", dragging);
    std::printf("  pending with its panel    %7.2f ms per repaint\n", pending);
    return 0;
}
