/*
 * Lets copies of the program on one session bus find, question and stop each other. enter exports
 * a RunningCopiesObject and queues for the shared service name without taking it from the holder.
 * earlier walks that queue up to this copy's own unique name and reads each older copy's Build and
 * Location. terminate, isTerminated and forceTerminate escalate from a Quit call to SIGKILL, the
 * last only after bus and /proc checks. postReveal and listen send and receive the reveal signal.
 */
#include "RunningCopies.h"

#include "RunningCopiesObject.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QVariantMap>

#include <qcoro/qcorodbuspendingcall.h>

#include <csignal>
#include <limits>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");
const QString busInterface = QStringLiteral("org.freedesktop.DBus");
// Bounds every bus call below, so a copy or bus that never answers yields an error reply instead
// of a coroutine that hangs.
constexpr int callTimeoutMs = 2000;
// What another copy may tell us about itself is short; anything longer is not believed.
constexpr qsizetype maxBuildChars = 64;
constexpr qsizetype maxLocationChars = 4096;
// A queue longer than this is not copies of one user's tray program.
constexpr qsizetype maxQueue = 64;

// DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER, _IN_QUEUE, _ALREADY_OWNER.
constexpr uint primaryOwner = 1;
constexpr uint inQueue = 2;
constexpr uint alreadyOwner = 4;

// Takes the value only when its type is exactly QString, without conversion: a Build sent as an
// integer, an empty string or a 65-character one all give nullopt, the same as an absent key.
std::optional<QString> boundedText(const QVariant& value, qsizetype max)
{
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    QString text = value.toString();
    if (text.isEmpty() || text.size() > max)
        return std::nullopt;
    return text;
}

} // namespace

const QString RunningCopies::service = QStringLiteral("dev.kestrune.Vostrelo");
const QString RunningCopies::path = QStringLiteral("/dev/kestrune/Vostrelo");
const QString RunningCopies::interface = QStringLiteral("dev.kestrune.Vostrelo.Copy");
const QString RunningCopies::revealInterface = QStringLiteral("dev.kestrune.mac");
const QString RunningCopies::revealMember = QStringLiteral("reveal");

RunningCopies::RunningCopies(QDBusConnection bus, QString build, std::optional<QString> location,
                             QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_build(std::move(build))
    , m_location(std::move(location))
{}

// Undoes only what succeeded: the signal match when listen connected it, and the export and queue
// place when enter completed.
RunningCopies::~RunningCopies()
{
    if (m_listening)
        m_bus.disconnect(QString(), path, revealInterface, revealMember, this, SLOT(onReveal()));
    if (m_entered) {
        m_bus.unregisterObject(path);
        // Leaves the queue without waiting; the bus does the same when the connection closes.
        QDBusMessage release =
            QDBusMessage::createMethodCall(busService, busPath, busInterface, QStringLiteral("ReleaseName"));
        release << service;
        m_bus.send(release);
    }
}

QString RunningCopies::thisExecutable()
{
    // An AppImage runs from a temporary mount; the file the user has is the image.
    const QString image = qEnvironmentVariable("APPIMAGE");
    if (!image.isEmpty() && QFileInfo(image).isAbsolute() && QFileInfo(image).isFile())
        return QFileInfo(image).canonicalFilePath();
    return QCoreApplication::applicationFilePath();
}

// Returns true at once after a success. The object is exported before the name is requested, so a
// copy listed in the queue can already answer GetAll and Quit. Every failure unexports and deletes
// it and leaves m_entered false, so a later call starts afresh.
QCoro::Task<bool> RunningCopies::enter()
{
    if (m_entered)
        co_return true;
    if (!m_bus.isConnected())
        co_return false;
    m_object = new RunningCopiesObject(m_build, m_location.value_or(QString()), this);
    connect(m_object, &RunningCopiesObject::quitRequested, this, &RunningCopies::quitRequested);
    if (!m_bus.registerObject(
            path, m_object, QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties)) {
        delete m_object;
        m_object = nullptr;
        co_return false;
    }
    // Queue behind any copy that holds the name; never take it from one.
    QDBusMessage request =
        QDBusMessage::createMethodCall(busService, busPath, busInterface, QStringLiteral("RequestName"));
    // Flags 0 mean no replacing, no being replaced, and queueing allowed, so a normal reply is 1
    // or 2.
    request << service << uint(0);
    const QDBusPendingCall pending = m_bus.asyncCall(request, callTimeoutMs);
    const QDBusPendingReply<uint> reply = co_await pending;
    if (reply.isError() ||
        (reply.value() != primaryOwner && reply.value() != inQueue && reply.value() != alreadyOwner)) {
        m_bus.unregisterObject(path);
        delete m_object;
        m_object = nullptr;
        co_return false;
    }
    m_entered = true;
    co_return true;
}

// Gives nullopt on a bus error, so callers can tell no answer from an empty queue. The bus lists
// the owner first, so the cut to 64 keeps the oldest copies.
QCoro::Task<std::optional<QStringList>> RunningCopies::queue()
{
    QDBusMessage list =
        QDBusMessage::createMethodCall(busService, busPath, busInterface, QStringLiteral("ListQueuedOwners"));
    list << service;
    const QDBusPendingCall pending = m_bus.asyncCall(list, callTimeoutMs);
    const QDBusPendingReply<QStringList> reply = co_await pending;
    if (reply.isError())
        co_return std::nullopt;
    QStringList names = reply.value();
    if (names.size() > maxQueue)
        names = names.mid(0, maxQueue);
    co_return names;
}

// Stops at this connection's unique name; if that name is absent (before enter, or past the cut of
// 64), every listed copy is returned. Copies are asked one at a time, each bounded by
// callTimeoutMs, so 64 silent copies take up to 64 × 2 s = 128 s.
QCoro::Task<std::vector<RunningCopies::Other>> RunningCopies::earlier()
{
    std::vector<Other> others;
    auto listing = queue();
    const std::optional<QStringList> names = co_await listing;
    if (!names)
        co_return others;
    const QString me = m_bus.baseService();
    for (const QString& name : *names) {
        if (name == me)
            break;
        Other other{name, std::nullopt, std::nullopt};
        QDBusMessage getAll = QDBusMessage::createMethodCall(
            name, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        getAll << interface;
        const QDBusPendingCall pending = m_bus.asyncCall(getAll, callTimeoutMs);
        const QDBusPendingReply<QVariantMap> reply = co_await pending;
        // A copy that does not answer still counts, as a copy of unknown build (0) and place.
        if (!reply.isError()) {
            const QVariantMap properties = reply.value();
            other.build = boundedText(properties.value(QStringLiteral("Build")), maxBuildChars);
            other.location = boundedText(properties.value(QStringLiteral("Location")), maxLocationChars);
        }
        others.push_back(std::move(other));
    }
    co_return others;
}

// send does not wait for a reply, so whether the copy obeys shows only through isTerminated.
// Auto-start is off, so the call never starts a service.
void RunningCopies::terminate(const Other& copy)
{
    QDBusMessage quit = QDBusMessage::createMethodCall(copy.name, path, interface, QStringLiteral("Quit"));
    quit.setAutoStartService(false);
    quit.setDelayedReply(false);
    m_bus.send(quit);
}

QCoro::Task<std::optional<uint>> RunningCopies::askBus(const QString& method, const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busService, busPath, busInterface, method);
    call << name;
    const QDBusPendingCall pending = m_bus.asyncCall(call, callTimeoutMs);
    const QDBusPendingReply<uint> reply = co_await pending;
    if (reply.isError())
        co_return std::nullopt;
    co_return reply.value();
}

// Unique connection names are never reused on a bus, so false from NameHasOwner means this exact
// connection has gone.
QCoro::Task<bool> RunningCopies::isTerminated(const Other& copy)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(busService, busPath, busInterface, QStringLiteral("NameHasOwner"));
    call << copy.name;
    const QDBusPendingCall pending = m_bus.asyncCall(call, callTimeoutMs);
    const QDBusPendingReply<bool> reply = co_await pending;
    // A bus that cannot answer cannot show us the copy either; killing blind is never right.
    if (reply.isError())
        co_return true;
    co_return !reply.value();
}

