/*
 * Installs a verified package through PackageKit over D-Bus, or opens it with the desktop's
 * handler when that cannot be done. install first asks present whether PackageKit is running or
 * can be started by the bus. It then creates a transaction, listens for that transaction's
 * Finished signal and for PackageKit leaving the bus, sets the interactive hints and calls
 * InstallFiles. A TransactionWatch records whichever ending comes first, and its exit code becomes
 * Installed, Cancelled or InstallFailed. Failures before the installation starts go to
 * openedWithDesktop; failures after it throw.
 */
#include "PackageKitInstaller.h"

#include "platform/Browser.h"
#include "updates/UpdateError.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>

#include <memory>

const QString PackageKitInstaller::service = QStringLiteral("org.freedesktop.PackageKit");

namespace {

const QString rootPath = QStringLiteral("/org/freedesktop/PackageKit");
const QString rootInterface = QStringLiteral("org.freedesktop.PackageKit");
const QString transactionInterface = QStringLiteral("org.freedesktop.PackageKit.Transaction");
const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");

// Quick questions to the bus and to PackageKit; the installation itself may take as long as the
// user needs for the password prompt.
constexpr int callTimeoutMs = 10000;

// PackageKit's exit codes (PkExitEnum).
constexpr uint exitSuccess = 1;
// Either code becomes Outcome::Cancelled in install rather than InstallFailed.
constexpr uint exitCancelled = 3;
constexpr uint exitCancelledPriority = 9;

// Listens to one transaction until it finishes or PackageKit goes away.
class TransactionWatch final : public QObject {
    Q_OBJECT
public:
    // Set by the first ending; install checks it before waiting, so an ending that arrived during
    // the earlier calls is not waited for again.
    bool done = false;
    // True when PackageKit left the bus before Finished came; exit then stays 0, which matches
    // none of the codes install accepts.
    bool vanished = false;
    uint exit = 0;

public Q_SLOTS:
    void onFinished(uint exitCode, uint /*runtime*/)
    {
        exit = exitCode;
        end();
    }
    void onVanished()
    {
        vanished = true;
        end();
    }

Q_SIGNALS:
    void ended();

private:
    // Only the first ending counts. A Finished after a vanishing, or the reverse, emits nothing
    // more, so the waiting install resumes once.
    void end()
    {
        if (done)
            return;
        done = true;
        Q_EMIT ended();
    }
};

} // namespace

// The link-resolved path decides, so a link under /usr that points into a home folder is not taken
// for a packaged copy. When the path cannot be resolved (canonicalFilePath is empty), the cleaned
// path as given is used. Example: /usr/local/bin/vostrelo is refused, while /usr/bin/vostrelo and
// /opt/vostrelo/bin/vostrelo are accepted.
bool PackageInstaller::handles(const UpdateRelease& release, const QString& executable)
{
    if (!release.isDebianPackage())
        return false;
    const QString canonical = QFileInfo(executable).canonicalFilePath();
    const QString path = canonical.isEmpty() ? QDir::cleanPath(executable) : canonical;
    // Where a package manager installs programs; /usr/local belongs to hand-built copies.
    return (path.startsWith(QLatin1String("/usr/")) && !path.startsWith(QLatin1String("/usr/local/"))) ||
           path.startsWith(QLatin1String("/opt/"));
}

PackageKitInstaller::PackageKitInstaller(QDBusConnection bus, Browser& desktop)
    : m_bus(std::move(bus))
    , m_desktop(desktop)
{}

// False on a disconnected bus. An invalid reply to either question, such as a call timing out
// after 10 s, counts as not present rather than throwing.
QCoro::Task<bool> PackageKitInstaller::present()
{
    if (!m_bus.isConnected())
        co_return false;
    // PackageKit usually sleeps until the bus starts it, so an activatable name counts too.
    const QDBusMessage owner =
        QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("NameHasOwner"))
        << service;
    const QDBusPendingCall ownerCall = m_bus.asyncCall(owner, callTimeoutMs);
    const QDBusPendingReply<bool> running = co_await ownerCall;
    if (running.isValid() && running.value())
        co_return true;
    const QDBusMessage activatable = QDBusMessage::createMethodCall(busService, busPath, busService,
                                                                    QStringLiteral("ListActivatableNames"));
    const QDBusPendingCall activatableCall = m_bus.asyncCall(activatable, callTimeoutMs);
    const QDBusPendingReply<QStringList> names = co_await activatableCall;
    co_return names.isValid() && names.value().contains(service);
}

