#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace test {

// Runs the event loop until `done` holds or the bound passes. The bound is a safety net against a
// hung test, never a delay the behaviour depends on.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    QDeadlineTimer deadline(bound);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Runs the event loop for a while: for reports from another thread that a test must see arrive
// but cannot observe (a report that must change nothing). Not a delay the behaviour depends on.
inline void pump(std::chrono::milliseconds time)
{
    QDeadlineTimer deadline(time);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

// Lets queued work (resumed coroutines, queued signals) run without waiting for anything new.
inline void settle(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs a coroutine to completion on the event loop and returns its result; rethrows its exception.
template <typename T> T run(QCoro::Task<T> task, std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    [](QCoro::Task<T> t, std::optional<T>& v, std::exception_ptr& e, bool& d) -> QCoro::Task<> {
        try {
            v.emplace(co_await std::move(t));
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
    }(std::move(task), value, error, done);
    if (!waitUntil([&] { return done; }, bound))
        throw std::runtime_error("coroutine did not finish in time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void run(QCoro::Task<> task, std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    std::exception_ptr error;
    bool done = false;
    [](QCoro::Task<> t, std::exception_ptr& e, bool& d) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
    }(std::move(task), error, done);
    if (!waitUntil([&] { return done; }, bound))
        throw std::runtime_error("coroutine did not finish in time");
    if (error)
        std::rethrow_exception(error);
}

} // namespace test
