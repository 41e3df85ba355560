#pragma once

#include <QByteArray>
#include <QString>

// The OpenVPN client configuration the provider hands out for one of the
// simulation's servers: UDP to `serverAddress` port `port`, the server
// checked against the certificate authority `caCertificatePem` (inline), the
// VPN user name and password asked for separately. It needs no tun device
// ("dev null", nothing set up on the machine) and runs no program and writes
// no file, so the client runs it as it is.
QString vpnClientConfiguration(const QString &serverAddress, quint16 port, const QByteArray &caCertificatePem);
