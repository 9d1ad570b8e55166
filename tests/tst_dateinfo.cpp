/*
 * Checks the text of the day-count line and the day-of-year line against fixed dates, using
 * QTest's table-driven form: each _data slot adds rows that QTest hands one at a time to the slot
 * of the same name, which reads them back with QFETCH. Rows build their dates through day(), which
 * turns a calendar date into a whole-day TDateTime serial; adding a fraction moves the time within
 * that day. The last test sets locale environment variables through ScopedEnv objects, to show
 * which of them decides the language of the date.
 */
#include "dateinfo.h"
#include "scopedenv.h"

#include <QDate>
#include <QLocale>
#include <QTest>

namespace {

// Gives midnight of the date as a serial, so adding 0.5 to the result means noon on that day and
// 0.9993 about 23:59.
TDateTime day(int y, int m, int d)
{
    return QDateToDate(QDate(y, m, d));
}

} // namespace

class TestDateInfo : public QObject
{
    Q_OBJECT

private slots:
    void daysUntil_data();
    void daysUntil();
    void dayOfYear_data();
    void dayOfYear();
    void dayOfYearFollowsTheTimeLocale();
};

void TestDateInfo::daysUntil_data()
{
    QTest::addColumn<TDateTime>("selected");
    QTest::addColumn<TDateTime>("today");
    QTest::addColumn<QString>("text");

    // The rows fix how a time of day counts: any time on the same day reads as today, an earlier
    // day never reads as zero even at -0.1, and other gaps round to the nearest day, so +1.75
    // gives 2 and -0.5 gives 1 day ago.
    const TDateTime today = day(2026, 12, 11);
    QTest::newRow("today") << today << today << QStringLiteral("That's today!");
    QTest::newRow("today at 23:59 is still today")
        << today + 0.9993 << today << QStringLiteral("That's today!");
    QTest::newRow("today at noon is still today")
        << today + 0.5 << today << QStringLiteral("That's today!");
    QTest::newRow("yesterday has no singular")
        << today - 1 << today << QStringLiteral("That was: 1 days ago.");
    QTest::newRow("tomorrow") << today + 1 << today << QStringLiteral("Days until then: 1.");
    QTest::newRow("three days back")
        << today - 3 << today << QStringLiteral("That was: 3 days ago.");
    QTest::newRow("a month back over November")
        << day(2026, 11, 11) << today << QStringLiteral("That was: 30 days ago.");
    // Six- and seven-digit counts come out with no thousands separators, whatever the locale.
    QTest::newRow("the first day of the range, no separators")
        << MinDateTime << today << QStringLiteral("That was: 739960 days ago.");
    QTest::newRow("the last day of the range, no separators")
        << MaxDateTime << today << QStringLiteral("Days until then: 2912098.");
    QTest::newRow("yesterday late in the evening is one day ago, not zero")
        << today - 1 + 0.9 << today << QStringLiteral("That was: 1 days ago.");
    QTest::newRow("yesterday at noon rounds the half day up")
        << today - 1 + 0.5 << today << QStringLiteral("That was: 1 days ago.");
    QTest::newRow("tomorrow at 18:00 rounds to the nearest day")
        << today + 1.75 << today << QStringLiteral("Days until then: 2.");
}

void TestDateInfo::daysUntil()
{
    QFETCH(TDateTime, selected);
    QFETCH(TDateTime, today);
    QFETCH(QString, text);

    QCOMPARE(DaysUntilText(selected, today), text);
}

void TestDateInfo::dayOfYear_data()
{
    QTest::addColumn<TDateTime>("selected");
    QTest::addColumn<QString>("text");

    QTest::newRow("1 January is day 1")
        << day(2026, 1, 1) << QStringLiteral("Thursday, January 1, 2026 is day #1 of the year.");
    QTest::newRow("1 March of a common year is day 60")
        << day(2026, 3, 1) << QStringLiteral("Sunday, March 1, 2026 is day #60 of the year.");
    QTest::newRow("31 December of a leap year is day 366") << day(
        2024, 12, 31) << QStringLiteral("Tuesday, December 31, 2024 is day #366 of the year.");
    QTest::newRow("31 December of a common year is day 365") << day(
        2026, 12, 31) << QStringLiteral("Thursday, December 31, 2026 is day #365 of the year.");
    QTest::newRow("a time of day changes nothing") << day(2026, 12, 11)
            + 0.7 << QStringLiteral("Friday, December 11, 2026 is day #345 of the year.");
}

void TestDateInfo::dayOfYear()
{
    QFETCH(TDateTime, selected);
    QFETCH(QString, text);

    // The locale is given explicitly, so these rows do not depend on the environment of the
    // machine running them.
    const DateLocale locale(QLocale(QStringLiteral("en_US")));
    QCOMPARE(DayOfYearText(selected, locale), text);
    // What a screen reader hears after the date is the rest of this line.
    const DayOfYearLine line = DayOfYearParts(selected, locale);
    // The date part is everything before " is day #", so line.rest must begin with that phrase for
    // the concatenation below to rebuild the whole text.
    QCOMPARE(line.date, text.left(text.indexOf(QLatin1String(" is day #"))));
    QCOMPARE(line.date + line.rest, text);
}

void TestDateInfo::dayOfYearFollowsTheTimeLocale()
{
    // LANG asks for English and LC_TIME for German, and LC_ALL is cleared so it cannot override
    // LC_TIME.
    const auto language = ScopedEnv("LANG", "en_US.UTF-8");
    const auto time = ScopedEnv("LC_TIME", "de_DE.UTF-8");
    const auto all = ScopedEnv("LC_ALL", QByteArray());
    // Only the date follows LC_TIME; the sentence around it stays English.
    QCOMPARE(DayOfYearText(day(2026, 3, 1)),
        QStringLiteral("Sonntag, 1. März 2026 is day #60 of the year."));
}

QTEST_APPLESS_MAIN(TestDateInfo)
#include "tst_dateinfo.moc"
