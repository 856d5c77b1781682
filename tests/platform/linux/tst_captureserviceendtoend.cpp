// The capture service as `main` assembles it, against a real headless KWin:
// this program is a Wayland client of that KWin, the pattern windows belong
// to other processes, and only the layer-shell backend is replaced by one
// that shows each selection surface as an ordinary full-screen window. Every
// capture must give the pattern's exact pixels.

#include "capture/captureselectionoverlay.h"
#include "capture/captureselectionoverlay_p.h"
#include "capture/captureselectionsurface.h"
#include "platform/linux/kwinintegration.h"
#include "platform/linux/linuxcaptureservice.h"
#include "support/kwincompositor.h"
#include "support/waiting.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace glimmora;
using namespace glimmora::test;

namespace {

const QSize captureServiceOutput(1024, 768);
const QSize patternSize(320, 240);
// Where the pattern shows: the window's client area. KWin may draw its
// title bar and borders around it, as on a Plasma desktop.
const QRect patternClient(QPoint(100, 80), patternSize);

// Results land beside the test program, to be looked at.
void saveForLooking(const QImage& image, const QString& name)
{
    const QString directory = QCoreApplication::applicationDirPath() + QStringLiteral("/captureserviceendtoend");
    QDir().mkpath(directory);
    image.save(directory + QLatin1Char('/') + name + QStringLiteral(".png"));
}

struct Catalog
{
    QList<WindowCandidate> windows;
    QRect workspace;
    QString error;
};

Catalog readCatalog()
{
    KWinIntegration kwin;
    QSignalSpy ready(&kwin, &KWinIntegration::catalogReady);
    kwin.requestCatalog(QStringLiteral("probe"));
    if (ready.isEmpty() && !ready.wait(6000))
        return {{}, {}, QStringLiteral("no answer")};
    return {ready.first().at(1).value<QList<WindowCandidate>>(), ready.first().at(2).toRect(),
            ready.first().at(4).toString()};
}

WindowCandidate windowOf(const Catalog& catalog, qint64 pid)
{
    for (const WindowCandidate& window : catalog.windows) {
        if (window.pid == pid)
            return window;
    }
    return {};
}

// Places the client area of the window of `pid` and waits until KWin's
// catalogue shows it there.
bool place(qint64 pid, const QRect& client)
{
    QString error;
    const bool placed = placeClientAreaUntil(
        pid, client, [&] { return windowOf(readCatalog(), pid).clientGeometry == QRectF(client); }, &error, 10000);
    if (!placed)
        qWarning("%s", qPrintable(error));
    return placed;
}

} // namespace

class CaptureServiceEndToEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
                 qPrintable(QGuiApplication::platformName()));
        QString error;
        m_patternPid = m_windows.show(patternSize, &error);
        QVERIFY2(m_patternPid > 0, qPrintable(error));
        QVERIFY(place(m_patternPid, patternClient));

        auto setup = LinuxCaptureService::defaultSetup();
        // The application comes from a fresh window list, which a starved
        // KWin can take longer to give than the lookup's 3 s; the tests
        // check what is found, and this is a bound for a hang.
        setup.timing.originMs = 60000;
        m_service = std::make_unique<LinuxCaptureService>(std::move(setup));
        if (!clientKWinOffersScreenshots()) {
            // The service tells the user why KWin's captures are not offered.
            const QString plainly = QStringLiteral("KWin bietet hier keine Bildschirmfotos an");
            QVERIFY2(waitFor([&] { return m_service->capabilities().detail.contains(plainly); }),
                     qPrintable(m_service->capabilities().detail));
            const CaptureCapabilities capabilities = m_service->capabilities();
            QCOMPARE(capabilities.windowOrRegion, CaptureAvailability::Unavailable);
            QCOMPARE(capabilities.region, CaptureAvailability::Unavailable);
            QSKIP(kwinScreenshotsMissing);
        }
        QVERIFY2(waitFor([&] { return m_service->capabilities().windowOrRegion == CaptureAvailability::Available; }),
                 qPrintable(m_service->capabilities().detail));
    }

    void cleanupTestCase()
    {
        m_service.reset();
    }

    // The jobs of the KWin bridge on the KWin this machine has.
    void kwinJobs()
    {
        const Catalog catalog = readCatalog();
        QVERIFY2(catalog.error.isEmpty(), qPrintable(catalog.error));
        QCOMPARE(catalog.workspace, QRect(QPoint(0, 0), captureServiceOutput));
        const WindowCandidate pattern = windowOf(catalog, m_patternPid);
        QCOMPARE(pattern.clientGeometry, QRectF(patternClient));
        // A server-side decoration is drawn outside the client's buffer.
        QCOMPARE(pattern.bufferGeometry, QRectF(patternClient));
        QVERIFY(pattern.frameGeometry.contains(pattern.clientGeometry));
        if (qEnvironmentVariableIntValue("GLIMMORA_TEST_DECORATED") != 0)
            QVERIFY2(pattern.frameGeometry.top() < pattern.clientGeometry.top(), "no title bar");
        else
            QCOMPARE(pattern.frameGeometry, pattern.clientGeometry);
        QCOMPARE(pattern.scale, 1.0);
        QCOMPARE(pattern.application, QStringLiteral("glimmora-test-pattern"));

        KWinIntegration kwin;
        QSignalSpy raised(&kwin, &KWinIntegration::windowRaised);
        kwin.requestRaiseWindow(QStringLiteral("raise"), pattern.id);
        QVERIFY(raised.wait(6000));
        QCOMPARE(raised.first().at(2).toString(), QString());
        QCOMPARE(raised.first().at(1).toRectF(), pattern.frameGeometry);

        QSignalSpy layout(&kwin, &KWinIntegration::outputLayoutReady);
        kwin.requestLayoutFingerprint(QStringLiteral("layout"));
        QVERIFY(layout.wait(6000));
        QCOMPARE(layout.first().at(2).toString(), QString());
        const QJsonArray outputs = layout.first().at(1).toJsonArray();
        QCOMPARE(outputs.size(), 1);
        const QJsonObject output = outputs.first().toObject();
        QCOMPARE(output.value(QLatin1String("name")).toString(), QGuiApplication::primaryScreen()->name());
        QCOMPARE(output.value(QLatin1String("rect")).toArray(), (QJsonArray{0, 0, captureServiceOutput.width(), captureServiceOutput.height()}));
        QCOMPARE(output.value(QLatin1String("scale")).toDouble(), 1.0);
    }

    // Target 4: a region dragged over part of the pattern and confirmed.
    void regionGivesThePatternsPixels()
    {
        CaptureSelectionSurface* surface = startSelection(CaptureTarget::Region);
        QVERIFY(surface);
        const QPoint from = patternClient.topLeft() + QPoint(40, 30);
        const QPoint to = patternClient.topLeft() + QPoint(250, 200);
        drag(surface, from, to);
        QVERIFY(waitFor([&] { return surface->overlay().selectionPending() || !surface->overlay().active(); }));
        QTest::keyClick(surface, Qt::Key_Return);

        const CaptureOutcome outcome = awaitOutcome();
        QCOMPARE(outcome.status, CaptureStatus::Captured);
        saveForLooking(outcome.image, QStringLiteral("region"));
        QCOMPARE(outcome.image.size(), QSize(to.x() - from.x(), to.y() - from.y()));
        QCOMPARE(partMismatches(outcome.image, QPoint(40, 30), patternSize), qint64(0));
        QCOMPARE(outcome.application, QStringLiteral("glimmora-test-pattern"));
        QVERIFY(outcome.time.isValid());
    }

    // Target 3 over an uncovered window: the frozen preview, then the whole
    // window exactly.
    void uncoveredWindowComesBackWhole()
    {
        checkWholeWindow(false);
    }

    // Target 3 over a window that another one half covers: the window is
    // raised and captured by itself.
    void coveredWindowComesBackWhole()
    {
        QString error;
        const qint64 cover = m_windows.show(QSize(200, 200), &error);
        QVERIFY2(cover > 0, qPrintable(error));
        QVERIFY(place(cover, QRect(patternClient.center().x(), patternClient.top() + 20, 200, 200)));
        checkWholeWindow(true);
        m_windows.close(cover);
    }

    void colourPickGivesTheExactColour()
    {
        CaptureSelectionSurface* surface = startSelection(CaptureTarget::ColorPick);
        QVERIFY(surface);
        const QPoint inside = patternClient.topLeft() + QPoint(patternSize.width() - 20, patternSize.height() - 20);
        move(surface, inside);
        // A window's colour comes from its own pixels once its preview is there.
        QVERIFY(waitFor([&] {
            return !surface->overlay().hoveredWindowId().isEmpty()
                && surface->overlay().previewWindowId() == surface->overlay().hoveredWindowId()
                && !surface->overlay().inputBlocked();
        }));
        QTest::mousePress(surface, Qt::LeftButton, {}, local(surface, inside));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, local(surface, inside));
        const CaptureOutcome outcome = awaitOutcome();
        QCOMPARE(outcome.status, CaptureStatus::Captured);
        QCOMPARE(outcome.color, QColor::fromRgb(patternColor(patternSize.width() - 20, patternSize.height() - 20, patternSize)));
        QVERIFY(outcome.image.isNull());
    }

    void measurementGivesDevicePixels()
    {
        CaptureSelectionSurface* surface = startSelection(CaptureTarget::Measure);
        QVERIFY(surface);
        const QPoint from = patternClient.topLeft() + QPoint(10, 10);
        drag(surface, from, from + QPoint(100, 50));
        const CaptureOutcome outcome = awaitOutcome();
        QVERIFY2(outcome.status == CaptureStatus::Captured, qPrintable(outcome.message));
        QCOMPARE(outcome.measuredSize, QSize(100, 50)); // device pixels at scale 1
        QVERIFY(outcome.image.isNull());
        QVERIFY(outcome.application.isEmpty());
    }

