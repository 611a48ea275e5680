// The hand-off to PackageKit against a stand-in org.freedesktop.PackageKit on a private session bus
// (the program talks to the system bus; the protocol is the same). The test command runs every test
// under dbus-run-session; without a bus these tests say so and skip.

#include "Wait.h"
#include "platform/DesktopFiles.h"
#include "updates/PackageKitInstaller.h"
#include "updates/UpdateError.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

const QString transactionPath = QStringLiteral("/org/freedesktop/PackageKit/Transactions/1");

// The desktop's file handler as the program has it, with the launch recorded instead of made.
struct RecordingDesktop {
    std::vector<QUrl> opened;
    DesktopFiles files{[this](const QUrl& url) {
        opened.push_back(url);
        return true;
    }};
};

// One transaction: remembers its hints and files and finishes with the scripted exit code.
class FakeTransaction : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Transaction")
public:
    explicit FakeTransaction(QDBusConnection& bus)
        : m_bus(bus)
    {}

    QStringList hints;
    QStringList files;
    qulonglong flags = 99;
    // Empty: the transaction never finishes (until PackageKit goes away).
    std::optional<uint> exit = 1;

public Q_SLOTS:
    void SetHints(const QStringList& h) { hints = h; }
    void InstallFiles(qulonglong f, const QStringList& paths)
    {
        flags = f;
        files = paths;
        if (!exit)
            return;
        // PackageKit answers the call at once and reports the ending later, as a signal.
        QTimer::singleShot(0, this, [this] {
            QDBusMessage finished = QDBusMessage::createSignal(
                transactionPath, QStringLiteral("org.freedesktop.PackageKit.Transaction"),
                QStringLiteral("Finished"));
            finished << *exit << uint(1200);
            m_bus.send(finished);
        });
    }

private:
    QDBusConnection& m_bus;
};

class FakePackageKit : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit")
public:
    bool refuse = false;
    int created = 0;

public Q_SLOTS:
    QDBusObjectPath CreateTransaction()
    {
        ++created;
        if (refuse)
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not now"));
        return QDBusObjectPath(transactionPath);
    }
};

class PackageKitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs a D-Bus session bus (the test command starts one with dbus-run-session)";
        if (QDBusConnection::sessionBus().interface()->isServiceRegistered(PackageKitInstaller::service))
            GTEST_SKIP() << "a real PackageKit owns the name on this bus; run under dbus-run-session";
    }

    void TearDown() override
    {
        stopService();
        test::settle(10);
    }

    // Registered from a bus connection of its own, so every call crosses the bus daemon as it would
    // between two processes.
    void startService()
    {
        serverBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-packagekit")));
        transaction = std::make_unique<FakeTransaction>(*serverBus);
        ASSERT_TRUE(serverBus->isConnected());
        ASSERT_TRUE(serverBus->registerObject(QStringLiteral("/org/freedesktop/PackageKit"), &root,
                                              QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(
            serverBus->registerObject(transactionPath, transaction.get(), QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(serverBus->registerService(PackageKitInstaller::service));
    }

    void stopService()
    {
        if (!serverBus)
            return;
        serverBus->unregisterService(PackageKitInstaller::service);
        serverBus->unregisterObject(transactionPath);
        serverBus->unregisterObject(QStringLiteral("/org/freedesktop/PackageKit"));
        QDBusConnection::disconnectFromBus(serverBus->name());
        serverBus.reset();
    }

    // A downloaded package on disk: the desktop only ever opens a file that is there.
    QTemporaryDir dir;
    const QString file = [this] {
        QFile package(dir.filePath(QStringLiteral("vostrelo_1.4.2_amd64.deb")));
        EXPECT_TRUE(package.open(QIODevice::WriteOnly));
        package.write("!<arch>\n");
        return package.fileName();
    }();
    RecordingDesktop desktop;
    std::vector<QUrl>& opened = desktop.opened;
    FakePackageKit root;
    std::unique_ptr<FakeTransaction> transaction;
    std::unique_ptr<QDBusConnection> serverBus;
};

TEST_F(PackageKitTest, WithoutPackageKitTheDesktopOpensThePackage)
{
    PackageKitInstaller installer(QDBusConnection::sessionBus(), desktop.files);
    EXPECT_EQ(test::run(installer.install(file)), PackageInstaller::Outcome::Opened);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl::fromLocalFile(file));
}

TEST_F(PackageKitTest, InstallsThroughATransactionAndReadsItsEnding)
{
    struct Row {
        const char* name;
        uint exit;
        std::optional<PackageInstaller::Outcome> outcome;
    };
    const std::vector<Row> rows = {
        {"success", 1, PackageInstaller::Outcome::Installed},
        {"cancelled at the password prompt", 3, PackageInstaller::Outcome::Cancelled},
        {"failed", 2, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        startService();
        transaction->exit = row.exit;
        PackageKitInstaller installer(QDBusConnection::sessionBus(), desktop.files);
        if (row.outcome) {
            EXPECT_EQ(test::run(installer.install(file)), *row.outcome);
        } else {
            try {
                test::run(installer.install(file));
                ADD_FAILURE() << "a failed transaction reported success";
            } catch (const UpdateError& error) {
                EXPECT_EQ(error.kind(), UpdateError::Kind::InstallFailed);
            }
        }
        EXPECT_EQ(transaction->files, QStringList{file});
        EXPECT_EQ(transaction->flags, 0u);
        EXPECT_TRUE(transaction->hints.contains(QStringLiteral("interactive=true")));
        EXPECT_TRUE(opened.empty());
        stopService();
        test::settle(10);
    }
}

TEST_F(PackageKitTest, ARefusedTransactionFallsBackToTheDesktop)
{
    startService();
    root.refuse = true;
    PackageKitInstaller installer(QDBusConnection::sessionBus(), desktop.files);
    EXPECT_EQ(test::run(installer.install(file)), PackageInstaller::Outcome::Opened);
    EXPECT_EQ(root.created, 1);
    EXPECT_TRUE(transaction->files.isEmpty());
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(PackageKitTest, PackageKitGoingAwayMidwayIsAFailureNotAHang)
{
    startService();
    transaction->exit.reset();
    PackageKitInstaller installer(QDBusConnection::sessionBus(), desktop.files);
    std::optional<UpdateError::Kind> failure;
    bool done = false;
    [](PackageKitInstaller& i, QString f, std::optional<UpdateError::Kind>& out, bool& d) -> QCoro::Task<> {
        try {
            auto installing = i.install(f);
            co_await installing;
        } catch (const UpdateError& error) {
            out = error.kind();
        }
        d = true;
    }(installer, file, failure, done);
    ASSERT_TRUE(test::waitUntil([this] { return !transaction->files.isEmpty(); }));
    stopService();
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(failure, UpdateError::Kind::InstallFailed);
}

} // namespace

#include "test_package_kit.moc"
