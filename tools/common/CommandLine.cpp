#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

void CommandLine::complain(const QString& message)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(message));
}

std::optional<quint16> CommandLine::parsePort(const QString& text, bool allowZero)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok || value < (allowZero ? 0 : 1) || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

bool CommandLine::parse(QCommandLineParser& parser, const QCommandLineOption& help,
                        std::initializer_list<const QCommandLineOption*> single)
{
    // parse() rather than process(): a bad command line must exit with the usage code, which
    // process() does not use.
    if (!parser.parse(QCoreApplication::arguments())) {
        complain(parser.errorText());
        return false;
    }
    // --help-all comes with addHelpOption(); there are no Qt options worth listing here.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty()) {
        complain(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));
        return false;
    }
    for (const QCommandLineOption* option : single) {
        if (parser.values(*option).size() > 1) {
            complain(QStringLiteral("--%1 given more than once").arg(option->names().constFirst()));
            return false;
        }
    }
    return true;
}
