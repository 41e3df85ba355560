#pragma once

#include "networknamespace.h"

#include <QHostAddress>
#include <QString>

// The provider's network behind its VPN servers: a network namespace that
// the simulation makes and holds open, with no link to the network the
// clients are in. Every OpenVPN server's tun device is moved into it, so
// that what lies there (the server's tunnel address, the tunnel page) is
// reached only through a tunnel: a client that has none finds no route.
class TunnelNetwork : public NetworkNamespace
{
public:
    // Where the tunnel page listens; the servers push a route to it.
    static QHostAddress pageAddress() { return QHostAddress(QStringLiteral("10.200.0.1")); }

    // Makes the network, with its loopback interface up and holding
    // pageAddress().
    bool create(QString *error);
};
