#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>

class QDate;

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

// text as a literal within a Qt date pattern: quoted, its own quotes doubled.
QString QuotedLiteral(QString text);
