#pragma once

#include <qcoro/qcorotask.h>

#include <exception>

// A rule for every coroutine here: start a call that takes class-type arguments in a statement of
// its own and co_await the task afterwards:
//
//     auto call = account.removeDevice(id);
//     co_await call;
//
// GCC 12 destroys temporaries of a full-expression that contains co_await twice (for example the
// by-value argument objects of the awaited call), which corrupts reference counts. A statement
// without co_await keeps the ordinary lifetime rules.
//
// And a second one: `co_return member;` moves from the member (QCoro 0.8 picks a moving overload
// for any non-const lvalue), so return copies of state that must stay: `co_return QString(m_token);`.

// Starts a coroutine that nobody awaits ("fire and forget"). The work runs on the calling
// thread's event loop until it finishes. Every detached body handles its own failures; an
// exception that still escapes is a programming error and stops the program loudly instead of
// vanishing.
inline void detach(QCoro::Task<> task)
{
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            std::terminate();
        }
    }(std::move(task));
}
