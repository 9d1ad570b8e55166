/*
 * Drives a MonthGrid as its window shows it, twelve consecutive months in three columns and four
 * rows, and checks behaviour through what it paints. Helpers find the month areas by the black
 * gutters in an image, split each area into eight bands of seven cells, and read colours or inks
 * along a line or inside a cell. openGrid pins today before building each grid and gives it a
 * palette whose colours tell title bands, days, selection and today apart. A global accessibility
 * update handler records focus announcements for the whole run, and announcements clears the
 * record before each action.
 */
#include "monthgrid.h"
#include "monthpage.h"
#include "pinned.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QWheelEvent>

#include <memory>

namespace {

// These colours differ from each other and from black, so one pixel tells which part of the grid
// it belongs to. inksIn relies on text being blue with no red and on the base having red 250.
const QColor BaseColor(250, 250, 240);
const QColor TextColor(0, 0, 160);
const QColor HighlightColor(0, 110, 40);
const QColor HighlightedTextColor(255, 230, 0);
const QColor Black(Qt::black);

// Scenarios for data columns; Q_DECLARE_METATYPE below lets QFETCH carry them.
enum class Side { Left, Right };
enum class Action { Select, SelectSame, Click, Wheel, ChangeLocale, FocusIn };
enum class Change { StepInView, Locale, Font, RowForwardAndBack };

// A fresh grid as the window shows it, with colours that tell every part
// apart; today is 31 March 2026.
std::unique_ptr<MonthGrid> openGrid(const QString &locale, QDate selected)
{
    // Today is pinned before the grid exists, so the grid reads the pinned day from the start.
    Pinned::setToday(QDate(2026, 3, 31));
    auto grid = std::make_unique<MonthGrid>();
    grid->setLocale(QLocale(locale));
    // As the application sets it for its locale.
    grid->setLayoutDirection(QLocale(locale).textDirection());
    // A named font with a sans-serif fallback at a fixed size keeps the layout from following the
    // system's default font.
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    grid->setFont(font);
    QPalette pal = grid->palette();
    pal.setColor(QPalette::Base, BaseColor);
    pal.setColor(QPalette::Text, TextColor);
    pal.setColor(QPalette::Highlight, HighlightColor);
    pal.setColor(QPalette::HighlightedText, HighlightedTextColor);
    grid->setPalette(pal);
    // Sized to its hint before the date is set and before it is shown.
    grid->resize(grid->sizeHint());
    grid->setSelectedDate(selected);
    grid->show();
    // A warning rather than QVERIFY, because QVERIFY returns from its function and so works only
    // where the function returns void.
    if (!QTest::qWaitForWindowExposed(grid.get()))
        qWarning("the grid was not exposed");
    return grid;
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// What the screen shows at a device pixel ratio, in device pixels.
QImage snapshot(MonthGrid &grid, int ratio)
{
    // At ratio 1, grab gives the widget's own full paint. Otherwise the grid is rendered into an
    // image with that device pixel ratio, so each logical pixel covers ratio by ratio device
    // pixels: 564 by 606 becomes 1128 by 1212 at ratio 2.
    if (ratio == 1)
        return grid.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage image(grid.size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    grid.render(&image);
    return image;
}

// What the screen shows once the grid has handled its pending repaints, which
// may have covered only part of it.
QImage shown(MonthGrid &grid)
{
    // Pending update events are handled first. grabWindow then reads what the window holds,
    // including areas that a partial repaint left alone, whereas grab would paint everything
    // afresh.
    QCoreApplication::processEvents();
    return grid.screen()->grabWindow(grid.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

QFont windowFont(int pointSize)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    return font;
}

// The twelve month areas between the black gutters, row by row and left to
// right on the screen. Above the first row's text and along the left edge
// nothing but a gutter is black.
QList<QRect> monthAreas(const QImage &image)
{
    // Collects the maximal runs of indices that are not gutter, as pairs of start and length. The
    // loop goes one past the end so that a run touching the last index is closed. With gutters at
    // 0 and 5 over a length of 8 it gives (1,4) and (6,2).
    const auto spans = [](int length, auto isGutter) {
        QList<std::pair<int, int>> result;
        int start = -1;
        for (int i = 0; i <= length; ++i) {
            const bool inside = i < length && !isGutter(i);
            if (inside && start < 0)
                start = i;
            if (!inside && start >= 0) {
                result.append({start, i - start});
                start = -1;
            }
        }
        return result;
    };
    const auto columns
        = spans(image.width(), [&](int x) { return image.pixelColor(x, 1) == Black; });
    const auto rows = spans(image.height(), [&](int y) { return image.pixelColor(0, y) == Black; });
    QList<QRect> areas;
    // Each row run is crossed with each column run, so three columns and four rows give twelve
    // areas in reading order, top left first.
    for (const auto &[y, h] : rows) {
        for (const auto &[x, w] : columns)
            areas.append(QRect(x, y, w, h));
    }
    return areas;
}

// A month area holds eight rows of one height (the title band, the weekday
// names, six weeks) and seven columns.
QRect cellArea(const QRect &month, int row, int column)
{
    // Cell edges come from the month's origin by integer division, so neighbouring cells share an
    // edge and widths differ by at most a pixel: a month 187 wide has columns starting at offsets
    // 0, 26 and 53.
    const int left = month.left() + column * month.width() / 7;
    const int top = month.top() + row * month.height() / 8;
    return QRect(left, top, month.left() + (column + 1) * month.width() / 7 - left,
        month.top() + (row + 1) * month.height() / 8 - top);
}

QPoint dayCentre(const QRect &month, int week, int column)
{
    // Band 0 is the title and band 1 the weekday names, so week 0 lies in band 2.
    return cellArea(month, 2 + week, column).center();
}

// The colours met from one pixel to another, each run of one colour once.
QList<QColor> runs(const QImage &image, QPoint from, QPoint to)
{
    QList<QColor> result;
    // Stepping along the longer axis visits every pixel of a horizontal or vertical line. Taking
    // the maximum with 1 keeps the division from being by zero when from equals to.
    const int steps = std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y()));
    for (int i = 0; i <= steps; ++i) {
        const QPoint p = from + (to - from) * i / std::max(steps, 1);
        const QColor c = image.pixelColor(p);
        if (result.isEmpty() || result.last() != c)
            result.append(c);
    }
    return result;
}

// The inks in r: every pixel at least a third of the way from the background
// to an ink counts, antialiased edges included. The text colour is blue,
// the background nearly white, so a blend of the two is bluish and one of
// black and the background grey.
QSet<QRgb> inksIn(const QImage &image, const QRect &r)
{
    QSet<QRgb> result;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts as ink when its red is below two thirds of the base red, 250 * 2 / 3
            // = 166. Blue exceeding red by more than 40 marks it as text, and anything else as
            // black. Only the kinds of ink are returned, not how many pixels.
            if (c.red() < BaseColor.red() * 2 / 3)
                result.insert(c.blue() - c.red() > 40 ? TextColor.rgb() : Black.rgb());
        }
    }
    return result;
}

