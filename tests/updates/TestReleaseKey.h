#pragma once

// A throwaway Ed25519 key pair made at test time, standing in for the release key: tests sign their
// own downloads with it and give the updater its public half. Nothing is written anywhere.

#include "updates/UpdateRelease.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>

namespace test {

class TestReleaseKey {
public:
    TestReleaseKey()
        : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free)
    {
        if (!m_key)
            throw std::runtime_error("OpenSSL made no Ed25519 key");
    }

    QByteArray publicKey() const
    {
        QByteArray raw(32, '\0');
        std::size_t length = 32;
        EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
        return raw;
    }

    QByteArray sign(const QByteArray& message) const
    {
        QByteArray signature(64, '\0');
        std::size_t length = 64;
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                              &EVP_MD_CTX_free);
        if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
            EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                           reinterpret_cast<const unsigned char*>(message.constData()),
                           std::size_t(message.size())) != 1)
            throw std::runtime_error("OpenSSL did not sign");
        return signature;
    }

    // The private key in PEM, for the release script.
    QByteArray privatePem() const
    {
        const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        PEM_write_bio_PrivateKey(bio.get(), m_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio.get(), &data);
        return QByteArray(data, length);
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

// A feed document, field by field, so a test can spoil exactly one of them.
struct FeedFields {
    QString version = QStringLiteral("1.4.2");
    qint64 build = 1004002;
    QString notes;
    QString download;
    qint64 size = 0;
    QString sha256;
    QString signature;

    // The fields of a correct feed for `payload` served from `base`, signed by `key`.
    static FeedFields signedFor(const QByteArray& payload, const QString& base, const TestReleaseKey& key)
    {
        FeedFields f;
        f.notes = base + QStringLiteral("/releases/1.4.2");
        f.download = base + QStringLiteral("/downloads/vostrelo_1.4.2_amd64.deb");
        f.size = payload.size();
        f.sha256 = QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());
        f.signature = QString::fromLatin1(key.sign(payload).toBase64());
        return f;
    }

    QByteArray json() const
    {
        const auto quoted = [](const QString& s) -> QByteArray {
            return QByteArray("\"") + s.toUtf8() + "\"";
        };
        return QByteArray("{\"format\": 1, \"version\": ") + quoted(version) +
               ", \"build\": " + QByteArray::number(build) + ", \"notes\": " + quoted(notes) +
               ", \"download\": " + quoted(download) + ", \"size\": " + QByteArray::number(size) +
               ", \"sha256\": " + quoted(sha256) + ", \"signature\": " + quoted(signature) + "}";
    }
};

} // namespace test
