// Which tray glyph shows for a day, and the tool tip that goes with it.

#include "look/TrayIcon.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The table pins the rule. The stage picks the glyph, and an unknown or empty stage falls back to
// the pet glyph. The panel picks ink for light and paper for dark. A stale day keeps its glyph but
// drops to the dimmed opacity.
TEST(TrayIcon, ChoiceByStageFreshnessAndPanel)
{
    using TrayIcon::dimmed;
    // An empty optional means no day was read. The moon glyph then shows, always dimmed, and the
    // stale flag changes nothing.
    const std::optional<QString> noDay;
    struct Row {
        const char* name;
        std::optional<QString> stage;
        bool stale;
        bool darkPanel;
        // Asset name and opacity expected from choose. Fresh rows with a day use full opacity 1.
        TrayIcon::Look expected;
    };
    const std::vector<Row> rows = {
        {"pet on a light panel", QStringLiteral("pet"), false, false, {QStringLiteral("tray-pet-ink"), 1}},
        {"pet on a dark panel", QStringLiteral("pet"), false, true, {QStringLiteral("tray-pet-paper"), 1}},
        {"sleepy, light", QStringLiteral("sleepy"), false, false, {QStringLiteral("tray-sleepy-ink"), 1}},
        {"sleepy, dark", QStringLiteral("sleepy"), false, true, {QStringLiteral("tray-sleepy-paper"), 1}},
        {"vampire, light", QStringLiteral("vampire"), false, false, {QStringLiteral("tray-vampire-ink"), 1}},
        {"vampire, dark", QStringLiteral("vampire"), false, true, {QStringLiteral("tray-vampire-paper"), 1}},
        {"stale pet is dimmed", QStringLiteral("pet"), true, false, {QStringLiteral("tray-pet-ink"), dimmed}},
        {"stale sleepy on dark",
         QStringLiteral("sleepy"),
         true,
         true,
         {QStringLiteral("tray-sleepy-paper"), dimmed}},
        {"stale vampire keeps its fangs",
         QStringLiteral("vampire"),
         true,
         false,
         {QStringLiteral("tray-vampire-ink"), dimmed}},
        {"no day: the bare moon, dimmed", noDay, false, false, {QStringLiteral("tray-moon-ink"), dimmed}},
        {"no day on a dark panel", noDay, false, true, {QStringLiteral("tray-moon-paper"), dimmed}},
        {"no day, stale changes nothing", noDay, true, true, {QStringLiteral("tray-moon-paper"), dimmed}},
        {"an unknown stage is sunny",
         QStringLiteral("party"),
         false,
         false,
         {QStringLiteral("tray-pet-ink"), 1}},
        {"an empty stage is sunny", QString(), false, true, {QStringLiteral("tray-pet-paper"), 1}},
    };
    for (const Row& row : rows) {
        // Names the row in any failure message, since all rows share one loop.
        SCOPED_TRACE(row.name);
        const TrayIcon::Look look = TrayIcon::choose(row.stage, row.stale, row.darkPanel);
        EXPECT_EQ(look.asset, row.expected.asset);
        // EXPECT_DOUBLE_EQ allows a few units of rounding, so dimmed need not be an exact binary
        // fraction.
        EXPECT_DOUBLE_EQ(look.opacity, row.expected.opacity);
    }
    // Only bounds are pinned for dimmed, strictly between 0.2 and 0.7, so its exact value can be
    // tuned without touching this table.
    EXPECT_LT(dimmed, 0.7) << "a dimmed icon must look different";
    EXPECT_GT(dimmed, 0.2) << "and still be findable";
}

// The tooltip joins mood and summary with a middle dot. Minutes print as hours and minutes: 95 of
// 120 gives 1h 35m of 2h, and under an hour the hours drop out (45m). A day wins over the note.
// Without a day, the note follows the mood, and with neither only the mood shows.
TEST(TrayIcon, Tooltip)
{
    struct Row {
        const char* name;
        QString mood;
        // Day holds minutes used, then the limit: 200 and 120 trace to 3h 20m of 2h, and a total
        // over the limit is printed as is.
        std::optional<TrayIcon::Day> day;
        QString note;
        QString expected;
    };
    const std::vector<Row> rows = {
        {"sleepy day", QStringLiteral("Sleepy"), TrayIcon::Day{95, 120}, QString(),
         QStringLiteral("Sleepy \u00B7 1h 35m of 2h")},
        {"under an hour", QStringLiteral("Sunny"), TrayIcon::Day{45, 120}, QString(),
         QStringLiteral("Sunny \u00B7 45m of 2h")},
        {"over the limit", QStringLiteral("Fangs out"), TrayIcon::Day{200, 120}, QString(),
         QStringLiteral("Fangs out \u00B7 3h 20m of 2h")},
        {"a note does not hide the day", QStringLiteral("Sunny"), TrayIcon::Day{0, 0},
         QStringLiteral("Can't reach Vostrelo. Check your connection."),
         QStringLiteral("Sunny \u00B7 0m of 0m")},
        {"no day, with why", QStringLiteral("Napping"), std::nullopt,
         QStringLiteral("Sign in to see your day with Zibb."),
         QStringLiteral("Napping \u00B7 Sign in to see your day with Zibb.")},
        {"no day, nothing to say yet", QStringLiteral("Napping"), std::nullopt, QString(),
         QStringLiteral("Napping")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TrayIcon::tooltip(row.mood, row.day, row.note), row.expected);
    }
}

} // namespace
