#pragma once

#include "activityd/ActivitydConfig.h"

#include <QObject>
#include <QString>

class QFileSystemWatcher;

// The settings file, followed while the service runs: an edit takes effect without a restart.
// Editors often replace the file rather than write it in place, so the folder is watched too.
class ConfigFile : public QObject {
    Q_OBJECT
public:
    explicit ConfigFile(QString path, QObject* parent = nullptr);

    // Reads the file now; throws ActivitydConfig::Error.
    ActivitydConfig load() const { return ActivitydConfig::load(m_path); }
    const QString& path() const { return m_path; }

Q_SIGNALS:
    // The file changed and holds valid settings that differ from the last ones seen.
    void changed(const ActivitydConfig& config);
    // The file changed and cannot be used; the settings in force stay as they were.
    void refused(const QString& sentence);

private:
    void reload();
    void watch();

    QString m_path;
    QFileSystemWatcher* m_watcher;
    QByteArray m_last;
};
