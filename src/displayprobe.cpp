#include "displayprobe.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QLibraryInfo>
#include <QList>

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// Kept until Qt's own connection is up: an X server started without
// -noreset resets when its last client leaves, and Qt would then connect to
// a server on its way down.
xcb_connection_t *probeConnection = nullptr;

// The platform names that Qt 6.4 tries in turn, built the way
// QGuiApplication builds them; Debian's Qt falls back to xcb.
QList<QByteArray> platformNames(int argc, char **argv, QByteArray *displayName)
{
    QByteArray names = "xcb";
    // A Wayland display or a Wayland session puts Wayland first.
    const QList<QByteArray> session = qgetenv("XDG_SESSION_TYPE").split(';');
    if (session.contains("wayland") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        // Qt stays on X11 under GNOME unless told otherwise.
        const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP").toLower();
        const QByteArray sessionDesktop = qgetenv("XDG_SESSION_DESKTOP").toLower();
        if (!desktop.contains("gnome") && !sessionDesktop.contains("gnome"))
            names = "wayland;xcb";
    }
    const QByteArray fromEnvironment = qgetenv("QT_QPA_PLATFORM");
    if (!fromEnvironment.isEmpty())
        names = fromEnvironment;
    for (int i = 1; i + 1 < argc; ++i) {
        QByteArray argument = argv[i];
        if (argument.startsWith("--"))
            argument.remove(0, 1);
        if (argument == "-platform")
            names = argv[++i];
        else if (argument == "-display")
            *displayName = argv[++i];
    }
    QList<QByteArray> list;
    for (const QByteArray &entry : names.split(';')) {
        // Options follow a colon: "xcb:nograb".
        const qsizetype colon = entry.indexOf(':');
        const QByteArray name = (colon < 0 ? entry : entry.left(colon)).trimmed().toLower();
        if (!name.isEmpty())
            list.append(name);
    }
    return list;
}

bool xcbReachable(const QByteArray &displayName)
{
    if (displayName.isEmpty() && qgetenv("DISPLAY").isEmpty())
        return false;
    // A server that resets when its last client leaves drops a connection
    // that comes in while it resets, and takes new ones a moment later.
    xcb_connection_t *connection = nullptr;
    const QDeadlineTimer deadline(1000);
    for (;;) {
        connection
            = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr);
        if (xcb_connection_has_error(connection) == 0)
            break;
        xcb_disconnect(connection);
        if (deadline.hasExpired())
            return false;
        usleep(50000);
    }
    DisplayProbe::release();
    probeConnection = connection;
    return true;
}

// Whether a Wayland compositor listens where libwayland looks for one: a
// socket file that nobody listens on any more makes Qt abort.
bool waylandReachable()
{
    const QString plugins
        = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QLatin1String("/platforms");
    if (qEnvironmentVariableIsEmpty("QT_PLUGIN_PATH")
        && QDir(plugins).entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files).isEmpty())
        return false;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return true;
    QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty())
        name = "wayland-0";
    if (!name.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        name = runtime + '/' + name;
    }
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool listening
        = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return listening;
}

} // namespace

namespace DisplayProbe {

bool displayReachable(int argc, char **argv)
{
    // Qt aborts with a core dump when no platform in its list starts; say so
    // plainly instead. Platforms other than X11 and Wayland are left to Qt.
    QByteArray displayName;
    for (const QByteArray &name : platformNames(argc, argv, &displayName)) {
        if (name == "xcb" ? xcbReachable(displayName)
                          : !name.startsWith("wayland") || waylandReachable())
            return true;
    }
    std::fputs("dayvane: cannot open a display: no X server or Wayland compositor is "
               "reachable (check DISPLAY or WAYLAND_DISPLAY)\n",
        stderr);
    return false;
}

xcb_connection_t *x11Connection()
{
    return probeConnection;
}

void release()
{
    if (probeConnection)
        xcb_disconnect(probeConnection);
    probeConnection = nullptr;
}

} // namespace DisplayProbe
