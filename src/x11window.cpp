#include "x11window.h"

#include "displayprobe.h"
#include "xcbatoms.h"

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// The launcher's startup-notification id, taken out of the environment.
QByteArray startupId;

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
    xcb_connection_t *connection = DisplayProbe::x11Connection();
    if (!connection)
        return XCB_CURRENT_TIME;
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
    // X11 window ids are 32 bits wide; Qt hands them out as WId.
    const auto id = xcb_window_t(window->winId());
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

} // namespace

namespace X11Window {

void takeStartupId()
{
    startupId = qgetenv("DESKTOP_STARTUP_ID");
    qunsetenv("DESKTOP_STARTUP_ID");
}

void show(QWidget *window, xcb_connection_t *connection)
{
    showOnX11(window, connection);
}

void centre(QWidget *window)
{
    ::centre(window, QMargins());
}

} // namespace X11Window
