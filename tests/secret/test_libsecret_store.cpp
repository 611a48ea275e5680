// The secret store against a real Secret Service: gnome-keyring on a session bus of the test's own.
//
// The bus is private rather than the one the test command provides: nothing on it can be activated,
// so stopping the keyring really leaves no Secret Service (a standard session bus starts another
// keyring daemon on demand, one without an open login keyring), and test binaries running in
// parallel never share a keyring.

#include "platform/LibsecretStore.h"

#include "Fakes.h"
#include "account/Account.h"
#include "account/AccountKeychain.h"
#include "account/BrowserSignIn.h"
#include "platform/Browser.h"
#include "platform/Defaults.h"
#include "platform/ManualClock.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <libsecret/secret.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr const char* secretsName = "org.freedesktop.secrets";
// How long a call may take when there is no Secret Service; "at once" with room for a loaded machine.
constexpr auto atOnce = 5s;

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Service = std::unique_ptr<SecretService, Unref>;

// A daemon the test starts ends with the test, even when the test itself is killed.
void endWithTheTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// A dbus-daemon with no activatable services, listening on a socket in a temporary folder.
class PrivateBus {
public:
    // Empty on success, else why not.
    QString start()
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (exe.isEmpty())
            return QStringLiteral("dbus-daemon is not installed (scripts/install-deps.sh installs it)");
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder for the bus");
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the bus configuration");
        file.write(
            QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                .arg(m_dir.filePath(QStringLiteral("bus")))
                .toUtf8());
        file.close();

        m_process.setProgram(exe);
        endWithTheTest(m_process);
        m_process.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("dbus-daemon did not start: ") + m_process.errorString();
        QDeadlineTimer deadline(10s);
        while (!m_process.canReadLine() && !deadline.hasExpired())
            m_process.waitForReadyRead(int(deadline.remainingTime()));
        m_address = QString::fromUtf8(m_process.readLine()).trimmed();
        if (m_address.isEmpty())
            return QStringLiteral("dbus-daemon printed no address: ") +
                   QString::fromUtf8(m_process.readAllStandardError());
        return {};
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    ~PrivateBus() { stop(); }

    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address;
};

// Waits until the Secret Service's name has an owner (or, with `owned` false, none). The wait runs a
// main context of its own, never the application's: between two calls of the store nothing tells
// libsecret that the daemon behind the name has changed, which is the situation the store must cope with.
bool waitForSecretService(GDBusConnection* connection, bool owned, std::chrono::milliseconds bound)
{
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    struct State {
        std::optional<bool> owned;
        bool expired = false;
    } state;
    const guint watch = g_bus_watch_name_on_connection(
        connection, secretsName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer s) {
            static_cast<State*>(s)->owned = true;
        },
        [](GDBusConnection*, const gchar*, gpointer s) { static_cast<State*>(s)->owned = false; }, &state,
        nullptr);
    GSource* deadline = g_timeout_source_new(guint(bound.count()));
    g_source_set_callback(
        deadline,
        [](gpointer s) -> gboolean {
            static_cast<State*>(s)->expired = true;
            return G_SOURCE_REMOVE;
        },
        &state, nullptr);
    g_source_attach(deadline, context);
    while (state.owned != owned && !state.expired)
        g_main_context_iteration(context, true);
    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_bus_unwatch_name(watch);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return state.owned == owned;
}

