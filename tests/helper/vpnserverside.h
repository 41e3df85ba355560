#pragma once

#include "pushingvpnserver.h"
#include "testnetwork.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class ScriptedHttpServer;

// The way from a desktop to its VPN servers (TestNetwork) with real OpenVPN
// servers on the server side, each pushing what the test asks for, and a
// web page at the site behind them that only a tunnel reaches. For tests
// that run as the real root in namespaces of their own.
class VpnServerSide
{
public:
    VpnServerSide();
    ~VpnServerSide();

    // Makes the network and starts a server for each entry of `pushes` (at
    // most TestNetwork::serverAddressCount, at TestNetwork::serverAddress(i)),
    // and the page; false with `error` set.
    bool start(const QList<QStringList> &pushes, QString *error);

    TestNetwork &network() { return m_network; }
    // A provider's client profile for server `index` (UDP port 1194).
    QString clientProfile(int index) const;
    // Whether the page answers a request from the client side.
    bool siteAnswers();
    quint16 sitePort() const;

private:
    TestNetwork m_network;
    QTemporaryDir m_tlsFolder;
    QString m_caPem;
    PushingVpnServer m_servers[TestNetwork::serverAddressCount];
    std::unique_ptr<ScriptedHttpServer> m_site;
};
