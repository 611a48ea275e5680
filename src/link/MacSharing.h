#pragma once

#include "feed/FeedParts.h"
#include "link/LinkCredential.h"
#include "link/LinkServer.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class Defaults;
class SecretStore;

// The controller behind the phone section: switches sharing on and off, keeps the pairing
// credential and the link server in step with the user's choice across restarts, and turns every
// day the feed applies into a summary for the server. All of it runs on the main thread.
class MacSharing final : public QObject, public FeedSharing {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY detailChanged)
    Q_PROPERTY(int peers READ peers NOTIFY peersChanged)
    Q_PROPERTY(std::optional<QString> code READ code NOTIFY codeChanged)

public:
    static const QString enabledKey;
    static const QString rotateRequiredKey;
    static const QString role;

    using ServerFactory = std::function<std::unique_ptr<LinkServer>()>;

    // With `restore`, sharing comes back (code hidden) if it was on at the last run. Without a
    // factory the server listens on every interface, as the program does.
    MacSharing(Clock& clock, Defaults& defaults, SecretStore& store, bool restore,
               ServerFactory makeServer = {}, QObject* parent = nullptr);
    ~MacSharing() override;

    bool enabled() const { return m_enabled; }
    const QString& detail() const { return m_detail; }
    int peers() const { return m_peers; }
    const std::optional<QString>& code() const { return m_code; }

    // Switches sharing on; `reveal` also shows the pairing code. On failure `detail` says why
    // and sharing stays off.
    void enable(bool reveal);
    // Switches sharing off and invalidates the pairing code for good: the next enable makes a
    // new credential even if the stored one could not be deleted.
    void revoke();
    // Shows the current credential's code ("Show pairing code"); touches neither the store nor
    // the server.
    void showCode();
    // "Hide".
    void hideCode();

    // Every day the feed applies, present or absent, whether or not sharing is on.
    void publish(const std::optional<Activity>& activity) override;

Q_SIGNALS:
    void enabledChanged();
    void detailChanged();
    void peersChanged();
    void codeChanged();

private:
    void setEnabled(bool enabled);
    void setDetail(const QString& detail);
    void setPeers(int peers);
    void setCode(std::optional<QString> code);
    void serverState(const QString& status, int readyPeers);

    Clock& m_clock;
    Defaults& m_defaults;
    SecretStore& m_store;
    std::unique_ptr<LinkServer> m_server;
    std::optional<LinkCredential> m_credential;
    bool m_enabled = false;
    QString m_detail;
    int m_peers = 0;
    std::optional<QString> m_code;
    // Set when revoke could not delete the stored key, so that the server's later "off" report
    // does not hide that from the user.
    bool m_keepDetailWhenOff = false;
};
