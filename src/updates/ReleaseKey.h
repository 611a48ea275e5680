#pragma once

#include <QByteArray>

// The Ed25519 public key whose private half signs every release. Only the public key is in the
// program; the private key never enters the repository (scripts/sign-release.sh takes its path).
namespace ReleaseKey {

constexpr qsizetype publicKeyBytes = 32;

// The raw 32-byte public key the shipped program trusts.
QByteArray production();

// True when `signature` (64 bytes) is `key`'s Ed25519 signature of `message`. Anything malformed
// is simply false.
bool verify(const QByteArray& key, const char* message, qsizetype length, const QByteArray& signature);

} // namespace ReleaseKey
