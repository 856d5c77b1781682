// The KWin surface backend's life against a fake KWin on the private bus:
// when it offers surfaces, what it believes, and how it comes back after a
// KWin that did not answer. Where KWin puts the windows is the real KWin's
// test (tst_kwinsurfaces).

#include "platform/linux/kwinsurfaces.h"
#include "platform/linux/kwinsurfaces_p.h"
#include "support/testsession.h"
#include "cannedkwin.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

#include <signal.h>

using namespace glimmora;

namespace {

QString areas(const QRect& screen, const QRect& area)
{
    return QStringLiteral(R"({"kind":"areas","outputs":[{"name":"%1","rect":[%2,%3,%4,%5],"area":[%6,%7,%8,%9]}]})")
        .arg(QGuiApplication::primaryScreen()->name())
        .arg(screen.x()).arg(screen.y()).arg(screen.width()).arg(screen.height())
        .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
}

} // namespace

class TestKWinSurfaceBackend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { detail::setKWinSurfaceTimingForTesting(1500, 100); }

    // Surfaces are offered once the placer's first report arrived, and the
    // free area it reports is the one the panel is placed in.
    void offersSurfacesOnceThePlacerReports()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect g = screen->geometry();
        const QRect free = g.adjusted(0, 0, 0, -44);
        test::CannedKWin kwin;
        kwin.reportFromPlacers(areas(g, free));
        KWinSurfaceBackend backend(QDBusConnection::sessionBus(), QStringLiteral("org.kde.KWin"), nullptr);
        QSignalSpy available(&backend, &LayerShellBackend::availabilityChanged);
        QSignalSpy areaChanged(&backend, &LayerShellBackend::usableAreaChanged);
        QTRY_VERIFY_WITH_TIMEOUT(backend.isActive(), 10000);
        QCOMPARE(available.count(), 1);
        QVERIFY(areaChanged.count() >= 1);
        QCOMPARE(kwin.placers(), 1);
        QCOMPARE(backend.usableArea(screen), free);
        // Job scripts are none of its business.
        QVERIFY(kwin.scripts().isEmpty());
    }

    // What the placer says is checked: an area outside its output is no
    // answer, and a report that is no JSON object ends the run; a new
    // placer is loaded a moment later.
    void readsOnlySoundReports_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("active");
        const QRect g = QGuiApplication::primaryScreen()->geometry();
        QTest::newRow("area outside the output") << areas(g, g.translated(5000, 0)) << true;
        QTest::newRow("no JSON") << QStringLiteral("areas, trust me") << false;
    }
    void readsOnlySoundReports()
    {
        QFETCH(QString, report);
        QFETCH(bool, active);
        QScreen* screen = QGuiApplication::primaryScreen();
        test::CannedKWin kwin;
        kwin.reportFromPlacers(report);
        KWinSurfaceBackend backend(QDBusConnection::sessionBus(), QStringLiteral("org.kde.KWin"), nullptr);
        if (active) {
            QTRY_VERIFY_WITH_TIMEOUT(backend.isActive(), 10000);
            QCOMPARE(backend.usableArea(screen), screen->geometry());
        } else {
            // Refused, unloaded and loaded anew, again and again.
            QTRY_VERIFY_WITH_TIMEOUT(kwin.placers() >= 2, 10000);
            QVERIFY(!backend.isActive());
        }
    }

    // A KWin that does not answer in time is asked again later, and the
    // surfaces come once it answers; they go with KWin and come back with
    // a new one.
    void followsKWin()
    {
        std::unique_ptr<test::CannedKWin> kwin = std::make_unique<test::CannedKWin>();
        kwin->reportFromPlacers(QString());
        KWinSurfaceBackend backend(QDBusConnection::sessionBus(), QStringLiteral("org.kde.KWin"), nullptr);
        QSignalSpy available(&backend, &LayerShellBackend::availabilityChanged);
        QTRY_VERIFY_WITH_TIMEOUT(kwin->placers() >= 2, 10000);
        QVERIFY(!backend.isActive());
        const QRect g = QGuiApplication::primaryScreen()->geometry();
        kwin->reportFromPlacers(areas(g, g));
        QTRY_VERIFY_WITH_TIMEOUT(backend.isActive(), 15000);

        kwin.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!backend.isActive(), 10000);
        kwin = std::make_unique<test::CannedKWin>();
        QTRY_VERIFY_WITH_TIMEOUT(backend.isActive(), 10000);
        QCOMPARE(available.count(), 3);
    }

    // A KWin too busy to bring the placer's first report within the bound
    // gets twice the time on the next try, and the surfaces come: with the
    // same bound each time, a KWin that needed longer than it never got
    // its placer running.
    void slowPlacerGetsLongerEachTry()
    {
        test::CannedKWin kwin;
        const QRect g = QGuiApplication::primaryScreen()->geometry();
        kwin.reportFromPlacers(areas(g, g));
        kwin.delayPlacerReports(2000); // the bound is 1500 ms, then twice as long each try
        KWinSurfaceBackend backend(QDBusConnection::sessionBus(), QStringLiteral("org.kde.KWin"), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(backend.isActive(), 30000);
        // A loaded machine can add a second to the delay, and a try.
        QVERIFY2(kwin.placers() >= 2, qPrintable(QString::number(kwin.placers())));
    }

    // The bus stands still as the backend asks it who owns KWin's name,
    // longer than the backend waits for that answer: the question is asked
    // again later and the surfaces come. Taken for a missing KWin, the
    // first time-out left the program without surfaces for good.
    void busTooSlowToNameKWinIsAskedAgain()
    {
        // The program's own bound for the first try, which outlasts the
        // question.
        detail::setKWinSurfaceTimingForTesting(20000, 100);
        const auto timing = qScopeGuard([] { detail::setKWinSurfaceTimingForTesting(1500, 100); });
        test::CannedKWin kwin;
        const QRect g = QGuiApplication::primaryScreen()->geometry();
        kwin.reportFromPlacers(areas(g, g));
        const uint bus = QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.DBus"));
        QVERIFY(bus != 0);
        QVERIFY(::kill(pid_t(bus), SIGSTOP) == 0);
        auto resume = qScopeGuard([&] { ::kill(pid_t(bus), SIGCONT); });
        KWinSurfaceBackend backend(QDBusConnection::sessionBus(), QStringLiteral("org.kde.KWin"), nullptr);
        // Past the backend's 2 s for the owner's name; the stall itself is
        // what is tested.
        QTest::qWait(3000);
        resume.dismiss();
        QVERIFY(::kill(pid_t(bus), SIGCONT) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(backend.isActive(), 30000);
        QVERIFY(kwin.placers() >= 1);
    }

    // The title a window gets keeps its own name in front and the placement
    // after the marker, which is all the placer reads.
    void titleHoldsNameAndPlacement()
    {
        const QString title = KWinSurfaceBackend::surfaceTitle(QStringLiteral("Glimmora Aufnahmepanel"),
                                                               QStringLiteral("0123456789abcdef"),
                                                               QRect(10, 20, 300, 40), false, 0);
        QVERIFY(title.startsWith(QStringLiteral("Glimmora Aufnahmepanel ") + KWinSurfaceBackend::marker));
        QCOMPARE(title.mid(title.indexOf(KWinSurfaceBackend::marker) + KWinSurfaceBackend::marker.size()),
                 QStringLiteral(R"({"focus":0,"full":false,"id":"0123456789abcdef","rect":[10,20,300,40]})"));
        QCOMPARE(KWinSurfaceBackend::surfaceTitle(QString(), QStringLiteral("x"), QRect(0, 0, 1, 1), true, 7),
                 KWinSurfaceBackend::marker + QStringLiteral(R"({"focus":7,"full":true,"id":"x","rect":[0,0,1,1]})"));
    }

    // Committed settings give the window the title of the frame they
    // describe; another title set later is taken as the window's new name.
    void commitSetsTheTitle()
    {
        test::CannedKWin kwin;
        KWinSurfaceBackend backend(QDBusConnection::sessionBus(), QStringLiteral("org.kde.KWin"), nullptr);
        QWindow window;
        window.setTitle(QStringLiteral("Aufnahmesteuerung"));
        window.resize(200, 50);
        LayerShellWindow::Settings settings;
        settings.screen = QGuiApplication::primaryScreen();
        settings.anchors = LayerShellWindow::AnchorTop | LayerShellWindow::AnchorLeft;
        settings.desiredSize = QSize(200, 50);
        settings.margins = QMargins(30, 40, 0, 0);
        settings.exclusiveZone = -1;
        settings.keyboardInteractivity = LayerShellWindow::KeyboardInteractivity::Exclusive;
        backend.commit(&window, settings);
        const QRect g = settings.screen->geometry();
        QVERIFY(window.title().startsWith(QStringLiteral("Aufnahmesteuerung ") + KWinSurfaceBackend::marker));
        QVERIFY2(window.title().contains(QStringLiteral("\"rect\":[%1,%2,200,50]").arg(g.x() + 30).arg(g.y() + 40)),
                 qPrintable(window.title()));
        QVERIFY2(window.title().contains(QStringLiteral("\"focus\":1")), qPrintable(window.title()));
        window.setTitle(QStringLiteral("Neu"));
        QTRY_VERIFY(window.title().startsWith(QStringLiteral("Neu ") + KWinSurfaceBackend::marker));
        // The keyboard given up: no focus asked for any more.
        settings.keyboardInteractivity = LayerShellWindow::KeyboardInteractivity::None;
        backend.commit(&window, settings);
        QVERIFY2(window.title().contains(QStringLiteral("\"focus\":0")), qPrintable(window.title()));
    }
};

GLIMMORA_TEST_MAIN(TestKWinSurfaceBackend)

#include "tst_kwinsurfacebackend.moc"
