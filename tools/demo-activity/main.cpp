// vostrelo-demo-activity: stands in for the local activity service on 127.0.0.1, so the program has a
// day to show without the real service installed.
#include "DemoActivityService.h"

#include "CommandLine.h"
#include "QuitOnSignal.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Exit codes: 2 for a bad command line, 1 when signals or listening fail, otherwise the event
// loop's code.
constexpr int exitUsage = CommandLine::exitUsage;
constexpr int exitFailure = 1;
constexpr quint16 defaultPort = 3119;
// Narrower than the service's own check, which accepts any positive finite value; here 0.5 is
// refused with exit 2 instead of silently becoming the default.
constexpr double minCycleSeconds = 1.0;
constexpr double maxCycleSeconds = 86400.0;
constexpr qsizetype maxPathChars = 4096;

using CommandLine::complain;

// Trims, then parses: " 30 " gives 30, while "abc" or "90000" give nullopt.
std::optional<double> parseCycleSeconds(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // The isfinite test is needed because NaN fails both range comparisons and would otherwise
    // slip through.
    if (!ok || !std::isfinite(value) || value < minCycleSeconds || value > maxCycleSeconds)
        return std::nullopt;
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    // The application must exist before parsing, since CommandLine::parse reads
    // QCoreApplication::arguments(), and its name prefixes every complaint.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vostrelo-demo-activity"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves a demo day for Vostrelo on http://127.0.0.1:PORT/api/activity."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Port on 127.0.0.1 to listen on (1-65535, default %1).").arg(defaultPort),
        QStringLiteral("N"));
    const QCommandLineOption fileOption(
        QStringLiteral("file"),
        QStringLiteral(
            "Serve this JSON file instead of the moving day; re-read at every request (at most %1 bytes).")
            .arg(DemoActivityService::maxFileBytes),
        QStringLiteral("PATH"));
    const QCommandLineOption cycleOption(
        QStringLiteral("cycle-seconds"),
        QStringLiteral("Seconds the moving day spends in each stage (%1-%2, default %3).")
            .arg(minCycleSeconds)
            .arg(maxCycleSeconds)
            .arg(DemoActivityService::defaultCycleSeconds),
        QStringLiteral("S"));
    parser.addOption(portOption);
    parser.addOption(fileOption);
    parser.addOption(cycleOption);

    // Each of these three options may be given at most once; repeats, stray arguments or unknown
    // options exit with code 2.
    if (!CommandLine::parse(parser, helpOption, {&portOption, &fileOption, &cycleOption}))
        return exitUsage;

    quint16 port = defaultPort;
    if (parser.isSet(portOption)) {
        // Zero is refused here because the help text promises ports 1 to 65535.
        const auto parsed = CommandLine::parsePort(parser.value(portOption), false);
        if (!parsed) {
            complain(QStringLiteral("--port must be a whole number from 1 to 65535, not \"%1\"")
                         .arg(parser.value(portOption)));
            return exitUsage;
        }
        port = *parsed;
    }

    // Created before the options are read so the setters below can configure it; listening comes
    // last.
    DemoActivityService service;

    if (parser.isSet(cycleOption)) {
        const auto parsed = parseCycleSeconds(parser.value(cycleOption));
        if (!parsed) {
            complain(QStringLiteral("--cycle-seconds must be a number from %1 to %2, not \"%3\"")
                         .arg(minCycleSeconds)
                         .arg(maxCycleSeconds)
                         .arg(parser.value(cycleOption)));
            return exitUsage;
        }
        service.setCycleSeconds(*parsed);
    }

    if (parser.isSet(fileOption)) {
        const QString path = parser.value(fileOption);
        // An empty path or one longer than 4096 characters is refused.
        if (path.isEmpty() || path.size() > maxPathChars) {
            complain(QStringLiteral("--file needs a path of 1 to %1 characters").arg(maxPathChars));
            return exitUsage;
        }
        // Checked once here to catch a mistyped path; after that the file may change or vanish, and
        // requests then get a 500 until it is back.
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable()) {
            complain(QStringLiteral("--file \"%1\" is not a readable regular file").arg(path));
            return exitUsage;
        }
        // 1048576 bytes passes, and one byte more exits with code 2.
        if (info.size() > DemoActivityService::maxFileBytes) {
            complain(QStringLiteral("--file \"%1\" is larger than %2 bytes")
                         .arg(path)
                         .arg(DemoActivityService::maxFileBytes));
            return exitUsage;
        }
        service.setFile(path);
    }

    // A failure here is reported with errno as left by socketpair or sigaction.
    if (!quitOnTerminationSignals(app)) {
        complain(QStringLiteral("cannot install signal handlers: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return exitFailure;
    }

    // listen() also restarts the moving day's clock, so the first stage begins when the service
    // starts listening.
    if (!service.listen(port)) {
        complain(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(service.errorString()));
        return exitFailure;
    }

    std::printf("Demo activity service on %s\n", qPrintable(service.url().toString()));
    // When stdout is a pipe it is block-buffered, so the flush lets a parent process see the URL
    // at once.
    std::fflush(stdout);
    // Runs until a termination signal calls quit(), then returns the loop's exit code.
    return app.exec();
}
