#include "RemindersRow.h"

#include "feed/Feed.h"
#include "look/MenuPill.h"
#include "look/SettingsRow.h"
#include "platform/Notifier.h"
#include "platform/Tasks.h"

#include <QPointer>
#include <QVBoxLayout>

const QString RemindersRow::title = QStringLiteral("Gentle reminders");
const QString RemindersRow::allowText = QStringLiteral("Allow");
const QString RemindersRow::allowedText = QStringLiteral("Allowed");
const QString RemindersRow::noServiceNote =
    QStringLiteral("Reminders can't appear: no notification service is running.");

RemindersRow::RemindersRow(Feed& feed, Notifier& notifier, QWidget* parent)
    : QWidget(parent)
    , m_feed(feed)
    , m_notifier(notifier)
{
    setObjectName(QStringLiteral("remindersRow"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_allow = new MenuPill(allowText);
    m_allow->setObjectName(QStringLiteral("remindersAllow"));
    m_allow->setAccessibleDescription(title);
    connect(m_allow, &MenuPill::clicked, this, &RemindersRow::allow);
    m_row = new SettingsRow(Symbol::Kind::Bell, title, m_allow, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
}

void RemindersRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The service can come and go while the panel is closed (a desktop session restarting it).
    check();
}

void RemindersRow::allow()
{
    // A second press while the first is being answered asks nothing new.
    if (m_pressed && m_checking)
        return;
    m_pressed = true;
    m_feed.requestReminderPermission();
    check();
}

void RemindersRow::check()
{
    if (m_checking) {
        // The answer in flight may predate a press or a new showing; ask once more after it.
        m_checkAgain = true;
        return;
    }
    m_checking = true;
    detach(runChecks());
}

QCoro::Task<> RemindersRow::runChecks()
{
    const QPointer<RemindersRow> self(this);
    Notifier& notifier = m_notifier;
    bool answers = false;
    do {
        m_checkAgain = false;
        auto asked = notifier.authorized();
        try {
            answers = co_await asked;
        } catch (...) {
            answers = false;
        }
        if (!self)
            co_return;
    } while (m_checkAgain);
    m_checking = false;
    m_service = answers ? Service::Answers : Service::Absent;
    refresh();
}

void RemindersRow::refresh()
{
    const bool absent = m_service == Service::Absent;
    const bool allowed = m_pressed && m_service == Service::Answers;
    m_row->setNote(absent ? noServiceNote : QString());
    m_allow->setText(allowed ? allowedText : allowText);
    // Nothing to ask while nobody answers, nothing left to ask once allowed. The pill stays enabled
    // while an answer is awaited, so keyboard focus does not jump away from it.
    m_allow->setEnabled(!absent && !allowed);
    m_allow->setAccessibleDescription(absent ? noServiceNote : title);
}
