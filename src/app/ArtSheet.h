#pragma once

#include <QString>
#include <QStringList>

// Every picture the program shows, written out as PNG files so a person can look at the artwork
// without a desktop: each drawing at 1x and 2x, each tray icon variant on a light and a dark
// panel, the logo on both backgrounds, the pills in each state, the row symbols at their sizes,
// frames of the movies.
namespace ArtSheet {

struct Result {
    // Files written, relative to the folder.
    QStringList files;
    // Drawings or movies the resources lack (their pictures are written empty).
    QStringList missing;
    // Why nothing or not everything could be written; empty on success.
    QString problem;
};

// Checks a folder argument: an existing writable folder, or a new one in an existing folder.
// Returns the error sentence, or empty when it is usable.
QString check(const QString& folder);

// Writes the sheet into `folder` (made when missing).
Result write(const QString& folder);

} // namespace ArtSheet
