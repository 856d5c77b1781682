/*
 * Drives LayerShellPresenter against a recording backend instead of a compositor and compares the
 * settings it gives each surface: anchors, margins, size, zone and keyboard. A widget goes in
 * through presentAt() or presentSelection(), and the result is read back from the LayerShellWindow
 * found for its window handle. init() installs a new backend before each test function or data
 * row, and cleanup() takes it out again. One table calls layerSurfaceFrame() directly and needs no
 * widget. The last tests follow the script job that keeps the recording corners out of screen
 * capture, with a canned KWin giving the answers.
 */
#include "platform/linux/kwinintegration.h"
#include "platform/linux/kwinintegration_p.h"
#include "platform/linux/layershell.h"
#include "support/testsession.h"
#include "cannedkwin.h"
#include "recordinglayershell.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace glimmora;
using Keyboard = LayerShellWindow::KeyboardInteractivity;

namespace {

// The presenter reports failure by returning its message and success by returning an empty string,
// so these texts must match the presenter's own word for word.
const QString videoUnsupported = QStringLiteral("Der Wayland-Compositor unterstützt keine Layer-Shell-Videoanzeige.");
const QString selectionUnsupported =
    QStringLiteral("Der Wayland-Compositor unterstützt keine Layer-Shell-Aufnahmeauswahl.");

QScreen* rightScreen()
{
    // value() gives a null pointer when there is no second screen, where at() would assert;
    // initTestCase() checks the count before anything relies on it.
    return QGuiApplication::screens().value(1);
}

// Only for a widget that has been presented: before that it has no window handle, and the result
// of find() is dereferenced unchecked. The reference must not be used after the widget is gone.
const LayerShellWindow::Settings& settingsOf(const QWidget& widget)
{
    return LayerShellWindow::find(widget.windowHandle())->settings();
}

} // namespace

