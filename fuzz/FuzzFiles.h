#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Files for targets whose parser reads from disk: a private folder, in memory where the system
// has one (so the writers' syncs cost nothing), removed when the run ends.
namespace Fuzz {

QString scratchFolder();
void writeFile(const QString& path, const QByteArray& bytes);
// The file's bytes; none when it does not exist.
std::optional<QByteArray> readFile(const QString& path);

} // namespace Fuzz
