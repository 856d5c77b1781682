// glimmora_fakeinput: real input for end-to-end tests through the
// compositor's fake-input protocol (org_kde_kwin_fake_input, version 4),
// which KWin offers to any client only when it runs with
// KWIN_WAYLAND_NO_PERMISSION_CHECKS=1.
//
// Reads one command a line on standard input and answers each with "ok"
// once the compositor has handled it (a round trip), or "error ..." :
//   move X Y           pointer to the logical position X, Y
//   button CODE 1|0    press or release a pointer button (Linux code, 272 left)
//   key CODE 1|0       press or release a key (Linux key code)
//   axis AXIS VALUE    scroll (0 vertical, 1 horizontal)
// Exits 0 at the end of its input, 1 when the protocol is not offered.

#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Globals
{
    org_kde_kwin_fake_input* fakeInput = nullptr;
};

void announce(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4 && !globals->fakeInput)
        globals->fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void withdraw(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {announce, withdraw};

bool handle(org_kde_kwin_fake_input* input, const char* line)
{
    char command[16] = {};
    double a = 0, b = 0;
    const int fields = std::sscanf(line, "%15s %lf %lf", command, &a, &b);
    if (fields == 3 && std::strcmp(command, "move") == 0) {
        org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(a), wl_fixed_from_double(b));
        return true;
    }
    const bool state = b == 1 || b == 0;
    if (fields == 3 && std::strcmp(command, "button") == 0 && a > 0 && state) {
        org_kde_kwin_fake_input_button(input, uint32_t(a), uint32_t(b));
        return true;
    }
    if (fields == 3 && std::strcmp(command, "key") == 0 && a > 0 && state) {
        org_kde_kwin_fake_input_keyboard_key(input, uint32_t(a), uint32_t(b));
        return true;
    }
    if (fields == 3 && std::strcmp(command, "axis") == 0 && (a == 0 || a == 1)) {
        org_kde_kwin_fake_input_axis(input, uint32_t(a), wl_fixed_from_double(b));
        return true;
    }
    return false;
}

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fputs("error no compositor\n", stdout);
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.fakeInput) {
        std::fputs("error the compositor offers no fake input\n", stdout);
        std::fflush(stdout);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(globals.fakeInput, "Glimmora tests", "drives the program under test");
    wl_display_roundtrip(display);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);

    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        if (!handle(globals.fakeInput, line)) {
            std::fputs("error unknown command\n", stdout);
        } else if (wl_display_roundtrip(display) < 0) {
            std::fputs("error the compositor went away\n", stdout);
            std::fflush(stdout);
            return 1;
        } else {
            std::fputs("ok\n", stdout);
        }
        std::fflush(stdout);
    }
    org_kde_kwin_fake_input_destroy(globals.fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
