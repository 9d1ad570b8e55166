#include "waylandsession.h"

#include "displayprobe.h"

#include <QByteArray>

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
