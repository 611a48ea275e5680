// The hosted API calls of Account: one authorisation and retry pattern, one status table each.

#include "Account.h"

#include "platform/Text.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace {

// Wraps the wait from the answer's Retry-After header. For example, no header gives 60 seconds,
// "5" gives 5 and "3600" is clamped to 600.
AccountError rateLimited(const HostedConnection::Response& r)
{
    return AccountError::rateLimited(AccountError::retryAfter(r.retryAfter));
}

// The `error` member of a 409 body; an unreadable body has none.
std::optional<std::string> conflictReason(const QByteArray& body)
{
    // Parsing runs with exceptions off, so invalid JSON yields a discarded value instead of
    // throwing. A garbled 409 body therefore ends as unavailable in the callers.
    const auto doc = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    const auto it = doc.find("error");
    if (it == doc.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// What every call answers to 401 (after the retry), 429 and anything unexpected.
[[noreturn]] void fail(const HostedConnection::Response& r)
{
    // A 401 that reaches this point already failed once more after a forced token refresh, so the
    // session itself is rejected. Every other status lands on unavailable, including 5xx and
    // success codes the caller did not expect, such as a 200 where 201 was required.
    if (r.status == 401)
        throw AccountError::sessionRejected();
    if (r.status == 429)
        throw rateLimited(r);
    throw AccountError::unavailable();
}

} // namespace

namespace {

// These are used as ApiRequest::header: reading calls ask for JSON and posting calls declare a
// JSON body. The DELETE call passes an empty pair, which bearerRequest skips.
const std::pair<QByteArray, QByteArray> acceptJson{"Accept", "application/json"};
const std::pair<QByteArray, QByteArray> sendsJson{"Content-Type", "application/json"};

QUrlQuery queryOf(const QString& name, const QString& value)
{
    QUrlQuery query;
    query.addQueryItem(name, value);
    return query;
}

} // namespace

// The API base path and the call path are joined with exactly one slash, so a base of "/api" or
// "/api/" with "v1/status" gives "/api/v1/status". The query is set only when the call has one,
// which keeps any query already on the base URL.
QNetworkRequest Account::bearerRequest(const ApiRequest& call, const QString& token) const
{
    QUrl url = m_services.endpoints.api();
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + call.path);
    if (!call.query.isEmpty())
        url.setQuery(call.query);
    QNetworkRequest request = m_connection.request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (!call.header.first.isEmpty())
        request.setRawHeader(call.header.first, call.header.second);
    return request;
}

QCoro::Task<HostedConnection::Response> Account::authorized(ApiRequest call)
{
    // The object can be destroyed while this coroutine is suspended. After every co_await the
    // guard is checked, and the call throws unavailable before it touches this or m_connection
    // again.
    QPointer<Account> self(this);
    QString token = co_await accessToken();
    if (!self)
        throw AccountError::unavailable();
    // call lives in the coroutine frame, so capturing it by reference stays valid for both sends.
    // Any verb other than GET or DELETE is posted with the body.
    auto send = [this, &call](const QString& bearer) {
        const QNetworkRequest request = bearerRequest(call, bearer);
        if (call.verb == "GET")
            return m_connection.get(request);
        if (call.verb == "DELETE")
            return m_connection.deleteResource(request);
        return m_connection.post(request, call.body);
    };
    // Calls are started in statements of their own (see Tasks.h).
    auto first = send(token);
    HostedConnection::Response response = co_await first;
    if (!self)
        throw AccountError::unavailable();
    // The retry forces a refresh, so a token the server refuses before its local expiry is
    // replaced. There is only one retry: a second 401 is returned to the caller, which maps it
    // through fail.
    if (response.status == 401) {
        token = co_await accessToken(true);
        if (!self)
            throw AccountError::unavailable();
        auto retry = send(token);
        response = co_await retry;
        if (!self)
            throw AccountError::unavailable();
    }
    co_return response;
}

