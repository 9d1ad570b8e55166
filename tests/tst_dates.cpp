/*
 * Tests the serial-date helpers: conversion between QDate and whole-day counts, day, week and
 * month steps with their behaviour at the ends of 1 January 0001 to 31 December 9999, same-day
 * comparison, day of the year, a pinned today, number text, and long dates written for many glibc
 * locales. Data slots fill QTest rows that QTest hands one by one to the slot of the same name.
 * Several tests compare the code under test with glibc itself: glibcText formats a date with
 * strftime_l in a named locale and converts it to UTF-8, glibcItem reads one nl_langinfo item, and
 * scriptOf and allIn check which Unicode script the letters of a text belong to. Locale tests set
 * environment variables through ScopedEnv or run the system tools locale and localedef, so their
 * results depend on the locales installed.
 */
#include "dates.h"
#include "monthpage.h"
#include "scopedenv.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cmath>
#include <iconv.h>
#include <langinfo.h>
#include <limits>
#include <locale.h>
#include <time.h>

namespace {

// Gives midnight of the date as a serial; adding a fraction sets the time within that day.
TDateTime day(int y, int m, int d)
{
    return QDateToDate(QDate(y, m, d));
}

// Chooses which of IncDay, IncWeek and IncMonth a steps row exercises.
enum class Step { Day, Week, Month };

// glibc's own text for a date, read from the installed locale.
QString glibcText(const QByteArray &locale, const char *format, QDate date)
{
    // A locale object of its own, so the process-wide locale is not changed; a null result means
    // the name is not installed, and the text returned then starts with a parenthesis, which
    // legacyCodesetWithoutItsUtf8Sibling checks for.
    locale_t loc = newlocale(LC_ALL_MASK, locale.constData(), locale_t(nullptr));
    if (!loc)
        return QStringLiteral("(locale %1 is not installed)").arg(QLatin1String(locale));
    tm fields {};
    fields.tm_year = date.year() - 1900;
    fields.tm_mon = date.month() - 1;
    fields.tm_mday = date.day();
    // QDate numbers Monday 1 to Sunday 7 while tm counts Sunday as 0, so % 7 turns 7 into 0 and
    // leaves 1 to 6 alone; tm_year counts from 1900 and tm_mon and tm_yday from 0.
    fields.tm_wday = date.dayOfWeek() % 7;
    fields.tm_yday = date.dayOfYear() - 1;
    char text[256];
    const size_t length = strftime_l(text, sizeof text, format, &fields, loc);
    // In the locale's own codeset, which may be a legacy one.
    iconv_t converter = iconv_open("UTF-8", nl_langinfo_l(CODESET, loc));
    // Freed only after iconv_open, because the codeset name returned by nl_langinfo_l belongs to
    // loc.
    freelocale(loc);
    char utf8[1024];
    char *from = text;
    char *to = utf8;
    size_t inLeft = length;
    size_t outLeft = sizeof utf8;
    // One iconv call converts the whole text; if the converter could not be opened or the
    // conversion fails, a parenthesised message is returned instead of the date.
    const bool converted = converter != iconv_t(-1)
        && iconv(converter, &from, &inLeft, &to, &outLeft) != size_t(-1);
    if (converter != iconv_t(-1))
        iconv_close(converter);
    if (!converted)
        return QStringLiteral("(no conversion from the codeset of %1)").arg(QLatin1String(locale));
    // The UTF-8 length is the buffer size minus the space iconv left unused.
    return QString::fromUtf8(utf8, qsizetype(sizeof utf8 - outLeft));
}

QString glibcItem(const QByteArray &locale, nl_item item)
{
    locale_t loc = newlocale(LC_ALL_MASK, locale.constData(), locale_t(nullptr));
    if (!loc)
        return {};
    // Read as UTF-8 and trimmed of surrounding white space; a locale that is not installed gives
    // an empty string.
    const QString text = QString::fromUtf8(nl_langinfo_l(item, loc)).trimmed();
    freelocale(loc);
    return text;
}

QChar::Script scriptOf(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        // Digits, spaces and punctuation are Common or Inherited, which sort at or below
        // Script_Common, so they are passed over and the first letter decides; a text with no
        // letters at all gives Script_Unknown.
        if (QChar::script(c) > QChar::Script_Common)
            return QChar::script(c);
    }
    return QChar::Script_Unknown;
}

// Every letter of text in one script.
bool allIn(const QString &text, QChar::Script script)
{
    for (const char32_t c : text.toUcs4()) {
        // Common and Inherited characters fit any script, so the digits, commas and spaces of a
        // date never fail the check.
        if (QChar::script(c) > QChar::Script_Common && QChar::script(c) != script)
            return false;
    }
    return true;
}

} // namespace

