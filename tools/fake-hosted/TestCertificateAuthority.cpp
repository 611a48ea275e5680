/*
 * Makes a throwaway certificate authority and one server certificate with OpenSSL, entirely in
 * memory, then turns the results into Qt types. Every OpenSSL object is held by a unique_ptr with
 * its matching free function, so an exception thrown by fail() part way through still releases
 * whatever was built so far. create() builds the authority first, because the server certificate
 * takes its issuer name and extension context from it, then exports both certificates and the
 * server key as PEM through memory BIOs. The authority's key lives only in a local unique_ptr
 * inside create().
 */
#include "TestCertificateAuthority.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

constexpr long validFromSeconds = -60L * 60;           // an hour back: tolerates clock skew
constexpr long validUntilSeconds = 30L * 24 * 60 * 60; // a month: far beyond any test run
constexpr int serialBits = 127;                        // positive and at most 16 bytes

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
struct BnFree {
    void operator()(BIGNUM* p) const { BN_free(p); }
};
struct ExtensionFree {
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using Bio = std::unique_ptr<BIO, BioFree>;
using Bignum = std::unique_ptr<BIGNUM, BnFree>;
using Extension = std::unique_ptr<X509_EXTENSION, ExtensionFree>;

// OpenSSL reports through its error queue; the first entry names the cause.
[[noreturn]] void fail(const char* step)
{
    // Only the oldest queued error goes into the message; the queue is then cleared so that later
    // steps start without stale entries.
    const unsigned long code = ERR_get_error();
    char reason[256] = {};
    if (code != 0)
        ERR_error_string_n(code, reason, sizeof reason);
    ERR_clear_error();
    // With an empty queue the message is the step alone, for example "signing a certificate".
    throw std::runtime_error(std::string(step) + (code != 0 ? std::string(": ") + reason : std::string()));
}

Pkey newP256Key()
{
    Pkey key(EVP_EC_gen("P-256"));
    if (!key)
        fail("generating a P-256 key");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    // X509V3_EXT_conf_nid reads the issuer and subject from this context, so values such as "hash"
    // and "keyid:always" are worked out from these certificates rather than given literally.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension || X509_add_ext(cert, extension.get(), -1) != 1)
        fail("adding a certificate extension");
}

void setName(X509_NAME* name, const char* organisation, const char* commonName)
{
    const auto add = [name](const char* field, const char* value) {
        // MBSTRING_ASC reads the value as ASCII; length -1 means it is NUL-terminated, and
        // position -1 appends, so O comes before CN in the name.
        if (X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(value), -1, -1, 0) != 1)
            fail("naming a certificate");
    };
    add("O", organisation);
    add("CN", commonName);
}

// Everything but the extensions and the signature: version 3, a random serial, a validity window
// around now, the subject's name and public key.
Cert newCertificate(EVP_PKEY* subjectKey, const char* commonName)
{
    Cert cert(X509_new());
    // The version number counts from zero: 2 means an X.509 version 3 certificate, which
    // extensions need.
    if (!cert || X509_set_version(cert.get(), 2) != 1)
        fail("creating a certificate");
    Bignum serial(BN_new());
    // A bignum with up to 127 random bits is written into the certificate's own serial-number
    // field.
    if (!serial || BN_rand(serial.get(), serialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
        fail("choosing a serial number");
    // Both ends are offsets from the current time, so the window runs from an hour before now to
    // thirty days after.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), validFromSeconds) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), validUntilSeconds))
        fail("setting the validity");
    setName(X509_get_subject_name(cert.get()), "Vostrelo tests", commonName);
    if (X509_set_pubkey(cert.get(), subjectKey) != 1)
        fail("setting the public key");
    return cert;
}

void sign(X509* cert, EVP_PKEY* issuerKey)
{
    // X509_sign returns the signature's length on success, hence the test for <= 0 rather than !=
    // 1.
    if (X509_sign(cert, issuerKey, EVP_sha256()) <= 0)
        fail("signing a certificate");
}

// `write` must return 1 on success, as the PEM_write_bio_* functions do; the bytes are copied into
// the QByteArray before the BIO is freed on return.
QByteArray pem(const std::function<int(BIO*)>& write)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1)
        fail("writing PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority(QSslCertificate ca, QSslCertificate server,
                                                   QSslKey serverKey)
    : m_ca(std::move(ca))
    , m_server(std::move(server))
    , m_serverKey(std::move(serverKey))
{}

std::optional<TestCertificateAuthority> TestCertificateAuthority::create(QString* error)
{
    try {
        // The authority: self-signed, may sign server certificates only (path length 0).
        const Pkey caKey = newP256Key();
        // The authority's subject name also serves as its own issuer and as the server's issuer,
        // so the two certificates link by name.
        const Cert ca = newCertificate(caKey.get(), "Vostrelo fake hosted service test CA");
        if (X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) != 1)
            fail("setting the issuer");
        addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
        sign(ca.get(), caKey.get());

        // The server: names both loopback spellings, usable for TLS server authentication only.
        const Pkey serverKey = newP256Key();
        const Cert server = newCertificate(serverKey.get(), "127.0.0.1");
        if (X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())) != 1)
            fail("setting the issuer");
        addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
        addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
        addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
        // Hostname checks look at the subject alternative names, so both loopback spellings are
        // listed here and the common name alone is not relied on.
        addExtension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
        addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
        // Signed with the authority's key, not with the server's own key.
        sign(server.get(), caKey.get());

        const QSslCertificate caCert(pem([&](BIO* bio) { return PEM_write_bio_X509(bio, ca.get()); }),
                                     QSsl::Pem);
        const QSslCertificate serverCert(pem([&](BIO* bio) { return PEM_write_bio_X509(bio, server.get()); }),
                                         QSsl::Pem);
        // Written without a cipher or a passphrase callback, so the key is unencrypted PEM that Qt
        // can read without a passphrase.
        const QSslKey key(pem([&](BIO* bio) {
                              return PEM_write_bio_PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0,
                                                              nullptr, nullptr);
                          }),
                          QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
        // Qt reports a parse failure as a null object, not as an error, so each one is checked
        // here and sent through the same catch path.
        if (caCert.isNull() || serverCert.isNull() || key.isNull())
            throw std::runtime_error("Qt could not read the generated certificates");
        return TestCertificateAuthority(caCert, serverCert, key);
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}
