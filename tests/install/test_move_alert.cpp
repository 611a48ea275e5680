// The install alerts on screen: the words this desktop uses, the buttons' answers, and a picture
// of each (set VOSTRELO_SHOTS to a folder to keep them).

#include "Wait.h"
#include "install/Install.h"
#include "install/view/AlertPrompt.h"
#include "install/view/MoveAlert.h"
#include "look/MenuPill.h"
#include "look/PlatformWords.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Alert = InstallPrompt::Alert;

// Whether the picture has something drawn beyond its background.
bool hasDrawing(const QImage& image)
{
    // The pixel at (2, 2) is taken as the background, and only every third pixel in each direction
    // is compared with it; a 300 by 300 grab gives 100 by 100 samples.
    const QRgb background = image.pixel(2, 2);
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != background)
                return true;
        }
    }
    // Reached only when every sampled pixel matches the corner one, as for a blank or
    // single-colour grab.
    return false;
}

// Saves only when the variable is set and non-empty; the row name becomes the file name, so
// "move-alert" is written as move-alert.png in that folder, and the result of save is not checked.
void keep(const QImage& image, const char* name)
{
    const QString folder = qEnvironmentVariable("VOSTRELO_SHOTS");
    if (!folder.isEmpty())
        image.save(QDir(folder).filePath(QLatin1String(name) + QStringLiteral(".png")));
}

// Title and text are compared after PlatformWords::say, but button labels are compared as given,
// so only the sentences go through the desktop's wording.
TEST(MoveAlert, ShowsTheAlertInThisDesktopsWords)
{
    struct Row {
        const char* name;
        Alert alert;
        const char* still;
    };
    const std::vector<Row> rows = {
        {"move-alert", Install::moveAlert(), "pet"},
        {"update-alert", Install::updateAlert(QStringLiteral("1.4.2")), "pet"},
        {"move-failed-alert", Install::failureAlert(), "zibb-sleepy"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The second argument names the still picture shown in the alert, one per row.
        MoveAlert window(row.alert, QLatin1String(row.still));
        window.show();
        // Waits for the window to be exposed so that layout and painting have happened before
        // sizes are read or the window is grabbed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        EXPECT_EQ(window.title(), PlatformWords::say(row.alert.title));
        EXPECT_EQ(window.text(), PlatformWords::say(row.alert.text));
        EXPECT_EQ(window.firstButton()->text(), row.alert.firstButton);
        EXPECT_TRUE(window.firstButton()->isProminent());
        // A second button exists exactly when the alert's secondButton text is non-empty; the
        // failure alert has none, which the last test checks as well.
        EXPECT_EQ(window.secondButton() != nullptr, !row.alert.secondButton.isEmpty());
        if (window.secondButton()) {
            EXPECT_EQ(window.secondButton()->text(), row.alert.secondButton);
        }
        // The sentences fit: nothing is cut at the window's fixed width.
        EXPECT_GE(window.height(), window.sizeHint().height());

        const QImage picture = window.grab().toImage();
        EXPECT_TRUE(hasDrawing(picture));
        keep(picture, row.name);
    }
#ifndef Q_OS_MACOS
    MoveAlert move(Install::moveAlert(), QStringLiteral("pet"));
    EXPECT_TRUE(move.text().contains(QLatin1String("~/Applications")));
    EXPECT_FALSE(move.text().contains(QLatin1String("disk image")));
#endif
}

// Clicking the first button or pressing Return on it must answer true; Not Now, Escape and closing
// the window must all answer false.
TEST(MoveAlert, EachWayOfAnsweringGivesItsAnswer)
{
    struct Row {
        const char* name;
        std::function<void(MoveAlert&)> answer;
        bool first;
    };
    const std::vector<Row> rows = {
        {"the first button", [](MoveAlert& w) { QTest::mouseClick(w.firstButton(), Qt::LeftButton); }, true},
        {"Return on the first button", [](MoveAlert& w) { QTest::keyClick(w.firstButton(), Qt::Key_Return); },
         true},
        {"Not Now", [](MoveAlert& w) { QTest::mouseClick(w.secondButton(), Qt::LeftButton); }, false},
        {"Escape", [](MoveAlert& w) { QTest::keyClick(&w, Qt::Key_Escape); }, false},
        {"closing the window", [](MoveAlert& w) { w.close(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AlertPrompt prompt;
        bool shown = false;
        // onShown gets the live window while the task from ask is still pending, so each row
        // answers from inside the prompt's wait.
        prompt.onShown = [&](MoveAlert& window) {
            shown = true;
            EXPECT_TRUE(window.isVisible());
            EXPECT_EQ(window.windowModality(), Qt::ApplicationModal);
            row.answer(window);
        };
        // test::run drives the task returned by ask until it completes and gives back its bool
        // answer.
        EXPECT_EQ(test::run(prompt.ask(Install::moveAlert())), row.first);
        EXPECT_TRUE(shown);
        // After each answer no top-level MoveAlert may remain, so a row never sees the window left
        // over from the previous one.
        EXPECT_TRUE(QApplication::topLevelWidgets().empty() ||
                    std::none_of(QApplication::topLevelWidgets().begin(),
                                 QApplication::topLevelWidgets().end(),
                                 [](QWidget* w) { return qobject_cast<MoveAlert*>(w) != nullptr; }))
            << "the alert is gone once answered";
    }
}

TEST(MoveAlert, TheFailureAlertFinishesWhenDismissed)
{
    AlertPrompt prompt;
    QString title;
    // tell is used for a one-button alert; the title is captured here and checked only after run
    // returns.
    prompt.onShown = [&](MoveAlert& window) {
        title = window.title();
        EXPECT_EQ(window.secondButton(), nullptr);
        QTest::mouseClick(window.firstButton(), Qt::LeftButton);
    };
    test::run(prompt.tell(Install::failureAlert()));
    EXPECT_EQ(title, QStringLiteral("Vostrelo couldn't move itself"));
}

} // namespace
