#pragma once

#include "networknamespace.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <functional>

// The way from a desktop to its VPN server, on one machine, for tests that
// run as the real root in namespaces of their own (ROOT_PRIVATE_NETWORK):
// network namespaces joined by veth pairs.
//
//   client side                     router                    server side
//   (the test's own network)        (a namespace)             (a namespace)
//   outside0 10.101.0.2/24 ─ veth ─ r-outside 10.101.0.1
//   second0  10.102.0.2/24 ─ veth ─ r-second  10.102.0.1
//                                   r-server  10.103.0.1 ─ veth ─ server0 10.103.0.2 to .4
//                                                                 lo      10.104.0.1 (the site)
//
// The client side (the test process, the helper, the client and its
// OpenVPN) goes out through outside0, its default route (a desktop's Wi-Fi,
// say); second0 is a second link to move that route to. The router forwards
// between its links. The server side's addresses are where VPN servers
// listen; behind them, on the server side's loopback, lies the site
// (10.104.0.1) for a web page or a DNS server, which the router knows no way
// to: only a tunnel to a server of the server side reaches it. A capture on
// outside0 (tcpdump -i outside0) sees everything that leaves the desktop.
//
// Everything goes with the test: the router and server sides are held open
// by descriptors of the test process (the veth pairs go with them), and
// whatever the test starts inside ends with its process namespace, also
// when the test crashes.
class TestNetwork
{
public:
    enum class Side { Router, Server };
    enum class Link { Outside, Second };

    // Makes both namespaces, the links, the addresses and the routes.
    bool create(QString *error);

    static QString linkName(Link link);
    static QHostAddress clientAddress(Link link);
    static QHostAddress routerAddress(Link link);
    // Where VPN servers of the server side listen: 10.103.0.2, .3 and .4.
    static constexpr int serverAddressCount = 3;
    static QHostAddress serverAddress(int index = 0);
    // Behind the servers, reached only through a tunnel.
    static QHostAddress siteAddress() { return QHostAddress(QStringLiteral("10.104.0.1")); }

    // Where other programs open `side`'s network (nsenter --net=..., ip
    // link ... netns ...), while the test runs.
    QString networkPath(Side side) const { return network(side).path(); }
    // Runs a program inside `side` with `input` on its standard input and
    // waits for it; false with what it said in `error` when it fails.
    bool run(Side side, const QString &program, const QStringList &arguments, QString *error,
             const QByteArray &input = {}) const;
    // Runs `work` with the test's thread inside `side`: a listener it opens
    // serves there (NetworkNamespace::runInside).
    bool runInside(Side side, const std::function<bool()> &work, QString *error) const;

    // The router drops every packet it would forward, in both directions,
    // or forwards again.
    bool blockPath(bool blocked, QString *error);
    // The client side's default route goes out through `link`.
    bool useLink(Link link, QString *error);

private:
    const NetworkNamespace &network(Side side) const { return side == Side::Router ? m_router : m_server; }

    NetworkNamespace m_router;
    NetworkNamespace m_server;
};
