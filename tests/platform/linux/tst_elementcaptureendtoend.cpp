// Element capture end to end: a real headless KWin, the real AT-SPI bus and
// our Qt accessibility client as another Wayland client of that KWin. The
// capture service is assembled as `main` has it; hovering the client offers
// its controls once their pixels are verified, and a click on one gives
// exactly that control's pixels. GTK 3's widget factory, a busy client with
// a large tree, is the second toolkit.

#include "capture/captureselectionoverlay.h"
#include "capture/captureselectionoverlay_p.h"
#include "capture/captureselectionsurface.h"
#include "capture/scrollcapturecontroller.h"
#include "platform/linux/capturehelperprotocol.h"
#include "platform/linux/elementaccessibility_p.h"
#include "platform/linux/elementaccessibilityservice.h"
#include "platform/linux/kwincapturebackend.h"
#include "platform/linux/kwinintegration.h"
#include "platform/linux/linuxcaptureservice.h"
#include "platform/linux/linuxcaptureservicebridge.h"
#include "support/a11yclient.h"
#include "support/atspibus.h"
#include "support/atspitree.h"
#include "support/fakeinput.h"
#include "support/kwincompositor.h"
#include "support/waiting.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>

using namespace glimmora;
using namespace glimmora::test;

namespace {

using Regions = QList<CaptureRegionCandidate>;

const QSize elementCaptureOutput(1600, 900); // room for the widget factory, 1415 px wide at least
// The Qt client's client area, of the size it reported its widgets at.
const QPoint clientPlace(160, 90);
const QRect gtkFrame(60, 40, 1500, 840);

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
    // The job's own time-out ends a failed list; this only catches a hang.
    if (ready.isEmpty() && !ready.wait(30000))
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

QString rectText(const QRectF& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString describe(const WindowCandidate& window)
{
    return QStringLiteral("frame %1, client %2, buffer %3, scale %4")
        .arg(rectText(window.frameGeometry), rectText(window.clientGeometry), rectText(window.bufferGeometry))
        .arg(window.scale);
}

// Places the window of `pid` at `frame` and waits until KWin lists it there.
bool placeAndWait(qint64 pid, const QRect& frame, WindowCandidate* window, QString* error)
{
    if (placeWindowUntil(pid, frame, [&] { return (*window = windowOf(pid)).frameGeometry == QRectF(frame); }, error,
                         20000))
        return true;
    *error = QStringLiteral("not placed: ") + describe(*window);
    return false;
}

// Places the client area of the window of `pid` at `client` (inside the
// decoration KWin may draw) and waits until KWin lists it there.
bool placeClientAndWait(qint64 pid, const QRect& client, WindowCandidate* window, QString* error)
{
    if (placeClientAreaUntil(pid, client, [&] { return (*window = windowOf(pid)).clientGeometry == QRectF(client); },
                             error, 20000))
        return true;
    *error = QStringLiteral("not placed: ") + describe(*window);
    return false;
}

QImage asRgba(const QImage& image)
{
    QImage converted = image.convertToFormat(QImage::Format_RGBA8888);
    converted.setDevicePixelRatio(1.0);
    return converted;
}

// The first showing, enabled check box of process `pid` on the
// accessibility bus, relative to its window (a Wayland client knows no
// other place); an invalid rectangle when there is none.
QRect checkBoxOf(qint64 pid)
{
    AtSpiTree tree(QStringLiteral("element-check-box"));
    constexpr quint32 checkBoxRole = 7;
    QRect found;
    tree.walk(pid, 6000, [&](const AtSpiTree::Node& node) {
        const quint32 role = tree.role(node);
        const quint32 flags = tree.states(node).value(0);
        if ((flags & AtSpiTree::showingState) == 0)
            return AtSpiTree::Next::Skip; // nothing below a hidden node shows
        if (role == checkBoxRole && (flags & AtSpiTree::enabledState)) {
            // Window coordinates: relative to the window's buffer.
            const QRect box = tree.extents(node, 1);
            if (!box.isValid())
                return AtSpiTree::Next::Skip;
            if (box.width() >= 8 && box.height() >= 8) {
                found = box;
                return AtSpiTree::Next::Stop;
            }
        }
        return AtSpiTree::Next::Descend;
    });
    return found;
}

} // namespace

class ElementCaptureEndToEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!glimmora::test::clientKWinOffersScreenshots())
            QSKIP(glimmora::test::kwinScreenshotsMissing);
        qRegisterMetaType<Regions>();
        QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
                 qPrintable(QGuiApplication::platformName()));
        if (AtSpiLauncher::executable().isEmpty())
            QSKIP("at-spi-bus-launcher is not installed");
        QString error;
        QVERIFY2(m_launcher.start(&error), qPrintable(error));

        m_client = startA11yClient({}, QProcessEnvironment::systemEnvironment(), &m_report);
        QVERIFY(m_client);
        // At the size it reported, so that its widgets stay where it said.
        QVERIFY2(placeClientAndWait(m_report.pid, QRect(clientPlace, m_report.client.size()), &m_window, &error),
                 qPrintable(error));

        m_service = std::make_unique<LinuxCaptureService>(LinuxCaptureService::defaultSetup());
        QVERIFY2(waitFor([&] { return m_service->capabilities().windowOrRegion == CaptureAvailability::Available; }),
                 qPrintable(m_service->capabilities().detail));
    }

    // A row that failed halfway leaves its selection open; the next one
    // starts from a desktop without it.
    void cleanup()
    {
        if (m_lastRequest.isEmpty())
            return;
        m_service->cancel(std::exchange(m_lastRequest, QString()));
        QVERIFY(waitFor([&] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::none_of(windows.cbegin(), windows.cend(),
                                [](QWidget* w) { return dynamic_cast<CaptureSelectionSurface*>(w) && w->isVisible(); });
        }));
    }

    void cleanupTestCase()
    {
        m_service.reset();
        stopA11yClient(m_client.get());
        m_launcher.stop();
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
        CaptureSelectionOverlay& overlay = surface->overlay();

        const QRectF button = globalRect("pressMe");
        const QPoint inside = button.center().toPoint();
        // The elements arrive once the reader, the catalogue check and the
        // fresh image have agreed.
        QVERIFY2(hoverUntilVerified(surface, m_window, inside), "no verified element regions");
        const Regions offered = CaptureSelectionOverlayTest::windowRegions(overlay).value(m_window.id);
        QVERIFY(std::any_of(offered.cbegin(), offered.cend(),
                            [&](const CaptureRegionCandidate& r) { return r.rect == button; }));
        for (const CaptureRegionCandidate& region : offered) {
            QCOMPARE(region.kind, int(CaptureRegionCandidate::Element));
            QVERIFY(m_window.clientGeometry.contains(region.rect));
        }

        auto* elementButton = surface->findChild<QPushButton*>(QStringLiteral("captureTargetElement"));
        QVERIFY(elementButton);
        QVERIFY(waitFor([&] { return elementButton->isVisible() && elementButton->isEnabled(); }));
        elementButton->click();
        QCOMPARE(overlay.target(), CaptureSelectionOverlay::Element);
        move(surface, inside);
        QVERIFY(waitFor([&] { return overlay.selection() == button; }));

        QTest::mousePress(surface, Qt::LeftButton, {}, local(surface, inside));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, local(surface, inside));
        QVERIFY(waitFor([&] { return overlay.selectionPending(); }));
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
        // KWin repaints where the overlay was when it gets to it: the
        // desktop is grabbed until it shows the button again.
        QImage desktop;
        waitFor([&] {
            desktop = grabDesktop();
            return desktop.size() == elementCaptureOutput
                && asRgba(desktop.copy(button.toRect())) == asRgba(outcome.image);
        }, 20000);
        QCOMPARE(desktop.size(), elementCaptureOutput);
        const QImage expected = desktop.copy(button.toRect());
        saveForLooking(expected, QStringLiteral("press-me-fresh"));
        QCOMPARE(outcome.image.size(), button.size().toSize());
        QCOMPARE(asRgba(outcome.image), asRgba(expected));
    }

    // The second toolkit on KWin: GTK's widget factory as a Wayland client.
    // Its elements are offered once verified, and capturing one gives its
    // pixels.
    void gtkClientOffersVerifiedElements()
    {
        QProcess gtk;
        if (!startWidgetFactory(gtk, QStringLiteral("wayland")))
            QSKIP("gtk3-widget-factory is not installed");
        const auto stop = qScopeGuard([&] {
            gtk.kill();
            gtk.waitForFinished();
        });
        QVERIFY2(waitFor([&] { return !windowOf(gtk.processId()).id.isEmpty(); }, 20000), "no widget factory window");
        QString error;
        WindowCandidate window;
        QVERIFY2(placeAndWait(gtk.processId(), gtkFrame, &window, &error), qPrintable(error));

        // The reader alone: the factory's controls, each inside its window.
        Regions regions;
        const auto cancel = std::make_shared<std::atomic_bool>(false);
        QVERIFY(waitFor(
            [&] {
                regions = elementreader::readRegions(QString(), window, cancel);
                return regions.size() >= 10;
            },
            30000));
        for (const CaptureRegionCandidate& region : std::as_const(regions)) {
            QCOMPARE(region.kind, int(CaptureRegionCandidate::Element));
            QVERIFY(window.frameGeometry.contains(region.rect));
        }

        // Controls that stand still (the factory has spinners and progress
        // bars): equal in two grabs apart.
        const QImage before = grabDesktop();
        QTest::qWait(300);
        const QImage later = grabDesktop();
        QCOMPARE(before.size(), elementCaptureOutput);
        QCOMPARE(later.size(), elementCaptureOutput);
        const auto still = [&](const QRectF& rect) {
            return asRgba(before.copy(rect.toRect())) == asRgba(later.copy(rect.toRect()));
        };

        auto completed = std::make_unique<QSignalSpy>(m_service.get(), &CaptureService::completed);
        CaptureSelectionSurface* surface = startWindowSelection(*completed);
        QVERIFY(surface);
        CaptureSelectionOverlay& overlay = surface->overlay();
        QVERIFY2(hoverUntilVerified(surface, window, window.frameGeometry.center().toPoint()),
                 "no verified element regions");
        const Regions offered = CaptureSelectionOverlayTest::windowRegions(overlay).value(window.id);
        // Only verified controls of this window; pick a small still one.
        const CaptureRegionCandidate* chosen = nullptr;
        for (const CaptureRegionCandidate& region : offered) {
            QCOMPARE(region.kind, int(CaptureRegionCandidate::Element));
            QVERIFY(window.frameGeometry.contains(region.rect));
            const double area = region.rect.width() * region.rect.height();
            // The pointer at its centre must select it: no smaller offered
            // region there.
            const QPointF centreOfRegion = region.rect.center();
            const bool smallestThere = std::none_of(offered.cbegin(), offered.cend(), [&](const CaptureRegionCandidate& other) {
                return other.rect.contains(centreOfRegion) && other.rect.width() * other.rect.height() < area;
            });
            // Preferably one of a control's size.
            const auto rank = [](double a) { return a < 40000 ? a : 40000 - a / 1e7; };
            if (region.rect.width() >= 8 && region.rect.height() >= 8 && smallestThere && still(region.rect)
                && (!chosen || rank(area) > rank(chosen->rect.width() * chosen->rect.height())))
                chosen = &region;
        }
        QVERIFY2(chosen, "no still control offered");
        const QRectF target = chosen->rect;

        auto* elementButton = surface->findChild<QPushButton*>(QStringLiteral("captureTargetElement"));
        QVERIFY(elementButton);
        QVERIFY(waitFor([&] { return elementButton->isVisible() && elementButton->isEnabled(); }));
        elementButton->click();
        const QPoint inside = target.center().toPoint();
        move(surface, inside);
        QVERIFY2(waitFor([&] { return overlay.selection() == target; }),
                 qPrintable(QStringLiteral("selection %1,%2 %3x%4")
                                .arg(overlay.selection().x())
                                .arg(overlay.selection().y())
                                .arg(overlay.selection().width())
                                .arg(overlay.selection().height())));
        QTest::mousePress(surface, Qt::LeftButton, {}, local(surface, inside));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, local(surface, inside));
        QVERIFY(waitFor([&] { return overlay.selectionPending(); }));
        QTest::keyClick(surface, Qt::Key_Return);
        QVERIFY(waitFor([&] { return !completed->isEmpty(); }, 15000));
        const CaptureOutcome outcome = completed->first().at(1).value<CaptureOutcome>();
        QVERIFY2(outcome.status == CaptureStatus::Captured, qPrintable(outcome.message));
        saveForLooking(outcome.image, QStringLiteral("gtk-element"));

        QVERIFY(waitFor([&] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::none_of(windows.cbegin(), windows.cend(),
                                [](QWidget* w) { return dynamic_cast<CaptureSelectionSurface*>(w) && w->isVisible(); });
        }));
        QImage desktop;
        waitFor([&] {
            desktop = grabDesktop();
            return asRgba(desktop.copy(target.toRect())) == asRgba(outcome.image);
        }, 20000);
        saveForLooking(desktop, QStringLiteral("gtk-desktop"));
        QCOMPARE(outcome.image.size(), target.size().toSize());
        QCOMPARE(asRgba(outcome.image), asRgba(desktop.copy(target.toRect())));
    }

    // The user's way to an element, through KWin's pointer and keyboard:
    // the widget factory's check button hovered, "Element" chosen in the
    // switcher, the button clicked and Return pressed give exactly the
    // button's pixels as the user saw them, which a fresh grab shows once
    // the desktop is back as it was.
    //
    // The selection takes KWin's activation, and the keyboard, from the
    // window that had it; GTK then draws that window's controls greyed. A
    // factory the user worked in is offered and captured as it looked then,
    // active, and the grab is taken once it has the keyboard back.
    void checkButtonThroughThePointer_data()
    {
        QTest::addColumn<bool>("active");
        QTest::newRow("the factory in the background") << false;
        QTest::newRow("the factory active") << true;
    }
    void checkButtonThroughThePointer()
    {
        QFETCH(bool, active);
        FakeInput input;
        QString error;
        if (!input.startInThisSession(&error))
            QSKIP(qPrintable(QStringLiteral("no fake input on this compositor: ") + error));
        QProcess gtk;
        if (!startWidgetFactory(gtk, QStringLiteral("wayland")))
            QSKIP("gtk3-widget-factory is not installed");
        const auto stop = qScopeGuard([&] {
            gtk.kill();
            gtk.waitForFinished();
        });
        QVERIFY2(waitFor([&] { return !windowOf(gtk.processId()).id.isEmpty(); }, 20000), "no widget factory window");
        WindowCandidate window;
        QVERIFY2(placeAndWait(gtk.processId(), gtkFrame, &window, &error), qPrintable(error));
        QRect box;
        QVERIFY2(waitFor([&] { return (box = checkBoxOf(gtk.processId())).isValid(); }, 30000), "no check box");
        // Where KWin shows it: the factory's own coordinates start at its
        // buffer, inside KWin's decoration.
        const QRectF button = QRectF(box).translated(window.bufferGeometry.topLeft());
        QVERIFY2(window.clientGeometry.contains(button), qPrintable(describe(window)));

        // The window the user worked in last keeps KWin's activation until
        // the selection takes it.
        QVERIFY2(activateWindowOf(active ? gtk.processId() : m_report.pid, &error), qPrintable(error));
        QVERIFY2(waitFor([&] { return windowOf(gtk.processId()).active == active; }, 20000),
                 "KWin did not move the activation");
        QVERIFY2(waitUntilStill(button), "the factory does not settle in its new look");
        // The pointer rests beside the window, as the user starts the capture.
        const QPoint aside(elementCaptureOutput.width() - 10, elementCaptureOutput.height() - 10);
        QVERIFY(!window.frameGeometry.contains(aside));
        QVERIFY(input.move(aside));
        auto completed = std::make_unique<QSignalSpy>(m_service.get(), &CaptureService::completed);
        CaptureSelectionSurface* surface = startWindowSelection(*completed);
        QVERIFY(surface);
        CaptureSelectionOverlay& overlay = surface->overlay();

        const QPoint inside = button.center().toPoint();
        const auto glide = [&](const QPoint& from, const QPoint& to) {
            for (int i = 1; i <= 8; ++i) {
                if (!input.move(from + (to - from) * i / 8))
                    return false;
            }
            return true;
        };
        QVERIFY(glide(aside, inside));
        QVERIFY2(waitFor([&] { return overlay.hoveredWindowId() == window.id; }),
                 "the pointer does not reach the overlay");
        const auto offered = [&] {
            const Regions regions = CaptureSelectionOverlayTest::windowRegions(overlay).value(window.id);
            return std::any_of(regions.cbegin(), regions.cend(), [&](const CaptureRegionCandidate& r) { return r.rect == button; });
        };
        const QString row = active ? QStringLiteral("-active") : QStringLiteral("-background");
        // One reading of a loaded machine can miss: away and back, as a user would.
        bool verified = false;
        for (int hover = 0; hover < 3 && !verified; ++hover) {
            verified = waitFor([&] { return offered() && !overlay.inputBlocked(); }, 15000);
            if (!verified) {
                QVERIFY(glide(inside, aside) && glide(aside, inside));
            }
        }
        if (!verified) {
            // What the overlay shows of the button and what KWin shows now,
            // beside what is offered.
            const QImage shown = overlay.fullWindowSnapshot(window.id);
            const QRect inFrame = button.translated(-window.frameGeometry.topLeft()).toAlignedRect();
            saveForLooking(shown.copy(inFrame), QStringLiteral("check-button-not-offered-shown") + row);
            saveForLooking(asRgba(buttonOfWindowAlone(window, button)), QStringLiteral("check-button-not-offered-now") + row);
            QStringList listed;
            for (const CaptureRegionCandidate& r : CaptureSelectionOverlayTest::windowRegions(overlay).value(window.id))
                listed << rectText(r.rect);
            QFAIL(qPrintable(QStringLiteral("the check button at %1 is not offered (%2); offered: %3")
                                 .arg(rectText(button),
                                      overlay.inputBlocked() ? QStringLiteral("input blocked") : QStringLiteral("input free"),
                                      listed.join(QStringLiteral("; ")))));
        }
        // The button as the factory draws it while the selection has the
        // keyboard: KWin's image of the factory alone.
        const QImage duringSelection = asRgba(buttonOfWindowAlone(window, button));
        QVERIFY(!duringSelection.isNull());
        saveForLooking(duringSelection, QStringLiteral("check-button-during-selection") + row);

        auto* elementButton = surface->findChild<QPushButton*>(QStringLiteral("captureTargetElement"));
        QVERIFY(elementButton);
        QVERIFY(waitFor([&] { return elementButton->isVisible() && elementButton->isEnabled(); }));
        const QPoint chooser = surface->screenGeometry().topLeft() + elementButton->mapTo(surface, elementButton->rect().center());
        QVERIFY(glide(inside, chooser));
        QVERIFY(input.click(chooser));
        QVERIFY2(waitFor([&] { return overlay.target() == CaptureSelectionOverlay::Element; }),
                 "Element was not chosen");
        QVERIFY(glide(chooser, inside));
        QVERIFY2(waitFor([&] { return overlay.selection() == button; }),
                 qPrintable(QStringLiteral("selection %1,%2 %3x%4, target %5")
                                .arg(overlay.selection().x())
                                .arg(overlay.selection().y())
                                .arg(overlay.selection().width())
                                .arg(overlay.selection().height())
                                .arg(int(overlay.target()))));
        QVERIFY(input.click(inside));
        QVERIFY2(waitFor([&] { return overlay.selectionPending(); }), "the click did not take the element");
        QCOMPARE(overlay.selection(), button);
        QVERIFY(input.tap(KEY_ENTER));
        QVERIFY(waitFor([&] { return !completed->isEmpty(); }, 15000));
        const CaptureOutcome outcome = completed->first().at(1).value<CaptureOutcome>();
        QVERIFY2(outcome.status == CaptureStatus::Captured, qPrintable(outcome.message));
        saveForLooking(outcome.image, QStringLiteral("check-button") + row);

        // The button without the pointer over it, as it was captured.
        QVERIFY(input.move(aside));
        QVERIFY(waitFor([&] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::none_of(windows.cbegin(), windows.cend(),
                                [](QWidget* w) { return dynamic_cast<CaptureSelectionSurface*>(w) && w->isVisible(); });
        }));
        // The keyboard goes back to the factory the user worked in.
        if (active)
            QVERIFY2(waitFor([&] { return windowOf(gtk.processId()).active; }, 20000), "the keyboard did not come back");
        // KWin repaints where the overlay was, and the factory redraws its
        // look, when they get to it: two grabs alike can still show a
        // factory that a loaded machine holds half way through its fade.
        // The desktop is grabbed until it shows the button as captured.
        QImage fresh;
        waitFor([&] {
            fresh = grabDesktop();
            return !fresh.isNull() && asRgba(fresh.copy(button.toRect())) == asRgba(outcome.image);
        }, 20000);
        saveForLooking(fresh.copy(button.toRect()), QStringLiteral("check-button-fresh") + row);
        QCOMPARE(outcome.image.size(), button.size().toSize());
        QCOMPARE(asRgba(outcome.image), asRgba(fresh.copy(button.toRect())));
        // An active factory was captured in its active look, not in the one
        // the selection gave it. One that was covered is shown and captured
        // as it looks during the selection, once KWin raised it.
        if (active)
            QVERIFY2(asRgba(outcome.image) != duringSelection, "the factory kept its look: this row tests nothing");
        else
            QCOMPARE(asRgba(outcome.image), duringSelection);
    }

