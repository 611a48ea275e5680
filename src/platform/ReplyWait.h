#pragma once

#include <qcoro/qcorotask.h>

class QNetworkReply;

// Waits until a reply has finished. False when the reply was deleted first (its manager went
// away with its owner), so the waiting coroutine can end instead of hanging forever. Resumes from
// the event loop, never from inside the reply's signal or destructor.
QCoro::Task<bool> replyFinished(QNetworkReply* reply);