// Each slot that has a _data twin runs once per row of that twin; the rest run once.
class TestDates : public QObject
{
    Q_OBJECT

private slots:
    void dayCounts_data();
    void dayCounts();
    void steps_data();
    void steps();
    void compareDate_data();
    void compareDate();
    void dayOfTheYear_data();
    void dayOfTheYear();
    void todayWithinTheRange_data();
    void todayWithinTheRange();
    void numbers_data();
    void numbers();
    void timeLocale_data();
    void timeLocale();
    void formatDateTime_data();
    void formatDateTime();
    void glibcScript_data();
    void glibcScript();
    void glibcNamesWhereQtHasNone_data();
    void glibcNamesWhereQtHasNone();
    void everyInstalledLocaleWritesARealDate();
    void legacyCodesetWithoutItsUtf8Sibling_data();
    void legacyCodesetWithoutItsUtf8Sibling();
    void weekdayNamesInTheLocalesOwnWords_data();
    void weekdayNamesInTheLocalesOwnWords();
    void agreesWithChronoFrom1600To2400();
};

void TestDates::dayCounts_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<TDateTime>("count");

    // Day 0 is 30 December 1899, so 31 December 1899 is 1, 1 January 1900 is 2 and the day before
    // day 0 is -1.
    QTest::newRow("30 December 1899 is day 0") << QDate(1899, 12, 30) << 0.0;
    QTest::newRow("1 January 1900 is day 2") << QDate(1900, 1, 1) << 2.0;
    QTest::newRow("29 December 1899 is day -1") << QDate(1899, 12, 29) << -1.0;
    QTest::newRow("1 January 0001 is the first day") << QDate(1, 1, 1) << MinDateTime;
    QTest::newRow("31 December 9999 is the last day") << QDate(9999, 12, 31) << MaxDateTime;
}

void TestDates::dayCounts()
{
    QFETCH(QDate, date);
    QFETCH(TDateTime, count);

    // Both directions are checked, and adding 0.999 shows that converting back drops the time of
    // day rather than rounding up into the next date.
    QCOMPARE(QDateToDate(date), count);
    QCOMPARE(DateToQDate(count), date);
    QCOMPARE(DateToQDate(count + 0.999), date);
}