// Exact colours with no threshold, for checks where an area must be all one colour.
QSet<QRgb> coloursIn(const QImage &image, const QRect &r)
{
    QSet<QRgb> result;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            result.insert(image.pixel(x, y));
    }
    return result;
}

void sendWheel(MonthGrid &grid, QPoint angle)
{
    // The event goes straight to the grid at its centre, with no pixel delta and not inverted, so
    // only the angle delta decides the scroll; 120 in y is one wheel notch.
    const QPointF pos = grid.rect().center();
    QWheelEvent event(pos, grid.mapToGlobal(pos), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(&grid, &event);
}

// The window under the grid, which gets every key the grid leaves alone.
class KeyWitness : public QWidget
{
public:
    QList<int> keys;

protected:
    // Records each key without passing it on; the test reads the last one.
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

// A day that the focus went to, as a screen reader learns of it.
struct Announcement
{
    QString name;
    QString description;
    bool operator==(const Announcement &) const = default;
};

// Filled by the update handler for the whole run. announcements clears both lists before its
// action, and announcedObjects keeps the same order as announcements.
QList<Announcement> announcements;
QList<QAccessible::Id> announcedObjects;

void recordAnnouncement(QAccessibleEvent *event)
{
    QAccessibleInterface *iface = event->accessibleInterface();
    // Only focus events on cells count, since the selected day is the table's one cell child.
    if (event->type() != QAccessible::Focus || !iface || iface->role() != QAccessible::Cell)
        return;
    announcements.append({iface->text(QAccessible::Name), iface->text(QAccessible::Description)});
    announcedObjects.append(QAccessible::uniqueId(iface));
}

// Found by argument-dependent lookup, so it lives beside Announcement: a
// failed comparison of announcements then prints them.
char *toString(const Announcement &a)
{
    // Both texts are quoted, so a leading space in the description shows in the failure message.
    return QTest::toString(QStringLiteral("\"%1\" \"%2\"").arg(a.name, a.description));
}

} // namespace

// QFETCH and QTest::addColumn need these enums registered as metatypes.
Q_DECLARE_METATYPE(Side)
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Change)

class TestMonthGrid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void click_data();
    void click();
    void arrows_data();
    void arrows();
    void wheel_data();
    void wheel();
    void setSelectedDate_data();
    void setSelectedDate();
    void keysPassThrough_data();
    void keysPassThrough();
    void rendering_data();
    void rendering();
    void oneTodayMarkAfterMidnight_data();
    void oneTodayMarkAfterMidnight();
    void weekdayNamesFitTheirCells_data();
    void weekdayNamesFitTheirCells();
    void repaintAfterChange_data();
    void repaintAfterChange();
    void focusRepaintsNothing_data();
    void focusRepaintsNothing();
    void accessibleDay_data();
    void accessibleDay();
    void announcements_data();
    void announcements();
};

void TestMonthGrid::initTestCase()
{
    // Qt delivers accessibility events, to an update handler too, only while
    // a platform backend has switched accessibility on: on xcb, once the
    // AT-SPI bus answers. The offscreen platform has none, and
    // QAccessible::setActive() only tells observers.
    QAccessible::installUpdateHandler(recordAnnouncement);
    // On offscreen the wait is skipped, because accessibility would never turn on there;
    // announcements then skips itself.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000))
            qWarning("accessibility stayed off");
}

void TestMonthGrid::cleanupTestCase()
{
    // The handler and the today source are cleared, so nothing set by this test remains once the
    // run ends.
    QAccessible::installUpdateHandler(nullptr);
    SetTodaySource(nullptr);
}

