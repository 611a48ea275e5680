#pragma once

#include "feed/Activity.h"

#include <QString>

class QWidget;
class ShareDesktop;
class ShareView;

// The one share window of the program: created on first use, reused and re-centred with a fresh
// card on every show() while it is open, and dropped when the user closes it.
class ShareWindow {
public:
    static constexpr int width = 820;
    static constexpr int height = 620;

    // Opens or refreshes the window for the day, now.
    static void show(const Activity& activity, const QString& stage);

    // The window and its current content while it exists (for tests and screenshots).
    static QWidget* window();
    static ShareView* view();

    // Where the rows send the card; the desktop's own (default browser, session bus) unless set.
    // The window does not take ownership.
    static void setDesktop(ShareDesktop* desktop);
};
