#pragma once

#include "feed/Activity.h"

#include <QByteArray>

// The day record as the local service's JSON document: the exact form Activity::decode reads.
namespace ActivityDocument {

QByteArray encode(const Activity& day);

} // namespace ActivityDocument
