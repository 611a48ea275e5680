// The local activity service's two costs: the first scan of a large log history (MB/s) and the
// work behind one request (the day computed from memory and written as JSON).
//
// VOSTRELO_BENCH_LOG_MB sets the size of the generated history (default 256).
#include "activityd/ActivityDay.h"
#include "activityd/ActivityDocument.h"
#include "activityd/ToolLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

QByteArray claudeLine(const QDateTime& at, int n)
{
    // The 700 characters of padding bring each line close to the size of a real transcript event;
    // the text is built once.
    static const QByteArray text(700, 'x');
    // Each line is one assistant event: %1 appears several times and every occurrence takes n, so
    // ids vary per line.
    return QStringLiteral(
               R"({"parentUuid":"p%1","isSidechain":false,"userType":"external","cwd":"/work/app","sessionId":"s",)"
               R"("version":"1.0.98","type":"assistant","message":{"id":"msg_%1","type":"message","role":"assistant",)"
               R"("model":"claude-sonnet-4","content":[{"type":"text","text":"%2"}],"stop_reason":null,)"
               R"("usage":{"input_tokens":12,"cache_creation_input_tokens":300,"cache_read_input_tokens":4000,)"
               R"("output_tokens":250,"service_tier":"standard"}},"requestId":"req_%1","uuid":"u%1","timestamp":"%3"})")
               .arg(n)
               .arg(QLatin1String(text), at.toString(Qt::ISODateWithMs))
               .toUtf8() +
           '\n';
}

// Writes `megabytes` of transcripts into 64 session files under `root`, events one second apart
// ending now.
qint64 writeHistory(const QString& root, qint64 megabytes)
{
    // Files are filled to equal shares: file f stops once the running total passes target * (f +
    // 1) / files, about 4 MiB each for 256 MiB.
    const qint64 target = megabytes * 1024 * 1024;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    constexpr int files = 64;
    qint64 written = 0;
    int n = 0;
    for (int f = 0; f < files; ++f) {
        // Eight project directories, each holding every eighth session file.
        const QString dir = root + QStringLiteral("/project-%1").arg(f % 8);
        QDir().mkpath(dir);
        QFile file(dir + QStringLiteral("/session-%1.jsonl").arg(f));
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        QByteArray buffer;
        while (written + buffer.size() < target * (f + 1) / files) {
            // Line n is stamped n seconds after a start target / 1000 seconds before now; n runs
            // on across all files.
            buffer += claudeLine(now.addSecs(-(target / 1000) + n), n);
            ++n;
        }
        file.write(buffer);
        written += buffer.size();
    }
    return written;
}

void BM_FirstScan(benchmark::State& state)
{
    const char* env = std::getenv("VOSTRELO_BENCH_LOG_MB");
    // An unset variable gives 256; a non-numeric or non-positive value gives 0 from atoi, raised
    // to 1 by max.
    const qint64 megabytes = env ? std::max(1, std::atoi(env)) : 256;
    QTemporaryDir dir;
    const qint64 bytes = writeHistory(dir.path(), megabytes);
    // The cutoff is computed once, so both iterations scan with the same window.
    const qint64 window = QDateTime::currentDateTimeUtc().addDays(-2).toMSecsSinceEpoch();
    for (auto _ : state) {
        // A fresh ToolLog each iteration makes every run a first scan, with nothing kept from the
        // previous one.
        ToolLog log(ToolLog::Format::ClaudeTranscript, QStringLiteral("claude"), {dir.path()});
        log.scan(window, 0);
        benchmark::DoNotOptimize(log.snapshot().events.size());
    }
    // Throughput counts the bytes generated on disk for each iteration.
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// One request: a heavy day of two tools (an event every 3 s for 10 hours each) computed and written.
void BM_Request(benchmark::State& state)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // A fixed date and hour keep the computed day the same between runs; only the time zone comes
    // from the machine.
    const QDateTime now = QDateTime(QDate(2026, 12, 5), QTime(20, 0), zone);
    ToolSnapshots tools(2);
    for (int t = 0; t < 2; ++t) {
        tools[t].client = t == 0 ? QStringLiteral("claude") : QStringLiteral("codex");
        tools[t].status = ToolSnapshot::Status::Ready;
        tools[t].checked = 1;
        // Ten hours at one event every 3 s gives 12,000 events per tool.
        for (qint64 ms = now.addSecs(-10 * 3600).toMSecsSinceEpoch(); ms < now.toMSecsSinceEpoch();
             ms += 3000)
            tools[t].events.push_back({ms + t * 1500, 100, 0});
        tools[t].finish(ActivityDay::idleGapMs);
    }
    const ActivitydConfig config;
    for (auto _ : state)
        benchmark::DoNotOptimize(ActivityDocument::encode(ActivityDay::compute(tools, config, now, zone)));
    // Reports the event count as a counter, 24,000 for the two tools here.
    state.counters["events"] = static_cast<double>(tools[0].events.size() + tools[1].events.size());
}
BENCHMARK(BM_Request)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
