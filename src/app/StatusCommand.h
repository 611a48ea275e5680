#pragma once

#include "platform/Endpoints.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// `vostrelo status [--json | --waybar]`: today's headline and time against the limit, for scripts
// and status bars. The running copy answers over the session bus; without one, the local activity
// service is read once. No display is needed.
namespace StatusCommand {

enum ExitCode { ok = 0, noDay = 1, usage = 2 };

struct Outcome {
    int code = ok;
    QByteArray out;
    QByteArray err;
};

// True when `arguments` (the program's, its name first) ask for the status command.
bool wanted(int argc, char** argv);

// Runs the command for `arguments` (the program's name first, then "status" and its options).
QCoro::Task<Outcome> run(QStringList arguments, Endpoints endpoints, QDBusConnection bus,
                         QNetworkAccessManager& network);

// The whole command as the program's main runs it.
int main(int argc, char** argv);

} // namespace StatusCommand
