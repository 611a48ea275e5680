/*
 * Tests PanelSummary, the block of headline, time bar, token and client tiles and night-pass row.
 * It sits in a column like the panel's and is fed days from either the local service or a
 * signed-in hosted account. showDay picks the route from the Day variant, waits for the matching
 * pass and lays the column out. endDay drops holder and feed, so table-driven tests can run row
 * after row on a fresh feed. Checks read labels by object name, render the time bar to pixels, and
 * compare widget rectangles in one coordinate space to catch overlap.
 */
#include "../feed/FeedHarness.h"

#include "app/PanelSummary.h"
#include "app/StatTile.h"
#include "app/TimeBar.h"
#include "look/Palette.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <variant>

using namespace test;

namespace {

// A day from the local service or from the hosted account.
using Day = std::variant<QByteArray, HostedStatus>;

// Starts from the harness's hosted pet day and replaces only its breakdown, the per-client token
// shares that the token tile's note is built from.
HostedStatus withBreakdown(std::vector<HostedStatus::Share> shares)
{
    HostedStatus s = hostedDay("pet");
    s.breakdown = std::move(shares);
    return s;
}

// A hosted vampire day carrying just what the night-pass row depends on. A passMinutesLeft of 0 is
// the case where no pass is running and the offer can show.
HostedStatus nightDay(double minutes, double limit, bool pastCurfew, qint64 passMinutesLeft = 0)
{
    HostedStatus s = hostedDay("vampire", pastCurfew);
    s.minutes = minutes;
    s.limit = limit;
    s.passMinutesLeft = passMinutesLeft;
    return s;
}

// Builds a local body of 30 of 120 minutes at stage pet, with clients and tokens given as raw JSON
// text. A null tokens pointer leaves the tokens key out entirely. The string "null" instead writes
// "tokens":null, and both cases are tested.
QByteArray localTokens(const char* clients, bool enabled, const char* tokens)
{
    return QStringLiteral(R"({"minutes":30,"limit":120,"stage":"pet","clients":%1,"enabled":%2%3})")
        .arg(QLatin1String(clients), enabled ? QStringLiteral("true") : QStringLiteral("false"),
             tokens ? QStringLiteral(",\"tokens\":") + QLatin1String(tokens) : QString())
        .toUtf8();
}

class PanelSummaryTest : public FeedHarness {
protected:
    void TearDown() override
    {
        // The summary refers to the feed, so the holder that owns it is destroyed before the
        // harness tears the feed down.
        holder.reset();
        FeedHarness::TearDown();
    }

    // The summary in a column at the panel's content width, with a widget after it, as the panel
    // holds it.
    void showSummary(int width = PanelSummary::contentWidth)
    {
        holder = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(holder.get());
        column->setContentsMargins(0, 0, 0, 0);
        // SetMinimumSize keeps the holder at least as large as its contents ask. A summary that
        // grows taller for wrapped text therefore pushes the label below it down instead of
        // overlapping it.
        column->setSizeConstraint(QLayout::SetMinimumSize);
        summary = new PanelSummary(*feed, holder.get());
        column->addWidget(summary);
        below = new QLabel(QStringLiteral("Settings"), holder.get());
        column->addWidget(below);
        // With the width fixed, height is the only free dimension, and the summary's
        // height-for-width answer decides it.
        holder->setFixedWidth(width);
        holder->show();
    }

    // Starts a feed that shows `day` and waits until it does.
    void showDay(const Day& day)
    {
        // A byte body is served by the local service. A HostedStatus is instead made the fake
        // account's default answer before sign-in, so the first hosted pass reads it.
        if (const auto* body = std::get_if<QByteArray>(&day)) {
            service.setResponse(200, *body);
            start();
            showSummary();
            // The request count carries across rows, so the wait targets one pass beyond those
            // already served.
            waitForLocalPass(service.requestCount() + 1);
        } else {
            start();
            showSummary();
            account->statusDefault = std::get<HostedStatus>(day);
            account->signIn(QStringLiteral("ada@example.com"));
            waitForHostedPass(1);
        }
        // If the pass brought no day, every later check would be meaningless, so the test stops
        // here.
        ASSERT_TRUE(feed->activity());
        layOut();
    }

