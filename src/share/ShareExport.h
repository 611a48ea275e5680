#pragma once

#include "share/ShareMoment.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// Turns a card into a PNG file and moves it to the Pictures folder or the clipboard.
namespace ShareExport {

struct Png {
    // The rendered file, in the private folder below.
    QString path;
    QByteArray data;
};

// Renders, encodes and writes the card; none when any step fails.
std::optional<Png> png(const ShareMoment& moment);
// The card as PNG bytes, as png() writes them; empty when encoding fails.
QByteArray encode(const QImage& card);
// The encode-and-write half of png(), for a card already rendered (it may run on a worker thread).
std::optional<Png> write(const QImage& card, const QString& fileName);

// Where rendered cards go: a folder only this user can enter ($XDG_RUNTIME_DIR/vostrelo-share, else
// vostrelo-share-<uid> in the temporary directory), created with mode 0700. Empty when no such
// folder can be had safely (for example another user owns that name, or it is a symbolic link).
QString privateFolder();

// Copies a rendered file into Pictures/Vostrelo, replacing a file of the same name; returns the new
// location, or none.
std::optional<QString> save(const QString& path);
// The folder save() writes into; empty without a Pictures folder.
QString picturesFolder();

// Puts the PNG on the clipboard as image/png and, when it decodes, as an image too.
void copy(const QByteArray& data);

} // namespace ShareExport