void TestDates::steps_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<TDateTime>("from");
    QTest::addColumn<int>("count");
    QTest::addColumn<TDateTime>("to");

    QTest::newRow("31 January + 1 day is 1 February")
        << Step::Day << day(2026, 1, 31) << 1 << day(2026, 2, 1);
    QTest::newRow("1 January - 1 day is 31 December of the year before")
        << Step::Day << day(2026, 1, 1) << -1 << day(2025, 12, 31);
    QTest::newRow("28 February + 1 day is 29 February in a leap year")
        << Step::Day << day(2024, 2, 28) << 1 << day(2024, 2, 29);
    QTest::newRow("29 December + 1 week crosses the year end")
        << Step::Week << day(2026, 12, 29) << 1 << day(2027, 1, 5);
    QTest::newRow("3 March - 1 week crosses back into February")
        << Step::Week << day(2026, 3, 3) << -1 << day(2026, 2, 24);
    // Month steps keep the day of the month but clamp it to the length of the target month: 31
    // January plus one month has no 31 February and becomes 28 February, or 29 in a leap year.
    QTest::newRow("31 January + 1 month clamps to 28 February in a common year")
        << Step::Month << day(2026, 1, 31) << 1 << day(2026, 2, 28);
    QTest::newRow("31 January + 1 month clamps to 29 February in a leap year")
        << Step::Month << day(2024, 1, 31) << 1 << day(2024, 2, 29);
    QTest::newRow("31 March - 1 month clamps to 28 February")
        << Step::Month << day(2026, 3, 31) << -1 << day(2026, 2, 28);
    QTest::newRow("31 May - 1 month clamps to 30 April")
        << Step::Month << day(2026, 5, 31) << -1 << day(2026, 4, 30);
    QTest::newRow("15 December + 1 month crosses the year end")
        << Step::Month << day(2026, 12, 15) << 1 << day(2027, 1, 15);
    QTest::newRow("15 January - 1 month crosses back into December")
        << Step::Month << day(2026, 1, 15) << -1 << day(2025, 12, 15);

    QTest::newRow("a day step keeps the time of day")
        << Step::Day << day(2026, 3, 31) + 0.75 << 1 << day(2026, 4, 1) + 0.75;
    QTest::newRow("a month step keeps the time of day")
        << Step::Month << day(2026, 3, 31) + 0.25 << -1 << day(2026, 2, 28) + 0.25;
    // -1.0 + 0.75 is -0.25; one day back must give -1.25, the same 0.75 added to -2, so the
    // fraction is kept as it is below zero too.
    QTest::newRow("a day step before day 0 keeps the time of day")
        << Step::Day << -1.0 + 0.75 << -1 << -2.0 + 0.75;

    // A step that would leave the range returns its start value unchanged rather than stopping at
    // the end, while a step that lands exactly on the last day is taken: 28 December 9999 plus a
    // week would be 4 January 10000, so it stays.
    QTest::newRow("31 December 9999 + 1 day stays") << Step::Day << MaxDateTime << 1 << MaxDateTime;
    QTest::newRow("31 December 9999 18:00 + 1 day stays")
        << Step::Day << MaxDateTime + 0.75 << 1 << MaxDateTime + 0.75;
    QTest::newRow("30 December 9999 + 1 day is the last day")
        << Step::Day << MaxDateTime - 1 << 1 << MaxDateTime;
    QTest::newRow("1 January 0001 - 1 day stays") << Step::Day << MinDateTime << -1 << MinDateTime;
    QTest::newRow("28 December 9999 + 1 week stays")
        << Step::Week << day(9999, 12, 28) << 1 << day(9999, 12, 28);
    QTest::newRow("24 December 9999 + 1 week is the last day")
        << Step::Week << day(9999, 12, 24) << 1 << MaxDateTime;
    QTest::newRow("5 January 0001 - 1 week stays")
        << Step::Week << day(1, 1, 5) << -1 << day(1, 1, 5);
    QTest::newRow("15 December 9999 + 1 month stays")
        << Step::Month << day(9999, 12, 15) << 1 << day(9999, 12, 15);
    QTest::newRow("31 January 0001 - 1 month stays")
        << Step::Month << day(1, 1, 31) << -1 << day(1, 1, 31);
    // 28 January 0001 is still in the range, so this step is taken while the 31 January row above,
    // which would reach December of year 0, is not.
    QTest::newRow("28 February 0001 - 1 month is 28 January 0001")
        << Step::Month << day(1, 2, 28) << -1 << day(1, 1, 28);

    // Values already outside the range, infinity and NaN come back as they went in, whatever the
    // step and sign.
    const TDateTime nan = std::numeric_limits<double>::quiet_NaN();
    const TDateTime inf = std::numeric_limits<double>::infinity();
    QTest::newRow("a day before the range stays where it is")
        << Step::Day << MinDateTime - 5 << 1 << MinDateTime - 5;
    QTest::newRow("a day after the range stays where it is")
        << Step::Month << MaxDateTime + 40 << -1 << MaxDateTime + 40;
    QTest::newRow("infinity stays where it is") << Step::Week << inf << -1 << inf;
    QTest::newRow("not a number stays where it is") << Step::Day << nan << 1 << nan;
}

void TestDates::steps()
{
    QFETCH(Step, step);
    QFETCH(TDateTime, from);
    QFETCH(int, count);
    QFETCH(TDateTime, to);

    TDateTime result = 0;
    switch (step) {
    case Step::Day:
        result = IncDay(from, count);
        break;
    case Step::Week:
        result = IncWeek(from, count);
        break;
    case Step::Month:
        result = IncMonth(from, count);
        break;
    }
    // NaN never compares equal to itself, so a NaN row is checked with isnan instead of QCOMPARE.
    if (std::isnan(to))
        QVERIFY(std::isnan(result));
    else
        QCOMPARE(result, to);
}

void TestDates::compareDate_data()
{
    QTest::addColumn<TDateTime>("a");
    QTest::addColumn<TDateTime>("b");
    QTest::addColumn<int>("expected");

    const TDateTime d = day(2026, 3, 31);
    // CompareDate looks only at the day: any two times on one day give 0, and otherwise the
    // earlier day gives -1.
    QTest::newRow("same day, midnight and noon") << d << d + 0.5 << 0;
    QTest::newRow("same day, first and last minute") << d + 0.0007 << d + 0.9993 << 0;
    // 0.9999 is still the last moment of d while d + 1.0 is midnight of the next day, so the two
    // differ by a day.
    QTest::newRow("midnight is the next day") << d + 0.9999 << d + 1.0 << -1;
    QTest::newRow("the day before compares lower") << d - 1 << d << -1;
    QTest::newRow("the day after compares higher") << d + 1 << d + 0.9 << 1;
    QTest::newRow("before day 0, the same day at other hours") << -1.25 << -1.75 << 0;
    QTest::newRow("before day 0, the hour before day 0 is the day before") << -0.01 << 0.0 << -1;
}

void TestDates::compareDate()
{
    QFETCH(TDateTime, a);
    QFETCH(TDateTime, b);
    QFETCH(int, expected);

    QCOMPARE(CompareDate(a, b), expected);
    // The swapped call must give the negated result, so each row checks both orders.
    QCOMPARE(CompareDate(b, a), -expected);
}

