#pragma once

#include "apiresult.h"
#include "httpresponsereader.h"
#include "proxyroute.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpSocket;

struct HttpRequest
{
    QByteArray method;
    QUrl url;
    // Sent in this order after Host and User-Agent; Content-Length and
    // "Connection: close" follow them.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The longest the whole exchange may take; 0: no such limit.
    int timeLimitMs = 0;
    // The longest wait for the next byte of the answer (from the start on);
    // 0: the request waits as long as the connection lives.
    int stallLimitMs = 0;
};

// What came back: the status, the Content-Type and the whole body, or a failure.
struct HttpOutcome
{
    ApiResult::Failure failure = ApiResult::Failure::None;
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    // A sentence for the user in place of the failure's usual one.
    QString failureMessage = {};
};

// One HTTP/1.1 request on a connection of its own, closed once the answer is
// read. Nothing outlives it: no cookies, no reused connection, no second
// attempt, no redirect followed. Written over a plain socket because Qt's
// network access manager sends a request again on a new connection when the
// first one closes before any answer, and adds headers of its own.
//
// Plain http goes only to this machine (RequestAddress::check); any other
// address is refused before a connection is opened. The system's proxy is
// asked for every request (ProxyRoute): an HTTP proxy opens a tunnel with our
// own CONNECT (Qt's sends its own User-Agent and tells no status), inside
// which TLS checks the certificate against the server's name; a SOCKS5 proxy
// is spoken to by Qt's socket.
class HttpExchange : public QObject
{
    Q_OBJECT

public:
    using Finished = std::function<void(const HttpOutcome &)>;

    // Starts the exchange. `finished` runs on a later turn of the event loop;
    // when `owner` is destroyed first, the exchange ends without calling it.
    static void start(const HttpRequest &request, qint64 maxBodyBytes, const QObject *owner, Finished finished);

private:
    HttpExchange(const HttpRequest &request, qint64 maxBodyBytes, Finished finished);
    ~HttpExchange() override;

    void connectToServer();
    void connectToTarget();
    void connectThroughTunnel();
    void enterTunnel();
    void sendRequest();
    void readAvailable();
    void peerClosed();
    void socketFailed(QAbstractSocket::SocketError error);
    void followProxyAnswer(HttpResponseReader::State state);
    void follow(HttpResponseReader::State state);
    void failThroughProxy(const QString &message, const QString &detail);
    void conclude(ApiResult::Failure failure, const QString &message = {});
    void concludeWith(const HttpOutcome &outcome);
    void cancel();
    void end();

    const HttpRequest m_request;
    Finished m_finished;
    HttpResponseReader m_reader;
    ProxyRoute m_route;
    // The HTTP proxy's answer to CONNECT, while it is awaited.
    std::optional<HttpResponseReader> m_proxyAnswer;
    QTimer m_deadline;
    QTimer m_stallGuard;
    std::unique_ptr<QTcpSocket> m_socket;
    bool m_ended = false;
};
