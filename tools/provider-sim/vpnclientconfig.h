#pragma once

#include <QByteArray>
#include <QString>

// The OpenVPN client configuration the provider hands out for one of the
// simulation's servers, as a provider writes one: a tun device, UDP to
// `serverAddress` port `port`, the server checked against the certificate
// authority `caCertificatePem` (inline), the VPN user name and password asked
// for separately. The server pushes the addresses, routes and DNS settings.
// As written for Linux desktops (`linuxDesktop`), it also runs Debian's
// update-resolv-conf script for the pushed DNS and reads the credentials
// from a file beside it, as many providers' Linux downloads do.
QString vpnClientConfiguration(const QString &serverAddress, quint16 port, const QByteArray &caCertificatePem,
                               bool linuxDesktop = false);
