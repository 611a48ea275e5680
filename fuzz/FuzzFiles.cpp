/*
 * Gives fuzz targets that parse from disk one scratch folder per process, plus helpers to write
 * and read files there; a failed write aborts the run through check.
 */
#include "FuzzFiles.h"

#include "FuzzTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace Fuzz {

QString scratchFolder()
{
    // Made on the first call only; at program exit its QTemporaryDir is destroyed, which removes
    // the folder and its files.
    static const std::unique_ptr<QTemporaryDir> folder = [] {
        const QString memory = QStringLiteral("/dev/shm");
        const QString base = QFileInfo(memory).isWritable() ? memory : QDir::tempPath();
        auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/vostrelo-fuzz-XXXXXX"));
        check(dir->isValid(), "a scratch folder can be made");
        return dir;
    }();
    return folder->path();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Missing parent folders are created first, so nested paths inside the scratch folder can be
    // written directly.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
          "the scratch file can be written");
}

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    // Any file that cannot be opened gives nullopt, not only a missing one.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace Fuzz
