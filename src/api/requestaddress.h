#pragma once

#include <QByteArray>
#include <QUrl>

// The rules for the address of one request of the client's HTTP layer.
namespace RequestAddress {

enum class Verdict {
    Sendable,
    NotHttp,              // not an http or https address, or no host
    PlainHttpOffLoopback, // http to another machine: the request would travel unencrypted
};

// Plain http is allowed only where the request never leaves this machine;
// every other address must be https.
Verdict check(const QUrl &url);

// Whether the address names this machine: "localhost" or a loopback address
// (127.0.0.0/8, ::1). Such a request never goes through a proxy.
bool isLoopback(const QUrl &url);

bool isSecure(const QUrl &url);
// The port the address names, else 443 for https and 80 for http.
quint16 port(const QUrl &url);

// "host:port" as the Host header names the server (the port only where the
// address names one), and, with `alwaysWithPort`, as CONNECT names it. An
// IPv6 address stands in brackets.
QByteArray authority(const QUrl &url, bool alwaysWithPort = false);

} // namespace RequestAddress
