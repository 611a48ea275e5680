#pragma once

#include "platform/Clock.h"
#include "platform/Endpoints.h"
#include "updates/UpdateFetcher.h"
#include "updates/UpdateRelease.h"
#include "updates/UpdateState.h"

#include <QDateTime>
#include <QObject>
#include <QSslCertificate>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Browser;
class Defaults;
class PackageInstaller;

// The updater: checks the update feed once a day through the Clock and whenever the user asks,
// mirrors what the panel needs into UpdateState, and takes one found update through download,
// verification and installation for the update window.
//
// A scheduled check that finds a newer build says so quietly: `ready` holds its version and
// onUpdateFound is called (the "is ready" note by the tray). A check the user started opens the
// update window instead and never sets `ready`. Opening the waiting update clears `ready`.
class Updates final : public QObject {
    Q_OBJECT
public:
    // What the update window shows.
    enum class Phase {
        // No window.
        Idle,
        Checking,
        // `release()` is newer than this copy: "Install" / "Later".
        Found,
        UpToDate,
        // `problem()` says what went wrong.
        Failed,
        Downloading,
        Verifying,
        // The package installer has it (and may be asking for the password).
        Installing,
        // The new version is on disk; it runs after a restart.
        Installed,
        // The desktop's software installer shows the package.
        Opened,
    };

    // How often scheduled checks run, and how soon after launch the first one may.
    static constexpr std::chrono::hours interval{24};
    static constexpr std::chrono::seconds firstCheckDelay{60};
    // After a failed scheduled check.
    static constexpr std::chrono::hours retryDelay{1};
    // The schedule re-reads the wall clock at least this often, so a computer that slept or a clock
    // that was set does not push a check out by the time it missed.
    static constexpr std::chrono::hours longestNap{1};
    // When the last check succeeded (UTC, ISO 8601).
    static const QString lastCheckKey;

    struct Setup {
        QUrl feed;
        // The raw Ed25519 public key downloads must be signed with.
        QByteArray releaseKey;
        // This copy's build number; only a larger one is an update.
        qint64 build = 0;
        // This copy's program file: decides whether "Install" downloads a package or opens the
        // release page.
        QString executable;
        QString downloadFolder;
        QList<QSslCertificate> extraCaCertificates;
        // The program each feed check runs in (this program's own file, in its feed mode), so the
        // TLS code never loads into the copy that stays running; empty: checks run in this process.
        QString feedProgram;
    };
    // The shipped program's setup: the product site's feed, the release key, this build.
    static Setup production(const Endpoints& endpoints);
    // This build's number, as the build was given it.
    static qint64 currentBuild();

    Updates(Clock& clock, Defaults& defaults, Browser& browser, PackageInstaller& installer, Setup setup,
            QObject* parent = nullptr);
    ~Updates() override;

    UpdateState* state() { return &m_state; }
    void setOnUpdateFound(std::function<void(const QString& version)> callback);

    // Lets checks start (the panel's button turns on) and begins the daily schedule. Called once.
    void start();

    // The panel's "Check for updates" / "Update" (UpdateState::check calls this): opens the waiting
    // update if a scheduled check left one, else checks now and opens the window with the answer.
    // Does nothing before start() or while a check or download runs.
    void checkNow();

    // The window's buttons.
    void install();
    // "Later", "OK" or closing the window: stops a download in progress and closes.
    void later();
    // "Restart" after the package is installed.
    void restart();
    // What restart() does; by default starts the program file anew and quits this copy.
    void setRestart(std::function<void()> restart);

    Phase phase() const { return m_phase; }
    const std::optional<UpdateRelease>& release() const { return m_release; }
    QString problem() const { return m_problem; }
    qint64 received() const { return m_received; }
    // When the next scheduled check is due (wall clock); invalid before start().
    QDateTime due() const { return m_due; }

Q_SIGNALS:
    void changed();
    // The window should come to the front (a check the user started, or the update they opened).
    void windowRequested();

private:
    QCoro::Task<> schedule();
    QCoro::Task<> scheduledCheck();
    QCoro::Task<> userCheck();
    QCoro::Task<> downloadAndInstall();
    // The feed's release, or an error; records a successful check.
    QCoro::Task<UpdateRelease> fetch();

    Clock::Duration napUntilDue() const;
    void setPhase(Phase phase, QString problem = {});
    void setBusy(bool busy);
    bool isNewer(const UpdateRelease& release) const { return release.build > m_setup.build; }

    Clock& m_clock;
    Defaults& m_defaults;
    Browser& m_browser;
    PackageInstaller& m_installer;
    Setup m_setup;
    UpdateState m_state;
    UpdateFetcher m_fetcher;
    std::function<void(const QString&)> m_onUpdateFound;
    std::function<void()> m_restart;

    bool m_started = false;
    bool m_busy = false;
    QDateTime m_due;
    std::shared_ptr<Sleep> m_nap;

    Phase m_phase = Phase::Idle;
    std::optional<UpdateRelease> m_release;
    // The update a scheduled check found, kept for when the user opens it.
    std::optional<UpdateRelease> m_waiting;
    QString m_problem;
    qint64 m_received = 0;
    QString m_installedFile;
};
