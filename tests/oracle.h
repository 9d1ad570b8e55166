#pragma once

// The panel's texts in US English, worked out with std::chrono and the names
// written out here: nothing of the code under test, nor Qt's locale data,
// goes into them.

#include <QDate>
#include <QString>

#include <chrono>

namespace Oracle {

inline std::chrono::sys_days days(QDate d)
{
    using namespace std::chrono;
    return sys_days(year(d.year()) / month(unsigned(d.month())) / day(unsigned(d.day())));
}

// "Saturday, February 28, 2026", the year always in four digits.
inline QString longDate(QDate d)
{
    static const char *const weekdays[]
        = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char *const months[] = {"January", "February", "March", "April", "May", "June",
        "July", "August", "September", "October", "November", "December"};
    const std::chrono::year_month_day ymd(days(d));
    return QString::asprintf("%s, %s %u, %04d",
        weekdays[std::chrono::weekday(days(d)).c_encoding()],
        months[unsigned(ymd.month()) - 1], unsigned(ymd.day()), int(ymd.year()));
}

inline QString dayOfYearLine(QDate d)
{
    const auto first = days(QDate(d.year(), 1, 1));
    return longDate(d) + QString::asprintf(" is day #%d of the year.", int((days(d) - first).count()) + 1);
}

inline QString daysUntilLine(QDate selected, QDate today)
{
    const long long apart = (days(selected) - days(today)).count();
    if (apart == 0)
        return QStringLiteral("That's today!");
    if (apart < 0)
        return QString::asprintf("That was: %lld days ago.", -apart);
    return QString::asprintf("Days until then: %lld.", apart);
}

} // namespace Oracle
