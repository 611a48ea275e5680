#pragma once

#include <QString>

// Unpredictable texts for codes, tokens and keys, drawn from the system's secure generator: a fake
// that hands out guessable tokens would hide a client that leaks or reuses them.
namespace RandomText {

// `bytes` random bytes in Base64url without padding (32 bytes give 43 characters).
QString base64url(int bytes);
// `length` characters of the lower-case RFC 4648 base32 alphabet (a-z, 2-7).
QString base32(int length);
// `length` characters of A-Z, a-z and 0-9.
QString alphanumeric(int length);

} // namespace RandomText
