// An automatic scrolling capture of a real Firefox page under a real
// headless KWin and the real AT-SPI bus: the controller finds the page in
// the window KWin lists, steps it, grabs and joins it, and the result must
// match Firefox's own rendering of the whole page; afterwards the window
// shows what it showed before.

#include "capture/scrollcapturecontroller.h"
#include "platform/linux/linuxcaptureservicebridge.h"
#include "scrollclients.h"
#include "support/kwincompositor.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>

using namespace glimmora;
using namespace glimmora::test;

namespace {

const QSize scrollFirefoxCaptureOutput(1280, 960);
const QRect browserFrame(20, 20, 1000, 700);

} // namespace

class ScrollCaptureFirefoxTest : public QObject
{
    Q_OBJECT

    BrowserSession m_session;
    QTemporaryDir m_files;

private slots:
    void initTestCase()
    {
        if (!glimmora::test::clientKWinOffersScreenshots())
            QSKIP(glimmora::test::kwinScreenshotsMissing);
        qRegisterMetaType<CaptureOutcome>();
        QString error;
        bool missing = false;
        if (!m_session.open(true, capturePage(), browserFrame, &error, &missing)) {
            if (missing)
                QSKIP(qPrintable(error));
            QFAIL(qPrintable(error));
        }
    }

    void cleanupTestCase() { m_session.close(); }

    void pageCaptureMatchesFirefoxsRendering()
    {
        // The window as KWin lists it; the page becomes usable some seconds
        // after the window showed.
        ScrollCaptureController controller(ScrollCaptureController::Components{
            std::make_unique<ScrollAccessibilityService>(), std::make_unique<KWinIntegrationBridge>(true),
            std::make_unique<KWinBackendBridge>(std::make_unique<KWinCaptureBackend>(
                QDBusConnection::sessionBus(), capturehelper::screenshotService()))});
        QSignalSpy offered(&controller, &ScrollCaptureController::availableArea);
        QSignalSpy completed(&controller, &ScrollCaptureController::completed);
        const WindowCandidate window = windowOf(m_session.window.pid);
        QVERIFY(!window.id.isEmpty());
        QSignalSpy status(&controller, &ScrollCaptureController::probeStatus);
        QRectF area;
        const auto issued = [&] {
            for (const QList<QVariant>& arguments : std::as_const(offered)) {
                if (!arguments.at(1).toRectF().isNull())
                    area = arguments.at(1).toRectF();
            }
            return !area.isNull();
        };
        const auto probed = [&] {
            area = QRectF();
            return waitFor(
                [&] {
                    offered.clear();
                    status.clear();
                    controller.probe(window);
                    waitFor([&] {
                        return issued()
                            || (!status.isEmpty()
                                && status.last().at(1).toString()
                                    == QStringLiteral("Scrollaufnahme hier nicht verfügbar"));
                    }, 30000);
                    return issued();
                },
                90000);
        };
        // On a loaded machine Firefox may leave one accessibility call
        // unanswered within the service's time-out; the user would try
        // again, and so does the test, twice at most.
        CaptureOutcome outcome;
        QImage before;
        QElapsedTimer clock;
        for (int attempt = 0; attempt < 3; ++attempt) {
            QVERIFY(probed());
            // What the window shows once the probe finds the page, which is
            // what it must show again afterwards; earlier, a loaded machine
            // can still show the empty tab that the page then replaces.
            if (before.isNull()) {
                before = m_session.grabActiveWindow();
                QVERIFY(!before.isNull());
            }
            completed.clear();
            clock.start();
            controller.start(window.id, area);
            QVERIFY(waitFor([&] { return !completed.isEmpty(); }, 180000));
            outcome = completed.first().at(0).value<CaptureOutcome>();
            if (!outcome.message.contains(
                    QStringLiteral("Die Anwendung stellt keinen eindeutig steuerbaren Scrollbereich bereit.")))
                break;
            QVERIFY(waitFor([&] { return sameWindowContent(m_session.grabActiveWindow(), before); }, 30000));
        }
        saveForLooking(outcome.image, QStringLiteral("scrollcapturefirefox"), QStringLiteral("capture"));
        QVERIFY2(outcome.status == CaptureStatus::Captured, qPrintable(outcome.message));
        QVERIFY2(!outcome.message.startsWith(QStringLiteral("Unvollständige")), qPrintable(outcome.message));
        std::fprintf(stderr, "page capture: %lld ms, %d x %d\n", clock.elapsed(), outcome.image.width(),
                     outcome.image.height());

        const QString pageFile = m_files.filePath(QStringLiteral("page.html"));
        QFile file(pageFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(capturePage());
        file.close();
        const QImage rendered = firefoxRendering(m_files.path(), pageFile, outcome.image.width());
        saveForLooking(rendered, QStringLiteral("scrollcapturefirefox"), QStringLiteral("reference"));
        QVERIFY(!rendered.isNull());
        QCOMPARE(outcome.image.size(), rendered.size());
        const PageLikeness like = pageLikeness(outcome.image, rendered);
        QVERIFY2(like.mean <= 1.0 && like.close >= 0.999,
                 qPrintable(QStringLiteral("mean %1, close %2").arg(like.mean).arg(like.close)));

        // Back where it was.
        QImage after;
        const bool same = waitFor(
            [&] {
                after = m_session.grabActiveWindow();
                return sameWindowContent(after, before);
            },
            10000);
        saveForLooking(before, QStringLiteral("scrollcapturefirefox"), QStringLiteral("before"));
        saveForLooking(after, QStringLiteral("scrollcapturefirefox"), QStringLiteral("after"));
        const QRect differing = differingPixels(before, after);
        QVERIFY2(same, qPrintable(QStringLiteral("differ in %1,%2 %3x%4")
                                      .arg(differing.x())
                                      .arg(differing.y())
                                      .arg(differing.width())
                                      .arg(differing.height())));
    }
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(ScrollCaptureFirefoxTest, scrollFirefoxCaptureOutput)
#include "tst_scrollcapturefirefox.moc"
