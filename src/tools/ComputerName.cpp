#include "ComputerName.h"

#include "SettingsFile.h"

#include <QList>
#include <QSysInfo>

namespace {

// One value of a shell-style assignment: "double quoted" with backslash escapes, 'single quoted'
// verbatim, or bare with backslash escapes; pieces may follow each other. Whitespace at the ends
// of bare pieces does not count, as in the shell.
QString unquote(QStringView value)
{
    QString out;
    qsizetype i = 0;
    const qsizetype n = value.size();
    while (i < n) {
        const QChar c = value[i];
        if (c == u'"') {
            for (++i; i < n && value[i] != u'"'; ++i) {
                if (value[i] == u'\\' && i + 1 < n && QStringView(u"\"\\`$").contains(value[i + 1]))
                    ++i;
                out += value[i];
            }
            ++i;
        } else if (c == u'\'') {
            for (++i; i < n && value[i] != u'\''; ++i)
                out += value[i];
            ++i;
        } else {
            if (c == u'\\' && i + 1 < n)
                ++i;
            out += value[i];
            ++i;
        }
    }
    return out.trimmed();
}

} // namespace

std::optional<QString> ComputerName::pretty(const QString& machineInfo)
{
    const SettingsFile::Snapshot file = SettingsFile::read(machineInfo);
    if (file.state != SettingsFile::Snapshot::State::Read)
        return std::nullopt;

    std::optional<QString> name;
    const QString text = QString::fromUtf8(file.bytes);
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0 || line.left(equals).trimmed() != u"PRETTY_HOSTNAME")
            continue;
        // A later assignment wins, as when the file is sourced by a shell.
        name = unquote(line.mid(equals + 1).trimmed());
    }
    if (!name || name->isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> ComputerName::current(const QString& machineInfo)
{
    if (auto name = pretty(machineInfo))
        return name;
    const QString host = QSysInfo::machineHostName().trimmed();
    if (!host.isEmpty())
        return host;
    return std::nullopt;
}
