#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The hosted account's day record.
struct HostedStatus {
    // One client's share of today's tokens.
    struct Share {
        QString client;
        double tokens = 0;

        friend bool operator==(const Share&, const Share&) = default;
    };

    qint64 v = 1;
    QString day;
    QString timezone;
    QString stage;
    double minutes = 0;
    double limit = 0;
    std::optional<qint64> curfewMin;
    bool pastCurfew = false;
    double tokens = 0;
    double prompts = 0;
    double prs = 0;
    double commits = 0;
    std::vector<QString> clients;
    std::vector<Share> breakdown;
    qint64 passMinutesLeft = 0;
    double updatedAt = 0;

    // Decodes and checks the body of v1/status; anything this version does not understand throws
    // AccountError::unsupported.
    static HostedStatus decode(const QByteArray& body);

    friend bool operator==(const HostedStatus&, const HostedStatus&) = default;
};
