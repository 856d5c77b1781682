// Automatic and manual scrolling captures of real windows under a real
// headless KWin and the real AT-SPI bus: the controllers find, step and grab
// the window themselves, and the joined image must match the page as the
// application itself paints it; the window ends where it started.

#include "capture/captureselectionoverlay.h"
#include "capture/captureselectionoverlay_p.h"
#include "capture/captureselectionsurface.h"
#include "capture/manualscrollcontroller.h"
#include "capture/scrollcapturecontroller.h"
#include "platform/linux/linuxcaptureservice.h"
#include "platform/linux/linuxcaptureservicebridge.h"
#include "scrollclients.h"
#include "support/a11yclient.h"
#include "support/atspibus.h"
#include "support/kwincompositor.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Each of the three tests starts its own client process, pins its client area at a fixed place and
// waits for a `completed` signal carrying the outcome. The two automatic captures are compared
// with a picture the client writes to the path given after `--page-grab`; the manual one has no
// such picture and is judged by status, message and height. ScrollDriver moves the page from
// outside the controllers and so plays the user. The tests share only the launcher, which must run
// before the first client starts, and the temporary directory.
const QSize scrollCaptureOutput(1024, 768);
const QPoint clientPlace(160, 60);

// The controller takes ownership of new bridges and a new backend on each call, so nothing carries
// over from an earlier controller.
std::unique_ptr<ScrollCaptureController> realController()
{
    return std::make_unique<ScrollCaptureController>(ScrollCaptureController::Components{
        std::make_unique<ScrollAccessibilityService>(), std::make_unique<KWinIntegrationBridge>(true),
        std::make_unique<KWinBackendBridge>(std::make_unique<KWinCaptureBackend>(
            QDBusConnection::sessionBus(), capturehelper::screenshotService()))});
}

// Mean difference and the share of pixels within 16 levels, over the
// common size of two images.
struct Likeness
{
    // The defaults are the worst possible result, so two images without a common area, such as a
    // null capture, fail both limits.
    double mean = 255;
    double close = 0;
};

// A pixel's difference is the largest of its three channel differences; alpha is ignored.
// (10,20,30) against (12,20,50) gives 2, 0 and 20, so 20 goes into the sum and the pixel is not
// close. Rows and columns beyond the common size are not looked at, so callers must check the
// height themselves.
Likeness likeness(const QImage& a, const QImage& b)
{
    // Both images need 32 bits per pixel before their scan lines can be read as QRgb.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(x.width(), y.width());
    const int h = std::min(x.height(), y.height());
    if (w <= 0 || h <= 0)
        return {};
    double sum = 0;
    qint64 close = 0;
    for (int row = 0; row < h; ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < w; ++col) {
            const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                    std::abs(qBlue(p[col]) - qBlue(q[col]))});
            sum += d;
            close += d <= 16;
        }
    }
    // Taking the product in double keeps large images from overflowing int and makes the share of
    // close pixels a fraction instead of an integer division.
    const double n = double(w) * h;
    return {sum / n, close / n};
}

} // namespace

// Qt Test runs the private slots as tests, with initTestCase first and cleanupTestCase last; the
// helpers stay outside that section so that they are not run as tests.
class ScrollCaptureEndToEndTest : public QObject
{
    Q_OBJECT

    AtSpiLauncher m_launcher;
    // The tests wait only until their reference file exists, so each needs a file name of its own
    // here; a file left by an earlier test would end the wait at once.
    QTemporaryDir m_files;

    // The destructor stops the process also when a failed QVERIFY returns early from a test. Its
    // body runs before the members are destroyed, so the process object still exists then; the
    // pointer is null if the start failed.
    struct Client
    {
        A11yClientReport report;
        std::unique_ptr<QProcess> process;
        WindowCandidate window;
        ~Client() { stopA11yClient(process.get()); }
    };

