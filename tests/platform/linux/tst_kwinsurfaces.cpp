// The capture surfaces on a real headless KWin, as the surface placer puts
// them: where their settings say, above other windows and the desktop's
// panel, off the taskbar, pager and switcher, on all desktops, with the
// keyboard only where a surface shall have it. The test program is itself a
// client of that KWin; a second row runs on two outputs.

#include "platform/linux/capturepanelpresenter.h"
#include "platform/linux/gamingwindowmonitor.h"
#include "platform/linux/kwinintegration.h"
#include "platform/linux/kwinsurfaces.h"
#include "platform/linux/layershell.h"
#include "platform/linux/layershell_p.h"
#include "support/kwincompositor.h"
#include "support/kwinwindows.h"
#include "support/plasmashell.h"
#include "support/waiting.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QJsonDocument>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QUuid>
#include <QWidget>
#include <QWindow>

#include <memory>

using namespace glimmora;
using namespace glimmora::test;

namespace {

const QSize outputSize(1024, 768);
const QColor surfaceColour(200, 0, 200);

class Colour : public QWidget
{
public:
    explicit Colour(const QString& title, QColor colour = surfaceColour)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
        , m_colour(colour)
    {
        setWindowTitle(title);
        setAttribute(Qt::WA_QuitOnClose, false);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), m_colour);
    }

private:
    QColor m_colour;
};

// A normal window of this process that has the keyboard, as the editor
// would.
class Editor : public QWidget
{
public:
    Editor() { setWindowTitle(QStringLiteral("Editor stand-in")); resize(400, 300); }
};

QList<KWinWindow> windowsNow()
{
    QString error;
    const QList<KWinWindow> windows = kwinWindows(&error);
    if (windows.isEmpty())
        qWarning("%s", qPrintable(error));
    return windows;
}

// KWin's view of the surface of `widget`, found by the title the placer
// reads; a default entry when KWin lists none.
KWinWindow kwinWindowOf(const QWidget& widget)
{
    const QString title = widget.windowHandle() ? widget.windowHandle()->title() : QString();
    const QList<KWinWindow> windows = windowsNow();
    for (const KWinWindow& window : windows) {
        if (!title.isEmpty() && window.caption == title)
            return window;
    }
    return {};
}

KWinWindow windowTitled(const QString& caption)
{
    const QList<KWinWindow> windows = windowsNow();
    for (const KWinWindow& window : windows) {
        if (window.caption == caption)
            return window;
    }
    return {};
}

bool placedAt(const QWidget& widget, const QRect& frame, KWinWindow* seen = nullptr)
{
    return waitFor([&] {
        const KWinWindow window = kwinWindowOf(widget);
        if (seen)
            *seen = window;
        return window.frame == frame;
    }, 20000);
}

QString describe(const KWinWindow& w)
{
    return QStringLiteral("'%1' at %2,%3 %4x%5, above %6, full screen %7, active %8, layer %9")
        .arg(w.caption)
        .arg(w.frame.x())
        .arg(w.frame.y())
        .arg(w.frame.width())
        .arg(w.frame.height())
        .arg(w.keepAbove)
        .arg(w.fullScreen)
        .arg(w.active)
        .arg(w.layer);
}

// Pixels of `image` (device pixels) inside the logical `rect` that are not
// `colour`.
qint64 otherPixels(const QImage& image, const QRect& rect, double scale, const QColor& colour)
{
    const QRect device(QPoint(qRound(rect.x() * scale), qRound(rect.y() * scale)),
                       QSize(qRound(rect.width() * scale), qRound(rect.height() * scale)));
    if (!image.rect().contains(device))
        return qint64(device.width()) * device.height();
    qint64 other = 0;
    for (int y = device.top(); y <= device.bottom(); ++y) {
        for (int x = device.left(); x <= device.right(); ++x)
            other += (image.pixel(x, y) | 0xff000000u) != colour.rgb() ? 1 : 0;
    }
    return other;
}

