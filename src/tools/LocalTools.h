#pragma once

#include "LocalTool.h"

#include <QLatin1String>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <array>
#include <exception>
#include <optional>

// The read side of connecting tools: which tools exist, where their settings live, which carry a
// device key, how to swap that key in place, and what this computer is called.
namespace LocalTools {

// The largest file ever read (exactly this many bytes is still read).
inline constexpr qint64 sizeLimit = 1'048'576;

struct Location {
    QLatin1String client;
    // Relative to the user's home folder.
    QLatin1String path;
};

// The connectable tools and their settings files, in the order they are always listed.
inline constexpr std::array<Location, 3> locations{{
    {QLatin1String("claude"), QLatin1String(".claude/settings.json")},
    {QLatin1String("codex"), QLatin1String(".codex/config.toml")},
    {QLatin1String("antigravity"), QLatin1String(".gemini/config/hooks.json")},
}};

// A device key: "vst_live_", a 12-character base32 identifier (capture group 1), "_" and 43
// URL-safe base64 characters; 65 characters in all. Compiled once.
const QRegularExpression& keyPattern();

// The file's text when it is a regular file of at most sizeLimit bytes of UTF-8; none otherwise.
std::optional<QString> read(const QString& path);

// The tools whose settings file carries a device key (the first one found), in `locations` order.
// An unreadable, oversized or key-less file leaves its tool out.
QList<LocalTool> scan(const QString& home);

class SwapError : public std::exception {
public:
    enum class Kind {
        // The file no longer holds the key the tool was made from.
        Changed,
        // The replacement is not a well-formed device key.
        BadKey,
    };

    static SwapError changed() { return SwapError(Kind::Changed); }
    static SwapError badKey() { return SwapError(Kind::BadKey); }

    Kind kind() const { return m_kind; }
    const char* what() const noexcept override;

    // std::exception has no ==, so a defaulted one would be deleted.
    friend bool operator==(const SwapError& a, const SwapError& b) { return a.m_kind == b.m_kind; }

private:
    explicit SwapError(Kind kind)
        : m_kind(kind)
    {}
    Kind m_kind;
};

// Swaps the tool's key for `key` everywhere it occurs in the tool's file, keeping everything else
// byte for byte. Throws SwapError, or std::filesystem::filesystem_error when writing fails; the
// file is then untouched. No backup is made.
void replaceKey(const LocalTool& tool, const QString& key);

// The label a new device key is minted under: `name`, else this computer's name, else "Mac",
// reduced to at most 40 plain characters.
QString label(const std::optional<QString>& name = std::nullopt);

} // namespace LocalTools
