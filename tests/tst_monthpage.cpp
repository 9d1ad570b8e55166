/*
 * Data-driven Qt tests for the month-grid helpers. Each *_data slot fills a table of rows, and
 * QTest runs the matching slot once per row; that slot fetches the columns and compares one
 * helper's result. The helpers are checked in layers. The first layers cover where a month's 1st
 * falls in a page of cells, which date each cell holds, and the cell a date maps back to. Then
 * come which cells a view of several months shows, how the first visible month moves on selecting
 * or scrolling, and how a month title is formatted and fitted to a width. The range tested runs
 * from January 0001 to December 9999; dates outside it, invalid dates and cells off the page are
 * expected to give an invalid date, -1 or an empty title.
 */
#include "dates.h"
#include "monthpage.h"

#include <QDate>
#include <QLocale>
#include <QSet>
#include <QTest>

#include <limits>

// QTest calls each _data slot first to build its rows, then the slot of the same name without the
// suffix once per row.
class TestMonthPage : public QObject
{
    Q_OBJECT

private slots:
    void leadingCells_data();
    void leadingCells();
    void dateInCell_data();
    void dateInCell();
    void cellRoundTrip_data();
    void cellRoundTrip();
    void dateShownInCell_data();
    void dateShownInCell();
    void viewShowsEachDayOnce_data();
    void viewShowsEachDayOnce();
    void followSelection_data();
    void followSelection();
    void scrollRows_data();
    void scrollRows();
    void monthTitle_data();
    void monthTitle();
    void shortMonthTitle_data();
    void shortMonthTitle();
    void fittedMonthTitle_data();
    void fittedMonthTitle();
};

void TestMonthPage::leadingCells_data()
{
    QTest::addColumn<QDate>("month");
    QTest::addColumn<Qt::DayOfWeek>("firstDay");
    QTest::addColumn<int>("leading");

    // Leading cells are the days before the 1st in its first row: (weekday of the 1st − first day
    // + 7) mod 7. For example, 1 March 2026 is a Sunday (7), so with Monday (1) first the count is
    // (7 − 1 + 7) mod 7 = 6.
    QTest::newRow("a month starting on Monday with Monday first has no leading days")
        << QDate(2026, 6, 1) << Qt::Monday << 0;
    QTest::newRow("a month starting on Tuesday with Monday first has 1 leading day")
        << QDate(2026, 9, 1) << Qt::Monday << 1;
    QTest::newRow("a month starting on Sunday with Monday first has 6 leading days")
        << QDate(2026, 3, 1) << Qt::Monday << 6;
    QTest::newRow("a month starting on Sunday with Sunday first has no leading days")
        << QDate(2026, 3, 1) << Qt::Sunday << 0;
    QTest::newRow("a month starting on Wednesday with Sunday first has 3 leading days")
        << QDate(2026, 4, 1) << Qt::Sunday << 3;
    QTest::newRow("a month starting on Saturday with Sunday first has 6 leading days")
        << QDate(2026, 8, 1) << Qt::Sunday << 6;
    QTest::newRow("a month starting on Saturday with Saturday first has no leading days")
        << QDate(2026, 8, 1) << Qt::Saturday << 0;
    QTest::newRow("a month starting on Thursday with Saturday first has 5 leading days")
        << QDate(2026, 1, 1) << Qt::Saturday << 5;
    QTest::newRow("a month starting on Friday with Saturday first has 6 leading days")
        << QDate(2026, 5, 1) << Qt::Saturday << 6;
    // Only month and year count here: 17 April gives the same 3 as 1 April, a Wednesday with
    // Sunday first.
    QTest::newRow("any day of the month stands for the month")
        << QDate(2026, 4, 17) << Qt::Sunday << 3;
}

void TestMonthPage::leadingCells()
{
    QFETCH(QDate, month);
    QFETCH(Qt::DayOfWeek, firstDay);
    QFETCH(int, leading);

    QCOMPARE(LeadingCells(month, firstDay), leading);
}

