/*
 * Maps each failure kind to two texts. message gives the sentence the update window shows, and
 * what gives a short fixed phrase for std::exception callers.
 */
#include "UpdateError.h"

QString UpdateError::message() const
{
    switch (m_kind) {
    case Kind::Unavailable:
        return QStringLiteral(
            "Vostrelo couldn't reach its update server. Check your connection and try again.");
    case Kind::Unsupported:
        return QStringLiteral("Vostrelo couldn't read the update information. Try again later.");
    case Kind::WrongSize:
        return QStringLiteral(
            "The download wasn't the size the update promised, so Vostrelo didn't install it.");
    case Kind::WrongHash:
        return QStringLiteral("The download was damaged on the way, so Vostrelo didn't install it.");
    case Kind::BadSignature:
        return QStringLiteral(
            "The download isn't signed with Vostrelo's release key, so Vostrelo didn't install it.");
    case Kind::Storage:
        return QStringLiteral("Vostrelo couldn't save the download on this computer. Check the free space.");
    case Kind::InstallFailed:
        return QStringLiteral("The package installer couldn't install the update. Try again later.");
    case Kind::Cancelled:
        // Cancelled has no sentence, so nothing is shown when the user stopped the update.
        return {};
    }
    // Reached only for a value outside the enumeration, such as one cast from an integer. It keeps
    // the function returning a value.
    return {};
}

const char* UpdateError::what() const noexcept
{
    switch (m_kind) {
    case Kind::Unavailable:
        return "update server unavailable";
    case Kind::Unsupported:
        return "unsupported update feed";
    case Kind::WrongSize:
        return "download has the wrong size";
    case Kind::WrongHash:
        return "download has the wrong SHA-256";
    case Kind::BadSignature:
        return "download signature does not verify";
    case Kind::Storage:
        return "download could not be stored";
    case Kind::InstallFailed:
        return "package installer failed";
    case Kind::Cancelled:
        return "cancelled";
    }
    // The same fallback for values outside the enumeration. Every string returned is a literal, so
    // the pointer stays valid after the error object is gone.
    return "update error";
}
