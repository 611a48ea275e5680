// Leaves a sign-in in the desktop's secret store exactly as the program saves one, so that
// scripts/measure-idle.sh can start the program already signed in (at the hosted service's
// stand-in) through its own restore path.
//   saved_sign_in ADDRESS REFRESH_TOKEN
// The Secret Service is the one on DBUS_SESSION_BUS_ADDRESS.
#include "account/AccountError.h"
#include "account/AccountKeychain.h"
#include "account/BrowserSignIn.h"
#include "platform/LibsecretStore.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3 || !arguments.at(1).contains(u'@') || arguments.at(1).size() > 254 ||
        arguments.at(2).isEmpty() || arguments.at(2).size() > 512) {
        std::fprintf(stderr, "usage: saved_sign_in ADDRESS REFRESH_TOKEN (at most 254 and 512 characters)\n");
        return 2;
    }
    LibsecretStore store;
    try {
        AccountKeychain::save(store, {arguments.at(1), arguments.at(2), BrowserSignIn::clientId});
        // Read back through the same path the program restores from.
        const auto saved = AccountKeychain::load(store);
        if (!saved || saved->refreshToken != arguments.at(2)) {
            std::fprintf(stderr, "saved_sign_in: the secret store did not keep the sign-in\n");
            return 1;
        }
    } catch (const AccountError&) {
        std::fprintf(stderr, "saved_sign_in: the secret store is not available\n");
        return 1;
    }
    return 0;
}
