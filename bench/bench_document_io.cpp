// The editor window's file jobs on a 3840 x 2160 picture and a project of
// that size with 200 annotations:
//   - loadImage until its "import-success" line, against a plain
//     QImageReader decode of the same PNG (goal <= 1.3x);
//   - saveProjectTo until it reports, against saveProject called directly
//     (goal <= 1.1x);
//   - the longest stall of the GUI thread during an open, a save, an export
//     and a recovery write, against that job's duration (goal <= 0.1x), of
//     the shown window, up to 150 ms after the job (the paint of its result
//     included); an open stalls it at most 50 ms.
//
//   bench_document_io [rounds]      (default 5; the median of the rounds counts)

#include "capture/captureservice.h"
#include "document/document.h"
#include "document/projectwriter.h"
#include "studio/mainwindow.h"
#include "studio/documentsession_p.h"
#include "projectbench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace glimmora;
using namespace Qt::Literals::StringLiterals;

namespace {

class IdleCaptureService : public CaptureService
{
public:
    CaptureCapabilities capabilities() const override { return {}; }
    void refreshCapabilities() override {}
    void requestCapture(const CaptureRequest&) override {}
    void cancel(const QString&) override {}
};

// One job's figures: how long it took and the longest time the GUI thread
// went without running its event loop meanwhile.
struct Run {
    double ms = 0;
    double stallMs = 0;
};

// How long after a job the GUI thread is still watched.
constexpr qint64 kSettleMs = 150;

// Watches the event loop with a 1 ms timer from `start` until the job is
// handled.
class Watch
{
public:
    Watch()
    {
        m_ticker.setInterval(1);
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_sinceTick.start();
        m_ticker.start();
    }
    // Queued, so whatever the window does after its own signal counts.
    void finish()
    {
        QTimer::singleShot(0, [this] { m_done = true; });
    }
    // The job's time ends when it is handled; stalls are watched a little
    // longer, so that the paint of its result counts as part of the job.
    Run wait()
    {
        while (!m_done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        tick();
        const double ms = double(m_clock.nsecsElapsed()) / 1e6;
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < kSettleMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        tick();
        m_ticker.stop();
        return {ms, m_stall};
    }

private:
    void tick()
    {
        m_stall = std::max(m_stall, double(m_sinceTick.nsecsElapsed()) / 1e6);
        m_sinceTick.restart();
    }
    QTimer m_ticker;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceTick;
    double m_stall = 0;
    bool m_done = false;
};

// Starts `start`, which calls `finish` once the job is handled.
Run measure(const std::function<void(std::function<void()> finish)>& start)
{
    Watch watch;
    watch.start();
    start([&watch] { watch.finish(); });
    return watch.wait();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double medianTime(const std::vector<Run>& runs)
{
    std::vector<double> times;
    for (const Run& run : runs)
        times.push_back(run.ms);
    return median(times);
}

// Runs `finish` the next time the window's busy state ends.
void onIdle(MainWindow& window, std::function<void()> finish)
{
    auto* context = new QObject(&window);
    QObject::connect(&window, &MainWindow::busyChanged, context, [context, finish](bool busy) {
        if (!busy) {
            context->deleteLater();
            finish();
        }
    });
}

// Types `path` into the next file dialog and confirms it.
void answerFileDialog(const QString& path)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        dialog->selectNameFilter(u"PNG (*.png)"_s);
        if (auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s))
            name->setText(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    poll->start();
}

void print(const char* name, const std::vector<Run>& runs, bool opening = false)
{
    std::vector<double> times, stalls, shares;
    for (const Run& run : runs) {
        times.push_back(run.ms);
        stalls.push_back(run.stallMs);
        shares.push_back(run.stallMs / run.ms);
    }
    std::printf("%-16s %8.1f ms, longest GUI stall %6.1f ms = %.3fx (goal <= 0.1x), worst round %6.1f ms%s\n",
                name, median(times), median(stalls), median(shares), *std::max_element(stalls.begin(), stalls.end()),
                opening ? " (goal <= 50 ms)" : "");
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    // Settings and data of a throw-away profile, never the user's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s)));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(u"data"_s)));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QImageReader::setAllocationLimit(256);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    const DocumentState state = bench::project();
    const QString picture = dir.filePath(u"picture.png"_s);
    const QString projectFile = dir.filePath(u"project.glimmora"_s);
    const QString direct = dir.filePath(u"direct.glimmora"_s);
    QString error;
    if (!state.baseImage.save(picture, "PNG") || !saveProject(projectFile, state, &error)) {
        std::fprintf(stderr, "cannot write the inputs: %s\n", qPrintable(error));
        return 1;
    }

    IdleCaptureService service;
    MainWindow window(service, nullptr, nullptr, nullptr, nullptr, nullptr, dir.filePath(u"appdata"_s));
    // Shown, as the user has it: the canvas paints what each job produced.
    window.resize(1600, 1000);
    window.show();
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    bool ok = true;

    std::vector<double> decodes, saves;
    std::vector<Run> opens, projectOpens, projectSaves, exports, recoveries;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        if (QImageReader(picture).read().isNull())
            ok = false;
        decodes.push_back(double(clock.nsecsElapsed()) / 1e6);

        // A clean document each time, so no question holds up the open.
        documentSessionForTesting(window).started(false, QDateTime::currentDateTime());
        window.document().undoStack()->setClean();
        opens.push_back(measure([&](std::function<void()> finish) {
            onIdle(window, finish);
            window.loadImage(picture, false);
        }));
        ok = ok && window.documentState().baseImage.size() == state.baseImage.size();

        projectOpens.push_back(measure([&](std::function<void()> finish) {
            onIdle(window, finish);
            window.loadImage(projectFile, false);
        }));
        ok = ok && window.documentState().annotations.size() == state.annotations.size();

        clock.restart();
        ok = saveProject(direct, window.documentState(), &error) && ok;
        saves.push_back(double(clock.nsecsElapsed()) / 1e6);
        projectSaves.push_back(measure([&](std::function<void()> finish) {
            window.saveProjectTo(dir.filePath(u"saved%1.glimmora"_s.arg(round)), [&ok, finish](bool saved) {
                ok = ok && saved;
                finish();
            });
        }));

        const QString exported = dir.filePath(u"export%1.png"_s.arg(round));
        answerFileDialog(exported);
        // The dialog is the user's time: the job counts from its start.
        Watch watch;
        auto* context = new QObject;
        QObject::connect(&window, &MainWindow::busyChanged, context, [&watch, context](bool busy) {
            if (busy)
                watch.start();
            else {
                watch.finish();
                context->deleteLater();
            }
        });
        window.chooseExport();
        if (!window.isBusy()) {
            std::fprintf(stderr, "the export did not start\n");
            return 1;
        }
        const Run exportRun = watch.wait();
        exports.push_back(exportRun);
        ok = ok && QFileInfo(exported).size() > 0;

        // Unsaved work for the recovery copy.
        Annotation box;
        box.id = u"recovery-%1"_s.arg(round);
        box.kind = AnnotationKind::Rectangle;
        box.bounds = QRectF(10, 10, 200, 100);
        ok = window.document().addAnnotation(box) && ok;
        recoveries.push_back(measure([&](std::function<void()> finish) {
            window.recoverPeriodically();
            auto* poll = new QTimer;
            poll->setInterval(1);
            QObject::connect(poll, &QTimer::timeout, poll, [poll, &window, finish] {
                if (!window.documentSession().recoveryWriting()) {
                    poll->deleteLater();
                    finish();
                }
            });
            poll->start();
        }));
        ok = ok && QFileInfo::exists(window.recoveryPath());
    }

    const double decode = median(decodes);
    const double save = median(saves);
    std::printf("picture 3840x2160 PNG %.1f MB; project %lld annotations, %.1f MB; median of %d rounds\n",
                double(QFileInfo(picture).size()) / 1e6, static_cast<long long>(state.annotations.size()),
                double(QFileInfo(projectFile).size()) / 1e6, rounds);
    std::printf("QImageReader     %8.1f ms\n", decode);
    const double open = medianTime(opens);
    std::printf("loadImage        %8.1f ms  %.2fx decode (goal <= 1.3x)\n", open, open / decode);
    std::printf("saveProject      %8.1f ms\n", save);
    const double saveTo = medianTime(projectSaves);
    std::printf("saveProjectTo    %8.1f ms  %.2fx saveProject (goal <= 1.1x)\n", saveTo, saveTo / save);
    print("open picture", opens, true);
    print("open project", projectOpens, true);
    print("save project", projectSaves);
    print("export PNG", exports);
    print("recovery write", recoveries);
    if (!ok)
        std::fprintf(stderr, "a job failed\n");
    return ok ? 0 : 1;
}
