/*
 * Resolves each tool's log folders from environment variables, or from folders under the home
 * folder when they are unset, and normalises every path with QDir::cleanPath.
 */
#include "LogSources.h"

#include <QDir>

std::vector<LogSource> LogSource::standard(const QProcessEnvironment& env, const QString& home)
{
    QStringList claude;
    const QString claudeDirs = env.value(QStringLiteral("CLAUDE_CONFIG_DIR")).trimmed();
    if (!claudeDirs.isEmpty()) {
        // Entries are split on commas, with empty ones dropped and each one trimmed, so "a,,b" and
        // "a, b" both give a/projects and b/projects.
        for (const QString& dir : claudeDirs.split(QLatin1Char(','), Qt::SkipEmptyParts))
            claude << QDir::cleanPath(dir.trimmed() + QStringLiteral("/projects"));
    } else {
        claude << QDir::cleanPath(home + QStringLiteral("/.config/claude/projects"))
               << QDir::cleanPath(home + QStringLiteral("/.claude/projects"));
    }

    // A value that is only spaces counts as unset.
    QString codexHome = env.value(QStringLiteral("CODEX_HOME")).trimmed();
    if (codexHome.isEmpty())
        codexHome = home + QStringLiteral("/.codex");
    const QStringList codex{QDir::cleanPath(codexHome + QStringLiteral("/sessions")),
                            QDir::cleanPath(codexHome + QStringLiteral("/archived_sessions"))};

    return {{ToolLog::Format::ClaudeTranscript, QStringLiteral("claude"), claude},
            {ToolLog::Format::CodexRollout, QStringLiteral("codex"), codex}};
}
