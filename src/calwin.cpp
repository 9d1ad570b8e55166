#include "calwin.h"

#include "dateinfo.h"
#include "monthgrid.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextLayout>
#include <QtMath>
#include <qdrawutil.h>

#include <cstring>

TfrmCal *frmCal = nullptr;

namespace {

// Sizes are in device-independent pixels, laid out for 96 dpi.
constexpr int ClientWidth = 564;
constexpr int ClientHeight = 671;
constexpr int CalendarHeight = 606;
constexpr int PanelHeight = ClientHeight - CalendarHeight;
constexpr int LabelLeft = 12;
constexpr int LabelHeight = 13;
constexpr int FirstLineTop = 20;
constexpr int SecondLineTop = 40;
constexpr int LineGap = SecondLineTop - FirstLineTop - LabelHeight;
constexpr int PanelBottomMargin = PanelHeight - SecondLineTop - LabelHeight;

// Unicode's first strong isolate and pop directional isolate: the date
// keeps its own direction without turning the English line around.
constexpr QChar FirstStrongIsolate(0x2068);
constexpr QChar PopDirectionalIsolate(0x2069);

QFont windowFont()
{
    // Tahoma is rare on Linux; the style hint lets fontconfig fall back to
    // the desktop's sans-serif.
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

QLabel *panelLine(QWidget *panel, const char *name)
{
    auto *label = new QLabel(panel);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(false);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The height a line of text takes in font, with whatever fonts fontconfig
// adds for its script: Myanmar and Tibetan glyphs stand far taller than
// the window's font.
int lineHeight(const QFont &font, const QString &text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return std::max({LabelHeight, QFontMetrics(font).height(), qCeil(line.height())});
}

// The lines sit where the layout puts them at 96 dpi with the window's
// font, and lower, with a taller panel and window, where a taller title or
// script would make a line cross the frame or the other line.
void layOutPanel(QWidget *window, QGroupBox *panel, QLabel *upper, QLabel *lower)
{
    const int height = lineHeight(upper->font(), DayOfYearText(Date()));
    const int first = std::max(FirstLineTop, panel->contentsRect().top());
    const int second = std::max(SecondLineTop, first + height + LineGap);
    const int panelHeight = std::max(PanelHeight, second + height + PanelBottomMargin);
    const int width = ClientWidth - 2 * LabelLeft;
    upper->setGeometry(LabelLeft, first, width, height);
    lower->setGeometry(LabelLeft, second, width, height);
    panel->resize(ClientWidth, panelHeight);
    window->setFixedSize(ClientWidth, CalendarHeight + panelHeight);
}

// The Latin letter that a key sits on in the US layout, from its xkb keycode
// (the evdev code + 8, as X11 and Wayland deliver it), so that Cyrillic or
// Greek layouts keep the letter commands; 0 for any other key.
int latinLetterAt(quint32 keycode)
{
    static constexpr struct
    {
        quint32 first;
        const char *letters;
    } rows[] = {{24, "qwertyuiop"}, {38, "asdfghjkl"}, {52, "zxcvbnm"}};
    for (const auto &row : rows) {
        const quint32 length = quint32(std::strlen(row.letters));
        if (keycode >= row.first && keycode < row.first + length)
            return Qt::Key_A + (row.letters[keycode - row.first] - 'a');
    }
    return 0;
}

// Whether key is a letter of a script other than Latin, as Cyrillic or Greek
// layouts produce. Qt gives such keys as their Unicode code point.
bool nonLatinLetter(int key)
{
    if (key < 0x100 || key > 0x10ffff)
        return false;
    const auto c = char32_t(key);
    return QChar::isLetter(c) && QChar::script(c) != QChar::Script_Latin;
}

// The key as the command table knows it: a letter by its letter whatever
// Shift, Caps Lock or the layout say. Only a letter of another script is
// looked up by its position: virtual keyboards (wtype, on-screen keyboards,
// remote desktops) upload keymaps of their own, where the keycode of a digit
// or a punctuation key says nothing about where it sits.
int commandKey(const QKeyEvent *event)
{
    const int key = event->key();
    if (!nonLatinLetter(key))
        return key;
    const int letter = latinLetterAt(event->nativeScanCode());
    return letter ? letter : key;
}

// A top-level window to a screen reader, named by its title: a plain QWidget
// would show as a filler. Where a caption of the applet's own hosts the
// window, the host is the window instead; the interface outlives that move.
class WindowAccessible : public QAccessibleWidget
{
public:
    explicit WindowAccessible(QWidget *window) : QAccessibleWidget(window, QAccessible::Window) { }

    QAccessible::Role role() const override
    {
        return widget()->isWindow() ? QAccessible::Window : QAccessible::Client;
    }
};

QAccessibleInterface *accessibleFactory(const QString &key, QObject *object)
{
    auto *window = qobject_cast<TfrmCal *>(object);
    if (window && key == QLatin1String(TfrmCal::staticMetaObject.className()))
        return new WindowAccessible(window);
    return nullptr;
}

// Fusion draws a group box's frame from a PNG, and the first image read
// loads every image-format plugin to ask it about the data: more memory and
// start-up time than all the rest of the panel. This draws the same frame,
// pixel for pixel at every scale, from its pixels held here: a shaded
// rounded border over a faint fill, stretched between 6-pixel corners.
class PanelFrameStyle : public QProxyStyle
{
public:
    explicit PanelFrameStyle(QStyle *fusion) : QProxyStyle(fusion), frame(framePixmap()) { }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget) const override
    {
        if (element != PE_FrameGroupBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        qDrawBorderPixmap(painter, frameRect(option->rect, option->fontMetrics),
            QMargins(Corner, Corner, Corner, Corner), frame);
    }

    // Makes a line of the panel opaque, so that a new text repaints only
    // the line, not the frame and the title beneath it: the line paints
    // what the frame shows there. Not for a line that reaches the title.
    void fillBehind(QWidget *line)
    {
        const QWidget *box = line->parentWidget();
        if (line->geometry().top() < frameRect(box->rect(), box->fontMetrics()).top())
            return;
        line->setAttribute(Qt::WA_OpaquePaintEvent);
        line->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            paintBehind(static_cast<QWidget *>(watched), static_cast<QPaintEvent *>(event));
        return QProxyStyle::eventFilter(watched, event);
    }

private:
    static constexpr int TopMargin = 3;
    static constexpr int Corner = 6;
    static constexpr int Edge = 3;

    // Below the title, where Fusion puts it.
    QRect frameRect(const QRect &box, const QFontMetrics &metrics) const
    {
        const int top
            = std::max(pixelMetric(PM_ExclusiveIndicatorHeight), metrics.height()) + TopMargin;
        return box.adjusted(0, top, 0, 0);
    }

    void paintBehind(QWidget *line, const QPaintEvent *event) const
    {
        const QWidget *box = line->parentWidget();
        const QBrush &background = box->palette().brush(QPalette::Window);
        const QRect frameArea = frameRect(box->rect(), box->fontMetrics()).translated(-line->pos());
        QPainter painter(line);
        // Smooth, as Fusion paints the group box.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The ratio of what is painted on: the backing store, or an image
        // that the line is rendered into.
        const qreal ratio = painter.paintEngine()->paintDevice()->devicePixelRatioF();
        // Inside the border and its shade the fill is even: one colour. At
        // a ratio other than 1 the shade blends half a pixel further in.
        const int edge = ratio == 1 ? Edge : Edge + 1;
        const QRect even = frameArea.adjusted(edge, edge, -edge, -edge) & event->rect();
        if (!even.isEmpty())
            painter.fillRect(even, fillOver(background.color(), ratio));
        const QRegion rest = event->region() - even;
        if (!rest.isEmpty()) {
            painter.setClipRegion(rest);
            painter.fillRect(rest.boundingRect(), background);
            qDrawBorderPixmap(&painter, frameArea, QMargins(Corner, Corner, Corner, Corner), frame);
        }
    }

    // The colour of the fill over background at a device pixel ratio: drawn
    // as the frame draws it, for scaling rounds the faint fill differently.
    QColor fillOver(const QColor &background, qreal ratio) const
    {
        if (background != fill.background || ratio != fill.ratio) {
            const QSize size(64, 64);
            QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(background);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            qDrawBorderPixmap(
                &painter, QRect(QPoint(), size), QMargins(Corner, Corner, Corner, Corner), frame);
            painter.end();
            fill = {background, ratio, image.pixelColor(image.width() / 2, image.height() / 2)};
        }
        return fill.colour;
    }

    static QPixmap framePixmap()
    {
        // Black and greys as alpha << 24 | grey; the middle row and column
        // are what gets stretched. The bottom right is the top left turned
        // half round, and the bottom left the top right.
        static constexpr int Size = 13;
        static constexpr quint32 topHalf[7][Size] = {
            {},
            {0, 0x0d272727, 0x345d5d5d, 0x346c6c6c, 0x32757575, 0x32757575, 0x32757575, 0x32757575,
                0x32757575, 0x32757575, 0x346c6c6c, 0x37666666, 0x0c151515},
            {0, 0x39626262, 0x1f5a5a5a, 0x0a000000, 0x08000000, 0x07000000, 0x07000000, 0x07000000,
                0x07000000, 0x08000000, 0x0a000000, 0x1e5e5e5e, 0x355b5b5b},
            {0, 0x346c6c6c, 0x09000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
                0x03000000, 0x03000000, 0x03000000, 0x09000000, 0x346c6c6c},
            {0, 0x32757575, 0x08000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
                0x03000000, 0x03000000, 0x03000000, 0x08000000, 0x32757575},
            {0, 0x32757575, 0x07000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
                0x03000000, 0x03000000, 0x03000000, 0x07000000, 0x32757575},
            {0, 0x32757575, 0x07000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
                0x03000000, 0x03000000, 0x03000000, 0x07000000, 0x32757575},
        };
        QImage image(Size, Size, QImage::Format_ARGB32);
        for (int y = 0; y < Size; ++y) {
            for (int x = 0; x < Size; ++x) {
                if (x == 0 || y == 0)
                    image.setPixel(x, y, 0);
                else
                    image.setPixel(x, y, y < 7 ? topHalf[y][x] : topHalf[Size - y][Size - x]);
            }
        }
        return QPixmap::fromImage(image);
    }

    const QPixmap frame;
    mutable struct
    {
        QColor background;
        qreal ratio = 0;
        QColor colour;
    } fill;
};

} // namespace

// The program's only window: a normal one, so that every desktop lists it
// and Alt+Tab reaches it (a tool window is left out, or tied to Qt's client
// leader), with a title and a close box as its only button.
TfrmCal::TfrmCal(QWidget *parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(accessible);

    setObjectName(QStringLiteral("frmCal"));
    setWindowTitle(QStringLiteral("Dayvane"));
    // What the window is, said after its title when it opens. Orca never
    // says the calendar's own name: a table without a table interface is
    // only layout to it, and a grid of painted days has none to give.
    setAccessibleDescription(QStringLiteral("Calendar"));
    setFont(windowFont());

    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
    setAutoFillBackground(true);

    const DateLocale locale = TimeLocale();
    oCal = new MonthGrid(this);
    oCal->setObjectName(QStringLiteral("oCal"));
    oCal->setGeometry(0, 0, ClientWidth, CalendarHeight);
    oCal->setDateLocale(locale);
    // Qt takes the layout direction from the application's locale; the
    // calendar follows the locale that it writes dates in.
    oCal->setLayoutDirection(locale.textDirection());

    gbDateInfo = new QGroupBox(QStringLiteral(" Date Information  "), this);
    gbDateInfo->setObjectName(QStringLiteral("gbDateInfo"));
    gbDateInfo->setGeometry(0, CalendarHeight, ClientWidth, PanelHeight);
    PanelFrameStyle *frameStyle = nullptr;
    if (QApplication::style()->name() == QLatin1String("fusion")) {
        // A child of the window made after the panel: deleted after it, as
        // the panel still looks at its style while it is being deleted.
        frameStyle = new PanelFrameStyle(QStyleFactory::create(QStringLiteral("fusion")));
        frameStyle->setParent(this);
        gbDateInfo->setStyle(frameStyle);
    }
    lblDayOfYear = panelLine(gbDateInfo, "lblDayOfYear");
    lblDaysUntil = panelLine(gbDateInfo, "lblDaysUntil");
    layOutPanel(this, gbDateInfo, lblDayOfYear, lblDaysUntil);
    if (frameStyle) {
        // Every key changes both lines.
        frameStyle->fillBehind(lblDayOfYear);
        frameStyle->fillBehind(lblDaysUntil);
    }

    setTabOrder(gbDateInfo, oCal);
    oCal->setFocus();

    connect(oCal, &MonthGrid::clicked, this, &TfrmCal::oCalClick);
    qApp->installEventFilter(this);

    FormCreate();
}

TfrmCal::~TfrmCal()
{
    qApp->removeEventFilter(this);
}

TDateTime TfrmCal::SelectedDate() const
{
    return QDateToDate(oCal->selectedDate());
}

bool TfrmCal::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    // The application-wide filter sees a key once per widget it propagates
    // to; only its first delivery, to the focus widget, counts.
    auto *widget = static_cast<QWidget *>(watched);
    const QWidget *focus = QApplication::focusWidget();
    if ((widget != this && !isAncestorOf(widget)) || widget != (focus ? focus : this))
        return false;

    auto *key = static_cast<QKeyEvent *>(event);
    FormKeyDown(key);
    if (widget == oCal)
        oCalKeyDown(key);
    // The key goes on unchanged. The calendar does nothing with keys, so the
    // key table is all that keys do to the date: one key, one step.
    return false;
}

void TfrmCal::closeEvent(QCloseEvent *event)
{
    // A tool window does not count for quit-on-last-window-closed.
    event->accept();
    QCoreApplication::quit();
}

void TfrmCal::FormKeyDown(QKeyEvent *event)
{
    const TDateTime s = SelectedDate();
    TDateTime to = s;
    switch (commandKey(event)) {
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_H:
    case Qt::Key_T:
    case Qt::Key_Home:
        to = Date();
        break;
    case Qt::Key_Left:
        to = IncDay(s, -1);
        break;
    case Qt::Key_Right:
        to = IncDay(s, +1);
        break;
    case Qt::Key_Up:
        to = IncWeek(s, -1);
        break;
    case Qt::Key_Down:
        to = IncWeek(s, +1);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_Backspace:
        to = IncMonth(s, -1);
        break;
    case Qt::Key_PageDown:
        to = IncMonth(s, +1);
        break;
    case Qt::Key_C:
        if (event->modifiers() & Qt::ControlModifier)
            QGuiApplication::clipboard()->setText(FormatDateTime(LongDateFormat(), s));
        break;
    }
    oCal->setSelectedDate(DateToQDate(to));
    UpdateDateInfo();
}

void TfrmCal::FormCreate()
{
    oCal->setSelectedDate(DateToQDate(IncMonth(Date(), -1)));
    UpdateDateInfo();
}

void TfrmCal::oCalClick()
{
    UpdateDateInfo();
}

void TfrmCal::oCalKeyDown(QKeyEvent *event)
{
    Q_UNUSED(event);
    UpdateDateInfo();
}

void TfrmCal::UpdateDateInfo()
{
    const TDateTime s = SelectedDate();
    const TDateTime t = Date();
    const QString daysUntil = DaysUntilText(s, t);
    lblDaysUntil->setText(daysUntil);
    const DayOfYearLine line = DayOfYearParts(s);
    lblDayOfYear->setText(FirstStrongIsolate + line.date + PopDirectionalIsolate + line.rest);
    // A screen reader speaks the date itself first, so the rest follows it.
    oCal->setSelectionDescription(line.rest + QLatin1Char('\n') + daysUntil);
}
