#include "desktop.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <wayland-client.h>
#include <xcb/xcb.h>

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return atom;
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
        m_clipboard = internAtom(m_connection, "CLIPBOARD");
        const xcb_atom_t manager = internAtom(m_connection, "CLIPBOARD_MANAGER");
        const xcb_atom_t saveTargets = internAtom(m_connection, "SAVE_TARGETS");
        m_targets = internAtom(m_connection, "TARGETS");
        m_timestamp = internAtom(m_connection, "TIMESTAMP");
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

// Whether the Wayland compositor offers to draw the frames of windows
// (xdg-decoration), as sway and KDE do; GNOME and weston do not.
bool compositorDrawsFrames()
{
    wl_display *display = wl_display_connect(nullptr);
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
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &offered);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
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

bool displayReachable()
{
    // Qt aborts with a core dump when it finds no display; say so plainly
    // instead. Platforms other than X11 and Wayland are left to Qt.
    const auto reachable = [] {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
            return true;

        if (!platform.startsWith("xcb")) {
            const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
            if (!wayland.isEmpty()) {
                const QByteArray socket = wayland.startsWith('/')
                    ? wayland
                    : qgetenv("XDG_RUNTIME_DIR") + '/' + wayland;
                if (QFile::exists(QString::fromLocal8Bit(socket)))
                    return true;
            }
        }
        if (!platform.startsWith("wayland") && qEnvironmentVariableIsSet("DISPLAY")) {
            xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
            const bool ok = xcb_connection_has_error(connection) == 0;
            xcb_disconnect(connection);
            return ok;
        }
        return false;
    };
    if (reachable())
        return true;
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
        return;
    }
    window->show();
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