void TestMonthPage::dateInCell_data()
{
    QTest::addColumn<QDate>("month");
    QTest::addColumn<Qt::DayOfWeek>("firstDay");
    QTest::addColumn<int>("cell");
    QTest::addColumn<QDate>("date");

    // Cell 0 is the 1st minus the leading cells: 1 March minus 6 days is 23 February. Cell 41, the
    // last of six rows, is 23 February plus 41 days, which is 5 April.
    QTest::newRow("March 2026 with Monday first opens on Monday 23 February")
        << QDate(2026, 3, 1) << Qt::Monday << 0 << QDate(2026, 2, 23);
    QTest::newRow("March 2026 with Monday first has 1 March at the end of the first row")
        << QDate(2026, 3, 1) << Qt::Monday << 6 << QDate(2026, 3, 1);
    QTest::newRow("March 2026 with Monday first ends on Sunday 5 April")
        << QDate(2026, 3, 1) << Qt::Monday << 41 << QDate(2026, 4, 5);
    QTest::newRow("April 2026 with Saturday first opens on Saturday 28 March")
        << QDate(2026, 4, 1) << Qt::Saturday << 0 << QDate(2026, 3, 28);

    // 1 February 2026 is a Sunday, so with Sunday first there are no leading cells and its 28 days
    // fill cells 0 to 27.
    QTest::newRow("February 2026 with Sunday first fits in exactly 4 rows")
        << QDate(2026, 2, 1) << Qt::Sunday << 27 << QDate(2026, 2, 28);
    QTest::newRow("February 2026 with Sunday first has March from the fifth row")
        << QDate(2026, 2, 1) << Qt::Sunday << 28 << QDate(2026, 3, 1);
    // These rows pin the leap-year rules by cell position. With Monday first, 1 February 2024
    // lands in cell 3, so the 29th is cell 31. 1 February 2100 lands in cell 0, so cell 28 is
    // already 1 March.
    QTest::newRow("February 2024, a leap year, has a 29th")
        << QDate(2024, 2, 1) << Qt::Monday << 31 << QDate(2024, 2, 29);
    QTest::newRow("February 2024 is followed by March after its 29th")
        << QDate(2024, 2, 1) << Qt::Monday << 32 << QDate(2024, 3, 1);
    QTest::newRow("February 2100, no leap year, goes from the 28th to March")
        << QDate(2100, 2, 1) << Qt::Monday << 28 << QDate(2100, 3, 1);
    QTest::newRow("February 2000, a leap year by the 400-year rule, has a 29th")
        << QDate(2000, 2, 1) << Qt::Monday << 29 << QDate(2000, 2, 29);

    // 1 January 0001 needs one leading cell with Sunday first, and the day that would fill it lies
    // before the range, so cell 0 gives an invalid date.
    QTest::newRow("January 0001 with Sunday first has no day before the range")
        << QDate(1, 1, 1) << Qt::Sunday << 0 << QDate();
    QTest::newRow("January 0001 with Sunday first starts in its second cell")
        << QDate(1, 1, 1) << Qt::Sunday << 1 << QDate(1, 1, 1);
    // The 31st in cell 33 means three leading cells; cell 34 would hold a day past the range.
    QTest::newRow("December 9999 with Sunday first ends the range in cell 33")
        << QDate(9999, 12, 1) << Qt::Sunday << 33 << QDate(9999, 12, 31);
    QTest::newRow("December 9999 has no day after the range")
        << QDate(9999, 12, 1) << Qt::Sunday << 34 << QDate();
    // Months outside the range, and an invalid month, give no date even for a cell inside the
    // page.
    QTest::newRow("a month after the range has no days")
        << QDate(10000, 1, 1) << Qt::Monday << 10 << QDate();
    QTest::newRow("a month before the range has no days")
        << QDate(-1, 12, 1) << Qt::Monday << 10 << QDate();
    QTest::newRow("an invalid month has no days") << QDate() << Qt::Monday << 10 << QDate();
    // Cells run from 0 to 41; any other index gives an invalid date.
    QTest::newRow("no cell before the page") << QDate(2026, 3, 1) << Qt::Monday << -1 << QDate();
    QTest::newRow("no cell after the page") << QDate(2026, 3, 1) << Qt::Monday << 42 << QDate();
}

