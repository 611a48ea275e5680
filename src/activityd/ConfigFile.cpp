#include "ConfigFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace {

// What the file held, to tell a real edit from a touch or a change elsewhere in the folder.
QByteArray contents(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("\0missing");
    return f.read(64 * 1024 + 1);
}

} // namespace

ConfigFile::ConfigFile(QString path, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_watcher(new QFileSystemWatcher(this))
    , m_last(contents(m_path))
{
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &ConfigFile::reload);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &ConfigFile::reload);
    watch();
}

void ConfigFile::watch()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (QFileInfo(folder).isDir() && !m_watcher->directories().contains(folder))
        m_watcher->addPath(folder);
    if (QFileInfo(m_path).isFile() && !m_watcher->files().contains(m_path))
        m_watcher->addPath(m_path);
}

void ConfigFile::reload()
{
    // A replaced file drops out of the watch list; take the new one on.
    watch();
    const QByteArray now = contents(m_path);
    if (now == m_last)
        return;
    m_last = now;
    try {
        Q_EMIT changed(load());
    } catch (const ActivitydConfig::Error& e) {
        Q_EMIT refused(QString::fromUtf8(e.what()));
    }
}
