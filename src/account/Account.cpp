/*
 * Runs a browser sign-in with a PKCE code verifier against a hosted auth service, then keeps and
 * renews the access token for the rest of the app. projectConfig fetches and caches the auth
 * service's URL and publishable key, token posts a form grant to its token endpoint and decodes
 * the answer, and keep holds the result in memory and saves the refresh token to the keychain.
 * signIn opens the browser and waits on a Pending until finishBrowser, cancelSignIn or the
 * destructor ends it, then exchanges the returned code. accessToken makes concurrent callers share
 * one Flight, and m_generation lets it drop results that arrive after end() or a new sign-in. Each
 * coroutine checks a QPointer to this after every co_await before touching members.
 */
#include "Account.h"

#include "account/AccountKeychain.h"
#include "account/BrowserSignIn.h"
#include "platform/Browser.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"
#include "platform/StrictJson.h"
#include "platform/Tasks.h"

#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

#include <algorithm>

// keep shows this when the keychain save fails; the session still works, but only in memory.
const QString Account::keychainNotSavedText =
    QStringLiteral("Signed in, but Keychain didn't save it. You'll sign in again next launch.");
const QString Account::keychainNotDeletedText =
    QStringLiteral("Signed out, but Keychain still holds the old sign-in.");
// accessToken passes this to end() when a refresh fails with a SignedOut error.
const QString Account::sessionEndedText = QStringLiteral("Your session ended. Sign in again.");

