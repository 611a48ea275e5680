/*
 * Parses ISO 8601 date-times into milliseconds since 1970 UTC by checking fixed character
 * positions. The first 19 characters must be a date, a 'T', 't' or space separator, and a time; an
 * optional fraction follows, then a required Z or numeric offset and nothing after it. The
 * calendar date becomes a day count through daysFromCivil, and the offset is subtracted to reach
 * UTC.
 */
#include "IsoTime.h"

namespace {

// Fails when the field would run past the end, so callers may test positions beyond the string
// without checking its length first.
bool digits(std::string_view s, size_t at, size_t count, int& out)
{
    if (at + count > s.size())
        return false;
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// Days from 1970-01-01 to the given proleptic Gregorian date (Howard Hinnant's algorithm).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Counts years from March, putting the leap day at the end of the year. Traced for 1970-01-01:
    // y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

bool leap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

} // namespace

std::optional<qint64> IsoTime::parseMs(std::string_view s)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Position checks run only after the first digits call has confirmed four characters, and the
    // size check guards s[4] through s[16].
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, hour) ||
        s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The second may be 60, for a leap second; February gets 29 days in leap years.
    if (month < 1 || month > 12 || day < 1 ||
        day > monthDays[month - 1] + (month == 2 && leap(year) ? 1 : 0) || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;

    size_t i = 19;
    int millis = 0;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        // Digits past the third add nothing because scale reaches 0: ".5" gives 500 ms, ".512345"
        // gives 512 ms.
        int scale = 100;
        const size_t first = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            millis += (s[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == first)
            return std::nullopt;
    }
    if (i >= s.size())
        return std::nullopt; // no zone: the instant would depend on where the log was written
    int offsetMinutes = 0;
    if (s[i] == 'Z' || s[i] == 'z') {
        ++i;
    } else if (s[i] == '+' || s[i] == '-') {
        const int sign = s[i] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!digits(s, i + 1, 2, oh))
            return std::nullopt;
        size_t at = i + 3;
        // The colon in the offset is optional: "+0100" and "+01:00" both give 60 minutes.
        if (at < s.size() && s[at] == ':')
            ++at;
        if (!digits(s, at, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        i = at + 2;
        offsetMinutes = sign * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;

    const qint64 days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Offsets are subtracted: 09:41 at "+01:00" is 08:41 UTC.
    const qint64 secs = days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    return secs * 1000 + millis;
}
