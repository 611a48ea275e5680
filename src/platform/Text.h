#pragma once

#include <QString>

// Text measures as users count them.
namespace Text {

// User-perceived characters (grapheme clusters): an emoji with a modifier counts once.
qsizetype characters(const QString& text);
// Whether the text is a UUID in its 36-character form, letters in any case.
bool isUuid(const QString& text);

} // namespace Text
