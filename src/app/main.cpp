#include "account/Account.h"
#include "app/ArtSheet.h"
#include "app/CompanionPanel.h"
#include "app/FirstLaunch.h"
#ifdef VOSTRELO_STAND_INS
#include "app/StandIns.h"
#endif
#include "app/StatusCommand.h"
#include "app/StatusService.h"
#include "app/TrayController.h"
#include "app/UpdateWindowOnDemand.h"
#include "devices/DevicesModel.h"
#include "feed/Feed.h"
#include "install/Install.h"
#include "install/SingleCopy.h"
#include "install/view/AlertPrompt.h"
#include "link/MacSharing.h"
#include "mascot/DesktopZibb.h"
#include "mascot/view/MenuBarHint.h"
#include "mascot/view/ReducedMotion.h"
#include "mascot/view/ZibbWindow.h"
#include "platform/Clock.h"
#include "platform/DBusNotifier.h"
#include "platform/Defaults.h"
#include "platform/DesktopBrowser.h"
#include "platform/DesktopFiles.h"
#include "platform/Endpoints.h"
#include "platform/InstalledApps.h"
#include "platform/LibsecretStore.h"
#include "platform/RememberingSecretStore.h"
#include "platform/RunningCopies.h"
#include "platform/UrlHandoff.h"
#include "share/ShareCard.h"
#include "share/view/ShareWindow.h"
#include "updates/FeedFetchChild.h"
#include "updates/FeedOverride.h"
#include "updates/PackageKitInstaller.h"
#include "updates/Updates.h"
#include "updates/UpdatesService.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>

#include <cstdio>

namespace {

struct Options {
    QString screenshot;
    QString shareCard;
    QString artSheet;
    QString open;
    QString url;
};

// Returns an error sentence for arguments we cannot act on.
QString parse(const QStringList& arguments, Options& options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Vostrelo: your day of AI-assisted coding, in the tray.\n"
        "vostrelo status [--json | --waybar] prints today's day for scripts and status bars."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Render the panel to FILE.png after the first fetch, then exit."),
        QStringLiteral("FILE.png"));
    parser.addOption(screenshot);
    const QCommandLineOption open(QStringLiteral("open"),
                                  QStringLiteral("With --screenshot: open SECTION first (%1).")
                                      .arg(CompanionPanel::sectionNames().join(QStringLiteral(", "))),
                                  QStringLiteral("SECTION"));
    parser.addOption(open);
    const QCommandLineOption shareCard(
        QStringLiteral("share-card"),
        QStringLiteral("Render today's share card to FILE.png after the first fetch, then exit."),
        QStringLiteral("FILE.png"));
    parser.addOption(shareCard);
    const QCommandLineOption renderArt(
        QStringLiteral("render-art"),
        QStringLiteral("Write every drawing, tray icon, logo and pill as PNG files into DIR, then exit."),
        QStringLiteral("DIR"));
    parser.addOption(renderArt);
    parser.addPositionalArgument(QStringLiteral("url"),
                                 QStringLiteral("A vostrelo: link, as the browser passes it."),
                                 QStringLiteral("[url]"));
    if (!parser.parse(arguments))
        return parser.errorText();
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return QStringLiteral("Expected at most one link");
    if (positional.size() == 1) {
        if (!UrlHandoff::acceptable(positional.constFirst()))
            return QStringLiteral("Not a vostrelo: link");
        options.url = positional.constFirst();
    }

    if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        if (file.isEmpty() || file.size() > 4096 ||
            !file.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
            return QStringLiteral("--screenshot needs a file name ending in .png");
        const QFileInfo dir(QFileInfo(file).absolutePath());
        if (!dir.isDir() || !dir.isWritable())
            return QStringLiteral("Can't write the screenshot into ") + dir.filePath();
        options.screenshot = file;
    }

    if (parser.isSet(open)) {
        if (options.screenshot.isEmpty())
            return QStringLiteral("--open works together with --screenshot");
        if (!CompanionPanel::sectionNames().contains(parser.value(open)))
            return QStringLiteral("--open takes one of: ") +
                   CompanionPanel::sectionNames().join(QStringLiteral(", "));
        options.open = parser.value(open);
    }

