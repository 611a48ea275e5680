#pragma once

#include "activityd/CodexRollout.h"
#include "activityd/ToolSnapshot.h"

#include <QString>
#include <QStringList>

#include <map>

// The session logs of one AI tool: which files there are, how far each has been read, and the
// events of the kept window. Only appended bytes are read after the first scan; a file that shrank
// or was replaced is read again from the start. Not thread-safe: one scanning thread owns it.
class ToolLog {
public:
    enum class Format { ClaudeTranscript, CodexRollout };

    // A line longer than this is skipped (and counted) without being kept in memory.
    static constexpr qsizetype maxLineBytes = 8 * 1024 * 1024;

    ToolLog(Format format, QString client, QStringList roots);

    // Brings the log up to date. Events older than `windowStartMs` are dropped, and files not
    // changed since then are not opened; `nowSecs` becomes the scan's "checked" time.
    void scan(qint64 windowStartMs, double nowSecs);
    // Whether any of the tool's folders exists (an absent tool reports nothing).
    bool present() const { return m_present; }
    ToolSnapshot snapshot() const;
    // Folders to watch for new files and recently written files to watch for appends.
    QStringList watchPaths() const { return m_watch; }

private:
    struct File {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 offset = 0;
        QByteArray pending;
        bool skipping = false;
        qint64 warnings = 0;
        CodexRollout::State codex;
        std::vector<LogEvent> events;
    };

    bool wanted(const QString& fileName) const;
    void readAppended(const QString& path, File& file, qint64 size, qint64 windowStartMs);
    void readLine(File& file, std::string_view line, qint64 windowStartMs);

    Format m_format;
    QString m_client;
    QStringList m_roots;
    std::map<QString, File> m_files;
    QStringList m_watch;
    bool m_present = false;
    bool m_unavailable = false;
    std::optional<double> m_checked;
};
