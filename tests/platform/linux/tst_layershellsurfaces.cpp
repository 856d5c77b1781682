// The capture surfaces as real layer-shell surfaces, made through Plasma's
// LayerShellQt, on a real headless KWin: the selection surface covers its
// screen above a full-screen window and takes the keyboard, the docked
// panel sits at its edge with its margins and leaves the keyboard where it
// was, and on two outputs the keyboard moves from one screen's surface to
// the other's. KWin's fake input types and clicks, so what a surface gets
// is what a user's keyboard and pointer would reach; no screenshot is
// needed. Builds without LayerShellQt skip it.

#include "platform/linux/capturepanelpresenter.h"
#include "platform/linux/layershell.h"
#include "platform/linux/layershellqtbackend.h"
#include "support/fakeinput.h"
#include "support/kwincompositor.h"
#include "support/kwinwindows.h"
#include "support/waiting.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

using namespace glimmora;
using namespace glimmora::test;

namespace {

const QSize outputSize(1024, 768);

// A surface that keeps what the keyboard typed into it and where it was
// clicked.
class Surface : public QWidget
{
public:
    explicit Surface(const QString& title, QColor colour)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
        , m_colour(colour)
    {
        setWindowTitle(title);
        setAttribute(Qt::WA_QuitOnClose, false);
        setFocusPolicy(Qt::StrongFocus);
    }

    QString typed;
    QList<QPoint> clicks;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }
    void keyPressEvent(QKeyEvent* event) override { typed += event->text(); }
    void mousePressEvent(QMouseEvent* event) override { clicks.append(event->position().toPoint()); }

private:
    QColor m_colour;
};

// A normal window of this process that has the keyboard, as the editor
// would.
class Editor : public Surface
{
public:
    Editor()
        : Surface(QStringLiteral("Editor stand-in"), Qt::white)
    {
        setWindowFlags(Qt::Window);
        resize(400, 300);
    }
};

QString describe(const KWinWindow& w)
{
    return QStringLiteral("'%1' of %2 at %3,%4 %5x%6, layer %7, active %8")
        .arg(w.caption)
        .arg(w.pid)
        .arg(w.frame.x())
        .arg(w.frame.y())
        .arg(w.frame.width())
        .arg(w.frame.height())
        .arg(w.layer)
        .arg(w.active);
}

QString describeAll(const QList<KWinWindow>& windows)
{
    QStringList lines;
    for (const KWinWindow& w : windows)
        lines.append(describe(w));
    return lines.join(QLatin1String(" / "));
}

// KWin's view of this process's surface at `frame`: a layer surface has no
// title, so it is known by its client and its place.
bool surfaceAt(const QRect& frame, KWinWindow* found, QString* seen)
{
    return waitFor([&] {
        const QList<KWinWindow> windows = kwinWindows();
        *seen = describeAll(windows);
        for (const KWinWindow& w : windows) {
            if (w.pid == QCoreApplication::applicationPid() && w.frame == frame) {
                *found = w;
                return true;
            }
        }
        return false;
    }, 20000);
}

} // namespace

class TestLayerShellSurfaces : public QObject
{
    Q_OBJECT

private:
    PatternWindows m_windows;
    FakeInput m_input;

