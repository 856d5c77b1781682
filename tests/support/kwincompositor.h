#pragma once

#include "support/patternpictures.h"
#include "support/testsession.h"

#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace glimmora::test {

class PipeWireServer;

// A real KWin for end-to-end tests: Debian's kwin_wayland run headless on a
// virtual output, on the test's private session bus, with a runtime
// directory of its own. KWin only enables its own platform plugin when the
// binary is called kwin_wayland, and a sandbox may refuse to run the
// installed binary because of its file capabilities, so a plain copy of it
// under that name is run.
//
// Every process it starts (KWin and its clients) runs in a process group of
// its own, is killed with the test process should that die, and is stopped
// by stop() or the destructor, also when a test failed half way.
class KWinCompositor
{
public:
    explicit KWinCompositor(const QSize& outputSize = QSize(1024, 768));
    ~KWinCompositor();

    KWinCompositor(const KWinCompositor&) = delete;
    KWinCompositor& operator=(const KWinCompositor&) = delete;

    // The installed kwin_wayland, empty when there is none.
    static QString installedExecutable();

    // Offers KWin's fake-input protocol to every client (see FakeInput);
    // KWin 5.27 offers it only with its permission checks off. Before start().
    void setFakeInputEnabled(bool enabled) { m_fakeInput = enabled; }
    // Runs a private PipeWire (see PipeWireServer) in KWin's runtime
    // directory, started before KWin so that its screen cast can reach it,
    // and offers the screencast protocol to every client. Before start().
    void setScreencastEnabled(bool enabled) { m_screencast = enabled; }
    // Runs the virtual output at `scale` (device pixels per logical pixel);
    // the output size stays logical. Before start().
    void setScale(double scale) { m_scale = scale; }
    double scale() const { return m_scale; }
    // Runs `count` outputs of the output size side by side, named
    // "Virtual-0", "Virtual-1", ... from the left; the first is primary
    // until a client with the rights to choose says otherwise, which every
    // client has on a compositor of several outputs. Before start().
    void setOutputCount(int count) { m_outputCount = count; }
    int outputCount() const { return m_outputCount; }
    // Lets KWin draw the window decoration it finds installed (Breeze on a
    // Plasma desktop) around every window that does not draw its own; off,
    // KWin runs without a decoration plugin, so windows look the same
    // whether a decoration is installed or not. Before start().
    void setDecorated(bool decorated) { m_decorated = decorated; }
    bool isDecorated() const { return m_decorated; }

    // Starts KWin with its screenshot interface open to uninstalled callers
    // and waits until it composites and, where it can take screenshots,
    // until "org.kde.KWin.ScreenShot2" is on the session bus.
    bool start(QString* error, int timeoutMs = 15000);
    void stop();
    bool isRunning() const;
    // Whether the running KWin takes screenshots: KWin 6 without a GPU
    // render node composites with QPainter and has no screenshot interface.
    // Tests that need KWin's pixels skip with kwinScreenshotsMissing then.
    bool offersScreenshots() const { return m_screenshots; }
    // How the KWin of the session bus composites ("gl2", "qpainter", ...),
    // empty before it does.
    static QString compositingType();

    QSize outputSize() const { return m_outputSize; }
    QString socketName() const { return m_socketName; }
    // Environment for a Qt program that shall be a client of this compositor.
    QProcessEnvironment clientEnvironment() const;
    // What KWin printed so far, for failure messages.
    QString log() const;

    // Runs `program` as a client of this compositor; it is stopped with it.
    QProcess* startClient(const QString& program, const QStringList& arguments);