void TestMonthPage::dateInCell()
{
    QFETCH(QDate, month);
    QFETCH(Qt::DayOfWeek, firstDay);
    QFETCH(int, cell);
    QFETCH(QDate, date);

    QCOMPARE(DateInCell(month, cell, firstDay), date);
}

// Each row names a start month and how many consecutive months cellRoundTrip walks. The first and
// last years reach the range edges, where some cells are empty.
void TestMonthPage::cellRoundTrip_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<int>("months");
    QTest::addColumn<Qt::DayOfWeek>("firstDay");

    QTest::newRow("2024 to 2026 with Monday first") << QDate(2024, 1, 1) << 36 << Qt::Monday;
    QTest::newRow("2024 to 2026 with Sunday first") << QDate(2024, 1, 1) << 36 << Qt::Sunday;
    QTest::newRow("2024 to 2026 with Saturday first") << QDate(2024, 1, 1) << 36 << Qt::Saturday;
    QTest::newRow("the first year of the range") << QDate(1, 1, 1) << 12 << Qt::Sunday;
    QTest::newRow("the last year of the range") << QDate(9999, 1, 1) << 12 << Qt::Saturday;
}

// Every page is consecutive days in week order, holds all of its own month,
// and maps each of its days back to the cell it came from.
void TestMonthPage::cellRoundTrip()
{
    QFETCH(QDate, from);
    QFETCH(int, months);
    QFETCH(Qt::DayOfWeek, firstDay);

    for (int m = 0; m < months; ++m) {
        const QDate month = from.addMonths(m);
        int ownDays = 0;
        QDate previous;
        // Empty cells are skipped, so at the range edges the consecutive-day check starts from the
        // first valid cell.
        for (int cell = 0; cell < CellsPerPage; ++cell) {
            const QDate date = DateInCell(month, cell, firstDay);
            if (!date.isValid())
                continue;
            const QString where
                = QStringLiteral("%1, cell %2").arg(month.toString(Qt::ISODate)).arg(cell);
            QVERIFY2(CellOfDate(month, date, firstDay) == cell, qPrintable(where));
            // A cell's column must equal the date's weekday counted from the first day: with
            // Saturday (6) first, a Monday (1) gives (1 − 6 + 7) mod 7 = 2.
            QVERIFY2((date.dayOfWeek() - firstDay + 7) % 7 == cell % 7, qPrintable(where));
            QVERIFY2(!previous.isValid() || previous.addDays(1) == date, qPrintable(where));
            previous = date;
            if (date.month() == month.month())
                ++ownDays;
        }
        QCOMPARE(ownDays, month.daysInMonth());
        // A week before the 1st lies before cell 0, because there are at most six leading cells.
        QCOMPARE(CellOfDate(month, month.addDays(-7), firstDay), -1);
        // The page ends at most 35 days after the 1st, since cell 0 is at most 6 days before it.
        // The 15th of the next month is at least 28 + 14 = 42 days after the 1st, so it lies off
        // the page.
        QCOMPARE(CellOfDate(month, month.addMonths(1).addDays(14), firstDay), -1);
    }
}

