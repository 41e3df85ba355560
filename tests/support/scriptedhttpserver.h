#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslConfiguration>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <optional>

// A small HTTP/1.1 server on a loopback address (127.0.0.1 unless told) for
// tests, HTTPS with a TLS configuration: it records every request as it
// arrived and answers with what the test scripts.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query, as sent
        QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent
        QByteArray body;
        QByteArray header(const QByteArray &name) const; // case-insensitive; empty when absent
        bool hasHeader(const QByteArray &name) const;
    };

    struct Answer
    {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        // Instead of answering: close the connection, or say nothing at all.
        enum class Kind { Reply, Close, Silence } kind = Kind::Reply;
        QList<QPair<QByteArray, QByteArray>> headers = {}; // further header lines, e.g. a redirect's Location
    };

    explicit ScriptedHttpServer(const std::optional<QSslConfiguration> &tls = std::nullopt,
                                const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));

    // The base address, e.g. "http://127.0.0.1:<port>" ("https://" with TLS).
    QByteArray baseUrl() const;
    quint16 port() const { return m_server->serverPort(); }

    // Answers every request with `answer`, or decides per request.
    void answerWith(const Answer &answer);
    void answerWith(std::function<Answer(const Request &)> decide);

    const QList<Request> &requests() const { return m_requests; }
    int connections() const { return m_connections; }

    static Answer json(const QByteArray &body, int status = 200) { return {status, "application/json", body}; }

    // A listener that speaks TLS with the configuration, plain TCP without;
    // one over TLS hands out a connection once its handshake is done
    // (pendingConnectionAvailable).
    static std::unique_ptr<QTcpServer> listener(const std::optional<QSslConfiguration> &tls);

private:
    void serve(QTcpSocket *socket);

    const QByteArray m_scheme;
    std::unique_ptr<QTcpServer> m_server;
    std::function<Answer(const Request &)> m_decide;
    QList<Request> m_requests;
    int m_connections = 0;
};
