#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Locale-dependent pieces of the share card, formatted by ICU as the desktop would: the user's
// locale (QLocale's default, which follows the system), the system's time zone.
namespace CardText {

// The time of day, short form: "6:42 PM" in en_US, "18:42" in de_DE.
QString shortTime(const QDateTime& date, const QLocale& locale = QLocale());

// Abbreviated weekday, abbreviated month and day: "Fri, Dec 5" in en_US.
QString abbreviatedDate(const QDateTime& date, const QLocale& locale = QLocale());

// A whole number in compact-name notation: 1.3M, 850K, 12.
QString compact(qint64 value, const QLocale& locale = QLocale());

} // namespace CardText
