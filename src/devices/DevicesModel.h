#pragma once

#include "account/AccountError.h"
#include "account/HostedDevice.h"
#include "account/MintedDevice.h"
#include "feed/FeedParts.h"
#include "platform/Clock.h"
#include "tools/LocalTool.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class Account;

// The "Connected IDEs" model: the account's devices joined with the tools on this computer that
// carry a device key; connects, reconnects and removes tools, and quietly brings connected tools'
// settings up to the current template.
class DevicesModel final : public QObject, public FeedDevices {
    Q_OBJECT
    Q_PROPERTY(QList<HostedDevice> list READ list NOTIFY listChanged)
    Q_PROPERTY(QList<LocalTool> local READ local NOTIFY localChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(std::optional<QString> busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<QString> problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(QStringList restart READ restart NOTIFY restartChanged)
    Q_PROPERTY(QStringList installed READ installed NOTIFY installedChanged)
    Q_PROPERTY(QStringList updated READ updated NOTIFY updatedChanged)

public:
    enum class ToolState { NotInstalled, Ready, Connected, Elsewhere };
    Q_ENUM(ToolState)

    using Scan = std::function<QList<LocalTool>()>;

    // `home` and `applications` are the folders the tools live in; `scan` defaults to scanning
    // `home` for keyed tools.
    DevicesModel(Account& account, Clock& clock, QString home, QString applications, Scan scan = {},
                 QObject* parent = nullptr);

    const QList<HostedDevice>& list() const { return m_list; }
    const QList<LocalTool>& local() const { return m_local; }
    bool loaded() const { return m_loaded; }
    const std::optional<QString>& busy() const { return m_busy; }
    const std::optional<QString>& problem() const { return m_problem; }
    const QStringList& restart() const { return m_restart; }
    const QStringList& installed() const { return m_installed; }
    const QStringList& updated() const { return m_updated; }

    QCoro::Task<> refresh(bool force) override;
    void reset() override;

    ToolState state(const QString& client) const;
    bool isThisMac(const HostedDevice& device) const;
    // Local tools whose key is not one of the account's devices; empty until loaded.
    QList<LocalTool> mismatched() const;

    // User operations; they never throw, results show in the published properties. The arguments
    // are copied before the first suspension, so callers may pass elements of list() or local().
    QCoro::Task<> connect(const QString& client);
    QCoro::Task<> reconnect(const LocalTool& tool);
    QCoro::Task<> remove(const HostedDevice& device);

    static QList<LocalTool> mismatched(const QList<LocalTool>& local, const QList<HostedDevice>& devices);
    // The hint to restart freshly connected tools.
    static std::optional<QString> restartNote(const QStringList& clients);

Q_SIGNALS:
    void listChanged();
    void localChanged();
    void loadedChanged();
    void busyChanged();
    void problemChanged();
    void restartChanged();
    void installedChanged();
    void updatedChanged();

private:
    QCoro::Task<> upgrade();
    std::optional<AccountError> failureOf(std::exception_ptr error) const;
    // A new device key for `client`; none when minting failed, which ends the operation.
    QCoro::Task<std::optional<MintedDevice>> mint(QString client);
    void removeMintedQuietly(const QString& id);

    void setList(QList<HostedDevice> list);
    void setLocal(QList<LocalTool> local);
    void setLoaded(bool loaded);
    void setBusy(std::optional<QString> busy);
    void setProblem(std::optional<QString> problem);
    void addRestart(const QString& client);
    void setInstalled(QStringList installed);
    void addUpdated(const QString& client);

    Account& m_account;
    Clock& m_clock;
    QString m_home;
    QString m_applications;
    Scan m_scan;

    QList<HostedDevice> m_list;
    QList<LocalTool> m_local;
    bool m_loaded = false;
    std::optional<QString> m_busy;
    std::optional<QString> m_problem;
    QStringList m_restart;
    QStringList m_installed;
    QStringList m_updated;
    QStringList m_upgradeChecked;
    std::optional<Clock::Instant> m_lastRefresh;
};

Q_DECLARE_METATYPE(QList<HostedDevice>)
Q_DECLARE_METATYPE(QList<LocalTool>)
