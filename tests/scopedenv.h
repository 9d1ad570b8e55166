#pragma once

// Environment and default-locale changes that last for one test row and are
// undone on every way out of it: a failed comparison returns early, and
// must not leave its locale to the rows after it.

#include <QByteArray>
#include <QLocale>
#include <QScopeGuard>

// Sets name to value, or unsets it when value is null, until the guard goes.
[[nodiscard]] inline auto ScopedEnv(const char *name, const QByteArray &value)
{
    const bool wasSet = qEnvironmentVariableIsSet(name);
    const QByteArray previous = qgetenv(name);
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
    return qScopeGuard([=] {
        if (wasSet)
            qputenv(name, previous);
        else
            qunsetenv(name);
    });
}

[[nodiscard]] inline auto ScopedDefaultLocale(const QLocale &locale)
{
    const QLocale previous;
    QLocale::setDefault(locale);
    return qScopeGuard([=] { QLocale::setDefault(previous); });
}