    // Waits until the compositor gave `surface` the keyboard, types `text`
    // and waits until `surface` has it all.
    bool typeInto(Surface& surface, const QString& text)
    {
        surface.typed.clear();
        return waitFor([&] { return surface.isActiveWindow(); }, 10000) && m_input.type(text)
            && waitFor([&] { return surface.typed == text; }, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!LayerShellQtBackend::built())
            QSKIP("this build makes its surfaces without LayerShellQt");
        QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
                 qPrintable(QGuiApplication::platformName()));
        LayerShellPresenter presenter;
        QVERIFY2(waitFor([&] { return presenter.supported(); }, 20000),
                 "the compositor offers no layer shell of version 4 or later");
        QString error;
        QVERIFY2(m_input.start(QProcessEnvironment::systemEnvironment(), &error), qPrintable(error));
    }

    // A selection surface covers exactly its screen, above a full-screen
    // window that had the keyboard: typing reaches the surface, and a click
    // anywhere on the screen lands on it, not on the window below.
    void selectionSurfaceCoversAFullScreenWindow()
    {
        QString error;
        const qint64 game = m_windows.show(outputSize, &error, 20000, true);
        QVERIFY2(game > 0, qPrintable(error));
        QVERIFY2(activateWindowOf(game, &error), qPrintable(error));
        QVERIFY(waitFor([&] { return kwinWindowOfProcess(game).active && kwinWindowOfProcess(game).fullScreen; }));

        QScreen* screen = QGuiApplication::primaryScreen();
        LayerShellPresenter presenter;
        Surface surface(QStringLiteral("Aufnahmeauswahl"), QColor(200, 0, 200));
        QCOMPARE(presenter.presentSelection(&surface, screen, true), QString());
        // The compositor sized the surface to the screen: it was given no size.
        QVERIFY2(waitFor([&] { return surface.size() == screen->geometry().size(); }),
                 qPrintable(QStringLiteral("%1x%2").arg(surface.width()).arg(surface.height())));
        KWinWindow window;
        QString seen;
        QVERIFY2(surfaceAt(screen->geometry(), &window, &seen), qPrintable(seen));
        const KWinWindow below = kwinWindowOfProcess(game);
        QVERIFY2(window.layer > below.layer, qPrintable(describe(window) + QStringLiteral(" / ") + describe(below)));

        QVERIFY2(typeInto(surface, QStringLiteral("sel")), qPrintable(surface.typed));
        const QPoint corner = screen->geometry().bottomRight() - QPoint(5, 5);
        QVERIFY(m_input.click(corner));
        QVERIFY(waitFor([&] { return !surface.clicks.isEmpty(); }));
        QCOMPARE(surface.clicks.constLast(), corner - screen->geometry().topLeft());
        m_windows.close(game);
    }

    // The docked panel sits at its edge, centred at its offset and kept off
    // the screen's edge by its margins; the editor keeps the keyboard.
    void panelDocksAtItsEdgeWithItsMargins_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<double>("offset");
        QTest::addColumn<QSize>("size");
        QTest::newRow("bottom, a quarter in") << int(PanelEdge::Bottom) << 0.25 << QSize(240, 36);
        QTest::newRow("top, centred") << int(PanelEdge::Top) << 0.5 << QSize(300, 40);
        QTest::newRow("right, centred") << int(PanelEdge::Right) << 0.5 << QSize(360, 120);
        QTest::newRow("left, near the top") << int(PanelEdge::Left) << 0.1 << QSize(80, 200);
        // Past the end the margin is clamped: the panel stays whole.
        QTest::newRow("bottom, at the far end") << int(PanelEdge::Bottom) << 1.0 << QSize(240, 36);
    }

    void panelDocksAtItsEdgeWithItsMargins()
    {
        QFETCH(int, edge);
        QFETCH(double, offset);
        QFETCH(QSize, size);
        Editor editor;
        editor.show();
        QVERIFY(waitFor([&] { return editor.isActiveWindow(); }));

        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect g = screen->geometry();
        CapturePanelPresenter presenter;
        Surface panel(QStringLiteral("Aufnahmepanel"), QColor(0, 150, 0));
        panel.resize(size);
        QCOMPARE(presenter.present(&panel, screen, PanelEdge(edge), offset), QString());

        const auto along = [](double centre, int extent, int length) {
            return std::clamp(qRound(centre - length * 0.5), 0, extent - length);
        };
        QRect expected(QPoint(), size);
        switch (PanelEdge(edge)) {
        case PanelEdge::Top:
            expected.moveTopLeft(g.topLeft() + QPoint(along(g.width() * offset, g.width(), size.width()), 0));
            break;
        case PanelEdge::Bottom:
            expected.moveBottomLeft(g.bottomLeft() + QPoint(along(g.width() * offset, g.width(), size.width()), 0));
            break;
        case PanelEdge::Left:
            expected.moveTopLeft(g.topLeft() + QPoint(0, along(g.height() * offset, g.height(), size.height())));
            break;
        case PanelEdge::Right:
            expected.moveTopRight(g.topRight() + QPoint(0, along(g.height() * offset, g.height(), size.height())));
            break;
        }
        KWinWindow window;
        QString seen;
        QVERIFY2(surfaceAt(expected, &window, &seen), qPrintable(seen));
        QVERIFY(!window.active);

        // The keyboard stayed with the editor.
        QVERIFY2(typeInto(editor, QStringLiteral("ed")), qPrintable(editor.typed));
        QVERIFY(panel.typed.isEmpty());
        // The pointer reaches the panel where it is shown.
        QVERIFY(m_input.click(expected.center()));
        QVERIFY(waitFor([&] { return !panel.clicks.isEmpty(); }));
        QCOMPARE(panel.clicks.constLast(), expected.center() - expected.topLeft());
    }

    // On two outputs the keyboard goes to one screen's surface, then moves
    // to the other's; each covers its own screen.
    void keyboardMovesBetweenScreens()
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.size() < 2)
            QSKIP("the two-output row runs this");
        LayerShellPresenter presenter;
        Surface left(QStringLiteral("Aufnahmeauswahl links"), QColor(200, 0, 200));
        Surface right(QStringLiteral("Aufnahmeauswahl rechts"), QColor(0, 200, 200));
        QCOMPARE(presenter.presentSelection(&left, screens.at(0), true), QString());
        QCOMPARE(presenter.presentSelection(&right, screens.at(1), false), QString());
        KWinWindow l;
        KWinWindow r;
        QString seen;
        QVERIFY2(surfaceAt(screens.at(0)->geometry(), &l, &seen), qPrintable(seen));
        QVERIFY2(surfaceAt(screens.at(1)->geometry(), &r, &seen), qPrintable(seen));

        QVERIFY2(typeInto(left, QStringLiteral("left")), qPrintable(left.typed));
        QVERIFY(right.typed.isEmpty());
        presenter.applyKeyboardFocus(&right, true);
        QVERIFY2(typeInto(right, QStringLiteral("right")), qPrintable(right.typed));
        QCOMPARE(left.typed, QStringLiteral("left"));
        presenter.applyKeyboardFocus(&left, true);
        QVERIFY2(typeInto(left, QStringLiteral("back")), qPrintable(left.typed));
        QCOMPARE(right.typed, QStringLiteral("right"));
    }
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(TestLayerShellSurfaces, outputSize)

#include "tst_layershellsurfaces.moc"
