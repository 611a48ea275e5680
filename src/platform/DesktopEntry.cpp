#include "DesktopEntry.h"

namespace DesktopEntry {

// Works in two passes. For example, a$b% becomes a\$b% inside the quotes, then "a\\$b%", then
// finally "a\\$b%%".
QString quoteArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // This doubles every backslash, including the ones added by the loop above.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return quoted;
}

} // namespace DesktopEntry
