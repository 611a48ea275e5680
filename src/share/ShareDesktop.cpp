/*
 * Hands a saved card to the desktop over the session bus, with a local fallback for each route.
 * Every bus call is asynchronous through whenDone, whose watcher belongs to this object, so no
 * callback runs after it is gone. An error reply, including one for a service that is not running,
 * counts as failure. sendToPhone chains two bridges, and each bridge first asks for a device,
 * checks its id or path, then issues the share call. Local files fall back to the injected opener,
 * and web pages go only to the Browser.
 */
#include "ShareDesktop.h"

#include "platform/Browser.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Runs `then` with the finished call on the main thread; the watcher goes with `context`.
void whenDone(QObject* context, const QDBusPendingCall& call, std::function<void(const QDBusMessage&)> then)
{
    // Parented to the context and connected with it as receiver: destroying the context deletes
    // the watcher and drops the connection, so `then` never runs. deleteLater is used because the
    // watcher is still emitting.
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [then = std::move(then)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         then(w->reply());
                     });
}

const QString kdeConnect = QStringLiteral("org.kde.kdeconnect");
const QString gsConnect = QStringLiteral("org.gnome.Shell.Extensions.GSConnect");
const QString gsConnectRoot = QStringLiteral("/org/gnome/Shell/Extensions/GSConnect");
const QString gsConnectDevice = QStringLiteral("org.gnome.Shell.Extensions.GSConnect.Device");

// A device id becomes part of an object path; anything else did not come from a phone bridge.
bool safePathElement(const QString& id)
{
    // An object path element may hold only letters, digits and underscores. The empty string
    // fails, so "no device found" is rejected by the same check.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_]{1,128}$"));
    return safe.match(id).hasMatch();
}

// The first paired, connected device among GSConnect's objects (a{oa{sa{sv}}}), by its path.
QString firstGsConnectPhone(const QVariant& managed)
{
    // Anything other than the expected map signature yields an empty result instead of a misread.
    if (!managed.canConvert<QDBusArgument>())
        return QString();
    const QDBusArgument map = managed.value<QDBusArgument>();
    if (map.currentSignature() != QLatin1String("a{oa{sa{sv}}}"))
        return QString();
    QString found;
    // The loop keeps reading after a match, and found is set only once, so the first qualifying
    // path in the reply's order wins.
    map.beginMap();
    while (!map.atEnd()) {
        QDBusObjectPath path;
        QMap<QString, QVariantMap> interfaces;
        map.beginMapEntry();
        map >> path >> interfaces;
        map.endMapEntry();
        const QVariantMap device = interfaces.value(gsConnectDevice);
        const QString prefix = gsConnectRoot + QStringLiteral("/Device/");
        // The rest of the path must be a single safe element (a slash fails the check), and the
        // device must report both Connected and Paired as true.
        if (found.isEmpty() && path.path().startsWith(prefix) &&
            safePathElement(path.path().mid(prefix.size())) &&
            device.value(QStringLiteral("Connected")).toBool() &&
            device.value(QStringLiteral("Paired")).toBool())
            found = path.path();
    }
    map.endMap();
    return found;
}

} // namespace

QUrl ShareDesktop::xPost(const QUrl& site)
{
    // Always built from the default intent page; the text comes first and the url second.
    QUrl url = Pages().xIntent;
    QUrlQuery query;
    query.setQueryItems({
        {QStringLiteral("text"), QStringLiteral("Shipped good things. Then logged off.")},
        {QStringLiteral("url"), site.toString()},
    });
    // The query is encoded once here; StrictMode makes setQuery take that string as it is.
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

ShareDesktop::ShareDesktop(Browser& browser, QDBusConnection bus, Opener openLocal, QObject* parent)
    : QObject(parent)
    , m_browser(browser)
    , m_bus(std::move(bus))
    , m_openLocal(openLocal ? std::move(openLocal)
                            : Opener([](const QUrl& url) { return QDesktopServices::openUrl(url); }))
{}

void ShareDesktop::reveal(const QString& file)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
    const QString folder = QFileInfo(file).absolutePath();
    // Without a session bus no call would ever answer.
    if (!m_bus.isConnected()) {
        m_openLocal(QUrl::fromLocalFile(folder));
        return;
    }
    // An error reply, including one where no file manager owns the name, opens the containing
    // folder instead.
    whenDone(this, m_bus.asyncCall(call), [this, folder](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage)
            m_openLocal(QUrl::fromLocalFile(folder));
    });
}

