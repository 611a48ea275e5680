// The phone section against the real sharing controller: a link server on loopback, an
// in-memory secret store and user defaults in a temporary file, offscreen.
#include "LinkTestSupport.h"
#include "SharedManualClock.h"
#include "link/LinkError.h"
#include "link/LinkKeychain.h"
#include "link/MacSharing.h"
#include "link/view/PairingSection.h"
#include "look/MenuPill.h"
#include "look/Palette.h"
#include "look/PlatformWords.h"
#include "platform/Defaults.h"
#include "platform/SecretStore.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using test::Phone;

// The fixed note expected under the section whenever its body is open.
const QString note = QStringLiteral(
    "Same Wi-Fi, encrypted summaries only. Anyone with the code can read summaries until you revoke it.");

// Builds the real controller as in the controller tests, then places a PairingSection in a
// fixed-width window. The helpers find controls by object name and report hidden controls as
// distinct from empty ones.
class PairingSectionTest : public ::testing::Test {
protected:
    test::SharedManualClock clock;
    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults;
    MemorySecretStore store;
    LinkServer* server = nullptr;
    std::unique_ptr<MacSharing> sharing;
    // The panel's column: 340 points wide with 16 points of padding, on paper.
    std::unique_ptr<QWidget> window;
    // Owned by the window through Qt parenting, so it is destroyed with the window.
    PairingSection* section = nullptr;

    void SetUp() override
    {
        // A fixed locale keeps the literal English sentences compared below stable.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<Defaults>(dir.filePath(QStringLiteral("defaults.conf")));
    }
    void TearDown() override
    {
        // The window, and the section inside it, go before the controller that the section refers
        // to.
        window.reset();
        sharing.reset();
    }

    void makeSharing(bool restore = false)
    {
        sharing = std::make_unique<MacSharing>(clock, *defaults, store, restore, [this] {
            // Always loopback; the recorded server gives phoneWith its port and lets tests check
            // whether the port changed.
            auto s = std::make_unique<LinkServer>(clock, QHostAddress(QHostAddress::LocalHost));
            server = s.get();
            return s;
        });
    }

    // open chooses whether the section starts expanded. If a test has not built its own
    // controller, one is made here with restore off.
    void showSection(bool open = true)
    {
        if (!sharing)
            makeSharing();
        window = std::make_unique<QWidget>();
        // With 16 points of margin on each side, the section itself gets 308 of these 340 points.
        window->setFixedWidth(340);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, Palette::paper());
        window->setPalette(pal);
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(16, 16, 16, 16);
        section = new PairingSection(*sharing, window.get());
        column->addWidget(section);
        // The stretch keeps the section at its natural height at the top instead of spreading it
        // over the window.
        column->addStretch();
        section->setOpen(open);
        window->show();
        settle();
    }
    // Runs events, resizes the window to its new contents, then runs events again so the resized
    // layout is in place before geometry is read.
    void settle()
    {
        test::settle();
        window->adjustSize();
        test::settle();
    }

    QToolButton* header() const { return section->findChild<QToolButton*>(QStringLiteral("pairingHeader")); }
    QPushButton* button(const char* name) const
    {
        return section->findChild<QPushButton*>(QLatin1String(name));
    }
    QTextEdit* codeView() const { return section->findChild<QTextEdit*>(QStringLiteral("pairingCode")); }
    // Visibility is judged relative to the section, and a missing widget counts as not shown.
    bool shown(const QWidget* w) const { return w && w->isVisibleTo(section); }
    QString text(const char* name) const
    {
        auto* l = section->findChild<QLabel*>(QLatin1String(name));
        // A hidden or missing label gives "<hidden>", so an expectation can tell it apart from an
        // empty text.
        return shown(l) ? l->text() : QStringLiteral("<hidden>");
    }
    // The code as the section shows it, or nothing while no code is on screen.
    std::optional<QString> shownCode() const
    {
        if (!shown(codeView()))
            return std::nullopt;
        // Returns the view's plain text, with no breaks from the wrapping.
        return codeView()->toPlainText();
    }
    // The buttons on screen, top to bottom.
    std::vector<QString> visibleButtons() const
    {
        std::vector<QString> out;
        // The names are listed in their top-to-bottom order, and only buttons currently shown are
        // kept.
        for (const char* name : {"startPairing", "copyCode", "hideCode", "showCode", "revokeSharing"})
            if (shown(button(name)))
                out.push_back(button(name)->text());
        return out;
    }
    static QString accessible(QWidget* w, QAccessible::Text t = QAccessible::Name)
    {
        // Reads the text that assistive software sees; a widget with no accessibility interface
        // gives an empty string.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        return iface ? iface->text(t) : QString();
    }

    std::unique_ptr<Phone> phoneWith(const QString& code)
    {
        auto p = std::make_unique<Phone>(LinkCredential::fromCode(code), clock);
        p->connectTo(server->port());
        return p;
    }
};

