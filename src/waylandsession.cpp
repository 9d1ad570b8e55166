#include "waylandsession.h"

#include "displayprobe.h"

#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <dlfcn.h>
#include <wayland-client-protocol.h>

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
    // Where the compositor draws no frames (xdg-decoration: sway and KDE
    // do, GNOME and weston do not), the applet draws its own caption
    // instead of Qt's, which keeps EGL out there too. The probe's round trip
    // has asked the compositor already.
    const bool ownCaption
        = !DisplayProbe::waylandGlobals().contains("zxdg_decoration_manager_v1");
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

namespace {

// Commits the window's surface as it stands: the state of the last
// configure acknowledged, on the buffer already attached. Through Qt's own
// libwayland-client, which a Wayland session has loaded.
void commitSurface(QWindow *window)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    auto *surface = native
        ? static_cast<wl_proxy *>(native->nativeResourceForWindow("surface", window))
        : nullptr;
    if (!surface)
        return;
    void *library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return;
    const auto marshal = reinterpret_cast<decltype(&wl_proxy_marshal_flags)>(
        dlsym(library, "wl_proxy_marshal_flags"));
    const auto version = reinterpret_cast<decltype(&wl_proxy_get_version)>(
        dlsym(library, "wl_proxy_get_version"));
    if (marshal && version)
        marshal(surface, WL_SURFACE_COMMIT, nullptr, version(surface), 0);
    dlclose(library);
}

class ActivationCommit : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
            // Queued: Qt acknowledges the configure once it has handled the
            // state it brings, and flushes the request with its own.
            QMetaObject::invokeMethod(this, [window = QPointer(static_cast<QWidget *>(watched))] {
                if (window && window->isVisible() && window->windowHandle()->isExposed())
                    commitSurface(window->windowHandle());
            }, Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

void WaylandSession::commitAfterActivation(QWidget *window)
{
    window->installEventFilter(new ActivationCommit(window));
}
