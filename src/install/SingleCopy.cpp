#include "SingleCopy.h"

#include "install/Install.h"
#include "install/InstallLocation.h"

#include <QDir>

#include <algorithm>
#include <limits>

#ifndef VOSTRELO_BUILD
#error "VOSTRELO_BUILD must be defined by the build"
#endif

SingleCopy::Copy::Copy(std::optional<QString> url, const std::optional<QString>& buildText)
    : url(std::move(url))
    , build(parseBuild(buildText))
{}

qint64 SingleCopy::Copy::parseBuild(const std::optional<QString>& text)
{
    // Longer than any qint64 can be written: not a build number (and no unbounded work).
    if (!text || text->isEmpty() || text->size() > 20)
        return 0;
    QStringView digits(*text);
    bool negative = false;
    if (digits.front() == QLatin1Char('+') || digits.front() == QLatin1Char('-')) {
        negative = digits.front() == QLatin1Char('-');
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return 0;
    qint64 value = 0;
    constexpr qint64 limit = std::numeric_limits<qint64>::max();
    for (const QChar c : digits) {
        // ASCII digits only: other scripts' digits are "any other character".
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        const int d = c.unicode() - '0';
        if (value > (limit - d) / 10)
            return 0;
        value = value * 10 + d;
    }
    return negative ? -value : value;
}

SingleCopy::Verdict SingleCopy::decide(const Copy& me, const std::vector<Copy>& copies, const QString& home)
{
    // 4. No other copy.
    if (copies.empty())
        return Verdict::Alone;
    // 5. Every other copy is older.
    if (std::all_of(copies.begin(), copies.end(), [&](const Copy& c) { return c.build < me.build; }))
        return Verdict::ReplaceOlder;
    // 6. Some other copy is newer.
    if (std::any_of(copies.begin(), copies.end(), [&](const Copy& c) { return c.build > me.build; }))
        return Verdict::RevealAndQuit;
    // 7. None newer, at least one of the same build.
    if (!InstallLocation::isInApplications(me.url, home))
        return Verdict::RevealAndQuit;
    if (std::any_of(copies.begin(), copies.end(),
                    [&](const Copy& c) { return c.url && InstallLocation::isInApplications(c.url, home); }))
        return Verdict::RevealAndQuit;
    return Verdict::AskOthersToQuit;
}

QString SingleCopy::thisBuild()
{
    return QStringLiteral(VOSTRELO_BUILD);
}

SingleCopy::SingleCopy(Clock& clock, RunningCopies& copies, QObject* parent)
    : SingleCopy(clock, copies, nullptr, parent)
{}

SingleCopy::SingleCopy(Clock& clock, RunningCopies& copies, Install* install, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_copies(copies)
    , m_install(install)
{}

QCoro::Task<bool> SingleCopy::settle()
{
    // 1. Without the session bus no copy can find another: this one runs.
    auto entering = m_copies.enter();
    if (!co_await entering)
        co_return false;

    // 2. The copies that were on the bus before this one. A copy that starts after us makes its
    // own decision against us, so two copies started together never both give way.
    auto listing = m_copies.earlier();
    const std::vector<RunningCopies::Other> others = co_await listing;

    // 3. This copy and the others as the rules see them.
    const Copy me(m_copies.location(), m_copies.build());
    std::vector<Copy> copies;
    copies.reserve(others.size());
    for (const RunningCopies::Other& other : others)
        copies.emplace_back(other.location, other.build);

    switch (decide(me, copies, QDir::homePath())) {
    case Verdict::Alone: {
        auto offer = offerMove({});
        co_return co_await offer;
    }
    case Verdict::ReplaceOlder: {
        auto offer = offerMove(others);
        co_return co_await offer;
    }
    case Verdict::AskOthersToQuit:
        for (const RunningCopies::Other& other : others)
            m_copies.terminate(other);
        co_return false;
    case Verdict::RevealAndQuit:
        break;
    }
    // 8. Reveal and quit.
    auto reveal = m_copies.postReveal();
    co_await reveal;
    co_return true;
}

QCoro::Task<bool> SingleCopy::offerMove(std::vector<RunningCopies::Other> others)
{
    if (m_install) {
        auto offer = m_install->offerMove(std::move(others), [this](std::vector<RunningCopies::Other> apps) {
            return quit(std::move(apps));
        });
        co_return co_await offer;
    }
    // Nothing to offer: this copy runs where it is and replaces the older ones.
    auto quitting = quit(std::move(others));
    co_await quitting;
    co_return false;
}

QCoro::Task<> SingleCopy::quit(std::vector<RunningCopies::Other> apps)
{
    // 1.
    if (apps.empty())
        co_return;
    // 2.
    for (const RunningCopies::Other& app : apps)
        m_copies.terminate(app);
    // 3. Each wait is a Clock sleep: the event loop keeps turning and the bus keeps answering.
    const Clock::Instant deadline = m_clock.monotonicNow() + quitGrace;
    for (;;) {
        bool waiting = false;
        for (const RunningCopies::Other& app : apps) {
            auto check = m_copies.isTerminated(app);
            if (!co_await check) {
                waiting = true;
                break;
            }
        }
        if (!waiting || m_clock.monotonicNow() >= deadline)
            break;
        auto pause = m_clock.sleep(quitPoll);
        co_await pause;
    }
    // 4.
    for (const RunningCopies::Other& app : apps) {
        auto check = m_copies.isTerminated(app);
        if (co_await check)
            continue;
        auto kill = m_copies.forceTerminate(app);
        co_await kill;
    }
}

void SingleCopy::listen(std::function<void()> action)
{
    m_copies.listen(std::move(action));
}
