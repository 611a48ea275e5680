// The machine-info file, for the name people gave this computer.
#include "FuzzFiles.h"
#include "FuzzTarget.h"

#include "tools/ComputerName.h"

VOSTRELO_FUZZ_TARGET(machine_info)
{
    static const QString path = Fuzz::scratchFolder() + QStringLiteral("/machine-info");
    Fuzz::writeFile(path, Fuzz::bytes(data, size));
    if (const auto name = ComputerName::pretty(path)) {
        Fuzz::check(!name->isEmpty(), "a name is never empty");
        Fuzz::check(*name == name->trimmed(), "a name has no blanks at its ends");
    }
    return 0;
}
