#include "x11clipboard.h"

#include "xcbatoms.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <cstdlib>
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

} // namespace

bool X11Clipboard::handOver(xcb_connection_t *connection)
{
    return ClipboardHandOver(connection).run();
}
