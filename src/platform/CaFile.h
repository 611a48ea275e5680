#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

// Certificate authorities a developer points a build at (a staging update feed, a stand-in hosted
// service): a small regular file holding at least one PEM certificate.
namespace CaFile {

inline constexpr qint64 largest = 256 * 1024;

struct Result {
    QList<QSslCertificate> certificates;
    // Empty when the file was read; else one sentence naming `variable`.
    QString problem;
};

// Reads the file at `path`, which came from the environment variable `variable`.
Result read(const QString& path, const QString& variable);

} // namespace CaFile
