/*
 * Decides whether any token source has actually been read.
 */
#include "TokenSummary.h"

bool TokenSummary::observed() const
{
    for (const Source& s : sources) {
        if (s.enabled && s.checked && s.status != QLatin1String("unavailable"))
            return true;
    }
    return false;
}
