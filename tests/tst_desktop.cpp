/*
 * Starts an X server process and a libwayland compositor thread beside sockets in a temporary
 * runtime folder. It then checks how DisplayProbe picks a Qt platform from environment variables
 * and argv, what it writes back so that Qt starts on that choice, and that it holds an X
 * connection only when it picks xcb. initTestCase must run first, because it fills in the X
 * display name and the live, silent and stale Wayland sockets that the data rows name by short
 * keys; cleanupTestCase stops them. The other slots check Desktop::showMainWindow,
 * CaptionedWindow's accessible frame, and the atoms helper against interning one name at a time.
 */
#include "caption.h"
#include "desktop.h"
#include "displayprobe.h"
#include "xcbatoms.h"

#include <QAccessible>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <wayland-server-core.h>

namespace {

// A compositor's socket, as far as the probe can see one: listening, or, for
// a compositor that crashed, a socket file that nobody listens on any more.
// Returns the listening descriptor, or -1.
int makeSocket(const QString &path, bool listening)
{
    // The path goes in as the local 8-bit file name encoding, which is the form the kernel's
    // socket address takes.
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path must hold the name and a terminating zero, which the zero-initialised address
    // already supplies, so a name as long as the field or longer is refused rather than cut short.
    if (size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // SOCK_CLOEXEC keeps this descriptor out of any child process that the test starts.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding is what creates the socket file. When listening is false the short circuit skips
    // listen, the descriptor is closed and the file is left behind, so a later connect on it is
    // refused. A backlog of 4 lets the silent listener queue a connection without ever calling
    // accept.
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || !listening
        || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A Wayland compositor as far as the probe asks it: libwayland's server side,
// answering the registry's round trip on a thread of its own.
class Compositor
{
public:
    // The listening descriptor is handed to the display. wl_display_add_socket_fd returns 0 on
    // success, and the event loop thread is started only then, so isRunning tells whether the
    // socket was taken.
    explicit Compositor(int listening)
    {
        display = wl_display_create();
        if (wl_display_add_socket_fd(display, listening) == 0)
            loop = std::thread(wl_display_run, display);
    }
    // The loop must be told to stop and then joined before the display is destroyed, because
    // wl_display_run keeps using the display until wl_display_terminate makes it return.
    ~Compositor()
    {
        if (loop.joinable()) {
            wl_display_terminate(display);
            loop.join();
        }
        wl_display_destroy(display);
    }
    // Joinable only when the constructor started the loop thread.
    bool isRunning() const { return loop.joinable(); }

private:
    wl_display *display = nullptr;
    std::thread loop;
};

} // namespace

// All rows share one X server, one compositor and one runtime folder, which are set up once per
// run rather than once per row.
class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void choosePlatform_data();
    void choosePlatform();
    void showMainWindowWithoutX11();
    void captionedWindow();
    void atomsAskedTogether_data();
    void atomsAskedTogether();

private:
    QProcess xServer;
    // The display name with its leading colon: if the server prints 1, this holds ":1".
    QByteArray liveDisplay;
    // Set as XDG_RUNTIME_DIR for every row, so the bare wayland-* names in the data resolve to
    // sockets inside it; the folder and its sockets are removed when the test object goes.
    QTemporaryDir runtimeDir;
    std::unique_ptr<Compositor> compositor;
    // Stays open until cleanupTestCase so that the silent socket keeps listening; it is -1 until
    // initTestCase opens it.
    int silentListener = -1;
};

void TestDesktop::initTestCase()
{
    // -displayfd 1 makes the server choose a free display number and write it to its standard
    // output; -nolisten tcp keeps it to local sockets.
    xServer.start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp")});
    QVERIFY2(xServer.waitForStarted(), "Xvfb did not start");
    // The number is written only once the server is ready, so this waits up to ten seconds for
    // that line.
    QTRY_VERIFY_WITH_TIMEOUT(xServer.canReadLine(), 10000);
    liveDisplay = ':' + xServer.readLine().trimmed();

    QVERIFY(runtimeDir.isValid());
    const int listening = makeSocket(runtimeDir.filePath(QStringLiteral("wayland-live")), true);
    QVERIFY(listening >= 0);
    compositor = std::make_unique<Compositor>(listening);
    QVERIFY(compositor->isRunning());
    // Takes the connection into its backlog and never answers: a stopped
    // compositor, or a listener that is none.
    silentListener = makeSocket(runtimeDir.filePath(QStringLiteral("wayland-silent")), true);
    QVERIFY(silentListener >= 0);
    // With listening false the return value is always -1, so it is not kept; only the socket file
    // left behind is used, and the next check confirms that it exists.
    makeSocket(runtimeDir.filePath(QStringLiteral("wayland-stale")), false);
    QVERIFY(QFile::exists(runtimeDir.filePath(QStringLiteral("wayland-stale"))));
}

void TestDesktop::cleanupTestCase()
{
    // The compositor goes first, so its loop thread is joined before its display is destroyed.
    compositor.reset();
    close(silentListener);
    xServer.terminate();
    xServer.waitForFinished();
}

void TestDesktop::choosePlatform_data()
{
    // A null QByteArray in an environment column unsets that variable, while a non-null one sets
    // it; the set lambda in choosePlatform makes this choice. The none constant below is
    // default-constructed, so it is null.
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<QByteArray>("desktop");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("chosen");

    // "live" stands for the test's X server; wayland-* names are sockets in
    // the runtime folder: live listens, stale does not, missing is not there.
    // An empty choice: no display is reachable.
    const QByteArray none;
    const QByteArray xcb("xcb");
    const QByteArray wayland("wayland");
    const QByteArray live("live");
    const QByteArray waylandLive("wayland-live");
    const QByteArray stale("wayland-stale");
    const QStringList noArguments;
    QTest::newRow("an X server that is there")
        << xcb << none << none << live << none << noArguments << xcb;
    QTest::newRow("no display at all") << none << none << none << none << none << noArguments << none;
    QTest::newRow("DISPLAY names a server that is not there")
        << xcb << none << none << QByteArray(":65099") << none << noArguments << none;
    QTest::newRow("wayland;xcb with only DISPLAY set: Qt falls back to X11")
        << QByteArray("wayland;xcb") << none << none << live << none << noArguments << xcb;
    QTest::newRow("xcb with options after a colon")
        << QByteArray("xcb:nograb") << none << none << live << none << noArguments << xcb;
    QTest::newRow("a platform list with nothing reachable")
        << QByteArray("wayland;xcb") << none << none << none << stale << noArguments << none;
    QTest::newRow("a Wayland compositor that listens")
        << wayland << none << none << none << waylandLive << noArguments << wayland;
    // "/full path" is a key that choosePlatform replaces with the absolute path of the live
    // socket, so WAYLAND_DISPLAY then carries a slash instead of a bare name.
    QTest::newRow("a Wayland socket by its full path")
        << wayland << none << none << none << QByteArray("/full path") << noArguments << wayland;
    QTest::newRow("a stale Wayland socket that nobody listens on")
        << wayland << none << none << live << stale << noArguments << none;
    QTest::newRow("a missing Wayland socket")
        << wayland << none << none << none << QByteArray("wayland-missing") << noArguments << none;
    // A null wayland column unsets WAYLAND_DISPLAY, and the runtime folder holds no wayland-0
    // socket.
    QTest::newRow("unset WAYLAND_DISPLAY means wayland-0, which is missing")
        << wayland << none << none << none << none << noArguments << none;
    QTest::newRow("a stale Wayland socket, then X11 in the list")
        << QByteArray("wayland-egl;xcb") << none << none << live << stale << noArguments << xcb;
    QTest::newRow("a Wayland session with no compositor falls back to X11")
        << none << wayland << none << live << stale << noArguments << xcb;
    QTest::newRow("WAYLAND_DISPLAY alone leads to the compositor")
        << none << none << none << none << waylandLive << noArguments << wayland;
    QTest::newRow("a stale WAYLAND_DISPLAY falls back to X11")
        << none << none << none << live << stale << noArguments << xcb;
    QTest::newRow("a Wayland session with neither")
        << none << wayland << none << none << stale << noArguments << none;
    QTest::newRow("a platform other than X11 and Wayland is left to Qt")
        << QByteArray("offscreen") << none << none << none << none << noArguments
        << QByteArray("offscreen");
    QTest::newRow("-platform on the command line comes before QT_QPA_PLATFORM")
        << xcb << none << none << none << none
        << QStringList {QStringLiteral("-platform"), QStringLiteral("offscreen")}
        << QByteArray("offscreen");
    // The argument "live" is replaced with the live display name in argv, and it must win over
    // DISPLAY, which names an unreachable server.
    QTest::newRow("-display on the command line names the X server")
        << xcb << none << none << QByteArray(":65099") << none
        << QStringList {QStringLiteral("-display"), QStringLiteral("live")} << xcb;
    // GNOME on Wayland: Debian's Qt 6.4 takes Wayland there, and GNOME may
    // run no X server at all (mutter --no-x11).
    QTest::newRow("GNOME on Wayland without an X server starts on Wayland")
        << none << wayland << QByteArray("GNOME") << none << waylandLive << noArguments << wayland;
    // XDG_CURRENT_DESKTOP may hold a colon-separated list, as here; with a listening compositor
    // the row expects Wayland even though an X server is reachable.
    QTest::newRow("GNOME with a Wayland display and an X server: Wayland, and no X connection")
        << none << none << QByteArray("ubuntu:GNOME") << live << waylandLive << noArguments
        << wayland;
    QTest::newRow("GNOME with X11 only: X11")
        << none << QByteArray("x11") << QByteArray("GNOME") << live << none << noArguments << xcb;
    const QByteArray silent("wayland-silent");
    QTest::newRow("a Wayland socket that never answers, and no X server")
        << none << none << none << none << silent << noArguments << none;
    QTest::newRow("a Wayland socket that never answers falls back to X11")
        << none << none << none << live << silent << noArguments << xcb;
    // "live.99" becomes the live display name followed by ".99", for example ":1.99", which is a
    // screen number that the server does not have.
    QTest::newRow("DISPLAY names a screen that the X server does not have")
        << xcb << none << none << QByteArray("live.99") << none << noArguments << none;
    QTest::newRow("QT_QPA_PLATFORM names a platform that Qt does not have")
        << QByteArray("garbage") << none << none << live << none << noArguments << none;
    QTest::newRow("-platform names a platform that Qt does not have")
        << none << none << none << live << none
        << QStringList {QStringLiteral("-platform"), QStringLiteral("garbage")} << none;
    QTest::newRow("a platform that Qt does not have, then X11 in the list")
        << QByteArray("garbage;xcb") << none << none << live << none << noArguments << xcb;
    // The options after the colon must reach Qt unchanged; after the call, choosePlatform looks
    // for this entry in QT_QPA_PLATFORM.
    QTest::newRow("a named list: Qt is told the entry chosen, with its options")
        << QByteArray("wayland;xcb:nograb") << none << none << live << stale << noArguments << xcb;
    QTest::newRow("-platform with a list: Qt is told the entry chosen, in argv")
        << none << none << none << live << stale
        << QStringList {QStringLiteral("-platform"), QStringLiteral("wayland;xcb")} << xcb;
}

void TestDesktop::choosePlatform()
{
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, sessionType);
    QFETCH(QByteArray, desktop);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, chosen);

    // A null value unsets the variable, but an empty non-null value would set it to the empty
    // string, so the data columns use null for "unset".
    const auto set = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("QT_QPA_PLATFORM", platform);
    set("XDG_SESSION_TYPE", sessionType);
    set("XDG_CURRENT_DESKTOP", desktop);
    set("DISPLAY", display.startsWith("live") ? liveDisplay + display.mid(4) : display);
    set("WAYLAND_DISPLAY",
        wayland == "/full path"
            ? QFile::encodeName(runtimeDir.filePath(QStringLiteral("wayland-live")))
            : wayland);
    // Every row sets the runtime folder and clears WAYLAND_SOCKET and XDG_SESSION_DESKTOP, so
    // neither the environment running the test nor an earlier row leaks into the choice.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    qunsetenv("WAYLAND_SOCKET");
    qunsetenv("XDG_SESSION_DESKTOP");

    // argv[0] is a program name. argumentBytes owns the bytes that argv points into, so it must
    // outlive the call and the checks below, which read the probe's rewrite back through the same
    // pointer array.
    QList<QByteArray> argumentBytes {"dayvane"};
    for (const QString &argument : std::as_const(arguments))
        argumentBytes.append(
            argument == QLatin1String("live") ? liveDisplay : argument.toLocal8Bit());
    QList<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.append(argument.data());
    // A null pointer ends argv as in a real process, and argc counts only the strings before it.
    argv.append(nullptr);

    QCOMPARE(DisplayProbe::choosePlatform(int(argumentBytes.size()), argv.data()), chosen);
    // Qt starts on the platform chosen, and only on it: told the user's own
    // entry for it, options and all, where -platform or QT_QPA_PLATFORM
    // named a list, else its name.
    const qsizetype option = arguments.indexOf(QLatin1String("-platform"));
    // The list Qt was given: the value after -platform if there is one, otherwise QT_QPA_PLATFORM.
    const QByteArray list = option >= 0 ? arguments.at(option + 1).toLocal8Bit() : platform;
    // With no list, Qt is told the bare chosen name. Otherwise it is told the entry whose name
    // before any colon equals the choice, for example "wayland;xcb:nograb" with chosen "xcb" gives
    // "xcb:nograb"; if several entries match, the last one wins.
    QByteArray told = list.isEmpty() ? chosen : QByteArray();
    for (const QByteArray &entry : list.split(';')) {
        if (!chosen.isEmpty() && entry.split(':').constFirst() == chosen)
            told = entry;
    }
    // In argv the value follows -platform, and argv has the program name in front of arguments,
    // hence option + 2. With -platform the environment must stay untouched and argv carries the
    // choice; when nothing is chosen, argv keeps the list.
    if (option >= 0) {
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), platform);
        QCOMPARE(QByteArray(argv.at(option + 2)), chosen.isEmpty() ? list : told);
    } else {
        // Without -platform, QT_QPA_PLATFORM itself carries the choice, or keeps its old value
        // when nothing was chosen.
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), chosen.isEmpty() ? platform : told);
    }
    // An X connection only for X11.
    const bool x11Held = DisplayProbe::x11Connection() != nullptr;
    DisplayProbe::release();
    QCOMPARE(x11Held, chosen == "xcb");
}

