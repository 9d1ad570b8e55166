#include "desktop.h"

#include "caption.h"
#include "displayprobe.h"
#include "waylandsession.h"
#include "x11clipboard.h"
#include "x11window.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// Set where the applet draws its own caption: on Wayland, where the
// compositor draws no frames and Qt has been told not to draw its own.
bool ownCaption = false;

// SIGTERM and SIGHUP, which a session sends its programs as it ends, end the
// applet as closing the window does, the copy handed over. The handler only
// writes to this pipe; the event loop reads it.
int sessionEndPipe[2] = {-1, -1};

bool sessionEnding = false;

extern "C" void onSessionEnd(int)
{
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(sessionEndPipe[1], &byte, 1);
    errno = saved;
}

void catchSessionEnd()
{
    if (pipe2(sessionEndPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onSessionEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP}) {
        struct sigaction before {};
        sigaction(signal, &action, &before);
        // Started with nohup, or by anything else that wants SIGHUP ignored.
        if (before.sa_handler == SIG_IGN)
            sigaction(signal, &before, nullptr);
    }
}

// From the first event loop on: a session's end closes the window, or ends
// the serving of the copy without one. A hand-over under way goes on to its
// end, as the manager may be fetching the copy: quit() ends the application's
// own event loop alone, never the hand-over's.
void watchSessionEnd(QWidget *window)
{
    if (sessionEndPipe[0] < 0)
        return;
    auto *notifier = new QSocketNotifier(sessionEndPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [window = QPointer(window)] {
        char bytes[16];
        while (read(sessionEndPipe[0], bytes, sizeof bytes) > 0) { }
        sessionEnding = true;
        if (window && window->isVisible())
            window->close();
        else
            QCoreApplication::quit();
    });
}

// The platform Qt starts on, for the line that says it could not.
QByteArray platformName;

// Qt's messages while the platform starts. A platform that cannot start
// here (eglfs without a GPU device, linuxfb without a framebuffer) says why
// in several lines and then aborts, or goes on with no screen; the applet
// says it in one line and ends with status 1.
struct HeldMessage {
    QtMsgType type;
    const char *category;
    QString text;
};
// Qt may log from any of its threads.
std::mutex heldLock;
QList<HeldMessage> heldMessages;
QtMessageHandler passedOn = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "dayvane: cannot start on the Qt platform \"%s\": %s\n",
            platformName.constData(), qPrintable(text.section(QLatin1Char('\n'), 0, 0)));
        // Half-built as Qt is, nothing is left to tear down.
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
    const std::lock_guard lock(heldLock);
    heldMessages.append({type, context.category, text});
}

void passMessagesOn()
{
    if (!passedOn)
        return;
    qInstallMessageHandler(passedOn);
    const std::lock_guard lock(heldLock);
    for (const HeldMessage &message : std::as_const(heldMessages))
        passedOn(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category),
            message.text);
    heldMessages.clear();
}

} // namespace

namespace Desktop {

bool prepare(int argc, char **argv)
{
    catchSessionEnd();
    const QByteArray platform = DisplayProbe::choosePlatform(argc, argv);
    if (platform.isEmpty())
        return false;
    platformName = platform;
    passedOn = qInstallMessageHandler(holdMessage);
    if (platform.startsWith("wayland")) {
        WaylandSession::takeStartupId();
        ownCaption = WaylandSession::prepare();
    } else {
        X11Window::takeStartupId();
    }
    return true;
}

bool needsOwnCaption()
{
    return ownCaption && QGuiApplication::platformName() == QLatin1String("wayland");
}

void showMainWindow(QWidget *window)
{
    watchSessionEnd(window);
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        WaylandSession::commitAfterActivation(window);
    if (qobject_cast<CaptionedWindow *>(window)) {
        passMessagesOn();
        window->show();
        return;
    }
    // The offscreen platform answers for X11 too, with no connection.
    const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection()) {
        X11Clipboard::guard(x11->connection());
        X11Window::show(window, x11->connection());
    } else if (X11Window::centre(window)) {
        window->show();
    } else {
        std::fprintf(stderr, "dayvane: cannot start on the Qt platform \"%s\": it has no screen\n",
            platformName.constData());
        // The platform started only half: its teardown is not to be trusted
        // (linuxfb's leaves its input devices' memory behind).
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
    passMessagesOn();
    // Qt's own connection is up by now.
    DisplayProbe::release();
}

int keepCopyAfterClose(int status)
{
    // A copy lives only as long as its owner, on X11 and on Wayland alike.
    // Hand it to a clipboard manager that really takes it; else go on
    // serving it without a window until another program takes the
    // clipboard (or, on Wayland, the compositor goes away).
    // A session that ends meanwhile ends the serving, once the copy has
    // been offered to the manager once more: it may have started since.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (status == 0 && clipboard->ownsClipboard()) {
        const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!(x11 && X11Clipboard::handOver(x11->connection())) && clipboard->ownsClipboard()
            && !sessionEnding) {
            QObject::connect(clipboard, &QClipboard::changed, [clipboard](QClipboard::Mode mode) {
                if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
                    QCoreApplication::quit();
            });
            status = QCoreApplication::exec();
            if (sessionEnding && x11 && clipboard->ownsClipboard())
                X11Clipboard::handOver(x11->connection());
        }
    }
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        // Qt 6.4's Wayland plugin can hang for good while it takes its
        // connection down: its event thread waits for a read that the main
        // thread prepared and never finishes. Without this, 3 of 4 runs of
        // e2e_wayland hung on Qt 6.4.2, most in its ten starts that end at
        // once on Esc. Nothing is left to keep by now, so the process ends
        // without that teardown. A newer Qt is trusted to tear down cleanly;
        // e2e_wayland tells whether it does.
        std::fflush(nullptr);
        std::_Exit(status);
    }
#endif
    return status;
}

} // namespace Desktop
