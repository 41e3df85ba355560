#pragma once

#include "providerdata.h"
#include "tunnelnetwork.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// The name the OpenVPN servers run under (what `pgrep -x` matches): not
// "openvpn", so that a client ending its own tunnels with `pkill -x openvpn`
// never ends the provider's servers.
inline constexpr char vpnServerProcessName[] = "tavrinvpn-vpnd";

// The openvpn program, also where an ordinary user's PATH does not reach
// (Debian keeps it in /usr/sbin); empty when it is not installed.
QString openvpnProgram();

struct VpnServerSettings
{
    quint16 port = 1194;
    QString tlsFolder; // where the certificate authority is kept
    // The simulation's program: the servers run it with --check-vpn-login to
    // check every client's VPN user name and password, and with
    // --tunnel-device-up to move their tun device into the provider's network.
    QString simulationProgram;
    // Whether the servers push "redirect-gateway": the tunnel then carries
    // the client's default route, not only the route to the tunnel page.
    bool redirectGateway = false;
};

// The provider's VPN servers: one real OpenVPN server (UDP, "dev tun") for
// every server record that takes clients, listening on the record's own
// loopback address, with a subnet of its own. A client signs in with the VPN
// user name and password of a service that lists the server. The servers'
// tun devices live in the provider's network behind them (TunnelNetwork),
// and every server pushes what a provider pushes: its own tunnel address as
// the DNS server, the provider's DNS domain, and the route to the tunnel page.
class VpnServers
{
public:
    VpnServers();
    ~VpnServers(); // ends every server

    // Starts the servers and waits until every one takes clients. On failure
    // the servers already started are ended again and `error` says which
    // server failed, why, and how to run the simulation instead.
    bool start(const ProviderData &data, const VpnServerSettings &settings, QString *error);

    int count() const { return int(m_servers.size()); }

    // The network behind the servers; none while no server runs.
    const TunnelNetwork *tunnelNetwork() const { return m_network.get(); }

    // The name of the server whose subnet holds `tunnelAddress` (a client's
    // address inside its tunnel), or nothing.
    QString serverNameFor(const QHostAddress &tunnelAddress) const;

    // The clients connected now with `username` to any of the servers
    // `serverIds`, as the servers' status files list them.
    int connectedClients(const QString &username, const QList<int> &serverIds) const;

private:
    struct RunningServer;

    void startServer(RunningServer &running, const QString &program, const QStringList &arguments);
    bool waitUntilReady(quint16 port, QString *error);
    void stop();

    std::unique_ptr<TunnelNetwork> m_network;
    std::unique_ptr<QTemporaryDir> m_workFolder; // owner-only: logins, status files, the named link to openvpn
    std::vector<std::unique_ptr<RunningServer>> m_servers;
    bool m_stopping = false;
};
