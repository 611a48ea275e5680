// The capsule button: its size, its name for assistive technology, the keys that press it, and
// a disabled pill that nothing presses.

#include "look/MenuPill.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(MenuPill, SizeAndName)
{
    // Every check runs for both the normal and the prominent pill.
    for (const bool prominent : {false, true}) {
        SCOPED_TRACE(prominent ? "prominent" : "normal");
        MenuPill pill(QStringLiteral("15 more minutes"), prominent);
        EXPECT_EQ(pill.isProminent(), prominent);
        // The height is 28 whatever the text, both as set and as the size hint.
        EXPECT_EQ(pill.height(), 28);
        EXPECT_EQ(pill.sizeHint().height(), 28);
        // The width hint follows the text's advance in the pill's own font, so a font change moves
        // the hint with the text.
        EXPECT_EQ(pill.sizeHint().width(),
                  pill.fontMetrics().horizontalAdvance(QStringLiteral("15 more minutes")) + 22)
            << "10 points of inset on each side";
        EXPECT_EQ(pill.focusPolicy(), Qt::StrongFocus);
        // The same accessible interface is queried again after setText, showing that the name
        // follows the text without a fresh lookup.
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&pill);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("15 more minutes"));
        EXPECT_EQ(access->role(), QAccessible::Button);

        pill.setText(QStringLiteral("Asking\u2026"));
        EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Asking\u2026"))
            << "the name follows the title";
    }
}

TEST(MenuPill, PressedByKeyboard)
{
    struct Row {
        const char* name;
        Qt::Key key;
        bool enabled;
        int clicks;
    };
    // Space, Return and keypad Enter each click once; other keys and any key on a disabled pill
    // give no click.
    const std::vector<Row> rows = {
        {"space", Qt::Key_Space, true, 1},
        {"return", Qt::Key_Return, true, 1},
        {"keypad enter", Qt::Key_Enter, true, 1},
        {"another key", Qt::Key_A, true, 0},
        {"escape", Qt::Key_Escape, true, 0},
        {"space on a disabled pill", Qt::Key_Space, false, 0},
        {"return on a disabled pill", Qt::Key_Return, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const bool prominent : {false, true}) {
            // A fresh pill for each row and variant; it is shown and focused so the key event
            // reaches it as it would in use.
            MenuPill pill(QStringLiteral("Sign in"), prominent);
            pill.setEnabled(row.enabled);
            pill.show();
            pill.setFocus();
            QSignalSpy clicked(&pill, &QAbstractButton::clicked);
            QTest::keyClick(&pill, row.key);
            EXPECT_EQ(clicked.count(), row.clicks);
            // After the press and release the pill is not left in its pressed state.
            EXPECT_FALSE(pill.isDown()) << "released after the key";
        }
    }
}

TEST(MenuPill, HeldReturnPressesOnce)
{
    MenuPill pill(QStringLiteral("Sign in"), true);
    pill.show();
    QSignalSpy clicked(&pill, &QAbstractButton::clicked);
    // A press alone only pushes the pill down; the click waits for the release.
    QTest::keyPress(&pill, Qt::Key_Return);
    EXPECT_TRUE(pill.isDown());
    // Auto-repeat while the key is held.
    QKeyEvent repeatPress(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QString(), true);
    // A repeated release followed by a repeated press must neither click nor end the press.
    QApplication::sendEvent(&pill, &repeatRelease);
    QApplication::sendEvent(&pill, &repeatPress);
    EXPECT_EQ(clicked.count(), 0);
    // Only the real release completes the press, giving exactly one click.
    QTest::keyRelease(&pill, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(MenuPill, MouseClicksOnlyWhileEnabled)
{
    for (const bool prominent : {false, true}) {
        SCOPED_TRACE(prominent ? "prominent" : "normal");
        MenuPill pill(QStringLiteral("15 more minutes"), prominent);
        pill.show();
        QSignalSpy clicked(&pill, &QAbstractButton::clicked);
        // With no position given, the click lands in the pill's centre.
        QTest::mouseClick(&pill, Qt::LeftButton);
        EXPECT_EQ(clicked.count(), 1);
        pill.setEnabled(false);
        QTest::mouseClick(&pill, Qt::LeftButton);
        // Both a mouse click and a programmatic click() are tried while disabled.
        pill.click();
        EXPECT_EQ(clicked.count(), 1) << "a disabled pill blocks clicks";
        pill.setEnabled(true);
        // Once enabled again, the pill takes clicks as before.
        QTest::mouseClick(&pill, Qt::LeftButton);
        EXPECT_EQ(clicked.count(), 2);
    }
}

} // namespace
