#pragma once

#include "platform/CaFile.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <optional>

// A staging or drill feed in place of the product site's, for whoever prepares a release:
//   VOSTRELO_UPDATE_FEED=https://HOST[:PORT]/PATH.json
//   VOSTRELO_UPDATE_CA=FILE.pem   (optional) certificate authorities for that feed's TLS
// Downloads are still checked against the release key built into the program, so an override can
// point the program at other signed releases, never make it install an unsigned one.
namespace FeedOverride {

inline constexpr char feedVariable[] = "VOSTRELO_UPDATE_FEED";
inline constexpr char caVariable[] = "VOSTRELO_UPDATE_CA";
inline constexpr qsizetype longestUrl = 2048;
inline constexpr qint64 largestCaFile = CaFile::largest;

struct Result {
    // Empty when no override was asked for, or it was refused.
    std::optional<QUrl> feed;
    QList<QSslCertificate> certificates;
    // Why an override that was asked for is not used; empty otherwise.
    QString problem;
};

// Reads the override from the two values (empty: not set). All or nothing: a feed that is not a
// plain https URL, or a certificate file that is missing, too large or holds no certificate, leaves
// the product site's feed in place.
Result read(const QString& feed, const QString& caFile);

// The same, from this process's environment.
Result fromEnvironment();

} // namespace FeedOverride
