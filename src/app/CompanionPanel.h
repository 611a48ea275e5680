#pragma once

#include <QFrame>

class Feed;
class QLabel;
class QPushButton;
class QStackedWidget;
class SceneView;
class TimeBar;

// The panel behind the tray icon: the day as a scene with a mood, a headline and the time
// against the limit, or why there is no day.
class CompanionPanel final : public QFrame {
    Q_OBJECT
public:
    explicit CompanionPanel(Feed& feed, QWidget* parent = nullptr);

Q_SIGNALS:
    void quitRequested();

private:
    void refresh();

    Feed& m_feed;
    QLabel* m_dot;
    QLabel* m_connection;
    SceneView* m_scene;
    QLabel* m_chip;
    QLabel* m_headline;
    QStackedWidget* m_summary;
    QLabel* m_error;
    QLabel* m_timeValue;
    QLabel* m_timeLimit;
    QLabel* m_reportsNote;
    TimeBar* m_bar;
    QLabel* m_footer;
};
