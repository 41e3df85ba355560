#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

struct TlsIdentity;

// A real OpenVPN server ("dev tun", UDP) that takes any user name and
// password and pushes the options it is given to its clients. It runs under
// the provider's server name (vpnServerProcessName), so that a client's end
// of "its own OpenVPN runs" never ends it.
class PushingVpnServer
{
public:
    ~PushingVpnServer();

    // Starts the server on `address` port 1194 with its own `subnet` (a /24)
    // in `topology` ("subnet" or "net30"), and with `ipv6Subnet` (a /64) as
    // well unless it is empty, and waits until it takes clients. With
    // `networkPath` it runs in that network namespace (TestNetwork::networkPath).
    bool start(const TlsIdentity &identity, const QString &address, const QString &subnet, const QString &topology,
               const QString &ipv6Subnet, const QStringList &pushes, QString *error,
               const QString &networkPath = {});
    // Starts the server with `arguments` alone (its whole configuration) and
    // waits until it takes clients; `address` only names it in `error`.
    bool startWith(const QStringList &arguments, const QString &address, QString *error,
                   const QString &networkPath = {});

private:
    QTemporaryDir m_programFolder; // the server's name for the openvpn program
    QProcess m_process;
};
