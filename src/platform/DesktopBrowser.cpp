#include "DesktopBrowser.h"

#include <QDesktopServices>

bool DesktopBrowser::open(const QUrl& url)
{
    // Only web pages: the sign-in never asks the desktop to open anything else.
    if (url.scheme() != QLatin1String("https"))
        return false;
    return QDesktopServices::openUrl(url);
}
