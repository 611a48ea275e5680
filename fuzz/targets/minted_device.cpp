// A device key just minted by the hosted service, and the setup template it comes with, completed
// with a key as the account does before writing it into a tool's settings.
#include "FuzzTarget.h"

#include "account/MintedDevice.h"
#include "tools/ToolSetup.h"

VOSTRELO_FUZZ_TARGET(minted_device)
{
    const std::optional<MintedDevice> device = MintedDevice::decode(Fuzz::bytes(data, size));
    if (!device || !device->setup)
        return 0;
    static const QString key = QStringLiteral("vst_live_abcdefghijkl_") + QString(43, u'x');
    try {
        const nlohmann::json filled = ToolSetup::fill(*device->setup, key);
        Fuzz::check(filled.is_object(), "a filled setup is an object");
        Fuzz::check(filled.dump().find("{{VOSTRELO_KEY}}") == std::string::npos,
                    "a filled setup keeps no placeholder");
    } catch (const ToolSetup::Problem& problem) {
        Fuzz::check(problem.kind() == ToolSetup::Problem::Kind::BadSetup,
                    "a template is refused as a bad setup");
    }
    return 0;
}