// A script of the test's own that stays in KWin and tells, for every
// surface KWin takes on, where the surface was when the last handler of
// KWin's "window added" signal ran; the placer's handler runs before it.
class FirstSight : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.glimmora.test.FirstSight")

public:
    QStringList reports;

    bool start(QString* error)
    {
        const QString path = QStringLiteral("/org/glimmora/test/FirstSight");
        if (!QDBusConnection::sessionBus().registerObject(path, this, QDBusConnection::ExportScriptableSlots))
            return fail(error, QStringLiteral("cannot register"));
        const QString script = QStringLiteral(R"JS(
var added=function(w){
 if(String(w.caption).indexOf("%1")<0)return;
 var g=w.frameGeometry;
 callDBus("%2","%3","org.glimmora.test.FirstSight","seen",String(w.caption),JSON.stringify([g.x,g.y,g.width,g.height,!!w.fullScreen]));
};
(workspace.windowAdded||workspace.clientAdded).connect(added);
)JS")
                                   .arg(KWinSurfaceBackend::marker, QDBusConnection::sessionBus().baseService(), path);
        m_file.setFileTemplate(QDir::tempPath() + QStringLiteral("/glimmora-first-sight-XXXXXX.js"));
        if (!m_file.open() || m_file.write(script.toUtf8()) < 0 || !m_file.flush())
            return fail(error, QStringLiteral("cannot write the script"));
        QDBusMessage load = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                           QStringLiteral("org.kde.kwin.Scripting"),
                                                           QStringLiteral("loadScript"));
        load << m_file.fileName() << m_name;
        const QDBusMessage loaded = QDBusConnection::sessionBus().call(load, QDBus::Block, 10000);
        if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().value(0).toInt() < 0)
            return fail(error, QStringLiteral("KWin did not load the script"));
        const QString number = QString::number(loaded.arguments().value(0).toInt());
        for (const QString& object : QStringList{QStringLiteral("/Scripting/Script") + number, QStringLiteral("/") + number}) {
            const QDBusMessage run = QDBusConnection::sessionBus().call(
                QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), object,
                                               QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run")),
                QDBus::Block, 10000);
            if (run.type() == QDBusMessage::ReplyMessage)
                return true;
        }
        return fail(error, QStringLiteral("KWin did not run the script"));
    }

    ~FirstSight() override
    {
        QDBusMessage unload = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                             QStringLiteral("org.kde.kwin.Scripting"),
                                                             QStringLiteral("unloadScript"));
        unload << m_name;
        QDBusConnection::sessionBus().call(unload, QDBus::Block, 5000);
        QDBusConnection::sessionBus().unregisterObject(QStringLiteral("/org/glimmora/test/FirstSight"));
    }

    // The report for the window whose caption is `caption`.
    QString reportFor(const QString& caption) const
    {
        for (const QString& report : reports) {
            if (report.startsWith(caption + QLatin1Char(' ')))
                return report.mid(caption.size() + 1);
        }
        return {};
    }

public Q_SLOTS:
    Q_SCRIPTABLE void seen(const QString& caption, const QString& frame)
    {
        reports.append(caption + QLatin1Char(' ') + frame);
    }

private:
    static bool fail(QString* error, const QString& why)
    {
        *error = why;
        return false;
    }

    QTemporaryFile m_file;
    QString m_name = QStringLiteral("glimmora-first-sight-") + QUuid::createUuid().toString(QUuid::Id128);
};

} // namespace

class TestKWinSurfaces : public QObject
{
    Q_OBJECT

private:
    KWinSurfaceBackend* m_backend = nullptr;
    PatternWindows m_windows;

