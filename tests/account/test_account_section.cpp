// The account section against a real Account and the fake hosted service, offscreen.

#include "AccountHarness.h"

#include "account/AccountSection.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace test;

namespace {

// Builds an AccountSection on top of the harness's account and finds its widgets by object name.
class AccountSectionTest : public AccountHarness {
protected:
    void TearDown() override
    {
        // The section holds a reference to *account, so it is destroyed before the harness's own
        // teardown runs.
        section.reset();
        AccountHarness::TearDown();
    }
    // Makes the account only if the test has not already made one, so a test can configure the
    // harness first. open chooses whether the section starts expanded.
    void showSection(bool open = true)
    {
        if (!account)
            makeAccount();
        section = std::make_unique<AccountSection>(*account, QStringLiteral("vostrelo.app"), open);
        section->show();
    }
    QString text(const char* name) const
    {
        // A missing or hidden label reads as "<hidden>", so a single string comparison covers both
        // text and visibility.
        auto* l = section->findChild<QLabel*>(QLatin1String(name));
        return l && l->isVisibleTo(section.get()) ? l->text() : QStringLiteral("<hidden>");
    }
    QPushButton* button(const char* name) const
    {
        return section->findChild<QPushButton*>(QLatin1String(name));
    }
    // Visibility is judged relative to the section, so the answer does not depend on the offscreen
    // window being mapped.
    bool visible(const char* name) const { return button(name)->isVisibleTo(section.get()); }

    std::unique_ptr<AccountSection> section;
};

TEST_F(AccountSectionTest, SignedOutInvitesToSignIn)
{
    showSection();
    EXPECT_EQ(text("accountWho"), QStringLiteral("Sign in"));
    EXPECT_EQ(text("accountText"),
              QStringLiteral("Sign in on vostrelo.app to see Zibb's day from every IDE you've "
                             "connected. New here? You can create your account there."));
    EXPECT_EQ(button("signIn")->text(), QStringLiteral("Sign in with vostrelo.app"));
    EXPECT_FALSE(visible("cancelSignIn"));
    EXPECT_FALSE(visible("signOut"));
    EXPECT_EQ(text("accountProblem"), QStringLiteral("<hidden>"));
    EXPECT_EQ(section->findChild<QToolButton*>(QStringLiteral("accountHeader"))->accessibleName(),
              QStringLiteral("Account, signed out"));
}

TEST_F(AccountSectionTest, WaitingForTheBrowserThenCancel)
{
    // With follow false the fake browser never completes the redirect, so the account stays
    // waiting until the test cancels it.
    browser->follow = false;
    showSection();
    button("signIn")->click();
    ASSERT_TRUE(waitUntil([&] { return account->waitingForBrowser(); }));
    EXPECT_EQ(text("accountText"),
              QStringLiteral("Finish in your browser. Vostrelo signs in here as soon as you're done."));
    EXPECT_EQ(button("signIn")->text(), QStringLiteral("Waiting for browser\u2026"));
    EXPECT_FALSE(button("signIn")->isEnabled());
    ASSERT_TRUE(visible("cancelSignIn"));

    button("cancelSignIn")->click();
    ASSERT_TRUE(waitUntil([&] { return !account->busy(); }));
    EXPECT_TRUE(button("signIn")->isEnabled());
    EXPECT_FALSE(visible("cancelSignIn"));
    EXPECT_EQ(text("accountProblem"), QStringLiteral("<hidden>")) << "a cancel shows no sentence";
    // Cancelling must not reopen the browser: exactly one open over the whole flow.
    EXPECT_EQ(browser->opened.size(), 1u);
}

TEST_F(AccountSectionTest, SignedInShowsTheAddressAndSignsOut)
{
    // With no address from the service, the header falls back to "Signed in", and the accessible
    // name repeats that same fallback.
    service.setEmail(QString());
    // Starting closed shows that the body stays hidden until the header is clicked.
    showSection(false);
    test::run(account->signIn());
    ASSERT_TRUE(account->email());
    EXPECT_EQ(text("accountWho"), QStringLiteral("Signed in"));
    EXPECT_EQ(text("accountText"), QStringLiteral("<hidden>")) << "closed: no body";

    section->findChild<QToolButton*>(QStringLiteral("accountHeader"))->click();
    EXPECT_TRUE(section->isOpen());
    EXPECT_EQ(text("accountText"),
              QStringLiteral("Zibb reads your day from every connected IDE, refreshed every 30 seconds."));
    EXPECT_EQ(section->findChild<QToolButton*>(QStringLiteral("accountHeader"))->accessibleName(),
              QStringLiteral("Account, signed in as Signed in"));
    ASSERT_TRUE(visible("signOut"));
    EXPECT_FALSE(visible("signIn"));

    button("signOut")->click();
    ASSERT_TRUE(waitUntil([&] { return !account->email(); }));
    EXPECT_EQ(text("accountWho"), QStringLiteral("Sign in"));
}

TEST_F(AccountSectionTest, ProblemLineShowsTheSentence)
{
    // A server_error from authorize ends the flow as an expired sign-in, matching the redirect
    // rule that any error other than access_denied is signInExpired.
    service.setAuthorizeError(QStringLiteral("server_error"));
    showSection();
    button("signIn")->click();
    ASSERT_TRUE(waitUntil([&] { return !account->busy() && account->problem(); }));
    EXPECT_EQ(text("accountProblem"), QStringLiteral("That sign-in expired. Try again."));
}

} // namespace
