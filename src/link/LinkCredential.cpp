#include "LinkCredential.h"

#include "feed/Activity.h"
#include "link/LinkError.h"

#include <QStringList>
#include <QUuid>

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <algorithm>

using nlohmann::json;

namespace {

const QString codePrefix = QStringLiteral("NQ1");
constexpr qsizetype tailLength = 43;
// A stored credential is two short strings; anything far larger is not one.
constexpr qsizetype maxStoredBytes = 4096;

QString urlSafeTail(const QByteArray& key)
{
    QString text = QString::fromLatin1(key.toBase64());
    text.replace(u'+', u'-');
    text.replace(u'/', u'_');
    text.remove(u'=');
    return text;
}

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The 8-4-4-4-12 hexadecimal form; either letter case is read, the re-encoding check decides.
bool isUuidText(const QString& text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !isHex(text[i]))
            return false;
    }
    return true;
}

bool isTailCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'_';
}

[[noreturn]] void badCode()
{
    throw LinkError::code();
}

} // namespace

LinkCredential LinkCredential::generate()
{
    QByteArray key(keyBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1)
        throw LinkError::storage();
    // QUuid::createUuid draws from the system generator: a random (version 4) UUID.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    return LinkCredential{id, key};
}

QString LinkCredential::code() const
{
    return codePrefix + u'.' + id + u'.' + urlSafeTail(key);
}

LinkCredential LinkCredential::fromCode(const QString& input)
{
    // 1. Surrounding white space and line breaks are what pasting adds.
    const QString trimmed = input.trimmed();
    // 2. Exactly three pieces, empty ones kept.
    const QStringList pieces = trimmed.split(u'.', Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        badCode();
    // 3. The prefix, case-sensitive.
    if (pieces[0] != codePrefix)
        badCode();
    // 4. The identifier.
    if (!isUuidText(pieces[1]))
        badCode();
    // 5 and 6. 43 characters, each an ASCII letter, digit, "-" or "_". Every allowed character is
    // one UTF-16 unit, so a tail that is 43 user-perceived characters of that set is exactly 43
    // such units; anything else (a combining mark, a CR LF pair) fails one test or the other.
    const QString& tail = pieces[2];
    if (tail.size() != tailLength)
        badCode();
    if (!std::all_of(tail.begin(), tail.end(), isTailCharacter))
        badCode();
    // 7. Back to standard Base64 with its padding; exactly 32 bytes.
    QString standard = tail;
    standard.replace(u'-', u'+');
    standard.replace(u'_', u'/');
    standard.append(u'=');
    const auto decoded = QByteArray::fromBase64Encoding(
        standard.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != keyBytes)
        badCode();
    // 8. Only the canonical spelling passes: a lower-case identifier and a tail without stray
    // spare bits.
    LinkCredential credential{pieces[1].toLower(), decoded.decoded};
    if (credential.code() != input.trimmed())
        badCode();
    // 9.
    return credential;
}

QByteArray LinkCredential::toJson() const
{
    const json object = {{"id", id.toStdString()}, {"key", key.toBase64().toStdString()}};
    return QByteArray::fromStdString(object.dump());
}

LinkCredential LinkCredential::fromJson(const QByteArray& bytes)
{
    if (bytes.size() > maxStoredBytes)
        throw DecodeError("stored credential too large");
    json doc;
    try {
        doc = json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const json::exception& e) {
        throw DecodeError(std::string("stored credential is not JSON: ") + e.what());
    }
    if (!doc.is_object())
        throw DecodeError("stored credential is not an object");
    const auto id = doc.find("id");
    const auto key = doc.find("key");
    if (id == doc.end() || !id->is_string())
        throw DecodeError("stored credential has no id");
    if (key == doc.end() || !key->is_string())
        throw DecodeError("stored credential has no key");
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(key->get<std::string>()),
                                       QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw DecodeError("stored key is not Base64");
    return LinkCredential{QString::fromStdString(id->get<std::string>()), decoded.decoded};
}