    static double scale() { return QGuiApplication::primaryScreen()->devicePixelRatio(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
                 qPrintable(QGuiApplication::platformName()));
        m_backend = KWinSurfaceBackend::shared();
        QVERIFY(m_backend);
        // A build with LayerShellQt presents real layer surfaces; here the
        // presenters go through the KWin-placed windows all the same.
        detail::setLayerShellBackendForTesting(m_backend);
        // The placer is running once its first report arrived.
        LayerShellPresenter presenter;
        QVERIFY2(waitFor([&] { return presenter.supported(); }, 20000), "the surface placer did not start");
    }

    // A selection surface covers exactly its screen, above a full-screen
    // window that had the keyboard, and takes the keyboard; it was there
    // when KWin took it on, before KWin drew it.
    void selectionSurfaceCoversItsScreen()
    {
        FirstSight sight;
        QString error;
        QVERIFY2(sight.start(&error), qPrintable(error));
        const qint64 game = m_windows.show(outputSize, &error, 20000, true);
        QVERIFY2(game > 0, qPrintable(error));
        QVERIFY2(activateWindowOf(game, &error), qPrintable(error));

        QScreen* screen = QGuiApplication::primaryScreen();
        LayerShellPresenter presenter;
        Colour surface(QStringLiteral("Aufnahmeauswahl"));
        surface.setGeometry(screen->geometry());
        QSignalSpy placed(m_backend, &KWinSurfaceBackend::surfacePlaced);
        QCOMPARE(presenter.presentSelection(&surface, screen, true), QString());
        KWinWindow window;
        QVERIFY2(placedAt(surface, screen->geometry(), &window), qPrintable(describe(window)));
        QVERIFY(waitFor([&] { return !placed.isEmpty(); }));
        QCOMPARE(placed.first().at(1).toRect(), screen->geometry());

        QVERIFY2(waitFor([&] { return (window = kwinWindowOf(surface)).active && window.fullScreen; }),
                 qPrintable(describe(window)));
        QVERIFY(window.keepAbove);
        QVERIFY(window.skipTaskbar && window.skipPager && window.skipSwitcher);
        QVERIFY(window.onAllDesktops);
        // Assistive technology still reads the surface's own title.
        QCOMPARE(surface.windowTitle(), QStringLiteral("Aufnahmeauswahl"));

        const QRect g = screen->geometry();
        QVERIFY2(waitFor([&] { return !sight.reportFor(window.caption).isEmpty(); }), "no first sight");
        // In place and above everything else from the start; KWin makes it
        // full screen a moment later, once the client took the new state.
        QVERIFY2(sight.reportFor(window.caption)
                     .startsWith(QStringLiteral("[%1,%2,%3,%4,").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())),
                 qPrintable(sight.reportFor(window.caption)));