    // Fills the client in order: process and report, place on the desktop, then the window as KWin
    // lists it. It only warns and returns false on failure, so callers must check the result; a
    // half-filled client is still cleaned up by its destructor.
    bool startClient(Client& client, const QStringList& arguments)
    {
        client.process = startA11yClient(arguments, QProcessEnvironment::systemEnvironment(), &client.report);
        if (!client.process) {
            qWarning("the client did not report");
            return false;
        }
        // The client area at the size the client reported its widgets at,
        // inside whatever decoration KWin draws.
        QString error;
        const QRect area(clientPlace, client.report.client.size());
        if (!placeClientAreaUntil(
                client.report.pid, area, [&] { return windowOf(client.report.pid).clientGeometry == QRectF(area); },
                &error)) {
            const QRectF frame = windowOf(client.report.pid).frameGeometry;
            qWarning("the client did not move: %g,%g %gx%g", frame.x(), frame.y(), frame.width(), frame.height());
            return false;
        }
        // Read again after the move, because the tests take the scale and the centre of the client
        // area from this copy, which does not follow later changes.
        client.window = windowOf(client.report.pid);
        return true;
    }

    // What KWin shows of `area` (logical) of the desktop, in device pixels.
    static QImage shown(const QRectF& area, double scale)
    {
        const QImage desktop = grabDesktop();
        // The rectangle grows outwards to whole pixels: at scale 1, a left edge of 160.5 and a
        // width of 100 become columns 160 to 260, 101 in all. The same area and scale give the
        // same cut, so two grabs can be compared directly.
        return desktop.copy(QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!glimmora::test::clientKWinOffersScreenshots())
            QSKIP(glimmora::test::kwinScreenshotsMissing);
        // The signal spies store the outcome as a QVariant, from which the tests read it back by
        // type.
        qRegisterMetaType<CaptureOutcome>();
        QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
                 qPrintable(QGuiApplication::platformName()));
        // Checked before the start, so that a missing program skips the tests while a launcher
        // that fails to start fails them.
        if (AtSpiLauncher::executable().isEmpty())
            QSKIP("at-spi-bus-launcher is not installed");
        QString error;
        QVERIFY2(m_launcher.start(&error), qPrintable(error));
    }

    void cleanupTestCase() { m_launcher.stop(); }

    void scrollBarCaptureMatchesThePage()
    {
        const QString reference = m_files.filePath(QStringLiteral("page.png"));
        Client client;
        QVERIFY(startClient(client, {QStringLiteral("--page-grab"), reference}));
        QVERIFY(waitFor([&] { return QFile::exists(reference); }));
        const QImage page(reference);
        QVERIFY(!page.isNull());

        // The user left the page a little down.
        ScrollDriver driver;
        const ScrollAnswer probed = driver.probeUntilIssued(client.window);
        QCOMPARE(probed.status, ScrollStatus::Success);
        // Starting at 700 makes the test cover both ends: the capture must still contain the rows
        // above, and the window must return to this position, not to the top.
        QCOMPARE(driver.setPosition(probed.target, 700).status, ScrollStatus::Success);
        const QRectF area = probed.target.area;
        // Gives the window time to paint the new position; the last check compares with this
        // picture exactly, so an earlier frame in it could never match again.
        QTest::qWait(300);
        const QImage before = shown(area, client.window.scale);

        auto controller = realController();
        // The spies are attached before the probe and the start, so no signal can be missed.
        QSignalSpy offered(controller.get(), &ScrollCaptureController::availableArea);
        QSignalSpy completed(controller.get(), &ScrollCaptureController::completed);
        controller->probe(client.window);
        QVERIFY(waitFor([&] { return !offered.isEmpty(); }, 30000));
        // The controller must offer the very area the driver found, since that area is also what
        // is passed to the start and compared afterwards.
        QCOMPARE(offered.last().at(1).toRectF(), area);
        QElapsedTimer clock;
        clock.start();
        controller->start(client.window.id, area);
        QVERIFY(waitFor([&] { return !completed.isEmpty(); }, 120000));
        const CaptureOutcome outcome = completed.first().at(0).value<CaptureOutcome>();
        // Saved before the checks, so a failing capture can still be looked at.
        saveForLooking(outcome.image, QStringLiteral("scrollcaptureendtoend"), QStringLiteral("scrollbar"));
        saveForLooking(page, QStringLiteral("scrollcaptureendtoend"), QStringLiteral("scrollbar-reference"));
        QVERIFY2(outcome.status == CaptureStatus::Captured, qPrintable(outcome.message));
        QVERIFY2(outcome.message.isEmpty(), qPrintable(outcome.message));
        // The viewport may be wider than the painted page; the page's
        // height is the capture's.
        QCOMPARE(outcome.image.height(), page.height());
        QVERIFY(outcome.image.width() >= page.width());
        const Likeness like = likeness(outcome.image, page);
        // Both limits are needed: if 0.5% of the pixels are off by 100 and the rest are equal, the
        // mean is only 0.5, but the close share is 0.995 and fails.
        QVERIFY2(like.mean <= 1.0 && like.close >= 0.999,
                 qPrintable(QStringLiteral("mean %1, close %2").arg(like.mean).arg(like.close)));
        std::fprintf(stderr, "scroll bar capture: %lld ms\n", clock.elapsed());

        // Back where the user left it.
        QVERIFY(waitFor([&] { return shown(area, client.window.scale) == before; }));
    }

    // The service as `main` assembles it: a target-3 request, the overlay's
    // scroll button on the client, and the whole scroll area as the result.
    void scrollButtonThroughTheService()
    {
        const QString reference = m_files.filePath(QStringLiteral("service-page.png"));
        Client client;
        QVERIFY(startClient(client, {QStringLiteral("--page-grab"), reference}));
        QVERIFY(waitFor([&] { return QFile::exists(reference); }));
        // The page becomes known to the bus a moment after the window shows.
        ScrollDriver driver;
        QCOMPARE(driver.probeUntilIssued(client.window).status, ScrollStatus::Success);

        auto service = std::make_unique<LinuxCaptureService>(LinuxCaptureService::defaultSetup());
        // The availability is polled because it may not be settled when the service has just been
        // built; the request goes out only once it is.
        QVERIFY2(waitFor([&] { return service->capabilities().windowOrRegion == CaptureAvailability::Available; }),
                 qPrintable(service->capabilities().detail));
        QSignalSpy completed(service.get(), &CaptureService::completed);
        CaptureRequest request;
        request.id = QStringLiteral("scroll-through-the-service");
        request.mode = CaptureTarget::WindowOrRegion;
        service->requestCapture(request);
        CaptureSelectionSurface* surface = nullptr;
        // A surface counts only when it is live, its overlay is ready and input is not blocked;
        // until then the search repeats, so the mouse events below do not come too early.
        QVERIFY(waitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* s = dynamic_cast<CaptureSelectionSurface*>(widget);
                if (s && s->live() && s->overlay().ready() && !s->overlay().inputBlocked())
                    surface = s;
            }
            return surface != nullptr;
        }, 20000));
        CaptureSelectionOverlay& overlay = surface->overlay();
        // Overlay and window rectangles are in desktop coordinates, but events need them relative
        // to the surface. On a screen starting at (1024,0), the point (1100,300) becomes (76,300).
        const auto local = [&](const QPointF& global) { return global - QPointF(surface->screenGeometry().topLeft()); };
        const QPointF inside = client.window.clientGeometry.center();
        // The hover has to come first: the test waits for the overlay to name this window as
        // hovered, then as scroll target, and only then looks for the button.
        QMouseEvent hover(QEvent::MouseMove, local(inside), inside, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &hover);
        QVERIFY(waitFor([&] { return overlay.hoveredWindowId() == client.window.id; }));
        QVERIFY2(waitFor([&] { return CaptureSelectionOverlayTest::scrollTargetWindowId(overlay) == client.window.id; },
                         30000),
                 qPrintable(overlay.scrollProbeStatus()));
        // The button is placed once the overlay lays out the probed target.
        QVERIFY(waitFor([&] { return !overlay.scrollButtonRect().isEmpty(); }, 5000));
        const QPointF button = overlay.scrollButtonRect().center();
        QTest::mousePress(surface, Qt::LeftButton, {}, local(button).toPoint());
        QTest::mouseRelease(surface, Qt::LeftButton, {}, local(button).toPoint());
        QVERIFY(waitFor([&] { return !completed.isEmpty(); }, 120000));
        // The service's signal carries the outcome as its second argument, while the controllers'
        // own signals carry it as their first.
        const CaptureOutcome outcome = completed.first().at(1).value<CaptureOutcome>();
        saveForLooking(outcome.image, QStringLiteral("scrollcaptureendtoend"), QStringLiteral("service"));
        QVERIFY2(outcome.status == CaptureStatus::Captured, qPrintable(outcome.message));
        const QImage page(reference);
        QCOMPARE(outcome.image.height(), page.height());
        const Likeness like = likeness(outcome.image, page);
        QVERIFY2(like.mean <= 1.0 && like.close >= 0.999,
                 qPrintable(QStringLiteral("mean %1, close %2").arg(like.mean).arg(like.close)));
        service.reset();
    }

    void manualCaptureFollowsTheUser()
    {
        Client client;
        QVERIFY(startClient(client, {}));
        ScrollDriver driver;
        const ScrollAnswer probed = driver.probeUntilIssued(client.window);
        QCOMPARE(probed.status, ScrollStatus::Success);
        // The expected height below counts from the top, so the page must be there before the
        // first frame.
        QCOMPARE(driver.setPosition(probed.target, 0).status, ScrollStatus::Success);
        // Only the right edge moves in, by two logical pixels; the height used for the expected
        // result is unchanged.
        const QRectF region = probed.target.area.adjusted(0, 0, -2, 0);

        ManualScrollController controller(ManualScrollController::Components{
            std::make_unique<KWinIntegrationBridge>(true),
            std::make_unique<KWinBackendBridge>(std::make_unique<KWinCaptureBackend>(
                QDBusConnection::sessionBus(), capturehelper::screenshotService()))});
        QSignalSpy completed(&controller, &ManualScrollController::completed);
        QSignalSpy previews(&controller, &ManualScrollController::previewReady);
        QSignalSpy sampled(&controller, &ManualScrollController::progress);
        controller.start(client.window, region);
        QVERIFY(controller.isRunning());
        QVERIFY(waitFor([&] { return !previews.isEmpty(); }, 30000)); // the first frame shows the top
        // The user scrolls in small steps while the controller samples; a
        // step waits until the controller has looked at the page after it
        // (the first frame it reports may have been taken before), however
        // slowly frames come on a loaded machine.
        for (double position = 60; position <= 1200; position += 60) {
            // Twenty steps of 60 end exactly at 1200, as multiples of 60 are exact in a double;
            // the expected height relies on that last position.
            QCOMPARE(driver.setPosition(probed.target, position).status, ScrollStatus::Success);
            // Counted after the move has returned, so samples reported before that do not count:
            // with 5 so far, the wait ends at 7.
            const qsizetype before = sampled.size();
            QVERIFY(waitFor([&] { return sampled.size() >= before + 2; }, 30000));
        }
        controller.finish();
        QVERIFY(waitFor([&] { return !completed.isEmpty(); }, 30000));
        const CaptureOutcome outcome = completed.first().at(0).value<CaptureOutcome>();
        saveForLooking(outcome.image, QStringLiteral("scrollcaptureendtoend"), QStringLiteral("manual"));
        QVERIFY2(outcome.status == CaptureStatus::Captured, qPrintable(outcome.message));
        // The exact wording is compared, so a change to the controller's message must be made here
        // too.
        QCOMPARE(outcome.message, QStringLiteral("Manuelle Scrollaufnahme abgeschlossen."));
        QVERIFY(!previews.isEmpty());
        // The region's height plus the 1200 rows scrolled, within two rows.
        const int expected = int(region.height() * client.window.scale) + 1200;
        // A region 500 high at scale 1 gives 1700 expected rows, and 1698 to 1702 pass.
        QVERIFY2(std::abs(outcome.image.height() - expected) <= 2,
                 qPrintable(QStringLiteral("%1 rows, expected %2").arg(outcome.image.height()).arg(expected)));
    }
};

// The moc output is included after the class because a Q_OBJECT class declared in a source file
// needs its generated code in the same unit.
GLIMMORA_KWIN_CLIENT_TEST_MAIN(ScrollCaptureEndToEndTest, scrollCaptureOutput)
#include "tst_scrollcaptureendtoend.moc"
