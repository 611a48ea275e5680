/*
 * Tests the share window: one top-level window that is reused across shares, with a fresh share
 * card view put in it each time, and the rows that send, save or post the card. The fixture gives
 * each test temporary home and runtime folders through environment variables. It installs a
 * ShareDesktop whose bus has no services, which records browser opens in `browser` and local
 * folder opens in `openedLocally`. Each test shows the window and waits in `shownView` for the
 * card's PNG export to finish. It then clicks rows by object name and checks the hint sentence,
 * the files on disk, the clipboard and the URLs opened.
 */
#include "FakeDesktopServices.h"
#include "ShareFixtures.h"
#include "Wait.h"

#include "share/ShareDesktop.h"
#include "share/view/SharePreview.h"
#include "share/view/ShareRow.h"
#include "share/view/ShareView.h"
#include "share/view/ShareWindow.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace sharetest;

namespace {

class ShareWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixes the locale so the expected English sentences and the number formatting in the
        // subtitle match on any machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The view's private folder lives under this runtime folder, which is why
        // AFailedRenderLeavesEveryRowInert can plant a link inside it.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        // Saving goes under this home, so the tests look for Pictures/Vostrelo inside the
        // temporary folder and never touch the real one.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
        // Every ShareWindow call in the tests uses this desktop; TearDown sets it back to null
        // because the desktop is destroyed with the fixture.
        ShareWindow::setDesktop(&desktop);
    }
    void TearDown() override
    {
        if (QWidget* window = ShareWindow::window())
            window->hide();
        ShareWindow::setDesktop(nullptr);
    }

    // Returns the current view only once its export has finished, meaning exported() holds a
    // value, running the event loop until then; it returns null when no view exists.
    ShareView* shownView()
    {
        ShareView* view = ShareWindow::view();
        if (view && !view->exported())
            test::waitUntil([&] { return view->exported().has_value(); });
        return view;
    }

    // The ASSERT only returns from this helper, so when a row is missing the calling test still
    // goes on after the failure is recorded.
    static void click(ShareView* view, const char* row)
    {
        auto* button = view->findChild<ShareRow*>(QLatin1String(row));
        ASSERT_TRUE(button) << row;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QTemporaryDir runtime;
    QTemporaryDir home;
    RecordingBrowser browser;
    // URLs handed to the desktop's local opener, which reports success by returning true.
    std::vector<QUrl> openedLocally;
    // No bus at all, so no desktop service answers and the fallbacks show, whatever fakes another
    // test binary has on the shared test bus at the same time.
    ShareDesktop desktop{browser, QDBusConnection(QStringLiteral("share-window-offline")),
                         [this](const QUrl& url) {
                             openedLocally.push_back(url);
                             return true;
                         }};
};

} // namespace

TEST_F(ShareWindowTest, OneWindowReusedWithAFreshCardEachTime)
{
    ShareWindow::show(day(), QStringLiteral("sleepy"));
    QWidget* window = ShareWindow::window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Share your day"));
    EXPECT_EQ(window->size(), QSize(820, 620));
    EXPECT_TRUE(window->isVisible());
    QPointer<ShareView> first = shownView();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->moment().stage, QStringLiteral("sleepy"));
    EXPECT_EQ(first->findChild<SharePreview*>()->accessibleName(),
              QStringLiteral("Share card preview: Landed it. Logging off."));

    window->hide();
    // Moves the window away from the centre, so the last check shows that the next show centres it
    // again.
    window->move(0, 0);
    ShareWindow::show(day(), QStringLiteral("vampire"));
    EXPECT_EQ(ShareWindow::window(), window);
    EXPECT_TRUE(window->isVisible());
    ShareView* second = shownView();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first.data());
    EXPECT_EQ(second->moment().stage, QStringLiteral("vampire"));
    EXPECT_TRUE(second->hint().isEmpty());
    // The old view only disappears once deferred deletes run, so the QPointer is checked after
    // they are delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the earlier card's view goes away";
    // Centred again on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Allows up to 2 pixels of rounding between the frame's centre and the screen's centre.
    EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 2);
}

