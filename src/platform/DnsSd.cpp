/*
 * Drives the Avahi client library from the Qt event loop and uses it to publish one service and
 * resolve one named instance. The qtPoll table maps Avahi's watches and timeouts onto
 * QSocketNotifier and QTimer objects. Private owns the client, the entry group, the browser and
 * the pending resolvers, and reacts to their state callbacks. Public calls bump a generation
 * counter, store the request, then either create the client or act on the running one; callbacks
 * publish or browse once the client runs. Results reach the signals through queued calls tagged
 * with a generation, so answers to a replaced request are dropped.
 */
#include "DnsSd.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/watch.h>

#include <sys/time.h>

#include <algorithm>
#include <optional>
#include <vector>

// Avahi's main-loop abstraction on top of the Qt event loop of the calling thread. Avahi declares
// these two types opaque and leaves their definition to the poll implementation.
//
// Avahi may free a watch or timeout from inside its own callback; the object is then only marked
// and deleted once the callback has returned.
struct AvahiWatch {
    int fd = -1;
    // wanted holds the events Avahi asked for. happened holds the event now being dispatched; it
    // is read back by watchEvents and is zero outside a dispatch.
    int wanted = 0;
    int happened = 0;
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    // There is one notifier per direction. Each is made on first need and afterwards only enabled
    // or disabled.
    std::unique_ptr<QSocketNotifier> in;
    std::unique_ptr<QSocketNotifier> out;
    bool inCallback = false;
    bool freed = false;
};

struct AvahiTimeout {
    QTimer timer;
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    bool inCallback = false;
    bool freed = false;
};

namespace {

// The event is recorded before the callback so watchEvents can answer from inside it. Nothing
// touches w after a freeing callback except the delete.
void dispatchWatch(AvahiWatch* w, int event)
{
    w->happened = event;
    w->inCallback = true;
    w->callback(w, w->fd, static_cast<AvahiWatchEvent>(event), w->userdata);
    w->inCallback = false;
    if (w->freed) {
        delete w;
        return;
    }
    w->happened = 0;
}

// An event mask of 0 disables both notifiers but keeps them alive. freeWatch relies on this to
// stop further activations while the object is still needed.
void updateWatch(AvahiWatch* w, AvahiWatchEvent event)
{
    w->wanted = event;
    if ((event & AVAHI_WATCH_IN) && !w->in) {
        w->in = std::make_unique<QSocketNotifier>(w->fd, QSocketNotifier::Read);
        // Qt reports hang-ups and errors as readability; Avahi reads and sees them itself.
        QObject::connect(w->in.get(), &QSocketNotifier::activated, [w] { dispatchWatch(w, AVAHI_WATCH_IN); });
    }
    if ((event & AVAHI_WATCH_OUT) && !w->out) {
        w->out = std::make_unique<QSocketNotifier>(w->fd, QSocketNotifier::Write);
        QObject::connect(w->out.get(), &QSocketNotifier::activated,
                         [w] { dispatchWatch(w, AVAHI_WATCH_OUT); });
    }
    if (w->in)
        w->in->setEnabled(event & AVAHI_WATCH_IN);
    if (w->out)
        w->out->setEnabled(event & AVAHI_WATCH_OUT);
}

AvahiWatch* newWatch(const AvahiPoll*, int fd, AvahiWatchEvent event, AvahiWatchCallback callback,
                     void* userdata)
{
    auto* w = new AvahiWatch;
    w->fd = fd;
    w->callback = callback;
    w->userdata = userdata;
    updateWatch(w, event);
    return w;
}

AvahiWatchEvent watchEvents(AvahiWatch* w)
{
    return static_cast<AvahiWatchEvent>(w->happened);
}

// Deleting the watch inside its own callback would destroy the QSocketNotifier that is still
// emitting. Instead it is marked, silenced, and left for dispatchWatch to delete.
void freeWatch(AvahiWatch* w)
{
    if (w->inCallback) {
        w->freed = true;
        updateWatch(w, static_cast<AvahiWatchEvent>(0));
        return;
    }
    delete w;
}

// Avahi's deadlines are absolute wall-clock times (gettimeofday).
void armTimeout(AvahiTimeout* t, const struct timeval* tv)
{
    if (!tv) {
        t->timer.stop();
        return;
    }
    struct timeval now {};
    gettimeofday(&now, nullptr);
    // Microseconds until the deadline; a deadline already passed gives a negative number.
    const qint64 us = (qint64(tv->tv_sec) - now.tv_sec) * 1000000 + (qint64(tv->tv_usec) - now.tv_usec);
    // Rounds up so the timer never fires early. For example, 1000500 µs gives (1000500+999)/1000 =
    // 1001 ms. A past deadline such as −5000 µs gives −4, clamped to 0, so it fires on the next
    // loop pass.
    t->timer.start(
        static_cast<int>(std::clamp<qint64>((us + 999) / 1000, 0, std::numeric_limits<int>::max())));
}

// The timer is single-shot, so it only runs again if the callback re-arms it through
// updateTimeout.
void dispatchTimeout(AvahiTimeout* t)
{
    t->inCallback = true;
    t->callback(t, t->userdata);
    t->inCallback = false;
    if (t->freed)
        delete t;
}

AvahiTimeout* newTimeout(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback,
                         void* userdata)
{
    auto* t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer.setSingleShot(true);
    QObject::connect(&t->timer, &QTimer::timeout, [t] { dispatchTimeout(t); });
    armTimeout(t, tv);
    return t;
}

void updateTimeout(AvahiTimeout* t, const struct timeval* tv)
{
    armTimeout(t, tv);
}

// The timer is stopped so a marked timeout cannot fire again before dispatchTimeout deletes it.
void freeTimeout(AvahiTimeout* t)
{
    if (t->inCallback) {
        t->freed = true;
        t->timer.stop();
        return;
    }
    delete t;
}

// Entries follow the AvahiPoll field order. The userdata slot stays null because each watch and
// timeout carries its own state.
const AvahiPoll qtPoll = {
    nullptr, newWatch, updateWatch, watchEvents, freeWatch, newTimeout, updateTimeout, freeTimeout,
};

} // namespace