// gnome-keyring's secrets component, unlocked with a throwaway password at start so the login
// keyring exists and is open, as after a desktop login. Its files live in `home`.
class Keyring {
public:
    // Empty on success, else why not.
    QString start(GDBusConnection* connection, const QString& busAddress, const QString& home)
    {
        m_connection = connection;
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (exe.isEmpty())
            return QStringLiteral(
                "gnome-keyring-daemon is not installed (scripts/install-deps.sh installs it)");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        // Its control socket goes here; the folder must be private to the user.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        // Nothing to show a prompt on: a prompt must fail, never wait for a person.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_process.setProcessEnvironment(env);
        m_process.setProgram(exe);
        endWithTheTest(m_process);
        // --start would hand over to an already running daemon, and refuses --unlock.
        m_process.setArguments({QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                                QStringLiteral("--unlock")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("gnome-keyring-daemon did not start: ") + m_process.errorString();
        // The password ends at the end of input, without a newline.
        m_process.write("throwaway-test-password");
        m_process.waitForBytesWritten(5000);
        m_process.closeWriteChannel();

        if (!waitForSecretService(connection, true, 10s))
            return QStringLiteral("gnome-keyring-daemon did not take org.freedesktop.secrets on the bus");
        return {};
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
        // The next daemon must not be mistaken for this one while the bus still lists it.
        EXPECT_TRUE(waitForSecretService(m_connection, false, 10s));
    }

    ~Keyring() { stop(); }

private:
    GDBusConnection* m_connection = nullptr;
    QTemporaryDir m_runtime;
    QProcess m_process;
};

struct Identity {
    QString service;
    QString account;
};

const Identity account{QStringLiteral("com.vostrelo.account.mac"), QStringLiteral("session")};

// An attribute table for inspecting the keyring; `ours` adds the schema name the store writes.
class Attributes {
public:
    Attributes(const Identity& id, bool ours)
        : m_service(id.service.toUtf8())
        , m_account(id.account.toUtf8())
        , m_table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        if (ours)
            g_hash_table_insert(m_table, const_cast<char*>("xdg:schema"),
                                const_cast<char*>("dev.vostrelo.Secret"));
        g_hash_table_insert(m_table, const_cast<char*>("service"), m_service.data());
        g_hash_table_insert(m_table, const_cast<char*>("account"), m_account.data());
    }
    ~Attributes() { g_hash_table_unref(m_table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    GHashTable* table() const { return m_table; }

private:
    QByteArray m_service;
    QByteArray m_account;
    GHashTable* m_table;
};

// Fails the current test with the error's message, if there is one, and frees it.
bool failed(GError* error)
{
    if (!error)
        return false;
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return true;
}

class NoBrowser final : public Browser {
public:
    bool open(const QUrl&) override { return false; }
};

class LibsecretStoreTest : public ::testing::Test {
protected:
    // The bus and the process's connection to it last for the whole run: GDBus keeps one session
    // connection per process and would hand a closed one back to a second round (--gtest_repeat).
    static void SetUpTestSuite()
    {
        if (bus)
            return;
        bus = std::make_unique<PrivateBus>();
        skipReason = bus->start();
        if (!skipReason.isEmpty())
            return;
        // libsecret reaches the session bus through GDBus, which reads this on first use.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
        GError* error = nullptr;
        connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!connection) {
            skipReason = QString::fromUtf8(error->message);
            g_error_free(error);
            return;
        }
        // By default GDBus ends the process when the bus goes away, which it does at the end.
        g_dbus_connection_set_exit_on_close(connection, false);
        // Runs as the application object goes, after the last test and while Qt still works.
        qAddPostRoutine([] {
            secret_service_disconnect();
            if (connection) {
                g_dbus_connection_close_sync(connection, nullptr, nullptr);
                g_object_unref(connection);
                connection = nullptr;
            }
            bus.reset();
        });
    }

    void SetUp() override
    {
        if (!skipReason.isEmpty())
            GTEST_SKIP() << skipReason.toStdString();
        ASSERT_TRUE(home.isValid());
        startKeyring();
    }

    void TearDown() override { keyring.stop(); }

    void startKeyring()
    {
        const QString problem = keyring.start(connection, bus->address(), home.path());
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        // A fresh keyring folder and --unlock give an open login keyring as the default collection.
        const Service service = inspector();
        ASSERT_TRUE(service);
        const auto login = loginCollection(service.get());
        ASSERT_TRUE(login);
        EXPECT_STREQ(g_dbus_proxy_get_object_path(G_DBUS_PROXY(login.get())),
                     "/org/freedesktop/secrets/collection/login");
        EXPECT_FALSE(secret_collection_get_locked(login.get()));
    }

    // A connection of the test's own, so inspecting the keyring never goes through the store's.
    static Service inspector()
    {
        GError* error = nullptr;
        Service service(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                 nullptr, &error));
        failed(error);
        return service;
    }

    // The default collection; `service` must outlive it.
    static std::unique_ptr<SecretCollection, Unref> loginCollection(SecretService* service)
    {
        GError* error = nullptr;
        std::unique_ptr<SecretCollection, Unref> login(secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
        failed(error);
        return login;
    }

    struct Item {
        QString label;
        QString path;
        bool locked = false;
    };

    // Every item the keyring holds for an identity of ours, locked or not.
    static std::vector<Item> items(const Identity& id)
    {
        std::vector<Item> found;
        const Service service = inspector();
        if (!service)
            return found;
        const Attributes attributes(id, true);
        GError* error = nullptr;
        GList* list = secret_service_search_sync(service.get(), nullptr, attributes.table(),
                                                 SECRET_SEARCH_ALL, nullptr, &error);
        failed(error);
        for (GList* l = list; l; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            gchar* label = secret_item_get_label(item);
            found.push_back({QString::fromUtf8(label),
                             QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item))),
                             bool(secret_item_get_locked(item))});
            g_free(label);
        }
        g_list_free_full(list, g_object_unref);
        return found;
    }

    // Adds an item beside any existing ones: a second item of ours (as another copy of the program
    // or an older version might have left), or, without our schema name, another program's.
    static void addItem(const Identity& id, bool ours, const char* secret)
    {
        const Service service = inspector();
        ASSERT_TRUE(service);
        const auto login = loginCollection(service.get());
        ASSERT_TRUE(login);
        const Attributes attributes(id, ours);
        SecretValue* value = secret_value_new(secret, -1, "text/plain");
        GError* error = nullptr;
        SecretItem* item =
            secret_item_create_sync(login.get(), nullptr, attributes.table(), "added by the test", value,
                                    SECRET_ITEM_CREATE_NONE, nullptr, &error);
        secret_value_unref(value);
        if (!failed(error))
            g_object_unref(item);
    }

    // The secret of another program's item, found without our schema name.
    static std::string foreignSecret(const Identity& id)
    {
        const Service service = inspector();
        if (!service)
            return {};
        const Attributes attributes(id, false);
        GError* error = nullptr;
        SecretValue* value =
            secret_service_lookup_sync(service.get(), nullptr, attributes.table(), nullptr, &error);
        failed(error);
        std::string secret = value ? secret_value_get_text(value) : "";
        if (value)
            secret_value_unref(value);
        return secret;
    }

    static void lockLogin()
    {
        const Service service = inspector();
        ASSERT_TRUE(service);
        const auto login = loginCollection(service.get());
        ASSERT_TRUE(login);
        GList* objects = g_list_append(nullptr, login.get());
        GError* error = nullptr;
        secret_service_lock_sync(service.get(), objects, nullptr, nullptr, &error);
        g_list_free(objects);
        ASSERT_FALSE(failed(error));
        ASSERT_TRUE(secret_collection_get_locked(loginCollection(inspector().get()).get()));
    }

    static inline std::unique_ptr<PrivateBus> bus;
    static inline GDBusConnection* connection = nullptr;
    static inline QString skipReason;

    QTemporaryDir home;
    Keyring keyring;
    LibsecretStore store;
};