// Presenters and widgets are locals of the test functions, so they are destroyed before cleanup()
// deletes the backend they worked with.
class TestLayerShell : public QObject
{
    Q_OBJECT

private:
    // Owned by this class through init() and cleanup(), and valid only between the two.
    test::RecordingLayerShell* m_shell = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::screens().size(), 2);
        // The rectangles below are in desktop coordinates and count on this geometry: the right
        // screen spans x 1280 to 3199, so x 1300 lies 20 pixels inside it.
        QCOMPARE(rightScreen()->geometry(), QRect(1280, 0, 1920, 1080));
        detail::setKWinJobTimeoutForTesting(1000);
    }

    void init()
    {
        // Qt Test calls init() for every data row as well, so a version or flag that one row sets
        // on the backend does not reach the next.
        m_shell = new test::RecordingLayerShell;
        detail::setLayerShellBackendForTesting(m_shell);
    }
    void cleanup()
    {
        // Uninstalled before it is deleted, so that the global setting never points at a freed
        // backend.
        detail::setLayerShellBackendForTesting(nullptr);
        delete m_shell;
    }

    void withoutLayerShellNothingIsTouched()
    {
        // Not on Wayland and no stand-in: there is no layer shell at all.
        detail::setLayerShellBackendForTesting(nullptr);
        // Built only after the backend was taken out. The object in m_shell still exists, and
        // cleanup() deletes it as usual.
        LayerShellPresenter presenter;
        QVERIFY(!presenter.supported());
        QWidget widget;
        QCOMPARE(presenter.presentAt(&widget, rightScreen(), QRect(1300, 10, 100, 100), true), videoUnsupported);
        QCOMPARE(presenter.presentSelection(&widget, rightScreen(), true), selectionUnsupported);
        presenter.applyKeyboardFocus(&widget, true);
        // A null handle shows that neither the refused calls nor the focus request created a
        // native window for the widget.
        QVERIFY(!widget.windowHandle());
        QVERIFY(!widget.isVisible());
    }

    void refusesWhatTheCompositorDoesNotOffer_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("creates");
        QTest::addColumn<bool>("supported");
        // Versions 4 and 5 pass and 3 fails, which puts the lower bound at 4. The last two rows
        // keep version 4 and switch off one other condition each, so a refusal there cannot come
        // from the version.
        QTest::newRow("version 4") << true << 4 << true << true;
        QTest::newRow("version 5") << true << 5 << true << true;
        QTest::newRow("version 3") << true << 3 << true << false;
        QTest::newRow("global gone") << false << 4 << true << false;
        QTest::newRow("no surfaces from this Qt") << true << 4 << false << false;
    }
    void refusesWhatTheCompositorDoesNotOffer()
    {
        QFETCH(bool, active);
        QFETCH(int, version);
        QFETCH(bool, creates);
        QFETCH(bool, supported);
        m_shell->active = active;
        m_shell->offeredVersion = version;
        m_shell->creates = creates;
        LayerShellPresenter presenter;
        QCOMPARE(presenter.supported(), supported);
        if (supported)
            return;
        QWidget widget;
        QCOMPARE(presenter.presentAt(&widget, rightScreen(), QRect(1300, 10, 100, 100), false), videoUnsupported);
        QCOMPARE(presenter.presentSelection(&widget, rightScreen(), false), selectionUnsupported);
        // A refusal has to come before the first commit and before the widget is shown; otherwise
        // the caller's fallback would start with a half-presented widget.
        QVERIFY(m_shell->commits.isEmpty());
        QVERIFY(!widget.isVisible());
    }

    void forwardsAvailabilityChanges()
    {
        LayerShellPresenter presenter;
        QSignalSpy changed(&presenter, &LayerShellPresenter::availabilityChanged);
        // The version stays at 4, so losing the global alone must raise the signal and make
        // supported() false on a presenter that already exists.
        m_shell->offer(false, 4);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!presenter.supported());
    }

    void checksTheRectangle_data()
    {
        QTest::addColumn<bool>("withWidget");
        QTest::addColumn<bool>("withScreen");
        QTest::addColumn<QRect>("rectangle");
        // Null arguments are refused with the same message as a bad rectangle, so both pointers
        // must be checked before they are used.
        QTest::newRow("no widget") << false << true << QRect(1300, 10, 100, 100);
        QTest::newRow("no screen") << true << false << QRect(1300, 10, 100, 100);
        // From x 1400 to x 1300 the width is 1300 - 1400 + 1 = -99, an invalid QRect.
        QTest::newRow("inverted") << true << true << QRect(QPoint(1400, 10), QPoint(1300, 100));
        // Covers x 1200 to 1399 and so starts 80 pixels left of the screen. Overlapping the screen
        // is not enough; the rectangle must lie inside it.
        QTest::newRow("across the screen edge") << true << true << QRect(1200, 10, 200, 100);
        QTest::newRow("on the other screen") << true << true << QRect(10, 10, 100, 100);
    }
    void checksTheRectangle()
    {
        QFETCH(bool, withWidget);
        QFETCH(bool, withScreen);
        QFETCH(QRect, rectangle);
        LayerShellPresenter presenter;
        QWidget widget;
        QCOMPARE(presenter.presentAt(withWidget ? &widget : nullptr, withScreen ? rightScreen() : nullptr, rectangle,
                                     true),
                 QStringLiteral("Die Videoanzeige passt nicht auf den gewählten Bildschirm."));
        QVERIFY(m_shell->commits.isEmpty());
        QVERIFY(!widget.isVisible());
    }

    void placesAWidgetAtARectangle()
    {
        LayerShellPresenter presenter;
        QWidget widget;
        // Becomes margins relative to the screen's corner: 1380 - 1280 = 100 from the left and 50
        // - 0 = 50 from the top.
        const QRect rectangle(1380, 50, 300, 200);
        QCOMPARE(presenter.presentAt(&widget, rightScreen(), rectangle, true), QString());
        QVERIFY(widget.isVisible());
        QCOMPARE(widget.size(), QSize(300, 200));
        QCOMPARE(widget.windowHandle()->screen(), rightScreen());
        const LayerShellWindow::Settings& s = settingsOf(widget);
        QCOMPARE(s.scope, QStringLiteral("glimmora-video"));
        QCOMPARE(s.layer, LayerShellWindow::Layer::Overlay);
        QCOMPARE(s.anchors, LayerShellWindow::AnchorTop | LayerShellWindow::AnchorLeft);
        QCOMPARE(s.desiredSize, QSize(300, 200));
        QCOMPARE(s.margins, QMargins(100, 50, 0, 0));
        // In the layer-shell protocol -1 means that the surface ignores the space panels reserve.
        // With 0 a panel at the top or left would push it away from its exact rectangle.
        QCOMPARE(s.exclusiveZone, -1);
        QCOMPARE(s.keyboardInteractivity, Keyboard::Exclusive);
        QCOMPARE(s.screen.data(), rightScreen());
        QVERIFY(!s.closeOnDismissed);
        QVERIFY(!s.activateOnShow);
        // The number of commits is left open; what counts is that the last one carries the
        // keyboard mode, since settings take effect only once committed.
        QVERIFY(m_shell->commitsOf(widget.windowHandle()) >= 1);
        QCOMPARE(m_shell->commits.last().settings.keyboardInteractivity, Keyboard::Exclusive);
        // Only the recording corners are kept out of screen capture.
        QTest::qWait(200);
        // The bridge would be a child of the widget. This widget lacks the object name of the
        // recording corners, so none may appear.
        QVERIFY(widget.findChildren<KWinIntegration*>().isEmpty());
    }

    void coversAScreenForSelection()
    {
        LayerShellPresenter presenter;
        QWidget widget;
        // The same widget is presented successfully right after this refusal, so a failed call
        // must leave it usable.
        QCOMPARE(presenter.presentSelection(&widget, nullptr, true),
                 QStringLiteral("Der Bildschirm für die Aufnahmeauswahl ist nicht mehr verfügbar."));
        QCOMPARE(presenter.presentSelection(&widget, rightScreen(), false), QString());
        QVERIFY(widget.isVisible());
        const LayerShellWindow::Settings& s = settingsOf(widget);
        QCOMPARE(s.scope, QStringLiteral("glimmora-selection"));
        QCOMPARE(s.layer, LayerShellWindow::Layer::Overlay);
        // Anchored to all four edges with no margins, the surface is stretched over the whole
        // screen.
        QCOMPARE(s.anchors, LayerShellWindow::AnchorTop | LayerShellWindow::AnchorBottom | LayerShellWindow::AnchorLeft
                                | LayerShellWindow::AnchorRight);
        QCOMPARE(s.margins, QMargins());
        QCOMPARE(s.exclusiveZone, -1);
        QCOMPARE(s.keyboardInteractivity, Keyboard::None);
        QCOMPARE(s.screen.data(), rightScreen());
        QCOMPARE(widget.windowHandle()->screen(), rightScreen());
    }

    void oneSurfaceHoldsTheKeyboard()
    {
        LayerShellPresenter presenter;
        QWidget panel;
        QWidget overlay;
        QCOMPARE(presenter.presentAt(&panel, rightScreen(), QRect(1300, 10, 100, 100), true), QString());
        // Presenting a second surface with the keyboard takes it from the first. Two exclusive
        // surfaces would leave the choice between them to the compositor.
        QCOMPARE(presenter.presentSelection(&overlay, rightScreen(), true), QString());
        QCOMPARE(settingsOf(panel).keyboardInteractivity, Keyboard::None);
        QCOMPARE(settingsOf(overlay).keyboardInteractivity, Keyboard::Exclusive);

        presenter.applyKeyboardFocus(&overlay, false);
        QCOMPARE(settingsOf(overlay).keyboardInteractivity, Keyboard::None);
        presenter.applyKeyboardFocus(&panel, true);
        QCOMPARE(settingsOf(panel).keyboardInteractivity, Keyboard::Exclusive);
        QCOMPARE(settingsOf(overlay).keyboardInteractivity, Keyboard::None);

        // A widget that was never presented has no window to change.
        QWidget stranger;
        presenter.applyKeyboardFocus(&stranger, true);
        QVERIFY(!stranger.windowHandle());
        // A request for an unpresented widget must be dropped before the current holder loses the
        // keyboard.
        QCOMPARE(settingsOf(panel).keyboardInteractivity, Keyboard::Exclusive);
    }

    // Where a surface lies by its settings: the rules the surfaces that KWin
    // places follow, as a layer-shell compositor would place them.
    void placementFollowsTheLayerShellRules_data()
    {
        using A = LayerShellWindow;
        // Passed as a plain int and turned back into the flags type in the test function.
        QTest::addColumn<int>("anchors");
        QTest::addColumn<QSize>("desired");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<int>("zone");
        QTest::addColumn<QRect>("frame");
        // A 1920 x 1080 screen right of another, a 44 pixel panel at its bottom.
        const int all = A::AnchorTop | A::AnchorBottom | A::AnchorLeft | A::AnchorRight;
        // Zone -1 measures against the full 1080 pixels of height; the rows with zone 0 use the
        // free area, 1080 - 44 = 1036 high.
        QTest::newRow("selection fills the screen, panel or not") << all << QSize() << QMargins() << -1
                                                                  << QRect(1280, 0, 1920, 1080);
        QTest::newRow("exact rectangle from the screen's corner")
            << int(A::AnchorTop | A::AnchorLeft) << QSize(200, 40) << QMargins(300, 500, 0, 0) << -1
            << QRect(1580, 500, 200, 40);
        // The bottom edge sits at 1036, so the top is 1036 - 36 = 1000; the left margin gives x =
        // 1280 + 600 = 1880.
        QTest::newRow("bottom edge clear of the panel")
            << int(A::AnchorBottom | A::AnchorLeft) << QSize(240, 36) << QMargins(600, 0, 0, 0) << 0
            << QRect(1880, 1036 - 36, 240, 36);
        QTest::newRow("right edge") << int(A::AnchorTop | A::AnchorRight) << QSize(36, 240) << QMargins(0, 100, 0, 0)
                                    << 0 << QRect(1280 + 1920 - 36, 100, 36, 240);
        QTest::newRow("margins on the far edges") << int(A::AnchorBottom | A::AnchorRight) << QSize(100, 50)
                                                  << QMargins(0, 0, 10, 20) << 0
                                                  << QRect(1280 + 1920 - 10 - 100, 1036 - 20 - 50, 100, 50);
        // A desired width of 0 between two anchored edges means stretch: 1920 - 5 - 15 = 1900,
        // starting at 1280 + 5.
        QTest::newRow("stretched between two edges") << int(A::AnchorLeft | A::AnchorRight | A::AnchorTop) << QSize(0, 30)
                                                     << QMargins(5, 0, 15, 0) << 0 << QRect(1285, 0, 1900, 30);
        // With a width of its own the surface is not stretched but centred: (1920 - 320) / 2 = 800
        // from the left edge.
        QTest::newRow("sized between two edges: centred")
            << int(A::AnchorLeft | A::AnchorRight | A::AnchorTop) << QSize(320, 30) << QMargins() << 0
            << QRect(1280 + 800, 0, 320, 30);
        QTest::newRow("no anchor: centred in the free area") << 0 << QSize(320, 36) << QMargins() << 0
                                                             << QRect(1280 + 800, (1036 - 36) / 2, 320, 36);
        // An empty size falls back to the window's own 64 x 48 here because no two opposite edges
        // are anchored; in the first row the same empty size is stretched.
        QTest::newRow("no desired size: the window's own") << int(A::AnchorTop | A::AnchorLeft) << QSize()
                                                            << QMargins(10, 10, 0, 0) << -1 << QRect(1290, 10, 64, 48);
    }
    void placementFollowsTheLayerShellRules()
    {
        QFETCH(int, anchors);
        QFETCH(QSize, desired);
        QFETCH(QMargins, margins);
        QFETCH(int, zone);
        QFETCH(QRect, frame);
        LayerShellWindow::Settings settings;
        settings.anchors = LayerShellWindow::Anchors(anchors);
        settings.desiredSize = desired;
        settings.margins = margins;
        settings.exclusiveZone = zone;
        const QRect screen(1280, 0, 1920, 1080);
        const QRect free(1280, 0, 1920, 1036);
        QCOMPARE(layerSurfaceFrame(settings, screen, free, QSize(64, 48)), frame);
    }

    void focusedSurfaceMayGoAway()
    {
        LayerShellPresenter presenter;
        QWidget overlay;
        {
            QWidget panel;
            // The panel holds the keyboard when its scope ends. The next presentation takes the
            // keyboard from the previous holder, so the presenter must notice that this one is
            // gone and not touch it.
            QCOMPARE(presenter.presentAt(&panel, rightScreen(), QRect(1300, 10, 100, 100), true), QString());
        }
        QCOMPARE(presenter.presentSelection(&overlay, rightScreen(), true), QString());
        QCOMPARE(settingsOf(overlay).keyboardInteractivity, Keyboard::Exclusive);
    }

    void recordingCornersAreExcludedFromCapture_data()
    {
        QTest::addColumn<bool>("kwinRuns");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("excluded");
        QTest::addColumn<int>("jobs");
        const QString yes = QStringLiteral("{\"excluded\":true}");
        const QString no = QStringLiteral("{\"excluded\":false}");
        QTest::newRow("excluded") << true << QStringList{yes} << true << 1;
        QTest::newRow("excluded on the retry") << true << QStringList{no, yes} << true << 2;
        // The third answer would succeed but must never be asked for: the result stays false after
        // two jobs, which limits the retry to one.
        QTest::newRow("refused twice") << true << QStringList{no, no, yes} << false << 2;
        // The job count is not compared in this row, as there is no canned KWin to ask for its
        // scripts.
        QTest::newRow("no KWin") << false << QStringList{} << false << 0;
    }
    void recordingCornersAreExcludedFromCapture()
    {
        QFETCH(bool, kwinRuns);
        QFETCH(QStringList, answers);
        QFETCH(bool, excluded);
        QFETCH(int, jobs);
        std::unique_ptr<test::CannedKWin> kwin;
        if (kwinRuns) {
            kwin = std::make_unique<test::CannedKWin>();
            kwin->answer(answers);
        }
        LayerShellPresenter presenter;
        QWidget corners;
        // This name is what makes the presenter treat the widget as recording corners, with
        // another scope and a bridge, so it must be set before presentAt().
        corners.setObjectName(QStringLiteral("videoRecordingCorners"));
        const QRect rectangle(1290, 20, 640, 360);
        QCOMPARE(presenter.presentAt(&corners, rightScreen(), rectangle, false), QString());
        QCOMPARE(settingsOf(corners).scope, QStringLiteral("on-screen-display"));
        // The bridge already exists when presentAt() returns; its work goes on in the event loop.
        QCOMPARE(corners.findChildren<KWinIntegration*>().size(), 1);

        // Done once the bridge is gone: after its answer or its retry's.
        QTRY_VERIFY_WITH_TIMEOUT(corners.findChildren<KWinIntegration*>().isEmpty(), 30000);
        // An unset property also reads as false, so this does not tell a refusal from a result
        // that was never stored.
        QCOMPARE(corners.property("videoRecordingCornersExcluded").toBool(), excluded);
        if (kwin) {
            const QStringList scripts = kwin->scripts();
            QCOMPARE(scripts.size(), jobs);
            // The width of the rectangle must appear in each script, the retry's included.
            for (const QString& script : scripts)
                QVERIFY(script.contains(QLatin1String("excludeFromCapture")) && script.contains(QLatin1String("640")));
        }
    }

    void cornersClosedEarlyTakeTheirBridgeAlong()
    {
        test::CannedKWin kwin;
        kwin.answer({QStringLiteral("{\"excluded\":true}")});
        LayerShellPresenter presenter;
        QPointer<KWinIntegration> bridge;
        {
            QWidget corners;
            corners.setObjectName(QStringLiteral("videoRecordingCorners"));
            QCOMPARE(presenter.presentAt(&corners, rightScreen(), QRect(1290, 20, 64, 36), false), QString());
            // A QPointer turns null when its object is deleted, so it can be checked after the
            // corners, the bridge's parent, are gone.
            bridge = corners.findChild<KWinIntegration*>();
            QVERIFY(bridge);
        }
        QVERIFY(bridge.isNull());
        // Gives a job that outlived its bridge time to reach the canned KWin, which is running
        // with an answer ready; an empty script list therefore means that nothing was sent.
        QTest::qWait(200);
        QVERIFY(kwin.scripts().isEmpty());
    }
};

// The tests need the two-screen setup of this main function; with any other layout initTestCase()
// fails and the test functions do not run.
GLIMMORA_TWO_SCREEN_TEST_MAIN(TestLayerShell)
#include "tst_layershell.moc"
