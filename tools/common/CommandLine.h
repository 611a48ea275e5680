#pragma once

#include <QString>

#include <initializer_list>
#include <optional>

class QCommandLineOption;
class QCommandLineParser;

// The command-line habits the project's small programs share: errors on standard error prefixed
// with the program's name, exit code 2 for a bad command line.
namespace CommandLine {

constexpr int exitUsage = 2;

// Prints "<application name>: <message>" on standard error.
void complain(const QString& message);
// A port number from 0 (or 1 without `allowZero`) to 65535.
std::optional<quint16> parsePort(const QString& text, bool allowZero);
// Parses the application's arguments. Shows the help and exits for --help; complains and returns
// false for unknown options, positional arguments or an option of `single` given more than once.
bool parse(QCommandLineParser& parser, const QCommandLineOption& help,
           std::initializer_list<const QCommandLineOption*> single);

} // namespace CommandLine