void TestMonthGrid::click_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("monthColumn");
    QTest::addColumn<int>("monthRow");
    QTest::addColumn<int>("week");
    QTest::addColumn<int>("column");
    QTest::addColumn<QDate>("selected");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QDate>("firstVisible");

    // From 10 April 2026 the view runs from April 2026 to March 2027.
    const QDate start(2026, 4, 10);
    const QDate april(2026, 4, 1);
    // monthColumn and monthRow count on screen from the top left, and week and column count cells
    // within that month. Row 1, column 1 is the fifth month, August 2026. August 1 is a Saturday
    // in column 6 of week 0, so week 2, column 3 is Wednesday 12 August.
    QTest::newRow("a day inside a month selects it") << "en_US" << start << Qt::LeftButton << 1 << 1
                                                     << 2 << 3 << QDate(2026, 8, 12) << 1 << april;
    // April 2026 begins on a Wednesday, so week 0, column 0 of the first month is 29 March.
    // Selecting it, before the view begins, scrolls back one row of three months to January.
    QTest::newRow("a leading day of the first month selects it and scrolls a row back")
        << "en_US" << start << Qt::LeftButton << 0 << 0 << 0 << 0 << QDate(2026, 3, 29) << 1
        << QDate(2026, 1, 1);
    // In March 2027, the last month shown, week 5 runs from 4 to 10 April, so column 6 is 10
    // April. It lies after the view, so the view moves forward a row.
    QTest::newRow("a trailing day of the last month selects it and scrolls a row forward")
        << "en_US" << start << Qt::LeftButton << 2 << 3 << 5 << 6 << QDate(2027, 4, 10) << 1
        << QDate(2026, 7, 1);
    // Only the first month shows the days before it and only the last the days after it; such
    // cells in other months stay blank.
    QTest::newRow("a leading cell of an inner month is empty and selects nothing")
        << "en_US" << start << Qt::LeftButton << 1 << 0 << 0 << 0 << start << 0 << april;
    QTest::newRow("a trailing cell of the first month is empty and selects nothing")
        << "en_US" << start << Qt::LeftButton << 0 << 0 << 5 << 6 << start << 0 << april;
    // Week 1 of April is 5 to 11 April, so column 5 is the selected 10 April: clicked fires, but
    // selectedDateChanged does not.
    QTest::newRow("the selected day again reports the click")
        << "en_US" << start << Qt::LeftButton << 0 << 0 << 1 << 5 << start << 1 << april;
    QTest::newRow("the right button selects nothing")
        << "en_US" << start << Qt::RightButton << 1 << 1 << 2 << 3 << start << 0 << april;
    // Columns count from the left on screen, and in right to left Sunday is at the right, so
    // column 2 is the fifth day from Sunday: Thursday 2 April.
    QTest::newRow("right to left puts the first month top right and Sunday at the right")
        << "he_IL" << start << Qt::LeftButton << 2 << 0 << 0 << 2 << QDate(2026, 4, 2) << 1
        << april;
    // Here the leftmost column is Saturday. June 2026 starts on a Monday, so week 1 runs from 7 to
    // 13 June and its Saturday is the 13th.
    QTest::newRow("right to left puts the third month top left and Saturday at the left")
        << "he_IL" << start << Qt::LeftButton << 0 << 0 << 1 << 0 << QDate(2026, 6, 13) << 1
        << april;
    // The week runs Saturday to Friday from the right, so column 1 from the left is Thursday. Week
    // 0 starts on Saturday 28 March, which puts 2 April there.
    QTest::newRow("ar_EG starts the week on Saturday at the right")
        << "ar_EG" << start << Qt::LeftButton << 2 << 0 << 0 << 1 << QDate(2026, 4, 2) << 1
        << april;
}

void TestMonthGrid::click()
{
    QFETCH(QString, locale);
    QFETCH(QDate, start);
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, monthColumn);
    QFETCH(int, monthRow);
    QFETCH(int, week);
    QFETCH(int, column);
    QFETCH(QDate, selected);
    QFETCH(int, clicks);
    QFETCH(QDate, firstVisible);

    auto grid = openGrid(locale, start);
    // The month areas are found before clicking, from a full paint, so the click aims at cells of
    // the starting view.
    const QList<QRect> areas = monthAreas(snapshot(*grid, 1));
    QCOMPARE(areas.size(), 12);
    QSignalSpy clickSpy(grid.get(), &MonthGrid::clicked);
    QSignalSpy changeSpy(grid.get(), &MonthGrid::selectedDateChanged);
    // The window refreshes from the selection when it hears of a click.
    QDate selectedWhenClicked;
    // Stores the selection at the moment clicked fires, so the check below requires the selection
    // to be updated before the signal is emitted.
    connect(
        grid.get(), &MonthGrid::clicked, this, [&] { selectedWhenClicked = grid->selectedDate(); });

    QTest::mouseClick(grid.get(), button, Qt::NoModifier,
        dayCentre(areas[monthRow * 3 + monthColumn], week, column));

    QCOMPARE(grid->selectedDate(), selected);
    QCOMPARE(clickSpy.size(), clicks);
    if (clicks) {
        QCOMPARE(clickSpy.first().first().toDate(), selected);
        QCOMPARE(selectedWhenClicked, selected);
    }
    // selectedDateChanged fires once, and only when the day differs from the starting one.
    QCOMPARE(changeSpy.size(), selected == start ? 0 : 1);
    QCOMPARE(grid->firstVisibleMonth(), firstVisible);
}

void TestMonthGrid::arrows_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<int>("monthColumn");
    QTest::addColumn<int>("monthRow");
    QTest::addColumn<Side>("side");
    QTest::addColumn<QDate>("firstVisible");

    const QDate start(2026, 4, 10);
    QTest::newRow("the arrow at the left of the first band scrolls a row back")
        << "en_US" << start << 0 << 0 << Side::Left << QDate(2026, 1, 1);
    QTest::newRow("the arrow at the right of the last band scrolls a row forward")
        << "en_US" << start << 2 << 3 << Side::Right << QDate(2026, 7, 1);
    QTest::newRow("the right end of the first band has no arrow")
        << "en_US" << start << 0 << 0 << Side::Right << QDate(2026, 4, 1);
    QTest::newRow("another month's band has no arrow")
        << "en_US" << start << 0 << 1 << Side::Left << QDate(2026, 4, 1);
    QTest::newRow("right to left, the arrow at the right of the top right band scrolls back")
        << "he_IL" << start << 2 << 0 << Side::Right << QDate(2026, 1, 1);
    QTest::newRow("right to left, the arrow at the left of the bottom left band scrolls forward")
        << "he_IL" << start << 0 << 3 << Side::Left << QDate(2026, 7, 1);
    // A grid opened on a date starts its view at that date's month, so these rows sit at the first
    // and last months that exist.
    QTest::newRow("at January 0001 there is no going back")
        << "en_US" << QDate(1, 1, 1) << 0 << 0 << Side::Left << QDate(1, 1, 1);
    QTest::newRow("at December 9999 there is no going forward")
        << "en_US" << QDate(9999, 12, 31) << 2 << 3 << Side::Right << QDate(9999, 12, 1);
}

