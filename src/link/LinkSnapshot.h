#pragma once

#include "feed/Activity.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

// The only thing the Mac tells a paired phone: a small summary of today, format version 1. Both
// ends check it with validate() before trusting it.
struct LinkSnapshot {
    // One IDE client that reported today.
    struct Reporter {
        QString client;
        bool active = false;

        friend bool operator==(const Reporter&, const Reporter&) = default;
    };

    qint64 v = 1;
    // Milliseconds since 1970-01-01 00:00 UTC.
    double capturedAt = 0;
    // The Mac's local calendar day, "yyyy-MM-dd".
    QString day;
    // Identifier of the Mac's time zone.
    QString timezone;
    bool enabled = false;
    double minutes = 0;
    qint64 limit = 0;
    std::vector<Reporter> clients;
    // Absent when the count is not trustworthy.
    std::optional<double> tokens;
    bool tokensPartial = false;

    // Sent instead of a snapshot while there is nothing valid to say: exactly these 27 bytes.
    static const QByteArray unavailableLine;

    // Today's summary of `activity` as of `now`, with the day taken in `zone`. Not validated.
    static LinkSnapshot capture(const Activity& activity, const QDateTime& now,
                                const QTimeZone& zone = QTimeZone::systemTimeZone());

    // Throws LinkError::frame on the first rule that fails. `now` is in milliseconds since 1970.
    void validate(double now) const;

    // The compact JSON object: no white space or line break inside, "/" written as "\/", "tokens"
    // left out when absent. Throws LinkError::frame for a number JSON cannot carry.
    QByteArray toJson() const;
    // Reads either form of "/"; "tokens" may be missing or null, other unknown keys are ignored,
    // a missing key or a wrong type fails the whole document. Throws LinkError::frame: to the
    // phone an unreadable summary is as unsupported as an invalid one.
    static LinkSnapshot fromJson(const QByteArray& json);

    // The line for one send: the snapshot, validated again at `now` and encoded, plus a line
    // feed; the unavailable line when there is no snapshot or it no longer passes.
    static QByteArray lineToSend(const std::optional<LinkSnapshot>& snapshot, double now);

    friend bool operator==(const LinkSnapshot&, const LinkSnapshot&) = default;
};
