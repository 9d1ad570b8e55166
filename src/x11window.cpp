#include "x11window.h"

#include "displayprobe.h"
#include "xcbatoms.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QList>
#include <QMargins>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <xcb/xcb.h>

namespace {

// The atoms that showing the window needs, asked for in one round trip.
struct WindowAtoms
{
    xcb_atom_t managerCheck, supported, desktopFile, utf8String, requestExtents, frameExtents,
        startupBegin, startupMore;
};

WindowAtoms windowAtoms(xcb_connection_t *connection)
{
    static const char *const names[] = {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED",
        "_KDE_NET_WM_DESKTOP_FILE", "UTF8_STRING", "_NET_REQUEST_FRAME_EXTENTS",
        "_NET_FRAME_EXTENTS", "_NET_STARTUP_INFO_BEGIN", "_NET_STARTUP_INFO"};
    const auto a = atoms(connection, names);
    return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]};
}

// The launcher's startup-notification id, taken out of the environment.
// Qt's xcb plugin would take it out itself, inside QApplication, while the
// font configuration's thread reads the environment.
QByteArray startupId;

// Up to count 32-bit values of a window's property; none where the window
// is gone. The error is taken here, not left to Qt's event queue.
QList<uint32_t> cardinals(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
    xcb_atom_t type, uint32_t count)
{
    QList<uint32_t> values;
    xcb_generic_error_t *error = nullptr;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, false, window, property, type, 0, count), &error);
    std::free(error);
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

// Waits on the probe's connection, which Qt's reader thread leaves alone,
// for a change of the window's property, up to the deadline; returns
// whether it came.
bool waitForPropertyChange(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, QDeadlineTimer deadline)
{
    pollfd descriptor {xcb_get_file_descriptor(connection), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            const bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                && notify->window == window && notify->atom == property;
            std::free(event);
            if (found)
                return true;
        }
        if (xcb_connection_has_error(connection) || deadline.hasExpired()
            || poll(&descriptor, 1, int(deadline.remainingTime())) <= 0)
            return false;
    }
}

// Whether a window manager runs: EWMH's _NET_SUPPORTING_WM_CHECK on the root
// names a window that names itself. A manager that died leaves its root
// properties behind, _NET_SUPPORTED included, and nobody to honour them.
bool liveManager(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t check)
{
    const QList<uint32_t> named = cardinals(connection, root, check, XCB_ATOM_WINDOW, 1);
    return !named.isEmpty() && named.first() != XCB_NONE
        && cardinals(connection, named.first(), check, XCB_ATOM_WINDOW, 1) == named;
}

