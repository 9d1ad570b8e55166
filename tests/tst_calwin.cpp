/*
 * Exercises the calendar window from outside: its fixed layout, start-up date and texts, keys,
 * click, copy, locales and scripts, what a screen reader hears, and its pixels compared with
 * Fusion and QPainter::drawText. Most tests pin today with Pinned::setToday before building a
 * TfrmCal, since the window fills its lines at construction. They then drive it with press, which
 * sends keys to the focus widget, and read back calendarDate and the labels. Expected texts come
 * from Oracle, not from the code under test. Environment changes go through ScopedEnv guards so
 * that every row is restored, and pixel tests skip unless the style is Fusion.
 */
#include "calwin.h"
#include "dateinfo.h"
#include "monthgrid.h"
#include "oracle.h"
#include "panelline.h"
#include "pinned.h"
#include "scopedenv.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QScopeGuard>
#include <QStyle>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <memory>

namespace {

struct Keys
{
    QList<Qt::Key> keys;
    Qt::KeyboardModifiers modifiers;
};

// A fresh, shown and active window with today pinned.
std::unique_ptr<TfrmCal> openWindow(QDate today)
{
    // The date must be pinned before the window is constructed: startUp shows that the lines are
    // already filled before the first show.
    Pinned::setToday(today);
    auto window = std::make_unique<TfrmCal>();
    window->show();
    // A window that is never exposed only warns here; the caller's own checks then decide the row.
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("the window was not exposed");
    return window;
}

// A line's text, as the window shows it.
QString label(const TfrmCal &window, const char *name)
{
    // findChild searches all descendants, so this finds lines nested inside the panel's group box
    // as well.
    return window.findChild<QLabel *>(QLatin1String(name))->text();
}

// The columns that carry ink other than the background's colour.
std::pair<int, int> inkColumns(const QImage &image)
{
    // The top-right pixel is taken as the background, so that corner must carry no ink.
    const QRgb background = image.pixel(image.width() - 1, 0);
    // Starting at the width and at -1 means an image with no ink returns the pair (width, -1).
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

QDate calendarDate(const TfrmCal &window)
{
    // The date is read from the grid itself, not from the panel's text, so the two can be checked
    // against each other.
    return window.findChild<MonthGrid *>(QStringLiteral("oCal"))->selectedDate();
}

// What the panel must say about a selected day. A screen reader, which
// speaks the selected day's name and then its description, hears the same
// words.
void verifyPanel(const TfrmCal &window, QDate selected)
{
    // Both expected texts come from Oracle; the days-until line is measured from Pinned::today(),
    // so it follows any later setToday.
    QCOMPARE(label(window, "lblDayOfYear"), Oracle::dayOfYearLine(selected));
    QCOMPARE(label(window, "lblDaysUntil"), Oracle::daysUntilLine(selected, Pinned::today()));

    QAccessibleInterface *calendar = QAccessible::queryAccessibleInterface(
        window.findChild<MonthGrid *>(QStringLiteral("oCal")));
    // Only the interface's first child is checked, as the day whose words must match the panel.
    QAccessibleInterface *day = calendar ? calendar->child(0) : nullptr;
    QVERIFY(day);
    // Name plus Description must equal the two lines joined by one newline, e.g. "Saturday,
    // February 28, 2026 is day #59 of the year." then "That was: 31 days ago.".
    QCOMPARE(day->text(QAccessible::Name) + day->text(QAccessible::Description),
        label(window, "lblDayOfYear") + QLatin1Char('\n') + label(window, "lblDaysUntil"));
}

// Keys go where a user's keys go: to the widget with the focus.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A failed QVERIFY inside this void helper returns from the helper only; the failure is
    // already recorded, and the calling test goes on.
    QWidget *target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, key, modifiers);
}

} // namespace

// Registering these types lets QTest data columns and QFETCH hold Qt::Key values and lists of
// them.
Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(QList<Qt::Key>)

class TestCalWin : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void panelFrame_data();
    void panelFrame();
    void startUp_data();
    void startUp();
    void click();
    void keyTable_data();
    void keyTable();
    void copy_data();
    void copy();
    void nonLatinLayouts_data();
    void nonLatinLayouts();
    void keyRepaintsTheLinesOnly();
    void oneStepPerKey();
    void keysReachTheWindowWithoutFocusedCalendar();
    void keysReachTheWindowHostedBelowACaption();
    void escapeRefreshesAndCloses();
    void aCloseBeforeTheEventLoopEndsIt();
    void rangeEnds_data();
    void rangeEnds();
    void locales_data();
    void locales();
    void rightToLeftDates_data();
    void rightToLeftDates();
    void tallScripts_data();
    void tallScripts();
    void linesAsDrawn_data();
    void linesAsDrawn();
    void keyRepaintsWhatChanged_data();
    void keyRepaintsWhatChanged();
    void lineSetAsDrawn_data();
    void lineSetAsDrawn();
};

