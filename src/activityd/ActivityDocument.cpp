/*
 * Writes a day record as one compact JSON document. ordered_json keeps keys in insertion order:
 * minutes, limit, stage, clients, enabled, tokens. Every double that goes through finiteOrZero is
 * replaced by 0 when it is not finite. Absent token data and an absent checked time are written as
 * JSON null rather than omitted.
 */
#include "ActivityDocument.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using json = nlohmann::ordered_json;

// JSON has no infinity or NaN; a day never holds one, but the document must stay valid if it did.
double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

QByteArray ActivityDocument::encode(const Activity& day)
{
    json doc;
    doc["minutes"] = finiteOrZero(day.minutes);
    doc["limit"] = day.limit;
    doc["stage"] = day.stage.toStdString();
    json clients = json::array();
    for (const Activity::Reporter& r : day.clients) {
        json client;
        client["client"] = r.client.toStdString();
        client["active"] = r.active;
        clients.push_back(std::move(client));
    }
    doc["clients"] = std::move(clients);
    doc["enabled"] = day.enabled;
    if (day.tokens) {
        json sources = json::array();
        for (const TokenSummary::Source& s : day.tokens->sources) {
            json source;
            source["enabled"] = s.enabled;
            // An unchecked source is written as null, not 0, so it stays distinct from a check at
            // time zero.
            source["checked"] = s.checked ? json(finiteOrZero(*s.checked)) : json(nullptr);
            source["status"] = s.status.toStdString();
            source["warnings"] = s.warnings;
            sources.push_back(std::move(source));
        }
        json tokens;
        tokens["enabled"] = day.tokens->enabled;
        tokens["total"] = finiteOrZero(day.tokens->total);
        tokens["sources"] = std::move(sources);
        doc["tokens"] = std::move(tokens);
    } else {
        // The key is always present; null marks a day with no token summary.
        doc["tokens"] = nullptr;
    }
    // dump() without an indent gives a single line with no spaces.
    return QByteArray::fromStdString(doc.dump());
}
