#pragma once

#include "platform/Browser.h"

#include <functional>

// Files on this computer, opened with the desktop's handler for their type (a downloaded package
// with the software installer). Web pages go to DesktopBrowser instead; this refuses them.
class DesktopFiles final : public Browser {
public:
    using Opener = std::function<bool(const QUrl&)>;
    // `opener` stands in for the desktop's handler in tests.
    explicit DesktopFiles(Opener opener = {});

    // Opens `url` if it names a regular file that exists; false otherwise or when no handler started.
    bool open(const QUrl& url) override;

private:
    Opener m_opener;
};
