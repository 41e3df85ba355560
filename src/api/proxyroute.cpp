#include "proxyroute.h"

#include "requestaddress.h"

#include <QNetworkProxyFactory>

namespace {

ProxyRoute through(ProxyRoute::Kind kind, const QNetworkProxy &proxy, quint16 portWhenUnnamed)
{
    // A proxy address without a port comes from Qt as port 0.
    return {kind, proxy.hostName(), proxy.port() != 0 ? proxy.port() : portWhenUnnamed, proxy.user(),
            proxy.password()};
}

} // namespace

QString ProxyRoute::name() const
{
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

QNetworkProxy ProxyRoute::socksProxy() const
{
    return QNetworkProxy(QNetworkProxy::Socks5Proxy, host, port, user, password);
}

ProxyRoute ProxyRoute::forRequest(const QUrl &url)
{
    if (RequestAddress::isLoopback(url))
        return {};
    // The first answer is the system's choice; the ones after it are
    // fallbacks (always ending with a direct connection), and a proxy that
    // fails is not silently gone around.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    const QNetworkProxy proxy = proxies.value(0, QNetworkProxy(QNetworkProxy::NoProxy));
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        // The usual port of an HTTP proxy, as Qt reads one without a port
        // where it reads the environment itself.
        return through(Kind::HttpTunnel, proxy, 8080);
    case QNetworkProxy::Socks5Proxy:
        return through(Kind::Socks5, proxy, 1080);
    case QNetworkProxy::NoProxy:
    case QNetworkProxy::DefaultProxy:
    case QNetworkProxy::FtpCachingProxy:
        break;
    }
    return {};
}
