#include "x11clipboard.h"

#include "xcbatoms.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <cstdlib>
#include <tuple>
#include <xcb/xcb.h>

namespace {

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
        static const char *const names[]
            = {"CLIPBOARD", "TARGETS", "TIMESTAMP", "CLIPBOARD_MANAGER", "SAVE_TARGETS"};
        std::tie(m_clipboard, m_targets, m_timestamp, m_manager, m_saveTargets)
            = std::tuple_cat(atoms(m_connection, names));
        if (!m_clipboard || !m_manager || !m_saveTargets || !m_targets || !m_timestamp)
            return false;
        const xcb_window_t managerWindow = selectionOwner(m_connection, m_manager);
        if (managerWindow == XCB_NONE)
            return false;
        // Every window of a client carries the client's own id bits, those
        // outside the resource-id mask that the server hands each client.
        m_clientBits = ~xcb_get_setup(m_connection)->resource_id_mask;
        m_managerClient = managerWindow & m_clientBits;

        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_requestor = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_requestor, screen->root, 0, 0, 1, 1,
            0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        // The manager names the property it wrote the list of saved targets
        // to; the answer is all that counts, so any property will do.
        xcb_convert_selection(
            m_connection, m_requestor, m_manager, m_saveTargets, m_saveTargets, XCB_CURRENT_TIME);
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
            // Qt answers it; what matters here is that the manager itself
            // asked for the copy, not merely for the list of its formats.
            // Anyone else may read the copy meanwhile, as any time.
            const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
            if (request->selection == m_clipboard && request->target != m_targets
                && request->target != m_timestamp
                && (request->requestor & m_clientBits) == m_managerClient)
                m_fetched = true;
            break;
        }
        case XCB_SELECTION_NOTIFY: {
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            if (notify->requestor == m_requestor && notify->selection == m_manager
                && notify->target == m_saveTargets && m_loop) {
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
    xcb_atom_t m_manager = XCB_NONE;
    xcb_atom_t m_saveTargets = XCB_NONE;
    uint32_t m_clientBits = 0;
    uint32_t m_managerClient = 0;
    QEventLoop *m_loop = nullptr;
    bool m_saved = false;
    bool m_fetched = false;
};

// Whether the window is one of this connection's own: a client's windows
// all carry its id bits, those outside the resource-id mask.
bool ownWindow(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    return (window & ~setup->resource_id_mask) == (setup->resource_id_base & ~setup->resource_id_mask);
}

// Lets go of the clipboard once a manager holds the copy, which also keeps
// Qt from handing it over a second time as it shuts down. The manager may
// take the clipboard at any moment, and Qt, asked to let go of what is no
// longer its own, complains on stderr; the grab keeps the answer to "whose
// is it" true until Qt has let go.
void letGo(xcb_connection_t *connection)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->ownsClipboard())
        return;
    xcb_grab_server(connection);
    const bool ours = ownWindow(connection, selectionOwner(connection, atom(connection, "CLIPBOARD")));
    if (ours)
        clipboard->clear();
    xcb_ungrab_server(connection);
    xcb_flush(connection);
    if (ours || !clipboard->ownsClipboard())
        return;
    // Taken over: the server has told Qt so, and Qt is about to hear it.
    QEventLoop loop;
    QObject::connect(clipboard, &QClipboard::changed, &loop, [clipboard, &loop](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
            loop.quit();
    });
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
}

// Refuses a MULTIPLE request whose list of target and property pairs holds
// an odd number of atoms, as ICCCM lets an owner refuse any request. Qt 6.4
// copies such a list into a buffer one atom too short (a heap overflow that
// any local client can cause), so Qt must never see it.
class MalformedRequestGuard : public QAbstractNativeEventFilter
{
public:
    explicit MalformedRequestGuard(xcb_connection_t *connection)
        : m_connection(connection), m_multiple(atom(connection, "MULTIPLE"))
    {
    }

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
        if (m_multiple == XCB_NONE || request->target != m_multiple
            || request->property == XCB_NONE)
            return false;
        // Its length alone: bytes_after of an empty read.
        xcb_generic_error_t *error = nullptr;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, false, request->requestor, request->property,
                XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
            &error);
        std::free(error);
        const bool malformed = reply && reply->format == 32 && reply->bytes_after % 8 != 0;
        std::free(reply);
        if (!malformed)
            return false;
        xcb_selection_notify_event_t refusal {};
        refusal.response_type = XCB_SELECTION_NOTIFY;
        refusal.time = request->time;
        refusal.requestor = request->requestor;
        refusal.selection = request->selection;
        refusal.target = request->target;
        refusal.property = XCB_NONE;
        xcb_send_event(m_connection, false, request->requestor, XCB_EVENT_MASK_NO_EVENT,
            reinterpret_cast<const char *>(&refusal));
        xcb_flush(m_connection);
        return true;
    }

private:
    xcb_connection_t *m_connection;
    xcb_atom_t m_multiple;
};

} // namespace

void X11Clipboard::guard(xcb_connection_t *connection)
{
    static MalformedRequestGuard guard(connection);
    qApp->installNativeEventFilter(&guard);
}

bool X11Clipboard::handOver(xcb_connection_t *connection)
{
    if (!ClipboardHandOver(connection).run())
        return false;
    letGo(connection);
    return true;
}
