// Automatic scrolling capture of the Qt test client's scroll area on a real
// headless KWin and the real AT-SPI bus: the whole capture's time, its
// positions and the time per position, against what one position needs at
// least, each part measured alone in the same run: one 220 ms settle, two
// window grabs and one scroll-bar move (goal: at most 1.5x). Meanwhile a
// 1 ms timer watches the GUI thread; its longest gap is the longest stall
// (goal: at most 50 ms).

#include "capture/scrollcapturecontroller.h"
#include "platform/linux/capturehelperprotocol.h"
#include "platform/linux/kwincapturebackend.h"
#include "platform/linux/linuxcaptureservicebridge.h"
#include "platform/linux/scrollaccessibilityservice.h"
#include "support/a11yclient.h"
#include "support/atspibus.h"
#include "support/kwincompositor.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace glimmora;
using namespace glimmora::test;

namespace {

template<typename Predicate>
bool waitFor(Predicate done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

WindowCandidate windowOf(qint64 pid)
{
    KWinIntegration kwin;
    QSignalSpy ready(&kwin, &KWinIntegration::catalogReady);
    kwin.requestCatalog(QStringLiteral("bench"));
    if (!ready.wait(6000))
        return {};
    for (const WindowCandidate& window : ready.first().at(1).value<QList<WindowCandidate>>()) {
        if (window.pid == pid && !window.transientOverlay)
            return window;
    }
    return {};
}

std::unique_ptr<CaptureBackend> backend()
{
    return std::make_unique<KWinBackendBridge>(
        std::make_unique<KWinCaptureBackend>(QDBusConnection::sessionBus(), capturehelper::screenshotService()));
}

int run()
{
    AtSpiLauncher launcher;
    QString error;
    if (!launcher.start(&error)) {
        std::printf("scroll capture: skipped (%s)\n", qPrintable(error));
        return 0;
    }
    A11yClientReport report;
    std::unique_ptr<QProcess> client = startA11yClient({}, QProcessEnvironment::systemEnvironment(), &report);
    const QRect frame(160, 60, 600, 480);
    // KWin may not know the window yet when it first shows; place it again
    // until it is where it should be.
    const auto placed = [&] {
        return placeWindow(report.pid, frame, &error)
            && waitFor([&] { return windowOf(report.pid).frameGeometry == QRectF(frame); }, 5000);
    };
    if (!client || !waitFor(placed, 40000)) {
        std::printf("scroll capture: the test client did not show (%s)\n", qPrintable(error));
        return 1;
    }
    const WindowCandidate window = windowOf(report.pid);

    ScrollCaptureController controller(ScrollCaptureController::Components{
        std::make_unique<ScrollAccessibilityService>(), std::make_unique<KWinIntegrationBridge>(true), backend()});
    QSignalSpy offered(&controller, &ScrollCaptureController::availableArea);
    QSignalSpy completed(&controller, &ScrollCaptureController::completed);
    QRectF area;
    waitFor([&] {
        offered.clear();
        controller.probe(window);
        waitFor([&] { return !offered.isEmpty(); }, 10000);
        area = offered.isEmpty() ? QRectF() : offered.last().at(1).toRectF();
        return !area.isNull();
    }, 60000);
    if (area.isNull()) {
        std::printf("scroll capture: no scroll area found\n");
        return 1;
    }

    // The GUI thread's longest gap while the capture runs.
    QElapsedTimer beat;
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, beat.restart());
    });
    int positions = 0;
    QObject::connect(&controller, &ScrollCaptureController::progress, [&](const QString& text) {
        if (text.contains(QStringLiteral("Teilbilder")))
            ++positions;
    });
    QElapsedTimer total;
    total.start();
    beat.start();
    probe.start(1);
    controller.start(window.id, area);
    waitFor([&] { return !completed.isEmpty(); }, 180000);
    probe.stop();
    const double captureMs = total.nsecsElapsed() / 1e6;
    if (completed.isEmpty()) {
        std::printf("scroll capture: did not end\n");
        return 1;
    }
    const CaptureOutcome outcome = completed.first().at(0).value<CaptureOutcome>();
    // The anchors are positions too.
    positions += 2;

    // One position's parts, alone.
    QElapsedTimer part;
    part.start();
    QTest::qWait(220);
    const double settleMs = part.nsecsElapsed() / 1e6;

    std::unique_ptr<CaptureBackend> grabber = backend();
    QSignalSpy grabbed(grabber.get(), &CaptureBackend::completed);
    waitFor([&] { return grabber->status().availability == 1; }, 5000);
    part.restart();
    grabber->requestWindow(QStringLiteral("one"), window.id);
    waitFor([&] { return grabbed.size() >= 1; }, 10000);
    grabber->requestWindow(QStringLiteral("two"), window.id);
    waitFor([&] { return grabbed.size() >= 2; }, 10000);
    const double grabsMs = part.nsecsElapsed() / 1e6;

    // The move needs a target this service issued itself.
    ScrollAccessibilityService service;
    QSignalSpy probed(&service, &ScrollAccessibilityService::probed);
    service.probe(QStringLiteral("probe"), window);
    waitFor([&] { return !probed.isEmpty(); }, 20000);
    const ScrollTarget own = probed.isEmpty() ? ScrollTarget() : probed.first().at(1).value<ScrollTarget>();
    QSignalSpy moved(&service, &ScrollAccessibilityService::positioned);
    part.restart();
    service.setPosition(QStringLiteral("move"), own, own.minimum + (own.maximum - own.minimum) / 2);
    waitFor([&] { return !moved.isEmpty(); }, 10000);
    const double moveMs = part.nsecsElapsed() / 1e6;
    service.setPosition(QStringLiteral("back"), own, own.value);
    waitFor([&] { return moved.size() >= 2; }, 10000);

    const double unitMs = settleMs + grabsMs + moveMs;
    const double perPosition = captureMs / positions;
    std::printf("scroll capture (Qt scroll bar): %s, %d x %d\n",
                outcome.status == CaptureStatus::Captured ? "captured" : qPrintable(outcome.message),
                outcome.image.width(), outcome.image.height());
    std::printf("  total %.0f ms, %d positions, %.0f ms per position\n", captureMs, positions, perPosition);
    std::printf("  one position alone: settle %.0f ms + two grabs %.0f ms + one move %.0f ms = %.0f ms\n", settleMs,
                grabsMs, moveMs, unitMs);
    std::printf("  ratio %.2fx (goal <= 1.5x), longest GUI stall %lld ms (goal <= 50 ms)\n", perPosition / unitMs,
                longest);
    stopA11yClient(client.get());
    launcher.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int launcher = runAsKWinClient(argc, argv, QSize(1024, 768));
    if (launcher >= 0)
        return launcher;
    QApplication app(argc, argv);
    return run();
}
