#include "proxytunnel.h"

#include "requestaddress.h"
#include "useragent.h"

namespace ProxyTunnel {

namespace {

QString credentialsWanted(bool credentialsSent)
{
    return credentialsSent ? QStringLiteral("The proxy server did not accept the user name and password.")
                           : QStringLiteral("The proxy server asks for a user name and password.");
}

} // namespace

QByteArray connectRequest(const QUrl &target, const ProxyRoute &proxy)
{
    const QByteArray authority = RequestAddress::authority(target, true);
    QByteArray request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\nUser-Agent: "
        + clientUserAgent() + "\r\n";
    if (proxy.hasCredentials())
        request += "Proxy-Authorization: Basic " + (proxy.user + u':' + proxy.password).toUtf8().toBase64() + "\r\n";
    return request + "\r\n";
}

QString refusal(int status, bool credentialsSent)
{
    if (status == 407)
        return credentialsWanted(credentialsSent);
    return QStringLiteral("The proxy server refused the connection to the server (HTTP %1).").arg(status);
}

QString unusableAnswer()
{
    return QStringLiteral("The proxy server's answer could not be read. Check the proxy settings and try again.");
}

std::optional<QString> socksFailure(QAbstractSocket::SocketError error, bool credentialsSent)
{
    switch (error) {
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return credentialsWanted(credentialsSent);
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyProtocolError:
        return unusableAnswer();
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QString(); // the usual sentence of a proxy failure: it cannot be reached
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("The proxy server refused the connection to the server.");
    default:
        return std::nullopt;
    }
}

} // namespace ProxyTunnel
