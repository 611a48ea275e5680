/*
 * Formats times, abbreviated dates and compact numbers with ICU in the locale named by a QLocale,
 * falling back to Qt's own formatting when ICU fails. The date functions build a formatter and
 * pass it to formatWith. formatWith sets the zone of the QDateTime, or the system's current zone
 * for local times, then formats the epoch milliseconds.
 */
#include "CardText.h"

#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace CardText {

namespace {

icu::Locale icuLocale(const QLocale& locale)
{
    // The QLocale name, such as de_DE, doubles as the ICU locale id.
    return icu::Locale(locale.name().toLatin1().constData());
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The zone the date is shown in. ICU caches its own idea of the default zone at first use; Qt reads
// the system's current one, so a change of time zone while the program runs shows up here.
std::unique_ptr<icu::TimeZone> zoneOf(const QDateTime& date)
{
    const QByteArray id =
        date.timeSpec() == Qt::LocalTime ? QTimeZone::systemTimeZoneId() : date.timeZone().id();
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
    // ICU returns its Unknown zone for an id it does not recognise; both that and a null result
    // become UTC.
    if (!zone || *zone == icu::TimeZone::getUnknown())
        zone.reset(icu::TimeZone::createTimeZone("UTC"));
    return zone;
}

QString formatWith(icu::DateFormat* format, const QDateTime& date)
{
    if (!format)
        return QString();
    // adoptTimeZone takes ownership, hence the release.
    format->adoptTimeZone(zoneOf(date).release());
    icu::UnicodeString out;
    format->format(UDate(date.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

} // namespace

QString shortTime(const QDateTime& date, const QLocale& locale)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale(locale)));
    const QString text = formatWith(format.get(), date);
    // An empty result means ICU gave no formatter; Qt then formats the time in local time.
    return text.isEmpty() ? locale.toString(date.toLocalTime().time(), QLocale::ShortFormat) : text;
}

QString abbreviatedDate(const QDateTime& date, const QLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = icuLocale(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_SUCCESS(status)) {
        // The skeleton asks for abbreviated weekday, abbreviated month and day; the generator
        // turns it into the locale's own order and punctuation.
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"EEEMMMd"), status);
        if (U_SUCCESS(status)) {
            auto format = std::make_unique<icu::SimpleDateFormat>(pattern, where, status);
            if (U_SUCCESS(status))
                return formatWith(format.get(), date);
        }
    }
    // The fallback uses a fixed pattern in local time.
    return locale.toString(date.toLocalTime().date(), QStringLiteral("ddd, MMM d"));
}

QString compact(qint64 value, const QLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(icuLocale(locale))
                                        .notation(icu::number::Notation::compactShort())
                                        // 1,250,000 reads 1.3M, as people round, not 1.2M.
                                        .roundingMode(UNUM_ROUND_HALFUP)
                                        .formatInt(value, status)
                                        .toString(status);
    // On failure the plain localized number is returned.
    return U_SUCCESS(status) ? fromIcu(text) : locale.toString(value);
}

} // namespace CardText