// The signal is sent only if all of these hold: the name is still queued for our service and is
// not this connection; the bus reports a pid and a uid; the pid is neither this process nor out of
// range; and both the bus uid and /proc show the process is ours. True means kill accepted the
// signal, not that the process has exited.
QCoro::Task<bool> RunningCopies::forceTerminate(const Other& copy)
{
    // The bus vouches for the process behind the connection; the connection must still be one
    // of our service's copies.
    auto listing = queue();
    const std::optional<QStringList> names = co_await listing;
    if (!names || !names->contains(copy.name) || copy.name == m_bus.baseService())
        co_return false;
    auto pidCall = askBus(QStringLiteral("GetConnectionUnixProcessID"), copy.name);
    const std::optional<uint> pid = co_await pidCall;
    auto userCall = askBus(QStringLiteral("GetConnectionUnixUser"), copy.name);
    const std::optional<uint> user = co_await userCall;
    // Excludes 0, 1 and values that would turn negative as pid_t, since kill with 0 or a negative
    // pid signals a whole process group.
    if (!pid || !user || *pid <= 1 || *pid > uint(std::numeric_limits<pid_t>::max()))
        co_return false;
    const pid_t process = static_cast<pid_t>(*pid);
    const uid_t me = ::getuid();
    if (process == ::getpid() || *user != me)
        co_return false;
    // The process itself must be this user's too (the bus could be shared with another user).
    struct stat info {};
    const QByteArray proc = "/proc/" + QByteArray::number(process);
    // On Linux /proc/<pid> belongs to the process's user; stat also fails when the process has
    // already exited.
    if (::stat(proc.constData(), &info) != 0 || info.st_uid != me)
        co_return false;
    co_return ::kill(process, SIGKILL) == 0;
}

// The ping's result is ignored; it serves only as a barrier of at most callTimeoutMs.
QCoro::Task<> RunningCopies::postReveal()
{
    if (!m_bus.isConnected())
        co_return;
    const QDBusMessage reveal = QDBusMessage::createSignal(path, revealInterface, revealMember);
    m_bus.send(reveal);
    // Messages leave a connection in order: once the bus answers this, it has routed the signal.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        busService, busPath, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    const QDBusPendingCall pending = m_bus.asyncCall(ping, callTimeoutMs);
    co_await pending;
}

// Each call replaces the action but adds the match only once. Without a bus the action is still
// stored, and a later call can connect. The empty service argument matches any sender.
void RunningCopies::listen(std::function<void()> action)
{
    m_onReveal = std::move(action);
    if (m_listening || !m_bus.isConnected())
        return;
    m_listening = m_bus.connect(QString(), path, revealInterface, revealMember, this, SLOT(onReveal()));
}

void RunningCopies::onReveal()
{
    if (m_onReveal)
        m_onReveal();
}
