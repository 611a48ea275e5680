#pragma once

#include <QString>

// Text for freedesktop desktop entries (the menu entry, the autostart entry).
namespace DesktopEntry {

// One argument of an Exec line: quoted, with the characters the desktop entry format reserves
// inside quotes escaped, then escaped again as a string value, and "%" doubled so it is not a
// field code.
QString quoteArgument(const QString& argument);

} // namespace DesktopEntry
