#include "datelocale.h"

#include <QDate>
#include <QString>
#include <QTextBoundaryFinder>

#include <array>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

struct DateLocale::SystemNames
{
    // glibc's order: Sunday first.
    std::array<QString, 7> days, abDays;
    // Within a date (genitive where the language has one), and stand-alone.
    std::array<QString, 12> months, abMonths, altMonths, abAltMonths;
    QChar::Script script = QChar::Script_Unknown;
};

namespace {

// The script that a text is written in: that of its first letter.
QChar::Script scriptOf(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        const QChar::Script script = QChar::script(c);
        if (script > QChar::Script_Common)
            return script;
    }
    return QChar::Script_Unknown;
}

// The scripts that glibc writes some language in besides the one Qt
// defaults to for it.
QLocale::Script localeScript(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Latin:
        return QLocale::LatinScript;
    case QChar::Script_Cyrillic:
        return QLocale::CyrillicScript;
    case QChar::Script_Arabic:
        return QLocale::ArabicScript;
    case QChar::Script_Devanagari:
        return QLocale::DevanagariScript;
    case QChar::Script_OlChiki:
        return QLocale::OlChikiScript;
    case QChar::Script_Gurmukhi:
        return QLocale::GurmukhiScript;
    case QChar::Script_Bengali:
        return QLocale::BengaliScript;
    case QChar::Script_Tifinagh:
        return QLocale::TifinaghScript;
    case QChar::Script_Adlam:
        return QLocale::AdlamScript;
    case QChar::Script_Mongolian:
        return QLocale::MongolianScript;
    default:
        return QLocale::AnyScript;
    }
}

// The script that a POSIX modifier names, as glibc uses them.
QChar::Script modifierScript(const QString &modifier)
{
    if (modifier == u"latin" || modifier == u"iqtelif")
        return QChar::Script_Latin;
    if (modifier == u"cyrillic")
        return QChar::Script_Cyrillic;
    if (modifier == u"devanagari")
        return QChar::Script_Devanagari;
    if (modifier == u"arabic")
        return QChar::Script_Arabic;
    return QChar::Script_Unknown;
}

bool isRightToLeft(QChar::Script script)
{
    return script == QChar::Script_Arabic || script == QChar::Script_Hebrew
        || script == QChar::Script_Syriac || script == QChar::Script_Thaana
        || script == QChar::Script_Nko || script == QChar::Script_Adlam;
}

QString firstLetter(const QString &text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = graphemes.toNextBoundary();
    return end > 0 ? text.left(end) : text;
}

// A text of glibc's in the locale's own codeset, as UTF-16.
class CodesetDecoder
{
public:
    explicit CodesetDecoder(const char *codeset)
        : utf8(std::strcmp(codeset, "UTF-8") == 0),
          converter(utf8 ? iconv_t(-1) : iconv_open("UTF-8", codeset))
    {
    }
    ~CodesetDecoder()
    {
        if (converter != iconv_t(-1))
            iconv_close(converter);
    }
    CodesetDecoder(const CodesetDecoder &) = delete;
    CodesetDecoder &operator=(const CodesetDecoder &) = delete;

    bool isValid() const { return utf8 || converter != iconv_t(-1); }

    // Empty where the text does not convert whole.
    QString operator()(const char *text) const
    {
        if (utf8)
            return QString::fromUtf8(text);
        QByteArray in(text);
        // No codeset that glibc offers takes more than four UTF-8 bytes for
        // one of its bytes.
        QByteArray out(in.size() * 4, Qt::Uninitialized);
        char *from = in.data();
        char *to = out.data();
        size_t inLeft = size_t(in.size());
        size_t outLeft = size_t(out.size());
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (iconv(converter, &from, &inLeft, &to, &outLeft) == size_t(-1))
            return {};
        return QString::fromUtf8(out.constData(), out.size() - qsizetype(outLeft));
    }

private:
    const bool utf8;
    const iconv_t converter;
};

