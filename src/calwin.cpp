#include "calwin.h"

#include "accessibility.h"
#include "dateinfo.h"
#include "monthgrid.h"
#include "panelframe.h"
#include "panelline.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <QTextLayout>
#include <QtMath>

#include <cstring>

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

QFont windowFont()
{
    // Tahoma is rare on Linux; the style hint lets fontconfig fall back to
    // the desktop's sans-serif.
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    // Hinted in full, as an 8-point window font is on the desktop the
    // layout was drawn for: every glyph then sits on a whole pixel, so each
    // is rendered once, not once for every fraction of a pixel it starts at,
    // and the twelve months' digits and names cost less than half the
    // glyph renders.
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

PanelLine *panelLine(QWidget *panel, const char *name)
{
    auto *label = new PanelLine(panel);
    label->setObjectName(QLatin1String(name));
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

} // namespace

// The program's only window: a normal one, so that every desktop lists it
// and Alt+Tab reaches it (a tool window is left out, or tied to Qt's client
// leader), with a title and a close box as its only button.
TfrmCal::TfrmCal(QWidget *parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    InstallAccessibility();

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

    FormCreate();
}

TDateTime TfrmCal::SelectedDate() const
{
    return QDateToDate(oCal->selectedDate());
}

// Every key reaches the window: the calendar passes on all of its keys, and
// the window sees those that go to no child. So the key table runs first,
// then the calendar's own handler when it has the focus, and the key goes on
// unchanged. The calendar does nothing with keys itself, so the key table is
// all that keys do to the date: one key, one step.
void TfrmCal::keyPressEvent(QKeyEvent *event)
{
    FormKeyDown(event);
    if (oCal->hasFocus())
        oCalKeyDown(event);
    event->ignore();
}

void TfrmCal::closeEvent(QCloseEvent *event)
{
    // Closing ends the run, also where the window is hosted below the
    // applet's own caption and is no window of its own. Queued: a window
    // manager may ask to close while the window is being shown, before the
    // event loop runs, and quit() does nothing then.
    event->accept();
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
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
    // A key refreshes the panel twice, from the key table and again from the
    // calendar's own handler: the second finds the same day on the same
    // today, and the texts it would write are those already shown.
    if (s == shownFor.selected && t == shownFor.today)
        return;
    shownFor = {s, t};
    const QString daysUntil = DaysUntilText(s, t);
    lblDaysUntil->setLine(daysUntil);
    const DayOfYearLine line = DayOfYearParts(s);
    const QString shown = line.shown();
    lblDayOfYear->setLine(shown);
    // The marks that steer a right-to-left date's direction are for drawing
    // only: a screen reader, and the braille display behind it, gets the
    // sentence itself. Without a name of its own the line's name is its text.
    const QString name = shown == line.text() ? QString() : line.text();
    if (lblDayOfYear->accessibleName() != name)
        lblDayOfYear->setAccessibleName(name);
    // A screen reader speaks the date itself first, so the rest follows it.
    oCal->setSelectionDescription(line.rest + QLatin1Char('\n') + daysUntil);
}