private:
    // `button`, in logical desktop coordinates, cut from KWin's image of
    // `window` alone, which leaves the selection out.
    static QImage buttonOfWindowAlone(const WindowCandidate& window, const QRectF& button)
    {
        KWinCaptureBackend kwin(QDBusConnection::sessionBus(), capturehelper::screenshotService());
        if (!waitFor([&] { return kwin.status().availability == 1; }))
            return {};
        QSignalSpy done(&kwin, &KWinCaptureBackend::completed);
        kwin.requestWindow(QStringLiteral("alone"), window.id);
        if (done.isEmpty() && !done.wait(10000))
            return {};
        const CaptureOutcome outcome = done.first().at(1).value<CaptureOutcome>();
        const double scale = done.first().at(2).toDouble();
        if (outcome.status != CaptureStatus::Captured || scale != 1.0)
            return {};
        const QImage frame = windowFrameImage(outcome.image, window, scale);
        return frame.copy(button.translated(-window.frameGeometry.topLeft()).toRect());
    }

    // Waits until the desktop's pixels at `rect` stay the same for half a
    // second of grabs: a window that changed its look has finished fading.
    static bool waitUntilStill(const QRectF& rect)
    {
        QImage previous = asRgba(grabDesktop().copy(rect.toRect()));
        QElapsedTimer unchanged;
        unchanged.start();
        return waitFor(
            [&] {
                const QImage now = asRgba(grabDesktop().copy(rect.toRect()));
                if (now.isNull() || now != previous) {
                    previous = now;
                    unchanged.restart();
                    return false;
                }
                return unchanged.elapsed() >= 500;
            },
            20000);
    }

    // Hovers `window` at `point` until the overlay offers its verified
    // elements. One call that a loaded machine keeps from the application
    // for longer than a call may take ends that hover's reading, as it would
    // for a user, who then moves the pointer away and back.
    bool hoverUntilVerified(CaptureSelectionSurface* surface, const WindowCandidate& window, const QPoint& point)
    {
        CaptureSelectionOverlay& overlay = surface->overlay();
        const QPoint outside(elementCaptureOutput.width() - 10, elementCaptureOutput.height() - 10);
        if (window.frameGeometry.contains(outside))
            return false;
        const auto offered = [&] {
            return !CaptureSelectionOverlayTest::windowRegions(overlay).value(window.id).isEmpty()
                && !overlay.inputBlocked();
        };
        // The selection can end on its own (a KWin too slow to answer its
        // checks fails the request), and its surface with it.
        const QPointer<CaptureSelectionSurface> live(surface);
        const auto moved = [&](const QPoint& to) {
            if (!live) {
                qWarning("the selection ended while the pointer hovered");
                return false;
            }
            move(live, to);
            return true;
        };
        for (int hover = 0; hover < 3; ++hover) {
            if (!moved(outside) || !waitFor([&] { return overlay.hoveredWindowId() != window.id; }))
                return false;
            if (!moved(point) || !waitFor([&] { return overlay.hoveredWindowId() == window.id; }))
                return false;
            if (waitFor(offered, 15000))
                return true;
        }
        return false;
    }

    // A target-3 request, up to its selection surface ready for input.
    CaptureSelectionSurface* startWindowSelection(const QSignalSpy& completed)
    {
        CaptureRequest request;
        request.id = requestId();
        m_lastRequest = request.id;
        request.mode = CaptureTarget::WindowOrRegion;
        m_service->requestCapture(request);
        CaptureSelectionSurface* surface = nullptr;
        waitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* s = dynamic_cast<CaptureSelectionSurface*>(widget);
                if (s && s->live() && s->overlay().ready() && !s->overlay().inputBlocked()) {
                    surface = s;
                    return true;
                }
            }
            return !completed.isEmpty();
        }, 20000);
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
        return global - surface->screenGeometry().topLeft();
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
    QString m_lastRequest;
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(ElementCaptureEndToEndTest, elementCaptureOutput)
#include "tst_elementcaptureendtoend.moc"