void TestDates::dayOfTheYear_data()
{
    QTest::addColumn<TDateTime>("date");
    QTest::addColumn<int>("number");

    QTest::newRow("1 January is day 1") << day(2026, 1, 1) << 1;
    QTest::newRow("1 March of a common year is day 60") << day(2026, 3, 1) << 60;
    QTest::newRow("1 March of a leap year is day 61") << day(2024, 3, 1) << 61;
    QTest::newRow("31 December of a common year is day 365") << day(2026, 12, 31) << 365;
    QTest::newRow("31 December of a leap year is day 366") << day(2024, 12, 31) << 366;
    // 1900 is divisible by 100 but not by 400, so it is a common year; 2000 is divisible by 400
    // and is a leap year.
    QTest::newRow("31 December 1900 is day 365, 1900 is no leap year") << day(1900, 12, 31) << 365;
    QTest::newRow("31 December 2000 is day 366, 2000 is a leap year") << day(2000, 12, 31) << 366;
    QTest::newRow("the time of day does not count") << day(2026, 1, 1) + 0.99 << 1;
    QTest::newRow("the last day of the range") << MaxDateTime << 365;
    // Outside the range DayOfTheYear gives 0 instead of a day number.
    QTest::newRow("a day after the range has no number") << MaxDateTime + 1 << 0;
}

void TestDates::dayOfTheYear()
{
    QFETCH(TDateTime, date);
    QFETCH(int, number);

    QCOMPARE(int(DayOfTheYear(date)), number);
}

void TestDates::todayWithinTheRange_data()
{
    QTest::addColumn<QDate>("clock");
    QTest::addColumn<TDateTime>("today");

    // 46112 is the count of days from 30 December 1899 to 31 March 2026.
    QTest::newRow("a clock in the range gives its day") << QDate(2026, 3, 31) << 46112.0;
    QTest::newRow("a clock past 9999 gives 31 December 9999") << QDate(10000, 1, 5) << MaxDateTime;
    QTest::newRow("a clock far past 9999 gives 31 December 9999")
        << QDate(2000000, 6, 1) << MaxDateTime;
    QTest::newRow("a clock before year 1 gives 1 January 0001") << QDate(-1, 12, 25) << MinDateTime;
    // Clocks outside the range are clamped to the nearer end, and a null QDate is taken as the
    // last day.
    QTest::newRow("a clock that names no date gives 31 December 9999") << QDate() << MaxDateTime;
}

// Today is always a day that the calendar can show and write out.
void TestDates::todayWithinTheRange()
{
    QFETCH(QDate, clock);
    QFETCH(TDateTime, today);

    // The lambda handed to SetTodaySource captures nothing, so the row's date is passed to it
    // through this static variable.
    static QDate pinned;
    pinned = clock;
    SetTodaySource([] { return pinned; });
    // The guard calls SetTodaySource(nullptr) on every way out of the function, including the
    // early return of a failed QCOMPARE.
    const auto restore = qScopeGuard([] { SetTodaySource(nullptr); });
    QCOMPARE(Date(), today);
    // Today must also be writable as a long date and have a day number of at least 1, which the
    // rows above show a day outside the range does not have.
    QVERIFY(!FormatDateTime(LongDateFormat(DateLocale()), Date(), DateLocale()).isEmpty());
    QVERIFY(DayOfTheYear(Date()) >= 1);
}

void TestDates::numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("2.4999 rounds down") << 2.4999 << QStringLiteral("2");
    // Round takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3, not the even 2 and -2.
    QTest::newRow("an exact half rounds away from zero") << 2.5 << QStringLiteral("3");
    QTest::newRow("a negative exact half rounds away from zero") << -2.5 << QStringLiteral("-3");
    QTest::newRow("many years of days have no separators")
        << 2958464.0 << QStringLiteral("2958464");
    // 12345678901 is larger than 2147483647, so this row needs Round and IntToStr to carry values
    // wider than a 32-bit int.
    QTest::newRow("beyond 32 bits") << 12345678901.0 << QStringLiteral("12345678901");
}

void TestDates::numbers()
{
    QFETCH(double, value);
    QFETCH(QString, text);

    // Grouping must not come from the locale, whichever is in force.
    const auto restore = ScopedDefaultLocale(QLocale(QLocale::German));
    // German groups thousands with a dot, so grouping taken from the default locale would turn
    // 2958464 into 2.958.464.
    QCOMPARE(IntToStr(Round(value)), text);
}