TEST_F(LibsecretStoreTest, RoundTripKeepsOneItemPerIdentity)
{
    EXPECT_EQ(store.load(account.service, account.account), std::nullopt);
    EXPECT_TRUE(items(account).empty());

    store.save(account.service, account.account, QStringLiteral("Vostrelo account"), "first");
    EXPECT_EQ(store.load(account.service, account.account), QByteArray("first"));
    auto found = items(account);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].label, QStringLiteral("Vostrelo account"));
    EXPECT_TRUE(found[0].path.startsWith(QStringLiteral("/org/freedesktop/secrets/collection/login/")))
        << found[0].path.toStdString();

    // Saving again updates the one item in place: its secret and its label.
    store.save(account.service, account.account, QStringLiteral("Vostrelo account (renamed)"), "second");
    EXPECT_EQ(store.load(account.service, account.account), QByteArray("second"));
    const auto updated = items(account);
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0].path, found[0].path);
    EXPECT_EQ(updated[0].label, QStringLiteral("Vostrelo account (renamed)"));

    store.remove(account.service, account.account);
    EXPECT_EQ(store.load(account.service, account.account), std::nullopt);
    EXPECT_TRUE(items(account).empty());
    EXPECT_NO_THROW(store.remove(account.service, account.account));
}

TEST_F(LibsecretStoreTest, IdentitiesDoNotCollide)
{
    const std::vector<std::pair<Identity, QByteArray>> rows = {
        {account, "account session"},
        {{account.service, QStringLiteral("other")}, "account other"},
        {{QStringLiteral("com.vostrelo.local-link.v1"), QStringLiteral("session")}, "link session"},
        {{QStringLiteral("com.vostrelo.local-link.v1"), QStringLiteral("mac")}, "link mac"},
        {{QStringLiteral("com.vostrelo.account"), QStringLiteral("mac.session")}, "near miss"},
    };
    // Another program's item with the same attribute values is never ours to read or delete.
    addItem(account, false, "foreign");
    EXPECT_EQ(store.load(account.service, account.account), std::nullopt);

    for (const auto& [id, data] : rows)
        store.save(id.service, id.account, QStringLiteral("label"), data);
    for (const auto& [id, data] : rows) {
        SCOPED_TRACE(data.toStdString());
        EXPECT_EQ(store.load(id.service, id.account), data);
        EXPECT_EQ(items(id).size(), 1u);
    }

    store.remove(account.service, account.account);
    EXPECT_EQ(store.load(account.service, account.account), std::nullopt);
    for (const auto& [id, data] : std::vector(rows.begin() + 1, rows.end())) {
        SCOPED_TRACE(data.toStdString());
        EXPECT_EQ(store.load(id.service, id.account), data);
    }
    EXPECT_EQ(foreignSecret(account), "foreign");
}

