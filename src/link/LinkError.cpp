/*
 * Maps each LinkError kind to its fixed user sentence. description() returns it as a QString
 * decoded from UTF-8, and what() returns the same C string.
 */
#include "LinkError.h"

namespace {

const char* sentence(LinkError::Kind kind)
{
    switch (kind) {
    case LinkError::Kind::Code:
        return "Paste the complete pairing code from Vostrelo on your Mac.";
    case LinkError::Kind::Storage:
        return "Vostrelo could not access its pairing key in Keychain. Try again after unlocking your "
               "device.";
    case LinkError::Kind::Frame:
        return "The Mac sent an unsupported activity summary. Update Vostrelo on both devices.";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

} // namespace

QString LinkError::description() const
{
    return QString::fromUtf8(sentence(m_kind));
}

const char* LinkError::what() const noexcept
{
    return sentence(m_kind);
}