// Position counts months from firstVisible. The first month shows its leading days and the last
// its trailing days, while other cells outside a month stay empty, so each day appears once.
void TestMonthPage::dateShownInCell_data()
{
    QTest::addColumn<QDate>("firstVisible");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("cell");
    QTest::addColumn<Qt::DayOfWeek>("firstDay");
    QTest::addColumn<QDate>("date");

    const QDate march = QDate(2026, 3, 1);
    QTest::newRow("the first month shows its leading days")
        << march << 0 << 0 << Qt::Monday << QDate(2026, 2, 23);
    QTest::newRow("the first month leaves its trailing cells empty")
        << march << 0 << 41 << Qt::Monday << QDate();
    QTest::newRow("an inner month leaves its leading cells empty")
        << march << 1 << 0 << Qt::Monday << QDate();
    // Position 1 is April 2026; 1 April is a Wednesday, two cells after Monday, so it sits in cell
    // 2.
    QTest::newRow("an inner month shows its own days")
        << march << 1 << 2 << Qt::Monday << QDate(2026, 4, 1);
    QTest::newRow("an inner month leaves its trailing cells empty")
        << march << 1 << 41 << Qt::Monday << QDate();
    // Position 11 is February 2027, which starts on a Monday, so cell 41 is 1 February plus 41
    // days, which is 14 March.
    QTest::newRow("the last month shows its trailing days")
        << march << 11 << 41 << Qt::Monday << QDate(2027, 3, 14);
    // Here position 11 is March 2027. Its 1st is a Monday, giving one leading cell with Sunday
    // first, and as the last month it leaves that cell empty.
    QTest::newRow("the last month leaves its leading cells empty")
        << QDate(2026, 4, 1) << 11 << 0 << Qt::Sunday << QDate();
    QTest::newRow("the leading cells before January 0001 stay empty")
        << QDate(1, 1, 1) << 0 << 0 << Qt::Sunday << QDate();
    // Position 1 after December 9999 is a month past the range, so even a cell that would hold one
    // of its own days is empty.
    QTest::newRow("a month after December 9999 is empty")
        << QDate(9999, 12, 1) << 1 << 10 << Qt::Sunday << QDate();
    QTest::newRow("a position outside the view is empty")
        << march << 12 << 10 << Qt::Monday << QDate();
    QTest::newRow("nothing shows before a first month is set")
        << QDate() << 0 << 10 << Qt::Monday << QDate();
}

void TestMonthPage::dateShownInCell()
{
    QFETCH(QDate, firstVisible);
    QFETCH(int, position);
    QFETCH(int, cell);
    QFETCH(Qt::DayOfWeek, firstDay);
    QFETCH(QDate, date);

    QCOMPARE(DateShownInCell(firstVisible, position, cell, firstDay), date);
}

void TestMonthPage::viewShowsEachDayOnce_data()
{
    QTest::addColumn<QDate>("firstVisible");
    QTest::addColumn<Qt::DayOfWeek>("firstDay");
    QTest::addColumn<QDate>("firstShown");
    QTest::addColumn<QDate>("lastShown");

    QTest::newRow("March 2026 to February 2027 with Monday first")
        << QDate(2026, 3, 1) << Qt::Monday << QDate(2026, 2, 23) << QDate(2027, 3, 14);
    // With Sunday first, 1 March 2026 itself is in cell 0. February 2027 has one leading cell, so
    // its cell 41 is 31 January plus 41 days, which is 13 March.
    QTest::newRow("March 2026 to February 2027 with Sunday first")
        << QDate(2026, 3, 1) << Qt::Sunday << QDate(2026, 3, 1) << QDate(2027, 3, 13);
    QTest::newRow("March 2026 to February 2027 with Saturday first")
        << QDate(2026, 3, 1) << Qt::Saturday << QDate(2026, 2, 28) << QDate(2027, 3, 12);
    // The one leading cell before 1 January 0001 lies outside the range, so the 1st is the first
    // day shown.
    QTest::newRow("the view from January 0001")
        << QDate(1, 1, 1) << Qt::Sunday << QDate(1, 1, 1) << QDate(2, 1, 5);
    QTest::newRow("the view that ends with December 9999")
        << QDate(9999, 1, 1) << Qt::Monday << QDate(9998, 12, 28) << QDate(9999, 12, 31);
    // A view from June 9999 runs past the range; its later months are empty, so the last day shown
    // is 31 December 9999.
    QTest::newRow("the view that runs past December 9999")
        << QDate(9999, 6, 1) << Qt::Monday << QDate(9999, 5, 31) << QDate(9999, 12, 31);
}

