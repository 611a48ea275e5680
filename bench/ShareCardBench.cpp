// What opening the share window costs before its rows act: the card drawn once (on the GUI thread,
// for the preview) and encoded as PNG (on a worker). The day with the most to draw: three tiles,
// the vampire's dark card.
#include "share/ShareCard.h"
#include "share/ShareExport.h"

#include <QBuffer>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

ShareMoment busyDay()
{
    ShareMoment moment;
    moment.stage = QStringLiteral("vampire");
    moment.minutes = 187;
    moment.tokens = 1250000;
    moment.date = QDateTime(QDate(2025, 12, 5), QTime(18, 42));
    return moment;
}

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
    for (auto _ : state) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        benchmark::DoNotOptimize(data);
    }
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
