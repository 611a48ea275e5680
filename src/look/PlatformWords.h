#pragma once

#include <QString>
#include <QStringView>

#include <span>

// The user texts that name a Mac thing (the Mac, Keychain, the menu bar), with the words of this
// desktop in the same sentence shape. The models keep the original sentences; views pass every
// sentence they show through say(), so a macOS build shows the originals and a Linux build the
// words a Linux user knows. Every other text passes unchanged.
namespace PlatformWords {

struct Sentence {
    QStringView mac;
    QStringView elsewhere;
};

// Every sentence that changes off macOS.
std::span<const Sentence> sentences();

// `text` as this platform says it.
QString say(const QString& text);

// `text` as it reads off macOS, whatever this build is (for tests and the art sheet).
QString sayOffMac(const QString& text);

} // namespace PlatformWords