QCoro::Task<HostedStatus> Account::status()
{
    auto call = authorized({"GET", QStringLiteral("v1/status"), {}, acceptJson, {}});
    const HostedConnection::Response r = co_await call;
    // Only 200 is success here, and the body is handed to HostedStatus::decode.
    if (r.status == 200)
        co_return HostedStatus::decode(r.body);
    fail(r);
}

QCoro::Task<> Account::nightPass(int minutes)
{
    // The body is built by hand, and an int always prints as a valid JSON number: 30 gives
    // {"minutes":30}.
    const QByteArray body = QByteArray(R"({"minutes":)") + QByteArray::number(minutes) + '}';
    auto call = authorized({"POST", QStringLiteral("v1/passes"), {}, sendsJson, body});
    const HostedConnection::Response r = co_await call;
    if (r.status == 201)
        co_return;
    if (r.status == 409)
        throw conflictReason(r.body) == "pass_limit" ? AccountError::passLimit()
                                                     : AccountError::unavailable();
    fail(r);
}

QCoro::Task<std::vector<HostedDevice>> Account::devices()
{
    auto call = authorized({"GET", QStringLiteral("v1/devices"), {}, acceptJson, {}});
    const HostedConnection::Response r = co_await call;
    if (r.status == 200)
        co_return HostedDevice::decodeList(r.body);
    fail(r);
}

QCoro::Task<> Account::removeDevice(QString id)
{
    // A malformed id is refused before any token or network work. The id is sent in lower case, so
    // "ABC…" and "abc…" ask for the same device.
    if (!Text::isUuid(id))
        throw AccountError::unsupported();
    auto call = authorized(
        {"DELETE", QStringLiteral("v1/devices"), queryOf(QStringLiteral("id"), id.toLower()), {}, {}});
    const HostedConnection::Response r = co_await call;
    // Already gone counts as removed.
    if (r.status == 204 || r.status == 404)
        co_return;
    fail(r);
}

QCoro::Task<nlohmann::json> Account::setupTemplate(QString client)
{
    auto call = authorized(
        {"GET", QStringLiteral("v1/setup"), queryOf(QStringLiteral("client"), client), acceptJson, {}});
    const HostedConnection::Response r = co_await call;
    // Any non-200 status throws through fail, so parsing starts only on a 200.
    if (r.status != 200)
        fail(r);
    const auto doc =
        nlohmann::json::parse(r.body.constData(), r.body.constData() + r.body.size(), nullptr, false);
    // A 200 whose body is not an object, or has no object under "setup", counts as unsupported and
    // not as a network failure. Only the inner "setup" object is returned.
    if (doc.is_discarded() || !doc.is_object())
        throw AccountError::unsupported();
    const auto setup = doc.find("setup");
    if (setup == doc.end() || !setup->is_object())
        throw AccountError::unsupported();
    co_return nlohmann::json(*setup);
}

QCoro::Task<MintedDevice> Account::mintDevice(QString client, QString label, std::optional<QString> timezone)
{
    nlohmann::json body = {{"client", client.toStdString()}, {"label", label.toStdString()}};
    // The timezone is sent only when it starts with a letter and is at most 64 characters of
    // letters, digits and _ + - /. "Europe/Paris" is sent. An empty or space-led value is dropped
    // silently, and the device is still minted without it.
    static const QRegularExpression zoneName(QStringLiteral("^[A-Za-z][A-Za-z0-9_+\\-/]{0,63}$"));
    if (timezone && zoneName.match(*timezone).hasMatch())
        body["timezone"] = timezone->toStdString();
    auto call = authorized(
        {"POST", QStringLiteral("v1/devices"), {}, sendsJson, QByteArray::fromStdString(body.dump())});
    const HostedConnection::Response r = co_await call;
    if (r.status == 201) {
        // A 201 whose body MintedDevice::decode cannot read ends as unsupported.
        if (auto minted = MintedDevice::decode(r.body))
            co_return *minted;
        throw AccountError::unsupported();
    }
    if (r.status == 409)
        throw conflictReason(r.body) == "device_limit" ? AccountError::deviceLimit()
                                                       : AccountError::unavailable();
    fail(r);
}
