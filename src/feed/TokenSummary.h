#pragma once

#include <QString>

#include <optional>
#include <vector>

// Today's token counts as the data source reports them.
struct TokenSummary {
    // One place the token counts are read from.
    struct Source {
        bool enabled = false;
        // Time of the source's last successful check, kept as received; only presence matters.
        std::optional<double> checked;
        QString status;
        qint64 warnings = 0;

        friend bool operator==(const Source&, const Source&) = default;
    };

    bool enabled = false;
    double total = 0;
    std::vector<Source> sources;

    // True when at least one enabled source has been checked and is not "unavailable".
    bool observed() const;

    friend bool operator==(const TokenSummary&, const TokenSummary&) = default;
};
