#pragma once

#include "providerdata.h"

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
    // check every client's VPN user name and password.
    QString loginCheckProgram;
};

// The provider's VPN servers: one real OpenVPN server (UDP, "dev tun") for
// every server record that takes clients, listening on the record's own
// loopback address, with a subnet of its own. A client signs in with the VPN
// user name and password of a service that lists the server.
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

    // The clients connected now with `username` to any of the servers
    // `serverIds`, as the servers' status files list them.
    int connectedClients(const QString &username, const QList<int> &serverIds) const;

private:
    struct RunningServer;

    void startServer(RunningServer &running, const QString &program, const QStringList &arguments);
    bool waitUntilReady(quint16 port, QString *error);
    void stop();

    std::unique_ptr<QTemporaryDir> m_workFolder; // owner-only: logins, status files, the named link to openvpn
    std::vector<std::unique_ptr<RunningServer>> m_servers;
    bool m_stopping = false;
};
