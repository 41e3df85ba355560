/*
 * Runs, ends and looks for OpenVPN with cmd.exe, taskkill and tasklist. A launch makes the
 * interpreter the client's child and OpenVPN a child of that, so a single run is ended as a
 * process tree by its id. Ending all runs and checking for one go by the image name openvpn.exe
 * instead.
 */
#include "openvpnprocesses.h"

#include "files/clienttempfolder.h"
#include "openvpnlaunch.h"

#include <QDir>
#include <QProcess>
#include <QStringDecoder>

QString OpenVpnProcesses::temporaryFolder() const
{
    // An empty path stays empty here, which the functions that build file paths rely on.
    return QDir::toNativeSeparators(m_tempFolder.path());
}

QString OpenVpnProcesses::defaultInstallFolder()
{
    return QStringLiteral("C:\\Program Files\\TavrinVPN\\data\\bin");
}

QString OpenVpnProcesses::credentialsFilePath() const
{
    const QString folder = temporaryFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("\\auth.txt");
}

// Through the command interpreter in the install folder, which looks there
// for openvpn.exe before the search path; a missing folder fails the start.
OpenVpnProcesses::Launch OpenVpnProcesses::launchFor(const QString &ovpnPath, const QString &credentialsPath,
                                                     int profileVerbosity) const
{
    Launch launch;
    launch.program = QStringLiteral("cmd.exe");
    // With /c the interpreter exits once openvpn has, so the end of the started process marks the
    // end of the run.
    launch.arguments = QStringList{QStringLiteral("/c"), QStringLiteral("openvpn")}
        + OpenVpnLaunch::arguments(ovpnPath, credentialsPath, profileVerbosity);
    launch.workingDirectory = m_installFolder;
    // `problem` stays empty: nothing is searched for here, so a missing openvpn.exe shows only
    // once cmd.exe runs.
    return launch;
}

void OpenVpnProcesses::endStartedProcess(QProcess &process)
{
    // QProcess reports process id 0 when nothing runs, and that must not reach taskkill.
    if (process.state() == QProcess::NotRunning)
        return;
    QProcess::startDetached(QStringLiteral("taskkill"), {QStringLiteral("/F"), QStringLiteral("/T"), QStringLiteral("/PID"),
                                                         QString::number(process.processId())});
}

bool OpenVpnProcesses::startKillingAll(QString *problem)
{
    if (QProcess::startDetached(QStringLiteral("cmd.exe"), {QStringLiteral("/c"), QStringLiteral("taskkill"), QStringLiteral("/F"),
                                                            QStringLiteral("/IM"), QStringLiteral("openvpn.exe")}))
        return true;
    *problem = QStringLiteral("the command interpreter could not be started");
    return false;
}

void OpenVpnProcesses::checkOwnProcesses(QObject *receiver, const std::function<void(std::optional<bool>)> &done)
{
    runToEnd(QStringLiteral("tasklist"), {}, receiver, [done](std::optional<Finished> result) {
        if (!result) {
            done(std::nullopt);
            return;
        }
        QStringDecoder decode(QStringDecoder::System);
        const QString list = decode(result->standardOutput);
        done(list.contains(QStringLiteral("openvpn.exe")));
    });
}
