#include "waylandsession.h"

#include <QByteArray>

#include <cstring>
#include <dlfcn.h>
#include <wayland-client.h>

namespace {

// A function of a library opened at run time. WAYLAND_FUNCTION types it
// from the header by name: decltype takes no address, so nothing links the
// library after all.
template<typename F> F symbol(void *library, const char *name)
{
    return reinterpret_cast<F>(dlsym(library, name));
}

// Whether the Wayland compositor offers to draw the frames of windows
// (xdg-decoration), as sway and KDE do; GNOME and weston do not. Asked only
// in a Wayland session, through libwayland-client opened for the question,
// so that an X11 session never loads the library. It stays loaded: Qt's
// Wayland plugin uses it next.
bool compositorDrawsFrames()
{
    void *library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return false;
#define WAYLAND_FUNCTION(name) symbol<decltype(&name)>(library, #name)
    const auto connect = WAYLAND_FUNCTION(wl_display_connect);
    const auto roundtrip = WAYLAND_FUNCTION(wl_display_roundtrip);
    const auto disconnect = WAYLAND_FUNCTION(wl_display_disconnect);
    const auto marshal = WAYLAND_FUNCTION(wl_proxy_marshal_flags);
    const auto version = WAYLAND_FUNCTION(wl_proxy_get_version);
    const auto addListener = WAYLAND_FUNCTION(wl_proxy_add_listener);
    const auto destroy = WAYLAND_FUNCTION(wl_proxy_destroy);
#undef WAYLAND_FUNCTION
    const auto *registryInterface
        = static_cast<const wl_interface *>(dlsym(library, "wl_registry_interface"));
    if (!connect || !roundtrip || !disconnect || !marshal || !version || !addListener || !destroy
        || !registryInterface)
        return false;

    wl_display *display = connect(nullptr);
    if (!display)
        return false;
    bool offered = false;
    static const wl_registry_listener listener = {
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
                *static_cast<bool *>(data) = true;
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    // What wl_display_get_registry and wl_registry_add_listener do.
    auto *displayProxy = reinterpret_cast<wl_proxy *>(display);
    wl_proxy *registry = marshal(displayProxy, WL_DISPLAY_GET_REGISTRY, registryInterface,
        version(displayProxy), 0, nullptr);
    if (registry) {
        addListener(registry,
            reinterpret_cast<void (**)(void)>(const_cast<wl_registry_listener *>(&listener)),
            &offered);
        roundtrip(display);
        destroy(registry);
    }
    disconnect(display);
    return offered;
}

} // namespace

bool WaylandSession::prepare()
{
    // Qt 6.4 decides whether it may draw frames by loading its EGL buffer
    // integration, which initialises Mesa (libLLVM alone is over 40 MB
    // resident), even where the compositor draws the frame and the window
    // itself is painted in software. Only Qt's own frames need it.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if ((!platform.isEmpty() && !platform.startsWith("wayland"))
        || !qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION"))
        return false;
    // Where the compositor draws no frames, the applet draws its own
    // caption instead of Qt's, which keeps EGL out there too.
    const bool ownCaption = !compositorDrawsFrames();
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    return ownCaption;
}

void WaylandSession::takeStartupId()
{
    const QByteArray id = qgetenv("DESKTOP_STARTUP_ID");
    qunsetenv("DESKTOP_STARTUP_ID");
    if (!id.isEmpty() && qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN"))
        qputenv("XDG_ACTIVATION_TOKEN", id);
}
