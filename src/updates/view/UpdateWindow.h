#pragma once

#include "updates/Updates.h"

#include <QWidget>

class Browser;
class MenuPill;
class QLabel;
class QProgressBar;

// The update window: what a check found and the road of one update through download, checks and
// installation. Updates in, the user's choices out; it decides nothing itself. Comes to the front
// whenever the updater asks, hides when the updater has nothing to show, and closing it is "Later".
class UpdateWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 440;

    UpdateWindow(Updates& updates, Browser& browser, QWidget* parent = nullptr);

    // The texts on show, for tests and screenshots.
    QString title() const;
    QString body() const;

    // Sets the content for the updater's current phase without showing the window.
    void refresh();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Return and Enter press the focused button, else the dark one; Escape is "Later". A plain
    // window has no default button of its own.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void present();

    Updates& m_updates;
    Browser& m_browser;
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    QLabel* m_notes = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    MenuPill* m_secondary = nullptr;
    MenuPill* m_primary = nullptr;
    // What the two buttons do in the current phase.
    std::function<void()> m_primaryAction;
    std::function<void()> m_secondaryAction;
    // The phase the keyboard focus was last placed for.
    Updates::Phase m_focusedPhase = Updates::Phase::Idle;
};
