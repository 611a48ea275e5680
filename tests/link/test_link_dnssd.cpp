// DNS-SD advertising against a real avahi-daemon. Multicast never touches the machine's own
// network: the daemon runs in a private network namespace whose only links are a veth pair, on a
// private system bus of its own. The server and the phone stay in this namespace and talk to the
// daemon over that bus; the phone then connects over loopback to the port DNS-SD gave it.
#include "LinkTestSupport.h"
#include "SharedManualClock.h"
#include "link/LinkServer.h"
#include "platform/DnsSd.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

int run(const QString& program, const QStringList& args, QByteArray* output = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000) || !p.waitForFinished(15000))
        return -1;
    if (output)
        *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                           QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

// A network namespace with a veth pair, a private system bus, and avahi-daemon inside the
// namespace once asked for. Everything is removed again on destruction.
class PrivateMdns {
public:
    QString skipReason;
    QString busAddress;

    PrivateMdns()
    {
        if (::geteuid() != 0) {
            skipReason = QStringLiteral("needs root to create a network namespace");
            return;
        }
        m_ip = tool("ip");
        m_avahi = tool("avahi-daemon");
        m_bus = tool("dbus-daemon");
        if (m_ip.isEmpty() || m_avahi.isEmpty() || m_bus.isEmpty()) {
            skipReason = QStringLiteral("needs ip (iproute2), avahi-daemon and dbus-daemon");
            return;
        }
        removeStaleNamespaces();
        m_name = QStringLiteral("vostrelo-link-%1").arg(::getpid());
        const QStringList in = {QStringLiteral("-n"), m_name};
        const std::vector<QStringList> steps = {
            {QStringLiteral("netns"), QStringLiteral("add"), m_name},
            in + QStringList{QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("v0"),
                             QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
                             QStringLiteral("name"), QStringLiteral("v1")},
            // Documentation addresses (TEST-NET-1) that exist only inside the namespace.
            in + QStringList{QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("192.0.2.1/24"),
                             QStringLiteral("dev"), QStringLiteral("v0")},
            in + QStringList{QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("192.0.2.2/24"),
                             QStringLiteral("dev"), QStringLiteral("v1")},
            in + QStringList{QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("v0"),
                             QStringLiteral("up")},
            in + QStringList{QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("v1"),
                             QStringLiteral("up")},
        };
        for (const QStringList& step : steps) {
            if (run(m_ip, step) != 0) {
                skipReason = QStringLiteral("cannot set up a network namespace: ip ") + step.join(u' ');
                return;
            }
            m_created = true;
        }
        if (!startBus())
            skipReason = QStringLiteral("cannot start a private dbus-daemon");
    }

    ~PrivateMdns()
    {
        stopProcess(m_avahiProcess);
        stopProcess(m_busProcess);
        if (m_created)
            run(m_ip, {QStringLiteral("netns"), QStringLiteral("del"), m_name});
    }