// The frame's extents (left, right, top, bottom) that the window manager
// will give the window, asked for before it is mapped so that the frame can
// be placed once, without a visible jump. Empty where the manager does not
// answer the request (KWin neither lists nor answers it).
QList<uint32_t> frameExtents(xcb_window_t root, xcb_window_t window,
    const QList<uint32_t> &supported, xcb_atom_t request, xcb_atom_t extents)
{
    xcb_connection_t *probe = DisplayProbe::x11Connection();
    if (!probe || !supported.contains(request))
        return {};
    // Event masks are each client's own: the probe's does not disturb Qt's.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(probe, window, XCB_CW_EVENT_MASK, &mask);
    const uint32_t none[5] = {};
    sendToRoot(probe, root, window, request, 32, none,
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    xcb_flush(probe);
    // The manager answers within milliseconds, but a loaded machine has
    // been seen to take over a second. Moved after mapping, the window
    // would jump, and some managers then place the frame where the client
    // was asked to go.
    waitForPropertyChange(probe, window, extents, QDeadlineTimer(3000));
    const QList<uint32_t> values = cardinals(probe, window, extents, XCB_ATOM_CARDINAL, 4);
    return values.size() == 4 ? values : QList<uint32_t>();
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

// Asks the window manager to centre the frame where the client is centred,
// whatever the frame's extents: ICCCM's centre gravity keeps the centre of
// the frame where the client's centre was asked to go. Qt writes static
// gravity, which places the client area and lets the frame hang below it.
// For managers that say nothing of their frames before the map (KWin);
// openbox keeps the frame's corner where the client was asked to go.
void setCentreGravity(xcb_connection_t *connection, xcb_window_t window)
{
    enum { Flags, Fields = 18, WinGravity = 17 };
    constexpr uint32_t programPosition = 1 << 2;
    constexpr uint32_t winGravityGiven = 1 << 9;
    QList<uint32_t> hints = cardinals(connection, window, XCB_ATOM_WM_NORMAL_HINTS,
        XCB_ATOM_WM_SIZE_HINTS, Fields);
    hints.resize(Fields);
    hints[Flags] |= programPosition | winGravityGiven;
    hints[WinGravity] = XCB_GRAVITY_CENTER;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
        XCB_ATOM_WM_SIZE_HINTS, 32, Fields, hints.constData());
}

// Startup notification's "remove" message, in the 20-byte pieces that the
// freedesktop specification sends it in: the launcher stops its busy cursor.
void endStartupNotification(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window,
    xcb_atom_t begin, xcb_atom_t more)
{
    QByteArray quoted;
    for (const char c : std::as_const(startupId)) {
        if (c == ' ' || c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    QByteArray message = "remove: ID=" + quoted;
    message += '\0';
    for (qsizetype at = 0; at < message.size(); at += 20) {
        char piece[20] = {};
        std::memcpy(
            piece, message.constData() + at, size_t(qMin<qsizetype>(20, message.size() - at)));
        sendToRoot(connection, root, window, at == 0 ? begin : more, 8, piece,
            XCB_EVENT_MASK_PROPERTY_CHANGE);
    }
}

// Places the window so that its frame, of the margins given, is centred on
// the screen's available area; where the frame is wider or taller than the
// area, its left or top edge is aligned with the area's instead, which keeps
// the title bar where the user can grab it.
void centre(QWidget *window, QMargins frame)
{
    const QRect available = window->screen()->availableGeometry();
    QRect outer = QStyle::alignedRect(
        Qt::LeftToRight, Qt::AlignCenter, window->size().grownBy(frame), available);
    outer.moveTo(qMax(outer.left(), available.left()), qMax(outer.top(), available.top()));
    window->move(outer.topLeft() + QPoint(frame.left(), frame.top()));
}

void showOnX11(QWidget *window, xcb_connection_t *connection)
{
    // X11 window ids are 32 bits wide; Qt hands them out as WId.
    const auto id = xcb_window_t(window->winId());
    const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(connection, id);
    const WindowAtoms names = windowAtoms(connection);
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, treeCookie, nullptr);
    const xcb_window_t root = tree ? tree->root : xcb_window_t(XCB_NONE);
    std::free(tree);
    if (root == XCB_NONE) {
        window->show();
        return;
    }
    const bool managed = liveManager(connection, root, names.managerCheck);
    const QList<uint32_t> supported = managed
        ? cardinals(connection, root, names.supported, XCB_ATOM_ATOM, 1024)
        : QList<uint32_t>();

    // KDE's task manager finds the window's desktop entry, and with it the
    // icon it shows, by this; Qt 6.4 does not set it. (GNOME Shell goes by
    // WM_CLASS, which the entry's StartupWMClass names.)
    const QByteArray desktopFile = QGuiApplication::desktopFileName().toUtf8();
    if (!desktopFile.isEmpty())
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id,
            names.desktopFile, names.utf8String, 8,
            uint32_t(desktopFile.size()), desktopFile.constData());

    const QList<uint32_t> extents
        = frameExtents(root, id, supported, names.requestExtents, names.frameExtents);
    centre(window, margins(window, extents));
    if (extents.isEmpty()) {
        // Qt writes its size hints once more as it maps the window, with
        // static gravity. The grab keeps the manager from reading them (or
        // anything else) before they say centre gravity; it lasts a few
        // requests, all on this connection.
        xcb_grab_server(connection);
        window->show();
        setCentreGravity(connection, id);
        xcb_ungrab_server(connection);
        xcb_flush(connection);
    } else {
        window->show();
    }
    // A normal window has the focus once mapped, from every manager tested
    // (focus-stealing prevention included); nothing more is asked for.
    // Where no manager lives, Qt may still read a dead one's _NET_SUPPORTED
    // and ask that nobody for the activation; the focus is then the
    // window's own to take. Without a manager the map is done by now.
    if (!managed) {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }

    if (!startupId.isEmpty())
        endStartupNotification(connection, root, id, names.startupBegin, names.startupMore);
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

bool centre(QWidget *window)
{
    if (!window->screen())
        return false;
    ::centre(window, QMargins());
    return true;
}

} // namespace X11Window
