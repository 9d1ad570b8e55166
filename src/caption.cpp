#include "caption.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

namespace {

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

// The window to a screen reader: a frame named by its title, as the
// window manager's frame is on X11. A plain QWidget would show as an
// unnamed filler.
QAccessibleInterface *accessibleFactory(const QString &key, QObject *object)
{
    auto *window = qobject_cast<CaptionedWindow *>(object);
    if (window && key == QLatin1String(CaptionedWindow::staticMetaObject.className()))
        return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

} // namespace

CaptionedWindow::CaptionedWindow(QWidget *content)
    : QWidget(nullptr, content->windowFlags()), m_content(content)
{
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(accessible);

    setWindowTitle(content->windowTitle());
    setAccessibleDescription(content->accessibleDescription());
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

CaptionedWindow::~CaptionedWindow()
{
    m_content->removeEventFilter(this);
    m_content->hide();
    m_content->setParent(nullptr);
}

void CaptionedWindow::closeEvent(QCloseEvent *event)
{
    event->setAccepted(m_content->close());
}

bool CaptionedWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The content closed itself (Esc).
    if (watched == m_content && event->type() == QEvent::HideToParent)
        hide();
    return false;
}
