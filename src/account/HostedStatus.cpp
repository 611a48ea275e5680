/*
 * Decodes the hosted day record in two passes. read() pulls each field through the strict JSON
 * helpers, which throw StrictJson::Error on a missing or mistyped field, and caps both client
 * arrays at 16 before copying. accepted() then checks the values themselves: the version, the
 * stage name, finite non-negative amounts and client name lengths. decode() maps either failure to
 * AccountError::unsupported.
 */
#include "HostedStatus.h"

#include "account/AccountError.h"
#include "platform/StrictJson.h"
#include "platform/Text.h"

#include <QStringList>

#include <cmath>

namespace {

using namespace StrictJson;

constexpr std::size_t maxClients = 16;
constexpr qsizetype maxClientName = 32;

// Rejects NaN and both infinities as well as negatives.
bool finiteNonNegative(double v)
{
    return std::isfinite(v) && v >= 0;
}

bool clientName(const QString& name)
{
    // Length as counted by Text::characters, 1 to 32.
    const qsizetype n = Text::characters(name);
    return n >= 1 && n <= maxClientName;
}

HostedStatus read(const json& doc)
{
    const json& o = object(doc, "status");
    HostedStatus s;
    s.v = integer(required(o, "v"), "v");
    s.day = string(required(o, "day"), "day");
    s.timezone = string(required(o, "timezone"), "timezone");
    s.stage = string(required(o, "stage"), "stage");
    s.minutes = number(required(o, "minutes"), "minutes");
    s.limit = number(required(o, "limit"), "limit");
    // Absent curfewMin leaves the field empty; a present one must be an integer.
    if (const json* curfew = optional(o, "curfewMin"))
        s.curfewMin = integer(*curfew, "curfewMin");
    s.pastCurfew = boolean(required(o, "pastCurfew"), "pastCurfew");
    s.tokens = number(required(o, "tokens"), "tokens");
    s.prompts = number(required(o, "prompts"), "prompts");
    s.prs = number(required(o, "prs"), "prs");
    s.commits = number(required(o, "commits"), "commits");
    const json& clients = array(required(o, "clients"), "clients");
    // Bounded before copying, so a huge list costs nothing.
    if (clients.size() > maxClients)
        throw Error("too many clients");
    for (const json& c : clients)
        s.clients.push_back(string(c, "client"));
    // breakdown is optional, but when present each share needs both client and tokens.
    if (const json* breakdown = optional(o, "breakdown")) {
        const json& shares = array(*breakdown, "breakdown");
        if (shares.size() > maxClients)
            throw Error("too many shares");
        for (const json& entry : shares) {
            const json& share = object(entry, "share");
            s.breakdown.push_back(
                {string(required(share, "client"), "client"), number(required(share, "tokens"), "tokens")});
        }
    }
    s.passMinutesLeft = integer(required(o, "passMinutesLeft"), "passMinutesLeft");
    s.updatedAt = number(required(o, "updatedAt"), "updatedAt");
    return s;
}

bool accepted(const HostedStatus& s)
{
    static const QStringList stages = {QStringLiteral("pet"), QStringLiteral("sleepy"),
                                       QStringLiteral("vampire")};
    // Version 1 is the only one understood; stage must be one of the three names.
    if (s.v != 1 || !stages.contains(s.stage))
        return false;
    // Only minutes, limit and tokens are range-checked here; prompts, prs and commits pass with
    // any number.
    if (!finiteNonNegative(s.minutes) || !finiteNonNegative(s.limit) || !finiteNonNegative(s.tokens))
        return false;
    // updatedAt must be finite but may be negative; passMinutesLeft must not be.
    if (!std::isfinite(s.updatedAt) || s.passMinutesLeft < 0)
        return false;
    for (const QString& c : s.clients) {
        if (!clientName(c))
            return false;
    }
    for (const HostedStatus::Share& share : s.breakdown) {
        if (!clientName(share.client) || !finiteNonNegative(share.tokens))
            return false;
    }
    return true;
}

} // namespace

HostedStatus HostedStatus::decode(const QByteArray& body)
{
    HostedStatus status;
    try {
        // Only StrictJson errors are translated here; a value that parses but fails accepted() is
        // rejected just after.
        status = read(parse(body));
    } catch (const StrictJson::Error&) {
        throw AccountError::unsupported();
    }
    if (!accepted(status))
        throw AccountError::unsupported();
    return status;
}
