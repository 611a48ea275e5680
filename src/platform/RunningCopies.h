#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class RunningCopiesObject;

// The program's copies of this user, as the session bus knows them. Every copy queues for one
// per-user service name; the bus lists the queue in arrival order and gives each copy its own
// unique connection name, so several copies can be on the bus while they settle who runs. Each
// copy exports its build number and executable and answers a quit request; "reveal" is a
// broadcast signal any copy of the user can hear.
class RunningCopies final : public QObject {
    Q_OBJECT
public:
    // Another copy on the bus.
    struct Other {
        // Its unique connection name (":1.42").
        QString name;
        std::optional<QString> location;
        std::optional<QString> build;
    };

    static const QString service;
    static const QString path;
    static const QString interface;
    // The broadcast "dev.kestrune.mac.reveal": a signal of this interface and member.
    static const QString revealInterface;
    static const QString revealMember;

    // `build` and `location` are what this copy tells the others about itself.
    RunningCopies(QDBusConnection bus, QString build, std::optional<QString> location,
                  QObject* parent = nullptr);
    ~RunningCopies() override;

    // This program's executable, resolved (an AppImage is the image file, not its mount).
    static QString thisExecutable();

    const QString& build() const { return m_build; }
    const std::optional<QString>& location() const { return m_location; }

    // Puts this copy on the bus: exports its object and queues for the service name. False when
    // there is no bus or it refuses.
    QCoro::Task<bool> enter();
    // The copies that queued before this one, oldest first, with what each says about itself.
    QCoro::Task<std::vector<Other>> earlier();

    // A polite request to quit; returns at once.
    void terminate(const Other& copy);
    // True once the copy has left the bus.
    QCoro::Task<bool> isTerminated(const Other& copy);
    // Kills the copy's process. Only a process the bus reports for a copy still queued for our
    // service, owned by this user and not this process; false when any of that fails.
    QCoro::Task<bool> forceTerminate(const Other& copy);

    // Broadcasts "reveal" and waits until the bus has it, so the signal is not lost when this
    // process ends right after.
    QCoro::Task<> postReveal();
    // Runs `action` on every "reveal" from any copy.
    void listen(std::function<void()> action);

Q_SIGNALS:
    // Another copy asked this one to quit.
    void quitRequested();

private Q_SLOTS:
    void onReveal();

private:
    QCoro::Task<std::optional<QStringList>> queue();
    QCoro::Task<std::optional<uint>> askBus(const QString& method, const QString& name);

    QDBusConnection m_bus;
    QString m_build;
    std::optional<QString> m_location;
    RunningCopiesObject* m_object = nullptr;
    bool m_entered = false;
    bool m_listening = false;
    std::function<void()> m_onReveal;
};
