#pragma once

#include <QtGlobal>

// The feed check's child process: the program's own file started as
//   vostrelo --fetch-update-feed https://HOST/PATH.json
// with the extra certificate authorities to trust as PEM on its standard input (empty: none). It
// GETs the feed under the updater's request rules and writes the raw answer to its standard output.
// The TLS code it loads ends with it, so the tray copy never maps it for a check made once a day.
// It does not read the feed: the parent reads what it prints as it would any answer from the network.
namespace FeedFetchChild {

inline constexpr char argument[] = "--fetch-update-feed";
inline constexpr qsizetype longestUrl = 2048;
inline constexpr qint64 largestCaInput = 256 * 1024;

enum ExitCode {
    // The whole answer of a 200 is on standard output.
    fetched = 0,
    // No usable answer (refused, not 200, cut short, too long); nothing was written.
    unavailable = 1,
    // Arguments or certificates we cannot act on; one line on standard error says which.
    usage = 2,
};

// True when the program was started in the feed mode (`argv[1]` is exactly the argument).
bool wanted(int argc, char** argv);

// Runs the feed mode. Returns the exit code of arguments or certificates it refuses; once it has
// made its request it ends the process itself. Makes its own QCoreApplication, so it must be called
// before any other application object exists.
int main(int argc, char** argv);

} // namespace FeedFetchChild
