#pragma once

#include <QString>

#include <optional>

// The name this computer goes by, for labelling it where a person will read it.
class ComputerName {
public:
    // The name people gave the computer (PRETTY_HOSTNAME of machine-info, the user-visible name
    // that desktop settings edit), else its host name; none when neither is set.
    static std::optional<QString> current(const QString& machineInfo = QStringLiteral("/etc/machine-info"));

    // PRETTY_HOSTNAME of a machine-info file (shell-style assignments); none when the file or the
    // assignment is missing, unreadable or empty.
    static std::optional<QString> pretty(const QString& machineInfo);
};
