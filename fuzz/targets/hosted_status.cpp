// The hosted account's day record (v1/status) and the day it becomes.
#include "FuzzTarget.h"

#include "account/AccountError.h"
#include "account/HostedStatus.h"
#include "feed/Activity.h"

VOSTRELO_FUZZ_TARGET(hosted_status)
{
    try {
        const HostedStatus status = HostedStatus::decode(Fuzz::bytes(data, size));
        const Activity day = Activity::fromHosted(status);
        Fuzz::check(day.clients.size() <= status.clients.size() + status.breakdown.size(),
                    "the day names no client the record did not");
    } catch (const AccountError&) {
    }
    return 0;
}
