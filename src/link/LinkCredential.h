#pragma once

#include "link/LinkParameters.h"

#include <QByteArray>
#include <QString>

// The one secret a Mac and its paired phone share: an identifier (also the advertised service
// name) and a 256-bit pre-shared key. It never changes; a new pairing is a new credential.
struct LinkCredential {
    // A UUID in canonical lower-case text form (36 characters).
    QString id;
    // Exactly 32 bytes.
    QByteArray key;

    static constexpr qsizetype keyBytes = 32;
    static constexpr qsizetype codeLength = 84;

    // A fresh credential from the system's secure generator. Throws LinkError::storage.
    static LinkCredential generate();
    // Parses a pairing code typed or pasted by a user. Any defect throws LinkError::code; which
    // step failed is never told.
    static LinkCredential fromCode(const QString& code);

    // The pairing code: "NQ1." + id + "." + the key in URL-safe Base64 without padding.
    QString code() const;

    // The stored form: a compact JSON object with exactly "id" and "key" (standard Base64).
    QByteArray toJson() const;
    // Both keys are required and must be strings; throws DecodeError otherwise.
    static LinkCredential fromJson(const QByteArray& json);

    // Built fresh on every request, for the listener and for any connecting peer alike.
    LinkParameters parameters() const { return LinkParameters(key); }

    friend bool operator==(const LinkCredential&, const LinkCredential&) = default;
};
