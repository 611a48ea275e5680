/*
 * Implements the status command. It reads the arguments to choose an output form, asks a running
 * copy for its report over the session bus, and otherwise reads the local activity service once
 * and builds the report itself. Every path ends in an Outcome that holds the exit code and the
 * bytes for stdout and stderr. main runs the coroutine inside a Qt event loop, writes both buffers
 * only after it finishes, and returns the code.
 */
#include "StatusCommand.h"

#include "app/StatusReport.h"
#include "app/StatusService.h"
#include "feed/LocalActivityReader.h"
#include "platform/RunningCopies.h"
#include "platform/StrictJson.h"
#include "platform/Tasks.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QNetworkAccessManager>

#include <qcoro/qcorodbuspendingcall.h>

#include <cstdio>
#include <cstring>

namespace StatusCommand {

namespace {

enum class Form { Text, Json, Waybar };

// How long the bus call may wait for the running copy before the command falls back to reading the
// service itself.
constexpr int callTimeoutMs = 3000;

const QByteArray usageText = "Usage: vostrelo status [--json | --waybar]\n"
                             "Prints today's headline and time against the limit.\n"
                             "  --json    a JSON object: stage, minutes, limit, tokens, source, updatedAt,\n"
                             "            stale, headline, error\n"
                             "  --waybar  the object waybar's custom module reads (return-type json)\n"
                             "Exit status: 0 a day, 1 no day, 2 usage.\n";

QByteArray render(const StatusReport& report, Form form)
{
    switch (form) {
    case Form::Json:
        return report.json() + '\n';
    case Form::Waybar:
        return report.waybar() + '\n';
    case Form::Text:
        break;
    }
    return report.text().toUtf8() + '\n';
}

Outcome finish(const StatusReport& report, Form form)
{
    // The exit code depends only on whether the report carries a day, so a stale day still exits
    // ok.
    return Outcome{report.day ? ok : noDay, render(report, form), QByteArray()};
}

} // namespace

bool wanted(int argc, char** argv)
{
    // Only the first argument is checked here; the options after it are left for run to judge.
    return argc >= 2 && std::strcmp(argv[1], "status") == 0;
}

QCoro::Task<Outcome> run(QStringList arguments, Endpoints endpoints, QDBusConnection bus,
                         QNetworkAccessManager& network)
{
    // 1. The form asked for; anything else is a usage error.
    Form form = Form::Text;
    // More than one option is a usage error. For example, "vostrelo status --json --waybar" has
    // four arguments.
    if (arguments.size() > 3 || arguments.value(1) != QLatin1String("status"))
        co_return Outcome{usage, QByteArray(), usageText};
    if (arguments.size() == 3) {
        const QString option = arguments.at(2);
        if (option == QLatin1String("--json"))
            form = Form::Json;
        else if (option == QLatin1String("--waybar"))
            form = Form::Waybar;
        else if (option == QLatin1String("--help") || option == QLatin1String("-h"))
            co_return Outcome{ok, usageText, QByteArray()};
        else
            co_return Outcome{usage, QByteArray(),
                              "vostrelo: unknown option " + option.toUtf8() + "\n" + usageText};
    }

    // 2. The running copy, when there is one: it knows the signed-in day too.
    if (bus.isConnected()) {
        QDBusMessage get = QDBusMessage::createMethodCall(RunningCopies::service, StatusService::path,
                                                          StatusService::interface, QStringLiteral("Get"));
        // With auto-start off, the bus does not launch a copy to answer. When none is running, the
        // call returns an error and the code goes on to the local read.
        get.setAutoStartService(false);
        const QDBusPendingCall pending = bus.asyncCall(get, callTimeoutMs);
        const QDBusPendingReply<QString> reply = co_await pending;
        if (!reply.isError()) {
            try {
                // A reply that fails to parse is not retried locally: the command stops with no
                // day and a message on stderr.
                co_return finish(StatusReport::parse(reply.value().toUtf8()), form);
            } catch (const StrictJson::Error&) {
                co_return Outcome{
                    noDay, QByteArray(),
                    "vostrelo: The running Vostrelo answered in a form this version can't read. "
                    "Update Vostrelo.\n"};
            }
        }
        // No copy on the bus, or one still starting: read the service ourselves.
    }

    // 3. Once from the local activity service.
    auto read = LocalActivityReader::read(network, endpoints.localActivity());
    const std::optional<Activity> activity = co_await read;
    const QString error =
        activity ? QString()
                 : QStringLiteral("Vostrelo isn't running, and the local activity service at %1 gave no day.")
                       .arg(endpoints.localActivity().toString());
    // The day counts as stale when the service reports it but it is not enabled. It is stamped
    // with the current UTC time only when a day was read.
    const StatusReport report =
        StatusReport::make(activity, Feed::Source::Local, activity && !activity->enabled, error,
                           activity ? std::optional(QDateTime::currentDateTimeUtc()) : std::nullopt);
    Outcome outcome = finish(report, form);
    // Stdout still gets the rendered report, with its error field, so scripts reading JSON see the
    // reason. Stderr gets the same sentence prefixed with the program name.
    if (!activity)
        outcome.err = "vostrelo: " + error.toUtf8() + '\n';
    co_return outcome;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QNetworkAccessManager network;
    Outcome outcome;
    bool done = false;
    detach([](Outcome& out, bool& finished, QNetworkAccessManager& net) -> QCoro::Task<> {
        auto running =
            run(QCoreApplication::arguments(), Endpoints::production(), QDBusConnection::sessionBus(), net);
        out = co_await running;
        finished = true;
        QCoreApplication::quit();
    }(outcome, done, network));
    // When run finishes without ever suspending, as with a usage error or --help, done is already
    // true and the event loop is not entered.
    if (!done)
        app.exec();
    std::fwrite(outcome.out.constData(), 1, size_t(outcome.out.size()), stdout);
    std::fwrite(outcome.err.constData(), 1, size_t(outcome.err.size()), stderr);
    return outcome.code;
}

} // namespace StatusCommand