void TestMonthGrid::arrows()
{
    QFETCH(QString, locale);
    QFETCH(QDate, start);
    QFETCH(int, monthColumn);
    QFETCH(int, monthRow);
    QFETCH(Side, side);
    QFETCH(QDate, firstVisible);

    auto grid = openGrid(locale, start);
    const QImage before = snapshot(*grid, 1);
    const QList<QRect> areas = monthAreas(before);
    QCOMPARE(areas.size(), 12);
    const QRect month = areas[monthRow * 3 + monthColumn];
    // The title band is one eighth of the month's height, and the arrow is a square of that side
    // at the band's left or right end.
    const int band = month.height() / 8;
    const QRect end(
        side == Side::Left ? month.left() : month.right() + 1 - band, month.top(), band, band);
    QSignalSpy clickSpy(grid.get(), &MonthGrid::clicked);
    const QDate firstBefore = grid->firstVisibleMonth();

    QTest::mouseClick(grid.get(), Qt::LeftButton, Qt::NoModifier, end.center());

    QCOMPARE(grid->firstVisibleMonth(), firstVisible);
    // Arrows scroll only: the selection stays and clicked is not emitted.
    QCOMPARE(grid->selectedDate(), start);
    QCOMPARE(clickSpy.size(), 0);
    // An arrow shows exactly where a press scrolls.
    QCOMPARE(
        coloursIn(before, end).contains(HighlightedTextColor.rgb()), firstVisible != firstBefore);
}

void TestMonthGrid::wheel_data()
{
    QTest::addColumn<QList<QPoint>>("angles");
    QTest::addColumn<QDate>("firstVisible");

    // A negative y, towards the user, scrolls forward a row of three months; a positive y scrolls
    // back.
    QTest::newRow("a notch towards the user scrolls a row forward")
        << QList<QPoint> {{0, -120}} << QDate(2026, 7, 1);
    QTest::newRow("a notch away from the user scrolls a row back")
        << QList<QPoint> {{0, 120}} << QDate(2026, 1, 1);
    QTest::newRow("two notches at once scroll two rows")
        << QList<QPoint> {{0, -240}} << QDate(2026, 10, 1);
    // Three steps of 40 add up to 120, one notch.
    QTest::newRow("a touchpad's small steps add up to a row")
        << QList<QPoint> {{0, -40}, {0, -40}, {0, -40}} << QDate(2026, 7, 1);
    // Two steps of 40 give 80, short of a notch, so the view stays in April.
    QTest::newRow("steps short of a notch do not scroll")
        << QList<QPoint> {{0, -40}, {0, -40}} << QDate(2026, 4, 1);
    // A change of direction drops what had been gathered. -100 is followed by +40, and then the
    // last -100 starts again from zero and stays short; adding all three up would give -160 and
    // scroll.
    QTest::newRow("turning the other way starts a notch afresh")
        << QList<QPoint> {{0, -100}, {0, 40}, {0, -100}} << QDate(2026, 4, 1);
    QTest::newRow("a sideways swipe does not scroll")
        << QList<QPoint> {{-120, 0}} << QDate(2026, 4, 1);
}

void TestMonthGrid::wheel()
{
    QFETCH(QList<QPoint>, angles);
    QFETCH(QDate, firstVisible);

    auto grid = openGrid(QStringLiteral("en_US"), QDate(2026, 4, 10));
    QSignalSpy changeSpy(grid.get(), &MonthGrid::selectedDateChanged);

    for (const QPoint &angle : angles)
        sendWheel(*grid, angle);

    QCOMPARE(grid->firstVisibleMonth(), firstVisible);
    // Scrolling moves only the view: the selection and its signal are untouched.
    QCOMPARE(grid->selectedDate(), QDate(2026, 4, 10));
    QCOMPARE(changeSpy.size(), 0);
}

void TestMonthGrid::setSelectedDate_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QDate>("selected");
    QTest::addColumn<QDate>("firstVisible");

    const QDate start(2026, 4, 10);
    const QDate april(2026, 4, 1);
    // QDate can hold years before 1 and after 9999, but the grid refuses them, as it refuses an
    // invalid date, and keeps its selection and view.
    QTest::newRow("an invalid date is refused") << QDate() << start << april;
    QTest::newRow("a day before 0001 is refused") << QDate(-1, 12, 31) << start << april;
    QTest::newRow("a day after 9999 is refused") << QDate(10000, 1, 1) << start << april;
    QTest::newRow("the selected day again changes nothing") << start << start << april;
    QTest::newRow("a day in view moves the selection, not the view")
        << QDate(2026, 6, 5) << QDate(2026, 6, 5) << april;
    // The view runs from April 2026 to March 2027; May 2027 is two months past it, so one row of
    // three months brings it in, starting in July 2026.
    QTest::newRow("a day beyond the view scrolls it by a row")
        << QDate(2027, 5, 1) << QDate(2027, 5, 1) << QDate(2026, 7, 1);
    // The view cannot begin before January 0001, so it starts with the selected month.
    QTest::newRow("1 January 0001 is the first day there is")
        << QDate(1, 1, 1) << QDate(1, 1, 1) << QDate(1, 1, 1);
    // The view cannot run past December 9999, so its first month stops at January 9999, twelve
    // months before the end.
    QTest::newRow("31 December 9999 is the last day there is")
        << QDate(9999, 12, 31) << QDate(9999, 12, 31) << QDate(9999, 1, 1);
}