// The offscreen platform answers Qt's X11 interface too, without a
// connection: the window shows, centred within 2 px, with no X11 step.
void TestDesktop::showMainWindowWithoutX11()
{
    QWidget window;
    window.setFixedSize(300, 200);
    Desktop::showMainWindow(&window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // frameGeometry includes any window decoration, and the centre is compared with the available
    // area, which excludes panels, not with the whole screen.
    const QPoint offset
        = window.frameGeometry().center() - window.screen()->availableGeometry().center();
    QVERIFY2(qAbs(offset.x()) <= 2 && qAbs(offset.y()) <= 2,
        qPrintable(QStringLiteral("off centre by %1, %2").arg(offset.x()).arg(offset.y())));
}

// The caption's window, as a screen reader meets it: a frame named by the
// title, holding the content below the caption; destroyed, it hands the
// content back to its owner, here the stack, instead of deleting it.
void TestDesktop::captionedWindow()
{
    QWidget content;
    content.setWindowTitle(QStringLiteral("Dayvane"));
    content.setFixedSize(300, 200);
    {
        // The window lives only inside this block, so the checks after the block see the content
        // after the window's destructor has run.
        CaptionedWindow window(&content);
        QCOMPARE(content.parentWidget(), &window);
        // The caption takes a strip above the content, so the window is exactly the content's
        // height plus that offset, and just as wide.
        QVERIFY(content.y() > 0);
        QCOMPARE(window.size(), QSize(300, 200 + content.y()));
        QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(&window);
        QVERIFY(frame);
        QCOMPARE(frame->role(), QAccessible::Window);
        QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("Dayvane"));
    }
    // The content outlives the window because it is on the stack: it is unparented and hidden, but
    // not deleted.
    QCOMPARE(content.parentWidget(), nullptr);
    QVERIFY(content.isHidden());
}

