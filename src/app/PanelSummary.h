#pragma once

#include <QWidget>

class Feed;
class NightPassRow;
class QLabel;
class StatTile;
class TimeBar;

// The day in words and figures under the scene: the headline, then either why there is no day or
// the time against the limit with its bar, the token and reporting tiles and the night-pass row.
// Its height follows its width, so a headline on two lines pushes everything below it down.
class PanelSummary final : public QWidget {
    Q_OBJECT
public:
    // The panel's width less its padding: what the summary is laid out for until it has a width.
    static constexpr int contentWidth = 308;

    explicit PanelSummary(Feed& feed, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    int laidOutWidth() const;

    Feed& m_feed;
    QLabel* m_headline;
    QLabel* m_error;
    QWidget* m_day;
    QLabel* m_timeValue;
    QLabel* m_timeLimit;
    QLabel* m_reportsNote;
    TimeBar* m_bar;
    StatTile* m_tokens;
    StatTile* m_clients;
    NightPassRow* m_nightPass;
};
