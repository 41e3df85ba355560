/*
 * Names a service's ovpn file, stops or looks for the user's OpenVPN runs, and runs other programs
 * without blocking. Stopping addresses both the helper, if it has a socket path, and the user's
 * own processes. Checking asks the helper first and looks at the own processes unless it reports a
 * run. Answers come through callbacks tied to a receiver object.
 */
#include "openvpnprocesses.h"

#include "files/privatefile.h"
#include "helperconnection.h"
#include "helperprotocol.h"

#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <QtDebug>

OpenVpnProcesses::OpenVpnProcesses(QString installFolder, const ClientTempFolder &tempFolder,
                                   QString helperSocketPath)
    : m_installFolder(std::move(installFolder))
    , m_helperSocketPath(std::move(helperSocketPath))
    , m_tempFolder(tempFolder)
{
}

QString OpenVpnProcesses::ovpnFilePath(qint64 serviceId) const
{
    const QString folder = temporaryFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QString::number(serviceId) + QStringLiteral(".ovpn");
}

bool OpenVpnProcesses::killOpenVpn()
{
    if (!m_helperSocketPath.isEmpty()) {
        // Not awaited, like the kill command; the helper answers at once anyway.
        HelperConnection::ask(m_helperSocketPath, {{QLatin1String("type"), HelperProtocol::Type::stop}},
                              &m_helperRequests, [](const std::optional<QJsonObject> &) {});
    }
    QString problem;
    const bool started = startKillingAll(&problem);
    // Only a kill command that started is counted; the request to the helper alone does not raise
    // the number.
    if (started)
        ++m_killsStarted;
    else
        qWarning().noquote() << QStringLiteral("Failed to stop VPN: '%1'.").arg(problem);
    // The secret goes in any case: no tunnel start needs it any more.
    deleteCredentialsFile();
    // Emitted last, so that a directly connected slot already sees the raised count and finds the
    // credentials file dealt with.
    if (started)
        emit killStarted();
    return started;
}

void OpenVpnProcesses::deleteCredentialsFile() const
{
    const QString path = credentialsFilePath();
    if (!path.isEmpty())
        removePrivateFile(path);
}

void OpenVpnProcesses::checkRunning(QObject *receiver, const std::function<void(std::optional<bool>)> &done) const
{
    if (m_helperSocketPath.isEmpty()) {
        checkOwnProcesses(receiver, done);
        return;
    }
    HelperConnection::ask(m_helperSocketPath, {{QLatin1String("type"), HelperProtocol::Type::status}}, receiver,
                          [receiver, done](const std::optional<QJsonObject> &answer) {
                              // Only a clear yes settles the question. No answer, or one whose
                              // "running" is false or absent, says nothing about processes started
                              // without the helper, so those are checked next.
                              if (answer && answer->value(QLatin1String("running")).toBool())
                                  done(true);
                              else
                                  checkOwnProcesses(receiver, done);
                          });
}

void OpenVpnProcesses::runToEnd(const QString &program, const QStringList &arguments, QObject *receiver,
                                const std::function<void(std::optional<Finished>)> &done)
{
    // Started from the event loop, so that even a program that cannot be
    // started answers after the caller's handler.
    QTimer::singleShot(0, receiver, [program, arguments, receiver, done] {
        // As a child of the receiver, the process is destroyed with it, which also kills a program
        // still running.
        auto *process = new QProcess(receiver);
        QObject::connect(process, &QProcess::finished, receiver,
                         [process, done](int exitCode, QProcess::ExitStatus status) {
                             process->deleteLater();
                             // The exit code means something only after a normal exit. A code
                             // other than 0 is still a result: pgrep's 1 for "none found" reaches
                             // the caller as Finished.
                             if (status == QProcess::NormalExit)
                                 done(Finished{exitCode, process->readAllStandardOutput()});
                             else
                                 done(std::nullopt);
                         });
        QObject::connect(process, &QProcess::errorOccurred, receiver, [process, done](QProcess::ProcessError error) {
            // A crash also raises finished(), which answers for it. Only a failed start never gets
            // there, so answering other errors here would call `done` twice.
            if (error != QProcess::FailedToStart)
                return;
            process->deleteLater();
            done(std::nullopt);
        });
        process->start(program, arguments);
    });
}
