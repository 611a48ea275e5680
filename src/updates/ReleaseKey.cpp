/*
 * Holds the public key the shipped program trusts and checks Ed25519 signatures with OpenSSL.
 * verify builds a raw public key from the 32 bytes and opens a verify context with no digest, as
 * Ed25519 hashes internally. It then checks the whole message in a single one-shot call.
 */
#include "ReleaseKey.h"

#include <openssl/evp.h>

#include <memory>

namespace ReleaseKey {

QByteArray production()
{
    // openssl pkey -in vostrelo-release.pem -pubout -outform DER | tail -c 32 | base64
    static const QByteArray key = QByteArray::fromBase64("p8jEhRVwvp2SjL/P2fE7HopCQEr93w+MsAM5GlzWGWU=");
    return key;
}

bool verify(const QByteArray& key, const char* message, qsizetype length, const QByteArray& signature)
{
    // A key or signature of the wrong size, or a negative length, is rejected before OpenSSL sees
    // it.
    if (key.size() != publicKeyBytes || signature.size() != 64 || length < 0)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key.constData()), publicKeyBytes),
        &EVP_PKEY_free);
    if (!pkey)
        return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // With length 0 the message pointer is replaced by this byte's address, so a non-null pointer
    // is passed; no byte is read.
    static const char empty = 0;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            std::size_t(signature.size()),
                            reinterpret_cast<const unsigned char*>(length ? message : &empty),
                            std::size_t(length)) == 1;
}

} // namespace ReleaseKey
