// Element capture end to end: a real headless KWin, the real AT-SPI bus and
// our Qt accessibility client as another Wayland client of that KWin. The
// capture service is assembled as `main` has it; hovering the client offers
// its controls once their pixels are verified, and a click on one gives
// exactly that control's pixels.

#include "capture/captureselectionoverlay.h"
#include "capture/captureselectionsurface.h"
#include "platform/linux/capturehelperprotocol.h"
#include "platform/linux/elementaccessibilityservice.h"
#include "platform/linux/kwincapturebackend.h"
#include "platform/linux/kwinintegration.h"
#include "platform/linux/layershell_p.h"
#include "platform/linux/linuxcaptureservice.h"
#include "platform/linux/linuxcaptureservicebridge.h"
#include "support/a11yclient.h"
#include "support/atspibus.h"
#include "support/kwincompositor.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace glimmora;
using namespace glimmora::test;

namespace {

using Regions = QList<CaptureRegionCandidate>;

const QSize outputSize(1024, 768);
const QRect clientFrame(160, 90, 600, 480);

template<typename Predicate>
bool waitFor(Predicate done, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

void saveForLooking(const QImage& image, const QString& name)
{
    const QString directory = QCoreApplication::applicationDirPath() + QStringLiteral("/elementcaptureendtoend");
    QDir().mkpath(directory);
    image.save(directory + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QList<WindowCandidate> catalogue()
{
    KWinIntegration kwin;
    QSignalSpy ready(&kwin, &KWinIntegration::catalogReady);
    kwin.requestCatalog(QStringLiteral("probe"));
    if (ready.isEmpty() && !ready.wait(6000))
        return {};
    return ready.first().at(1).value<QList<WindowCandidate>>();
}

WindowCandidate windowOf(qint64 pid)
{
    for (const WindowCandidate& window : catalogue()) {
        if (window.pid == pid)
            return window;
    }
    return {};
}

// A fresh capture of the whole desktop by KWin, at scale 1.
QImage grabDesktop()
{
    KWinCaptureBackend kwin(QDBusConnection::sessionBus(), capturehelper::screenshotService());
    if (!waitFor([&] { return kwin.status().availability == 1; }))
        return {};
    QSignalSpy done(&kwin, &KWinCaptureBackend::completed);
    kwin.request(QStringLiteral("fresh"), QString(), false);
    if (done.isEmpty() && !done.wait(10000))
        return {};
    const CaptureOutcome outcome = done.first().at(1).value<CaptureOutcome>();
    return outcome.status == CaptureStatus::Captured ? outcome.image : QImage();
}

QImage asRgba(const QImage& image)
{
    QImage converted = image.convertToFormat(QImage::Format_RGBA8888);
    converted.setDevicePixelRatio(1.0);
    return converted;
}

} // namespace

class ElementCaptureEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Regions>();
        QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
                 qPrintable(QGuiApplication::platformName()));
#ifndef GLIMMORA_TEST_LAYER_SHELL
        QSKIP("this build has no windowed layer-shell stand-in (GLIMMORA_TEST_LAYER_SHELL)");
#else
        detail::setLayerShellBackendForTesting(detail::windowedLayerShell());
#endif
        if (AtSpiLauncher::executable().isEmpty())
            QSKIP("at-spi-bus-launcher is not installed");
        QString error;
        QVERIFY2(m_launcher.start(&error), qPrintable(error));

        m_client = startA11yClient({}, QProcessEnvironment::systemEnvironment(), &m_report);
        QVERIFY(m_client);
        QVERIFY2(placeWindow(m_report.pid, clientFrame, &error), qPrintable(error));
        QVERIFY(waitFor([&] { return windowOf(m_report.pid).frameGeometry == QRectF(clientFrame); }));
        m_window = windowOf(m_report.pid);

        m_service = std::make_unique<LinuxCaptureService>(LinuxCaptureService::defaultSetup());
        QVERIFY2(waitFor([&] { return m_service->capabilities().windowOrRegion == CaptureAvailability::Available; }),
                 qPrintable(m_service->capabilities().detail));
    }

    void cleanupTestCase()
    {
        m_service.reset();
        stopA11yClient(m_client.get());
        m_launcher.stop();
        detail::setLayerShellBackendForTesting(nullptr);
    }

    // The reader on a Wayland client: window coordinates of the client's
    // widgets placed at the client area KWin reports.
    void readerOnKWin()
    {
        ElementAccessibilityService reader;
        QSignalSpy resolved(&reader, &ElementAccessibilityService::resolved);
        Regions regions;
        QVERIFY(waitFor(
            [&] {
                if (resolved.isEmpty() && !regions.isEmpty())
                    return true;
                resolved.clear();
                reader.probe(QStringLiteral("probe"), m_window);
                if (!resolved.wait(8000))
                    return false;
                regions = resolved.first().at(2).value<Regions>();
                resolved.clear();
                return !regions.isEmpty();
            },
            30000));
        for (const char* name : {"field", "pressMe", "cancel", "scrollArea"}) {
            const QRectF expected = globalRect(name);
            QVERIFY2(std::any_of(regions.cbegin(), regions.cend(),
                                 [&](const CaptureRegionCandidate& r) {
                                     return r.kind == CaptureRegionCandidate::Element && r.rect == expected;
                                 }),
                     name);
        }
    }