private:
    CaptureSelectionSurface* startSelection(CaptureTarget target)
    {
        m_completed = std::make_unique<QSignalSpy>(m_service.get(), &CaptureService::completed);
        CaptureRequest request;
        request.id = requestId();
        request.mode = target;
        m_service->requestCapture(request);
        CaptureSelectionSurface* found = nullptr;
        waitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* surface = dynamic_cast<CaptureSelectionSurface*>(widget);
                if (surface && surface->live() && surface->overlay().ready() && !surface->overlay().inputBlocked()) {
                    found = surface;
                    return true;
                }
            }
            return !m_completed->isEmpty();
        });
        if (!found && !m_completed->isEmpty())
            qWarning("the capture ended early: %s",
                     qPrintable(m_completed->first().at(1).value<CaptureOutcome>().message));
        return found;
    }

    static QPoint local(const CaptureSelectionSurface* surface, const QPoint& global)
    {
        return global - surface->screenGeometry().topLeft();
    }

    // Wayland lets no client move the pointer, so moves are sent to the
    // surface as the compositor would deliver them.
    static void move(CaptureSelectionSurface* surface, const QPoint& global, Qt::MouseButtons buttons = {})
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(local(surface, global)), QPointF(global), Qt::NoButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(surface, &event);
    }

    static void drag(CaptureSelectionSurface* surface, const QPoint& from, const QPoint& to)
    {
        move(surface, from);
        QTest::mousePress(surface, Qt::LeftButton, {}, local(surface, from));
        move(surface, (from + to) / 2, Qt::LeftButton);
        move(surface, to, Qt::LeftButton);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, local(surface, to));
    }

    CaptureOutcome awaitOutcome()
    {
        // Beyond the origin lookup's bound above.
        if (!waitFor([&] { return !m_completed->isEmpty(); }, 90000))
            return {};
        return m_completed->first().at(1).value<CaptureOutcome>();
    }

    void checkWholeWindow(bool covered)
    {
        CaptureSelectionSurface* surface = startSelection(CaptureTarget::WindowOrRegion);
        QVERIFY(surface);
        CaptureSelectionOverlay& overlay = surface->overlay();
        const QPoint inside = patternClient.topLeft() + QPoint(50, 50);
        move(surface, inside);
        QVERIFY(waitFor([&] { return !overlay.hoveredWindowId().isEmpty(); }));
        const QString id = overlay.hoveredWindowId();
        // The frozen preview is there at once; a covered window needs its raise.
        QVERIFY(waitFor([&] {
            return overlay.previewWindowId() == id && overlay.pendingFullWindowPreviews().isEmpty()
                && !overlay.inputBlocked() && (!covered || overlay.fullWindowPreviews().contains(id));
        }));
        QCOMPARE(CaptureSelectionOverlayTest::previewIsFullWindow(overlay), !covered);
        QTest::mousePress(surface, Qt::LeftButton, {}, local(surface, inside));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, local(surface, inside));
        QVERIFY(waitFor([&] { return overlay.selectionPending(); }));
        QTest::keyClick(surface, Qt::Key_Return);

        const CaptureOutcome outcome = awaitOutcome();
        QCOMPARE(outcome.status, CaptureStatus::Captured);
        saveForLooking(outcome.image, covered ? QStringLiteral("window-covered") : QStringLiteral("window-uncovered"));
        // The window as the desktop shows it, its decoration included, with
        // the pattern in its client area.
        const WindowCandidate window = windowOf(readCatalog(), m_patternPid);
        QCOMPARE(QSizeF(outcome.image.size()), window.frameGeometry.size());
        const QRect client = window.clientGeometry.translated(-window.frameGeometry.topLeft()).toRect();
        QCOMPARE(client.size(), patternSize);
        QCOMPARE(patternMismatches(outcome.image, client), qint64(0));
        QCOMPARE(outcome.application, QStringLiteral("glimmora-test-pattern"));
    }

    PatternWindows m_windows;
    qint64 m_patternPid = 0;
    std::unique_ptr<LinuxCaptureService> m_service;
    std::unique_ptr<QSignalSpy> m_completed;
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(CaptureServiceEndToEndTest, captureServiceOutput)
#include "tst_captureserviceendtoend.moc"
