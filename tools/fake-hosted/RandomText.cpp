/*
 * Builds random strings for codes, tokens and keys from the system's secure generator, either by
 * Base64url-encoding random bytes or by picking each character on its own from a fixed alphabet.
 */
#include "RandomText.h"

#include <QByteArray>
#include <QRandomGenerator>

namespace {

// Each of the `length` positions draws an index uniformly below the alphabet's size, so the
// 32-letter base32 alphabet gives 5 bits per character and the 62-letter one about 5.95; a length
// of zero gives an empty string.
QString fromAlphabet(QLatin1StringView alphabet, int length)
{
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text += alphabet.at(static_cast<qsizetype>(
            QRandomGenerator::system()->bounded(static_cast<quint32>(alphabet.size()))));
    return text;
}

} // namespace

namespace RandomText {

QString base64url(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& byte : raw)
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    // The URL alphabet uses - and _ in place of + and /, so the result can go into a URL or a file
    // name without escaping.
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString base32(int length)
{
    return fromAlphabet(QLatin1StringView("abcdefghijklmnopqrstuvwxyz234567"), length);
}

QString alphanumeric(int length)
{
    return fromAlphabet(QLatin1StringView("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
                        length);
}

} // namespace RandomText