        if (!clientKWinOffersScreenshots()) {
            m_windows.close(game);
            QSKIP(kwinScreenshotsMissing);
        }
        QImage shown;
        QVERIFY(waitFor([&] {
            shown = grabWorkspace();
            return otherPixels(shown, g, scale(), surfaceColour) == 0;
        }));
        shown.save(QDir::tempPath() + QStringLiteral("/glimmora-kwinsurfaces-selection.png"));
        m_windows.close(game);
    }

    // The docked panel goes where its edge and offset say, without taking
    // the keyboard from the window that has it, and follows a new size and
    // a new edge.
    void panelDocksWithoutTakingTheKeyboard()
    {
        Editor editor;
        editor.show();
        QVERIFY(waitFor([&] { return windowTitled(editor.windowTitle()).active; }));

        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect g = screen->geometry();
        CapturePanelPresenter presenter;
        Colour panel(QStringLiteral("Aufnahmepanel"), QColor(0, 150, 0));
        panel.resize(240, 36);
        QCOMPARE(presenter.present(&panel, screen, PanelEdge::Bottom, 0.25), QString());
        const QRect area = m_backend->usableArea(screen);
        const QRect bottom(qRound(g.x() + g.width() * 0.25 - 120), area.bottom() + 1 - 36, 240, 36);
        KWinWindow window;
        QVERIFY2(placedAt(panel, bottom, &window), qPrintable(describe(window)));
        QVERIFY(window.keepAbove && window.skipTaskbar && window.skipPager && window.skipSwitcher && window.onAllDesktops);
        QVERIFY(!window.fullScreen);
        QVERIFY2(waitFor([&] { return windowTitled(editor.windowTitle()).active; }),
                 qPrintable(QStringLiteral("the panel kept the keyboard: ") + describe(kwinWindowOf(panel)) + QStringLiteral(" / ")
                            + describe(windowTitled(editor.windowTitle()))));
        QVERIFY(!kwinWindowOf(panel).active);

        // A card of another size stays centred at its offset, on its edge.
        panel.setFixedSize(360, 120);
        const QRect card(qRound(g.x() + g.width() * 0.25 - 180), area.bottom() + 1 - 120, 360, 120);
        QVERIFY2(placedAt(panel, card, &window), qPrintable(describe(window)));

        QCOMPARE(presenter.present(&panel, screen, PanelEdge::Right, 0.5), QString());
        const QRect right(area.right() + 1 - 360, qRound(g.y() + g.height() * 0.5 - area.y() - 60) + area.y(), 360, 120);
        QVERIFY2(placedAt(panel, right, &window), qPrintable(describe(window)));
        QVERIFY(windowTitled(editor.windowTitle()).active);

        // Shown anew, the panel is a new window to KWin, which activates it
        // after the placer has seen it: it still hands the keyboard back.
        panel.hide();
        QVERIFY(waitFor([&] { return kwinWindowOf(panel).caption.isEmpty(); }));
        QCOMPARE(presenter.present(&panel, screen, PanelEdge::Right, 0.5), QString());
        QVERIFY2(placedAt(panel, right, &window), qPrintable(describe(window)));
        QVERIFY2(waitFor([&] { return windowTitled(editor.windowTitle()).active && !kwinWindowOf(panel).active; }),
                 qPrintable(describe(kwinWindowOf(panel))));
    }

    // The recording surfaces sit at their exact rectangle.
    void presentAtPutsTheSurfaceAtItsRectangle()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        LayerShellPresenter presenter;
        Colour controls(QStringLiteral("Aufnahmesteuerung"));
        const QRect rect(screen->geometry().x() + 300, screen->geometry().y() + 200, 240, 60);
        QCOMPARE(presenter.presentAt(&controls, screen, rect, false), QString());
        KWinWindow window;
        QVERIFY2(placedAt(controls, rect, &window), qPrintable(describe(window)));
        QVERIFY(window.keepAbove && !window.fullScreen && window.skipTaskbar);
    }

    // Whoever gives the window a title of its own does not take it out of
    // the placer's hands for long.
    void surfaceKeepsItsPlaceWhenRetitled()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        LayerShellPresenter presenter;
        Colour controls(QStringLiteral("Aufnahmesteuerung"));
        const QRect rect(screen->geometry().x() + 100, screen->geometry().y() + 100, 200, 50);
        QCOMPARE(presenter.presentAt(&controls, screen, rect, false), QString());
        QVERIFY(placedAt(controls, rect));
        const QString before = controls.windowHandle()->title();
        QVERIFY(before.startsWith(QStringLiteral("Aufnahmesteuerung ") + KWinSurfaceBackend::marker));
        const QString placement = before.mid(before.indexOf(KWinSurfaceBackend::marker));
        controls.setWindowTitle(QStringLiteral("Neu"));
        QVERIFY(waitFor([&] { return controls.windowHandle()->title() == QStringLiteral("Neu ") + placement; }));
        QVERIFY(placedAt(controls, rect));
    }

    // Only the placer of this run, from the KWin it was loaded into, is
    // heard: another caller is told to stop and changes nothing.
    void foreignReportsAreRefused()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect before = m_backend->usableArea(screen);
        QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                           m_backend->objectPath(),
                                                           QStringLiteral("org.glimmora.KWinSurfaces"),
                                                           QStringLiteral("deliver"));
        const QString forged = QStringLiteral(
            R"({"kind":"areas","outputs":[{"name":"%1","rect":[0,0,%2,%3],"area":[0,0,10,10]}]})")
                                   .arg(screen->name())
                                   .arg(screen->geometry().width())
                                   .arg(screen->geometry().height());
        call << QStringLiteral("guessed-token") << forged;
        // Through a connection of its own: a call to ourselves on our own
        // connection would need our event loop while we block.
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("forger"));
        const QDBusMessage reply = other.call(call, QDBus::BlockWithGui, 5000);
        QDBusConnection::disconnectFromBus(QStringLiteral("forger"));
        QCOMPARE(reply.arguments().value(0).toString(), QStringLiteral("stop"));
        QCOMPARE(m_backend->usableArea(screen), before);
        LayerShellPresenter presenter;
        QVERIFY(presenter.supported());
    }

    // KWin 5.27 numbers a script by the count of scripts loaded: once one
    // below others went, the next gets the number of one still loaded, and
    // its run reaches that one. With the placer and the game monitor both
    // resident and a script of someone else's gone below the monitor, the
    // program's next job still runs.
    void jobsRunAfterAGapBelowOurScripts()
    {
        auto other = std::make_unique<FirstSight>(); // someone else's script, for a while
        QString error;
        QVERIFY2(other->start(&error), qPrintable(error));
        GamingWindowMonitor monitor;
        QSignalSpy monitoring(&monitor, &GamingWindowMonitor::ready);
        monitor.start();
        QVERIFY(monitoring.wait(10000));
        // The other script goes: its number is free, the count is one less,
        // and the next number is the monitor's.
        other.reset();
        for (int i = 0; i < 3; ++i) {
            KWinIntegration kwin;
            QSignalSpy layout(&kwin, &KWinIntegration::layoutReady);
            kwin.requestLayoutFingerprint(QStringLiteral("after-gap-%1").arg(i));
            QVERIFY(layout.wait(10000));
            QCOMPARE(layout.first().at(2).toString(), QString());
        }
    }

    // Without a KWin on the bus nothing is offered: every caller takes its
    // fallback.
    void withoutKWinNothingIsOffered()
    {
        KWinSurfaceBackend nobody(QDBusConnection::sessionBus(), QStringLiteral("org.glimmora.test.NoKWin"), nullptr);
        QTest::qWait(200);
        QVERIFY(!nobody.isActive());
    }

    // On two outputs the keyboard moves by activating the other screen's
    // surface; both stay full screen and above everything.
    void keyboardMovesBetweenScreens()
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.size() < 2)
            QSKIP("the two-output row runs this");
        LayerShellPresenter presenter;
        Colour left(QStringLiteral("Aufnahmeauswahl links"));
        Colour right(QStringLiteral("Aufnahmeauswahl rechts"), QColor(0, 200, 200));
        left.setGeometry(screens.at(0)->geometry());
        right.setGeometry(screens.at(1)->geometry());
        QCOMPARE(presenter.presentSelection(&left, screens.at(0), true), QString());
        QCOMPARE(presenter.presentSelection(&right, screens.at(1), false), QString());
        QVERIFY(placedAt(left, screens.at(0)->geometry()));
        QVERIFY(placedAt(right, screens.at(1)->geometry()));
        KWinWindow l, r;
        QVERIFY2(waitFor([&] { return (l = kwinWindowOf(left)).active && !(r = kwinWindowOf(right)).active; }),
                 qPrintable(describe(l) + QStringLiteral(" / ") + describe(r)));

        presenter.applyKeyboardFocus(&right, true);
        QVERIFY2(waitFor([&] { return (r = kwinWindowOf(right)).active && !(l = kwinWindowOf(left)).active; }),
                 qPrintable(describe(l) + QStringLiteral(" / ") + describe(r)));
        QVERIFY(l.fullScreen && r.fullScreen && l.keepAbove && r.keepAbove);
        if (!clientKWinOffersScreenshots())
            QSKIP(kwinScreenshotsMissing);
        const QImage shown = grabWorkspace();
        QCOMPARE(otherPixels(shown, screens.at(0)->geometry(), scale(), surfaceColour), 0);
        QCOMPARE(otherPixels(shown, screens.at(1)->geometry(), scale(), QColor(0, 200, 200)), 0);
    }

    // On the desktop users have: Plasma's panel at the bottom edge of the
    // primary output. Its area is left out of the free area the docked
    // panel is placed in, and a selection surface covers it.
    void onAPlasmaDesktop()
    {
        if (!PlasmaShell::installed())
            QSKIP("plasmashell is not installed");
        const QList<QScreen*> screens = QGuiApplication::screens();
        PlasmaShell plasma;
        QString error;
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (screens.size() > 1)
            QVERIFY2(plasma.setPrimaryOutput(environment, screens.at(1)->name(), &error), qPrintable(error));
        QVERIFY2(plasma.start(environment, &error), qPrintable(error));
        QScreen* screen = nullptr;
        for (QScreen* candidate : screens) {
            if (candidate->geometry().contains(plasma.panelFrame()))
                screen = candidate;
        }
        QVERIFY(screen);
        if (screens.size() > 1)
            QCOMPARE(screen, screens.at(1));
        const QRect g = screen->geometry();
        QCOMPARE(plasma.panelFrame(), QRect(g.x(), g.bottom() + 1 - PlasmaShell::panelThickness, g.width(),
                                            PlasmaShell::panelThickness));
        const QRect free(g.topLeft(), QSize(g.width(), g.height() - PlasmaShell::panelThickness));
        QVERIFY2(waitFor([&] { return m_backend->usableArea(screen) == free; }),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(m_backend->usableArea(screen).x())
                                .arg(m_backend->usableArea(screen).y())
                                .arg(m_backend->usableArea(screen).width())
                                .arg(m_backend->usableArea(screen).height())));

        CapturePanelPresenter panelPresenter;
        Colour panel(QStringLiteral("Aufnahmepanel"), QColor(0, 150, 0));
        panel.resize(240, 36);
        QCOMPARE(panelPresenter.present(&panel, screen, PanelEdge::Bottom, 0.5), QString());
        QVERIFY(placedAt(panel, QRect(g.x() + g.width() / 2 - 120, free.bottom() + 1 - 36, 240, 36)));
        if (!clientKWinOffersScreenshots())
            QSKIP(kwinScreenshotsMissing);
        grabWorkspace().save(QDir::tempPath() + QStringLiteral("/glimmora-kwinsurfaces-plasma-panel.png"));

        LayerShellPresenter presenter;
        Colour surface(QStringLiteral("Aufnahmeauswahl"));
        surface.setGeometry(g);
        QCOMPARE(presenter.presentSelection(&surface, screen, true), QString());
        QVERIFY(placedAt(surface, g));
        QImage shown;
        QVERIFY(waitFor([&] {
            shown = grabWorkspace();
            return otherPixels(shown, plasma.panelFrame(), scale(), surfaceColour) == 0;
        }));
        shown.save(QDir::tempPath() + QStringLiteral("/glimmora-kwinsurfaces-plasma.png"));
        const KWinWindow dock = [&] {
            for (const KWinWindow& w : windowsNow()) {
                if (w.dock)
                    return w;
            }
            return KWinWindow();
        }();
        const KWinWindow over = kwinWindowOf(surface);
        QVERIFY2(over.layer > dock.layer, qPrintable(describe(over) + QStringLiteral(" / ") + describe(dock)));
    }
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(TestKWinSurfaces, outputSize)

#include "tst_kwinsurfaces.moc"
