// What a user does with the real program, end to end: glimmora runs as a
// Wayland client of a headless KWin on a private session bus, with a
// profile of its own, and is checked the way a user would check it, by what
// the screen shows and by the files it leaves.

#include "support/atspibus.h"
#include "support/atspitree.h"
#include "support/crashreport.h"
#include "support/fakeinput.h"
#include "support/kwincompositor.h"
#include "support/kwinwindows.h"
#include "support/plasmashell.h"
#include "support/stagedinstall.h"
#include "support/textwindow.h"
#include "support/otherclipboardreader.h"
#include "support/fakeportal.h"
#include "support/pulseaudioserver.h"
#include "support/sinkrecording.h"
#include "support/waiting.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QProcess>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace glimmora::test;

namespace {

// The screen of the journeys when the test's environment names none.
const QSize defaultOutputSize(1024, 768);
const QString instancePrefix = QStringLiteral("de.glimmora.Instance.p");

// Where the pattern of `size` shows on the screen within `timeoutMs`; the
// last screen image in `last`.
QRect awaitPatternOnScreen(const QSize& size, int timeoutMs, QImage* last)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        *last = grabWorkspace();
        const QRect found = findPattern(*last, size);
        if (found.isValid())
            return found;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return {};
}

// The bounds of the pixels of `colour` on the screen once there are at least
// `count` of them, within `timeoutMs`; the last screen image in `last`.
QRect awaitColourOnScreen(QRgb colour, qint64 count, int timeoutMs, QImage* last)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        *last = grabWorkspace();
        QRect bounds;
        qint64 found = 0;
        for (int y = 0; y < last->height(); y += 2) {
            const auto* line = reinterpret_cast<const QRgb*>(last->constScanLine(y));
            for (int x = 0; x < last->width(); x += 2) {
                if ((line[x] | 0xff000000u) == colour) {
                    bounds |= QRect(x, y, 1, 1);
                    ++found;
                }
            }
        }
        if (found * 4 >= count)
            return bounds;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return {};
}

// The screen once two grabs a moment apart are the same, within
// `timeoutMs`: the windows have settled into their sizes and layouts. The
// last grab when they have not.
QImage awaitStillScreen(int timeoutMs = 15000)
{
    QImage last = grabWorkspace();
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTest::qWait(400);
        const QImage now = grabWorkspace();
        if (!now.isNull() && now == last)
            return now;
        last = now;
    }
    return last;
}

QImage patternImage(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, patternColor(x, y, size));
    return image;
}

// Where the program's widgets are: its accessibility tree on the AT-SPI bus
// gives them relative to their window, KWin tells where that window is.
class ScreenMap
{
public:
    ScreenMap()
        : m_tree(QStringLiteral("glimmora-journey-a11y"))
    {
    }

    // The rectangle, relative to the main window, of the first showing
    // accessible of process `pid` named `name`, within `timeoutMs`. One walk
    // of the program's tree can take seconds on a busy machine.
    QRect find(qint64 pid, const QString& name, int timeoutMs = 30000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        do {
            const QRect found = search(pid, name);
            if (found.isValid())
                return found;
            QTest::qWait(100);
        } while (!deadline.hasExpired());
        return {};
    }

    // Whether a window of process `pid` named `name` is the active one, the
    // window the keyboard types into, within `timeoutMs`.
    bool active(qint64 pid, const QString& name, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        do {
            for (const AtSpiTree::Node& application : m_tree.applicationsOf(pid)) {
                for (const AtSpiTree::Node& top : m_tree.children(application)) {
                    if (m_tree.name(top) == name && (m_tree.states(top).value(0) & AtSpiTree::activeState))
                        return true;
                }
            }
            QTest::qWait(100);
        } while (!deadline.hasExpired());
        return false;
    }

    // The names and rectangles of every showing accessible of process `pid`
    // whose name `wanted` accepts, in the order of the tree.
    QList<std::pair<QString, QRect>> showingNamed(qint64 pid, const std::function<bool(const QString&)>& wanted)
    {
        QList<std::pair<QString, QRect>> out;
        m_tree.walk(pid, nodeLimit, [&](const AtSpiTree::Node& node) {
            const QString text = m_tree.name(node);
            if (wanted(text) && m_tree.showing(node)) {
                const QRect rect = extents(node);
                if (rect.isValid())
                    out.append({text, rect});
            }
            return AtSpiTree::Next::Descend;
        });
        return out;
    }

    // The text of the showing, focused text field of process `pid`, as a
    // screen reader reads it; where it differs from `wanted`, the field is
    // then given `wanted`, as assistive technology fills in a field, so the
    // next read tells whether it took. Nothing when no such field is found.
    std::optional<QString> fillFocusedText(qint64 pid, const QString& wanted)
    {
        std::optional<QString> found;
        m_tree.walk(pid, nodeLimit, [&](const AtSpiTree::Node& node) {
            if ((m_tree.states(node).value(0) & AtSpiTree::focusedState) && m_tree.showing(node)) {
                found = m_tree.text(node);
                if (found) {
                    if (*found != wanted)
                        m_tree.setText(node, wanted);
                    return AtSpiTree::Next::Stop;
                }
            }
            return AtSpiTree::Next::Descend;
        });
        return found;
    }

private:
    // How many nodes one walk reads at the most.
    static constexpr int nodeLimit = 4000;

    QRect extents(const AtSpiTree::Node& node)
    {
        // Qt on Wayland places its windows' "screen" coordinates at the
        // main window's corner, menus opened from it included.
        return m_tree.extents(node, 0);
    }

    // Unlike a walk, each top-level accessible is searched on its own, up to
    // the limit for each.
    QRect search(qint64 pid, const QString& wanted)
    {
        for (const AtSpiTree::Node& application : m_tree.applicationsOf(pid)) {
            for (const AtSpiTree::Node& top : m_tree.children(application)) {
                QList<AtSpiTree::Node> queue{top};
                for (int seen = 0; !queue.isEmpty() && seen < nodeLimit; ++seen) {
                    const AtSpiTree::Node node = queue.takeFirst();
                    if (m_tree.name(node) == wanted && m_tree.showing(node)) {
                        const QRect rect = extents(node);
                        if (rect.isValid())
                            return rect;
                    }
                    queue.append(m_tree.children(node));
                }
            }
        }
        return {};
    }

    AtSpiTree m_tree;
};

// Receives what a KWin script reports about windows.
class WindowProbe : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.glimmora.JourneyProbe")

public:
    QStringList reports;

public Q_SLOTS:
    Q_SCRIPTABLE void report(const QString& text) { reports << text; }
};

