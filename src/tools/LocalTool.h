#pragma once

#include <QString>

// A tool on this computer whose settings carry a device key. Only the key's identifier is kept;
// the key itself never stays in memory.
struct LocalTool {
    // "claude", "codex" or "antigravity".
    QString client;
    // The settings file in which the key was found.
    QString file;
    // The 12-character identifier from the key; the hosted service reports the same identifier as
    // a device's prefix.
    QString prefix;

    friend bool operator==(const LocalTool&, const LocalTool&) = default;
};
