#pragma once

#include "requesthead.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

// One request that reached a loopback listener, waiting for its answer.
struct LoopbackRequest
{
    QByteArray method;
    // The path and query as sent, e.g. "/?code=4%2F0A&state=x".
    QUrl target;
    QPointer<QTcpSocket> connection;

    // The first value of a query field, decoded; empty when absent.
    QString queryValue(const QString &field) const;
    bool hasQueryField(const QString &field) const;
};

// A small HTTP listener on loopback addresses for the browser's return from
// a sign-in page. It takes connections from loopback peers only, reads each
// request's head and hands it over; the owner answers it. Request bodies are
// never read: every answer closes its connection.
class LoopbackListener : public QObject
{
    Q_OBJECT

public:
    // Connections beyond this many are closed at once.
    static constexpr int maxOpenConnections = 16;
    // A connection that has not sent a whole request head by then is closed,
    // so that idle ones cannot hold every place.
    static constexpr int requestHeadLimitMs = 30000;

    explicit LoopbackListener(QObject *parent = nullptr);
    ~LoopbackListener() override;

    // Opens the listener on `address` at `port`, and at the same port on each
    // of `alsoOn` that this system has (an address it lacks, such as ::1
    // without IPv6, is left out). Port 0 lets the system choose one that is
    // free on all of them. On failure nothing stays open and `error` says why.
    bool listen(const QHostAddress &address, quint16 port, const QList<QHostAddress> &alsoOn, QString *error);
    quint16 port() const { return m_port; }
    bool isListening() const { return !m_servers.empty(); }

    // Writes the answer and closes its connection once it is sent, also when
    // the listener is closed or deleted in the meantime.
    void answer(const LoopbackRequest &request, int status, const QByteArray &contentType,
                       const QByteArray &body);

    // Takes no more connections and drops every one that is not answered yet.
    void close();

signals:
    void requestReceived(const LoopbackRequest &request);

private:
    enum class Opened { Yes, PortTaken, Failed };
    Opened listenOnce(const QHostAddress &address, quint16 port, const QList<QHostAddress> &alsoOn, QString *error);
    bool addServer(const QHostAddress &address, quint16 port, QAbstractSocket::SocketError *error, QString *errorText);
    void acceptConnections(QTcpServer *server);
    void readRequest(QTcpSocket *connection);
    void forget(QTcpSocket *connection);

    std::vector<std::unique_ptr<QTcpServer>> m_servers;
    // The connections not answered yet, each with what it sent so far.
    QHash<QTcpSocket *, RequestHeadReader> m_connections;
    quint16 m_port = 0;
};
