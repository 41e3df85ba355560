#include "openvpnprocesses.h"

#include "files/clienttempfolder.h"
#include "openvpnlaunch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace {

const QString programName = QStringLiteral("openvpn");

// The user whose processes the client may end and counts as its own: other
// users' OpenVPN, and the system's (NetworkManager's, openvpn-client@), run
// under other user ids.
QString ownUser()
{
    return QString::number(::geteuid());
}

// Debian installs OpenVPN in /usr/sbin, which an ordinary user's search path lacks.
QStringList programSearchPath()
{
    QStringList folders = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &system : {QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}) {
        if (!folders.contains(system))
            folders.append(system);
    }
    return folders;
}

} // namespace

QString OpenVpnProcesses::defaultInstallFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/tavrinvpn/bin"));
}

QString OpenVpnProcesses::temporaryFolder() const
{
    return m_tempFolder.path();
}

QString OpenVpnProcesses::credentialsFilePath() const
{
    const QString folder = temporaryFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/auth.txt");
}

OpenVpnProcesses::Launch OpenVpnProcesses::launchFor(const QString &ovpnPath, const QString &credentialsPath,
                                                     int profileVerbosity) const
{
    // The program of the install folder first, then the one on the search path.
    const QString folder = QDir::cleanPath(m_installFolder);
    const QFileInfo bundled(QDir(folder).filePath(programName));
    Launch launch;
    launch.program = bundled.isFile() && bundled.isExecutable()
        ? bundled.filePath()
        : QStandardPaths::findExecutable(programName, programSearchPath());
    launch.arguments = OpenVpnLaunch::arguments(ovpnPath, credentialsPath, profileVerbosity);
    launch.workingDirectory = QFileInfo(folder).isDir() ? folder : m_tempFolder.path();
    if (launch.program.isEmpty())
        launch.problem = QStringLiteral("OpenVPN is not installed: there is no openvpn program in %1 or on the search path.")
                             .arg(QDir::toNativeSeparators(folder));
    return launch;
}

void OpenVpnProcesses::endStartedProcess(QProcess &process)
{
    process.terminate();
}

bool OpenVpnProcesses::startKillingAll(QString *problem)
{
    if (QProcess::startDetached(QStringLiteral("pkill"), {QStringLiteral("-u"), ownUser(), QStringLiteral("-x"), programName}))
        return true;
    *problem = QStringLiteral("the program pkill could not be started");
    return false;
}

void OpenVpnProcesses::checkOwnProcesses(QObject *receiver, const std::function<void(std::optional<bool>)> &done)
{
    runToEnd(QStringLiteral("pgrep"), {QStringLiteral("-u"), ownUser(), QStringLiteral("-x"), programName}, receiver,
             [done](std::optional<Finished> result) {
        // pgrep: 0 some found, 1 none found, anything else a failure.
        if (result && (result->exitCode == 0 || result->exitCode == 1))
            done(result->exitCode == 0);
        else
            done(std::nullopt);
    });
}