    // Target 3: hovering the client offers verified elements; a click on
    // "Press me" gives that button's pixels.
    void clickOnAnElementGivesItsPixels()
    {
        auto completed = std::make_unique<QSignalSpy>(m_service.get(), &CaptureService::completed);
        CaptureSelectionSurface* surface = startWindowSelection(*completed);
        QVERIFY(surface);
        CaptureSelectionOverlay& overlay = surface->overlay;

        const QRectF button = globalRect("pressMe");
        const QPoint inside = button.center().toPoint();
        move(surface, inside);
        QVERIFY(waitFor([&] { return overlay.hoveredWindowId == m_window.id; }));
        // The elements arrive once the reader, the catalogue check and the
        // fresh image have agreed.
        QVERIFY2(waitFor([&] { return !overlay.windowRegions.value(m_window.id).isEmpty() && !overlay.inputBlocked; },
                         20000),
                 "no verified element regions");
        const Regions offered = overlay.windowRegions.value(m_window.id);
        QVERIFY(std::any_of(offered.cbegin(), offered.cend(),
                            [&](const CaptureRegionCandidate& r) { return r.rect == button; }));
        for (const CaptureRegionCandidate& region : offered) {
            QCOMPARE(region.kind, int(CaptureRegionCandidate::Element));
            QVERIFY(QRectF(clientFrame).contains(region.rect));
        }

        auto* elementButton = surface->findChild<QPushButton*>(QStringLiteral("captureTargetElement"));
        QVERIFY(elementButton);
        QVERIFY(waitFor([&] { return elementButton->isVisible() && elementButton->isEnabled(); }));
        elementButton->click();
        QCOMPARE(overlay.target, CaptureSelectionOverlay::Element);
        move(surface, inside);
        QVERIFY(waitFor([&] { return overlay.selection == button; }));

        QTest::mousePress(surface, Qt::LeftButton, {}, local(surface, inside));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, local(surface, inside));
        QVERIFY(waitFor([&] { return overlay.selectionPending; }));
        QTest::keyClick(surface, Qt::Key_Return);
        QVERIFY(waitFor([&] { return !completed->isEmpty(); }, 15000));
        const CaptureOutcome outcome = completed->first().at(1).value<CaptureOutcome>();
        QVERIFY2(outcome.status == CaptureStatus::Captured, qPrintable(outcome.message));
        saveForLooking(outcome.image, QStringLiteral("press-me"));

        // The overlay is gone; KWin shows the client as it was.
        QVERIFY(waitFor([&] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::none_of(windows.cbegin(), windows.cend(),
                                [](QWidget* w) { return dynamic_cast<CaptureSelectionSurface*>(w) && w->isVisible(); });
        }));
        QTest::qWait(200);
        const QImage desktop = grabDesktop();
        QCOMPARE(desktop.size(), outputSize);
        const QImage expected = desktop.copy(button.toRect());
        saveForLooking(expected, QStringLiteral("press-me-fresh"));
        QCOMPARE(outcome.image.size(), button.size().toSize());
        QCOMPARE(asRgba(outcome.image), asRgba(expected));
    }

private:
    // A target-3 request, up to its selection surface ready for input.
    CaptureSelectionSurface* startWindowSelection(const QSignalSpy& completed)
    {
        CaptureRequest request;
        request.id = requestId();
        request.mode = CaptureTarget::WindowOrRegion;
        m_service->requestCapture(request);
        CaptureSelectionSurface* surface = nullptr;
        waitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* s = dynamic_cast<CaptureSelectionSurface*>(widget);
                if (s && s->live() && s->overlay.ready && !s->overlay.inputBlocked) {
                    surface = s;
                    return true;
                }
            }
            return !completed.isEmpty();
        });
        return surface;
    }

    QRectF globalRect(const char* name) const
    {
        // The client's own view of its widgets is relative to its window
        // under Wayland; KWin knows where that window is.
        const QRect widget = m_report.widgets.value(QLatin1String(name));
        return QRectF(widget.translated(-m_report.client.topLeft()))
            .translated(m_window.clientGeometry.topLeft());
    }

    static QPoint local(const CaptureSelectionSurface* surface, const QPoint& global)
    {
        return global - surface->screenGeometry.topLeft();
    }

    // Wayland lets no client move the pointer, so moves are sent to the
    // surface as the compositor would deliver them.
    static void move(CaptureSelectionSurface* surface, const QPoint& global)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(local(surface, global)), QPointF(global), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &event);
    }

    AtSpiLauncher m_launcher;
    A11yClientReport m_report;
    std::unique_ptr<QProcess> m_client;
    WindowCandidate m_window;
    std::unique_ptr<LinuxCaptureService> m_service;
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(ElementCaptureEndToEndTest, outputSize)
#include "tst_elementcaptureendtoend.moc"
