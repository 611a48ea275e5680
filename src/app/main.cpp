#include "app/CompanionPanel.h"
#include "app/TrayController.h"
#include "feed/Feed.h"
#include "platform/Clock.h"
#include "platform/DBusNotifier.h"
#include "platform/Defaults.h"
#include "platform/Endpoints.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTimer>

#include <cstdio>

namespace {

struct Options {
    QString screenshot;
};

// Returns an error sentence for arguments we cannot act on.
QString parse(const QStringList& arguments, Options& options) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Vostrelo: your day of AI-assisted coding, in the tray."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Render the panel to FILE.png after the first fetch, then exit."),
        QStringLiteral("FILE.png"));
    parser.addOption(screenshot);
    if (!parser.parse(arguments))
        return parser.errorText();
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("Unexpected argument: ") + parser.positionalArguments().constFirst().left(200);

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
    return QString();
}

bool wantsScreenshot(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--screenshot", 12) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // A screenshot needs no display: render offscreen so it works on a headless machine too.
    if (wantsScreenshot(argc, argv) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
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

    SystemClock clock;
    Defaults defaults;
    DBusNotifier notifier;
    QNetworkAccessManager network;
    network.setCookieJar(nullptr);
    Services services{clock, defaults, notifier, network, Endpoints::production()};

    Feed feed(services, nullptr, nullptr, nullptr, true);

    if (!options.screenshot.isEmpty()) {
        CompanionPanel panel(feed);
        panel.adjustSize();
        int status = 1;
        auto capture = [&] {
            panel.adjustSize();
            status = panel.grab().save(options.screenshot, "PNG") ? 0 : 1;
            if (status != 0)
                std::fprintf(stderr, "vostrelo: could not write %s\n", qPrintable(options.screenshot));
            app.quit();
        };
        QObject::connect(&feed, &Feed::checkedChanged, &app, capture, Qt::QueuedConnection);
        app.exec();
        return status;
    }

    TrayController tray(feed);
    tray.show();
    return app.exec();
}
