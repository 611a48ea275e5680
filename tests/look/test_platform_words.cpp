// The platform words: each sentence that names a Mac thing reads the desktop's way off macOS, in
// the same shape; every other text passes untouched.

#include "look/PlatformWords.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

TEST(PlatformWords, SentencesThatChange)
{
    struct Row {
        QString mac;
        QString elsewhere;
    };
    // Each row pairs a sentence as written for the Mac with the sentence expected elsewhere; the
    // table's sentences must all appear here.
    const std::vector<Row> rows = {
        {QStringLiteral("Quit Vostrelo (\u2318Q)"), QStringLiteral("Quit Vostrelo (Ctrl+Q)")},
        {QStringLiteral("Local reports only. Zibb can't see all Mac usage."),
         QStringLiteral("Local reports only. Zibb can't see all usage on this computer.")},
        {QStringLiteral("Signed in, but Keychain didn't save it. You'll sign in again next launch."),
         QStringLiteral("Signed in, but the keyring didn't save it. You'll sign in again next launch.")},
        {QStringLiteral("Signed out, but Keychain still holds the old sign-in."),
         QStringLiteral("Signed out, but the keyring still holds the old sign-in.")},
        {QStringLiteral("Paste the complete pairing code from Vostrelo on your Mac."),
         QStringLiteral("Paste the complete pairing code from Vostrelo on your computer.")},
        {QStringLiteral("Vostrelo could not access its pairing key in Keychain. Try again after unlocking "
                        "your device."),
         QStringLiteral("Vostrelo could not access its pairing key in the keyring. Try again after "
                        "unlocking your keyring.")},
        {QStringLiteral("The Mac sent an unsupported activity summary. Update Vostrelo on both devices."),
         QStringLiteral(
             "The computer sent an unsupported activity summary. Update Vostrelo on both devices.")},
        {QStringLiteral("Check Local Network access in Mac Settings"),
         QStringLiteral("Check local network access in your firewall settings")},
        {QStringLiteral("Mac sharing is off"), QStringLiteral("Computer sharing is off")},
        {QStringLiteral("Paste in Vostrelo on iPhone \u2192 Activity \u2192 Connect your Mac."),
         QStringLiteral("Paste in Vostrelo on your phone \u2192 Activity \u2192 Connect your computer.")},
        {QStringLiteral("Not on this Mac"), QStringLiteral("Not on this computer")},
        {QStringLiteral("This Mac"), QStringLiteral("This computer")},
        {QStringLiteral(
             "Claude Code on this Mac reports to a different Vostrelo account, so Zibb can't see it."),
         QStringLiteral(
             "Claude Code on this computer reports to a different Vostrelo account, so Zibb can't see it.")},
        {QStringLiteral("Codex on this Mac reports to a different Vostrelo account, so Zibb can't see it."),
         QStringLiteral(
             "Codex on this computer reports to a different Vostrelo account, so Zibb can't see it.")},
        {QStringLiteral(
             "Antigravity on this Mac reports to a different Vostrelo account, so Zibb can't see it."),
         QStringLiteral(
             "Antigravity on this computer reports to a different Vostrelo account, so Zibb can't see it.")},
        {QStringLiteral("Writes Vostrelo's settings into Claude Code on this Mac"),
         QStringLiteral("Writes Vostrelo's settings into Claude Code on this computer")},
        {QStringLiteral("Writes Vostrelo's settings into Codex on this Mac"),
         QStringLiteral("Writes Vostrelo's settings into Codex on this computer")},
        {QStringLiteral("Writes Vostrelo's settings into Antigravity on this Mac"),
         QStringLiteral("Writes Vostrelo's settings into Antigravity on this computer")},
        {QStringLiteral("Vostrelo lives in your menu bar. Click the moon at the top right of your screen to "
                        "sign in."),
         QStringLiteral("Vostrelo lives in your tray. Click the moon in the tray to sign in.")},
        {QStringLiteral("Vostrelo is already running. Click the moon at the top right of your screen."),
         QStringLiteral("Vostrelo is already running. Click the moon in the tray.")},
        {QStringLiteral("zzz\u2026 Sign in from the moon in your menu bar so I can see your day."),
         QStringLiteral("zzz\u2026 Sign in from the moon in your tray so I can see your day.")},
        {QStringLiteral("AirDrop to iPhone"), QStringLiteral("Send to phone")},
        {QStringLiteral("AirDrop isn't available on this Mac."),
         QStringLiteral("Phone sharing isn't available on this computer.")},
        {QStringLiteral(
             "Saved to Pictures \u203a Vostrelo. On Instagram choose Create, then drag the card in. "
             "For Stories, AirDrop it to your iPhone."),
         QStringLiteral(
             "Saved to Pictures \u203a Vostrelo. On Instagram choose Create, then drag the card in. "
             "For Stories, send it to your phone.")},
        {QStringLiteral("Card copied. Click Start a post on LinkedIn and paste with \u2318V."),
         QStringLiteral("Card copied. Click Start a post on LinkedIn and paste with Ctrl+V.")},
        {QStringLiteral("Card copied. Click What's on your mind? on Facebook and paste with \u2318V."),
         QStringLiteral("Card copied. Click What's on your mind? on Facebook and paste with Ctrl+V.")},
        {QStringLiteral("Card copied. Paste it into the post with \u2318V."),
         QStringLiteral("Card copied. Paste it into the post with Ctrl+V.")},
        {QStringLiteral("You opened Vostrelo from the disk image. Move it to your Applications folder so it "
                        "keeps running after you eject the disk."),
         QStringLiteral("You opened Vostrelo from a download or a removable disk. Move it to ~/Applications "
                        "so it keeps running after you remove the disk or clear out Downloads.")},
        {QStringLiteral("An older Vostrelo is running. Vostrelo will close it, replace it in your "
                        "Applications folder and start again."),
         QStringLiteral("An older Vostrelo is running. Vostrelo will close it, replace it in ~/Applications "
                        "and start again.")},
        {QStringLiteral("Drag Vostrelo into the Applications folder, then open it from there."),
         QStringLiteral("Drag Vostrelo into ~/Applications, then open it from there.")},
    };
    // Each sentence is checked both ways: sayOffMac converts on any build, while say converts only
    // off macOS.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mac.toStdString());
        // Because sayOffMac ignores the build platform, the off-Mac wording is tested on macOS
        // builds too.
        EXPECT_EQ(PlatformWords::sayOffMac(row.mac), row.elsewhere);
#ifdef Q_OS_MACOS
        // On macOS, say returns the text unchanged.
        EXPECT_EQ(PlatformWords::say(row.mac), row.mac);
#else
        EXPECT_EQ(PlatformWords::say(row.mac), row.elsewhere);
#endif
    }
    // The table's sentence count must equal the row count, so a sentence added to the table
    // without a row here fails.
    EXPECT_EQ(PlatformWords::sentences().size(), rows.size()) << "a sentence in the table is untested";
}

