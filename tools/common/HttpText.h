#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The character rules of HTTP/1.1 heads, shared by the development servers.
namespace HttpText {

// RFC 9110 token: what a method or a header name may be made of.
bool isToken(QByteArrayView text);
// Visible ASCII: a request line never carries controls or raw 8-bit bytes inside a part.
bool isVisible(char c);
// A header value may hold tabs and visible characters (8-bit too), never line breaks or NUL.
bool isFieldValue(QByteArrayView value);
// The reason phrase of a status line; any text is valid, clients give it no meaning.
QByteArray reasonPhrase(int status);

} // namespace HttpText