class DnsSd::Private {
public:
    // The request is kept as UTF-8 bytes for Avahi's C strings. It persists so publish() can run
    // again after the client re-registers or is recreated.
    struct Advertisement {
        QByteArray name;
        QByteArray type;
        quint16 port = 0;
    };
    struct Search {
        QByteArray name;
        QByteArray type;
    };

    explicit Private(DnsSd* owner)
        : q(owner)
    {}

    ~Private()
    {
        // Frees the group, browser and resolvers along with the client.
        if (client)
            avahi_client_free(client);
    }

    // Does nothing while a client exists, so repeated advertise or find calls share one
    // connection.
    void ensureClient()
    {
        if (client)
            return;
        int error = 0;
        // NO_FAIL: without a daemon the client waits for one instead of failing.
        AvahiClient* made = avahi_client_new(&qtPoll, AVAHI_CLIENT_NO_FAIL, &Private::onClient, this, &error);
        if (!made) {
            // A failing constructor may have shown its client to the callback before freeing it.
            client = nullptr;
            // Not even the system bus answers; a later advertise or find tries again.
            if (advertisement)
                setAdvertising(Advertising::Unreachable);
            if (search)
                reportSearchUnavailable();
            return;
        }
        client = made;
    }

    // Freeing the client frees its group, browser and resolvers as well, so their pointers are
    // only cleared here, not freed one by one.
    void freeClient()
    {
        if (!client)
            return;
        avahi_client_free(client);
        client = nullptr;
        group = nullptr;
        browser = nullptr;
        resolvers.clear();
    }

    bool running() const { return client && avahi_client_get_state(client) == AVAHI_CLIENT_S_RUNNING; }

