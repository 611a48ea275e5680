/*
 * Opens existing local files through a replaceable opener and refuses every other URL.
 */
#include "DesktopFiles.h"

#include <QDesktopServices>
#include <QFileInfo>

DesktopFiles::DesktopFiles(Opener opener)
    : m_opener(opener ? std::move(opener)
                      : Opener([](const QUrl& url) { return QDesktopServices::openUrl(url); }))
{}

bool DesktopFiles::open(const QUrl& url)
{
    // Web URLs, missing paths and directories are all rejected before the opener runs.
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile())
        return false;
    return m_opener(url);
}
