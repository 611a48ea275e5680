#pragma once

#include "feed/TokenSummary.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

struct HostedStatus;

// Today's summary: minutes of AI-assisted coding against the daily limit, the stage the data
// source decided, the IDE clients that reported and the token counts.
struct Activity {
    // One IDE client that reported today.
    struct Reporter {
        QString client;
        bool active = false;

        friend bool operator==(const Reporter&, const Reporter&) = default;
    };

    double minutes = 0;
    qint64 limit = 0;
    QString stage;
    std::vector<Reporter> clients;
    bool enabled = false;
    std::optional<TokenSummary> tokens;

    // Strict decoding of the local activity service's document: a missing required key or a value
    // of the wrong type fails the whole document. Throws DecodeError.
    static Activity decode(const QByteArray& json);
    // The hosted account's day as a day record.
    static Activity fromHosted(const HostedStatus& hosted);

    friend bool operator==(const Activity&, const Activity&) = default;
};

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
