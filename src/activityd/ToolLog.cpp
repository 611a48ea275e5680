/*
 * Keeps one tool's log files in step with the disk between scans. scan walks each root and picks
 * the wanted files, then uses each file's device, inode and read offset to read only what was
 * appended since the last scan. readAppended splits those bytes into lines, carrying a partial
 * line across chunks and scans, and readLine hands each line to the format's parser and keeps the
 * events inside the window. snapshot then merges the events of all files into one ToolSnapshot,
 * and the watch list is rebuilt on every scan together with the map of files.
 */
#include "ToolLog.h"

#include "activityd/ActivityDay.h"
#include "activityd/ClaudeTranscript.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>

namespace {

// Appended bytes are read at most 1 MiB at a time, so a large backlog is never read in one go.
constexpr qint64 chunkBytes = 1024 * 1024;
// Watching every file of a long history would exhaust the user's inotify watches; folders and the
// files written within the window are what can change.
constexpr int maxWatches = 2048;

// A folder can be listed and entered only with both read and execute permission.
bool readableFolder(const QFileInfo& info)
{
    return info.isDir() && info.isReadable() && info.isExecutable();
}

} // namespace

ToolLog::ToolLog(Format format, QString client, QStringList roots)
    : m_format(format)
    , m_client(std::move(client))
    , m_roots(std::move(roots))
{}

// "x.jsonl" is wanted for the transcript format; the rollout format also needs the rollout-
// prefix, as in "rollout-1.jsonl".
bool ToolLog::wanted(const QString& fileName) const
{
    if (!fileName.endsWith(QLatin1String(".jsonl")))
        return false;
    return m_format == Format::ClaudeTranscript || fileName.startsWith(QLatin1String("rollout-"));
}

void ToolLog::scan(qint64 windowStartMs, double nowSecs)
{
    // Presence, availability and the watch list describe this scan only, so all three start over.
    m_present = false;
    m_unavailable = false;
    m_watch.clear();
    // Files found in this scan, keyed by the path the iterator gives; this map replaces m_files at
    // the end.
    std::map<QString, File> seen;

    for (const QString& root : m_roots) {
        const QFileInfo rootInfo(root);
        if (!rootInfo.exists()) {
            // The tool may be installed later. The nearest folder that exists (the home folder,
            // before the tool's own folder is made) shows the way down to the root appearing,
            // one level at a time.
            QFileInfo ancestor(rootInfo.absolutePath());
            // Climbs until a folder exists or the filesystem root is reached: for the root
            // ~/.codex/sessions with only ~ present, ~ is watched.
            while (!ancestor.exists() && !ancestor.isRoot())
                ancestor = QFileInfo(ancestor.absolutePath());
            if (readableFolder(ancestor) && m_watch.size() < maxWatches)
                m_watch << ancestor.absoluteFilePath();
            continue;
        }
        // A root that exists counts as present even when it can't be read, so the tool still
        // reports, as unavailable.
        m_present = true;
        if (!readableFolder(rootInfo)) {
            m_unavailable = true;
            continue;
        }
        m_watch << rootInfo.absoluteFilePath();
        // Hidden is included so that dot-folders and dot-files under a root are walked too.
        QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isDir()) {
                if (!readableFolder(info))
                    m_unavailable = true;
                else if (m_watch.size() < maxWatches)
                    m_watch << path;
                continue;
            }
            // A path already taken in this scan, as when one root lies inside another, is read
            // only once.
            if (!wanted(info.fileName()) || seen.count(path))
                continue;
            struct stat st {};
            // stat gives the device and inode that identify the file, and a nanosecond
            // modification time. Anything that isn't a regular file, or that vanished since it was
            // listed, is skipped.
            if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            // Example: 12 s and 345678901 ns give 12345 ms.
            const qint64 mtimeMs =
                static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
            auto known = m_files.find(path);
            // Only a file never read before can be skipped this way; a known file is kept even
            // when it is old, so its offset survives.
            if (known == m_files.end() && mtimeMs < windowStartMs)
                continue; // nothing in it can be recent enough to matter
            // The record is moved out of m_files so that it can go into seen under the same path.
            File file = known != m_files.end() ? std::move(known->second) : File{};
            if (known != m_files.end())
                m_files.erase(known);
            // A new record has device and inode 0, so it compares as replaced, takes the file's
            // identity here and starts at offset 0.
            const bool replaced = file.device != static_cast<quint64>(st.st_dev) ||
                                  file.inode != static_cast<quint64>(st.st_ino);
            if (replaced || st.st_size < file.offset) {
                // Rotated, truncated or replaced: what was read before no longer describes it.
                file = File{};
                file.device = static_cast<quint64>(st.st_dev);
                file.inode = static_cast<quint64>(st.st_ino);
            }
            // Reads from the saved offset up to the size that stat reported; an unchanged size
            // reads nothing.
            if (st.st_size > file.offset)
                readAppended(path, file, st.st_size, windowStartMs);
            // Drops the events before the first one at or after the window start, as the window
            // moves forward between scans.
            const auto old = std::find_if(file.events.begin(), file.events.end(),
                                          [&](const LogEvent& e) { return e.ms >= windowStartMs; });
            file.events.erase(file.events.begin(), old);
            // Only files written within the window are watched, and only up to the watch limit.
            if (mtimeMs >= windowStartMs && m_watch.size() < maxWatches)
                m_watch << path;
            seen.emplace(path, std::move(file));
        }
    }
    // Files that disappeared take their events with them.
    m_files = std::move(seen);
    // Recorded after the walk, so it marks the end of this complete scan.
    m_checked = nowSecs;
}

