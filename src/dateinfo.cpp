/*
 * Writes the date panel's two texts: the distance from today and the day-of-year line.
 * DaysUntilText checks for the same calendar day first and only then counts days, so a distance
 * below one day never reaches the counting. DayOfYearParts keeps the date apart from the English
 * rest, so that shown() can isolate a right-to-left date while text() stays plain.
 */
#include "dateinfo.h"

#include <QLocale>
#include <QString>

#include <algorithm>

namespace {

// With a time of day on s, s - t can round to 0 although s lies on another
// day ("That was: 0 days ago."); such a distance still counts as one day.
qint64 daysApart(TDateTime later, TDateTime earlier)
{
    // Example: earlier 9.7, later 10.0 gives 0.3, which rounds to 0, so 1 is returned.
    return std::max<qint64>(1, Round(later - earlier));
}

} // namespace

bool HasRightToLeft(const QString &text)
{
    // Code points rather than UTF-16 units, so letters beyond the BMP, such as Adlam's, are judged
    // by their own direction.
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return true;
        default:
            break;
        }
    }
    return false;
}

QString DaysUntilText(TDateTime s, TDateTime t)
{
    if (CompareDate(t, s) == 0)
        return QStringLiteral("That's today!");
    if (t > s)
        return QStringLiteral("That was: ") + IntToStr(daysApart(t, s))
            + QStringLiteral(" days ago.");
    return QStringLiteral("Days until then: ") + IntToStr(daysApart(s, t)) + QStringLiteral(".");
}

QString DayOfYearText(TDateTime s)
{
    return DayOfYearText(s, TimeLocale());
}

QString DayOfYearText(TDateTime s, const DateLocale &locale)
{
    return DayOfYearParts(s, locale).text();
}

DayOfYearLine DayOfYearParts(TDateTime s)
{
    return DayOfYearParts(s, TimeLocale());
}

DayOfYearLine DayOfYearParts(TDateTime s, const DateLocale &locale)
{
    return {FormatDateTime(LongDateFormat(locale), s, locale),
        QStringLiteral(" is day #") + IntToStr(DayOfTheYear(s)) + QStringLiteral(" of the year.")};
}

QString DayOfYearLine::shown() const
{
    if (!HasRightToLeft(date))
        return text();
    return QChar(0x2068) + date + QChar(0x2069) + rest;
}
