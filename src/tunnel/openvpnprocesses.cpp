#include "openvpnprocesses.h"

#include <QProcess>
#include <QTimer>

QString OpenVpnProcesses::ovpnFilePath(qint64 serviceId)
{
    const QString folder = temporaryFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QString::number(serviceId) + QStringLiteral(".ovpn");
}

void OpenVpnProcesses::runToEnd(const QString &program, const QStringList &arguments, QObject *receiver,
                                const std::function<void(std::optional<Finished>)> &done)
{
    // Started from the event loop, so that even a program that cannot be
    // started answers after the caller's handler.
    QTimer::singleShot(0, receiver, [program, arguments, receiver, done] {
        auto *process = new QProcess(receiver);
        QObject::connect(process, &QProcess::finished, receiver,
                         [process, done](int exitCode, QProcess::ExitStatus status) {
                             process->deleteLater();
                             if (status == QProcess::NormalExit)
                                 done(Finished{exitCode, process->readAllStandardOutput()});
                             else
                                 done(std::nullopt);
                         });
        QObject::connect(process, &QProcess::errorOccurred, receiver, [process, done](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            process->deleteLater();
            done(std::nullopt);
        });
        process->start(program, arguments);
    });
}
