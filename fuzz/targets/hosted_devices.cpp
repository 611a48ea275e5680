// The list of devices connected to the account (GET v1/devices), with their dates.
#include "FuzzTarget.h"

#include "account/AccountError.h"
#include "account/HostedDevice.h"

VOSTRELO_FUZZ_TARGET(hosted_devices)
{
    try {
        for (const HostedDevice& device : HostedDevice::decodeList(Fuzz::bytes(data, size))) {
            for (const auto& text : {device.createdAt, device.lastSeenAt}) {
                const std::optional<QDateTime> date = HostedDevice::date(text);
                Fuzz::check(!date || date->isValid(), "a date read is a valid date");
            }
        }
    } catch (const AccountError&) {
    }
    return 0;
}
