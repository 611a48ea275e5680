#pragma once

#include <QString>

#include <exception>

// Every way checking for, fetching or installing an update can fail, each with the one sentence the
// update window shows.
class UpdateError : public std::exception {
public:
    enum class Kind {
        // No answer, a transport failure, or a status other than 200.
        Unavailable,
        // The feed answered with something that is not a valid update document.
        Unsupported,
        // The download was longer or shorter than the feed promised.
        WrongSize,
        // The download's SHA-256 differs from the feed's.
        WrongHash,
        // The download is not signed by the release key.
        BadSignature,
        // The download folder or file could not be made or written.
        Storage,
        // The package installer refused or failed.
        InstallFailed,
        // The user stopped it; nothing is shown.
        Cancelled,
    };

    explicit UpdateError(Kind kind)
        : m_kind(kind)
    {}

    Kind kind() const { return m_kind; }
    // The sentence shown to the user; empty for Cancelled.
    QString message() const;
    const char* what() const noexcept override;

private:
    Kind m_kind;
};
