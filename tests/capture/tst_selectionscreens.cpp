/*
 * Runs the capture selection overlay on a simulated layout of three screens and checks how one run
 * is shared among the surfaces on them. Every test function, and each of its data rows, starts
 * with a fresh overlay, presenter and signal log. A test launches a run, lets the presenter show,
 * withhold or refuse the surfaces, then feeds pointer positions in desktop coordinates or emits
 * screen signals by hand. The outcome is read from the overlay's state and from the log, which is
 * emptied by each reading, so a second reading proves that nothing further was reported.
 */
#include "capture/capturescreenwatch.h"
#include "capture/captureselectionoverlay.h"
#include "capture/captureselectionoverlay_p.h"
#include "capture/captureselectionsurface.h"
#include "capture/captureselectionsurface_p.h"
#include "selectionfixture.h"
#include "support/stderrcapture.h"
#include "support/testsession.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVersionNumber>

#include <memory>

using namespace glimmora;
using namespace selectiontest;

namespace {

// Two screens side by side and a third to their right, lower, narrower and
// at twice the scale.
const char screensJson[] =
    R"({"screens":[)"
    R"({"name":"L","x":0,"y":0,"width":1280,"height":800,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
    R"({"name":"M","x":1280,"y":0,"width":1280,"height":800,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
    R"({"name":"R","x":2560,"y":0,"width":1024,"height":768,"logicalDpi":96,"logicalBaseDpi":96,"dpr":2}]})";

// The workspace of L and M; R lies outside it.
const QRect twoScreens(0, 0, 2560, 800);
// The width is R's right edge, 2560 + 1024 = 3584. The height is that of L and M, so below R, from
// y 768 to 800, lies a strip that belongs to no screen.
const QRect threeScreens(0, 0, 3584, 800);

// Gives null for a name that is not in the layout. Most callers dereference the result at once, so
// they must pass L, M or R exactly as spelled in screensJson.
QScreen* screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

} // namespace

// The overlay, log and presenter are shared by the helpers and the tests. Qt Test calls init() and
// cleanup() around every data row as well, so rows cannot influence each other through these
// members.
class SelectionScreensTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<CaptureSelectionOverlay> overlay;
    // Built on the overlay, so it has to be created after it and released before it.
    std::unique_ptr<SignalLog> log;
    // Lives longer than any single overlay: cleanup() destroys the overlay while this object still
    // exists, and init() resets it by assignment.
    FakePresenter presenter;

    // Starts a run and returns without waiting, for tests that expect an immediate failure or show
    // the surfaces themselves. The frozen desktop image is made in the size of the workspace, so
    // both cover the same area. The window list comes last here to allow a default, but third in
    // startRun().
    void begin(SelectionMode mode, const QRect& workspace, std::optional<QPointF> pointer,
               const QList<CaptureWindowCandidate>& windows = {})
    {
        overlay->startRun(frozenDesktop(workspace.size()), workspace, windows, mode, pointer);
    }

    // Like begin(), but then runs the event loop until the overlay reports ready. A timeout gives
    // false, not a test failure, so the caller has to wrap the call in QVERIFY.
    bool start(SelectionMode mode, const QRect& workspace, std::optional<QPointF> pointer,
               const QList<CaptureWindowCandidate>& windows = {})
    {
        begin(mode, workspace, pointer, windows);
        // Exposure of the surfaces arrives as events, hence a wait that keeps processing them
        // instead of a plain check.
        return QTest::qWaitFor([&] { return overlay->ready(); });
    }

    // Null means that the overlay has no surface on that screen, which some tests assert on
    // purpose. Retired surfaces are not searched, because they are kept in a separate list.
    CaptureSelectionSurface* surfaceOn(const QString& name) const
    {
        for (const QPointer<CaptureSelectionSurface>& surface : overlay->surfaces()) {
            // The list holds guarded pointers, and a surface can also be without a home screen, so
            // both are tested before the name is read.
            if (surface && surface->homeScreen() && surface->homeScreen()->name() == name)
                return surface;
        }
        return nullptr;
    }

    // Looks for one exact match, so a blended edge pixel of nearly the same colour does not count.
    // The area is in image pixels and must lie inside the image.
    static bool hasColor(const QImage& image, const QRect& area, const QColor& color)
    {
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=.
        // An area with top 399 and height 3 covers rows 399, 400 and 401.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (image.pixelColor(x, y) == color)
                    return true;
            }
        }
        return false;
    }

