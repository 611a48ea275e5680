#pragma once

#include <QLatin1String>
#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <exception>
#include <optional>

// Writes the hosted service's exporter settings for one tool into that tool's own configuration
// file, as a merge: the user's settings stay, a tool that already reports elsewhere is left alone,
// the file as it was before the first edit is kept beside it, and its permissions survive.
namespace ToolSetup {

// The tools that can be set up automatically, in display order.
inline constexpr std::array<QLatin1String, 3> clients{
    QLatin1String("claude"),
    QLatin1String("codex"),
    QLatin1String("antigravity"),
};

// Stands for the device key in a setup template.
inline constexpr QLatin1String keyPlaceholder("{{VOSTRELO_KEY}}");

// The hosted service's registrable domain: the account web host and the API host live under it.
// A value that contains it is Vostrelo's own; anything else that exports usage belongs to someone
// else.
inline constexpr QLatin1String productDomain("vostrelo.app");

class Problem : public std::exception {
public:
    enum class Kind {
        // The tool already exports its usage to another service.
        OtherTelemetry,
        // The file exists but cannot be read or parsed into the expected shape.
        Unreadable,
        // The setup from the service is unusable, or the client is not one that can be set up.
        BadSetup,
        // Another program kept saving the file while it was being merged.
        Changed,
    };

    static Problem otherTelemetry() { return Problem(Kind::OtherTelemetry); }
    static Problem unreadable() { return Problem(Kind::Unreadable); }
    static Problem badSetup() { return Problem(Kind::BadSetup); }
    static Problem changed() { return Problem(Kind::Changed); }

    Kind kind() const { return m_kind; }
    const char* what() const noexcept override;

    // std::exception has no ==, so a defaulted one would be deleted.
    friend bool operator==(const Problem& a, const Problem& b) { return a.m_kind == b.m_kind; }

private:
    explicit Problem(Kind kind)
        : m_kind(kind)
    {}
    Kind m_kind;
};

// Whether the tool is present on this computer. `applications` is a folder of application bundles
// (InstalledApps::applicationsFolder(): "/Applications" on macOS); elsewhere the tool's desktop
// entry in the XDG data dirs or its command on PATH counts as well.
bool installed(const QString& client, const QString& home, const QString& applications);

// The settings file Vostrelo edits for `client`; none for a client that cannot be set up.
std::optional<QString> file(const QString& client, const QString& home);

// Merges `setup` into the client's settings file. True when the file was written, false when it
// already held exactly the merged content (it is then not touched at all). Throws Problem, or
// std::filesystem::filesystem_error when the folder or the file cannot be written; every refusal
// comes before the first write.
bool update(const nlohmann::json& setup, const QString& client, const QString& home);

// Completes a setup template with a device key. Throws Problem::badSetup().
nlohmann::json fill(const nlohmann::json& setupTemplate, const QString& key);

// The sentence shown when an update failed.
QString message(const std::exception& error, const QString& client);
QString message(const std::exception_ptr& error, const QString& client);

} // namespace ToolSetup
