/*
 * Runs LinuxDesktopIntegration in an xcb session and checks the texts it gives the user, what it
 * puts on the clipboard and what it does on the session bus. The tests build their own integration
 * objects, so state carries over between them only through the clipboard, the bus and the profile
 * directory. Results that need the event loop are awaited with QTRY macros or a signal spy, and
 * absences are checked after a short wait. The two activation tests use different data
 * directories, because the bus name is computed from the directory.
 */
#include "platform/linux/linuxdesktopintegration.h"
#include "support/testsession.h"
#include "cannedkwin.h"
#include "fakea11ybus.h"
#include "xvfbsession.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <QWindow>

using namespace glimmora;

class TestLinuxDesktopIntegration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The tests below rely on X11 windows and on the primary selection. If this check fails,
    // QtTest skips the test functions instead of letting them fail one by one.
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(QGuiApplication::clipboard()->supportsSelection());
    }

    void offersTheDecorationChoice()
    {
        LinuxDesktopIntegration desktop;
        const WindowDecorationOption option = desktop.decorationOption();
        QCOMPARE(option.key, QStringLiteral("preferences/kdeWindowDecoration"));
        QCOMPARE(option.label, QStringLiteral("KDE-Fensterdarstellung verwenden"));
        QCOMPARE(option.toolTip, QStringLiteral("Verwendet KDE-Schatten und abgerundete Ränder mit der integrierten "
                                                "Titelleiste. Benötigt das Fensterdesign Breeze. Änderungen gelten "
                                                "ab dem nächsten Start."));
        QVERIFY(desktop.supportsPanel());
        // Even with true passed in, the result here is inactive and carries a message that says
        // so.
        const WindowDecorationResult smoke = desktop.prepareWindowDecoration(true);
        QVERIFY(!smoke.active);
        QCOMPARE(smoke.message, QStringLiteral("KDE-Fensterdarstellung ist ausgeschaltet."));
    }

    void describesTheOriginStatus_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        const QString unavailable = QStringLiteral("Die Linux-Barrierefreiheitsschnittstelle ist nicht verfügbar.");
        QTest::newRow("unavailable") << 0 << unavailable;
        QTest::newRow("off") << 1
                             << QStringLiteral("Die Linux-Barrierefreiheitsschnittstelle ist ausgeschaltet. "
                                               "Anwendungen können weiterhin erkannt werden.");
        QTest::newRow("not reachable") << 2
                                       << QStringLiteral("Die Linux-Barrierefreiheitsschnittstelle ist nicht "
                                                         "erreichbar. Website-Angaben bleiben leer.");
        QTest::newRow("reachable") << 3
                                   << QStringLiteral("Schnittstelle erreichbar. Die Website-Erkennung hängt "
                                                     "zusätzlich vom jeweiligen Browser ab.");
        // 7 lies outside the states 0 to 3 and has to fall back to the text of state 0.
        QTest::newRow("unknown state") << 7 << unavailable;
    }
    void describesTheOriginStatus()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        AccessibilityStatus status;
        status.state = state;
        QCOMPARE(LinuxDesktopIntegration::originStatusText(status), text);
    }

    void reportsTheOriginStatusLater()
    {
        test::FakeA11yService a11y(test::A11yScript{false, true, QString(), 0});
        LinuxDesktopIntegration desktop;
        QSignalSpy status(&desktop, &DesktopIntegration::originStatusChanged);
        desktop.refreshOriginStatus();
        // The refresh must not emit inside the call; the answer arrives once the event loop runs,
        // here within three seconds.
        QCOMPARE(status.count(), 0);
        QVERIFY(status.wait(3000));
        QCOMPARE(status.constFirst().at(0).toString(),
                 QStringLiteral("Die Linux-Barrierefreiheitsschnittstelle ist ausgeschaltet. Anwendungen können "
                                "weiterhin erkannt werden."));
    }

    void x11NeedsNoKWinForWindows()
    {
        test::CannedKWin kwin;
        LinuxDesktopIntegration desktop;
        QSignalSpy failed(&desktop, &DesktopIntegration::windowPinningFailed);
        QWidget window;
        window.setWindowTitle(QStringLiteral("Vergleich"));
        window.show();
        // Exposure has to be reached first, otherwise the captureWindowIsUnexposed check below
        // would depend on timing.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        desktop.activateWindow(&window, QString());
        // Null windows are accepted and do nothing, here and for keepWindowAbove.
        desktop.activateWindow(nullptr, QString());
        desktop.keepWindowAbove(&window);
        desktop.keepWindowAbove(nullptr);
        QVERIFY(window.findChildren<KWinIntegration*>().isEmpty());
        QVERIFY(!desktop.captureWindowIsUnexposed(window.windowHandle()));
        // A script would reach the fake KWin over the bus, so the event loop gets time to deliver
        // one before the list is checked for being empty.
        QTest::qWait(250);
        QVERIFY(kwin.scripts().isEmpty());
        QCOMPARE(failed.count(), 0);
    }

    void quickToolsUseTheClipboardOnly()
    {
        LinuxDesktopIntegration desktop;
        int calls = 0;
        // The observer's lifetime object sits on the heap so that it can be destroyed in the
        // middle of the test.
        auto context = std::make_unique<QObject>();
        desktop.observeQuickToolClipboard(context.get(), [&calls] { ++calls; });

        desktop.copyQuickToolText(QStringLiteral("#a1b2c3"));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("#a1b2c3"));
        // One copy may be reported more than once, so the test takes snapshots of the counter and
        // compares against those instead of expecting exact numbers.
        QTRY_VERIFY(calls >= 1);

        const int afterText = calls;
        // A change of the primary selection is not a clipboard change and must leave the counter
        // alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("selected"), QClipboard::Selection);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("selected"));
        QTest::qWait(50);
        QCOMPARE(calls, afterText);

        QImage image(5, 4, QImage::Format_RGB32);
        image.fill(Qt::green);
        desktop.copyQuickToolImage(image);
        QTRY_COMPARE(QGuiApplication::clipboard()->image(QClipboard::Clipboard).size(), QSize(5, 4));
        QCOMPARE(QGuiApplication::clipboard()->image(QClipboard::Clipboard).pixelColor(2, 2), QColor(Qt::green));
        QTRY_VERIFY(calls > afterText);

        const int beforeRelease = calls;
        // Destroying the context ends the observation, so the copy that follows reaches the
        // clipboard but not the callback.
        context.reset();
        desktop.copyQuickToolText(QStringLiteral("after"));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("after"));
        QTest::qWait(50);
        QCOMPARE(calls, beforeRelease);
    }

    void registersTheActivationServiceOnce()
    {
        const QString dataDirectory = test::profileRoot() + QStringLiteral("/data/glimmora");
        QVERIFY(QDir().mkpath(dataDirectory));
        LinuxDesktopIntegration desktop;
        QSignalSpy requested(&desktop, &DesktopIntegration::activationRequested);
        QVERIFY(desktop.startActivation(dataDirectory));
        // Starting again on the object that already holds the name succeeds as well.
        QVERIFY(desktop.startActivation(dataDirectory));
        const QString name = ApplicationActivation::serviceName(dataDirectory);
        QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value());

        // A second instance in the same session finds the name taken.
        {
            LinuxDesktopIntegration second;
            QVERIFY(!second.startActivation(dataDirectory));
        }

        // The same object sends and receives here, so one forwarded command shows up as one
        // activationRequested signal with its two arguments.
        QVERIFY(desktop.forward(dataDirectory, QStringLiteral("editor"), QString()));
        QTRY_COMPARE(requested.count(), 1);
        QCOMPARE(requested.constFirst(), (QVariantList{QStringLiteral("editor"), QString()}));

        const QString file = dataDirectory + QStringLiteral("/capture.png");
        // The temporary QFile creates an empty file and closes it at the end of the statement.
        QFile(file).open(QIODevice::WriteOnly);
        bool accept = false;
        // The callback reads the variable by reference, so flipping it later changes the answer
        // without installing a new callback.
        desktop.setFileAcceptance([&accept] { return accept; });
        QVERIFY(!desktop.forward(dataDirectory, QStringLiteral("open"), file));
        accept = true;
        QVERIFY(desktop.forward(dataDirectory, QStringLiteral("open"), file));
        // One signal from "editor" and one from the accepted "open" make 2; the refused "open" in
        // between added none.
        QTRY_COMPARE(requested.count(), 2);
        QCOMPARE(requested.last(), (QVariantList{QStringLiteral("open"), file}));
    }

    void releasesTheServiceWithTheIntegration()
    {
        const QString dataDirectory = test::profileRoot() + QStringLiteral("/data/other");
        QVERIFY(QDir().mkpath(dataDirectory));
        {
            LinuxDesktopIntegration desktop;
            QVERIFY(desktop.startActivation(dataDirectory));
        }
        // The name must go when the integration is destroyed. The bus is polled until it no longer
        // lists the name, and then a new object can claim it.
        QTRY_VERIFY(!QDBusConnection::sessionBus()
                         .interface()
                         ->isServiceRegistered(ApplicationActivation::serviceName(dataDirectory))
                         .value());
        LinuxDesktopIntegration again;
        QVERIFY(again.startActivation(dataDirectory));
    }

    void presentsNoPanelWithoutLayerShell()
    {
        LinuxDesktopIntegration desktop;
        QWidget panel;
        panel.resize(300, 50);
        // An unsupported panel is reported through the returned text, and the widget stays hidden.
        QCOMPARE(desktop.presentPanel(&panel, QGuiApplication::primaryScreen(), PanelEdge::Top, 0.5),
                 QStringLiteral("Der Wayland-Compositor unterstützt kein Layer-Shell-Aufnahmepanel."));
        QVERIFY(!panel.isVisible());
    }
};

GLIMMORA_XCB_TEST_MAIN(TestLinuxDesktopIntegration)
#include "tst_linuxdesktopintegration.moc"
