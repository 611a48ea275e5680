// The "Connected IDEs" section and the mismatch card against a real DevicesModel, the fake hosted
// service and real files in a temporary home, offscreen.

#include "DevicesHarness.h"

#include "devices/view/DevicesSection.h"
#include "devices/view/MismatchCard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace test;

namespace {

// Fixture that puts the section and the mismatch card on screen over the harness's model, fake
// service and temporary home. Nothing is shown until a test calls showPanel or showAndLoad, so
// each test can first arrange files and devices and only then open the panel.
class DevicesSectionTest : public DevicesHarness {
protected:
    void SetUp() override
    {
        // The locale is set before the harness's own SetUp runs, so everything built from here on
        // formats with the English locale that the literal expected strings assume.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        DevicesHarness::SetUp();
    }
    void TearDown() override
    {
        // Resetting the panel deletes the section and card it owns before the harness tears down
        // the model they were built from. settle() then lets queued events and deferred deletions
        // run first.
        panel.reset();
        settle();
        DevicesHarness::TearDown();
    }

    // The section above the card in one column, as the panel holds them.
    void showPanel(bool open = true)
    {
        // The panel is the top-level widget. The card and section become its children, so
        // resetting this pointer deletes all of them.
        panel = std::make_unique<QWidget>();
        panel->setFixedWidth(340);
        auto* column = new QVBoxLayout(panel.get());
        // The card is added to the column before the section, so it sits above the section, as the
        // comment says the real panel holds them.
        card = new MismatchCard(*model, panel.get());
        column->addWidget(card);
        // `open` is the starting state of the section. The tests that pass false rely on a closed
        // section not fetching anything until its header is clicked.
        section = new DevicesSection(*model, clock, open, panel.get());
        column->addWidget(section);
        // The stretch takes the spare height, so the card and section keep their natural sizes at
        // the top of the column.
        column->addStretch();
        panel->show();
    }
    void showAndLoad(bool open = true)
    {
        showPanel(open);
        // An ASSERT in a void helper only returns from the helper. The calling test goes on but is
        // still marked failed. The wait ends once the first answer is in and no request is in
        // flight.
        ASSERT_TRUE(waitUntil([&] { return model->loaded() && !model->busy(); }));
        settle();
    }

    // Claude Code keyed with a device of this account.
    void connectedClaude()
    {
        // Registers a claude device with the fake service, then writes that device's key into the
        // settings file as a bearer header. The model then finds a key of this account on disk.
        const auto device = service.addDevice(QStringLiteral("claude"), QStringLiteral("Ada's laptop"));
        ASSERT_TRUE(device);
        write(QStringLiteral(".claude/settings.json"),
              QStringLiteral(R"({"env":{"OTEL_EXPORTER_OTLP_HEADERS":"Authorization=Bearer %1"}})")
                  .arg(device->key)
                  .toUtf8());
    }
    // Codex keyed with a device of some other account.
    void foreignCodex()
    {
        // Writes the codex config with foreignKey(), a key the comment ties to some other account.
        // Codex therefore counts as keyed, but only comparable once this account's devices are
        // known.
        write(QStringLiteral(".codex/config.toml"),
              QStringLiteral("[otel]\nheaders = { Authorization = \"Bearer %1\" }\n")
                  .arg(foreignKey())
                  .toUtf8());
    }

