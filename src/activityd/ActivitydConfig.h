#pragma once

#include <QString>

#include <stdexcept>

// The service's own settings, from a small TOML file the user edits by hand:
//
//   enabled = true          # false switches tracking off
//   limit = 240             # daily limit in minutes
//   sleepy_percent = 75     # "sleepy" from this share of the limit
//   vampire_percent = 100   # "vampire" from this share of the limit
struct ActivitydConfig {
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr qint64 maxLimit = 24 * 60;
    static constexpr double maxPercent = 1000;

    bool enabled = true;
    qint64 limit = 240;
    double sleepyPercent = 75;
    double vampirePercent = 100;

    // ~/.config/vostrelo/activityd.toml (under $XDG_CONFIG_HOME when set).
    static QString defaultPath();
    // A missing file gives the defaults; a file that cannot be read or holds a bad value throws
    // Error with a sentence naming the file and the problem. Unknown keys are refused too, so a
    // typo does not silently keep a default.
    static ActivitydConfig load(const QString& path);
    static ActivitydConfig parse(const QByteArray& toml, const QString& pathForMessages);

    // "pet", "sleepy" or "vampire" for the day's minutes.
    QString stage(double minutes) const;
};