void TestDates::timeLocale_data()
{
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcTime");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("expected");

    // The rows follow POSIX precedence, LC_ALL over LC_TIME over LANG; the codeset and a modifier
    // such as @euro are dropped, leaving language_territory, and with none of the three set the
    // name is C.
    QTest::newRow("LANG alone") << QByteArray() << QByteArray() << QByteArray("de_DE.UTF-8")
                                << QStringLiteral("de_DE");
    QTest::newRow("LC_TIME over LANG") << QByteArray() << QByteArray("fr_FR.UTF-8")
                                       << QByteArray("en_US.UTF-8") << QStringLiteral("fr_FR");
    QTest::newRow("LC_ALL over LC_TIME") << QByteArray("fi_FI.UTF-8") << QByteArray("fr_FR.UTF-8")
                                         << QByteArray("en_US.UTF-8") << QStringLiteral("fi_FI");
    QTest::newRow("a modifier is ignored") << QByteArray() << QByteArray("ru_RU.UTF-8@euro")
                                           << QByteArray() << QStringLiteral("ru_RU");
    QTest::newRow("nothing set is the C locale")
        << QByteArray() << QByteArray() << QByteArray() << QStringLiteral("C");
}

void TestDates::timeLocale()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcTime);
    QFETCH(QByteArray, lang);
    QFETCH(QString, expected);

    // Turns every empty value into a null QByteArray, the same value dayOfYearFollowsTheTimeLocale
    // passes to ScopedEnv for LC_ALL.
    const auto orNull = [](const QByteArray &value) { return value.isEmpty() ? QByteArray() : value; };
    const auto all = ScopedEnv("LC_ALL", orNull(lcAll));
    const auto time = ScopedEnv("LC_TIME", orNull(lcTime));
    const auto language = ScopedEnv("LANG", orNull(lang));
    // The three ScopedEnv objects must all be alive here, because TimeLocale reads the environment
    // when it is called.
    QCOMPARE(TimeLocale().locale().name(), expected);
}

void TestDates::formatDateTime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<TDateTime>("date");
    QTest::addColumn<QString>("text");

    QTest::newRow("en_US") << "en_US" << day(2026, 3, 31)
                           << QStringLiteral("Tuesday, March 31, 2026");
    QTest::newRow("en_GB") << "en_GB" << day(2026, 3, 31)
                           << QStringLiteral("Tuesday, 31 March 2026");
    QTest::newRow("de_DE") << "de_DE" << day(2026, 3, 31)
                           << QStringLiteral("Dienstag, 31. März 2026");
    // Russian writes the month in the genitive inside a date, so March appears as марта rather
    // than the nominative form.
    QTest::newRow("ru_RU uses the genitive month name")
        << "ru_RU" << day(2026, 3, 31) << QStringLiteral("вторник, 31 марта 2026 г.");
    QTest::newRow("the time of day does not show")
        << "en_US" << day(2026, 3, 31) + 0.99 << QStringLiteral("Tuesday, March 31, 2026");
    QTest::newRow("the first day of the range")
        << "en_US" << MinDateTime << QStringLiteral("Monday, January 1, 0001");
    // One day before 1 January 0001 has no date to write and gives an empty string.
    QTest::newRow("a day outside the range is empty") << "en_US" << MinDateTime - 1 << QString();
}

void TestDates::formatDateTime()
{
    QFETCH(QString, locale);
    QFETCH(TDateTime, date);
    QFETCH(QString, text);

    const DateLocale l{QLocale(locale)};
    QCOMPARE(FormatDateTime(LongDateFormat(l), date, l), text);
}

void TestDates::glibcScript_data()
{
    QTest::addColumn<QByteArray>("posixName");

    QTest::newRow("@latin writes Serbian in Latin") << QByteArray("sr_RS.UTF-8@latin");
    QTest::newRow("@cyrillic writes Uzbek in Cyrillic") << QByteArray("uz_UZ.UTF-8@cyrillic");
    QTest::newRow("@devanagari writes Kashmiri in Devanagari")
        << QByteArray("ks_IN.UTF-8@devanagari");
    QTest::newRow("@latin writes Belarusian in Latin") << QByteArray("be_BY.UTF-8@latin");
    QTest::newRow("@iqtelif writes Tatar in Latin") << QByteArray("tt_RU.UTF-8@iqtelif");
    // The last three rows carry no modifier, so the script comes only from glibc's data for the
    // bare name.
    QTest::newRow("Montenegrin Serbian in glibc's Cyrillic") << QByteArray("sr_ME.UTF-8");
    QTest::newRow("Sindhi of India in glibc's Arabic script") << QByteArray("sd_IN.UTF-8");
    QTest::newRow("Santali in glibc's Devanagari") << QByteArray("sat_IN.UTF-8");
}

