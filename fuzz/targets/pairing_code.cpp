// A pairing code typed or pasted by a person, and the stored form of a credential.
#include "FuzzTarget.h"

#include "feed/Activity.h"
#include "link/LinkCredential.h"
#include "link/LinkError.h"

VOSTRELO_FUZZ_TARGET(pairing_code)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    const QString typed = QString::fromUtf8(bytes);
    try {
        const LinkCredential credential = LinkCredential::fromCode(typed);
        Fuzz::check(credential.key.size() == LinkCredential::keyBytes, "a key has 32 bytes");
        Fuzz::check(credential.id.size() == 36, "an identifier is a UUID");
        // Only the canonical spelling passes, so the code it gives is the one typed.
        Fuzz::check(credential.code() == typed.trimmed(), "a code reads back as typed");
        Fuzz::check(LinkCredential::fromJson(credential.toJson()) == credential,
                    "a credential survives storing");
    } catch (const LinkError&) {
    }
    try {
        const LinkCredential stored = LinkCredential::fromJson(bytes);
        // What the store held may be any strings; writing it back must not lose them.
        Fuzz::check(LinkCredential::fromJson(stored.toJson()) == stored,
                    "a stored credential survives rewriting");
    } catch (const DecodeError&) {
    } catch (const LinkError&) {
    }
    return 0;
}
