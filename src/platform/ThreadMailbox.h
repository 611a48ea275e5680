#pragma once

#include <QObject>

#include <functional>
#include <mutex>
#include <vector>

// Runs functions on the thread this object lives on, from any thread: one event-loop turn after
// they are posted, in the order they were posted.
//
// What crosses threads (the functions and everything they carry) is handed over under a
// std::mutex, not inside Qt's event queue; only a wake-up without data of ours goes through Qt.
// ThreadSanitizer sees the mutex but cannot see into Qt's own locks, so the hand-over stays
// visible to it and a real race in the work itself still stands out.
class ThreadMailbox final : public QObject {
    Q_OBJECT
public:
    explicit ThreadMailbox(QObject* parent = nullptr);
    // Work never delivered is dropped. Taken under the lock, like everything the posting threads
    // touched, even when they are known to be gone.
    ~ThreadMailbox() override;

    // Safe from any thread while this object exists.
    void post(std::function<void()> work);

private:
    Q_INVOKABLE void deliver();

    std::mutex m_mutex;
    std::vector<std::function<void()>> m_pending;
};