TEST_F(PairingSectionTest, StatusWordAndHeaderFollowSharing)
{
    showSection(false);
    struct Row {
        const char* name;
        std::function<void()> act;
        QString word;
    };
    std::unique_ptr<Phone> phone;
    // The rows run in order and each builds on the state the one before left, while the section
    // stays closed.
    const std::vector<Row> rows = {
        {"sharing off", [] {}, QStringLiteral("Off")},
        {"on, no phone yet", [&] { sharing->enable(false); }, QStringLiteral("Waiting")},
        {"a phone connected",
         [&] {
             sharing->showCode();
             phone = phoneWith(*sharing->code());
             // An ASSERT inside a lambda only returns from the lambda, so a timeout records a
             // failure and the loop goes on.
             ASSERT_TRUE(test::waitUntil([&] { return sharing->peers() == 1; }));
         },
         QStringLiteral("Connected")},
        {"revoked", [&] { sharing->revoke(); }, QStringLiteral("Off")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        settle();
        EXPECT_EQ(PairingSection::status(*sharing), row.word);
        EXPECT_EQ(text("pairingStatus"), row.word);
        EXPECT_EQ(text("pairingTitle"), QStringLiteral("iPhone"));
        // The header's accessible name joins the title and the current status word.
        EXPECT_EQ(accessible(header()), QStringLiteral("iPhone pairing, ") + row.word);
        EXPECT_EQ(text("pairingDetail"), QStringLiteral("<hidden>")) << "closed: no body";
    }
}

TEST_F(PairingSectionTest, OpeningShowsTheBodyForEachState)
{
    showSection(false);
    // The header's accessible description names what pressing it would do, so it flips once the
    // section opens.
    EXPECT_EQ(accessible(header(), QAccessible::Description), QStringLiteral("Expand"));
    header()->click();
    EXPECT_TRUE(section->isOpen());
    EXPECT_EQ(accessible(header(), QAccessible::Description), QStringLiteral("Collapse"));

    // Off: the server's sentence in this desktop's words, and one way on.
    EXPECT_EQ(text("pairingDetail"), QStringLiteral("Computer sharing is off"));
    // While off, Start pairing is the only button shown.
    EXPECT_EQ(visibleButtons(), std::vector<QString>{QStringLiteral("Start pairing")});
    EXPECT_FALSE(shownCode());
    EXPECT_EQ(text("pairingNote"), note);

    // Start pairing: the code, where to paste it, copy, hide, revoke.
    button("startPairing")->click();
    settle();
    ASSERT_TRUE(sharing->enabled());
    ASSERT_TRUE(shownCode());
    EXPECT_EQ(*shownCode(), *sharing->code());
    // The shown code has the full 84 characters of the stored one.
    EXPECT_EQ(shownCode()->size(), 84);
    EXPECT_EQ(
        text("pairingWhere"),
        QStringLiteral("Paste in Vostrelo on your phone \u2192 Activity \u2192 Connect your computer."));
    EXPECT_EQ(visibleButtons(), (std::vector<QString>{QStringLiteral("Copy code"), QStringLiteral("Hide"),
                                                      QStringLiteral("Stop sharing and revoke access")}));
    ASSERT_TRUE(test::waitUntil([&] { return sharing->detail() == LinkServer::waitingText; }));
    // After the controller reaches the waiting text, the detail label shows this literal sentence.
    EXPECT_EQ(text("pairingDetail"), QStringLiteral("Check local network access in your firewall settings"));
    EXPECT_EQ(text("pairingNote"), note);

    // Hidden: only the way back to it, and revoke.
    button("hideCode")->click();
    settle();
    EXPECT_FALSE(shownCode());
    EXPECT_EQ(visibleButtons(), (std::vector<QString>{QStringLiteral("Show pairing code"),
                                                      QStringLiteral("Stop sharing and revoke access")}));

    header()->click();
    EXPECT_FALSE(section->isOpen());
    // Closing hides the whole body, so no button counts as shown.
    EXPECT_EQ(visibleButtons(), std::vector<QString>{});
}

TEST_F(PairingSectionTest, HideThenShowGivesTheSameCodeWithoutRestartingTheServer)
{
    showSection();
    button("startPairing")->click();
    const QString code = *shownCode();
    // Captured before hiding; the same port afterwards shows the server was not rebuilt.
    const quint16 port = server->port();
    auto phone = phoneWith(code);
    ASSERT_TRUE(test::waitUntil([&] { return sharing->peers() == 1; }));
    settle();
    EXPECT_EQ(text("pairingStatus"), QStringLiteral("Connected"));

    button("hideCode")->click();
    settle();
    EXPECT_FALSE(sharing->code());
    button("showCode")->click();
    settle();
    EXPECT_EQ(shownCode(), code);
    EXPECT_EQ(server->port(), port) << "a restart listens on a new port";
    // Read straight from the store to confirm that hiding and showing did not rewrite the key.
    EXPECT_EQ(LinkKeychain::load(store, MacSharing::role)->code(), code) << "the stored key is untouched";

    // The phone stayed on the link and still receives the day.
    sharing->publish(test::sampleDay());
    ASSERT_TRUE(phone->waitForLines(2));
    EXPECT_FALSE(phone->closed);
    EXPECT_EQ(text("pairingStatus"), QStringLiteral("Connected"));
}

TEST_F(PairingSectionTest, RevokeThenStartGivesANewCode)
{
    showSection();
    button("startPairing")->click();
    const QString first = *shownCode();
    // Copied first, so the final check shows the Copied label does not carry over to a new code.
    button("copyCode")->click();

    store.failRemove = true;
    button("revokeSharing")->click();
    settle();
    EXPECT_FALSE(sharing->enabled());
    EXPECT_FALSE(shownCode());
    EXPECT_EQ(text("pairingStatus"), QStringLiteral("Off"));
    // Extra event rounds give the start's late reports from the server thread time to arrive.
    test::settle(20);
    // The label shows the storage sentence in the words PlatformWords::say gives it.
    EXPECT_EQ(text("pairingDetail"), PlatformWords::say(LinkError::storage().description()))
        << "the start's late report does not overwrite the revoke's";
    EXPECT_EQ(visibleButtons(), std::vector<QString>{QStringLiteral("Start pairing")});

    button("startPairing")->click();
    settle();
    ASSERT_TRUE(shownCode());
    EXPECT_NE(*shownCode(), first) << "even though the old key could not be deleted";
    // A new code starts with the button's unclicked label.
    EXPECT_EQ(button("copyCode")->text(), QStringLiteral("Copy code")) << "the new code was not copied";
}

TEST_F(PairingSectionTest, CopyPutsTheCodeOnTheClipboard)
{
    showSection();
    button("startPairing")->click();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Pre-filled, so the check proves that pressing copy wrote the code.
    clipboard->setText(QStringLiteral("something else"));

    button("copyCode")->click();
    EXPECT_EQ(clipboard->text(), *sharing->code());
    EXPECT_EQ(button("copyCode")->text(), QStringLiteral("Copied"));
    EXPECT_EQ(accessible(button("copyCode")), QStringLiteral("Copied"));

    // What the user selects by hand is the code exactly: no line breaks from the wrapping.
    codeView()->selectAll();
    // Copying a manual selection must give the unbroken code, so fromCode accepts it without
    // throwing.
    codeView()->copy();
    EXPECT_EQ(clipboard->text(), *sharing->code());
    EXPECT_NO_THROW(LinkCredential::fromCode(clipboard->text()));
    // The code view must accept keyboard selection so the code can be copied without a mouse.
    EXPECT_TRUE(codeView()->textInteractionFlags() & Qt::TextSelectableByKeyboard);

    button("hideCode")->click();
    button("showCode")->click();
    settle();
    // Hiding and showing again resets the Copied label to Copy code.
    EXPECT_EQ(button("copyCode")->text(), QStringLiteral("Copy code"));
}

// Sharing restored at start-up keeps the code hidden; showing it reads neither the store nor
// restarts anything.
TEST_F(PairingSectionTest, RestoredSharingShowsTheStoredCodeOnRequest)
{
    const LinkCredential saved = LinkCredential::generate();
    LinkKeychain::save(store, MacSharing::role, saved);
    defaults->setValue(MacSharing::enabledKey, true);
    makeSharing(true);
    showSection();
    ASSERT_TRUE(sharing->enabled());
    EXPECT_EQ(text("pairingStatus"), QStringLiteral("Waiting"));
    EXPECT_FALSE(shownCode());
    EXPECT_EQ(visibleButtons(), (std::vector<QString>{QStringLiteral("Show pairing code"),
                                                      QStringLiteral("Stop sharing and revoke access")}));

    const quint16 port = server->port();
    // With both load and save failing, a successful showCode proves the code comes from what
    // restore already holds and not from a new read of the store.
    store.failLoad = store.failSave = true;
    button("showCode")->click();
    settle();
    EXPECT_EQ(shownCode(), saved.code());
    EXPECT_TRUE(sharing->enabled());
    EXPECT_EQ(server->port(), port);
}

TEST_F(PairingSectionTest, FailedStartStaysOffWithItsSentence)
{
    // Set before the section builds its controller, so saving the new key fails when the start is
    // pressed.
    store.failSave = true;
    showSection();
    button("startPairing")->click();
    settle();
    EXPECT_FALSE(sharing->enabled());
    // The storage failure appears as the keyring sentence in this platform's words.
    EXPECT_EQ(text("pairingDetail"),
              QStringLiteral("Vostrelo could not access its pairing key in the keyring. "
                             "Try again after unlocking your keyring."));
    EXPECT_EQ(visibleButtons(), std::vector<QString>{QStringLiteral("Start pairing")});
    EXPECT_FALSE(shownCode());
}

// The keyboard alone: Tab walks the section top to bottom, skipping what the state hides;
// Space and Enter press the header and the buttons.
TEST_F(PairingSectionTest, KeyboardReachesAndPressesEverything)
{
    showSection(false);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // Focuses the header and then presses Tab, recording each focused widget's name. It stops when
    // focus wraps back to the header, or after 12 steps so a focus loop cannot run forever.
    auto chain = [&] {
        std::vector<QString> names;
        header()->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 12; ++i) {
            QWidget* focused = QApplication::focusWidget();
            // The i > 0 check lets the header itself be recorded as the first entry.
            if (!focused || (i > 0 && focused == header()))
                break;
            names.push_back(focused->objectName());
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        return names;
    };
    EXPECT_EQ(chain(), std::vector<QString>{QStringLiteral("pairingHeader")})
        << "closed: body out of the chain";

    // Space on the focused header opens the section just as a click does.
    QTest::keyClick(header(), Qt::Key_Space);
    EXPECT_TRUE(section->isOpen());
    EXPECT_EQ(chain(),
              (std::vector<QString>{QStringLiteral("pairingHeader"), QStringLiteral("startPairing")}));

    QTest::keyClick(button("startPairing"), Qt::Key_Return);
    settle();
    ASSERT_TRUE(sharing->enabled());
    // The code view sits in the chain so keyboard users can reach and select the code.
    EXPECT_EQ(chain(), (std::vector<QString>{QStringLiteral("pairingHeader"), QStringLiteral("pairingCode"),
                                             QStringLiteral("copyCode"), QStringLiteral("hideCode"),
                                             QStringLiteral("revokeSharing")}));

    QTest::keyClick(button("copyCode"), Qt::Key_Space);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), *sharing->code());
    // The keypad Enter key presses buttons just as Return does.
    QTest::keyClick(button("hideCode"), Qt::Key_Enter);
    settle();
    EXPECT_FALSE(sharing->code());
    EXPECT_EQ(chain(), (std::vector<QString>{QStringLiteral("pairingHeader"), QStringLiteral("showCode"),
                                             QStringLiteral("revokeSharing")}));

    QTest::keyClick(button("revokeSharing"), Qt::Key_Return);
    settle();
    EXPECT_FALSE(sharing->enabled());

    QTest::keyClick(header(), Qt::Key_Return);
    EXPECT_FALSE(section->isOpen());
}

