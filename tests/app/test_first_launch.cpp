// The welcome note shows on the first launch only, across launches that each open the settings
// afresh, and a launch that ends while the note is up has already recorded it.

#include "app/FirstLaunch.h"
#include "platform/Defaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(FirstLaunchTest, WelcomesOnceAcrossLaunches)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("vostrelo.conf"));

    int shown = 0;
    bool recordedBeforeShowing = false;
    {
        Defaults first(file);
        EXPECT_TRUE(FirstLaunch::welcome(first, [&] {
            ++shown;
            // What a launch that dies right now leaves on disk for the next one.
            QFile onDisk(file);
            recordedBeforeShowing =
                onDisk.open(QIODevice::ReadOnly) && onDisk.readAll().contains("welcomedMenuBar.v1=true");
        }));
    }
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(recordedBeforeShowing);

    Defaults second(file);
    EXPECT_FALSE(FirstLaunch::welcome(second, [&] { ++shown; }));
    EXPECT_EQ(shown, 1);
}

} // namespace