    void endDay()
    {
        // Holder before feed, then a settle so events queued by the old feed drain before the next
        // row builds a new one.
        holder.reset();
        feed.reset();
        settle(20);
    }

    void layOut()
    {
        // adjustSize fits the holder to its layout. The settle then lets queued layout and paint
        // events run before anything is measured.
        holder->adjustSize();
        settle();
    }

    template <typename T = QLabel> T* find(const char* name) const
    {
        // Searches only inside the summary, so the "Settings" label below it is never matched.
        return summary->findChild<T*>(QLatin1String(name));
    }
    QString text(const char* name) const
    {
        auto* l = find(name);
        return l && l->isVisibleTo(holder.get()) ? l->text() : QStringLiteral("<hidden>");
    }

    std::unique_ptr<QWidget> holder;
    PanelSummary* summary = nullptr;
    QLabel* below = nullptr;
};

TEST_F(PanelSummaryTest, TilesTakeTheFirstNoteThatApplies)
{
    const char* ready = R"({"enabled":true,"checked":1764950400,"status":"ready","warnings":0})";
    // Builds a tokens object. The total is written with one decimal, so 999.9 reaches the panel as
    // 999.9 and the expected "999" shows truncation.
    const auto tokens = [](bool enabled, double total, std::initializer_list<const char*> sources) {
        QString list;
        for (const char* s : sources)
            list += (list.isEmpty() ? QString() : QStringLiteral(",")) + QLatin1String(s);
        return QStringLiteral(R"({"enabled":%1,"total":%2,"sources":[%3]})")
            .arg(enabled ? QStringLiteral("true") : QStringLiteral("false"))
            .arg(total, 0, 'f', 1)
            .arg(list)
            .toUtf8();
    };
    // One ready source with no warnings; the variants below change a single thing each: tracking
    // off, a source never seen, warnings, a second source still scanning, or a disabled source
    // with bad status.
    const QByteArray observed = tokens(true, 850000, {ready});
    const QByteArray off = tokens(false, 850000, {});
    const QByteArray unseen =
        tokens(true, 850000, {R"({"enabled":true,"checked":1,"status":"unavailable","warnings":0})"});
    const QByteArray warned =
        tokens(true, 850000, {R"({"enabled":true,"checked":1,"status":"ready","warnings":2})"});
    const QByteArray scanning =
        tokens(true, 850000, {ready, R"({"enabled":true,"checked":null,"status":"scanning","warnings":0})"});
    const QByteArray quietDisabled =
        tokens(true, 850000, {ready, R"({"enabled":false,"checked":1,"status":"unavailable","warnings":9})"});
    const QByteArray fraction = tokens(true, 999.9, {ready});
    const char* claude = R"([{"client":"claude","active":true}])";

    struct Row {
        const char* name;
        Day day;
        const char* tokenValue;
        const char* tokenNote;
        const char* clientsValue;
        const char* clientsNote;
    };
    const char* none = "<hidden>";
    // Rows follow which note wins. Two or more breakdown shares list at most three, as display
    // name and compact count joined by middle dots: lowercase "my tool" becomes "My Tool" and 12.9
    // shows as 12. Otherwise paused scanning comes first, then missing history, then warnings or a
    // scanning source. A disabled source's status and warnings are ignored. With tracking off, the
    // clients tile shows a dash and "Tracking paused".
    const std::vector<Row> rows = {
        {"two shares beat every other note",
         withBreakdown({{QStringLiteral("claude"), 1200000}, {QStringLiteral("codex"), 300000}}), "1K",
         "Claude 1.2M \u00B7 Codex 300K", "Claude Code", none},
        {"only the first three shares, names through Format",
         withBreakdown({{QStringLiteral("codex"), 300000},
                        {QStringLiteral("Claude"), 2500},
                        {QStringLiteral("my tool"), 12.9},
                        {QStringLiteral("cursor"), 5}}),
         "1K", "Codex 300K \u00B7 Claude Code 2.5K \u00B7 My Tool 12", "Claude Code", none},
        {"one share: the usual notes", withBreakdown({{QStringLiteral("claude"), 1000}}), "1K", none,
         "Claude Code", none},
        {"no token tracking at all", localTokens(claude, true, nullptr), "\u2014", "Not connected",
         "Claude Code", none},
        {"null tokens", localTokens(claude, true, "null"), "\u2014", "Not connected", "Claude Code", none},
        {"scanning switched off comes before no history", localTokens(claude, true, off.constData()),
         "\u2014", "Scanning paused", "Claude Code", none},
        {"no history comes before partial history", localTokens(claude, true, unseen.constData()), "\u2014",
         "Connect token history", "Claude Code", none},
        {"warnings", localTokens(claude, true, warned.constData()), "850K", "Partial history", "Claude Code",
         none},
        {"a source still scanning", localTokens(claude, true, scanning.constData()), "850K",
         "Partial history", "Claude Code", none},
        {"a disabled source does not count", localTokens(claude, true, quietDisabled.constData()), "850K",
         none, "Claude Code", none},
        {"tokens are truncated, not rounded", localTokens(claude, true, fraction.constData()), "999", none,
         "Claude Code", none},
        {"tracking off", localTokens(claude, false, off.constData()), "\u2014", "Scanning paused", "\u2014",
         "Tracking paused"},
        {"nobody reported", localTokens("[]", true, observed.constData()), "850K", none, "Nobody yet", none},
        {"every client by its display name",
         localTokens(R"([{"client":"claude","active":true},{"client":"my tool","active":false}])", true,
                     observed.constData()),
         "850K", none, "Claude Code, My Tool", none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own feed and summary; endDay at the bottom of the loop clears both.
        showDay(row.day);
        EXPECT_EQ(text("tokenTitle"), QStringLiteral("Tokens today"));
        EXPECT_EQ(text("tokenValue"), QString::fromUtf8(row.tokenValue));
        EXPECT_EQ(text("tokenNote"), QString::fromUtf8(row.tokenNote));
        EXPECT_EQ(text("clientsTitle"), QStringLiteral("Reporting"));
        EXPECT_EQ(text("clientsValue"), QString::fromUtf8(row.clientsValue));
        EXPECT_EQ(text("clientsNote"), QString::fromUtf8(row.clientsNote));
        endDay();
    }
}

TEST_F(PanelSummaryTest, NightPassRowShowsPastCurfewOrOverTheLimit)
{
    struct Row {
        const char* name;
        Day day;
        const char* text;
        bool pill;
    };
    // The row shows past curfew, or at or over a nonzero limit. A running pass replaces the offer
    // text and hides the pill, and a local day never shows the row.
    const std::vector<Row> rows = {
        {"under the limit before curfew", nightDay(60, 120, false), nullptr, false},
        {"past curfew", nightDay(60, 120, true), "Still landing something?", true},
        {"exactly at the limit", nightDay(120, 120, false), "Still landing something?", true},
        {"over the limit", nightDay(150, 120, false), "Still landing something?", true},
        {"no limit is never over it", nightDay(150, 0, false), nullptr, false},
        {"a pass running", nightDay(150, 120, true, 12), "Night pass on \u00B7 12m left", false},
        {"a local day has no night pass", localDay("vampire", 300, 120), nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        showDay(row.day);
        // The row widget always exists; only its visibility changes with the day.
        auto* rowWidget = find<QWidget>("nightPassRow");
        ASSERT_TRUE(rowWidget);
        EXPECT_EQ(rowWidget->isVisibleTo(holder.get()), row.text != nullptr);
        if (row.text) {
            EXPECT_EQ(text("nightPassText"), QString::fromUtf8(row.text));
            auto* pill = find<QPushButton>("nightPass");
            EXPECT_EQ(pill->isVisibleTo(holder.get()), row.pill);
            EXPECT_EQ(pill->text(), QStringLiteral("15 more minutes"));
            EXPECT_EQ(pill->accessibleDescription(), QStringLiteral("Takes a 15-minute night pass"));
        }
        endDay();
    }
}

TEST_F(PanelSummaryTest, NightPassPillAsksOnceAndShowsARefusal)
{
    showDay(nightDay(60, 120, true));
    auto* pill = find<QPushButton>("nightPass");
    ASSERT_TRUE(pill && pill->isVisibleTo(holder.get()));

    // Holding the call keeps the request in flight. The second click lands while the pill reads
    // "Asking…" and is disabled, and it must not send a second request.
    account->holdNightPass = true;
    pill->click();
    settle();
    EXPECT_EQ(pill->text(), QStringLiteral("Asking\u2026"));
    EXPECT_FALSE(pill->isEnabled());
    pill->click();
    settle();
    EXPECT_EQ(account->nightPassCalls, 1);
    // The pill asks for 15 minutes, matching its label.
    EXPECT_EQ(account->lastNightPassMinutes, 15);

    // Granted: the next read shows the running pass.
    account->statusDefault = nightDay(60, 120, true, 15);
    // Releasing the held call completes it, and the second hosted pass reads the status with 15
    // minutes left.
    account->release();
    waitForHostedPass(2);
    EXPECT_EQ(text("nightPassText"), QStringLiteral("Night pass on \u00B7 15m left"));
    EXPECT_FALSE(pill->isVisibleTo(holder.get()));
    EXPECT_EQ(text("passProblem"), QStringLiteral("<hidden>"));

    // Once it ends the offer returns; a refusal says why under it and leaves the pill usable.
    account->holdNightPass = false;
    // The fake account now refuses with passLimit and reports no pass time. Advancing 30 seconds
    // lets the third hosted pass bring the offer back.
    account->nightPassError = AccountError::passLimit();
    account->statusDefault = nightDay(60, 120, true, 0);
    clock.advanceSeconds(30);
    waitForHostedPass(3);
    ASSERT_TRUE(pill->isVisibleTo(holder.get()));
    pill->click();
    // passBusy turns false once the refused request finishes. The settle then lets the summary
    // show the problem text.
    ASSERT_TRUE(waitUntil([&] { return !feed->passBusy(); }));
    settle();
    EXPECT_EQ(text("passProblem"), AccountError::passLimit().message());
    // The refusal is drawn in the palette's danger colour, not the normal text colour.
    EXPECT_EQ(find("passProblem")->palette().color(QPalette::WindowText), Palette::danger());
    EXPECT_EQ(pill->text(), QStringLiteral("15 more minutes"));
    EXPECT_TRUE(pill->isEnabled());
}

TEST_F(PanelSummaryTest, BarFillAndItsSpokenPercent)
{
    struct Row {
        const char* name;
        double minutes;
        qint64 limit;
        const char* label;
        // Share of the bar's width that is filled; the 6-point stub when none.
        double filled;
    };
    // A zero limit and zero minutes both leave only the stub at 0 percent. 300 of 120 fills the
    // whole bar and caps the spoken percent at 100.
    const std::vector<Row> rows = {
        {"no limit: only the stub", 30, 0, "0 percent of today's limit", 0},
        {"nothing yet: only the stub", 0, 120, "0 percent of today's limit", 0},
        {"29 of 100 is 29, not 28.999", 29, 100, "29 percent of today's limit", 0.29},
        {"over the limit fills it", 300, 120, "100 percent of today's limit", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        showDay(localDay("sleepy", row.minutes, row.limit));
        auto* bar = find<TimeBar>("timeBar");
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->accessibleName(), QLatin1String(row.label));

        // Renders the bar into a transparent image and samples its middle row. Pixel 3 and the
        // pixel 4 before the fill end must be the mood colour, and the pixel 4 past the end must
        // be the hairline track. For a full bar of width W, fillEnd is W: x W-4 is checked as fill
        // and the track check is skipped. With no fill, fillEnd is the 6-point stub, and max(2, 3)
        // keeps the second sample inside it.
        QImage image(bar->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        bar->render(&image);
        const int fillEnd = std::max(int(bar->width() * row.filled), 6);
        const QColor fill = Palette::mood(QStringLiteral("sleepy"));
        const int y = bar->height() / 2;
        EXPECT_EQ(image.pixelColor(3, y).rgb(), fill.rgb());
        EXPECT_EQ(image.pixelColor(std::max(fillEnd - 4, 3), y).rgb(), fill.rgb());
        // Skipped when too little track lies past the fill end to sample, as when the bar is full.
        if (fillEnd + 4 < bar->width()) {
            EXPECT_EQ(image.pixelColor(fillEnd + 4, y).rgb(), Palette::hairline().rgb());
        }
        endDay();
    }
}

// Rectangles of the visible widgets inside `root` that hold no other visible widget: text, bar,
// pill, symbol.
std::vector<std::pair<QString, QRect>> leaves(QWidget* root)
{
    // A widget counts only if none of its direct children is visible within root. Rectangles are
    // mapped into root's coordinates so leaves with different parents can be compared.
    std::vector<std::pair<QString, QRect>> out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root))
            continue;
        const auto children = w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        if (std::any_of(children.begin(), children.end(), [&](QWidget* c) { return c->isVisibleTo(root); }))
            continue;
        out.emplace_back(w->objectName(), QRect(w->mapTo(root, QPoint(0, 0)), w->size()));
    }
    return out;
}

TEST_F(PanelSummaryTest, TwoLineHeadlineAndLongNotesPushTheRestDown)
{
    // Past curfew and over the limit so the night-pass row shows, with three shares for a
    // three-part token note. Three clients give a clients value too long for its tile.
    HostedStatus day = nightDay(150, 120, true);
    day.breakdown = {{QStringLiteral("claude"), 1200000},
                     {QStringLiteral("antigravity"), 300000},
                     {QStringLiteral("codex"), 45000}};
    day.clients = {QStringLiteral("claude"), QStringLiteral("antigravity"), QStringLiteral("codex")};
    showDay(day);
    // A refused pass adds the passProblem text, one more wrapped label that must push the rest
    // down.
    account->nightPassError = AccountError::passLimit();
    feed->takeNightPass();
    ASSERT_TRUE(waitUntil([&] { return feed->passProblem().has_value(); }));

    // Narrow enough that the headline takes two lines, as large text settings make it at full width.
    holder->setFixedWidth(200);
    layOut();
    auto* headline = find("headline");
    // Being at least two line spacings tall shows the headline wrapped.
    ASSERT_GE(headline->height(), 2 * headline->fontMetrics().lineSpacing());

    const auto widgets = leaves(holder.get());
    // Every pair of leaves is compared, so any shared pixel fails with both names.
    for (size_t i = 0; i < widgets.size(); ++i) {
        for (size_t j = i + 1; j < widgets.size(); ++j) {
            EXPECT_FALSE(widgets[i].second.intersects(widgets[j].second))
                << widgets[i].first.toStdString() << " overlaps " << widgets[j].first.toStdString();
        }
    }
    // Every wrapped text gets the height its lines need.
    for (const char* name : {"headline", "passProblem", "nightPassText"}) {
        auto* label = find(name);
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name;
    }
    // The label after the summary must start at or below its bottom edge, so a taller summary
    // really moved it.
    EXPECT_GE(below->y(), summary->geometry().bottom());

    // A figure too long for its tile even at its smallest size is cut short; pointing at it shows
    // it whole.
    auto* clients = find("clientsValue");
    EXPECT_EQ(clients->text(), QStringLiteral("Claude Code, Antigravity, Codex"));
    // Grabbing paints the whole holder once before the tooltip is read.
    holder->grab();
    EXPECT_EQ(clients->toolTip(), clients->text());

    // Back at full width the summary asks for less height again.
    const int narrowHeight = summary->height();
    holder->setFixedWidth(PanelSummary::contentWidth);
    layOut();
    EXPECT_LT(summary->height(), narrowHeight);
    // The size hint must agree with heightForWidth at the content width, so the column gets the
    // same height whichever one it asks.
    EXPECT_EQ(summary->sizeHint().height(), summary->heightForWidth(PanelSummary::contentWidth));
}

TEST_F(PanelSummaryTest, WithoutADayOnlyTheReason)
{
    // A failed first fetch leaves no day. Only the headline and the error show, and the time,
    // token, client and night-pass texts all read hidden.
    service.setResponse(503, "{}");
    start();
    showSummary();
    waitForLocalPass(1);
    layOut();
    EXPECT_EQ(text("headline"), QStringLiteral("Zibb can't see your desk yet."));
    EXPECT_EQ(text("error"), QStringLiteral("Sign in to see your day with Zibb."));
    for (const char* name : {"timeValue", "tokenValue", "clientsValue", "nightPassText"})
        EXPECT_EQ(text(name), QStringLiteral("<hidden>")) << name;
    EXPECT_GE(below->y(), summary->geometry().bottom());
}

} // namespace
