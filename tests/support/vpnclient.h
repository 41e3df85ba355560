#pragma once

#include "vpnservers.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// A real OpenVPN client, run directly (as the private network's root), with
// a configuration the provider served and a pair of VPN credentials. Killed
// at the end if still running.
class VpnClient
{
public:
    VpnClient(const QString &ovpn, const QString &username, const QString &password)
    {
        QFile configuration(m_folder.filePath("client.ovpn"));
        QFile credentials(m_folder.filePath("credentials"));
        [&] {
            QVERIFY(configuration.open(QIODevice::WriteOnly));
            QVERIFY(credentials.open(QIODevice::WriteOnly, QFile::ReadOwner | QFile::WriteOwner));
        }();
        configuration.write(ovpn.toUtf8());
        credentials.write((username + '\n' + password + '\n').toUtf8());
        configuration.close();
        credentials.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(openvpnProgram(), {"--config", configuration.fileName(), "--auth-user-pass", credentials.fileName()});
    }
    ~VpnClient()
    {
        process.kill();
        process.waitForFinished(10000);
    }

    // Everything the client printed so far.
    QString output()
    {
        m_output += QString::fromLocal8Bit(process.readAll());
        return m_output;
    }

    QProcess process;

private:
    QTemporaryDir m_folder;
    QString m_output;
};
