// What the browser hands back after signing in: a vostrelo: link that reaches the running copy
// over the local socket (one line, trimmed), then the callback check that takes the code from it.
#include "FuzzTarget.h"

#include "account/AccountError.h"
#include "account/BrowserSignIn.h"
#include "platform/UrlHandoff.h"

VOSTRELO_FUZZ_TARGET(sign_in_callback)
{
    const QString url = QString::fromUtf8(Fuzz::bytes(data, size)).trimmed();
    if (UrlHandoff::acceptable(url)) {
        Fuzz::check(url.startsWith(QLatin1String("vostrelo:")), "a handed-over link is ours");
        Fuzz::check(url.toUtf8().size() <= UrlHandoff::maxUrlBytes, "a handed-over link is bounded");
    }
    static const QString state = QStringLiteral("Zm9vYmFyYmF6cXV4cXV1eA");
    try {
        const QString code = BrowserSignIn::code(url, state);
        Fuzz::check(code.size() >= 8 && code.size() <= 1024, "a code has a bounded length");
        for (const QChar c : code)
            Fuzz::check(c.unicode() >= 0x21 && c.unicode() <= 0x7E, "a code is printable ASCII");
    } catch (const AccountError&) {
    }
    return 0;
}
