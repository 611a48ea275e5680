#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>

// One reminder, delivered at once, without sound or badge.
struct Notification {
    QString identifier;
    QString title;
    QString body;
};

class NotifierError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The desktop's notification centre.
class Notifier {
public:
    virtual ~Notifier() = default;

    // True when notifications can be shown right now (fully authorized).
    virtual QCoro::Task<bool> authorized() = 0;
    // Asks for permission to show alerts with sound. The answer is not reported.
    virtual QCoro::Task<> requestAuthorization() = 0;
    // Hands a notification to the centre; throws NotifierError when the centre refuses it.
    virtual QCoro::Task<> add(Notification notification) = 0;
};
