// The element reader on real applications over the real AT-SPI bus: our Qt
// test client on a private X server.

#include "platform/linux/accessibilitybus.h"
#include "platform/linux/elementaccessibility_p.h"
#include "platform/linux/elementaccessibilityservice.h"
#include "support/a11yclient.h"
#include "support/atspibus.h"
#include "support/testsession.h"
#include "xvfbsession.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace glimmora;
using namespace glimmora::test;

namespace {

using Regions = QList<CaptureRegionCandidate>;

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

// The top-level accessibles that the application of `pid` has registered.
int registeredTopLevels(qint64 pid)
{
    const auto cancel = std::make_shared<std::atomic_bool>(false);
    const QString address = captureAccessibilityBusAddress(QString(), cancel);
    if (address.isEmpty())
        return 0;
    const QString name = QStringLiteral("glimmora-test-registry");
    int tops = 0;
    {
        QElapsedTimer budget;
        budget.start();
        elementreader::Reader reader(QDBusConnection::connectToBus(address, name), cancel, budget);
        try {
            const atspi::Ref root{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
            const atspi::Ref driver{QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")};
            for (const atspi::Ref& application : reader.children(root)) {
                if (reader.call(driver, driver.service, QStringLiteral("GetConnectionUnixProcessID"), {application.service})
                        .toLongLong()
                    == pid)
                    tops += reader.children(application).size();
            }
        } catch (const elementreader::Unavailable&) {
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return tops;
}

bool waitForTopLevels(qint64 pid, int count)
{
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (registeredTopLevels(pid) >= count)
            return true;
        QThread::msleep(100);
    }
    return false;
}

} // namespace

class ElementClientsTest : public QObject
{
    Q_OBJECT

    AtSpiLauncher launcher;

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Regions>();
        if (AtSpiLauncher::executable().isEmpty())
            QSKIP("at-spi-bus-launcher is not installed");
        QString error;
        QVERIFY2(launcher.start(&error), qPrintable(error));
    }

    void qtClientRegionsAreItsWidgets()
    {
        A11yClientReport report;
        std::unique_ptr<QProcess> client = startA11yClient({}, QProcessEnvironment::systemEnvironment(), &report);
        QVERIFY(client);
        QVERIFY(waitForTopLevels(report.pid, 1));
        const WindowCandidate window = windowOf(report);

        ElementAccessibilityService service;
        QSignalSpy resolved(&service, &ElementAccessibilityService::resolved);
        service.probe(QStringLiteral("probe"), window);
        QVERIFY(resolved.wait(15000));
        const Regions regions = resolved.constFirst().at(2).value<Regions>();
        QVERIFY(!regions.isEmpty());

        QStringList missing;
        for (const char* name : {"field", "pressMe", "cancel", "scrollArea"}) {
            const QRectF expected = report.widgets.value(QLatin1String(name));
            const bool found = std::any_of(regions.cbegin(), regions.cend(), [&](const CaptureRegionCandidate& region) {
                return region.kind == CaptureRegionCandidate::Element && region.rect == expected;
            });
            if (!found)
                missing.append(QLatin1String(name));
        }
        QStringList got;
        for (const CaptureRegionCandidate& region : regions)
            got.append(QStringLiteral("%1,%2 %3x%4").arg(region.rect.x()).arg(region.rect.y()).arg(region.rect.width()).arg(region.rect.height()));
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' ')) + QStringLiteral(" not among ") + got.join(QStringLiteral("; "))));
        for (const CaptureRegionCandidate& region : regions) {
            QVERIFY(window.frameGeometry.contains(region.rect));
            QVERIFY(region.id.startsWith(QLatin1Char(':')));
        }
        stopA11yClient(client.get());
    }

    void twoSameSizeWindowsGiveNothing()
    {
        A11yClientReport report;
        std::unique_ptr<QProcess> client =
            startA11yClient({QStringLiteral("--two")}, QProcessEnvironment::systemEnvironment(), &report);
        QVERIFY(client);
        QVERIFY(waitForTopLevels(report.pid, 2));
        const auto cancel = std::make_shared<std::atomic_bool>(false);
        QVERIFY(elementreader::readRegions(QString(), windowOf(report), cancel).isEmpty());
        stopA11yClient(client.get());
    }
};

GLIMMORA_XCB_TEST_MAIN(ElementClientsTest)
#include "tst_elementclients.moc"
