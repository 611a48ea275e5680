// The whole panel, signed in, with every section it can hold: nothing overlaps, every text fits,
// it keeps its size and scrolls, and the keyboard reaches everything in reading order.

#include "../devices/DevicesHarness.h"
#include "../link/SharedManualClock.h"

#include "app/CompanionPanel.h"
#include "feed/Feed.h"
#include "link/LinkServer.h"
#include "link/MacSharing.h"
#include "updates/UpdateState.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QNetworkReply>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace test;

namespace {

class PanelLayoutTest : public DevicesHarness {
protected:
    void SetUp() override
    {
        DevicesHarness::SetUp();
        if (HasFatalFailure())
            return;
        // Signed in, the day comes from the fake hosted service; the local service is not needed.
        // Past the curfew, so the night-pass offer shows, with two of the account's devices.
        nlohmann::json day = nlohmann::json::parse(service.statusBody().toStdString());
        day["stage"] = "vampire";
        day["minutes"] = 142;
        day["pastCurfew"] = true;
        service.setStatusBody(QByteArray::fromStdString(day.dump()));
        service.addDevice(QStringLiteral("claude"), QStringLiteral("Studio"));
        service.addDevice(QStringLiteral("codex"), QStringLiteral("Travel laptop"));
        auto sharing = std::make_unique<MacSharing>(linkClock, *defaults, secrets, false, [this] {
            return std::make_unique<LinkServer>(linkClock, QHostAddress(QHostAddress::LocalHost));
        });
        macSharing = sharing.get();
        devices = model.get();
        feed = std::make_unique<Feed>(services(), std::move(account), std::move(model), std::move(sharing),
                                      true);
        ASSERT_TRUE(waitUntil([&] { return feed->activity().has_value(); }));
    }
    void TearDown() override
    {
        panel.reset();
        // Let the requests the sections started finish: the account they run on ends with the feed.
        EXPECT_TRUE(waitUntil([&] {
            const auto replies = network.findChildren<QNetworkReply*>();
            return std::all_of(replies.begin(), replies.end(),
                               [](QNetworkReply* r) { return r->isFinished(); });
        }));
        settle(20);
        feed.reset();
        DevicesHarness::TearDown();
    }

    void makePanel()
    {
        panel = std::make_unique<CompanionPanel>(*feed, static_cast<Account*>(feed->account()),
                                                 QStringLiteral("vostrelo.dev"));
        panel->addSections(devices, clock, macSharing);
        panel->addSettingsRows(*defaults, notifier, updateState, {});
        panel->show();
        QApplication::processEvents();
    }

    QWidget* content() const { return panel->findChild<QWidget*>(QStringLiteral("companionContent")); }

    // Every visible widget in the panel's column, with its rectangle in the column's coordinates.
    QList<QWidget*> visibleWidgets() const
    {
        QList<QWidget*> shown;
        const auto all = content()->findChildren<QWidget*>();
        for (QWidget* w : all) {
            if (w->isVisible() && !w->isWindow() && w->width() > 0 && w->height() > 0)
                shown.append(w);
        }
        return shown;
    }