    QString text(QWidget* in, const char* name) const
    {
        // Finds a label by object name anywhere under `in`. A missing label and one not visible
        // within the panel both read as "<hidden>", so one comparison checks visibility and text
        // together. A visible but empty label reads as an empty string, which is distinct from
        // "<hidden>".
        auto* l = in->findChild<QLabel*>(QLatin1String(name));
        return l && l->isVisibleTo(panel.get()) ? l->text() : QStringLiteral("<hidden>");
    }
    QAbstractButton* tool(const char* client) const
    {
        // Tool buttons are named "tool_" plus the client key, e.g. "tool_codex". The result is
        // null when the section has no such button.
        return section->findChild<QAbstractButton*>(QStringLiteral("tool_") + QLatin1String(client));
    }
    QString status(const char* client) const
    {
        // Reads the status label inside the tool button whatever its visibility, so unlike text()
        // it never yields "<hidden>".
        return tool(client)->findChild<QLabel*>(QStringLiteral("toolStatus"))->text();
    }
    // The header is the toggle that opens and closes the section. Its accessible name carries the
    // summary, and its description carries the action a click would take.
    QToolButton* header() const { return section->findChild<QToolButton*>(QStringLiteral("devicesHeader")); }
    // The visible rows of the device list, in order.
    QList<QWidget*> rows() const
    {
        QList<QWidget*> out;
        // Collects every descendant whose object name starts with "device_". Only rows visible
        // within the panel are kept.
        for (QWidget* w : section->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^device_")))) {
            if (w->isVisibleTo(panel.get()))
                out << w;
        }
        return out;
    }
    static QPushButton* rowButton(QWidget* row, const char* name)
    {
        return row->findChild<QPushButton*>(QLatin1String(name));
    }
    QList<QPushButton*> reconnectPills() const
    {
        QList<QPushButton*> out;
        // Every pill named "reconnect" inside the card, keeping only the visible ones. The size of
        // the result is the number of tools shown as mismatched.
        for (QPushButton* b : card->findChildren<QPushButton*>(QStringLiteral("reconnect"))) {
            if (b->isVisibleTo(panel.get()))
                out << b;
        }
        return out;
    }

    // Owns the whole widget tree. `section` and `card` are non-owning pointers into it and dangle
    // once the panel is reset.
    std::unique_ptr<QWidget> panel;
    DevicesSection* section = nullptr;
    MismatchCard* card = nullptr;
};

// Walks the summary through three moments: the first fetch held, an empty answer, then a list of
// two devices.
TEST_F(DevicesSectionTest, SummaryBeforeTheFetchWithNoDevicesAndWithTwo)
{
    // The foreign codex key is on disk from the start. This shows that, before any devices arrive,
    // it is neither flagged on the card nor offered as Reconnect.
    foreignCodex();
    // Before the first fetch answers: no summary, no list, no card.
    service.setHold("GET", QStringLiteral("/v1/devices"), true);
    showPanel();
    // The GET is held by the fake service, so heldCount reaching one proves the opened section
    // asked and is now waiting.
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    // Before any answer the summary label is visible but empty, and the header's accessible name
    // keeps its trailing ", " with nothing after it.
    EXPECT_EQ(text(section, "devicesSummary"), QString());
    EXPECT_EQ(header()->accessibleName(), QStringLiteral("Connected IDEs, "));
    EXPECT_EQ(text(section, "devicesHeading"), QStringLiteral("<hidden>"));
    EXPECT_FALSE(card->isVisibleTo(panel.get()));
    EXPECT_EQ(status("codex"), QStringLiteral("Connect")) << "keyed but not yet comparable";

    // The hold is cleared first so later GETs are not held too. releaseHeld then answers the one
    // already waiting.
    service.setHold("GET", QStringLiteral("/v1/devices"), false);
    service.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return model->loaded(); }));
    // With zero devices the summary reads None and the "On this account" heading stays hidden
    // along with the empty list.
    EXPECT_EQ(text(section, "devicesSummary"), QStringLiteral("None"));
    EXPECT_EQ(header()->accessibleName(), QStringLiteral("Connected IDEs, None"));
    EXPECT_EQ(text(section, "devicesHeading"), QStringLiteral("<hidden>"));
    EXPECT_TRUE(rows().isEmpty());

    ASSERT_TRUE(service.addDevice(QStringLiteral("claude"), QStringLiteral("Ada's laptop")));
    ASSERT_TRUE(service.addDevice(QStringLiteral("antigravity"), QStringLiteral("Studio")));
    // The refresh is awaited to completion through test::run, so the checks below see the two new
    // devices without polling.
    test::run(model->refresh(true));
    EXPECT_EQ(text(section, "devicesSummary"), QStringLiteral("2 connected"));
    EXPECT_EQ(header()->accessibleName(), QStringLiteral("Connected IDEs, 2 connected"));
    EXPECT_EQ(text(section, "devicesHeading"), QStringLiteral("On this account"));
    ASSERT_EQ(rows().size(), 2);
    // The device added first is expected in the first row. Its detail joins the device name and
    // last-seen state with a middle dot.
    EXPECT_EQ(text(rows()[0], "deviceName"), QStringLiteral("Claude Code"));
    EXPECT_EQ(text(rows()[0], "deviceDetail"), QStringLiteral("Ada's laptop \u00B7 Not seen yet"));
    EXPECT_EQ(text(rows()[1], "deviceName"), QStringLiteral("Antigravity"));
}

