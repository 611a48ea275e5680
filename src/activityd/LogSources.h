#pragma once

#include "activityd/ToolLog.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <vector>

// Where each AI tool keeps its session logs.
struct LogSource {
    ToolLog::Format format;
    QString client;
    QStringList roots;

    // Claude Code: $CLAUDE_CONFIG_DIR/projects (a comma-separated list of folders is allowed) when
    // set, else ~/.config/claude/projects and ~/.claude/projects. Codex: sessions and
    // archived_sessions under $CODEX_HOME, else under ~/.codex.
    static std::vector<LogSource> standard(const QProcessEnvironment& env, const QString& home);
};
