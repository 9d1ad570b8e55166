#include "desktop.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

namespace {

// The launcher's startup-notification id, taken out of the environment.
QByteArray startupId;

// The display probe's X connection, kept until Qt's own has connected: an X
// server started without -noreset resets when its last client leaves, and Qt
// would then connect to a server on its way down.
xcb_connection_t *probeConnection = nullptr;

void releaseProbe()
{
    if (probeConnection)
        xcb_disconnect(probeConnection);
    probeConnection = nullptr;
}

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
    releaseProbe();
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

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return result;
}

// Up to count 32-bit values of a window's property.
QList<uint32_t> cardinals(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
    xcb_atom_t type, uint32_t count)
{
    QList<uint32_t> values;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, property, type, 0, count), nullptr);
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        values = QList<uint32_t>(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

void sendToRoot(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window,
    xcb_atom_t type, uint8_t format, const void *data, uint32_t mask)
{
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = format;
    event.window = window;
    event.type = type;
    std::memcpy(event.data.data8, data, sizeof event.data.data8);
    xcb_send_event(connection, false, root, mask, reinterpret_cast<const char *>(&event));
}

// The X server's time now, which the probe's connection reads from a
// property change on a window of its own; Qt's connection hands its events
// to Qt's reader thread.
xcb_timestamp_t serverTime(xcb_window_t root)
{
    if (!probeConnection)
        return XCB_CURRENT_TIME;
    xcb_connection_t *connection = probeConnection;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, -1, -1, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(
        connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        const bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (found)
            time = reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
        std::free(event);
        if (found)
            break;
    }
    xcb_destroy_window(connection, window);
    xcb_flush(connection);
    return time;
}

// The frame's extents (left, right, top, bottom) that the window manager
// will give the window, asked for before it is mapped so that the frame can
// be placed once, without a visible jump. Empty where no window manager
// answers.
QList<uint32_t> frameExtents(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window,
    const QList<uint32_t> &supported)
{
    const xcb_atom_t request = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    if (!supported.contains(request))
        return {};
    const uint32_t none[5] = {};
    sendToRoot(connection, root, window, request, 32, none,
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    xcb_flush(connection);
    // The manager answers within milliseconds, but a loaded machine has
    // been seen to take over a second. Moved after mapping, the window
    // would jump, and some managers then place the frame where the client
    // was asked to go.
    for (int i = 0; i < 300; ++i) {
        const QList<uint32_t> values = cardinals(connection, window, extents, XCB_ATOM_CARDINAL, 4);
        if (values.size() == 4)
            return values;
        usleep(10000);
    }
    return {};
}

// Startup notification's "remove" message, in the 20-byte pieces that the
// freedesktop specification sends it in: the launcher stops its busy cursor.
void endStartupNotification(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window)
{
    QByteArray quoted;
    for (const char c : std::as_const(startupId)) {
        if (c == ' ' || c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    QByteArray message = "remove: ID=" + quoted;
    message += '\0';
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    for (qsizetype at = 0; at < message.size(); at += 20) {
        char piece[20] = {};
        std::memcpy(
            piece, message.constData() + at, size_t(qMin<qsizetype>(20, message.size() - at)));
        sendToRoot(connection, root, window, at == 0 ? begin : more, 8, piece,
            XCB_EVENT_MASK_PROPERTY_CHANGE);
    }
}

// The frame's margins from _NET_FRAME_EXTENTS (left, right, top, bottom),
// in the window's own pixels.
QMargins margins(const QWidget *window, const QList<uint32_t> &extents)
{
    if (extents.size() != 4)
        return {};
    const qreal ratio = window->devicePixelRatioF();
    return QMargins(qRound(extents[0] / ratio), qRound(extents[2] / ratio),
        qRound(extents[1] / ratio), qRound(extents[3] / ratio));
}

// Places the window so that its frame, of the margins given, is centred on
// the screen's available area.
void centre(QWidget *window, QMargins frame)
{
    const QRect outer = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
        window->size().grownBy(frame), window->screen()->availableGeometry());
    window->move(outer.topLeft() + QPoint(frame.left(), frame.top()));
}

void showOnX11(QWidget *window, xcb_connection_t *connection)
{
    const xcb_window_t id = window->winId();
    xcb_query_tree_reply_t *tree
        = xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr);
    const xcb_window_t root = tree ? tree->root : xcb_window_t(XCB_NONE);
    std::free(tree);
    if (root == XCB_NONE) {
        window->show();
        return;
    }
    const QList<uint32_t> supported
        = cardinals(connection, root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 1024);

    // The launcher's time of the click or key that started the program, in
    // the id's "_TIME" suffix; else now, which is after the user's last
    // action in the terminal or launcher that started it.
    xcb_timestamp_t userTime = XCB_CURRENT_TIME;
    if (!startupId.isEmpty()) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id,
            atom(connection, "_NET_STARTUP_ID"), atom(connection, "UTF8_STRING"), 8,
            uint32_t(startupId.size()), startupId.constData());
        const qsizetype at = startupId.lastIndexOf("_TIME");
        bool ok = false;
        const uint time = at < 0 ? 0 : startupId.mid(at + 5).toUInt(&ok);
        if (ok)
            userTime = time;
    }
    if (userTime == XCB_CURRENT_TIME)
        userTime = serverTime(root);
    if (userTime != XCB_CURRENT_TIME)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id,
            atom(connection, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1, &userTime);

    // Qt places the client area, with static gravity; the user sees the
    // frame, which is placed here instead.
    const QList<uint32_t> extents = frameExtents(connection, root, id, supported);
    centre(window, margins(window, extents));

    window->show();

    // GNOME's and KDE's window managers (mutter, metacity, kwin) give a
    // utility window no focus on their own when it maps. Asked on the
    // connection that mapped it, the request reaches the manager after the
    // map request, so the manager already manages the window.
    const xcb_atom_t active = atom(connection, "_NET_ACTIVE_WINDOW");
    if (supported.contains(active)) {
        const QList<uint32_t> current = cardinals(connection, root, active, XCB_ATOM_WINDOW, 1);
        // Source 1: an application's own request, timed by the user's action.
        const uint32_t data[5] = {1, userTime, current.isEmpty() ? 0 : current[0], 0, 0};
        sendToRoot(connection, root, id, active, 32, data,
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    } else {
        window->activateWindow();
    }
    if (!startupId.isEmpty())
        endStartupNotification(connection, root, id);
    xcb_flush(connection);
}

xcb_window_t selectionOwner(xcb_connection_t *connection, xcb_atom_t selection)
{
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
    std::free(reply);
    return owner;
}

// The freedesktop clipboard-manager hand-over: ask the owner of
// CLIPBOARD_MANAGER to SAVE_TARGETS, and watch whether it really fetches the
// copy. Owning that selection proves nothing: the X window manager of some
// Wayland compositors (sway's, for one) owns it and answers every save
// request at once without reading a byte.
class ClipboardHandOver : public QAbstractNativeEventFilter
{
public:
    explicit ClipboardHandOver(xcb_connection_t *connection) : m_connection(connection) { }

    ~ClipboardHandOver() override
    {
        if (m_requestor != XCB_NONE) {
            xcb_destroy_window(m_connection, m_requestor);
            xcb_flush(m_connection);
        }
    }

    // Whether a clipboard manager now holds the copy: it fetched the copy's
    // data and said it saved it, or it took the clipboard over.
    bool run()
    {
        m_clipboard = atom(m_connection, "CLIPBOARD");
        const xcb_atom_t manager = atom(m_connection, "CLIPBOARD_MANAGER");
        const xcb_atom_t saveTargets = atom(m_connection, "SAVE_TARGETS");
        m_targets = atom(m_connection, "TARGETS");
        m_timestamp = atom(m_connection, "TIMESTAMP");
        if (!m_clipboard || !manager || !saveTargets || !m_targets || !m_timestamp
            || selectionOwner(m_connection, manager) == XCB_NONE)
            return false;

        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_requestor = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_requestor, screen->root, 0, 0, 1, 1,
            0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        // The manager names the property it wrote the list of saved targets
        // to; the answer is all that counts, so any property will do.
        xcb_convert_selection(
            m_connection, m_requestor, manager, saveTargets, saveTargets, XCB_CURRENT_TIME);
        xcb_flush(m_connection);

        QEventLoop loop;
        m_loop = &loop;
        QClipboard *clipboard = QGuiApplication::clipboard();
        const QMetaObject::Connection taken = QObject::connect(
            clipboard, &QClipboard::changed, &loop, [clipboard, &loop](QClipboard::Mode mode) {
                if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
                    loop.quit();
            });
        // A manager that never answers is no manager; freedesktop's own
        // clients give up on it after a few seconds too.
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        qApp->installNativeEventFilter(this);
        loop.exec();
        qApp->removeNativeEventFilter(this);
        QObject::disconnect(taken);
        m_loop = nullptr;

        return !clipboard->ownsClipboard() || (m_saved && m_fetched);
    }

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        switch (event->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST: {
            // Qt answers it; what matters here is that someone asked for the
            // copy itself, not merely for the list of its formats.
            const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
            if (request->selection == m_clipboard && request->target != m_targets
                && request->target != m_timestamp)
                m_fetched = true;
            break;
        }
        case XCB_SELECTION_NOTIFY: {
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            if (notify->requestor == m_requestor && m_loop) {
                m_saved = notify->property != XCB_NONE;
                m_loop->quit();
                return true;
            }
            break;
        }
        }
        return false;
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_requestor = XCB_NONE;
    xcb_atom_t m_clipboard = XCB_NONE;
    xcb_atom_t m_targets = XCB_NONE;
    xcb_atom_t m_timestamp = XCB_NONE;
    QEventLoop *m_loop = nullptr;
    bool m_saved = false;
    bool m_fetched = false;
};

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
        [](void *offered, wl_registry *, uint32_t, const char *interface, uint32_t) {
            if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
                *static_cast<bool *>(offered) = true;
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

// Set where the applet draws its own caption: on Wayland, where the
// compositor draws no frames and Qt has been told not to draw its own.
bool ownCaption = false;

// The title bar that the applet draws for itself: the icon, the title and a
// close box. Qt 6.4's own Wayland frame would offer minimise and maximise
// buttons to a fixed-size tool window, whatever its flags say.
class TitleBar : public QWidget
{
public:
    explicit TitleBar(QWidget *window) : QWidget(window)
    {
        setObjectName(QStringLiteral("titleBar"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 0, 2, 0);
        layout->setSpacing(6);

        auto *icon = new QLabel(this);
        icon->setPixmap(window->windowIcon().pixmap(16, 16));
        layout->addWidget(icon);

        auto *title = new QLabel(window->windowTitle(), this);
        title->setTextFormat(Qt::PlainText);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        layout->addWidget(title, 1);

        auto *close = new QToolButton(this);
        close->setObjectName(QStringLiteral("closeButton"));
        close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
        close->setAutoRaise(true);
        close->setToolTip(QStringLiteral("Close"));
        close->setAccessibleName(QStringLiteral("Close"));
        // The keys stay with the calendar.
        close->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(close);
        connect(close, &QToolButton::clicked, window, &QWidget::close);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Only the compositor may move a Wayland window, and only on the
        // press that starts the drag.
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemMove();
    }
};

// The window that carries the caption above the applet's window, which
// keeps its own size and layout as a child.
class CaptionedWindow : public QWidget
{
public:
    explicit CaptionedWindow(QWidget *content)
        : QWidget(nullptr, content->windowFlags()), m_content(content)
    {
        setWindowTitle(content->windowTitle());
        setAccessibleDescription(content->accessibleDescription());
        setWindowIcon(content->windowIcon());

        auto *caption = new TitleBar(this);
        const int height = std::max(28, caption->sizeHint().height());
        caption->setGeometry(0, 0, content->width(), height);

        // Reparenting drops the focus the content gave its calendar.
        QWidget *focus = content->focusWidget();
        content->setParent(this);
        content->move(0, height);
        setFixedSize(content->width(), height + content->height());
        if (focus)
            focus->setFocus();
        content->installEventFilter(this);
    }

protected:
    // The compositor's close request, or the close box: the content decides,
    // exactly as it does for the window manager's close request on X11.
    void closeEvent(QCloseEvent *event) override { event->setAccepted(m_content->close()); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The content closed itself (Esc): the window goes with it.
        if (watched == m_content && event->type() == QEvent::HideToParent)
            hide();
        return false;
    }

private:
    QWidget *m_content;
};

} // namespace

namespace Desktop {

void prepareWayland()
{
    // Qt 6.4 decides whether it may draw frames by loading its EGL buffer
    // integration, which initialises Mesa (libLLVM alone is over 40 MB
    // resident), even where the compositor draws the frame and the window
    // itself is painted in software. Only Qt's own frames need it.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if ((!platform.isEmpty() && !platform.startsWith("wayland"))
        || !qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION"))
        return;
    // Where the compositor draws no frames, the applet draws its own
    // caption instead of Qt's, which keeps EGL out there too.
    ownCaption = !compositorDrawsFrames();
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
}

void takeStartupId()
{
    startupId = qgetenv("DESKTOP_STARTUP_ID");
    qunsetenv("DESKTOP_STARTUP_ID");
}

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

void showMainWindow(QWidget *window)
{
    if (ownCaption && QGuiApplication::platformName() == QLatin1String("wayland")) {
        // Lives as long as the process: the window ends it.
        (new CaptionedWindow(window))->show();
        releaseProbe();
        return;
    }
    // The offscreen platform answers for X11 too, with no connection.
    const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection()) {
        showOnX11(window, x11->connection());
    } else {
        centre(window, QMargins());
        window->show();
    }
    // Qt's own connection is up by now.
    releaseProbe();
}

int keepCopyAfterClose(int status)
{
    // A copy lives only as long as its owner, on X11 and on Wayland alike.
    // Hand it to a clipboard manager that really takes it; else go on
    // serving it without a window until another program takes the
    // clipboard (or, on Wayland, the compositor goes away).
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (status == 0 && clipboard->ownsClipboard()) {
        const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 && ClipboardHandOver(x11->connection()).run()) {
            // The manager serves the copy from here on. Letting go of the
            // clipboard also keeps Qt from handing it over a second time as
            // it shuts down.
            if (clipboard->ownsClipboard())
                clipboard->clear();
        } else if (clipboard->ownsClipboard()) {
            QObject::connect(clipboard, &QClipboard::changed, [clipboard](QClipboard::Mode mode) {
                if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
                    QCoreApplication::quit();
            });
            status = QCoreApplication::exec();
        }
    }
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        // Qt 6.4's Wayland plugin can hang for good while it takes its
        // connection down: its event thread waits for a read that the main
        // thread prepared and never finishes. Nothing is left to keep by
        // now, so the process ends without that teardown.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

} // namespace Desktop