void TestCalWin::layout()
{
    Pinned::setToday(QDate(2026, 3, 31));
    // Built without being shown: the title, flags, sizes and geometry below are all fixed by
    // construction.
    TfrmCal window;

    QCOMPARE(window.windowTitle(), QStringLiteral("Dayvane"));
    QCOMPARE(window.windowType(), Qt::Window);
    // Of the minimise, maximise and close hints, only the close button may be set.
    QCOMPARE(window.windowFlags() & (Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
        Qt::WindowCloseButtonHint);
    // A screen reader announces a window by its title, then what it is; a
    // filler it skips.
    QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(&window);
    QVERIFY(frame);
    QCOMPARE(frame->role(), QAccessible::Window);
    QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("Dayvane"));
    QCOMPARE(frame->text(QAccessible::Description), QStringLiteral("Calendar"));
    // Equal minimum and maximum fix the window at 564 by 671; the calendar's 606 plus the panel's
    // 65 fill its height exactly.
    QCOMPARE(window.minimumSize(), QSize(564, 671));
    QCOMPARE(window.maximumSize(), QSize(564, 671));

    const auto geometry = [&](const char *name) {
        return window.findChild<QWidget *>(QLatin1String(name))->geometry();
    };
    QCOMPARE(geometry("oCal"), QRect(0, 0, 564, 606));
    QCOMPARE(geometry("gbDateInfo"), QRect(0, 606, 564, 65));
    // Both lines share a left indent of 12 and sit 20 pixels apart inside the panel.
    QCOMPARE(geometry("lblDayOfYear").topLeft(), QPoint(12, 20));
    QCOMPARE(geometry("lblDaysUntil").topLeft(), QPoint(12, 40));
    // The title keeps its one leading and two trailing spaces exactly.
    QCOMPARE(window.findChild<QGroupBox *>(QStringLiteral("gbDateInfo"))->title(),
        QStringLiteral(" Date Information  "));

    // 8-point Tahoma, or the desktop's sans-serif in its place; the window
    // on the window colour; a hand over the calendar.
    QCOMPARE(window.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(window.font().pointSize(), 8);
    QCOMPARE(window.font().styleHint(), QFont::SansSerif);
    QCOMPARE(window.palette().color(QPalette::Window), window.palette().color(QPalette::Base));
    QCOMPARE(window.findChild<QWidget *>(QStringLiteral("oCal"))->cursor().shape(),
        Qt::PointingHandCursor);

    // Each line shows its whole text on one line, the longest date of the
    // year included.
    for (const char *name : {"lblDayOfYear", "lblDaysUntil"}) {
        auto *line = window.findChild<QLabel *>(QLatin1String(name));
        // 30 September 2026 is a Wednesday and day 273, joining the longest English weekday and
        // month names with a three-digit day number; both lines are held to this text.
        const QString longest = DayOfYearText(QDateToDate(QDate(2026, 9, 30)));
        QVERIFY(!line->wordWrap());
        // The width check uses each line's own font metrics, so a font change that widens the text
        // fails here.
        QVERIFY(line->fontMetrics().horizontalAdvance(longest) <= line->width());
        QVERIFY(line->fontMetrics().height() <= line->height());
    }
}

void TestCalWin::panelFrame_data()
{
    // The scale sets the device pixel ratio of the images that both boxes are rendered into.
    QTest::addColumn<qreal>("ratio");

    QTest::newRow("at scale 1, the panel's frame is Fusion's, pixel for pixel, under its lines too")
        << 1.0;
    QTest::newRow("at scale 2, the panel's frame is Fusion's, pixel for pixel, under its lines too")
        << 2.0;
}

void TestCalWin::panelFrame()
{
    QFETCH(qreal, ratio);
    // Under any other style the panel is not expected to match Fusion, so the row is skipped.
    if (QApplication::style()->name() != QLatin1String("fusion"))
        QSKIP("the panel keeps the desktop's own style");

    Pinned::setToday(QDate(2026, 3, 31));
    TfrmCal window;
    auto *panel = window.findChild<QGroupBox *>(QStringLiteral("gbDateInfo"));
    // What Fusion itself draws for a group box of the same size, title, font
    // and colours.
    QGroupBox fusion(panel->title(), &window);
    // The reference box takes the panel's geometry in the same window; declared after window, it
    // is destroyed first, while its parent still lives.
    fusion.setGeometry(panel->geometry());

    const auto draw = [ratio, &window](QWidget &box, QWidget::RenderFlags flags) {
        // The image is sized in device pixels and tagged with the ratio, so render paints in
        // logical coordinates: at ratio 2 a 564 by 65 panel gives a 1128 by 130 image.
        QImage image((QSizeF(box.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // Filled with the window colour, the image shows what lies under the box, since only the
        // box itself is rendered.
        image.fill(window.palette().color(QPalette::Window));
        box.render(&image, QPoint(), QRegion(), flags);
        return image;
    };
    const QImage shown = draw(*panel, QWidget::DrawWindowBackground);
    // Without DrawChildren neither render includes the lines, so this compares the frames alone.
    QCOMPARE(shown, draw(fusion, QWidget::DrawWindowBackground));
    // A frame is there: its left edge stands out from the fill beside it.
    const int middle = shown.height() * 3 / 4;
    // QImage::pixel takes device pixels, so x = ratio is one logical pixel in from the left; at
    // three quarters of the height it lies below the title, beside the frame's side.
    QVERIFY(shown.pixel(int(ratio), middle) != shown.pixel(shown.width() / 2, middle));

    // The lines fill their own background, so that a new text does not
    // repaint the frame beneath; they look as plain lines over the frame.
    for (const QLabel *line : panel->findChildren<QLabel *>()) {
        // Each plain QLabel copies a line's text and geometry onto the reference box, which owns
        // it.
        auto *plain = new QLabel(line->text(), &fusion);
        plain->setGeometry(line->geometry());
    }
    const QWidget::RenderFlags withLines = QWidget::DrawWindowBackground | QWidget::DrawChildren;
    // With the children drawn, the panel's lines, which fill their own background, must match
    // plain labels over Fusion's frame pixel for pixel.
    QCOMPARE(draw(*panel, withLines), draw(fusion, withLines));
}

void TestCalWin::startUp_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("selected");
    QTest::addColumn<QString>("dayOfYear");
    QTest::addColumn<QString>("daysUntil");

    // There is no 31 February, so the start is 28 February: day 31 + 28 = 59, and 31 days before
    // 31 March.
    QTest::newRow("31 March selects 28 February, the shorter month's last day")
        << QDate(2026, 3, 31) << QDate(2026, 2, 28)
        << "Saturday, February 28, 2026 is day #59 of the year."
        << "That was: 31 days ago.";
    // 29 February 2024 is day 31 + 29 = 60; 30 March is 30 days after it.
    QTest::newRow("30 March of a leap year selects 29 February")
        << QDate(2024, 3, 30) << QDate(2024, 2, 29)
        << "Thursday, February 29, 2024 is day #60 of the year."
        << "That was: 30 days ago.";
    // 1 December 2025 is day 334 + 1 = 335 of a non-leap year, and 31 days before 1 January.
    QTest::newRow("1 January selects 1 December of the year before")
        << QDate(2026, 1, 1) << QDate(2025, 12, 1)
        << "Monday, December 1, 2025 is day #335 of the year."
        << "That was: 31 days ago.";
    // Today is taken as 31 December 9999, so the start is 30 November, day 334, and 31 days back.
    QTest::newRow("a clock past 9999 counts as 31 December 9999 and selects 30 November")
        << QDate(10000, 1, 5) << QDate(9999, 11, 30)
        << "Tuesday, November 30, 9999 is day #334 of the year."
        << "That was: 31 days ago.";
    // A null QDate gives the same start and texts as a clock past 9999.
    QTest::newRow("a clock that names no date counts as 31 December 9999")
        << QDate() << QDate(9999, 11, 30) << "Tuesday, November 30, 9999 is day #334 of the year."
        << "That was: 31 days ago.";
    // January 0001 has no month before it, so the start is today itself, and the days-until line
    // reads "That's today!".
    QTest::newRow("a clock before year 1 counts as 1 January 0001, and selects it")
        << QDate(-1, 12, 25) << QDate(1, 1, 1) << "Monday, January 1, 0001 is day #1 of the year."
        << "That's today!";
    // February 2026 has 28 days, so the same day a month back is exactly 28 days ago; 15 February
    // is day 31 + 15 = 46.
    QTest::newRow("15 March selects 15 February, 28 days back")
        << QDate(2026, 3, 15) << QDate(2026, 2, 15)
        << "Sunday, February 15, 2026 is day #46 of the year."
        << "That was: 28 days ago.";
}

void TestCalWin::startUp()
{
    QFETCH(QDate, today);
    QFETCH(QDate, selected);
    QFETCH(QString, dayOfYear);
    QFETCH(QString, daysUntil);

    Pinned::setToday(today);
    TfrmCal window;

    // Filled before the window is first shown.
    QVERIFY(!window.isVisible());
    // The window is still hidden here, so these texts were set during construction.
    QCOMPARE(calendarDate(window), selected);
    QCOMPARE(label(window, "lblDayOfYear"), dayOfYear);
    QCOMPARE(label(window, "lblDaysUntil"), daysUntil);

    // The copy is the date that begins the line, whatever the clock says.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    press(Qt::Key_C, Qt::ControlModifier);
    // The clipboard must hold the line's text up to " is day #", e.g. "Saturday, February 28,
    // 2026" for the first row.
    QCOMPARE(QGuiApplication::clipboard()->text(), dayOfYear.left(dayOfYear.indexOf(" is day #")));
}

void TestCalWin::click()
{
    auto window = openWindow(QDate(2026, 3, 31));
    auto *calendar = window->findChild<MonthGrid *>(QStringLiteral("oCal"));

    // February 2026 is the top-left month and starts on a Sunday, so its
    // third week starts with the 15th in the leftmost column: below the title
    // band and the weekday names, in the month's third and fourth of eight
    // rows.
    const int monthWidth = calendar->width() / 3;
    const int rowHeight = calendar->height() / 4 / 8;
    const QPoint fifteenth(monthWidth / 7 / 2, rowHeight * 9 / 2);
    QTest::mouseClick(calendar, Qt::LeftButton, {}, fifteenth);

    QCOMPARE(calendarDate(*window), QDate(2026, 2, 15));
    // 31 March is 16 days past 15 March, which is 28 days past 15 February: 44 days in all.
    QCOMPARE(label(*window, "lblDaysUntil"), QStringLiteral("That was: 44 days ago."));
    QCOMPARE(label(*window, "lblDayOfYear"),
        QStringLiteral("Sunday, February 15, 2026 is day #46 of the year."));
}

void TestCalWin::keyTable_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QDate>("expected");

    // With today 31 March 2026 the window opens on 28 February 2026.
    const QDate today(2026, 3, 31);
    // Each key row is crossed with four modifier states, so a modifier alone must never change
    // what a key does.
    const struct
    {
        const char *name;
        Qt::Key key;
        QDate expected;
    } table[] = {
        {"H selects today", Qt::Key_H, today},
        {"T selects today", Qt::Key_T, today},
        {"Home selects today", Qt::Key_Home, today},
        {"Left steps a day back", Qt::Key_Left, QDate(2026, 2, 27)},
        {"Right on the month's last day steps into the next month", Qt::Key_Right,
            QDate(2026, 3, 1)},
        {"Up steps a week back", Qt::Key_Up, QDate(2026, 2, 21)},
        {"Down steps a week on across the month end", Qt::Key_Down, QDate(2026, 3, 7)},
        {"Page Up steps a month back", Qt::Key_PageUp, QDate(2026, 1, 28)},
        {"Backspace steps a month back", Qt::Key_Backspace, QDate(2026, 1, 28)},
        {"Page Down steps a month on", Qt::Key_PageDown, QDate(2026, 3, 28)},
        {"C alone changes nothing", Qt::Key_C, QDate(2026, 2, 28)},
        {"a key outside the table changes nothing", Qt::Key_End, QDate(2026, 2, 28)},
    };
    const struct
    {
        const char *name;
        Qt::KeyboardModifiers modifiers;
    } held[] = {
        {"", Qt::NoModifier},
        {" with Shift", Qt::ShiftModifier},
        {" with Ctrl", Qt::ControlModifier},
        {" with Alt", Qt::AltModifier},
    };
    // 12 keys times 4 modifier states, less the one Ctrl+C pair, gives 47 rows.
    for (const auto &row : table)
        for (const auto &with : held) {
            if (row.key == Qt::Key_C && with.modifiers == Qt::ControlModifier)
                continue; // that is the copy
            QTest::addRow("%s%s", row.name, with.name)
                << today << row.key << with.modifiers << row.expected;
        }

    // Today moves so that the opened date, a month earlier, sits near a year end: 26 January 2027
    // opens on 26 December 2026, and a week on is 2 January 2027.
    QTest::newRow("Down steps a week across the year end")
        << QDate(2027, 1, 26) << Qt::Key_Down << Qt::KeyboardModifiers() << QDate(2027, 1, 2);
    // 3 February 2027 opens on 3 January 2027, and a week back is 27 December 2026.
    QTest::newRow("Up steps a week back across the year start")
        << QDate(2027, 2, 3) << Qt::Key_Up << Qt::KeyboardModifiers() << QDate(2026, 12, 27);
    // 31 January 2027 opens on 31 December 2026; one day on is 1 January 2027.
    QTest::newRow("Right on 31 December steps into the next year")
        << QDate(2027, 1, 31) << Qt::Key_Right << Qt::KeyboardModifiers() << QDate(2027, 1, 1);
}

void TestCalWin::keyTable()
{
    QFETCH(QDate, today);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QDate, expected);

    auto window = openWindow(today);
    press(key, modifiers);
    QCOMPARE(calendarDate(*window), expected);
    verifyPanel(*window, expected);
    // Rows that land on today must also show the exact words for zero days apart.
    if (expected == today)
        QCOMPARE(label(*window, "lblDaysUntil"), QStringLiteral("That's today!"));
}

void TestCalWin::copy_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("copies");

    // Ctrl alone decides the copy: Shift or Alt added to Ctrl still copies, and without Ctrl
    // nothing is copied.
    QTest::newRow("Ctrl+C copies") << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl+Shift+C copies") << (Qt::ControlModifier | Qt::ShiftModifier) << true;
    QTest::newRow("Ctrl+Alt+C copies") << (Qt::ControlModifier | Qt::AltModifier) << true;
    QTest::newRow("C alone copies nothing") << Qt::KeyboardModifiers() << false;
    QTest::newRow("Shift+C copies nothing") << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
    QTest::newRow("Alt+C copies nothing") << Qt::KeyboardModifiers(Qt::AltModifier) << false;
}

