#include "FeedFetchProcess.h"

#include "platform/Clock.h"
#include "updates/FeedFetchChild.h"
#include "updates/UpdateError.h"
#include "updates/UpdateRelease.h"

#include <QProcess>

#include <qcoro/qcorosignal.h>

// One child from start to exit. It settles once, after the child has been reaped: with its body
// when the child exited 0 having printed at most a feed's size, as a failure otherwise.
class FeedChildRun final : public QObject {
    Q_OBJECT
public:
    explicit FeedChildRun(std::shared_ptr<Sleep> deadline)
        : m_deadline(std::move(deadline))
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(&m_process, &QProcess::readyReadStandardOutput, this, &FeedChildRun::drain);
        connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            drain();
            settle(status == QProcess::NormalExit && code == FeedFetchChild::fetched && !m_refused);
        });
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            // A child that never ran sends no `finished`.
            if (error == QProcess::FailedToStart)
                settle(false);
        });
        connect(m_deadline.get(), &Sleep::finished, this, [this] {
            if (!m_deadline->wasCancelled())
                stop();
        });
    }

    void start(const QString& program, const QStringList& arguments, const QByteArray& input)
    {
        m_process.start(program, arguments);
        // Written once the child runs; the closed channel is its end of input.
        m_process.write(input);
        m_process.closeWriteChannel();
    }

    // Ends the child now and waits the moment it takes the kernel to end it, so no zombie is left
    // to an owner that is going away.
    void abandon()
    {
        stop();
        if (m_process.state() != QProcess::NotRunning)
            m_process.waitForFinished(1000);
    }

    bool isSettled() const { return m_settled; }
    bool succeeded() const { return m_succeeded; }
    QByteArray body() const { return m_body; }

Q_SIGNALS:
    void settled();

private:
    // The child's answer is refused; `finished` settles the run once it has been reaped.
    void stop()
    {
        m_refused = true;
        if (m_process.state() != QProcess::NotRunning)
            m_process.kill();
    }

    void drain()
    {
        if (m_refused)
            return;
        m_body += m_process.read(UpdateRelease::maxFeedBytes + 1 - m_body.size());
        if (m_body.size() > UpdateRelease::maxFeedBytes) {
            m_body.clear();
            stop();
        }
    }

    void settle(bool succeeded)
    {
        if (m_settled)
            return;
        m_settled = true;
        m_succeeded = succeeded;
        if (!succeeded)
            m_body.clear();
        // No timer is left running behind a check that is over.
        m_deadline->cancel();
        Q_EMIT settled();
    }

    QProcess m_process;
    std::shared_ptr<Sleep> m_deadline;
    QByteArray m_body;
    bool m_refused = false;
    bool m_settled = false;
    bool m_succeeded = false;
};

FeedFetchProcess::FeedFetchProcess(Clock& clock, QString program,
                                   const QList<QSslCertificate>& extraCaCertificates)
    : m_clock(clock)
    , m_program(std::move(program))
{
    for (const QSslCertificate& certificate : extraCaCertificates)
        m_authorities += certificate.toPem();
}

FeedFetchProcess::~FeedFetchProcess()
{
    for (const std::weak_ptr<FeedChildRun>& run : m_runs) {
        if (const auto alive = run.lock())
            alive->abandon();
    }
}

QCoro::Task<QByteArray> FeedFetchProcess::fetch(QUrl feed)
{
    // The frame owns the run, so a check whose owner went away still resumes on a live object;
    // the owner only keeps a way to end the child.
    auto run = std::make_shared<FeedChildRun>(m_clock.startSleep(deadline));
    std::erase_if(m_runs, [](const std::weak_ptr<FeedChildRun>& r) { return r.expired(); });
    m_runs.push_back(run);

    run->start(m_program, {QLatin1String(FeedFetchChild::argument), feed.toString(QUrl::FullyEncoded)},
               m_authorities);
    if (!run->isSettled()) {
        auto settled = qCoro(run.get(), &FeedChildRun::settled);
        co_await settled;
    }
    // From here on `this` may be gone: only the run is used.
    if (!run->succeeded())
        throw UpdateError(UpdateError::Kind::Unavailable);
    co_return run->body();
}

#include "FeedFetchProcess.moc"
