#pragma once

#include "feed/Activity.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The moment a share card celebrates: the day's stage, minutes and trusted token count, at the time
// the share window was opened.
struct ShareMoment {
    QString stage;
    double minutes = 0;
    // Today's token count, only when the source tracks tokens and has actually observed them.
    std::optional<double> tokens;
    QDateTime date;

    ShareMoment() = default;
    ShareMoment(const Activity& activity, const QString& stage, const QDateTime& date);

    // "Closing the laptop at 6:42 PM with Zibb still smiling."
    QString subline() const;
    // "Vostrelo-2025-12-05-1842.png": 24-hour clock, the system's time zone.
    QString fileName() const;

    friend bool operator==(const ShareMoment&, const ShareMoment&) = default;
};