void TestCalWin::copy()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, copies);

    auto window = openWindow(QDate(2026, 3, 31));
    // A known text first, so a row that copies nothing can be told from one that copied.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Moving to 1 March 2026 first shows that the copy follows the selection, not the opened date.
    press(Qt::Key_Right);
    press(Qt::Key_C, modifiers);

    // Exactly the long date: no day number, no line end.
    QCOMPARE(QGuiApplication::clipboard()->text(),
        copies ? QStringLiteral("Sunday, March 1, 2026") : QStringLiteral("before"));
    // 1 January 2026 is a Thursday, and 59 days later is 8 weeks and 3 days on, so 1 March is a
    // Sunday.
    QCOMPARE(calendarDate(*window), QDate(2026, 3, 1));
    QVERIFY(label(*window, "lblDayOfYear").startsWith(QStringLiteral("Sunday, March 1, 2026 ")));
}

void TestCalWin::nonLatinLayouts_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("scanCode");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QDate>("expected");
    QTest::addColumn<QString>("clipboard");

    // xkb keycodes of the H, T and C positions.
    const quint32 h = 43, t = 28, c = 54;
    const QDate today(2026, 3, 31);
    const QDate opened(2026, 2, 28);
    const Qt::KeyboardModifiers none;
    // Together the rows require that a letter of another script on the H, T or C position acts
    // like the Latin key there, while a digit, punctuation mark or the numero sign on those same
    // keycodes does nothing.
    QTest::newRow("Russian: the key on H selects today")
        << 0x0420 << "р" << h << none << today << "before";
    QTest::newRow("Russian: the key on T selects today")
        << 0x0415 << "е" << t << none << today << "before";
    QTest::newRow("Russian: Ctrl with the key on C copies")
        << 0x0421 << "с" << c << Qt::KeyboardModifiers(Qt::ControlModifier) << opened
        << "Saturday, February 28, 2026";
    QTest::newRow("Greek: the key on H selects today")
        << 0x0397 << "η" << h << none << today << "before";
    QTest::newRow("Greek: the key on T selects today")
        << 0x03a4 << "τ" << t << Qt::KeyboardModifiers(Qt::ShiftModifier) << today << "before";
    QTest::newRow("Greek: the key on C without Ctrl copies nothing")
        << 0x03a8 << "ψ" << c << none << opened << "before";
    // Virtual keyboards upload keymaps of their own, where any keycode may
    // carry a digit or a punctuation mark.
    QTest::newRow("uploaded keymap: a digit on the H keycode does nothing")
        << int(Qt::Key_1) << "1" << h << none << opened << "before";
    QTest::newRow("uploaded keymap: a backquote on the T keycode does nothing")
        << int(Qt::Key_QuoteLeft) << "`" << t << none << opened << "before";
    QTest::newRow("uploaded keymap: Ctrl with a full stop on the C keycode copies nothing")
        << int(Qt::Key_Period) << "." << c << Qt::KeyboardModifiers(Qt::ControlModifier) << opened
        << "before";
    QTest::newRow("Russian: the numero sign on the T keycode does nothing")
        << 0x2116 << "№" << t << Qt::KeyboardModifiers(Qt::ShiftModifier) << opened << "before";
}

