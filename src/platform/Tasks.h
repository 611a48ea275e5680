#pragma once

#include <qcoro/qcorotask.h>

#include <exception>

// Starts a coroutine that nobody awaits ("fire and forget"). The work runs on the calling
// thread's event loop until it finishes. Every detached body handles its own failures; an
// exception that still escapes is a programming error and stops the program loudly instead of
// vanishing.
inline void detach(QCoro::Task<> task) {
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            std::terminate();
        }
    }(std::move(task));
}