    // Shows a window of `size` painted with the test pattern, run by this
    // test program (see GLIMMORA_KWIN_TEST_MAIN), and waits until it drew
    // its first frame. Returns the client's process id, 0 on failure.
    qint64 showPatternWindow(const QSize& size, QString* error, int timeoutMs = 10000);
    // Whether the pattern window of process `pid` (one of the above) holds
    // the keyboard as KWin last told it, or comes to within `timeoutMs`; 0
    // only looks.
    bool patternWindowActive(qint64 pid, int timeoutMs);
    // Shows a full-screen window of another process painted with the test
    // pattern and a white bar that moves across it (see movingBarX), and
    // waits for its first frame; its process id, 0 on failure. A bar that
    // starts standing moves once setPatternBarMoving says so.
    enum class BarStart { Moving, Standing };
    qint64 showMovingPatternWindow(QString* error, BarStart start = BarStart::Moving, int timeoutMs = 10000);
    // Starts or stops the bar of the moving pattern window of process `pid`
    // (it may take a frame); false if there is no such window.
    bool setPatternBarMoving(qint64 pid, bool moving);

private:
    QSize m_outputSize;
    bool m_fakeInput = false;
    bool m_screencast = false;
    double m_scale = 1.0;
    int m_outputCount = 1;
    bool m_decorated = false;
    bool m_screenshots = false;
    QString m_socketName;
    std::unique_ptr<QTemporaryDir> m_directory;
    std::unique_ptr<PipeWireServer> m_pipewire;
    std::unique_ptr<QProcess> m_kwin;
    QList<QProcess*> m_clients;
};

// Pattern windows of other processes for a test program that is itself a
// client of the compositor (see GLIMMORA_KWIN_CLIENT_TEST_MAIN); each is
// stopped with this object.
class PatternWindows
{
public:
    PatternWindows() = default;
    ~PatternWindows();
    PatternWindows(const PatternWindows&) = delete;
    PatternWindows& operator=(const PatternWindows&) = delete;

    // Shows a pattern window of `size` (asked for full screen when
    // `fullScreen`, where it paints the pattern over the whole output) and
    // waits for its first frame; its process id, 0 on failure.
    qint64 show(const QSize& size, QString* error, int timeoutMs = 10000, bool fullScreen = false);
    // Ends the window of process `pid`.
    void close(qint64 pid);

private:
    QList<QProcess*> m_clients;
};

// Why a test that needs KWin's screenshots skips where KWin has none.
inline constexpr char kwinScreenshotsMissing[] =
    "KWin offers no screenshots here: without a GPU render node it composites with QPainter";
// In a test run as a client of the test compositor (runAsKWinClient and
// KWinCompositor::clientEnvironment): whether that KWin takes screenshots.
bool clientKWinOffersScreenshots();

// Another program's two scripts in the KWin of this session bus, the first
// unloaded again: KWin 5 numbers the next script loaded as the second one
// is numbered, so that script's run call reaches the other one. The second
// goes with this object.
class HeldScriptNumber
{
public:
    HeldScriptNumber();
    ~HeldScriptNumber();
    HeldScriptNumber(const HeldScriptNumber&) = delete;
    HeldScriptNumber& operator=(const HeldScriptNumber&) = delete;
    // Loads and unloads them; false with `error` set when KWin would not.
    bool hold(QString* error);

private:
    QTemporaryFile m_file;
    QString m_names[2];
};

// Runs `script` (KWin JavaScript) in the compositor of this session bus and
// waits until it is loaded and run; false when KWin refused it.
bool runKWinScript(const QString& script, QString* error);
// Moves and sizes the first window of process `pid` to the logical `frame`
// and raises it above the others. KWin applies it asynchronously.
bool placeWindow(qint64 pid, const QRect& frame, QString* error);
// Moves and sizes the first window of process `pid` so that its client area
// (the window without the title bar and borders KWin may draw around it) is
// the logical `client`, and raises it above the others. KWin applies it
// asynchronously; the client area it then reports tells when it has.
bool placeClientArea(qint64 pid, const QRect& client, QString* error);
// Places the window as placeWindow does and again every few seconds until
// `placed` holds (the caller reads KWin's window list there): a placement
// asked for while KWin is still taking the window on can be lost. False
// when KWin refuses the script or the window never gets there.
bool placeWindowUntil(qint64 pid, const QRect& frame, const std::function<bool()>& placed, QString* error,
                      int timeoutMs = 40000);
// The same for the client area (see placeClientArea).
bool placeClientAreaUntil(qint64 pid, const QRect& client, const std::function<bool()>& placed, QString* error,
                          int timeoutMs = 40000);

// Runs the KWin JavaScript `statement` on every window of process `pid`,
// which it names `w`.
bool runOnWindowsOf(qint64 pid, const QString& statement, QString* error);
// Gives the window of process `pid` the focus, which focus stealing
// prevention may have kept from a new window.
bool activateWindowOf(qint64 pid, QString* error);

