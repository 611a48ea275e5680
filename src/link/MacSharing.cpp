#include "MacSharing.h"

#include "link/LinkError.h"
#include "link/LinkKeychain.h"
#include "link/LinkSnapshot.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

const QString MacSharing::enabledKey = QStringLiteral("vostrelo.link.enabled");
const QString MacSharing::rotateRequiredKey = QStringLiteral("vostrelo.link.rotateRequired");
const QString MacSharing::role = QStringLiteral("mac");

MacSharing::MacSharing(Clock& clock, Defaults& defaults, SecretStore& store, bool restore,
                       ServerFactory makeServer, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_defaults(defaults)
    , m_store(store)
    // 1.
    , m_detail(LinkServer::offText)
{
    m_server = makeServer ? makeServer() : std::make_unique<LinkServer>(clock);
    // 2. The server reports on this thread already; the guard covers a report that arrives
    // while the controller is going away.
    m_server->setOnState([self = QPointer<MacSharing>(this)](const QString& status, int readyPeers) {
        if (self)
            self->serverState(status, readyPeers);
    });
    // 3.
    if (restore && m_defaults.boolean(enabledKey))
        enable(false);
}

MacSharing::~MacSharing() = default;

void MacSharing::serverState(const QString& status, int readyPeers)
{
    if (status == LinkServer::offText && std::exchange(m_keepDetailWhenOff, false)) {
        setPeers(readyPeers);
        return;
    }
    // A report the server sent before it was stopped can arrive after the revoke; once sharing
    // is off, only the server's own "off" may speak, so a stale "waiting" or "connected" never
    // describes sharing that is off.
    if (!m_enabled && status != LinkServer::offText) {
        setPeers(readyPeers);
        return;
    }
    setDetail(status);
    setPeers(readyPeers);
}

void MacSharing::enable(bool reveal)
{
    LinkCredential credential;
    try {
        // 1.
        const bool rotate = m_defaults.boolean(rotateRequiredKey);
        // 2. After a revoke the stored credential is never used again.
        std::optional<LinkCredential> loaded;
        if (!rotate)
            loaded = LinkKeychain::load(m_store, role);
        credential = loaded ? *loaded : LinkCredential::generate();
        // 3. A loaded credential is written back unchanged.
        LinkKeychain::save(m_store, role, credential);
        // 4.
        m_credential = credential;
        m_defaults.setValue(rotateRequiredKey, false);
        // 5.
        m_server->start(credential);
    } catch (const LinkError& error) {
        setDetail(error.description());
        setEnabled(false);
        return;
    } catch (const LinkServer::ListenError& error) {
        setDetail(QString::fromUtf8(error.what()));
        setEnabled(false);
        return;
    }
    // 6.
    m_keepDetailWhenOff = false;
    setEnabled(true);
    setCode(reveal ? std::optional<QString>(credential.code()) : std::nullopt);
    m_defaults.setValue(enabledKey, true);
}

void MacSharing::revoke()
{
    // 1. Its "off" report arrives later through serverState.
    m_server->stop();
    // 2.
    setEnabled(false);
    setCode(std::nullopt);
    m_credential.reset();
    // 3.
    m_defaults.setValue(enabledKey, false);
    m_defaults.setValue(rotateRequiredKey, true);
    // 4.
    try {
        LinkKeychain::remove(m_store, role);
    } catch (const LinkError&) {
        setDetail(LinkError::storage().description());
        m_keepDetailWhenOff = true;
    }
}

void MacSharing::showCode()
{
    setCode(m_credential ? std::optional<QString>(m_credential->code()) : std::nullopt);
}

void MacSharing::hideCode()
{
    setCode(std::nullopt);
}

void MacSharing::publish(const std::optional<Activity>& activity)
{
    // 1.
    if (!activity) {
        m_server->publish(std::nullopt);
        return;
    }
    // 2. A day this format cannot express reaches the phone as the unavailable line.
    const QDateTime now = m_clock.now();
    const LinkSnapshot snapshot = LinkSnapshot::capture(*activity, now);
    try {
        snapshot.validate(static_cast<double>(now.toMSecsSinceEpoch()));
    } catch (const LinkError&) {
        m_server->publish(std::nullopt);
        return;
    }
    m_server->publish(snapshot);
}

void MacSharing::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged();
}

void MacSharing::setDetail(const QString& detail)
{
    if (m_detail == detail)
        return;
    m_detail = detail;
    Q_EMIT detailChanged();
}

void MacSharing::setPeers(int peers)
{
    if (m_peers == peers)
        return;
    m_peers = peers;
    Q_EMIT peersChanged();
}

void MacSharing::setCode(std::optional<QString> code)
{
    if (m_code == code)
        return;
    m_code = std::move(code);
    Q_EMIT codeChanged();
}