void TestMonthGrid::setSelectedDate()
{
    QFETCH(QDate, date);
    QFETCH(QDate, selected);
    QFETCH(QDate, firstVisible);

    auto grid = openGrid(QStringLiteral("en_US"), QDate(2026, 4, 10));
    QSignalSpy changeSpy(grid.get(), &MonthGrid::selectedDateChanged);
    QSignalSpy clickSpy(grid.get(), &MonthGrid::clicked);

    grid->setSelectedDate(date);

    QCOMPARE(grid->selectedDate(), selected);
    QCOMPARE(grid->firstVisibleMonth(), firstVisible);
    // The signal fires only for a real change, and then carries the new day.
    QCOMPARE(changeSpy.size(), selected == QDate(2026, 4, 10) ? 0 : 1);
    if (!changeSpy.isEmpty())
        QCOMPARE(changeSpy.first().first().toDate(), selected);
    QCOMPARE(clickSpy.size(), 0);
}

void TestMonthGrid::keysPassThrough_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    QTest::newRow("Right") << Qt::Key_Right << Qt::KeyboardModifiers();
    QTest::newRow("Left") << Qt::Key_Left << Qt::KeyboardModifiers();
    QTest::newRow("Up") << Qt::Key_Up << Qt::KeyboardModifiers();
    QTest::newRow("Down") << Qt::Key_Down << Qt::KeyboardModifiers();
    QTest::newRow("Page Up") << Qt::Key_PageUp << Qt::KeyboardModifiers();
    QTest::newRow("Page Down") << Qt::Key_PageDown << Qt::KeyboardModifiers();
    QTest::newRow("Home") << Qt::Key_Home << Qt::KeyboardModifiers();
    QTest::newRow("Ctrl+End") << Qt::Key_End << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers();
    QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers();
    QTest::newRow("a digit") << Qt::Key_5 << Qt::KeyboardModifiers();
}

void TestMonthGrid::keysPassThrough()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    Pinned::setToday(QDate(2026, 3, 31));
    KeyWitness window;
    // The grid is a child of the witness, so keys it ignores propagate to the window, which also
    // deletes it.
    auto *grid = new MonthGrid(&window);
    grid->setLocale(QLocale(QStringLiteral("en_US")));
    grid->setSelectedDate(QDate(2026, 4, 10));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    grid->setFocus();
    QSignalSpy changeSpy(grid, &MonthGrid::selectedDateChanged);

    QTest::keyClick(grid, key, modifiers);

    QCOMPARE(grid->selectedDate(), QDate(2026, 4, 10));
    QCOMPARE(grid->firstVisibleMonth(), QDate(2026, 4, 1));
    QCOMPARE(changeSpy.size(), 0);
    // The witness must have seen the key sent as its last one, while the selection and the view
    // stay put.
    QVERIFY(!window.keys.isEmpty());
    QCOMPARE(window.keys.last(), int(key));
}

void TestMonthGrid::rendering_data()
{
    QTest::addColumn<int>("ratio");
    QTest::addColumn<QDate>("selected");

    // Today, 31 March, is the Tuesday of the fifth week; 14 March the
    // Saturday of the second.
    QTest::newRow("at scale 1, today's outline apart from the selection")
        << 1 << QDate(2026, 3, 14);
    QTest::newRow("at scale 2, today's outline apart from the selection")
        << 2 << QDate(2026, 3, 14);
    QTest::newRow("at scale 1, today selected keeps its outline inside the fill")
        << 1 << QDate(2026, 3, 31);
    QTest::newRow("at scale 2, today selected keeps its outline inside the fill")
        << 2 << QDate(2026, 3, 31);
}

