// The element reader on real applications over the real AT-SPI bus: our Qt
// test client on a private X server.

#include "platform/linux/accessibilitybus.h"
#include "platform/linux/elementaccessibility_p.h"
#include "platform/linux/elementaccessibilityservice.h"
#include "atspitoplevels.h"
#include "support/a11yclient.h"
#include "support/atspibus.h"
#include "support/atspitree.h"
#include "support/testsession.h"
#include "xvfbsession.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>

using namespace glimmora;
using namespace glimmora::test;

namespace {

using Regions = QList<CaptureRegionCandidate>;

// Builds the candidate the reader gets for the test client. The pid ties the window to its
// accessible application, so it has to be that of the client process and not of this test. The id
// is made up; one fixed value is enough because each test looks at a single window.
WindowCandidate windowOf(const A11yClientReport& report)
{
    WindowCandidate window;
    window.id = QStringLiteral("{3c9b1f7e-5d2a-4c1b-9e8f-0a1b2c3d4e5f}");
    // No window manager: the frame is the client area and its buffer.
    window.frameGeometry = report.client;
    window.clientGeometry = report.client;
    window.bufferGeometry = report.client;
    window.pid = report.pid;
    return window;
}

// A bound for a hang only: a browser's first start with a fresh profile,
// beside a busy suite, took over 30 s to register.
bool waitForTopLevels(qint64 pid, int count)
{
    // Two minutes is only the upper end. The loop returns at the first poll that sees enough
    // windows, so a passing run does not pay for the long bound.
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        // More windows than asked for also count, so a caller that needs an exact number has to
        // check it itself.
        if (registeredTopLevels(pid) >= count)
            return true;
        // This blocks the test's own thread without running its event loop. The applications
        // waited for are separate processes, so they go on starting meanwhile.
        QThread::msleep(100);
    }
    // The caller does the QVERIFY. A failing QVERIFY in here would only leave this helper, and the
    // test would carry on.
    return false;
}

} // namespace

// Runs the element reader against live processes. The launcher is a member so that one
// accessibility bus serves all tests; initTestCase starts it before the first client. Each test
// then follows the same order: start a process, wait until its top-level windows are registered,
// read, compare with what the process or the X server says, and stop the process.
class ElementClientsTest : public QObject
{
    Q_OBJECT

    AtSpiLauncher launcher;

private Q_SLOTS:
    void initTestCase()
    {
        // The spies keep signal arguments as QVariant, so the list type has to be registered
        // before value<Regions>() can take it out again.
        qRegisterMetaType<Regions>();
        if (AtSpiLauncher::executable().isEmpty())
            QSKIP("at-spi-bus-launcher is not installed");
        QString error;
        QVERIFY2(launcher.start(&error), qPrintable(error));
    }