void TestCalWin::nonLatinLayouts()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(quint32, scanCode);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QDate, expected);
    QFETCH(QString, clipboard);

    auto window = openWindow(QDate(2026, 3, 31));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Built by hand so that it carries the native scan code with the key and text; the native
    // virtual key and native modifiers are left zero.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
    // Only a press is sent, with no release, straight to the focus widget.
    QApplication::sendEvent(QApplication::focusWidget(), &press);

    QCOMPARE(calendarDate(*window), expected);
    verifyPanel(*window, expected);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
}

// The calendar's own key handling must not add a second step after the
// window's, and keys outside the table must not move the date at all.
// Counts the paint events that a widget receives.
class PaintCounter : public QObject
{
public:
    // Paint events seen since the filter was installed.
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        // Returning false lets every event through to the widget; the filter only counts.
        return false;
    }
};

void TestCalWin::keyRepaintsTheLinesOnly()
{
    if (QApplication::style()->name() != QLatin1String("fusion"))
        QSKIP("the panel keeps the desktop's own style");
    auto window = openWindow(QDate(2026, 3, 31));
    auto *panel = window->findChild<QGroupBox *>(QStringLiteral("gbDateInfo"));
    auto *line = window->findChild<QLabel *>(QStringLiteral("lblDaysUntil"));
    PaintCounter panelPaints, linePaints;
    panel->installEventFilter(&panelPaints);
    line->installEventFilter(&linePaints);

    // The key goes straight to the calendar, not through the focus widget.
    QTest::keyClick(window->findChild<MonthGrid *>(QStringLiteral("oCal")), Qt::Key_Right);
    // QTRY_VERIFY keeps processing events until the line has painted or its timeout ends.
    QTRY_VERIFY(linePaints.paints > 0);
    // One more round of events lets any queued panel paint arrive before the count is read.
    QCoreApplication::processEvents();
    QCOMPARE(panelPaints.paints, 0);
}

