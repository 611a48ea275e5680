// vostrelo-activityd: the local activity service. Reads today's AI-assisted coding from the tools'
// own session logs (read-only) and serves it on http://127.0.0.1:3119/api/activity.
#include "activityd/ActivityHttpServer.h"
#include "activityd/ActivityService.h"
#include "activityd/ActivitydConfig.h"
#include "activityd/ConfigFile.h"
#include "activityd/LogSources.h"
#include "platform/Clock.h"

#include "CommandLine.h"
#include "QuitOnSignal.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

using CommandLine::complain;

// Used for runtime failures (settings, signal handlers, listening); bad command-line input returns
// CommandLine::exitUsage instead.
constexpr int exitFailure = 1;
constexpr quint16 defaultPort = 3119;
// Longest --config value accepted; an empty value is refused as well.
constexpr qsizetype maxPathChars = 4096;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vostrelo-activityd"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves today's AI-assisted coding, read from Claude Code and Codex session logs, "
                       "on http://127.0.0.1:PORT/api/activity for Vostrelo."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Port on 127.0.0.1 to listen on (0-65535, 0 picks a free one; default %1).")
            .arg(defaultPort),
        QStringLiteral("N"));
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("Settings file (default %1).").arg(ActivitydConfig::defaultPath()),
        QStringLiteral("PATH"));
    parser.addOption(portOption);
    parser.addOption(configOption);

    // Parse problems end the run with the usage exit code before any settings are read or any port
    // is opened.
    if (!CommandLine::parse(parser, helpOption, {&portOption, &configOption}))
        return CommandLine::exitUsage;

    quint16 port = defaultPort;
    if (parser.isSet(portOption)) {
        // The port text is checked as a whole; on failure the raw value is echoed back in the
        // message.
        const auto parsed = CommandLine::parsePort(parser.value(portOption), true);
        if (!parsed) {
            complain(QStringLiteral("--port must be a whole number from 0 to 65535, not \"%1\"")
                         .arg(parser.value(portOption)));
            return CommandLine::exitUsage;
        }
        port = *parsed;
    }
    QString configPath = ActivitydConfig::defaultPath();
    if (parser.isSet(configOption)) {
        configPath = parser.value(configOption);
        if (configPath.isEmpty() || configPath.size() > maxPathChars) {
            complain(QStringLiteral("--config needs a path of 1 to %1 characters").arg(maxPathChars));
            return CommandLine::exitUsage;
        }
    }

    // Settings are loaded once, before anything starts; a file that fails to load stops the
    // program with exitFailure.
    ConfigFile configFile(configPath);
    ActivitydConfig config;
    try {
        config = configFile.load();
    } catch (const ActivitydConfig::Error& e) {
        complain(QString::fromUtf8(e.what()));
        return exitFailure;
    }

    // Installed before the service and the server exist; on failure the message carries errno's
    // text and the program exits.
    if (!quitOnTerminationSignals(app)) {
        complain(QStringLiteral("cannot install signal handlers: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return exitFailure;
    }

    // One clock is shared by the service and the server; the log sources come from this process's
    // environment and home folder.
    SystemClock clock;
    ActivityService service(clock, config,
                            LogSource::standard(QProcessEnvironment::systemEnvironment(), QDir::homePath()));
    // Each request asks the service for its current document. service is declared first, so it is
    // destroyed after the server that captures it by reference.
    ActivityHttpServer server(clock, [&service] { return service.document(); });
    // Listening comes before service.start(), so a busy port fails at once, before any log scan
    // begins.
    if (!server.listen(port)) {
        if (server.serverError() == QAbstractSocket::AddressInUseError)
            complain(
                QStringLiteral("port %1 on 127.0.0.1 is already in use; is another activity service running?")
                    .arg(port));
        else
            complain(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(server.errorString()));
        return exitFailure;
    }
    service.start();
    // Later edits to the settings file reach the running service through setConfig.
    QObject::connect(&configFile, &ConfigFile::changed, &service, &ActivityService::setConfig);
    // configFile is the context object, so this connection ends with it; a refused file is only
    // reported through complain.
    QObject::connect(&configFile, &ConfigFile::refused, &configFile, [](const QString& sentence) {
        complain(sentence + QStringLiteral(" (keeping the previous settings)"));
    });

    // Prints server.port() rather than port, so with --port 0 the line shows the port that was
    // actually picked.
    std::printf("Activity service on http://127.0.0.1:%u/api/activity\n",
                static_cast<unsigned>(server.port()));
    // Flushed at once, because stdout is block-buffered when it is a pipe or a file, and
    // app.exec() would otherwise hold the line back.
    std::fflush(stdout);
    return app.exec();
}
