// Element regions: what reading a window's accessible elements costs beyond
// the bare round trips it needs, and what checking their pixels costs
// beside one comparison of the two images.
//
// 1. The Qt test client with 300 extra widgets on a private X server and the
//    real AT-SPI bus: one readRegions against as many bare GetExtents round
//    trips on one connection as the scan sent calls (goal: at most 1.3x).
// 2. The same on Firefox showing a page of 120 buttons.
// 3. 256 element regions on a 3840x2160 window image checked against one
//    memcmp of the two images (goal: at most 3x).
//
// Each figure is the best of several rounds, so a busy machine shows less.

#include "platform/linux/accessibilitybus.h"
#include "platform/linux/elementaccessibility_p.h"
#include "platform/linux/elementpixelcheck.h"
#include "atspitoplevels.h"
#include "support/a11yclient.h"
#include "support/atspibus.h"
#include "support/testsession.h"
#include "xvfbsession.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <optional>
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

// The one-minute load average, printed beside each figure: the round trips
// depend on how soon the applications get a processor.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

// Waits until readRegions gives `enough` regions of `window`, then measures
// one readRegions against as many bare GetExtents round trips, on one
// connection made once, as the scan sent calls. False when the tree did not
// appear.
bool compareWithRoundTrips(const char* label, const WindowCandidate& window, qsizetype enough, int readyMs)
{
    const auto cancel = std::make_shared<std::atomic_bool>(false);
    Regions regions;
    int calls = 0;
    const auto hasElement = [&] {
        return std::any_of(regions.cbegin(), regions.cend(),
                           [](const CaptureRegionCandidate& r) { return r.kind == CaptureRegionCandidate::Element; });
    };
    const QDeadlineTimer ready(readyMs);
    while (!(regions.size() >= enough && hasElement()) && !ready.hasExpired()) {
        regions = elementreader::readRegions(QString(), window, cancel, &calls);
        QThread::msleep(100);
    }
    if (!hasElement()) {
        std::printf("%s: the tree did not appear\n", label);
        return false;
    }

    // Only reads that gave the whole list count: a live browser now and then
    // answers a call with an error, which ends that read early.
    double readMs = 1e30;
    int whole = 0;
    for (int round = 0; round < 7; ++round) {
        int sent = 0;
        QElapsedTimer timer;
        timer.start();
        const Regions read = elementreader::readRegions(QString(), window, cancel, &sent);
        const double ms = timer.nsecsElapsed() / 1e6;
        if (read.size() == regions.size()) {
            ++whole;
            readMs = std::min(readMs, ms);
        }
    }
    const double readLoad = loadAverage();
    if (whole == 0) {
        std::printf("%s: no read gave the whole list again\n", label);
        return false;
    }

    // The same number of the cheapest call the scan makes, one at a time.
    const CaptureRegionCandidate element = *std::find_if(regions.cbegin(), regions.cend(), [](const CaptureRegionCandidate& r) {
        return r.kind == CaptureRegionCandidate::Element;
    });
    const QString address = captureAccessibilityBusAddress(QString(), cancel);
    const QString name = QStringLiteral("glimmora-bench-extents");
    double bareMs = 0;
    {
        const QDBusConnection connection = QDBusConnection::connectToBus(address, name);
        const QString service = element.id.section(QLatin1Char('/'), 0, 0);
        const QString path = element.id.mid(service.size());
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
    std::printf("%s: %lld regions, %d calls sent; readRegions %.1f ms (best of %d whole reads of 7; load %.1f), bare "
                "GetExtents x%d %.1f ms (load %.1f): %.2fx (goal <= 1.3)\n",
                label, qlonglong(regions.size()), calls, readMs, whole, readLoad, calls, bareMs, loadAverage(),
                readMs / bareMs);
    return true;
}

int benchReader()
{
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
    const bool done = compareWithRoundTrips("reader (Qt client, 300 widgets)", window, 256, 30000);
    stopA11yClient(client.get());
    return done ? 0 : 1;
}

// Firefox on the same X server with a page of many controls.
int benchFirefox()
{
    const QString firefox = QStandardPaths::findExecutable(QStringLiteral("firefox-esr"));
    if (firefox.isEmpty()) {
        std::printf("reader (Firefox): skipped (firefox-esr is not installed)\n");
        return 0;
    }
    QTemporaryDir profile;
    QFile prefs(profile.filePath(QStringLiteral("user.js")));
    QFile page(profile.filePath(QStringLiteral("page.html")));
    if (!prefs.open(QIODevice::WriteOnly) || !page.open(QIODevice::WriteOnly)) {
        std::printf("reader (Firefox): no profile directory\n");
        return 1;
    }
    prefs.write("user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                "user_pref(\"browser.sessionstore.resume_from_crash\", false);\n"
                "user_pref(\"app.update.auto\", false);\n");
    prefs.close();
    QByteArray html = "<!DOCTYPE html><html><body><main><h1>Seite</h1>";
    for (int i = 0; i < 120; ++i)
        html += "<button>Knopf " + QByteArray::number(i) + "</button>";
    html += "</main></body></html>";
    page.write(html);
    page.close();

    QProcess browser;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MOZ_ENABLE_WAYLAND"), QStringLiteral("0"));
    browser.setProcessEnvironment(environment);
    browser.setStandardOutputFile(QProcess::nullDevice());
    browser.setStandardErrorFile(QProcess::nullDevice());
    browser.start(firefox, {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"), QStringLiteral("--profile"),
                            profile.path(), QStringLiteral("-width"), QStringLiteral("1000"), QStringLiteral("-height"),
                            QStringLiteral("700"), QUrl::fromLocalFile(page.fileName()).toString()});
    if (!browser.waitForStarted()) {
        std::printf("reader (Firefox): did not start\n");
        return 1;
    }
    const auto stop = qScopeGuard([&] {
        browser.terminate();
        if (!browser.waitForFinished(10000)) {
            browser.kill();
            browser.waitForFinished();
        }
    });
    // No window manager: the frame is where Firefox's window says it is.
    QRectF frame;
    const QDeadlineTimer mapped(60000);
    while ((frame = QRectF(topLevelOnScreen(browser.processId()))).isEmpty() && !mapped.hasExpired())
        QThread::msleep(300);
    WindowCandidate window;
    window.id = QStringLiteral("{8d2c4b6a-1e3f-4a5b-9c7d-2e4f6a8b0c1d}");
    window.frameGeometry = window.clientGeometry = window.bufferGeometry = frame;
    window.pid = browser.processId();
    return compareWithRoundTrips("reader (Firefox, 120 buttons)", window, 100, 60000) ? 0 : 1;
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
                "%.2fx (goal <= 3; load %.1f)\n",
                int(format), qlonglong(offered), checkMs, memcmpMs, checkMs / memcmpMs, loadAverage());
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
    AtSpiLauncher launcher;
    QString error;
    if (!launcher.start(&error)) {
        std::printf("reader: skipped (%s)\n", qPrintable(error));
        return 0;
    }
    const int qt = benchReader();
    const int gecko = benchFirefox();
    return qt | gecko;
}