TEST_F(PairingSectionTest, AccessibleNamesForEveryControl)
{
    showSection();
    button("startPairing")->click();
    settle();
    // The code view has its own accessible name, since its text is only the code.
    EXPECT_EQ(accessible(codeView()), QStringLiteral("Pairing code"));
    for (const char* name : {"copyCode", "hideCode", "revokeSharing"}) {
        SCOPED_TRACE(name);
        // Each button's accessible name matches its visible text.
        EXPECT_EQ(accessible(button(name)), button(name)->text());
    }
    button("hideCode")->click();
    EXPECT_EQ(accessible(button("showCode")), QStringLiteral("Show pairing code"));

    // The three that move pairing forward stand out; "Hide" does not.
    for (auto [name, prominent] : {std::pair{"startPairing", true}, std::pair{"showCode", true},
                                   std::pair{"copyCode", true}, std::pair{"hideCode", false}}) {
        SCOPED_TRACE(name);
        // The pills are looked up by the same object names as the buttons.
        auto* pill = section->findChild<MenuPill*>(QLatin1String(name));
        ASSERT_TRUE(pill);
        EXPECT_EQ(pill->isProminent(), prominent);
    }
}

// The phone's own client, given the code exactly as the section shows it, pairs and receives
// the day.
TEST_F(PairingSectionTest, PhonePairsWithTheShownCode)
{
    showSection();
    button("startPairing")->click();
    sharing->publish(test::sampleDay());
    // The code comes straight from the text view, so what is displayed is exactly what pairs.
    auto phone = phoneWith(codeView()->toPlainText());
    ASSERT_TRUE(phone->waitForLines(1));
    EXPECT_TRUE(phone->ready);
    ASSERT_EQ(phone->snapshots.size(), 1u);
    EXPECT_EQ(phone->snapshots[0].minutes, 95.5);
    // The status label updates asynchronously once the peer count changes.
    ASSERT_TRUE(test::waitUntil([&] { return text("pairingStatus") == QStringLiteral("Connected"); }));
    EXPECT_EQ(text("pairingDetail"), LinkServer::connectedText);
}

