#include "FeedFetchChild.h"

#include "platform/Tasks.h"
#include "updates/UpdateError.h"
#include "updates/UpdateFetcher.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace FeedFetchChild {

namespace {

int refuse(const char* problem)
{
    std::fprintf(stderr, "vostrelo: %s\n", problem);
    return usage;
}

// The feed's address as the parent passed it; empty when it is not a plain https address.
std::optional<QUrl> feedFrom(const char* argument)
{
    const QString text = QString::fromUtf8(argument);
    if (text.isEmpty() || text.size() > longestUrl)
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// All of standard input, or nothing when it cannot be read or is longer than `limit`.
std::optional<QByteArray> readInput(qint64 limit)
{
    QByteArray input;
    char chunk[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return input;
        if (input.size() + got > limit)
            return std::nullopt;
        input.append(chunk, got);
    }
}

// Every block of the input must be a certificate: a file that holds one good certificate and some
// garbage is refused, not half trusted.
std::optional<QList<QSslCertificate>> certificatesFrom(const QByteArray& pem)
{
    if (pem.trimmed().isEmpty())
        return QList<QSslCertificate>();
    const QList<QSslCertificate> found = QSslCertificate::fromData(pem, QSsl::Pem);
    if (found.isEmpty() || found.size() != pem.count("-----BEGIN "))
        return std::nullopt;
    return found;
}

bool writeAll(const QByteArray& body)
{
    return std::fwrite(body.constData(), 1, size_t(body.size()), stdout) == size_t(body.size()) &&
           std::fflush(stdout) == 0;
}

} // namespace

bool wanted(int argc, char** argv)
{
    return argc >= 2 && std::strcmp(argv[1], argument) == 0;
}

int main(int argc, char** argv)
{
    // No display, no session bus: only what one request needs.
    QCoreApplication app(argc, argv);

    // 1. The feed's address: one https address, nothing more.
    if (argc != 3)
        return refuse("--fetch-update-feed takes exactly one https address");
    const std::optional<QUrl> feed = feedFrom(argv[2]);
    if (!feed)
        return refuse("--fetch-update-feed needs an https address of at most 2048 characters");

    // 2. The extra certificate authorities, from standard input.
    const std::optional<QByteArray> pem = readInput(largestCaInput);
    if (!pem)
        return refuse("the certificate authorities on standard input are unreadable or larger than 256 KiB");
    const std::optional<QList<QSslCertificate>> authorities = certificatesFrom(*pem);
    if (!authorities)
        return refuse("standard input holds something other than PEM certificates");

    // 3. The request, under the same rules as the updater's own.
    UpdateFetcher fetcher(*authorities);
    std::optional<QByteArray> body;
    bool done = false;
    detach(
        [](UpdateFetcher& fetcher, QUrl feed, std::optional<QByteArray>& body, bool& done) -> QCoro::Task<> {
            try {
                auto fetching = fetcher.fetchFeedBody(feed);
                body = co_await fetching;
            } catch (const UpdateError&) {
            }
            done = true;
            QCoreApplication::quit();
        }(fetcher, *feed, body, done));
    if (!done)
        app.exec();

    // 4. The raw answer, only when it is whole. Then the process ends without taking Qt down: the
    // connection and its TLS state live on the network thread, which may still be closing them, and
    // a process made for one request gains nothing from waiting for that.
    std::_Exit(body && writeAll(*body) ? fetched : unavailable);
}

} // namespace FeedFetchChild
