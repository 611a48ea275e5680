// The token endpoint's answer, and the e-mail address shown from the access token it carries.
#include "FuzzTarget.h"

#include "account/Account.h"
#include "account/AccountError.h"
#include "account/BrowserSignIn.h"

VOSTRELO_FUZZ_TARGET(token_answer)
{
    const QByteArray body = Fuzz::bytes(data, size);
    try {
        const Account::Grant grant = Account::Grant::decode(body);
        Fuzz::check(!grant.accessToken.isEmpty(), "a grant has an access token");
        (void)BrowserSignIn::email(grant.accessToken);
    } catch (const AccountError&) {
    }
    // The input as an access token of its own: three pieces, the middle one Base64url JSON.
    if (const auto address = BrowserSignIn::email(QString::fromUtf8(body)))
        Fuzz::check(address->contains(u'@') && address->size() <= 254, "an address is bounded");
    return 0;
}
