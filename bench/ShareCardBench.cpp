// What opening the share window costs before its rows act: the card drawn once (on the GUI thread,
// for the preview) and encoded as PNG (on a worker). The day with the most to draw: three tiles,
// the vampire's dark card.
#include "BusyDay.h"
#include "share/ShareCard.h"
#include "share/ShareExport.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

using bench::busyDay;

void renderCard(benchmark::State& state)
{
    const ShareCard card(busyDay());
    for (auto _ : state)
        benchmark::DoNotOptimize(card.render());
}
BENCHMARK(renderCard)->Unit(benchmark::kMillisecond);

void encodePng(benchmark::State& state)
{
    const QImage image = ShareCard(busyDay()).render();
    for (auto _ : state)
        benchmark::DoNotOptimize(ShareExport::encode(image));
}
BENCHMARK(encodePng)->Unit(benchmark::kMillisecond);

// Everything ShareExport::png does: render, encode, write into the private folder.
void renderEncodeWrite(benchmark::State& state)
{
    const ShareMoment moment = busyDay();
    for (auto _ : state)
        benchmark::DoNotOptimize(ShareExport::png(moment));
}
BENCHMARK(renderEncodeWrite)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
