// The share export job: a PNG of the rendered document or an MP4 of the
// edited recording, exactly one end signal per accepted start, refusals
// without a signal, and cancellation or destruction that never lets a late
// result through.
#include "support/testsession.h"
#include "sharefixtures.h"

#include "document/render.h"
#include "share/shareexportjob.h"

#include <QApplication>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace glimmora;

namespace {

// Counts every end signal, whoever emits it, with the test as context so a
// signal during destruction would still be seen.
struct Ends
{
    QStringList completed;
    QStringList failed;
    int cancelled = 0;
    QList<int> progress;

    // Progress is left out, so a test can wait for a count of 1 and later check that it has not
    // grown.
    int count() const { return int(completed.size() + failed.size()) + cancelled; }

    // Connects all four signals. It has to run before start(), because a refusal can emit failed
    // while start() is still running.
    void watch(ShareExportJob* job, QObject* context)
    {
        QObject::connect(job, &ShareExportJob::completed, context, [this](const QString& p) { completed << p; });
        QObject::connect(job, &ShareExportJob::failed, context, [this](const QString& m) { failed << m; });
        QObject::connect(job, &ShareExportJob::cancelled, context, [this] { ++cancelled; });
        QObject::connect(job, &ShareExportJob::progress, context, [this](int p) { progress << p; });
    }
};

// Waits for the workers first and then runs the event loop briefly. waitForDone() alone does not
// deliver results queued to this thread, so a late one would go unnoticed.
void drainPool()
{
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
}

} // namespace

// Each test connects an Ends to its own job, starts it with a shared temporary directory and lets
// the event loop run until an end signal is counted. The use count of the directory shows whether
// the job still holds on to it.
class ShareExportJobTest : public QObject
{
    Q_OBJECT

private:
    // Made once in initTestCase and shared by the video tests, which differ only in the segments
    // they cut from it.
    test::ShareRecording recording;

    ShareContent videoContent(QList<VideoSegment> segments) const { return recording.content(std::move(segments)); }

private Q_SLOTS:
    void initTestCase()
    {
        // When this fails, Qt Test runs none of the test functions, so no video test meets a
        // half-made recording.
        QVERIFY(recording.make(3));
    }

    void imageBecomesTheRenderedPng()
    {
        const ShareContent content = test::shareImage();
        auto directory = std::make_shared<QTemporaryDir>();
        const QString path = directory->filePath(QStringLiteral("share.png"));
        ShareExportJob job;
        Ends ends;
        ends.watch(&job, this);

        QVERIFY(job.start(content, path, directory));
        // Checked before the event loop runs, so the job has to count as busy from the moment
        // start() returns.
        QVERIFY(job.busy());
        QTRY_COMPARE(ends.count(), 1);
        QCOMPARE(ends.completed, QStringList{path});
        QVERIFY(!job.busy());
        // Only the video export is expected to report progress.
        QVERIFY(ends.progress.isEmpty());
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(test::isRenderedPng(written.readAll(), content));
        // The caller's directory is its own again.
        QCOMPARE(directory.use_count(), 1);
    }

    void refusalsChangeNothing()
    {
        ShareExportJob job;
        Ends ends;
        ends.watch(&job, this);
        auto directory = std::make_shared<QTemporaryDir>();

        // An empty path is refused silently. refusalReported() stays false, which tells the caller
        // that no failed signal has gone out for this refusal.
        QVERIFY(!job.start(test::shareImage(), QString(), directory));
        QVERIFY(!job.refusalReported());
        QCOMPARE(directory.use_count(), 1);
        QVERIFY(!job.busy());

        const QString first = directory->filePath(QStringLiteral("first.png"));
        QVERIFY(job.start(test::shareImage(), first, directory));
        // The second start meets a busy job. It must be turned away without disturbing the first,
        // whose path is the only one completed below.
        QVERIFY(!job.start(test::shareImage(), directory->filePath(QStringLiteral("second.png")), directory));
        QTRY_COMPARE(ends.count(), 1);
        QCOMPARE(ends.completed, QStringList{first});
        QVERIFY(!QFile::exists(directory->filePath(QStringLiteral("second.png"))));

        job.cancel(); // idle: nothing
        // Leaves time for a wrongly queued cancelled signal to arrive before the count is checked
        // again.
        QTest::qWait(20);
        QCOMPARE(ends.count(), 1);
    }

