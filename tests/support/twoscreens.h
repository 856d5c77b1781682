#pragma once

// An offscreen platform with two screens side by side, for code that places
// windows on screens.

#include "support/testsession.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>

namespace glimmora::test {

// Screen 0: 1280×800 at the origin. Screen 1: 1920×1080 to its right.
// Call before the application object exists.
inline void useTwoOffscreenScreens(const QString& directory)
{
    QDir().mkpath(directory);
    const QString path = directory + QStringLiteral("/screens.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    file.write(R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": false, "screens": [
        {"name": "Left", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "Right", "x": 1280, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    file.close();
    ::setenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=" + QFile::encodeName(path)).constData(), 1);
}

} // namespace glimmora::test

// GLIMMORA_TEST_MAIN on two offscreen screens.
#define GLIMMORA_TWO_SCREEN_TEST_MAIN(TestObject)                              \
    GLIMMORA_TEST_ENTRY(TestObject)                                            \
    {                                                                          \
        glimmora::test::prepareTestProcess();                                  \
        glimmora::test::useTwoOffscreenScreens(glimmora::test::profileRoot() + QStringLiteral("/qpa")); \
        QApplication app(argc, argv);                                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                               \
        TestObject tc;                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                             \
        return glimmora::test::execTests(&tc, argc, argv);                     \
    }