TEST_F(DevicesSectionTest, ToolButtonsShowEachState)
{
    // Claude is keyed with this account, codex with another, and antigravity is neither keyed nor
    // installed. This gives one tool in each of three states.
    connectedClaude();
    foreignCodex();
    struct Row {
        const char* client;
        QString status;
        bool enabled;
        QString hint;
    };
    // Antigravity is neither keyed nor installed until the second pass.
    showAndLoad();
    // Each row gives the client key, the expected status, whether the button can be clicked, and
    // its accessible description. Only the actionable tool is enabled and carries a description.
    const std::vector<Row> cases = {
        {"claude", QStringLiteral("Connected"), false, QString()},
        {"codex", QStringLiteral("Reconnect"), true,
         QStringLiteral("Writes Vostrelo's settings into Codex on this computer")},
        {"antigravity", QStringLiteral("Not on this computer"), false, QString()},
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(row.client);
        EXPECT_EQ(status(row.client), row.status);
        EXPECT_EQ(tool(row.client)->isEnabled(), row.enabled);
        // The accessible name is the visible tool name, a comma, then the status. For codex that
        // is its name label followed by ", Reconnect".
        EXPECT_EQ(tool(row.client)->accessibleName(),
                  tool(row.client)->findChild<QLabel*>(QStringLiteral("toolName"))->text() +
                      QStringLiteral(", ") + row.status);
        EXPECT_EQ(tool(row.client)->accessibleDescription(), row.hint);
    }

    // Creating the app folder in the temporary home makes antigravity count as installed on the
    // next refresh. It then moves from "Not on this computer" to Connect.
    QDir().mkpath(home.filePath(QStringLiteral("Applications/Antigravity.app")));
    test::run(model->refresh(true));
    EXPECT_EQ(status("antigravity"), QStringLiteral("Connect"));
    EXPECT_TRUE(tool("antigravity")->isEnabled());
    EXPECT_EQ(tool("antigravity")->accessibleDescription(),
              QStringLiteral("Writes Vostrelo's settings into Antigravity on this computer"));

    // The connected tool's file predates the service's template: the silent upgrade rewrote it.
    EXPECT_EQ(text(section, "upgradeNote"), QStringLiteral("Updated Vostrelo's settings for Claude Code."));
    // No restart hint appears here. As the next test shows, the hint follows a connection made
    // from the section.
    EXPECT_EQ(text(section, "restartHint"), QStringLiteral("<hidden>"));

    // The device of this computer carries the capsule, in this desktop's words.
    ASSERT_EQ(rows().size(), 1);
    // The only device on the service is the claude one whose key sits on this computer, so its row
    // is the one that carries the capsule.
    EXPECT_EQ(text(rows()[0], "thisMac"), QStringLiteral("This computer"));
}

