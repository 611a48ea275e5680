#pragma once

#include "feed/Activity.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>

namespace sharetest {

// A day with an observed token count of `total`.
inline Activity day(double minutes = 95.5, double total = 1250000)
{
    Activity a;
    a.minutes = minutes;
    a.limit = 120;
    a.stage = QStringLiteral("sleepy");
    a.enabled = true;
    a.clients = {{QStringLiteral("claude"), true}};
    TokenSummary tokens;
    tokens.enabled = true;
    tokens.total = total;
    tokens.sources = {{true, 1764950400.0, QStringLiteral("ready"), 0}};
    a.tokens = tokens;
    return a;
}

// Sets the process's time zone (TZ) for one scope.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
        : m_old(qgetenv("TZ"))
        , m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

// Sets Qt's default locale, the user's locale as the card sees it, for one scope.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// A local wall-clock time in the current zone.
inline QDateTime at(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

} // namespace sharetest
