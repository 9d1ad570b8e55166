#include "calwin.h"
#include "caption.h"
#include "desktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <malloc.h>
#include <optional>
#include <thread>

// The window icon, from the same drawing as the installed icon files. Read
// from XPM data, it needs no image-format plugin.
#include "dayvane-16.xpm"
#include "dayvane-32.xpm"

int main(int argc, char *argv[])
{
    // glibc gives a thread that allocates an arena of its own, whose pages
    // stay with the process after the thread is gone: the font thread's
    // would hold the configuration's freed parse memory for the whole run.
    // The applet allocates little, and seldom from two threads at once (Qt's
    // D-Bus thread is the other), so one arena serves it. Set before any
    // thread starts, and through mallopt, not the environment.
    mallopt(M_ARENA_MAX, 1);

    // Every environment write comes before the first thread: getenv takes no
    // lock, and fontconfig and expat read the environment on the thread
    // below. Nothing here takes text, so no input method plugin needs loading.
    qputenv("QT_IM_MODULE", "none");
    if (!Desktop::prepare(argc, argv))
        return EXIT_FAILURE;

    // Loading the font configuration is the longest single step of a start.
    // Qt would do it on this thread when the window first asks for a font;
    // done on another core, it overlaps the connection to the display.
    // fontconfig is thread-safe, and the thread is joined before any widget.
    std::jthread fontConfiguration(FcInit);

    QApplication app(argc, argv);
    // The application name, not a display name: Qt would append a display
    // name to every window title.
    QApplication::setApplicationName(QStringLiteral("Ordwyn Dayvane"));
    QApplication::setApplicationVersion(QStringLiteral(DAYVANE_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Ordwyn Systems"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.ordwyn.Dayvane"));
    QIcon icon;
    for (const char *const *xpm : {dayvane_16, dayvane_32})
        icon.addPixmap(QPixmap::fromImage(QImage(xpm)));
    QApplication::setWindowIcon(icon);

    fontConfiguration.join();
    TfrmCal window;
    std::optional<CaptionedWindow> captioned;
    if (Desktop::needsOwnCaption())
        captioned.emplace(&window);
    Desktop::showMainWindow(captioned ? static_cast<QWidget *>(&*captioned) : &window);
    return Desktop::keepCopyAfterClose(app.exec());
}
