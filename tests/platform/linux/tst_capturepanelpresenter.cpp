/*
 * Checks how a presenter places a capture panel on a screen edge as a layer-shell surface, against
 * a recording backend instead of a compositor. The tests call present() on plain widgets, then
 * compare the returned message, the stored layer-shell settings and the number of recorded
 * commits; an empty message means success. The pure margin arithmetic is tested by itself through
 * panelMargins(), without a window. Later tests send screen and resize signals by hand and run the
 * event loop, because the presenter defers its reaction to them. The backend is shared state that
 * must be installed before a presenter is built and removed after it is gone.
 */
#include "platform/linux/capturepanelpresenter.h"
#include "support/testsession.h"
#include "recordinglayershell.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <limits>

using namespace glimmora;

namespace {

// Gives null when there is no such screen, as value() does for an index out of range;
// initTestCase() rules that out before the tests run.
QScreen* leftScreen()
{
    return QGuiApplication::screens().value(0);
}

QScreen* rightScreen()
{
    return QGuiApplication::screens().value(1);
}

// Call this only after a successful present(): the widget needs a native window, and that window
// needs its layer-shell wrapper, before there are settings to read.
const LayerShellWindow::Settings& settingsOf(const QWidget& widget)
{
    return LayerShellWindow::find(widget.windowHandle())->settings();
}

} // namespace

