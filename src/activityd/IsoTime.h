#pragma once

#include <QtGlobal>

#include <optional>
#include <string_view>

// ISO 8601 instants as the tools write them ("2026-12-05T09:41:07.512Z", or with a "+01:00"
// offset). Hand-parsed because a gigabyte of logs holds millions of them and QDateTime's parser
// is the slow part of a scan.
namespace IsoTime {

// Milliseconds since 1970 UTC; nullopt for anything that is not a complete date-time with a zone.
std::optional<qint64> parseMs(std::string_view text);

} // namespace IsoTime
