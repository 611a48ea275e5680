#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What the panel knows about updates: whether a check can start now, and the version of an update
// a scheduled check found and left for the user to notice. The updater fills it in; until it
// starts, a check cannot start and asking for one does nothing.
class UpdateState final : public QObject {
    Q_OBJECT
public:
    explicit UpdateState(QObject* parent = nullptr);

    bool canCheck() const { return m_canCheck; }
    const std::optional<QString>& ready() const { return m_ready; }

    void setCanCheck(bool canCheck);
    void setReady(std::optional<QString> version);

    // Asks the updater to check now (the panel's "Check for updates" and "Update").
    void check() const;
    void setCheck(std::function<void()> check);

    // The program's own version, as its build was given it.
    static QString version();

Q_SIGNALS:
    void changed();

private:
    bool m_canCheck = false;
    std::optional<QString> m_ready;
    std::function<void()> m_check;
};
