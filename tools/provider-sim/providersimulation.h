#pragma once

#include "accesstokens.h"
#include "appleparties.h"
#include "backendroutes.h"
#include "googleparties.h"
#include "issuedcodes.h"
#include "providerdata.h"
#include "vpnservers.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

struct SimulationSettings
{
    QString dataFile = ProviderData::demoDataPath();
    QHostAddress host = QHostAddress(QHostAddress::LocalHost);
    quint16 apiPort = 8787;  // 0: any free port
    quint16 flagPort = 8443; // 0: any free port
    QString tlsFolder;       // where the certificates are kept
    bool runVpnServers = true; // false: the API and the flags alone
    quint16 vpnPort = 1194;    // UDP port of every OpenVPN server, each on its own address
    bool redirectGateway = false; // whether the servers push "redirect-gateway"
    // The simulation's program, which the OpenVPN servers run to check a
    // client's login and to move their tun devices: the program itself passes
    // its own path, a test the path of the built program.
    QString simulationProgram;
};

// The provider as the client sees it: the API over HTTP and the flag
// pictures over HTTPS, both on one loopback address, Google's and Apple's
// sign-in pages on the API's port, and an OpenVPN server
// on the address of every server record that takes clients. Behind the
// servers lies the provider's network with the tunnel page, an HTTP page
// that only a client with a tunnel reaches and that names the server the
// request came through.
class ProviderSimulation
{
public:
    ProviderSimulation();
    ~ProviderSimulation();

    // Loads the data file, prepares the certificates, starts the OpenVPN
    // servers and waits until they take clients, and opens the listeners.
    // Refuses any address but a loopback one.
    bool start(const SimulationSettings &settings, QString *error);

    QUrl apiAddress() const { return m_apiAddress; }       // e.g. http://127.0.0.1:8787/api
    QUrl googleAddress() const { return m_googleAddress; } // e.g. http://127.0.0.1:8787/google
    QUrl appleAddress() const { return m_appleAddress; }   // e.g. http://127.0.0.1:8787/apple
    QUrl flagAddress() const { return m_flagAddress; } // e.g. https://127.0.0.1:8443/flags/
    QString caCertificatePath() const { return m_caCertificatePath; }
    int vpnServerCount() const { return m_vpnServers.count(); }
    // http://10.200.0.1/, or empty while no VPN server runs.
    QUrl tunnelPageAddress() const { return m_tunnelPageAddress; }

private:
    bool listenForFlags(const SimulationSettings &settings, QString *error);
    bool startVpnServers(const SimulationSettings &settings, QString *error);
    bool listenForTunnelPage(QString *error);
    bool listenForApi(const SimulationSettings &settings, QString *error);

    std::optional<ProviderData> m_data;
    AccessTokens m_tokens;
    // The Apple callback page's codes for "loginwithapple", each standing for an account.
    IssuedCodes<int> m_appleSignInCodes{std::chrono::minutes(10)};
    VpnServers m_vpnServers;
    std::unique_ptr<BackendRoutes> m_routes;
    std::unique_ptr<GoogleParties> m_google;
    std::unique_ptr<AppleParties> m_apple;
    QHttpServer m_apiServer;
    QHttpServer m_flagServer;
    QHttpServer m_tunnelPageServer;
    QUrl m_apiAddress;
    QUrl m_googleAddress;
    QUrl m_appleAddress;
    QUrl m_flagAddress;
    QUrl m_tunnelPageAddress;
    QString m_caCertificatePath;
};
