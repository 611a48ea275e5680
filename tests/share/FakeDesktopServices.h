/*
 * Fake desktop D-Bus services that record each call in public fields, so a test can check
 * afterwards what the code under test asked for. A test makes a FakeBus, creates the fakes it
 * needs, sets their canned replies and passes each to offer() with a service name and object path.
 * Calls then arrive over the bus and land in the fakes' slots.
 */
#pragma once

#include "platform/Browser.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <vector>

// Stand-ins for the desktop's services, registered on the test's private session bus under their
// real names (the tests run under dbus-run-session, never on the user's desktop).

class FakeFileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry per ShowItems call, in call order; the second argument is ignored.
    std::vector<QStringList> shown;
public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { shown.push_back(uris); }
};

class FakeKdeConnectDaemon final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kdeconnect.daemon")
public:
    QStringList reachablePaired;
    // The flags of each devices() call, in order; the reply is reachablePaired whatever the flags
    // are.
    std::vector<std::pair<bool, bool>> asked;
public Q_SLOTS:
    QStringList devices(bool onlyReachable, bool onlyPaired)
    {
        asked.emplace_back(onlyReachable, onlyPaired);
        return reachablePaired;
    }
};

class FakeKdeConnectShare final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kdeconnect.device.share")
public:
    QStringList urls;
public Q_SLOTS:
    void shareUrl(const QString& url) { urls << url; }
};

using ManagedObjects = QMap<QDBusObjectPath, QMap<QString, QVariantMap>>;

class FakeGsConnectManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.ObjectManager")
public:
    ManagedObjects objects;
    void addDevice(const QString& id, bool connected, bool paired)
    {
        // The object path is the GSConnect device prefix plus the id. QMap::insert replaces an
        // existing key, so adding the same id twice keeps only the last state.
        objects.insert(
            QDBusObjectPath(QStringLiteral("/org/gnome/Shell/Extensions/GSConnect/Device/") + id),
            {{QStringLiteral("org.gnome.Shell.Extensions.GSConnect.Device"),
              QVariantMap{{QStringLiteral("Connected"), connected}, {QStringLiteral("Paired"), paired}}}});
    }
public Q_SLOTS:
    ManagedObjects GetManagedObjects() { return objects; }
};

class FakeGsConnectActions final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gtk.Actions")
public:
    QString action;
    QString uri;
    bool openWhenReceived = true;
public Q_SLOTS:
    void Activate(const QString& name, const QVariantList& parameter, const QVariantMap&)
    {
        // The name is recorded even when no parameter comes with it. In that case uri and
        // openWhenReceived keep their earlier values, starting from an empty uri and true.
        action = name;
        if (parameter.isEmpty())
            return;
        QVariant value = parameter.constFirst();
        // The first parameter may arrive wrapped in a QDBusVariant; it is unwrapped and then read
        // as a (string, bool) structure.
        if (value.canConvert<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        const QDBusArgument structure = value.value<QDBusArgument>();
        structure.beginStructure();
        structure >> uri >> openWhenReceived;
        structure.endStructure();
    }
};

class FakeOpenUri final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")
public:
    std::vector<QVariantMap> options;
    bool gotFile = false;
public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString&, const QDBusUnixFileDescriptor& fd, const QVariantMap& opts)
    {
        // Reflects only the latest call, while options keeps one map per call. The returned
        // request path is fixed.
        gotFile = fd.isValid();
        options.push_back(opts);
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/t"));
    }
};

class RecordingBrowser final : public Browser {
public:
    std::vector<QUrl> opened;
    bool open(const QUrl& url) override
    {
        opened.push_back(url);
        // Always reports success, so callers never take their fallback path here.
        return true;
    }
};

// A second connection to the test's session bus that owns the fake services, so the code under
// test reaches them through the bus as it would reach the real ones.
class FakeBus {
public:
    // The counter gives each FakeBus its own connection name, since connectToBus with a name
    // already in use returns that existing connection.
    FakeBus()
        : m_name(QStringLiteral("share-fakes-") + QString::number(++count()))
        , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_name))
    {}
    ~FakeBus()
    {
        for (const QString& name : m_names)
            m_bus.unregisterService(name);
        for (const QString& path : m_paths)
            m_bus.unregisterObject(path);
        QDBusConnection::disconnectFromBus(m_name);
    }
    bool connected() const { return m_bus.isConnected(); }
    // The object is registered before the name, and each service name is claimed only once.
    // Several objects can therefore share one service, such as a daemon and its per-device
    // interfaces. A failed name claim still leaves the path recorded for the destructor to
    // unregister.
    bool offer(const QString& service, const QString& path, QObject* object)
    {
        if (!m_bus.registerObject(path, object, QDBusConnection::ExportAllSlots))
            return false;
        m_paths << path;
        if (!m_names.contains(service)) {
            if (!m_bus.registerService(service))
                return false;
            m_names << service;
        }
        return true;
    }

private:
    static int& count()
    {
        static int n = 0;
        return n;
    }
    QString m_name;
    QDBusConnection m_bus;
    QStringList m_names;
    QStringList m_paths;
};
