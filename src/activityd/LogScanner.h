#pragma once

#include "activityd/LogSources.h"
#include "activityd/ToolSnapshot.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

// Reads the tools' logs. Lives on its own thread so a first scan of a large history never delays
// an answer; everything it learns leaves as one report per scan.
class LogScanner : public QObject {
    Q_OBJECT
public:
    explicit LogScanner(const std::vector<LogSource>& sources, QObject* parent = nullptr);
    ~LogScanner() override;

public Q_SLOTS:
    void scan(qint64 windowStartMs, double nowSecs);

Q_SIGNALS:
    // Only tools with a folder are reported. `watch` lists the folders and files to watch.
    void scanned(ToolSnapshots tools, QStringList watch);

private:
    std::vector<std::unique_ptr<ToolLog>> m_logs;
};
