#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class Feed;
class MenuPill;
class Notifier;
class SettingsRow;

// The "Gentle reminders" row: "Allow" asks for permission to show the daily reminder. On this
// desktop reminders can show exactly when a notification service answers on the session bus, so the
// row asks that whenever it is shown and after each press, and tells the truth: without a service
// it says so under the title and "Allow" cannot be pressed; once a service answers after a press,
// the pill reads "Allowed".
class RemindersRow final : public QWidget {
    Q_OBJECT
public:
    static const QString title;
    static const QString allowText;
    static const QString allowedText;
    static const QString noServiceNote;

    // What the row last learned about the notification service.
    enum class Service { Unknown, Answers, Absent };

    // `notifier` is the one the feed reminds through; both outlive the row.
    RemindersRow(Feed& feed, Notifier& notifier, QWidget* parent = nullptr);

    Service service() const { return m_service; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void allow();
    void check();
    QCoro::Task<> runChecks();
    void refresh();

    Feed& m_feed;
    Notifier& m_notifier;
    SettingsRow* m_row;
    MenuPill* m_allow;
    Service m_service = Service::Unknown;
    bool m_pressed = false;
    bool m_checking = false;
    bool m_checkAgain = false;
};
