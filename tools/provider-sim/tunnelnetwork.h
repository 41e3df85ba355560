#pragma once

#include <QHostAddress>
#include <QString>

#include <functional>

// The provider's network behind its VPN servers: a network namespace that
// the simulation makes and holds open, with no link to the network the
// clients are in. Every OpenVPN server's tun device is moved into it, so
// that what lies there (the server's tunnel address, the tunnel page) is
// reached only through a tunnel: a client that has none finds no route.
class TunnelNetwork
{
public:
    TunnelNetwork() = default;
    TunnelNetwork(const TunnelNetwork &) = delete;
    TunnelNetwork &operator=(const TunnelNetwork &) = delete;
    ~TunnelNetwork();

    // Where the tunnel page listens; the servers push a route to it.
    static QHostAddress pageAddress() { return QHostAddress(QStringLiteral("10.200.0.1")); }

    // Makes the network, with its loopback interface up and holding
    // pageAddress(). Needs the rights of the namespace's root.
    bool create(QString *error);

    // The path under which other processes (ip, the servers' up hook) open
    // the network while this simulation runs: /proc/<pid>/fd/<n>.
    QString path() const;

    // Runs `work` with the calling thread inside the network and returns its
    // result; the thread is back in its own network afterwards. Sockets that
    // `work` opens stay in this network: a listener opened there serves it.
    bool runInside(const std::function<bool()> &work, QString *error) const;

private:
    int m_descriptor = -1;
};