    // The group is reused and reset before adding, so publishing again replaces the entry instead
    // of adding a second one.
    void publish()
    {
        if (!advertisement || !running())
            return;
        if (!group)
            group = avahi_entry_group_new(client, &Private::onGroup, this);
        if (!group) {
            setAdvertising(Advertising::Unreachable);
            return;
        }
        avahi_entry_group_reset(group);
        // The trailing null ends the (empty) list of TXT strings.
        const int added = avahi_entry_group_add_service(
            group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), advertisement->name.constData(),
            advertisement->type.constData(), nullptr, nullptr, advertisement->port,
            static_cast<const char*>(nullptr));
        if (added < 0 || avahi_entry_group_commit(group) < 0) {
            setAdvertising(Advertising::Unreachable);
            return;
        }
        // The state stays Pending until onGroup reports ESTABLISHED.
        setAdvertising(Advertising::Pending);
    }

    void browse()
    {
        // An existing browser is kept; find() drops it through dropSearch first so the new type
        // gets a fresh one.
        if (!search || browser || !running())
            return;
        browser =
            avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, search->type.constData(),
                                      nullptr, AvahiLookupFlags(0), &Private::onBrowse, this);
        if (!browser)
            reportSearchUnavailable();
    }

    void dropSearch()
    {
        // Resolvers are freed before the browser and the list is emptied, so a late callback finds
        // nothing to act on.
        for (AvahiServiceResolver* r : resolvers)
            avahi_service_resolver_free(r);
        resolvers.clear();
        if (browser)
            avahi_service_browser_free(browser);
        browser = nullptr;
    }

    // Signals leave through the event loop, never from inside an Avahi callback, and only while
    // the request they answer is still the current one.
    void setAdvertising(Advertising next)
    {
        // State changes synchronously while the signal is queued, so advertising() can be ahead of
        // the last emitted value. Repeats of the same state emit nothing.
        if (state == next)
            return;
        state = next;
        // For example, after two quick advertise calls the first request's queued signal carries
        // generation 1 while adGeneration is 2, so it is dropped. The lambda uses this only after
        // checking q, and this is owned by the object q points to.
        const quint64 current = adGeneration;
        QMetaObject::invokeMethod(
            q,
            [q = QPointer<DnsSd>(q), this, current, next] {
                if (q && current == adGeneration)
                    Q_EMIT q->advertisingChanged(next);
            },
            Qt::QueuedConnection);
    }

    void reportSearchUnavailable()
    {
        const quint64 current = searchGeneration;
        QMetaObject::invokeMethod(
            q,
            [q = QPointer<DnsSd>(q), this, current] {
                if (q && current == searchGeneration)
                    Q_EMIT q->findingUnavailable();
            },
            Qt::QueuedConnection);
    }

    void reportFound(const QString& host, const QString& address, quint16 port)
    {
        const quint64 current = searchGeneration;
        QMetaObject::invokeMethod(
            q,
            [q = QPointer<DnsSd>(q), this, current, host, address, port] {
                if (q && current == searchGeneration)
                    Q_EMIT q->found(host, address, port);
            },
            Qt::QueuedConnection);
    }

    // Serves as the single state machine for the connection to the daemon.
    static void onClient(AvahiClient* c, AvahiClientState clientState, void* userdata)
    {
        auto* d = static_cast<Private*>(userdata);
        // The first calls arrive from inside avahi_client_new, before it has returned the client.
        d->client = c;
        switch (clientState) {
        case AVAHI_CLIENT_S_RUNNING:
            // Both publish() and browse() are tried; each returns early when nothing of its kind
            // is requested.
            d->publish();
            d->browse();
            break;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            // The host name is being (re)established; the service follows once it runs.
            if (d->group)
                avahi_entry_group_reset(d->group);
            if (d->advertisement)
                d->setAdvertising(Advertising::Pending);
            break;
        // With NO_FAIL this is the state of waiting for a daemon to appear.
        case AVAHI_CLIENT_CONNECTING:
            if (d->advertisement)
                d->setAdvertising(Advertising::Unreachable);
            if (d->search)
                d->reportSearchUnavailable();
            break;
        case AVAHI_CLIENT_FAILURE:
            if (d->advertisement)
                d->setAdvertising(Advertising::Unreachable);
            if (d->search)
                d->reportSearchUnavailable();
            if (avahi_client_errno(c) == AVAHI_ERR_DISCONNECTED) {
                // The daemon went away: start over with a client that waits for its return. Not
                // from inside the client's own callback.
                QMetaObject::invokeMethod(
                    d->q,
                    [q = QPointer<DnsSd>(d->q), d] {
                        if (!q)
                            return;
                        // A fresh client with NO_FAIL sits in CONNECTING until the daemon returns,
                        // then reaches RUNNING and re-publishes and browses from the stored
                        // requests.
                        d->freeClient();
                        d->ensureClient();
                    },
                    Qt::QueuedConnection);
            }
            break;
        }
    }

    static void onGroup(AvahiEntryGroup* g, AvahiEntryGroupState groupState, void* userdata)
    {
        auto* d = static_cast<Private*>(userdata);
        // Callbacks from any group other than the current one are ignored.
        if (g != d->group)
            return;
        switch (groupState) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            d->setAdvertising(Advertising::Registered);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
        case AVAHI_ENTRY_GROUP_FAILURE:
            // The instance name is what the phone looks for, so it is never renamed.
            d->setAdvertising(Advertising::Unreachable);
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    static void onBrowse(AvahiServiceBrowser* b, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                         AvahiLookupResultFlags, void* userdata)
    {
        auto* d = static_cast<Private*>(userdata);
        if (b != d->browser || !d->search)
            return;
        if (event == AVAHI_BROWSER_FAILURE) {
            d->reportSearchUnavailable();
            return;
        }
        // Only NEW events for the exact instance name start a resolver; removals and the
        // end-of-cache events are ignored. One NEW arrives per interface and protocol, each with
        // its own resolver, which is how one instance yields several found() signals.
        if (event != AVAHI_BROWSER_NEW || d->search->name != name)
            return;
        AvahiServiceResolver* r =
            avahi_service_resolver_new(d->client, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                       AvahiLookupFlags(0), &Private::onResolve, d);
        if (r)
            d->resolvers.push_back(r);
    }

    static void onResolve(AvahiServiceResolver* r, AvahiIfIndex interface, AvahiProtocol,
                          AvahiResolverEvent event, const char*, const char*, const char*,
                          const char* hostName, const AvahiAddress* address, uint16_t port, AvahiStringList*,
                          AvahiLookupResultFlags, void* userdata)
    {
        auto* d = static_cast<Private*>(userdata);
        // A resolver missing from the list is not acted on.
        const auto it = std::find(d->resolvers.begin(), d->resolvers.end(), r);
        if (it == d->resolvers.end())
            return;
        if (event == AVAHI_RESOLVER_FOUND && address) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            avahi_address_snprint(text, sizeof text, address);
            QString host = QString::fromLatin1(text);
            // A link-local IPv6 address is only reachable through the interface it was seen on.
            if (address->proto == AVAHI_PROTO_INET6 &&
                host.startsWith(QLatin1String("fe80:"), Qt::CaseInsensitive))
                host += u'%' + QString::number(interface);
            d->reportFound(QString::fromUtf8(hostName ? hostName : ""), host, port);
        }
        // Each resolver answers once: it is removed and freed after success or failure alike.
        d->resolvers.erase(it);
        avahi_service_resolver_free(r);
    }

    DnsSd* q;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    std::vector<AvahiServiceResolver*> resolvers;
    std::optional<Advertisement> advertisement;
    std::optional<Search> search;
    // This is the last state set for the current advertisement. The two generations count
    // requests, so queued signals can tell whether they still answer the latest one.
    Advertising state = Advertising::Pending;
    quint64 adGeneration = 0;
    quint64 searchGeneration = 0;
};

