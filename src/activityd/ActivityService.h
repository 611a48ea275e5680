#pragma once

#include "activityd/ActivitydConfig.h"
#include "activityd/LogSources.h"
#include "activityd/ToolSnapshot.h"
#include "feed/Activity.h"

#include <QObject>
#include <QThread>
#include <QTimeZone>

#include <memory>
#include <vector>

class Clock;
class LogScanner;
class QFileSystemWatcher;
class Sleep;

// Keeps today's day in memory: the scanner thread reads the logs, a file watcher says when they
// change (read again at most once a second), and every request is answered from the last report.
// Idle, nothing wakes: no timer runs unless a watched file or folder has changed.
class ActivityService : public QObject {
    Q_OBJECT
public:
    static constexpr double rescanDelaySeconds = 1.0;

    ActivityService(Clock& clock, ActivitydConfig config, std::vector<LogSource> sources,
                    QTimeZone zone = QTimeZone::systemTimeZone(), QObject* parent = nullptr);
    ~ActivityService() override;

    // Starts the first scan; with tracking switched off nothing is read until it is switched on.
    void start();
    // New settings take effect from the next answer.
    void setConfig(const ActivitydConfig& config);
    // The day as of now.
    Activity day() const;
    QByteArray document() const;
    // Scans finished so far.
    int scans() const { return m_scans; }
    // A change was seen and the next read waits for its delay on the clock.
    bool rescanPending() const { return m_pending != nullptr; }

Q_SIGNALS:
    void scanned();

private:
    void requestScan();
    void runScan();
    void onScanned(ToolSnapshots tools, QStringList watch);

    Clock& m_clock;
    ActivitydConfig m_config;
    QTimeZone m_zone;
    QThread m_thread;
    LogScanner* m_scanner = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;
    std::shared_ptr<Sleep> m_pending;
    ToolSnapshots m_tools;
    bool m_running = false;
    bool m_dirty = false;
    bool m_started = false;
    int m_scans = 0;
};