void TestCalWin::oneStepPerKey()
{
    auto window = openWindow(QDate(2026, 3, 31));
    QDate expected(2026, 2, 28);
    // Traced from 28 February: Right twice gives 2 March, Down 9 March, PageDown 9 April,
    // Ctrl+Left 8 April, Up 1 April, Shift+PageUp 1 March; End and Ctrl+End stay; Ctrl+Home gives
    // 31 March; Ctrl+PageDown gives 30 April, as addMonths keeps to the month's length; 5, Space
    // and Return stay.
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int days;
        int months;
    } run[] = {
        {Qt::Key_Right, {}, 1, 0},
        {Qt::Key_Right, {}, 1, 0},
        {Qt::Key_Down, {}, 7, 0},
        {Qt::Key_PageDown, {}, 0, 1},
        {Qt::Key_Left, Qt::ControlModifier, -1, 0},
        {Qt::Key_Up, {}, -7, 0},
        {Qt::Key_PageUp, Qt::ShiftModifier, 0, -1},
        {Qt::Key_End, {}, 0, 0},
        {Qt::Key_Home, Qt::ControlModifier, 0, 0},
        {Qt::Key_End, Qt::ControlModifier, 0, 0},
        {Qt::Key_PageDown, Qt::ControlModifier, 0, 1},
        {Qt::Key_5, {}, 0, 0},
        {Qt::Key_Space, {}, 0, 0},
        {Qt::Key_Return, {}, 0, 0},
    };
    for (const auto &step : run) {
        // Ctrl+Home selects today like Home.
        expected = step.key == Qt::Key_Home ? QDate(2026, 3, 31)
                                            : expected.addDays(step.days).addMonths(step.months);
        press(step.key, step.modifiers);
        QCOMPARE(calendarDate(*window), expected);
        verifyPanel(*window, expected);
    }

    // Auto-repeat steps once per repeat.
    for (int i = 0; i < 5; ++i) {
        // The last argument marks the event as an auto-repeat; five such presses, with no
        // releases, must move five days, from 30 April to 5 May.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(QApplication::focusWidget(), &repeat);
    }
    expected = expected.addDays(5);
    QCOMPARE(calendarDate(*window), expected);
    verifyPanel(*window, expected);
}

void TestCalWin::keysReachTheWindowWithoutFocusedCalendar()
{
    auto window = openWindow(QDate(2026, 3, 31));
    // With the grid's focus cleared, the window itself holds the focus, so press sends the key to
    // the TfrmCal widget directly.
    window->findChild<MonthGrid *>()->clearFocus();
    window->setFocus();
    QCOMPARE(QApplication::focusWidget(), window.get());
    press(Qt::Key_Right);
    QCOMPARE(calendarDate(*window), QDate(2026, 3, 1));
    verifyPanel(*window, QDate(2026, 3, 1));
}

// Where the desktop draws no frames, the window lives inside another one,
// below a caption of the applet's own; its keys must work there all the same.
void TestCalWin::keysReachTheWindowHostedBelowACaption()
{
    Pinned::setToday(QDate(2026, 3, 31));
    QWidget host;
    // Once reparented, the window is owned by host and deleted with it at the end of the test.
    auto *window = new TfrmCal;
    window->setParent(&host);
    // Places the window 28 pixels below the top of its host.
    window->move(0, 28);
    host.show();
    host.activateWindow();
    // The host, not the child, is the top-level window that must become active.
    QVERIFY(QTest::qWaitForWindowActive(&host));
    window->findChild<MonthGrid *>()->setFocus();
    press(Qt::Key_Right);
    QCOMPARE(calendarDate(*window), QDate(2026, 3, 1));
    verifyPanel(*window, QDate(2026, 3, 1));
    // Escape must hide the window even as a child widget.
    press(Qt::Key_Escape);
    QVERIFY(!window->isVisible());
}

