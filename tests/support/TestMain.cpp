// Shared main for every test binary: a private home and XDG folders, an offscreen Qt platform,
// and the application object the Qt parts need.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#ifndef VOSTRELO_TEST_GUI
#define VOSTRELO_TEST_GUI 0
#endif
#if VOSTRELO_TEST_GUI
#include <QApplication>
#endif

int main(int argc, char** argv)
{
    // No test may touch the real home: everything the program would write goes here.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    const QByteArray h = home.path().toUtf8();
    qputenv("HOME", h);
    qputenv("XDG_CONFIG_HOME", h + "/.config");
    qputenv("XDG_DATA_HOME", h + "/.local/share");
    qputenv("XDG_CACHE_HOME", h + "/.cache");
    qputenv("XDG_STATE_HOME", h + "/.local/state");
    qputenv("QT_QPA_PLATFORM", "offscreen");

    ::testing::InitGoogleTest(&argc, argv);
#if VOSTRELO_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
