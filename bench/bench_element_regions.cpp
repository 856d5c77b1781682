// Element regions: what reading a window's accessible elements costs beyond
// the bare round trips it needs, and what checking their pixels costs
// beside one comparison of the two images.
//
// 1. The Qt test client with 300 extra widgets on a private X server and the
//    real AT-SPI bus: one readRegions against as many bare GetExtents round
//    trips on one connection as the scan sent calls (goal: at most 1.3x).
// 2. 256 element regions on a 3840x2160 window image checked against one
//    memcmp of the two images (goal: at most 3x).
//
// Each figure is the best of several rounds, so a busy machine shows less.

#include "platform/linux/accessibilitybus.h"
#include "platform/linux/elementaccessibility_p.h"
#include "platform/linux/elementpixelcheck.h"
#include "support/a11yclient.h"
#include "support/atspibus.h"
#include "support/testsession.h"
#include "xvfbsession.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace glimmora;
using namespace glimmora::test;

namespace {

using Regions = QList<CaptureRegionCandidate>;

template<typename Work>
double bestMs(int rounds, Work work)
{
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

int benchReader()
{
    AtSpiLauncher launcher;
    QString error;
    if (!launcher.start(&error)) {
        std::printf("reader: skipped (%s)\n", qPrintable(error));
        return 0;
    }
    A11yClientReport report;
    std::unique_ptr<QProcess> client =
        startA11yClient({QStringLiteral("--widgets"), QStringLiteral("300")}, QProcessEnvironment::systemEnvironment(), &report);
    if (!client) {
        std::printf("reader: the test client did not start\n");
        return 1;
    }
    WindowCandidate window;
    window.id = QStringLiteral("{3c9b1f7e-5d2a-4c1b-9e8f-0a1b2c3d4e5f}");
    window.frameGeometry = window.clientGeometry = window.bufferGeometry = report.client;
    window.pid = report.pid;

    const auto cancel = std::make_shared<std::atomic_bool>(false);
    Regions regions;
    int calls = 0;
    const QDeadlineTimer ready(30000);
    while (regions.size() < 256 && !ready.hasExpired()) {
        regions = elementreader::readRegions(QString(), window, cancel, &calls);
        QThread::msleep(100);
    }
    if (regions.isEmpty()) {
        std::printf("reader: the client's tree did not appear\n");
        stopA11yClient(client.get());
        return 1;
    }

    const double readMs = bestMs(7, [&] { elementreader::readRegions(QString(), window, cancel, &calls); });

    // The same number of the cheapest call the scan makes, on one
    // connection that is made once.
    const QString address = captureAccessibilityBusAddress(QString(), cancel);
    const QString name = QStringLiteral("glimmora-bench-extents");
    double bareMs = 0;
    {
        const QDBusConnection connection = QDBusConnection::connectToBus(address, name);
        const QString service = regions.constFirst().id.section(QLatin1Char('/'), 0, 0);
        const QString path = regions.constFirst().id.mid(service.size());
        bareMs = bestMs(7, [&] {
            for (int i = 0; i < calls; ++i) {
                QDBusMessage message = QDBusMessage::createMethodCall(service, path, atspi::componentInterface,
                                                                      QStringLiteral("GetExtents"));
                message << atspi::windowCoordinates;
                connection.call(message, QDBus::Block, 150);
            }
        });
    }
    QDBusConnection::disconnectFromBus(name);
    stopA11yClient(client.get());
    std::printf("reader (Qt client, 300 widgets): %lld regions, %d calls; readRegions %.1f ms, bare GetExtents x%d "
                "%.1f ms: %.2fx (goal <= 1.3)\n",
                qlonglong(regions.size()), calls, readMs, calls, bareMs, readMs / bareMs);
    return 0;
}

void benchPixelCheck(QImage::Format format)
{
    const QSize size(3840, 2160);
    QImage shown(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(shown.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xff000000u | quint32((x * 7) ^ (y * 13)) * 2654435761u >> 8;
    }
    shown = shown.convertToFormat(format);
    const QImage fresh = shown.copy();
    const QRectF frame(0, 0, 1920, 1080); // scale 2
    Regions candidates;
    for (int i = 0; i < 256; ++i) {
        // A control grid of 16 x 16 buttons plus their rows and panels.
        const QRectF rect((i % 16) * 120.0, (i / 16) * 67.0, 110, 60);
        candidates.append(CaptureRegionCandidate{QString::number(i), rect, CaptureRegionCandidate::Element, QRect()});
    }
    const WindowPixelMap pixelsOf = [frame](const QRectF& r, const QSize& s) {
        const double sx = s.width() / frame.width(), sy = s.height() / frame.height();
        return QRect(QPoint(int(std::floor(r.x() * sx)), int(std::floor(r.y() * sy))),
                     QPoint(int(std::ceil(r.right() * sx)) - 1, int(std::ceil(r.bottom() * sy)) - 1));
    };
    qsizetype offered = 0;
    const double checkMs = bestMs(9, [&] {
        offered = verifiedElementRegions(shown, fresh, {}, candidates, frame, pixelsOf).size();
    });
    volatile int sink = 0;
    const double memcmpMs = bestMs(9, [&] {
        sink = std::memcmp(shown.constBits(), fresh.constBits(), size_t(shown.sizeInBytes()));
    });
    std::printf("pixel check (256 regions, 3840x2160, format %d): %lld offered; %.2f ms against one memcmp %.2f ms: "
                "%.2fx (goal <= 3)\n",
                int(format), qlonglong(offered), checkMs, memcmpMs, checkMs / memcmpMs);
}

} // namespace

int main(int argc, char** argv)
{
    prepareTestProcess();
    const bool display = startXvfb();
    QApplication app(argc, argv);
    benchPixelCheck(QImage::Format_ARGB32);
    benchPixelCheck(QImage::Format_RGB32);
    benchPixelCheck(QImage::Format_ARGB32_Premultiplied);
    if (!display) {
        std::printf("reader: skipped (no X server)\n");
        return 0;
    }
    return benchReader();
}
