#include "monthpage.h"

#include "dates.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

bool inRange(QDate date)
{
    return date.isValid() && date >= DateToQDate(MinDateTime) && date <= DateToQDate(MaxDateTime);
}

// Months are counted from January of year 0 so that month arithmetic never
// passes through QDate, which has no year 0 and would go on into years BC.
qint64 monthNumber(QDate date)
{
    return qint64(date.year()) * 12 + date.month() - 1;
}

QDate monthFromNumber(qint64 number)
{
    if (number < monthNumber(DateToQDate(MinDateTime))
        || number > monthNumber(DateToQDate(MaxDateTime)))
        return {};
    return QDate(int(number / 12), int(number % 12) + 1, 1);
}

QDate clampedMonth(qint64 number)
{
    return monthFromNumber(std::clamp(
        number, monthNumber(DateToQDate(MinDateTime)), monthNumber(DateToQDate(MaxDateTime))));
}

} // namespace

QDate FirstOfMonth(QDate date)
{
    return inRange(date) ? QDate(date.year(), date.month(), 1) : QDate();
}

QDate AddMonths(QDate month, int months)
{
    return inRange(month) ? monthFromNumber(monthNumber(month) + months) : QDate();
}

int LeadingCells(QDate month, Qt::DayOfWeek firstDayOfWeek)
{
    const QDate first = FirstOfMonth(month);
    return first.isValid() ? (first.dayOfWeek() - firstDayOfWeek + DaysPerWeek) % DaysPerWeek : 0;
}

QDate DateInCell(QDate month, int cell, Qt::DayOfWeek firstDayOfWeek)
{
    const QDate first = FirstOfMonth(month);
    if (!first.isValid() || cell < 0 || cell >= CellsPerPage)
        return {};
    const QDate date = first.addDays(cell - LeadingCells(first, firstDayOfWeek));
    return inRange(date) ? date : QDate();
}

int CellOfDate(QDate month, QDate date, Qt::DayOfWeek firstDayOfWeek)
{
    const QDate first = FirstOfMonth(month);
    if (!first.isValid() || !inRange(date))
        return -1;
    const qint64 cell = first.daysTo(date) + LeadingCells(first, firstDayOfWeek);
    return cell >= 0 && cell < CellsPerPage ? int(cell) : -1;
}

QDate DateShownInCell(QDate firstVisible, int position, int cell, Qt::DayOfWeek firstDayOfWeek)
{
    if (position < 0 || position >= MonthsPerView)
        return {};
    const QDate month = AddMonths(firstVisible, position);
    const QDate date = DateInCell(month, cell, firstDayOfWeek);
    if (!date.isValid())
        return {};
    const QDate own = FirstOfMonth(date);
    if (own == month || ShowsNeighbourDays(position, own < month))
        return date;
    return {};
}

bool ShowsNeighbourDays(int position, bool before)
{
    return position == (before ? 0 : MonthsPerView - 1);
}

QDate FirstVisibleAfterSelecting(QDate firstVisible, QDate selected)
{
    const QDate month = FirstOfMonth(selected);
    const QDate first = FirstOfMonth(firstVisible);
    if (!month.isValid())
        return first;
    if (!first.isValid())
        return month;
    const qint64 offset = monthNumber(month) - monthNumber(first);
    qint64 rows = 0;
    if (offset < 0)
        rows = -((-offset + MonthsPerRow - 1) / MonthsPerRow);
    else if (offset >= MonthsPerView)
        rows = (offset - MonthsPerView) / MonthsPerRow + 1;
    return clampedMonth(monthNumber(first) + rows * MonthsPerRow);
}

QDate FirstVisibleAfterScrolling(QDate firstVisible, int rows)
{
    const QDate first = FirstOfMonth(firstVisible);
    return first.isValid() ? clampedMonth(monthNumber(first) + qint64(rows) * MonthsPerRow)
                           : QDate();
}

QString MonthTitle(QDate month, const DateLocale &locale, QLocale::FormatType nameFormat)
{
    const QDate first = FirstOfMonth(month);
    if (!first.isValid())
        return {};
    const QString name = locale.standaloneMonthName(first.month(), nameFormat);

    // Qt has no year-and-month pattern. Most languages put the stand-alone
    // month name before the year: a date pattern's MMMM would be the genitive
    // in Russian or Polish ("марта 2026"). Languages whose long date starts
    // with the year write the title as that date does up to its month and the
    // month's counter word, without the day: "2026年3月", "2026년 3월",
    // "2026. március", "2026. gada februāris".
    const QString pattern = locale.longDateFormat();
    qsizetype yearAt = -1;
    qsizetype monthAt = -1;
    for (qsizetype i = 0; i < pattern.size() && monthAt < 0; ++i) {
        if (pattern[i] == u'\'')
            i = std::max(i, pattern.indexOf(u'\'', i + 1));
        if (pattern[i] == u'y' && yearAt < 0)
            yearAt = i;
        else if (pattern[i] == u'M')
            monthAt = i;
    }
    if (yearAt < 0 || monthAt < yearAt)
        return name + u' ' + locale.toString(first, QStringLiteral("yyyy"));

    qsizetype monthEnd = monthAt;
    while (monthEnd < pattern.size() && pattern[monthEnd] == u'M')
        ++monthEnd;
    qsizetype end = monthEnd;
    while (end < pattern.size() && pattern[end].isLetter() && pattern[end].unicode() > 0x7f)
        ++end;
    // Letters that a vowel sign continues belong to the next word.
    if (end < pattern.size() && pattern[end].isMark())
        end = monthEnd;

    // The year and whatever follows it up to the month, less the day number
    // and the separators after it ("yyyy 'ж'. d MMMM" is "yyyy 'ж'. MMMM").
    QString head;
    for (qsizetype i = yearAt; i < monthAt;) {
        if (pattern[i] == u'\'') {
            const qsizetype close = pattern.indexOf(u'\'', i + 1);
            const qsizetype stop = close < 0 ? monthAt : close + 1;
            head += pattern.mid(i, stop - i);
            i = stop;
        } else if (pattern[i] == u'd') {
            while (i < monthAt && pattern[i] == u'd')
                ++i;
            while (i < monthAt && !pattern[i].isLetter() && pattern[i] != u'\'')
                ++i;
        } else {
            head += pattern[i++];
        }
    }
    const QString monthField
        = monthEnd - monthAt >= 4 ? QuotedLiteral(name) : pattern.mid(monthAt, monthEnd - monthAt);
    return locale.toString(first, head + monthField + pattern.mid(monthEnd, end - monthEnd));
}

QString FittedMonthTitle(QDate month, const DateLocale &locale, int width,
    const std::function<int(const QString &)> &advance)
{
    const QString full = MonthTitle(month, locale);
    if (advance(full) <= width)
        return full;
    QString title = MonthTitle(month, locale, QLocale::ShortFormat);
    const QDate first = FirstOfMonth(month);
    const QString name = locale.standaloneMonthName(first.month(), QLocale::ShortFormat);
    const qsizetype at = title.indexOf(name);
    if (advance(title) <= width || at < 0 || name.isEmpty())
        return title;
    // Whole letters only: a cut between a letter and its marks would leave
    // a mark on the ellipsis.
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, name);
    letters.toEnd();
    for (qsizetype end = letters.toPreviousBoundary(); end >= 0;
         end = letters.toPreviousBoundary()) {
        QString cut = title;
        cut.replace(at, name.size(), name.left(end) + QChar(0x2026));
        if (advance(cut) <= width || end == 0)
            return cut;
    }
    return title;
}
