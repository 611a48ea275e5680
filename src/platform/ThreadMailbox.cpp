#include "ThreadMailbox.h"

#include <QMetaObject>

ThreadMailbox::ThreadMailbox(QObject* parent)
    : QObject(parent)
{}

ThreadMailbox::~ThreadMailbox()
{
    std::vector<std::function<void()>> undelivered;
    std::lock_guard lock(m_mutex);
    undelivered.swap(m_pending);
}

void ThreadMailbox::post(std::function<void()> work)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        wake = m_pending.empty();
        m_pending.push_back(std::move(work));
    }
    // One wake-up per batch: a delivery under way takes everything posted before it.
    if (wake)
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void ThreadMailbox::deliver()
{
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_pending);
    }
    // Work posted while this batch runs finds the list empty and wakes a delivery of its own.
    for (auto& work : batch)
        work();
}