// While one connect request is held, every control that could start another request is disabled.
// They all come back once that request finishes.
TEST_F(DevicesSectionTest, WhileOneToolConnectsEverythingElseWaits)
{
    // The empty .claude folder makes claude installed but unkeyed, so it offers Connect. Codex is
    // mismatched, and antigravity has a device but nothing on disk, giving one pill and one row.
    foreignCodex();
    ASSERT_TRUE(service.addDevice(QStringLiteral("antigravity"), QStringLiteral("Studio")));
    QDir().mkpath(home.filePath(QStringLiteral(".claude")));
    showAndLoad();
    ASSERT_EQ(reconnectPills().size(), 1);
    ASSERT_EQ(rows().size(), 1);

    // Holding the POST freezes the connect midway, so the in-between state can be inspected.
    service.setHold("POST", QStringLiteral("/v1/devices"), true);
    QTest::mouseClick(tool("claude"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    // The status uses the single ellipsis character U+2026, not three dots.
    EXPECT_EQ(status("claude"), QStringLiteral("Connecting\u2026"));
    EXPECT_EQ(tool("claude")->accessibleName(), QStringLiteral("Claude Code, Connecting\u2026"));
    EXPECT_FALSE(tool("claude")->isEnabled());
    EXPECT_FALSE(tool("codex")->isEnabled());
    EXPECT_FALSE(rowButton(rows()[0], "remove")->isEnabled());
    EXPECT_FALSE(reconnectPills()[0]->isEnabled());

    // The same release pattern as for the GET: clear the hold, then answer the waiting request.
    service.setHold("POST", QStringLiteral("/v1/devices"), false);
    service.releaseHeld();
    // busy() going false is the model's side. settle() lets the widgets process the queued updates
    // before they are read.
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    settle();
    EXPECT_EQ(status("claude"), QStringLiteral("Connected"));
    EXPECT_TRUE(tool("codex")->isEnabled());
    EXPECT_TRUE(rowButton(rows()[0], "remove")->isEnabled());
    EXPECT_TRUE(reconnectPills()[0]->isEnabled());
    // The same hint appears alone in the section, and after "Connected. " in the card's note.
    const QString hint = QStringLiteral(
        "To start reporting, start a new Claude Code session. Windows already open won't report until then.");
    EXPECT_EQ(text(section, "restartHint"), hint);
    EXPECT_EQ(text(card, "connectedNote"), QStringLiteral("Connected. ") + hint);
}

// Remove asks first, the confirmation follows the last row clicked, Keep cancels, and a second
// click on Remove deletes.
TEST_F(DevicesSectionTest, RemovalTakesTwoClicksAndTheConfirmationMoves)
{
    ASSERT_TRUE(service.addDevice(QStringLiteral("claude"), QStringLiteral("Laptop")));
    ASSERT_TRUE(service.addDevice(QStringLiteral("codex"), QStringLiteral("Desktop")));
    showAndLoad();
    ASSERT_EQ(rows().size(), 2);
    QWidget* first = rows()[0];
    QWidget* second = rows()[1];
    // A row is confirming while its Keep button is visible. Remove is the same button on both
    // clicks.
    auto confirming = [&](QWidget* row) { return rowButton(row, "keep")->isVisibleTo(panel.get()); };

    // The first click only asks, so no DELETE reaches the service.
    QTest::mouseClick(rowButton(first, "remove"), Qt::LeftButton);
    EXPECT_TRUE(confirming(first));
    EXPECT_EQ(rowButton(first, "remove")->accessibleDescription(),
              QStringLiteral("Its key stops working right away"));
    EXPECT_EQ(service.count("DELETE", QStringLiteral("/v1/devices")), 0);

    // Clicking another row's Remove moves the confirmation there, so at most one row confirms. The
    // first row's warning description is cleared with it.
    QTest::mouseClick(rowButton(second, "remove"), Qt::LeftButton);
    EXPECT_FALSE(confirming(first));
    EXPECT_TRUE(confirming(second));
    EXPECT_EQ(rowButton(first, "remove")->accessibleDescription(), QString());

    // Keep cancels the question without sending anything.
    QTest::mouseClick(rowButton(second, "keep"), Qt::LeftButton);
    EXPECT_FALSE(confirming(second));
    EXPECT_EQ(service.count("DELETE", QStringLiteral("/v1/devices")), 0);

    // Ask, then confirm: only this second click on the same row sends the DELETE.
    QTest::mouseClick(rowButton(second, "remove"), Qt::LeftButton);
    QTest::mouseClick(rowButton(second, "remove"), Qt::LeftButton);
    // Waits for the service to hold one device and for the model to be idle again after its
    // refetch.
    ASSERT_TRUE(waitUntil([&] { return service.devices().size() == 1 && !model->busy(); }));
    settle();
    EXPECT_EQ(text(section, "devicesSummary"), QStringLiteral("1 connected"));
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(text(rows()[0], "deviceName"), QStringLiteral("Claude Code"));

    // A confirmation does not outlive the content: closing and opening again asks anew.
    QTest::mouseClick(rowButton(rows()[0], "remove"), Qt::LeftButton);
    ASSERT_TRUE(confirming(rows()[0]));
    section->setOpen(false);
    section->setOpen(true);
    EXPECT_FALSE(confirming(rows()[0]));
}

// Runs twice, reconnecting once from the section's tool button and once from the card's pill. Both
// paths must end in the same connected state.
TEST_F(DevicesSectionTest, AMismatchedToolShowsInBothPlacesAndEitherReconnects)
{
    for (const bool fromCard : {false, true}) {
        SCOPED_TRACE(fromCard ? "from the card" : "from the section");
        // The panel is deleted before the model is reset, so no view is attached while it clears.
        // The loop then writes the foreign key again and rebuilds the panel.
        panel.reset();
        model->reset();
        foreignCodex();
        showAndLoad();
        EXPECT_EQ(status("codex"), QStringLiteral("Reconnect"));
        ASSERT_TRUE(card->isVisibleTo(panel.get()));
        EXPECT_EQ(text(card, "mismatchText"),
                  QStringLiteral("Codex on this computer reports to a different Vostrelo account, so Zibb "
                                 "can't see it."));
        ASSERT_EQ(reconnectPills().size(), 1);
        EXPECT_EQ(reconnectPills()[0]->accessibleDescription(),
                  QStringLiteral("Gives Codex a new Vostrelo key for this account"));

        QTest::mouseClick(fromCard ? static_cast<QAbstractButton*>(reconnectPills()[0]) : tool("codex"),
                          Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] {
            return model->state(QStringLiteral("codex")) == DevicesModel::ToolState::Connected &&
                   !model->busy();
        }));
        settle();
        // The foreign key must be gone from the file after the reconnect.
        EXPECT_FALSE(read(QStringLiteral(".codex/config.toml")).contains(foreignKey().toUtf8()))
            << "the key was swapped in place";
        EXPECT_EQ(status("codex"), QStringLiteral("Connected"));
        EXPECT_TRUE(reconnectPills().isEmpty());
        EXPECT_EQ(text(card, "connectedNote"),
                  QStringLiteral("Connected. To start reporting, reopen Codex. Windows already open won't "
                                 "report until then."));
        // The fake service is not reset between passes, so the POST count is cumulative: one after
        // the first pass and two after the second.
        EXPECT_EQ(service.count("POST", QStringLiteral("/v1/devices")), fromCard ? 2 : 1);
    }
}

