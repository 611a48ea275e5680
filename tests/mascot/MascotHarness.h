#pragma once

// The desktop mascot over a feed that reads the in-process demo service, on the manual clock,
// with its real window offscreen.

#include "FeedHarness.h"
#include "mascot/DesktopZibb.h"
#include "mascot/view/PeekingZibb.h"
#include "mascot/view/ReducedMotion.h"
#include "mascot/view/ZibbWindow.h"
#include "platform/Browser.h"

#include <QApplication>

namespace test {

class RecordingBrowser final : public Browser {
public:
    bool open(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    std::vector<QUrl> opened;
};

struct Shared {
    Activity activity;
    QString stage;
};

class MascotHarness : public FeedHarness {
protected:
    void TearDown() override
    {
        zibb.reset();
        settle();
        FeedHarness::TearDown();
    }

    // The day the demo service answers with: a stage, or nullptr for a failing service.
    void serve(const char* stage)
    {
        if (stage)
            service.setResponse(200, localDay(stage, 150));
        else
            service.setResponse(500, QByteArray());
    }

    // Starts the feed and waits for its first fetch, then builds the mascot on it.
    void startOn(const char* stage, bool withShare = true)
    {
        serve(stage);
        start();
        ASSERT_TRUE(waitUntil([&] { return feed->checked() && service.requestCount() >= 1; }));
        settle();
        DesktopZibb::Share share;
        if (withShare)
            share = [this](const Activity& a, const QString& s) { shared.push_back({a, s}); };
        zibb = std::make_unique<DesktopZibb>(*feed, *defaults, clock, browser,
                                             QUrl(QStringLiteral("https://vostrelo.test/dashboard")),
                                             ZibbWindow::factory(motion), share);
    }

    // Lets the feed read the day again after the service changed its answer.
    void nextPass(const char* stage)
    {
        serve(stage);
        const int before = service.requestCount();
        clock.advanceSeconds(10);
        // The request is counted before its answer is applied: wait for the day itself.
        ASSERT_TRUE(waitUntil([&] {
            const auto& day = feed->activity();
            return service.requestCount() > before &&
                   (stage ? day && day->stage == QLatin1String(stage) : !day);
        }));
        settle();
    }

    ZibbWindow* window() const { return zibb ? dynamic_cast<ZibbWindow*>(zibb->panel()) : nullptr; }
    PeekingZibb* view() const { return window() ? window()->view() : nullptr; }

    // The mascot windows that are on screen.
    static int zibbWindows()
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += w->objectName() == QLatin1String("desktopZibb") && w->isVisible();
        return n;
    }

    RecordingBrowser browser;
    ReducedMotion motion;
    std::vector<Shared> shared;
    std::unique_ptr<DesktopZibb> zibb;
};

} // namespace test
