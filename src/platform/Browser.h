#pragma once

#include <QUrl>

// The user's web browser. The sign-in page opens there; its redirect comes back to us separately
// (through the vostrelo: URL scheme).
class Browser {
public:
    virtual ~Browser() = default;
    // Asks the desktop to show the page; false when no browser could be started.
    virtual bool open(const QUrl& url) = 0;
};