void TestMonthGrid::rendering()
{
    QFETCH(int, ratio);
    QFETCH(QDate, selected);

    auto grid = openGrid(QStringLiteral("en_US"), selected);
    const QImage image = snapshot(*grid, ratio);
    // The size at ratio 1 follows from the grid's size hint with the fixed font in openGrid; at
    // ratio 2 each side doubles.
    QCOMPARE(image.size(), QSize(564, 606) * ratio);

    // Three columns and four rows of months of one size, black between them.
    const QList<QRect> areas = monthAreas(image);
    QCOMPARE(areas.size(), 12);
    for (const QRect &area : areas) {
        // Each area is within three device pixels per unit of ratio of a third of the width and a
        // quarter of the height, which leaves room for gutters and rounding.
        QVERIFY2(
            std::abs(area.width() - image.width() / 3) <= 3 * ratio, qPrintable(describe(area)));
        QVERIFY2(
            std::abs(area.height() - image.height() / 4) <= 3 * ratio, qPrintable(describe(area)));
        // Just inside each top left corner is the title band's highlight fill; lower down, on the
        // weekday band, the left edge shows the base colour.
        QCOMPARE(image.pixelColor(area.topLeft() + QPoint(ratio, ratio)), HighlightColor);
        QCOMPARE(
            image.pixelColor(area.left() + ratio, cellArea(area, 1, 0).center().y()), BaseColor);
    }
    // Crisp edges: from a title band through the gutter to the next band
    // there is no blended pixel.
    const int bandY = areas[0].top() + ratio;
    QCOMPARE(
        runs(image, {areas[0].right() - 2 * ratio, bandY}, {areas[1].left() + 2 * ratio, bandY}),
        (QList<QColor> {HighlightColor, Black, HighlightColor}));

    // Across the left edge of a day, at mid height, from the day before it.
    const auto acrossLeftEdge = [&](int week, int column) {
        const QRect cell = cellArea(areas[0], 2 + week, column);
        const int y = cell.center().y();
        return runs(image, {cell.left() - 3 * ratio, y}, {cell.left() + 4 * ratio, y});
    };
    // Today, 31 March, is in week 4, column 2. Unselected, its left edge gives base, then the
    // outline in highlight, then base again. Selected, the fill is highlight and the outline
    // inside it is in the highlighted text colour.
    const QList<QColor> today = acrossLeftEdge(4, 2);
    if (selected == QDate(2026, 3, 31)) {
        QCOMPARE(today,
            (QList<QColor> {BaseColor, HighlightColor, HighlightedTextColor, HighlightColor}));
    } else {
        QCOMPARE(today, (QList<QColor> {BaseColor, HighlightColor, BaseColor}));
        // 14 March is week 1, column 6, the selection: from the day before it, the run enters the
        // highlight fill and stays there.
        QCOMPARE(acrossLeftEdge(1, 6), (QList<QColor> {BaseColor, HighlightColor}));
    }

    // A day of the month is in the text colour, a day of the next month after
    // the last month in black, and a cell inside the view left blank.
    const auto inside = [&](int position, int week, int column) {
        const QRect cell = cellArea(areas[position], 2 + week, column);
        return cell.adjusted(2 * ratio, 2 * ratio, -2 * ratio, -2 * ratio);
    };
    // March 2026 starts on a Sunday, so week 1, column 2 is 10 March, drawn in the text colour.
    QCOMPARE(inksIn(image, inside(0, 1, 2)), QSet<QRgb> {TextColor.rgb()});
    // Position 11 is February 2027, the last month. Its week 5 starts on Sunday 7 March 2027, a
    // day of the next month, drawn in black.
    QCOMPARE(inksIn(image, inside(11, 5, 0)), QSet<QRgb> {Black.rgb()});
    // Week 5 of March lies wholly after the month, and March is not the last month, so the cell is
    // pure base colour.
    QCOMPARE(coloursIn(image, inside(0, 5, 6)), QSet<QRgb> {BaseColor.rgb()});
}

void TestMonthGrid::oneTodayMarkAfterMidnight_data()
{
    QTest::addColumn<Action>("action");

    QTest::newRow("Home, selecting the new day, moves the outline to it") << Action::Select;
    QTest::newRow("a key that selects the same day moves the outline") << Action::SelectSame;
    QTest::newRow("a click on another day moves the outline") << Action::Click;
    QTest::newRow("a wheel notch moves the outline") << Action::Wheel;
}

// The window opens on 31 March and stays open past midnight. The next event,
// whatever it repaints, leaves one today outline on the screen: on 1 April.
void TestMonthGrid::oneTodayMarkAfterMidnight()
{
    QFETCH(Action, action);

    const QDate before(2026, 3, 31), after(2026, 4, 1), selected(2026, 3, 14);
    auto grid = openGrid(QStringLiteral("en_US"), selected);
    // The areas are read from the screen, so the click in the Click case lands on a cell that is
    // really shown.
    QList<QRect> areas = monthAreas(shown(*grid));
    QCOMPARE(areas.size(), 12);

    // Today moves to 1 April while the grid stays open, and nothing tells the grid; the action
    // that follows has to bring the mark up to date.
    Pinned::setToday(after);
    switch (action) {
    case Action::Select:
        grid->setSelectedDate(after);
        break;
    case Action::SelectSame:
        grid->setSelectedDate(selected);
        break;
    case Action::Click: // 20 March, a Friday in the third week
        QTest::mouseClick(grid.get(), Qt::LeftButton, {}, dayCentre(areas[0], 2, 5));
        QCOMPARE(grid->selectedDate(), QDate(2026, 3, 20));
        break;
    case Action::Wheel:
        // Away from the user scrolls back a row, so the view starts in December 2025 and 1 April
        // is still in it.
        sendWheel(*grid, QPoint(0, 120));
        break;
    default:
        QFAIL("no such action here");
    }
    const QImage image = shown(*grid);
    areas = monthAreas(image);

    // Across the left edge of a day, at mid height, from the cell before it.
    const auto acrossLeftEdge = [&](QDate day) {
        const QDate first = grid->firstVisibleMonth();
        // The month's index in the current view: with the view starting in March 2026, 1 April
        // gives 1.
        const int position
            = (day.year() - first.year()) * 12 + day.month() - first.month();
        const int cell = CellOfDate(day, day, grid->locale().firstDayOfWeek());
        // The cell index is split into week and column by 7, and week 0 sits in band 2.
        const QRect r = cellArea(areas[position], 2 + cell / 7, cell % 7);
        const int y = r.center().y();
        // Fixed offsets of 3 and 4 pixels suffice because shown grabs at ratio 1.
        return runs(image, {r.left() - 3, y}, {r.left() + 4, y});
    };
    // 31 March must have lost its outline and show only base.
    QCOMPARE(acrossLeftEdge(before), QList<QColor> {BaseColor});
    QCOMPARE(acrossLeftEdge(after),
        grid->selectedDate() == after
            ? (QList<QColor> {BaseColor, HighlightColor, HighlightedTextColor, HighlightColor})
            : (QList<QColor> {BaseColor, HighlightColor, BaseColor}));
}

void TestMonthGrid::weekdayNamesFitTheirCells_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("pointSize");

    QTest::newRow("short names at the window's size") << "en_US" << 8;
    QTest::newRow("single letters where short names would not fit") << "en_US" << 16;
    QTest::newRow("Greek short names") << "el_GR" << 8;
    QTest::newRow("Greek letters at a large size") << "el_GR" << 16;
    QTest::newRow("Urdu initials where the names would not fit") << "ur_PK" << 8;
    QTest::newRow("Swahili abbreviations where the names would not fit") << "sw_KE" << 8;
}