// glibc's day and month names for a locale, read in its own codeset: a name
// without a codeset may stand for a legacy one (ru_RU is ISO 8859-5).
std::shared_ptr<const DateLocale::SystemNames> loadSystemNames(const QByteArray &name)
{
    locale_t loc = newlocale(LC_CTYPE_MASK | LC_TIME_MASK, name.constData(), locale_t(nullptr));
    if (!loc)
        return {};
    std::shared_ptr<DateLocale::SystemNames> names;
    const CodesetDecoder decode(nl_langinfo_l(CODESET, loc));
    if (decode.isValid()) {
        names = std::make_shared<DateLocale::SystemNames>();
        // Some locales pad the abbreviations to one width (" 2月").
        const auto item = [&](nl_item i) { return decode(nl_langinfo_l(i, loc)).trimmed(); };
        for (int i = 0; i < 7; ++i) {
            names->days[i] = item(DAY_1 + i);
            names->abDays[i] = item(ABDAY_1 + i);
        }
        for (int i = 0; i < 12; ++i) {
            names->months[i] = item(MON_1 + i);
            names->abMonths[i] = item(ABMON_1 + i);
            names->altMonths[i] = item(ALTMON_1 + i);
            names->abAltMonths[i] = item(_NL_ABALTMON_1 + i);
            if (names->altMonths[i].isEmpty())
                names->altMonths[i] = names->months[i];
            if (names->abAltMonths[i].isEmpty())
                names->abAltMonths[i] = names->abMonths[i];
        }
        names->script = scriptOf(names->days[0]);
        if (names->days[0].isEmpty() || names->months[0].isEmpty())
            names.reset();
    }
    freelocale(loc);
    return names;
}

// Qt writes month names as "M01" where its data has none for the locale.
bool hasRealNames(const QLocale &locale)
{
    return locale.language() != QLocale::C && locale.monthName(1) != u"M01";
}

// Whether Qt's narrow weekday names are the locale's own, not the root
// placeholders "M T W T F S S", or the C locale's digits.
bool hasRealNarrowNames(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return false;
    if (locale.language() == QLocale::English)
        return true;
    QString initials;
    for (int day = 1; day <= 7; ++day)
        initials += locale.dayName(day, QLocale::NarrowFormat);
    return initials != u"MTWTFSS";
}

} // namespace

DateLocale::DateLocale() : qt(QLocale::c()) { }

DateLocale::DateLocale(const QLocale &locale) : qt(locale)
{
    if (locale.language() == QLocale::C)
        return;
    name = locale.name();
    system = loadSystemNames(name.toLatin1() + ".UTF-8");
    useSystem = system && !hasRealNames(locale);
}

DateLocale DateLocale::fromPosixName(const QString &posixName)
{
    QString rest = posixName;
    QString modifier;
    if (const qsizetype at = rest.indexOf(u'@'); at >= 0) {
        modifier = rest.mid(at + 1);
        rest.truncate(at);
    }
    if (const qsizetype dot = rest.indexOf(u'.'); dot >= 0)
        rest.truncate(dot);
    const qsizetype underscore = rest.indexOf(u'_');
    const QString language = rest.left(underscore);
    const QString territory = underscore >= 0 ? rest.mid(underscore + 1) : QString();
    if (language.isEmpty() || language == u"C" || language == u"POSIX")
        return DateLocale();

    DateLocale result;
    result.name = posixName;
    // The names from the UTF-8 sibling where it is installed: with the
    // modifier (@latin, @valencia), or without one that names no script
    // (there is no de_DE.UTF-8@euro); else from the name itself, in
    // whatever codeset it has.
    const QString utf8Name = rest + QLatin1String(".UTF-8");
    if (!modifier.isEmpty())
        result.system = loadSystemNames((utf8Name + u'@' + modifier).toLatin1());
    if (!result.system && modifierScript(modifier) == QChar::Script_Unknown)
        result.system = loadSystemNames(utf8Name.toLatin1());
    if (!result.system)
        result.system = loadSystemNames(posixName.toLatin1());

    QChar::Script script = modifierScript(modifier);
    if (script == QChar::Script_Unknown && result.system)
        script = result.system->script;

    const QLocale::Language qtLanguage = QLocale::codeToLanguage(language);
    const QLocale::Territory qtTerritory = QLocale::codeToTerritory(territory);
    QLocale qt = QLocale::c();
    if (qtLanguage != QLocale::AnyLanguage && qtLanguage != QLocale::C) {
        qt = QLocale(qtLanguage, qtTerritory);
        if (script != QChar::Script_Unknown && scriptOf(qt.dayName(1)) != script
            && localeScript(script) != QLocale::AnyScript)
            qt = QLocale(qtLanguage, localeScript(script), qtTerritory);
    }
    const bool sameLanguage = qt.language() == qtLanguage;
    const bool sameScript = script == QChar::Script_Unknown || scriptOf(qt.dayName(1)) == script;
    const bool real = sameLanguage && sameScript && hasRealNames(qt);
    result.useSystem = !real && result.system;
    // Without Qt's data the digits and weeks are the C locale's, unless Qt
    // knows the language in this script and lacks only its names.
    result.qt = real || !result.useSystem || (sameLanguage && sameScript) ? qt : QLocale::c();
    return result;
}