// Qt Test runs init() and cleanup() around each data row as well as each plain test, so no row
// sees the commits or the offered version left by another.
class TestCapturePanelPresenter : public QObject
{
    Q_OBJECT

private:
    // Owned by the test object: created in init(), deleted in cleanup(), and valid only between
    // the two.
    test::RecordingLayerShell* m_shell = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::screens().size(), 2);
        // The expected margins and the size limits below are worked out from this 1280 by 800
        // area, so a different screen setup has to stop the run here.
        QCOMPARE(leftScreen()->availableGeometry(), QRect(0, 0, 1280, 800));
    }

    void init()
    {
        m_shell = new test::RecordingLayerShell;
        detail::setLayerShellBackendForTesting(m_shell);
    }
    void cleanup()
    {
        // Unregister first, so that the global backend pointer never refers to a deleted object.
        detail::setLayerShellBackendForTesting(nullptr);
        delete m_shell;
    }

    // Several rows break two rules at once, and the message shows which check comes first. The
    // order pinned this way is compositor support, then panel and screen, then edge and offset,
    // then fit, then full screen, then visibility. For example, the NaN row also has a panel 5000
    // wide, yet expects the position message. Keep the double faults when editing rows, or the
    // order is no longer tested.
    void checksInOrder_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        const QString unsupported = QStringLiteral("Der Wayland-Compositor unterstützt kein Layer-Shell-Aufnahmepanel.");
        const QString screen = QStringLiteral("Der Bildschirm für das Aufnahmepanel ist nicht verfügbar.");
        const QString position = QStringLiteral("Die Randposition des Aufnahmepanels ist ungültig.");
        const QString fit = QStringLiteral("Das Aufnahmepanel passt nicht auf den gewählten Bildschirm.");
        QTest::newRow("version 3, and no panel") << "version 3" << unsupported;
        QTest::newRow("no panel, bad edge") << "no panel" << screen;
        QTest::newRow("panel inside a window") << "child panel" << screen;
        QTest::newRow("no screen, bad offset") << "no screen" << screen;
        QTest::newRow("edge 4") << "edge 4" << position;
        QTest::newRow("offset -0.1") << "offset -0.1" << position;
        QTest::newRow("offset 1.5") << "offset 1.5" << position;
        QTest::newRow("offset NaN, too wide") << "offset NaN" << position;
        QTest::newRow("too wide") << "too wide" << fit;
        QTest::newRow("too tall") << "too tall" << fit;
        QTest::newRow("no size, full screen") << "no size" << fit;
        QTest::newRow("full screen, visible") << "full screen"
                                             << QStringLiteral("Das Aufnahmepanel darf kein Vollbildfenster sein.");
        QTest::newRow("another panel managed") << "another panel"
                                              << QStringLiteral("Dieser Presenter verwaltet bereits ein anderes "
                                                                "Aufnahmepanel.");
        QTest::newRow("visible before the first time")
            << "visible" << QStringLiteral("Das Aufnahmepanel muss vor seiner ersten Layer-Shell-Präsentation "
                                           "verborgen sein.");
    }
    // A refused call must return its message and leave everything as it was: nothing committed and
    // the panel not shown.
    void checksInOrder()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        CapturePanelPresenter presenter;
        QWidget window;
        // A widget with a parent is not a window of its own, so it is refused with the same
        // message as a missing panel.
        auto* child = new QWidget(&window);
        QWidget first;
        first.resize(300, 50);
        QWidget panel;
        panel.resize(400, 60);
        QWidget* target = &panel;
        QScreen* screen = leftScreen();
        // Kept as an int so that rows can go past the valid edges, 0 to 3.
        int edge = 0;
        double offset = 0.5;

        if (situation == QLatin1String("version 3")) {
            m_shell->offeredVersion = 3;
            target = nullptr;
        } else if (situation == QLatin1String("no panel")) {
            target = nullptr;
            edge = 7;
        } else if (situation == QLatin1String("child panel")) {
            target = child;
        } else if (situation == QLatin1String("no screen")) {
            screen = nullptr;
            offset = -3;
        } else if (situation == QLatin1String("edge 4")) {
            edge = 4;
        } else if (situation == QLatin1String("offset -0.1")) {
            offset = -0.1;
        } else if (situation == QLatin1String("offset 1.5")) {
            offset = 1.5;
        } else if (situation == QLatin1String("offset NaN")) {
            // NaN compares false with everything, so a check written as "below 0 or above 1" would
            // let it through; this row keeps the check strict.
            offset = std::numeric_limits<double>::quiet_NaN();
            panel.resize(5000, 60);
        } else if (situation == QLatin1String("too wide")) {
            // One pixel more than the 1280 available; the next case does the same for the height,
            // with 801 against 800.
            panel.resize(1281, 60);
        } else if (situation == QLatin1String("too tall")) {
            panel.resize(60, 801);
        } else if (situation == QLatin1String("no size")) {
            panel.resize(0, 60);
            panel.setWindowState(Qt::WindowFullScreen);
        } else if (situation == QLatin1String("full screen")) {
            panel.setWindowState(Qt::WindowFullScreen);
            panel.show();
        } else if (situation == QLatin1String("another panel")) {
            // Makes the presenter manage another panel first. This commits, which is why the count
            // below is taken only after the setup.
            QCOMPARE(presenter.present(&first, leftScreen(), PanelEdge::Top, 0.5), QString());
        } else if (situation == QLatin1String("visible")) {
            panel.show();
        }
        const qsizetype before = m_shell->commits.size();
        QCOMPARE(presenter.present(target, screen, static_cast<PanelEdge>(edge), offset), message);
        QCOMPARE(m_shell->commits.size(), before);
        // In the two excluded situations the test itself has shown the panel.
        if (situation != QLatin1String("full screen") && situation != QLatin1String("visible"))
            QVERIFY(!panel.isVisible());
    }

    // The offset says where along the whole screen edge the panel's centre goes, while the margin
    // counts from the available area. With a dock 40 wide on the left, the centre is at 1920 * 0.5
    // = 960, the panel starts at 960 - 200 = 760, and the margin is 760 - 40 = 720. The result is
    // then held between 0 and the area's length minus the panel's.
    void placesTheMargin_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<double>("offset");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QMargins>("margins");
        const QRect screen(0, 0, 1920, 1080);
        QTest::newRow("top, centre") << 0 << 0.5 << screen << screen << QSize(400, 60) << QMargins(760, 0, 0, 0);
        QTest::newRow("top, start") << 0 << 0.0 << screen << screen << QSize(400, 60) << QMargins(0, 0, 0, 0);
        QTest::newRow("top, end") << 0 << 1.0 << screen << screen << QSize(400, 60) << QMargins(1520, 0, 0, 0);
        QTest::newRow("bottom, left dock") << 1 << 0.5 << screen << QRect(40, 0, 1880, 1080) << QSize(400, 60)
                                           << QMargins(720, 0, 0, 0);
        // Tells a centre position from a share of the free space: 1280 * 0.25 - 100 = 220, whereas
        // (1280 - 200) * 0.25 would give 270. The screen's own x of 1920 must not get into the
        // margin.
        QTest::newRow("top, second screen") << 0 << 0.25 << QRect(1920, 0, 1280, 800) << QRect(1920, 0, 1280, 800)
                                            << QSize(200, 40) << QMargins(220, 0, 0, 0);
        // 1281 * 0.5 - 200 = 440.5, which becomes 441.
        QTest::newRow("half rounds away from zero") << 0 << 0.5 << QRect(0, 0, 1281, 800) << QRect(0, 0, 1281, 800)
                                                    << QSize(400, 60) << QMargins(441, 0, 0, 0);
        QTest::newRow("left, top panel") << 2 << 0.5 << QRect(0, 0, 1280, 800) << QRect(0, 30, 1280, 770)
                                         << QSize(60, 200) << QMargins(0, 270, 0, 0);
        // The centre at 800 gives 800 - 100 - 30 = 670, but the area leaves only 740 - 200 = 540.
        QTest::newRow("right, end clamps") << 3 << 1.0 << QRect(0, 0, 1280, 800) << QRect(0, 30, 1280, 740)
                                           << QSize(60, 200) << QMargins(0, 540, 0, 0);
        QTest::newRow("right, start clamps") << 3 << 0.0 << QRect(0, 0, 1280, 800) << QRect(0, 30, 1280, 740)
                                             << QSize(60, 200) << QMargins(0, 0, 0, 0);
        // With no room left, the range shrinks to 0 and the offset has no effect.
        QTest::newRow("panel as wide as the area") << 0 << 0.9 << screen << screen << QSize(1920, 60)
                                                   << QMargins(0, 0, 0, 0);
    }
    void placesTheMargin()
    {
        QFETCH(int, edge);
        QFETCH(double, offset);
        QFETCH(QRect, geometry);
        QFETCH(QRect, area);
        QFETCH(QSize, size);
        QFETCH(QMargins, margins);
        QCOMPARE(CapturePanelPresenter::panelMargins(static_cast<PanelEdge>(edge), offset, geometry, area, size),
                 margins);
    }

    // Two adjacent anchors are set for each edge, since layer-shell centres a surface along an
    // edge when it is anchored to that edge alone, and the margin could not place it. Top and left
    // therefore share their anchors and differ in the margin: 640 - 200 = 440 from the left, or
    // 400 - 30 = 370 from the top.
    void docksThePanel_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<int>("anchors");
        QTest::addColumn<QMargins>("margins");
        using A = LayerShellWindow;
        QTest::newRow("top") << 0 << int(A::AnchorTop | A::AnchorLeft) << QMargins(440, 0, 0, 0);
        QTest::newRow("bottom") << 1 << int(A::AnchorBottom | A::AnchorLeft) << QMargins(440, 0, 0, 0);
        QTest::newRow("left") << 2 << int(A::AnchorTop | A::AnchorLeft) << QMargins(0, 370, 0, 0);
        QTest::newRow("right") << 3 << int(A::AnchorTop | A::AnchorRight) << QMargins(0, 370, 0, 0);
    }
    void docksThePanel()
    {
        QFETCH(int, edge);
        QFETCH(int, anchors);
        QFETCH(QMargins, margins);
        CapturePanelPresenter presenter;
        QWidget panel;
        panel.resize(400, 60);
        QCOMPARE(presenter.present(&panel, leftScreen(), static_cast<PanelEdge>(edge), 0.5), QString());
        QVERIFY(panel.isVisible());
        QVERIFY(panel.testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(panel.windowHandle()->screen(), leftScreen());
        const LayerShellWindow::Settings& s = settingsOf(panel);
        QCOMPARE(s.scope, QStringLiteral("glimmora-capture-panel"));
        QCOMPARE(s.layer, LayerShellWindow::Layer::Top);
        QCOMPARE(int(s.anchors), anchors);
        QCOMPARE(s.desiredSize, QSize(400, 60));
        QCOMPARE(s.margins, margins);
        // Zero reserves no space for the panel but still keeps it clear of areas other surfaces
        // have reserved, which is why margins count from the available area.
        QCOMPARE(s.exclusiveZone, 0);
        QCOMPARE(s.keyboardInteractivity, LayerShellWindow::KeyboardInteractivity::None);
        QCOMPARE(s.screen.data(), leftScreen());
        QVERIFY(!s.activateOnShow);
        QVERIFY(!s.closeOnDismissed);
    }

    // Moving the managed panel must reuse its window, and the settings must follow both the new
    // edge and the new screen.
    void movesToAnotherEdgeAndScreen()
    {
        CapturePanelPresenter presenter;
        QWidget panel;
        panel.resize(400, 60);
        QCOMPARE(presenter.present(&panel, leftScreen(), PanelEdge::Top, 0.5), QString());
        QWindow* firstWindow = panel.windowHandle();

        // Visible now, and still accepted: it is the managed panel.
        QCOMPARE(presenter.present(&panel, leftScreen(), PanelEdge::Bottom, 0.0), QString());
        QCOMPARE(settingsOf(panel).anchors, LayerShellWindow::AnchorBottom | LayerShellWindow::AnchorLeft);
        QCOMPARE(settingsOf(panel).margins, QMargins(0, 0, 0, 0));

        QCOMPARE(presenter.present(&panel, rightScreen(), PanelEdge::Top, 1.0), QString());
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.windowHandle(), firstWindow);
        QCOMPARE(panel.windowHandle()->screen(), rightScreen());
        QCOMPARE(settingsOf(panel).screen.data(), rightScreen());
        // An offset of 1.0 is clamped to the screen's width minus the panel's, here 1920 - 400.
        QCOMPARE(settingsOf(panel).margins, QMargins(1520, 0, 0, 0));
    }

    void refreshesOnceForManyChanges()
    {
        CapturePanelPresenter presenter;
        QWidget panel;
        panel.resize(400, 60);
        QCOMPARE(presenter.present(&panel, leftScreen(), PanelEdge::Top, 0.5), QString());
        // Lets anything still queued by present() finish, so that the count below starts from
        // rest.
        QCoreApplication::processEvents();
        const int before = m_shell->commitsOf(panel.windowHandle());

        panel.resize(500, 60);
        panel.resize(600, 60);
        Q_EMIT leftScreen()->geometryChanged(leftScreen()->geometry());
        Q_EMIT leftScreen()->availableGeometryChanged(leftScreen()->availableGeometry());
        // Nothing is committed inside the signals themselves; the four changes share one refresh,
        // which runs from the event loop.
        QCOMPARE(m_shell->commitsOf(panel.windowHandle()), before);
        QCoreApplication::processEvents();
        QCOMPARE(m_shell->commitsOf(panel.windowHandle()), before + 1);
        QCOMPARE(settingsOf(panel).desiredSize, QSize(600, 60));
        // Uses the last size only: 640 - 300 = 340.
        QCOMPARE(settingsOf(panel).margins, QMargins(340, 0, 0, 0));

        // The other screen is none of its business.
        Q_EMIT rightScreen()->geometryChanged(rightScreen()->geometry());
        QCoreApplication::processEvents();
        QCOMPARE(m_shell->commitsOf(panel.windowHandle()), before + 1);
    }

    void retiresItsScreen()
    {
        CapturePanelPresenter presenter;
        QSignalSpy availability(&presenter, &CapturePanelPresenter::availabilityChanged);
        QWidget panel;
        panel.resize(400, 60);
        QCOMPARE(presenter.present(&panel, leftScreen(), PanelEdge::Top, 0.5), QString());
        QCoreApplication::processEvents();

        // The signal is sent by hand and the screen object lives on, so rightScreen() can still be
        // used at the end of the test.
        Q_EMIT qApp->screenRemoved(rightScreen());
        QCoreApplication::processEvents();
        QVERIFY(panel.isVisible());
        QCOMPARE(availability.count(), 0);

        // A refresh queued before the removal is dropped.
        panel.resize(420, 60);
        // Taken after the resize has queued a refresh but before it can run, so a refresh that
        // slips through would show up as an extra commit.
        const int commits = m_shell->commitsOf(panel.windowHandle());
        Q_EMIT qApp->screenRemoved(leftScreen());
        // The panel goes away from the event loop, not inside the signal handler.
        QVERIFY(panel.isVisible());
        QCoreApplication::processEvents();
        QVERIFY(!panel.isVisible());
        // Hiding is not enough: the native window must be gone too, whether or not the QWindow
        // object remains.
        QVERIFY(!panel.windowHandle() || !panel.windowHandle()->handle());
        QCOMPARE(availability.count(), 1);
        QCOMPARE(m_shell->commitsOf(panel.windowHandle()), commits);

        // The presenter no longer has a panel on this screen, so a repeated removal must not
        // announce anything again.
        Q_EMIT qApp->screenRemoved(leftScreen());
        QCoreApplication::processEvents();
        QCOMPARE(availability.count(), 1);

        // Retiring leaves the presenter usable, and the same widget can be presented on another
        // screen.
        QCOMPARE(presenter.present(&panel, rightScreen(), PanelEdge::Top, 0.5), QString());
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.windowHandle()->screen(), rightScreen());
    }

    void forwardsAvailabilityChanges()
    {
        CapturePanelPresenter presenter;
        QSignalSpy availability(&presenter, &CapturePanelPresenter::availabilityChanged);
        // Version 4 is offered here, so the refusal below comes from the false flag and not from
        // the version, unlike in the version 3 row above.
        m_shell->offer(false, 4);
        QCOMPARE(availability.count(), 1);
        QWidget panel;
        panel.resize(400, 60);
        QCOMPARE(presenter.present(&panel, leftScreen(), PanelEdge::Top, 0.5),
                 QStringLiteral("Der Wayland-Compositor unterstützt kein Layer-Shell-Aufnahmepanel."));
    }

    // The inner scope destroys the first panel while the presenter lives. If the presenter still
    // counted it as managed, the second call would be refused as another panel.
    void acceptsANewPanelAfterTheOldOneDied()
    {
        CapturePanelPresenter presenter;
        {
            QWidget old;
            old.resize(300, 50);
            QCOMPARE(presenter.present(&old, leftScreen(), PanelEdge::Top, 0.5), QString());
        }
        QWidget panel;
        panel.resize(400, 60);
        QCOMPARE(presenter.present(&panel, leftScreen(), PanelEdge::Left, 0.5), QString());
        QCOMPARE(settingsOf(panel).margins, QMargins(0, 370, 0, 0));
    }

    // The panel is declared outside the scope so that it outlives the presenter, which does not
    // own it and must not hide it.
    void leavesThePanelAloneWhenDestroyed()
    {
        QWidget panel;
        panel.resize(400, 60);
        {
            CapturePanelPresenter presenter;
            QCOMPARE(presenter.present(&panel, leftScreen(), PanelEdge::Top, 0.5), QString());
            // Leaves a refresh queued at the moment the presenter is destroyed.
            panel.resize(410, 60);
        }
        QVERIFY(panel.isVisible());
        const int commits = m_shell->commitsOf(panel.windowHandle());
        panel.resize(420, 60);
        Q_EMIT leftScreen()->geometryChanged(leftScreen()->geometry());
        // Would run both that old refresh and any reaction to the changes just made; the unchanged
        // count shows that neither happens.
        QCoreApplication::processEvents();
        QCOMPARE(m_shell->commitsOf(panel.windowHandle()), commits);
    }
};

GLIMMORA_TWO_SCREEN_TEST_MAIN(TestCapturePanelPresenter)
#include "tst_capturepanelpresenter.moc"
