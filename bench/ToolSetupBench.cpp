// How long connecting a tool takes on the largest settings files Vostrelo agrees to edit: the silent
// upgrade runs ToolSetup::update for every connected tool after each sync, so the unchanged case
// is the one paid most often.
#include "LargeSettings.h"

#include <benchmark/benchmark.h>

namespace {

using namespace bench;

// `changed`: every call merges a different key, so every call writes; otherwise the file already
// holds the merge and nothing is written.
void run(benchmark::State& state, const QString& client, const QByteArray& initial, json (*setup)(char),
         bool changed)
{
    MergeHome home(client, initial, setup);
    state.counters["file_bytes"] = static_cast<double>(QFileInfo(home.file()).size());
    for (auto _ : state) {
        const bool wrote = home.update(changed);
        if (wrote != changed)
            state.SkipWithError("update did not behave as expected");
        benchmark::DoNotOptimize(wrote);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(QFileInfo(home.file()).size()));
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
