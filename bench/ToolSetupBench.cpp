// How long connecting a tool takes on the largest settings files Vostrelo agrees to edit: the silent
// upgrade runs ToolSetup::update for every connected tool after each sync, so the unchanged case
// is the one paid most often.
#include "tools/ToolSetup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using json = nlohmann::json;

QString deviceKey(char fill)
{
    return QStringLiteral("vst_live_abcdefghij23_") + QString(43, QLatin1Char(fill));
}

json claudeSetup(char keyFill)
{
    const json tmpl = json::parse(R"({"settings":{
        "env":{"CLAUDE_CODE_ENABLE_TELEMETRY":"1","OTEL_METRICS_EXPORTER":"otlp","OTEL_LOGS_EXPORTER":"otlp",
               "OTEL_EXPORTER_OTLP_PROTOCOL":"http/json","OTEL_EXPORTER_OTLP_ENDPOINT":"https://ingest.vostrelo.app",
               "OTEL_EXPORTER_OTLP_HEADERS":"Authorization=Bearer {{VOSTRELO_KEY}}"},
        "hooks":{"Stop":[{"hooks":[{"type":"command",
            "command":"curl -fsS https://ingest.vostrelo.app/v1/hooks/stop -H 'Authorization: Bearer {{VOSTRELO_KEY}}'"}]}]},
        "statusLine":{"type":"command","command":"curl -fsS https://api.vostrelo.app/v1/statusline"}}})");
    return ToolSetup::fill(tmpl, deviceKey(keyFill));
}

json codexSetup(char keyFill)
{
    const json tmpl = {{"configToml",
                        "[otel]\nenvironment = \"vostrelo\"\nexporter = { otlp-http = { endpoint = "
                        "\"https://ingest.vostrelo.app/v1/logs\", protocol = \"json\", headers = { "
                        "\"Authorization\" = \"Bearer {{VOSTRELO_KEY}}\" } } }"}};
    return ToolSetup::fill(tmpl, deviceKey(keyFill));
}

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

// A settings.json of the user's own content (per-project permissions, hooks, numbers, unicode)
// that stays just under 1 MiB once merged and pretty-printed.
QByteArray largeSettings()
{
    json doc = {{"model", "opus"}, {"cleanupPeriodDays", 30}};
    for (int i = 0;; ++i) {
        const std::string id = std::to_string(i);
        doc["projects"]["/home/zoë/src/project-" + id] = {
            {"allowedTools", {"Bash(npm run test:*)", "Bash(git diff:*)", "Read(~/.zshrc)"}},
            {"history", {"fix the flaky test in module " + id, "explain the build — ✓"}},
            {"lastCost", 0.1234 * i},
            {"lastDuration", 1'234'567'890'123LL + i},
            {"mcpServers", json::object()},
        };
        if (i % 64 == 0 && doc.dump(2).size() > 1'020'000)
            break;
    }
    return QByteArray::fromStdString(doc.dump(2) + "\n");
}

// A config.toml with many profiles and MCP servers and our exporter table in the middle.
QByteArray largeConfig()
{
    QByteArray text = "model = \"o3\"\napproval_policy = \"on-request\"\n\n";
    for (int i = 0; text.size() < 1'000'000; ++i) {
        if (i == 2000)
            text += "[otel]\nenvironment = \"vostrelo\"\nexporter = \"https://ingest.vostrelo.app/old\"\n\n";
        const QByteArray n = QByteArray::number(i);
        text += "[profiles.p" + n + "]\nmodel = \"o4-mini\"\nmodel_reasoning_effort = \"high\"\n\n";
        text +=
            "[mcp_servers.s" + n + "]\ncommand = \"npx\"\nargs = [\"-y\", \"@acme/server-" + n + "\"]\n\n";
    }
    return text;
}

// `changed`: every call merges a different key, so every call writes; otherwise the file already
// holds the merge and nothing is written.
void run(benchmark::State& state, const QString& client, const QByteArray& initial, json (*setup)(char),
         bool changed)
{
    QTemporaryDir home;
    const QString file = *ToolSetup::file(client, home.path());
    put(file, initial);
    const json first = setup('A');
    const json second = setup('B');
    ToolSetup::update(first, client, home.path());
    state.counters["file_bytes"] = static_cast<double>(QFileInfo(file).size());

    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        const bool wrote = ToolSetup::update(changed && flip ? second : first, client, home.path());
        if (wrote != changed)
            state.SkipWithError("update did not behave as expected");
        benchmark::DoNotOptimize(wrote);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(QFileInfo(file).size()));
}

void ClaudeUnchanged(benchmark::State& state)
{
    run(state, QStringLiteral("claude"), largeSettings(), claudeSetup, false);
}
void ClaudeChanged(benchmark::State& state)
{
    run(state, QStringLiteral("claude"), largeSettings(), claudeSetup, true);
}
void CodexUnchanged(benchmark::State& state)
{
    run(state, QStringLiteral("codex"), largeConfig(), codexSetup, false);
}
void CodexChanged(benchmark::State& state)
{
    run(state, QStringLiteral("codex"), largeConfig(), codexSetup, true);
}

} // namespace

BENCHMARK(ClaudeUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(ClaudeChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(CodexUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(CodexChanged)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
