/*
 * Turns either the local service's JSON body or a hosted account status into the same Activity day
 * record. decode parses with a byte cap and walks the document top-down through small decoders,
 * each of which reads one object and requires its keys. Any StrictJson failure is rethrown as
 * DecodeError, so callers handle a single exception type. fromHosted builds the same shape from an
 * already-decoded hosted status, so days from both sources compare and publish alike.
 */
#include "Activity.h"

#include "account/HostedStatus.h"
#include "feed/Format.h"

#include "platform/StrictJson.h"

#include <cmath>
#include <unordered_set>

namespace {

using namespace StrictJson;

// The local service is a small program on this computer; a day record is a few hundred bytes.
// Anything far beyond that is not a day.
constexpr qsizetype maxDocumentBytes = 1 << 20;

TokenSummary::Source decodeSource(const json& value)
{
    const json& o = object(value, "source");
    TokenSummary::Source s;
    s.enabled = boolean(required(o, "enabled"), "enabled");
    // checked may be absent; then the source's checked stays empty, and TokenSummary::observed
    // counts that source as never checked.
    if (const json* checked = optional(o, "checked"))
        s.checked = number(*checked, "checked");
    s.status = string(required(o, "status"), "status");
    s.warnings = integer(required(o, "warnings"), "warnings");
    return s;
}

TokenSummary decodeTokens(const json& value)
{
    const json& o = object(value, "tokens");
    TokenSummary t;
    t.enabled = boolean(required(o, "enabled"), "enabled");
    t.total = number(required(o, "total"), "total");
    for (const json& s : array(required(o, "sources"), "sources"))
        t.sources.push_back(decodeSource(s));
    return t;
}

Activity::Reporter decodeReporter(const json& value)
{
    const json& o = object(value, "client");
    return {string(required(o, "client"), "client"), boolean(required(o, "active"), "active")};
}

Activity decodeDocument(const json& doc)
{
    const json& o = object(doc, "document");

    Activity a;
    a.minutes = number(required(o, "minutes"), "minutes");
    a.limit = integer(required(o, "limit"), "limit");
    a.stage = string(required(o, "stage"), "stage");
    for (const json& c : array(required(o, "clients"), "clients"))
        a.clients.push_back(decodeReporter(c));
    a.enabled = boolean(required(o, "enabled"), "enabled");
    // A document without tokens leaves tokens empty instead of failing the whole document.
    if (const json* tokens = optional(o, "tokens"))
        a.tokens = decodeTokens(*tokens);
    return a;
}

} // namespace

Activity Activity::decode(const QByteArray& body)
{
    try {
        return decodeDocument(parse(body, maxDocumentBytes));
    } catch (const StrictJson::Error& e) {
        throw DecodeError(e.what());
    }
}

Activity Activity::fromHosted(const HostedStatus& hosted)
{
    Activity a;
    a.minutes = hosted.minutes;
    a.limit = Format::roundedInteger(hosted.limit);
    a.stage = hosted.stage;

    // Only the first occurrence of each client name is kept, so a hosted list of a, b, a gives two
    // reporters, both active.
    std::unordered_set<QString> seen;
    for (const QString& name : hosted.clients) {
        if (seen.insert(name).second)
            a.clients.push_back({name, true});
    }

    a.enabled = true;
    // The hosted day is shown as one enabled source with status "ready" and no warnings, stamped
    // with the hosted update time.
    TokenSummary::Source source;
    source.enabled = true;
    source.checked = hosted.updatedAt;
    source.status = QStringLiteral("ready");
    source.warnings = 0;
    a.tokens = TokenSummary{true, hosted.tokens, {source}};
    return a;
}
