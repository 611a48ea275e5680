// vostrelo-fake-hosted: the hosted service's stand-in over HTTPS on 127.0.0.1, for trying the
// program's account, API and device flows by hand (curl, a browser) without the real service.
#include "FakeHostedService.h"

#include "QuitOnSignal.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// 2 is for a rejected command line; 1 is for a failure after the command line was accepted.
constexpr int exitUsage = 2;
constexpr int exitFailure = 1;
constexpr qsizetype maxPathChars = 4096;
constexpr qsizetype maxEmailChars = 254;

void complain(const QString& message)
{
    std::fprintf(stderr, "vostrelo-fake-hosted: %s\n", qPrintable(message));
}

// Surrounding whitespace is allowed. Text that is not a whole number, or one out of range such as
// 70000 or -1, gives no value; 0 is accepted and asks the system for any free port.
std::optional<quint16> parsePort(const QString& text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 0 || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vostrelo-fake-hosted"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves a fake Vostrelo account web host, authentication service and API host on "
        "https://127.0.0.1:PORT, with a certificate from a throwaway authority made at start."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 to listen on (0-65535, default 0: any)."),
        QStringLiteral("N"));
    const QCommandLineOption caOption(
        QStringLiteral("ca-out"),
        QStringLiteral(
            "Write the authority's certificate (PEM, no private key) to FILE, for clients to trust."),
        QStringLiteral("FILE"));
    const QCommandLineOption emailOption(
        QStringLiteral("email"), QStringLiteral("The account's e-mail address (default ada@example.com)."),
        QStringLiteral("ADDRESS"));
    const QCommandLineOption sessionOption(
        QStringLiteral("session"),
        QStringLiteral("Start with a session already signed in as ADDRESS, whose refresh token is TOKEN "
                       "(16 to 512 base64url characters), as when the program kept it from an earlier run."),
        QStringLiteral("ADDRESS:TOKEN"));
    const QCommandLineOption stageOption(
        QStringLiteral("stage"),
        QStringLiteral("The day's stage in the status: pet, sleepy (default) or vampire."),
        QStringLiteral("STAGE"));
    parser.addOption(portOption);
    parser.addOption(caOption);
    parser.addOption(emailOption);
    parser.addOption(sessionOption);
    parser.addOption(stageOption);

    // parse() rather than process(): a bad command line must exit with the usage code.
    if (!parser.parse(QCoreApplication::arguments())) {
        complain(parser.errorText());
        return exitUsage;
    }
    // showHelp() prints the usage text and exits the process with status 0, so nothing below runs.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty()) {
        complain(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));
        return exitUsage;
    }
    // QCommandLineParser keeps every occurrence and value() returns only the last one, so a
    // repeated option is refused rather than quietly taking the last value.
    for (const QCommandLineOption* option :
         {&portOption, &caOption, &emailOption, &sessionOption, &stageOption}) {
        if (parser.values(*option).size() > 1) {
            complain(QStringLiteral("--%1 given more than once").arg(option->names().constFirst()));
            return exitUsage;
        }
    }

    quint16 port = 0;
    // Without --port the port stays 0.
    if (parser.isSet(portOption)) {
        const auto parsed = parsePort(parser.value(portOption));
        if (!parsed) {
            complain(QStringLiteral("--port must be a whole number from 0 to 65535, not \"%1\"")
                         .arg(parser.value(portOption)));
            return exitUsage;
        }
        port = *parsed;
    }
    const QString caPath = parser.value(caOption);
    // isSet() is checked because value() is also empty when the option is absent; only an
    // explicitly empty or overlong path is refused.
    if (parser.isSet(caOption) && (caPath.isEmpty() || caPath.size() > maxPathChars)) {
        complain(QStringLiteral("--ca-out needs a path of 1 to %1 characters").arg(maxPathChars));
        return exitUsage;
    }
    const QString email = parser.value(emailOption);
    // A minimal check: any text with an "@" and at most 254 characters passes.
    if (parser.isSet(emailOption) && (!email.contains(u'@') || email.size() > maxEmailChars)) {
        complain(
            QStringLiteral("--email must contain \"@\" and have at most %1 characters").arg(maxEmailChars));
        return exitUsage;
    }

    FakeHostedService service;
    if (parser.isSet(emailOption))
        service.setEmail(email);
    if (parser.isSet(sessionOption)) {
        // The token never holds a colon, so the last one separates it from the address.
        const QString session = parser.value(sessionOption);
        // For "a:b@c:xyz" the last colon is at index 5, giving the address "a:b@c" and the token
        // "xyz". Without a colon the index is -1, left(-1) and mid(0) both return the whole
        // string, and the colon < 0 test rejects it.
        const qsizetype colon = session.lastIndexOf(u':');
        const QString address = session.left(colon);
        const QString token = session.mid(colon + 1);
        if (colon < 0 || !address.contains(u'@') || address.size() > maxEmailChars ||
            !FakeSessions::isRefreshToken(token)) {
            complain(QStringLiteral("--session needs ADDRESS:TOKEN: an address with \"@\" of at most %1 "
                                    "characters, and a token of 16 to 512 base64url characters")
                         .arg(maxEmailChars));
            return exitUsage;
        }
        // setEmail() runs again with the session's address, so --session on its own also sets the
        // account's address.
        if (parser.isSet(emailOption) && email != address) {
            complain(QStringLiteral("--email and --session name different addresses"));
            return exitUsage;
        }
        service.setEmail(address);
        service.adoptRefreshToken(token);
    }
    // The rejected value is cut to 100 characters before it is echoed, so a long argument cannot
    // flood the message.
    if (parser.isSet(stageOption) && !service.setStage(parser.value(stageOption))) {
        complain(QStringLiteral("--stage must be pet, sleepy or vampire, not \"%1\"")
                     .arg(parser.value(stageOption).left(100)));
        return exitUsage;
    }

    // From here on, failures are runtime errors rather than usage errors, so they exit with 1.
    if (!quitOnTerminationSignals(app)) {
        complain(QStringLiteral("cannot install signal handlers: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return exitFailure;
    }
    // Listening comes before the certificate is written, so a file is written only once the
    // service is able to serve.
    if (!service.listen(port)) {
        complain(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(service.errorString()));
        return exitFailure;
    }
    if (parser.isSet(caOption)) {
        // QSaveFile writes to a temporary file and replaces the target only on commit(), so a
        // failed write leaves any earlier file at caPath as it was.
        QSaveFile file(caPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(service.caCertificatePem()) < 0 ||
            !file.commit()) {
            complain(QStringLiteral("cannot write \"%1\": %2").arg(caPath, file.errorString()));
            return exitFailure;
        }
    }

    std::printf("Fake hosted service on %s\n", qPrintable(service.baseUrl().toString()));
    std::printf("Publishable key: %s\n", qPrintable(service.publishableKey()));
    if (parser.isSet(caOption))
        std::printf("CA certificate written to %s\n", qPrintable(caPath));
    // Flushed explicitly: when stdout is a pipe it is block-buffered, and a script waiting for
    // these lines would otherwise not see them.
    std::fflush(stdout);

    // One line per request, so a person sees what the client sent.
    QObject::connect(&service, &FakeHostedService::requestReceived, &service, [&service] {
        const FakeHostedService::Received request = service.received().constLast();
        std::printf("%s %s\n", request.method.constData(), qPrintable(request.path));
        std::fflush(stdout);
        service.clearReceived();
    });
    return app.exec();
}
