/*
 * Rewrites Mac-specific interface sentences in the words used on other desktops. `sayOffMac` first
 * looks for an exact match in a table of sentence pairs. It then tries frames, which wrap one
 * changing value, and otherwise returns the text unchanged. `say` calls it only when the build is
 * not for macOS. Matching is exact and case-sensitive, with no trimming, so callers must pass the
 * Mac sentence word for word.
 */
#include "PlatformWords.h"

#include <array>

namespace PlatformWords {

namespace {

// Mac -> computer; Keychain -> the keyring (the Secret Service); the menu bar -> the tray.
constexpr std::array<Sentence, 30> table{{
    // The panel's footer.
    {u"Quit Vostrelo (\u2318Q)", u"Quit Vostrelo (Ctrl+Q)"},
    {u"Local reports only. Zibb can't see all Mac usage.",
     u"Local reports only. Zibb can't see all usage on this computer."},
    // The account's sign-in store.
    {u"Signed in, but Keychain didn't save it. You'll sign in again next launch.",
     u"Signed in, but the keyring didn't save it. You'll sign in again next launch."},
    {u"Signed out, but Keychain still holds the old sign-in.",
     u"Signed out, but the keyring still holds the old sign-in."},
    // The phone link.
    {u"Paste the complete pairing code from Vostrelo on your Mac.",
     u"Paste the complete pairing code from Vostrelo on your computer."},
    {u"Vostrelo could not access its pairing key in Keychain. Try again after unlocking your device.",
     u"Vostrelo could not access its pairing key in the keyring. Try again after unlocking your "
     "keyring."},
    {u"The Mac sent an unsupported activity summary. Update Vostrelo on both devices.",
     u"The computer sent an unsupported activity summary. Update Vostrelo on both devices."},
    {u"Check Local Network access in Mac Settings", u"Check local network access in your firewall settings"},
    {u"Mac sharing is off", u"Computer sharing is off"},
    {u"Paste in Vostrelo on iPhone \u2192 Activity \u2192 Connect your Mac.",
     u"Paste in Vostrelo on your phone \u2192 Activity \u2192 Connect your computer."},
    // The connected IDEs.
    {u"Not on this Mac", u"Not on this computer"},
    {u"This Mac", u"This computer"},
    {u"Claude Code on this Mac reports to a different Vostrelo account, so Zibb can't see it.",
     u"Claude Code on this computer reports to a different Vostrelo account, so Zibb can't see it."},
    {u"Codex on this Mac reports to a different Vostrelo account, so Zibb can't see it.",
     u"Codex on this computer reports to a different Vostrelo account, so Zibb can't see it."},
    {u"Antigravity on this Mac reports to a different Vostrelo account, so Zibb can't see it.",
     u"Antigravity on this computer reports to a different Vostrelo account, so Zibb can't see it."},
    {u"Writes Vostrelo's settings into Claude Code on this Mac",
     u"Writes Vostrelo's settings into Claude Code on this computer"},
    {u"Writes Vostrelo's settings into Codex on this Mac",
     u"Writes Vostrelo's settings into Codex on this computer"},
    {u"Writes Vostrelo's settings into Antigravity on this Mac",
     u"Writes Vostrelo's settings into Antigravity on this computer"},
    // The hints under the tray icon and the mascot's sign-in nudge.
    {u"Vostrelo lives in your menu bar. Click the moon at the top right of your screen to sign in.",
     u"Vostrelo lives in your tray. Click the moon in the tray to sign in."},
    {u"Vostrelo is already running. Click the moon at the top right of your screen.",
     u"Vostrelo is already running. Click the moon in the tray."},
    {u"zzz\u2026 Sign in from the moon in your menu bar so I can see your day.",
     u"zzz\u2026 Sign in from the moon in your tray so I can see your day."},
    // The share window: AirDrop -> the desktop's phone bridge (KDE Connect), Command-V -> Ctrl+V.
    {u"AirDrop to iPhone", u"Send to phone"},
    {u"AirDrop isn't available on this Mac.", u"Phone sharing isn't available on this computer."},
    {u"Saved to Pictures \u203a Vostrelo. On Instagram choose Create, then drag the card in. For Stories, "
     u"AirDrop it "
     "to your iPhone.",
     u"Saved to Pictures \u203a Vostrelo. On Instagram choose Create, then drag the card in. For Stories, "
     u"send it to "
     "your phone."},
    {u"Card copied. Click Start a post on LinkedIn and paste with \u2318V.",
     u"Card copied. Click Start a post on LinkedIn and paste with Ctrl+V."},
    {u"Card copied. Click What's on your mind? on Facebook and paste with \u2318V.",
     u"Card copied. Click What's on your mind? on Facebook and paste with Ctrl+V."},
    {u"Card copied. Paste it into the post with \u2318V.",
     u"Card copied. Paste it into the post with Ctrl+V."},
    // The install alerts: /Applications -> ~/Applications; a disk image -> a
    // download, an AppImage or a removable disk.
    {u"You opened Vostrelo from the disk image. Move it to your Applications folder so it keeps running "
     u"after you eject the disk.",
     u"You opened Vostrelo from a download or a removable disk. Move it to ~/Applications so it keeps "
     u"running after you remove the disk or clear out Downloads."},
    {u"An older Vostrelo is running. Vostrelo will close it, replace it in your Applications folder and "
     u"start again.",
     u"An older Vostrelo is running. Vostrelo will close it, replace it in ~/Applications and start again."},
    {u"Drag Vostrelo into the Applications folder, then open it from there.",
     u"Drag Vostrelo into ~/Applications, then open it from there."},
}};

// Sentences built around one value (a version): the words before and after it, each way.
struct Frame {
    // The words that must open the Mac sentence; together with `macAfter` they pick out the frame.
    QStringView macBefore;
    // The words that must close the Mac sentence.
    QStringView macAfter;
    // Replaces `macBefore` in front of the value that is carried over.
    QStringView elsewhereBefore;
    // Replaces `macAfter` after the value.
    QStringView elsewhereAfter;
};

// Frames are tried in order, only after the exact table finds nothing; the first frame whose two
// ends match wins.
constexpr std::array<Frame, 1> frames{{
    // The note by the tray when a scheduled check found an update.
    {u"Vostrelo ", u" is ready. Click the moon at the top right of your screen, then Update.", u"Vostrelo ",
     u" is ready. Click the moon in the tray, then Update."},
}};

} // namespace

// Returns the 30 fixed sentence pairs in declaration order; the frames are not part of it.
std::span<const Sentence> sentences()
{
    return table;
}

QString sayOffMac(const QString& text)
{
    // The table is checked first, so a sentence that is in the table and also fits a frame gets
    // the table's wording.
    for (const Sentence& sentence : table) {
        if (text == sentence.mac)
            return sentence.elsewhere.toString();
    }
    for (const Frame& frame : frames) {
        // The text must be longer than both ends together, so the value has at least one character
        // and the ends cannot overlap. For example, macBefore + "2.1" + macAfter becomes
        // elsewhereBefore + "2.1" + elsewhereAfter.
        if (text.size() > frame.macBefore.size() + frame.macAfter.size() &&
            text.startsWith(frame.macBefore) && text.endsWith(frame.macAfter)) {
            // The value is everything between the two ends, copied through unchanged.
            const QStringView value = QStringView(text).sliced(
                frame.macBefore.size(), text.size() - frame.macBefore.size() - frame.macAfter.size());
            return frame.elsewhereBefore.toString() + value + frame.elsewhereAfter;
        }
    }
    // Text found in neither the table nor the frames comes back unchanged, so sentences not listed
    // here still show.
    return text;
}

QString say(const QString& text)
{
#ifdef Q_OS_MACOS
    // On macOS the sentences are already in the right words, so no lookup is done.
    return text;
#else
    return sayOffMac(text);
#endif
}

} // namespace PlatformWords
