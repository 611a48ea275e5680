/*
 * Classifies bytes of an HTTP/1.1 request head and names status codes for the development servers.
 * The token test combines ASCII letter and digit ranges with a fixed punctuation set. The
 * visibility and field-value tests compare unsigned byte values, so bytes 0x80 to 0xFF count as
 * 128 to 255: visibility refuses them and field values accept them. Every function is stateless.
 */
#include "HttpText.h"

#include <algorithm>

namespace HttpText {

namespace {

// Plain range comparisons keep the test ASCII-only, with no locale involved.
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // Any other byte, such as a space, '"' or ':', is not in this set and fails.
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

} // namespace

bool isToken(QByteArrayView text)
{
    // Empty text fails, so an empty method or header name is refused: "GET" passes, while "GE T"
    // fails at the space.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

bool isVisible(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // The space 0x20 itself is excluded, so callers that allow spaces test for them separately.
    return u > 0x20 && u < 0x7f;
}

bool isFieldValue(QByteArrayView value)
{
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // An empty value passes, since none_of over nothing is true.
        return (u < 0x20 && c != '\t') || u == 0x7f;
    });
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 417:
        return "Expectation Failed";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    // Unlisted codes still get a phrase: 418 gives "HTTP/1.1 418 Status".
    default:
        return "Status";
    }
}

} // namespace HttpText
