#include "displayprobe.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QList>
#include <QPluginLoader>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

namespace {

// How long a display server has to answer: an X server its handshake, a
// Wayland compositor a round trip. Either answers within milliseconds when
// it is alive; one that is stopped, or a listener that is no display
// server, never does.
constexpr int answerTimeout = 2000;

// Kept until Qt's own connection is up: an X server started without
// -noreset resets when its last client leaves, and Qt would then connect to
// a server on its way down.
xcb_connection_t *probeConnection = nullptr;

QList<QByteArray> announcedGlobals;

// What Qt is told to start on, where argv points to it.
QByteArray chosenEntry;

// One entry of the user's platform list, or of the probe's own.
struct Platform {
    QByteArray entry; // as the user wrote it, options after a colon included
    QByteArray name; // lower case, without options
};

// Where the platform list came from: the probe's own choice, QT_QPA_PLATFORM,
// or the argument after -platform, by its index in argv.
struct Source {
    bool named = false;
    int argument = 0;
};

// The platform names to try in turn: the user's (-platform, else
// QT_QPA_PLATFORM), else Wayland first in a Wayland session or where a
// Wayland display is named, then X11.
QList<Platform> platformNames(int argc, char **argv, QByteArray *displayName, Source *source)
{
    QByteArray names = "xcb";
    const QList<QByteArray> session = qgetenv("XDG_SESSION_TYPE").split(';');
    if (session.contains("wayland") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        names = "wayland;xcb";
    const QByteArray fromEnvironment = qgetenv("QT_QPA_PLATFORM");
    source->named = !fromEnvironment.isEmpty();
    if (source->named)
        names = fromEnvironment;
    for (int i = 1; i + 1 < argc; ++i) {
        QByteArray argument = argv[i];
        if (argument.startsWith("--"))
            argument.remove(0, 1);
        if (argument == "-platform") {
            names = argv[++i];
            source->named = true;
            source->argument = i;
        } else if (argument == "-display") {
            *displayName = argv[++i];
        }
    }
    QList<Platform> list;
    for (const QByteArray &entry : names.split(';')) {
        // Options follow a colon: "xcb:nograb".
        const qsizetype colon = entry.indexOf(':');
        const QByteArray name = (colon < 0 ? entry : entry.left(colon)).trimmed().toLower();
        if (!name.isEmpty())
            list.append({entry.trimmed(), name});
    }
    return list;
}

// The platforms that Qt can load, by the keys in its plugins' metadata, read
// without loading them, from the folders where Qt looks.
QList<QByteArray> qtPlatforms(int argc, char **argv)
{
    QStringList folders;
    const auto addPaths = [&folders](const QByteArray &paths, const QString &below) {
        for (const QString &path : QFile::decodeName(paths).split(QLatin1Char(':'), Qt::SkipEmptyParts))
            folders.append(path + below);
    };
    addPaths(qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH"), QString());
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "-platformpluginpath") == 0 || qstrcmp(argv[i], "--platformpluginpath") == 0)
            addPaths(argv[++i], QString());
    }
    const QString platforms = QStringLiteral("/platforms");
    addPaths(qgetenv("QT_PLUGIN_PATH"), platforms);
    folders.append(QLibraryInfo::path(QLibraryInfo::PluginsPath) + platforms);
    folders.append(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2) + platforms);

    QList<QByteArray> keys;
    for (const QString &folder : std::as_const(folders)) {
        const QDir dir(folder);
        for (const QString &file : dir.entryList(QDir::Files)) {
            const QJsonObject meta = QPluginLoader(dir.filePath(file)).metaData();
            if (!meta.value(QLatin1String("IID")).toString().contains(
                    QLatin1String("QPlatformIntegrationFactoryInterface")))
                continue;
            const QJsonArray names
                = meta.value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray();
            for (const auto &name : names) {
                const QByteArray key = name.toString().toLower().toUtf8();
                if (!key.isEmpty() && !keys.contains(key))
                    keys.append(key);
            }
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// An X connection, made on a thread of its own so that a server which
// takes the connection and never answers the handshake (stopped, or no X
// server at all) cannot hold the start: xcb waits for the answer without
// end. The thread only reads the environment, and ends before the probe
// goes on, except after a server that never answered: then *hung is set,
// the thread is left behind, and nothing may write the environment any more.
xcb_connection_t *connectX(const QByteArray &displayName, bool *hung)
{
    struct Attempt {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        xcb_connection_t *connection = nullptr;
    };
    auto attempt = std::make_shared<Attempt>();
    std::thread thread([attempt, displayName] {
        // A server that resets when its last client leaves drops a
        // connection that comes in while it resets, and takes new ones a
        // moment later.
        xcb_connection_t *connection = nullptr;
        // Asked for the screen, xcb also checks that the server has the one
        // named (":0.99"), which Qt would abort on.
        int screen = 0;
        const QDeadlineTimer deadline(1000);
        for (;;) {
            connection = xcb_connect(
                displayName.isEmpty() ? nullptr : displayName.constData(), &screen);
            if (xcb_connection_has_error(connection) == 0)
                break;
            xcb_disconnect(connection);
            connection = nullptr;
            if (deadline.hasExpired())
                break;
            usleep(50000);
        }
        const std::lock_guard lock(attempt->mutex);
        attempt->connection = connection;
        attempt->done = true;
        attempt->finished.notify_one();
    });
    std::unique_lock lock(attempt->mutex);
    if (!attempt->finished.wait_for(lock, std::chrono::milliseconds(answerTimeout),
            [&attempt] { return attempt->done; })) {
        thread.detach();
        *hung = true;
        return nullptr;
    }
    lock.unlock();
    thread.join();
    return attempt->connection;
}

bool xcbReachable(const QByteArray &displayName, bool *hung)
{
    if (displayName.isEmpty() && qgetenv("DISPLAY").isEmpty())
        return false;
    xcb_connection_t *connection = connectX(displayName, hung);
    if (!connection)
        return false;
    DisplayProbe::release();
    probeConnection = connection;
    return true;
}

// The socket where libwayland looks for the compositor, connected within
// the deadline; else -1. The probe connects it itself: libwayland would say
// on stderr that XDG_RUNTIME_DIR is not set, which only matters here when
// nothing else is reachable either, and would block for good on a listener
// whose backlog is full.
int waylandSocket(const QDeadlineTimer &deadline)
{
    QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty())
        name = "wayland-0";
    if (!name.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return -1;
        name = runtime + '/' + name;
    }
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const qint64 left = deadline.remainingTime();
    const timeval timeout {time_t(left / 1000), suseconds_t(left % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A function of a library opened at run time. WAYLAND_FUNCTION types it
// from the header by name: decltype takes no address, so nothing links the
// library after all.
template<typename F> F symbol(void *library, const char *name)
{
    return reinterpret_cast<F>(dlsym(library, name));
}

// Whether a Wayland compositor answers where libwayland looks for one,
// within the deadline: a socket file that nobody listens on any more makes
// Qt abort, and one whose listener never answers makes it hang. Collects
// the interfaces the compositor announces. Through libwayland-client opened
// for the question, so that an X11 session never loads the library; it
// stays loaded, for Qt's Wayland plugin uses it next.
bool waylandReachable(QList<QByteArray> *globals)
{
    const QString plugins
        = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QLatin1String("/platforms");
    if (qEnvironmentVariableIsEmpty("QT_PLUGIN_PATH")
        && QDir(plugins).entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files).isEmpty())
        return false;
    // libwayland takes the socket it is handed here once, and only Qt may.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return true;

    const QDeadlineTimer deadline(answerTimeout);
    const int fd = waylandSocket(deadline);
    if (fd < 0)
        return false;
    void *library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        close(fd);
        return false;
    }
#define WAYLAND_FUNCTION(name) symbol<decltype(&name)>(library, #name)
    const auto connectToFd = WAYLAND_FUNCTION(wl_display_connect_to_fd);
    const auto disconnect = WAYLAND_FUNCTION(wl_display_disconnect);
    const auto displayFd = WAYLAND_FUNCTION(wl_display_get_fd);
    const auto flush = WAYLAND_FUNCTION(wl_display_flush);
    const auto prepareRead = WAYLAND_FUNCTION(wl_display_prepare_read);
    const auto readEvents = WAYLAND_FUNCTION(wl_display_read_events);
    const auto cancelRead = WAYLAND_FUNCTION(wl_display_cancel_read);
    const auto dispatchPending = WAYLAND_FUNCTION(wl_display_dispatch_pending);
    const auto marshal = WAYLAND_FUNCTION(wl_proxy_marshal_flags);
    const auto version = WAYLAND_FUNCTION(wl_proxy_get_version);
    const auto addListener = WAYLAND_FUNCTION(wl_proxy_add_listener);
    const auto destroy = WAYLAND_FUNCTION(wl_proxy_destroy);
    const auto logHandler = WAYLAND_FUNCTION(wl_log_set_handler_client);
#undef WAYLAND_FUNCTION
    const auto *registryInterface
        = static_cast<const wl_interface *>(dlsym(library, "wl_registry_interface"));
    const auto *callbackInterface
        = static_cast<const wl_interface *>(dlsym(library, "wl_callback_interface"));
    if (!connectToFd || !disconnect || !displayFd || !flush || !prepareRead || !readEvents
        || !cancelRead || !dispatchPending || !marshal || !version || !addListener || !destroy
        || !logHandler || !registryInterface || !callbackInterface) {
        close(fd);
        return false;
    }

    // A peer that is no compositor makes libwayland log what went wrong;
    // the probe's answer is the fallback, not those lines. Logging goes back
    // to stderr, libwayland's own way, for Qt.
    logHandler([](const char *, va_list) {});
    wl_display *display = connectToFd(fd);
    if (!display) {
        close(fd);
        logHandler([](const char *format, va_list arguments) { std::vfprintf(stderr, format, arguments); });
        return false;
    }
    struct Answer {
        QList<QByteArray> globals;
        bool done = false;
    } answer;
    static const wl_registry_listener registryListener = {
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            static_cast<Answer *>(data)->globals.append(interface);
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    static const wl_callback_listener callbackListener = {
        [](void *data, wl_callback *, uint32_t) { static_cast<Answer *>(data)->done = true; },
    };
    // What wl_display_get_registry and wl_display_sync do: the sync's answer
    // comes after every global of the registry.
    auto *displayProxy = reinterpret_cast<wl_proxy *>(display);
    wl_proxy *registry = marshal(displayProxy, WL_DISPLAY_GET_REGISTRY, registryInterface,
        version(displayProxy), 0, nullptr);
    wl_proxy *callback = marshal(displayProxy, WL_DISPLAY_SYNC, callbackInterface,
        version(displayProxy), 0, nullptr);
    if (registry && callback) {
        addListener(registry,
            reinterpret_cast<void (**)(void)>(const_cast<wl_registry_listener *>(&registryListener)),
            &answer);
        addListener(callback,
            reinterpret_cast<void (**)(void)>(const_cast<wl_callback_listener *>(&callbackListener)),
            &answer);
        while (!answer.done) {
            if (prepareRead(display) != 0) {
                if (dispatchPending(display) < 0)
                    break;
                continue;
            }
            pollfd pending {displayFd(display), POLLIN, 0};
            if (flush(display) < 0 || poll(&pending, 1, int(deadline.remainingTime())) <= 0) {
                cancelRead(display);
                break;
            }
            if (readEvents(display) < 0 || dispatchPending(display) < 0)
                break;
        }
    }
    if (callback)
        destroy(callback);
    if (registry)
        destroy(registry);
    disconnect(display);
    logHandler([](const char *format, va_list arguments) { std::vfprintf(stderr, format, arguments); });
    if (answer.done)
        *globals = answer.globals;
    return answer.done;
}

} // namespace

namespace DisplayProbe {

QByteArray choosePlatform(int argc, char **argv)
{
    QByteArray displayName;
    Source source;
    const QList<Platform> platforms = platformNames(argc, argv, &displayName, &source);
    QList<QByteArray> known;
    QByteArray unknown;
    bool hung = false;
    announcedGlobals.clear();
    for (const Platform &platform : platforms) {
        const QByteArray &name = platform.name;
        bool reachable = false;
        if (name == "xcb") {
            reachable = xcbReachable(displayName, &hung);
        } else if (name.startsWith("wayland")) {
            reachable = waylandReachable(&announcedGlobals);
        } else {
            // Qt aborts on a name it has no plugin for.
            if (known.isEmpty())
                known = qtPlatforms(argc, argv);
            reachable = known.contains(name);
            if (!reachable && unknown.isEmpty())
                unknown = name;
        }
        // A server that never answered leaves a thread behind: the
        // environment stays as it is, and the start ends here.
        if (hung)
            break;
        if (!reachable)
            continue;
        // Qt's own order differs from desktop to desktop and from release to
        // release (Debian's Qt 6.4 takes Wayland under GNOME, where earlier
        // ones kept to X11), and it would try the entries that the probe
        // passed over, saying so on stderr: it is told the choice.
        if (source.argument > 0) {
            chosenEntry = platform.entry;
            argv[source.argument] = chosenEntry.data();
        } else {
            qputenv("QT_QPA_PLATFORM", source.named ? platform.entry : name);
        }
        return name;
    }
    if (!unknown.isEmpty() && !hung) {
        std::fprintf(stderr, "dayvane: Qt has no platform \"%s\"; it has %s\n",
            unknown.constData(), known.join(", ").constData());
    } else {
        std::fputs("dayvane: cannot open a display: no X server or Wayland compositor is "
                   "reachable (check DISPLAY or WAYLAND_DISPLAY)\n",
            stderr);
    }
    return {};
}

QList<QByteArray> waylandGlobals()
{
    return announcedGlobals;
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
