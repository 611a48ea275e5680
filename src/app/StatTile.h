#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

// One figure of the day on a white tile: a muted title, the value on one line (shrunk to fit the
// tile, then cut short), and an optional note of at most two lines.
class StatTile final : public QWidget {
    Q_OBJECT
public:
    // The value never shrinks below this share of its size; past that it is elided.
    static constexpr double smallestScale = 0.7;

    // The labels inside are named `name` + "Title", "Value" and "Note".
    StatTile(const QString& title, const QString& name, QWidget* parent = nullptr);

    void setStat(const QString& value, const std::optional<QString>& note);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_value;
    QLabel* m_note;
};