void TestCalWin::escapeRefreshesAndCloses()
{
    auto window = openWindow(QDate(2026, 3, 31));
    QCOMPARE(label(*window, "lblDaysUntil"), QStringLiteral("That was: 31 days ago."));

    // Midnight passes while the window is open: the texts keep the old day
    // until the next key, which Esc still is.
    Pinned::setToday(QDate(2026, 4, 1));
    // Pinning a new today repaints nothing by itself: the line still measures from 31 March.
    QCOMPARE(label(*window, "lblDaysUntil"), QStringLiteral("That was: 31 days ago."));
    press(Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    // The window object outlives the hide, so the refreshed text can be read after Escape: 28
    // February to 1 April is 1 + 31 = 32 days.
    QCOMPARE(label(*window, "lblDaysUntil"), QStringLiteral("That was: 32 days ago."));
}

// A window manager's close request can arrive while the window is being
// shown, before the application's event loop runs: the run ends all the same.
void TestCalWin::aCloseBeforeTheEventLoopEndsIt()
{
    auto window = openWindow(QDate(2026, 3, 31));
    // close() is called before any event loop runs; the run must still end once exec() starts.
    window->close();
    QTimer lost;
    lost.setSingleShot(true);
    // If nothing ends the loop within 5 seconds, the timer exits it with 1, so the comparison
    // fails instead of the test hanging.
    connect(&lost, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    lost.start(5000);
    // exec() returns the code given to exit(), so 0 means the loop was ended without the timer.
    QCOMPARE(QCoreApplication::exec(), 0);
}

void TestCalWin::rangeEnds_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QDate>("expected");

    // Each row first walks to the end of the range and then checks that the key leaves the date
    // there.
    QTest::newRow("Right on 31 December 9999 stays")
        << QDate(9999, 12, 31) << Qt::Key_Right << QDate(9999, 12, 31);
    QTest::newRow("Page Down in December 9999 stays")
        << QDate(9999, 12, 31) << Qt::Key_PageDown << QDate(9999, 12, 31);
    QTest::newRow("Down in the last week of 9999 stays")
        << QDate(9999, 12, 31) << Qt::Key_Down << QDate(9999, 12, 31);
    // With today 1 February 0001 the window opens on 1 January 0001, the first date in range.
    QTest::newRow("Page Up in January 0001 stays")
        << QDate(1, 2, 1) << Qt::Key_PageUp << QDate(1, 1, 1);
    QTest::newRow("Left on 1 January 0001 stays")
        << QDate(1, 2, 1) << Qt::Key_Left << QDate(1, 1, 1);
}

void TestCalWin::rangeEnds()
{
    QFETCH(QDate, today);
    QFETCH(Qt::Key, key);
    QFETCH(QDate, expected);

    auto window = openWindow(today);
    // Walk to the end of the range first.
    const Qt::Key toward = key == Qt::Key_Right || key == Qt::Key_PageDown || key == Qt::Key_Down
        ? Qt::Key_PageDown
        : Qt::Key_PageUp;
    // Forward rows press Home to select today, 31 December 9999; backward rows press PageUp, which
    // must stay in January 0001.
    if (toward == Qt::Key_PageDown)
        press(Qt::Key_Home);
    else
        press(Qt::Key_PageUp);
    // Only the month is compared here, as a first check that the walk reached the end month.
    QCOMPARE(calendarDate(*window).month(), expected.month());
    if (toward == Qt::Key_PageDown)
        press(Qt::Key_Right); // 31 December 9999 stays put
    else
        press(Qt::Key_Left); // 1 January 0001 stays put
    press(key);
    QCOMPARE(calendarDate(*window), expected);
    verifyPanel(*window, expected);
}

void TestCalWin::locales_data()
{
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QByteArray>("lcTime");
    QTest::addColumn<QString>("expected");

    // These rows set LANG only, and expected names the QLocale whose long date format the copy
    // must match.
    for (const char *name : {"de_DE", "fr_FR", "ru_RU", "pl_PL", "fi_FI", "ja_JP", "zh_CN", "ko_KR",
             "ar_EG", "he_IL", "th_TH", "vi_VN", "pt_BR", "es_ES", "en_GB", "el_GR", "tr_TR"}) {
        const QByteArray locale = QByteArray(name) + ".UTF-8";
        QTest::newRow(name) << locale << QByteArray() << QString::fromLatin1(name);
    }
    // LC_TIME set over a different LANG must decide how dates are written.
    QTest::newRow("LC_TIME de_DE under LANG en_US writes German dates")
        << QByteArray("en_US.UTF-8") << QByteArray("de_DE.UTF-8") << QStringLiteral("de_DE");
    QTest::newRow("LC_TIME ja_JP under LANG fr_FR writes Japanese dates")
        << QByteArray("fr_FR.UTF-8") << QByteArray("ja_JP.UTF-8") << QStringLiteral("ja_JP");
}

// Whatever the locale, the longest date of the year fits on the panel's
// line, and the copy is the date as that locale writes it.
void TestCalWin::locales()
{
    QFETCH(QByteArray, lang);
    QFETCH(QByteArray, lcTime);
    QFETCH(QString, expected);

    // LC_ALL is unset so that LANG and LC_TIME decide; the guards are destroyed in reverse order,
    // so LC_TIME is restored first and LC_ALL last.
    const auto all = ScopedEnv("LC_ALL", QByteArray());
    const auto language = ScopedEnv("LANG", lang);
    // An empty column value becomes a null QByteArray, which ScopedEnv treats as unset.
    const auto time = ScopedEnv("LC_TIME", lcTime.isEmpty() ? QByteArray() : lcTime);
    const QLocale locale(expected);

    auto window = openWindow(QDate(2026, 3, 31));
    press(Qt::Key_C, Qt::ControlModifier);
    // 28 February 2026 is the opened date; its long format in that locale is the expected copy.
    QCOMPARE(QGuiApplication::clipboard()->text(),
        locale.toString(QDate(2026, 2, 28), QLocale::LongFormat));

    auto *line = window->findChild<QLabel *>(QStringLiteral("lblDayOfYear"));
    const QFontMetrics metrics = line->fontMetrics();
    QString longest;
    // Walks all 365 days of 2026 and keeps the widest text in the line's own font.
    for (QDate d(2026, 1, 1); d.year() == 2026; d = d.addDays(1)) {
        const QString text = DayOfYearText(QDateToDate(d));
        if (metrics.horizontalAdvance(text) > metrics.horizontalAdvance(longest))
            longest = text;
    }
    QVERIFY2(
        metrics.horizontalAdvance(longest) <= line->contentsRect().width(), qPrintable(longest));
    QVERIFY(metrics.height() <= line->contentsRect().height());
    // The line's right edge must also stay strictly inside the panel's contents.
    QVERIFY(line->geometry().right() < line->parentWidget()->contentsRect().right());
}

void TestCalWin::rightToLeftDates_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<bool>("isolated");

    QTest::newRow("Arabic of Egypt: the date is isolated where it is drawn")
        << QByteArray("ar_EG.UTF-8") << true;
    QTest::newRow("Hebrew: the date is isolated where it is drawn")
        << QByteArray("he_IL.UTF-8") << true;
    QTest::newRow("Persian: the date is isolated where it is drawn")
        << QByteArray("fa_IR.UTF-8") << true;
    QTest::newRow("Urdu: the date is isolated where it is drawn")
        << QByteArray("ur_PK.UTF-8") << true;
    QTest::newRow("English: the line is the plain sentence, drawn too")
        << QByteArray("en_US.UTF-8") << false;
    QTest::newRow("German: the line is the plain sentence, drawn too")
        << QByteArray("de_DE.UTF-8") << false;
    QTest::newRow("Japanese: the line is the plain sentence, drawn too")
        << QByteArray("ja_JP.UTF-8") << false;
}

