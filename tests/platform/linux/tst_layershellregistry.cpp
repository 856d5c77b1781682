// Runs on the Wayland platform against a small compositor of its own that
// offers nothing but the layer-shell global, which it can withdraw and offer
// again in another version, and the window shell Qt needs to start. Without LayerShellQt (Qt 6.4 cannot make
// layer-shell surfaces) the capture surfaces are offered where KWin places
// windows for us, and only there.

#include <wayland-server-core.h>

#include "platform/linux/capturepanelpresenter.h"
#include "platform/linux/kwinintegration_p.h"
#include "platform/linux/layershell.h"
#include "platform/linux/layershellqtbackend.h"
#include "platform/linux/linuxdesktopintegration.h"
#include "support/testsession.h"
#include "cannedkwin.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace glimmora;

namespace {

const wl_interface fakeLayerShell = {"zwlr_layer_shell_v1", 5, 0, nullptr, 0, nullptr};

// Qt 6.5 and later start on Wayland only where the compositor offers a
// shell for ordinary windows. None is shown here; its destroy request, sent
// as Qt lets go of the shell, is the one it answers.
const wl_message xdgWmBaseRequests[] = {{"destroy", "", nullptr},
                                        {"create_positioner", "n", nullptr},
                                        {"get_xdg_surface", "no", nullptr},
                                        {"pong", "u", nullptr}};
const wl_message xdgWmBaseEvents[] = {{"ping", "u", nullptr}};
const wl_interface fakeWindowShell = {"xdg_wm_base", 1, 4, xdgWmBaseRequests, 1, xdgWmBaseEvents};

void destroyResource(wl_client*, wl_resource* resource)
{
    wl_resource_destroy(resource);
}
void refuse(wl_resource* resource)
{
    wl_resource_post_error(resource, 0, "not offered by this compositor");
}
void createPositioner(wl_client*, wl_resource* resource, uint32_t)
{
    refuse(resource);
}
void getXdgSurface(wl_client*, wl_resource* resource, uint32_t, wl_resource*)
{
    refuse(resource);
}
void pong(wl_client*, wl_resource*, uint32_t) {}
const void* const windowShellImplementation[] = {
    reinterpret_cast<const void*>(&destroyResource), reinterpret_cast<const void*>(&createPositioner),
    reinterpret_cast<const void*>(&getXdgSurface), reinterpret_cast<const void*>(&pong)};

// A compositor on its own thread. Commands reach it through a pipe so that
// globals change on the compositor's thread only.
class FakeCompositor
{
public:
    bool start(int version)
    {
        m_display = wl_display_create();
        if (!m_display)
            return false;
        const char* socket = wl_display_add_socket_auto(m_display);
        if (!socket || ::pipe2(m_commands, O_CLOEXEC) != 0)
            return false;
        m_socket = socket;
        wl_event_loop_add_fd(wl_display_get_event_loop(m_display), m_commands[0], WL_EVENT_READABLE,
                             &FakeCompositor::command, this);
        m_version = version;
        offer();
        wl_global_create(m_display, &fakeWindowShell, 1, nullptr, [](wl_client* client, void*, uint32_t version, uint32_t id) {
            wl_resource* shell = wl_resource_create(client, &fakeWindowShell, int(version), id);
            if (shell)
                wl_resource_set_implementation(shell, windowShellImplementation, nullptr, nullptr);
        });
        m_thread = std::thread([this] { wl_display_run(m_display); });
        return true;
    }

    ~FakeCompositor()
    {
        if (m_thread.joinable()) {
            send('q');
            m_thread.join();
        }
        if (m_display)
            wl_display_destroy(m_display);
    }

    const char* socket() const { return m_socket.c_str(); }
    void withdraw() { send('w'); }
    void offer(int version)
    {
        m_version = version;
        send('o');
    }

private:
    void send(char c) { [[maybe_unused]] auto written = ::write(m_commands[1], &c, 1); }

    void offer()
    {
        if (!m_global)
            m_global = wl_global_create(m_display, &fakeLayerShell, m_version.load(), nullptr,
                                        [](wl_client* client, void*, uint32_t version, uint32_t id) {
                                            wl_resource_create(client, &fakeLayerShell, int(version), id);
                                        });
    }

    static int command(int fd, uint32_t, void* data)
    {
        auto* self = static_cast<FakeCompositor*>(data);
        char c = 0;
        if (::read(fd, &c, 1) != 1)
            return 0;
        if (c == 'q') {
            wl_display_terminate(self->m_display);
        } else if (c == 'w' && self->m_global) {
            wl_global_destroy(self->m_global);
            self->m_global = nullptr;
        } else if (c == 'o') {
            self->offer();
        }
        wl_display_flush_clients(self->m_display);
        return 0;
    }

    wl_display* m_display = nullptr;
    wl_global* m_global = nullptr;
    std::atomic_int m_version{4};
    int m_commands[2] = {-1, -1};
    std::string m_socket;
    std::thread m_thread;
};

FakeCompositor* compositor = nullptr;

} // namespace

