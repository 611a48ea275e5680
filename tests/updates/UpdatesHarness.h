#pragma once

// An updater against a loopback HTTPS feed (the fake hosted service's server with a throwaway
// certificate authority), a manual clock, a private download folder, a package installer that
// records what it was given and a browser that records what it was asked to open.

#include "FakeHostedService.h"
#include "TestReleaseKey.h"
#include "Wait.h"
#include "platform/Browser.h"
#include "platform/Defaults.h"
#include "platform/ManualClock.h"
#include "updates/PackageInstaller.h"
#include "updates/UpdateError.h"
#include "updates/Updates.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace test {

class RecordingBrowser final : public Browser {
public:
    bool open(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    std::vector<QUrl> opened;
};

class RecordingInstaller final : public QObject, public PackageInstaller {
    Q_OBJECT
public:
    QCoro::Task<Outcome> install(QString file) override
    {
        QFile in(file);
        contents = in.open(QIODevice::ReadOnly) ? std::optional(in.readAll()) : std::nullopt;
        files.push_back(file);
        if (hold) {
            auto released = qCoro(this, &RecordingInstaller::released);
            co_await released;
        }
        if (fails)
            throw UpdateError(UpdateError::Kind::InstallFailed);
        co_return outcome;
    }
    std::vector<QString> files;
    std::optional<QByteArray> contents;
    Outcome outcome = Outcome::Installed;
    bool fails = false;
    // While set, the installation waits for release(), as one waiting for a password would.
    bool hold = false;
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();
};

class UpdatesHarness : public ::testing::Test {
protected:
    static constexpr const char* feedPath = "/updates/linux-amd64.json";
    static constexpr const char* downloadPath = "/downloads/vostrelo_1.4.2_amd64.deb";

    void SetUp() override
    {
        ASSERT_TRUE(service.listen()) << service.errorString().toStdString();
        defaults = std::make_unique<Defaults>(dir.filePath(QStringLiteral("defaults.conf")));
        // Large enough that the download arrives in several pieces.
        payload = QByteArray(300 * 1024, '\0');
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char((i * 7919) % 251);
        fields = FeedFields::signedFor(payload, service.baseUrl().toString(), key);
    }

    void TearDown() override
    {
        updates.reset();
        settle(20);
    }

    Updates::Setup setup(const QUrl& feed) const
    {
        Updates::Setup s;
        s.feed = feed;
        s.releaseKey = key.publicKey();
        s.build = 1004001;
        s.executable = QStringLiteral("/usr/bin/vostrelo");
        s.downloadFolder = dir.filePath(QStringLiteral("cache/vostrelo/updates"));
        s.extraCaCertificates = service.caCertificates();
        s.feedProgram = feedProgram;
        return s;
    }

    QUrl feedUrl() const
    {
        QUrl url = service.baseUrl();
        url.setPath(QLatin1String(feedPath));
        return url;
    }

    void make(std::optional<QUrl> feed = std::nullopt)
    {
        updates =
            std::make_unique<Updates>(clock, *defaults, browser, installer, setup(feed.value_or(feedUrl())));
        updates->setOnUpdateFound([this](const QString& version) { found.push_back(version); });
        QObject::connect(updates.get(), &Updates::windowRequested, updates.get(), [this] { ++windows; });
    }

    void serveFeed(const QByteArray& body, int status = 200)
    {
        service.script("GET", QLatin1String(feedPath), FakeHostedService::Reply{status, body});
    }
    void serveFeed() { serveFeed(fields.json()); }

    void serveDownload(const QByteArray& body)
    {
        service.script(
            "GET", QLatin1String(downloadPath),
            FakeHostedService::Reply{200, body, {{"Content-Type", "application/vnd.debian.binary-package"}}});
    }

    int feedRequests() const { return service.count("GET", QLatin1String(feedPath)); }

    // Runs a check the user asked for to its end.
    void checkByHand()
    {
        updates->checkNow();
        ASSERT_TRUE(waitUntil([this] { return updates->phase() != Updates::Phase::Checking; }));
    }

    // Moves the clock until the scheduled check has asked the feed `requests` times in all.
    bool advanceUntilChecked(int requests, Clock::Duration step)
    {
        clock.advance(step);
        return waitUntil([&] { return feedRequests() >= requests && updates->state()->canCheck(); });
    }

    QStringList downloadFolderEntries() const
    {
        return QDir(setup(feedUrl()).downloadFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // A port nobody listens on.
    static QUrl deadFeed()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        return QUrl(QStringLiteral("https://127.0.0.1:%1/updates/linux-amd64.json").arg(port));
    }

    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2026, 12, 5), QTime(9, 0), Qt::UTC)};
    std::unique_ptr<Defaults> defaults;
    FakeHostedService service;
    TestReleaseKey key;
    QByteArray payload;
    FeedFields fields;
    RecordingBrowser browser;
    RecordingInstaller installer;
    std::unique_ptr<Updates> updates;
    std::vector<QString> found;
    int windows = 0;
    // The feed check's child program; empty: the updater checks in this process.
    QString feedProgram;
};

} // namespace test