TEST_F(ShareWindowTest, ClosedTheWindowGoesWithItsCardAndComesBackOnTheNextShare)
{
    ShareWindow::show(day(), QStringLiteral("sleepy"));
    QPointer<QWidget> closed = ShareWindow::window();
    QPointer<ShareView> card = shownView();
    ASSERT_TRUE(closed && card);
    // close() returns true when the close is accepted; the window and its view are then removed
    // through deferred deletion, as the next lines check.
    EXPECT_TRUE(closed->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    EXPECT_TRUE(card.isNull());
    EXPECT_EQ(ShareWindow::window(), nullptr);
    EXPECT_EQ(ShareWindow::view(), nullptr);

    ShareWindow::show(day(), QStringLiteral("pet"));
    ASSERT_TRUE(ShareWindow::window());
    EXPECT_TRUE(ShareWindow::window()->isVisible());
    ShareView* again = shownView();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->moment().stage, QStringLiteral("pet"));
}

TEST_F(ShareWindowTest, RowsInOrderWithTheWordsOfThisDesktop)
{
    ShareWindow::show(day(), QStringLiteral("pet"));
    ShareView* view = shownView();
    ASSERT_TRUE(view);
    // findChildren yields the rows in the order they are children of the view, which is the order
    // the list below expects.
    QStringList titles;
    for (ShareRow* row : view->findChildren<ShareRow*>())
        titles << row->text();
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Send to phone"), QStringLiteral("Save to Pictures"),
                           QStringLiteral("Instagram"), QStringLiteral("LinkedIn"),
                           QStringLiteral("Facebook"), QStringLiteral("X"), QStringLiteral("More\u2026")}));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("subtitle"))->text(),
              QStringLiteral("A 1080 \u00d7 1350 card, sized for feeds."));
}

TEST_F(ShareWindowTest, SaveToPicturesSavesAndRevealsTheFile)
{
    ShareWindow::show(day(), QStringLiteral("pet"));
    ShareView* view = shownView();
    ASSERT_TRUE(view && view->exported());
    click(view, "save");
    // The hint is set during the click itself, but opening the folder happens later, so that part
    // is waited for.
    EXPECT_EQ(view->hint(), QStringLiteral("Saved to Pictures \u203a Vostrelo."));
    const QString saved = home.path() + QStringLiteral("/Pictures/Vostrelo/") + view->moment().fileName();
    EXPECT_TRUE(QFileInfo::exists(saved));
    // No file manager on this bus: its folder opens instead.
    ASSERT_TRUE(test::waitUntil([&] { return !openedLocally.empty(); }));
    EXPECT_EQ(openedLocally.front(), QUrl::fromLocalFile(QFileInfo(saved).absolutePath()));
}

TEST_F(ShareWindowTest, EachNetworkCopiesOrSavesOpensItsPageAndSaysWhatNext)
{
    ShareWindow::show(day(), QStringLiteral("pet"));
    ShareView* view = shownView();
    ASSERT_TRUE(view && view->exported());
    struct Row {
        const char* row;
        QUrl page;
        QString hint;
        bool copies;
    };
    // `copies` says whether the clipboard ends up holding exactly the exported PNG bytes;
    // Instagram saves to Pictures instead of copying.
    const std::vector<Row> rows{
        {"instagram", QUrl(QStringLiteral("https://www.instagram.com/")),
         QStringLiteral(
             "Saved to Pictures \u203a Vostrelo. On Instagram choose Create, then drag the card in. For "
             "Stories, send it to your phone."),
         false},
        {"linkedin", QUrl(QStringLiteral("https://www.linkedin.com/feed/")),
         QStringLiteral("Card copied. Click Start a post on LinkedIn and paste with Ctrl+V."), true},
        {"facebook", QUrl(QStringLiteral("https://www.facebook.com/")),
         QStringLiteral("Card copied. Click What's on your mind? on Facebook and paste with Ctrl+V."), true},
        {"x", ShareDesktop::xPost(QUrl(QStringLiteral("https://vostrelo.app"))),
         QStringLiteral("Card copied. Paste it into the post with Ctrl+V."), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.row);
        // Clears the clipboard and the browser record before each row, so every row's result is
        // judged on its own.
        QGuiApplication::clipboard()->clear();
        browser.opened.clear();
        click(view, row.row);
        EXPECT_EQ(view->hint(), row.hint);
        ASSERT_EQ(browser.opened.size(), 1u);
        EXPECT_EQ(browser.opened.front(), row.page);
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        // A missing MIME object and different bytes both count as "not copied", and either must
        // agree with `copies`.
        EXPECT_EQ(mime && mime->data(QStringLiteral("image/png")) == view->exported()->data, row.copies);
    }
}