// The client area on the screen of the largest window of process `pid`
// whose caption contains `caption`, within `timeoutMs`; with `geometry`
// another of KWin's rectangles of the window, such as its frame.
QRect clientAreaOf(WindowProbe& probe, qint64 pid, const QString& caption, int timeoutMs = 10000,
                   const QString& geometry = QStringLiteral("bufferGeometry"))
{
    const QDeadlineTimer deadline(timeoutMs);
    const QString statement = QStringLiteral("var g=w.%2;callDBus('%1','/probe','org.glimmora.JourneyProbe',"
                                             "'report',JSON.stringify([w.caption,g.x,g.y,g.width,g.height]));")
                                  .arg(QDBusConnection::sessionBus().baseService(), geometry);
    do {
        probe.reports.clear();
        QString error;
        if (runOnWindowsOf(pid, statement, &error)) {
            // A script runs within a few dozen milliseconds here; one that
            // does not answer in a good while never ran.
            const QDeadlineTimer answered(600);
            while (probe.reports.isEmpty() && !answered.hasExpired())
                QTest::qWait(10);
            if (probe.reports.isEmpty())
                loadKWinSpacer();
            QTest::qWait(50); // the reports of further windows
            QRect best;
            for (const QString& text : std::as_const(probe.reports)) {
                const QJsonArray a = QJsonDocument::fromJson(text.toUtf8()).array();
                const QRect rect(a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt(), a.at(4).toInt());
                if (a.at(0).toString().contains(caption) && rect.width() * rect.height() > best.width() * best.height())
                    best = rect;
            }
            if (best.isValid())
                return best;
        }
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return {};
}

bool instanceServing()
{
    const QStringList names = QDBusConnection::sessionBus().interface()->registeredServiceNames().value();
    return std::any_of(names.begin(), names.end(), [](const QString& name) { return name.startsWith(instancePrefix); });
}

// Keeps the screen at a moment of a journey for whoever looks into a failure.
void keepScreen(const QImage& image, const QString& moment)
{
    // A moment named after a file ("~/name") stays one file name. The
    // journeys at another scale run beside these and keep theirs apart.
    const QString scale = qEnvironmentVariable("GLIMMORA_TEST_OUTPUT_SCALE");
    image.save(QDir::tempPath() + QStringLiteral("/glimmora-journey-")
               + (scale.isEmpty() ? QString() : QStringLiteral("scale") + scale + u'-')
               + QString(moment).remove(u'~').replace(u'/', u'-') + QStringLiteral(".png"));
}

// Distance of `point` from the segment `a`–`b`.
double distanceToSegment(const QPointF& point, const QPointF& a, const QPointF& b)
{
    const QPointF ab = b - a;
    const double length = QPointF::dotProduct(ab, ab);
    const double t = length > 0 ? std::clamp(QPointF::dotProduct(point - a, ab) / length, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + ab * t;
    return std::hypot(point.x() - nearest.x(), point.y() - nearest.y());
}


// The other program's window of the text recognition journey, started as
// this test program with textWindowSwitch.
constexpr const char* textWindowSwitch = "--journey-text-window";
const QSize textWindowSize(720, 200);

} // namespace

class UserJourneysTest : public QObject
{
    Q_OBJECT

private:
    // The build tree installed once for this run of the test program: from
    // there the program finds its recording helpers as on a user's system.
    // It goes last, after every program started from it.
    std::unique_ptr<StagedInstall> m_stage;
    std::unique_ptr<KWinCompositor> m_kwin;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<AtSpiLauncher> m_accessibility;
    QList<QProcess*> m_programs;
    WindowProbe m_probe;
    QPoint m_lastClick;
    // The screen, logical, and its device pixels per logical pixel. Input
    // and KWin's window geometry are logical; KWin's screenshots are in
    // device pixels.
    QSize m_output = defaultOutputSize;
    double m_scale = 1.0;

    // The screen region the recording journeys record: most of the width,
    // so that the moving bar is nearly always in it. On a HiDPI screen it is
    // lower, so that the recording has about as many pixels as on a screen
    // of scale 1 (360 rows there) and its export does not starve KWin and
    // the recorder beside the rest of the suite.
    QRect recordingRegion() const
    {
        const int height = 2 * qRound(180 / (m_scale * m_scale));
        return QRect(QPoint(4, 200), QSize(m_output.width() - 8, height));
    }

    // Where the logical `rect` lies in a screenshot.
    QRect device(const QRect& rect) const
    {
        return QRect(device(rect.topLeft()), QSize(qRound(rect.width() * m_scale), qRound(rect.height() * m_scale)));
    }
    QPoint device(const QPoint& point) const { return QPoint(qRound(point.x() * m_scale), qRound(point.y() * m_scale)); }
    QSize device(const QSize& size) const { return QSize(qRound(size.width() * m_scale), qRound(size.height() * m_scale)); }
    // The logical point of the screenshot's pixel `pixel`, where input goes.
    QPoint logical(const QPoint& pixel) const
    {
        return QPoint(int(std::floor(pixel.x() / m_scale)), int(std::floor(pixel.y() / m_scale)));
    }
    // The logical rectangle that the screenshot's `rect` covers.
    QRect logical(const QRect& rect) const
    {
        if (!rect.isValid())
            return {};
        return QRect(logical(rect.topLeft()), logical(rect.bottomRight() + QPoint(1, 1)) - QPoint(1, 1));
    }
    // A number of screenshot pixels for `count` logical ones of an area.
    qint64 deviceArea(qint64 count) const { return qint64(std::llround(count * m_scale * m_scale)); }
    // The script statement that makes the window `w` fill the screen, or
    // all of it but `shorterBy` pixels at the bottom.
    QString fillScreen(const QString& caption, int shorterBy = 0) const
    {
        return QStringLiteral("if(w.caption.indexOf('%1')>=0&&w.width>200)"
                              "w.frameGeometry={x:0,y:0,width:%2,height:%3};")
            .arg(caption)
            .arg(m_output.width())
            .arg(m_output.height() - shorterBy);
    }

    // Makes the window of `pid` whose caption holds `caption` fill the
    // screen, and waits until KWin shows it so: a program still settling
    // into its own size after it showed undoes a fill made too early.
    bool fillScreenWith(qint64 pid, const QString& caption, QString* error)
    {
        const QRect screen(QPoint(0, 0), m_output);
        const QString fill = fillScreen(caption);
        QRect frame;
        int rounds = 0;
        const bool filled = waitFor(
            [&] {
                // Once in a while KWin's frame kept the program's own size
                // through 90 s of asking for the screen's. Asking a dialog
                // for the same size again did not move its frame either,
                // and a slightly smaller size did: so one is asked for in
                // between, and then the screen's anew.
                if (++rounds % 10 == 0) {
                    qWarning("the window kept its frame of %dx%d; a slightly smaller size is asked for first",
                             frame.width(), frame.height());
                    const int shorter = m_output.height() - 24;
                    if (runOnWindowsOf(pid, fillScreen(caption, 24), error))
                        (void)waitFor([&] {
                            return clientAreaOf(m_probe, pid, caption, 2000, QStringLiteral("frameGeometry")).height()
                                == shorter;
                        }, 5000);
                }
                if (!runOnWindowsOf(pid, fill, error))
                    return QTest::qWait(300), false;
                frame = clientAreaOf(m_probe, pid, caption, 2000, QStringLiteral("frameGeometry"));
                return frame == screen || (QTest::qWait(300), false);
            },
            // A bound for a hang: on starved cores (a CI run beside two
            // stress runs) 30 s of rounds did not see the fill hold.
            90000);
        if (!filled && error->isEmpty())
            *error = QStringLiteral("the window does not fill the screen: its frame is at %1,%2 %3x%4")
                         .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
        return filled;
    }

    // Accessibility on, so the journeys find the program's widgets.
    void startAccessibility()
    {
        m_accessibility = std::make_unique<AtSpiLauncher>();
        QString error;
        QVERIFY2(m_accessibility->start(&error), qPrintable(error));
    }

    // Clicks the widget named `name` of the window of `pid` whose caption
    // holds `caption`.
    bool clickWidget(FakeInput& input, qint64 pid, const QString& caption, const QString& name)
    {
        const QRect client = clientAreaOf(m_probe, pid, caption);
        if (!client.isValid()) {
            qWarning("no window \"%s\" of the program", qPrintable(caption));
            return false;
        }
        ScreenMap map;
        const QRect widget = map.find(pid, name);
        if (!widget.isValid()) {
            qWarning("no widget \"%s\" on the screen", qPrintable(name));
            return false;
        }
        m_lastClick = client.topLeft() + widget.center();
        return input.click(m_lastClick);
    }

    // The profile's settings keep opened pictures outside the archive, so an
    // edit of one is unsaved work.
    bool keepPicturesOutsideTheArchive()
    {
        const QString config = m_home->filePath(QStringLiteral("config/Unknown Organization"));
        QFile settings(config + QStringLiteral("/Glimmora.conf"));
        return QDir().mkpath(config) && settings.open(QIODevice::WriteOnly)
            && settings.write("[preferences]\nautoArchiveImages=false\n") > 0;
    }

    // Waits until a window of `pid` whose caption holds `caption` is shown.
    bool awaitWindow(qint64 pid, const QString& caption, int timeoutMs = 15000)
    {
        return clientAreaOf(m_probe, pid, caption, timeoutMs).isValid();
    }

    // Gives the file dialog of process `pid` the name `name` ("~/" and a file
    // name) and accepts it with Return. On a busy machine the dialog shows
    // before it has the keyboard, so the user waits until its name field
    // has it. The name is filled in as assistive technology fills in a
    // field: typed keys make the dialog's completion pop up after "~/" and
    // go again, and a key typed while it comes or goes is lost or reaches
    // another window. False, with the reason, when the field does not come
    // to read `name`.
    bool answerFileDialog(FakeInput& input, qint64 pid, const QString& name)
    {
        ScreenMap map;
        // A bound for a hang: on two starved cores one walk of the program's
        // accessibility tree takes seconds.
        const QDeadlineTimer deadline(60000);
        std::optional<QString> text;
        while ((text = map.fillFocusedText(pid, name)) != name) {
            if (deadline.hasExpired()) {
                qWarning("the file dialog's name field reads \"%s\", not \"%s\"",
                         qPrintable(text.value_or(QStringLiteral("<no focused field>"))), qPrintable(name));
                return false;
            }
            QTest::qWait(200);
        }
        keepScreen(grabWorkspace(), QStringLiteral("dialog-") + name);
        return input.tap(KEY_ENTER);
    }

    // Waits until the selection covers the screen, seen by the dimmed
    // screenshot pixel at `probe` that showed `undimmed` before; the dimmed
    // colour, 0 when it did not come. KWin scripts of the test stay out of the capture's way:
    // KWin 5.27 numbers scripts by their count and so mixes up the scripts
    // of two programs loading at the same time.
    static QRgb awaitSelection(const QPoint& probe, QRgb undimmed)
    {
        // A bound for a hang: two busy cores took more than 15 s to show a
        // scale-2 selection.
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            const QRgb now = grabWorkspace().pixel(probe) | 0xff000000u;
            if (now != (undimmed | 0xff000000u) && qRed(now) + qGreen(now) + qBlue(now) > 0)
                return now;
            QTest::qWait(50);
        }
        return 0;
    }

    // Waits until the pixel at `devicePixel` of the screen no longer shows
    // `undimmed`; the colour it then shows, 0 when it did not change.
    static QRgb awaitSelectionOver(const QPoint& devicePixel, QRgb undimmed)
    {
        QRgb now = 0;
        const bool changed = waitFor(
            [&] {
                const QImage screen = grabWorkspace();
                now = screen.isNull() ? undimmed : screen.pixel(devicePixel) | 0xff000000u;
                return now != (undimmed | 0xff000000u) || (QTest::qWait(50), false);
            },
            // A bound for a hang: two busy cores took more than 15 s to
            // show a scale-2 selection.
            60000);
        return changed ? now : 0;
    }

    // Return takes the selection once the selection has checked the screen
    // layout again; until then it shows that it is checking and takes no
    // input, so the user presses again. Done when the dimmed screenshot
    // pixel at `probe` is gone.
    bool confirmSelection(FakeInput& input, qint64 pid, const QPoint& probe, QRgb dimmed)
    {
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            // A layer-shell surface with exclusive keyboard has the keyboard
            // by itself; its full-screen window stand-in needs KWin's focus.
            QString error;
            if (!runOnWindowsOf(pid, QStringLiteral("if(w.width==%1&&w.height==%2){if(workspace.activeWindow!==undefined)"
                                                    "workspace.activeWindow=w;else workspace.activeClient=w;}")
                                         .arg(m_output.width())
                                         .arg(m_output.height()),
                                &error))
                return false;
            QTest::qWait(100);
            if (!input.tap(KEY_ENTER))
                return false;
            const QDeadlineTimer closed(1500);
            while (!closed.hasExpired()) {
                if ((grabWorkspace().pixel(probe) | 0xff000000u) != dimmed)
                    return true;
                QTest::qWait(50);
            }
        }
        return false;
    }

    // The selection shows its hint for the user at the top of the screen; while
    // it checks the screen layout it shows another one and takes no input.
    static constexpr int hintStripTop = 10;
    // A row of the hint's box above its text.
    static constexpr int hintBoxRow = 24;
    // The strip in logical pixels, wherever it was taken: the hint's
    // measures below are logical.
    QImage hintStrip(const QImage& screen) const
    {
        const QSize strip(m_output.width(), 56);
        return screen.copy(device(QRect(QPoint(0, hintStripTop), strip)))
            .scaled(strip, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }

    // The left and right edge of the hint's box in a hint strip: the run of
    // the box's colour along a row above its text, the pointer's guide
    // lines at `pointerColumns` passed over.
    static std::pair<int, int> hintBox(const QImage& strip, const QList<int>& pointerColumns)
    {
        const auto nearPointer = [&](int x) {
            return std::any_of(pointerColumns.begin(), pointerColumns.end(), [x](int c) { return std::abs(x - c) <= 4; });
        };
        const int row = hintBoxRow - hintStripTop;
        int middle = strip.width() / 2;
        while (nearPointer(middle))
            middle += 9;
        const QRgb box = strip.pixel(middle, row);
        int left = middle;
        while (left > 0 && (nearPointer(left - 1) || strip.pixel(left - 1, row) == box))
            --left;
        int right = middle;
        while (right + 1 < strip.width() && (nearPointer(right + 1) || strip.pixel(right + 1, row) == box))
            ++right;
        return {left, right};
    }

    // Whether the hint strip `now` shows a hint that takes input, going by
    // the hint of `ready`: the hint that says the selection checks the
    // screen layout and takes no input is shorter than the one it shows
    // when it takes input, which may have a status after it (such as what
    // the scroll check found under the pointer). The pointer's guide lines
    // are passed over; they follow the pointer across the strip.
    static bool showsInputHint(const QImage& now, const QImage& ready, const QPoint& pointerNow, const QPoint& pointerReady)
    {
        if (now.size() != ready.size())
            return false;
        const auto [readyLeft, readyRight] = hintBox(ready, {pointerReady.x()});
        const auto [nowLeft, nowRight] = hintBox(now, {pointerNow.x()});
        return nowRight - nowLeft >= readyRight - readyLeft;
    }

    // Whether the hint in `strip` ends with "…", as the status of a check
    // that still runs does: the last letters of the text are dots on its
    // baseline only.
    static bool hintEndsWithEllipsis(const QImage& strip, const QPoint& pointer)
    {
        const auto [left, right] = hintBox(strip, {pointer.x()});
        const auto bright = [&](int x, int y) {
            return std::abs(x - pointer.x()) > 4 && std::abs(y + hintStripTop - pointer.y()) > 4
                && qGray(strip.pixel(x, y)) > 128;
        };
        int top = strip.height();
        int bottom = -1;
        int end = -1;
        for (int y = 0; y < strip.height(); ++y) {
            for (int x = left; x <= right; ++x) {
                if (bright(x, y)) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    end = std::max(end, x);
                }
            }
        }
        if (end < 0 || bottom - top < 8)
            return false;
        int lastTop = strip.height();
        int lastBottom = -1;
        for (int y = top; y <= bottom; ++y) {
            for (int x = std::max(left, end - 14); x <= end; ++x) {
                if (bright(x, y)) {
                    lastTop = std::min(lastTop, y);
                    lastBottom = std::max(lastBottom, y);
                }
            }
        }
        return lastBottom - lastTop <= 4 && lastBottom >= bottom - 6;
    }

    // Whether two hint strips are the same apart from the pointer's guide
    // lines through `pointer`.
    static bool sameStrip(const QImage& a, const QImage& b, const QPoint& pointer)
    {
        if (a.size() != b.size())
            return false;
        for (int y = 0; y < a.height(); ++y) {
            if (std::abs(y + hintStripTop - pointer.y()) <= 4)
                continue;
            for (int x = 0; x < a.width(); ++x)
                if (std::abs(x - pointer.x()) > 4 && a.pixel(x, y) != b.pixel(x, y))
                    return false;
        }
        return true;
    }

    // Whether `strip` shows a hint box in the colour of the one in
    // `readyHint`; a selection that took a region shows none.
    static bool showsHintBox(const QImage& strip, const QImage& readyHint, const QPoint& pointer, const QPoint& ready)
    {
        const auto [readyLeft, readyRight] = hintBox(readyHint, {ready.x()});
        const auto [left, right] = hintBox(strip, {pointer.x()});
        const int row = hintBoxRow - hintStripTop;
        return strip.pixel((left + right) / 2, row) == readyHint.pixel((readyLeft + readyRight) / 2, row)
            && right - left >= 100 && right - left < strip.width() - 16;
    }

    // What the screen shows once the selection's hint box is there (a box
    // narrower than the screen, in another colour than the screen's edge
    // beside it), the pointer at `pointer`; the last grab when it does not
    // come within 10 s. Seen under load: a grab a moment after the
    // selection first dimmed the screen showed the screen without it.
    QImage awaitSelectionHint(const QPoint& pointer)
    {
        QImage screen;
        const auto shown = [&] {
            screen = grabWorkspace();
            const QImage strip = hintStrip(screen);
            const auto [left, right] = hintBox(strip, {pointer.x()});
            const int row = hintBoxRow - hintStripTop;
            return (right - left >= 100 && right - left < strip.width() - 16
                    && strip.pixel(2, row) != strip.pixel((left + right) / 2, row))
                || (QTest::qWait(100), false);
        };
        if (!waitFor(shown, 10000))
            qWarning("the selection's hint did not show");
        return screen;
    }

    // A drag as a user makes it: to the start, waiting until the selection
    // has looked at what is under the pointer and takes input, then
    // pressed, moved and released. `ready` is where the pointer was when
    // `readyHint` was taken. A selection that still checked the screen
    // layout ignores the drag and keeps its hint: the user drags again.
    bool dragSelection(FakeInput& input, const QImage& readyHint, const QPoint& ready, const QPoint& from, const QPoint& to)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!input.move(from))
                return false;
            // A hint that takes input, without the status of a scroll check
            // that still runs, unchanged for a while.
            const QDeadlineTimer deadline(10000);
            QElapsedTimer unchanged;
            QImage last;
            bool settled = false;
            while (!settled && !deadline.hasExpired()) {
                QTest::qWait(100);
                const QImage now = hintStrip(grabWorkspace());
                if (!showsInputHint(now, readyHint, from, ready) || hintEndsWithEllipsis(now, from)
                    || !sameStrip(now, last, from))
                    unchanged.invalidate();
                else if (!unchanged.isValid())
                    unchanged.start();
                last = now;
                settled = unchanged.isValid() && unchanged.elapsed() >= 500;
            }
            if (!settled) {
                qWarning("the selection's hint did not settle before the drag");
                keepScreen(grabWorkspace(), QStringLiteral("unsettled-hint"));
            }
            if (!input.drag(from, to, 16))
                return false;
            const bool taken = waitFor(
                [&] {
                    return !showsHintBox(hintStrip(grabWorkspace()), readyHint, to, ready) || (QTest::qWait(100), false);
                },
                5000);
            if (taken)
                return true;
            keepScreen(grabWorkspace(), QStringLiteral("drag-ignored"));
            qWarning("the selection did not take the drag; the user drags again");
        }
        return true; // the caller sees what became of the selection
    }

    static bool awaitFile(const QString& path, int timeoutMs = 15000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(50);
        }
        QTest::qWait(200); // written in one go, then renamed or closed
        return true;
    }

    // The program's environment: the compositor's client, a profile of its own.
    QProcessEnvironment programEnvironment() const
    {
        QProcessEnvironment environment = m_kwin->clientEnvironment();
        const QString home = m_home->path();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_PICTURES_DIR"), home + QStringLiteral("/Pictures"));
        environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
        return environment;
    }

    QProcess* startProgram(const QStringList& arguments, const QString& workingDirectory = QString())
    {
        auto* process = new QProcess(this);
        m_programs.append(process);
        process->setProcessEnvironment(programEnvironment());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        // File dialogs open in the working directory: the profile's home.
        process->setWorkingDirectory(workingDirectory.isEmpty() ? m_home->path() : workingDirectory);
        reportCrashStacks(*process);
        QString error;
        const QString installed = installedProgram(&error);
        if (installed.isEmpty())
            qWarning("the program could not be installed: %s", qPrintable(error));
        process->start(installed, arguments);
        return process;
    }

    static bool awaitInstance(int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!instanceServing()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    // Places the client area of the window of process `pid` and waits until
    // KWin reports it there.
    bool placeClient(qint64 pid, const QRect& client, QString* error)
    {
        return placeClientAreaUntil(
            pid, client, [&] { return clientAreaOf(m_probe, pid, QString(), 2000) == client; }, error, 30000);
    }

    void endPrograms()
    {
        for (QProcess* process : std::as_const(m_programs)) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(10000))
                    process->kill();
                process->waitForFinished(2000);
            }
            delete process;
        }
        m_programs.clear();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDBusConnection::sessionBus().registerObject(QStringLiteral("/probe"), &m_probe,
                                                             QDBusConnection::ExportScriptableSlots));
    }

    void init()
    {
        if (KWinCompositor::installedExecutable().isEmpty())
            QSKIP("kwin_wayland is not installed");
        // Every journey runs the program as it is installed.
        QString installError;
        QVERIFY2(!installedProgram(&installError).isEmpty(), qPrintable(installError));
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        // The screen the test's environment names: a HiDPI one, say.
        QString outputError;
        const std::optional<TestOutputs> outputs = testOutputsFromEnvironment(defaultOutputSize, &outputError);
        QVERIFY2(outputs, qPrintable(outputError));
        QVERIFY2(outputs->count == 1, "the journeys run on one screen");
        m_output = outputs->size;
        m_scale = outputs->scale;
        m_kwin = std::make_unique<KWinCompositor>(m_output);
        m_kwin->setScale(m_scale);
        m_kwin->setFakeInputEnabled(true);
        // Windows as a Plasma desktop shows them: with KWin's Breeze title
        // bar and borders.
        m_kwin->setDecorated(true);
        QString error;
        QVERIFY2(m_kwin->start(&error), qPrintable(error));
        // Captures and recordings take their pixels from KWin, and so does
        // every look at the screen. The hand-over to the first instance is
        // checked before the second start's journey looks.
        if (!m_kwin->offersScreenshots()
            && QLatin1String(QTest::currentTestFunction()) != QLatin1String("secondStartOpensTheFileInTheFirst"))
            QSKIP(kwinScreenshotsMissing);
    }

    void cleanup()
    {
        endPrograms();
        m_kwin.reset();
        m_accessibility.reset();
        m_home.reset();
    }

    // A region of another window captured with the "Aufnehmen" button, an
    // arrow and a text drawn on it, saved as a project; after a restart with
    // that project the exported PNG is the region pixel for pixel apart
    // from the drawings, and the arrow shows in its colour along its line.
    void regionCaptureAnnotatedSavedReopenedExported()
    {
        startAccessibility();
        QString error;
        QProcess* editor = startProgram({});
        QVERIFY2(awaitInstance(30000), "the editor did not start serving");
        const qint64 editorPid = editor->processId();
        QVERIFY(awaitWindow(editorPid, QStringLiteral("Glimmora")));
        // Within the screen, so that all its controls can be reached.
        QVERIFY2(fillScreenWith(editorPid, QStringLiteral("Glimmora"), &error), qPrintable(error));

        const QSize patternSize(480, 360);
        const qint64 patternPid = m_kwin->showPatternWindow(patternSize, &error);
        QVERIFY2(patternPid > 0, qPrintable(error));
        // KWin places a new window as it takes it on: the pattern is looked
        // for once KWin reports it where it was asked to be.
        QVERIFY2(placeClient(patternPid, QRect(QPoint(520, 380), patternSize), &error), qPrintable(error));
        // On the screen the pattern has its size in device pixels.
        const QSize devicePattern = device(patternSize);
        QImage screen;
        const QRect pattern = awaitPatternOnScreen(devicePattern, 10000, &screen);
        keepScreen(screen, QStringLiteral("1-before-capture"));
        QVERIFY2(pattern.isValid(), "the pattern window is not on the screen");

        FakeInput input;
        QVERIFY2(input.start(*m_kwin, &error), qPrintable(error));
        QVERIFY(clickWidget(input, editorPid, QStringLiteral("Glimmora"),
                            QStringLiteral("Aufnahme starten oder Aufnahmeoptionen öffnen")));

        // The selection covers the whole screen; a drag over the pattern
        // window picks a region, Return takes it.
        const QPoint probe = pattern.topLeft() + QPoint(8, 8);
        const QRgb dimmed = awaitSelection(probe, patternColor(8, 8, devicePattern));
        QTest::qWait(300);
        const QImage selecting = awaitSelectionHint(m_lastClick);
        keepScreen(selecting, QStringLiteral("2-selection"));
        QVERIFY2(dimmed, "the selection did not come");
        const QPoint regionOffset(40, 30);
        const QSize regionSize(300, 200);
        const QPoint patternAt = logical(pattern.topLeft());
        QVERIFY(dragSelection(input, hintStrip(selecting), m_lastClick, patternAt + regionOffset,
                              patternAt + regionOffset + QPoint(regionSize.width(), regionSize.height())));
        keepScreen(grabWorkspace(), QStringLiteral("3-region"));
        QVERIFY2(confirmSelection(input, editorPid, probe, dimmed), "Return did not take the region");

        // The editor shows the region; at its actual size its red quarter
        // tells where it is.
        QVERIFY(runOnWindowsOf(patternPid, QStringLiteral("w.minimized=true;"), &error));
        QVERIFY(awaitWindow(editorPid, QStringLiteral("Glimmora")));
        // The captured picture holds the region in device pixels.
        const QPoint pictureOffset = device(regionOffset);
        const QSize pictureSize = device(regionSize);
        const QRgb red = patternColor(0, 0, devicePattern);
        const QSize redPart(devicePattern.width() / 2 - pictureOffset.x(), devicePattern.height() / 2 - pictureOffset.y());
        const QRect shownRed = awaitColourOnScreen(red, redPart.width() * redPart.height() - deviceArea(64), 30000, &screen);
        keepScreen(screen, QStringLiteral("4-captured"));
        QVERIFY2(shownRed.isValid(), "the captured region is not in the editor");
        // The view fits the region into the window: where a pixel of the
        // picture is on the screen, in the logical points of the pointer.
        const QPoint origin = shownRed.topLeft();
        const double scale = double(shownRed.width()) / redPart.width();
        const auto onScreen = [&](const QPoint& p) { return logical(origin + (QPointF(p) * scale).toPoint()); };

        // An arrow across three quarters, a text in the fourth; in pixels of
        // the picture, so that they lie alike at every scale.
        QVERIFY(clickWidget(input, editorPid, QStringLiteral("Glimmora"), QStringLiteral("Pfeil")));
        const QPoint arrowFrom = device(QPoint(30, 180));
        const QPoint arrowTo = device(QPoint(270, 40));
        QVERIFY(input.drag(onScreen(arrowFrom), onScreen(arrowTo), 20));
        QVERIFY(clickWidget(input, editorPid, QStringLiteral("Glimmora"), QStringLiteral("Text")));
        const QPoint textAt = device(QPoint(220, 165));
        QVERIFY(input.click(onScreen(textAt)));
        QTest::qWait(200);
        QVERIFY(input.type(QStringLiteral("Hallo")));
        QVERIFY(clickWidget(input, editorPid, QStringLiteral("Glimmora"), QStringLiteral("Auswählen")));
        QTest::qWait(300);
        keepScreen(grabWorkspace(), QStringLiteral("5-annotated"));

        // Saved as a project from the file menu, then the editor quits.
        const QString project = m_home->filePath(QStringLiteral("journey.glimmora"));
        QVERIFY(clickWidget(input, editorPid, QStringLiteral("Glimmora"), QStringLiteral("Datei")));
        QVERIFY(clickWidget(input, editorPid, QStringLiteral("Glimmora"), QStringLiteral("Projekt speichern unter …")));
        QVERIFY2(awaitWindow(editorPid, QStringLiteral("Projekt speichern unter")), "no save dialog");
        QTest::qWait(300);
        QVERIFY(answerFileDialog(input, editorPid, QStringLiteral("~/journey.glimmora")));
        QVERIFY2(awaitFile(project), "the project was not saved");
        QVERIFY(input.tap(KEY_Q, {KEY_LEFTCTRL}));
        QVERIFY2(editor->waitForFinished(20000), "Ctrl+Q did not end the editor");
        QCOMPARE(editor->exitStatus(), QProcess::NormalExit);
        QCOMPARE(editor->exitCode(), 0);

        // A new start with the project; Ctrl+S exports the picture.
        QProcess* again = startProgram({project});
        QVERIFY2(awaitInstance(30000), "the editor did not start again");
        const qint64 againPid = again->processId();
        QVERIFY(awaitWindow(againPid, QStringLiteral("Glimmora")));
        QTest::qWait(500);
        keepScreen(grabWorkspace(), QStringLiteral("6-reopened"));
        const QString exported = m_home->filePath(QStringLiteral("export.png"));
        // A click into the window gives it the keyboard.
        QVERIFY(clickWidget(input, againPid, QStringLiteral("Glimmora"), QStringLiteral("Auswählen")));
        QVERIFY(input.tap(KEY_S, {KEY_LEFTCTRL}));
        QVERIFY2(awaitWindow(againPid, QStringLiteral("Bild speichern")), "no export dialog");
        QTest::qWait(300);
        // PNG in place of the preset JPEG: the type list follows the name
        // field in the tab order; then back to the name.
        QVERIFY(input.tap(KEY_TAB) && input.tap(KEY_DOWN) && input.tap(KEY_TAB, {KEY_LEFTSHIFT}));
        QVERIFY(answerFileDialog(input, againPid, QStringLiteral("~/export.png")));
        QVERIFY2(awaitFile(exported), "the picture was not exported");

        QImage picture(exported);
        QVERIFY(!picture.isNull());
        picture = picture.convertToFormat(QImage::Format_RGB32);
        // The region pixel for pixel at the screen's resolution.
        QCOMPARE(picture.size(), pictureSize);
        const auto patternAtPicture = [&](int x, int y) {
            return patternColor(x + pictureOffset.x(), y + pictureOffset.y(), devicePattern);
        };
        const QRect textBox(textAt - device(QPoint(16, 16)), device(QSize(110, 70)));
        qint64 wrong = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QPoint p(x, y);
                if (distanceToSegment(p, arrowFrom, arrowTo) < 24 * m_scale || textBox.contains(p))
                    continue;
                if (picture.pixel(p) != patternAtPicture(x, y))
                    ++wrong;
            }
        }
        QCOMPARE(wrong, 0);
        // Along the shaft, short of the head, one colour that the pattern
        // does not have there.
        keepScreen(picture, QStringLiteral("8-exported"));
        const auto distance = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        };
        const auto near = [&](QRgb a, QRgb b) { return distance(a, b) <= 12; };
        // The arrow's colour: the shaft's core at its middle, where it
        // differs most from the pattern.
        QRgb arrow = 0;
        int farthest = -1;
        const QPoint middle = (arrowFrom + arrowTo) / 2;
        const int reach = qRound(2 * m_scale);
        for (int dy = -reach; dy <= reach; ++dy) {
            for (int dx = -reach; dx <= reach; ++dx) {
                const QPoint p = middle + QPoint(dx, dy);
                const int d = distance(picture.pixel(p), patternAtPicture(p.x(), p.y()));
                if (d > farthest) {
                    farthest = d;
                    arrow = picture.pixel(p);
                }
            }
        }
        for (int step = 1; step < 8; ++step) {
            const QPoint p = arrowFrom + (arrowTo - arrowFrom) * step / 10;
            // The shaft is a few pixels wide: its colour within reach of
            // the line the pointer drew, which the view's scale rounds.
            bool found = false;
            for (int dy = -reach; dy <= reach && !found; ++dy)
                for (int dx = -reach; dx <= reach && !found; ++dx)
                    found = near(picture.pixel(p + QPoint(dx, dy)), arrow);
            QVERIFY2(found, qPrintable(QStringLiteral("no arrow colour at %1,%2").arg(p.x()).arg(p.y())));
            QVERIFY(!near(arrow, patternAtPicture(p.x(), p.y())));
        }
        // The text left pixels of its own where it was typed.
        qint64 textPixels = 0;
        // Within the picture: a pixel beyond it is no pixel of the text.
        const QRect textArea(textAt - device(QPoint(0, 10)), device(QSize(80, 50)));
        for (int y = textArea.top(); y <= qMin(picture.height() - 1, textArea.bottom()); ++y)
            for (int x = textArea.left(); x <= qMin(picture.width() - 1, textArea.right()); ++x)
                textPixels += picture.pixel(x, y) != patternAtPicture(x, y);
        QVERIFY2(textPixels > 40, "the text is not in the picture");

        // Back in the editor once the dialog has gone, the user quits it.
        keepScreen(grabWorkspace(), QStringLiteral("9-exported"));
        QVERIFY(clickWidget(input, againPid, QStringLiteral("Glimmora"), QStringLiteral("Auswählen")));
        QVERIFY(input.tap(KEY_Q, {KEY_LEFTCTRL}));
        const bool ended = again->waitForFinished(20000);
        if (!ended)
            keepScreen(grabWorkspace(), QStringLiteral("10-not-ended"));
        QVERIFY2(ended, "Ctrl+Q did not end the editor");
        QCOMPARE(again->exitCode(), 0);
    }

