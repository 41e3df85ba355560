#pragma once

#include "proxyroute.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The tunnel through a proxy: the CONNECT request an HTTP proxy gets, and the
// sentences for what a proxy answers. None of them names the proxy's password.
namespace ProxyTunnel {

// CONNECT for the server of `target` (its host and port), with the client's
// User-Agent and, where the proxy's address carries a user name or password,
// Basic credentials (RFC 7617, UTF-8), sent at once rather than after a 407.
QByteArray connectRequest(const QUrl &target, const ProxyRoute &proxy);

// For an HTTP proxy's answer to CONNECT other than 2xx.
QString refusal(int status, bool credentialsSent);
// For an answer to CONNECT that is not HTTP, too long, or cut off.
QString unusableAnswer();
// For the failures of Qt's SOCKS5 client that are the proxy's; nullopt for
// the others (the server unreachable behind the proxy, TLS).
std::optional<QString> socksFailure(QAbstractSocket::SocketError error, bool credentialsSent);

} // namespace ProxyTunnel
