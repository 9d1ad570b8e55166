#pragma once

#include <QWidget>

// The window that carries a caption of the applet's own above a window of
// fixed size, for Wayland compositors that draw no window frames: the icon,
// the title and a close box only. Qt 6.4's own Wayland frame would offer
// minimise and maximise buttons to a fixed-size window, whatever its flags
// say. The content keeps its own size and layout as a child, and decides on
// every close request, from the compositor or the close box, exactly as it
// does for the window manager's on X11; when the content hides itself, the
// window goes with it. The content stays its owner's: the window hands it
// back, hidden and without a parent, when it is destroyed.
class CaptionedWindow : public QWidget
{
    Q_OBJECT

public:
    explicit CaptionedWindow(QWidget *content);
    ~CaptionedWindow() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_content;
};