// A browser step that has not ended yet. It ends exactly once.
class Account::Pending final : public QObject {
    Q_OBJECT
public:
    // finishBrowser can run inside m_browser.open, before openBrowser waits; done then lets
    // openBrowser skip waiting for a signal that has already fired.
    bool done = false;
    // finishBrowser sets either redirect or error before finish, never both, so openBrowser can
    // dereference redirect whenever error is empty.
    std::optional<QString> redirect;
    std::optional<AccountError> error;
    void finish()
    {
        done = true;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};

// The one refresh in flight; every caller that needs a token waits for the same one.
class Account::Flight final : public QObject {
    Q_OBJECT
public:
    // A caller that joins after the refresh has ended reads the result straight away instead of
    // waiting on finished.
    bool done = false;
    std::optional<Grant> grant;
    // Holds any exception from the refresh; accessToken turns anything that is not an AccountError
    // into unavailable.
    std::exception_ptr error;
    void finish()
    {
        done = true;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};

namespace {

const QString authorizationCode = QStringLiteral("authorization_code");
const QString refreshTokenGrant = QStringLiteral("refresh_token");
// A token is renewed this long before it expires, so a request never carries an expiring one.
constexpr qint64 expiryMarginSeconds = 60;

// Adds the missing slash first, so base path "/base" plus "auth/v1/logout" gives
// "/base/auth/v1/logout" instead of replacing "base"; an empty path gives "/auth/v1/logout".
QUrl appendPath(QUrl base, const QString& path)
{
    QString p = base.path();
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    base.setPath(p + path);
    return base;
}

using Form = std::vector<std::pair<QString, QString>>;

// The authorization_code exchange sends the verifier that belongs to the challenge in the
// authorize URL, along with the same redirect URI and client identifier.
Form codeForm(const QString& code, const QString& verifier)
{
    return {{QStringLiteral("grant_type"), authorizationCode},
            {QStringLiteral("code"), code},
            {QStringLiteral("redirect_uri"), BrowserSignIn::redirectUri},
            {QStringLiteral("client_id"), BrowserSignIn::clientId},
            {QStringLiteral("code_verifier"), verifier}};
}

Form refreshForm(const QString& refreshToken)
{
    return {{QStringLiteral("grant_type"), refreshTokenGrant},
            {QStringLiteral("refresh_token"), refreshToken},
            {QStringLiteral("client_id"), BrowserSignIn::clientId}};
}

} // namespace

// Any strict JSON error becomes unsupported, and so does a missing or wrong-typed access_token or
// expires_in, or an empty access token. refresh_token and user.email are optional, and expires_in
// is read as a number, so it may be fractional.
Account::Grant Account::Grant::decode(const QByteArray& body)
{
    using namespace StrictJson;
    try {
        const json doc = parse(body);
        const json& o = object(doc, "grant");
        Grant g;
        g.accessToken = string(required(o, "access_token"), "access_token");
        if (const json* refresh = optional(o, "refresh_token"))
            g.refreshToken = string(*refresh, "refresh_token");
        g.expiresIn = number(required(o, "expires_in"), "expires_in");
        if (const json* user = optional(o, "user")) {
            if (const json* email = optional(object(*user, "user"), "email"))
                g.userEmail = string(*email, "email");
        }
        if (g.accessToken.isEmpty())
            throw AccountError::unsupported();
        return g;
    } catch (const StrictJson::Error&) {
        throw AccountError::unsupported();
    }
}

Account::Account(Services services, SecretStore& secrets, Browser& browser, bool restore,
                 QList<QSslCertificate> extraCaCertificates, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_secrets(secrets)
    , m_browser(browser)
    , m_connection(std::move(extraCaCertificates))
{
    // Without restore the account starts signed out and never reads or changes the keychain.
    if (!restore)
        return;
    std::optional<AccountKeychain::Stored> stored;
    try {
        stored = AccountKeychain::load(m_secrets);
    } catch (const AccountError&) {
        // Unreadable: start signed out and leave the item as it is.
        return;
    }
    if (!stored)
        return;
    // Only the email and refresh token are restored; m_access stays empty, so the first
    // accessToken call refreshes.
    if (stored->client == BrowserSignIn::clientId) {
        m_email = stored->email;
        m_refreshToken = stored->refreshToken;
        return;
    }
    // A sign-in issued to another client identifier is of no use to this one.
    try {
        AccountKeychain::remove(m_secrets);
    } catch (const AccountError&) {
    }
}

Account::~Account()
{
    // A browser step still waiting ends here, so its coroutine can finish.
    if (m_waiting) {
        // m_waiting is cleared before finish, so a later finishBrowser finds nothing and does
        // nothing.
        auto waiting = std::exchange(m_waiting, nullptr);
        waiting->error = AccountError::cancelled();
        waiting->finish();
    }
}

// ---- configuration and the token endpoint ----

QCoro::Task<Account::Project> Account::projectConfig()
{
    // QCoro moves from a returned lvalue: hand out copies of what we keep.
    if (m_project)
        co_return Project(*m_project);

    // Nothing is cached until a good answer arrives, so after a failure the next call asks again.
    QNetworkRequest request = m_connection.request(
        appendPath(m_services.endpoints.accountWeb(), QStringLiteral("api/account/config")));
    request.setRawHeader("Accept", "application/json");
    QPointer<Account> self(this);
    auto fetch = m_connection.get(request);
    const HostedConnection::Response response = co_await fetch;
    // The Account may be deleted during the wait; past this point members would be gone.
    if (!self)
        throw AccountError::unavailable();
    if (response.status != 200)
        throw AccountError::unavailable();

    bool configured = false;
    std::optional<QString> url;
    std::optional<QString> key;
    try {
        using namespace StrictJson;
        const json doc = parse(response.body);
        const json& o = object(doc, "config");
        configured = boolean(required(o, "configured"), "configured");
        if (const json* u = optional(o, "url"))
            url = string(*u, "url");
        if (const json* k = optional(o, "publishableKey"))
            key = string(*k, "publishableKey");
    } catch (const StrictJson::Error&) {
        throw AccountError::unavailable();
    }

    // An absent url becomes an empty, invalid QUrl. Network and parse failures give unavailable,
    // while a readable config that is unconfigured, not https, hostless or keyless gives
    // notConfigured.
    const QUrl base(url.value_or(QString()), QUrl::StrictMode);
    if (!configured || !url || !base.isValid() || base.scheme() != QLatin1String("https") ||
        base.host().isEmpty() || !key || key->isEmpty())
        throw AccountError::notConfigured();

    m_project = Project{base, *key};
    co_return Project(*m_project);
}

// grant only goes into AccountError::auth along with the status and body, so the error can say
// which exchange failed.
QCoro::Task<Account::Grant> Account::token(QString grant, std::vector<std::pair<QString, QString>> pairs)
{
    QPointer<Account> self(this);
    const Project project = co_await projectConfig();
    if (!self)
        throw AccountError::unavailable();

    QNetworkRequest request =
        m_connection.request(appendPath(project.url, QStringLiteral("auth/v1/oauth/token")));
    request.setRawHeader("apikey", project.key.toUtf8());
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setRawHeader("Accept", "application/json");
    auto exchange = m_connection.post(request, BrowserSignIn::form(pairs));
    const HostedConnection::Response response = co_await exchange;
    if (!self)
        throw AccountError::unavailable();
    if (response.status != 200)
        throw AccountError::auth(response.status, response.body, grant);
    co_return Grant::decode(response.body);
}

void Account::keep(const QString& email, const Grant& grant)
{
    // A refresh answer without a new refresh token keeps the old one; if there is none, it becomes
    // an empty string so the save below always has a value.
    if (grant.refreshToken && !grant.refreshToken->isEmpty())
        m_refreshToken = grant.refreshToken;
    else if (!m_refreshToken)
        m_refreshToken = QString();
    // The lifetime is clamped to 0..1e9 seconds before conversion, so the cast cannot overflow.
    // For example, -5 gives an expiry of now, so the next accessToken refreshes at once.
    const qint64 lifetime = static_cast<qint64>(std::clamp(grant.expiresIn, 0.0, 1e9));
    m_access = Access{grant.accessToken, m_services.clock.now().addSecs(lifetime)};
    setEmail(email);
    try {
        AccountKeychain::save(m_secrets, {email, *m_refreshToken, BrowserSignIn::clientId});
    } catch (const AccountError&) {
        setProblem(keychainNotSavedText);
    }
}

// ---- sign-in ----

QCoro::Task<> Account::signIn()
{
    // A second signIn while one is running returns at once and leaves the first running.
    if (m_busy)
        co_return;
    setBusy(true);
    setProblem(std::nullopt);
    QPointer<Account> self(this);

    std::optional<AccountError> failure;
    try {
        co_await projectConfig();
        if (!self)
            co_return;
        const QString verifier = BrowserSignIn::random(32);
        const QString state = BrowserSignIn::random(16);
        QUrl authorize = m_services.endpoints.accountWeb();
        // setPath replaces the account web path outright, unlike appendPath.
        authorize.setPath(QStringLiteral("/oauth/authorize"));
        const BrowserSignIn::Request request = BrowserSignIn::request(authorize, verifier, state);

        auto browserStep = openBrowser(request.url);
        const QString redirect = co_await browserStep;
        if (!self)
            co_return;
        // Takes the code from the redirect, given the state this request sent.
        const QString code = BrowserSignIn::code(redirect, request.state);

        auto exchange = token(authorizationCode, codeForm(code, request.verifier));
        const Grant grant = co_await exchange;
        if (!self)
            co_return;
        // Only the refresh token is stored, so a sign-in without one could not outlive its access
        // token.
        if (!grant.refreshToken || grant.refreshToken->isEmpty())
            throw AccountError::unsupported();

        // Bumped before keep, so a refresh still in flight from an earlier session is dropped by
        // its waiters.
        ++m_generation;
        QString email = grant.userEmail.value_or(QString());
        // The email comes from the grant's user record, then from the access token, and finally
        // falls back to the text "Signed in".
        if (email.isEmpty())
            email = BrowserSignIn::email(grant.accessToken).value_or(QStringLiteral("Signed in"));
        keep(email, grant);
        if (m_onSessionChange)
            m_onSessionChange();
    } catch (const AccountError& e) {
        failure = e;
    } catch (...) {
        failure = AccountError::unavailable();
    }
    if (!self)
        co_return;
    // A cancelled sign-in ends quietly; any other failure is shown as the problem.
    if (failure && failure->kind() != AccountError::Kind::Cancelled)
        setProblem(failure->message());
    setBusy(false);
}

QCoro::Task<QString> Account::openBrowser(QUrl url)
{
    // The shared_ptr keeps Pending alive after finishBrowser drops m_waiting, until this coroutine
    // has read it.
    auto pending = std::make_shared<Pending>();
    m_waiting = pending;
    // A failed open calls finishBrowser right away, so done is already true below.
    if (!m_browser.open(url))
        finishBrowser(std::nullopt, AccountError::browserUnavailable());
    if (!pending->done) {
        auto finished = qCoro(pending.get(), &Pending::finished);
        co_await finished;
    }
    if (pending->error)
        throw *pending->error;
    co_return *pending->redirect;
}

void Account::finishBrowser(const std::optional<QString>& redirect, const std::optional<AccountError>& error)
{
    // With no step waiting, a late or repeated redirect is ignored.
    if (!m_waiting)
        return;
    auto pending = std::exchange(m_waiting, nullptr);
    if (redirect)
        pending->redirect = redirect;
    else if (error)
        pending->error = error;
    else
        pending->error = AccountError::browserUnavailable();
    pending->finish();
}

void Account::cancelSignIn()
{
    // The browser tab cannot be closed from here; the sign-in ends as cancelled whatever it does.
    finishBrowser(std::nullopt, AccountError::cancelled());
}

// ---- tokens ----

QCoro::Task<QString> Account::accessToken(bool forceRefresh)
{
    // The cached token is used only with more than 60 seconds left: 61 seconds left uses it, 60
    // refreshes.
    if (!forceRefresh && m_access && m_services.clock.now().secsTo(m_access->expires) > expiryMarginSeconds)
        co_return QString(m_access->token);

    // The generation is captured before any wait, so a change during the refresh can be seen
    // afterwards.
    const quint64 g = m_generation;
    std::shared_ptr<Flight> flight = m_refreshing;
    // Joins the refresh already running, or starts one; with no refresh token the caller is signed
    // out.
    if (!flight) {
        if (!m_refreshToken)
            throw AccountError::signedOut();
        flight = std::make_shared<Flight>();
        m_refreshing = flight;
        detach(runRefresh(flight, *m_refreshToken));
    }
    QPointer<Account> self(this);
    if (!flight->done) {
        auto finished = qCoro(flight.get(), &Flight::finished);
        co_await finished;
    }
    if (!self)
        throw AccountError::signedOut();

    // Signed out or in again meanwhile: whatever this refresh brought belongs to another session.
    if (m_generation != g)
        throw AccountError::signedOut();

    // Every waiter calls keep with the same grant. The first one to get here clears m_refreshing,
    // so a later expiry starts a new flight.
    if (flight->grant) {
        keep(flight->grant->userEmail.value_or(m_email.value_or(QString())), *flight->grant);
        if (m_refreshing == flight)
            m_refreshing.reset();
        co_return QString(flight->grant->accessToken);
    }
    try {
        std::rethrow_exception(flight->error);
    } catch (const AccountError& e) {
        // A refresh error of kind SignedOut ends the whole session, not just this call.
        if (e.kind() == AccountError::Kind::SignedOut) {
            end(sessionEndedText);
            throw AccountError::signedOut();
        }
        if (m_refreshing == flight)
            m_refreshing.reset();
        throw;
    } catch (...) {
        if (m_refreshing == flight)
            m_refreshing.reset();
        throw AccountError::unavailable();
    }
}

// Catching everything means finish always runs, so no waiter is left hanging.
QCoro::Task<> Account::runRefresh(std::shared_ptr<Flight> flight, QString refreshToken)
{
    try {
        auto refresh = token(refreshTokenGrant, refreshForm(refreshToken));
        flight->grant = co_await refresh;
    } catch (...) {
        flight->error = std::current_exception();
    }
    flight->finish();
}

// ---- ending the session ----

void Account::end(const std::optional<QString>& problem)
{
    // Waiters on a dropped flight see the new generation and get signedOut, whatever the flight
    // brings back.
    ++m_generation;
    // Whoever waits on a running refresh sees the new generation and gets signedOut.
    m_refreshing.reset();
    m_refreshToken.reset();
    m_access.reset();
    setEmail(std::nullopt);
    setProblem(problem);
    try {
        AccountKeychain::remove(m_secrets);
    } catch (const AccountError&) {
        // A keychain removal failure replaces any problem that was passed in.
        setProblem(keychainNotDeletedText);
    }
    if (m_onSessionChange)
        m_onSessionChange();
}

// The tokens are copied before end clears them; the local sign-out happens at once, whatever the
// network does.
QCoro::Task<> Account::signOut()
{
    std::optional<QString> access;
    if (m_access)
        access = m_access->token;
    const std::optional<QString> refresh = m_refreshToken;
    end(std::nullopt);
    if (!access && !refresh)
        co_return;
    // Telling the service is a courtesy: nothing that happens from here on is reported.
    try {
        auto courtesy = logout(access, refresh);
        co_await courtesy;
    } catch (...) {
    }
}

QCoro::Task<> Account::logout(std::optional<QString> access, std::optional<QString> refresh)
{
    QPointer<Account> self(this);
    const Project project = co_await projectConfig();
    if (!self)
        co_return;
    // With no access token left, a refresh first gets one to authorize the logout call.
    if (!access) {
        auto exchange = token(refreshTokenGrant, refreshForm(refresh.value_or(QString())));
        const Grant grant = co_await exchange;
        if (!self)
            co_return;
        access = grant.accessToken;
    }
    QUrl url = appendPath(project.url, QStringLiteral("auth/v1/logout"));
    url.setQuery(QStringLiteral("scope=local"));
    QNetworkRequest request = m_connection.request(url);
    request.setRawHeader("apikey", project.key.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + access->toUtf8());
    auto call = m_connection.post(request, QByteArray());
    co_await call;
}

// ---- published properties ----

void Account::setEmail(const std::optional<QString>& email)
{
    // Each setter emits its signal only when the value actually changes.
    if (m_email == email)
        return;
    m_email = email;
    Q_EMIT emailChanged();
}

void Account::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void Account::setProblem(const std::optional<QString>& problem)
{
    if (m_problem == problem)
        return;
    m_problem = problem;
    Q_EMIT problemChanged();
}

#include "Account.moc"
