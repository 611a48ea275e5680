#pragma once

#include <QString>

#include <functional>

class Defaults;

// The welcome note belongs to the very first launch. The mark is on disk before the
// note shows, so a launch that ends while the note is up does not welcome the user a second time.
namespace FirstLaunch {

extern const QString welcomedKey;

// Calls `show` when this is the first launch; true when it did.
bool welcome(Defaults& defaults, const std::function<void()>& show);

} // namespace FirstLaunch