// No name runs into the next day's column, whatever form it takes.
void TestMonthGrid::weekdayNamesFitTheirCells()
{
    QFETCH(QString, locale);
    QFETCH(int, pointSize);

    auto grid = openGrid(locale, QDate(2026, 2, 28));
    // The font changes after the grid is shown, so the weekday names are measured again for the
    // new size.
    grid->setFont(windowFont(pointSize));
    const QImage image = snapshot(*grid, 1);
    // value(0) gives an empty rectangle when no areas are found.
    const QRect month = monthAreas(image).value(0);
    // Ink must appear in the first or last name cell, so a blank weekday band cannot pass as a
    // fit.
    QVERIFY(!inksIn(image, cellArea(month, 1, 0) | cellArea(month, 1, 6)).isEmpty());
    for (int column = 1; column < 7; ++column) {
        const QRect cell = cellArea(month, 1, column);
        // The one-pixel column at the left edge of each name cell after the first must be free of
        // ink.
        QVERIFY2(inksIn(image, QRect(cell.left(), cell.top(), 1, cell.height())).isEmpty(),
            qPrintable(QStringLiteral("ink across the left edge of column %1").arg(column)));
    }
}

void TestMonthGrid::repaintAfterChange_data()
{
    QTest::addColumn<Change>("change");

    QTest::newRow("a step in view repaints two cells as a full paint draws them")
        << Change::StepInView;
    QTest::newRow("a new locale repaints as a grid made in it") << Change::Locale;
    QTest::newRow("a new font repaints as a grid made with it") << Change::Font;
    QTest::newRow("a row forward and back repaints as before") << Change::RowForwardAndBack;
}

// The grid keeps laid-out texts and repaints only what changed; whatever it
// kept, the screen has to show what a grid painted afresh shows.
void TestMonthGrid::repaintAfterChange()
{
    QFETCH(Change, change);

    const QDate start(2026, 2, 28);
    auto grid = openGrid(QStringLiteral("en_US"), start);
    const QImage before = shown(*grid);
    QImage expected;
    switch (change) {
    case Change::StepInView:
        // 1 March follows 28 February within the view, so only the old and the new selected cells
        // change.
        grid->setSelectedDate(QDate(2026, 3, 1));
        QCOMPARE(grid->firstVisibleMonth(), QDate(2026, 2, 1));
        // snapshot paints the whole grid afresh, which is what the partly repainted screen must
        // equal.
        expected = snapshot(*grid, 1);
        break;
    case Change::Locale:
        grid->setLocale(QLocale(QStringLiteral("de_DE")));
        // A separate grid made in the new locale gives what a full paint in it shows.
        expected = snapshot(*openGrid(QStringLiteral("de_DE"), start), 1);
        break;
    case Change::Font: {
        grid->setFont(windowFont(10));
        auto fresh = openGrid(QStringLiteral("en_US"), start);
        fresh->setFont(windowFont(10));
        expected = snapshot(*fresh, 1);
        break;
    }
    case Change::RowForwardAndBack:
        sendWheel(*grid, {0, -120});
        QCOMPARE(grid->firstVisibleMonth(), QDate(2026, 5, 1));
        // The forward scroll must really reach the screen before scrolling back, or returning to
        // before would prove nothing.
        QVERIFY(shown(*grid) != before);
        sendWheel(*grid, {0, 120});
        expected = before;
        break;
    }
    const QImage actual = shown(*grid);
    // Except for the round trip, the screen has to differ from before, so that a repaint which
    // drew nothing cannot pass.
    QVERIFY(actual != before || change == Change::RowForwardAndBack);
    QCOMPARE(actual, expected);
}

void TestMonthGrid::focusRepaintsNothing_data()
{
    QTest::addColumn<QEvent::Type>("type");

    QTest::newRow("the focus coming, as the window is activated") << QEvent::FocusIn;
    QTest::newRow("the focus going, as another window is activated") << QEvent::FocusOut;
}

// The grid shows no mark of its focus, so a change of focus, which comes
// with every activation of the window, must not repaint twelve months.
void TestMonthGrid::focusRepaintsNothing()
{
    QFETCH(QEvent::Type, type);

    auto grid = openGrid(QStringLiteral("en_US"), QDate(2026, 2, 28));
    // The first paints are flushed before the counter is installed, so only later paints are
    // counted.
    QCoreApplication::processEvents();
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // Adds 1 for each paint event and 0 for any other.
            paints += event->type() == QEvent::Paint;
            // Returns false, so every event still reaches the grid.
            return false;
        }
    } counter;
    grid->installEventFilter(&counter);
    QFocusEvent focus(type, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(grid.get(), &focus);
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0);
    // The counter sees paints at all: a real change is painted.
    grid->setSelectedDate(QDate(2026, 3, 1));
    // Repaints arrive from posted updates, so this waits until one comes in.
    QTRY_VERIFY(counter.paints > 0);
}

void TestMonthGrid::accessibleDay_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("name");

    QTest::newRow("en_US") << "en_US" << QDate(2026, 2, 28)
                           << QStringLiteral("Saturday, February 28, 2026");
    QTest::newRow("de_DE") << "de_DE" << QDate(2026, 2, 28)
                           << QStringLiteral("Samstag, 28. Februar 2026");
    QTest::newRow("ar_EG, right to left")
        << "ar_EG" << QDate(2026, 2, 28) << QStringLiteral("السبت، ٢٨ فبراير ٢٠٢٦");
    // QDate counts 1 January 0001 as a Monday, and the name writes the year with four digits.
    QTest::newRow("the first day of the range")
        << "en_US" << QDate(1, 1, 1) << QStringLiteral("Monday, January 1, 0001");
}

