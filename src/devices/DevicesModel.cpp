/*
 * Refresh scans this computer for keyed tools and installed clients, then fetches the account's
 * devices, and state() joins the two by key prefix. Connect, reconnect and remove each first set
 * busy, so a second user operation is ignored until the first ends; each mints a key through
 * mint(), writes it into the tool's settings, then forces a refresh. After every successful load,
 * upgrade() rewrites connected tools' settings from the account's template, at most once per
 * client until reset(). Each setter emits its signal only when the value differs. Coroutines keep
 * a QPointer to the model and stop after a suspension if it was destroyed.
 */
#include "DevicesModel.h"

#include "account/Account.h"
#include "feed/Format.h"
#include "platform/Tasks.h"
#include "tools/LocalTools.h"
#include "tools/ToolSetup.h"

#include <QPointer>
#include <QTimeZone>

namespace {

// Non-forced refreshes within five minutes of the last started one return at once.
constexpr auto refreshThrottle = std::chrono::seconds(300);

// Only names in ToolSetup::clients pass; connect() ignores any other client.
bool connectable(const QString& client)
{
    return std::any_of(ToolSetup::clients.begin(), ToolSetup::clients.end(),
                       [&](QLatin1String c) { return c == client; });
}

} // namespace

DevicesModel::DevicesModel(Account& account, Clock& clock, QString home, QString applications, Scan scan,
                           QObject* parent)
    : QObject(parent)
    , m_account(account)
    , m_clock(clock)
    , m_home(std::move(home))
    , m_applications(std::move(applications))
    , m_scan(std::move(scan))
{
    // An empty Scan falls back to scanning the home folder; the lambda captures a copy of the
    // path, not this.
    if (!m_scan)
        m_scan = [home = m_home] { return LocalTools::scan(home); };
}

// ---- refresh ----

QCoro::Task<> DevicesModel::refresh(bool force)
{
    // Signed out: wipe all state, including the throttle stamp, so the next sign-in loads afresh.
    if (!m_account.email()) {
        reset();
        co_return;
    }
    const Clock::Instant now = m_clock.monotonicNow();
    // Example: last refresh at 100 s, unforced call at 250 s: 150 s < 300 s, so it returns; a call
    // at 400 s proceeds.
    if (!force && m_lastRefresh && now - *m_lastRefresh < refreshThrottle)
        co_return;
    // Stamped before the await, so a second call made while this one waits is throttled instead of
    // fetching twice.
    m_lastRefresh = now;
    // Remembered so a reply that arrives after the account's generation changed is dropped rather
    // than shown.
    const quint64 generation = m_account.generation();

    // The local scan and install check run before the network call, so local and installed update
    // even when the fetch fails.
    setLocal(m_scan());
    QStringList installed;
    for (QLatin1String client : ToolSetup::clients) {
        if (ToolSetup::installed(client, m_home, m_applications))
            installed << client;
    }
    setInstalled(installed);

    QPointer<DevicesModel> self(this);
    std::vector<HostedDevice> devices;
    try {
        devices = co_await m_account.devices();
    } catch (...) {
        // Clearing the stamp lets the next unforced refresh retry at once; list and loaded keep
        // their previous values.
        if (self)
            m_lastRefresh.reset();
        co_return;
    }
    if (!self || m_account.generation() != generation)
        co_return;

    setList(QList<HostedDevice>(devices.begin(), devices.end()));
    setLoaded(true);
    // Runs only after loaded is set, because state() reports Connected only once the list is
    // loaded.
    co_await upgrade();
}

QCoro::Task<> DevicesModel::upgrade()
{
    QPointer<DevicesModel> self(this);
    // Iterates a copy, since a refresh during an await may replace m_local.
    const QList<LocalTool> tools = m_local;
    for (const LocalTool& tool : tools) {
        if (state(tool.client) != ToolState::Connected || m_upgradeChecked.contains(tool.client))
            continue;
        // Marked before the fetch, so a client whose template fetch fails is not tried again until
        // reset().
        m_upgradeChecked << tool.client;

        nlohmann::json setupTemplate;
        try {
            auto fetch = m_account.setupTemplate(tool.client);
            setupTemplate = co_await fetch;
        } catch (...) {
            continue;
        }
        if (!self)
            co_return;

        const std::optional<QString> text = LocalTools::read(tool.file);
        if (!text)
            continue;
        const QRegularExpressionMatch key = LocalTools::keyPattern().match(*text);
        // The key found in the file must carry the scanned tool's prefix; the whole matched key
        // then fills the template.
        if (!key.hasMatch() || key.captured(1) != tool.prefix)
            continue;
        try {
            const nlohmann::json setup = ToolSetup::fill(setupTemplate, key.captured(0));
            if (ToolSetup::update(setup, tool.client, m_home))
                addUpdated(tool.client);
        } catch (...) {
            // The upgrade is a courtesy: whatever goes wrong, the tool keeps its working settings.
        }
    }
}

