// A stand-in copy of the program: it settles on the session bus exactly as the program does, with
// the build and location it is told to claim, and reports what happens on its standard output.
//   single_copy_peer --build TEXT --location PATH [--ignore-quit]
#include "install/SingleCopy.h"
#include "platform/Clock.h"
#include "platform/RunningCopies.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption build(QStringLiteral("build"), QStringLiteral("Build number text."),
                                   QStringLiteral("TEXT"));
    const QCommandLineOption location(QStringLiteral("location"), QStringLiteral("Claimed executable."),
                                      QStringLiteral("PATH"));
    const QCommandLineOption ignoreQuit(QStringLiteral("ignore-quit"),
                                        QStringLiteral("Ignore quit requests."));
    parser.addOptions({build, location, ignoreQuit});
    if (!parser.parse(QCoreApplication::arguments()) || !parser.isSet(build) || !parser.isSet(location))
        return 2;

    SystemClock clock;
    RunningCopies copies(QDBusConnection::sessionBus(), parser.value(build), parser.value(location));
    SingleCopy single(clock, copies);
    if (QCoro::waitFor(single.settle())) {
        say("quitting");
        return 3;
    }
    single.listen([] { say("revealed"); });
    QObject::connect(&copies, &RunningCopies::quitRequested, &app, [&] {
        say("quit-requested");
        if (!parser.isSet(ignoreQuit))
            QCoreApplication::quit();
    });
    say("running");
    return app.exec();
}
