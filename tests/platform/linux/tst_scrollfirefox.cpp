// The scroll service on a real Firefox under a real headless KWin and the
// real AT-SPI bus: a tall page of sections is prepared, preloaded to its
// end, rewound, stepped to its end and restored, each step proven by the
// page's own geometry, and after the restore KWin shows the window exactly
// as before. The browser snapshots name Firefox's page areas and nothing
// of a plain Qt window beside it.

#include "platform/linux/elementaccessibilityservice.h"
#include "scrollclients.h"
#include "support/a11yclient.h"
#include "support/stderrcapture.h"

#include <QApplication>
#include <cstdio>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QJsonObject>

using namespace glimmora;
using namespace glimmora::test;

namespace {

const QSize firefoxOutput(1280, 960);
const QRect browserFrame(20, 20, 1000, 700);

} // namespace

class ScrollFirefoxTest : public QObject
{
    Q_OBJECT

    BrowserSession m_session;
    WindowCandidate m_window;

    QImage grabWindow() const { return m_session.grabActiveWindow(); }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<ScrollTarget>();
        qRegisterMetaType<ScrollStatus>();
        qRegisterMetaType<BrowserRegionSnapshots>();
        QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
                 qPrintable(QGuiApplication::platformName()));
        QString error;
        bool missing = false;
        if (!m_session.open(true, sectionsPage(12, 200), browserFrame, &error, &missing)) {
            if (missing)
                QSKIP(qPrintable(error));
            QFAIL(qPrintable(error));
        }
        m_window = m_session.window;
    }

    void cleanupTestCase() { m_session.close(); }

    void pageStepsToItsEndAndBack()
    {
        ScrollDriver driver;
        const RoundTrip trip = pageRoundTrip(driver, m_window, [this] { return grabWindow(); });
        QVERIFY2(trip.failure.isEmpty(), qPrintable(trip.failure));
        const ScrollTarget& target = trip.target;
        QVERIFY(target.browser);
        QCOMPARE(target.restoreTolerance, 2);
        QVERIFY(!target.insetContent);
        QVERIFY(m_window.clientGeometry.contains(target.area));
        QVERIFY(target.area.height() > 300);

        // 0.6 of the document per Preload until the page stops at its end;
        // Next by 0.6 and 0.47 in turn, to the same end.
        QVERIFY(trip.preloadEnded);
        QVERIFY(trip.nextEnded);
        QVERIFY(trip.preload.size() >= 3);
        const double documentHeight = trip.lines.at(1).value("primary_dy").toDouble() / 0.6;
        QVERIFY(documentHeight > 300);
        QVERIFY(std::abs(trip.preload.at(1) - trip.preload.at(0) - 0.6 * documentHeight) <= 2);
        QVERIFY(std::abs(trip.next.at(1) - trip.next.at(0) - 0.47 * documentHeight) <= 2);
        for (qsizetype i = 1; i + 1 < trip.next.size(); ++i)
            QVERIFY(trip.next.at(i) > trip.next.at(i - 1));
        QCOMPARE(trip.next.constLast(), trip.preload.constLast());
        QCOMPARE(trip.forgottenAnswer, QStringLiteral("Ungültiger Browser-Scrollauftrag."));

        QCOMPARE(trip.lines.size(), trip.phases.size());
        for (qsizetype i = 0; i < trip.lines.size(); ++i) {
            QCOMPARE(trip.lines.at(i).value("phase").toString(), trip.phases.at(i));
            QCOMPARE(trip.lines.at(i).value("code").toString(), QStringLiteral("ready"));
            QCOMPARE(trip.lines.at(i).value("witness_present").toBool(), true);
        }
        QCOMPARE(trip.lines.at(trip.preload.size()).value("end").toBool(), true);

        // KWin shows the page as it was before the capture.
        saveForLooking(trip.before, QStringLiteral("scrollfirefox"), QStringLiteral("before"));
        saveForLooking(trip.after, QStringLiteral("scrollfirefox"), QStringLiteral("after"));
        const QRect differing = differingPixels(trip.before, trip.after);
        QVERIFY2(sameWindowContent(trip.after, trip.before), qPrintable(QStringLiteral("differ in %1,%2 %3x%4").arg(differing.x()).arg(differing.y()).arg(differing.width()).arg(differing.height())));
    }

    void snapshotsNameTheBrowserOnly()
    {
        A11yClientReport report;
        std::unique_ptr<QProcess> client = startA11yClient({}, QProcessEnvironment::systemEnvironment(), &report);
        QVERIFY(client);
        const auto stopClient = qScopeGuard([&] { stopA11yClient(client.get()); });
        QVERIFY(waitFor([&] { return windowOf(report.pid).pid > 0; }));
        QString error;
        QVERIFY2(placeWindow(m_window.pid, browserFrame, &error), qPrintable(error));

        ElementAccessibilityService reader;
        QSignalSpy resolved(&reader, &ElementAccessibilityService::browserSnapshotResolved);
        BrowserRegionSnapshots snapshots;
        QVERIFY(waitFor(
            [&] {
                resolved.clear();
                QList<WindowCandidate> windows = catalogue();
                windows.append(windows); // the same windows twice: each is read once
                reader.probeBrowserSnapshot(QStringLiteral("snapshots"), windows);
                if (!resolved.wait(8000))
                    return false;
                snapshots = resolved.first().at(1).value<BrowserRegionSnapshots>();
                return !snapshots.isEmpty();
            },
            20000));
        QCOMPARE(snapshots.size(), 1);
        QCOMPARE(snapshots.first().window.id, m_window.id);
        const QList<CaptureRegionCandidate> regions = snapshots.first().regions;
        QCOMPARE(regions.size(), 2);
        QCOMPARE(regions.at(0).kind, int(CaptureRegionCandidate::WebPage));
        QCOMPARE(regions.at(1).kind, int(CaptureRegionCandidate::BrowserContent));
        const QRectF frame = m_window.clientGeometry;
        // The content area runs from the navigation bar to the window's
        // bottom and holds the page.
        QVERIFY(regions.at(1).rect.contains(regions.at(0).rect));
        QVERIFY(regions.at(1).rect.top() > frame.top());
        QVERIFY(regions.at(1).rect.top() < regions.at(0).rect.top());
        QVERIFY(std::abs(regions.at(1).rect.bottom() - frame.bottom()) <= 1);
    }

    // Last: it takes the place of the first page's browser.
    void insetPageStepsBelowItsHeader()
    {
        m_session.close();
        BrowserSession session;
        QString error;
        bool missing = false;
        QVERIFY2(session.open(true, insetPage(12, 200, 60), browserFrame, &error, &missing), qPrintable(error));
        const auto closeSession = qScopeGuard([&] { session.close(); });

        ScrollDriver driver;
        const RoundTrip trip = pageRoundTrip(driver, session.window, [&] { return session.grabActiveWindow(); });
        QVERIFY2(trip.failure.isEmpty(), qPrintable(trip.failure));
        const ScrollTarget& target = trip.target;
        QVERIFY(target.browser);
        QVERIFY(target.insetContent);
        QCOMPARE(target.restoreTolerance, 2);
        QVERIFY(session.window.clientGeometry.contains(target.area));
        QVERIFY(target.area.height() > 300);

        // Preload by 0.6 of the page's view; inset content goes on in
        // smaller steps, 0.35 and 0.3 of it in turn, to the same end.
        const double view = target.area.height();
        QVERIFY(trip.preloadEnded);
        QVERIFY(trip.nextEnded);
        QVERIFY(trip.next.size() >= 3);
        QVERIFY(std::abs(trip.preload.at(1) - trip.preload.at(0) - 0.6 * view) <= 2);
        QVERIFY(std::abs(trip.next.at(0) - 0.35 * view) <= 2);
        QVERIFY(std::abs(trip.next.at(1) - trip.next.at(0) - 0.3 * view) <= 2);
        for (qsizetype i = 1; i + 1 < trip.next.size(); ++i)
            QVERIFY(trip.next.at(i) > trip.next.at(i - 1));
        QCOMPARE(trip.next.constLast(), trip.preload.constLast());

        saveForLooking(trip.before, QStringLiteral("scrollfirefoxinset"), QStringLiteral("before"));
        saveForLooking(trip.after, QStringLiteral("scrollfirefoxinset"), QStringLiteral("after"));
        QVERIFY(sameWindowContent(trip.after, trip.before));
    }
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(ScrollFirefoxTest, firefoxOutput)
#include "tst_scrollfirefox.moc"
