/*
 * Accepts browser requests on several addresses that share one port, reads each request's head and
 * writes its answer. A connection stays in m_connections from acceptance until it is answered,
 * ends, times out or is dropped by close(); being in that table is what marks it as waiting. Bytes
 * go from readyRead through RequestHeadReader to requestReceived, or straight to answer() with an
 * error status when the head is unusable. answer() then cuts the socket loose, so that it finishes
 * sending on its own.
 */
#include "loopbacklistener.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {

// A browser that never reads its answer does not keep the connection for ever.
constexpr int answerDeliveryLimitMs = 10000;
// How often a port that the system chose on the first address may turn out
// to be taken on another before the listener gives up.
constexpr int portAttempts = 8;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

QString LoopbackRequest::queryValue(const QString &field) const
{
    return QUrlQuery(target).queryItemValue(field, QUrl::FullyDecoded);
}

// Tells an empty field from an absent one: for "/?error=" this is true, while queryValue() gives
// an empty text in both cases.
bool LoopbackRequest::hasQueryField(const QString &field) const
{
    return QUrlQuery(target).hasQueryItem(field);
}

LoopbackListener::LoopbackListener(QObject *parent)
    : QObject(parent)
{
}

LoopbackListener::~LoopbackListener()
{
    close();
}

bool LoopbackListener::listen(const QHostAddress &address, quint16 port, const QList<QHostAddress> &alsoOn,
                              QString *error)
{
    close();
    // A retry helps only with port 0. If the system gives 50000 on the first address and 50000 is
    // taken on the second, all is closed and the next round asks for a new port. A fixed port
    // would only be tried again unchanged, so it ends at once.
    for (int attempt = 0; attempt < portAttempts; ++attempt) {
        switch (listenOnce(address, port, alsoOn, error)) {
        case Opened::Yes:
            return true;
        case Opened::Failed:
            return false;
        case Opened::PortTaken:
            if (port != 0)
                return false;
            break; // another port of the system's choice
        }
    }
    return false;
}

LoopbackListener::Opened LoopbackListener::listenOnce(const QHostAddress &address, quint16 port,
                                                      const QList<QHostAddress> &alsoOn, QString *error)
{
    QAbstractSocket::SocketError socketError;
    if (!addServer(address, port, &socketError, error))
        return Opened::Failed;
    // front() is the server just added, because m_servers is empty whenever this method is called.
    // With port 0 the real number is known only now, and the other addresses must use the same
    // one.
    m_port = m_servers.front()->serverPort();
    for (const QHostAddress &other : alsoOn) {
        if (addServer(other, m_port, &socketError, error))
            continue;
        // Only a taken port spoils the attempt: a browser that picked this address would reach
        // whoever holds the port there. After other errors the result is still Yes although the
        // error text is filled, so that text counts only on failure.
        if (socketError == QAbstractSocket::AddressInUseError) {
            close();
            return Opened::PortTaken;
        }
        // The system lacks this address: the others serve.
    }
    return Opened::Yes;
}

bool LoopbackListener::addServer(const QHostAddress &address, quint16 port, QAbstractSocket::SocketError *error,
                                 QString *errorText)
{
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(address, port)) {
        *error = server->serverError();
        *errorText = QStringLiteral("cannot listen on %1 port %2: %3").arg(address.toString()).arg(port).arg(server->errorString());
        return false;
    }
    QTcpServer *raw = server.get();
    connect(raw, &QTcpServer::newConnection, this, [this, raw] { acceptConnections(raw); });
    m_servers.push_back(std::move(server));
    return true;
}

void LoopbackListener::acceptConnections(QTcpServer *server)
{
    while (QTcpSocket *connection = server->nextPendingConnection()) {
        // Bound to loopback addresses, so only this machine can connect; the
        // check keeps it so whatever the binding.
        if (!connection->peerAddress().isLoopback() || m_connections.size() >= maxOpenConnections) {
            connection->abort();
            connection->deleteLater();
            continue;
        }
        // The socket starts as a child of its QTcpServer; without a new parent, clearing m_servers
        // in close() would delete it while m_connections still points to it.
        connection->setParent(this);
        // Nothing after the head is read: bytes beyond it stay with the system.
        connection->setReadBufferSize(RequestHeadReader::maxHeadBytes);
        m_connections.insert(connection, RequestHeadReader());
        // Runs from acceptance, not from the last byte, so a slow trickle does not extend it. A
        // request whose head is complete is left alone, however long the owner takes to answer.
        QTimer::singleShot(requestHeadLimitMs, connection, [this, connection] {
            const auto found = m_connections.constFind(connection);
            if (found == m_connections.constEnd() || found->state() != RequestHeadReader::State::Reading)
                return;
            forget(connection);
            connection->abort();
            connection->deleteLater();
        });
        connect(connection, &QTcpSocket::readyRead, this, [this, connection] { readRequest(connection); });
        connect(connection, &QTcpSocket::disconnected, this, [this, connection] {
            forget(connection);
            connection->deleteLater();
        });
    }
}

void LoopbackListener::readRequest(QTcpSocket *connection)
{
    const auto found = m_connections.find(connection);
    if (found == m_connections.end())
        return;
    switch (found->read(connection->readAll())) {
    case RequestHeadReader::State::Reading:
        return;
    case RequestHeadReader::State::Complete: {
        // Copies what is needed out of the entry first: a slot may call answer() at once, which
        // removes the entry and leaves `found` dangling.
        const LoopbackRequest request{found->method(), QUrl::fromEncoded(found->target()), connection};
        disconnect(connection, &QTcpSocket::readyRead, this, nullptr);
        emit requestReceived(request);
        return;
    }
    case RequestHeadReader::State::Malformed:
        answer({{}, {}, connection}, 400, {}, {});
        return;
    case RequestHeadReader::State::TooLarge:
        answer({{}, {}, connection}, 431, {}, {});
        return;
    }
}

void LoopbackListener::answer(const LoopbackRequest &request, int status, const QByteArray &contentType,
                              const QByteArray &body)
{
    QTcpSocket *connection = request.connection.data();
    // A second answer to the same request ends here, because disconnectFromHost() below has
    // already taken the socket out of ConnectedState; so does an answer to a browser that has
    // left.
    if (!connection || connection->state() != QAbstractSocket::ConnectedState)
        return;
    forget(connection);
    // The answer outlives the listener: it goes once its bytes are sent.
    disconnect(connection, nullptr, this, nullptr);
    connection->setParent(nullptr);
    connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
    QTimer::singleShot(answerDeliveryLimitMs, connection, [connection] {
        connection->abort();
        connection->deleteLater();
    });

    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    connection->write(head + body);
    // Unlike abort(), this lets the written bytes go out before the connection closes.
    connection->disconnectFromHost();
}

void LoopbackListener::forget(QTcpSocket *connection)
{
    m_connections.remove(connection);
}

void LoopbackListener::close()
{
    m_servers.clear();
    // The loop needs a copy of the keys, as the table is emptied before it starts.
    const QList<QTcpSocket *> open = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket *connection : open) {
        disconnect(connection, nullptr, this, nullptr);
        connection->abort();
        connection->deleteLater();
    }
    m_port = 0;
}
