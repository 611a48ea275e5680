/*
 * Owns one ToolLog per source, in source order. Each scan refreshes every log, gathers all their
 * watch paths, snapshots only the tools whose folders exist, and emits both lists in one signal.
 */
#include "LogScanner.h"

LogScanner::LogScanner(const std::vector<LogSource>& sources, QObject* parent)
    : QObject(parent)
{
    for (const LogSource& s : sources)
        m_logs.push_back(std::make_unique<ToolLog>(s.format, s.client, s.roots));
}

LogScanner::~LogScanner() = default;

void LogScanner::scan(qint64 windowStartMs, double nowSecs)
{
    ToolSnapshots tools;
    QStringList watch;
    for (const auto& log : m_logs) {
        log->scan(windowStartMs, nowSecs);
        watch << log->watchPaths();
        if (log->present())
            tools.push_back(log->snapshot());
    }
    Q_EMIT scanned(std::move(tools), std::move(watch));
}
