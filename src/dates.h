#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>

class QDate;

// A moment as a count of days: the whole part is the calendar day (day 0 is
// 30 December 1899), the fraction is the time of day. A later moment is always
// the larger number, also before day 0, so the day of t is floor(t).
using TDateTime = double;

// The supported range, 1 January 0001 to 31 December 9999, as day counts.
inline constexpr TDateTime MinDateTime = -693593.0;
inline constexpr TDateTime MaxDateTime = 2958465.0;

// Conversions between a day count and a calendar date. DateToQDate returns an
// invalid QDate outside the supported range; QDateToDate expects a valid date.
QDate DateToQDate(TDateTime t);
TDateTime QDateToDate(QDate d);

// Whether t lies on a day within the supported range.
bool IsValidDate(TDateTime t);

// Today's local date, time of day zero.
TDateTime Date();

// Tests pin "today" with this; nullptr restores the system clock. The program
// itself never calls it.
void SetTodaySource(QDate (*today)());

// Steps by whole days, weeks of 7 days or calendar months. The time of day is
// kept. A month step clamps the day to the target month's last day
// (31 January + 1 month = 28 or 29 February). A step that would leave the
// supported range, or that starts outside it, returns t unchanged.
TDateTime IncDay(TDateTime t, int days);
TDateTime IncWeek(TDateTime t, int weeks);
TDateTime IncMonth(TDateTime t, int months);

// 0 when a and b fall on the same calendar day whatever their times of day,
// otherwise -1 when a lies on an earlier day and 1 when on a later one.
int CompareDate(TDateTime a, TDateTime b);

// The number of t's day within its year: 1 for 1 January, at most 366.
// 0 for a day outside the supported range.
quint16 DayOfTheYear(TDateTime t);

// How dates are written in one locale. Qt's data where Qt has real data for
// the locale's language in its script; glibc's own day and month names, with
// a neutral long pattern, where Qt would write English or placeholders
// ("2026 M02 28, Sat") instead.
class DateLocale
{
public:
    // The C locale.
    DateLocale();
    // Qt's locale; glibc's names for its name where Qt has none of its own.
    explicit DateLocale(const QLocale &locale);
    // A POSIX locale name, "language[_territory][.codeset][@modifier]", in
    // the script that glibc writes it in: the one a modifier names (@latin,
    // @cyrillic, @devanagari, @iqtelif), else that of glibc's own names for it.
    static DateLocale fromPosixName(const QString &name);

    // The Qt locale for digits and the first day of the week; the C locale
    // where Qt knows neither the language nor its script.
    QLocale locale() const;
    Qt::LayoutDirection textDirection() const;
    // Whether the names are glibc's, Qt having no real data for the locale.
    bool hasSystemNames() const;

    // Day 1 is Monday. The names as they stand within a date; month names
    // may be genitive there ("марта"), stand-alone names are nominative.
    QString dayName(int day, QLocale::FormatType format = QLocale::LongFormat) const;
    QString monthName(int month, QLocale::FormatType format = QLocale::LongFormat) const;
    QString standaloneMonthName(int month, QLocale::FormatType format = QLocale::LongFormat) const;

    // The forms of the weekday names, Monday first, shortest last, each in
    // the locale's own words and script: the short names, Qt's narrow names
    // where they are real, glibc's abbreviations where they differ, and
    // the first letters of the short names.
    QList<QStringList> weekdayNameForms() const;

    QString longDateFormat() const;
    // date written with a Qt date pattern in this locale's names and digits.
    QString toString(QDate date, const QString &format) const;

    bool operator==(const DateLocale &other) const;

    struct SystemNames;

private:
    QLocale qt;
    QString name;
    std::shared_ptr<const SystemNames> system;
    bool useSystem = false;
};

// The locale that dates are written in: that of LC_ALL, else LC_TIME, else
// LANG, as POSIX orders them; the C locale when none is set.
DateLocale TimeLocale();

// The long date pattern of a locale (Qt's pattern syntax); by default the
// time locale's.
QString LongDateFormat();
QString LongDateFormat(const QLocale &locale);
QString LongDateFormat(const DateLocale &locale);

// t written out with the pattern and the locale's own day and month names;
// empty for a day outside the supported range.
QString FormatDateTime(const QString &format, TDateTime t);
QString FormatDateTime(const QString &format, TDateTime t, const QLocale &locale);
QString FormatDateTime(const QString &format, TDateTime t, const DateLocale &locale);

// The nearest whole number; an exact half rounds away from zero.
qint64 Round(double x);

// Decimal digits with a leading '-' for negatives, never grouped.
QString IntToStr(qint64 n);
