#pragma once

#include <QList>
#include <QString>

// The VPN credentials one OpenVPN server of the simulation accepts, kept in
// an owner-only logins file that the server's login check reads.

struct VpnLogin
{
    QString username;
    QString password;
};

bool writeVpnLogins(const QString &path, const QList<VpnLogin> &logins, QString *error);

// The login check OpenVPN runs for every client: whether the credentials
// file it hands over (the user name on the first line, the password on the
// second) holds one of the logins of the logins file. Anything unreadable
// is refused.
bool vpnLoginAccepted(const QString &loginsPath, const QString &credentialsPath);