// The long date is in the script of glibc's own day names for the locale,
// whatever script Qt defaults to for the bare language and territory.
void TestDates::glibcScript()
{
    QFETCH(QByteArray, posixName);

    // FormatDateTime and LongDateFormat are called below without a locale argument, so LC_ALL is
    // what chooses the locale for them.
    const auto restore = ScopedEnv("LC_ALL", posixName);
    const QString glibcDay = glibcText(posixName, "%A", QDate(2026, 2, 28));
    const QChar::Script script = scriptOf(glibcDay);
    // A day name with no letters of a real script would let any date pass the check below, so the
    // test stops here first.
    QVERIFY2(script > QChar::Script_Common, qPrintable(glibcDay));
    const QString date = FormatDateTime(LongDateFormat(), day(2026, 2, 28));
    QVERIFY2(allIn(date, script), qPrintable(date + QStringLiteral(" / ") + glibcDay));
    // Only an Arabic-script locale is expected to read right to left; the Latin, Cyrillic and
    // Devanagari rows read left to right.
    QVERIFY(TimeLocale().textDirection()
        == (script == QChar::Script_Arabic ? Qt::RightToLeft : Qt::LeftToRight));
}

void TestDates::glibcNamesWhereQtHasNone_data()
{
    QTest::addColumn<QByteArray>("posixName");

    QTest::newRow("Berber, which Qt writes in English") << QByteArray("ber_DZ.UTF-8");
    QTest::newRow("Haitian Creole, which Qt writes in English") << QByteArray("ht_HT.UTF-8");
    QTest::newRow("Taiwanese Hokkien, which Qt writes in English") << QByteArray("nan_TW.UTF-8");
    QTest::newRow("Afar, which Qt writes as placeholders") << QByteArray("aa_ET.UTF-8");
    QTest::newRow("Occitan, with genitive month names") << QByteArray("oc_FR.UTF-8");
    QTest::newRow("Silesian, with genitive month names") << QByteArray("szl_PL.UTF-8");
    QTest::newRow("Walloon, which Qt writes as placeholders") << QByteArray("wa_BE.UTF-8");
    QTest::newRow("Belarusian in Latin, which Qt has only in Cyrillic")
        << QByteArray("be_BY.UTF-8@latin");
}

// Where Qt has no data, the long date and a title are glibc's day and month
// names in a neutral pattern: the month within a date in the form that
// glibc's %B gives, the title's in the stand-alone form of %OB.
void TestDates::glibcNamesWhereQtHasNone()
{
    QFETCH(QByteArray, posixName);

    // The locale is built from the name alone, with no environment variable set.
    const DateLocale locale = DateLocale::fromPosixName(QString::fromLatin1(posixName));
    // Two dates with different months and weekdays, so that more than one day name and month name
    // is compared.
    for (const QDate date : {QDate(2026, 2, 28), QDate(2026, 8, 5)}) {
        QCOMPARE(FormatDateTime(LongDateFormat(locale), QDateToDate(date), locale),
            glibcText(posixName, "%A, %-d %B %Y", date));
        // %OB is glibc's stand-alone month name, which differs from %B in locales with genitive
        // forms, such as the Occitan and Silesian rows.
        QCOMPARE(MonthTitle(date, locale), glibcText(posixName, "%OB %Y", date));
    }
}

