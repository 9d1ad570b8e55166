#include "desktop.h"

#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A compositor's socket, as far as the probe can see one: listening, or, for
// a compositor that crashed, a socket file that nobody listens on any more.
// Returns the listening descriptor, or -1.
int makeSocket(const QString &path, bool listening)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || !listening
        || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void displayReachable_data();
    void displayReachable();
    void showMainWindowWithoutX11();

private:
    QProcess xServer;
    QByteArray liveDisplay;
    QTemporaryDir runtimeDir;
    int compositor = -1;
};

void TestDesktop::initTestCase()
{
    xServer.start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp")});
    QVERIFY2(xServer.waitForStarted(), "Xvfb did not start");
    QTRY_VERIFY_WITH_TIMEOUT(xServer.canReadLine(), 10000);
    liveDisplay = ':' + xServer.readLine().trimmed();

    // The compositor's side of Wayland's socket: listening is all that the
    // probe can see of it.
    QVERIFY(runtimeDir.isValid());
    compositor = makeSocket(runtimeDir.filePath(QStringLiteral("wayland-live")), true);
    QVERIFY(compositor >= 0);
    makeSocket(runtimeDir.filePath(QStringLiteral("wayland-stale")), false);
    QVERIFY(QFile::exists(runtimeDir.filePath(QStringLiteral("wayland-stale"))));
}

void TestDesktop::cleanupTestCase()
{
    close(compositor);
    xServer.terminate();
    xServer.waitForFinished();
}

void TestDesktop::displayReachable_data()
{
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("reachable");

    // "live" stands for the test's X server; wayland-* names are sockets in
    // the runtime folder: live listens, stale does not, missing is not there.
    const QByteArray none;
    QTest::newRow("an X server that is there")
        << QByteArray("xcb") << none << QByteArray("live") << none << QStringList() << true;
    QTest::newRow("no display at all") << none << none << none << none << QStringList() << false;
    QTest::newRow("DISPLAY names a server that is not there")
        << QByteArray("xcb") << none << QByteArray(":65099") << none << QStringList() << false;
    QTest::newRow("wayland;xcb with only DISPLAY set: Qt falls back to X11")
        << QByteArray("wayland;xcb") << none << QByteArray("live") << none << QStringList() << true;
    QTest::newRow("xcb with options after a colon")
        << QByteArray("xcb:nograb") << none << QByteArray("live") << none << QStringList() << true;
    QTest::newRow("a platform list with nothing reachable")
        << QByteArray("wayland;xcb") << none << none << QByteArray("wayland-stale") << QStringList()
        << false;
    QTest::newRow("a Wayland compositor that listens")
        << QByteArray("wayland") << none << none << QByteArray("wayland-live") << QStringList()
        << true;
    QTest::newRow("a Wayland socket by its full path")
        << QByteArray("wayland") << none << none << QByteArray("/full path") << QStringList()
        << true;
    QTest::newRow("a stale Wayland socket that nobody listens on")
        << QByteArray("wayland") << none << QByteArray("live") << QByteArray("wayland-stale")
        << QStringList() << false;
    QTest::newRow("a missing Wayland socket")
        << QByteArray("wayland") << none << none << QByteArray("wayland-missing") << QStringList()
        << false;
    QTest::newRow("unset WAYLAND_DISPLAY means wayland-0, which is missing")
        << QByteArray("wayland") << none << none << none << QStringList() << false;
    QTest::newRow("a stale Wayland socket, then X11 in the list")
        << QByteArray("wayland-egl;xcb") << none << QByteArray("live")
        << QByteArray("wayland-stale") << QStringList() << true;
    QTest::newRow("a Wayland session with no compositor falls back to X11")
        << none << QByteArray("wayland") << QByteArray("live") << QByteArray("wayland-stale")
        << QStringList() << true;
    QTest::newRow("WAYLAND_DISPLAY alone leads to the compositor")
        << none << none << none << QByteArray("wayland-live") << QStringList() << true;
    QTest::newRow("a stale WAYLAND_DISPLAY falls back to X11")
        << none << none << QByteArray("live") << QByteArray("wayland-stale") << QStringList()
        << true;
    QTest::newRow("a Wayland session with neither")
        << none << QByteArray("wayland") << none << QByteArray("wayland-stale") << QStringList()
        << false;
    QTest::newRow("a platform other than X11 and Wayland is left to Qt")
        << QByteArray("offscreen") << none << none << none << QStringList() << true;
    QTest::newRow("-platform on the command line comes before QT_QPA_PLATFORM")
        << QByteArray("xcb") << none << none << none
        << QStringList {QStringLiteral("-platform"), QStringLiteral("offscreen")} << true;
    QTest::newRow("-display on the command line names the X server")
        << QByteArray("xcb") << none << QByteArray(":65099") << none
        << QStringList {QStringLiteral("-display"), QStringLiteral("live")} << true;
}

void TestDesktop::displayReachable()
{
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, sessionType);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QFETCH(QStringList, arguments);
    QFETCH(bool, reachable);

    const auto set = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("QT_QPA_PLATFORM", platform);
    set("XDG_SESSION_TYPE", sessionType);
    set("DISPLAY", display == "live" ? liveDisplay : display);
    set("WAYLAND_DISPLAY",
        wayland == "/full path"
            ? QFile::encodeName(runtimeDir.filePath(QStringLiteral("wayland-live")))
            : wayland);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    qunsetenv("WAYLAND_SOCKET");
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("XDG_SESSION_DESKTOP");

    QList<QByteArray> argumentBytes {"dayvane"};
    for (const QString &argument : std::as_const(arguments))
        argumentBytes.append(
            argument == QLatin1String("live") ? liveDisplay : argument.toLocal8Bit());
    QList<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.append(argument.data());
    argv.append(nullptr);

    QCOMPARE(Desktop::displayReachable(int(argumentBytes.size()), argv.data()), reachable);
}

// The offscreen platform answers Qt's X11 interface too, without a
// connection: the window shows, centred within 2 px, with no X11 step.
void TestDesktop::showMainWindowWithoutX11()
{
    QWidget window;
    window.setFixedSize(300, 200);
    Desktop::showMainWindow(&window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint offset
        = window.frameGeometry().center() - window.screen()->availableGeometry().center();
    QVERIFY2(qAbs(offset.x()) <= 2 && qAbs(offset.y()) <= 2,
        qPrintable(QStringLiteral("off centre by %1, %2").arg(offset.x()).arg(offset.y())));
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