    void expectNothingOverlapsAndTextsFit()
    {
        const QList<QWidget*> shown = visibleWidgets();
        for (QWidget* a : shown) {
            // Siblings never share pixels: a section that grows pushes the next one down.
            for (QWidget* b : shown) {
                if (a >= b || a->parentWidget() != b->parentWidget())
                    continue;
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << qPrintable(a->objectName()) << " (" << a->metaObject()->className() << ") "
                    << qPrintable(dump(a)) << " overlaps " << qPrintable(b->objectName()) << " ("
                    << b->metaObject()->className() << ") " << qPrintable(dump(b));
            }
            // Children stay inside their parent.
            if (a->parentWidget() != content()) {
                EXPECT_TRUE(a->parentWidget()->rect().contains(a->geometry()))
                    << qPrintable(a->objectName()) << " sticks out of "
                    << qPrintable(a->parentWidget()->objectName());
            }
            auto* label = qobject_cast<QLabel*>(a);
            if (!label || label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            const QRect inside = label->contentsRect();
            if (label->wordWrap()) {
                EXPECT_LE(label->heightForWidth(label->width()), label->height())
                    << "clipped: " << qPrintable(label->text());
            } else {
                const QFontMetrics metrics(label->font());
                // A label that shrinks its text to fit may do so down to its smallest size.
                const double scale =
                    label->property("shrinksTo").isValid() ? label->property("shrinksTo").toDouble() : 1.0;
                EXPECT_LE(metrics.horizontalAdvance(label->text()) * scale, inside.width() + 1)
                    << "cut off: " << qPrintable(label->text());
                EXPECT_LE(metrics.height(), inside.height() + 1)
                    << "too short: " << qPrintable(label->text());
            }
        }
    }

    // `scripts/panel-shots.sh` sets VOSTRELO_PANEL_SHOTS to collect the README's pictures from here.
    void keepPicture(const char* name) const
    {
        const QString dir = qEnvironmentVariable("VOSTRELO_PANEL_SHOTS");
        if (!dir.isEmpty())
            panel->grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }

    static QString dump(QWidget* w)
    {
        const QRect g = w->geometry();
        return QStringLiteral("[%1,%2 %3x%4]").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    }

    SharedManualClock linkClock;
    MacSharing* macSharing = nullptr;
    DevicesModel* devices = nullptr;
    std::unique_ptr<Feed> feed;
    UpdateState updateState;
    std::unique_ptr<CompanionPanel> panel;
};

TEST_F(PanelLayoutTest, EverySectionOpenAtTwoTypeSizesNothingOverlapsAndTheColumnScrolls)
{
    // The panel's type sizes, then a headline large enough to need two lines (as with a desktop
    // set to large text).
    for (const double scale : {1.0, 1.7}) {
        SCOPED_TRACE(scale);
        makePanel();
        ASSERT_TRUE(waitUntil([&] { return devices->loaded(); }));
        auto* headline = panel->findChild<QLabel*>(QStringLiteral("headline"));
        QFont large = headline->font();
        large.setPointSizeF(large.pointSizeF() * scale);
        headline->setFont(large);
        if (scale == 1.0)
            keepPicture("panel-signed-in");
        macSharing->enable(true);
        ASSERT_TRUE(waitUntil([&] { return macSharing->code().has_value(); }));
        for (const QString& name : CompanionPanel::sectionNames())
            ASSERT_TRUE(panel->openSection(name)) << qPrintable(name);
        ASSERT_TRUE(waitUntil([&] { return devices->loaded(); }));
        QApplication::processEvents();

        EXPECT_EQ(panel->size(), CompanionPanel::panelSize) << "the panel keeps its size";
        if (scale > 1) {
            EXPECT_GT(headline->height(), 1.5 * QFontMetrics(headline->font()).height()) << "two lines";
        }
        expectNothingOverlapsAndTextsFit();
        if (scale == 1.0)
            keepPicture("panel-pairing");

        // Taller than the panel, so it scrolls; the last section opened was brought into view.
        auto* scroll = panel->findChild<QScrollArea*>();
        EXPECT_GT(content()->height(), scroll->viewport()->height());
        EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
        auto* bar = panel->findChild<QScrollBar*>(QStringLiteral("panelScrollBar"));
        ASSERT_TRUE(bar);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->value(), scroll->verticalScrollBar()->value());
        // The column keeps its full width under the slim bar.
        EXPECT_EQ(content()->width(), CompanionPanel::panelSize.width());
        panel.reset();
    }
}

TEST_F(PanelLayoutTest, TabWalksTopToBottomEnterPressesAndEscapeCloses)
{
    makePanel();
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    QList<QWidget*> visited;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : panel.get(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        ASSERT_TRUE(now);
        if (visited.contains(now))
            break;
        visited.append(now);
    }
    ASSERT_GE(visited.size(), 5);
    // Reading order: each stop sits below (or on the same line, right of) the one before.
    for (qsizetype i = 1; i < visited.size(); ++i) {
        const QPoint before = visited[i - 1]->mapTo(content(), QPoint(0, 0));
        const QPoint after = visited[i]->mapTo(content(), QPoint(0, 0));
        const bool sameLine = std::abs(after.y() - before.y()) < visited[i - 1]->height();
        EXPECT_TRUE(after.y() > before.y() || (sameLine && after.x() > before.x()))
            << qPrintable(visited[i - 1]->objectName()) << " then " << qPrintable(visited[i]->objectName());
    }
    // The first stop after the scene's Share is the account row; the last is Quit.
    EXPECT_EQ(visited.last()->objectName(), QStringLiteral("quit"));

    // Enter presses the focused row as Space does: the account row opens.
    auto* accountRow = panel->findChild<QAbstractButton*>(QStringLiteral("accountHeader"));
    ASSERT_TRUE(accountRow);
    accountRow->setFocus();
    QTest::keyClick(accountRow, Qt::Key_Return);
    ASSERT_TRUE(
        waitUntil([&] { return panel->findChild<QWidget*>(QStringLiteral("accountBody"))->isVisible(); }));

    QSignalSpy quit(panel.get(), &CompanionPanel::quitRequested);
    QTest::keyClick(accountRow, Qt::Key_Q, Qt::ControlModifier);
    // A shortcut presses its button as a click would be seen, so the signal comes a moment later.
    EXPECT_TRUE(waitUntil([&] { return quit.count() == 1; })) << "Ctrl+Q quits from anywhere in the panel";

    QTest::keyClick(accountRow, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(PanelLayoutTest, AssistiveTechnologyReadsTheLabelsAndHints)
{
    makePanel();
    ASSERT_TRUE(waitUntil([&] { return devices->loaded(); }));
    // What a screen reader is given: every accessible element's name and description.
    QHash<QString, QString> told;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node || !node->isValid())
            return;
        if (!node->state().invisible && !node->text(QAccessible::Name).isEmpty())
            told.insert(node->text(QAccessible::Name), node->text(QAccessible::Description));
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(panel.get()));

    const struct {
        const char* name;
        const char* hint;
    } expected[] = {
        {"Zibb with tiny vampire fangs, coding under the stars", ""},
        {"Share", "Share your day"},
        {"100 percent of today's limit", ""},
        {"15 more minutes", "Takes a 15-minute night pass"},
        {"Account, signed in as ada@example.com", "Expand"},
        {"Connected IDEs, 2 connected", "Expand"},
        {"Zibb peeks when you overdo it", ""},
        {"iPhone pairing, Off", "Expand"},
        {"Open dashboard", ""},
        {"Quit", "Quit Vostrelo (Ctrl+Q)"},
    };
    for (const auto& e : expected) {
        ASSERT_TRUE(told.contains(QLatin1String(e.name))) << e.name;
        EXPECT_EQ(told.value(QLatin1String(e.name)), QLatin1String(e.hint)) << e.name;
    }

    panel->openSection(QStringLiteral("account"));
    told.clear();
    walk(QAccessible::queryAccessibleInterface(panel.get()));
    EXPECT_EQ(told.value(QStringLiteral("Account, signed in as ada@example.com")),
              QStringLiteral("Collapse"));
}

} // namespace
