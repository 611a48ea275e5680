#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The newest release as the update feed describes it: a small JSON document on the product web
// site.
//
//     {"format": 1, "version": "1.4.2", "build": 1004002,
//      "notes": "https://vostrelo.app/releases/1.4.2",
//      "download": "https://vostrelo.app/downloads/vostrelo_1.4.2_amd64.deb",
//      "size": 18234112, "sha256": "<64 lower-case hex digits>",
//      "signature": "<Base64 of the 64-byte Ed25519 signature of the download>"}
//
// Both links must be https on the feed's own host or one of its subdomains, on the feed's port,
// without user names or fragments; redirects are never followed, so these are the only hosts the
// updater ever talks to.
struct UpdateRelease {
    static constexpr qsizetype maxFeedBytes = 16 * 1024;
    static constexpr qsizetype maxVersionLength = 40;
    static constexpr qsizetype maxUrlLength = 2048;
    static constexpr qint64 maxDownloadBytes = qint64(512) * 1024 * 1024;
    static constexpr qsizetype signatureBytes = 64;

    // What users read ("1.4.2").
    QString version;
    // What decides whether it is newer than this copy.
    qint64 build = 0;
    QUrl notes;
    QUrl download;
    qint64 size = 0;
    // Raw bytes: 32 of SHA-256, 64 of signature.
    QByteArray sha256;
    QByteArray signature;

    // The download's file name, safe to use inside our own folder.
    QString fileName() const;
    // Whether the download is a Debian package.
    bool isDebianPackage() const;

    // Reads a feed document fetched from `feed`; throws UpdateError(Unsupported) for anything that is
    // not exactly an update document.
    static UpdateRelease fromFeed(const QByteArray& body, const QUrl& feed);

    friend bool operator==(const UpdateRelease&, const UpdateRelease&) = default;
};
