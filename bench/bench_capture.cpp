// Workspace captures at 1920 × 1080 from a real headless KWin through
// KWinCaptureBackend, directly and through the built framesnare: prints the
// median of each and what the helper path costs relative to the direct one.
// Goal: the helper path costs at most 1.3 times the direct path.

#include "benchstats.h"
#include "platform/linux/capturehelperprotocol.h"
#include "platform/linux/kwincapturebackend.h"
#include "support/kwincompositor.h"
#include "support/testsession.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace glimmora;

namespace {

using bench::median;

constexpr int runs = 20;
constexpr int warmUps = 2;
// The compositor is started with this size, and capture() rejects an image of any other size.
const QSize outputSize(1920, 1080);
// Used both to open the pattern window and to search for it, so the two cannot drift apart.
const QSize patternSize(480, 270);

// Status 0 means undecided and keeps the wait going, for five seconds at most; any other value
// ends it, and only 1 counts as success. Events are processed meanwhile so that the backend's
// replies can arrive.
bool waitAvailable(KWinCaptureBackend& backend)
{
    const QDeadlineTimer deadline(5000);
    while (backend.status().availability == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return backend.status().availability == 1;
}

// One capture; its time in milliseconds, or a negative value on failure.
double capture(KWinCaptureBackend& backend, bool checkPixels)
{
    QEventLoop loop;
    CaptureOutcome outcome;
    const QString id = requestId();
    const auto connection = QObject::connect(&backend, &KWinCaptureBackend::completed,
                                             [&](const QString& done, const CaptureOutcome& result, double) {
                                                 // Completions of other requests are ignored, such as
                                                 // a late one from a capture that had timed out.
                                                 if (done == id) {
                                                     outcome = result;
                                                     loop.quit();
                                                 }
                                             });
    // On a timeout the outcome still has its empty image, so the size check below reports a
    // failure. With the loop as context object, the timer dies with it when the function returns
    // earlier.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    backend.request(id, {}, false);
    // The backend may complete inside request(). quit() has no effect on a loop not yet running,
    // so entering it then would wait out the full 20 seconds.
    if (outcome.status != CaptureStatus::Captured && outcome.message.isEmpty())
        loop.exec();
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    // The lambda refers to locals of this function while the backend lives on, so a later
    // completion must not reach it.
    QObject::disconnect(connection);
    if (outcome.status != CaptureStatus::Captured || outcome.image.size() != outputSize) {
        std::fprintf(stderr, "capture failed: %s\n", qPrintable(outcome.message));
        return -1;
    }
    // Runs after the time was taken, so searching the pixels costs the measurement nothing.
    if (checkPixels && !test::findPattern(outcome.image, patternSize).isValid()) {
        std::fprintf(stderr, "the capture does not show the pattern window\n");
        return -1;
    }
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    // Zero or more is an exit code: this process was started in the window's role. Asking first
    // keeps it from starting a compositor of its own.
    const int client = test::runPatternWindowIfRequested(argc, argv);
    if (client >= 0)
        return client;
    test::prepareTestProcess();
    QGuiApplication app(argc, argv);

    if (test::KWinCompositor::installedExecutable().isEmpty()) {
        std::fprintf(stderr, "kwin_wayland is not installed\n");
        return 1;
    }
    // Declared before both backends and so destroyed after them; the compositor outlives its
    // users.
    test::KWinCompositor kwin(outputSize);
    QString error;
    if (!kwin.start(&error) || kwin.showPatternWindow(patternSize, &error) <= 0) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    KWinCaptureBackend direct(QDBusConnection::sessionBus(), capturehelper::screenshotService(), QString());
    KWinCaptureBackend helper(QDBusConnection::sessionBus(), capturehelper::screenshotService(),
                              QStringLiteral(GLIMMORA_BUILD_DIR "/src/platform/linux/helpers/framesnare"));
    if (!waitAvailable(direct) || !waitAvailable(helper)) {
        std::fprintf(stderr, "KWin's screenshot interface is not available\n");
        return 1;
    }

    // Until the pattern window is on screen; then a few rounds unmeasured.
    const QDeadlineTimer shown(5000);
    // Failures are expected here until the window appears, and each prints its message. The
    // deadline is checked only after a failed attempt, so at least one capture is tried.
    while (capture(direct, true) < 0) {
        if (shown.hasExpired())
            return 1;
    }
    for (int i = 0; i < warmUps; ++i) {
        if (capture(direct, false) < 0 || capture(helper, false) < 0)
            return 1;
    }

    // Alternating, so that both paths see the same machine.
    std::vector<double> directTimes;
    std::vector<double> helperTimes;
    for (int i = 0; i < runs; ++i) {
        // Both times are kept or the run ends, so each list holds exactly 20 values and no failed
        // capture enters a median.
        const double d = capture(direct, true);
        const double h = capture(helper, true);
        if (d < 0 || h < 0)
            return 1;
        directTimes.push_back(d);
        helperTimes.push_back(h);
    }
    const double directMedian = median(directTimes);
    const double helperMedian = median(helperTimes);
    std::printf("workspace capture %dx%d, %d runs each\n", outputSize.width(), outputSize.height(), runs);
    std::printf("direct   median %.1f ms (min %.1f, max %.1f)\n", directMedian,
                *std::min_element(directTimes.begin(), directTimes.end()),
                *std::max_element(directTimes.begin(), directTimes.end()));
    std::printf("helper   median %.1f ms (min %.1f, max %.1f)\n", helperMedian,
                *std::min_element(helperTimes.begin(), helperTimes.end()),
                *std::max_element(helperTimes.begin(), helperTimes.end()));
    // Medians of 40 ms and 50 ms would give 1.25 and meet the goal. The ratio is only printed and
    // does not affect the exit code.
    std::printf("helper / direct %.2f (goal at most 1.30)\n", helperMedian / directMedian);
    return 0;
}