void DevicesModel::reset()
{
    setList({});
    setLocal({});
    setLoaded(false);
    m_lastRefresh.reset();
    // Restart and updated only grow through their add functions, so reset clears them and signals
    // by hand.
    if (!m_restart.isEmpty()) {
        m_restart.clear();
        Q_EMIT restartChanged();
    }
    setProblem(std::nullopt);
    setBusy(std::nullopt);
    if (!m_updated.isEmpty()) {
        m_updated.clear();
        Q_EMIT updatedChanged();
    }
    m_upgradeChecked.clear();
}

// ---- states ----

DevicesModel::ToolState DevicesModel::state(const QString& client) const
{
    const auto tool =
        std::find_if(m_local.begin(), m_local.end(), [&](const LocalTool& t) { return t.client == client; });
    if (tool != m_local.end()) {
        // Before the list loads, a keyed tool shows as Ready rather than Elsewhere.
        if (!m_loaded)
            return ToolState::Ready;
        const bool known = std::any_of(m_list.begin(), m_list.end(),
                                       [&](const HostedDevice& d) { return d.prefix == tool->prefix; });
        // Connected when some account device has the tool's key prefix; Elsewhere when none does.
        return known ? ToolState::Connected : ToolState::Elsewhere;
    }
    return m_installed.contains(client) ? ToolState::Ready : ToolState::NotInstalled;
}

bool DevicesModel::isThisMac(const HostedDevice& device) const
{
    // A device without a prefix never counts as this computer.
    return device.prefix && std::any_of(m_local.begin(), m_local.end(),
                                        [&](const LocalTool& t) { return t.prefix == *device.prefix; });
}

QList<LocalTool> DevicesModel::mismatched() const
{
    return m_loaded ? mismatched(m_local, m_list) : QList<LocalTool>();
}

// Example: devices with prefixes {a, b} and local tools with prefixes a and c: only the tool with
// c is returned.
QList<LocalTool> DevicesModel::mismatched(const QList<LocalTool>& local, const QList<HostedDevice>& devices)
{
    QSet<QString> prefixes;
    for (const HostedDevice& d : devices) {
        if (d.prefix)
            prefixes.insert(*d.prefix);
    }
    QList<LocalTool> out;
    for (const LocalTool& t : local) {
        if (!prefixes.contains(t.prefix))
            out << t;
    }
    return out;
}

// Example: {"claude", other} gives "To start reporting, start a new Claude Code session, and
// reopen <other>. Windows already open…"; several others join with " and ".
std::optional<QString> DevicesModel::restartNote(const QStringList& clients)
{
    if (clients.isEmpty())
        return std::nullopt;
    QStringList pieces;
    if (clients.contains(QLatin1String("claude")))
        pieces << QStringLiteral("start a new Claude Code session");
    QStringList others;
    for (const QString& c : clients) {
        if (c != QLatin1String("claude"))
            others << Format::client(c);
    }
    if (!others.isEmpty())
        pieces << QStringLiteral("reopen ") + others.join(QStringLiteral(" and "));
    const QString text = pieces.join(QStringLiteral(", and "));
    return QStringLiteral("To start reporting, ") + text +
           QStringLiteral(". Windows already open won't report until then.");
}

// ---- user operations ----

std::optional<AccountError> DevicesModel::failureOf(std::exception_ptr error) const
{
    // Rethrows only to tell AccountError apart; any other exception becomes
    // AccountError::unavailable().
    try {
        std::rethrow_exception(error);
    } catch (const AccountError& e) {
        return e;
    } catch (...) {
        return AccountError::unavailable();
    }
}

QCoro::Task<std::optional<MintedDevice>> DevicesModel::mint(QString client)
{
    QPointer<DevicesModel> self(this);
    std::exception_ptr error;
    try {
        auto minting = m_account.mintDevice(client, LocalTools::label(),
                                            QString::fromUtf8(QTimeZone::systemTimeZoneId()));
        MintedDevice minted = co_await minting;
        co_return minted;
    } catch (...) {
        error = std::current_exception();
    }
    // The operation ends here: say why and become idle again.
    if (self) {
        // failureOf returns an error for every exception, so the dereference always has a value.
        setProblem(failureOf(error)->message());
        setBusy(std::nullopt);
    }
    // On failure mint has already cleared busy and set the problem, so callers just return on an
    // empty result.
    co_return std::nullopt;
}

