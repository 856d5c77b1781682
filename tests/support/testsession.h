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

} // namespace glimmora::test

// Like QTEST_MAIN, but with the private bus and profile in place first.
#define GLIMMORA_TEST_MAIN(TestObject)                                         \
    int main(int argc, char** argv)                                            \
    {                                                                          \
        glimmora::test::prepareTestProcess();                                  \
        QApplication app(argc, argv);                                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                               \
        TestObject tc;                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                             \
        return QTest::qExec(&tc, argc, argv);                                  \
    }