DnsSd::DnsSd(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{}

DnsSd::~DnsSd() = default;

void DnsSd::advertise(const QString& name, const QString& type, quint16 port)
{
    ++d->adGeneration;
    // Set directly without a signal, so advertisingChanged only fires when a later state differs
    // from Pending.
    d->state = Advertising::Pending;
    d->advertisement = Private::Advertisement{name.toUtf8(), type.toUtf8(), port};
    if (!d->client) {
        d->ensureClient();
        // A client made just now may already be running; otherwise its callback publishes.
        return;
    }
    d->publish();
    // REGISTERING counts as still pending. A client that is connecting, colliding or failed
    // reports Unreachable right away.
    if (!d->running() && avahi_client_get_state(d->client) != AVAHI_CLIENT_S_REGISTERING)
        d->setAdvertising(Advertising::Unreachable);
}

void DnsSd::withdraw()
{
    // The bump drops any queued advertisingChanged from earlier requests. The client stays alive
    // for searches and later advertisements.
    ++d->adGeneration;
    d->advertisement.reset();
    d->state = Advertising::Pending;
    if (d->group) {
        avahi_entry_group_free(d->group);
        d->group = nullptr;
    }
}

void DnsSd::find(const QString& name, const QString& type)
{
    ++d->searchGeneration;
    // The old browser and resolvers go before the new request is stored, so no result for the
    // previous name can be queued under the new generation.
    d->dropSearch();
    d->search = Private::Search{name.toUtf8(), type.toUtf8()};
    if (!d->client) {
        d->ensureClient();
        return;
    }
    d->browse();
    // browse() returns early when the client is not running, so the caller hears about it here;
    // the search starts by itself once onClient sees RUNNING.
    if (!d->running())
        d->reportSearchUnavailable();
}

void DnsSd::stopFinding()
{
    ++d->searchGeneration;
    d->search.reset();
    // The search is cleared first, and the bumped generation silences results already queued.
    d->dropSearch();
}

DnsSd::Advertising DnsSd::advertising() const
{
    return d->state;
}
