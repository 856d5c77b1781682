// The archive views on the benchmark archive (5,000 image and 200 video
// entries with real thumbnails), measured against one `entries()` of the
// same archive in the same run:
//   - building the workspace and painting its first screen (goal <= 3x),
//   - the signals of one save reaching the workspace and a visible strip
//     (goal <= 3x in all),
//   - the longest stall of the GUI thread, seen by a 1 ms timer, while the
//     card list is scrolled page by page to its end and previews arrive
//     (goal <= 0.5x),
//   - the longest wait of a removal for a preview job that renders a
//     3840 x 2160 project.
//
//   bench_archive_views [rounds]      (default 5; medians count)

#include "archive/archivefiles.h"
#include "archive/archivepreview_p.h"
#include "archive/capturearchive.h"
#include "archive/capturearchivedialog.h"
#include "archive/capturearchivestrip.h"
#include "archive/previewlock.h"
#include "archivebench.h"
#include "document/projectreader.h"
#include "document/projectwriter.h"
#include "document/render.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace glimmora;
using namespace glimmora::bench;

namespace {

double msSince(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// A thumbnail as the writer stores one: a capture scaled to fit 960 x 640.
QByteArray thumbnailPng()
{
    QImage picture(960, 600, QImage::Format_ARGB32);
    picture.fill(QColor(0xf4, 0xf5, 0xf7));
    QPainter painter(&picture);
    painter.fillRect(0, 0, 960, 48, QColor(0x2b, 0x30, 0x3b));
    for (int row = 0; row < 12; ++row)
        painter.fillRect(40, 80 + row * 40, 300 + (row * 97) % 560, 18, QColor(0x60, 0x68, 0x74));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// The longest gap between the ticks of a 1 ms timer while `work` runs with
// the event loop turning.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const double now = msSince(m_clock);
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return std::max(0.0, m_longest - 1.0);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
};

// The longest paint of a widget: what the GUI thread itself spends per frame.
class PaintTimer : public QObject {
public:
    double longest = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        QElapsedTimer timer;
        timer.start();
        static_cast<QWidget*>(watched)->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        watched->installEventFilter(this);
        longest = std::max(longest, msSince(timer));
        ++paints;
        return true;
    }
};

void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void print(const char* name, double value, double reference, double goal)
{
    const double ratio = value / reference;
    std::printf("%-34s %9.2f ms  %5.2fx entries()  (goal <= %.2fx)%s\n", name, value, ratio, goal,
                ratio <= goal ? "" : "  MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;

    QTemporaryDir scratch;
    const QString root = archive::canonicalArchiveRoot(scratch.filePath(QStringLiteral("archive")));
    QDir().mkpath(root);
    populate(root, thumbnailPng());
    CaptureArchive archive(root);

    std::vector<double> listing;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const qsizetype listed = archive.entries().size();
        listing.push_back(msSince(timer));
        if (listed != ImageEntries + VideoEntries)
            return 1;
    }
    const double reference = median(listing);
    std::printf("archive: %d image entries, %d video entries\n", ImageEntries, VideoEntries);
    std::printf("%-34s %9.2f ms\n", "entries() (reference)", reference);

    // Building the page and painting its first screen.
    std::vector<double> opening;
    for (int round = 0; round < rounds; ++round) {
        archive_preview::clearCacheForTesting();
        QElapsedTimer timer;
        timer.start();
        CaptureArchiveDialog page(archive);
        page.resize(1280, 800);
        page.show();
        page.grab();
        opening.push_back(msSince(timer));
        page.hide();
        while (archive_preview::pendingCountForTesting() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    print("workspace built, first screen", median(opening), reference, 3.0);

    // One save's signals, as the store sends them, reaching the shown
    // workspace and strip.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* page = new CaptureArchiveDialog(archive);
    auto* strip = new CaptureArchiveStrip(archive);
    layout->addWidget(page, 1);
    layout->addWidget(strip);
    window.resize(1280, 900);
    window.show();
    spin(50);
    std::vector<double> saving;
    for (int round = 0; round < rounds; ++round) {
        // The previews of the shown cards are in; only the save is timed.
        while (archive_preview::pendingCountForTesting() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QElapsedTimer timer;
        timer.start();
        Q_EMIT archive.idleChanged(false);
        QCoreApplication::processEvents();
        Q_EMIT archive.entriesChanged();
        Q_EMIT archive.idleChanged(true);
        QCoreApplication::processEvents();
        saving.push_back(msSince(timer));
        spin(20);
    }
    print("one save's signals (both views)", median(saving), reference, 3.0);

    // Scrolling to the end page by page while previews arrive.
    while (archive_preview::pendingCountForTesting() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    archive_preview::clearCacheForTesting();
    auto* cards = page->findChild<QListWidget*>(QStringLiteral("captureArchiveList"));
    QScrollBar* bar = cards->verticalScrollBar();
    bar->setValue(0);
    spin(50);
    StallProbe probe;
    PaintTimer paints;
    cards->viewport()->installEventFilter(&paints);
    QElapsedTimer scrolling;
    scrolling.start();
    probe.start();
    int pages = 0;
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + bar->pageStep());
        ++pages;
        spin(25);
    }
    const double stall = probe.stop();
    std::printf("scrolled %d pages in %.0f ms; previews pending at the end: %d\n", pages, msSince(scrolling),
                archive_preview::pendingCountForTesting());
    print("longest GUI stall while scrolling", stall, reference, 0.5);
    std::printf("  of which the longest paint of the cards: %.2f ms (%d paints)\n", paints.longest, paints.paints);
    cards->viewport()->removeEventFilter(&paints);
    window.hide();

    // A removal waiting for a preview that renders a 3840 x 2160 project.
    DocumentState big;
    big.id = QStringLiteral("bench");
    big.baseImage = QImage(3840, 2160, QImage::Format_ARGB32);
    big.baseImage.fill(QColor(0x33, 0x66, 0x99));
    {
        QPainter painter(&big.baseImage);
        for (int i = 0; i < 200; ++i)
            painter.fillRect((i * 373) % 3700, (i * 211) % 2000, 140, 90, QColor::fromHsv((i * 37) % 360, 200, 220));
    }
    CaptureArchiveEntry heavy;
    heavy.kind = CaptureArchiveEntry::Image;
    heavy.path = scratch.filePath(QStringLiteral("big.glimmora"));
    QString error;
    if (!saveProject(heavy.path, big, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QElapsedTimer whole;
    whole.start();
    archive_preview::previewJob(heavy);
    const double jobMs = msSince(whole);
    whole.restart();
    const std::optional<DocumentState> loaded = loadProject(heavy.path);
    const double loadMs = msSince(whole);
    whole.restart();
    renderDocument(*loaded);
    const double renderMs = msSince(whole);
    double longestWait = 0;
    const int tries = 8;
    for (int attempt = 0; attempt < tries; ++attempt) {
        QThread* worker = QThread::create([&] { archive_preview::previewJob(heavy); });
        worker->start();
        while (archive::previewMutex().tryLock()) // until the job holds the lock
            archive::previewMutex().unlock();
        QThread::usleep(qint64(jobMs * 1000 * attempt / tries));
        QElapsedTimer wait;
        wait.start();
        {
            archive::PreviewLockGuard removal;
            longestWait = std::max(longestWait, msSince(wait));
        }
        worker->wait();
        delete worker;
    }
    std::printf("%-34s %9.2f ms  (a whole preview job takes %.2f ms: loading %.2f, rendering %.2f;\n"
                "%-34s  the job looks at the stop flag around loading and rendering, not within them)\n",
                "longest removal wait, 4K render", longestWait, jobMs, loadMs, renderMs, "");
    return 0;
}
