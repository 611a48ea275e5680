#pragma once

#include "platform/Clock.h"
#include "platform/RunningCopies.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class Install;

// Keeps one copy of the program running. At launch, before anything else starts, settle() decides
// among the copies already running: the newest build wins, and among equal builds the installed
// one. A copy that gives way asks the survivor to show itself and quits.
class SingleCopy final : public QObject {
    Q_OBJECT
public:
    // One running copy as the rules see it.
    struct Copy {
        // The copy's executable; absent when the bus did not say.
        std::optional<QString> url;
        qint64 build = 0;

        Copy() = default;
        Copy(std::optional<QString> url, const std::optional<QString>& buildText);

        // A whole decimal number with an optional leading "+" or "-"; anything else (absent,
        // empty, other characters, out of range) is 0.
        static qint64 parseBuild(const std::optional<QString>& text);

        friend bool operator==(const Copy&, const Copy&) = default;
    };

    // What settle() does about the copies already running.
    enum class Verdict {
        // No other copy: offer the install with nothing to replace.
        Alone,
        // Every other copy is an older build: this one replaces them.
        ReplaceOlder,
        // Another copy wins: ask it to show itself, and quit.
        RevealAndQuit,
        // Equal builds, and only this one is installed: ask the others to quit, and run.
        AskOthersToQuit,
    };

    static constexpr Clock::Duration quitGrace{5000};
    static constexpr Clock::Duration quitPoll{100};

    // The decision alone, over plain values: `me` against the copies already running.
    static Verdict decide(const Copy& me, const std::vector<Copy>& copies, const QString& home);

    // This build's number, as the build gave it: major * 10000 + minor * 100 + patch.
    static QString thisBuild();

    // Without `install` a copy never offers to install itself (a test's stand-in copy).
    SingleCopy(Clock& clock, RunningCopies& copies, QObject* parent = nullptr);
    SingleCopy(Clock& clock, RunningCopies& copies, Install* install, QObject* parent = nullptr);

    // True when this copy is quitting; the caller then ends the program at once.
    QCoro::Task<bool> settle();
    // Runs `action` whenever a later copy asks this one to show itself.
    void listen(std::function<void()> action);

    // Asks `apps` to quit, waits up to quitGrace with the event loop turning, then kills whichever
    // is still there.
    QCoro::Task<> quit(std::vector<RunningCopies::Other> apps);

private:
    QCoro::Task<bool> offerMove(std::vector<RunningCopies::Other> others);

    Clock& m_clock;
    RunningCopies& m_copies;
    Install* m_install = nullptr;
};