void ToolLog::readAppended(const QString& path, File& file, qint64 size, qint64 windowStartMs)
{
    QFile f(path);
    // On failure the offset stays where it was, so the next scan tries the same bytes again.
    if (!f.open(QIODevice::ReadOnly) || !f.seek(file.offset)) {
        m_unavailable = true;
        return;
    }
    // Read up to the size seen when the scan looked, not to whatever a writer adds meanwhile: the
    // next change notice brings the rest.
    QByteArray chunk;
    while (file.offset < size) {
        chunk = f.read(std::min(chunkBytes, size - file.offset));
        // An empty read, as when the file shrank after stat, ends the loop early; the offset then
        // covers only what was read.
        if (chunk.isEmpty())
            break;
        // The offset moves past the whole chunk before its lines are parsed, so no byte is read
        // twice; an unfinished tail lives on in pending.
        file.offset += chunk.size();
        const std::string_view data(chunk.constData(), static_cast<size_t>(chunk.size()));
        size_t pos = 0;
        while (pos < data.size()) {
            const size_t nl = data.find('\n', pos);
            if (nl == std::string_view::npos) {
                const std::string_view rest = data.substr(pos);
                // A tail with no newline waits in pending for the next chunk or scan. If it would
                // push pending past maxLineBytes, pending is dropped and the rest of the line is
                // skipped until its newline.
                if (file.skipping) {
                    // still inside an over-long line
                } else if (file.pending.size() + static_cast<qsizetype>(rest.size()) > maxLineBytes) {
                    file.pending = QByteArray();
                    file.skipping = true;
                } else {
                    file.pending.append(rest.data(), static_cast<qsizetype>(rest.size()));
                }
                break;
            }
            const std::string_view piece = data.substr(pos, nl - pos);
            pos = nl + 1;
            // The newline that ends a skipped line closes it, so each over-long line gives one
            // warning however many chunks it spanned.
            if (file.skipping) {
                file.skipping = false;
                ++file.warnings;
                continue;
            }
            // A line started in an earlier chunk is completed with this piece and parsed whole:
            // 0.6 MiB left in pending plus a 0.5 MiB piece is parsed as one 1.1 MiB line. A line
            // whose joined length passes the limit is counted as a warning instead.
            if (!file.pending.isEmpty()) {
                if (file.pending.size() + static_cast<qsizetype>(piece.size()) > maxLineBytes) {
                    ++file.warnings;
                } else {
                    file.pending.append(piece.data(), static_cast<qsizetype>(piece.size()));
                    readLine(
                        file,
                        std::string_view(file.pending.constData(), static_cast<size_t>(file.pending.size())),
                        windowStartMs);
                }
                file.pending = QByteArray();
                continue;
            }
            readLine(file, piece, windowStartMs);
        }
    }
    // A read error marks the tool unavailable; the bytes read so far stay counted in the offset.
    if (f.error() != QFileDevice::NoError)
        m_unavailable = true;
}

void ToolLog::readLine(File& file, std::string_view line, qint64 windowStartMs)
{
    // Trailing CR, space and tab are trimmed so that CRLF line ends parse, and a blank line is
    // neither parsed nor counted.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    if (line.empty())
        return;
    // The rollout parser gets this file's own state, which is carried across lines and scans, so
    // each file is read in its own context.
    const ParsedLine parsed = m_format == Format::ClaudeTranscript ? ClaudeTranscript::read(line)
                                                                   : CodexRollout::read(line, file.codex);
    switch (parsed.kind) {
    case ParsedLine::Kind::Unknown:
        ++file.warnings;
        return;
    case ParsedLine::Kind::Ignored:
        return;
    case ParsedLine::Kind::Event:
        // An event older than the window is dropped right away; the line still counts as
        // understood.
        if (parsed.event.ms >= windowStartMs)
            file.events.push_back(parsed.event);
        return;
    }
}

ToolSnapshot ToolLog::snapshot() const
{
    ToolSnapshot s;
    s.client = m_client;
    s.checked = m_checked;
    // Unavailable takes precedence over Ready; Scanning shows only before the first scan sets
    // m_checked.
    s.status = m_unavailable ? ToolSnapshot::Status::Unavailable
               : m_checked   ? ToolSnapshot::Status::Ready
                             : ToolSnapshot::Status::Scanning;
    // The first pass adds up warnings and counts events, so the merged list is allocated once.
    size_t total = 0;
    for (const auto& [path, file] : m_files) {
        s.warnings += file.warnings;
        total += file.events.size();
    }
    s.events.reserve(total);
    for (const auto& [path, file] : m_files)
        s.events.insert(s.events.end(), file.events.begin(), file.events.end());
    // Events from different files arrive here in path order; finish sorts them and builds the runs
    // with the day's idle gap.
    s.finish(ActivityDay::idleGapMs);
    return s;
}
