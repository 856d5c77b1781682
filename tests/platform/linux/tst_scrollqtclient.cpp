// The scroll service on a real Qt application under a real headless KWin
// and the real AT-SPI bus: the client's one scroll area is found through
// its scroll bar, moving the bar's value moves the page KWin shows, and a
// window with two scroll areas offers none.

#include "platform/linux/elementaccessibilityservice.h"
#include "scrollclients.h"
#include "support/a11yclient.h"
#include "support/atspibus.h"
#include "support/kwincompositor.h"

#include <QApplication>

using namespace glimmora;
using namespace glimmora::test;

namespace {

const QSize qtClientOutput(1024, 768);
const QPoint clientPlace(160, 90);

} // namespace

class ScrollQtClientTest : public QObject
{
    Q_OBJECT

    AtSpiLauncher m_launcher;

    struct Client
    {
        A11yClientReport report;
        std::unique_ptr<QProcess> process;
        WindowCandidate window;
        ~Client() { stopA11yClient(process.get()); }
    };

    bool startClient(Client& client, const QStringList& arguments, const QPoint& place = clientPlace)
    {
        client.process = startA11yClient(arguments, QProcessEnvironment::systemEnvironment(), &client.report);
        if (!client.process)
            return false;
        // The client area at the size the client reported its widgets at,
        // inside whatever decoration KWin draws.
        QString error;
        const QRect area(place, client.report.client.size());
        if (!placeClientAreaUntil(
                client.report.pid, area, [&] { return windowOf(client.report.pid).clientGeometry == QRectF(area); },
                &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        client.window = windowOf(client.report.pid);
        return true;
    }

    // The client's widget `name` where KWin shows it.
    static QRectF globalRect(const Client& client, const char* name)
    {
        const QRect widget = client.report.widgets.value(QLatin1String(name));
        return QRectF(widget.translated(-client.report.client.topLeft())).translated(client.window.clientGeometry.topLeft());
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<ScrollTarget>();
        qRegisterMetaType<ScrollStatus>();
        qRegisterMetaType<QList<CaptureRegionCandidate>>();
        QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
                 qPrintable(QGuiApplication::platformName()));
        if (AtSpiLauncher::executable().isEmpty())
            QSKIP("at-spi-bus-launcher is not installed");
        QString error;
        QVERIFY2(m_launcher.start(&error), qPrintable(error));
    }

    void cleanupTestCase() { m_launcher.stop(); }

    void scrollBarStepsThePage()
    {
        Client client;
        QVERIFY(startClient(client, {}));
        ScrollDriver driver;
        const ScrollAnswer probed = driver.probeUntilIssued(client.window);
        QCOMPARE(probed.status, ScrollStatus::Success);
        const ScrollTarget target = probed.target;
        QVERIFY(!target.browser);
        QCOMPARE(target.windowId, client.window.id);
        // The viewport beside the bar, inside the scroll area's frame.
        const QRectF area = globalRect(client, "scrollArea");
        QVERIFY2(area.contains(target.area), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(target.area.x()).arg(target.area.y()).arg(target.area.width()).arg(target.area.height())));
        QVERIFY(target.area.height() >= area.height() - 6);
        QVERIFY(target.area.width() >= area.width() - 30);
        QCOMPARE(target.minimum, 0.0);
        QVERIFY(target.maximum > 2000);
        // What the step does to the page is seen in KWin's image of it.
        if (!glimmora::test::clientKWinOffersScreenshots())
            QSKIP(glimmora::test::kwinScreenshotsMissing);

        const QRect pane = target.area.toRect();
        const QImage before = grabDesktop().copy(pane);
        QVERIFY(!before.isNull());
        const ScrollAnswer moved = driver.setPosition(target, 1000);
        QCOMPARE(moved.status, ScrollStatus::Success);
        QCOMPARE(moved.position, 1000.0);
        QCOMPARE(moved.maximum, target.maximum);
        QImage after;
        QVERIFY(waitFor([&] {
            after = grabDesktop().copy(pane);
            return !after.isNull() && after != before;
        }));
        saveForLooking(before, QStringLiteral("scrollqtclient"), QStringLiteral("before"));
        saveForLooking(after, QStringLiteral("scrollqtclient"), QStringLiteral("after"));
        // Rows of 100 px alternate in colour: 1000 px down shows the same
        // rows as the top again, with the labels of rows 10 on.
        QVERIFY(after.pixel(pane.width() / 2, 5) == before.pixel(pane.width() / 2, 5));

        const ScrollAnswer back = driver.setPosition(target, 0);
        QCOMPARE(back.status, ScrollStatus::Success);
        QCOMPARE(back.position, 0.0);
        QVERIFY(waitFor([&] { return grabDesktop().copy(pane) == before; }));

        // A value outside the range fails in the job.
        QCOMPARE(driver.setPosition(target, target.maximum + 1).status, ScrollStatus::Failed);
    }

    void twoScrollAreasAreAmbiguous()
    {
        Client client;
        // Taller: the second area needs the room.
        QVERIFY(startClient(client, {QStringLiteral("--two-areas")}, QPoint(160, 40)));
        // Wait until the element reader sees both areas in the tree; then
        // the probe must refuse to choose between them.
        ElementAccessibilityService reader;
        QSignalSpy resolved(&reader, &ElementAccessibilityService::resolved);
        const QRectF first = globalRect(client, "scrollArea");
        const QRectF second = globalRect(client, "secondScrollArea");
        QVERIFY(waitFor(
            [&] {
                resolved.clear();
                reader.probe(QStringLiteral("elements"), client.window);
                if (!resolved.wait(8000))
                    return false;
                const auto regions = resolved.first().at(2).value<QList<CaptureRegionCandidate>>();
                const auto has = [&](const QRectF& rect) {
                    return std::any_of(regions.cbegin(), regions.cend(),
                                       [&](const CaptureRegionCandidate& r) { return r.rect == rect; });
                };
                return has(first) && has(second);
            },
            30000));
        ScrollDriver driver;
        const ScrollAnswer answer = driver.probe(client.window);
        QCOMPARE(answer.status, ScrollStatus::Unavailable);
        QCOMPARE(answer.error, QStringLiteral("Die Anwendung stellt keinen eindeutig steuerbaren Scrollbereich bereit."));
        QVERIFY(answer.target.id.isEmpty());
    }
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(ScrollQtClientTest, qtClientOutput)
#include "tst_scrollqtclient.moc"
