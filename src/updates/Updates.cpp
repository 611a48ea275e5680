#include "Updates.h"

#include "platform/Browser.h"
#include "platform/Defaults.h"
#include "platform/Tasks.h"
#include "updates/DownloadFolder.h"
#include "updates/PackageInstaller.h"
#include "updates/ReleaseKey.h"
#include "updates/UpdateError.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

const QString Updates::lastCheckKey = QStringLiteral("vostrelo.updates.lastCheck");

namespace {

Clock::Duration between(const QDateTime& from, const QDateTime& to)
{
    return Clock::Duration{from.msecsTo(to)};
}

// The verdict of the checks that read the whole download; empty when it passed.
std::optional<UpdateError::Kind> check(const QString& file, const UpdateRelease& release,
                                       const QByteArray& key)
{
    try {
        DownloadFolder::verify(file, release, key);
        return std::nullopt;
    } catch (const UpdateError& error) {
        return error.kind();
    }
}

} // namespace

Updates::Setup Updates::production(const Endpoints& endpoints)
{
    Setup setup;
    setup.feed = endpoints.updateFeed();
    setup.releaseKey = ReleaseKey::production();
    setup.build = currentBuild();
    setup.executable = QCoreApplication::applicationFilePath();
    setup.downloadFolder = DownloadFolder::defaultPath();
    return setup;
}

qint64 Updates::currentBuild()
{
    return VOSTRELO_BUILD;
}

