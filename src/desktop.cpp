#include "desktop.h"

#include "caption.h"
#include "displayprobe.h"
#include "waylandsession.h"
#include "x11clipboard.h"
#include "x11window.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Set where the applet draws its own caption: on Wayland, where the
// compositor draws no frames and Qt has been told not to draw its own.
bool ownCaption = false;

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
    if (qobject_cast<CaptionedWindow *>(window)) {
        passMessagesOn();
        window->show();
        return;
    }
    // The offscreen platform answers for X11 too, with no connection.
    const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection()) {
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
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (status == 0 && clipboard->ownsClipboard()) {
        const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 && X11Clipboard::handOver(x11->connection())) {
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
