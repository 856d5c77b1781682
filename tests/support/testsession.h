#pragma once

#include <QString>
#include <QTest>

namespace glimmora::test {

// Prepares the process for a test run before any Qt application object
// exists: a private session bus (a dbus-daemon child that dies with us) whose
// address is exported, and throw-away HOME and XDG directories. Everything is
// removed again as the process ends. Calling it twice does nothing.
void prepareTestProcess();

// Address of the private session bus, empty when no bus could be started.
QString sessionBusAddress();

// Root of the throw-away profile (HOME and XDG directories live below it).
QString profileRoot();

// Runs `routine` as the test process ends, after its tests and its
// application object: in endTestProcess, or at exit for a process that
// ends otherwise. Routines run once each, the last registered first. A
// fixture whose files or processes must not outlive the test program
// removes them here; static destructors and std::atexit do not run in a
// test program.
void atTestProcessEnd(void (*routine)());

// The end of a test program, once its test object and application are
// gone: what it printed is flushed, the routines of atTestProcessEnd run
// (its profile and private bus go among them), and the process ends
// without the libraries' static destructors. Among those, Qt Multimedia
// 6.4 takes down its PulseAudio connection while libpulse's own thread
// still serves it, and now and then libpulse aborted there ("Assertion
// '!e->dead' failed", "Assertion 'm->io_events_please_scan == 0' failed")
// after every test had passed, or hung.
[[noreturn]] void endTestProcess(int exitCode);

// QTest::qExec, after which Qt's own message handler takes over again.
// QTest's handler writes to loggers that qExec destroys as it returns, and
// the application object's end still waits for workers that may log (an
// archive preview of a broken project does): such a line went to freed
// memory and crashed the test program after every test had passed.
inline int execTests(QObject* testObject, int argc, char** argv)
{
    const int result = QTest::qExec(testObject, argc, argv);
    qInstallMessageHandler(nullptr);
    return result;
}

} // namespace glimmora::test

// The entry point of a test program. Test programs that are built together
// into one executable (GLIMMORA_COMBINED_TESTS) each get an entry of their
// own instead of main, and the executable runs the one named on its command
// line (see combinedtests.h). The body that follows the macro runs, and
// then the process ends (see endTestProcess).
#ifdef GLIMMORA_COMBINED_TESTS
#define GLIMMORA_TEST_ENTRY_POINT(TestObject) int glimmoraTestEntry_##TestObject(int argc, char** argv)
#else
#define GLIMMORA_TEST_ENTRY_POINT(TestObject) int main(int argc, char** argv)
#endif
#define GLIMMORA_TEST_ENTRY(TestObject)                                        \
    static int glimmoraTestBody_##TestObject(int argc, char** argv);           \
    GLIMMORA_TEST_ENTRY_POINT(TestObject)                                      \
    {                                                                          \
        glimmora::test::endTestProcess(glimmoraTestBody_##TestObject(argc, argv)); \
    }                                                                          \
    static int glimmoraTestBody_##TestObject(int argc, char** argv)

// QTEST_MAIN as Qt defines it (no private bus or profile), as an entry.
#define GLIMMORA_PLAIN_TEST_MAIN(TestObject)                                   \
    GLIMMORA_TEST_ENTRY(TestObject)                                            \
    {                                                                          \
        QTest::Internal::callInitMain<TestObject>();                           \
        QTEST_MAIN_SETUP()                                                     \
        TestObject tc;                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                             \
        return glimmora::test::execTests(&tc, argc, argv);                     \
    }

// Like QTEST_MAIN, but with the private bus and profile in place first.
#define GLIMMORA_TEST_MAIN(TestObject)                                         \
    GLIMMORA_TEST_ENTRY(TestObject)                                            \
    {                                                                          \
        glimmora::test::prepareTestProcess();                                  \
        QApplication app(argc, argv);                                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                               \
        TestObject tc;                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                             \
        return glimmora::test::execTests(&tc, argc, argv);                     \
    }