    // Goes the whole way through the service with its asynchronous answer, and takes the
    // rectangles the client itself reports as the truth.
    void qtClientRegionsAreItsWidgets()
    {
        A11yClientReport report;
        std::unique_ptr<QProcess> client = startA11yClient({}, QProcessEnvironment::systemEnvironment(), &report);
        QVERIFY(client);
        // A probe gets a single answer, so the window must be registered before it is sent. An
        // earlier probe could come back empty and would not be repeated.
        QVERIFY(waitForTopLevels(report.pid, 1));
        const WindowCandidate window = windowOf(report);

        ElementAccessibilityService service;
        // The spy is connected before probe() so that the answer cannot be missed.
        QSignalSpy resolved(&service, &ElementAccessibilityService::resolved);
        service.probe(QStringLiteral("probe"), window);
        QVERIFY(resolved.wait(15000));
        // The signal carries the request's id, the window's id and the regions, in this order.
        const Regions regions = resolved.constFirst().at(2).value<Regions>();
        QVERIFY(!regions.isEmpty());

        QStringList missing;
        for (const char* name : {"field", "pressMe", "cancel", "scrollArea"}) {
            // A name the client did not report gives an empty rectangle, which then shows up as
            // missing instead of passing unnoticed.
            const QRectF expected = report.widgets.value(QLatin1String(name));
            const bool found = std::any_of(regions.cbegin(), regions.cend(), [&](const CaptureRegionCandidate& region) {
                return region.kind == CaptureRegionCandidate::Element && region.rect == expected;
            });
            // Missing names are collected first, so that one failure message lists all of them
            // next to the rectangles that were read.
            if (!found)
                missing.append(QLatin1String(name));
        }
        QStringList got;
        for (const CaptureRegionCandidate& region : regions)
            got.append(QStringLiteral("%1,%2 %3x%4").arg(region.rect.x()).arg(region.rect.y()).arg(region.rect.width()).arg(region.rect.height()));
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' ')) + QStringLiteral(" not among ") + got.join(QStringLiteral("; "))));
        for (const CaptureRegionCandidate& region : regions) {
            QVERIFY(window.frameGeometry.contains(region.rect));
            // Region ids begin with the application's unique bus name, and D-Bus starts those with
            // a colon, as in ":1.42".
            QVERIFY(region.id.startsWith(QLatin1Char(':')));
        }
        // Reached only when the checks above passed. After a failed one the unique_ptr destroys
        // the QProcess, which kills the client.
        stopA11yClient(client.get());
    }

    // The tests' own reader of accessibility trees finds the client's
    // widgets where the client says they are, and a walk ends when asked or
    // at its limit.
    void treeReaderFindsTheClientsWidgets()
    {
        A11yClientReport report;
        std::unique_ptr<QProcess> client = startA11yClient({}, QProcessEnvironment::systemEnvironment(), &report);
        QVERIFY(client);
        QVERIFY(waitForTopLevels(report.pid, 1));
        AtSpiTree tree(QStringLiteral("element-clients-tree"));
        QCOMPARE(tree.applicationsOf(report.pid).size(), 1);
        // The number is far above the highest pid Linux hands out, so no application can own it.
        QVERIFY(tree.applicationsOf(0x7ffffff0).isEmpty());

        QRect pressMe;
        // walk() returns true when the visitor asked it to stop, and false when it ended for
        // another reason. The limit of 4000 nodes only keeps a broken tree from running on.
        const bool stopped = tree.walk(report.pid, 4000, [&](const AtSpiTree::Node& node) {
            // Hidden nodes are passed over first, so a widget of the same name that is not on
            // screen cannot be taken for the button.
            if (!tree.showing(node))
                return AtSpiTree::Next::Skip;
            if (tree.name(node) == QLatin1String("Press me") && tree.enabled(node)) {
                pressMe = tree.extents(node, 0);
                return AtSpiTree::Next::Stop;
            }
            return AtSpiTree::Next::Descend;
        });
        QVERIFY(stopped);
        QCOMPARE(pressMe, report.widgets.value(QStringLiteral("pressMe")));

        int seen = 0;
        // This visitor never stops, so only the limit can end the walk: after three calls it
        // returns false. The tree must have at least three nodes for this to hold.
        QVERIFY(!tree.walk(report.pid, 3, [&](const AtSpiTree::Node&) {
            ++seen;
            return AtSpiTree::Next::Descend;
        }));
        QCOMPARE(seen, 3);
        stopA11yClient(client.get());
    }

    // Two windows of one process with the same size cannot be told apart. The reader must then
    // return nothing, since a guess could offer the elements of the wrong window.
    void twoSameSizeWindowsGiveNothing()
    {
        A11yClientReport report;
        std::unique_ptr<QProcess> client =
            startA11yClient({QStringLiteral("--two")}, QProcessEnvironment::systemEnvironment(), &report);
        QVERIFY(client);
        // Both windows must be there. With one registered the reader would find a single match and
        // rightly return its regions, and the test would fail.
        QVERIFY(waitForTopLevels(report.pid, 2));
        const auto cancel = std::make_shared<std::atomic_bool>(false);
        // Called without the service, so the read runs on this thread and its result is returned
        // directly. The cancel flag stays false throughout.
        QVERIFY(elementreader::readRegions(QString(), windowOf(report), cancel).isEmpty());
        stopA11yClient(client.get());
    }

    // Firefox on the X server: its page and the content area from the
    // navigation tool bar down.
    void firefoxPageAndContent()
    {
        const QString firefox = QStandardPaths::findExecutable(QStringLiteral("firefox-esr"));
        if (firefox.isEmpty())
            QSKIP("firefox-esr is not installed");
        // Declared before the browser and its guard, so it is destroyed after them: the profile is
        // removed only once Firefox no longer writes to it.
        QTemporaryDir profile;
        QFile prefs(profile.filePath(QStringLiteral("user.js")));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        // Firefox reads user.js at start. These settings keep first-run pages and prompts from
        // appearing in place of the test page.
        prefs.write("user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                    "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                    "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                    "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                    "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                    "user_pref(\"browser.sessionstore.resume_from_crash\", false);\n"
                    "user_pref(\"app.update.auto\", false);\n");
        // Closing writes out what QFile still buffers; the browser opens the file on its own and
        // would otherwise find it empty.
        prefs.close();
        QFile page(profile.filePath(QStringLiteral("page.html")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<!DOCTYPE html><html><body><main><h1>Seite</h1><p>Absatz</p>"
                   "<button>Knopf</button></main></body></html>");
        page.close();

        QProcess browser;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keeps Firefox on X11 even if the inherited environment names a Wayland display, as its
        // window is looked up on the X server below.
        environment.insert(QStringLiteral("MOZ_ENABLE_WAYLAND"), QStringLiteral("0"));
        browser.setProcessEnvironment(environment);
        // Nothing here reads the output, and QProcess would otherwise collect it in memory.
        browser.setStandardOutputFile(QProcess::nullDevice());
        browser.setStandardErrorFile(QProcess::nullDevice());
        // The first two options stop a running Firefox from taking over the page. The process
        // started here would then exit, and the pid used below would never own a window.
        browser.start(firefox, {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"), QStringLiteral("--profile"),
                                profile.path(), QStringLiteral("-width"), QStringLiteral("1000"), QStringLiteral("-height"),
                                QStringLiteral("700"), QUrl::fromLocalFile(page.fileName()).toString()});
        QVERIFY(browser.waitForStarted());
        // Runs on every way out, including a failed check, which returns from the test. Firefox
        // first gets ten seconds to close by itself, then it is killed.
        const auto stop = qScopeGuard([&] {
            browser.terminate();
            if (!browser.waitForFinished(10000)) {
                browser.kill();
                browser.waitForFinished();
            }
        });
        QVERIFY2(waitForTopLevels(browser.processId(), 1), "Firefox did not register");

        // The page shows up a little after the window, at first without
        // usable extents.
        const auto cancel = std::make_shared<std::atomic_bool>(false);
        WindowCandidate window;
        Regions regions;
        const QDeadlineTimer deadline(40000);
        // Looks at regions by reference, so each call sees the latest read. The list is replaced
        // as a whole each round, so both kinds have to come from the same read.
        const auto has = [&](int kind) {
            return std::any_of(regions.cbegin(), regions.cend(), [&](const CaptureRegionCandidate& r) { return r.kind == kind; });
        };
        while (!deadline.hasExpired() && !(has(CaptureRegionCandidate::WebPage) && has(CaptureRegionCandidate::BrowserContent))) {
            QThread::msleep(300);
            // Asked again in each round because the window may still change while Firefox starts.
            // The checks after the loop use the frame the last read was made with.
            const QRect frame = topLevelOnScreen(browser.processId());
            if (frame.isEmpty())
                continue;
            window.id = QStringLiteral("{8d2c4b6a-1e3f-4a5b-9c7d-2e4f6a8b0c1d}");
            window.frameGeometry = window.clientGeometry = window.bufferGeometry = frame;
            window.pid = browser.processId();
            regions = elementreader::readRegions(QString(), window, cancel);
        }
        QVERIFY2(has(CaptureRegionCandidate::WebPage), "no web page region");
        QVERIFY2(has(CaptureRegionCandidate::BrowserContent), "no browser content region");
        // The page and the content area close the list, in this order. The index is valid because
        // both kinds were just found, so there are at least two regions.
        const CaptureRegionCandidate content = regions.constLast();
        const CaptureRegionCandidate viewport = regions.at(regions.size() - 2);
        QCOMPARE(content.kind, int(CaptureRegionCandidate::BrowserContent));
        QCOMPARE(viewport.kind, int(CaptureRegionCandidate::WebPage));
        const QRectF frame = window.frameGeometry;
        QCOMPARE(content.rect.left(), frame.left());
        QCOMPARE(content.rect.width(), frame.width());
        QCOMPARE(content.rect.bottom(), frame.bottom());
        // The content area starts above the page, so the navigation bar is part of it, but below
        // the window's top edge, so the tab strip is not.
        QVERIFY(content.rect.top() < viewport.rect.top());
        QVERIFY(content.rect.top() > frame.top());
        QVERIFY(qAbs(viewport.rect.bottom() - frame.bottom()) <= 1.0);
        // The content area's id ends with the page's id, which ties the two regions together.
        QVERIFY(content.id.startsWith(QStringLiteral("browser-content:")));
        QVERIFY(content.id.endsWith(viewport.id));
        // No element is the page itself.
        QVERIFY(std::none_of(regions.cbegin(), regions.cend() - 2, [&](const CaptureRegionCandidate& r) {
            // The range stops two short of the end to leave out the browser regions; otherwise the
            // page would match itself.
            return r.rect == viewport.rect;
        }));
    }
    // A second toolkit: GTK 3's widget factory on the X server.
    void gtkWidgetFactory()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gtk3-widget-factory")).isEmpty())
            QSKIP("gtk3-widget-factory is not installed");
        QProcess gtk;
        QVERIFY(startWidgetFactory(gtk, QStringLiteral("x11")));
        // Killed outright, with no time to close as Firefox gets. The wait makes sure the process
        // is gone before its QProcess is destroyed.
        const auto stop = qScopeGuard([&] {
            gtk.kill();
            gtk.waitForFinished();
        });
        QVERIFY2(waitForTopLevels(gtk.processId(), 1), "the widget factory did not register");
        const auto cancel = std::make_shared<std::atomic_bool>(false);
        WindowCandidate window;
        Regions regions;
        const QDeadlineTimer deadline(30000);
        // Ends at the first read that finds something, so the checks below all judge one list
        // against the frame it was read with.
        while (regions.isEmpty() && !deadline.hasExpired()) {
            QThread::msleep(200);
            const QRect frame = topLevelOnScreen(gtk.processId());
            if (frame.isEmpty())
                continue;
            window.id = QStringLiteral("{5a7c9e1b-3d5f-4b7a-8c9e-1f3a5c7e9b2d}");
            window.frameGeometry = window.clientGeometry = window.bufferGeometry = frame;
            window.pid = gtk.processId();
            regions = elementreader::readRegions(QString(), window, cancel);
        }
        // A lower bound, as the exact number depends on the installed GTK.
        QVERIFY2(regions.size() >= 10, qPrintable(QString::number(regions.size())));
        QSet<QString> ids;
        for (const CaptureRegionCandidate& region : regions) {
            QCOMPARE(region.kind, int(CaptureRegionCandidate::Element));
            QVERIFY(window.frameGeometry.contains(region.rect));
            // An element as large as the window would only offer the window a second time.
            QVERIFY(region.rect != window.frameGeometry);
            QVERIFY(region.rect.width() >= 8 && region.rect.height() >= 8);
            ids.insert(region.id);
        }
        // The set drops repeated ids: twelve regions with one id used twice would leave eleven.
        QCOMPARE(ids.size(), regions.size());
    }
};

GLIMMORA_XCB_TEST_MAIN(ElementClientsTest)
#include "tst_elementclients.moc"
