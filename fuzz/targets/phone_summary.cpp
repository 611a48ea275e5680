// A summary line as the phone reads it: the "nothing to say" line, or a snapshot that must decode
// and validate before it is trusted; one that passes is sent again unchanged.
#include "FuzzTarget.h"

#include "LinkClient.h"
#include "link/LinkError.h"
#include "link/LinkSnapshot.h"

#include <cmath>

VOSTRELO_FUZZ_TARGET(phone_summary)
{
    QByteArray line = Fuzz::bytes(data, size);
    if (line.endsWith('\n'))
        line.chop(1);
    if (LinkClient::isUnavailableLine(line))
        return 0;
    LinkSnapshot snapshot;
    try {
        snapshot = LinkSnapshot::fromJson(line);
    } catch (const LinkError&) {
        return 0;
    }
    // The phone checks against its own clock; taking the capture time itself reaches every rule
    // after the clock ones.
    const double now = std::isfinite(snapshot.capturedAt) ? snapshot.capturedAt : 0;
    try {
        snapshot.validate(now);
    } catch (const LinkError&) {
        return 0;
    }
    QByteArray again;
    try {
        again = snapshot.toJson();
    } catch (const LinkError&) {
        Fuzz::fail("a valid snapshot can be sent");
    }
    Fuzz::check(!again.contains('\n'), "a sent snapshot is one line");
    Fuzz::check(LinkSnapshot::fromJson(again) == snapshot, "a valid snapshot reads back unchanged");
    const QByteArray sent = LinkSnapshot::lineToSend(snapshot, now);
    Fuzz::check(sent == again + '\n', "a valid snapshot is sent as it is");
    return 0;
}
