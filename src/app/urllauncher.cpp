#include "urllauncher.h"

#include <QDesktopServices>
#include <QProcess>

DesktopUrlLauncher::DesktopUrlLauncher(const QString &browserProgram)
    : m_browserProgram(browserProgram)
{
}

bool DesktopUrlLauncher::open(const QUrl &url)
{
    if (m_browserProgram.isEmpty())
        return QDesktopServices::openUrl(url);
    // Detached: the browser stays open when the client exits.
    return QProcess::startDetached(m_browserProgram, {url.toString(QUrl::FullyEncoded)});
}
