/*
 * Keeps the day's tool snapshots up to date by running LogScanner on its own thread and answering
 * every request from the latest report. start launches the thread and the first scan; each report
 * in onScanned replaces m_tools and resets the file watcher to the paths the scanner names. A
 * watched change goes through requestScan, which waits rescanDelaySeconds on the Clock, and
 * m_running, m_pending and m_dirty together keep at most one scan running and at most one waiting.
 * day and document compute the answer from the stored snapshots and the current time on each call.
 */
#include "ActivityService.h"

#include "activityd/ActivityDay.h"
#include "activityd/ActivityDocument.h"
#include "activityd/LogScanner.h"
#include "platform/Clock.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>

ActivityService::ActivityService(Clock& clock, ActivitydConfig config, std::vector<LogSource> sources,
                                 QTimeZone zone, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_config(config)
    , m_zone(std::move(zone))
    , m_watcher(new QFileSystemWatcher(this))
{
    // ToolSnapshots crosses threads in the queued scanned signal, which needs the type registered.
    qRegisterMetaType<ToolSnapshots>();
    // Until the first scan reports, every tool that has a folder is "scanning".
    for (const LogSource& s : sources) {
        // One empty snapshot per source, added on the first of its roots that exists; tools with
        // no folder at all stay out.
        for (const QString& root : s.roots) {
            if (QFileInfo::exists(root)) {
                ToolSnapshot snapshot;
                snapshot.client = s.client;
                m_tools.push_back(std::move(snapshot));
                break;
            }
        }
    }
    m_scanner = new LogScanner(sources);
    m_scanner->moveToThread(&m_thread);
    // Once moved, the scanner lives on m_thread and is deleted there when the thread ends.
    connect(&m_thread, &QThread::finished, m_scanner, &QObject::deleteLater);
    connect(m_scanner, &LogScanner::scanned, this, &ActivityService::onScanned);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &ActivityService::requestScan);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &ActivityService::requestScan);
    m_thread.setObjectName(QStringLiteral("activityd-scanner"));
}

ActivityService::~ActivityService()
{
    if (m_pending)
        m_pending->cancel();
    m_thread.quit();
    m_thread.wait();
    // A thread that never ran never emits finished, so the deleteLater above would never fire and
    // the scanner is deleted here.
    if (!m_thread.isRunning() && !m_thread.isFinished())
        delete m_scanner; // never started
}

void ActivityService::start()
{
    if (!m_config.enabled || m_started)
        return;
    m_started = true;
    m_thread.start(QThread::LowPriority);
    runScan();
}

void ActivityService::setConfig(const ActivitydConfig& config)
{
    // start ignores the call when already started or when tracking is still off.
    m_config = config;
    // Switched on after starting with tracking off: the logs have not been read yet.
    start();
}

void ActivityService::requestScan()
{
    if (!m_started)
        return;
    // Changes during a scan or during the delay only set m_dirty; onScanned turns that into one
    // more request, so a burst of changes costs at most one extra scan.
    if (m_running || m_pending) {
        m_dirty = true;
        return;
    }
    m_pending = m_clock.startSleep(Clock::seconds(rescanDelaySeconds));
    connect(m_pending.get(), &Sleep::finished, this, [this] {
        // Also reached when the destructor cancels the wait; a cancelled wait must not start a
        // scan.
        const bool cancelled = m_pending && m_pending->wasCancelled();
        m_pending.reset();
        if (!cancelled)
            runScan();
    });
}

void ActivityService::runScan()
{
    m_running = true;
    // Cleared before the scan so only changes seen while it runs ask for another.
    m_dirty = false;
    const QDateTime now = m_clock.now();
    // Queued because the scanner lives on another thread; scan runs there and reports back through
    // scanned.
    QMetaObject::invokeMethod(m_scanner, "scan", Qt::QueuedConnection,
                              Q_ARG(qint64, ActivityDay::windowStartMs(now, m_zone)),
                              Q_ARG(double, static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0));
}

void ActivityService::onScanned(ToolSnapshots tools, QStringList watch)
{
    m_tools = std::move(tools);
    m_running = false;
    ++m_scans;

    const QSet<QString> wanted(watch.cbegin(), watch.cend());
    QStringList stale;
    // Drops watched paths the report no longer names, then reads the watcher's list again so a
    // path removed and named again is added back.
    for (const QString& p : m_watcher->files() + m_watcher->directories()) {
        if (!wanted.contains(p))
            stale << p;
    }
    if (!stale.isEmpty())
        m_watcher->removePaths(stale);
    QStringList fresh;
    const QStringList current = m_watcher->files() + m_watcher->directories();
    const QSet<QString> have(current.cbegin(), current.cend());
    for (const QString& p : watch) {
        if (!have.contains(p))
            fresh << p;
    }
    if (!fresh.isEmpty())
        m_watcher->addPaths(fresh);

    // The follow-up scan goes through the delay again rather than starting at once.
    if (m_dirty)
        requestScan();
    Q_EMIT scanned();
}

Activity ActivityService::day() const
{
    return ActivityDay::compute(m_tools, m_config, m_clock.now(), m_zone);
}

QByteArray ActivityService::document() const
{
    return ActivityDocument::encode(day());
}