QLocale DateLocale::locale() const
{
    return qt;
}

Qt::LayoutDirection DateLocale::textDirection() const
{
    if (useSystem && qt.language() == QLocale::C)
        return isRightToLeft(system->script) ? Qt::RightToLeft : Qt::LeftToRight;
    return qt.textDirection();
}

QString DateLocale::dayName(int day, QLocale::FormatType format) const
{
    if (!useSystem)
        return qt.dayName(day, format);
    const int i = day % 7;
    switch (format) {
    case QLocale::LongFormat:
        return system->days[i];
    case QLocale::ShortFormat:
        return system->abDays[i];
    case QLocale::NarrowFormat:
        return firstLetter(system->abDays[i]);
    }
    return {};
}

QString DateLocale::monthName(int month, QLocale::FormatType format) const
{
    if (!useSystem)
        return qt.monthName(month, format);
    const int i = (month - 1) % 12;
    switch (format) {
    case QLocale::LongFormat:
        return system->months[i];
    case QLocale::ShortFormat:
        return system->abMonths[i];
    case QLocale::NarrowFormat:
        return firstLetter(system->altMonths[i]);
    }
    return {};
}

QString DateLocale::standaloneMonthName(int month, QLocale::FormatType format) const
{
    if (!useSystem)
        return qt.standaloneMonthName(month, format);
    const int i = (month - 1) % 12;
    switch (format) {
    case QLocale::LongFormat:
        return system->altMonths[i];
    case QLocale::ShortFormat:
        return system->abAltMonths[i];
    case QLocale::NarrowFormat:
        return firstLetter(system->altMonths[i]);
    }
    return {};
}

QList<QStringList> DateLocale::weekdayNameForms() const
{
    const auto names = [&](QLocale::FormatType format) {
        QStringList result;
        for (int day = 1; day <= 7; ++day)
            result << dayName(day, format);
        return result;
    };
    const QStringList shortNames = names(QLocale::ShortFormat);
    QList<QStringList> forms {shortNames};
    if (!useSystem && hasRealNarrowNames(qt))
        forms << names(QLocale::NarrowFormat);
    if (!useSystem && system && qt.language() != QLocale::English) {
        // glibc's abbreviations where they are the locale's own words in
        // its script, not the C locale's English ones.
        QStringList glibc, english;
        for (int day = 1; day <= 7; ++day) {
            glibc << system->abDays[day % 7];
            english << QLocale::c().dayName(day, QLocale::ShortFormat);
        }
        if (glibc != shortNames && glibc != english
            && scriptOf(glibc.join(QString())) == scriptOf(shortNames.join(QString())))
            forms << glibc;
    }
    QStringList initials;
    for (const QString &shortName : shortNames)
        initials << firstLetter(shortName);
    if (!forms.contains(initials))
        forms << initials;
    return forms;
}

QString DateLocale::longDateFormat() const
{
    return useSystem ? QStringLiteral("dddd, d MMMM yyyy") : qt.dateFormat(QLocale::LongFormat);
}

QString DateLocale::toString(QDate date, const QString &format) const
{
    if (!useSystem)
        return qt.toString(date, format);
    // Qt writes the numbers; the names go in as quoted literals.
    QString pattern;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype end = i + 1;
        if (c == u'\'') {
            while (end < format.size() && format[end] != u'\'')
                ++end;
            pattern += format.mid(i, end + 1 - i);
            i = end + 1;
            continue;
        }
        while (end < format.size() && format[end] == c)
            ++end;
        const qsizetype run = end - i;
        if (c == u'd' && run >= 3)
            pattern += QuotedLiteral(
                dayName(date.dayOfWeek(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat));
        else if (c == u'M' && run >= 3)
            pattern += QuotedLiteral(
                monthName(date.month(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat));
        else
            pattern += format.mid(i, run);
        i = end;
    }
    return qt.toString(date, pattern);
}

DateLocale TimeLocale()
{
    // Read afresh each time, but glibc's names only when the name changes.
    static QString lastName;
    static DateLocale last;
    for (const char *variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (value.isEmpty())
            continue;
        if (value != lastName) {
            last = DateLocale::fromPosixName(value);
            lastName = value;
        }
        return last;
    }
    return DateLocale();
}


QString QuotedLiteral(QString text)
{
    return u'\'' + text.replace(u'\'', QLatin1String("''")) + u'\'';
}
