#pragma once

#include <QObject>
#include <QString>

// What one copy exports on the bus: its build number, its executable and a quit request.
class RunningCopiesObject final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "dev.kestrune.Vostrelo.Copy")
    Q_PROPERTY(QString Build READ build)
    Q_PROPERTY(QString Location READ location)
public:
    RunningCopiesObject(QString build, QString location, QObject* parent = nullptr)
        : QObject(parent)
        , m_build(std::move(build))
        , m_location(std::move(location))
    {}

    QString build() const { return m_build; }
    QString location() const { return m_location; }

public Q_SLOTS:
    Q_SCRIPTABLE void Quit() { Q_EMIT quitRequested(); }

Q_SIGNALS:
    void quitRequested();

private:
    QString m_build;
    QString m_location;
};