// The object path returned here names the transaction for every later call and signal
// subscription.
QCoro::Task<QString> PackageKitInstaller::createTransaction()
{
    const QDBusMessage create =
        QDBusMessage::createMethodCall(service, rootPath, rootInterface, QStringLiteral("CreateTransaction"));
    const QDBusPendingCall createCall = m_bus.asyncCall(create, callTimeoutMs);
    const QDBusPendingReply<QDBusObjectPath> created = co_await createCall;
    if (!created.isValid())
        co_return QString();
    co_return created.value().path();
}

QCoro::Task<PackageInstaller::Outcome> PackageKitInstaller::install(QString file)
{
    // 1. Without PackageKit, the desktop's software installer takes the file.
    const bool packageKit = co_await present();
    if (!packageKit)
        co_return openedWithDesktop(file);

    // 2. A transaction of our own.
    const QString transaction = co_await createTransaction();
    if (transaction.isEmpty())
        co_return openedWithDesktop(file);

    // 3. Listen before starting it, so no ending is missed.
    auto watch = std::make_unique<TransactionWatch>();
    // Subscribing by this transaction's path means only its own Finished is heard, not that of
    // other transactions on the bus.
    m_bus.connect(service, transaction, transactionInterface, QStringLiteral("Finished"), watch.get(),
                  SLOT(onFinished(uint, uint)));
    // If PackageKit leaves the bus mid-install, no Finished will ever come; this ends the wait
    // instead. The watcher lives in this frame and stops listening when install returns.
    QDBusServiceWatcher vanishing(service, m_bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&vanishing, &QDBusServiceWatcher::serviceUnregistered, watch.get(),
                     &TransactionWatch::onVanished);

    // 4. Interactive: PackageKit may ask for the password through the desktop's prompt.
    const QDBusMessage hints =
        QDBusMessage::createMethodCall(service, transaction, transactionInterface, QStringLiteral("SetHints"))
        << QStringList{QStringLiteral("interactive=true"), QStringLiteral("locale=") + QLocale().name()};
    const QDBusPendingCall hintsCall = m_bus.asyncCall(hints, callTimeoutMs);
    // The reply is not checked; a failure here does not stop the install attempt.
    co_await hintsCall;

    // 5. The file, with no transaction flags: a local package is not from a trusted repository.
    const QDBusMessage installFiles =
        QDBusMessage::createMethodCall(service, transaction, transactionInterface,
                                       QStringLiteral("InstallFiles"))
        << QVariant::fromValue<qulonglong>(0) << QStringList{file};
    const QDBusPendingCall installCall = m_bus.asyncCall(installFiles, callTimeoutMs);
    // This only says whether the call was accepted; the installation's result arrives later
    // through Finished.
    const QDBusPendingReply<> started = co_await installCall;
    // The subscription is dropped before handing the file to the desktop, since no ending of this
    // transaction is awaited any more.
    if (!started.isValid()) {
        m_bus.disconnect(service, transaction, transactionInterface, QStringLiteral("Finished"), watch.get(),
                         SLOT(onFinished(uint, uint)));
        co_return openedWithDesktop(file);
    }

    // 6. Its ending decides.
    if (!watch->done) {
        auto ended = qCoro(watch.get(), &TransactionWatch::ended);
        co_await ended;
    }
    // Dropped before returning or throwing, so the bus keeps no connection to a watch destroyed
    // when install ends.
    m_bus.disconnect(service, transaction, transactionInterface, QStringLiteral("Finished"), watch.get(),
                     SLOT(onFinished(uint, uint)));
    // A vanished PackageKit gives no exit code, so it counts as a failure, not a cancel.
    if (watch->vanished)
        throw UpdateError(UpdateError::Kind::InstallFailed);
    if (watch->exit == exitSuccess)
        co_return Outcome::Installed;
    if (watch->exit == exitCancelled || watch->exit == exitCancelledPriority)
        co_return Outcome::Cancelled;
    throw UpdateError(UpdateError::Kind::InstallFailed);
}

// Throws InstallFailed when no handler opens the file. Otherwise the user finishes the install in
// the desktop's installer, and the caller receives Opened.
PackageInstaller::Outcome PackageKitInstaller::openedWithDesktop(const QString& file)
{
    if (!m_desktop.open(QUrl::fromLocalFile(file)))
        throw UpdateError(UpdateError::Kind::InstallFailed);
    return Outcome::Opened;
}

#include "PackageKitInstaller.moc"