    // avahi-daemon inside the namespace, on the private bus. /run is a fresh tmpfs in the
    // namespace's own mount namespace, so its pid file never meets a daemon of the machine.
    bool startAvahi()
    {
        QFile conf(m_dir.filePath(QStringLiteral("avahi-daemon.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write("[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=v0\nenable-dbus=yes\n"
                   "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        conf.close();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
        m_avahiProcess.setProcessEnvironment(env);
        m_avahiProcess.setProcessChannelMode(QProcess::MergedChannels);
        m_avahiProcess.start(m_ip,
                             {QStringLiteral("netns"), QStringLiteral("exec"), m_name, QStringLiteral("sh"),
                              QStringLiteral("-c"),
                              QStringLiteral("mount -t tmpfs tmpfs /run && exec %1 -f %2 --no-drop-root "
                                             "--no-chroot --no-rlimits --no-proc-title")
                                  .arg(m_avahi, conf.fileName())});
        return m_avahiProcess.waitForStarted(5000);
    }

    QByteArray avahiLog() { return m_avahiProcess.readAll(); }

private:
    bool startBus()
    {
        if (!m_dir.isValid())
            return false;
        const QString socket = m_dir.filePath(QStringLiteral("system_bus_socket"));
        QFile conf(m_dir.filePath(QStringLiteral("bus.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                       "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                       "<allow send_type=\"method_call\"/><allow send_type=\"signal\"/>"
                       "<allow send_type=\"method_return\"/><allow send_type=\"error\"/>"
                       "<allow receive_type=\"method_call\"/><allow receive_type=\"signal\"/>"
                       "<allow receive_type=\"method_return\"/><allow receive_type=\"error\"/>"
                       "</policy></busconfig>\n")
                       .arg(socket)
                       .toUtf8());
        conf.close();
        m_busProcess.start(m_bus,
                           {QStringLiteral("--config-file=") + conf.fileName(), QStringLiteral("--nofork"),
                            QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!m_busProcess.waitForStarted(5000))
            return false;
        if (!test::waitUntil([&] { return m_busProcess.canReadLine(); }, 10s))
            return false;
        busAddress = QStringLiteral("unix:path=") + socket;
        return true;
    }

    static void stopProcess(QProcess& p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

    // Namespaces left by an earlier run that was killed before it could clean up.
    void removeStaleNamespaces()
    {
        QByteArray list;
        if (run(m_ip, {QStringLiteral("netns"), QStringLiteral("list")}, &list) != 0)
            return;
        static const QRegularExpression ours(QStringLiteral("^vostrelo-link-(\\d+)"),
                                             QRegularExpression::MultilineOption);
        auto it = ours.globalMatch(QString::fromUtf8(list));
        while (it.hasNext()) {
            const auto m = it.next();
            const pid_t pid = m.captured(1).toInt();
            if (pid != ::getpid() && ::kill(pid, 0) != 0)
                run(m_ip, {QStringLiteral("netns"), QStringLiteral("del"), m.captured(0)});
        }
    }

    QString m_ip, m_avahi, m_bus, m_name;
    bool m_created = false;
    QTemporaryDir m_dir;
    QProcess m_busProcess;
    QProcess m_avahiProcess;
};

struct Found {
    QString address;
    quint16 port;
};

// Resolves the credential's service through the daemon, as the phone would.
std::optional<Found> lookUp(const QString& name)
{
    DnsSd finder;
    std::optional<Found> found;
    QObject::connect(&finder, &DnsSd::found, [&](const QString&, const QString& address, quint16 port) {
        found = Found{address, port};
    });
    finder.find(name, LinkServer::serviceType);
    test::waitUntil([&] { return found.has_value(); }, 20s);
    return found;
}

TEST(LinkDnsSd, AdvertisesTheCredentialInAPrivateNetwork)
{
    PrivateMdns network;
    if (!network.skipReason.isEmpty())
        GTEST_SKIP() << network.skipReason.toStdString();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", network.busAddress.toUtf8());

    test::SharedManualClock clock;
    const LinkCredential credential = LinkCredential::generate();
    std::vector<std::pair<QString, int>> states;
    LinkServer server(clock, QHostAddress::LocalHost);
    server.setOnState([&](const QString& text, int peers) { states.emplace_back(text, peers); });
    auto lastIs = [&](const QString& text) { return !states.empty() && states.back().first == text; };

    // A bus without the daemon: the listener waits for it.
    server.start(credential);
    ASSERT_TRUE(test::waitUntil([&] { return lastIs(LinkServer::waitingText); }));

    // The daemon appears and the service goes up under the credential's id.
    ASSERT_TRUE(network.startAvahi());
    ASSERT_TRUE(test::waitUntil([&] { return lastIs(LinkServer::readyText); }, 30s))
        << network.avahiLog().constData();
    EXPECT_EQ(states.back().second, 0);

    const auto found = lookUp(credential.id);
    ASSERT_TRUE(found) << network.avahiLog().constData();
    EXPECT_EQ(found->port, server.port());
    EXPECT_EQ(found->address, QStringLiteral("192.0.2.1"));

    // The phone finds it by name and, staying on loopback, reads its first line.
    test::Phone phone(credential, clock);
    phone.client->discover(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(phone.waitForLines(1));
    EXPECT_EQ(phone.unavailable, 1);
    ASSERT_TRUE(test::waitUntil([&] { return lastIs(LinkServer::connectedText); }));

    // Stopped and started again with the same credential: the same name, the new port.
    server.stop();
    ASSERT_TRUE(test::waitUntil([&] { return lastIs(LinkServer::offText); }));
    ASSERT_TRUE(phone.waitForClose());
    server.start(credential);
    ASSERT_TRUE(test::waitUntil([&] { return lastIs(LinkServer::readyText); }, 30s));
    const auto again = lookUp(credential.id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->port, server.port());

    server.stop();
    ASSERT_TRUE(test::waitUntil([&] { return lastIs(LinkServer::offText); }));
}

TEST(LinkDnsSd, WithoutAnyDaemonTheListenerWaitsAndStillServes)
{
    // The test binary's default: a system bus that does not exist.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vostrelo-tests-have-no-system-bus");
    test::SharedManualClock clock;
    const LinkCredential credential = LinkCredential::generate();
    std::vector<QString> states;
    LinkServer server(clock, QHostAddress::LocalHost);
    server.setOnState([&](const QString& text, int) { states.push_back(text); });
    server.start(credential);
    ASSERT_TRUE(test::waitUntil([&] { return !states.empty(); }));
    EXPECT_EQ(states.back(), LinkServer::waitingText);

    test::Phone phone(credential, clock);
    phone.connectTo(server.port());
    ASSERT_TRUE(phone.waitForLines(1));
}

} // namespace