// Every name that `locale -a` lists, legacy codesets and modifiers such as
// @euro included, writes the date that its UTF-8 sibling writes where one is
// installed, in the script of glibc's own day names, and never Qt's
// placeholders ("2026 M02 28, Sat").
void TestDates::everyInstalledLocaleWritesARealDate()
{
    QProcess list;
    list.start(QStringLiteral("locale"), {QStringLiteral("-a")});
    QVERIFY(list.waitForFinished());
    const QStringList names = QString::fromLatin1(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // More than 100 names are required, so a machine with only a few locales installed fails
    // instead of passing with little checked.
    QVERIFY(names.size() > 100);

    const QDate date(2026, 2, 28);
    const auto longDate = [&](const QString &name) {
        const DateLocale locale = DateLocale::fromPosixName(name);
        return FormatDateTime(LongDateFormat(locale), QDateToDate(date), locale);
    };
    // Matches a month placeholder such as M02 only as a whole word, so digits within real words do
    // not trigger it.
    const QRegularExpression placeholder(QStringLiteral("\\bM\\d\\d\\b"));
    QStringList wrong;
    for (const QString &name : names) {
        // C, POSIX and C.* have no language of their own to check.
        if (name == u"C" || name == u"POSIX" || name.startsWith(u"C."))
            continue;
        const QString text = longDate(name);
        // The sibling: the same language and territory in UTF-8, with a
        // modifier that names a script kept.
        QString base = name.section(u'@', 0, 0).section(u'.', 0, 0);
        const QString modifier = name.section(u'@', 1);
        QString sibling = base + QLatin1String(".utf8");
        // @euro only selects a codeset with the euro sign, not a script, so it is dropped from the
        // sibling; other modifiers such as @latin are kept.
        if (!modifier.isEmpty() && modifier != u"euro")
            sibling += u'@' + modifier;
        const QString glibcDay = glibcText(name.toLatin1(), "%A", date);
        // A name fails if it shows a placeholder, if its letters are in another script than
        // glibc's day name, or if its sibling is installed and writes a different date; a name is
        // never compared with itself.
        if (text.contains(placeholder) || scriptOf(text) != scriptOf(glibcDay)
            || (sibling != name && names.contains(sibling) && longDate(sibling) != text))
            wrong << name + QStringLiteral(": ") + text;
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
}

void TestDates::legacyCodesetWithoutItsUtf8Sibling_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("codeset");
    QTest::addColumn<QString>("name");

    QTest::newRow("Walloon of France in ISO 8859-1, which Qt has no names for")
        << QByteArray("wa_BE") << QByteArray("ISO-8859-1") << QStringLiteral("wa_FR.ISO-8859-1");
    QTest::newRow("Occitan of Spain in ISO 8859-1, which Qt has no names for")
        << QByteArray("oc_FR") << QByteArray("ISO-8859-1") << QStringLiteral("oc_ES.ISO-8859-1");
    QTest::newRow("Walloon of France in ISO 8859-15, named @euro")
        << QByteArray("wa_BE") << QByteArray("ISO-8859-15") << QStringLiteral("wa_FR@euro");
}

// A locale that a user generated in a legacy codeset alone, under a name
// with no UTF-8 sibling: its names are read in that codeset and converted,
// the same words as glibc writes in UTF-8 for the locale it was made from.
void TestDates::legacyCodesetWithoutItsUtf8Sibling()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, codeset);
    QFETCH(QString, name);

    const QDate date(2026, 2, 28);
    // The expected words come from the UTF-8 build of the source locale, which has to be
    // installed.
    const QString expected = glibcText(source + ".UTF-8", "%A, %-d %B %Y", date);
    // A leading parenthesis is glibcText's message for a missing locale or a failed conversion,
    // not a date.
    QVERIFY2(!expected.startsWith(u'('), qPrintable(expected));
    // Not ASCII, so that reading the codeset as UTF-8 would show.
    QVERIFY2(!QString(expected).remove(QRegularExpression(QStringLiteral("[ -~]"))).isEmpty(),
        qPrintable(expected));

    QTemporaryDir path;
    QProcess localedef;
    // localedef compiles the source locale in the legacy codeset into a directory named after the
    // locale inside the temporary directory; the wait allows it up to 30 seconds.
    localedef.start(QStringLiteral("localedef"),
        {QStringLiteral("-i"), QString::fromLatin1(source), QStringLiteral("-f"),
            QString::fromLatin1(codeset), path.filePath(name)});
    QVERIFY(localedef.waitForFinished(30000));
    // The compiled locale is a directory; if it is missing, localedef's error output becomes the
    // failure message.
    QVERIFY2(QFileInfo(path.filePath(name)).isDir(), localedef.readAllStandardError().constData());
    // LOCPATH makes glibc look for locales in the temporary directory, so the new name can be
    // found without installing it system-wide.
    const auto restore = ScopedEnv("LOCPATH", QFile::encodeName(path.path()));

    // No UTF-8 locale exists under this name, so the day and month names can only come from the
    // legacy data, converted to UTF-8.
    const DateLocale locale = DateLocale::fromPosixName(name);
    QCOMPARE(FormatDateTime(LongDateFormat(locale), QDateToDate(date), locale), expected);
}

void TestDates::weekdayNamesInTheLocalesOwnWords_data()
{
    QTest::addColumn<QByteArray>("posixName");
    QTest::addColumn<bool>("glibcAbbreviationsAreOwn");

    // The flag says whether glibc's own abbreviated weekday names are expected among the forms the
    // calendar offers; for Bemba they are English and must not be.
    QTest::newRow("Urdu of Pakistan") << QByteArray("ur_PK.UTF-8") << true;
    QTest::newRow("Urdu of India") << QByteArray("ur_IN.UTF-8") << true;
    QTest::newRow("Punjabi of Pakistan") << QByteArray("pa_PK.UTF-8") << true;
    QTest::newRow("Pashto") << QByteArray("ps_AF.UTF-8") << true;
    QTest::newRow("Yiddish") << QByteArray("yi_US.UTF-8") << true;
    QTest::newRow("Swahili of Kenya") << QByteArray("sw_KE.UTF-8") << true;
    QTest::newRow("Swahili of Tanzania") << QByteArray("sw_TZ.UTF-8") << true;
    QTest::newRow("Kinyarwanda") << QByteArray("rw_RW.UTF-8") << true;
    QTest::newRow("Bemba, whose glibc abbreviations are English")
        << QByteArray("bem_ZM.UTF-8") << false;
}