// The day-of-year line is an English sentence with the date inside it. It
// reads from the left; a right-to-left date is drawn isolated in its own
// direction. A screen reader, and the copy, get the words alone, with no
// mark that only steers a direction.
void TestCalWin::rightToLeftDates()
{
    QFETCH(QByteArray, locale);
    QFETCH(bool, isolated);
    // LC_ALL overrides LANG and LC_TIME, so this one variable sets the whole locale for the row.
    const auto restore = ScopedEnv("LC_ALL", locale);

    auto window = openWindow(QDate(2026, 3, 31));
    press(Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    // locale.left(5) turns "ar_EG.UTF-8" into "ar_EG", the name QLocale takes.
    QCOMPARE(copied,
        QLocale(QString::fromLatin1(locale.left(5))).toString(QDate(2026, 2, 28), QLocale::LongFormat));
    const QString sentence = copied + QStringLiteral(" is day #59 of the year.");
    // Other_Format is the category of invisible direction marks, so plain() holds only for text
    // without any.
    const auto plain = [](const QString &text) {
        return std::none_of(text.cbegin(), text.cend(),
            [](QChar c) { return c.category() == QChar::Other_Format; });
    };
    QVERIFY2(plain(sentence), qPrintable(sentence));

    auto *line = window->findChild<QLabel *>(QStringLiteral("lblDayOfYear"));
    // U+2068 and U+2069 open and close a first-strong isolate around the date; left-to-right
    // locales get the plain sentence.
    QCOMPARE(line->text(),
        isolated ? QChar(0x2068) + copied + QChar(0x2069) + QStringLiteral(" is day #59 of the year.")
                 : sentence);
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(line);
    QVERIFY(read);
    QCOMPARE(read->text(QAccessible::Name), sentence);
    if (QAccessibleTextInterface *text = read->textInterface())
        QCOMPARE(text->text(0, text->characterCount()), sentence);

    // Drawn from the left edge, as wide as the whole line.
    const auto [left, right] = inkColumns(line->grab().toImage());
    const int advance = line->fontMetrics().horizontalAdvance(line->text());
    // Ink must begin within 2 columns of the left edge and end within 3 of the text's advance, so
    // the whole line is drawn left-aligned at full width.
    QVERIFY2(left <= 2, qPrintable(QString::number(left)));
    QVERIFY2(std::abs(right - advance) <= 3,
        qPrintable(QStringLiteral("ink to %1 of %2").arg(right).arg(advance)));

    // The next day's line reads the same way: the name follows the line.
    press(Qt::Key_Right);
    // 1 March 2026 is day 60; the accessible name must follow the new text, still without
    // isolates.
    QCOMPARE(read->text(QAccessible::Name),
        QLocale(QString::fromLatin1(locale.left(5))).toString(QDate(2026, 3, 1), QLocale::LongFormat)
            + QStringLiteral(" is day #60 of the year."));
}

void TestCalWin::tallScripts_data()
{
    QTest::addColumn<QByteArray>("locale");

    QTest::newRow("Burmese") << QByteArray("my_MM.UTF-8");
    QTest::newRow("Tibetan") << QByteArray("bo_CN.UTF-8");
    QTest::newRow("Dzongkha") << QByteArray("dz_BT.UTF-8");
}

// However tall the date's script, both lines stay inside the panel's frame,
// apart from each other, and tall enough for their text.
void TestCalWin::tallScripts()
{
    QFETCH(QByteArray, locale);
    const auto restore = ScopedEnv("LC_ALL", locale);

    auto window = openWindow(QDate(2026, 3, 31));
    const auto *panel = window->findChild<QGroupBox *>(QStringLiteral("gbDateInfo"));
    const auto *first = window->findChild<QLabel *>(QStringLiteral("lblDayOfYear"));
    const auto *second = window->findChild<QLabel *>(QStringLiteral("lblDaysUntil"));
    // Both lines are checked against the panel's contents rectangle.
    const QRect inside = panel->contentsRect();
    for (const QLabel *line : {first, second}) {
        QVERIFY2(inside.contains(line->geometry()),
            qPrintable(QStringLiteral("%1 at y %2, %3 high, inside y %4 to %5")
                           .arg(line->objectName())
                           .arg(line->y())
                           .arg(line->height())
                           .arg(inside.top())
                           .arg(inside.bottom())));
        const QRect ink = line->fontMetrics().boundingRect(line->text());
        // The bounding rectangle of the actual glyphs, not only the font's height, must fit the
        // line.
        QVERIFY2(ink.height() <= line->height(), qPrintable(line->text()));
    }
    // The first line must end above the second's top, so tall marks never make them overlap.
    QVERIFY(first->geometry().bottom() < second->geometry().top());
    // The first line may not rise above y 20, where layout places it.
    QVERIFY(first->y() >= 20);
    // However tall the lines, the window stays 564 wide and the panel still ends on the window's
    // last row.
    QCOMPARE(window->width(), 564);
    QCOMPARE(panel->geometry().bottom(), window->height() - 1);
}

namespace {

// Runs of keys that change the lines' lengths and their numbers' digits,
// with today 31 March 2026 and the window opened on 28 February.
struct KeyRun
{
    const char *name;
    QList<Qt::Key> keys;
};

// "four months back" reaches 28 October 2025, 3 + 30 + 31 + 31 + 28 + 31 = 154 days before 31
// March; "to a longer day and month name" goes three weeks on to 21 March, five months on to 21
// August, then back to 20 August 2026; the nine- and ten-day runs end on 9 and 10 April.
const KeyRun keyRuns[] = {
    {"as opened", {}},
    {"a day on, one day fewer ago", {Qt::Key_Right}},
    {"to today, a shorter line", {Qt::Key_Home}},
    {"today and nine days on, one digit", {Qt::Key_Home, Qt::Key_Right, Qt::Key_Right,
        Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right,
        Qt::Key_Right}},
    {"today and ten days on, two digits", {Qt::Key_Home, Qt::Key_Right, Qt::Key_Right,
        Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right,
        Qt::Key_Right, Qt::Key_Right}},
    {"four months back, three digits", {Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_PageUp,
        Qt::Key_PageUp}},
    {"back and forth to the same day", {Qt::Key_Right, Qt::Key_Left}},
    {"to a longer day and month name", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down,
        Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown,
        Qt::Key_Left}},
};

} // namespace

void TestCalWin::linesAsDrawn_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QList<Qt::Key>>("keys");

    // Every key run is drawn at scales 1 and 2 in en_US, 16 rows; the 13 locale rows below run at
    // scale 1 only.
    for (const qreal ratio : {1.0, 2.0}) {
        for (const KeyRun &run : keyRuns) {
            QTest::addRow("at scale %g, %s: each line shows what drawText draws of its text",
                ratio, run.name)
                << QByteArray("en_US.UTF-8") << ratio << run.keys;
        }
    }
    // Lines set word by word, in scripts that shape within their words,
    // join letters, stack marks or need fallback fonts.
    const QList<Qt::Key> dayOn {Qt::Key_Right};
    for (const char *locale : {"de_DE.UTF-8", "ru_RU.UTF-8", "el_GR.UTF-8", "vi_VN.UTF-8",
             "hi_IN.UTF-8", "th_TH.UTF-8", "ja_JP.UTF-8", "ko_KR.UTF-8", "my_MM.UTF-8",
             "ar_EG.UTF-8", "he_IL.UTF-8", "fa_IR.UTF-8", "ur_PK.UTF-8"}) {
        QTest::addRow("%s, a day on: each line shows what drawText draws of its text", locale)
            << QByteArray(locale) << 1.0 << dayOn;
    }
}