// The days shown, read month by month, run without a gap or a repeat.
void TestMonthPage::viewShowsEachDayOnce()
{
    QFETCH(QDate, firstVisible);
    QFETCH(Qt::DayOfWeek, firstDay);
    QFETCH(QDate, firstShown);
    QFETCH(QDate, lastShown);

    // Every valid date is collected in view order, position by position and cell by cell, and each
    // must be exactly one day after the one before it.
    QList<QDate> shown;
    for (int position = 0; position < MonthsPerView; ++position) {
        for (int cell = 0; cell < CellsPerPage; ++cell) {
            const QDate date = DateShownInCell(firstVisible, position, cell, firstDay);
            if (date.isValid())
                shown.append(date);
        }
    }
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.first(), firstShown);
    QCOMPARE(shown.last(), lastShown);
    for (qsizetype i = 1; i < shown.size(); ++i)
        QCOMPARE(shown[i], shown[i - 1].addDays(1));
}

// The view holds twelve months in rows of three: from February 2026 it runs to January 2027. A
// selection outside it scrolls by whole rows, just enough to bring the selected month into the
// bottom or top row.
void TestMonthPage::followSelection_data()
{
    QTest::addColumn<QDate>("firstVisible");
    QTest::addColumn<QDate>("selected");
    QTest::addColumn<QDate>("expected");

    const QDate february = QDate(2026, 2, 1);
    // With no view yet, the selected month becomes the first visible month, even December 9999
    // where the rest of the view lies past the range.
    QTest::newRow("the first selection puts its month top left")
        << QDate() << QDate(2026, 2, 28) << february;
    QTest::newRow("the first selection of 31 December 9999 puts December 9999 top left")
        << QDate() << QDate(9999, 12, 31) << QDate(9999, 12, 1);
    QTest::newRow("a day in the first month keeps the view")
        << february << QDate(2026, 2, 1) << february;
    QTest::newRow("a day in the last month keeps the view")
        << february << QDate(2027, 1, 31) << february;
    // February 2027 is one month past the view, so one row forward makes May 2026 first and the
    // view end in April 2027; May 2027 then needs a second row.
    QTest::newRow("the month after the view scrolls one row forward")
        << february << QDate(2027, 2, 1) << QDate(2026, 5, 1);
    QTest::newRow("the third month after the view still scrolls one row forward")
        << february << QDate(2027, 4, 30) << QDate(2026, 5, 1);
    QTest::newRow("the fourth month after the view scrolls two rows forward")
        << february << QDate(2027, 5, 1) << QDate(2026, 8, 1);
    QTest::newRow("the month before the view scrolls one row back")
        << february << QDate(2026, 1, 31) << QDate(2025, 11, 1);
    QTest::newRow("the third month before the view still scrolls one row back")
        << february << QDate(2025, 11, 1) << QDate(2025, 11, 1);
    QTest::newRow("the fourth month before the view scrolls two rows back")
        << february << QDate(2025, 10, 31) << QDate(2025, 8, 1);
    // Rows stay aligned to the starting month in steps of three. June 2100 lands in the bottom row
    // of a view from August 2099 to July 2100, and January 1900 in the top row of one starting
    // November 1899.
    QTest::newRow("a far jump forward brings the month into the bottom row")
        << february << QDate(2100, 6, 15) << QDate(2099, 8, 1);
    QTest::newRow("a far jump back brings the month into the top row")
        << february << QDate(1900, 1, 1) << QDate(1899, 11, 1);
    // Scrolling back stops at January 0001 even when a whole row is not left.
    QTest::newRow("a row back from March 0001 stops at January 0001")
        << QDate(1, 3, 1) << QDate(1, 1, 1) << QDate(1, 1, 1);
    QTest::newRow("December 9999 in the view keeps it")
        << QDate(9999, 1, 1) << QDate(9999, 12, 31) << QDate(9999, 1, 1);
    // December 9999 is four months past a view from September 9998, so two rows forward give March
    // 9999, and the view then runs on past the range.
    QTest::newRow("December 9999 beyond the view scrolls as for any month")
        << QDate(9998, 9, 1) << QDate(9999, 12, 31) << QDate(9999, 3, 1);
    // An invalid selection, or one outside the range, leaves the view as it was.
    QTest::newRow("an invalid selection keeps the view") << february << QDate() << february;
    QTest::newRow("a selection after the range keeps the view")
        << february << QDate(10000, 1, 1) << february;
}

