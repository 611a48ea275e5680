#pragma once

#include "updates/UpdateRelease.h"

#include <QString>

// The private folder an update is downloaded into (mode 0700, under the user's cache folder), and
// the checks a finished download must pass before anything is done with it.
class DownloadFolder {
public:
    // $XDG_CACHE_HOME/vostrelo/updates
    static QString defaultPath();

    explicit DownloadFolder(QString path);

    const QString& path() const { return m_path; }

    // Makes the folder private to this user and empties it of earlier downloads. Throws
    // UpdateError(Storage) when the folder cannot be made, is not a plain folder of ours (a link
    // pointing elsewhere, say), or cannot be emptied.
    void prepare() const;

    // Where a download is written while it arrives, and where it moves once it passed every check.
    QString partialFile(const UpdateRelease& release) const;
    QString finishedFile(const UpdateRelease& release) const;

    // Checks the file against the feed: its size, its SHA-256 and the Ed25519 signature by `key`.
    // Throws UpdateError(WrongSize, WrongHash, BadSignature or Storage). Reads the whole file: run it
    // off the GUI thread.
    static void verify(const QString& file, const UpdateRelease& release, const QByteArray& key);

private:
    QString m_path;
};