void TestDesktop::atomsAskedTogether_data()
{
    QTest::addColumn<QByteArrayList>("names");

    QTest::newRow("names every server knows")
        << QByteArrayList {"WM_NAME", "UTF8_STRING", "_NET_SUPPORTED", "CLIPBOARD"};
    QTest::newRow("a name new to the server among known ones")
        << QByteArrayList {"WM_CLASS", "_DAYVANE_TEST_NEW_ATOM", "TARGETS"};
}

// Asked together, the atoms come back in the order of their names, each the
// one the server gives that name asked alone.
void TestDesktop::atomsAskedTogether()
{
    QFETCH(QByteArrayList, names);

    // The test opens its own connection to the live server, so the atoms come from the same server
    // that later interns each name alone.
    xcb_connection_t *connection = xcb_connect(liveDisplay.constData(), nullptr);
    QVERIFY(!xcb_connection_has_error(connection));
    // Four names are passed together, so shorter rows are padded with a name every server knows;
    // the three-name row gets WM_ICON_NAME as its fourth.
    while (names.size() < 4)
        names.append("WM_ICON_NAME");
    // These pointers stay valid because names is not changed after the padding.
    const char *const four[] = {names[0].constData(), names[1].constData(),
        names[2].constData(), names[3].constData()};
    const auto together = atoms(connection, four);
    for (std::size_t i = 0; i < together.size(); ++i) {
        // only_if_exists is false, so the name new to the server is created here if needed, and
        // both paths must agree on its atom.
        xcb_intern_atom_reply_t *alone = xcb_intern_atom_reply(connection,
            xcb_intern_atom(connection, false, uint16_t(std::strlen(four[i])), four[i]), nullptr);
        QVERIFY(alone);
        QCOMPARE(together[i], alone->atom);
        // An xcb reply is allocated with malloc and freed by the caller.
        std::free(alone);
    }
    xcb_disconnect(connection);
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"

