// The toolkit floor: what any Qt Widgets program pays to put one window of
// Dayvane's size and kind on the screen, with nothing of Dayvane in it. The
// benchmark measures Dayvane against this.
//
// The window is what Dayvane's is to a window manager: an ordinary top-level
// window with a title and a close box as its only button, of a fixed size.
// Closing it ends the program, as closing Dayvane's does: Qt quits when its
// last such window closes.

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    QLabel label(QStringLiteral("Dayvane"), nullptr,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    label.setWindowTitle(QStringLiteral("Dayvane floor"));
    label.setAlignment(Qt::AlignCenter);
    label.setFixedSize(564, 671);
    label.show();
    return app.exec();
}
