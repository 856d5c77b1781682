// The editor's event lines on standard output, read through a pipe as a
// process that started the program reads them.

#include "support/testsession.h"

#include "studio/mainwindow_p.h"

#include <QApplication>
#include <QJsonObject>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace glimmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Standard output goes into a pipe for the life of the object.
class CapturedOutput
{
public:
    CapturedOutput()
    {
        // Bytes stdio still holds belong to the old output. Flushed after the switch, they would
        // land in the pipe and be read as part of an event line.
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        if (::pipe2(m_pipe, O_CLOEXEC) == 0)
            ::dup2(m_pipe[1], STDOUT_FILENO);
    }
    // The order matters: buffered text leaves while descriptor 1 is still the pipe, and only then
    // does the saved descriptor take its place again.
    ~CapturedOutput()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        closeReader();
        ::close(m_pipe[1]);
    }
    // Both descriptors start at -1 and stay negative when dup or pipe2 fails. After closeReader()
    // this is false as well, so a test has to ask before it closes the reader.
    bool valid() const { return m_saved >= 0 && m_pipe[0] >= 0; }

    // Takes what is in the pipe at this moment. This process holds the write end open itself, so
    // read would never report end of file and a blocking read would hang once the pipe is empty;
    // with O_NONBLOCK it returns -1 instead and the loop ends.
    QByteArray available()
    {
        ::fcntl(m_pipe[0], F_SETFL, O_NONBLOCK);
        QByteArray bytes;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_pipe[0], buffer, sizeof buffer)) > 0)
            bytes.append(buffer, n);
        return bytes;
    }
    void closeReader()
    {
        if (m_pipe[0] >= 0)
            ::close(m_pipe[0]);
        // The destructor calls this again, and -1 keeps it from closing a descriptor number that
        // may by then belong to something else.
        m_pipe[0] = -1;
    }

private:
    int m_saved = -1;
    int m_pipe[2] = {-1, -1};
};

} // namespace

class EventLogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lines_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QByteArray>("line");
        // QJsonObject keeps its keys sorted, so "code" comes before "event" in the line although
        // it is inserted second.
        QTest::newRow("failed capture") << QJsonObject{{u"event"_s, u"capture-failed"_s}, {u"code"_s, 3}}
                                        << QByteArray("{\"code\":3,\"event\":\"capture-failed\"}\n");
        QTest::newRow("captured image")
            << QJsonObject{{u"event"_s, u"capture-success"_s}, {u"width"_s, 1920}, {u"height"_s, 1080}}
            << QByteArray("{\"event\":\"capture-success\",\"height\":1080,\"width\":1920}\n");
        QTest::newRow("request") << QJsonObject{{u"event"_s, u"capture-requested"_s}}
                                 << QByteArray("{\"event\":\"capture-requested\"}\n");
        QTest::newRow("text with quotes") << QJsonObject{{u"event"_s, u"import \"failed\""_s}}
                                          << QByteArray("{\"event\":\"import \\\"failed\\\"\"}\n");
    }
    void lines()
    {
        QFETCH(QJsonObject, event);
        QFETCH(QByteArray, line);
        // Lives outside the block so that the comparison runs after standard output is restored; a
        // failure message would otherwise go into the pipe.
        QByteArray written;
        {
            CapturedOutput output;
            QVERIFY(output.valid());
            eventLog(event);
            written = output.available();
        }
        // Flushed with the line: nothing waits in a buffer.
        QCOMPARE(written, line);
    }

    void readerThatWentAway()
    {
        // Both start with the failing value, so the test passes only if the checks below clear
        // them.
        bool pipePending = true;
        bool streamError = true;
        {
            CapturedOutput output;
            QVERIFY(output.valid());
            output.closeReader();
            // Would end the process with SIGPIPE if the write were unguarded.
            eventLog({{u"event"_s, u"capture-cancelled"_s}});
            // A second write, with the stream in whatever state the first failed one left it.
            eventLog({{u"event"_s, u"capture-cancelled"_s}});
            sigset_t pending;
            sigpending(&pending);
            // A SIGPIPE that was blocked during the write but not consumed would still be pending
            // here.
            pipePending = sigismember(&pending, SIGPIPE);
            streamError = std::ferror(stdout);
        }
        QVERIFY(!pipePending);
        QVERIFY(!streamError);
    }

    void linesGoOnAfterALostOne()
    {
        {
            CapturedOutput lost;
            lost.closeReader();
            eventLog({{u"event"_s, u"import-failed"_s}});
        }
        QByteArray written;
        {
            CapturedOutput output;
            eventLog({{u"event"_s, u"import-success"_s}, {u"width"_s, 2}, {u"height"_s, 1}});
            written = output.available();
        }
        // The lost line does not come out in front of the next one.
        QCOMPARE(written, QByteArray("{\"event\":\"import-success\",\"height\":1,\"width\":2}\n"));
    }
};

GLIMMORA_TEST_MAIN(EventLogTest)
#include "tst_eventlog.moc"