TEST(PlatformWords, EveryOtherTextIsVerbatim)
{
    // Texts that are not whole sentences from the table, including near misses differing only by a
    // full stop, case, a trailing space or missing spaces.
    const std::vector<QString> texts = {
        QString(),
        QStringLiteral("Synced from your IDEs. Zibb can't see all usage."),
        QStringLiteral("Sign in to see your day with Zibb."),
        QStringLiteral("Can't reach Vostrelo. Check your connection."),
        QStringLiteral("Sign in with vostrelo.app"),
        // Only whole sentences change: a sentence that merely contains one stays as it is.
        QStringLiteral("Mac sharing is off."),
        QStringLiteral("mac sharing is off"),
        QStringLiteral("Local reports only. Zibb can't see all Mac usage. "),
        QStringLiteral("MacSharing"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Neither say nor sayOffMac changes these texts, on any platform.
        EXPECT_EQ(PlatformWords::say(text), text);
        EXPECT_EQ(PlatformWords::sayOffMac(text), text);
    }
}

TEST(PlatformWords, NoLinuxSentenceStillNamesTheMac)
{
    // Collects each Mac sentence so a second entry with the same text is caught by a failed
    // insert.
    std::set<QString> seen;
    for (const PlatformWords::Sentence& sentence : PlatformWords::sentences()) {
        const QString elsewhere = sentence.elsewhere.toString();
        SCOPED_TRACE(elsewhere.toStdString());
        // QString::contains is case-sensitive by default here, so these checks look for the words
        // as capitalised; "Mac" also matches inside longer words.
        for (const char* word : {"Mac", "Keychain", "menu bar", "Finder", "AirDrop", "top right", "iPhone",
                                 "disk image", "eject"})
            EXPECT_FALSE(elsewhere.contains(QLatin1String(word))) << word;
        EXPECT_FALSE(elsewhere.contains(QChar(0x2318))) << "the Command key";
        // insert returns false as its second value when the sentence was already seen.
        EXPECT_TRUE(seen.insert(sentence.mac.toString()).second) << "listed twice";
    }
}

} // namespace

namespace {

// A sentence with a value between "Vostrelo" and "is ready" is rewritten around that value, which
// is kept as it was.
TEST(PlatformWords, SentencesAroundAVersionKeepTheVersion)
{
    const QString ready =
        QStringLiteral("Vostrelo 1.4.2 is ready. Click the moon at the top right of your screen, "
                       "then Update.");
    // The version stays as given, and the wording after it takes the tray form.
    EXPECT_EQ(PlatformWords::sayOffMac(ready),
              QStringLiteral("Vostrelo 1.4.2 is ready. Click the moon in the tray, then Update."));
#ifndef Q_OS_MACOS
    // Off macOS, say gives the same result as sayOffMac for the templated sentence.
    EXPECT_EQ(PlatformWords::say(ready), PlatformWords::sayOffMac(ready));
#endif
    // Without a value between the words, or with other words around it, nothing changes.
    for (const QString& text :
         {QStringLiteral("Vostrelo  is ready. Click the moon at the top right of your screen, then Update."),
          QStringLiteral("Vostrelo is ready. Click the moon at the top right of your screen, then Update."),
          QStringLiteral("Vostrelo 1.4.2 is ready. Click the moon at the top right of your screen.")}) {
        // These near misses use an empty value between two spaces, no value at all, or a different
        // ending; none must change.
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(PlatformWords::sayOffMac(text), text);
    }
}

} // namespace
