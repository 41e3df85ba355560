#pragma once

#include <QString>
#include <QUrl>

class QNetworkProxy;

// How one request reaches its server: directly, through a tunnel that an
// HTTP proxy opens with CONNECT, or through a SOCKS5 proxy.
struct ProxyRoute
{
    enum class Kind { Direct, HttpTunnel, Socks5 };

    Kind kind = Kind::Direct;
    QString host;
    quint16 port = 0;
    // From the proxy's address, percent-decoded. Never logged or shown.
    QString user;
    QString password;

    bool hasCredentials() const { return !user.isEmpty() || !password.isEmpty(); }
    // "host:port" for the console: never the credentials.
    QString name() const;
    // The proxy as Qt's sockets speak SOCKS5 to it; the server's name is
    // resolved by the proxy, not here.
    QNetworkProxy socksProxy() const;

    // The system's proxy for a request to `url`, as Qt's network manager
    // chooses it for the flag pictures (QNetworkProxyFactory::proxyForQuery:
    // on Linux the desktop's settings or the environment's https_proxy,
    // http_proxy and no_proxy), asked afresh for every request. A loopback
    // address is always reached directly: a proxy's own loopback is not this
    // machine's.
    static ProxyRoute forRequest(const QUrl &url);
};