// A closed section asks nothing, each opening fetches again, and a failed connect shows as a
// problem line.
TEST_F(DevicesSectionTest, EveryOpeningFetchesAgainAndProblemsShow)
{
    // Starts closed, so after settling the service has seen no GET and the header offers "Expand".
    showPanel(false);
    settle();
    EXPECT_EQ(service.count("GET", QStringLiteral("/v1/devices")), 0) << "closed: nothing asked";
    EXPECT_EQ(header()->accessibleDescription(), QStringLiteral("Expand"));
    EXPECT_EQ(text(section, "devicesProblem"), QStringLiteral("<hidden>"));

    // Each opening issues exactly one more GET: the first brings the count to 1 and the second to
    // 2, even though the first answer is already loaded.
    for (int opening = 1; opening <= 2; ++opening) {
        QTest::mouseClick(header(), Qt::LeftButton);
        ASSERT_TRUE(section->isOpen());
        EXPECT_EQ(header()->accessibleDescription(), QStringLiteral("Collapse"));
        ASSERT_TRUE(waitUntil([&] {
            return service.count("GET", QStringLiteral("/v1/devices")) == opening && !model->busy();
        }));
        QTest::mouseClick(header(), Qt::LeftButton);
        ASSERT_FALSE(section->isOpen());
    }

    // The third opening leaves the section open. The .codex folder is created after that click, so
    // the awaited refresh below is what makes codex connectable.
    QTest::mouseClick(header(), Qt::LeftButton);
    QDir().mkpath(home.filePath(QStringLiteral(".codex")));
    ASSERT_TRUE(waitUntil([&] { return model->loaded() && !model->busy(); }));
    test::run(model->refresh(true));
    // Scripts the next POST to fail with 409 and a device_limit error. The section is expected to
    // turn that into the readable problem text checked below.
    service.script("POST", QStringLiteral("/v1/devices"),
                   FakeHostedService::Reply{409, R"({"error":"device_limit"})"});
    QTest::mouseClick(tool("codex"), Qt::LeftButton);
    // problem() holds a value once the failure has been recorded, and the model must also be idle
    // before the text is read.
    ASSERT_TRUE(waitUntil([&] { return model->problem().has_value() && !model->busy(); }));
    EXPECT_EQ(text(section, "devicesProblem"),
              QStringLiteral("This account already has 10 connected IDEs. Remove one first."));
}

