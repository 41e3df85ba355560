#pragma once

#include "apiresult.h"
#include "httpresponsereader.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

class QTcpSocket;

struct HttpRequest
{
    QByteArray method;
    QUrl url;
    // Sent in this order after Host; Content-Length and "Connection: close"
    // follow them.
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
};

// One HTTP/1.1 request on a connection of its own, closed once the answer is
// read. Nothing outlives it: no cookies, no reused connection, no second
// attempt, no redirect followed. Written over a plain socket because Qt's
// network access manager sends a request again on a new connection when the
// first one closes before any answer, and adds headers of its own.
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
    void sendRequest();
    void readAnswer();
    void peerClosed();
    void follow(HttpResponseReader::State state);
    void conclude(ApiResult::Failure failure);
    void concludeWith(const HttpOutcome &outcome);
    void cancel();
    void end();

    const HttpRequest m_request;
    Finished m_finished;
    HttpResponseReader m_reader;
    QTimer m_deadline;
    QTimer m_stallGuard;
    std::unique_ptr<QTcpSocket> m_socket;
    bool m_ended = false;
};