class TestLayerShellRegistry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        detail::setKWinJobTimeoutForTesting(1000);
    }

    void readsTheOfferedVersion()
    {
        // The compositor started with version 3: seen, but too old.
        LayerShellAvailability availability;
        QVERIFY(availability.isActive());
        QCOMPARE(availability.version(), 3);
        LayerShellPresenter presenter;
        QVERIFY(!presenter.supported());
    }

    // Withdrawn and offered again in a newer version than the program
    // speaks. Where the program makes its surfaces with LayerShellQt, the
    // global alone is what they need; otherwise KWin must place them too.
    void offeredAgainWithoutKWin()
    {
        LayerShellAvailability availability;
        LayerShellPresenter presenter;
        CapturePanelPresenter panelPresenter;

        compositor->withdraw();
        QTRY_VERIFY_WITH_TIMEOUT(!availability.isActive(), 30000);
        compositor->offer(5);
        QTRY_VERIFY_WITH_TIMEOUT(availability.isActive(), 30000);
        QCOMPARE(availability.version(), 4);
        if (LayerShellQtBackend::built()) {
            QVERIFY(presenter.supported());
            return;
        }

        // Offered in a usable version, yet without KWin to place them there
        // are no surfaces: every caller gets its fallback.
        QVERIFY(!presenter.supported());
        QWidget widget;
        QCOMPARE(presenter.presentSelection(&widget, QGuiApplication::primaryScreen(), true),
                 QStringLiteral("Der Wayland-Compositor unterstützt keine Layer-Shell-Aufnahmeauswahl."));
        QWidget panel;
        panel.resize(200, 40);
        QCOMPARE(panelPresenter.present(&panel, QGuiApplication::primaryScreen(), PanelEdge::Top, 0.5),
                 QStringLiteral("Der Wayland-Compositor unterstützt kein Layer-Shell-Aufnahmepanel."));
        QVERIFY(!widget.windowHandle());
        QVERIFY(!panel.windowHandle());
    }

    // The panel is offered while a KWin places the surfaces: it comes with
    // KWin's scripting on the bus and goes with it.
    void panelAvailabilityFollowsKWin()
    {
        if (LayerShellQtBackend::built())
            QSKIP("LayerShellQt makes the surfaces here: they need no KWin to place them");
        LinuxDesktopIntegration desktop;
        QSignalSpy changed(&desktop, &DesktopIntegration::panelAvailabilityChanged);
        QWidget panel;
        panel.resize(200, 40);
        QCOMPARE(desktop.presentPanel(&panel, QGuiApplication::primaryScreen(), PanelEdge::Bottom, 0.5),
                 QStringLiteral("Der Wayland-Compositor unterstützt kein Layer-Shell-Aufnahmepanel."));
        {
            test::CannedKWin kwin;
            QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 10000);
            QCOMPARE(kwin.placers(), 1);
            LayerShellPresenter presenter;
            QVERIFY(presenter.supported());
        }
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 2, 10000);
        LayerShellPresenter presenter;
        QVERIFY(!presenter.supported());
    }

    void activationAsksKWinOnlyWithoutAToken()
    {
        test::CannedKWin kwin;
        kwin.answer({QStringLiteral("{\"activated\":true}")});
        LinuxDesktopIntegration desktop;
        QWidget window;
        desktop.activateWindow(nullptr, QString());
        desktop.activateWindow(&window, QStringLiteral("token-from-the-portal"));
        QTest::qWait(100);
        QVERIFY(kwin.scripts().isEmpty());

        desktop.activateWindow(&window, QString());
        QTRY_COMPARE_WITH_TIMEOUT(kwin.scripts().size(), 1, 30000);
        QVERIFY(kwin.scripts().constFirst().contains(QLatin1String("if(target)activate(target)")));
    }

    void pinningAHiddenWindowDoesNothing()
    {
        test::CannedKWin kwin;
        LinuxDesktopIntegration desktop;
        QSignalSpy failed(&desktop, &DesktopIntegration::windowPinningFailed);
        QWidget window;
        window.setWindowTitle(QStringLiteral("Vergleich"));
        desktop.keepWindowAbove(&window);
        QCOMPARE(window.findChildren<KWinIntegration*>().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(window.findChildren<KWinIntegration*>().isEmpty(), 30000);
        QCOMPARE(failed.count(), 0);
        QVERIFY(kwin.scripts().isEmpty());

        // Closed within the delay: the bridge goes with the window.
        auto* closing = new QWidget;
        desktop.keepWindowAbove(closing);
        delete closing;
        QTest::qWait(250);
        QCOMPARE(failed.count(), 0);
        QVERIFY(kwin.scripts().isEmpty());
    }

    void hiddenWindowIsNotUnexposed()
    {
        LinuxDesktopIntegration desktop;
        QWindow window;
        QVERIFY(!desktop.captureWindowIsUnexposed(&window));
        QVERIFY(!desktop.captureWindowIsUnexposed(nullptr));
    }
};

GLIMMORA_TEST_ENTRY(TestLayerShellRegistry)
{
    glimmora::test::prepareTestProcess();
    FakeCompositor fake;
    if (!fake.start(3)) {
        std::fprintf(stderr, "cannot start the fake compositor\n");
        return 1;
    }
    compositor = &fake;
    ::setenv("WAYLAND_DISPLAY", fake.socket(), 1);
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    // Qt says once that it makes up a screen for an output-less compositor.
    ::setenv("QT_LOGGING_RULES", "qt.qpa.wayland=false", 1);
    int code = 0;
    {
        QApplication app(argc, argv);
        TestLayerShellRegistry tc;
        QTEST_SET_MAIN_SOURCE_PATH
        code = glimmora::test::execTests(&tc, argc, argv);
    }
    return code;
}

#include "tst_layershellregistry.moc"