void TestMonthPage::followSelection()
{
    QFETCH(QDate, firstVisible);
    QFETCH(QDate, selected);
    QFETCH(QDate, expected);

    QCOMPARE(FirstVisibleAfterSelecting(firstVisible, selected), expected);
}

// Each row moves the first visible month by three months per row, clamped to January 0001 and
// December 9999. The extreme int counts expect the clamped month, not a wrapped one.
void TestMonthPage::scrollRows_data()
{
    QTest::addColumn<QDate>("firstVisible");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QDate>("expected");

    QTest::newRow("a row forward is three months later")
        << QDate(2026, 2, 1) << 1 << QDate(2026, 5, 1);
    QTest::newRow("a row back crosses into the year before")
        << QDate(2026, 2, 1) << -1 << QDate(2025, 11, 1);
    QTest::newRow("four rows back is a year back") << QDate(2026, 2, 1) << -4 << QDate(2025, 2, 1);
    QTest::newRow("a row back from March 0001 stops at January 0001")
        << QDate(1, 3, 1) << -1 << QDate(1, 1, 1);
    QTest::newRow("at January 0001 a row back stays") << QDate(1, 1, 1) << -1 << QDate(1, 1, 1);
    QTest::newRow("a row forward from November 9999 stops at December 9999")
        << QDate(9999, 11, 1) << 1 << QDate(9999, 12, 1);
    QTest::newRow("the most rows forward stop at December 9999")
        << QDate(2026, 2, 1) << std::numeric_limits<int>::max() << QDate(9999, 12, 1);
    QTest::newRow("the most rows back stop at January 0001")
        << QDate(2026, 2, 1) << std::numeric_limits<int>::min() << QDate(1, 1, 1);
    // An invalid first month stays invalid whatever the row count.
    QTest::newRow("nothing shown scrolls nowhere") << QDate() << 1 << QDate();
}

void TestMonthPage::scrollRows()
{
    QFETCH(QDate, firstVisible);
    QFETCH(int, rows);
    QFETCH(QDate, expected);

    QCOMPARE(FirstVisibleAfterScrolling(firstVisible, rows), expected);
}

// Each row builds a locale by name and expects only month and year, in that locale's order,
// month-name form and digits.
void TestMonthPage::monthTitle_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDate>("month");
    QTest::addColumn<QString>("title");

    const QDate march = QDate(2026, 3, 1);
    QTest::newRow("en_US") << "en_US" << march << QStringLiteral("March 2026");
    QTest::newRow("de_DE") << "de_DE" << march << QStringLiteral("März 2026");
    QTest::newRow("ru_RU takes the nominative month name")
        << "ru_RU" << march << QStringLiteral("март 2026");
    QTest::newRow("pl_PL takes the nominative month name")
        << "pl_PL" << march << QStringLiteral("marzec 2026");
    QTest::newRow("ja_JP puts the year first") << "ja_JP" << march << QStringLiteral("2026年3月");
    QTest::newRow("zh_CN writes the month as a number")
        << "zh_CN" << march << QStringLiteral("2026年3月");
    QTest::newRow("ko_KR") << "ko_KR" << march << QStringLiteral("2026년 3월");
    QTest::newRow("hu_HU puts the year first")
        << "hu_HU" << march << QStringLiteral("2026. március");
    QTest::newRow("lt_LT puts the year first with the nominative month name")
        << "lt_LT" << march << QStringLiteral("2026 m. kovas");
    QTest::newRow("ar_EG writes the year in its own digits")
        << "ar_EG" << march << QStringLiteral("مارس ٢٠٢٦");
    const QDate february = QDate(2026, 2, 1);
    QTest::newRow("kk_KZ leaves out the day of its long date")
        << "kk_KZ" << february << QStringLiteral("2026 ж. Ақпан");
    QTest::newRow("ky_KG leaves out the day of its long date")
        << "ky_KG" << february << QStringLiteral("2026-ж., Февраль");
    QTest::newRow("lv_LV leaves out the day of its long date")
        << "lv_LV" << february << QStringLiteral("2026. gada februāris");
    QTest::newRow("ug_CN leaves out the day of its long date")
        << "ug_CN" << february << QStringLiteral("2026 فېۋرال");
    QTest::newRow("the first month of the range has four year digits")
        << "en_US" << QDate(1, 1, 1) << QStringLiteral("January 0001");
    QTest::newRow("any day stands for its month")
        << "en_US" << QDate(2026, 3, 31) << QStringLiteral("March 2026");
    // A date past the range gives an empty string, not a title.
    QTest::newRow("a month after the range has no title")
        << "en_US" << QDate(10000, 1, 1) << QString();
}

