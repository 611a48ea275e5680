// The update window is built only when the updater first asks for it, shown for that very request,
// and the same window answers every later one.

#include "UpdatesHarness.h"

#include "app/UpdateWindowOnDemand.h"
#include "updates/view/UpdateWindow.h"

#include <QLocale>
#include <QPointer>

namespace {

class UpdateWindowOnDemandTest : public test::UpdatesHarness {
protected:
    void SetUp() override
    {
        // The default locale is set before the harness is built, so the window text matches the
        // English strings asserted below.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        UpdatesHarness::SetUp();
        make();
    }
};

} // namespace

TEST_F(UpdateWindowOnDemandTest, BuiltOnTheFirstRequestShownForItAndKeptForTheNext)
{
    // The on-demand holder exists before the updater starts, so it sees the first request.
    UpdateWindowOnDemand onDemand(*updates, browser);
    updates->start();
    test::settle();
    // Starting alone asks for no window.
    EXPECT_EQ(onDemand.window(), nullptr) << "no window before anything asks for one";

    serveFeed();
    updates->state()->check();
    // The window appears only once the check asks for it; waitUntil lets that request be handled.
    ASSERT_TRUE(test::waitUntil([&] { return onDemand.window() && onDemand.window()->isVisible(); }))
        << "the first request shows the window it built";
    ASSERT_TRUE(test::waitUntil([this] { return updates->phase() == Updates::Phase::Found; }));
    QPointer<UpdateWindow> first = onDemand.window();
    EXPECT_EQ(first->title(), QStringLiteral("Vostrelo 1.4.2 is available"));

    // Closing hides the window; the QPointer shows whether it was deleted.
    first->close();
    EXPECT_FALSE(first->isVisible());
    updates->state()->check();
    // The guard on first fails the wait if the closed window has been deleted rather than kept.
    ASSERT_TRUE(test::waitUntil([&] { return first && first->isVisible(); }))
        << "a later request brings back the same window";
    // The second request reused the first window instead of building another.
    EXPECT_EQ(onDemand.window(), first.data());
}
