#pragma once

#include "feed/Activity.h"
#include "feed/Feed.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// Today as `vostrelo status` prints it, and as the running copy hands it over the bus: a flat,
// stable record every output form (text, JSON, waybar) is made from.
struct StatusReport {
    struct Day {
        // The mood key: "pet", "sleepy" or "vampire".
        QString stage;
        double minutes = 0;
        qint64 limit = 0;
        std::optional<double> tokens;

        friend bool operator==(const Day&, const Day&) = default;
    };

    std::optional<Day> day;
    // "local" or "synced".
    QString source = QStringLiteral("local");
    // When the day's figures last changed, as far as the reader knows.
    std::optional<QDateTime> updatedAt;
    // A day shown although it is not being kept current.
    bool stale = false;
    QString headline;
    // Why there is no day, or why it is stale; empty otherwise.
    QString error;

    // At most this much JSON is read back.
    static constexpr qsizetype maxJsonBytes = 16 * 1024;

    static StatusReport make(const std::optional<Activity>& activity, Feed::Source source, bool stale,
                             const QString& error, std::optional<QDateTime> updatedAt);
    static StatusReport fromFeed(const Feed& feed, std::optional<QDateTime> updatedAt);

    // The stable JSON object: stage, minutes, limit, tokens, source, updatedAt, stale, headline,
    // error (keys sorted; absent values are null).
    QByteArray json() const;
    // Reads json() back, strictly and within bounds; throws StrictJson::Error.
    static StatusReport parse(const QByteArray& json);

    // Two lines for a person: the headline, then "Sleepy · 1h 35m of 2h".
    QString text() const;
    // The object waybar's custom module reads: text, tooltip, class (the stage) and percentage.
    QByteArray waybar() const;

    friend bool operator==(const StatusReport&, const StatusReport&) = default;
};
