#pragma once

#include <QString>
#include <QTest>

namespace glimmora::test {

// Prepares the process for a test run before any Qt application object
// exists: a private session bus (a dbus-daemon child that dies with us) whose
// address is exported, and throw-away HOME and XDG directories. Everything is
// removed again at exit. Calling it twice does nothing.
void prepareTestProcess();

// Address of the private session bus, empty when no bus could be started.
QString sessionBusAddress();

// Root of the throw-away profile (HOME and XDG directories live below it).
QString profileRoot();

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
// line (see combinedtests.h).
#ifdef GLIMMORA_COMBINED_TESTS
#define GLIMMORA_TEST_ENTRY(TestObject) int glimmoraTestEntry_##TestObject(int argc, char** argv)
#else
#define GLIMMORA_TEST_ENTRY(TestObject) int main(int argc, char** argv)
#endif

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