private Q_SLOTS:
    // A failure here makes Qt Test skip all the test functions, which is right, as their
    // coordinates mean nothing without the three screens.
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::screens().size(), 3);
    }

    // The order matters: the presenter is reset before it is installed, and the log attaches to an
    // overlay that exists. Resetting the presenter clears the calls, planned failures and show
    // flag of the previous test.
    void init()
    {
        overlay = std::make_unique<CaptureSelectionOverlay>();
        presenter = FakePresenter();
        presenter.install(*overlay);
        log = std::make_unique<SignalLog>(*overlay);
    }

    void cleanup()
    {
        log.reset();
        overlay.reset();
        // Objects released with deleteLater() would otherwise survive until some later event loop,
        // in the middle of the next test. Passing null handles the pending deletions of all
        // receivers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A star marks the screen whose surface was presented with keyboard focus. The pointer at x
    // 1500 is past the border at 1280, so M gets the star; without a pointer it falls to L.
    void surfacesAndKeyboardFocus_data()
    {
        QTest::addColumn<bool>("withPointer");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QStringList>("presented");
        QTest::newRow("pointer on the right screen") << true << QPointF(1500, 300) << QStringList{"L", "M*"};
        QTest::newRow("pointer on the left screen") << true << QPointF(100, 300) << QStringList{"L*", "M"};
        QTest::newRow("no pointer: first screen") << false << QPointF() << QStringList{"L*", "M"};
    }

    void surfacesAndKeyboardFocus()
    {
        QFETCH(bool, withPointer);
        QFETCH(QPointF, pointer);
        QFETCH(QStringList, presented);
        // The data table cannot hold an empty optional directly, so the flag decides whether the
        // point is passed or left out.
        QVERIFY(start(SelectionMode::Region, twoScreens, withPointer ? std::optional(pointer) : std::nullopt));
        QStringList calls;
        // Building one list checks three things together: which screens were used, in which order,
        // and that exactly one surface got the focus.
        for (const FakePresenter::Call& call : std::as_const(presenter.calls))
            calls << call.screen + (call.keyboardFocus ? QStringLiteral("*") : QString());
        QCOMPARE(calls, presented);
        // The screen outside the workspace has no surface.
        QVERIFY(!surfaceOn(QStringLiteral("R")));
        for (const QString& name : {QStringLiteral("L"), QStringLiteral("M")}) {
            CaptureSelectionSurface* surface = surfaceOn(name);
            QVERIFY(surface);
            QCOMPARE(surface->screenGeometry(), screenNamed(name)->geometry());
            QCOMPARE(surface->geometry(), screenNamed(name)->geometry());
        }
    }

    // Failure number 1, counted from 0, hits the second surface. L is presented, M fails and R is
    // not tried any more, hence two calls for three screens. The signal is in the log before any
    // event loop has run, so it is emitted within startRun().
    void presenterErrorClosesTheRun()
    {
        presenter.failAt.insert(1, QStringLiteral("Kein Layer-Shell."));
        begin(SelectionMode::Region, threeScreens, QPointF(10, 10));
        QCOMPARE(log->take(), QStringList{"presentationFailed:Kein Layer-Shell."});
        QCOMPARE(presenter.calls.size(), 2);
        QVERIFY(!overlay->active());
        QVERIFY(overlay->surfaces().isEmpty());
        // Surfaces already made are retired rather than deleted on the spot. They may linger for a
        // while, but none may stay on the screen.
        for (const QPointer<CaptureSelectionSurface>& surface : CaptureSelectionOverlayTest::retiredSurfaces(*overlay))
            QVERIFY(!surface || !surface->isVisible());
        // Gives queued events time to arrive; a second signal for the same failure would show up
        // here.
        QTest::qWait(50);
        QVERIFY(log->take().isEmpty());
    }

    // Without a presenter the run ends in the same signal as a presenter's own error, with a fixed
    // message, and is inactive by the time startRun() returns.
    void presenterMissing()
    {
        overlay->setPresenter(nullptr);
        begin(SelectionMode::Region, twoScreens, QPointF(10, 10));
        QCOMPARE(log->take(), QStringList{"presentationFailed:Für die Aufnahmeauswahl ist keine sichere "
                                          "Bildschirmpräsentation verfügbar."});
        QVERIFY(!overlay->active());
    }

    // The workspace begins at x 5000, beyond the last screen's edge at 3584. With no screen to
    // cover, the run counts as cancelled, not as a failed presentation, and the presenter is not
    // asked at all.
    void workspaceOnNoScreen()
    {
        begin(SelectionMode::Region, QRect(5000, 0, 100, 100), QPointF(5010, 10));
        QCOMPARE(log->take(), QStringList{"cancelled"});
        QVERIFY(presenter.calls.isEmpty());
    }

    void lateExposureThenHover()
    {
        // Keeps the surfaces hidden after they are presented, so the run is active but not yet
        // ready.
        presenter.show = false;
        const QList<CaptureWindowCandidate> windows{{QStringLiteral("w"), QRectF(1400, 100, 600, 400)}};
        QElapsedTimer clock;
        clock.start();
        begin(SelectionMode::Window, twoScreens, QPointF(1500, 300), windows);
        // Using the overlay as context drops the timer if the overlay goes first.
        QTimer::singleShot(50, overlay.get(), [this] {
            for (const QPointer<CaptureSelectionSurface>& surface : std::as_const(overlay->surfaces()))
                surface->show();
        });
        // Before readiness a pointer move highlights nothing, although (1500, 300) lies inside the
        // window, which spans x 1400 to 2000 and y 100 to 500.
        overlay->hover(QPointF(1500, 300));
        QVERIFY(overlay->hoveredWindowId().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return overlay->ready(); }));
        // Readiness before the 50 ms were over would mean that the overlay had not waited for its
        // surfaces.
        QVERIFY(clock.elapsed() >= 50);
        // Highlighted at once, without a pointer move.
        QCOMPARE(overlay->hoveredWindowId(), QStringLiteral("w"));
        QCOMPARE(overlay->selection(), QRectF(1400, 100, 600, 400));
    }

    // What a user sees first of a surface is its first frame: that frame
    // shows the run as it is once every surface is up (hint, crosshair),
    // not the waiting state. With several screens this holds for the
    // surface that comes up last; the others waited for it.
    void firstFrameShowsTheReadyRun_data()
    {
        // The second column names the surface that is shown last, which depends on the overlay
        // listing its surfaces in screen order, L before M.
        QTest::addColumn<QRect>("workspace");
        QTest::addColumn<QString>("last");
        QTest::newRow("one screen") << QRect(0, 0, 1280, 800) << QStringLiteral("L");
        QTest::newRow("two screens") << twoScreens << QStringLiteral("M");
    }

    void firstFrameShowsTheReadyRun()
    {
        QFETCH(QRect, workspace);
        QFETCH(QString, last);
        presenter.show = false;
        begin(SelectionMode::Region, workspace, QPointF(600, 400));
        QVERIFY(!overlay->surfaces().isEmpty());
        // An event filter runs before the widget handles the event, so it sees the state from
        // which the first frame is about to be painted.
        struct FirstPaint : QObject
        {
            CaptureSelectionOverlay* overlay = nullptr;
            // Empty until the first paint; afterwards false would mean that the waiting state was
            // painted. Having a value also stops later paints from overwriting the result.
            std::optional<bool> readyAtFirstPaint;
            QString hint;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Paint && !readyAtFirstPaint) {
                    readyAtFirstPaint = overlay->ready();
                    hint = static_cast<CaptureSelectionSurface*>(watched)->hintText();
                }
                // The event must go on to the surface, which would otherwise not paint.
                return false;
            }
        };
        FirstPaint watch;
        watch.overlay = overlay.get();
        // Installed before any show(), or the first paint could pass unseen.
        surfaceOn(last)->installEventFilter(&watch);
        for (const QPointer<CaptureSelectionSurface>& surface : std::as_const(overlay->surfaces())) {
            QVERIFY(surface);
            surface->show();
        }
        // Waits for both conditions, since becoming ready and being painted are separate events.
        // The recorded value is then checked on its own.
        QVERIFY(QTest::qWaitFor([&] { return overlay->ready() && watch.readyAtFirstPaint.has_value(); }));
        QVERIFY(*watch.readyAtFirstPaint);
        QCOMPARE(watch.hint, QStringLiteral("Bereich aufziehen · Esc abbrechen"));
        // The position given at the start is enough for the crosshair; no pointer move has been
        // sent.
        QVERIFY(overlay->cursorKnown());
    }

    // A surface that the compositor shows after the run took input, under
    // a pointer that moved meanwhile, hears of the pointer by its entry
    // only: that counts as a move.
    void entryCountsAsAMove()
    {
        const QList<CaptureWindowCandidate> windows{{QStringLiteral("w"), QRectF(1400, 100, 600, 400)}};
        // Starts with the pointer on L, at (100, 700), well away from the window on M, so nothing
        // is highlighted yet.
        QVERIFY(start(SelectionMode::Window, twoScreens, QPointF(100, 700), windows));
        QVERIFY(overlay->hoveredWindowId().isEmpty());
        CaptureSelectionSurface* right = surfaceOn("M");
        // Local to M, whose left edge is at 1280: 1280 + 300 = 1580, which is the global position
        // given to the event and lies inside the window.
        const QPointF local(300, 200);
        QEnterEvent enter(local, local, QPointF(1580, 200));
        QCoreApplication::sendEvent(right, &enter);
        QCOMPARE(overlay->cursorPosition(), QPointF(1580, 200));
        QCOMPARE(overlay->hoveredWindowId(), QStringLiteral("w"));
    }

    // Surfaces made ahead, while the owner waits for the frozen desktop,
    // serve the next run on their screens; the rest go.
    void spareSurfacesServeTheNextRun()
    {
        overlay->prepareSurfaces();
        // The workspace is not known yet, so a spare is made for every screen, R included.
        QCOMPARE(CaptureSelectionOverlayTest::spareSurfaces(*overlay).size(), 3);
        QList<QPointer<CaptureSelectionSurface>> spares = CaptureSelectionOverlayTest::spareSurfaces(*overlay);
        for (const QPointer<CaptureSelectionSurface>& spare : std::as_const(spares)) {
            QVERIFY(spare && !spare->isVisible() && !spare->live());
            QCOMPARE(spare->screenGeometry(), spare->homeScreen()->geometry());
            QCOMPARE(spare->geometry(), spare->homeScreen()->geometry());
            // A spare takes no input of a run that is not its own.
            QTest::keyClick(spare, Qt::Key_Escape);
        }
        // Asking again makes no second set.
        overlay->prepareSurfaces();
        // Compares the objects' identities and their order, not just their number.
        QCOMPARE(CaptureSelectionOverlayTest::spareSurfaces(*overlay), spares);
        QVERIFY(log->take().isEmpty());

        QVERIFY(start(SelectionMode::Region, twoScreens, QPointF(600, 400)));
        QVERIFY(CaptureSelectionOverlayTest::spareSurfaces(*overlay).isEmpty());
        // The run takes over the very same objects, in screen order, instead of making new ones.
        QCOMPARE(surfaceOn("L"), spares.at(0).data());
        QCOMPARE(surfaceOn("M"), spares.at(1).data());
        QVERIFY(surfaceOn("L")->live() && surfaceOn("M")->live());
        // The screen outside the workspace gets none; its spare is gone.
        QVERIFY(!spares.at(2));
        // The same key that had no effect on a spare now cancels, because the surface belongs to a
        // live run.
        QTest::keyClick(surfaceOn("M"), Qt::Key_Escape);
        QCOMPARE(log->take(), QStringList{"cancelled"});

        // Unused spares are dropped on request.
        overlay->prepareSurfaces();
        spares = CaptureSelectionOverlayTest::spareSurfaces(*overlay);
        QCOMPARE(spares.size(), 3);
        overlay->dropSpareSurfaces();
        QVERIFY(CaptureSelectionOverlayTest::spareSurfaces(*overlay).isEmpty());
        for (const QPointer<CaptureSelectionSurface>& spare : std::as_const(spares))
            QVERIFY(!spare);
    }

    // The presenter reports no error for M, so the run can end only by the overlay's own time
    // limit. One exposed surface out of two is not enough to become ready.
    void neverExposed()
    {
        // Only the first surface is shown; the compositor never maps the other.
        struct LeftOnly : CaptureSurfacePresenter
        {
            QString present(QWidget* surface, QScreen* screen, bool) override
            {
                // Forces the native window into being; until then windowHandle() is null and the
                // screen could not be set.
                surface->winId();
                surface->windowHandle()->setScreen(screen);
                if (screen->name() == QLatin1String("L"))
                    surface->show();
                return QString();
            }
            void focus(QWidget*) override {}
        };
        LeftOnly leftOnly;
        overlay->setPresenter(&leftOnly);
        QElapsedTimer clock;
        clock.start();
        begin(SelectionMode::Region, twoScreens, QPointF(10, 10));
        QVERIFY(QTest::qWaitFor([&] { return !overlay->active(); }, 10000));
        // The overlay must hold out for at least 2900 ms before it gives up. The 10000 ms above
        // are merely the most the test is willing to wait.
        QVERIFY(clock.elapsed() >= 2900);
        QCOMPARE(log->take(), QStringList{"presentationFailed:Die Aufnahmeauswahl konnte auf den Bildschirmen "
                                          "nicht angezeigt werden."});
        QVERIFY(overlay->surfaces().isEmpty());
        QVERIFY(!overlay->ready());
    }

    // An empty screen name stands for no monitor. The edge is one unit wide: 0.5 counts, 1.5 does
    // not. The points 1279.5 and 1280.2 are only 0.7 apart but belong to different screens, as the
    // border is at 1280.
    void monitorEdges_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QString>("screen");
        QTest::newRow("left screen's outer column") << QPointF(0.5, 400) << QStringLiteral("L");
        QTest::newRow("one further in") << QPointF(1.5, 400) << QString();
        QTest::newRow("left screen's last column") << QPointF(1279.5, 400) << QStringLiteral("L");
        QTest::newRow("right screen's first column") << QPointF(1280.2, 400) << QStringLiteral("M");
        QTest::newRow("right screen's top row") << QPointF(2000, 0) << QStringLiteral("M");
    }

    void monitorEdges()
    {
        QFETCH(QPointF, point);
        QFETCH(QString, screen);
        QVERIFY(start(SelectionMode::Window, twoScreens, QPointF(600, 400)));
        // A point away from the edges has to give a null rectangle, not that of the screen it is
        // on.
        QCOMPARE(overlay->monitorAtEdge(point), screen.isEmpty() ? QRect() : screenNamed(screen)->geometry());
    }

    void switcherFollowsThePointer()
    {
        // Most of the window is on the left screen, the pointer on the right.
        const QRectF frame(200, 100, 1500, 600);
        // The frame spans x 200 to 1700, which puts 1080 columns on L and 420 on M. Placement by
        // the larger part would therefore choose L and fail the checks below.
        const QList<CaptureWindowCandidate> windows{{QStringLiteral("w"), frame}};
        QVERIFY(start(SelectionMode::Window, twoScreens, QPointF(1500, 300), windows));
        overlay->setWindowPreview(QStringLiteral("w"), frozenDesktop({1500, 600}), frame, true);
        const QRectF switcher = overlay->targetSwitcherRect();
        QVERIFY(QRectF(screenNamed("M")->geometry()).contains(switcher));
        QVERIFY(CaptureSelectionSurfaceTest::targetSwitcher(*surfaceOn("M"))->isVisible());
        QVERIFY(!CaptureSelectionSurfaceTest::targetSwitcher(*surfaceOn("L"))->isVisible());
        // Hiding the switcher is not enough; the surface that does not show it must not keep a
        // window id either.
        QVERIFY(CaptureSelectionSurfaceTest::switcherWindowId(*surfaceOn("L")).isEmpty());

        // Still over the same window but now on L, so the switcher has to change surfaces without
        // a change of target.
        overlay->hover(QPointF(500, 300));
        QVERIFY(QRectF(screenNamed("L")->geometry()).contains(overlay->targetSwitcherRect()));
        QVERIFY(CaptureSelectionSurfaceTest::targetSwitcher(*surfaceOn("L"))->isVisible());
        QVERIFY(!CaptureSelectionSurfaceTest::targetSwitcher(*surfaceOn("M"))->isVisible());
    }

    // The drag from x 1000 to 1700 covers 280 columns of L and 420 of M, so the confirmation panel
    // belongs on M.
    void panelOnTheLargerPart()
    {
        QVERIFY(start(SelectionMode::Region, twoScreens, QPointF(1000, 100)));
        overlay->press(QPointF(1000, 100));
        overlay->hover(QPointF(1700, 500));
        // Releasing does not finish the run: the selection stays pending, and that is when the
        // panel has a place.
        overlay->release(QPointF(1700, 500));
        QVERIFY(overlay->selectionPending());
        const QRectF panel = overlay->confirmationPanelRect();
        // The panel keeps at least 8 units of distance from every edge of its screen.
        QVERIFY(QRectF(screenNamed("M")->geometry()).adjusted(8, 8, -8, -8).contains(panel));
        QVERIFY(CaptureSelectionSurfaceTest::confirmationPanel(*surfaceOn("M"))->isVisible());
        QVERIFY(!CaptureSelectionSurfaceTest::confirmationPanel(*surfaceOn("L"))->isVisible());
        // The overlay speaks in desktop coordinates, the child widget in those of its surface,
        // hence the shift by M's left edge. toAlignedRect() rounds outwards to whole pixels.
        QCOMPARE(CaptureSelectionSurfaceTest::confirmationPanel(*surfaceOn("M"))->geometry(),
                 panel.translated(-1280, 0).toAlignedRect());
    }

    // Emits the signal by hand while the screen object itself stays alive. The pointer at x 1500
    // had given M the keyboard focus, so the focus must pass to L when M's surface goes.
    void removedScreen()
    {
        QVERIFY(start(SelectionMode::Region, twoScreens, QPointF(1500, 300)));
        // Guarded pointers, since the test watches the right surface being deleted.
        const QPointer<CaptureSelectionSurface> left = surfaceOn("L");
        const QPointer<CaptureSelectionSurface> right = surfaceOn("M");
        glimmora::test::StderrCapture diagnostics;
        Q_EMIT qApp->screenRemoved(screenNamed("M"));
        // Blocking takes effect inside the signal handler, before any event loop runs, so no input
        // can slip in between the change and its report.
        QVERIFY(overlay->inputBlocked());
        QVERIFY(right && right->retired());
        QCOMPARE(overlay->surfaces().size(), 1);
        QVERIFY(CaptureSelectionOverlayTest::retiredSurfaces(*overlay).contains(right));
        // Retired at once but deleted later, from the event loop; up to that point the object is
        // still valid.
        QVERIFY(QTest::qWaitFor([&] { return !right; }));
        QCOMPARE(presenter.focused, QList<QWidget*>{left.data()});
        QCOMPARE(log->take(), QStringList{"displayScaleChanged"});
        QCOMPARE(diagnostics.diagnostics(),
                 QList<QByteArray>{R"({"event":"capture-diagnostic","reason":"qt_layout_check_requested"})"});
        // Input waits for the owner's refresh.
        overlay->press(QPointF(100, 100));
        QVERIFY(!overlay->pointerPressed());
        QVERIFY(overlay->active());
    }

    void watchedScreenChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("overlayContext");
        QTest::addColumn<QString>("expectedCalls");
        QTest::addColumn<QByteArray>("expectedLine");
        // The signal is emitted by hand, so the screen itself does not change: "before" and
        // "actual" agree, and only "argument" carries the new width of 1000.
        const QByteArray geometryLine = R"({"actual":[1280,0,1280,800],"argument":[1280,0,1000,800],)"
                                        R"("before":[1280,0,1280,800],"event":"capture-diagnostic",)"
                                        R"("reason":"qt_layout_notification","source":"geometryChanged"})";
        const QByteArray virtualLine = R"({"actual":[0,0,3584,800],"argument":[0,0,4000,800],)"
                                       R"("before":[0,0,3584,800],"event":"capture-diagnostic",)"
                                       R"("reason":"qt_layout_notification","source":"virtualGeometryChanged"})";
        // A notification that repeats the current value must cause neither a callback nor a
        // diagnostic line.
        QTest::newRow("same geometry") << "same" << true << "" << QByteArray();
        QTest::newRow("geometry") << "geometry" << true << "layout" << geometryLine;
        QTest::newRow("virtual geometry") << "virtual" << true << "layout" << virtualLine;
        QTest::newRow("logical dpi") << "dpi" << true << "scale" << QByteArray();
        // Callbacks work for any context object, but the line is written when the context is the
        // overlay.
        QTest::newRow("geometry, other watcher") << "geometry" << false << "layout" << QByteArray();
    }

    void watchedScreenChanges()
    {
        QFETCH(QString, change);
        QFETCH(bool, overlayContext);
        QFETCH(QString, expectedCalls);
        QFETCH(QByteArray, expectedLine);
        QScreen* screen = screenNamed("M");
        QObject plain;
        QObject* context = overlayContext ? static_cast<QObject*>(overlay.get()) : &plain;
        // Collects the callbacks in one string, so a repeated call would show as "layoutlayout"
        // and fail the comparison.
        QString calls;
        const auto connections = detail::watchCaptureScreen(
            screen, context, [&] { calls += QStringLiteral("layout"); }, [&] { calls += QStringLiteral("scale"); });
        QCOMPARE(connections.size(), 4);
        glimmora::test::StderrCapture diagnostics;
        if (change == QLatin1String("same")) {
            Q_EMIT screen->geometryChanged(screen->geometry());
            Q_EMIT screen->virtualGeometryChanged(screen->virtualGeometry());
            Q_EMIT screen->logicalDotsPerInchChanged(screen->logicalDotsPerInch());
        } else if (change == QLatin1String("geometry")) {
            Q_EMIT screen->geometryChanged(QRect(1280, 0, 1000, 800));
        } else if (change == QLatin1String("virtual")) {
            Q_EMIT screen->virtualGeometryChanged(QRect(0, 0, 4000, 800));
        } else {
            Q_EMIT screen->logicalDotsPerInchChanged(120);
        }
        QCOMPARE(calls, expectedCalls);
        QCOMPARE(diagnostics.diagnostics(),
                 expectedLine.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{expectedLine});
        // The callbacks refer to local variables, while the screen and the overlay outlive this
        // function. A connection left in place could call into variables that are gone.
        for (const QMetaObject::Connection& connection : connections)
            QObject::disconnect(connection);
    }

    void changesDuringARunGiveOneCheck()
    {
        QVERIFY(start(SelectionMode::Region, twoScreens, QPointF(100, 100)));
        // Empties the log, so that what follows stems from the changes alone.
        log->take();
        // R has no surface but is watched; several changes in one turn of
        // the event loop make one check.
        QScreen* outside = screenNamed("R");
        Q_EMIT outside->geometryChanged(QRect(2560, 0, 800, 600));
        Q_EMIT outside->logicalDotsPerInchChanged(144);
        Q_EMIT qApp->screenAdded(outside);
        // Input is blocked immediately, whereas the signal waits for the event loop; that delay is
        // what lets three changes merge into one.
        QVERIFY(overlay->inputBlocked());
        QVERIFY(overlay->scaleCheckPending());
        QTest::qWait(20);
        QCOMPARE(log->take(), QStringList{"displayScaleChanged"});
        QVERIFY(!overlay->scaleCheckPending());
        // The next change queues a new check.
        overlay->requestScaleCheck();
        // Direct requests merge in the same way as those from the watchers.
        overlay->requestScaleCheck();
        QTest::qWait(20);
        QCOMPARE(log->take(), QStringList{"displayScaleChanged"});
        // After the run no watcher is left.
        overlay->cancel();
        // Discards what cancelling itself reported, so the next reading can show only a reaction
        // to the screen change.
        log->take();
        Q_EMIT outside->geometryChanged(QRect(2560, 0, 700, 600));
        QTest::qWait(20);
        QVERIFY(log->take().isEmpty());
    }

    void devicePixelRatioChangeQueuesOneCheck()
    {
        QVERIFY(start(SelectionMode::Region, twoScreens, QPointF(100, 100)));
        log->take();
        for (const QPointer<CaptureSelectionSurface>& surface : std::as_const(overlay->surfaces())) {
            // Renders the surface at once, which records the scale it was painted with.
            surface->grab();
            QVERIFY(CaptureSelectionSurfaceTest::lastDevicePixelRatio(*surface) > 0);
            // Plants a scale that differs from the real one, so the next painting sees a change.
            // Both surfaces do this, yet a single signal is expected.
            CaptureSelectionSurfaceTest::setLastDevicePixelRatio(*surface, 1.25);
            surface->grab();
        }
        QVERIFY(overlay->inputBlocked());
        QTest::qWait(20);
        QCOMPARE(log->take(), QStringList{"displayScaleChanged"});
    }

    void mixedScalesAreNoChange()
    {
        // Binding a surface to a screen of another scale while it is being
        // presented is no change of the layout.
        QVERIFY(start(SelectionMode::Region, threeScreens, QPointF(3000, 300)));
        QCOMPARE(screenNamed(QStringLiteral("R"))->devicePixelRatio(), 2.0);
        // Qt 6.8's offscreen platform scales its screens but not the windows
        // on them.
        if (surfaceOn("R")->devicePixelRatioF() == 1.0 && QLibraryInfo::version() >= QVersionNumber(6, 5))
            QSKIP("this Qt's offscreen platform gives windows no scale of their own");
        QCOMPARE(surfaceOn("R")->devicePixelRatioF(), 2.0);
        surfaceOn("R")->grab();
        // Leaves time for a wrongly queued check to appear; R's scale of 2 next to 1 on the others
        // must not cause one.
        QTest::qWait(50);
        QVERIFY(log->take().isEmpty());
        QVERIFY(!overlay->inputBlocked());
        QCOMPARE(CaptureSelectionSurfaceTest::lastDevicePixelRatio(*surfaceOn("R")), 2.0);
    }

    void crosshairCrossesTheOtherScreen()
    {
        QVERIFY(start(SelectionMode::Region, twoScreens, QPointF(600, 400)));
        const QColor accent(0xFE, 0xA4, 0x2E);
        // L and M have scale 1, so image pixels match surface coordinates, and both start at y 0,
        // so the line at height 400 is in the same row of each.
        const QImage left = surfaceOn("L")->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage right = surfaceOn("M")->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The horizontal lines reach across the right screen at the same
        // height; its vertical line, magnifier and label are on the left.
        QVERIFY(hasColor(right, QRect(0, 399, 12, 3), accent));
        // Accent at both the left and the right end shows that the line spans the full width of M.
        QVERIFY(hasColor(right, QRect(1260, 399, 20, 3), accent));
        // Begins 20 rows below the horizontal line; a vertical line anywhere on M would cross this
        // area.
        QVERIFY(!hasColor(right, QRect(0, 420, 1280, 380), accent));
        // The magnifier sits 28 units right of and below the pointer: 600 + 28 = 628 and 400 + 28
        // = 428. Checking the same local area on M shows that it is not drawn there a second time.
        const QRectF magnifier(628, 428, 136, 136);
        QVERIFY(hasColor(left, magnifier.toRect(), QColor(Qt::white)));
        QVERIFY(!hasColor(right, magnifier.toRect(), QColor(Qt::white)));
    }
};

GLIMMORA_SCREENS_TEST_MAIN(SelectionScreensTest, screensJson)
#include "tst_selectionscreens.moc"
