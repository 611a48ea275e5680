/*
 * Reads a PEM certificate file, named in an environment variable, within a size cap, and returns
 * either the certificates or a one-sentence problem.
 */
#include "CaFile.h"

#include <QFile>
#include <QFileInfo>

namespace CaFile {

Result read(const QString& path, const QString& variable)
{
    Result result;
    const QFileInfo info(path);
    if (!info.isFile()) {
        // The path is cut to 500 characters in the message.
        result.problem = QStringLiteral("%1 is not a file: %2").arg(variable, path.left(500));
        return result;
    }
    const QString tooLarge = QStringLiteral("%1 is larger than %2 KiB").arg(variable).arg(largest / 1024);
    if (info.size() > largest) {
        result.problem = tooLarge;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.problem = QStringLiteral("Can't read %1: %2").arg(variable, file.errorString());
        return result;
    }
    // Bounded again: the file may have grown since it was looked at.
    const QByteArray pem = file.read(largest + 1);
    if (pem.size() > largest) {
        result.problem = tooLarge;
        return result;
    }
    result.certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    if (result.certificates.isEmpty())
        result.problem = QStringLiteral("%1 holds no PEM certificate").arg(variable);
    return result;
}

} // namespace CaFile
