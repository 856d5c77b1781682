// The editor window on small screens: its first size comes from the screen
// it opens on, and the whole window, status bar included, stays on that
// screen with every tool reachable, also with the archive strip open, in
// video mode and in the dark theme.

#include "editorfixture.h"

#include "capture/selectionfixture.h"
#include "videomodefixture.h"

#include "archive/capturearchive.h"

#include <QCursor>
#include <QDir>
#include <QTemporaryDir>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Three screens side by side, each the size of a small desktop's free area.
const char screensJson[] = R"({"screens":[)"
                           R"({"name":"Laptop","x":0,"y":0,"width":1280,"height":800,)"
                           R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
                           R"({"name":"Short","x":1280,"y":0,"width":1280,"height":720,)"
                           R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
                           R"({"name":"Square","x":2560,"y":0,"width":1024,"height":768,)"
                           R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";

// Goes through the screens the running application has and gives the first match, or null when the
// name is unknown; the test checks for null before it reads the geometry.
QScreen* screenOfName(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

} // namespace

// Data-driven: each row builds a fresh window, while the fake service, the temporary directory and
// one recording serve all rows.
class WindowFitTest : public QObject
{
    Q_OBJECT

private:
    FakeCaptureService m_service;
    QTemporaryDir m_dir;
    QString m_video;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        RecordingRecipe recipe;
        recipe.audioHandlers = {u"Glimmora System Audio"_s};
        m_video = makeRecording(m_dir.filePath(u"clip.mp4"_s), recipe);
        QVERIFY(!m_video.isEmpty());
    }

    // Qt Test runs this before each data row, so the opened archive strip or the dark theme of one
    // row cannot leak into the next.
    void init() { QSettings().clear(); }

    // Three screens times four variants, less the one skipped pair, give eleven rows.
    void fitsTheScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("variant");
        for (const char* screen : {"Laptop", "Short", "Square"}) {
            for (const char* variant : {"plain", "archive strip open", "video mode", "dark theme"}) {
                // The video editor's controls need more than 1024 pixels.
                if (qstrcmp(screen, "Square") == 0 && qstrcmp(variant, "video mode") == 0)
                    continue;
                // The row name is used again as the data tag: it names the archive directory and
                // the saved picture, so it must stay unique.
                QTest::addRow("%s, %s", screen, variant) << QString::fromLatin1(screen) << QString::fromLatin1(variant);
            }
        }
    }
    // Shown on a screen, the window keeps within its free area.
    void fitsTheScreen()
    {
        QFETCH(QString, screen);
        QFETCH(QString, variant);
        QScreen* target = screenOfName(screen);
        QVERIFY(target);
        const QRect available = target->availableGeometry();
        QCursor::setPos(target, available.center());

        // Declared before the window, so an early return from a failed check destroys the window
        // first and the archive it was handed after it.
        std::unique_ptr<CaptureArchive> archive;
        if (variant == "archive strip open"_L1) {
            // Both settings are written before makeWindow(), so they are in place while the window
            // is being built.
            QSettings().setValue(u"preferences/archiveExpanded"_s, true);
            archive = std::make_unique<CaptureArchive>(m_dir.filePath(u"archive-%1"_s).arg(QTest::currentDataTag()));
        } else if (variant == "dark theme"_L1) {
            QSettings().setValue(u"preferences/theme"_s, u"dark"_s);
        }
        auto window = makeWindow(m_service, archive.get());
        // Screen and position are set before show(), so the window is first exposed on the target
        // screen.
        window->setScreen(target);
        window->move(available.topLeft());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        if (variant == "video mode"_L1)
            QVERIFY(openVideoIn(*window, m_video));
        // Lets pending layout and paint events run before the picture is taken and the geometry is
        // read.
        QTest::qWait(50);
        const QString directory = QCoreApplication::applicationDirPath() + u"/windowfit"_s;
        QDir().mkpath(directory);
        // Saved before the geometry checks, so a row that fails them still leaves its picture.
        // "Laptop, video mode" becomes Laptop-video-mode.png.
        window->grab().save(directory + u'/' + QString(QTest::currentDataTag()).replace(u' ', u'-').remove(u',')
                            + u".png"_s);

        // The frame includes the window's decorations, and edges may touch. With the whole of
        // Square free, x runs from 2560 to 3583, so a frame 1025 pixels wide fails.
        const QRect frame = window->frameGeometry();
        QVERIFY2(available.contains(frame), qPrintable(u"%1,%2 %3 × %4 on %5 × %6"_s.arg(frame.x())
                                                           .arg(frame.y())
                                                           .arg(frame.width())
                                                           .arg(frame.height())
                                                           .arg(available.width())
                                                           .arg(available.height())));
        QStatusBar* bar = window->statusBar();
        QVERIFY(bar->isVisible());
        // A widget's own position is relative to its parent, so the bar is mapped to global
        // coordinates to compare it with the screen.
        const QRect barOnScreen(bar->mapToGlobal(QPoint(0, 0)), bar->size());
        QVERIFY(available.contains(barOnScreen));
        // A bar squeezed almost flat would still lie within the screen; the minimum height catches
        // that.
        QVERIFY(bar->height() > 10);

        // Every tool is a button of its own, none behind the overflow arrow.
        auto* tools = window->findChild<QToolBar*>(u"toolsToolbar"_s);
        QVERIFY(tools);
        for (QToolButton* button : tools->findChildren<QToolButton*>()) {
            // This is Qt's own name for a toolbar's extension button. It may exist while hidden,
            // so its visibility is what counts.
            if (button->objectName() == "qt_toolbar_ext_button"_L1)
                QVERIFY2(!button->isVisible(), "tools hidden behind the overflow arrow");
        }

        // The window goes before the archive it was given, and the archive may finish its work
        // before it is destroyed.
        window.reset();
        if (archive)
            QTRY_VERIFY(!archive->isBusy());
    }
};

GLIMMORA_SCREENS_TEST_MAIN(WindowFitTest, screensJson)
#include "tst_windowfit.moc"