void TestMonthPage::monthTitle()
{
    QFETCH(QString, locale);
    QFETCH(QDate, month);
    QFETCH(QString, title);

    QCOMPARE(MonthTitle(month, DateLocale(QLocale(locale))), title);
}

void TestMonthPage::shortMonthTitle_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("title");

    QTest::newRow("mn_MN, the month by number") << "mn_MN" << QStringLiteral("2026 оны 2-р сар");
    QTest::newRow("ak_GH") << "ak_GH" << QStringLiteral("2026 K-Ɔ");
    QTest::newRow("ln_CD keeps the year") << "ln_CD" << QStringLiteral("fbl 2026");
    QTest::newRow("en_US") << "en_US" << QStringLiteral("Feb 2026");
}

// The shorter title the calendar takes where the long one is too wide.
void TestMonthPage::shortMonthTitle()
{
    QFETCH(QString, locale);
    QFETCH(QString, title);

    // The date is fixed at February 2026 and QLocale::ShortFormat asks for the shorter title, so
    // each row only names a locale.
    QCOMPARE(
        MonthTitle(QDate(2026, 2, 1), DateLocale(QLocale(locale)), QLocale::ShortFormat), title);
}

// The full mn_MN title is 23 characters long, so width 23 keeps it, and at 22 the 16-character
// shorter title is used.
void TestMonthPage::fittedMonthTitle_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("title");

    // Widths in characters.
    QTest::newRow("the full month name where it fits")
        << "mn_MN" << 23 << QStringLiteral("2026 оны Хоёрдугаар сар");
    QTest::newRow("the shorter name where the full one does not fit")
        << "mn_MN" << 22 << QStringLiteral("2026 оны 2-р сар");
    QTest::newRow("the shorter name, year first") << "ak_GH" << 10 << QStringLiteral("2026 K-Ɔ");
    // When even the shorter title is too wide, the month name is cut and ended with an ellipsis
    // while the year stays whole. The title fbl 2026 is 8 characters, so at width 7 only f is
    // left.
    QTest::newRow("the shorter name cut short, the year whole")
        << "ln_CD" << 7 << QStringLiteral("f… 2026");
    // At width 3 the result is 6 characters, still wider than asked: the year is kept whole even
    // then.
    QTest::newRow("the year stays where no letter of the name fits")
        << "ln_CD" << 3 << QStringLiteral("… 2026");
}

void TestMonthPage::fittedMonthTitle()
{
    QFETCH(QString, locale);
    QFETCH(int, width);
    QFETCH(QString, title);

    // Measures a title by its count of UTF-16 code units, so each row's width is a character count
    // and the ellipsis counts as one.
    const auto characters = [](const QString &text) {
        return int(text.size());
    };
    // A mid-month date is passed, and the expected titles carry no day.
    QCOMPARE(FittedMonthTitle(QDate(2026, 2, 14), DateLocale(QLocale(locale)), width, characters),
        title);
}

// Runs every test slot without creating an application object. The moc include supplies the
// meta-object code that the Q_OBJECT class defined in this file needs.
QTEST_APPLESS_MAIN(TestMonthPage)
#include "tst_monthpage.moc"
