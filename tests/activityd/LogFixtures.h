/*
 * Builds single JSONL log lines in the shapes that ClaudeTranscript and CodexRollout parse,
 * filling in times, ids and token counts through QString::arg. Each builder returns one line
 * without a newline. lines() joins lines with a newline after each one. write() creates the parent
 * folders and either replaces a file or appends to it, which the ToolLog tests use to grow a file
 * between scans.
 */
#pragma once

// Log lines in the shapes Claude Code and Codex write, built by hand for the tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace fixture {

// An assistant entry of a Claude Code transcript; the same message id and request id mark the
// copies written while a response streams.
inline QByteArray claudeAssistant(const char* time, const char* messageId, const char* requestId, int input,
                                  int output, int cacheCreation = 0, int cacheRead = 0)
{
    // Placeholders are numbered, not positional: %1 and %2 take the ids, %3 input, %4 output, %5
    // cache creation, %6 cache read and %7 the time. Each arg call fills the lowest remaining
    // number, so the calls must follow that order.
    return QStringLiteral(
               R"({"parentUuid":"p","isSidechain":false,"userType":"external","cwd":"/work","sessionId":"s1",)"
               R"("version":"1.0.98","type":"assistant","message":{"id":"%1","type":"message","role":"assistant",)"
               R"("model":"claude-sonnet-4","content":[{"type":"text","text":"ok"}],"stop_reason":null,)"
               R"("usage":{"input_tokens":%3,"cache_creation_input_tokens":%5,"cache_read_input_tokens":%6,)"
               R"("output_tokens":%4,"service_tier":"standard"}},"requestId":"%2","uuid":"u","timestamp":"%7"})")
        .arg(QLatin1String(messageId), QLatin1String(requestId))
        .arg(input)
        .arg(output)
        .arg(cacheCreation)
        .arg(cacheRead)
        .arg(QLatin1String(time))
        .toUtf8();
}

inline QByteArray claudeUser(const char* time)
{
    return QStringLiteral(R"({"parentUuid":null,"isSidechain":false,"type":"user","message":{"role":"user",)"
                          R"("content":"hello"},"uuid":"u0","timestamp":"%1"})")
        .arg(QLatin1String(time))
        .toUtf8();
}

inline QByteArray claudeSummary()
{
    // This entry has no timestamp member, which is why the readers classify it as Ignored rather
    // than as an event.
    return R"({"type":"summary","summary":"Fixing the build","leafUuid":"u9"})";
}

inline QByteArray codexMeta(const char* time)
{
    // QString::arg replaces every %1, so one time fills both timestamps.
    return QStringLiteral(
               R"({"timestamp":"%1","type":"session_meta","payload":{"id":"0199","timestamp":"%1",)"
               R"("cwd":"/work","originator":"codex_cli_rs","cli_version":"0.46.0"}})")
        .arg(QLatin1String(time))
        .toUtf8();
}

inline QByteArray codexMessage(const char* time)
{
    return QStringLiteral(
               R"({"timestamp":"%1","type":"response_item","payload":{"type":"message","role":"user",)"
               R"("content":[{"type":"input_text","text":"fix it"}]}})")
        .arg(QLatin1String(time))
        .toUtf8();
}

// A token_count event: `lastInput` already includes `lastCached`, as Codex writes it.
inline QByteArray codexTokens(const char* time, int lastInput, int lastCached, int lastOutput,
                              int runningTotal)
{
    // %5 sets the running total_tokens and %6 the last response's total, lastInput + lastOutput,
    // without adding the cached tokens again. For example, 1000, 800 and 50 give 1050. The other
    // running counts stay zero.
    return QStringLiteral(
               R"({"timestamp":"%1","type":"event_msg","payload":{"type":"token_count","info":{)"
               R"("total_token_usage":{"input_tokens":0,"cached_input_tokens":0,"output_tokens":0,)"
               R"("reasoning_output_tokens":0,"total_tokens":%5},)"
               R"("last_token_usage":{"input_tokens":%2,"cached_input_tokens":%3,"output_tokens":%4,)"
               R"("reasoning_output_tokens":0,"total_tokens":%6},"model_context_window":272000},)"
               R"("rate_limits":{"primary":{"used_percent":7.0,"window_minutes":300,"resets_in_seconds":900}}}})")
        .arg(QLatin1String(time))
        .arg(lastInput)
        .arg(lastCached)
        .arg(lastOutput)
        .arg(runningTotal)
        .arg(lastInput + lastOutput)
        .toUtf8();
}

inline QByteArray codexRateLimitsOnly(const char* time)
{
    // info is null: a token_count event that carries rate limits but no usage.
    return QStringLiteral(
               R"({"timestamp":"%1","type":"event_msg","payload":{"type":"token_count","info":null,)"
               R"("rate_limits":{"primary":{"used_percent":7.0,"window_minutes":300}}}})")
        .arg(QLatin1String(time))
        .toUtf8();
}

inline bool write(const QString& path, const QByteArray& bytes, bool append = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ?: binds looser than |, so without append the mode is WriteOnly | Truncate as a whole, which
    // replaces the file.
    if (!f.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure, as does a failed open.
    return f.write(bytes) == bytes.size();
}

inline QByteArray lines(std::initializer_list<QByteArray> list)
{
    QByteArray out;
    // Every line, the last included, ends in a newline, so readers see only complete lines.
    for (const QByteArray& l : list)
        out += l + '\n';
    return out;
}

} // namespace fixture