TEST_F(LibsecretStoreTest, DuplicateItemsAreUpdatedAndDeletedTogether)
{
    addItem(account, true, "left over one");
    addItem(account, true, "left over two");
    ASSERT_EQ(items(account).size(), 2u);

    // Whichever item a later load finds, it holds what was saved last.
    store.save(account.service, account.account, QStringLiteral("Vostrelo account"), "current");
    for (const auto& item : items(account))
        EXPECT_EQ(item.label, QStringLiteral("Vostrelo account"));
    EXPECT_EQ(store.load(account.service, account.account), QByteArray("current"));

    store.remove(account.service, account.account);
    EXPECT_TRUE(items(account).empty());
}

TEST_F(LibsecretStoreTest, DataIsKeptByteForByte)
{
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    const std::vector<std::pair<const char*, QByteArray>> rows = {
        {"empty", QByteArray()},
        {"NUL bytes inside", QByteArray("a\0b\0\0c", 6)},
        {"ends in NUL", QByteArray("json\0", 5)},
        {"every byte value", everyByte},
        {"not UTF-8", QByteArray("\xff\xfe\xc3\x28", 4)},
        {"JSON record", R"({"email":"ada@example.com","refreshToken":"rt-1","client":"c"})"},
        {"64 KiB", QByteArray(64 * 1024, 'k')},
    };
    for (const auto& [name, data] : rows) {
        SCOPED_TRACE(name);
        store.save(account.service, account.account, QStringLiteral("Vostrelo account"), data);
        EXPECT_EQ(store.load(account.service, account.account), data);
    }
    EXPECT_EQ(items(account).size(), 1u);
}