// The moving pattern's white bar: movingBarWidth pixels wide, its left edge
// at movingBarX(ms) after `ms` milliseconds of the window's life, moving
// right at movingBarSpeed pixels a second and wrapping at `width`.
inline constexpr int movingBarWidth = 24;
inline constexpr int movingBarSpeed = 200;
inline int movingBarX(qint64 ms, int width) { return int(ms * movingBarSpeed / 1000 % width); }

// The left edge of the moving white bar along row `y` of a recorded frame,
// -1 where no bar of about its width shows (it may be split at the edge).
// The bar is `barWidth` pixels wide in the frame: wider on a screen of more
// device pixels than logical ones.
inline int movingBarLeft(const QImage& frame, int y, int barWidth = movingBarWidth)
{
    int left = -1;
    int width = 0;
    for (int x = 0; x < frame.width(); ++x) {
        if (nearRecordedColour(frame.pixel(x, y), qRgb(255, 255, 255))) {
            if (left < 0)
                left = x;
            ++width;
        }
    }
    return width >= barWidth / 2 && width <= barWidth * 2 ? left : -1;
}

// When the program was started as a pattern window, shows it until its
// standard input closes and returns the exit code; otherwise returns -1.
int runPatternWindowIfRequested(int argc, char** argv);

// The outputs a test run asks for through its environment: each of the
// logical size GLIMMORA_TEST_OUTPUT_SIZE names ("<width>x<height>"), `size`
// without it; at the scale GLIMMORA_TEST_OUTPUT_SCALE names, 1 without it;
// as many as GLIMMORA_TEST_OUTPUT_COUNT names, 1 without it. So one test
// runs on another screen with nothing but its environment changed.
struct TestOutputs
{
    QSize size;
    double scale = 1.0;
    int count = 1;
};
// Nothing, with the reason in `error`, when a variable is set to nonsense.
std::optional<TestOutputs> testOutputsFromEnvironment(const QSize& size, QString* error);

// Runs the test program as a Wayland client of a headless KWin of its own
// (outputs of `outputSize` as testOutputsFromEnvironment changes them;
// decorated with GLIMMORA_TEST_DECORATED=1, offering fake input with
// GLIMMORA_TEST_FAKE_INPUT=1): in the launching process it prepares the test
// session, starts KWin, runs this program again as the compositor's client
// and returns that run's exit code. In that client run it returns -1 and
// the caller carries on; a failure to set up returns 1 after a message, and
// 0 with a note when KWin is not installed.
int runAsKWinClient(int argc, char** argv, const QSize& outputSize);

} // namespace glimmora::test

// For tests whose own windows must be Wayland clients of a real KWin, such
// as the selection surfaces of a capture.
#define GLIMMORA_KWIN_CLIENT_TEST_MAIN(TestObject, outputSize)                   \
    GLIMMORA_TEST_ENTRY(TestObject)                                            \
    {                                                                          \
        const int pattern = glimmora::test::runPatternWindowIfRequested(argc, argv); \
        if (pattern >= 0)                                                      \
            return pattern;                                                    \
        const int launcher = glimmora::test::runAsKWinClient(argc, argv, outputSize); \
        if (launcher >= 0)                                                     \
            return launcher;                                                   \
        QApplication app(argc, argv);                                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                               \
        int result = 0;                                                        \
        {                                                                      \
            TestObject tc;                                                     \
            QTEST_SET_MAIN_SOURCE_PATH                                         \
            result = glimmora::test::execTests(&tc, argc, argv);               \
        }                                                                      \
        /* Qt 6.4's Wayland client can deadlock tearing its display down */    \
        /* (its event thread waits in wl_display_read_events for a read */     \
        /* nobody finishes): the results are out, the client ends without. */ \
        glimmora::test::endTestProcess(result);                                \
    }

// Like GLIMMORA_TEST_MAIN, for tests that show pattern windows on a real KWin.
#define GLIMMORA_KWIN_TEST_MAIN(TestObject)                                    \
    GLIMMORA_TEST_ENTRY(TestObject)                                            \
    {                                                                          \
        const int client = glimmora::test::runPatternWindowIfRequested(argc, argv); \
        if (client >= 0)                                                       \
            return client;                                                     \
        glimmora::test::prepareTestProcess();                                  \
        QApplication app(argc, argv);                                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                               \
        TestObject tc;                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                             \
        return glimmora::test::execTests(&tc, argc, argv);                     \
    }