void ShareDesktop::sendToPhone(const QString& file, std::function<void(bool)> done)
{
    // Without a bus, done(false) runs before this returns. Otherwise it runs later from the event
    // loop, once.
    if (!m_bus.isConnected()) {
        done(false);
        return;
    }
    // KDE Connect first, then GNOME's GSConnect: whichever bridge runs on this desktop.
    sendWithKdeConnect(file, [this, file, done](bool sent) {
        if (sent)
            done(true);
        else
            sendWithGsConnect(file, done);
    });
}

void ShareDesktop::sendWithKdeConnect(const QString& file, std::function<void(bool)> done)
{
    QDBusMessage devices = QDBusMessage::createMethodCall(kdeConnect, QStringLiteral("/modules/kdeconnect"),
                                                          QStringLiteral("org.kde.kdeconnect.daemon"),
                                                          QStringLiteral("devices"));
    // Only reachable, only paired.
    devices << true << true;
    whenDone(this, m_bus.asyncCall(devices), [this, file, done](const QDBusMessage& reply) {
        // An error or an empty reply gives no ids. value(0) then yields an empty string, which the
        // path check rejects, so only the first listed device is ever used.
        const QStringList ids = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                                    ? reply.arguments().constFirst().toStringList()
                                    : QStringList();
        const QString id = ids.value(0);
        if (!safePathElement(id)) {
            done(false);
            return;
        }
        QDBusMessage share = QDBusMessage::createMethodCall(
            kdeConnect, QStringLiteral("/modules/kdeconnect/devices/") + id + QStringLiteral("/share"),
            QStringLiteral("org.kde.kdeconnect.device.share"), QStringLiteral("shareUrl"));
        share << QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
        whenDone(this, m_bus.asyncCall(share),
                 [done](const QDBusMessage& answer) { done(answer.type() == QDBusMessage::ReplyMessage); });
    });
}

void ShareDesktop::sendWithGsConnect(const QString& file, std::function<void(bool)> done)
{
    QDBusMessage objects = QDBusMessage::createMethodCall(
        gsConnect, gsConnectRoot, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
        QStringLiteral("GetManagedObjects"));
    whenDone(this, m_bus.asyncCall(objects), [this, file, done](const QDBusMessage& reply) {
        // Any failed or malformed reply leaves device empty, which ends the attempt with
        // done(false).
        const QString device = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                                   ? firstGsConnectPhone(reply.arguments().constFirst())
                                   : QString();
        if (device.isEmpty()) {
            done(false);
            return;
        }
        // The device's "shareFile" action takes (file URI, open when received).
        QDBusArgument parameter;
        // The action parameter is the (sb) structure, passed as the single element of Activate's
        // av argument, followed by empty platform data.
        parameter.beginStructure();
        parameter << QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) << false;
        parameter.endStructure();
        QDBusMessage share = QDBusMessage::createMethodCall(
            gsConnect, device, QStringLiteral("org.gtk.Actions"), QStringLiteral("Activate"));
        share << QStringLiteral("shareFile") << QVariantList{QVariant::fromValue(parameter)} << QVariantMap();
        whenDone(this, m_bus.asyncCall(share),
                 [done](const QDBusMessage& answer) { done(answer.type() == QDBusMessage::ReplyMessage); });
    });
}

void ShareDesktop::openWith(const QString& file)
{
    if (!m_bus.isConnected()) {
        m_openLocal(QUrl::fromLocalFile(file));
        return;
    }
    // O_NOFOLLOW makes open fail on a symbolic link. On any failure to open, nothing happens, not
    // even the fallback.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    // QDBusUnixFileDescriptor holds its own duplicate of the descriptor, so the original can be
    // closed at once.
    const QDBusUnixFileDescriptor handle(fd);
    ::close(fd);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenFile"));
    // An empty parent-window string; "ask" requests the chooser instead of the default
    // application.
    call << QString() << QVariant::fromValue(handle) << QVariantMap{{QStringLiteral("ask"), true}};
    whenDone(this, m_bus.asyncCall(call), [this, file](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage)
            m_openLocal(QUrl::fromLocalFile(file));
    });
}

void ShareDesktop::openPage(const QUrl& url)
{
    // Only valid http or https addresses reach the browser; anything else is silently ignored.
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        m_browser.open(url);
}
