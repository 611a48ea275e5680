// The settings list's rows: the parts sit where the list's rhythm puts them, a long title is
// shortened rather than pushing the control out, the note shows only with text; the row that is
// one button is reached and pressed from the keyboard and shows where focus is.

#include "look/SettingsRow.h"
#include "look/Switch.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(SettingsRow, SymbolTitleSpaceControl)
{
    // A fixed width and zero margins make the row span exactly 304 points, so the positions below
    // are exact.
    QWidget panel;
    panel.setFixedWidth(304);
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(0, 0, 0, 0);
    // The switch is created without a parent; the row takes it as its child, as checked below.
    auto* toggle = new Switch(QStringLiteral("Zibb peeks when you overdo it"));
    auto* row =
        new SettingsRow(Symbol::Kind::Sparkles, QStringLiteral("Zibb peeks when you overdo it"), toggle);
    column->addWidget(row);
    panel.show();
    // Waiting for the window to be exposed lets the layout settle before geometry is read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    auto* symbol = row->findChild<SymbolView*>(QStringLiteral("rowSymbol"));
    auto* title = row->findChild<QLabel*>(QStringLiteral("rowTitle"));
    ASSERT_TRUE(symbol && title);
    EXPECT_EQ(toggle->parentWidget(), row);
    EXPECT_EQ(symbol->geometry().left(), 0);
    EXPECT_EQ(symbol->width(), 20);
    // The title starts at 28: the symbol's 20-point column plus 8.
    EXPECT_EQ(title->geometry().left(), 28) << "8 points after the symbol's column";
    // geometry().right() is left plus width minus one, so this puts the control flush with the
    // row's trailing edge.
    EXPECT_EQ(toggle->geometry().right(), row->width() - 1) << "the control at the trailing edge";
    // At least 8 points separate the title's last pixel from the control.
    EXPECT_GE(toggle->geometry().left() - title->geometry().right() - 1, 8);
    EXPECT_GE(row->height(), 28);
    // isVisibleTo(row) checks visibility relative to the row, independent of the panel's own
    // state.
    EXPECT_FALSE(row->findChild<QLabel*>(QStringLiteral("rowNote"))->isVisibleTo(row));
    EXPECT_TRUE(title->toolTip().isEmpty());

    row->setNote(QStringLiteral("Reminders can't appear: no notification service is running."));
    auto* note = row->findChild<QLabel*>(QStringLiteral("rowNote"));
    EXPECT_TRUE(note->isVisibleTo(row));
    // The layout is recomputed after the note appears, so the geometry read below is up to date.
    panel.adjustSize();
    QApplication::processEvents();
    EXPECT_GT(note->geometry().top(), title->geometry().top()) << "under the title";
    EXPECT_LE(note->geometry().right(), toggle->geometry().left()) << "never under the control";
    // An empty note hides the label again.
    row->setNote(QString());
    EXPECT_FALSE(note->isVisibleTo(row));

    // A title longer than the row is cut short with its whole text kept and offered as a tool tip.
    const QString longTitle = QStringLiteral("Vostrelo 10.20.30-beta.4+build.20261212 is ready to install");
    row->setTitle(longTitle);
    QApplication::processEvents();
    // title() keeps the full text even though the label shows it shortened.
    EXPECT_EQ(row->title(), longTitle);
    EXPECT_LE(title->geometry().right(), toggle->geometry().left());
    EXPECT_EQ(toggle->geometry().right(), row->width() - 1);
    EXPECT_EQ(title->toolTip(), longTitle);
}

TEST(SettingsButtonRow, ReachedAndPressedFromTheKeyboard)
{
    QWidget panel;
    // A switch placed before the row gives Tab somewhere to start from, so focus can move onto the
    // row.
    panel.resize(304, 80);
    auto* column = new QVBoxLayout(&panel);
    auto* before = new Switch(QStringLiteral("before"));
    column->addWidget(before);
    auto* row = new SettingsButtonRow(Symbol::Kind::AppWindow, QStringLiteral("Open dashboard"),
                                      Symbol::Kind::ArrowUpRight);
    column->addWidget(row);
    panel.show();
    panel.activateWindow();
    // The window must be active for focus and key events to reach the row.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));

    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Open dashboard"));
    EXPECT_EQ(access->role(), QAccessible::Button);
    EXPECT_EQ(row->height(), 28);

    // A snapshot taken before the row has focus, compared against one taken after Tab.
    const QImage unfocused = row->grab().toImage();
    before->setFocus();
    QTest::keyClick(&panel, Qt::Key_Tab);
    ASSERT_TRUE(row->hasFocus()) << "Tab moves onto the row";
    EXPECT_NE(row->grab().toImage(), unfocused) << "focus from the keyboard shows a ring";

    QSignalSpy clicked(row, &QAbstractButton::clicked);
    // Each of the three keys is sent as a full press and release.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(row, key);
    }
    EXPECT_EQ(clicked.count(), 3) << "Space, Return and Enter each press it once";

    row->setEnabled(false);
    QTest::keyClick(row, Qt::Key_Return);
    // Neither a key nor a programmatic click() reaches a disabled row.
    row->click();
    EXPECT_EQ(clicked.count(), 3) << "a disabled row does nothing";
}

} // namespace
