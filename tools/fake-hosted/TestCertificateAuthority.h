#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

// A throwaway certificate authority made in memory, and one server certificate it signed for
// 127.0.0.1 (IP) and localhost (DNS). Clients trust the authority's certificate for one test run;
// its private key is dropped as soon as the server certificate is signed, so nothing that could sign
// another certificate outlives the constructor, and nothing private is ever written anywhere.
class TestCertificateAuthority {
public:
    // Null with `error` filled when OpenSSL refuses a step.
    static std::optional<TestCertificateAuthority> create(QString* error = nullptr);

    const QSslCertificate& caCertificate() const { return m_ca; }
    const QSslCertificate& serverCertificate() const { return m_server; }
    const QSslKey& serverKey() const { return m_serverKey; }
    // The authority's certificate in PEM, for people and programs outside the test process.
    QByteArray caPem() const { return m_ca.toPem(); }

private:
    TestCertificateAuthority(QSslCertificate ca, QSslCertificate server, QSslKey serverKey);

    QSslCertificate m_ca;
    QSslCertificate m_server;
    QSslKey m_serverKey;
};