// Every state in the panel's column: nothing overlaps, no text is cut. With
// VOSTRELO_PREVIEW_DIR set, each state is also written there as a picture to look at.
TEST_F(PairingSectionTest, EveryStateFitsTheColumn)
{
    showSection(false);
    // When the variable is unset or empty, no pictures are saved.
    const QString previews = qEnvironmentVariable("VOSTRELO_PREVIEW_DIR");
    std::unique_ptr<Phone> phone;
    struct Row {
        const char* name;
        std::function<void()> act;
    };
    // The rows are cumulative, and each one moves the section on from the state the previous row
    // left.
    const std::vector<Row> rows = {
        {"closed-off", [] {}},
        {"open-off", [&] { section->setOpen(true); }},
        {"code-shown",
         [&] {
             button("startPairing")->click();
             ASSERT_TRUE(test::waitUntil([&] { return sharing->detail() == LinkServer::waitingText; }));
         }},
        {"copied", [&] { button("copyCode")->click(); }},
        {"connected-hidden",
         [&] {
             phone = phoneWith(*sharing->code());
             ASSERT_TRUE(test::waitUntil([&] { return sharing->peers() == 1; }));
             button("hideCode")->click();
         }},
        {"closed-connected", [&] { section->setOpen(false); }},
        {"failed",
         [&] {
             section->setOpen(true);
             sharing->revoke();
             ASSERT_TRUE(test::waitUntil([&] { return sharing->detail() == LinkServer::offText; }));
             // Set only after the revoke has finished, so that the new start's save fails and
             // leaves the failed state on screen.
             store.failSave = true;
             button("startPairing")->click();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        settle();
        std::vector<QWidget*> seen;
        for (QWidget* w : section->findChildren<QWidget*>()) {
            // Skips hidden widgets and those whose parent has no layout, so only siblings placed
            // by a layout are compared.
            if (!shown(w) || w->parentWidget()->layout() == nullptr)
                continue;
            if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap()) {
                // A wrapped label must be at least as tall as its text needs at its current width;
                // anything shorter would cut off lines.
                EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->objectName().toStdString();
            }
            // Nothing may reach past its parent's right edge inside the fixed-width column.
            EXPECT_LE(w->geometry().right(), w->parentWidget()->width()) << w->objectName().toStdString();
            seen.push_back(w);
        }
        for (QWidget* a : seen) {
            for (QWidget* b : seen) {
                // Only siblings are compared, because a child always lies inside its own parent's
                // area.
                if (a != b && a->parentWidget() == b->parentWidget()) {
                    EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                        << a->objectName().toStdString() << " / " << b->objectName().toStdString();
                }
            }
        }
        if (shown(codeView())) {
            // The code view must be tall enough for its whole wrapped document, so no part of the
            // code is scrolled out of sight.
            EXPECT_GE(codeView()->height(), int(codeView()->document()->size().height()));
        }
        // Each state is saved as a picture named after its row.
        if (!previews.isEmpty())
            window->grab().save(QDir(previews).filePath(QLatin1String(row.name) + QLatin1String(".png")));
    }
}

} // namespace
