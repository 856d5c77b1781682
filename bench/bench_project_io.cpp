// Saves and opens a 3840 x 2160 project with 200 annotations and compares
// each with a plain PNG encode and decode of the base image in the same run.
// Goal: save and load each within twice their baseline.
//
//   bench_project_io [rounds]      (default 5; the median of the rounds counts)

#include "document/dimension.h"
#include "document/projectreader.h"
#include "document/projectwriter.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace glimmora;

namespace {

// A desktop-like picture: panels, text, gradients, and a photo with noise.
QImage screenshot()
{
    QImage image(3840, 2160, QImage::Format_ARGB32);
    QLinearGradient sky(0, 0, 3840, 2160);
    sky.setColorAt(0, QColor(0x20, 0x30, 0x60));
    sky.setColorAt(1, QColor(0x90, 0x50, 0x70));
    QPainter painter(&image);
    painter.fillRect(image.rect(), sky);
    QRandomGenerator random(42);
    for (int w = 0; w < 6; ++w) {
        const QRect window(100 + w * 560, 120 + (w % 3) * 520, 1400, 1000);
        painter.fillRect(window, QColor(0xf4, 0xf4, 0xf6));
        painter.fillRect(window.adjusted(0, 0, 0, -940), QColor(0x2d, 0x2f, 0x36));
        painter.setPen(QColor(0x22, 0x22, 0x22));
        painter.setFont(QFont(QStringLiteral("Sans Serif"), 14));
        for (int line = 0; line < 38; ++line)
            painter.drawText(window.x() + 30, window.y() + 110 + line * 23,
                             QStringLiteral("Zeile %1: Ein Bildschirmfoto mit Text, Knöpfen und "
                                            "Bildern – %2")
                                 .arg(line)
                                 .arg(random.generate()));
    }
    QImage photo(900, 600, QImage::Format_ARGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            const int n = int(random.bounded(24));
            row[x] = qRgb((x / 4 + n) & 0xff, (y / 3 + n) & 0xff, ((x + y) / 6 + n) & 0xff);
        }
    }
    painter.drawImage(2700, 1400, photo);
    return image;
}

DocumentState project()
{
    DocumentState state;
    state.id = QStringLiteral("bench");
    state.baseImage = screenshot();
    state.background.enabled = true;
    state.background.kind = BackgroundKind::Gradient;

    QRandomGenerator random(7);
    const AnnotationKind kinds[] = {AnnotationKind::Arrow,     AnnotationKind::Line,
                                    AnnotationKind::Rectangle, AnnotationKind::Ellipse,
                                    AnnotationKind::Text,      AnnotationKind::Highlight,
                                    AnnotationKind::Redaction, AnnotationKind::Pixelate,
                                    AnnotationKind::Step,      AnnotationKind::Blur,
                                    AnnotationKind::Image,     AnnotationKind::Spotlight};
    for (int n = 0; n < 199; ++n) {
        Annotation a;
        a.id = QStringLiteral("object-%1").arg(n);
        a.kind = kinds[n % std::size(kinds)];
        a.bounds = QRectF(random.bounded(3500), random.bounded(1900), 40 + random.bounded(300),
                          30 + random.bounded(200));
        a.stroke = QColor::fromRgb(random.generate() | 0xff000000u);
        switch (a.kind) {
        case AnnotationKind::Arrow:
        case AnnotationKind::Line:
            a.points = {a.bounds.topLeft(), a.bounds.bottomRight()};
            break;
        case AnnotationKind::Text:
            a.text = QStringLiteral("Hinweis Nummer %1: hier klicken").arg(n);
            break;
        case AnnotationKind::Redaction:
            a.fill = Qt::black;
            break;
        case AnnotationKind::Step:
            a.sequenceValue = n;
            break;
        case AnnotationKind::Image: {
            // Inserted pictures: small crops of the screenshot itself.
            a.image = state.baseImage.copy(int(a.bounds.x()), int(a.bounds.y()), 240, 160);
            break;
        }
        default:
            break;
        }
        state.annotations << a;
    }
    Annotation dimension;
    dimension.id = QStringLiteral("dimension");
    dimension.kind = AnnotationKind::Dimension;
    dimension.points = {{200, 2000}, {1400, 2000}, {200, 1950}};
    dimension.dimensionInput = QStringLiteral("30 cm");
    prepareDimension(dimension, state);
    calibrateDimension(state, dimension);
    state.annotations << dimension;
    return state;
}

double medianMs(int rounds, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    QImageReader::setAllocationLimit(256);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    const DocumentState state = project();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.glimmora"));

    QByteArray png;
    const double encode = medianMs(rounds, [&] {
        png.clear();
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "PNG").write(state.baseImage);
    });
    const double decode = medianMs(rounds, [&] {
        QBuffer buffer(&png);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "PNG");
        if (reader.read().isNull())
            std::fprintf(stderr, "baseline decode failed\n");
    });

    bool ok = true;
    const double save = medianMs(rounds, [&] {
        QString error;
        if (!saveProject(path, state, &error)) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
            ok = false;
        }
    });
    const double load = medianMs(rounds, [&] {
        QString error;
        if (!loadProject(path, &error)) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(error));
            ok = false;
        }
    });

    std::printf("project: 3840x2160, %lld annotations (%d pictures), file %.1f MB, base PNG %.1f MB\n",
                static_cast<long long>(state.annotations.size()),
                int(std::count_if(state.annotations.cbegin(), state.annotations.cend(),
                                  [](const Annotation& a) { return a.kind == AnnotationKind::Image; })),
                double(QFileInfo(path).size()) / 1e6, double(png.size()) / 1e6);
    std::printf("median of %d rounds\n", rounds);
    std::printf("PNG encode  %8.1f ms\n", encode);
    std::printf("PNG decode  %8.1f ms\n", decode);
    std::printf("saveProject %8.1f ms  %.2fx encode (goal <= 2x)\n", save, save / encode);
    std::printf("loadProject %8.1f ms  %.2fx decode (goal <= 2x)\n", load, load / decode);
    return ok ? 0 : 1;
}
