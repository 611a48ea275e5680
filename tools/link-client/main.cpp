// Watches the phone link from a terminal, as the phone would: give it the pairing code that
// Vostrelo shows and it prints every summary the desktop sends.
//
//   vostrelo-link-client [--host HOST] [--port PORT] [--count N] [--timeout SECONDS] CODE
//
// CODE "-" reads the code from standard input, which keeps it out of the process list. Without
// --port the desktop is found by DNS-SD.
#include "LinkClient.h"

#include "link/LinkError.h"
#include "platform/Clock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

QTextStream& out()
{
    // A function-local static created on first use, so every caller writes through the same
    // stream.
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

[[noreturn]] void usageError(const QString& message)
{
    err() << "vostrelo-link-client: " << message << Qt::endl;
    // Status 2 marks usage errors, apart from 1 for a closed or timed-out connection and 0 for
    // reaching --count.
    std::exit(2);
}

// A whole number within [low, high], or a usage error naming the option.
long long boundedNumber(const QString& text, long long low, long long high, const char* option)
{
    bool ok = false;
    // ok is false for non-numeric or overflowing text; "--count 0" parses but fails the low bound
    // of 1.
    const long long value = text.toLongLong(&ok);
    if (!ok || value < low || value > high)
        usageError(
            QStringLiteral("--%1 must be a whole number from %2 to %3").arg(option).arg(low).arg(high));
    return value;
}

QString describe(const LinkSnapshot& s)
{
    QStringList clients;
    for (const LinkSnapshot::Reporter& r : s.clients)
        clients << (r.active ? r.client + QStringLiteral(" (active)") : r.client);
    // The five placeholders fill in order; day D, zone Z, 12.34 minutes, limit 60 with tracking
    // disabled gives "D Z: 12.3 of 60 min, tracking off".
    QString text = QStringLiteral("%1 %2: %3 of %4 min%5")
                       .arg(s.day, s.timezone, QString::number(s.minutes, 'f', 1), QString::number(s.limit),
                            s.enabled ? QString() : QStringLiteral(", tracking off"));
    text +=
        QStringLiteral("; clients: %1").arg(clients.isEmpty() ? QStringLiteral("none") : clients.join(u", "));
    if (s.tokens)
        text += QStringLiteral("; tokens: %1").arg(QString::number(*s.tokens, 'f', 0));
    if (s.tokensPartial)
        text += QStringLiteral(" (partial)");
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vostrelo-link-client"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints the day summaries Vostrelo shares with a paired phone."));
    parser.addHelpOption();
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Connect to this address."),
                                        QStringLiteral("host"));
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Connect to this port instead of looking the desktop up."),
        QStringLiteral("port"));
    const QCommandLineOption countOption(QStringLiteral("count"),
                                         QStringLiteral("Stop after this many lines."), QStringLiteral("n"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"),
                                           QStringLiteral("Give up after this many seconds."),
                                           QStringLiteral("seconds"));
    parser.addOptions({hostOption, portOption, countOption, timeoutOption});
    parser.addPositionalArgument(QStringLiteral("code"),
                                 QStringLiteral("The pairing code, or - to read it from standard input."));
    // QCommandLineParser::process prints help or reports unknown options and exits on its own.
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        usageError(QStringLiteral("give exactly one pairing code (see --help)"));
    QString codeText = positional.front();
    if (codeText == u"-") {
        std::string line;
        // Only the first line of standard input is read as the code.
        std::getline(std::cin, line);
        // The code is 84 characters; a little room for surrounding white space, no more.
        if (line.size() > 1024)
            usageError(QStringLiteral("the pairing code on standard input is too long"));
        codeText = QString::fromStdString(line);
    }

    LinkCredential credential;
    try {
        // A code that fails to decode is reported as a usage error with the LinkError's
        // description.
        credential = LinkCredential::fromCode(codeText);
    } catch (const LinkError& error) {
        usageError(error.description());
    }

    std::optional<QString> host;
    if (parser.isSet(hostOption)) {
        // Trimmed before checking; 253 characters is the longest DNS host name.
        host = parser.value(hostOption).trimmed();
        if (host->isEmpty() || host->size() > 253)
            usageError(QStringLiteral("--host must be an address or host name"));
    }
    const long long count =
        parser.isSet(countOption) ? boundedNumber(parser.value(countOption), 1, 1000000, "count") : 0;

    SystemClock clock;
    LinkClient client(credential, clock);
    long long lines = 0;

    QObject::connect(&client, &LinkClient::found, &app, [](const QString& address, quint16 port) {
        err() << "found at " << address << " port " << port << Qt::endl;
    });
    QObject::connect(&client, &LinkClient::connected, &app, [] { err() << "connected" << Qt::endl; });
    QObject::connect(&client, &LinkClient::snapshotReceived, &app,
                     [](const LinkSnapshot& s) { out() << describe(s) << Qt::endl; });
    QObject::connect(&client, &LinkClient::unavailableReceived, &app,
                     [] { out() << "unavailable: the desktop has no current summary" << Qt::endl; });
    QObject::connect(&client, &LinkClient::rejected, &app,
                     [](const QString& description) { out() << "rejected: " << description << Qt::endl; });
    QObject::connect(&client, &LinkClient::lineReceived, &app, [&] {
        // Counts every line that reaches handleLine, including unavailable and rejected ones; the
        // exit is queued so it runs after this signal returns, inside app.exec.
        if (count > 0 && ++lines >= count)
            QMetaObject::invokeMethod(
                &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    QObject::connect(&client, &LinkClient::closed, &app, [](const QString& reason) {
        err() << "closed: " << reason << Qt::endl;
        // Any close, including the desktop ending the connection, ends the program with status 1.
        QCoreApplication::exit(1);
    });

    // Kept until main returns so its finished signal can still arrive during app.exec.
    std::shared_ptr<Sleep> timeout;
    if (parser.isSet(timeoutOption)) {
        timeout = clock.startSleep(
            Clock::seconds(double(boundedNumber(parser.value(timeoutOption), 1, 86400, "timeout"))));
        QObject::connect(timeout.get(), &Sleep::finished, &app, [] {
            err() << "timed out" << Qt::endl;
            QCoreApplication::exit(1);
        });
    }

    if (parser.isSet(portOption)) {
        // The range check keeps the value within quint16 before the cast.
        const auto port = static_cast<quint16>(boundedNumber(parser.value(portOption), 1, 65535, "port"));
        err() << "connecting to " << host.value_or(QStringLiteral("127.0.0.1")) << " port " << port
              << Qt::endl;
        // An explicit port without --host connects to the loopback address 127.0.0.1.
        client.connectTo(host.value_or(QStringLiteral("127.0.0.1")), port);
    } else {
        err() << "looking for " << credential.id << Qt::endl;
        // With --host but no --port, discovery supplies only the port and the given host is used
        // for connecting.
        client.discover(host);
    }
    // Runs until --count is reached, the connection closes, or the timeout fires.
    return app.exec();
}