private:
    QString installedProgram(QString* error)
    {
        if (!m_stage) {
            auto fresh = std::make_unique<StagedInstall>();
            if (!fresh->install(error))
                return {};
            m_stage = std::move(fresh);
        }
        return m_stage->program();
    }

    QProcess* startProgramFrom(const QString& executable, const QStringList& arguments)
    {
        auto* process = new QProcess(this);
        m_programs.append(process);
        process->setProcessEnvironment(programEnvironment());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setWorkingDirectory(m_home->path());
        reportCrashStacks(*process);
        process->start(executable, arguments);
        return process;
    }

    // Starts a recording of `region` as a user does: the editor's capture
    // button, a drag over the region, the selection's video button and the
    // recording panel's button. Returns once the recording's controls show.
    // The bar of the moving pattern window of process `patternPid` starts
    // moving as the recording is prepared.
    void startRegionRecording(FakeInput& input, qint64 pid, const QRect& region, const QString& journey,
                              qint64 patternPid)
    {
        // The selection shows its dark hint strip across the top of the
        // screen, where the pattern and the editor have bright colours. A
        // click that only brought the editor to the front is made again.
        const int stripRow = device(QPoint(0, 24)).y();
        const auto selectionShown = [stripRow] {
            const QImage now = grabWorkspace();
            int dark = 0;
            for (int x = 0; x < now.width() && now.height() > stripRow; ++x)
                dark += qGray(now.pixel(x, stripRow)) < 60;
            return dark > now.width() / 2 || (QTest::qWait(50), false);
        };
        const QString captureButton = QStringLiteral("Aufnahme starten oder Aufnahmeoptionen öffnen");
        bool dimmed = false;
        for (int attempt = 0; attempt < 3 && !dimmed; ++attempt) {
            QVERIFY(clickWidget(input, pid, QStringLiteral("Glimmora"), captureButton));
            dimmed = waitFor(selectionShown, 8000);
            // A capture under way is waited for, as a user waits: the editor
            // hid for it, or its selection is there but slow to show the
            // frozen screen (a second click would cancel the one, or pick
            // the window under the pointer in the other). On a busy machine
            // at scale 2 a capture takes more than 8 s to show its selection.
            // Only a click the editor did not take is made again.
            ScreenMap map;
            if (!dimmed
                && (map.find(pid, QStringLiteral("Glimmora – Aufnahmeauswahl"), 0).isValid()
                    || !map.find(pid, captureButton, 0).isValid())) {
                dimmed = waitFor(selectionShown, 60000);
                break;
            }
        }
        QTest::qWait(300);
        const QImage selecting = awaitSelectionHint(m_lastClick);
        keepScreen(selecting, journey + QStringLiteral("-1-selection"));
        QVERIFY2(dimmed, "the selection did not come");
        QVERIFY(dragSelection(input, hintStrip(selecting), m_lastClick, region.topLeft(),
                              region.bottomRight() + QPoint(1, 1)));
        keepScreen(grabWorkspace(), journey + QStringLiteral("-2-region"));

        // The selection covers the screen from its corner; its buttons take
        // input once it has checked the screen layout again, the video
        // button once the recording helper has answered its first probe,
        // which takes a while on a busy machine: the program gives a probe
        // that runs out of time 10 s, then 20 s, then 40 s, so this bound
        // is above their sum. A walk of the accessibility tree that does not
        // find the button in its time is tried again within it.
        bool panel = false;
        bool shown = false;
        const QDeadlineTimer offered(100000);
        while (!panel && !offered.hasExpired()) {
            ScreenMap map;
            const QRect button = map.find(pid, QStringLiteral("Video aufnehmen"), 10000);
            if (!button.isValid())
                continue;
            shown = true;
            QVERIFY(input.click(button.center()));
            panel = awaitWindow(pid, QStringLiteral("Glimmora – Videoaufnahme"), 5000);
        }
        QVERIFY2(shown, "the selection shows no video button");
        QVERIFY2(panel, "the video button did not open the recording panel");
        QTest::qWait(300);
        keepScreen(grabWorkspace(), journey + QStringLiteral("-3-panel"));
        // The screen share is opened (the helper tries the screen cast
        // first, which gives no frames on this KWin, and falls back), the
        // countdown runs, then the controls come; on a busy machine that
        // takes a while. The button stays while the share opens: a click
        // then changes nothing, so a click the panel missed is made again.
        const QString record = QStringLiteral("Aufnahme vorbereiten · 3 Sekunden Countdown");
        const QDeadlineTimer started(120000);
        bool recording = false;
        QVERIFY(m_kwin->setPatternBarMoving(patternPid, true));
        QVERIFY(clickWidget(input, pid, QStringLiteral("Glimmora – Videoaufnahme"), record));
        while (!recording && !started.hasExpired()) {
            recording = awaitWindow(pid, QStringLiteral("Glimmora – Aufnahme läuft"), 10000);
            if (!recording && ScreenMap().find(pid, record, 1000).isValid()) {
                keepScreen(grabWorkspace(), journey + QStringLiteral("-3-preparing"));
                QVERIFY(clickWidget(input, pid, QStringLiteral("Glimmora – Videoaufnahme"), record));
            }
        }
        keepScreen(grabWorkspace(), journey + QStringLiteral("-4-recording"));
        QVERIFY2(recording, "the recording did not start");
    }

    // The recordings in the profile's video folder (the archive may keep
    // copies of its own).
    QStringList recordedVideos() const
    {
        QStringList found;
        QDirIterator it(m_home->filePath(QStringLiteral("Videos")), {QStringLiteral("*.mp4")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    // What ffprobe says about the first video stream of `video`.
    static QJsonObject probeVideo(const QString& video)
    {
        QProcess ffprobe;
        ffprobe.start(QStringLiteral("ffprobe"),
                      {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                       "stream=codec_name,width,height,r_frame_rate,nb_read_frames:format=duration", "-of", "json",
                       video});
        if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
            return {};
        const QJsonObject all = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
        QJsonObject stream = all.value(QStringLiteral("streams")).toArray().at(0).toObject();
        stream.insert(QStringLiteral("duration"),
                      all.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble());
        return stream;
    }

    // The frame of `video` at `seconds`, decoded by FFmpeg.
    static QImage videoFrame(const QString& video, double seconds)
    {
        QProcess ffmpeg;
        ffmpeg.setStandardErrorFile(QProcess::nullDevice());
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-ss", QString::number(seconds, 'f', 3), "-i", video,
                                                "-frames:v", "1", "-f", "image2pipe", "-c:v", "png", "-"});
        if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
            return {};
        return QImage::fromData(ffmpeg.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
    }

    // Share of sample points of a recorded `frame` of the logical screen
    // region at `origin` that show the full-screen pattern there, away from
    // the bar at `bar` and from the quarters' edges. The frame has the
    // screen's device pixels.
    double patternShare(const QImage& frame, const QPoint& origin, int bar) const
    {
        const QSize screenPixels = device(m_output);
        const int margin = qRound(6 * m_scale);
        int samples = 0;
        int matching = 0;
        for (int y = 4; y < frame.height(); y += 12) {
            for (int x = 4; x < frame.width(); x += 12) {
                const QPoint screen = device(origin) + QPoint(x, y);
                if (std::abs(x - bar) < 2 * barWidth() || std::abs(screen.x() - screenPixels.width() / 2) < margin
                    || std::abs(screen.y() - screenPixels.height() / 2) < margin)
                    continue;
                ++samples;
                matching += nearRecordedColour(frame.pixel(x, y), patternColor(screen.x(), screen.y(), screenPixels));
            }
        }
        return samples ? double(matching) / samples : 0;
    }

    // The moving pattern's bar, in device pixels: how wide it is, and where
    // its left edge is along row `y` of a recorded frame (-1 where no bar
    // of about its width shows).
    int barWidth() const { return qRound(movingBarWidth * m_scale); }
    int barLeft(const QImage& frame, int y) const { return movingBarLeft(frame, y, barWidth()); }

    // Milliseconds of an editor time text "mm:ss.zzz"; -1 when it is none.
    static qint64 editorTime(const QString& text)
    {
        static const QRegularExpression time(QStringLiteral("^(\\d+):(\\d\\d)\\.(\\d\\d\\d)$"));
        const QRegularExpressionMatch match = time.match(text.trimmed());
        if (!match.hasMatch())
            return -1;
        return (match.captured(1).toLongLong() * 60 + match.captured(2).toLongLong()) * 1000
            + match.captured(3).toLongLong();
    }

    // The playhead and the length the video editor's time display shows:
    // "playhead / length".
    static std::pair<qint64, qint64> shownTimes(ScreenMap& map, qint64 pid)
    {
        const auto shown = map.showingNamed(pid, [](const QString& name) {
            const QStringList parts = name.split(QStringLiteral(" / "));
            return parts.size() == 2 && editorTime(parts.at(0)) >= 0 && editorTime(parts.at(1)) >= 0;
        });
        if (shown.isEmpty())
            return {-1, -1};
        const QStringList parts = shown.constFirst().first.split(QStringLiteral(" / "));
        return {editorTime(parts.at(0)), editorTime(parts.at(1))};
    }

private Q_SLOTS:
    // A few seconds of a moving picture, recorded from the selection's video
    // button and stopped from the recording's controls, open in the video
    // editor; the user cuts out the middle with a click into the time scale,
    // the split key and the remove button at each end, and exports an MP4:
    // it is as long as what was kept, and shows the pattern with its bar
    // where the recording had it before the cut and after its end.
    void recordingCutAndExported()
    {
        startAccessibility();
        QString error;
        const QString installed = installedProgram(&error);
        QVERIFY2(!installed.isEmpty(), qPrintable(error));
        // The moving picture fills the screen as a window without a frame;
        // the editor comes over it. Not full screen: KWin 5.27 keeps the
        // active full-screen window above the recording's controls. Its bar
        // moves once the recording is prepared.
        const qint64 patternPid = m_kwin->showMovingPatternWindow(&error, KWinCompositor::BarStart::Standing);
        QVERIFY2(patternPid > 0, qPrintable(error));
        QVERIFY2(runOnWindowsOf(patternPid, QStringLiteral("w.fullScreen=false;w.noBorder=true;"
                                                           "w.frameGeometry={x:0,y:0,width:%1,height:%2};")
                                                .arg(m_output.width())
                                                .arg(m_output.height()),
                                &error),
                 qPrintable(error));
        QProcess* editor = startProgramFrom(installed, {});
        QVERIFY2(awaitInstance(30000), "the editor did not start serving");
        const qint64 editorPid = editor->processId();
        QVERIFY(awaitWindow(editorPid, QStringLiteral("Glimmora")));
        QVERIFY2(fillScreenWith(editorPid, QStringLiteral("Glimmora"), &error), qPrintable(error));
        QVERIFY2(activateWindowOf(editorPid, &error), qPrintable(error));

        FakeInput input;
        QVERIFY2(input.start(*m_kwin, &error), qPrintable(error));
        const QRect region = recordingRegion();
        startRegionRecording(input, editorPid, region, QStringLiteral("rec"), patternPid);
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(4500); // the user lets it record
        QVERIFY(clickWidget(input, editorPid, QStringLiteral("Glimmora – Aufnahme läuft"),
                            QStringLiteral("Aufnahme beenden")));

        // The recording opens in the video editor, once the encoder has
        // written what it still held: on a loaded machine it runs well
        // behind the screen (the bound is for a hang).
        ScreenMap map;
        QRect strip;
        const bool opened = waitFor(
            [&] {
                for (const auto& [name, rect] : map.showingNamed(editorPid, [](const QString& n) { return n == QStringLiteral("Video"); }))
                    if (rect.height() >= 40 && rect.width() > strip.width())
                        strip = rect;
                return strip.isValid() || (QTest::qWait(300), false);
            },
            150000);
        QVERIFY(runOnWindowsOf(patternPid, QStringLiteral("w.minimized=true;"), &error));
        QTest::qWait(500);
        keepScreen(grabWorkspace(), QStringLiteral("rec-5-editor"));
        if (!opened) {
            // Whoever looks into the failure learns what the recording left.
            QDirIterator files(m_home->filePath(QStringLiteral("Videos")), QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString file = files.next();
                qWarning("in the video folder: %s, %lld bytes", qPrintable(file), QFileInfo(file).size());
            }
        }
        QVERIFY2(opened, "the recording did not open in the video editor");
        const QStringList videos = recordedVideos();
        QCOMPARE(videos.size(), 1);
        const QString recording = videos.constFirst();
        // The recording has the region's size in device pixels.
        const QJsonObject recorded = probeVideo(recording);
        QCOMPARE(recorded.value(QStringLiteral("width")).toInt(), device(region).width());
        QCOMPARE(recorded.value(QStringLiteral("height")).toInt(), device(region).height());

        // A click into the time scale at a third and at two thirds, each
        // followed by the split key; the part between them is removed.
        const QRect client = clientAreaOf(m_probe, editorPid, QStringLiteral("Glimmora"));
        QVERIFY(client.isValid());
        const QRect onScreen = strip.translated(client.topLeft());
        const auto scaleAt = [&](double share) {
            return QPoint(onScreen.left() + 16 + int((onScreen.width() - 32) * share), onScreen.top() + 18);
        };
        qint64 length = -1;
        qint64 cut[2] = {-1, -1};
        for (int i = 0; i < 2; ++i) {
            QVERIFY(input.click(scaleAt((i + 1) / 3.0)));
            QVERIFY2(waitFor(
                         [&] {
                             const auto [playhead, total] = shownTimes(map, editorPid);
                             cut[i] = playhead;
                             length = total;
                             return (total > 0 && std::abs(playhead - total * (i + 1) / 3) < total / 20)
                                 || (QTest::qWait(100), false);
                         },
                         10000),
                     "the click into the time scale did not move the playhead");
            QVERIFY(input.tap(KEY_S));
        }
        QVERIFY2(cut[1] - cut[0] > 800, qPrintable(QStringLiteral("cuts at %1 and %2 ms").arg(cut[0]).arg(cut[1])));
        // The middle clip is selected by a click into its picture.
        QVERIFY(input.click(QPoint((scaleAt(1 / 3.0).x() + scaleAt(2 / 3.0).x()) / 2,
                                   onScreen.top() + (36 + onScreen.height()) / 2)));
        QTest::qWait(300);
        keepScreen(grabWorkspace(), QStringLiteral("rec-6-split"));
        QVERIFY(clickWidget(input, editorPid, QStringLiteral("Glimmora"), QStringLiteral("Ausgewählte Abschnitte entfernen")));
        // The rest closes up; each end of the cut may move to its frame.
        qint64 keptMs = -1;
        QVERIFY2(waitFor(
                     [&] {
                         keptMs = shownTimes(map, editorPid).second;
                         return std::abs(keptMs - (length - (cut[1] - cut[0]))) <= 80 || (QTest::qWait(100), false);
                     },
                     10000),
                 qPrintable(QStringLiteral("%1 ms left of %2").arg(keptMs).arg(length)));
        keepScreen(grabWorkspace(), QStringLiteral("rec-7-cut"));

        // Exported as MP4 with the export dialog's defaults.
        const QString exported = m_home->filePath(QStringLiteral("cut.mp4"));
        QVERIFY(input.tap(KEY_S, {KEY_LEFTCTRL}));
        QVERIFY2(awaitWindow(editorPid, QStringLiteral("Video exportieren")), "no export dialog");
        QTest::qWait(300);
        keepScreen(grabWorkspace(), QStringLiteral("rec-8-export"));
        QVERIFY(input.tap(KEY_ENTER));
        QVERIFY2(awaitWindow(editorPid, QStringLiteral("Geschnittenes Video speichern")), "no file dialog");
        QTest::qWait(300);
        QVERIFY(answerFileDialog(input, editorPid, QStringLiteral("~/cut.mp4")));
        // A bound for a hang only: on a HiDPI screen the video has four
        // times the pixels, and its export took over a minute on a busy
        // machine.
        const bool written = awaitFile(exported, 240000);
        keepScreen(grabWorkspace(), QStringLiteral("rec-8-exported"));
        if (!written) {
            // Whoever looks into the failure learns whether it went elsewhere.
            QStringList videos;
            QDirIterator it(m_home->path(), {QStringLiteral("*.mp4")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                videos << it.next();
            qWarning("MP4 files in the home: %s", qPrintable(videos.join(QStringLiteral(", "))));
        }
        QVERIFY2(written, "the video was not exported");

        // As long as what was kept, give or take the frame each cut may end
        // on and the last frame's length.
        const QJsonObject kept = probeVideo(exported);
        QCOMPARE(kept.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        const QStringList rate = kept.value(QStringLiteral("r_frame_rate")).toString().split(u'/');
        QCOMPARE(rate.size(), 2);
        const double frame = rate.at(1).toDouble() / std::max(1.0, rate.at(0).toDouble());
        const double expected = keptMs / 1000.0;
        const double duration = kept.value(QStringLiteral("duration")).toDouble();
        QVERIFY2(std::abs(duration - expected) <= 3 * frame,
                 qPrintable(QStringLiteral("%1 s exported, %2 s kept").arg(duration).arg(expected)));

        // Before the cut the export is the recording; after it, the
        // recording from the cut's end on. The bar tells the moment apart:
        // it moves by about 200 logical pixels a second. Frames show what
        // arrived last, a few a second, so the bar is compared loosely; a
        // moment where the bar is split at the region's edge is skipped.
        const int row = device(region).height() / 4;
        const int apart = 2 * barWidth();
        const auto compare = [&](double exportedAt, double recordedAt, const QString& moment) {
            for (const double shift : {0.0, -0.25, 0.25, -0.5}) {
                const QImage out = videoFrame(exported, exportedAt + shift);
                const QImage in = videoFrame(recording, recordedAt + shift);
                if (out.isNull() || in.isNull())
                    return false;
                const int outBar = barLeft(out, row);
                const int inBar = barLeft(in, row);
                if (outBar < 0 || inBar < 0)
                    continue;
                keepScreen(out, QStringLiteral("rec-9-") + moment);
                if (std::abs(outBar - inBar) > apart) {
                    qWarning("%s: bar at %d, the recording's at %d", qPrintable(moment), outBar, inBar);
                    return false;
                }
                const double share = patternShare(out, region.topLeft(), outBar);
                if (share < 0.95) {
                    qWarning("%s: %.2f of the frame is the pattern", qPrintable(moment), share);
                    return false;
                }
                return true;
            }
            qWarning("%s: no bar found", qPrintable(moment));
            return false;
        };
        QVERIFY(compare(cut[0] / 2000.0, cut[0] / 2000.0, QStringLiteral("before")));
        const double after = (length - cut[1]) / 2000.0;
        // What was removed is what the length lost: the clicks' times may
        // each have moved to their frame, and on a busy machine the
        // recording's frames lie far enough apart that a frame's difference
        // moves the bar by more than its width.
        const double removed = (length - keptMs) / 1000.0;
        QVERIFY(compare(cut[0] / 1000.0 + after, cut[0] / 1000.0 + after + removed, QStringLiteral("after")));
        // The cut part is gone: right after the cut the bar is not where the
        // recording had it at the same moment.
        const QImage skipped = videoFrame(recording, cut[0] / 1000.0 + after);
        const QImage shown = videoFrame(exported, cut[0] / 1000.0 + after);
        const int skippedBar = barLeft(skipped, row);
        const int shownBar = barLeft(shown, row);
        if (skippedBar >= 0 && shownBar >= 0)
            QVERIFY2(std::abs(skippedBar - shownBar) > apart, "the exported video still holds the middle");

        QVERIFY(input.tap(KEY_Q, {KEY_LEFTCTRL}));
        QVERIFY2(editor->waitForFinished(20000), "Ctrl+Q did not end the editor");
        QCOMPARE(editor->exitCode(), 0);
    }

    // The desktop session ends the program while it records and a picture
    // kept outside the archive carries an arrow nobody saved: the program
    // ends with 0, the recording is kept whole and plays, and the next start
    // offers the recovery copy, which brings the arrow back.
    void sessionEndWhileRecordingKeepsVideoAndWork()
    {
        QVERIFY(keepPicturesOutsideTheArchive());
        startAccessibility();
        QString error;
        const QString installed = installedProgram(&error);
        QVERIFY2(!installed.isEmpty(), qPrintable(error));
        const QSize size(400, 300);
        QVERIFY(patternImage(size).save(m_home->filePath(QStringLiteral("picture.png"))));
        // Its bar moves while the program records.
        const qint64 patternPid = m_kwin->showMovingPatternWindow(&error, KWinCompositor::BarStart::Standing);
        QVERIFY2(patternPid > 0, qPrintable(error));
        QProcess* editor = startProgramFrom(installed, {QStringLiteral("picture.png")});
        QVERIFY2(awaitInstance(30000), "the editor did not start serving");
        const qint64 editorPid = editor->processId();
        QVERIFY(awaitWindow(editorPid, QStringLiteral("Glimmora")));
        QVERIFY2(fillScreenWith(editorPid, QStringLiteral("Glimmora"), &error), qPrintable(error));
        QVERIFY2(activateWindowOf(editorPid, &error), qPrintable(error));

        // An arrow over the picture's red quarter, where the moving picture
        // behind the editor cannot show.
        FakeInput input;
        QVERIFY2(input.start(*m_kwin, &error), qPrintable(error));
        QImage screen;
        const QRgb red = patternColor(0, 0, size);
        QVERIFY2(awaitColourOnScreen(red, size.width() * size.height() / 16, 15000, &screen).isValid(),
                 "the picture is not on the screen");
        // The user waits for the editor to settle into the screen's size: on
        // a large screen its tools and the picture move for a while, and a
        // click into the moving tool bar misses the arrow tool.
        awaitStillScreen();
        const QRect shownRed = awaitColourOnScreen(red, size.width() * size.height() / 16, 15000, &screen);
        QVERIFY2(shownRed.isValid(), "the picture is not on the screen");
        const QImage before = grabWorkspace();
        keepScreen(before, QStringLiteral("end-0-opened"));
        QVERIFY(clickWidget(input, editorPid, QStringLiteral("Glimmora"), QStringLiteral("Pfeil")));
        const QRect arrowBox = shownRed.adjusted(shownRed.width() / 5, shownRed.height() / 5, -shownRed.width() / 5,
                                                 -shownRed.height() / 5);
        QVERIFY(input.drag(logical(arrowBox.bottomLeft()), logical(arrowBox.topRight()), 20));
        QVERIFY(clickWidget(input, editorPid, QStringLiteral("Glimmora"), QStringLiteral("Auswählen")));
        QTest::qWait(300);
        const QImage annotated = grabWorkspace();
        keepScreen(annotated, QStringLiteral("end-1-annotated"));
        // The arrow's pixels: what it changed in the red quarter.
        QList<QPoint> arrow;
        for (int y = shownRed.top(); y <= shownRed.bottom(); ++y)
            for (int x = shownRed.left(); x <= shownRed.right(); ++x)
                if (annotated.pixel(x, y) != before.pixel(x, y))
                    arrow << QPoint(x, y);
        QVERIFY2(arrow.size() > 200, qPrintable(QString::number(arrow.size())));

        // A recording runs when the session ends the program.
        const QRect region = recordingRegion();
        startRegionRecording(input, editorPid, region, QStringLiteral("end-rec"), patternPid);
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(2500);
        QVERIFY(::kill(pid_t(editorPid), SIGTERM) == 0);
        // A bound for a hang: the recording's copy into the archive may wait
        // on a busy disk, and the program's own bounds add up to 60 s.
        QVERIFY2(editor->waitForFinished(90000), "SIGTERM did not end the program");
        QCOMPARE(editor->exitStatus(), QProcess::NormalExit);
        QCOMPARE(editor->exitCode(), 0);
        QVERIFY(m_kwin->setPatternBarMoving(patternPid, false));

        // The recording is a whole video: FFmpeg decodes it to its end
        // without a complaint, and it shows the moving picture.
        const QStringList videos = recordedVideos();
        QCOMPARE(videos.size(), 1);
        const QJsonObject recorded = probeVideo(videos.constFirst());
        QCOMPARE(recorded.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        QVERIFY2(recorded.value(QStringLiteral("nb_read_frames")).toString().toInt() > 10,
                 qPrintable(QJsonDocument(recorded).toJson(QJsonDocument::Compact)));
        {
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", videos.constFirst(), "-f", "null", "-"});
            QVERIFY(ffmpeg.waitForFinished(60000));
            QCOMPARE(ffmpeg.exitCode(), 0);
            QCOMPARE(ffmpeg.readAllStandardError().trimmed(), QByteArray());
        }
        const QImage frame = videoFrame(videos.constFirst(), 1.0);
        QCOMPARE(frame.size(), device(region).size());
        const int bar = barLeft(frame, frame.height() / 4);
        QVERIFY2(patternShare(frame, region.topLeft(), bar) > 0.95, "the recording does not show the moving picture");
        const QDir recovery(m_home->filePath(QStringLiteral("data/Glimmora/recovery")));
        QCOMPARE(recovery.entryList({QStringLiteral("*.glimmora")}, QDir::Files).size(), 1);

        // The next start offers the copy; the default answer takes it, and
        // the picture shows with its arrow where it was.
        QProcess* again = startProgramFrom(installed, {});
        QVERIFY2(awaitInstance(30000), "the editor did not start again");
        const qint64 againPid = again->processId();
        QVERIFY2(awaitWindow(againPid, QStringLiteral("Ungesichertes Projekt gefunden"), 20000),
                 "the recovery copy was not offered");
        QTest::qWait(300);
        keepScreen(grabWorkspace(), QStringLiteral("end-2-offered"));
        QVERIFY(input.tap(KEY_ENTER));
        QVERIFY(awaitWindow(againPid, QStringLiteral("Glimmora")));
        QVERIFY2(fillScreenWith(againPid, QStringLiteral("Glimmora"), &error), qPrintable(error));
        QVERIFY2(activateWindowOf(againPid, &error), qPrintable(error));
        const bool back = waitFor(
            [&] {
                screen = grabWorkspace();
                qint64 same = 0;
                for (const QPoint& p : std::as_const(arrow))
                    same += screen.pixel(p) == annotated.pixel(p);
                return same * 10 >= arrow.size() * 9 || (QTest::qWait(200), false);
            },
            20000);
        keepScreen(screen, QStringLiteral("end-3-recovered"));
        QVERIFY2(back, "the recovered picture does not show the arrow");
    }

    // Direct text recognition from the capture panel over another program's
    // window: what it shows lands on the clipboard, where another program
    // pastes it, though the selection that had the keyboard has gone.
    void directTextRecognitionToTheClipboard()
    {
        if (wlPasteExecutable().isEmpty())
            QSKIP("wl-clipboard is not installed");
        startAccessibility();
        QString error;
        QProcess* text = m_kwin->startClient(QCoreApplication::applicationFilePath(), {QLatin1String(textWindowSwitch)});
        QVERIFY(text->waitForStarted());
        QVERIFY2(waitFor([&] { return text->canReadLine(); }, 15000), "the text window did not show");
        const QRect textFrame(QPoint(40, 60), textWindowSize);
        QVERIFY2(placeClient(text->processId(), textFrame, &error), qPrintable(error));

        QProcess* panel = startProgram({QStringLiteral("--panel")});
        QVERIFY2(awaitInstance(30000), "the panel did not start serving");
        const qint64 panelPid = panel->processId();
        const QRect panelArea = clientAreaOf(m_probe, panelPid, QStringLiteral("Aufnahmepanel"), 15000);
        QVERIFY2(panelArea.isValid(), "the capture panel is not shown");

        // The panel opens under the pointer; its tool starts the selection.
        FakeInput input;
        QVERIFY2(input.start(*m_kwin, &error), qPrintable(error));
        QVERIFY(input.move(panelArea.center()));
        QVERIFY2(waitFor([&] {
                     return clientAreaOf(m_probe, panelPid, QStringLiteral("Aufnahmepanel")).height() > panelArea.height();
                 }, 10000),
                 "the panel did not open under the pointer");
        QTest::qWait(300); // it slides open
        keepScreen(grabWorkspace(), QStringLiteral("ocr-0-panel"));
        QVERIFY(clickWidget(input, panelPid, QStringLiteral("Aufnahmepanel"), QStringLiteral("Text direkt erkennen")));

        const QPoint probe = device(textFrame.topLeft() + QPoint(8, 8));
        const QRgb dimmed = awaitSelection(probe, qRgb(255, 255, 255));
        QTest::qWait(300);
        const QImage selecting = awaitSelectionHint(m_lastClick);
        keepScreen(selecting, QStringLiteral("ocr-1-selection"));
        QVERIFY2(dimmed, "the selection did not come");
        QVERIFY(dragSelection(input, hintStrip(selecting), m_lastClick, textFrame.topLeft() + QPoint(10, 10),
                              textFrame.bottomRight() - QPoint(10, 10)));
        // The released drag takes the region; Return where it waits still.
        const bool taken = waitFor([&] { return (grabWorkspace().pixel(probe) | 0xff000000u) != dimmed; }, 5000);
        keepScreen(grabWorkspace(), QStringLiteral("ocr-2-region"));
        QVERIFY2(taken || confirmSelection(input, panelPid, probe, dimmed), "the region was not taken");

        // Tesseract reads the region; the user pastes into another program.
        QStringList lines;
        const bool pasted = waitFor(
            [&] {
                lines.clear();
                const QString read = QString::fromUtf8(
                    readOtherProgramsClipboard(m_kwin->clientEnvironment(), {QStringLiteral("--no-newline")}));
                for (const QString& line : read.split(u'\n', Qt::SkipEmptyParts))
                    lines << line.simplified();
                if (lines == textWindowLines)
                    return true;
                QTest::qWait(300);
                return false;
            },
            60000); // above the recognition's own 30 s limit
        keepScreen(grabWorkspace(), QStringLiteral("ocr-3-done"));
        QVERIFY2(pasted, qPrintable(QStringLiteral("the clipboard holds: ") + lines.join(u'|')));
        QVERIFY(panel->state() == QProcess::Running);
    }

private:
    // The staged program, with its sound going to `pulse`.
    QProcess* startStagedProgram(const StagedInstall& stage, const PulseAudioServer& pulse, const QStringList& arguments)
    {
        auto* process = new QProcess(this);
        m_programs.append(process);
        QProcessEnvironment environment = programEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), pulse.serverAddress());
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setWorkingDirectory(m_home->path());
        process->start(stage.program(), arguments);
        return process;
    }

    // Whether `frame` shows a pattern window of `size`: its four quadrants
    // as solid areas of about one size, in their places, allowing for the
    // video encoder and for scaling.
    static bool showsPatternQuadrants(const QImage& frame, const QSize& size, QString* why)
    {
        if (frame.isNull()) {
            *why = QStringLiteral("no frame");
            return false;
        }
        const QRgb colours[] = {patternColor(0, 0, size), patternColor(size.width() - 1, 0, size),
                                patternColor(0, size.height() - 1, size),
                                patternColor(size.width() - 1, size.height() - 1, size)};
        QRect boxes[4];
        qint64 counts[4] = {};
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb pixel = frame.pixel(x, y);
                for (int i = 0; i < 4; ++i) {
                    if (std::abs(qRed(pixel) - qRed(colours[i])) < 48 && std::abs(qGreen(pixel) - qGreen(colours[i])) < 48
                        && std::abs(qBlue(pixel) - qBlue(colours[i])) < 48) {
                        boxes[i] |= QRect(x, y, 1, 1);
                        ++counts[i];
                    }
                }
            }
        }
        const qint64 least = qint64(size.width() / 2) * (size.height() / 2) / 2;
        for (int i = 0; i < 4; ++i) {
            const qint64 area = qint64(boxes[i].width()) * boxes[i].height();
            if (counts[i] < least || counts[i] * 10 < area * 9 || counts[i] * 10 < counts[0] * 8
                || counts[i] * 8 > counts[0] * 10) {
                *why = QStringLiteral("quadrant %1: %2 pixels in %3,%4 %5x%6")
                           .arg(i).arg(counts[i]).arg(boxes[i].x()).arg(boxes[i].y())
                           .arg(boxes[i].width()).arg(boxes[i].height());
                return false;
            }
        }
        // Red and green above blue and yellow.
        const bool placed = boxes[0].right() < boxes[1].left() && boxes[0].bottom() < boxes[2].top()
            && boxes[3].left() > boxes[2].right() && boxes[3].top() > boxes[1].bottom();
        if (!placed)
            *why = QStringLiteral("the quadrants are out of place");
        return placed;
    }

private Q_SLOTS:
    // The blackbox switched on from its page in the settings keeps a
    // look-back of the active window; the save key, pressed as the desktop
    // reports it, puts a "Blackbox-Clip" into the archive that shows that
    // window, and the cue sounds. The program runs from a staged install,
    // with its replay helper and frame source beside it.
    void blackboxClipOfTheActiveWindow()
    {
        if (PulseAudioServer::installedExecutable().isEmpty() || QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("PulseAudio or FFmpeg is not installed");
        QString error;
        StagedInstall stage;
        QVERIFY2(stage.install(&error), qPrintable(error));
        PulseAudioServer pulse;
        QVERIFY2(pulse.start(&error), qPrintable(error));
        FakePortal portal;
        QVERIFY(portal.isValid());
        portal.setVersion(QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), 2);
        // The desktop binds the key the page asks for.
        portal.setTriggers({{QStringLiteral("blackbox-save"), QStringLiteral("Shift+F8")}});
        startAccessibility();

        // The window the user works in, beside the program's.
        const QSize patternSize(240, 180);
        const qint64 patternPid = m_kwin->showPatternWindow(patternSize, &error);
        QVERIFY2(patternPid > 0, qPrintable(error));
        const QRect patternFrame(QPoint(m_output.width() - patternSize.width() - 4, 40), patternSize);
        QVERIFY2(placeClient(patternPid, patternFrame, &error), qPrintable(error));

        QProcess* editor = startStagedProgram(stage, pulse, {});
        QVERIFY2(awaitInstance(30000), "the staged program did not start serving");
        const qint64 editorPid = editor->processId();
        QVERIFY(awaitWindow(editorPid, QStringLiteral("Glimmora")));
        // Left of the other window, so that both can be reached.
        QVERIFY2(runOnWindowsOf(editorPid, QStringLiteral("if(w.caption.indexOf('Glimmora')>=0&&w.width>200)"
                                                          "w.frameGeometry={x:0,y:0,width:%1,height:%2};")
                                               .arg(patternFrame.left() - 16)
                                               .arg(m_output.height()),
                                &error),
                 qPrintable(error));
        // A click while a window takes its new size loses its release (and
        // on two starved cores the editor takes seconds to draw itself
        // anew): the user clicks once it shows its new size.
        QVERIFY2(waitFor([&] {
                     const QRect area = clientAreaOf(m_probe, editorPid, QStringLiteral("Glimmora"));
                     return area.left() < 16 && area.width() > patternFrame.left() - 48
                         && area.height() > m_output.height() - 100;
                 }, 60000),
                 "the editor did not take its new size");
        QImage screen;
        const QRect shownPattern = awaitPatternOnScreen(device(patternSize), 10000, &screen);
        keepScreen(screen, QStringLiteral("3-0-started"));
        QVERIFY2(shownPattern.isValid(), "the other window is not on the screen");

        FakeInput input;
        QVERIFY2(input.start(*m_kwin, &error), qPrintable(error));
        // The archive strip shows the latest captures.
        QVERIFY(clickWidget(input, editorPid, QStringLiteral("Glimmora"), QStringLiteral("Archiv ▾")));
        QVERIFY2(ScreenMap().find(editorPid, QStringLiteral("Archiv ▴"), 30000).isValid(), "the archive strip did not open");

        // The settings from the file menu, the Blackbox page.
        QVERIFY(clickWidget(input, editorPid, QStringLiteral("Glimmora"), QStringLiteral("Datei")));
        QVERIFY(clickWidget(input, editorPid, QStringLiteral("Glimmora"), QStringLiteral("Einstellungen …")));
        QVERIFY2(awaitWindow(editorPid, QStringLiteral("Einstellungen")), "the settings did not open");
        // As tall as the screen, the page shows all of its form. The pointer
        // reaches the dialog only within KWin's frame of it: once in a while,
        // on two starved cores, that frame kept the dialog's first height
        // while the dialog drew itself as tall as asked, and OK lay outside
        // it. Asking for the same size again changed nothing there, so a
        // slightly smaller one is asked for then.
        const auto tallDialog = [&](const QString& geometry) {
            return clientAreaOf(m_probe, editorPid, QStringLiteral("Einstellungen"), 10000, geometry).height() > 700;
        };
        bool tall = false;
        for (int attempt = 0; attempt < 3 && !tall; ++attempt) {
            if (attempt > 0)
                qWarning("KWin's frame of the settings kept its old height; a slightly smaller size is asked for");
            QVERIFY2(runOnWindowsOf(editorPid, QStringLiteral("if(w.caption.indexOf('Einstellungen')>=0)"
                                                              "w.frameGeometry={x:w.x,y:0,width:w.width,height:%1};")
                                                   .arg(m_output.height() - 24 * attempt),
                                    &error),
                     qPrintable(error));
            QVERIFY(waitFor([&] { return tallDialog(QStringLiteral("bufferGeometry")); }));
            tall = waitFor([&] { return tallDialog(QStringLiteral("frameGeometry")); }, 10000);
        }
        QVERIFY2(tall, "KWin's frame of the settings kept its old height");
        // A click while the dialog takes its new size loses its release,
        // and the dialog then takes no other click.
        QTest::qWait(1000);
        QVERIFY(clickWidget(input, editorPid, QStringLiteral("Einstellungen"), QStringLiteral("Blackbox")));
        QVERIFY2(ScreenMap().find(editorPid, QStringLiteral("Rückblick im aktiven Fenster"), 10000).isValid(),
                 "the Blackbox page did not open");
        QTest::qWait(300);
        keepScreen(grabWorkspace(), QStringLiteral("3-1-blackbox-page"));
        const QRect settingsArea = clientAreaOf(m_probe, editorPid, QStringLiteral("Einstellungen"));
        const QRect okButton = ScreenMap().find(editorPid, QStringLiteral("OK"));
        QVERIFY2(settingsArea.isValid() && okButton.isValid(), "the settings have no OK button");
        // Start stores the page and switches the blackbox on, which runs
        // once the desktop has bound its key. It takes input once the
        // program has probed its recorder, seen by its label's dark text; a
        // press on it before that leaves the dialog deaf to the pointer.
        // The probe's end also takes the page's note about the pointer away,
        // and Start moves up by that line: the user aims where it is then.
        const QString running = QStringLiteral("Blackbox aktiv");
        QRect startOnScreen;
        // The page probes again as it opens: Start has to stay available, and
        // in its place.
        QElapsedTimer available;
        QVERIFY2(waitFor([&] {
                     const QRect button = ScreenMap().find(editorPid, QStringLiteral("Start"), 5000);
                     const QRect shown = button.isValid() ? button.translated(settingsArea.topLeft()) : QRect();
                     const QRect pixels = device(shown);
                     const QImage now = grabWorkspace();
                     int dark = 0;
                     for (int y = pixels.top(); shown.isValid() && y <= pixels.bottom(); ++y)
                         for (int x = pixels.left(); x <= pixels.right(); ++x)
                             dark += qGray(now.pixel(x, y)) < 100;
                     if (dark <= 8 || shown != startOnScreen)
                         available.invalidate();
                     else if (!available.isValid())
                         available.start();
                     startOnScreen = shown;
                     QTest::qWait(100);
                     return available.isValid() && available.elapsed() > 3000;
                 }, 100000), // above the 10 + 20 + 40 s a slow probe may be given
                 "Start did not become available");
        QVERIFY(input.move(startOnScreen.center() - QPoint(0, startOnScreen.height())));
        QTest::qWait(300);
        QVERIFY(input.click(startOnScreen.center()));
        const bool started = ScreenMap().find(editorPid, running, 20000).isValid();
        keepScreen(grabWorkspace(), QStringLiteral("3-2-blackbox-started"));
        QVERIFY2(started, "the blackbox did not start");
        QVERIFY(input.click(settingsArea.topLeft() + okButton.center()));
        // A bound for a hang: on two starved cores one walk of the program's
        // accessibility tree takes seconds.
        const bool closed = waitFor([&] { return !ScreenMap().find(editorPid, QStringLiteral("OK"), 0).isValid(); }, 60000);
        keepScreen(grabWorkspace(), QStringLiteral("3-2-settings-closed"));
        QVERIFY2(closed, "OK did not close the settings");

        // The user works in the other window for a while, once the editor
        // has the keyboard back from its settings: a click before that can
        // lose the keyboard to the editor again.
        QVERIFY2(ScreenMap().active(editorPid, QStringLiteral("Unbenannt – Glimmora"), 30000),
                 "the editor did not get the keyboard back from its settings");
        QVERIFY(input.click(logical(shownPattern).center()));
        QVERIFY2(m_kwin->patternWindowActive(patternPid, 20000), "the click did not make the other window active");
        QVERIFY2(awaitPatternOnScreen(device(patternSize), 10000, &screen).isValid(), "the other window is not on top");
        keepScreen(screen, QStringLiteral("3-3-working"));
        QTest::qWait(5000);
        QVERIFY2(m_kwin->patternWindowActive(patternPid, 0), "the other window lost the keyboard while in use");

        // The desktop reports the save key.
        std::optional<FakePortal::Call> bound;
        for (const FakePortal::Call& call : portal.calls(QStringLiteral("BindShortcuts")))
            if (call.shortcutIds.contains(QStringLiteral("blackbox-save")))
                bound = call;
        QVERIFY2(bound, "the blackbox did not bind its key");
        SinkRecording sink;
        QVERIFY(sink.start(pulse.serverAddress(), PulseAudioServer::monitorName(), m_home->filePath("sink.raw")));
        QTest::qWait(1500);
        const qint64 pressed = sink.elapsed();
        portal.emitActivated(bound->sessionPath, QStringLiteral("blackbox-save"), 1);

        // The archive strip lists the clip once it is safely stored; its
        // cue follows.
        const bool listed = ScreenMap().find(editorPid, QStringLiteral("Blackbox-Clip"), 60000).isValid();
        keepScreen(grabWorkspace(), QStringLiteral("3-4-archived"));
        QVERIFY2(listed, "the archive does not list a Blackbox-Clip");
        // The cue plays once the clip is listed; the recorder writes what it
        // heard in blocks, a little later.
        waitFor([&] { return sink.loudestSoFar() > 1000 || (QTest::qWait(100), false); }, 8000);
        QTest::qWait(300);
        QVERIFY(sink.finish());
        const int before = sink.peak(200, pressed);
        const int after = sink.peak(pressed, sink.elapsed());
        QVERIFY2(before < 100 && after > 1000,
                 qPrintable(QStringLiteral("peak %1 before the key, %2 after it").arg(before).arg(after)));

        // The clip in the archive shows the window that was active.
        QStringList clips;
        for (QDirIterator it(m_home->filePath(QStringLiteral("data")), {QStringLiteral("*.mp4")}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            clips << it.next();
        QCOMPARE(clips.size(), 1);
        for (const char* fromEnd : {"-1", "-3"}) {
            QProcess decoder;
            decoder.start(QStandardPaths::findExecutable("ffmpeg"),
                          {"-v", "error", "-sseof", fromEnd, "-i", clips.constFirst(), "-frames:v", "1", "-f",
                           "image2pipe", "-c:v", "png", "-"});
            QVERIFY(decoder.waitForFinished(30000));
            const QImage frame = QImage::fromData(decoder.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
            QVERIFY2(!frame.isNull(), qPrintable(QStringLiteral("no frame %1 s from the clip's end: %2 (%3 bytes)")
                                                     .arg(QLatin1String(fromEnd),
                                                          QString::fromLocal8Bit(decoder.readAllStandardError()).simplified())
                                                     .arg(QFileInfo(clips.constFirst()).size())));
            keepScreen(frame, QStringLiteral("3-5-clip") + QLatin1String(fromEnd));
            QString why;
            QVERIFY2(showsPatternQuadrants(frame, device(patternSize), &why),
                     qPrintable(QStringLiteral("%1 s from the clip's end: %2").arg(QLatin1String(fromEnd), why)));
        }
    }

    // The desktop users have: Plasma's shell with its panel on KWin, the
    // program as installed. The docked capture panel sits at its edge,
    // centred at its offset, clear of Plasma's panel and above the editor; a
    // region dragged over Plasma's panel holds that panel's pixels (the
    // selection covered it); the editor comes back after the capture; and
    // each of the panel's capture buttons starts its selection.
    void capturesOnThePlasmaDesktop_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("outputs");
        QTest::newRow("1024x768") << 1.0 << 1;
        QTest::newRow("1024x768 at scale 2") << 2.0 << 1;
        QTest::newRow("two outputs, Plasma's panel on the second") << 1.0 << 2;
    }
    void capturesOnThePlasmaDesktop()
    {
        QFETCH(double, scale);
        QFETCH(int, outputs);
        if (!PlasmaShell::installed())
            QFAIL("Plasma's shell is not installed (plasma-desktop, kactivitymanagerd)");
        if (wlPasteExecutable().isEmpty())
            QFAIL("wl-clipboard is not installed");
        // Its rows name their screens themselves.
        m_kwin = std::make_unique<KWinCompositor>(defaultOutputSize);
        m_kwin->setFakeInputEnabled(true);
        m_kwin->setScale(scale);
        m_kwin->setOutputCount(outputs);
        m_kwin->setDecorated(true);
        QString error;
        QVERIFY2(m_kwin->start(&error), qPrintable(error));
        const auto device = [scale](const QRect& r) {
            return QRect(QPoint(qRound(r.x() * scale), qRound(r.y() * scale)),
                         QSize(qRound(r.width() * scale), qRound(r.height() * scale)));
        };

        PlasmaShell plasma;
        const QProcessEnvironment environment = programEnvironment();
        if (outputs > 1)
            QVERIFY2(plasma.setPrimaryOutput(environment, QStringLiteral("Virtual-1"), &error), qPrintable(error));
        QVERIFY2(plasma.start(environment, &error), qPrintable(error));
        const QRect plasmaPanel = plasma.panelFrame();
        // The screens from the left, each of the output size.
        QList<QRect> screens;
        for (int i = 0; i < outputs; ++i)
            screens.append(QRect(QPoint(i * defaultOutputSize.width(), 0), defaultOutputSize));
        QCOMPARE(plasmaPanel, QRect(screens.last().x(), defaultOutputSize.height() - PlasmaShell::panelThickness,
                                    defaultOutputSize.width(), PlasmaShell::panelThickness));

        startAccessibility();
        QProcess* editor = startProgram({});
        QVERIFY2(awaitInstance(30000), "the editor did not start serving");
        const qint64 pid = editor->processId();
        QVERIFY(awaitWindow(pid, QStringLiteral("Glimmora")));
        const QString marker = QStringLiteral("glimmora-surface/1");
        const auto surface = [&](const QString& name) {
            const QList<KWinWindow> windows = kwinWindows();
            for (const KWinWindow& window : windows) {
                if (window.pid == pid && window.caption.startsWith(name) && window.caption.contains(marker))
                    return window;
            }
            return KWinWindow();
        };
        const auto editorWindow = [&] {
            const QList<KWinWindow> windows = kwinWindows();
            for (const KWinWindow& window : windows) {
                if (window.pid == pid && window.normal && !window.caption.contains(marker)
                    && window.caption.contains(QStringLiteral("Glimmora")))
                    return window;
            }
            return KWinWindow();
        };

        // Away from Plasma's panel, which is translucent: what it shows over
        // the editor changes once the editor hides for a capture.
        QVERIFY2(runOnWindowsOf(pid, QStringLiteral("if(w.normalWindow&&w.caption.indexOf('%1')<0)"
                                                    "w.frameGeometry={x:0,y:40,width:900,height:600};")
                                         .arg(marker),
                                &error),
                 qPrintable(error));

        // The docked panel: the top edge of the first screen (Qt's primary),
        // centred, above the editor, clear of Plasma's panel. KWin's window
        // list is read only while no capture runs: KWin 5.27 numbers the
        // scripts of two programs loading at once by their count and mixes
        // them up.
        KWinWindow dock;
        const QRect home = screens.first();
        const QRect strip(home.x() + home.width() / 2 - 40, home.y(), 80, 10);
        QVERIFY2(waitFor([&] { return (dock = surface(QStringLiteral("Glimmora Aufnahmepanel"))).frame == strip; }, 30000),
                 qPrintable(QStringLiteral("the capture panel is at %1,%2 %3x%4")
                                .arg(dock.frame.x()).arg(dock.frame.y()).arg(dock.frame.width()).arg(dock.frame.height())));
        QVERIFY(!dock.frame.intersects(plasmaPanel));
        QVERIFY(dock.keepAbove && dock.skipTaskbar && dock.skipPager && dock.skipSwitcher && dock.onAllDesktops);
        KWinWindow shownEditor;
        QVERIFY(waitFor([&] { return (shownEditor = editorWindow()).frame.topLeft() == QPoint(0, 40); }));
        QVERIFY2(!dock.active, "the capture panel took the keyboard");
        QVERIFY2(dock.stacking > shownEditor.stacking, "the editor covers the capture panel");
        QImage screen;
        QVERIFY(waitFor([&] {
            screen = grabWorkspace();
            return screen.copy(device(shownEditor.frame)).pixel(8, 8) != screen.pixel(device(home).center());
        }));
        keepScreen(screen, QStringLiteral("plasma-0-started"));

        // A region over Plasma's panel, from the editor's capture button.
        const QImage before = screen.copy(device(plasmaPanel));
        FakeInput input;
        QVERIFY2(input.start(*m_kwin, &error), qPrintable(error));
        ScreenMap map;
        const auto selectionShown = [&] {
            return map.find(pid, QStringLiteral("Glimmora – Aufnahmeauswahl"), 0).isValid();
        };
        QVERIFY(clickWidget(input, pid, QStringLiteral("Glimmora"),
                            QStringLiteral("Aufnahme starten oder Aufnahmeoptionen öffnen")));
        const QRect region(plasmaPanel.x() + 2, plasmaPanel.y() + 2, 240, PlasmaShell::panelThickness - 4);
        const QPoint probe = region.center();
        const QRgb undimmed = before.pixel(device(QRect(probe - plasmaPanel.topLeft(), QSize(1, 1))).topLeft());
        // The selection covers Plasma's panel: its frozen picture there is dimmed.
        const QRgb dimmed = awaitSelectionOver(device(QRect(probe, QSize(1, 1))).topLeft(), undimmed);
        keepScreen(grabWorkspace(), QStringLiteral("plasma-1-selection"));
        QVERIFY2(dimmed, "the selection does not cover Plasma's panel");
        // Pressed, moved and released as a user drags; Return takes it.
        bool taken = false;
        for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
            QVERIFY(input.drag(region.topLeft(), region.bottomRight() + QPoint(1, 1), 16));
            QTest::qWait(300);
            QVERIFY(input.tap(KEY_ENTER));
            taken = waitFor([&] { return !selectionShown() || (QTest::qWait(200), false); }, 5000);
        }
        QVERIFY2(taken, "the region was not taken");
        // The clipboard holds the region, pixel for pixel as Plasma showed it.
        QImage pasted;
        QString pasteError;
        QStringList reads; // what each read ended with, for a failure's report
        // A bound for a hang: each read may wait for a starved program.
        if (!waitFor([&] {
                QElapsedTimer read;
                read.start();
                pasteError.clear();
                pasted = QImage::fromData(readOtherProgramsClipboard(
                    m_kwin->clientEnvironment(), {QStringLiteral("--type"), QStringLiteral("image/png")}, &pasteError));
                reads.append(QStringLiteral("%1 after %2 ms")
                                 .arg(pasteError.isEmpty() ? QStringLiteral("no picture") : pasteError)
                                 .arg(read.elapsed()));
                return !pasted.isNull() || (QTest::qWait(300), false);
            }, 60000)) {
            // Whether the compositor still names a selection, and whether the
            // program still answers at all. KWin names none to another program
            // while the clipboard is empty: wl-paste then waits until its end.
            QString typesError;
            const QByteArray types =
                readOtherProgramsClipboard(m_kwin->clientEnvironment(), {QStringLiteral("--list-types")}, &typesError);
            // The editor's capture button, which the journey finds next.
            const bool answering =
                ScreenMap().find(pid, QStringLiteral("Aufnahme starten oder Aufnahmeoptionen öffnen"), 10000).isValid();
            keepScreen(grabWorkspace(), QStringLiteral("plasma-2-no-picture-%1").arg(QCoreApplication::applicationPid()));
            QFAIL(qPrintable(QStringLiteral("the clipboard holds no picture (reads: %1; it offers: %2%3; the program "
                                            "%4 its accessibility tree)")
                                 .arg(reads.join(QStringLiteral(", ")), QString::fromUtf8(types).simplified(),
                                      typesError.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(typesError),
                                      answering ? QStringLiteral("answers for") : QStringLiteral("no longer answers for"))));
        }
        keepScreen(pasted, QStringLiteral("plasma-2-captured"));
        const QRect inPanel = device(region.translated(-plasmaPanel.topLeft()));
        QCOMPARE(pasted.size(), inPanel.size());
        const QImage expected = before.copy(inPanel);
        keepScreen(expected, QStringLiteral("plasma-2-expected"));
        QVERIFY(pasted.convertToFormat(QImage::Format_RGB32) == expected);
        // The editor comes back with it. Asked of its accessibility tree:
        // the test's KWin scripts stay out of the way while the program may
        // still run its own.
        QVERIFY2(map.find(pid, QStringLiteral("Aufnahme starten oder Aufnahmeoptionen öffnen"), 20000).isValid(),
                 "the editor did not come back");

        // Each of the panel's capture buttons starts its selection; Escape
        // ends it again.
        for (const QString& button : {QStringLiteral("Aufnehmen"), QStringLiteral("Farbe auswählen"),
                                      QStringLiteral("Bereich messen"), QStringLiteral("Text direkt erkennen")}) {
            // The panel opens under the pointer.
            QVERIFY(input.move(strip.center()));
            QVERIFY2(map.find(pid, button, 10000).isValid(), "the panel did not open under the pointer");
            QTest::qWait(300); // it slides open
            keepScreen(grabWorkspace(), QStringLiteral("plasma-3-panel"));
            QVERIFY(clickWidget(input, pid, QStringLiteral("Glimmora Aufnahmepanel"), button));
            QVERIFY2(waitFor([&] { return selectionShown() || (QTest::qWait(200), false); }, 20000),
                     qPrintable(QStringLiteral("\"%1\" did not start the selection").arg(button)));
            // A key reaches the selection once KWin has made it the active
            // window, a moment after it shows; a user sees that moment pass.
            QVERIFY2(map.active(pid, QStringLiteral("Glimmora – Aufnahmeauswahl"), 20000),
                     qPrintable(QStringLiteral("the selection of \"%1\" did not take the keyboard").arg(button)));
            QVERIFY(input.tap(KEY_ESC));
            QVERIFY2(waitFor([&] { return !selectionShown() || (QTest::qWait(200), false); }, 10000),
                     qPrintable(QStringLiteral("Escape did not end the selection of \"%1\"").arg(button)));
            // Away from the panel, which then folds again. KWin shows each
            // new window first where it places one, in the middle of the
            // output, and the program's script docks it from there: a panel
            // that comes back after the pointer got here is entered on its
            // way and hears its leave with the pointer's next move. The
            // pointer moves on as a hand on a mouse does.
            QVERIFY(input.move(home.center()));
            int nudges = 0;
            // One walk of the accessibility tree takes seconds on a busy
            // machine; the bound is for a panel that never folds.
            const bool folded = waitFor([&] {
                return !map.find(pid, button, 0).isValid()
                    || (input.move(home.center() + QPoint(++nudges % 2, 0)), QTest::qWait(200), false);
            }, 60000);
            if (!folded) {
                keepScreen(grabWorkspace(), QStringLiteral("plasma-4-not-folded"));
                const KWinWindow open = surface(QStringLiteral("Glimmora Aufnahmepanel"));
                QFAIL(qPrintable(QStringLiteral("the panel did not fold after \"%1\": KWin has it at %2,%3 %4x%5")
                                     .arg(button)
                                     .arg(open.frame.x())
                                     .arg(open.frame.y())
                                     .arg(open.frame.width())
                                     .arg(open.frame.height())));
            }
        }
        QVERIFY(editor->state() == QProcess::Running);
    }

    // A second start with a picture hands it to the running editor, which
    // shows it, and exits at once.
    void secondStartOpensTheFileInTheFirst()
    {
        QProcess* first = startProgram({});
        QVERIFY2(awaitInstance(30000), "the first instance did not start serving");
        QVERIFY(first->state() == QProcess::Running);

        const QString pictures = m_home->filePath("pictures");
        QVERIFY(QDir().mkpath(pictures));
        const QSize size(240, 180);
        QVERIFY(patternImage(size).save(pictures + "/picture.png"));
        QProcess* second = startProgram({"picture.png"}, pictures);
        // The bound is for a hang: on a loaded machine the first instance
        // answers late while it is still bringing its window up.
        QVERIFY(second->waitForFinished(60000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        if (!m_kwin->offersScreenshots())
            QSKIP(kwinScreenshotsMissing);

        // The editor fits the picture into its view; the user sets it to its
        // actual size and sees it pixel for pixel, one picture pixel on one
        // pixel of the screen.
        QImage screen;
        const QRect red = awaitColourOnScreen(patternColor(0, 0, size), size.width() * size.height() / 4, 15000, &screen);
        keepScreen(screen, QStringLiteral("open-1-fitted"));
        QVERIFY2(red.isValid(), "the picture is not on the screen");
        FakeInput input;
        QString error;
        QVERIFY2(input.start(*m_kwin, &error), qPrintable(error));
        QVERIFY(input.click(logical(red).center()));
        QVERIFY(input.tap(KEY_1, {KEY_LEFTCTRL}));
        const QRect shown = awaitPatternOnScreen(size, 10000, &screen);
        keepScreen(screen, QStringLiteral("open-2-actual-size"));
        QVERIFY2(shown.isValid(), "the picture is not shown at its actual size");
        QVERIFY(first->state() == QProcess::Running);

        // The user goes on in another window and opens a second picture from
        // there. The editor shows it, and the clipboard follows, as "Bild
        // automatisch kopieren" promises: another program pastes the second
        // picture.
        const QSize otherSize(160, 120);
        const qint64 otherPid = m_kwin->showPatternWindow(otherSize, &error);
        QVERIFY2(otherPid > 0, qPrintable(error));
        QVERIFY2(placeClient(otherPid, QRect(QPoint(m_output.width() - otherSize.width() - 4, 40), otherSize), &error),
                 qPrintable(error));
        const QRect other = awaitPatternOnScreen(device(otherSize), 10000, &screen);
        QVERIFY2(other.isValid(), "the other window is not on the screen");
        QVERIFY(input.click(logical(other).center()));
        QVERIFY2(m_kwin->patternWindowActive(otherPid, 10000), "the other window did not take the keyboard");
        QImage secondPicture(QSize(200, 150), QImage::Format_RGB32);
        for (int y = 0; y < secondPicture.height(); ++y)
            for (int x = 0; x < secondPicture.width(); ++x)
                secondPicture.setPixel(x, y, qRgb(x, y, (x + y) / 2));
        QVERIFY(secondPicture.save(pictures + "/second.png"));
        QProcess* third = startProgram({"second.png"}, pictures);
        QVERIFY(third->waitForFinished(60000));
        QCOMPARE(third->exitCode(), 0);
        QImage pasted;
        QString pasteError;
        // A bound for a hang; the copy follows the picture a moment after it shows.
        waitFor([&] {
            pasted = QImage::fromData(readOtherProgramsClipboard(
                m_kwin->clientEnvironment(), {QStringLiteral("--type"), QStringLiteral("image/png")}, &pasteError));
            return pasted.convertToFormat(QImage::Format_RGB32) == secondPicture || (QTest::qWait(200), false);
        }, 30000);
        keepScreen(grabWorkspace(), QStringLiteral("open-3-second-picture"));
        QVERIFY2(pasted.convertToFormat(QImage::Format_RGB32) == secondPicture,
                 qPrintable(QStringLiteral("another program pastes %1 (%2)")
                                .arg(pasted.isNull() ? QStringLiteral("no picture")
                                                     : QStringLiteral("a picture of %1x%2")
                                                           .arg(pasted.width()).arg(pasted.height()),
                                     pasteError.isEmpty() ? QStringLiteral("read") : pasteError)));
        QVERIFY(first->state() == QProcess::Running);
        // Back in the editor.
        QVERIFY(input.click(logical(shown).center()));

        // The user quits the editor with its shortcut.
        QVERIFY(input.tap(KEY_Q, {KEY_LEFTCTRL}));
        QVERIFY2(first->waitForFinished(20000), "Ctrl+Q did not end the editor");
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
    }

    // The desktop session ends the program while a picture kept outside the
    // archive carries an arrow nobody saved: the program ends with 0, and
    // the next start offers the recovery copy, which brings the arrow back
    // pixel for pixel.
    void sessionEndKeepsUnsavedWork()
    {
        QVERIFY(keepPicturesOutsideTheArchive());
        startAccessibility();
        const QString pictures = m_home->filePath(QStringLiteral("pictures"));
        QVERIFY(QDir().mkpath(pictures));
        const QSize size(400, 300);
        QVERIFY(patternImage(size).save(pictures + QStringLiteral("/picture.png")));

        QString error;
        QProcess* editor = startProgram({QStringLiteral("picture.png")}, pictures);
        QVERIFY2(awaitInstance(30000), "the editor did not start serving");
        const qint64 editorPid = editor->processId();
        QVERIFY(awaitWindow(editorPid, QStringLiteral("Glimmora")));
        QVERIFY2(fillScreenWith(editorPid, QStringLiteral("Glimmora"), &error), qPrintable(error));

        // At its actual size the picture shows pixel for pixel.
        FakeInput input;
        QVERIFY2(input.start(*m_kwin, &error), qPrintable(error));
        QImage screen;
        const QRect red = awaitColourOnScreen(patternColor(0, 0, size), size.width() * size.height() / 8, 15000, &screen);
        keepScreen(screen, QStringLiteral("5-1-opened"));
        QVERIFY2(red.isValid(), "the picture is not on the screen");
        QVERIFY(input.click(logical(red).center()));
        QVERIFY(input.tap(KEY_1, {KEY_LEFTCTRL}));
        const QRect shown = awaitPatternOnScreen(size, 10000, &screen);
        QVERIFY2(shown.isValid(), "the picture is not shown at its actual size");

        // An arrow in the yellow quarter, away from the others; in pixels of
        // the picture, which at its actual size are those of the screen.
        QVERIFY(clickWidget(input, editorPid, QStringLiteral("Glimmora"), QStringLiteral("Pfeil")));
        const QPoint arrowFrom(220, 280);
        const QPoint arrowTo(380, 170);
        QVERIFY(input.drag(logical(shown.topLeft() + arrowFrom), logical(shown.topLeft() + arrowTo), 20));
        QVERIFY(clickWidget(input, editorPid, QStringLiteral("Glimmora"), QStringLiteral("Auswählen")));
        QTest::qWait(300);
        const QImage annotated = grabWorkspace();
        keepScreen(annotated, QStringLiteral("5-2-annotated"));
        const auto drawn = [&](const QImage& image, const QPoint& origin) {
            // The picture's pixels that are not the pattern's.
            QList<QPoint> points;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    if ((image.pixel(origin + QPoint(x, y)) | 0xff000000u) != patternColor(x, y, size))
                        points << QPoint(x, y);
            return points;
        };
        const QList<QPoint> arrowPixels = drawn(annotated, shown.topLeft());
        QVERIFY2(arrowPixels.size() > 300, qPrintable(QString::number(arrowPixels.size())));
        for (const QPoint& p : arrowPixels)
            QVERIFY2(distanceToSegment(p, arrowFrom, arrowTo) < 30, "the arrow is not where it was drawn");

        // The session ends the program: nothing is asked, nothing lost.
        QVERIFY(::kill(pid_t(editorPid), SIGTERM) == 0);
        QVERIFY2(editor->waitForFinished(30000), "SIGTERM did not end the editor");
        QCOMPARE(editor->exitStatus(), QProcess::NormalExit);
        QCOMPARE(editor->exitCode(), 0);
        const QDir recovery(m_home->filePath(QStringLiteral("data/Glimmora/recovery")));
        QCOMPARE(recovery.entryList({QStringLiteral("*.glimmora")}, QDir::Files).size(), 1);
        QVERIFY(!QFileInfo::exists(m_home->filePath(QStringLiteral("data/Glimmora/instance.lock"))));
        // The picture on disk is as it was.
        QCOMPARE(QImage(pictures + QStringLiteral("/picture.png")).convertToFormat(QImage::Format_RGB32),
                 patternImage(size));

        // The next start offers the copy; the default answer takes it.
        QProcess* again = startProgram({});
        QVERIFY2(awaitInstance(30000), "the editor did not start again");
        const qint64 againPid = again->processId();
        QVERIFY2(awaitWindow(againPid, QStringLiteral("Ungesichertes Projekt gefunden"), 20000),
                 "the recovery copy was not offered");
        QTest::qWait(300);
        keepScreen(grabWorkspace(), QStringLiteral("5-3-offered"));
        // The dialog may show before it has the keyboard: the user presses
        // Return again while it is there, until the recovered picture
        // shows. A look at KWin's window list can go unanswered on a loaded
        // machine and read as no dialog, so only the picture on the screen
        // tells that the question was answered.
        const QRgb recoveredColour = patternColor(0, 0, size);
        const qint64 recoveredPixels = size.width() * size.height() / 8;
        QVERIFY2(waitFor([&] {
                     if (awaitWindow(againPid, QStringLiteral("Ungesichertes Projekt gefunden"), 0)) {
                         input.tap(KEY_ENTER);
                         QTest::qWait(700);
                         return false;
                     }
                     return awaitColourOnScreen(recoveredColour, recoveredPixels, 1000, &screen).isValid();
                 }, 30000),
                 "Return did not answer the recovery question");
        QVERIFY(awaitWindow(againPid, QStringLiteral("Glimmora")));
        QVERIFY2(fillScreenWith(againPid, QStringLiteral("Glimmora"), &error), qPrintable(error));
        const QRect back = awaitColourOnScreen(recoveredColour, recoveredPixels, 15000, &screen);
        keepScreen(screen, QStringLiteral("5-4-recovered"));
        QVERIFY2(back.isValid(), "the recovered picture is not on the screen");
        QVERIFY(input.click(logical(back).center()));
        QVERIFY(input.tap(KEY_1, {KEY_LEFTCTRL}));
        // The upper half is untouched: it tells exactly where the picture is.
        const QSize upper(size.width(), size.height() / 2);
        const auto upperHalfAt = [&](const QImage& image, int x, int y) {
            for (int yy = 0; yy < upper.height(); ++yy)
                for (int xx = 0; xx < upper.width(); ++xx)
                    if ((image.pixel(x + xx, y + yy) | 0xff000000u) != patternColor(xx, yy, size))
                        return false;
            return true;
        };
        const QRgb topLeft = patternColor(0, 0, size);
        const QRgb topRight = patternColor(size.width() - 1, 0, size);
        std::optional<QPoint> origin;
        const QDeadlineTimer placed(10000);
        while (!origin && !placed.hasExpired()) {
            QTest::qWait(200);
            screen = grabWorkspace();
            for (int y = 0; y + size.height() <= screen.height() && !origin; ++y) {
                for (int x = 0; x + size.width() <= screen.width() && !origin; ++x) {
                    // Corners first: the full comparison only where they fit.
                    if ((screen.pixel(x, y) | 0xff000000u) == topLeft && (x == 0 || (screen.pixel(x - 1, y) | 0xff000000u) != topLeft)
                        && (screen.pixel(x + size.width() - 1, y) | 0xff000000u) == topRight && upperHalfAt(screen, x, y))
                        origin = QPoint(x, y);
                }
            }
        }
        keepScreen(screen, QStringLiteral("5-5-actual-size"));
        QVERIFY2(origin, "the recovered picture is not shown at its actual size");
        // The arrow's pixels, as they were before the session ended.
        qint64 same = 0;
        for (const QPoint& p : arrowPixels)
            same += screen.pixel(*origin + p) == annotated.pixel(shown.topLeft() + p);
        QVERIFY2(same * 10 >= arrowPixels.size() * 9,
                 qPrintable(QStringLiteral("%1 of %2 arrow pixels back").arg(same).arg(arrowPixels.size())));
        for (const QPoint& p : drawn(screen, *origin))
            QVERIFY2(distanceToSegment(p, arrowFrom, arrowTo) < 30, "the recovered picture has pixels of its own");

        // Quitting asks about the recovered work, which is still unsaved;
        // the user discards it, and the copy goes with it.
        QVERIFY(input.tap(KEY_Q, {KEY_LEFTCTRL}));
        QVERIFY2(awaitWindow(againPid, QStringLiteral("Änderungen speichern?")), "quitting did not ask");
        QVERIFY(clickWidget(input, againPid, QStringLiteral("Änderungen speichern?"), QStringLiteral("Verwerfen")));
        QVERIFY2(again->waitForFinished(20000), "quitting did not end the editor");
        QTRY_COMPARE(recovery.entryList({QStringLiteral("*.glimmora")}, QDir::Files).size(), 0);
        QCOMPARE(again->exitStatus(), QProcess::NormalExit);
        QCOMPARE(again->exitCode(), 0);
    }
};

GLIMMORA_TEST_ENTRY(UserJourneysTest)
{
    if (argc == 2 && std::strcmp(argv[1], textWindowSwitch) == 0)
        return runTextWindow(argc, argv, QStringLiteral("Journey text"), textWindowSize);
    const int client = glimmora::test::runPatternWindowIfRequested(argc, argv);
    if (client >= 0)
        return client;
    glimmora::test::prepareTestProcess();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    UserJourneysTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return glimmora::test::execTests(&test, argc, argv);
}
#include "tst_userjourneys.moc"
