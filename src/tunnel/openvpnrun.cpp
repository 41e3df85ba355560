#include "openvpnrun.h"

OpenVpnRun::OpenVpnRun(quint64 killsBefore)
    : killsBefore(killsBefore)
{
    connect(&process, &QProcess::finished, this, &QObject::deleteLater);
    connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            deleteLater();
    });
    connect(&process, &QProcess::readyReadStandardOutput, this,
            [this] { emit standardOutput(m_outputDecoder(process.readAllStandardOutput())); });
    connect(&process, &QProcess::readyReadStandardError, this,
            [this] { emit standardError(m_errorDecoder(process.readAllStandardError())); });
}
