// The local activity service's day document.
#include "FuzzTarget.h"

#include "feed/Activity.h"

VOSTRELO_FUZZ_TARGET(activity)
{
    try {
        const Activity day = Activity::decode(Fuzz::bytes(data, size));
        // A decoded day is a value: copying and comparing it must hold.
        const Activity copy = day;
        Fuzz::check(copy == day, "a decoded day equals its copy");
    } catch (const DecodeError&) {
    }
    return 0;
}
