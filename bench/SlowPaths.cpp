// The moments a person waits for: the panel's first frame after a click on the tray icon, the share
// card drawn and encoded, and the settings merge on the largest file it agrees to edit. Prints one
// line per figure, the median of several runs in milliseconds, for scripts/measure-idle.sh.
//
// The panel is measured in a fresh process each run (this program started again with
// --panel-once): the first opening pays for fonts, artwork and styles that nothing has loaded yet.
#include "BusyDay.h"
#include "LargeSettings.h"

#include "account/Account.h"
#include "app/CompanionPanel.h"
#include "devices/DevicesModel.h"
#include "feed/Feed.h"
#include "link/MacSharing.h"
#include "platform/Browser.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Notifier.h"
#include "platform/SecretStore.h"
#include "share/ShareCard.h"
#include "share/ShareExport.h"
#include "updates/UpdateState.h"

#include <DemoActivityService.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using namespace bench;

constexpr int panelRuns = 7;
constexpr int cardRuns = 9;
constexpr int mergeRuns = 15;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double cpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Wall-clock and processor time of one run. On a busy machine the wall clock also counts the
// wait for a core; the processor time says what the work itself costs.
struct Cost {
    double wall = 0;
    double cpu = 0;
};

class Stopwatch {
public:
    Stopwatch()
        : m_cpu(cpuMilliseconds())
    {
        m_wall.start();
    }
    Cost elapsed() const
    {
        return {static_cast<double>(m_wall.nsecsElapsed()) / 1e6, cpuMilliseconds() - m_cpu};
    }

private:
    QElapsedTimer m_wall;
    double m_cpu;
};

Cost median(const std::vector<Cost>& runs)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (const Cost& run : runs) {
        wall.push_back(run.wall);
        cpu.push_back(run.cpu);
    }
    return {median(wall), median(cpu)};
}

Cost worse(const Cost& a, const Cost& b)
{
    return a.wall >= b.wall ? a : b;
}

// The figure on standard output; its processor time beside it on standard error.
void print(const char* name, const Cost& cost)
{
    std::printf("%s %.1f\n", name, cost.wall);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: processor time %.1f ms\n", name, cost.cpu);
}

class QuietNotifier final : public Notifier {
public:
    QCoro::Task<bool> authorized() override { co_return false; }
    QCoro::Task<> requestAuthorization() override { co_return; }
    QCoro::Task<> add(Notification) override { co_return; }
};

class NoBrowser final : public Browser {
public:
    bool open(const QUrl&) override { return false; }
};

// Notes the first paint of any widget in `window`. The panel itself may get none: its opaque
// column covers it. The frame is whole when the event batch that painted returns.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QWidget* window)
        : m_window(window)
    {}
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window)
            painted = true;
        return false;
    }

private:
    QWidget* m_window;
};

bool processUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Signed out, the local service serving a vampire day (the most to show: the night-pass offer,
// three tiles, every section below), built as the program builds its panel.
int panelOnce()
{
    QTemporaryDir home;
    DemoActivityService service;
    if (!home.isValid() || !service.listen())
        return 1;
    const double cycle = DemoActivityService::defaultCycleSeconds;
    service.setResponse(200, DemoActivityService::movingDay(static_cast<qint64>(2.5 * cycle * 1000), cycle,
                                                            QDateTime::currentSecsSinceEpoch()));

    SystemClock clock;
    Defaults defaults(home.filePath(QStringLiteral("defaults.conf")));
    QuietNotifier notifier;
    QNetworkAccessManager network;
    MemorySecretStore secrets;
    NoBrowser browser;
    const Services services{clock, defaults, notifier, network,
                            Endpoints(service.url(), QUrl(QStringLiteral("https://127.0.0.1:9/")),
                                      QUrl(QStringLiteral("https://127.0.0.1:9/")))};
    auto sharing = std::make_unique<MacSharing>(clock, defaults, secrets, false);
    MacSharing* macSharing = sharing.get();
    auto ownedAccount = std::make_unique<Account>(services, secrets, browser, false);
    Account* account = ownedAccount.get();
    auto devices =
        std::make_unique<DevicesModel>(*account, clock, home.path(), home.filePath("Applications"));
    DevicesModel* devicesModel = devices.get();
    Feed feed(services, std::move(ownedAccount), std::move(devices), std::move(sharing), true);
    UpdateState updates;
    if (!processUntil([&] { return feed.activity().has_value(); }, 10'000)) {
        std::fprintf(stderr, "bench_slow_paths: no day from the local service (%d requests): %s\n",
                     service.requestCount(), qPrintable(feed.error()));
        return 1;
    }

    // From the click: the panel made, filled, shown, and its first frame painted.
    const Stopwatch sinceClick;
    CompanionPanel panel(feed, account, QStringLiteral("vostrelo.app"));
    panel.addSections(devicesModel, clock, macSharing);
    panel.addSettingsRows(defaults, notifier, updates, {});
    panel.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    PaintWatch watch(&panel);
    qApp->installEventFilter(&watch);
    panel.show();
    if (!processUntil([&] { return watch.painted; }, 10'000)) {
        std::fprintf(stderr, "bench_slow_paths: the panel was never painted\n");
        return 1;
    }
    const Cost cost = sinceClick.elapsed();
    std::printf("%.3f %.3f\n", cost.wall, cost.cpu);
    return 0;
}

Cost panelFirstPaint(const QString& program)
{
    std::vector<Cost> runs;
    for (int i = 0; i < panelRuns; ++i) {
        QProcess child;
        child.start(program, {QStringLiteral("--panel-once")});
        if (!child.waitForFinished(60'000) || child.exitCode() != 0) {
            std::fprintf(stderr, "bench_slow_paths: the panel run failed: %s\n",
                         child.readAllStandardError().constData());
            std::exit(1);
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        runs.push_back({figures.value(0).toDouble(), figures.value(1).toDouble()});
    }
    return median(runs);
}

Cost shareCard()
{
    const ShareMoment moment = busyDay();
    std::vector<Cost> runs;
    for (int i = 0; i < cardRuns; ++i) {
        const Stopwatch watch;
        const QByteArray png = ShareExport::encode(ShareCard(moment).render());
        runs.push_back(watch.elapsed());
        if (png.isEmpty())
            std::exit(1);
    }
    return median(runs);
}

// `changing`: every run merges another key, so every run writes.
Cost merge(const QString& client, const QByteArray& initial, json (*setup)(char), bool changing)
{
    MergeHome home(client, initial, setup);
    std::vector<Cost> runs;
    for (int i = 0; i < mergeRuns; ++i) {
        const Stopwatch watch;
        const bool wrote = home.update(changing);
        runs.push_back(watch.elapsed());
        if (wrote != changing)
            std::exit(1);
    }
    return median(runs);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--panel-once") == 0)
        return panelOnce();

    print("panel_first_paint_ms", panelFirstPaint(QCoreApplication::applicationFilePath()));
    print("share_card_ms", shareCard());
    const QByteArray settings = largeSettings();
    const QByteArray config = largeConfig();
    print("settings_merge_write_ms", worse(merge(QStringLiteral("claude"), settings, claudeSetup, true),
                                           merge(QStringLiteral("codex"), config, codexSetup, true)));
    print("settings_merge_nowrite_ms", worse(merge(QStringLiteral("claude"), settings, claudeSetup, false),
                                             merge(QStringLiteral("codex"), config, codexSetup, false)));
    return 0;
}