// Tab walks from the header through the enabled tools to Remove, Return connects, and Space then
// Enter removes.
TEST_F(DevicesSectionTest, KeyboardWalksTopToBottomAndActivates)
{
    // Both folders make claude and codex connectable. Antigravity has a device on the service but
    // is not installed.
    QDir().mkpath(home.filePath(QStringLiteral(".codex")));
    QDir().mkpath(home.filePath(QStringLiteral(".claude")));
    ASSERT_TRUE(service.addDevice(QStringLiteral("antigravity"), QStringLiteral("Studio")));
    showPanel(false);
    // Key events move focus only in an active window, so the offscreen panel is activated, and the
    // test waits for that before focusing the header.
    QApplication::setActiveWindow(panel.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    header()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(header()->hasFocus());

    // Closed: the content leaves the Tab chain.
    EXPECT_FALSE(tool("claude")->isVisibleTo(panel.get()));
    // Space on the focused header toggles it like a click, opening the section. A closed section's
    // content is not visible, so it is out of the Tab chain.
    QTest::keyClick(header(), Qt::Key_Space);
    ASSERT_TRUE(section->isOpen());
    ASSERT_TRUE(waitUntil([&] { return model->loaded() && !model->busy(); }));
    settle();

    // Header, the two tools that can be connected (Antigravity is not on this computer), Remove.
    std::vector<QWidget*> expected = {tool("claude"), tool("codex"), rowButton(rows()[0], "remove")};
    for (QWidget* next : expected) {
        // Each Tab goes to whatever currently has focus, so every step starts where the previous
        // one landed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : "none");
    }

    // Enter on a focused tool connects it.
    tool("codex")->setFocus(Qt::TabFocusReason);
    // Return on the focused tool is expected to act like a click, sending exactly one POST.
    QTest::keyClick(tool("codex"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return service.count("POST", QStringLiteral("/v1/devices")) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_EQ(model->state(QStringLiteral("codex")), DevicesModel::ToolState::Connected);

    // Space on Remove asks, Enter on the confirming Remove removes.
    settle();
    // The connect adds a device, so the antigravity row is found by its name rather than by its
    // position.
    QWidget* studio = nullptr;
    for (QWidget* row : rows()) {
        if (text(row, "deviceName") == QStringLiteral("Antigravity"))
            studio = row;
    }
    ASSERT_TRUE(studio);
    // Space asks for confirmation. Key_Enter, the keypad key, on the same Remove button then
    // confirms, so exactly one DELETE is sent.
    QTest::keyClick(rowButton(studio, "remove"), Qt::Key_Space);
    ASSERT_TRUE(rowButton(studio, "keep")->isVisibleTo(panel.get()));
    QTest::keyClick(rowButton(studio, "remove"), Qt::Key_Enter);
    ASSERT_TRUE(waitUntil([&] { return service.count("DELETE", QStringLiteral("/v1/devices")) == 1; }));
}

} // namespace