// Each line looks exactly as QPainter::drawText draws its text, left and
// centred in height, in the line's font and colour over Fusion's frame,
// however the keys changed it; a screen reader meets it as a label named by
// its text.
void TestCalWin::linesAsDrawn()
{
    QFETCH(QByteArray, locale);
    QFETCH(qreal, ratio);
    QFETCH(QList<Qt::Key>, keys);
    const auto restore = ScopedEnv("LC_ALL", locale);

    auto window = openWindow(QDate(2026, 3, 31));
    for (const Qt::Key key : keys)
        press(key);
    QDate expected(2026, 2, 28);
    // Recomputes the expected date from the keys alone; any key other than those named counts as
    // PageUp, the only other key that keyRuns holds.
    for (const Qt::Key key : keys) {
        expected = key == Qt::Key_Home ? QDate(2026, 3, 31)
            : key == Qt::Key_Right     ? expected.addDays(1)
            : key == Qt::Key_Left      ? expected.addDays(-1)
            : key == Qt::Key_Down      ? expected.addDays(7)
            : key == Qt::Key_PageDown  ? expected.addMonths(1)
                                       : expected.addMonths(-1);
    }
    // Oracle writes US English only, so the panel's texts are verified for the en_US rows.
    if (locale.startsWith("en_US"))
        verifyPanel(*window, expected);

    // The panel's background as Fusion draws a group box of the same size
    // and title.
    auto *panel = window->findChild<QGroupBox *>(QStringLiteral("gbDateInfo"));
    QGroupBox fusion(panel->title(), window.get());
    fusion.setGeometry(panel->geometry());
    // Built once per row and shared by both lines: Fusion's frame with nothing over it.
    QImage backdrop((QSizeF(panel->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    backdrop.setDevicePixelRatio(ratio);
    backdrop.fill(window->palette().color(QPalette::Window));
    fusion.render(&backdrop, QPoint(), QRegion(), QWidget::DrawWindowBackground);

    for (const char *name : {"lblDayOfYear", "lblDaysUntil"}) {
        auto *line = window->findChild<QLabel *>(QLatin1String(name));
        QImage shown((QSizeF(line->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        shown.setDevicePixelRatio(ratio);
        // Red fill: any pixel the line leaves unpainted stays red and breaks the equality, so the
        // line must paint its whole rectangle.
        shown.fill(Qt::red);
        line->render(&shown, QPoint(), QRegion(), QWidget::DrawWindowBackground);

        // The backdrop is cropped at the line's position in device pixels: a line at (12, 20) at
        // scale 2 starts at (24, 40).
        QImage drawn = backdrop.copy(QRect(line->pos() * ratio, shown.size()));
        drawn.setDevicePixelRatio(ratio);
        QPainter painter(&drawn);
        painter.setFont(line->font());
        painter.setPen(line->palette().color(QPalette::WindowText));
        painter.drawText(line->rect(), Qt::AlignLeft | Qt::AlignVCenter, line->text());
        painter.end();
        QVERIFY2(shown == drawn, name);

        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(line);
        QVERIFY(read);
        QCOMPARE(read->role(), QAccessible::StaticText);
        // The isolates around a right-to-left date are for drawing only.
        QString sentence = line->text();
        // The accessible name must be the text with both isolate characters removed.
        sentence.remove(QChar(0x2068)).remove(QChar(0x2069));
        QCOMPARE(read->text(QAccessible::Name), sentence);
    }
}

void TestCalWin::keyRepaintsWhatChanged_data()
{
    QTest::addColumn<QList<Qt::Key>>("keys");

    for (const KeyRun &run : keyRuns) {
        QTest::addRow("%s: the window on screen is the window drawn afresh", run.name)
            << run.keys;
    }
}

// After the keys, what the window shows, repainted only where each key
// changed it, is what the whole window painted afresh looks like.
void TestCalWin::keyRepaintsWhatChanged()
{
    QFETCH(QList<Qt::Key>, keys);

    auto window = openWindow(QDate(2026, 3, 31));
    QScreen *screen = window->screen();
    // processEvents first lets pending paints reach the screen before grabWindow reads it.
    const auto onScreen = [&] {
        QCoreApplication::processEvents();
        return screen->grabWindow(window->winId()).toImage().convertToFormat(
            QImage::Format_RGB32);
    };
    // A first grab before any key settles the initial paint, so later grabs show only what the
    // keys repainted.
    onScreen();
    for (const Qt::Key key : keys) {
        press(key);
        onScreen();
    }
    // grab() paints the whole window afresh; equal images mean no stale pixels remain where a key
    // changed the lines.
    QCOMPARE(onScreen(), window->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void TestCalWin::lineSetAsDrawn_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("Latin words") << QStringLiteral("That was: 31 days ago.");
    QTest::newRow("double and trailing spaces") << QStringLiteral("two  spaces and one ");
    // The letters are written as code points so the source stays in ASCII; no isolates surround
    // them.
    QTest::newRow("Hebrew words amid English, not isolated")
        << QStringLiteral("Day \u05D0\u05D1\u05D2 \u05D3\u05D4\u05D5 of the year.");
    QTest::newRow("Arabic words amid English, not isolated")
        << QStringLiteral("Day \u0627\u0644\u0623\u062D\u062F \u0661 \u0645\u0627\u0631\u0633 of");
}

// A line set from its words looks as QPainter::drawText draws the whole
// text, right-to-left words inside a left-to-right line included: they read
// in the order that the line's bidirectional layout gives them.
void TestCalWin::lineSetAsDrawn()
{
    QFETCH(QString, text);
    if (QApplication::style()->name() != QLatin1String("fusion"))
        QSKIP("the line paints itself under Fusion only");

    QWidget box;
    box.resize(400, 20);
    QPalette pal = box.palette();
    pal.setColor(QPalette::Window, Qt::white);
    box.setPalette(pal);
    // The line is built on its own, in a plain 400 by 20 box with a white window colour.
    PanelLine line(&box);
    line.setGeometry(10, 3, 380, 14);
    // WA_OpaquePaintEvent says the widget paints all its pixels, so Qt fills no background for it;
    // the backdrop callback must supply the white.
    line.setAttribute(Qt::WA_OpaquePaintEvent);
    // The callback gets a painter and the region to cover; filling that region white matches the
    // reference image's background.
    line.setBackdrop([&](QPainter &painter, const QRegion &region) {
        for (const QRect &r : region)
            painter.fillRect(r, Qt::white);
    });
    line.setText(text);

    QImage shown(line.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::red);
    // Rendered into red, so any pixel the line leaves unpainted stays red.
    line.render(&shown, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    QImage drawn(line.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::white);
    QPainter painter(&drawn);
    painter.setFont(line.font());
    painter.setPen(line.palette().color(QPalette::WindowText));
    // The reference draws the whole text in one call, left-aligned and centred in height, in the
    // line's font and text colour.
    painter.drawText(line.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.end();
    QVERIFY(shown == drawn);
}

DAYVANE_PINNED_MAIN(TestCalWin, "en_US.UTF-8")
#include "tst_calwin.moc"
