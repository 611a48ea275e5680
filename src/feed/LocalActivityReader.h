#pragma once

#include "feed/Activity.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;

// One read of the local activity service. Any failure (no connection, time-out, a status other
// than 200, a body that is not a day) gives no day.
namespace LocalActivityReader {

QCoro::Task<std::optional<Activity>> read(QNetworkAccessManager& network, QUrl url);

} // namespace LocalActivityReader