void DevicesModel::removeMintedQuietly(const QString& id)
{
    // Detached with a QPointer to the account, so the removal can finish after this call returns
    // and is skipped if the account is gone.
    detach([](QPointer<Account> account, QString deviceId) -> QCoro::Task<> {
        if (!account)
            co_return;
        try {
            auto removal = account->removeDevice(deviceId);
            co_await removal;
        } catch (...) {
            // Best effort: a device left behind shows in the list and can be removed by hand.
        }
    }(QPointer<Account>(&m_account), id));
}

QCoro::Task<> DevicesModel::connect(const QString& clientArgument)
{
    // The reference may point into state that changes while suspended; the copy keeps its value.
    const QString client = clientArgument;
    // While another operation runs, this one is dropped, not queued.
    if (m_busy || !connectable(client))
        co_return;
    setBusy(client);
    setProblem(std::nullopt);
    QPointer<DevicesModel> self(this);

    auto minting = mint(client);
    const std::optional<MintedDevice> minted = co_await minting;
    if (!self || !minted)
        co_return;

    std::exception_ptr writeError;
    try {
        // A minted device without settings is treated as a failed write, so its key is taken back
        // below.
        if (!minted->setup)
            throw ToolSetup::Problem::badSetup();
        ToolSetup::update(*minted->setup, client, m_home);
    } catch (...) {
        writeError = std::current_exception();
    }
    if (writeError) {
        // Nothing was written: take the new key back so no unused device stays on the account.
        removeMintedQuietly(minted->id);
        setProblem(ToolSetup::message(writeError, client));
        setBusy(std::nullopt);
        co_return;
    }

    addRestart(client);
    // Forced so the throttle cannot hide the new device; busy stays set until the refresh
    // finishes.
    co_await refresh(true);
    if (self)
        setBusy(std::nullopt);
}

QCoro::Task<> DevicesModel::reconnect(const LocalTool& toolArgument)
{
    const LocalTool tool = toolArgument;
    if (m_busy)
        co_return;
    setBusy(tool.client);
    setProblem(std::nullopt);
    QPointer<DevicesModel> self(this);

    auto minting = mint(tool.client);
    const std::optional<MintedDevice> minted = co_await minting;
    if (!self || !minted)
        co_return;

    try {
        // Only the key in the tool's file is swapped; its other settings stay.
        LocalTools::replaceKey(tool, minted->key);
    } catch (...) {
        removeMintedQuietly(minted->id);
        setProblem(Format::client(tool.client) + QStringLiteral("'s settings changed. Try again."));
        setBusy(std::nullopt);
        co_return;
    }

    addRestart(tool.client);
    co_await refresh(true);
    if (self)
        setBusy(std::nullopt);
}

QCoro::Task<> DevicesModel::remove(const HostedDevice& deviceArgument)
{
    const HostedDevice device = deviceArgument;
    if (m_busy)
        co_return;
    setBusy(device.id);
    setProblem(std::nullopt);
    QPointer<DevicesModel> self(this);

    std::exception_ptr error;
    try {
        auto removal = m_account.removeDevice(device.id);
        co_await removal;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error) {
        setProblem(failureOf(error)->message());
        setBusy(std::nullopt);
        co_return;
    }

    // The row is dropped locally first so it disappears even if the following refresh fails.
    QList<HostedDevice> remaining = m_list;
    remaining.removeIf([&](const HostedDevice& d) { return d.id == device.id; });
    setList(remaining);
    co_await refresh(true);
    if (self)
        setBusy(std::nullopt);
}

// ---- published properties ----

void DevicesModel::setList(QList<HostedDevice> list)
{
    // Each setter compares first, so listeners hear a signal only on a real change.
    if (m_list == list)
        return;
    m_list = std::move(list);
    Q_EMIT listChanged();
}

void DevicesModel::setLocal(QList<LocalTool> local)
{
    if (m_local == local)
        return;
    m_local = std::move(local);
    Q_EMIT localChanged();
}

void DevicesModel::setLoaded(bool loaded)
{
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    Q_EMIT loadedChanged();
}

void DevicesModel::setBusy(std::optional<QString> busy)
{
    if (m_busy == busy)
        return;
    m_busy = std::move(busy);
    Q_EMIT busyChanged();
}

void DevicesModel::setProblem(std::optional<QString> problem)
{
    if (m_problem == problem)
        return;
    m_problem = std::move(problem);
    Q_EMIT problemChanged();
}

// Each client appears once; the list keeps growing until reset().
void DevicesModel::addRestart(const QString& client)
{
    if (m_restart.contains(client))
        return;
    m_restart << client;
    Q_EMIT restartChanged();
}

void DevicesModel::setInstalled(QStringList installed)
{
    if (m_installed == installed)
        return;
    m_installed = std::move(installed);
    Q_EMIT installedChanged();
}

void DevicesModel::addUpdated(const QString& client)
{
    if (m_updated.contains(client))
        return;
    m_updated << client;
    Q_EMIT updatedChanged();
}