// Every form the calendar may fall back to is in the locale's script and
// none is the English placeholder "M T W T F S S"; glibc's own
// abbreviations are among them where they are the locale's words.
void TestDates::weekdayNamesInTheLocalesOwnWords()
{
    QFETCH(QByteArray, posixName);
    QFETCH(bool, glibcAbbreviationsAreOwn);

    const DateLocale locale = DateLocale::fromPosixName(QString::fromLatin1(posixName));
    const QChar::Script script = scriptOf(glibcText(posixName, "%A", QDate(2026, 2, 28)));
    // Each form is a list of seven names, Monday first, and the last form is the shortest.
    const QList<QStringList> forms = locale.weekdayNameForms();
    QVERIFY(!forms.isEmpty());
    for (const QStringList &form : forms) {
        QCOMPARE(form.size(), 7);
        // The seven names joined with nothing in between, so the single-letter English form reads
        // MTWTFSS.
        QVERIFY2(form.join(QString()) != u"MTWTFSS", qPrintable(form.join(u' ')));
        QVERIFY2(allIn(form.join(QString()), script), qPrintable(form.join(u' ')));
        for (const QString &name : form)
            QVERIFY(!name.isEmpty());
    }
    // The shortest form has a single letter for each day.
    for (const QString &initial : forms.last())
        QVERIFY2(initial.toUcs4().size() <= 2, qPrintable(initial));

    QStringList glibc;
    for (int day = 1; day <= 7; ++day)
        glibc << glibcItem(posixName, ABDAY_1 + day % 7);
    // glibc's abbreviations must appear among the forms exactly when the row says they are the
    // locale's own words.
    QCOMPARE(forms.contains(glibc), glibcAbbreviationsAreOwn);
}

// Every day from 1600 to 2400 against the C++20 civil calendar, which shares
// no code with QDate.
void TestDates::agreesWithChronoFrom1600To2400()
{
    using namespace std::chrono;
    // std::chrono's day for 30 December 1899, which is day 0 of the serial, so subtracting it
    // gives the serial of any date.
    const sys_days zero = sys_days(year(1899) / December / 30);
    const auto serial = [&](year_month_day ymd) {
        return TDateTime((sys_days(ymd) - zero).count());
    };
    const auto stepMonths = [](year_month_day ymd, int n) {
        // Adding months keeps the day, so 31 January plus one month becomes 31 February, which is
        // not ok; the last day of that month, 28 or 29 February, is used instead, the same
        // clamping IncMonth is expected to do.
        year_month_day to = ymd + months(n);
        return to.ok() ? to : year_month_day(year_month_day_last(to.year(), to.month() / last));
    };

    // Every day from 1 January 1600 to 31 December 2400, which crosses the century rule at 1700,
    // 1800 and 1900, which are common years, and at 2000 and 2400, which are leap years.
    for (sys_days d = sys_days(year(1600) / January / 1); d <= sys_days(year(2400) / December / 31);
         d += days(1)) {
        const year_month_day ymd(d);
        const TDateTime t = serial(ymd);
        // Days since 1 January of the same year, plus one, so 1 January is day 1.
        const auto expectedDayOfYear = (d - sys_days(ymd.year() / January / 1)).count() + 1;
        // QFAIL is used so the message names the serial that went wrong, and the test stops at the
        // first failing day.
        if (DayOfTheYear(t) != expectedDayOfYear)
            QFAIL(qPrintable(QStringLiteral("day of year of %1").arg(t)));
        if (IncDay(t, 1) != serial(year_month_day(d + days(1)))
            || IncDay(t, -1) != serial(year_month_day(d - days(1))))
            QFAIL(qPrintable(QStringLiteral("day step from %1").arg(t)));
        if (IncMonth(t, 1) != serial(stepMonths(ymd, 1))
            || IncMonth(t, -1) != serial(stepMonths(ymd, -1)))
            QFAIL(qPrintable(QStringLiteral("month step from %1").arg(t)));
        // A time late in a day must compare equal to that day's midnight, and a day must compare
        // lower than the next one.
        if (CompareDate(t + 0.9, t) != 0 || CompareDate(t, t + 1) != -1)
            QFAIL(qPrintable(QStringLiteral("comparison at %1").arg(t)));
    }
}

// Builds main without creating an application object, since none of these tests needs an event
// loop.
QTEST_APPLESS_MAIN(TestDates)
#include "tst_dates.moc"
