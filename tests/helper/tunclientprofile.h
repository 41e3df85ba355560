#pragma once

#include <QString>

// A client profile as a provider hands it out for a "dev tun" server: UDP to
// `address` port `port`, the server checked against the inline `caPem`, the
// user name and password asked for apart.
inline QString tunClientProfile(const QString &address, quint16 port, const QString &caPem)
{
    return QStringLiteral("client\n"
                          "dev tun\n"
                          "proto udp\n"
                          "remote %1 %2\n"
                          "nobind\n"
                          "auth-user-pass\n"
                          "remote-cert-tls server\n"
                          "verb 3\n"
                          "<ca>\n%3</ca>\n")
        .arg(address, QString::number(port), caPem.endsWith(u'\n') ? caPem : caPem + u'\n');
}
