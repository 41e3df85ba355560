/*
 * Finds the ip program, runs it and waits for its end, blocking the calling thread meanwhile.
 */
#include "ipcommand.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

constexpr int ipTimeoutMs = 10000;

// Debian keeps ip in /usr/sbin, which an ordinary user's PATH may not hold.
QString ipProgram()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ip"));
    return !onPath.isEmpty() ? onPath
                             : QStandardPaths::findExecutable(QStringLiteral("ip"),
                                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

} // namespace

bool runIp(const QStringList &arguments, QString *error)
{
    QProcess ip;
    // Merged, so that readAll below also returns what ip wrote to its error output.
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(ipProgram(), arguments);
    // A run longer than ipTimeoutMs counts as failed, and the QProcess destructor then kills it. A
    // program that could not start fails here, too.
    const bool succeeded = ip.waitForFinished(ipTimeoutMs) && ip.exitStatus() == QProcess::NormalExit
                           && ip.exitCode() == 0;
    if (!succeeded) {
        const QString said = QString::fromLocal8Bit(ip.readAll()).trimmed();
        *error = QStringLiteral("ip %1 failed: %2")
                     .arg(arguments.join(u' '), said.isEmpty() ? ip.errorString() : said);
    }
    return succeeded;
}
