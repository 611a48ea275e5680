#include "LinkServer.h"

#include "link/LinkServerCore.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

const QString LinkServer::readyText = QStringLiteral("Ready for your iPhone");
const QString LinkServer::connectedText = QStringLiteral("Connected to your iPhone");
const QString LinkServer::waitingText = QStringLiteral("Check Local Network access in Mac Settings");
const QString LinkServer::failedText = QStringLiteral("Connection stopped. Try enabling pairing again.");
const QString LinkServer::offText = QStringLiteral("Mac sharing is off");
const QString LinkServer::serviceType = QStringLiteral("_vostrelo._tcp");

namespace {

[[noreturn]] void listenFailed(const char* step, int error)
{
    throw LinkServer::ListenError(std::string("The listener for your iPhone could not be created (") + step +
                                  "): " + std::strerror(error));
}

// The listening socket is made here, on the caller's thread, so that its errors reach the caller
// of start; the server thread then takes it over.
int openListener(const QHostAddress& address, quint16& port)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET6;
    if (address == QHostAddress::Any || address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        const Q_IPV6ADDR bytes = address == QHostAddress::Any
                                     ? QHostAddress(QHostAddress::AnyIPv6).toIPv6Address()
                                     : address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        in6->sin6_scope_id = address.scopeId().toUInt();
        length = sizeof(sockaddr_in6);
    } else {
        family = AF_INET;
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }

    int fd = ::socket(family, SOCK_STREAM, 0);
    if (fd < 0 && family == AF_INET6 && address == QHostAddress::Any && errno == EAFNOSUPPORT) {
        // No IPv6 on this machine: every IPv4 interface instead.
        family = AF_INET;
        storage = {};
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_ANY);
        length = sizeof(sockaddr_in);
        fd = ::socket(family, SOCK_STREAM, 0);
    }
    if (fd < 0)
        listenFailed("socket", errno);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (family == AF_INET6 && address == QHostAddress::Any) {
        const int no = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(fd);
        listenFailed("bind", error);
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return fd;
}

// Closes the listening socket unless the server thread took it over.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

} // namespace

LinkServer::LinkServer(Clock& clock, QHostAddress address, QObject* parent)
    : QObject(parent)
    , m_address(std::move(address))
{
    // The report leaves the server thread through the mailbox, so onState always runs on the
    // owner's thread.
    m_core = new LinkServerCore(clock, [this](const QString& status, int readyPeers) {
        m_fromCore.post([this, status, readyPeers] {
            if (m_onState)
                m_onState(status, readyPeers);
        });
    });
    m_toCore = new ThreadMailbox(m_core);
    m_thread.setObjectName(QStringLiteral("com.vostrelo.link.server"));
    m_core->moveToThread(&m_thread);
    // Everything the core made (sockets, timers, the DNS-SD client) goes with it on its thread.
    connect(&m_thread, &QThread::finished, m_core, &QObject::deleteLater);
    // The thread starts with the first work it is given: most people never share, and then it
    // never exists.
}

LinkServer::~LinkServer()
{
    if (!m_thread.isRunning() && !m_thread.isFinished()) {
        // Never started: the core was never anywhere but here.
        delete m_core;
        return;
    }
    m_thread.quit();
    m_thread.wait();
}

void LinkServer::post(std::function<void()> work)
{
    if (!m_thread.isRunning())
        m_thread.start();
    m_toCore->post(std::move(work));
}

void LinkServer::setOnState(std::function<void(const QString&, int)> onState)
{
    m_onState = std::move(onState);
}

void LinkServer::start(const LinkCredential& credential)
{
    quint16 port = 0;
    auto descriptor = std::make_shared<Descriptor>(openListener(m_address, port));
    m_port = port;
    post([core = m_core, credential, descriptor] { core->start(credential, descriptor->release()); });
    m_listening = true;
    // What was published while the server was off goes over with it.
    if (m_latest)
        post([core = m_core, snapshot = *m_latest] { core->publish(snapshot); });
}

void LinkServer::publish(const std::optional<LinkSnapshot>& snapshot)
{
    m_latest = snapshot;
    // While off there is no phone to send it to: the day's every poll leaves the thread asleep.
    if (m_listening)
        post([core = m_core, snapshot] { core->publish(snapshot); });
}

void LinkServer::stop()
{
    m_listening = false;
    post([core = m_core] { core->stop(); });
}