Updates::Updates(Clock& clock, Defaults& defaults, Browser& browser, PackageInstaller& installer, Setup setup,
                 QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_defaults(defaults)
    , m_browser(browser)
    , m_installer(installer)
    , m_setup(std::move(setup))
    , m_fetcher(m_setup.extraCaCertificates)
{
    if (!m_setup.feedProgram.isEmpty())
        m_fetcher.fetchFeedsIn(m_clock, m_setup.feedProgram);
    m_restart = [executable = m_setup.executable] {
        // The new copy finds this one gone, or asks it to make way: either way one copy remains.
        if (QProcess::startDetached(executable, {}))
            QCoreApplication::quit();
    };
}

Updates::~Updates()
{
    // Lets a sleeping schedule wake, see the updater is gone and finish.
    if (m_nap)
        m_nap->cancel();
}

void Updates::setOnUpdateFound(std::function<void(const QString&)> callback)
{
    m_onUpdateFound = std::move(callback);
}

void Updates::setRestart(std::function<void()> restart)
{
    m_restart = std::move(restart);
}

void Updates::start()
{
    if (m_started)
        return;
    m_started = true;
    m_state.setCheck([self = QPointer<Updates>(this)] {
        if (self)
            self->checkNow();
    });
    setBusy(false);

    // The first check comes a minute after launch at the earliest, then a day after the last one
    // that got an answer. A last check "in the future" means the clock was set back: count from now.
    const QDateTime now = m_clock.now();
    const QDateTime last = QDateTime::fromString(m_defaults.string(lastCheckKey), Qt::ISODateWithMs);
    const QDateTime soonest = now.addSecs(firstCheckDelay.count());
    if (!last.isValid())
        m_due = soonest;
    else if (last > now)
        m_due = now.addSecs(std::chrono::seconds(interval).count());
    else
        m_due = std::max(last.addSecs(std::chrono::seconds(interval).count()), soonest);
    detach(schedule());
}

Clock::Duration Updates::napUntilDue() const
{
    const Clock::Duration left = between(m_clock.now(), m_due);
    return std::clamp(left, Clock::Duration{0}, Clock::Duration{longestNap});
}

QCoro::Task<> Updates::schedule()
{
    QPointer<Updates> self(this);
    for (;;) {
        auto nap = m_clock.startSleep(napUntilDue());
        m_nap = nap;
        auto napping = Clock::wait(nap);
        co_await napping;
        if (!self || nap->wasCancelled())
            co_return;
        const QDateTime now = m_clock.now();
        // The clock was set back by more than a day: the old due date means nothing now.
        if (between(now, m_due) > Clock::Duration{interval})
            m_due = now.addSecs(std::chrono::seconds(interval).count());
        if (now < m_due)
            continue;
        if (m_busy) {
            // The user's own check or download is running; look again a little later.
            m_due = now.addSecs(std::chrono::seconds(retryDelay).count());
            continue;
        }
        auto checking = scheduledCheck();
        co_await checking;
        if (!self)
            co_return;
    }
}

QCoro::Task<UpdateRelease> Updates::fetch()
{
    QPointer<Updates> self(this);
    auto fetching = m_fetcher.fetchFeed(m_setup.feed);
    UpdateRelease release = co_await fetching;
    if (self) {
        const QDateTime now = m_clock.now();
        m_defaults.setValue(lastCheckKey, now.toUTC().toString(Qt::ISODateWithMs));
        m_due = now.addSecs(std::chrono::seconds(interval).count());
    }
    co_return release;
}

QCoro::Task<> Updates::scheduledCheck()
{
    QPointer<Updates> self(this);
    setBusy(true);
    std::optional<UpdateRelease> found;
    try {
        auto fetching = fetch();
        found = co_await fetching;
    } catch (const UpdateError&) {
        // A scheduled check fails quietly and tries again later.
        if (self)
            m_due = m_clock.now().addSecs(std::chrono::seconds(retryDelay).count());
    }
    if (!self)
        co_return;
    setBusy(false);
    if (!found || !isNewer(*found))
        co_return;
    // A newer build waits for the user; say so once per version, not at every daily check.
    m_waiting = found;
    if (m_state.ready() == found->version)
        co_return;
    m_state.setReady(found->version);
    if (m_onUpdateFound)
        m_onUpdateFound(found->version);
}

void Updates::checkNow()
{
    if (!m_started || m_busy)
        return;
    // The panel's "Update": the user opens what a scheduled check found.
    if (m_state.ready() && m_waiting) {
        m_state.setReady(std::nullopt);
        m_release = m_waiting;
        setPhase(Phase::Found);
        Q_EMIT windowRequested();
        return;
    }
    detach(userCheck());
}

QCoro::Task<> Updates::userCheck()
{
    QPointer<Updates> self(this);
    setBusy(true);
    m_release.reset();
    setPhase(Phase::Checking);
    Q_EMIT windowRequested();
    std::optional<UpdateRelease> found;
    QString problem;
    try {
        auto fetching = fetch();
        found = co_await fetching;
    } catch (const UpdateError& error) {
        problem = error.message();
    }
    if (!self)
        co_return;
    setBusy(false);
    if (m_phase != Phase::Checking)
        co_return; // closed meanwhile
    if (!found) {
        setPhase(Phase::Failed, problem);
    } else if (isNewer(*found)) {
        m_release = found;
        setPhase(Phase::Found);
    } else {
        setPhase(Phase::UpToDate);
    }
}

void Updates::install()
{
    if (m_phase != Phase::Found || !m_release || m_busy)
        return;
    if (!PackageInstaller::handles(*m_release, m_setup.executable)) {
        // Not a copy the package manager looks after: the release page says how to update it.
        m_browser.open(m_release->notes);
        setPhase(Phase::Idle);
        return;
    }
    detach(downloadAndInstall());
}

QCoro::Task<> Updates::downloadAndInstall()
{
    QPointer<Updates> self(this);
    const UpdateRelease release = *m_release;
    setBusy(true);
    m_received = 0;
    setPhase(Phase::Downloading);

    // Every ending is shown, also when the user closed the window while it was running.
    const auto finish = [this](Phase phase, QString problem = {}) {
        setBusy(false);
        setPhase(phase, std::move(problem));
        if (phase != Phase::Idle)
            Q_EMIT windowRequested();
    };

    // 1. A private, empty folder.
    const DownloadFolder folder(m_setup.downloadFolder);
    try {
        folder.prepare();
    } catch (const UpdateError& error) {
        finish(Phase::Failed, error.message());
        co_return;
    }

    // 2. The download, as it arrives.
    const QString partial = folder.partialFile(release);
    std::optional<UpdateError> failure;
    try {
        auto downloading = m_fetcher.download(release, partial, [self](qint64 received, qint64 total) {
            if (!self)
                return;
            // The bar moves in whole percents; finer steps would only repaint the same picture.
            const bool step = total <= 0 || received * 100 / total != self->m_received * 100 / total;
            self->m_received = received;
            if (step)
                Q_EMIT self->changed();
        });
        co_await downloading;
    } catch (const UpdateError& error) {
        failure = error;
    }
    if (!self)
        co_return;
    if (failure) {
        QFile::remove(partial);
        if (failure->kind() == UpdateError::Kind::Cancelled)
            finish(Phase::Idle);
        else
            finish(Phase::Failed, failure->message());
        co_return;
    }

    // 3. Size, digest and signature, away from the GUI thread (the whole file is read).
    setPhase(Phase::Verifying);
    auto verifying = QtConcurrent::run(check, partial, release, m_setup.releaseKey);
    const std::optional<UpdateError::Kind> refused = co_await verifying;
    if (!self)
        co_return;
    const QString file = folder.finishedFile(release);
    if (refused || !QFile::rename(partial, file)) {
        QFile::remove(partial);
        finish(Phase::Failed, UpdateError(refused.value_or(UpdateError::Kind::Storage)).message());
        co_return;
    }

    // 4. The package installer takes it from here.
    setPhase(Phase::Installing);
    std::optional<PackageInstaller::Outcome> outcome;
    QString problem;
    try {
        auto installing = m_installer.install(file);
        outcome = co_await installing;
    } catch (const UpdateError& error) {
        problem = error.message();
    }
    if (!self)
        co_return;
    m_installedFile = file;
    if (!outcome)
        finish(Phase::Failed, problem);
    else if (*outcome == PackageInstaller::Outcome::Installed)
        finish(Phase::Installed);
    else if (*outcome == PackageInstaller::Outcome::Opened)
        finish(Phase::Opened);
    else
        finish(Phase::Found); // declined: the offer stands
}

void Updates::later()
{
    if (m_phase == Phase::Downloading) {
        m_fetcher.cancel();
        return; // the download ends as cancelled and closes the window
    }
    if (m_phase == Phase::Verifying || m_phase == Phase::Installing)
        return; // these finish on their own; closing now would hide their outcome
    setPhase(Phase::Idle);
}

void Updates::restart()
{
    if (m_phase == Phase::Installed && m_restart)
        m_restart();
}

void Updates::setPhase(Phase phase, QString problem)
{
    m_phase = phase;
    m_problem = std::move(problem);
    Q_EMIT changed();
}

void Updates::setBusy(bool busy)
{
    m_busy = busy;
    m_state.setCanCheck(m_started && !m_busy);
}
