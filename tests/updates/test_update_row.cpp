// The version row of the panel follows the update state: its title, the pill's word, whether the
// pill can be pressed, and that pressing it asks the updater to check.

#include "look/MenuPill.h"
#include "look/SettingsRow.h"
#include "updates/UpdateState.h"
#include "updates/view/UpdateRow.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

struct Shown {
    QString title;
    QString pill;
    bool enabled;
    bool prominent;
};

Shown shown(const UpdateRow& row)
{
    auto* pill = row.findChild<MenuPill*>(QStringLiteral("updateCheck"));
    return {row.findChild<QLabel*>(QStringLiteral("rowTitle"))->text(), pill->text(), pill->isEnabled(),
            pill->isProminent()};
}

TEST(UpdateRow, FollowsTheUpdateState)
{
    const QString version = UpdateState::version();
    ASSERT_FALSE(version.isEmpty()) << "the build gives the program its version";
    struct Row {
        const char* name;
        bool canCheck;
        std::optional<QString> ready;
        Shown expected;
    };
    const std::vector<Row> rows = {
        {"before the updater starts",
         false,
         std::nullopt,
         {QStringLiteral("Vostrelo ") + version, QStringLiteral("Check for updates"), false, false}},
        {"a check can start",
         true,
         std::nullopt,
         {QStringLiteral("Vostrelo ") + version, QStringLiteral("Check for updates"), true, false}},
        {"an update waits",
         true,
         QStringLiteral("9.1.0"),
         {QStringLiteral("Vostrelo 9.1.0 is ready"), QStringLiteral("Update"), true, true}},
        {"an update waits while a check is running",
         false,
         QStringLiteral("9.1.0"),
         {QStringLiteral("Vostrelo 9.1.0 is ready"), QStringLiteral("Update"), false, true}},
    };
    // One state object stepping through every row, so the row is seen following changes, and
    // each row once more from a fresh state, so it is also right from the start.
    UpdateState live;
    UpdateRow following(live);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        live.setCanCheck(row.canCheck);
        live.setReady(row.ready);
        const Shown now = shown(following);
        EXPECT_EQ(now.title, row.expected.title);
        EXPECT_EQ(now.pill, row.expected.pill);
        EXPECT_EQ(now.enabled, row.expected.enabled);
        EXPECT_EQ(now.prominent, row.expected.prominent);

        UpdateState fresh;
        fresh.setCanCheck(row.canCheck);
        fresh.setReady(row.ready);
        const UpdateRow built(fresh);
        EXPECT_EQ(shown(built).title, row.expected.title);
        EXPECT_EQ(shown(built).pill, row.expected.pill);
        EXPECT_EQ(shown(built).enabled, row.expected.enabled);
    }

    // Once the user has looked at the update, the row is back to the version.
    live.setReady(std::nullopt);
    EXPECT_EQ(shown(following).title, QStringLiteral("Vostrelo ") + version);
    EXPECT_EQ(shown(following).pill, QStringLiteral("Check for updates"));
}

TEST(UpdateRow, ThePillAsksTheUpdaterToCheck)
{
    UpdateState updates;
    int checks = 0;
    updates.setCheck([&checks] { ++checks; });
    UpdateRow row(updates);
    row.show();
    auto* pill = row.findChild<MenuPill*>(QStringLiteral("updateCheck"));

    pill->click();
    EXPECT_EQ(checks, 0) << "nothing while a check cannot start";

    updates.setCanCheck(true);
    pill->click();
    EXPECT_EQ(checks, 1);

    updates.setReady(QStringLiteral("9.1.0"));
    pill->setFocus();
    QTest::keyClick(pill, Qt::Key_Return);
    EXPECT_EQ(checks, 2) << "\"Update\" opens the same flow";
}

} // namespace
