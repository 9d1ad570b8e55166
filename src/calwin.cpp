#include "calwin.h"

#include "dateinfo.h"
#include "monthgrid.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOption>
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

QFont windowFont()
{
    // Tahoma is rare on Linux; the style hint lets fontconfig fall back to
    // the desktop's sans-serif.
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

QLabel *panelLine(QWidget *panel, int top, const char *name)
{
    auto *label = new QLabel(panel);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(false);
    label->setTextFormat(Qt::PlainText);
    // Never clip the line's descenders, whatever font fontconfig picked.
    const int height = std::max(LabelHeight, label->fontMetrics().height());
    label->setGeometry(LabelLeft, top, ClientWidth - 2 * LabelLeft, height);
    return label;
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

// The key as the command table knows it: a letter by its letter whatever
// Shift, Caps Lock or the layout say.
int commandKey(const QKeyEvent *event)
{
    const int key = event->key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || key < Qt::Key_Exclam || key >= Qt::Key_Escape)
        return key;
    const int letter = latinLetterAt(event->nativeScanCode());
    return letter ? letter : key;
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
        // Below the title, where Fusion puts it.
        const int top
            = std::max(pixelMetric(PM_ExclusiveIndicatorHeight), option->fontMetrics.height())
            + TopMargin;
        qDrawBorderPixmap(
            painter, option->rect.adjusted(0, top, 0, 0), QMargins(6, 6, 6, 6), frame);
    }

private:
    static constexpr int TopMargin = 3;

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
};

} // namespace

TfrmCal::TfrmCal(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("frmCal"));
    setWindowTitle(QStringLiteral("Dayvane"));
    setFont(windowFont());
    setFixedSize(ClientWidth, ClientHeight);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
    setAutoFillBackground(true);

    const QLocale locale = TimeLocale();
    oCal = new MonthGrid(this);
    oCal->setObjectName(QStringLiteral("oCal"));
    oCal->setGeometry(0, 0, ClientWidth, CalendarHeight);
    oCal->setLocale(locale);
    // Qt takes the layout direction from the application's locale; the
    // calendar follows the locale that it writes dates in.
    oCal->setLayoutDirection(locale.textDirection());

    gbDateInfo = new QGroupBox(QStringLiteral(" Date Information  "), this);
    gbDateInfo->setObjectName(QStringLiteral("gbDateInfo"));
    gbDateInfo->setGeometry(0, CalendarHeight, ClientWidth, PanelHeight);
    if (QApplication::style()->name() == QLatin1String("fusion")) {
        // A child of the window made after the panel: deleted after it, as
        // the panel still looks at its style while it is being deleted.
        auto *frameStyle = new PanelFrameStyle(QStyleFactory::create(QStringLiteral("fusion")));
        frameStyle->setParent(this);
        gbDateInfo->setStyle(frameStyle);
    }
    lblDayOfYear = panelLine(gbDateInfo, 20, "lblDayOfYear");
    lblDaysUntil = panelLine(gbDateInfo, 40, "lblDaysUntil");

    setTabOrder(gbDateInfo, oCal);
    oCal->setFocus();

    connect(oCal, &MonthGrid::clicked, this, &TfrmCal::oCalClick);
    qApp->installEventFilter(this);

    FormCreate();

    setGeometry(QStyle::alignedRect(
        Qt::LeftToRight, Qt::AlignCenter, size(), screen()->availableGeometry()));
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
    if (widget->window() != this || widget != (focus ? focus : this))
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
    lblDaysUntil->setText(DaysUntilText(s, t));
    lblDayOfYear->setText(DayOfYearText(s));
}