// The calendar is a table whose one child is the selected day, named by the
// date written out and placed over its painted cell.
void TestMonthGrid::accessibleDay()
{
    QFETCH(QString, locale);
    QFETCH(QDate, date);
    QFETCH(QString, name);

    auto grid = openGrid(locale, date);
    // The description is set before the interface is queried; the day's description must return it
    // unchanged, leading space included.
    grid->setSelectionDescription(QStringLiteral(" is the day."));
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid.get());
    QVERIFY(table);
    QCOMPARE(table->object(), grid.get());
    QCOMPARE(table->role(), QAccessible::Table);
    QVERIFY(table->state().focusable);
    QCOMPARE(table->childCount(), 1);

    QAccessibleInterface *day = table->child(0);
    QVERIFY(day);
    QCOMPARE(day->role(), QAccessible::Cell);
    QCOMPARE(day->text(QAccessible::Name), name);
    QCOMPARE(day->text(QAccessible::Description), QStringLiteral(" is the day."));
    QCOMPARE(day->parent(), table);
    QCOMPARE(table->indexOfChild(day), 0);
    QVERIFY(day->state().selected);
    // Accessible rectangles are in screen coordinates, so the painted cell is mapped to global
    // coordinates before comparing.
    const QRect cell(
        grid->mapToGlobal(grid->selectedDateRect().topLeft()), grid->selectedDateRect().size());
    QVERIFY(!cell.isEmpty());
    QCOMPARE(day->rect(), cell);
    // childAt also takes screen coordinates, and the cell's centre must find the day.
    QCOMPARE(table->childAt(cell.center().x(), cell.center().y()), day);
}

void TestMonthGrid::announcements_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QList<Announcement>>("expected");

    const QString march1 = QStringLiteral("Sunday, March 1, 2026");
    const QString february28 = QStringLiteral("Saturday, February 28, 2026");
    const QString told = QStringLiteral(" is the day.");
    QTest::newRow("selecting another day moves the focus to it")
        << Action::Select << QList<Announcement> {{march1, told}};
    QTest::newRow("selecting the same day announces nothing")
        << Action::SelectSame << QList<Announcement> {};
    QTest::newRow("clicking a day moves the focus to it")
        << Action::Click << QList<Announcement> {{march1, told}};
    QTest::newRow("scrolling announces nothing") << Action::Wheel << QList<Announcement> {};
    // The day stays the same and only its words change, yet it is announced again.
    QTest::newRow("a new locale announces the day in its words")
        << Action::ChangeLocale
        << QList<Announcement> {{QStringLiteral("Samstag, 28. Februar 2026"), told}};
    QTest::newRow("the focus coming back to the calendar lands on the day")
        << Action::FocusIn << QList<Announcement> {{february28, told}};
}

// The focus goes to the selected day once the event at hand is done, with
// the description that the window gave it meanwhile, and every time to a new
// object: a screen reader keeps quiet when the focus stays on one.
void TestMonthGrid::announcements()
{
    QFETCH(Action, action);
    QFETCH(QList<Announcement>, expected);
    if (!QAccessible::isActive())
        QSKIP("accessibility is off: run on xcb with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 and an "
              "AT-SPI bus");

    // From 28 February 2026 the view starts with February; March is the
    // second month, and 1 March its first cell.
    auto grid = openGrid(QStringLiteral("en_US"), QDate(2026, 2, 28));
    // Focus events are sent only to a focused widget in an active window, so both are set up
    // first.
    grid->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(grid.get()));
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    const QList<QRect> areas = monthAreas(snapshot(*grid, 1));
    QCOMPARE(areas.size(), 12);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid.get());
    QVERIFY(table && table->child(0));
    // Every announcement later must come from an object other than the one that stands for the day
    // now.
    const QAccessible::Id before = QAccessible::uniqueId(table->child(0));
    // Events from the focus set up here are handled now and their announcements are cleared, so
    // only those caused by the action are compared.
    QCoreApplication::processEvents();
    ::announcements.clear();
    announcedObjects.clear();

    switch (action) {
    case Action::Select:
        grid->setSelectedDate(QDate(2026, 3, 1));
        break;
    case Action::SelectSame:
        grid->setSelectedDate(QDate(2026, 2, 28));
        break;
    case Action::Click:
        // areas[1] is March, and its week 0, column 0 is Sunday 1 March.
        QTest::mouseClick(grid.get(), Qt::LeftButton, Qt::NoModifier, dayCentre(areas[1], 0, 0));
        break;
    case Action::Wheel:
        sendWheel(*grid, {0, -120});
        break;
    case Action::ChangeLocale:
        grid->setLocale(QLocale(QStringLiteral("de_DE")));
        break;
    case Action::FocusIn:
        grid->clearFocus();
        grid->setFocus();
        break;
    }
    // The description is set after the action but before events are handled, and the expected
    // announcements carry it, so the focus event must be sent only after the current event is
    // done.
    grid->setSelectionDescription(QStringLiteral(" is the day."));
    QCoreApplication::processEvents();

    QCOMPARE(::announcements, expected);
    for (const QAccessible::Id id : std::as_const(announcedObjects))
        QVERIFY(id != before);
    if (!expected.isEmpty())
        QCOMPARE(table->child(0), QAccessible::accessibleInterface(announcedObjects.last()));
}

// As DAYVANE_PINNED_MAIN, but a platform given from outside stays: the
// announcements need one with accessibility.
int main(int argc, char *argv[])
{
    // A fixed locale for the process, so the texts and dates the test compares do not depend on
    // the machine.
    qputenv("LC_ALL", "en_US.UTF-8");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication rather than QGuiApplication, since the grid and the witness are widgets.
    QApplication app(argc, argv);
    TestMonthGrid test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_monthgrid.moc"
