// The hosted API calls of Account: one authorisation and retry pattern, one status table each.

#include "Account.h"

#include "platform/Text.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace {

AccountError rateLimited(const HostedConnection::Response& r)
{
    return AccountError::rateLimited(AccountError::retryAfter(r.retryAfter));
}

// The `error` member of a 409 body; an unreadable body has none.
std::optional<std::string> conflictReason(const QByteArray& body)
{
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
    if (r.status == 401)
        throw AccountError::sessionRejected();
    if (r.status == 429)
        throw rateLimited(r);
    throw AccountError::unavailable();
}

} // namespace

QUrl Account::apiUrl(const QString& path) const
{
    QUrl url = m_services.endpoints.api();
    QString p = url.path();
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    url.setPath(p + path);
    return url;
}

QCoro::Task<HostedConnection::Response> Account::authorized(RequestBuilder build, QByteArray verb,
                                                            QByteArray body)
{
    QPointer<Account> self(this);
    QString token = co_await accessToken();
    if (!self)
        throw AccountError::unavailable();
    auto send = [this, &verb, &body](const QNetworkRequest& request) {
        if (verb == "GET")
            return m_connection.get(request);
        if (verb == "DELETE")
            return m_connection.deleteResource(request);
        return m_connection.post(request, body);
    };
    // Calls are started in statements of their own (see Tasks.h).
    auto first = send(build(token));
    HostedConnection::Response response = co_await first;
    if (!self)
        throw AccountError::unavailable();
    if (response.status == 401) {
        token = co_await accessToken(true);
        if (!self)
            throw AccountError::unavailable();
        auto retry = send(build(token));
        response = co_await retry;
        if (!self)
            throw AccountError::unavailable();
    }
    co_return response;
}

QCoro::Task<HostedStatus> Account::status()
{
    const RequestBuilder build = [this](const QString& token) {
        QNetworkRequest request = m_connection.request(apiUrl(QStringLiteral("v1/status")));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setRawHeader("Accept", "application/json");
        return request;
    };
    auto call = authorized(build, "GET", {});
    const HostedConnection::Response r = co_await call;
    if (r.status == 200)
        co_return HostedStatus::decode(r.body);
    fail(r);
}

QCoro::Task<> Account::nightPass(int minutes)
{
    const QByteArray body = QByteArray(R"({"minutes":)") + QByteArray::number(minutes) + '}';
    const RequestBuilder build = [this](const QString& token) {
        QNetworkRequest request = m_connection.request(apiUrl(QStringLiteral("v1/passes")));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setRawHeader("Content-Type", "application/json");
        return request;
    };
    auto call = authorized(build, "POST", body);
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
    const RequestBuilder build = [this](const QString& token) {
        QNetworkRequest request = m_connection.request(apiUrl(QStringLiteral("v1/devices")));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setRawHeader("Accept", "application/json");
        return request;
    };
    auto call = authorized(build, "GET", {});
    const HostedConnection::Response r = co_await call;
    if (r.status == 200)
        co_return HostedDevice::decodeList(r.body);
    fail(r);
}

QCoro::Task<> Account::removeDevice(QString id)
{
    if (!Text::isUuid(id))
        throw AccountError::unsupported();
    const QString canonical = id.toLower();
    const RequestBuilder build = [this, canonical](const QString& token) {
        QUrl url = apiUrl(QStringLiteral("v1/devices"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("id"), canonical);
        url.setQuery(query);
        QNetworkRequest request = m_connection.request(url);
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        return request;
    };
    auto call = authorized(build, "DELETE", {});
    const HostedConnection::Response r = co_await call;
    // Already gone counts as removed.
    if (r.status == 204 || r.status == 404)
        co_return;
    fail(r);
}

QCoro::Task<nlohmann::json> Account::setupTemplate(QString client)
{
    const RequestBuilder build = [this, client](const QString& token) {
        QUrl url = apiUrl(QStringLiteral("v1/setup"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("client"), client);
        url.setQuery(query);
        QNetworkRequest request = m_connection.request(url);
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setRawHeader("Accept", "application/json");
        return request;
    };
    auto call = authorized(build, "GET", {});
    const HostedConnection::Response r = co_await call;
    if (r.status != 200)
        fail(r);
    const auto doc =
        nlohmann::json::parse(r.body.constData(), r.body.constData() + r.body.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw AccountError::unsupported();
    const auto setup = doc.find("setup");
    if (setup == doc.end() || !setup->is_object())
        throw AccountError::unsupported();
    co_return *setup;
}

QCoro::Task<MintedDevice> Account::mintDevice(QString client, QString label, std::optional<QString> timezone)
{
    nlohmann::json body = {{"client", client.toStdString()}, {"label", label.toStdString()}};
    static const QRegularExpression zoneName(QStringLiteral("^[A-Za-z][A-Za-z0-9_+\\-/]{0,63}$"));
    if (timezone && zoneName.match(*timezone).hasMatch())
        body["timezone"] = timezone->toStdString();
    const QByteArray payload = QByteArray::fromStdString(body.dump());

    const RequestBuilder build = [this](const QString& token) {
        QNetworkRequest request = m_connection.request(apiUrl(QStringLiteral("v1/devices")));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setRawHeader("Content-Type", "application/json");
        return request;
    };
    auto call = authorized(build, "POST", payload);
    const HostedConnection::Response r = co_await call;
    if (r.status == 201) {
        if (auto minted = MintedDevice::decode(r.body))
            co_return *minted;
        throw AccountError::unsupported();
    }
    if (r.status == 409)
        throw conflictReason(r.body) == "device_limit" ? AccountError::deviceLimit()
                                                       : AccountError::unavailable();
    fail(r);
}
