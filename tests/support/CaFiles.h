#pragma once

#include "platform/CaFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace test {

// Certificate files of every kind a reader of CA files must tell apart, in a folder of their own.
class CaFiles {
public:
    explicit CaFiles(const QByteArray& goodPem)
        : m_good(write(QStringLiteral("good.pem"), goodPem))
        , m_empty(write(QStringLiteral("empty.pem"), "not a certificate\n"))
        , m_huge(write(QStringLiteral("huge.pem"), QByteArray(CaFile::largest + 1, 'A')))
    {}

    // "good", "empty" (no certificate), "huge", "missing", "folder"; anything else: none given.
    QString path(const char* kind) const
    {
        const QLatin1String k(kind);
        if (k == QLatin1String("good"))
            return m_good;
        if (k == QLatin1String("empty"))
            return m_empty;
        if (k == QLatin1String("huge"))
            return m_huge;
        if (k == QLatin1String("missing"))
            return m_dir.filePath(QStringLiteral("nowhere.pem"));
        if (k == QLatin1String("folder"))
            return m_dir.path();
        return QString();
    }

private:
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QTemporaryDir m_dir;
    QString m_good;
    QString m_empty;
    QString m_huge;
};

} // namespace test