TEST_F(ShareWindowTest, WithoutAPhoneBridgeTheRowSaysSo)
{
    ShareWindow::show(day(), QStringLiteral("pet"));
    ShareView* view = shownView();
    ASSERT_TRUE(view && view->exported());
    click(view, "airDrop");
    // The phone row finds out asynchronously that no bridge exists, so the test waits for a hint
    // to appear.
    ASSERT_TRUE(test::waitUntil([&] { return !view->hint().isEmpty(); }));
    EXPECT_EQ(view->hint(), QStringLiteral("Phone sharing isn't available on this computer."));
    EXPECT_TRUE(browser.opened.empty());
}

TEST_F(ShareWindowTest, SaveFailureShowsItsSentenceAndOpensNothing)
{
    ShareWindow::show(day(), QStringLiteral("pet"));
    ShareView* view = shownView();
    ASSERT_TRUE(view && view->exported());
    // A plain file named Pictures stops the Pictures/Vostrelo folder from being created, so every
    // save fails.
    QFile blocker(home.path() + QStringLiteral("/Pictures"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Instagram saves before it opens its page, so its save fails the same way and it gives the
    // same sentence.
    for (const char* row : {"save", "instagram"}) {
        SCOPED_TRACE(row);
        click(view, row);
        EXPECT_EQ(view->hint(), QStringLiteral("Couldn't save the image to Pictures."));
    }
    // Lets any queued open run first, so an open the failed save should not have made would be
    // seen.
    test::settle();
    EXPECT_TRUE(browser.opened.empty());
    EXPECT_TRUE(openedLocally.empty());
}

TEST_F(ShareWindowTest, RowsDoNothingUntilThePngExists)
{
    // A view never shown has not written its PNG.
    ShareView view(ShareMoment(day(), QStringLiteral("pet"), QDateTime::currentDateTime()), desktop);
    ASSERT_FALSE(view.exported());
    // Covers all seven rows, including the phone row and More, none of which may act before the
    // PNG exists.
    for (const char* row : {"airDrop", "save", "instagram", "linkedin", "facebook", "x", "more"})
        click(&view, row);
    test::settle();
    EXPECT_TRUE(view.hint().isEmpty());
    EXPECT_TRUE(browser.opened.empty());
    EXPECT_TRUE(openedLocally.empty());
    // Not even the target folder is created.
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/Pictures/Vostrelo")));
}

TEST_F(ShareWindowTest, AFailedRenderLeavesEveryRowInert)
{
    // Another user's link where the private folder would be: nothing is written.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.path() + QStringLiteral("/vostrelo-share")));
    ShareView view(ShareMoment(day(), QStringLiteral("pet"), QDateTime::currentDateTime()), desktop);
    QSignalSpy finished(&view, &ShareView::exportFinished);
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    // The first argument of the single exportFinished emission is false, meaning the render
    // failed.
    EXPECT_EQ(finished.front().front(), QVariant(false));
    click(&view, "save");
    click(&view, "linkedin");
    EXPECT_TRUE(view.hint().isEmpty());
    EXPECT_TRUE(browser.opened.empty());
}