TEST_F(LibsecretStoreTest, ALockedKeyringIsAFailureNeverAMissingItem)
{
    store.save(account.service, account.account, QStringLiteral("Vostrelo account"), "kept");
    lockLogin();

    // The unlock prompt cannot be shown here (no prompter on the bus), just as when a user
    // dismisses it: every operation must then fail, and nothing may change.
    const Identity fresh{account.service, QStringLiteral("not-yet-saved")};
    const std::vector<std::pair<const char*, std::function<void()>>> rows = {
        {"load", [&] { store.load(account.service, account.account); }},
        {"update", [&] { store.save(account.service, account.account, QStringLiteral("x"), "replaced"); }},
        {"add", [&] { store.save(fresh.service, fresh.account, QStringLiteral("x"), "new"); }},
        {"remove", [&] { store.remove(account.service, account.account); }},
    };
    for (const auto& [name, operation] : rows) {
        SCOPED_TRACE(name);
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const SecretStoreError& e) {
            EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
        }
    }

    // Unlocked again (a new session of the daemon with the login password), the item is as it was.
    keyring.stop();
    startKeyring();
    EXPECT_EQ(store.load(account.service, account.account), QByteArray("kept"));
    EXPECT_EQ(items(account).size(), 1u);
    EXPECT_EQ(store.load(fresh.service, fresh.account), std::nullopt);
}

TEST_F(LibsecretStoreTest, FailsAtOnceWithoutASecretService)
{
    store.save(account.service, account.account, QStringLiteral("Vostrelo account"), "secret-value-123");
    keyring.stop();

    const std::vector<std::pair<const char*, std::function<void()>>> rows = {
        {"load", [&] { store.load(account.service, account.account); }},
        {"save",
         [&] { store.save(account.service, account.account, QStringLiteral("x"), "secret-value-456"); }},
        {"remove", [&] { store.remove(account.service, account.account); }},
    };
    for (const auto& [name, operation] : rows) {
        SCOPED_TRACE(name);
        QElapsedTimer timer;
        timer.start();
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const SecretStoreError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("Secret Service could not"), std::string::npos) << message;
            EXPECT_EQ(message.find("secret-value"), std::string::npos) << message;
        }
        EXPECT_LT(timer.elapsed(), std::chrono::milliseconds(atOnce).count());
    }
}

TEST_F(LibsecretStoreTest, FindsTheKeyringAgainAfterItRestarts)
{
    store.save(account.service, account.account, QStringLiteral("Vostrelo account"), "kept on disk");

    // The first call after a restart already reaches the new daemon.
    keyring.stop();
    startKeyring();
    EXPECT_EQ(store.load(account.service, account.account), QByteArray("kept on disk"));

    // So does the first call after a failure while it was away.
    keyring.stop();
    EXPECT_THROW(store.load(account.service, account.account), SecretStoreError);
    startKeyring();
    EXPECT_EQ(store.load(account.service, account.account), QByteArray("kept on disk"));
}

} // namespace

// A sign-in kept by one run of the program is restored by the next, through the real keyring.
TEST_F(LibsecretStoreTest, ASignInSurvivesARelaunch)
{
    QTemporaryDir dir;
    ManualClock clock;
    Defaults defaults(dir.filePath(QStringLiteral("defaults.conf")));
    test::FakeNotifier notifier;
    QNetworkAccessManager network;
    NoBrowser browser;
    const Endpoints nowhere(QUrl(QStringLiteral("http://127.0.0.1:9/api/activity")),
                            QUrl(QStringLiteral("https://127.0.0.1:9")),
                            QUrl(QStringLiteral("https://127.0.0.1:9")));
    const Services services{clock, defaults, notifier, network, nowhere};

    AccountKeychain::save(
        store, {QStringLiteral("ada@example.com"), QStringLiteral("refresh-1"), BrowserSignIn::clientId});
    {
        LibsecretStore relaunched;
        Account account(services, relaunched, browser, true);
        EXPECT_EQ(account.email(), QStringLiteral("ada@example.com"));
        // Signing out deletes the item from the keyring.
        account.end(std::nullopt);
        EXPECT_FALSE(account.problem());
    }
    EXPECT_EQ(store.load(AccountKeychain::base().service, AccountKeychain::base().account), std::nullopt);

    // A sign-in issued to another client is deleted at launch.
    AccountKeychain::save(store, {QStringLiteral("ada@example.com"), QStringLiteral("refresh-2"),
                                  QStringLiteral("00000000-0000-4000-8000-000000000000")});
    LibsecretStore relaunched;
    Account account(services, relaunched, browser, true);
    EXPECT_FALSE(account.email());
    EXPECT_EQ(store.load(AccountKeychain::base().service, AccountKeychain::base().account), std::nullopt);
}
