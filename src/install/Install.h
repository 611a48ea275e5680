#pragma once

#include "install/InstallPrompt.h"
#include "platform/RunningCopies.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

// Offers to install a copy started from a download, a removable disk or an AppImage into the
// user's own applications folder, replacing an older running copy, and starts it again from there.
class Install final : public QObject {
    Q_OBJECT
public:
    // The user's places the move reads.
    struct Places {
        QString home;
        // The XDG download folder (~/Downloads unless the user moved it).
        QString downloads;
        // The XDG data folder: the menu entry and the icon go below it.
        QString dataHome;
        // True when this copy runs out of an AppImage.
        bool appImage = false;
    };
    // This user's places, from $HOME and the XDG settings.
    static Places placesOfThisUser();

    // A program to start, detached from this one.
    struct Launch {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        // Environment variables the started program must not inherit.
        QStringList unset;

        friend bool operator==(const Launch&, const Launch&) = default;
    };
    using Starter = std::function<bool(const Launch&)>;
    // Starts `launch` for real.
    static bool startDetached(const Launch& launch);

    // How the caller quits older copies (asks, waits, then kills).
    using Quit = std::function<QCoro::Task<>(std::vector<RunningCopies::Other>)>;

    // The one installed copy: ~/Applications/vostrelo.
    static QString destination(const QString& home);
    QString destination() const;

    // True when the copy at `path` is installed (see InstallLocation).
    static bool isInApplications(const std::optional<QString>& path, const QString& home);
    // True when the copy at `path` runs from a place that goes away or is not meant to keep
    // programs: a removable disk, a temporary folder, the downloads folder, an AppImage's mount.
    // Never for an installed copy. Links in `path` are not resolved: the place the user started
    // from is what counts.
    static bool needsMove(const QString& path, const Places& places);

    // The alerts, in the program's own words.
    static InstallPrompt::Alert moveAlert();
    static InstallPrompt::Alert updateAlert(const QString& version);
    static InstallPrompt::Alert failureAlert();

    // Starting the installed copy: the AppImage's variables stay behind, or the new copy would
    // think it still runs from the image it was copied out of.
    static Launch relaunch(const QString& destination, const QString& home);

    // `copy` is this copy's file (the executable, or the AppImage it runs from); `version` the
    // version shown in the update alert.
    Install(InstallPrompt& prompt, Starter start, QString copy, QString version, Places places,
            QObject* parent = nullptr);

    // True when this copy is quitting. `others` are older running copies this one replaces.
    QCoro::Task<bool> offerMove(std::vector<RunningCopies::Other> others, Quit quit);

private:
    QCoro::Task<bool> failed();

    InstallPrompt& m_prompt;
    Starter m_start;
    QString m_copy;
    QString m_version;
    Places m_places;
};
