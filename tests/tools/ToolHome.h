#pragma once

// A fresh home folder per test, with the small file helpers the tool tests share.

#include "tools/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace test {

// A well-formed device key with the given 12-character identifier; `fill` picks the secret part.
inline QString deviceKey(const char* id, char fill = 'A')
{
    return QStringLiteral("vst_live_") + QLatin1String(id) + QLatin1Char('_') +
           QString(43, QLatin1Char(fill));
}

inline QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(VOSTRELO_TOOLS_FIXTURES "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

inline nlohmann::json fixtureJson(const char* name)
{
    const QByteArray bytes = fixture(name);
    return nlohmann::json::parse(bytes.cbegin(), bytes.cend());
}

// What stat says about a path; none when it does not exist. Links are not followed.
inline std::optional<struct stat> lstatOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

inline std::optional<struct stat> statOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

inline mode_t modeOf(const QString& path)
{
    const auto st = statOf(path);
    return st ? (st->st_mode & 07777) : 0;
}

class ToolHome {
public:
    ToolHome() { EXPECT_TRUE(m_dir.isValid()); }
    // A home made from a QTemporaryDir template, e.g. on another file system.
    explicit ToolHome(const QString& pattern)
        : m_dir(pattern)
    {
        EXPECT_TRUE(m_dir.isValid()) << qPrintable(pattern);
    }

    QString path() const { return m_dir.path(); }
    QString file(const QString& relative) const { return QDir(path()).filePath(relative); }

    void put(const QString& relative, const QByteArray& bytes,
             std::optional<mode_t> mode = std::nullopt) const
    {
        const QString to = file(relative);
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile f(to);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(to);
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        if (mode) {
            ASSERT_EQ(::chmod(QFile::encodeName(to).constData(), *mode), 0);
        }
    }

    QByteArray get(const QString& relative) const
    {
        QFile f(file(relative));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }

    bool exists(const QString& relative) const { return lstatOf(file(relative)).has_value(); }

    void link(const QString& relative, const QString& target) const
    {
        const QString at = file(relative);
        QDir().mkpath(QFileInfo(at).absolutePath());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    }

    // Temporary files a write left behind anywhere under the home folder.
    QStringList leftovers() const
    {
        QStringList found;
        const QDir root(path());
        const auto walk = [&](auto&& self, const QDir& dir) -> void {
            for (const QFileInfo& entry :
                 dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
                if (entry.isDir() && !entry.isSymLink())
                    self(self, QDir(entry.filePath()));
                else if (entry.fileName().contains(QLatin1String(".vostrelo-")))
                    found << root.relativeFilePath(entry.filePath());
            }
        };
        walk(walk, root);
        return found;
    }

private:
    QTemporaryDir m_dir;
};

// Sets the process umask for one scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : m_old(::umask(mask))
    {}
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// Runs `action` at the moment between a settings file being read and replaced.
class ScopedRace {
public:
    explicit ScopedRace(SettingsFile::RaceHook action) { SettingsFile::setRaceHook(std::move(action)); }
    ~ScopedRace() { SettingsFile::setRaceHook({}); }
};

// Sends the writer down the path it takes on file systems that cannot exchange two names.
class ScopedNoExchange {
public:
    ScopedNoExchange() { SettingsFile::setExchangeDisabledForTests(true); }
    ~ScopedNoExchange() { SettingsFile::setExchangeDisabledForTests(false); }
};

} // namespace test