    if (parser.isSet(shareCard)) {
        const QString file = parser.value(shareCard);
        if (file.isEmpty() || file.size() > 4096 ||
            !file.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
            return QStringLiteral("--share-card needs a file name ending in .png");
        const QFileInfo dir(QFileInfo(file).absolutePath());
        if (!dir.isDir() || !dir.isWritable())
            return QStringLiteral("Can't write the share card into ") + dir.filePath();
        options.shareCard = file;
    }

    if (parser.isSet(renderArt)) {
        if (const QString problem = ArtSheet::check(parser.value(renderArt)); !problem.isEmpty())
            return problem;
        options.artSheet = parser.value(renderArt);
    }
    return QString();
}

bool hasArgument(int argc, char** argv, const char* prefix)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], prefix, qstrlen(prefix)) == 0)
            return true;
    }
    return false;
}

// The browser starts a new copy with the sign-in redirect; it passes the link to the running copy
// and ends. It needs no display.
int handOver(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    if (const QString problem = parse(QCoreApplication::arguments(), options); !problem.isEmpty()) {
        std::fprintf(stderr, "vostrelo: %s\n", qPrintable(problem));
        return 2;
    }
    int status = 1;
    [](QString url, int& result) -> QCoro::Task<> {
        auto delivery = UrlHandoff::send(url);
        result = co_await delivery ? 0 : 1;
        if (result != 0)
            std::fprintf(stderr, "vostrelo: Vostrelo isn't running, so there is no sign-in to finish.\n");
        QCoreApplication::quit();
    }(options.url, status);
    app.exec();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // `vostrelo status` asks the running copy (or the local service) for today and needs no display.
    if (StatusCommand::wanted(argc, argv))
        return StatusCommand::main(argc, argv);
    // The updater's feed check, run by the tray copy in a process of its own; internal.
    if (FeedFetchChild::wanted(argc, argv))
        return FeedFetchChild::main(argc, argv);

    if (hasArgument(argc, argv, "vostrelo:"))
        return handOver(argc, argv);

    // A screenshot or the art sheet needs no display: render offscreen so it works on a headless
    // machine too.
    if ((hasArgument(argc, argv, "--screenshot") || hasArgument(argc, argv, "--render-art") ||
         hasArgument(argc, argv, "--share-card")) &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vostrelo"));
    QApplication::setApplicationVersion(QStringLiteral(VOSTRELO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vostrelo"));
    QApplication::setQuitOnLastWindowClosed(false);

    Options options;
    if (const QString problem = parse(QApplication::arguments(), options); !problem.isEmpty()) {
        std::fprintf(stderr, "vostrelo: %s\n", qPrintable(problem));
        return 2;
    }

    if (!options.artSheet.isEmpty()) {
        const ArtSheet::Result sheet = ArtSheet::write(options.artSheet);
        if (!sheet.problem.isEmpty()) {
            std::fprintf(stderr, "vostrelo: %s\n", qPrintable(sheet.problem));
            return 1;
        }
        std::printf("Wrote %lld pictures into %s\n", static_cast<long long>(sheet.files.size()),
                    qPrintable(QDir(options.artSheet).absolutePath()));
        if (!sheet.missing.isEmpty()) {
            std::fprintf(stderr, "vostrelo: missing artwork (drawn empty): %s\n",
                         qPrintable(sheet.missing.join(QStringLiteral(", "))));
            return 1;
        }
        return 0;
    }

    SystemClock clock;

    // One running copy. Settling comes before anything else starts: a copy that gives way leaves
    // without reading a day, restoring a sign-in or opening the phone link's port. Nothing else
    // runs yet, so waiting here on the bus (with the loop turning) holds nobody up. The one-shot
    // renders settle nothing: they run beside the tray copy.
    // A copy started from a download or a removable disk offers to install itself first; its
    // alerts are the only windows shown before the tray exists.
    RunningCopies copies(QDBusConnection::sessionBus(), SingleCopy::thisBuild(),
                         RunningCopies::thisExecutable());
    AlertPrompt alerts;
    Install install(alerts, &Install::startDetached, RunningCopies::thisExecutable(),
                    QApplication::applicationVersion(), Install::placesOfThisUser());
    SingleCopy singleCopy(clock, copies, &install);
    if (options.screenshot.isEmpty() && options.shareCard.isEmpty()) {
        if (QCoro::waitFor(singleCopy.settle()))
            return 0;
        QObject::connect(&copies, &RunningCopies::quitRequested, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    }

    Defaults defaults;
    DBusNotifier notifier;
    QNetworkAccessManager network;
    LibsecretStore desktopSecrets;
    RememberingSecretStore secrets(desktopSecrets, defaults);
    DesktopBrowser browser;
    Endpoints endpoints = Endpoints::production();
    QList<QSslCertificate> hostedCa;
#ifdef VOSTRELO_STAND_INS
    // A measurement build signs in at a stand-in of the hosted service on this computer.
    if (const StandIns::Result standIn = StandIns::fromEnvironment(); !standIn.problem.isEmpty()) {
        std::fprintf(stderr, "vostrelo: %s; talking to the hosted service itself.\n",
                     qPrintable(standIn.problem));
    } else if (standIn.origin) {
        endpoints = StandIns::at(endpoints, *standIn.origin);
        hostedCa = standIn.certificates;
        std::fprintf(stderr, "vostrelo: measurement build: the account and its API at the stand-in %s.\n",
                     qPrintable(standIn.origin->toString()));
    }
#endif
    const Services services{clock, defaults, notifier, network, endpoints};

    // The updater comes first and does nothing until it is started at launch.
    // Without PackageKit the downloaded package goes to the desktop's software installer, which
    // opens files, not web pages.
    DesktopFiles desktopFiles;
    PackageKitInstaller packageInstaller(QDBusConnection::systemBus(), desktopFiles);
    Updates::Setup updateSetup = Updates::production(services.endpoints);
    updateSetup.feedProgram = RunningCopies::thisExecutable();
    // Whoever prepares a release may point the updater at a staging feed; the release key stays.
    if (const FeedOverride::Result staging = FeedOverride::fromEnvironment(); !staging.problem.isEmpty()) {
        std::fprintf(stderr, "vostrelo: %s; checking the product site for updates instead.\n",
                     qPrintable(staging.problem));
    } else if (staging.feed) {
        updateSetup.feed = *staging.feed;
        updateSetup.extraCaCertificates = staging.certificates;
        std::fprintf(stderr, "vostrelo: checking %s for updates.\n", qPrintable(staging.feed->toString()));
    }
    Updates updates(clock, defaults, browser, packageInstaller, std::move(updateSetup));
    MenuBarHint hint(clock);

    // The feed owns the sharing controller, the account and the devices model for the whole run.
    auto sharing = std::make_unique<MacSharing>(clock, defaults, secrets, true);
    MacSharing* macSharing = sharing.get();
    auto ownedAccount = std::make_unique<Account>(services, secrets, browser, true, hostedCa);
    Account* account = ownedAccount.get();
    auto devices = std::make_unique<DevicesModel>(*account, clock, QDir::homePath(),
                                                  InstalledApps::applicationsFolder());
    DevicesModel* devicesModel = devices.get();
    Feed feed(services, std::move(ownedAccount), std::move(devices), std::move(sharing), true);
    const QString domain = services.endpoints.accountDomain();

    // The whole panel; the tray builds one each time it opens and drops it when it closes.
    const auto makePanel = [&, dashboard = services.endpoints.dashboard()] {
        auto panel = std::make_unique<CompanionPanel>(feed, account, domain);
        panel->addSections(devicesModel, clock, macSharing);
        panel->addSettingsRows(defaults, notifier, *updates.state(),
                               [&browser, dashboard] { browser.open(dashboard); });
        QObject::connect(panel.get(), &CompanionPanel::shareRequested, &feed, [&feed] {
            if (const auto& activity = feed.activity())
                ShareWindow::show(*activity, feed.zibb());
        });
        return panel;
    };

    if (!options.screenshot.isEmpty()) {
        const std::unique_ptr<CompanionPanel> built = makePanel();
        CompanionPanel& panel = *built;
        panel.show();
        int status = 1;
        const auto save = [&] {
            status = panel.grab().save(options.screenshot, "PNG") ? 0 : 1;
            if (status != 0)
                std::fprintf(stderr, "vostrelo: could not write %s\n", qPrintable(options.screenshot));
            app.quit();
        };
        const auto capture = [&] {
            if (options.open.isEmpty())
                return save();
            if (!panel.openSection(options.open)) {
                std::fprintf(
                    stderr,
                    "vostrelo: the %s section isn't in the panel right now (is the account signed in?)\n",
                    qPrintable(options.open));
                return app.quit();
            }
            // The opened section is laid out and scrolled into view on the next turns of the loop.
            QMetaObject::invokeMethod(
                &app, [&] { QMetaObject::invokeMethod(&app, save, Qt::QueuedConnection); },
                Qt::QueuedConnection);
        };
        QObject::connect(&feed, &Feed::checkedChanged, &app, capture, Qt::QueuedConnection);
        app.exec();
        return status;
    }

    if (!options.shareCard.isEmpty()) {
        int status = 1;
        auto render = [&] {
            if (const auto& activity = feed.activity()) {
                const ShareCard card(ShareMoment(*activity, feed.zibb(), QDateTime::currentDateTime()));
                status = card.render().save(options.shareCard, "PNG") ? 0 : 1;
                if (status != 0)
                    std::fprintf(stderr, "vostrelo: could not write %s\n", qPrintable(options.shareCard));
            } else {
                std::fprintf(stderr, "vostrelo: no day to share yet: %s\n", qPrintable(feed.error()));
            }
            app.quit();
        };
        QObject::connect(&feed, &Feed::checkedChanged, &app, render, Qt::QueuedConnection);
        app.exec();
        return status;
    }

    // Today for `vostrelo status` and status bars, from the copy that runs; "Check for updates"
    // for the desktop and scripts.
    StatusService status(feed, clock);
    status.publish(QDBusConnection::sessionBus());
    UpdatesService updatesService(updates);
    updatesService.publish(QDBusConnection::sessionBus());

    // Sign-in redirects arrive here from the copy the browser starts.
    UrlHandoff handoff;
    QObject::connect(&handoff, &UrlHandoff::urlReceived, account,
                     [account](const QString& url) { account->finishBrowser(url, std::nullopt); });
    // A copy that was just asked to make way may hold the hand-over a moment longer: take it over
    // once that copy has left the bus.
    QDBusServiceWatcher leaving(RunningCopies::service, QDBusConnection::sessionBus(),
                                QDBusServiceWatcher::WatchForOwnerChange);
    if (!handoff.listen())
        QObject::connect(&leaving, &QDBusServiceWatcher::serviceOwnerChanged, &handoff,
                         [&handoff] { handoff.listen(); });

    TrayController tray(feed, makePanel);
    tray.show();

    // A scheduled check that finds a newer build leaves a note by the tray; the panel's "Update"
    // and "Check for updates" open the update window.
    UpdateWindowOnDemand updateWindow(updates, browser);
    updates.setOnUpdateFound([&hint, &tray](const QString& version) {
        // Without a tray there is no moon to point at; the open panel's update row says it.
        if (!tray.inTray())
            return;
        hint.show(
            QStringLiteral("Vostrelo ") + version +
                QStringLiteral(" is ready. Click the moon at the top right of your screen, then Update."),
            tray.iconGeometry());
    });
    updates.start();

    // Zibb comes onto the desktop while the day is not sunny; his "Share my day" opens the same
    // share window as the panel.
    ReducedMotion motion;
    DesktopZibb zibb(
        feed, defaults, clock, browser, services.endpoints.dashboard(), ZibbWindow::factory(motion),
        [](const Activity& activity, const QString& stage) { ShareWindow::show(activity, stage); });

    // A later copy that gave way asks this one to show where it lives: the moon in the tray, or
    // the panel's window where the desktop has no tray.
    singleCopy.listen([&hint, &tray] {
        if (!tray.inTray())
            return tray.reveal();
        hint.show(
            QStringLiteral("Vostrelo is already running. Click the moon at the top right of your screen."),
            tray.iconGeometry());
    });
    // Where there is no tray, the panel opened as a window says it all; the welcome waits for a
    // start with a tray.
    if (tray.inTray())
        FirstLaunch::welcome(defaults, [&hint, &tray] {
            hint.show(
                QStringLiteral("Vostrelo lives in your menu bar. Click the moon at the top right of your "
                               "screen to sign in."),
                tray.iconGeometry());
        });
    return app.exec();
}
