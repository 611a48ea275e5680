#pragma once

#include "platform/CaFile.h"
#include "platform/Endpoints.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <optional>

// Measurement builds only (VOSTRELO_STAND_INS): the account web host and the API at a stand-in on
// this computer, so a script can run the program signed in without the hosted service.
//   VOSTRELO_STAND_IN_HOSTED=https://127.0.0.1:PORT
//   VOSTRELO_STAND_IN_CA=FILE.pem    the stand-in's certificate authority
// The shipped program never links this: its hosts are fixed.
namespace StandIns {

inline constexpr char hostedVariable[] = "VOSTRELO_STAND_IN_HOSTED";
inline constexpr char caVariable[] = "VOSTRELO_STAND_IN_CA";
inline constexpr qsizetype longestOrigin = 64;
inline constexpr qint64 largestCaFile = CaFile::largest;

struct Result {
    // Empty when no stand-in was asked for, or it was refused.
    std::optional<QUrl> origin;
    QList<QSslCertificate> certificates;
    // Why a stand-in that was asked for is not used; empty otherwise.
    QString problem;
};

// All or nothing: the origin must be exactly https://127.0.0.1:PORT (nothing after the port but
// an optional "/"), and the authority a small file holding at least one PEM certificate; both
// are needed. Anything else leaves the hosted service in place.
Result read(const QString& hosted, const QString& caFile);

// The same, from this process's environment.
Result fromEnvironment();

// The endpoints with the account web host and the API at the origin; the local service stays.
Endpoints at(const Endpoints& endpoints, const QUrl& origin);

} // namespace StandIns
