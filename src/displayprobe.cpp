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

// The platform names to try in turn: the user's (-platform, else
// QT_QPA_PLATFORM), else Wayland first in a Wayland session or where a
// Wayland display is named, then X11. Sets *named when the user named them.
QList<QByteArray> platformNames(int argc, char **argv, QByteArray *displayName, bool *named)
{
    QByteArray names = "xcb";
    const QList<QByteArray> session = qgetenv("XDG_SESSION_TYPE").split(';');
    if (session.contains("wayland") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        names = "wayland;xcb";
    const QByteArray fromEnvironment = qgetenv("QT_QPA_PLATFORM");
    *named = !fromEnvironment.isEmpty();
    if (*named)
        names = fromEnvironment;
    for (int i = 1; i + 1 < argc; ++i) {
        QByteArray argument = argv[i];
        if (argument.startsWith("--"))
            argument.remove(0, 1);
        if (argument == "-platform") {
            names = argv[++i];
            *named = true;
        } else if (argument == "-display") {
            *displayName = argv[++i];
        }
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

QByteArray choosePlatform(int argc, char **argv)
{
    QByteArray displayName;
    bool named = false;
    for (const QByteArray &name : platformNames(argc, argv, &displayName, &named)) {
        if (name == "xcb" ? xcbReachable(displayName)
                          : !name.startsWith("wayland") || waylandReachable()) {
            // Qt's own order differs from desktop to desktop and from
            // release to release (Debian's Qt 6.4 takes Wayland under
            // GNOME, where earlier ones kept to X11): it is told the choice.
            if (!named)
                qputenv("QT_QPA_PLATFORM", name);
            return name;
        }
    }
    std::fputs("dayvane: cannot open a display: no X server or Wayland compositor is "
               "reachable (check DISPLAY or WAYLAND_DISPLAY)\n",
        stderr);
    return {};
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
