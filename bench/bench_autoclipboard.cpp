// What the editor's automatic clipboard copy after an edit costs the GUI
// thread, for a 3840 × 2160 document under 200 annotations, against one
// `renderDocument` of the same document. The rendering runs on the pool, so
// the GUI thread's share has the goal of at most 0.1 times the rendering.
// The GUI thread's share is the time it spends handling events from the
// edit until the finished image is on the clipboard.

#include "benchstats.h"
#include "app/settings.h"
#include "busydocument.h"
#include "capture/captureservice.h"
#include "document/document.h"
#include "document/render.h"
#include "studio/mainwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace glimmora;

namespace {

using bench::median;

constexpr int runs = 7;

class IdleCaptureService : public CaptureService
{
public:
    CaptureCapabilities capabilities() const override { return {}; }
    void refreshCapabilities() override {}
    void requestCapture(const CaptureRequest&) override {}
    void cancel(const QString&) override {}
};

// Handles events until `done`, summing only the time spent handling them.
template<typename Predicate>
double busyUntil(Predicate done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    double busy = 0;
    QElapsedTimer clock;
    while (!done() && !deadline.hasExpired()) {
        clock.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        busy += double(clock.nsecsElapsed()) / 1e6;
        QThread::usleep(200);
    }
    return done() ? busy : -1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir profile;
    isolateSettings(profile.path());
    QSettings().setValue(QStringLiteral("preferences/autoClipboard"), true);

    IdleCaptureService service;
    MainWindow window(service, nullptr, nullptr, nullptr, nullptr, nullptr, profile.path());
    window.show();
    const DocumentState busy = bench::busyDocument();
    QString refusal;
    QObject::connect(&window.document(), &Document::operationFailed,
                     [&refusal](const QString& message) { refusal = message; });
    if (!window.document().reset(busy)) {
        std::fprintf(stderr, "the document was refused: %s\n", qPrintable(refusal));
        return 1;
    }

    std::vector<double> renders;
    std::vector<double> guiShares;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const QImage rendered = renderDocument(busy);
        renders.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (rendered.isNull()) {
            std::fprintf(stderr, "the document did not render\n");
            return 1;
        }

        // The document change lets the automatic copy follow 180 ms later.
        QGuiApplication::clipboard()->clear();
        QCoreApplication::processEvents();
        window.document().setCrop(QRect(0, 0, busy.baseImage.width() - i - 1, busy.baseImage.height()));
        const double share = busyUntil([] { return !QGuiApplication::clipboard()->image().isNull(); }, 30000);
        if (share < 0) {
            std::fprintf(stderr, "the automatic copy did not arrive\n");
            return 1;
        }
        guiShares.push_back(share);
    }
    std::printf("automatic clipboard, 3840x2160 with 200 annotations, %d runs\n", runs);
    std::printf("renderDocument on the GUI thread  median %7.1f ms\n", median(renders));
    std::printf("GUI thread during the auto copy   median %7.1f ms\n", median(guiShares));
    std::printf("share / render %.3f (goal at most 0.100)\n", median(guiShares) / median(renders));
    return 0;
}
