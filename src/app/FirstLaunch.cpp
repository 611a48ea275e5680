/*
 * Shows the welcome note only once, marking the first launch in Defaults before calling the
 * callback.
 */
#include "FirstLaunch.h"

#include "platform/Defaults.h"

namespace FirstLaunch {

const QString welcomedKey = QStringLiteral("welcomedMenuBar.v1");

bool welcome(Defaults& defaults, const std::function<void()>& show)
{
    if (defaults.boolean(welcomedKey))
        return false;
    defaults.setValue(welcomedKey, true);
    // A null callback still leaves the launch marked as welcomed and returns true.
    if (show)
        show();
    return true;
}

} // namespace FirstLaunch
