#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <optional>
#include <utility>

// A proxy on 127.0.0.1 for tests, speaking HTTP CONNECT or SOCKS5. It records
// what every client asked for and tunnels each granted connection to one port
// on 127.0.0.1, whatever name the client asked for: nothing is resolved and
// nothing is reached off this machine. It can require a user name and
// password, and refuse.
class LoopbackProxy : public QObject
{
    Q_OBJECT

public:
    enum class Protocol { HttpConnect, Socks5 };

    struct Ask
    {
        QByteArray target; // "host:port" as the client named it; empty for a SOCKS5 login refused
        QByteArray head;   // HTTP: the request's head as it arrived
        // The credentials the client gave: SOCKS5's login, or HTTP's Basic
        // Proxy-Authorization decoded; nullopt when it gave none.
        std::optional<std::pair<QByteArray, QByteArray>> credentials;

        QByteArray header(const QByteArray &name) const; // HTTP, case-insensitive; empty when absent
    };

    LoopbackProxy(Protocol protocol, quint16 tunnelPort);

    // Without these the client is refused: HTTP with 407, SOCKS5 in its
    // choice of method or its login.
    std::optional<std::pair<QByteArray, QByteArray>> requiredCredentials;
    // Instead of a tunnel: HTTP answers CONNECT with this status, SOCKS5 with
    // "not allowed by ruleset". 0: the tunnel is granted.
    int refusal = 0;
    // HTTP: written instead of any answer to CONNECT, then the connection
    // closes (a proxy that is not one, or a broken one).
    QByteArray scriptedAnswer;

    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>" or "socks5://...", with the user name and
    // password percent-encoded in it when given.
    QString address(const QString &user = {}, const QString &password = {}) const;

    const QList<Ask> &asks() const { return m_asks; }
    int connections() const { return m_connections; }

private:
    friend class ProxySession;

    const Protocol m_protocol;
    const quint16 m_tunnelPort;
    QTcpServer m_server;
    QList<Ask> m_asks;
    int m_connections = 0;
};
