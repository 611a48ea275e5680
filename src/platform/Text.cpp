/*
 * Counts grapheme clusters with Qt's boundary finder, and matches the 8-4-4-4-12 hexadecimal UUID
 * layout with a regex built once.
 */
#include "Text.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace Text {

qsizetype characters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Empty text gives 0.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool isUuid(const QString& text)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return uuid.match(text).hasMatch();
}

} // namespace Text
