#pragma once

#include "dates.h"

// The distance line for selected date s against today t: "That's today!",
// "That was: n days ago." or "Days until then: n.". n is never grouped and,
// since s then lies on another day, never below 1.
QString DaysUntilText(TDateTime s, TDateTime t);

// The day-of-year line: s written out in the long date format, then
// " is day #", its number within the year and " of the year.".
QString DayOfYearText(TDateTime s);
QString DayOfYearText(TDateTime s, const DateLocale &locale);

// The day-of-year line in its two pieces: the date in the locale's words and
// the rest, " is day #60 of the year.", in English whatever the locale.
struct DayOfYearLine
{
    QString date;
    QString rest;

    // The line as it reads: what a screen reader is given.
    QString text() const { return date + rest; }
    // The line as it is drawn: the same text, but with a date that holds
    // right-to-left letters or digits set between Unicode's first strong and
    // pop directional isolates, which keep the date in its own direction and
    // the English sentence reading from the left. Where the date runs left to
    // right nothing could reorder, so the line is its text.
    QString shown() const;
};
// Whether text holds anything that the bidirectional algorithm lays out
// from the right.
bool HasRightToLeft(const QString &text);

DayOfYearLine DayOfYearParts(TDateTime s);
DayOfYearLine DayOfYearParts(TDateTime s, const DateLocale &locale);
