#pragma once

#include "updates/UpdateRelease.h"

#include <QString>

#include <qcoro/qcorotask.h>

// Where a downloaded and verified update goes to be installed.
class PackageInstaller {
public:
    enum class Outcome {
        // The package is installed; the program on disk is the new one.
        Installed,
        // The desktop's software installer shows the package; the user finishes there.
        Opened,
        // The user declined (the password prompt, say); the download stays for another try.
        Cancelled,
    };

    virtual ~PackageInstaller() = default;

    // Installs the package file. Throws UpdateError(InstallFailed).
    virtual QCoro::Task<Outcome> install(QString file) = 0;

    // Whether an update is installed by downloading it here at all: only a Debian package, and only
    // for a copy the package manager put in place (its program under /usr or /opt). Any other copy
    // (built from source, unpacked into a home folder) is updated from the release page instead.
    static bool handles(const UpdateRelease& release, const QString& executable);
};