    void unwritableTargetFailsWithTheExportMessage()
    {
        ShareExportJob job;
        Ends ends;
        ends.watch(&job, this);
        auto directory = std::make_shared<QTemporaryDir>();
        // The parent directory does not exist, yet start() accepts the job. The failure is only
        // found while writing and arrives as a failed signal.
        QVERIFY(job.start(test::shareImage(), directory->filePath(QStringLiteral("missing/share.png")), directory));
        QTRY_COMPARE(ends.count(), 1);
        QCOMPARE(ends.failed.size(), 1);
        QVERIFY(!ends.failed.first().isEmpty());
        QVERIFY(!job.busy());
    }

    // A cancelled image job answers at once; its late result reaches
    // nobody, not even the job started right after it.
    void cancelledImageResultStaysSilent()
    {
        ShareExportJob job;
        Ends ends;
        ends.watch(&job, this);
        auto directory = std::make_shared<QTemporaryDir>();
        const QString first = directory->filePath(QStringLiteral("first.png"));
        const QString second = directory->filePath(QStringLiteral("second.png"));

        QVERIFY(job.start(test::shareImage(Qt::red), first, directory));
        job.cancel();
        // No event loop has run since cancel(), so the signal must have been emitted inside the
        // call.
        QCOMPARE(ends.cancelled, 1);
        QVERIFY(!job.busy());
        QVERIFY(job.start(test::shareImage(Qt::green), second, directory));
        QTRY_COMPARE(ends.completed.size(), 1);
        // The second export may finish before the cancelled one has. Draining lets the stale
        // result arrive, if it is going to, before the count is checked: one cancelled and one
        // completed make 2, and a late result would make 3.
        drainPool();
        QCOMPARE(ends.count(), 2);
        QCOMPARE(ends.completed, QStringList{second});
    }

    void videoBecomesTheEditedMp4()
    {
        ShareExportJob job;
        Ends ends;
        ends.watch(&job, this);
        auto directory = std::make_shared<QTemporaryDir>();
        const QString path = directory->filePath(QStringLiteral("share.mp4"));

        // Two ranges of 1000 ms with a gap between them. The result should last 1000 + 1000 = 2000
        // ms, which is compared with the written file below.
        QVERIFY(job.start(videoContent({{0, 1000}, {2000, 3000}}), path, directory));
        // Encoding can take far longer than the five seconds QTRY_COMPARE allows by default.
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 60000);
        QCOMPARE(ends.failed, QStringList());
        QCOMPARE(ends.completed, QStringList{path});
        QVERIFY(!ends.progress.isEmpty());
        QCOMPARE(ends.progress.last(), 100);
        QVERIFY(std::all_of(ends.progress.cbegin(), ends.progress.cend(), [](int p) { return p >= 0 && p <= 100; }));
        VideoMediaInfo written;
        QString error;
        QVERIFY2(test::probe(path, &written, &error), qPrintable(error));
        // Accepts 1900 to 2100 ms. A file that kept the gap would be about 3000 ms long and fail.
        QVERIFY(qAbs(written.durationMs - 2000) <= 100);
    }

    void refusedVideoInputsFailOnce()
    {
        ShareExportJob job;
        Ends ends;
        ends.watch(&job, this);
        auto directory = std::make_shared<QTemporaryDir>();
        // The segment ends before it starts. Unlike the empty path, this refusal emits failed, and
        // does so before start() returns, as the next check runs without an event loop.
        QVERIFY(!job.start(videoContent({{2000, 1000}}), directory->filePath(QStringLiteral("share.mp4")), directory));
        QCOMPARE(ends.failed, QStringList{QStringLiteral("Die Schnittbereiche sind ungültig.")});
        QCOMPARE(ends.count(), 1);
        // Tells the caller that the message is already out and must not be shown a second time.
        QVERIFY(job.refusalReported());
        QVERIFY(!job.busy());
        QCOMPARE(directory.use_count(), 1);
    }

    void destroyedDuringVideoExportSaysNothing()
    {
        // Declared outside the block so that it outlives the job and can still count a signal
        // emitted by the destructor.
        Ends ends;
        auto directory = std::make_shared<QTemporaryDir>();
        const QString path = directory->filePath(QStringLiteral("share.mp4"));
        {
            ShareExportJob job;
            ends.watch(&job, this);
            // The block ends right after this, so the job is destroyed while its export is still
            // under way.
            QVERIFY(job.start(videoContent({{0, 3000}}), path, directory));
        }
        QTest::qWait(300);
        QCOMPARE(ends.count(), 0);
        QVERIFY(!QFile::exists(path));
        // Hidden entries are listed too, so a partial file under a dotted name would also be
        // found.
        QCOMPARE(QDir(directory->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }
};

GLIMMORA_TEST_MAIN(ShareExportJobTest)
#include "tst_shareexportjob.moc"
