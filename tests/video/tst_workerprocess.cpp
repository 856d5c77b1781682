#include "support/testsession.h"
#include "video/workerprocess.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace glimmora;

namespace {

// Bytes of one "frame": more than a pipe holds at once, so that a frame
// arrives in several reads.
constexpr qsizetype frameBytes = 700000;

std::shared_ptr<std::atomic<bool>> freshFlag()
{
    return std::make_shared<std::atomic<bool>>(false);
}

QString program(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace

// A child of the export read and written through WorkerProcess: its frames
// whole however the pipe hands them over, its end, its failure and a cancel
// seen without waiting for the child, and no descriptor left behind.
class WorkerProcessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readsWholeFrames();
    void endings_data();
    void endings();
    void finishHandsOverAllOutput();
    void cancelEndsAWaitingRead();
    void missingProgramDoesNotStart();
    void leavesNoDescriptorOpen();

private:
    QTemporaryDir m_dir;
    QString m_source; // three frames of random bytes
    QByteArray m_bytes;
};

void WorkerProcessTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const char* name : {"sh", "cat", "head", "sleep", "true"})
        QVERIFY2(!program(name).isEmpty(), name);
    m_bytes.resize(3 * frameBytes);
    QRandomGenerator generator(7);
    for (char& byte : m_bytes)
        byte = char(generator.bounded(256));
    m_source = m_dir.filePath(QStringLiteral("frames.raw"));
    QFile file(m_source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(m_bytes), m_bytes.size());
}

void WorkerProcessTest::readsWholeFrames()
{
    WorkerProcess child(freshFlag());
    QVERIFY(child.start(program("cat"), {m_source}));
    QByteArray frame;
    for (int k = 0; k < 3; ++k) {
        QVERIFY(child.readExactly(&frame, frameBytes));
        QVERIFY2(frame == m_bytes.mid(k * frameBytes, frameBytes), qPrintable(QString::number(k)));
    }
    // Past the last frame the output has ended.
    QVERIFY(!child.readExactly(&frame, 1));
    QVERIFY(child.finish());
}

void WorkerProcessTest::endings_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("wholeFrames");
    QTest::addColumn<bool>("finished");
    // $0 is the file of frames.
    QTest::newRow("ends in the middle of a frame") << QStringLiteral("head -c 1000000 \"$0\"") << 1 << true;
    QTest::newRow("killed in the middle of a frame")
        << QStringLiteral("head -c 1000000 \"$0\"; kill -KILL $$") << 1 << false;
    QTest::newRow("fails without output") << QStringLiteral("exit 3") << 0 << false;
    QTest::newRow("ends without output") << QStringLiteral("exit 0") << 0 << true;
    QTest::newRow("error output only") << QStringLiteral("echo broken >&2; exit 1") << 0 << false;
}

// The frames that came whole are read, the next read fails at once rather
// than waiting for output that cannot come, and the end tells how the
// child ended.
void WorkerProcessTest::endings()
{
    QFETCH(QString, script);
    QFETCH(int, wholeFrames);
    QFETCH(bool, finished);
    WorkerProcess child(freshFlag());
    QVERIFY(child.start(program("sh"), {QStringLiteral("-c"), script, m_source}));
    QByteArray frame;
    for (int k = 0; k < wholeFrames; ++k) {
        QVERIFY(child.readExactly(&frame, frameBytes));
        QVERIFY(frame == m_bytes.mid(k * frameBytes, frameBytes));
    }
    QVERIFY(!child.readExactly(&frame, frameBytes));
    QCOMPARE(child.finish(), finished);
    QVERIFY(!child.cancelled());
    if (script.contains(QLatin1String("broken")))
        QVERIFY2(child.errorTail().contains(QLatin1String("broken")), qPrintable(child.errorTail()));
}

// Output nobody reads frame by frame goes to the caller of finish in full,
// the last of it written just before the child ended included; a child
// writing more than the pipe holds is not left blocked.
void WorkerProcessTest::finishHandsOverAllOutput()
{
    WorkerProcess child(freshFlag());
    QVERIFY(child.start(program("cat"), {m_source}));
    QByteArray all;
    QVERIFY(child.finish([&all](const QByteArray& chunk) { all += chunk; }));
    QVERIFY(all == m_bytes);
}

// A read waiting for a child that writes nothing more ends with the cancel,
// long before the read's own limit of silence.
void WorkerProcessTest::cancelEndsAWaitingRead()
{
    const auto flag = freshFlag();
    WorkerProcess child(flag);
    QVERIFY(child.start(program("sh"), {QStringLiteral("-c"), QStringLiteral("printf x; exec sleep 600")}));
    QByteArray first;
    // The child is running and has nothing more to say.
    QVERIFY(child.readExactly(&first, 1));
    QCOMPARE(first, QByteArray("x"));
    std::thread canceller([flag] { flag->store(true); });
    QByteArray frame;
    const bool read = child.readExactly(&frame, frameBytes);
    canceller.join();
    QVERIFY(!read);
    QVERIFY(child.cancelled());
    QVERIFY(!child.finish());
}

// A program that is not there does not start, and nothing waits for its
// output.
void WorkerProcessTest::missingProgramDoesNotStart()
{
    WorkerProcess child(freshFlag());
    QVERIFY(!child.start(m_dir.filePath(QStringLiteral("no-such-program")), {}));
    QByteArray frame;
    QVERIFY(!child.readExactly(&frame, frameBytes));
    QVERIFY(!child.finish());
}

// The read end of every child's output is closed with its WorkerProcess,
// however the child ended. (A start that fails is left out: QProcess keeps
// a descriptor of its own then.)
void WorkerProcessTest::leavesNoDescriptorOpen()
{
    // The first child may set up what the process keeps for all of them.
    {
        WorkerProcess child(freshFlag());
        QVERIFY(child.start(program("true"), {}));
        QVERIFY(child.finish());
    }
    const int before = openDescriptors();
    for (int k = 0; k < 4; ++k) {
        WorkerProcess ended(freshFlag());
        QVERIFY(ended.start(program("true"), {}));
        QVERIFY(ended.finish());
        WorkerProcess killed(freshFlag());
        QVERIFY(killed.start(program("sh"),
                             {QStringLiteral("-c"), QStringLiteral("head -c 1000 \"$0\"; kill -KILL $$"), m_source}));
        QVERIFY(!killed.finish());
        // Ended with its WorkerProcess.
        WorkerProcess running(freshFlag());
        QVERIFY(running.start(program("sleep"), {QStringLiteral("600")}));
    }
    QCOMPARE(openDescriptors(), before);
}

GLIMMORA_TEST_MAIN(WorkerProcessTest)

#include "tst_workerprocess.moc"
