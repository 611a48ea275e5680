/*
 * Holds the panel's update flags. The setters emit changed only when a value really differs, and
 * check forwards to whatever callback setCheck installed, doing nothing before one is set.
 */
#include "UpdateState.h"

UpdateState::UpdateState(QObject* parent)
    : QObject(parent)
{}

void UpdateState::setCanCheck(bool canCheck)
{
    if (m_canCheck == canCheck)
        return;
    m_canCheck = canCheck;
    Q_EMIT changed();
}

void UpdateState::setReady(std::optional<QString> version)
{
    if (m_ready == version)
        return;
    m_ready = std::move(version);
    Q_EMIT changed();
}

void UpdateState::check() const
{
    if (m_check)
        m_check();
}

void UpdateState::setCheck(std::function<void()> check)
{
    m_check = std::move(check);
}

QString UpdateState::version()
{
    // Fixed when the program is built, from VOSTRELO_VERSION.
    static const QString version = QStringLiteral(VOSTRELO_VERSION);
    return version;
}
