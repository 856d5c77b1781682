// Automatic scrolling captures on a real headless KWin and the real AT-SPI
// bus, of the Qt test client's scroll area and of a Firefox page ten
// viewports high: the whole capture's time, its positions and the time per
// position, against what one position needs at least, each part measured
// alone in the same run: one 220 ms settle, two window grabs and one
// scroll-bar move or page command (goal: at most 1.5x). Meanwhile a 1 ms
// timer watches the GUI thread; its longest gap is the longest stall (goal:
// at most 50 ms).

#include "capture/scrollcapturecontroller.h"
#include "platform/linux/capturehelperprotocol.h"
#include "platform/linux/kwincapturebackend.h"
#include "platform/linux/linuxcaptureservicebridge.h"
#include "platform/linux/scrollaccessibilityservice.h"
#include "support/a11yclient.h"
#include "support/atspibus.h"
#include "support/kwincompositor.h"
#include "platform/linux/scrollclients.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>

using namespace glimmora;
using namespace glimmora::test;

namespace {

std::unique_ptr<CaptureBackend> backend()
{
    return std::make_unique<KWinBackendBridge>(
        std::make_unique<KWinCaptureBackend>(QDBusConnection::sessionBus(), capturehelper::screenshotService()));
}

// The parts of one scroll position besides the move, alone: the settling
// pause, then the two window grabs that compare the content.
std::pair<double, double> settleAndGrabTwice(const QString& windowId)
{
    QElapsedTimer part;
    part.start();
    QTest::qWait(220);
    const double settleMs = part.nsecsElapsed() / 1e6;
    std::unique_ptr<CaptureBackend> grabber = backend();
    QSignalSpy grabbed(grabber.get(), &CaptureBackend::completed);
    waitFor([&] { return grabber->status().availability == 1; }, 5000);
    part.restart();
    grabber->requestWindow(QStringLiteral("one"), windowId);
    waitFor([&] { return grabbed.size() >= 1; }, 10000);
    grabber->requestWindow(QStringLiteral("two"), windowId);
    waitFor([&] { return grabbed.size() >= 2; }, 10000);
    return {settleMs, part.nsecsElapsed() / 1e6};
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
    const auto [settleMs, grabsMs] = settleAndGrabTwice(window.id);
    QElapsedTimer part;
    part.start();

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

// The same for a Firefox page of 15 sections, ten viewports high, with one
// page command (a preload step) in place of the scroll-bar move.
int runFirefox()
{
    BrowserSession session;
    QString error;
    bool missing = false;
    // Lines of text down each section, as a real page has, for the frames
    // to be matched by.
    QByteArray html = capturePage(15, 410);
    for (int i = 15; i >= 1; --i) {
        QByteArray lines;
        for (int line = 1; line <= 5; ++line)
            lines += "<p>Zeile " + QByteArray::number(line) + " von Abschnitt " + QByteArray::number(i) + "</p>";
        const QByteArray heading = "<h2>Abschnitt " + QByteArray::number(i) + "</h2>";
        html.replace(heading, QByteArray(heading + lines));
    }
    html.replace("</style>", "p{text-align:center;margin:0 0 28px}</style>");
    if (!session.open(true, html, QRect(20, 20, 1000, 700), &error, &missing)) {
        std::printf("scroll capture (Firefox): %s (%s)\n", missing ? "skipped" : "failed", qPrintable(error));
        return missing ? 0 : 1;
    }
    const WindowCandidate window = session.window;
    ScrollCaptureController controller(ScrollCaptureController::Components{
        std::make_unique<ScrollAccessibilityService>(), std::make_unique<KWinIntegrationBridge>(true), backend()});
    QSignalSpy offered(&controller, &ScrollCaptureController::availableArea);
    QSignalSpy completed(&controller, &ScrollCaptureController::completed);
    QElapsedTimer beat;
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] { longest = std::max(longest, beat.restart()); });
    int positions = 0;
    QObject::connect(&controller, &ScrollCaptureController::progress, [&](const QString& text) {
        if (text.contains(QStringLiteral("Teilbilder")))
            ++positions;
    });
    // A loaded machine can keep Firefox from answering one call in time;
    // the capture is then taken again, twice at most, as a user would.
    double captureMs = 0;
    CaptureOutcome outcome;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QRectF area;
        waitFor([&] {
            offered.clear();
            controller.probe(window);
            waitFor([&] {
                for (const QList<QVariant>& arguments : std::as_const(offered)) {
                    if (!arguments.at(1).toRectF().isNull())
                        area = arguments.at(1).toRectF();
                }
                return !area.isNull();
            }, 10000);
            return !area.isNull();
        }, 90000);
        if (area.isNull()) {
            std::printf("scroll capture (Firefox): no page found\n");
            return 1;
        }
        completed.clear();
        positions = 0;
        longest = 0;
        QElapsedTimer total;
        total.start();
        beat.start();
        probe.start(1);
        controller.start(window.id, area);
        waitFor([&] { return !completed.isEmpty(); }, 300000);
        probe.stop();
        captureMs = total.nsecsElapsed() / 1e6;
        if (completed.isEmpty()) {
            std::printf("scroll capture (Firefox): did not end\n");
            return 1;
        }
        outcome = completed.first().at(0).value<CaptureOutcome>();
        if (!outcome.message.contains(
                QStringLiteral("Die Anwendung stellt keinen eindeutig steuerbaren Scrollbereich bereit.")))
            break;
        std::printf("  attempt %d: %s\n", attempt + 1, qPrintable(outcome.message));
    }
    positions += 2;

    const auto [settleMs, grabsMs] = settleAndGrabTwice(window.id);
    QElapsedTimer part;
    part.start();

    // A page command needs a prepared target of this service's own.
    ScrollDriver driver;
    const ScrollAnswer own = driver.probeUntilIssued(window);
    driver.command(own.target, BrowserScrollCommand::Prepare);
    part.restart();
    const ScrollAnswer step = driver.command(own.target, BrowserScrollCommand::Preload);
    const double commandMs = part.nsecsElapsed() / 1e6;
    driver.command(own.target, BrowserScrollCommand::Restore);

    const double unitMs = settleMs + grabsMs + commandMs;
    const double perPosition = captureMs / positions;
    std::printf("scroll capture (Firefox page): %s, %d x %d%s%s\n",
                outcome.status == CaptureStatus::Captured ? "captured" : "failed", outcome.image.width(),
                outcome.image.height(), outcome.message.isEmpty() ? "" : ": ", qPrintable(outcome.message));
    std::printf("  total %.0f ms, %d positions, %.0f ms per position\n", captureMs, positions, perPosition);
    std::printf("  one position alone: settle %.0f ms + two grabs %.0f ms + one page command %.0f ms%s = %.0f ms\n",
                settleMs, grabsMs, commandMs, step.status == ScrollStatus::Success ? "" : " (refused)", unitMs);
    std::printf("  ratio %.2fx (goal <= 1.5x), longest GUI stall %lld ms (goal <= 50 ms)\n", perPosition / unitMs,
                longest);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Each row runs in a program of its own, with a KWin and an
    // accessibility bus of its own.
    const QByteArray row = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (row != "--range" && row != "--firefox") {
        QCoreApplication app(argc, argv);
        int status = 0;
        for (const char* each : {"--range", "--firefox"}) {
            QProcess bench;
            bench.setProcessChannelMode(QProcess::ForwardedChannels);
            bench.start(QCoreApplication::applicationFilePath(), {QLatin1String(each)});
            if (!bench.waitForFinished(-1) || bench.exitStatus() != QProcess::NormalExit || bench.exitCode() != 0)
                status = 1;
        }
        return status;
    }
    const int launcher = runAsKWinClient(argc, argv, row == "--range" ? QSize(1024, 768) : QSize(1280, 960));
    if (launcher >= 0)
        return launcher;
    QApplication app(argc, argv);
    return row == "--range" ? run() : runFirefox();
}
