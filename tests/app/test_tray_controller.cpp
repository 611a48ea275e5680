#include "../feed/FeedHarness.h"

#include "app/CompanionPanel.h"
#include "app/TrayController.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <QTest>

using namespace test;

namespace {

class TrayControllerTest : public FeedHarness {
protected:
    // Every panel the tray builds, as the program's factory would.
    TrayController::PanelFactory factory()
    {
        return [this] {
            ++built;
            return std::make_unique<CompanionPanel>(*feed, nullptr, QString());
        };
    }
    static void settle()
    {
        // The closed panel is deleted on a later turn of the loop.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    int built = 0;
};

} // namespace

TEST_F(TrayControllerTest, ThePanelExistsOnlyWhileItIsOpen)
{
    start();
    TrayController tray(*feed, factory());
    EXPECT_EQ(built, 0) << "nothing is built before the panel is first opened";
    EXPECT_EQ(tray.panel(), nullptr);

    // Closed each way a user closes it: the icon again, Escape, the window's close.
    const std::vector<std::pair<const char*, std::function<void(CompanionPanel*)>>> closings{
        {"icon", [&tray](CompanionPanel*) { tray.togglePanel(); }},
        {"Escape", [](CompanionPanel* panel) { QTest::keyClick(panel, Qt::Key_Escape); }},
        {"close", [](CompanionPanel* panel) { panel->close(); }},
    };
    int opened = 0;
    for (const auto& [how, close] : closings) {
        SCOPED_TRACE(how);
        tray.togglePanel();
        ++opened;
        EXPECT_EQ(built, opened) << "a fresh panel for every opening";
        QPointer<CompanionPanel> panel = tray.panel();
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->isVisible());

        close(panel);
        EXPECT_EQ(tray.panel(), nullptr);
        settle();
        EXPECT_TRUE(panel.isNull()) << "the closed panel is deleted";
    }
}

TEST_F(TrayControllerTest, WithoutATrayThePanelOpensAtOnceAsAWindow)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this desktop has a tray";
    start();
    TrayController tray(*feed, factory());
    tray.show();
    ASSERT_TRUE(tray.panel());
    EXPECT_TRUE(tray.panel()->isVisible());
    EXPECT_EQ(tray.panel()->windowTitle(), QStringLiteral("Vostrelo"));
    EXPECT_EQ(built, 1);
    EXPECT_FALSE(tray.inTray());

    // Closed, the window goes; a second start of the program brings it back.
    tray.panel()->close();
    settle();
    EXPECT_EQ(tray.panel(), nullptr);
    tray.reveal();
    ASSERT_TRUE(tray.panel());
    EXPECT_TRUE(tray.panel()->isVisible());
    EXPECT_EQ(built, 2);
    tray.reveal();
    EXPECT_EQ(built, 2) << "an open window is brought forward, not built again";
}
