#pragma once

// The share card with the most to draw: three tiles, the vampire's dark card.

#include "share/ShareMoment.h"

namespace bench {

inline ShareMoment busyDay()
{
    ShareMoment moment;
    moment.stage = QStringLiteral("vampire");
    moment.minutes = 187;
    moment.tokens = 1250000;
    moment.date = QDateTime(QDate(2025, 12, 5), QTime(18, 42));
    return moment;
}

} // namespace bench
