// Only a file that is on disk reaches the desktop's handler; web addresses and folders never do.

#include "platform/DesktopFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DesktopFiles, OpensOnlyARegularFileThatIsThere)
{
    QTemporaryDir dir;
    QFile package(dir.filePath(QStringLiteral("vostrelo_1.4.2_amd64.deb")));
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.close();

    std::vector<QUrl> opened;
    // The opener passes each accepted URL to this callback. Recording the URLs lets each case
    // check that a rejected one never reaches the handler.
    DesktopFiles files([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    const struct {
        const char* name;
        QUrl url;
        bool opens;
    } cases[] = {
        {"the package", QUrl::fromLocalFile(package.fileName()), true},
        {"a file that is gone", QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.deb"))), false},
        {"a folder", QUrl::fromLocalFile(dir.path()), false},
        {"a web page", QUrl(QStringLiteral("https://vostrelo.app/updates/notes")), false},
        {"nothing", QUrl(), false},
    };
    // opened is cleared for each case, so the count of 1 or 0 belongs to that URL alone. A missing
    // file, a directory, an https page and an empty QUrl must all return false without a call.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        EXPECT_EQ(files.open(c.url), c.opens);
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    }

    // No handler started: the caller hears so.
    DesktopFiles nothingStarts([](const QUrl&) { return false; });
    // Even for a regular file that exists, open reports what the handler returned, here false.
    EXPECT_FALSE(nothingStarts.open(QUrl::fromLocalFile(package.fileName())));
}

} // namespace
